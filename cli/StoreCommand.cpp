// qvtool store: the data store groups for administrators.
//
//   qvtool [--home DIR] store [--host HOST[:PORT]] test GROUP     connect and report
//   qvtool [--home DIR] store [--host HOST[:PORT]] schema GROUP   create the QV_ tables
//
// GROUP is a group name ("0" is the default group on the primary database
// of the data storage setup). A group of type "None" works on the primary
// database too. `schema` creates only what is missing and never touches
// stored rows.
//
// For the stored-procedure stores (HDB, InSQL) `test` adds one line per
// procedure, "NAME<TAB>ok" or "NAME<TAB>missing: MESSAGE".
//
// Exit codes: 0 ok; 1 the store did not connect, is not relational, the
// tables could not be created, or a procedure is missing; 2 usage error, no
// connection to the setup server, or (procedure stores) no connection to
// the database.

#include "cli/Commands.h"
#include "setup/Records.h"
#include "setup/SetupLink.h"
#include "storage/DbServer.h"
#include "storage/Schema.h"
#include "storage/StoreFactory.h"
#include "storage/procs/HDBSvr.h"
#include "util/Messages.h"

#include <QSqlDriver>

namespace qv::cli {

namespace {

const char* const kUsage = "usage: qvtool store [--host HOST[:PORT]] test GROUP\n"
                           "       qvtool store [--host HOST[:PORT]] schema GROUP\n";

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
        } else if (a.startsWith(QLatin1String("--"))) {
            io.err << "qvtool store: unknown option '" << a << "'\n" << kUsage;
            return 2;
        } else {
            args.append(a);
        }
    }
    if (args.size() != 2 ||
        (args[0] != QLatin1String("test") && args[0] != QLatin1String("schema"))) {
        io.err << kUsage;
        return 2;
    }
    const QString sub = args[0], name = args[1];

    SetupLink link;
    link.setClientId(QStringLiteral("qvtool-") + link.clientId());
    const QString home = homeForStore();
    if (auto st = ConnectServer(link, host, home); !st) {
        io.err << "qvtool store: " << st.error() << '\n';
        return 2;
    }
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
    "store", "[--host HOST[:PORT]] test|schema GROUP",
    "connects to a data store group and reports, or creates its QV_ tables", &runStore};

} // namespace qv::cli
