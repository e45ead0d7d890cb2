/*
 * Turns the procedures document into a PostgreSQL database per server kind. readProcedureDocs
 * parses its headings and parameter tables into DocProc records, and docsOf keeps those of one
 * server. functionSql turns each record into a CREATE FUNCTION statement. installProcFixture drops
 * and recreates the database, installs the schema and extra tables, and runs those statements
 * through runAll. setUpProcOdbc writes unixODBC configuration for the same databases. Host, port,
 * user and source directory are read from environment variables on every call.
 */
#pragma once
// The stored-procedure stores' fixture on the throwaway PostgreSQL cluster
// (scripts/pg-cluster.sh): one database per kind with the QV_ schema,
// site_datatype_id in QV_SITESENSORS, HDB's qv_ext_sites and
// qv_ext_sitesensors, and one PL/pgSQL function per procedure.
//
// The functions are written from the parameter tables of
// docs/PROCEDURES.md, not from the stores' code: each declares the
// documented names (InSQL's as quoted identifiers, "@IN_STATION_ID"), so a
// call that names a parameter wrongly fails. Each call is logged in
// qv_proc_calls (name, station, the code it answers, and its arguments as
// JSON with NULLs kept), then upserts the QV_ tables. A row of
// qv_proc_control makes every call for that station raise ('raise') or
// answer a code ('7') until the row goes.

#include "../dbstore/DbFixture.h"

#include "storage/ColumnValues.h"
#include "storage/Schema.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace qv::test {

// One numbered row of a parameter table.
struct DocParam {
    QString name;
    // Taken from the third cell. Any word other than integer, float or datetime becomes Text.
    ParamType type;
    // Empty unless the fourth cell is exactly one backquoted QV_ table and column.
    QString source; // "QV_SITES.COLUMN" for the setup procedures
};

// One "### server: name" section with its parameters in position order.
struct DocProc {
    QString server; // "HDB" or "InSQL"
    QString name;
    QList<DocParam> params;
    // True when the section's table has a row whose first cell is "result".
    bool result = false;
};

inline QString sourceDir() { return qEnvironmentVariable("QV_SOURCE_DIR"); }

// The parameter tables of docs/PROCEDURES.md.
inline QList<DocProc> readProcedureDocs(QString& why) {
    QFile f(sourceDir() + QStringLiteral("/docs/PROCEDURES.md"));
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot read docs/PROCEDURES.md (QV_SOURCE_DIR=%1)").arg(sourceDir());
        return {};
    }
    QList<DocProc> procs;
    static const QRegularExpression head(QStringLiteral("^### (HDB|InSQL): (\\w+)\\s*$"));
    // Matches a table row whose first cell is a number or "result", the second a backquoted name,
    // the third a one-word type and the fourth a source. Header and separator rows do not match
    // and are skipped.
    static const QRegularExpression row(
        QStringLiteral("^\\| (\\d+|result) \\| `([^`]+)` \\| (\\w+) \\| ([^|]*) \\|"));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString& line : lines) {
        if (const auto m = head.match(line); m.hasMatch()) {
            procs.append({m.captured(1), m.captured(2), {}, false});
            continue;
        }
        const auto m = row.match(line);
        // Rows before the first heading belong to no procedure and are ignored.
        if (!m.hasMatch() || procs.isEmpty())
            continue;
        // The result row describes the return value. It is never added as a parameter and takes no
        // position.
        if (m.captured(1) == u"result") {
            procs.last().result = true;
            continue;
        }
        const QString t = m.captured(3);
        const ParamType type = t == u"integer" ? ParamType::Integer
                               : t == u"float" ? ParamType::Float
                               : t == u"datetime" ? ParamType::DateTime
                                                  : ParamType::Text;
        QString source = m.captured(4).trimmed();
        // "`QV_SITES.X`" becomes "QV_SITES.X". Any other text in that cell, such as prose, leaves
        // the source empty.
        static const QRegularExpression col(QStringLiteral("^`(QV_\\w+)\\.(\\w+)`$"));
        if (const auto c = col.match(source); c.hasMatch())
            source = c.captured(1) + u'.' + c.captured(2);
        else
            source.clear();
        // Positions must run 1, 2, 3 and so on with no gap inside a section. A row numbered 3
        // after a single parameter rejects the whole document, not just that section.
        if (m.captured(1).toInt() != procs.last().params.size() + 1) {
            why = QStringLiteral("%1 %2: parameter %3 out of order")
                      .arg(procs.last().server, procs.last().name, m.captured(1));
            return {};
        }
        procs.last().params.append({m.captured(2), type, source});
    }
    if (procs.isEmpty())
        why = QStringLiteral("docs/PROCEDURES.md lists no procedure");
    return procs;
}

// Keeps document order and compares the server name exactly.
inline QList<DocProc> docsOf(const QList<DocProc>& all, const QString& server) {
    QList<DocProc> out;
    for (const DocProc& p : all)
        if (p.server == server)
            out << p;
    return out;
}

// A name as PostgreSQL reads it in a declaration and in the body.
inline QString pgName(const QString& n) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(n).hasMatch() ? n : u'"' + n + u'"';
}

inline QString pgType(ParamType t) {
    switch (t) {
    case ParamType::Text: return QStringLiteral("varchar");
    case ParamType::Integer: return QStringLiteral("integer");
    case ParamType::Float: return QStringLiteral("double precision");
    case ParamType::DateTime: return QStringLiteral("timestamp");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

// The column a parameter fills: its documented source, or its name less
// "IN_" / "@IN_".
inline QString targetColumn(const DocParam& p) {
    // For example, a source of "QV_SITES.X" gives the column X.
    if (!p.source.isEmpty())
        return QuoteColumn(p.source.section(u'.', 1));
    QString n = p.name;
    if (n.startsWith(u'@'))
        n = n.mid(1);
    // Drops one leading '@', then the first three characters. For example, "@IN_SENSORNAME"
    // becomes "SENSORNAME".
    return QuoteColumn(n.mid(3));
}

// "CREATE FUNCTION" of one documented procedure. `renamed` gives one
// parameter another name (the fixture of a wrong parameter name).
inline QString functionSql(const DocProc& p, const QString& renameFrom = {},
                           const QString& renameTo = {}) {
    // decl holds the PostgreSQL parameter list, jsonParts the pieces of the logged argument
    // object, and cur the name/value pairs of the piece being built.
    QStringList decl, jsonParts, cur;
    QString station = QStringLiteral("NULL::varchar");
    for (const DocParam& a : p.params) {
        const QString declared = a.name == renameFrom ? renameTo : a.name;
        decl << pgName(declared) + u' ' + pgType(a.type);
        // The JSON key keeps the documented name even for a renamed parameter. The logged
        // arguments therefore read the same either way, and only the value refers to the declared
        // name.
        cur << QStringLiteral("'%1', %2").arg(a.name, pgName(declared));
        // Each jsonb_build_object takes two arguments per pair, so 40 pairs keep it under
        // PostgreSQL's default limit of 100 function arguments. The pieces are joined with ||. For
        // example, 45 parameters give one object of 40 pairs and one of 5.
        if (cur.size() == 40) {
            jsonParts << QStringLiteral("jsonb_build_object(%1)").arg(cur.join(u", "));
            cur.clear();
        }
        // The last matching parameter is used. Without one, the station stays NULL: no control row
        // matches, and the call is logged with a null station.
        if (a.name.endsWith(u"IN_STATION_ID") || a.name.endsWith(u"IN_STE_STATION_ID"))
            station = pgName(declared);
    }
    if (!cur.isEmpty())
        jsonParts << QStringLiteral("jsonb_build_object(%1)").arg(cur.join(u", "));
    // Matches a parameter named exactly `base` or '@' plus `base`, so "IN_STATION_ID" does not
    // pick up "IN_STE_STATION_ID". When no parameter matches, the SQL literal NULL takes its place
    // in the body.
    const auto ref = [&](const char* base) {
        for (const DocParam& a : p.params)
            if (a.name.endsWith(QLatin1String(base)) &&
                (a.name == QLatin1String(base) || a.name == u'@' + QLatin1String(base)))
                return pgName(a.name == renameFrom ? renameTo : a.name);
        return QStringLiteral("NULL");
    };
    QString body;
    const bool insql = p.server == u"InSQL";
    if (p.name == u"QV_INSERT_OR_UPDATE_DATA_ONLY" || p.name == u"QV_INS_OR_UPD_TXTDATA_ONLY") {
        const bool text = p.name == u"QV_INS_OR_UPD_TXTDATA_ONLY";
        // InSQL's numeric data call receives its time tag as text, such as "01/02/2026 03:04:05",
        // and converts it here. HDB's calls and the text data call pass the parameter unchanged.
        const QString tt = insql && !text
                               ? QStringLiteral("to_timestamp(%1, 'MM/DD/YYYY HH24:MI:SS')::timestamp")
                                     .arg(ref("IN_TIME_TAG"))
                               : ref("IN_TIME_TAG");
        // On a repeated key, only text_value or ed_value is replaced. orig_value keeps whatever
        // the first insert stored.
        body = text ? QStringLiteral(
                          "INSERT INTO qv_txtdata1 (station_id, sensorname, time_tag, source, "
                          "text_value) VALUES (%1, %2, %3, %4, %5) ON CONFLICT (station_id, "
                          "sensorname, time_tag, source) DO UPDATE SET text_value = "
                          "excluded.text_value;")
                          .arg(ref("IN_STATION_ID"), ref("IN_SENSORNAME"), tt, ref("IN_SOURCE"),
                               ref("IN_TEXT_VALUE"))
                    : QStringLiteral(
                          "INSERT INTO qv_data1 (station_id, sensorname, time_tag, source, "
                          "orig_value, ed_value) VALUES (%1, %2, %3, %4, %5, %6) ON CONFLICT "
                          "(station_id, sensorname, time_tag, source) DO UPDATE SET ed_value = "
                          "excluded.ed_value;")
                          .arg(ref("IN_STATION_ID"), ref("IN_SENSORNAME"), tt, ref("IN_SOURCE"),
                               ref("IN_ORIG_VALUE"), ref("IN_ED_VALUE"));
    } else if (p.name == u"QV_UPDATE_LAST_UPDATE" || p.name == u"QV_UPDATE_LAST_POLL") {
        const bool upd = p.name == u"QV_UPDATE_LAST_UPDATE";
        const QString col = upd ? QStringLiteral("last_update") : QStringLiteral("last_poll");
        const QString t = upd ? ref("IN_LAST_UPDATE") : ref("IN_LAST_POLL");
        // Only moves the time forward. If 10:00 is stored, a call with 09:00 changes nothing,
        // while a NULL stored value is always replaced.
        body = QStringLiteral("UPDATE qv_sites SET %1 = %2 WHERE station_id = %3 AND (%1 < %2 OR "
                              "%1 IS NULL);")
                   .arg(col, t, ref("IN_STATION_ID"));
    } else {
        // The setup and quality procedures upsert their table.
        QString table, key;
        QStringList keys;
        if (p.name == u"QV_INSERT_OR_UPDATE_GOESQC") {
            table = QStringLiteral("qv_goesqc");
            keys = {QStringLiteral("time_tag"), QStringLiteral("nesdis_id"),
                    QStringLiteral("source"), QStringLiteral("failure_code")};
        } else if (p.name == u"QV_INSERT_OR_UPDATE_SITE") {
            table = QStringLiteral("qv_sites");
            keys = {QStringLiteral("station_id")};
        } else if (p.name == u"QV_INSERT_OR_UPDATE_SENSOR") {
            table = QStringLiteral("qv_sitesensors");
            keys = {QStringLiteral("ste_station_id"), QStringLiteral("sensorname")};
        } else {
            table = QStringLiteral("qv_pollgroups");
            keys = {QStringLiteral("group_num")};
        }
        QStringList cols, vals, sets;
        for (const DocParam& a : p.params) {
            const QString c = targetColumn(a);
            const QString v = pgName(a.name == renameFrom ? renameTo : a.name);
            cols << c;
            // Key columns cannot be NULL: a blank failure code is a blank.
            vals << (keys.contains(c.toLower()) && a.type == ParamType::Text
                         ? QStringLiteral("coalesce(%1, ' ')").arg(v)
                         : v);
            // Key columns are the conflict target, so they are left out of the SET list.
            if (!keys.contains(c.toLower()))
                sets << c + QStringLiteral(" = excluded.") + c;
        }
        body = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO UPDATE SET %5;")
                   .arg(table, cols.join(u", "), vals.join(u", "), keys.join(u", "),
                        sets.join(u", "));
        // HDB's site and sensor procedures also add a row to their ext table. An existing row is
        // left as it is.
        if (p.server == u"HDB" && table == u"qv_sites")
            body += QStringLiteral(" INSERT INTO qv_ext_sites (station_id) VALUES (%1) ON "
                                   "CONFLICT DO NOTHING;")
                        .arg(ref("IN_STATION_ID"));
        if (p.server == u"HDB" && table == u"qv_sitesensors")
            body += QStringLiteral(" INSERT INTO qv_ext_sitesensors (ste_station_id, sensorname) "
                                   "VALUES (%1, %2) ON CONFLICT DO NOTHING;")
                        .arg(ref("IN_STE_STATION_ID"), ref("IN_SENSORNAME"));
    }
    // The body sits in $qv$ dollar quotes, so its single quotes need no escaping. The lone % of
    // RAISE survives QString::arg because no digit follows it. A 'raise' action raises before the
    // call is logged. Any other action is cast to integer and becomes the code, and the upsert
    // runs only when that code is 0. A result procedure returns the code.
    return QStringLiteral(
               "CREATE FUNCTION %1(%2) RETURNS %3 LANGUAGE plpgsql AS $qv$\n"
               "DECLARE v_action varchar; v_code integer := 0;\n"
               "BEGIN\n"
               "  SELECT action INTO v_action FROM qv_proc_control WHERE station = upper(%4);\n"
               "  IF v_action = 'raise' THEN RAISE EXCEPTION '%1 refused for %', %4; END IF;\n"
               "  IF v_action IS NOT NULL THEN v_code := v_action::integer; END IF;\n"
               "  INSERT INTO qv_proc_calls (name, station, code, args) VALUES ('%1', upper(%4), "
               "v_code, %5);\n"
               "  IF v_code = 0 THEN %6 END IF;\n"
               "  RETURN%7;\n"
               "END $qv$")
        .arg(p.name, decl.join(QStringLiteral(", ")),
             p.result ? QStringLiteral("integer") : QStringLiteral("void"), station,
             jsonParts.join(QStringLiteral(" || ")), body,
             p.result ? QStringLiteral(" v_code") : QString());
}

// Stops at the first failing statement. `why` then holds the error and the first 400 characters of
// that statement.
inline bool runAll(QSqlDatabase& db, const QStringList& sql, QString& why) {
    QSqlQuery q(db);
    for (const QString& s : sql)
        if (!q.exec(s)) {
            why = q.lastError().text() + QStringLiteral("\n") + s.left(400);
            return false;
        }
    return true;
}

// The native connection string of database `name` on the cluster.
inline QString pgAlias(const QString& name) {
    return QStringLiteral("postgresql://%1:%2/%3")
        .arg(qEnvironmentVariable("QV_PG_HOST", QStringLiteral("127.0.0.1")),
             qEnvironmentVariable("QV_PG_PORT"), name);
}

inline QString pgUser() { return qEnvironmentVariable("QV_PG_USER", QStringLiteral("qvtest")); }

// Creates database `name` afresh, installs the schema and the procedures of
// `server` from the docs. Empty on success.
inline QString installProcFixture(const QString& name, const QString& server) {
    QString why;
    const QList<DocProc> docs = docsOf(readProcedureDocs(why), server);
    // A parse failure returns its own reason. A document that parses but has nothing for `server`
    // gets a generic message.
    if (docs.isEmpty())
        return why.isEmpty() ? QStringLiteral("no procedures of ") + server : why;
    {
        const QString admin = QStringLiteral("qv-proc-admin");
        auto db = OpenDatabase(admin, pgAlias(qEnvironmentVariable("QV_PG_DB", QStringLiteral("qvtest"))),
                               pgUser(), QString());
        if (!db)
            return db.error();
        QSqlDatabase conn = *db;
        QSqlQuery q(conn);
        // WITH (FORCE) ends other sessions on the old database. A failing DROP is not reported,
        // but a failing CREATE is.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
            why = q.lastError().text();
        // The query, the handle copy and the holder are all released before CloseDatabase, so no
        // copy of the admin connection is alive when it is closed.
        q = QSqlQuery();
        conn = QSqlDatabase();
        db = Error{QString()};
        CloseDatabase(admin);
        if (!why.isEmpty())
            return why;
    }
    const QString conn = QStringLiteral("qv-proc-fixture");
    auto db = OpenDatabase(conn, pgAlias(name), pgUser(), QString());
    if (!db)
        return db.error();
    {
        QSqlDatabase d = *db;
        // If the schema fails, its reason is kept and none of the statements below is run.
        const Status s = InstallSchema(d);
        if (!s)
            why = s.error();
        // The fixture's own tables and the extra site_datatype_id column, created before the
        // functions that write to them.
        QStringList sql{
            QStringLiteral("ALTER TABLE qv_sitesensors ADD COLUMN site_datatype_id varchar(64)"),
            QStringLiteral("CREATE TABLE qv_ext_sites (station_id varchar(64) PRIMARY KEY)"),
            QStringLiteral("CREATE TABLE qv_ext_sitesensors (ste_station_id varchar(64), "
                           "sensorname varchar(64), PRIMARY KEY (ste_station_id, sensorname))"),
            QStringLiteral("CREATE TABLE qv_proc_calls (id bigserial PRIMARY KEY, name varchar "
                           "NOT NULL, station varchar, code integer, args jsonb NOT NULL)"),
            QStringLiteral("CREATE TABLE qv_proc_control (station varchar PRIMARY KEY, action "
                           "varchar NOT NULL)")};
        for (const DocProc& p : docs)
            sql << functionSql(p);
        if (why.isEmpty())
            runAll(d, sql, why);
    }
    // Same release of the held handle before closing, as with the admin connection.
    db = Error{QString()};
    CloseDatabase(conn);
    return why;
}

// odbc.ini entries for the fixture databases, and unixODBC pointed at them.
inline void setUpProcOdbc(const QString& dir, const QStringList& databases) {
    QFile inst(dir + QStringLiteral("/odbcinst.ini"));
    inst.open(QIODevice::WriteOnly);
    inst.write("[QVPG]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n");
    inst.close();
    QFile ini(dir + QStringLiteral("/odbc.ini"));
    ini.open(QIODevice::WriteOnly);
    for (const QString& d : databases)
        ini.write(QStringLiteral("[%1]\nDriver=QVPG\nServername=%2\nPort=%3\nDatabase=%4\n"
                                 "UseServerSidePrepare=1\n\n")
                      .arg(d.toUpper(),
                           qEnvironmentVariable("QV_PG_HOST", QStringLiteral("127.0.0.1")),
                           qEnvironmentVariable("QV_PG_PORT"), d)
                      .toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", dir.toUtf8());
    qputenv("ODBCINI", (dir + QStringLiteral("/odbc.ini")).toUtf8());
}

} // namespace qv::test
