// The readers' refusals against a running setup server that holds the
// station of each kind with its sensors: every broken file, and every cut
// of a sample file, is refused naming its line or byte offset, and nothing
// reaches the server (its journal of changes does not grow and the
// station reads back as it was).

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "QvsetupProcess.h"
#include "RefusalRows.h"
#include "TextSetupSamples.h"
#include "TyrBuilder.h"
#include "import/ImportPlan.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

QString Flat(const QVariantList& fields) {
    QStringList out;
    for (const QVariant& v : fields)
        out << v.toString();
    return out.join('|');
}

struct Kind {
    const char* path; // the file name decides the reader
    QByteArray sample;
    QList<RefusalRow> rows;
};

QList<Kind> Kinds() {
    // The transmitter sample shares the Kepra sample's satellite ID: here
    // it has one of its own, so that both stations can be held.
    TyrBuilder tyr = TessarySample();
    tyr.timed.satelliteId = 0x5C21C7E6;
    return {{"/data/PLANT.KPX", KepraSample(), KepraRefusals()},
            {"/data/RIVER.ETT", Setup4850Sample(), EttRefusals()},
            {"/data/TX1.TYR", tyr.bytes(), TyrRefusals()}};
}

} // namespace

class TestImportRefusalsServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QvsetupProcess> m_proc;
    SetupLink m_link;
    QStringList m_stations;

    qint64 journalSize() const { return QFileInfo(m_proc->home() + "QUORVANE.INI.journal").size(); }

    // The stations with their sensors and schemes as the server holds them.
    QString snapshot() {
        QString out;
        for (const QString& st : std::as_const(m_stations)) {
            TStationSetup rec;
            if (!ReadStationSetup(m_link, rec, st))
                return "(station " + st + " missing)";
            out += Flat(ToArray(rec)) + '\n';
            for (const QString& se : rec.SensorList.split(',', Qt::SkipEmptyParts)) {
                const Result<QVariant> s = m_link.GetSensorSetup(st, se);
                out += s.ok() ? Flat(s->toList()) + '\n' : "(sensor " + se + " missing)\n";
            }
        }
        return out;
    }

    // Refused before anything is planned, and refused again by the plan
    // against the server; nothing written.
    void expectRefused(const char* path, const QByteArray& bytes, int line, qint64 offset, const QString& reason,
                       const QString& what) {
        const ImportSource src = OpenImportSource(QString::fromLatin1(path), bytes);
        QVERIFY2(!src.ready, qPrintable(what));
        QCOMPARE(src.message, QStringLiteral("Error 957: Invalid setup. Import failed"));
        if (line >= 0)
            QVERIFY2(src.fault.line == line, qPrintable(what + ": line " + QString::number(src.fault.line)));
        if (offset >= 0)
            QVERIFY2(src.fault.offset == offset, qPrintable(what + ": offset " + QString::number(src.fault.offset)));
        QVERIFY2(src.fault.reason.contains(reason, Qt::CaseInsensitive), qPrintable(what + ": " + src.fault.reason));
        const PlanOutcome p = PlanImport(m_link, src, {});
        QVERIFY2(!p.ok(), qPrintable(what));
        QCOMPARE(p.fault.line, src.fault.line);
        QCOMPARE(p.fault.offset, src.fault.offset);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_proc = std::make_unique<QvsetupProcess>(m_dir.path());
        m_proc->forwardOutput();
        QVERIFY(m_proc->start());
        QVERIFY(MachineSettings::setValue("Settings", "Home", m_proc->home()));
        m_link.setClientId("{SETUP-TOOL}");
        QVERIFY(ConnectServer(m_link, QString(), m_proc->home()).ok());
        QVERIFY(m_link.SetValue("General,SetupState", "3").ok());
        QVERIFY(m_link.SetValue("DataServer,DataSource", "").ok());
        // The stations of the sample files, with their sensors.
        for (const Kind& k : Kinds()) {
            const ImportSource src = OpenImportSource(QString::fromLatin1(k.path), k.sample);
            QVERIFY2(src.ready, k.path);
            const PlanOutcome p = PlanImport(m_link, src, {});
            QVERIFY2(p.ok(), qPrintable(p.message + " " + p.detail));
            const ApplyReport r = ApplyImport(m_link, *p.plan);
            QVERIFY2(r.ok, qPrintable(r.failures.join('\n')));
            QVERIFY(!r.storedSensors.isEmpty());
            m_stations << p.plan->stationName;
        }
        QCOMPARE(m_stations, (QStringList{"PLANT", "RIVER", "TX1"}));
    }
    void cleanupTestCase() { DisconnectServer(m_link); }

    void refusals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("reason");
        for (const Kind& k : Kinds())
            for (const RefusalRow& r : k.rows)
                QTest::addRow("%s %s", k.path + 6, r.name)
                    << QString::fromLatin1(k.path) << r.bytes << (r.offset >= 0 ? -1 : r.line) << r.offset
                    << r.reason;
    }
    void refusals() {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(qint64, offset);
        QFETCH(QString, reason);
        const QString before = snapshot();
        const qint64 journal = journalSize();
        expectRefused(qPrintable(path), bytes, line, offset, reason, QTest::currentDataTag());
        QCOMPARE(journalSize(), journal);
        QCOMPARE(snapshot(), before);
    }

    // Every cut of each sample file short of its end: the text kinds at
    // each line's end (a block or section left open, named by its line;
    // only a cut right after a section's end is a whole file), the .TYR at
    // every byte (named by the offset of the piece cut short).
    void cutSamples() {
        const QString before = snapshot();
        const qint64 journal = journalSize();
        int cuts = 0;
        for (const Kind& k : Kinds()) {
            const bool binary = QByteArray(k.path).endsWith(".TYR");
            for (qsizetype n = 0; n < k.sample.size(); ++n) {
                if (!binary && k.sample.at(n) != '\n')
                    continue;
                const QByteArray cut = k.sample.left(binary ? n : n + 1);
                if (!binary && cut.size() == k.sample.size())
                    continue; // the whole file
                const ImportSource src = OpenImportSource(QString::fromLatin1(k.path), cut);
                const QString what = QString::fromLatin1(k.path) + " cut at " + QString::number(cut.size());
                if (!binary && src.ready) {
                    // Cut right after a section's closing line: a smaller
                    // file that is whole in itself.
                    const QByteArray last = cut.chopped(1).mid(cut.chopped(1).lastIndexOf('\n') + 1).trimmed();
                    QVERIFY2(last.startsWith("</"), qPrintable(what + ": accepted after " + QString::fromLatin1(last)));
                    continue;
                }
                QVERIFY2(!src.ready, qPrintable(what));
                if (binary)
                    QVERIFY2(src.fault.offset >= 0 && src.fault.offset <= n, qPrintable(what));
                else
                    QVERIFY2(src.fault.line >= 0 && src.fault.line <= cut.count('\n') + 1,
                             qPrintable(what + ": line " + QString::number(src.fault.line)));
                QVERIFY2(!PlanImport(m_link, src, {}).ok(), qPrintable(what));
                ++cuts;
            }
        }
        QVERIFY(cuts > 0);
        QCOMPARE(journalSize(), journal);
        QCOMPARE(snapshot(), before);
    }
};

QTEST_GUILESS_MAIN(TestImportRefusalsServer)
#include "tst_import_refusals_server.moc"
