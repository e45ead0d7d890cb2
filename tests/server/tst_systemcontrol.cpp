// System control through the store's control operations: which programs
// StartupApplications starts, that it does not start them twice, what it
// answers for a program that cannot start, ShutdownApplications stopping
// them and ReInitialize signalling them.

#include "server/SystemControl.h"
#include "setup/Records.h"
#include "setup/SetupStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

// Each test runs against a fresh temporary home. In init, a SetupStore is built there, a
// SystemControl is built over it, and the store's control operations are routed to that
// SystemControl. cleanup tears them down again.
class TestSystemControl : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsWhatIsInUse_data();
    void startsWhatIsInUse();
    void notStartedTwice();
    void unstartableProgramIsReported();
    void shutdownStopsWhatWasStarted();
    void reinitializeSignalsPrograms();

private:
    // A program that records its argument in the home and then waits; on
    // SIGHUP it records "hup".
    QString script(const QString& name) {
        // The script lives in the home. Each run appends its first argument to started.txt beside
        // itself, so startedLines shows which programs began. The HUP trap appends "hup-" plus the
        // same argument. The endless loop keeps the process alive until it is stopped.
        const QString path = m_home->path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "echo \"$1\" >> \"$(dirname \"$0\")/started.txt\"\n"
                "trap 'echo hup-$1 >> \"$(dirname \"$0\")/started.txt\"' HUP\n"
                "while true; do sleep 0.05; done\n");
        f.close();
        // Owner execute permission lets the script's path be used directly as the program in a
        // RunPrograms entry or a conf value.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // started.txt is absent until some program has started, so that case gives an empty list.
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList startedLines() {
        QFile f(m_home->path() + QStringLiteral("/started.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Starts from the defaults for the home and changes only the three in-use flags. The store's
    // StartupApplications then decides from these flags which programs to start.
    void setUse(bool ssp, bool satellite, bool mux) {
        TGeneralSetup g = DefaultGeneral(m_dir);
        g.UseSsp = ssp;
        g.UseSatellite = satellite;
        g.UseMux = mux;
        QVERIFY(m_store->PutGeneralSetup(ToArray(g)).ok());
    }

    std::unique_ptr<QTemporaryDir> m_home;
    // The home path with a trailing slash. It is the base directory for both the store and the
    // control, and the prefix seen in running() entries.
    QString m_dir;
    std::unique_ptr<SetupStore> m_store;
    std::unique_ptr<SystemControl> m_control;
    // Filled by the store's event sink. Tests clear it right before the call whose events they
    // check.
    QList<SetupEvent> m_events;
};

// The store is created before the control because SystemControl takes a reference to it. The
// control handler must be installed before StartupApplications, ShutdownApplications or
// ReInitialize can reach SystemControl::handle.
void TestSystemControl::init() {
    m_home = std::make_unique<QTemporaryDir>();
    m_dir = m_home->path() + QLatin1Char('/');
    m_store = std::make_unique<SetupStore>(m_dir);
    m_control = std::make_unique<SystemControl>(*m_store, m_dir);
    m_control->setKillDelay(300);
    m_store->setControlHandler(
        [this](SetupOp op, const QString& id) { return m_control->handle(op, id); });
    m_events.clear();
    m_store->setEventSink([this](const SetupEvent& e) { m_events.append(e); });

    const QString prog = script(QStringLiteral("app.sh"));
    TRTUServerSetup rtu = DefaultRtuServer(m_dir);
    // RunPrograms is a comma-separated list of program-plus-argument entries, so this record names
    // two programs: app.sh with rtu-a and app.sh with rtu-b.
    rtu.RunPrograms = prog + QStringLiteral(" rtu-a,") + prog + QStringLiteral(" rtu-b");
    QVERIFY(m_store->PutRTUServerSetup(ToArray(rtu)).ok());
    TDecoderSetup dec = DefaultDecoder(m_dir);
    dec.RunPrograms = prog + QStringLiteral(" decoder");
    QVERIFY(m_store->PutDecoderSetup(ToArray(dec)).ok());
    TMuxSetup mux = DefaultMux(QString(), m_dir);
    mux.RunPrograms = prog + QStringLiteral(" mux");
    QVERIFY(m_store->PutMuxSetup(QString(), ToArray(mux)).ok());
    // Two more programs come from qvsetup.conf rather than a record. The rows below show that the
    // DataStorage entry ("storage") is started in every case, while the RTUServer entry
    // ("rtu-conf") is started only when SSP polling is in use.
    QSettings conf(m_dir + QStringLiteral("qvsetup.conf"), QSettings::IniFormat);
    conf.setValue(QStringLiteral("Applications/RTUServer"), prog + QStringLiteral(" rtu-conf"));
    conf.setValue(QStringLiteral("Applications/DataStorage"), prog + QStringLiteral(" storage"));
    conf.sync();
}

// The control goes first since it holds a reference to the store. The temporary home is removed
// last, after both.
void TestSystemControl::cleanup() {
    m_control.reset();
    m_store.reset();
    m_home.reset();
}

// UseSsp brings in the three RTU programs (two from the record, one from the conf). UseSatellite
// brings the decoder and UseMux the mux. The storage program appears in every row.
void TestSystemControl::startsWhatIsInUse_data() {
    QTest::addColumn<bool>("ssp");
    QTest::addColumn<bool>("satellite");
    QTest::addColumn<bool>("mux");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing in use") << false << false << false
                                    << QStringList{QStringLiteral("storage")};
    QTest::newRow("polling") << true << false << false
                             << QStringList{QStringLiteral("rtu-a"), QStringLiteral("rtu-b"),
                                            QStringLiteral("rtu-conf"), QStringLiteral("storage")};
    QTest::newRow("satellite and mux")
        << false << true << true
        << QStringList{QStringLiteral("decoder"), QStringLiteral("mux"), QStringLiteral("storage")};
}

// running() is checked straight after the call, but the scripts write started.txt on their own, so
// the line count is waited for with QTRY. Lines are sorted because start order is not part of the
// contract. An empty answer means no program failed.
void TestSystemControl::startsWhatIsInUse() {
    QFETCH(bool, ssp);
    QFETCH(bool, satellite);
    QFETCH(bool, mux);
    QFETCH(QStringList, expected);
    setUse(ssp, satellite, mux);
    auto r = m_store->StartupApplications(QStringLiteral("{A}"));
    QVERIFY(r.ok());
    QCOMPARE(*r, QString());
    // running() has one entry per program started, matching the expected list's size.
    QCOMPARE(m_control->running().size(), expected.size());
    QTRY_COMPARE(startedLines().size(), expected.size());
    QStringList got = startedLines();
    got.sort();
    QCOMPARE(got, expected);
}

// The polling row starts four programs: rtu-a, rtu-b, rtu-conf and storage. A second
// StartupApplications must leave the count at four rather than raising it to eight.
void TestSystemControl::notStartedTwice() {
    setUse(true, false, false);
    QVERIFY(m_store->StartupApplications(QStringLiteral("{A}")).ok());
    QVERIFY(m_store->StartupApplications(QStringLiteral("{A}")).ok());
    QCOMPARE(m_control->running().size(), 4);
}

// The decoder entry names a path that does not exist. StartupApplications still succeeds, but its
// answer text carries the failing program so the caller can report it.
void TestSystemControl::unstartableProgramIsReported() {
    TDecoderSetup dec = DefaultDecoder(m_dir);
    dec.RunPrograms = QStringLiteral("/nonexistent/decoder --x");
    QVERIFY(m_store->PutDecoderSetup(ToArray(dec)).ok());
    setUse(false, true, false);
    auto r = m_store->StartupApplications(QStringLiteral("{A}"));
    QVERIFY(r.ok());
    // running() entries are the program path followed by its argument, exactly as written in the
    // setup.
    QVERIFY2(r->contains(QStringLiteral("/nonexistent/decoder")), qPrintable(*r));
    // The others were started all the same.
    QCOMPARE(m_control->running(), QStringList{m_dir + QStringLiteral("app.sh storage")});
}

// All three flags on gives 4 polling programs plus decoder and mux, 6 in all.
void TestSystemControl::shutdownStopsWhatWasStarted() {
    setUse(true, true, true);
    QVERIFY(m_store->StartupApplications(QStringLiteral("{A}")).ok());
    QCOMPARE(m_control->running().size(), 6);
    m_events.clear();
    QVERIFY(m_store->ShutdownApplications(QStringLiteral("{A}")).ok());
    // Stopping is not immediate (a kill delay is set in init), so the count is polled until it
    // reaches zero.
    QTRY_COMPARE(m_control->running().size(), 0);
    // The applications connected to the server hear it from the server itself.
    QCOMPARE(m_events.size(), 1);
    // Shutdown is announced as a single Exit event whose only argument is "0".
    QCOMPARE(m_events.first().dispId, int(SetupEventId::Exit));
    QCOMPARE(m_events.first().args, QStringList{QStringLiteral("0")});
    // And they can be started again.
    QVERIFY(m_store->StartupApplications(QStringLiteral("{A}")).ok());
    QCOMPARE(m_control->running().size(), 6);
}

// Satellite alone starts the decoder and storage, so two lines are expected in started.txt.
void TestSystemControl::reinitializeSignalsPrograms() {
    setUse(false, true, false);
    QVERIFY(m_store->StartupApplications(QStringLiteral("{A}")).ok());
    QTRY_COMPARE(startedLines().size(), 2);
    // A SIGHUP arriving before a trap is set would end the shell instead of writing the hup line.
    QTest::qWait(200); // the scripts set their traps
    m_events.clear();
    // ReInitialize sends SIGHUP to the running programs. It also emits one SetupReloaded event
    // carrying the client ID passed in.
    QVERIFY(m_store->ReInitialize(QStringLiteral("{A}")).ok());
    QTRY_VERIFY(startedLines().contains(QStringLiteral("hup-decoder")));
    QTRY_VERIFY(startedLines().contains(QStringLiteral("hup-storage")));
    QCOMPARE(m_events.size(), 1);
    QCOMPARE(m_events.first().dispId, int(SetupEventId::SetupReloaded));
    QCOMPARE(m_events.first().args.value(0), QStringLiteral("{A}"));
}

QTEST_GUILESS_MAIN(TestSystemControl)
#include "tst_systemcontrol.moc"
