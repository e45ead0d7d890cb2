/*
 * Unit-tests TGenServer in two parts: the static helpers that classify data-type names and round
 * time tags, and the per-sensor settings a server reads from a setup source. Each settings test
 * builds a source (a FakeSetup, a SetupStore or none), builds a server over a
 * DefaultDataStoreGroup copy, and calls Connect before asking ShouldStore. The cache tests read
 * setup.valueCalls to see whether a lookup reached the source. They also change the source behind
 * the server's back and then send OnSetupEvent, to see which events make the server read the
 * source again.
 */
#include "FakeSetup.h"

#include "setup/SetupStore.h"
#include "storage/GenServer.h"

#include <QTest>
#include <QThread>

#include <atomic>

using namespace qv;
using namespace Qt::StringLiterals;

class TestGenServer : public QObject {
    Q_OBJECT
private slots:
    void dataTypeLetter_data();
    void dataTypeLetter();
    void roundTimeTag_data();
    void roundTimeTag();
    void shouldStore_data();
    void shouldStore();
    void shouldStoreThroughTheSetupStore_data();
    void shouldStoreThroughTheSetupStore();
    void shouldStoreWithoutSetupServer();
    void lookups();
    void cacheRefreshedOnSetupEvents_data();
    void cacheRefreshedOnSetupEvents();
    void failedLookupIsRetried();
    void eventDuringALookup();
    void lookupsFromSeveralThreads();
    void groupIsACopy();
};

// Matching ignores case ('goestimed', '$current', 'rtutt'). The '$' is optional for GOESRANDOM and
// INTLRANDOM but required for ARGOS, and the lone 'X' is known only in upper case. Empty and
// unknown names give '?' and Neither.
void TestGenServer::dataTypeLetter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("cls");
    // The class is carried as an int because the column is declared as int.
    const int rt = int(DataClass::Realtime), tt = int(DataClass::Timetagged),
              none = int(DataClass::Neither);
    QTest::newRow("$GOESTIMED") << u"$GOESTIMED"_s << u"S"_s << tt;
    QTest::newRow("goestimed lower case") << u"goestimed"_s << u"S"_s << tt;
    QTest::newRow("$GOESRANDOM") << u"$GOESRANDOM"_s << u"R"_s << rt;
    QTest::newRow("GOESRANDOM") << u"GOESRANDOM"_s << u"R"_s << rt;
    QTest::newRow("$INTLTIMED") << u"$INTLTIMED"_s << u"S"_s << tt;
    QTest::newRow("INTLRANDOM") << u"IntlRandom"_s << u"R"_s << rt;
    QTest::newRow("$ARGOS") << u"$ARGOS"_s << u"S"_s << tt;
    QTest::newRow("ARGOS without $") << u"ARGOS"_s << u"?"_s << none;
    QTest::newRow("$REALTIME") << u"$REALTIME"_s << u"C"_s << rt;
    QTest::newRow("$CURRENT") << u"$current"_s << u"C"_s << rt;
    QTest::newRow("RTURT") << u"RTURT"_s << u"C"_s << rt;
    QTest::newRow("$TIMETAG") << u"$TIMETAG"_s << u"T"_s << tt;
    QTest::newRow("RTUTT") << u"rtutt"_s << u"T"_s << tt;
    QTest::newRow("$ALARM") << u"$ALARM"_s << u"A"_s << rt;
    QTest::newRow("X") << u"X"_s << u"X"_s << none;
    QTest::newRow("x lower case") << u"x"_s << u"?"_s << none;
    QTest::newRow("empty") << QString() << u"?"_s << none;
    QTest::newRow("unknown") << u"$SOMETHING"_s << u"?"_s << none;
}

void TestGenServer::dataTypeLetter() {
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QFETCH(int, cls);
    QCOMPARE(TGenServer::DataTypeLetter(name), letter);
    QCOMPARE(int(TGenServer::ClassifyDataType(name)), cls);
}

// Positive seconds round down to a multiple and negative ones round up; 0 leaves the tag alone.
// For example, 10:07:31 with 300 gives 10:05:00, and 10:07:30 also goes down, so it truncates
// rather than rounding to the nearest. With -3600, 23:00:01 carries into 03/02/2005 00:00:00. Text
// that does not parse, and the empty string, come back unchanged.
void TestGenServer::roundTimeTag_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("five minutes down") << 300 << u"03/01/2005 10:07:31"_s
                                       << u"03/01/2005 10:05:00"_s;
    QTest::newRow("exact multiple stays") << 300 << u"03/01/2005 10:05:00"_s
                                          << u"03/01/2005 10:05:00"_s;
    QTest::newRow("half-way still down") << 300 << u"03/01/2005 10:07:30"_s
                                         << u"03/01/2005 10:05:00"_s;
    QTest::newRow("hour across midnight") << 3600 << u"03/01/2005 00:59:59"_s
                                          << u"03/01/2005 00:00:00"_s;
    QTest::newRow("negative rounds up") << -300 << u"03/01/2005 10:07:31"_s
                                        << u"03/01/2005 10:10:00"_s;
    QTest::newRow("negative exact stays") << -300 << u"03/01/2005 10:05:00"_s
                                          << u"03/01/2005 10:05:00"_s;
    QTest::newRow("negative into next day") << -3600 << u"03/01/2005 23:00:01"_s
                                            << u"03/02/2005 00:00:00"_s;
    QTest::newRow("zero leaves it") << 0 << u"03/01/2005 10:07:31"_s << u"03/01/2005 10:07:31"_s;
    QTest::newRow("unreadable text kept") << 300 << u"yesterday"_s << u"yesterday"_s;
    QTest::newRow("empty kept") << 300 << QString() << QString();
}

void TestGenServer::roundTimeTag() {
    QFETCH(int, seconds);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QString t = in;
    TGenServer::RoundTimeTag(seconds, t);
    QCOMPARE(t, out);
}

namespace {
// One row's sensor record. If exists is false, ST1.STAGE is never added to the FakeSetup, so the
// server sees no record at all.
struct SensorSettings {
    bool exists = true;
    bool enabled = true;
    qint32 roundOff = 0;
    qint32 interval = 0;
};
} // namespace
// Needed so the struct can be used as a QTest data column.
Q_DECLARE_METATYPE(SensorSettings)

// ShouldStore against the sensor record's own key-path view: "Enable" must
// reach the Enabled field or nothing would ever be stored.
void TestGenServer::shouldStore_data() {
    QTest::addColumn<QString>("realtime");
    QTest::addColumn<QString>("timetag");
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<SensorSettings>("settings");
    QTest::addColumn<QString>("timeIn");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("timeOut");

    // t is both the input and the expected output in rows where nothing rounds the tag.
    const QString t = u"03/01/2005 10:07:31"_s;
    const SensorSettings on;
    // realtime and timetag become the group's RealtimeSensors and TimetagSensors. A '*' selects
    // only sensors whose data type falls in the matching DataClass. A listed STATION.SENSOR item,
    // matched without case ('st1.stage'), selects the sensor whatever the type's class, even for
    // the unknown type 'x'.
    QTest::newRow("realtime star selects realtime")
        << u"*"_s << QString() << u"$GOESRANDOM"_s << u"ST1"_s << u"STAGE"_s << on << t << true << t;
    QTest::newRow("realtime star does not select timed")
        << u"*"_s << QString() << u"$GOESTIMED"_s << u"ST1"_s << u"STAGE"_s << on << t << false << t;
    QTest::newRow("timetag star selects timed")
        << QString() << u"*"_s << u"RTUTT"_s << u"ST1"_s << u"STAGE"_s << on << t << true << t;
    QTest::newRow("item in realtime list selects timed too")
        << u"ST2.RAIN,st1.stage"_s << QString() << u"$GOESTIMED"_s << u"ST1"_s << u"STAGE"_s << on
        << t << true << t;
    QTest::newRow("item in timetag list, unknown source")
        << QString() << u"ST1.STAGE"_s << u"x"_s << u"ST1"_s << u"STAGE"_s << on << t << true << t;
    QTest::newRow("item not listed")
        << u"ST2.RAIN"_s << u"ST1.RAIN"_s << u"$GOESTIMED"_s << u"ST1"_s << u"STAGE"_s << on << t
        << false << t;
    QTest::newRow("neither class with stars")
        << u"*"_s << u"*"_s << u"?"_s << u"ST1"_s << u"STAGE"_s << on << t << false << t;
    // An empty station or sensor is never stored, even with both stars.
    QTest::newRow("empty station")
        << u"*"_s << u"*"_s << u"RTURT"_s << QString() << u"STAGE"_s << on << t << false << t;
    QTest::newRow("empty sensor")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << QString() << on << t << false << t;
    // A disabled sensor and a sensor missing from the setup are both refused.
    QTest::newRow("sensor disabled")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, false, 0, 0} << t << false << t;
    QTest::newRow("sensor unknown to the setup")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{false, false, 0, 0} << t << false << t;
    // RoundoffTime rewrites the caller's tag in place, and the caller sees the rounded tag even
    // when the value is refused.
    QTest::newRow("round-off five minutes")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, true, 300, 0} << t << true << u"03/01/2005 10:05:00"_s;
    QTest::newRow("negative round-off rounds up")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, true, -300, 0} << t << true << u"03/01/2005 10:10:00"_s;
    // With DataStoreInterval set, the rounded tag must fall on an interval boundary. 10:00:00 is
    // on the hour and is kept. 10:07:31 rounds to 10:05:00, which is off the hour, so it is
    // refused but still rewritten. With 900 and 900, 10:14:59 rounds to 10:00:00, which lies on a
    // 900 s boundary, so it is kept.
    QTest::newRow("hourly interval keeps the hour")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, true, 0, 3600} << u"03/01/2005 10:00:00"_s << true
        << u"03/01/2005 10:00:00"_s;
    QTest::newRow("hourly interval rejects after rounding")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, true, 300, 3600} << u"03/01/2005 10:07:31"_s << false
        << u"03/01/2005 10:05:00"_s;
    QTest::newRow("rounding onto the interval")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, true, 900, 900} << u"03/01/2005 10:14:59"_s << true
        << u"03/01/2005 10:00:00"_s;
    // An unparseable tag skips the interval check, and the value is stored.
    QTest::newRow("interval with unreadable time tag still stores")
        << u"*"_s << u"*"_s << u"RTURT"_s << u"ST1"_s << u"STAGE"_s
        << SensorSettings{true, true, 0, 3600} << u"garbage"_s << true << u"garbage"_s;
}

void TestGenServer::shouldStore() {
    QFETCH(QString, realtime);
    QFETCH(QString, timetag);
    QFETCH(QString, dataType);
    QFETCH(QString, station);
    QFETCH(QString, sensor);
    QFETCH(SensorSettings, settings);
    QFETCH(QString, timeIn);
    QFETCH(bool, stored);
    QFETCH(QString, timeOut);

    // ST1.STAGE is created only when the row says it exists, and its fields are then overwritten
    // from the row.
    test::FakeSetup setup;
    if (settings.exists) {
        TSensorSetup& s = setup.sensor(u"ST1"_s, u"STAGE"_s);
        s.Enabled = settings.enabled;
        s.RoundoffTime = settings.roundOff;
        s.DataStoreInterval = settings.interval;
    }
    TDataStoreGroupSetup group = DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s);
    group.RealtimeSensors = realtime;
    group.TimetagSensors = timetag;
    TGenServer server(group, &setup);
    QString err;
    // Connect has to succeed before ShouldStore is asked.
    QVERIFY(server.Connect(u"test"_s, err));
    // ShouldStore takes the tag by reference and may round it, so a copy goes in and is compared
    // afterwards.
    QString tag = timeIn;
    QCOMPARE(server.ShouldStore(dataType, station, sensor, tag), stored);
    QCOMPARE(tag, timeOut);
}

// The same rules over the in-memory setup server itself, with the settings
// written as texts through their key paths ("Enable" is the alias of the
// sensor's Enabled field), and the cache refreshed by the server's
// SetupChanged event.
void TestGenServer::shouldStoreThroughTheSetupStore_data() {
    QTest::addColumn<QString>("enable");   // written to ",Enable"; empty: not written
    QTest::addColumn<QString>("roundOff"); // ",RoundOffTime"
    QTest::addColumn<QString>("interval"); // ",DataStoreInterval"
    QTest::addColumn<QString>("timeIn");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("timeOut");

    const QString t = u"03/01/2005 10:07:31"_s;
    // Settings go in as text: YES or NO for the enable flag, and h:mm:ss with an optional leading
    // minus for times. A '0:00:00' interval sets no interval, so 10:07:31 is stored unchanged.
    QTest::newRow("enabled") << u"YES"_s << QString() << QString() << t << true << t;
    QTest::newRow("disabled") << u"NO"_s << QString() << QString() << t << false << t;
    QTest::newRow("round-off") << u"YES"_s << u"00:05:00"_s << QString() << t << true
                               << u"03/01/2005 10:05:00"_s;
    QTest::newRow("negative round-off") << u"YES"_s << u"-00:05:00"_s << QString() << t << true
                                        << u"03/01/2005 10:10:00"_s;
    QTest::newRow("interval rejects") << u"YES"_s << u"00:05:00"_s << u"01:00:00"_s << t << false
                                      << u"03/01/2005 10:05:00"_s;
    QTest::newRow("interval keeps") << u"YES"_s << QString() << u"01:00:00"_s
                                    << u"03/01/2005 11:00:00"_s << true << u"03/01/2005 11:00:00"_s;
    QTest::newRow("zero interval written otherwise") << u"YES"_s << QString() << u"0:00:00"_s << t
                                                     << true << t;
}

void TestGenServer::shouldStoreThroughTheSetupStore() {
    QFETCH(QString, enable);
    QFETCH(QString, roundOff);
    QFETCH(QString, interval);
    QFETCH(QString, timeIn);
    QFETCH(bool, stored);
    QFETCH(QString, timeOut);

    SetupStore store(u"/tmp/qv/"_s);
    // The sensor is stored disabled, so the first ShouldStore answers false and caches that
    // record.
    QVERIFY(store.PutStationSetup(u"ST1"_s, QVariant(ToArray(DefaultStation(u"ST1"_s)))).ok());
    TSensorSetup sensor = DefaultSensor(u"ST1"_s, u"STAGE"_s);
    sensor.Enabled = false;
    QVERIFY(store.PutSensorSetup(u"ST1"_s, u"STAGE"_s, QVariant(ToArray(sensor))).ok());

    TDataStoreGroupSetup group = DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s);
    group.RealtimeSensors = u"*"_s;
    TGenServer server(group, &store);
    // The sink passes the store's events to the server; NotifySetupChanged below reaches
    // OnSetupEvent only through it.
    store.setEventSink([&server](const SetupEvent& e) { server.OnSetupEvent(e); });
    QString err;
    server.Connect(u"test"_s, err);
    QString tag = timeIn;
    // This answer comes from the disabled record, which the server now holds in its cache.
    QVERIFY(!server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag)); // disabled, cached

    // A key path is the record key, a comma, then the field name or its alias.
    const QString key = u"Sensor:ST1:STAGE,"_s;
    // An empty column leaves that field as the record holds it.
    if (!enable.isEmpty())
        QVERIFY(store.SetValue(key + u"Enable"_s, enable).ok());
    if (!roundOff.isEmpty())
        QVERIFY(store.SetValue(key + u"RoundOffTime"_s, roundOff).ok());
    if (!interval.isEmpty())
        QVERIFY(store.SetValue(key + u"DataStoreInterval"_s, interval).ok());
    // Until this event arrives, the server can keep answering from its cached disabled record.
    QVERIFY(store.NotifySetupChanged(u"{desktop}"_s).ok());

    // The tag is reset because the first call may have rewritten it.
    tag = timeIn;
    QCOMPARE(server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag), stored);
    QCOMPARE(tag, timeOut);
}

// Settings the setup server does not hold take their defaults: a sensor
// without an enable flag is never stored.
void TestGenServer::shouldStoreWithoutSetupServer() {
    // With no setup source, every setting takes its default: the sensor is disabled and never
    // stored, RightDigits is 2, and the station is disabled.
    TGenServer server(DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s), nullptr);
    QString err;
    server.Connect(u"test"_s, err);
    QString tag = u"03/01/2005 10:07:31"_s;
    QVERIFY(!server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag));
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 2);
    QVERIFY(!server.IsSensorEnabled(u"ST1"_s, u"STAGE"_s));
    QVERIFY(!server.IsStationEnabled(u"ST1"_s));
}

// The station lookup ignores case ('st1'), an unknown sensor gives the default of 2 digits, and an
// unknown station counts as disabled.
void TestGenServer::lookups() {
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s).RightDigit = 3;
    setup.sensor(u"ST1"_s, u"RAIN"_s).Enabled = false;
    TStationSetup st = DefaultStation(u"ST1"_s);
    st.Enabled = true;
    // The station record is inserted directly, with Enabled set explicitly rather than left to
    // DefaultStation.
    setup.stations.insert(u"ST1"_s, st);
    TGenServer server(DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s), &setup);

    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 3);
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"NOSUCH"_s), 2);
    QVERIFY(server.IsSensorEnabled(u"ST1"_s, u"STAGE"_s));
    QVERIFY(!server.IsSensorEnabled(u"ST1"_s, u"RAIN"_s));
    QVERIFY(server.IsStationEnabled(u"st1"_s));
    QVERIFY(!server.IsStationEnabled(u"ST9"_s));
}

// Only the three setup events make the server read the source again; DecoderChanged and Login
// leave its cache as it is.
void TestGenServer::cacheRefreshedOnSetupEvents_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("refreshes");
    QTest::newRow("setup changed") << int(SetupEventId::SetupChanged) << true;
    QTest::newRow("setup reloaded") << int(SetupEventId::SetupReloaded) << true;
    QTest::newRow("setup replaced") << int(SetupEventId::SetupReplaced) << true;
    QTest::newRow("decoder changed") << int(SetupEventId::DecoderChanged) << false;
    QTest::newRow("login") << int(SetupEventId::Login) << false;
}

void TestGenServer::cacheRefreshedOnSetupEvents() {
    QFETCH(int, event);
    QFETCH(bool, refreshes);
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s).RightDigit = 3;
    TGenServer server(DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s), &setup);

    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 3);
    // valueCalls counts the calls that reach the FakeSetup; if it does not change, the answer came
    // from the cache.
    const int calls = setup.valueCalls;
    // Cached, key case ignored.
    QCOMPARE(server.GetRightDigits(u"st1"_s, u"stage"_s), 3);
    QCOMPARE(setup.valueCalls, calls);

    QString err;
    server.Connect(u"test"_s, err);
    QString tag = u"03/01/2005 10:00:00"_s;
    // This call caches the record as enabled.
    QVERIFY(server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag));

    // The record is changed without the server knowing; only the event below can make the server
    // see it.
    setup.sensor(u"ST1"_s, u"STAGE"_s).RightDigit = 5;
    setup.sensor(u"ST1"_s, u"STAGE"_s).Enabled = false;
    server.OnSetupEvent(SetupEvent{event, {u"{other-client}"_s}});
    // A refresh shows both new fields (5 digits and disabled); without one, the stale 3 and true
    // remain.
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), refreshes ? 5 : 3);
    QCOMPARE(server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag), !refreshes);
}

// A look-up that fails (the link is down) gives the default and is not
// remembered: the next one asks again.
void TestGenServer::failedLookupIsRetried() {
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s).RightDigit = 4;
    // While failCalls is set, the FakeSetup's calls fail, so lookups get the default values.
    setup.failCalls = true;
    TGenServer server(DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s), &setup);
    QString err;
    server.Connect(u"test"_s, err);
    QString tag = u"03/01/2005 10:00:00"_s;
    // The defaults are 2 digits and not stored. Because they are not cached, clearing failCalls
    // brings the real values (4 and stored) on the next calls.
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 2);
    QVERIFY(!server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag));
    setup.failCalls = false;
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 4);
    QVERIFY(server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"STAGE"_s, tag));
}

// An event that arrives while a look-up waits for its answer (a link that
// delivers events during a call) neither deadlocks nor leaves the answer of
// the old setup in the cache.
void TestGenServer::eventDuringALookup() {
    test::FakeSetup setup;
    setup.sensor(u"ST1"_s, u"STAGE"_s).RightDigit = 4;
    TGenServer server(DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s), &setup);
    // The hook runs inside the FakeSetup call, while GetRightDigits waits for its answer. It
    // clears itself first so the event is sent only once and the re-entrant call does not recurse.
    setup.duringCall = [&] {
        setup.duringCall = nullptr;
        server.OnSetupEvent(SetupEvent{int(SetupEventId::SetupChanged), {u"0"_s}});
    };
    // The caller still gets 4, but that answer was fetched under the setup the event replaced, so
    // it is not kept. The next call reaches the source (calls + 1), and the call after that is
    // served from the cache.
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 4);
    const int calls = setup.valueCalls;
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 4);
    QCOMPARE(setup.valueCalls, calls + 1);
    QCOMPARE(server.GetRightDigits(u"ST1"_s, u"STAGE"_s), 4);
    QCOMPARE(setup.valueCalls, calls + 1);
}

// The storage application calls one server from several threads while the
// setup server's events refresh the cache.
void TestGenServer::lookupsFromSeveralThreads() {
    test::FakeSetup setup;
    // Eight sensors, S0 to S7: the even ones are enabled, and each one's RightDigit equals its
    // index.
    for (int i = 0; i < 8; ++i) {
        TSensorSetup& s = setup.sensor(u"ST1"_s, u"S%1"_s.arg(i));
        s.Enabled = i % 2 == 0;
        s.RightDigit = quint16(i);
    }
    TDataStoreGroupSetup group = DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s);
    group.RealtimeSensors = u"*"_s;
    TGenServer server(group, &setup);
    QString err;
    server.Connect(u"test"_s, err);

    // Worker threads only count mismatches; the test thread checks the count once every worker has
    // been joined.
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    QList<QThread*> threads;
    for (int k = 0; k < 4; ++k) {
        // Each worker starts at offset k, so at any moment the threads hit different sensors. k is
        // captured by value because the loop variable changes.
        threads.append(QThread::create([&, k] {
            for (int n = 0; n < 3000; ++n) {
                const int i = (n + k) % 8;
                QString tag = u"03/01/2005 10:00:00"_s;
                if (server.ShouldStore(u"RTURT"_s, u"ST1"_s, u"S%1"_s.arg(i), tag) != (i % 2 == 0))
                    ++wrong;
                if (server.GetRightDigits(u"ST1"_s, u"S%1"_s.arg(i)) != i)
                    ++wrong;
            }
        }));
    }
    // The refresher sends SetupChanged without pause, so cache refreshes keep racing with the
    // workers' lookups.
    QThread* refresher = QThread::create([&] {
        while (!stop)
            server.OnSetupEvent(SetupEvent{int(SetupEventId::SetupChanged), {u"0"_s}});
    });
    refresher->start();
    for (QThread* t : threads)
        t->start();
    // The workers are joined before stop is set, so the refresher runs for as long as any lookup
    // does.
    for (QThread* t : threads) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    stop = true;
    QVERIFY(refresher->wait(60000));
    delete refresher;
    QCOMPARE(wrong.load(), 0);
}

// The server keeps its own copy of the group: changing the local group after construction does not
// change RealtimeList.
void TestGenServer::groupIsACopy() {
    TDataStoreGroupSetup group = DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s);
    group.RealtimeSensors = u"*"_s;
    TGenServer server(group, nullptr);
    group.RealtimeSensors = u"ST1.STAGE"_s;
    QString err;
    server.Connect(u"test"_s, err);
    QCOMPARE(server.RealtimeList(), u"*"_s);
}

QTEST_GUILESS_MAIN(TestGenServer)
#include "tst_genserver.moc"
