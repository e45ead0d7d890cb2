#include "storage/DbConnection.h"

#include "setup/Record.h"

#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace qv {

namespace {
bool startsWithCi(const QString& s, const char* prefix) {
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

Error passwordInAlias() {
    return Error{QStringLiteral("The database alias must not hold a password; enter it in the "
                                "group's password field.")};
}

// The attribute names of an ODBC connection text, as the driver manager
// reads them: "NAME=value" items separated by ";", a value in braces may
// hold ";" ("}}" stands for "}"), and blanks around a name do not count.
// A text without "=" is a data source name and has none. False when a
// braced value is not closed.
bool odbcNames(const QString& text, QStringList& names) {
    names.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // An item without a value ends at the next ";".
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        names << text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i < n && text.at(i) == u'{') {
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                if (text.at(i) == u'}') {
                    if (i + 1 < n && text.at(i + 1) == u'}') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        const qsizetype end = text.indexOf(u';', i);
        i = end < 0 ? n : end + 1;
    }
    return true;
}

// An option of a PostgreSQL URI goes into the connection text of the
// driver, whose items are separated by blanks (and ";"): a name or value
// that holds one, a quote or a backslash could add an item of its own.
bool plainConnOption(const QString& s, bool isName) {
    for (QChar c : s)
        if (c.isSpace() || c == u';' || c == u'\'' || c == u'\\' || c.unicode() < 0x20 ||
            (isName && c == u'='))
            return false;
    return true;
}
} // namespace

bool AliasIsFile(const QString& alias) {
    return startsWithCi(alias.trimmed(), "sqlite:");
}

bool SameAlias(const QString& a, const QString& b) {
    if (AliasIsFile(a) || AliasIsFile(b))
        return a.trimmed() == b.trimmed();
    return KeyEquals(a.trimmed(), b.trimmed());
}

Result<DbTarget> ParseDbAlias(const QString& aliasIn, const QString& user) {
    const QString alias = aliasIn.trimmed();
    if (alias.isEmpty())
        return Error{QStringLiteral("No database is named (the database alias is empty).")};
    DbTarget t;
    t.user = user;
    if (startsWithCi(alias, "sqlite:")) {
        t.driver = QStringLiteral("QSQLITE");
        t.database = alias.mid(7);
        if (t.database.startsWith(u"//"))
            t.database = t.database.mid(2);
        if (t.database.isEmpty())
            return Error{QStringLiteral("The SQLite alias names no file: \"%1\"").arg(alias)};
        t.options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        return t;
    }
    if (startsWithCi(alias, "postgresql://") || startsWithCi(alias, "postgres://")) {
        const QUrl url(alias, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return Error{QStringLiteral("The PostgreSQL alias does not read: \"%1\"").arg(alias)};
        if (!url.password().isEmpty())
            return Error{QStringLiteral(
                "The database alias must not hold a password; enter it in the group's "
                "password field.")};
        t.driver = QStringLiteral("QPSQL");
        t.host = url.host();
        t.port = url.port(-1);
        t.database = url.path().mid(1);
        if (t.user.isEmpty())
            t.user = url.userName();
        QStringList opts{QStringLiteral("connect_timeout=5")};
        const QUrlQuery query(url);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
            const QString name = item.first.trimmed();
            if (KeyEquals(name, "password"))
                return passwordInAlias();
            if (name.isEmpty() || !plainConnOption(name, true) ||
                !plainConnOption(item.second, false))
                return Error{QStringLiteral("The PostgreSQL alias option \"%1\" may hold no "
                                            "blank, \";\", quote or backslash (and its name no "
                                            "\"=\").")
                                 .arg(item.first)};
            opts << name + u'=' + item.second;
        }
        t.options = opts.join(u';');
        return t;
    }
    // ODBC: a data source name or a connection text.
    QStringList names;
    if (!odbcNames(alias, names))
        return Error{QStringLiteral("The ODBC connection text does not read (a value in braces "
                                    "is not closed): \"%1\"")
                         .arg(alias)};
    for (const QString& name : names)
        if (KeyEquals(name, "PWD") || KeyEquals(name, "PASSWORD"))
            return passwordInAlias();
    t.driver = QStringLiteral("QODBC");
    t.database = alias;
    t.options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5;SQL_ATTR_CONNECTION_TIMEOUT=5");
    return t;
}

Result<QSqlDatabase> OpenDatabase(const QString& name, const QString& alias, const QString& user,
                                  const QString& password) {
    auto target = ParseDbAlias(alias, user);
    if (!target)
        return Error{target.error()};
    CloseDatabase(name);
    if (!QSqlDatabase::isDriverAvailable(target->driver))
        return Error{QStringLiteral("The database driver %1 is not installed.")
                         .arg(target->driver)};
    QSqlDatabase db = QSqlDatabase::addDatabase(target->driver, name);
    db.setDatabaseName(target->database);
    if (!target->host.isEmpty())
        db.setHostName(target->host);
    if (target->port > 0)
        db.setPort(target->port);
    if (!target->user.isEmpty())
        db.setUserName(target->user);
    if (!password.isEmpty())
        db.setPassword(password);
    db.setConnectOptions(target->options);
    if (!db.open()) {
        const QString why = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return Error{why.isEmpty() ? QStringLiteral("the database did not open") : why};
    }
    if (target->driver == u"QSQLITE") {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Values arrive in many small transactions (one a data line); a
        // checkpoint every 8000 pages instead of every 1000 syncs the file
        // an eighth as often, for a log of up to about 32 MB, which is cut
        // back after a checkpoint that a reader held up.
        q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=8000"));
        q.exec(QStringLiteral("PRAGMA journal_size_limit=67108864"));
    }
    return db;
}

void CloseDatabase(const QString& name) {
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool IsKeyViolation(const QSqlError& error) {
    // SQLite: 19 (SQLITE_CONSTRAINT), 1555 / 2067 (primary key / unique);
    // PostgreSQL and ODBC: SQLSTATE 23505 or 23000; the classic engine code 9729.
    const QString code = error.nativeErrorCode();
    for (const QString& c : code.split(u';', Qt::SkipEmptyParts)) {
        const QString t = c.trimmed();
        if (t == u"19" || t == u"1555" || t == u"2067" || t == u"23505" || t == u"23000" ||
            t == u"9729")
            return true;
    }
    const QString text = error.text();
    return text.contains(u"UNIQUE constraint", Qt::CaseInsensitive) ||
           text.contains(u"duplicate key", Qt::CaseInsensitive) ||
           text.contains(u"PRIMARY KEY must be unique", Qt::CaseInsensitive);
}

} // namespace qv
