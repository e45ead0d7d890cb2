// The sample setup files in docs/examples are the test builders' own files:
// each is what its builder makes today, and each can be imported.
// QV_WRITE_EXAMPLES=1 writes them afresh.

// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "SetFileBuilder.h"
#include "TextSetupSamples.h"
#include "TyrBuilder.h"
#include "import/ImportPlan.h"

#include <QFile>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// A GOES 4710 logger: a stage and a battery sensor in the self-timed message.
QByteArray setSample() {
    SetFileBuilder b;
    b.row = 11;
    b.unitId = "SITE";
    b.transmitMode = 1; // TIMED
    b.sensors = {SetSensor{1, "STAGE"}, SetSensor{34, "BATTERY"}};
    SetAlarm a{1};
    a.groups = 0x0001;
    b.alarms = {a};
    return b.bytes();
}

} // namespace

class TestExamples : public QObject {
    Q_OBJECT

private slots:
    void examples_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("station");
        QTest::newRow("SITE.SET") << "SITE.SET" << setSample() << "SITE";
        QTest::newRow("PLANT.KPX") << "PLANT.KPX" << KepraSample() << "PLANT";
        QTest::newRow("RIVER.ETT") << "RIVER.ETT" << Setup4850Sample() << "RIVER";
        QTest::newRow("TX1.TYR") << "TX1.TYR" << TessarySample().bytes() << "TX1";
    }
    void examples() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, station);
        const QString path = qEnvironmentVariable("QV_SOURCE_DIR") + "/docs/examples/" + name;
        if (qEnvironmentVariableIsSet("QV_WRITE_EXAMPLES")) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), bytes.size());
        }
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY2(f.readAll() == bytes, "the example differs from its builder's file; "
                                       "QV_WRITE_EXAMPLES=1 writes it afresh");
        const ImportSource src = OpenImportSource(path);
        QVERIFY2(src.ready, qPrintable(src.detail));
        QCOMPARE(src.proposedStation, station);
    }
};

QTEST_GUILESS_MAIN(TestExamples)
#include "tst_examples.moc"
