// qvtool store: the data store groups for administrators.
//
//   qvtool [--home DIR] store [--host HOST[:PORT]] test GROUP     connect and report
//   qvtool [--home DIR] store [--host HOST[:PORT]] schema GROUP   create the QV_ tables
//   qvtool [--home DIR] store [--host HOST[:PORT]] saveall [--json]
//                                  Save All to Database on the running qvsetup
//
// GROUP is a group name ("0" is the default group on the primary database
// of the data storage setup). A group of type "None" works on the primary
// database too. `schema` creates only what is missing and never touches
// stored rows.
//
// For the stored-procedure stores (HDB, InSQL) `test` adds one line per
// procedure, "NAME<TAB>ok" or "NAME<TAB>missing: MESSAGE".
//
// `saveall` pushes every station (with its logging IDs and sensors) and
// every poll group into every enabled data store group, without asking.
// Each failure is one line "KIND<TAB>NAME<TAB>GROUP<TAB>ERROR" (KIND station,
// recordid, sensor, pollgroup, or group for a group that did not connect),
// then "sent S stations, R record ids, N sensors, P poll groups; F failed".
// With --json one object instead: {"stations", "recordIds", "sensors",
// "pollGroups", "cancelled", "complete", "aborted" (the reason or null),
// "failures": [{"kind", "name", "group", "error"}]}. Ctrl-C (SIGINT) cancels
// between stations. Exit 0 all sent; 1 failures, cancelled or the primary
// database gone; 2 usage or connection error (the setup server link lost).
//
// Exit codes: 0 ok; 1 the store did not connect, is not relational, the
// tables could not be created, or a procedure is missing; 2 usage error, no
// connection to the setup server, or (procedure stores) no connection to
// the database.

#include "cli/Commands.h"
#include "explorer/DataStoreBroadcast.h"
#include "explorer/SaveAll.h"
#include "storage/DataStoreGroups.h"
#include "setup/Records.h"
#include "setup/SetupLink.h"
#include "storage/DbServer.h"
#include "storage/Schema.h"
#include "storage/StoreFactory.h"
#include "storage/procs/HDBSvr.h"
#include "util/Messages.h"

#include <QSqlDriver>

#include <atomic>
#include <csignal>

using namespace Qt::StringLiterals;

namespace qv::cli {

namespace {

const char* const kUsage = "usage: qvtool store [--host HOST[:PORT]] test GROUP\n"
                           "       qvtool store [--host HOST[:PORT]] schema GROUP\n"
                           "       qvtool store [--host HOST[:PORT]] saveall [--json]\n";

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int) { g_interrupted = true; }

QString oneLine(QString text) {
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

int runSaveAll(SetupLink& link, const QString& home, bool json, Io io) {
    TDataStoreGroups groups;
    QStringList errors;
    if (!LoadStoreGroups(groups, link, QStringLiteral("qvtool"), home, errors)) {
        io.err << "qvtool store saveall: " << errors.join(u"; "_s) << '\n';
        return 2;
    }
    SaveAllResult r;
    for (const QString& e : std::as_const(errors))
        r.failures.append({u"group"_s, QString(), QString(), e});
    g_interrupted = false;
    auto previous = std::signal(SIGINT, onInterrupt);
    SaveAllRun run(link, groups);
    run.cancelled = [] { return g_interrupted.load(); };
    SaveAllResult got = run.run();
    std::signal(SIGINT, previous);
    got.failures = r.failures + got.failures;
    r = got;
    groups.Clear();
    if (json) {
        io.out << QString::fromUtf8(SaveAllJson(r));
    } else {
        for (const SaveAllFailure& f : std::as_const(r.failures))
            io.out << f.kind << '\t' << oneLine(f.name) << '\t' << f.group << '\t' << oneLine(f.error) << '\n';
        io.out << r.countsLine() << '\n';
        if (r.cancelled)
            io.out << "cancelled\n";
    }
    if (!r.abortReason.isEmpty())
        io.err << "qvtool store saveall: " << r.abortReason << '\n';
    if (r.abortReason.startsWith(u"the setup server link"_s))
        return 2;
    return r.complete() ? 0 : 1;
}

QString homeForStore() {
    const QByteArray env = qgetenv("QV_HOME");
    if (!env.isEmpty()) {
        QString h = QString::fromLocal8Bit(env);
        return h.endsWith(QLatin1Char('/')) ? h : h + QLatin1Char('/');
    }
    return HomeDir();
}

// The group as the desktop builds it: group "0" and groups of type "None"
// take the primary database of the data storage setup.
Result<TDataStoreGroupSetup> resolveGroup(SetupLink& link, const QString& name,
                                          const QString& home) {
    TDataServerSetup ds;
    DefaultDataServer(ds);
    auto dsRec = link.GetDataServerSetup();
    if (!dsRec || !FromArray(*dsRec, ds))
        return Error{qv::Message(601)};
    TDataStoreGroupSetup g;
    DefaultDataStoreGroup(g, name, home);
    auto rec = link.GetDataStoreGroupSetup(name);
    if (rec && rec->isValid())
        FromArray(*rec, g);
    else if (name != QLatin1String("0"))
        return Error{QStringLiteral("no data store group '%1'").arg(name)};
    if (name == QLatin1String("0") || g.StoreType == 0 || g.StoreType > 10) {
        g.StoreType = ds.StoreType;
        g.Database = ds.DataSource;
        g.UserName = ds.User;
        g.Password = ds.Password;
        g.Enabled = true;
    }
    return g;
}

} // namespace

int runStore(const QStringList& argsIn, Io io) {
    QStringList args;
    QString host;
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        const QString& a = argsIn[i];
        if (a == QLatin1String("--host")) {
            if (i + 1 >= argsIn.size()) {
                io.err << "qvtool store: --host needs a value\n" << kUsage;
                return 2;
            }
            host = argsIn[++i];
        } else if (a == QLatin1String("--json")) {
            // saveall's option
        } else if (a.startsWith(QLatin1String("--"))) {
            io.err << "qvtool store: unknown option '" << a << "'\n" << kUsage;
            return 2;
        } else {
            args.append(a);
        }
    }
    bool json = false;
    if (!args.isEmpty() && args[0] == QLatin1String("saveall")) {
        json = argsIn.contains(u"--json"_s);
        if (args.size() != 1) {
            io.err << kUsage;
            return 2;
        }
    } else if (args.size() != 2 ||
               (args[0] != QLatin1String("test") && args[0] != QLatin1String("schema"))) {
        io.err << kUsage;
        return 2;
    }
    const QString sub = args[0], name = args.value(1);

    SetupLink link;
    link.setClientId(QStringLiteral("qvtool-") + link.clientId());
    const QString home = homeForStore();
    if (auto st = ConnectServer(link, host, home); !st) {
        io.err << "qvtool store: " << st.error() << '\n';
        return 2;
    }
    if (sub == QLatin1String("saveall"))
        return runSaveAll(link, home, json, io);
    auto group = resolveGroup(link, name, home);
    if (!group) {
        io.err << "qvtool store: " << group.error() << '\n';
        return link.isConnected() ? 1 : 2;
    }
    QString err;
    auto server = MakeDataServer(*group, &link, err);
    auto* db = dynamic_cast<TDbServer*>(server.get());
    if (!db) {
        io.err << "qvtool store: "
               << (err.isEmpty() ? QStringLiteral("group %1 is not a relational store (store type %2)")
                                       .arg(name)
                                       .arg(group->StoreType)
                                 : err)
               << '\n';
        return 1;
    }
    db->Initialize();
    auto* procs = dynamic_cast<THDBSvr*>(db);
    if (!db->Connect(QStringLiteral("qvtool"), err) && !db->IsConnected()) {
        QList<THDBSvr::ProcStatus> status;
        if (procs)
            status = procs->ProcedureStatus();
        if (!procs || status.isEmpty() || sub != QLatin1String("test")) {
            io.err << "qvtool store: " << err << '\n';
            return procs ? 2 : 1;
        }
        // A procedure is missing: the connection itself works, so the
        // report goes on with every procedure's state.
        QString again;
        db->Reconnect(again);
    }
    QSqlDatabase conn = db->Database();
    if (sub == QLatin1String("schema")) {
        const Status st = InstallSchema(conn);
        if (!st) {
            io.err << "qvtool store schema: " << st.error() << '\n';
            return 1;
        }
        io.out << "The data store tables of group " << name << " are in place ("
               << db->Alias() << ").\n";
        return 0;
    }
    io.out << "Group " << name << ": connected to " << db->Alias() << " (" << conn.driverName()
           << ")\n";
    const QStringList missing = MissingTables(conn);
    if (missing.isEmpty())
        io.out << "Tables: complete" << (db->CheckVersion() ? "" : " (QV_VER has no row)")
               << '\n';
    else
        io.out << "Tables missing: " << missing.join(QStringLiteral(", "))
               << " (qvtool store schema " << name << " creates them)\n";
    bool procMissing = false;
    if (procs) {
        for (const auto& p : procs->ProcedureStatus()) {
            io.out << p.name << '\t' << (p.ok ? QStringLiteral("ok") : QStringLiteral("missing: ") + p.message)
                   << '\n';
            procMissing = procMissing || !p.ok;
        }
    } else if (!err.isEmpty()) {
        io.out << "Backup log: " << err.trimmed() << '\n';
    }
    return missing.isEmpty() && !procMissing ? 0 : 1;
}

static const Registration registerStore{
    "store", "[--host HOST[:PORT]] test|schema GROUP | saveall [--json]",
    "connects to a data store group and reports, creates its QV_ tables, or saves the whole setup into every group",
    &runStore};

} // namespace qv::cli
