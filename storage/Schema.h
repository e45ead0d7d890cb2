#pragma once
// The QV_ tables of the relational data stores, in SQL that SQLite,
// PostgreSQL and ODBC data sources (PostgreSQL or SQLite behind unixODBC)
// all accept.
//
// Column names that are reserved words in some engine (OFFSET, INTERVAL) are
// written quoted in lower case everywhere ("offset"): unquoted names fold to
// lower case on PostgreSQL, so the quoted lower-case form reaches the same
// column on every engine. QuoteColumn() gives that form.
//
// The data servers never create or alter tables; `qvtool store schema GROUP`
// and the test fixtures install the schema with InstallSchema().

#include "util/Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qv {

enum class SqlDialect { SQLite, PostgreSQL, Odbc };

// The dialect of an open (or at least configured) connection.
SqlDialect DialectOf(const QSqlDatabase& db);

// A column name as it must appear in statements: reserved words quoted in
// lower case, everything else as given.
QString QuoteColumn(const QString& column);

// The CREATE TABLE and CREATE INDEX statements, in order. Tables and indexes
// are created only when missing ("IF NOT EXISTS"), so installing twice is
// harmless and never touches stored rows.
QStringList SchemaStatements(SqlDialect dialect);

// The tables of the schema, upper case.
QStringList SchemaTables();

// Runs SchemaStatements in one transaction (all or nothing where the engine
// allows it) and writes the version row of QV_VER when it is missing.
Status InstallSchema(QSqlDatabase& db);

// The tables of the schema missing from `db` (empty: complete).
QStringList MissingTables(const QSqlDatabase& db);

} // namespace qv
