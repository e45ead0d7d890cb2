/*
 * Lists this machine's ODBC data source names. It opens an ODBC 3 environment and walks the system
 * list, then the user list, with SQLDataSources. Each non-empty name not yet listed is appended,
 * so a name found in both lists keeps its place among the system names.
 */
#include "storage/OdbcSources.h"

#include <sql.h>
#include <sqlext.h>

namespace qv {

namespace {

void listFrom(SQLHENV env, SQLUSMALLINT first, QStringList& out) {
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLen = 0, descLen = 0;
    SQLUSMALLINT direction = first;
    for (int guard = 0; guard < 100000; ++guard) {
        const SQLRETURN rc = SQLDataSources(env, direction, name, sizeof(name), &nameLen,
                                            description, sizeof(description), &descLen);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            return; // the end, or a failure: what was read stays
        // The reported length can exceed the buffer when a name was cut short, so it is capped at
        // the buffer's capacity before the bytes are read.
        const QString dsn = QString::fromLocal8Bit(reinterpret_cast<const char*>(name),
                                                   qMin<int>(nameLen, SQL_MAX_DSN_LENGTH));
        if (!dsn.isEmpty() && !out.contains(dsn))
            out.append(dsn);
        direction = SQL_FETCH_NEXT;
    }
}

} // namespace

QStringList OdbcDataSources() {
    QStringList out;
    SQLHENV env = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS)
        return out;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    listFrom(env, SQL_FETCH_FIRST_SYSTEM, out);
    listFrom(env, SQL_FETCH_FIRST_USER, out);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return out;
}

} // namespace qv
