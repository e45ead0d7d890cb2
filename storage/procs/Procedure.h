#pragma once
// Stored procedures of the procedure stores (HDB, InSQL).
//
// A procedure is named with its parameters in declaration order, each with
// the type it is bound with, and an optional integer result. Arguments are
// given by parameter name: an argument that names no parameter, or a
// parameter that gets no argument, is an error before anything is sent, so
// a value never lands in the wrong parameter.
//
// The call text follows the database product the connection reports, not
// the store type:
//   PostgreSQL (native)  SELECT name(param => $1, ...)          named
//   ODBC call escape     {call name(?,...)} / {? = call name(?,...)}
//                        (any other product reached through ODBC,
//                        PostgreSQL's ODBC driver among them)
//   SQL Server           EXEC name @param = ?, ...               named; the
//                        result through a variable read back by a SELECT
//   Oracle               BEGIN name(param => ?, ...); END;       named; the
//                        result as "? := name(...)"
// Parameter names that are not plain identifiers ("@IN_STATION_ID") are
// written quoted where the product quotes names. SQLite holds no procedures.
//
// Where the connection can list a procedure's parameters (PostgreSQL's
// catalogue, ODBC's procedure columns), Prepare checks that the procedure
// exists and declares every parameter by its name.

#include "storage/ColumnValues.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSqlQuery;

namespace qv {

enum class ProcDialect : quint8 { PostgreSQL, OdbcCall, SqlServer, Oracle };

QString ProcDialectName(ProcDialect dialect);
QString ParamTypeName(ParamType type);

struct ProcParam {
    QString name;
    ParamType type;
};

struct ProcDecl {
    QString name;
    QList<ProcParam> params;
    bool result = false; // an integer result (the procedure's return status)
};

// An argument, by the name of its parameter. A null value is a NULL of the
// parameter's type.
struct ProcArg {
    QString name;
    QVariant value;
};

// One placeholder of a call text.
struct ProcBinding {
    int position = 0;   // 0-based, in the order of the placeholders
    QString name;       // the parameter; "@RETURN_VALUE" for the result
    ParamType type = ParamType::Text;
    bool isResult = false;
    bool isNull = false;
    QVariant value;     // as bound (set by BindProcArgs)
};

struct ProcCall {
    QString text;
    QList<ProcBinding> bindings;
};

// The call of `decl` in `dialect`, its bindings without values.
ProcCall WriteProcCall(ProcDialect dialect, const ProcDecl& decl);

// Places `args` on the bindings of `call` by parameter name, each converted
// to its parameter's type (a text that does not read as the number or
// date-time its parameter takes is an error). False with `why`.
bool BindProcArgs(const ProcDecl& decl, const QList<ProcArg>& args, ProcCall& call,
                  QString& why);

// The database product of an open connection: "PostgreSQL", "SQLite", or
// what the ODBC driver reports ("Microsoft SQL Server", "Oracle", ...).
QString DatabaseProduct(const QSqlDatabase& db);

// The dialect of a product; `odbc` when the connection goes through ODBC.
// nullopt: the product holds no procedures (SQLite).
std::optional<ProcDialect> DialectForProduct(const QString& product, bool odbc);

// What the connection tells of a procedure.
struct ProcListing {
    bool listed = false; // the connection can list procedures
    bool exists = false;
    QStringList params;  // declared parameter names
};
ProcListing ListProcedure(const QSqlDatabase& db, const QString& name);

// Whether a declared parameter `declared` is the parameter `name` (plain
// names ignore ASCII case, as unquoted names do; quoted ones compare exactly
// on PostgreSQL).
bool SameParamName(const QString& declared, const QString& name, bool caseSensitiveQuoted);

class TProcedure {
public:
    explicit TProcedure(ProcDecl decl);
    ~TProcedure();
    TProcedure(const TProcedure&) = delete;
    TProcedure& operator=(const TProcedure&) = delete;

    const ProcDecl& Decl() const { return m_decl; }
    const QString& Name() const { return m_decl.name; }

    // Checks the procedure on `db` and prepares its call. False with `why`
    // ("missing", or the first parameter the procedure lacks).
    bool Prepare(const QSqlDatabase& db, ProcDialect dialect, QString& why);
    void Release();
    bool IsPrepared() const { return m_query != nullptr; }

    // Runs the call with `args`. `result` receives the integer result of a
    // procedure that has one. False with `why` (and the driver's error) when
    // binding or the call fails. The owner serialises calls.
    bool Call(const QList<ProcArg>& args, QString& why, int* result = nullptr,
              QSqlError* error = nullptr);

private:
    ProcDecl m_decl;
    ProcDialect m_dialect = ProcDialect::OdbcCall;
    ProcCall m_call;
    std::unique_ptr<QSqlQuery> m_query;
};

} // namespace qv
