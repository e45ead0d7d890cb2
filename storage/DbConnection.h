#pragma once
// Opening a relational data store from a group's database alias.
//
// The alias takes one of these forms:
//   "sqlite:/srv/qv/data.db"                  an SQLite file (created when missing)
//   "postgresql://host:5432/dbname"           a PostgreSQL server ("postgres://" too);
//                                             query items are passed on as connect
//                                             options ("?sslmode=require")
//   "QVDATA"                                  an ODBC data source name (odbc.ini)
//   "DRIVER={SQLite3};DATABASE=/srv/x.db"     an ODBC connection text
// The login comes from the group's user name (a user inside a PostgreSQL URI
// is taken when the group has none); the password always comes from the
// group's password field: an alias that carries a password is refused.

#include "storage/Schema.h"
#include "util/Result.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace qv {

struct DbTarget {
    QString driver;   // QSQLITE, QPSQL or QODBC
    QString database; // file, database name, data source name or connection text
    QString host;
    int port = -1;
    QString user;
    QString options;  // driver connect options
};

// Reads an alias. Errors: an empty alias, a password inside it, a URI that
// does not read.
Result<DbTarget> ParseDbAlias(const QString& alias, const QString& user);

// Adds and opens the connection `connectionName` (any earlier connection of
// that name is removed first). On failure the connection is removed again
// and the error carries the driver's message.
Result<QSqlDatabase> OpenDatabase(const QString& connectionName, const QString& alias,
                                  const QString& user, const QString& password);

// Closes and removes a connection made by OpenDatabase.
void CloseDatabase(const QString& connectionName);

// Whether an error is a unique-key violation, by the engine's own codes.
bool IsKeyViolation(const QSqlError& error);

// Whether an alias names a file (SQLite), whose name compares case-sensitively.
bool AliasIsFile(const QString& alias);

// Compares two aliases: file paths case-sensitively, data source names and
// server URIs with ASCII case ignored.
bool SameAlias(const QString& a, const QString& b);

} // namespace qv
