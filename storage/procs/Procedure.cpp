/*
 * Builds and runs stored-procedure calls over Qt SQL connections in four call styles.
 * WriteProcCall turns a ProcDecl into call text plus one ProcBinding per placeholder; BindProcArgs
 * fills those bindings from named arguments, converting each to its parameter's type;
 * TProcedure::Call binds the values to a prepared QSqlQuery and reads back an integer result.
 * DatabaseProduct and DialectForProduct pick the style from what the connection reports.
 * ListProcedure asks PostgreSQL's catalogue or the ODBC catalogue functions for a procedure's
 * parameter names, so Prepare can refuse a missing procedure or parameter. Prepare must succeed
 * before Call, and the binding positions it stores follow the placeholder order of the text.
 */
#include "storage/procs/Procedure.h"

#include "setup/Record.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sql.h>
#include <sqlext.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

// Lower-case names of the dialects; a value outside the four enumerators falls through to an empty
// string.
QString ProcDialectName(ProcDialect d) {
    switch (d) {
    case ProcDialect::PostgreSQL: return u"postgresql"_s;
    case ProcDialect::OdbcCall: return u"odbc"_s;
    case ProcDialect::SqlServer: return u"sqlserver"_s;
    case ProcDialect::Oracle: return u"oracle"_s;
    }
    return {};
}

// Used in BindProcArgs' conversion error message; an unlisted value gives an empty string.
QString ParamTypeName(ParamType t) {
    switch (t) {
    case ParamType::Text: return u"text"_s;
    case ParamType::Integer: return u"integer"_s;
    case ParamType::Float: return u"float"_s;
    case ParamType::DateTime: return u"datetime"_s;
    }
    return {};
}

namespace {

// True for an ASCII identifier: a letter or '_' first, then letters, digits or '_'. "IN_STATION"
// and "_x1" pass; "1x", "@IN_STATION_ID", "my proc", the empty string and any non-ASCII letter
// fail.
bool isPlainName(const QString& s) {
    if (s.isEmpty())
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        // A digit is accepted only after the first character.
        if (!(letter || (digit && i > 0)))
            return false;
    }
    return true;
}

// A name as PostgreSQL and Oracle read it: bare when plain, else quoted.
QString quotedName(const QString& s) {
    if (isPlainName(s))
        return s;
    QString q = s;
    // Embedded double quotes are doubled, so a"b is written as "a""b".
    q.replace(u'"', u"\"\""_s);
    return u'"' + q + u'"';
}

// A procedure name: plain names, possibly schema-qualified, stay as they
// are; anything else is quoted as a whole.
QString procName(const QString& s, bool brackets) {
    // Each dot-separated part must be plain: "dbo.GetLevel" stays as it is, while "dbo.Get Level"
    // is quoted whole, as [dbo.Get Level] or "dbo.Get Level", which makes the dot part of a single
    // name.
    bool plain = !s.isEmpty();
    for (const QString& part : s.split(u'.'))
        plain = plain && isPlainName(part);
    if (plain)
        return s;
    if (brackets) {
        QString q = s;
        // A closing bracket inside the name is doubled, as SQL Server's bracket quoting reads it.
        q.replace(u']', u"]]"_s);
        return u'[' + q + u']';
    }
    return quotedName(s);
}

QString sqlServerParam(const QString& name) {
    // SQL Server named arguments carry '@': "IN_ID" becomes "@IN_ID", while "@IN_ID" is kept as it
    // is.
    return name.startsWith(u'@') ? name : u'@' + name;
}

// Name of the integer result's binding; BindProcArgs never matches an argument to it, because it
// skips result bindings.
const QString kResultName = u"@RETURN_VALUE"_s;

} // namespace

// Bindings are appended in the order their '?' or $n placeholders appear in the text, so position
// doubles as the placeholder index that Call passes to bindValue. Every binding starts without a
// value, and BindProcArgs fills it.
ProcCall WriteProcCall(ProcDialect dialect, const ProcDecl& decl) {
    ProcCall call;
    int position = 0;
    const auto addResult = [&] {
        call.bindings.append({position++, kResultName, ParamType::Integer, true, false, {}});
    };
    const auto addParam = [&](const ProcParam& p) {
        call.bindings.append({position++, p.name, p.type, false, false, {}});
    };
    QStringList items;
    switch (dialect) {
    case ProcDialect::PostgreSQL:
        for (const ProcParam& p : decl.params) {
            addParam(p);
            // addParam has already advanced position, so the first parameter gets $1: parameters a
            // and b give "SELECT f(a => $1, b => $2)", with bindings at positions 0 and 1. A
            // result needs no binding here; Call reads it as the first column of the select.
            items << quotedName(p.name) + u" => $"_s + QString::number(position);
        }
        call.text = u"SELECT "_s + procName(decl.name, false) + u'(' + items.join(u", "_s) + u')';
        break;
    case ProcDialect::OdbcCall:
        // The result placeholder comes first in the text, so it takes position 0 and the
        // parameters follow: a result with parameters a and b gives "{? = call f(?,?)}", with
        // positions 0, 1 and 2.
        if (decl.result)
            addResult();
        for (const ProcParam& p : decl.params) {
            addParam(p);
            items << u"?"_s;
        }
        call.text = (decl.result ? u"{? = call "_s : u"{call "_s) + procName(decl.name, false) +
                    u'(' + items.join(u',') + u")}"_s;
        break;
    case ProcDialect::SqlServer:
        // SQL Server gets no result binding: the return status goes into a declared variable and
        // comes back as a one-row SELECT, which Call reads when no output value arrives.
        for (const ProcParam& p : decl.params) {
            addParam(p);
            items << sqlServerParam(p.name) + u" = ?"_s;
        }
        // SET NOCOUNT ON stops the batch's statements from reporting row counts ahead of that
        // SELECT. With no parameters no space is added, giving "EXEC f".
        if (decl.result)
            call.text = u"SET NOCOUNT ON; DECLARE @RETURN_VALUE int; EXEC @RETURN_VALUE = "_s +
                        procName(decl.name, true) + (items.isEmpty() ? QString() : u" "_s) +
                        items.join(u", "_s) + u"; SELECT @RETURN_VALUE AS RETURN_VALUE"_s;
        else
            call.text = u"EXEC "_s + procName(decl.name, true) +
                        (items.isEmpty() ? QString() : u" "_s) + items.join(u", "_s);
        break;
    case ProcDialect::Oracle:
        // As with ODBC, the result placeholder precedes the parameters: "BEGIN ? := f(a => ?);
        // END;" has the result at 0 and a at 1.
        if (decl.result)
            addResult();
        for (const ProcParam& p : decl.params) {
            addParam(p);
            items << quotedName(p.name) + u" => ?"_s;
        }
        call.text = u"BEGIN "_s + (decl.result ? u"? := "_s : QString()) +
                    procName(decl.name, false) + u'(' + items.join(u", "_s) + u"); END;"_s;
        break;
    }
    return call;
}

namespace {

// "MM/DD/YYYY hh:mm:ss" or "yyyy-MM-dd hh:mm:ss" as a date-time.
QDateTime readDateTimeText(const QString& s) {
    // Surrounding blanks are dropped, and the three formats are tried in order; the first valid
    // reading wins. Every format needs seconds, so a text without them fails, and a text matching
    // none of the formats gives an invalid QDateTime. The fields read are stamped UTC as written,
    // with no shift.
    const QString t = s.trimmed();
    for (const QString& f : {u"MM/dd/yyyy HH:mm:ss"_s, u"yyyy-MM-dd HH:mm:ss"_s,
                             u"yyyy-MM-ddTHH:mm:ss"_s}) {
        const QDateTime d = QDateTime::fromString(t, f);
        if (d.isValid())
            return QDateTime(d.date(), d.time(), Qt::UTC);
    }
    return {};
}

// Converts one argument to the parameter's type into out. On false, out is left untouched.
bool convertArg(const QVariant& in, ParamType type, QVariant& out) {
    // An invalid or null QVariant is accepted for every type and becomes NullOf that type;
    // BindProcArgs then records it as isNull.
    if (!in.isValid() || in.isNull()) {
        out = NullOf(type);
        return true;
    }
    bool ok = false;
    switch (type) {
    case ParamType::Text:
        out = in.toString();
        return true;
    case ParamType::Integer: {
        // Text is trimmed first, so " 42 " reads as 42; other variants use QVariant's own
        // conversion.
        const qlonglong n = in.metaType().id() == QMetaType::QString
                                ? in.toString().trimmed().toLongLong(&ok)
                                : in.toLongLong(&ok);
        // Values outside int are refused: "3000000000" reads as a qlonglong but fails here, and so
        // does "4.5" given as text.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return false;
        out = int(n);
        return true;
    }
    case ParamType::Float: {
        QVariant v = in;
        if (v.metaType().id() == QMetaType::QString) {
            QString t = v.toString().trimmed();
            // A decimal comma is read as a point, so "3,5" gives 3.5; "1,234.5" becomes "1.234.5"
            // and fails.
            t.replace(u',', u'.');
            v = t;
        }
        const double d = v.toDouble(&ok);
        // NaN and infinite values are refused.
        if (!ok || !std::isfinite(d))
            return false;
        out = d;
        return true;
    }
    case ParamType::DateTime: {
        QDateTime d;
        // A QDateTime value keeps its own date and time fields; anything else is read as text
        // through readDateTimeText.
        if (in.metaType().id() == QMetaType::QDateTime)
            d = in.toDateTime();
        else
            d = readDateTimeText(in.toString());
        if (!d.isValid())
            return false;
        // The date and time fields are stamped UTC without conversion, so the wall-clock reading
        // that was given is the one bound.
        out = QDateTime(d.date(), d.time(), Qt::UTC);
        return true;
    }
    }
    return false;
}

} // namespace

// Errors come in order. The first argument that names no parameter, repeats one or fails to
// convert stops the binding; only after all arguments are placed is every parameter checked for a
// value. Names match exactly, case included. call may be partly filled when false is returned,
// which is why Call binds onto a copy.
bool BindProcArgs(const ProcDecl& decl, const QList<ProcArg>& args, ProcCall& call,
                  QString& why) {
    // given marks, with the same indexes as call.bindings, the bindings that have received an
    // argument, to catch duplicates and gaps.
    QList<bool> given(call.bindings.size(), false);
    for (const ProcArg& a : args) {
        int at = -1;
        for (int i = 0; i < call.bindings.size(); ++i)
            if (!call.bindings[i].isResult && call.bindings[i].name == a.name) {
                at = i;
                break;
            }
        if (at < 0) {
            why = u"%1 has no parameter %2"_s.arg(decl.name, a.name);
            return false;
        }
        if (given[at]) {
            why = u"%1: parameter %2 given twice"_s.arg(decl.name, a.name);
            return false;
        }
        ProcBinding& b = call.bindings[at];
        if (!convertArg(a.value, b.type, b.value)) {
            why = u"%1: \"%2\" does not read as the %3 of parameter %4"_s.arg(
                decl.name, a.value.toString(), ParamTypeName(b.type), a.name);
            return false;
        }
        // isNull follows the converted value, so Call can tell a null argument apart and leaves it
        // out of the date-time reformatting.
        b.isNull = b.value.isNull();
        given[at] = true;
    }
    for (int i = 0; i < call.bindings.size(); ++i) {
        ProcBinding& b = call.bindings[i];
        // The result binding takes no argument; it is set to NullOf(Integer) to receive the output
        // value.
        if (b.isResult) {
            b.value = NullOf(ParamType::Integer);
            b.isNull = true;
            continue;
        }
        // A parameter left without an argument fails the call before anything is sent.
        if (!given[i]) {
            why = u"%1: no value for parameter %2"_s.arg(decl.name, b.name);
            return false;
        }
    }
    return true;
}

// ---- What the connection reports ----------------------------------------------

namespace {

// Returns the raw ODBC connection handle, but only for an open QODBC connection. Callers take
// nullptr as "ODBC cannot be asked".
SQLHDBC odbcHandle(const QSqlDatabase& db) {
    if (db.driverName() != u"QODBC" || !db.isOpen() || !db.driver())
        return nullptr;
    // The handle variant is accepted under either type name; any other type gives nullptr rather
    // than a reinterpreted pointer.
    const QVariant h = db.driver()->handle();
    // The ODBC driver hands its connection handle over as a void pointer.
    if (!h.isValid() || !h.constData() ||
        (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<const SQLHANDLE*>(h.constData());
}

// Reads one column of the current row as text through a 512-byte buffer; NULL or a failed read
// gives an empty string.
QString odbcText(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLCHAR buf[512];
    SQLLEN len = 0;
    const SQLRETURN r = SQLGetData(stmt, column, SQL_C_CHAR, buf, sizeof buf, &len);
    if (!SQL_SUCCEEDED(r) || len == SQL_NULL_DATA)
        return {};
    // A negative length other than SQL_NULL_DATA, such as SQL_NO_TOTAL, is measured up to the
    // terminator. A length beyond the buffer is cut to 511 bytes, the buffer minus its terminator,
    // so longer texts are truncated.
    const qsizetype n = len < 0 ? qsizetype(qstrlen(reinterpret_cast<const char*>(buf)))
                                : std::min<qsizetype>(len, sizeof buf - 1);
    return QString::fromUtf8(reinterpret_cast<const char*>(buf), n);
}

// Rows of an ODBC catalogue function; column `col` of each.
template <class Fn>
bool odbcCatalog(SQLHDBC dbc, Fn&& run, SQLUSMALLINT col, QStringList& out) {
    // Each run allocates its own statement, and the statement is freed on every path after
    // allocation; run executes the catalogue function on it. Rows fetched before a failure stay in
    // out, although false is returned.
    SQLHSTMT stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return false;
    bool ok = SQL_SUCCEEDED(run(stmt));
    while (ok) {
        const SQLRETURN r = SQLFetch(stmt);
        // SQL_NO_DATA is the normal end of the rows; any other failure ends the loop with false.
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            ok = false;
            break;
        }
        out << odbcText(stmt, col);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

// Escapes a name for use as a catalogue search pattern, so "MY_PROC" gives "MY\_PROC" and "50%"
// gives "50\%".
QByteArray escapePattern(const QString& s) {
    // "_" is a pattern character; escaped, it matches only itself.
    QByteArray b = s.toUtf8();
    // The backslash is doubled first, so the backslashes added for '_' and '%' are not doubled in
    // turn.
    b.replace("\\", "\\\\");
    b.replace("_", "\\_");
    b.replace("%", "\\%");
    return b;
}

} // namespace

// QPSQL and QSQLITE are named from the driver, while an ODBC connection asks for SQL_DBMS_NAME.
// Any other driver, or a failed SQLGetInfo, gives an empty string.
QString DatabaseProduct(const QSqlDatabase& db) {
    const QString drv = db.driverName();
    if (drv == u"QPSQL")
        return u"PostgreSQL"_s;
    if (drv == u"QSQLITE")
        return u"SQLite"_s;
    if (SQLHDBC dbc = odbcHandle(db)) {
        SQLCHAR buf[256] = {};
        SQLSMALLINT len = 0;
        if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, buf, sizeof buf, &len)))
            return QString::fromUtf8(reinterpret_cast<const char*>(buf)).trimmed();
    }
    return {};
}

// The checks run in order as case-insensitive substring tests, so SQLite is tested first.
// PostgreSQL is chosen only for a native connection; PostgreSQL through ODBC, an unknown product
// and an empty product string all fall to OdbcCall.
std::optional<ProcDialect> DialectForProduct(const QString& product, bool odbc) {
    if (product.contains(u"SQLite", Qt::CaseInsensitive))
        return std::nullopt;
    if (product.contains(u"SQL Server", Qt::CaseInsensitive))
        return ProcDialect::SqlServer;
    if (product.contains(u"Oracle", Qt::CaseInsensitive))
        return ProcDialect::Oracle;
    if (!odbc && product.contains(u"PostgreSQL", Qt::CaseInsensitive))
        return ProcDialect::PostgreSQL;
    return ProcDialect::OdbcCall;
}

// A plain name, or any name when caseSensitiveQuoted is false, is compared with KeyEquals. Only a
// non-plain name on a case-sensitive connection must match exactly, so "@In_Id" does not match
// "@in_id" on PostgreSQL.
bool SameParamName(const QString& declared, const QString& name, bool caseSensitiveQuoted) {
    if (isPlainName(name) || !caseSensitiveQuoted)
        return KeyEquals(declared, name);
    return declared == name;
}

// Uses the catalogue query on QPSQL and the catalogue functions on ODBC. Any other connection
// returns listed false, and Prepare then skips its checks.
ProcListing ListProcedure(const QSqlDatabase& db, const QString& name) {
    ProcListing l;
    if (db.driverName() == u"QPSQL") {
        // listed is set before the query and cleared again if the query fails.
        l.listed = true;
        // An unquoted name folds to lower case.
        const QString folded = isPlainName(name) ? name.toLower() : name;
        QSqlQuery q(db);
        // The LEFT JOIN LATERAL keeps one row for a function without named arguments, so such a
        // function still counts as existing, with no parameters. Every visible overload with this
        // name adds its argument names.
        q.prepare(u"SELECT a.n FROM pg_catalog.pg_proc p LEFT JOIN LATERAL "
                  u"unnest(p.proargnames) AS a(n) ON true WHERE p.proname = ? AND "
                  u"pg_catalog.pg_function_is_visible(p.oid)"_s);
        q.bindValue(0, folded);
        if (!q.exec()) {
            l.listed = false;
            return l;
        }
        while (q.next()) {
            l.exists = true;
            // A null name is the row that a function without named arguments produces, and it is
            // skipped.
            if (!q.value(0).isNull())
                l.params << q.value(0).toString();
        }
        return l;
    }
    // Without an ODBC handle nothing is listed, and the procedure goes unchecked.
    SQLHDBC dbc = odbcHandle(db);
    if (!dbc)
        return l;
    // Catalogues keep names as they were declared: try the name as given,
    // then folded each way.
    QStringList tries{name};
    // Duplicate spellings are left out: "GetLevel" gives three tries, while "getlevel" gives two,
    // itself and "GETLEVEL".
    if (!tries.contains(name.toLower()))
        tries << name.toLower();
    if (!tries.contains(name.toUpper()))
        tries << name.toUpper();
    for (const QString& n : std::as_const(tries)) {
        // The escaped pattern makes '_' and '%' in the name match literally. It is also passed to
        // SQLProcedureColumns below, so it must outlive both calls.
        const QByteArray pattern = escapePattern(n);
        QStringList procs;
        const bool ok = odbcCatalog(
            dbc,
            [&](SQLHSTMT st) {
                // Catalog and schema are null, so a procedure of that name in any schema is
                // listed; column 3 holds the procedure name.
                return SQLProcedures(st, nullptr, 0, nullptr, 0,
                                     reinterpret_cast<SQLCHAR*>(const_cast<char*>(pattern.data())),
                                     SQL_NTS);
            },
            3, procs);
        // A failing catalogue call ends the search. listed keeps whatever an earlier try set, and
        // exists stays false.
        if (!ok)
            return l; // not listed
        l.listed = true;
        bool found = false;
        for (const QString& p : std::as_const(procs)) {
            // SQL Server reports "name;1".
            const QString bare = p.section(u';', 0, 0);
            // The catalogue matched the pattern, but only a KeyEquals match of the name, taken
            // without any ';n' suffix, counts as found.
            if (KeyEquals(bare, n))
                found = true;
        }
        // Not found under this spelling, so the next try runs. When every try fails, listed is
        // true and exists is false, which Prepare reports as a missing procedure.
        if (!found)
            continue;
        l.exists = true;
        QStringList cols;
        // The outcome of this catalogue call is not checked. Whatever names were read from column
        // 4, the column name, are used, and empty names are dropped.
        odbcCatalog(
            dbc,
            [&](SQLHSTMT st) {
                return SQLProcedureColumns(
                    st, nullptr, 0, nullptr, 0,
                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(pattern.data())), SQL_NTS,
                    nullptr, 0);
            },
            4, cols);
        for (const QString& c : std::as_const(cols))
            if (!c.isEmpty())
                l.params << c;
        return l;
    }
    return l;
}

// ---- The procedure object ------------------------------------------------------

TProcedure::TProcedure(ProcDecl decl) : m_decl(std::move(decl)) {}

TProcedure::~TProcedure() = default;

// Drops the prepared query; IsPrepared stays false until the next successful Prepare.
void TProcedure::Release() { m_query.reset(); }

// Releases first, so a failed Prepare leaves the procedure unprepared. The existence and parameter
// checks run only when the connection could list procedures; otherwise the call is prepared
// unchecked.
bool TProcedure::Prepare(const QSqlDatabase& db, ProcDialect dialect, QString& why) {
    Release();
    const ProcListing l = ListProcedure(db, m_decl.name);
    if (l.listed) {
        if (!l.exists) {
            why = u"the procedure %1 is missing"_s.arg(m_decl.name);
            return false;
        }
        // Quoted parameter names are compared exactly only on native PostgreSQL connections.
        const bool exact = db.driverName() == u"QPSQL";
        // Each declared parameter must appear among the listed names, and the first one missing is
        // reported. Listed names that no declared parameter uses are allowed.
        for (const ProcParam& p : std::as_const(m_decl.params)) {
            bool found = false;
            for (const QString& d : l.params)
                if (SameParamName(d, p.name, exact)) {
                    found = true;
                    break;
                }
            if (!found) {
                why = u"the procedure %1 has no parameter %2"_s.arg(m_decl.name, p.name);
                return false;
            }
        }
    }
    // The dialect is kept for Call, which reformats date-times only for the PostgreSQL dialect on
    // a driver that reports PostgreSQL.
    m_dialect = dialect;
    m_call = WriteProcCall(dialect, m_decl);
    auto q = std::make_unique<QSqlQuery>(db);
    if (!q->prepare(m_call.text)) {
        why = u"the procedure %1 cannot be prepared: %2"_s.arg(m_decl.name,
                                                               q->lastError().text());
        return false;
    }
    // m_query is set only after prepare has succeeded.
    m_query = std::move(q);
    return true;
}

// Binds onto a copy of the stored call, so values from one call never remain for the next, and
// m_call keeps its bindings without values.
bool TProcedure::Call(const QList<ProcArg>& args, QString& why, int* result, QSqlError* error) {
    if (!m_query) {
        why = u"the procedure %1 is not prepared"_s.arg(m_decl.name);
        return false;
    }
    ProcCall call = m_call;
    if (!BindProcArgs(m_decl, args, call, why))
        return false;
    // True only for the PostgreSQL dialect on a driver reporting PostgreSQL; the same dialect over
    // another driver binds date-times as QDateTime.
    const bool nativePg = m_query->driver() && m_query->driver()->dbmsType() == QSqlDriver::PostgreSQL &&
                          m_dialect == ProcDialect::PostgreSQL;
    QSqlQuery& q = *m_query;
    for (const ProcBinding& b : std::as_const(call.bindings)) {
        QVariant v = b.value;
        if (b.type == ParamType::DateTime && !b.isNull) {
            // Example: a value of 08:15:00 UTC is bound as the text "yyyy-MM-dd 08:15:00" on
            // native PostgreSQL. Elsewhere it is bound as a QDateTime with the same fields and no
            // UTC stamp, so neither driver shifts the reading.
            const QDateTime d = v.toDateTime();
            // PostgreSQL's driver would move a date-time to UTC: the text
            // keeps the wall-clock reading. ODBC binds the fields as they are.
            v = nativePg ? QVariant(d.toString(u"yyyy-MM-dd HH:mm:ss"_s))
                         : QVariant(QDateTime(d.date(), d.time()));
        }
        // The result binding is bound as an output, so its value can be read back with boundValue.
        q.bindValue(b.position, v, b.isResult ? QSql::Out : QSql::In);
    }
    const bool ok = q.exec();
    if (!ok) {
        why = q.lastError().text();
        if (error)
            *error = q.lastError();
        // finish releases the query's results so the prepared statement can run again; it is
        // called on every return after exec.
        q.finish();
        return false;
    }
    // Nothing is read when the caller passes no result pointer or the procedure declares no
    // result.
    if (result && m_decl.result) {
        QVariant r;
        for (const ProcBinding& b : std::as_const(call.bindings))
            if (b.isResult)
                r = q.boundValue(b.position);
        // When the output binding gave nothing, the first column of the first row is used. This is
        // how SQL Server's SELECT @RETURN_VALUE and a PostgreSQL function's SELECT deliver the
        // result.
        if ((!r.isValid() || r.isNull()) && q.isSelect() && q.next())
            r = q.value(0);
        bool num = false;
        const int code = r.toInt(&num);
        // A result that is missing or not an integer makes Call fail, although the procedure has
        // already run.
        if (!num) {
            why = u"the procedure %1 gave no return status"_s.arg(m_decl.name);
            q.finish();
            return false;
        }
        *result = code;
    }
    q.finish();
    return true;
}

} // namespace qv
