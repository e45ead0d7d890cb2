#pragma once
// The three engines the relational store runs on in the tests: an SQLite
// file, the throwaway PostgreSQL cluster of scripts/pg-cluster.sh (reached
// natively and through unixODBC with a private odbcinst.ini / odbc.ini).
// PostgreSQL cases skip when QV_PG_PORT is unset, unless QV_PG_REQUIRED is
// set (scripts/test-all.sh sets both): then a missing cluster fails them.

#include "storage/DbConnection.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace qv::test {

enum class Engine { SQLite, PostgreSQL, OdbcPostgreSQL };

inline QString engineName(Engine e) {
    switch (e) {
    case Engine::SQLite: return QStringLiteral("sqlite");
    case Engine::PostgreSQL: return QStringLiteral("postgresql");
    case Engine::OdbcPostgreSQL: return QStringLiteral("odbc-postgresql");
    }
    return {};
}

inline bool pgAvailable() { return !qEnvironmentVariableIsEmpty("QV_PG_PORT"); }

// Whether the run promised a cluster (scripts/test-all.sh).
inline bool pgRequired() { return !qEnvironmentVariableIsEmpty("QV_PG_REQUIRED"); }

// In initTestCase of a PostgreSQL or ODBC leg: skips when no cluster was
// started by hand, fails when the run promised one.
#define QV_REQUIRE_PG()                                                                \
    do {                                                                               \
        if (!qv::test::pgAvailable()) {                                                \
            if (qv::test::pgRequired())                                                \
                QFAIL("QV_PG_REQUIRED is set but QV_PG_PORT is not: the PostgreSQL "   \
                      "cluster did not start");                                        \
            QSKIP("no PostgreSQL cluster (QV_PG_PORT unset)");                         \
        }                                                                              \
    } while (false)

// Writes odbcinst.ini and odbc.ini into `dir` and points unixODBC at them.
inline void setUpOdbc(const QString& dir) {
    const QString host = qEnvironmentVariable("QV_PG_HOST", QStringLiteral("127.0.0.1"));
    const QString port = qEnvironmentVariable("QV_PG_PORT");
    const QString db = qEnvironmentVariable("QV_PG_DB", QStringLiteral("qvtest"));
    QFile inst(dir + QStringLiteral("/odbcinst.ini"));
    inst.open(QIODevice::WriteOnly);
    inst.write("[QVPG]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n\n"
               "[QVSQLITE]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    inst.close();
    QFile ini(dir + QStringLiteral("/odbc.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[QVTESTPG]\nDriver=QVPG\nServername=%1\nPort=%2\nDatabase=%3\n"
                             "UseServerSidePrepare=1\n")
                  .arg(host, port, db)
                  .toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", dir.toUtf8());
    qputenv("ODBCINI", (dir + QStringLiteral("/odbc.ini")).toUtf8());
}

// The alias and user of a fresh store on `engine` under `dir`.
inline void storeAlias(Engine e, const QString& dir, QString& alias, QString& user) {
    user.clear();
    switch (e) {
    case Engine::SQLite:
        alias = QStringLiteral("sqlite:") + dir + QStringLiteral("/qv.db");
        break;
    case Engine::PostgreSQL:
        alias = QStringLiteral("postgresql://%1:%2/%3")
                    .arg(qEnvironmentVariable("QV_PG_HOST", QStringLiteral("127.0.0.1")),
                         qEnvironmentVariable("QV_PG_PORT"),
                         qEnvironmentVariable("QV_PG_DB", QStringLiteral("qvtest")));
        user = qEnvironmentVariable("QV_PG_USER", QStringLiteral("qvtest"));
        break;
    case Engine::OdbcPostgreSQL:
        setUpOdbc(dir);
        alias = QStringLiteral("QVTESTPG");
        user = qEnvironmentVariable("QV_PG_USER", QStringLiteral("qvtest"));
        break;
    }
}

// Drops the QV_ tables and installs the schema afresh. Empty on success.
inline QString freshSchema(const QString& alias, const QString& user) {
    const QString name = QStringLiteral("qv-test-fixture");
    auto db = OpenDatabase(name, alias, user, QString());
    if (!db)
        return db.error();
    QString why;
    {
        QSqlDatabase conn = *db;
        QSqlQuery q(conn);
        for (const QString& t : SchemaTables())
            q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + t);
        const Status s = InstallSchema(conn);
        if (!s)
            why = s.error();
    }
    db = Error{QString()};
    CloseDatabase(name);
    return why;
}

} // namespace qv::test
