// qvtool setup: scripting access to the setup server of a home.
//
//   qvtool [--home DIR] setup [--host HOST[:PORT]] get KEYPATH
//   qvtool [--home DIR] setup [--host HOST[:PORT]] set KEYPATH VALUE
//   qvtool [--home DIR] setup [--host HOST[:PORT]] record KIND KEY... [--json]
//   qvtool [--home DIR] setup [--host HOST[:PORT]] save
//
// The server is the one of --home (or $QV_HOME, else the desktop's home
// directory), or the remote one of --host with the access key kept for that
// host in the machine settings.
//
// get    prints the value exactly as the server answers it, then a newline;
//        "ERROR" (unreadable or missing value) is printed too, exit code 1.
// set    writes the value through like any client: the server checks only
//        that the value reads as the field's type; the page rules of the
//        desktop (ranges, duplicates) are NOT applied.
// record prints the record, one "Key=Value" line per field in exchange
//        order (the key-path key and text form GetValue uses), or with
//        --json one object {"Key": value, ...} with booleans and numbers as
//        JSON types. KIND and its keys:
//          station STATION | sensor STATION SENSOR | decode TOPIC STATION SENSORKEY
//          port PORT | pollgroup GROUP | storegroup GROUP | mux [NAME]
//          general | rtu | dataserver | decoder | dds | link
// save   checkpoints the setup into its settings file.
//
// Exit codes: 0 ok; 1 record not found, "ERROR" value, or the server refused
// the change; 2 usage error or no connection to the server.

#include "cli/Commands.h"
#include "setup/Records.h"
#include "setup/SetupLink.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace qv::cli {

namespace {

const char* const kUsage =
    "usage: qvtool setup [--host HOST[:PORT]] get KEYPATH\n"
    "       qvtool setup [--host HOST[:PORT]] set KEYPATH VALUE\n"
    "       qvtool setup [--host HOST[:PORT]] record KIND KEY... [--json]\n"
    "       qvtool setup [--host HOST[:PORT]] save\n"
    "KIND: station STATION | sensor STATION SENSOR | decode TOPIC STATION SENSORKEY |\n"
    "      port PORT | pollgroup GROUP | storegroup GROUP | mux [NAME] |\n"
    "      general | rtu | dataserver | decoder | dds | link\n";

QString homeForCommand() {
    const QByteArray env = qgetenv("QV_HOME");
    if (!env.isEmpty()) {
        QString h = QDir(QFile::decodeName(env)).absolutePath();
        return h.endsWith(QLatin1Char('/')) ? h : h + QLatin1Char('/');
    }
    return HomeDir();
}

template <class R>
int printRecord(const QVariant& array, bool json, Io io) {
    R rec{};
    if (!FromArray(array, rec)) {
        io.err << "qvtool setup: the server answered a record that does not read as "
                  "expected\n";
        return 2;
    }
    const auto& fields = R::fields();
    if (!json) {
        for (size_t i = 0; i < fields.size(); ++i)
            io.out << fields[i].key << '=' << FieldText(rec, int(i)) << '\n';
        return 0;
    }
    QJsonObject obj;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QString key = QString::fromLatin1(fields[i].key);
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(rec.*mp)>;
                if constexpr (std::is_same_v<T, QString>)
                    obj.insert(key, rec.*mp);
                else if constexpr (std::is_same_v<T, bool>)
                    obj.insert(key, rec.*mp);
                else if constexpr (std::is_same_v<T, float>)
                    obj.insert(key, double(rec.*mp));
                else
                    obj.insert(key, qint64(rec.*mp));
            },
            fields[i].member);
    }
    io.out << QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    return 0;
}

struct Kind {
    const char* name;
    int keys;     // number of keys; -1: zero or one (mux)
    std::function<Result<QVariant>(SetupLink&, const QStringList&)> get;
    std::function<int(const QVariant&, bool, Io)> print;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> list = {
        {"station", 1, [](SetupLink& l, const QStringList& k) { return l.GetStationSetup(k[0]); },
         &printRecord<TStationSetup>},
        {"sensor", 2,
         [](SetupLink& l, const QStringList& k) { return l.GetSensorSetup(k[0], k[1]); },
         &printRecord<TSensorSetup>},
        {"decode", 3,
         [](SetupLink& l, const QStringList& k) {
             return l.GetSensorDecodeSetup(k[0], k[1], k[2]);
         },
         &printRecord<TSensorDecodeSetup>},
        {"port", 1, [](SetupLink& l, const QStringList& k) { return l.GetComSetup(k[0]); },
         &printRecord<TComSetup>},
        {"pollgroup", 1,
         [](SetupLink& l, const QStringList& k) { return l.GetPollGroupSetup(k[0]); },
         &printRecord<TPollGroupSetup>},
        {"storegroup", 1,
         [](SetupLink& l, const QStringList& k) { return l.GetDataStoreGroupSetup(k[0]); },
         &printRecord<TDataStoreGroupSetup>},
        {"general", 0, [](SetupLink& l, const QStringList&) { return l.GetGeneralSetup(); },
         &printRecord<TGeneralSetup>},
        {"rtu", 0, [](SetupLink& l, const QStringList&) { return l.GetRTUServerSetup(); },
         &printRecord<TRTUServerSetup>},
        {"dataserver", 0, [](SetupLink& l, const QStringList&) { return l.GetDataServerSetup(); },
         &printRecord<TDataServerSetup>},
        {"decoder", 0, [](SetupLink& l, const QStringList&) { return l.GetDecoderSetup(); },
         &printRecord<TDecoderSetup>},
        {"mux", -1,
         [](SetupLink& l, const QStringList& k) { return l.GetMuxSetup(k.value(0)); },
         &printRecord<TMuxSetup>},
        {"dds", 0, [](SetupLink& l, const QStringList&) { return l.GetDDSSetup(); },
         &printRecord<TDDSSetup>},
        {"link", 0, [](SetupLink& l, const QStringList&) { return l.GetLinkSetup(); },
         &printRecord<TPelorSetup>},
    };
    return list;
}

} // namespace

int runSetup(const QStringList& argsIn, Io io) {
    QStringList args;
    QString host;
    bool json = false;
    bool optionsDone = false;
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        const QString& a = argsIn[i];
        if (!optionsDone && a == QLatin1String("--")) {
            optionsDone = true;
        } else if (!optionsDone && a == QLatin1String("--json")) {
            json = true;
        } else if (!optionsDone && a == QLatin1String("--host")) {
            if (i + 1 >= argsIn.size()) {
                io.err << "qvtool setup: --host needs a value\n" << kUsage;
                return 2;
            }
            host = argsIn[++i];
        } else if (!optionsDone && a.startsWith(QLatin1String("--"))) {
            io.err << "qvtool setup: unknown option '" << a << "'\n" << kUsage;
            return 2;
        } else {
            args.append(a);
        }
    }
    if (args.isEmpty()) {
        io.err << "qvtool setup: missing subcommand\n" << kUsage;
        return 2;
    }
    const QString sub = args.takeFirst();

    // Check the arguments before connecting.
    const Kind* kind = nullptr;
    if (sub == QLatin1String("get")) {
        if (args.size() != 1) {
            io.err << "qvtool setup get: needs exactly one KEYPATH\n" << kUsage;
            return 2;
        }
    } else if (sub == QLatin1String("set")) {
        if (args.size() != 2) {
            io.err << "qvtool setup set: needs KEYPATH and VALUE (quote a value with blanks)\n"
                   << kUsage;
            return 2;
        }
    } else if (sub == QLatin1String("save")) {
        if (!args.isEmpty()) {
            io.err << "qvtool setup save: takes no arguments\n" << kUsage;
            return 2;
        }
    } else if (sub == QLatin1String("record")) {
        if (args.isEmpty()) {
            io.err << "qvtool setup record: missing KIND\n" << kUsage;
            return 2;
        }
        const QString k = args.takeFirst();
        for (const Kind& c : kinds())
            if (k == QLatin1String(c.name))
                kind = &c;
        if (!kind) {
            io.err << "qvtool setup record: unknown kind '" << k << "'\n" << kUsage;
            return 2;
        }
        const bool countOk = kind->keys >= 0 ? args.size() == kind->keys : args.size() <= 1;
        if (!countOk) {
            io.err << "qvtool setup record " << kind->name << ": wrong number of keys\n"
                   << kUsage;
            return 2;
        }
    } else {
        io.err << "qvtool setup: unknown subcommand '" << sub << "'\n" << kUsage;
        return 2;
    }
    if (json && sub != QLatin1String("record")) {
        io.err << "qvtool setup: --json applies to record only\n";
        return 2;
    }

    SetupLink link;
    link.setClientId(QStringLiteral("qvtool-") + link.clientId());
    if (auto st = ConnectServer(link, host, homeForCommand()); !st) {
        io.err << "qvtool setup: " << st.error() << '\n';
        return 2;
    }
    // A failure of the link itself (not an answer of the server) is exit code 2.
    auto failed = [&](const QString& what, const QString& error) {
        io.err << "qvtool setup " << what << ": " << error << '\n';
        return link.isConnected() ? 1 : 2;
    };

    if (sub == QLatin1String("get")) {
        auto v = link.GetValue(args[0]);
        if (!v)
            return failed(sub, v.error());
        io.out << *v << '\n';
        return *v == QLatin1String("ERROR") ? 1 : 0;
    }
    if (sub == QLatin1String("set")) {
        auto st = link.SetValue(args[0], args[1]);
        if (!st)
            return failed(sub, st.error());
        return 0;
    }
    if (sub == QLatin1String("save")) {
        auto st = link.SaveSettings();
        if (!st)
            return failed(sub, st.error());
        return 0;
    }
    auto rec = kind->get(link, args);
    if (!rec)
        return failed(sub, rec.error());
    if (!rec->isValid()) {
        io.err << "qvtool setup record: no " << kind->name;
        if (!args.isEmpty())
            io.err << " '" << args.join(QLatin1Char(' ')) << '\'';
        io.err << '\n';
        return 1;
    }
    return kind->print(*rec, json, io);
}

static const Registration registerSetup{
    "setup", "[--host HOST[:PORT]] get KEYPATH | set KEYPATH VALUE | record KIND KEY... [--json] | save",
    "read and write the setup at the setup server (set bypasses the desktop's page rules); "
    "exit 0 ok, 1 not found or refused, 2 usage or no connection",
    &runSetup};

} // namespace qv::cli
