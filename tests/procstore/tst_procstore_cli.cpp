// qvtool store test on the stored-procedure stores: a line per procedure,
// and the exit code (0 all present, 1 any missing, 2 no database).

#include "ProcFixture.h"
#include "QvsetupProcess.h"

#include <QProcess>
#include <QtTest>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {
// Outcome of one qvtool run. `code` stays -1 when the process does not finish within the wait, so
// a hung qvtool fails every exit-code check below.
struct Run {
    int code = -1;
    QString out, err;
};
} // namespace

// The test functions run in declaration order and share one fixture database. oneMissing drops a
// function from that database, so it has to come after everyProcedurePresent.
class TestProcStoreCli : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created in initTestCase. Every qvtool call passes its home() as --home, so no qvtool call
    // may come before that.
    std::unique_ptr<QvsetupProcess> m_proc;
    // The process id in the name keeps concurrent test runs from sharing one fixture database.
    QString m_db = u"qv_hdbcli_%1"_s.arg(QCoreApplication::applicationPid());

    // Runs qvtool with the setup server's home and waits up to 60 seconds. Output is read only
    // after the process has finished.
    Run qvtool(const QStringList& args) {
        QProcess p;
        p.start(qvtoolProgram(), QStringList{u"--home"_s, m_proc->home()} + args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // Each setup value is written by its own qvtool process and counts as written only on exit
    // code 0.
    bool set(const QString& path, const QString& value) {
        return qvtool({u"setup"_s, u"set"_s, path, value}).code == 0;
    }
    // Writes one store group's keys under the prefix "DataStoreGroup:<number>,". For example,
    // group(8, 8, db) writes Name "8" and StoreType "8". Because the writes are joined with &&,
    // the first failed write skips the rest.
    bool group(int number, int type, const QString& database) {
        const QString g = u"DataStoreGroup:%1,"_s.arg(number);
        return set(g + u"Name"_s, QString::number(number)) && set(g + u"Enabled"_s, u"YES"_s) &&
               set(g + u"StoreType"_s, QString::number(type)) &&
               set(g + u"Database"_s, database) && set(g + u"UserName"_s, pgUser()) &&
               set(g + u"LogPath"_s, m_dir.path() + u"/log/"_s) &&
               set(g + u"LogFileName"_s, u"yyyymmdd.log"_s);
    }
    // The inner scope releases the connection handle before CloseDatabase removes the named
    // connection.
    bool dropFunction(const QString& name) {
        const QString c = u"qv-proc-cli"_s;
        bool ok = false;
        {
            auto db = OpenDatabase(c, pgAlias(m_db), pgUser(), QString());
            if (db) {
                QSqlQuery q(*db);
                ok = q.exec(u"DROP FUNCTION "_s + name);
            }
        }
        CloseDatabase(c);
        return ok;
    }

private slots:
    // Group 8 points at the fixture database. Group 9 points at a database name that does not
    // exist; noDatabase relies on it.
    void initTestCase() {
        QV_REQUIRE_PG();
        QVERIFY(m_dir.isValid());
        const QString why = installProcFixture(m_db, u"HDB"_s);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_proc = std::make_unique<QvsetupProcess>(m_dir.path() + u"/home"_s);
        QDir().mkpath(m_proc->home());
        m_proc->forwardOutput();
        QVERIFY(m_proc->start());
        QVERIFY(group(8, 8, pgAlias(m_db)));
        QVERIFY(group(9, 9, pgAlias(u"qv_no_such_database"_s)));
    }
    void cleanupTestCase() { m_proc.reset(); }

    // Each of the seven procedure names must appear on its own line as "<name>\tok\n".
    void everyProcedurePresent() {
        const Run r = qvtool({u"store"_s, u"test"_s, u"8"_s});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        for (const char* p : {"QV_INSERT_OR_UPDATE_DATA_ONLY", "QV_UPDATE_LAST_UPDATE",
                              "QV_UPDATE_LAST_POLL", "QV_INSERT_OR_UPDATE_GOESQC",
                              "QV_INS_OR_UPD_TXTDATA_ONLY", "QV_INSERT_OR_UPDATE_SITE",
                              "QV_INSERT_OR_UPDATE_SENSOR"})
            QVERIFY2(r.out.contains(QLatin1String(p) + u"\tok\n"_s), qPrintable(r.out));
    }
    // After the drop, the store test must exit with 1 and report that procedure as "missing: ...".
    // The procedures still present keep reporting ok.
    void oneMissing() {
        QVERIFY(dropFunction(u"QV_UPDATE_LAST_POLL"_s));
        const Run r = qvtool({u"store"_s, u"test"_s, u"8"_s});
        QVERIFY2(r.code == 1, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(u"QV_UPDATE_LAST_POLL\tmissing: "_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"QV_INSERT_OR_UPDATE_SENSOR\tok\n"_s), qPrintable(r.out));
    }
    // Group 9's database cannot be opened, so the expected result is exit code 2 with the error on
    // standard error rather than per-procedure lines.
    void noDatabase() {
        const Run r = qvtool({u"store"_s, u"test"_s, u"9"_s});
        QVERIFY2(r.code == 2, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains(u"Error 504"_s), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestProcStoreCli)
#include "tst_procstore_cli.moc"
