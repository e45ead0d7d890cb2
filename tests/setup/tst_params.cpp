// Setup values and records through the setup server: key paths, value and
// flag reads with their defaults, logging order values, look-ups by name, and
// the record reads (all or nothing) and writes (nothing sent when the array
// cannot be built).

#include "FakeSetupServer.h"

#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "util/Clock.h"
#include "util/DateTime.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace qv;
using qv::test::FakeSetupServer;

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
// Home directory handed to the defaults and readers that need one. The trailing slash matches the
// form used for the store's base directory.
const QString kHome = QStringLiteral("/opt/qv/");

// One record read and its write, the operation behind them and the defaults a
// failed read must give, for every record.
struct Exchange {
    // Name of the Get operation. The Put name is derived from it by replacing "Get".
    const char* getOp;
    // Keys as passed to the routine; FakeSetupServer upper-cases them in record keys but logs them
    // as given.
    QStringList keys;
    // Reads through the routine under test; answers its result and the
    // record's array afterwards.
    std::function<bool(IQVSetupCom&, QVariantList&)> read;
    // Array a failed read must leave behind: the complete defaults for the keys asked for.
    std::function<QVariantList()> defaults;
    // Writes a sample record (keys as above) through the routine under test.
    std::function<Status(IQVSetupCom&)> write;
    // Array of the changed defaults, the same record write sends. A successful read of a planted
    // sample must give it back.
    std::function<QVariantList()> sample;
};

// Records are told apart only through their boolean fields. Other fields keep their default
// values.
template <class R>
R changed(R rec) {
    // Every boolean flipped: enough to tell a written record from the defaults.
    for (const auto& f : R::fields()) {
        // Each field's member is a variant of member pointers; get_if selects only the bool R::*
        // alternatives.
        if (auto* mp = std::get_if<bool R::*>(&f.member))
            rec.*(*mp) = !(rec.*(*mp));
    }
    return rec;
}

// Wraps the typed read and write routines of one record type into array-based functions, so every
// record can run through the same tests.
template <class R>
Exchange makeExchange(const char* getOp, QStringList keys,
                      std::function<bool(IQVSetupCom&, R&)> read, std::function<R()> def,
                      std::function<Status(IQVSetupCom&, const R&)> write) {
    Exchange e;
    e.getOp = getOp;
    e.keys = keys;
    e.read = [read, def](IQVSetupCom& s, QVariantList& after) {
        // Starting from the changed record means a read that leaves some fields untouched ends up
        // equal to neither the defaults nor the sample. after is taken whatever the read returned.
        R rec = changed(def()); // the routine must overwrite all of it
        const bool ok = read(s, rec);
        after = ToArray(rec);
        return ok;
    };
    e.defaults = [def] { return ToArray(def()); };
    // Writes the same record that sample describes, so writeThenRead can compare the read-back
    // against sample().
    e.write = [write, def](IQVSetupCom& s) { return write(s, changed(def())); };
    e.sample = [def] { return ToArray(changed(def())); };
    return e;
}

// One entry per record, keyed by the name used in test rows. QMap gives the rows in sorted name
// order.
QMap<QString, Exchange> exchanges() {
    QMap<QString, Exchange> m;
    const QString st = S("ST1"), se = S("FLOW"), topic = S("GOESTimed"), key = S("FLOW-1");
    m[S("general")] = makeExchange<TGeneralSetup>(
        "GetGeneralSetup", {}, [](IQVSetupCom& s, TGeneralSetup& r) { return ReadGeneralSetup(s, r, kHome); },
        [] { return DefaultGeneral(kHome); }, WriteGeneralSetup);
    m[S("RTU server")] = makeExchange<TRTUServerSetup>(
        "GetRTUServerSetup", {}, [](IQVSetupCom& s, TRTUServerSetup& r) { return ReadRtuServerSetup(s, r, kHome); },
        [] { return DefaultRtuServer(kHome); }, WriteRtuServerSetup);
    m[S("data server")] = makeExchange<TDataServerSetup>(
        "GetDataServerSetup", {}, [](IQVSetupCom& s, TDataServerSetup& r) { return ReadDataServerSetup(s, r); },
        [] { return DefaultDataServer(); }, WriteDataServerSetup);
    m[S("decoder")] = makeExchange<TDecoderSetup>(
        "GetDecoderSetup", {}, [](IQVSetupCom& s, TDecoderSetup& r) { return ReadDecoderSetup(s, r, kHome); },
        [] { return DefaultDecoder(kHome); }, WriteDecoderSetup);
    // The mux record is keyed by an empty name, which the fake stores as "GetMuxSetup|".
    m[S("mux")] = makeExchange<TMuxSetup>(
        "GetMuxSetup", {QString()},
        [](IQVSetupCom& s, TMuxSetup& r) { return ReadMuxSetup(s, r, QString(), kHome); },
        [] { return DefaultMux(QString(), kHome); }, WriteMuxSetup);
    m[S("DDS")] = makeExchange<TDDSSetup>(
        "GetDDSSetup", {}, [](IQVSetupCom& s, TDDSSetup& r) { return ReadDdsSetup(s, r); },
        [] { return DefaultDds(); }, WriteDdsSetup);
    m[S("link")] = makeExchange<TPelorSetup>(
        "GetLinkSetup", {}, [](IQVSetupCom& s, TPelorSetup& r) { return ReadLinkSetup(s, r, kHome); },
        [] { return DefaultLink(kHome); }, WriteLinkSetup);
    m[S("station")] = makeExchange<TStationSetup>(
        "GetStationSetup", {st}, [st](IQVSetupCom& s, TStationSetup& r) { return ReadStationSetup(s, r, st); },
        [st] { return DefaultStation(st); }, WriteStationSetup);
    m[S("sensor")] = makeExchange<TSensorSetup>(
        "GetSensorSetup", {st, se},
        [st, se](IQVSetupCom& s, TSensorSetup& r) { return ReadSensorSetup(s, r, st, se); },
        [st, se] { return DefaultSensor(st, se); }, WriteSensorSetup);
    m[S("port")] = makeExchange<TComSetup>(
        "GetComSetup", {S("COM2")},
        [](IQVSetupCom& s, TComSetup& r) { return ReadComSetup(s, r, S("COM2")); },
        [] { return DefaultComPort(S("COM2")); }, WriteComSetup);
    m[S("decoding scheme")] = makeExchange<TSensorDecodeSetup>(
        "GetSensorDecodeSetup", {topic, st, key},
        [=](IQVSetupCom& s, TSensorDecodeSetup& r) { return ReadSensorDecodeSetup(s, r, topic, st, key); },
        [=] { return DefaultSensorDecode(topic, st, key); }, WriteSensorDecodeSetup);
    // The read takes "4" and "NORTH", but only "4" is a key of the Get operation.
    m[S("poll group")] = makeExchange<TPollGroupSetup>(
        "GetPollGroupSetup", {S("4")},
        [](IQVSetupCom& s, TPollGroupSetup& r) { return ReadPollGroupSetup(s, r, S("4"), S("NORTH")); },
        [] { return DefaultPollGroup(S("4"), S("NORTH")); }, WritePollGroupSetup);
    m[S("data store group")] = makeExchange<TDataStoreGroupSetup>(
        "GetDataStoreGroupSetup", {S("2")},
        [](IQVSetupCom& s, TDataStoreGroupSetup& r) { return ReadDataStoreGroupSetup(s, r, S("2"), kHome); },
        [] { return DefaultDataStoreGroup(S("2"), kHome); }, WriteDataStoreGroupSetup);
    return m;
}

// One row per record name, for tests that need nothing else.
void addExchangeRows() {
    QTest::addColumn<QString>("record");
    for (const QString& name : exchanges().keys())
        QTest::newRow(qPrintable(name)) << name;
}

// Builds the same "Op|key..." form FakeSetupServer's log writes, with keys in their given case.
QString callOf(const char* op, const QStringList& keys) {
    return (QStringList{QString::fromLatin1(op)} + keys).join(QLatin1Char('|'));
}

} // namespace

class TestParams : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void keyPath_data();
    void keyPath();
    void readSetupValue_data();
    void readSetupValue();
    void readSetupFlag_data();
    void readSetupFlag();
    void keyExistsAndWrite();
    void loggingOrder();
    void loggingOrderRefusesBadKeys_data();
    void loggingOrderRefusesBadKeys();
    void lookupsByName_data();
    void lookupsByName();
    void readAnswers_data();
    void readAnswers();
    void writeThenRead_data();
    void writeThenRead();
    void writeRefusesBadKeys_data();
    void writeRefusesBadKeys();
    void writeReportsServerFailure();
    void wireArrayCheck();
    void lookupsOverTheStore_data();
    void lookupsOverTheStore();
    void valuesOverTheStore();
};

// Every test then sees one fixed instant from the clock. cleanupTestCase removes it again.
void TestParams::initTestCase() {
    setClock(std::make_shared<FixedClock>(SecondsTimeToDateTime(EncodeSecondsTime(2026, 1, 2, 3, 4, 5))));
}

void TestParams::cleanupTestCase() { setClock(nullptr); }

// KeyPath joins the non-empty section, item and sub-item with colons, then adds ",key" when a key
// is given. Every part empty gives an empty path.
void TestParams::keyPath_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("subItem");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::newRow("sensor value") << S("Sensor") << S("ST") << S("SE") << S("Enabled") << S("Sensor:ST:SE,Enabled");
    QTest::newRow("key alone") << QString() << QString() << QString() << S("Enabled") << S("Enabled");
    QTest::newRow("section and key") << S("General") << QString() << QString() << S("Stations") << S("General,Stations");
    QTest::newRow("no key") << S("LOGINFO") << S("ST") << QString() << QString() << S("LOGINFO:ST");
    QTest::newRow("list a section") << S("SATID") << QString() << QString() << S("*") << S("SATID,*");
    QTest::newRow("scheme link") << S("GOESTimed") << S("ST") << S("FLOW-1") << S("More") << S("GOESTimed:ST:FLOW-1,More");
    // The empty item is skipped rather than left as an empty slot, so "Station", "", "SE", "K"
    // gives "Station:SE,K".
    QTest::newRow("sub-item without item") << S("Station") << QString() << S("SE") << S("K") << S("Station:SE,K");
    QTest::newRow("nothing") << QString() << QString() << QString() << QString() << QString();
}

void TestParams::keyPath() {
    QFETCH(QString, section);
    QFETCH(QString, item);
    QFETCH(QString, subItem);
    QFETCH(QString, key);
    QFETCH(QString, path);
    QCOMPARE(KeyPath(section, item, subItem, key), path);
}

// Only the exact answer "ERROR" gives the default. Lower case, a trailing blank or an empty string
// are returned as values. A missing key falls back to the default because the fake answers
// "ERROR"; a failing call falls back too.
void TestParams::readSetupValue_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value") << true << S("00:15:00") << false << S("00:15:00");
    QTest::newRow("ERROR gives the default") << true << S("ERROR") << false << S("dflt");
    QTest::newRow("error in lower case is a value") << true << S("error") << false << S("error");
    QTest::newRow("ERROR with a blank is a value") << true << S("ERROR ") << false << S("ERROR ");
    QTest::newRow("empty is a value") << true << QString() << false << QString();
    QTest::newRow("missing") << false << QString() << false << S("dflt");
    QTest::newRow("failing call") << true << S("00:15:00") << true << S("dflt");
}

// The value is stored under the upper-cased path the fake looks up. The call itself must use the
// path in the case given, and must be the only call made.
void TestParams::readSetupValue() {
    QFETCH(bool, stored);
    QFETCH(QString, value);
    QFETCH(bool, fails);
    QFETCH(QString, expected);
    FakeSetupServer server;
    if (stored)
        server.values.insert(S("SENSOR:ST:SE,ROUNDOFFTIME"), value);
    server.failAll = fails;
    QCOMPARE(ReadSetupValue(server, S("Sensor"), S("ST"), S("SE"), S("dflt"), S("RoundOffTime")), expected);
    QCOMPARE(server.calls, QStringList{S("GetValue|Sensor:ST:SE,RoundOffTime")});
}

// YES and 1 read as true, and "no" as false whatever its case. ERROR, empty text, text that does
// not scan and a failing call all give the default.
void TestParams::readSetupFlag_data() {
    QTest::addColumn<QString>("value"); // "-" for a failing call
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("YES") << S("YES") << false << true;
    QTest::newRow("no") << S("no") << true << false;
    QTest::newRow("1") << S("1") << false << true;
    QTest::newRow("ERROR, default true") << S("ERROR") << true << true;
    QTest::newRow("ERROR, default false") << S("ERROR") << false << false;
    QTest::newRow("does not scan") << S("maybe") << true << true;
    QTest::newRow("empty") << QString() << true << true;
    QTest::newRow("failing call") << S("-") << true << true;
}

// The "-" row still inserts a value, but failAll makes the GetValue fail before it is read.
void TestParams::readSetupFlag() {
    QFETCH(QString, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    FakeSetupServer server;
    server.failAll = value == u"-";
    server.values.insert(S("SENSOR:ST:SE,ISTEXT"), value);
    QCOMPARE(ReadSetupFlag(server, S("Sensor"), S("ST"), S("SE"), defaultValue, S("IsText")), expected);
}

// WriteSetupValue takes a full key path such as "UNITS,U1". KeyExists and ReadSetupValue find it
// in any case because the fake upper-cases paths. With failAll both KeyExists and the write report
// false.
void TestParams::keyExistsAndWrite() {
    FakeSetupServer server;
    QVERIFY(!KeyExists(server, S("UNITS"), QString(), QString(), S("U1")));
    QVERIFY(WriteSetupValue(server, S("UNITS,U1"), S("ST1")));
    QVERIFY(KeyExists(server, S("units"), QString(), QString(), S("u1")));
    QCOMPARE(ReadSetupValue(server, S("UNITS"), QString(), QString(), QString(), S("U1")), S("ST1"));
    server.failAll = true;
    QVERIFY(!KeyExists(server, S("UNITS"), QString(), QString(), S("U1")));
    QVERIFY(!WriteSetupValue(server, S("UNITS,U2"), S("ST2")));
}

// Logging orders are values at "LOGINFO:<station>,<id>" holding a comma list of sensors. With
// nothing stored, the section list answers "ERROR", which ReadLoggingIds turns into no IDs. A
// single order reads as not existing.
void TestParams::loggingOrder() {
    FakeSetupServer server;
    QCOMPARE(ReadLoggingIds(server, S("ST1")), QStringList()); // "ERROR": none
    LoggingOrderValue v = ReadLoggingOrder(server, S("ST1"), S("0"));
    QVERIFY(!v.exists);
    QCOMPARE(v.sensors, QString());

    QVERIFY(WriteLoggingOrder(server, S("ST1"), S("0"), S("STAGE,RAIN")).ok());
    QVERIFY(WriteLoggingOrder(server, S("ST1"), S("3"), QString()).ok());
    // WriteLoggingOrder goes out as WriteKey with section "LOGINFO:ST1", key "0" and the sensor
    // list as value.
    QVERIFY(server.calls.contains(S("WriteKey|LOGINFO:ST1|0|STAGE,RAIN")));
    // IDs come back in the fake's sorted key order.
    QCOMPARE(ReadLoggingIds(server, S("ST1")), (QStringList{S("0"), S("3")}));
    v = ReadLoggingOrder(server, S("ST1"), S("0"));
    QVERIFY(v.exists);
    QCOMPARE(v.sensors, S("STAGE,RAIN"));
    v = ReadLoggingOrder(server, S("ST1"), S("3"));
    QVERIFY(v.exists); // present, with an empty list
    QCOMPARE(v.sensors, QString());

    // Deleting ID "0" leaves "3". The ID "*" removes every order of the station through
    // DeleteKey's section-wide branch.
    QVERIFY(DeleteLoggingOrder(server, S("ST1"), S("0")).ok());
    QCOMPARE(ReadLoggingIds(server, S("ST1")), QStringList{S("3")});
    QVERIFY(DeleteLoggingOrder(server, S("ST1"), S("*")).ok());
    QCOMPARE(ReadLoggingIds(server, S("ST1")), QStringList());

    // With failAll, reads give nothing or not-existing, while the write reports the failure.
    server.failAll = true;
    QCOMPARE(ReadLoggingIds(server, S("ST1")), QStringList());
    QVERIFY(!ReadLoggingOrder(server, S("ST1"), S("0")).exists);
    QVERIFY(!WriteLoggingOrder(server, S("ST1"), S("0"), S("A")).ok());
}

// The station may not be empty or contain a colon. The ID may not be empty, "*", or contain a
// comma, a control character or a trailing blank.
void TestParams::loggingOrderRefusesBadKeys_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("id");
    QTest::newRow("empty station") << QString() << S("0");
    QTest::newRow("station with colon") << S("A:B") << S("0");
    QTest::newRow("empty ID") << S("ST1") << QString();
    QTest::newRow("ID *") << S("ST1") << S("*");
    QTest::newRow("ID with comma") << S("ST1") << S("1,2");
    QTest::newRow("ID with line feed") << S("ST1") << S("1\n");
    QTest::newRow("ID with blank end") << S("ST1") << S("1 ");
}

// A refused key must stop the write before any call is logged, and the failure must carry a
// message.
void TestParams::loggingOrderRefusesBadKeys() {
    QFETCH(QString, station);
    QFETCH(QString, id);
    FakeSetupServer server;
    const Status s = WriteLoggingOrder(server, station, id, S("A,B"));
    QVERIFY(!s.ok());
    QVERIFY(!s.error().isEmpty());
    QCOMPARE(server.calls, QStringList());
}

// index is the position of the stored text in each look-up list. A missing value gives 0 for port
// type, 1 for protocol and 4 for register type. "ERROR" for the protocol gives 1 like a missing
// value. Unknown text such as "BYTE" or "100-BPS DDRGS" gives 0. Case is ignored, as "iridiumnode"
// shows.
void TestParams::lookupsByName_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("stored"); // "-" for nothing stored
    QTest::addColumn<int>("index");
    QTest::newRow("port type missing") << S("type") << S("-") << 0;
    QTest::newRow("port type direct") << S("type") << S("DIRECT") << 1;
    QTest::newRow("port type sms modem") << S("type") << S("SMS MODEM") << 5;
    QTest::newRow("port type socket") << S("type") << S("Socket") << 6;
    QTest::newRow("port type DDRGS") << S("type") << S("100-BPS DDRGS") << 0;
    QTest::newRow("protocol missing") << S("protocol") << S("-") << 1;
    QTest::newRow("protocol ERROR") << S("protocol") << S("ERROR") << 1;
    QTest::newRow("protocol modbus") << S("protocol") << S("MODBUS") << 2;
    QTest::newRow("protocol iridium") << S("protocol") << S("iridiumnode") << 5;
    QTest::newRow("protocol none") << S("protocol") << S("NONE") << 0;
    QTest::newRow("register type missing") << S("register") << S("-") << 4;
    QTest::newRow("register type coil") << S("register") << S("COIL") << 2;
    QTest::newRow("register type junk") << S("register") << S("BYTE") << 0;
}

// Port values live under "COM3,<key>"; the register type lives under the station's
// "STATION:ST1,MBREGISTERTYPE".
void TestParams::lookupsByName() {
    QFETCH(QString, which);
    QFETCH(QString, stored);
    QFETCH(int, index);
    FakeSetupServer server;
    int got = -1;
    if (which == u"type") {
        if (stored != u"-")
            server.values.insert(S("COM3,TYPE"), stored);
        got = PortTypeByName(server, S("COM3"));
    } else if (which == u"protocol") {
        if (stored != u"-")
            server.values.insert(S("COM3,COMPROTOCOL"), stored);
        got = PortProtocolByName(server, S("COM3"));
    } else {
        if (stored != u"-")
            server.values.insert(S("STATION:ST1,MBREGISTERTYPE"), stored);
        got = StationRegisterTypeByName(server, S("ST1"));
    }
    QCOMPARE(got, index);
}

// Six answers for every record: a good array, one element too many, nothing planted, one element
// short, a wrong-typed element and a failing call.
void TestParams::readAnswers_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ok");
    for (const QString& name : exchanges().keys()) {
        QTest::addRow("%s good", qPrintable(name)) << name << S("good") << true;
        QTest::addRow("%s longer", qPrintable(name)) << name << S("longer") << true;
        QTest::addRow("%s null", qPrintable(name)) << name << S("null") << false;
        QTest::addRow("%s one short", qPrintable(name)) << name << S("one short") << false;
        QTest::addRow("%s wrong type", qPrintable(name)) << name << S("wrong type") << false;
        QTest::addRow("%s call fails", qPrintable(name)) << name << S("call fails") << false;
    }
}

// A read either gives the server's record or the complete defaults for the
// keys asked for, never a mixture.
void TestParams::readAnswers() {
    // Each answer is built from the sample array. A null answer plants nothing, so the fake's Get
    // returns a null QVariant with success.
    QFETCH(QString, record);
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    const Exchange e = exchanges().value(record);
    FakeSetupServer server;
    QVariantList sample = e.sample();
    // An extra trailing element is accepted, and the read still returns the sample.
    if (answer == u"longer")
        sample << QVariant(S("extra"));
    else if (answer == u"one short")
        sample.removeLast();
    else if (answer == u"wrong type")
        sample[sample.size() - 1] = QVariant(QVariantList{}); // converts to nothing
    // The "call fails" row plants a good sample, so only the failure of the call can cause the
    // fallback.
    if (answer != u"null")
        server.plant(e.getOp, e.keys, QVariant(sample));
    server.failAll = answer == u"call fails";
    QVariantList after;
    QCOMPARE(e.read(server, after), ok);
    // All or nothing: success must yield exactly the sample, and any refusal must yield exactly
    // the defaults.
    QCOMPARE(after, ok ? e.sample() : e.defaults());
    // Exactly one Get call is made, under the record's own operation and keys.
    QCOMPARE(server.calls, QStringList{callOf(e.getOp, e.keys)});
}

void TestParams::writeThenRead_data() { addExchangeRows(); }

// A record written goes to its Put operation under its own keys with its
// complete array, and reads back as written.
void TestParams::writeThenRead() {
    // The Put name is derived the same way as in FakeSetupServer::put, and the write must be its
    // only call.
    QFETCH(QString, record);
    const Exchange e = exchanges().value(record);
    FakeSetupServer server;
    const Status s = e.write(server);
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QByteArray putOp(e.getOp);
    putOp.replace(0, 3, "Put");
    QCOMPARE(server.calls, QStringList{callOf(putOp.constData(), e.keys)});
    QVariantList after;
    QVERIFY(e.read(server, after));
    QCOMPARE(after, e.sample());
}

// name is placed in the record's own key field. The last two rows put it in a decoding scheme's
// topic or key.
void TestParams::writeRefusesBadKeys_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("name");
    QTest::newRow("station empty") << S("station") << QString();
    QTest::newRow("station comma") << S("station") << S("A,B");
    QTest::newRow("station colon") << S("station") << S("A:B");
    QTest::newRow("station line feed") << S("station") << S("A\nB");
    QTest::newRow("sensor comma") << S("sensor") << S("S,1");
    QTest::newRow("port colon") << S("port") << S("COM:1");
    QTest::newRow("poll group empty") << S("poll group") << QString();
    QTest::newRow("data store group comma") << S("data store group") << S("1,2");
    QTest::newRow("scheme topic colon") << S("scheme topic") << S("GOES:Timed");
    QTest::newRow("scheme key comma") << S("scheme key") << S("FLOW,1");
}

// Keys are checked while building the array, so the write is refused with a "Cannot send the "
// message and nothing reaches the server.
void TestParams::writeRefusesBadKeys() {
    QFETCH(QString, which);
    QFETCH(QString, name);
    FakeSetupServer server;
    Status s;
    if (which == u"station") {
        s = WriteStationSetup(server, DefaultStation(name));
    } else if (which == u"sensor") {
        s = WriteSensorSetup(server, DefaultSensor(S("ST1"), name));
    } else if (which == u"port") {
        s = WriteComSetup(server, DefaultComPort(name));
    } else if (which == u"poll group") {
        s = WritePollGroupSetup(server, DefaultPollGroup(name, QString()));
    } else if (which == u"data store group") {
        s = WriteDataStoreGroupSetup(server, DefaultDataStoreGroup(name, kHome));
    } else if (which == u"scheme topic") {
        s = WriteSensorDecodeSetup(server, DefaultSensorDecode(name, S("ST1"), S("FLOW")));
    } else {
        s = WriteSensorDecodeSetup(server, DefaultSensorDecode(S("GOESTimed"), S("ST1"), name));
    }
    QVERIFY(!s.ok());
    QVERIFY2(s.error().startsWith(S("Cannot send the ")), qPrintable(s.error()));
    QCOMPARE(server.calls, QStringList()); // nothing sent
}

// The server's own error text is passed through unchanged.
void TestParams::writeReportsServerFailure() {
    FakeSetupServer server;
    server.failAll = true;
    const Status s = WriteStationSetup(server, DefaultStation(S("ST1")));
    QVERIFY(!s.ok());
    QCOMPARE(s.error(), S("connection lost"));
}

// CheckWireArray tests an array against TSensorSetup's field list and names the offending field in
// why. Index 7 is the field that must be RightDigit for the message to match.
void TestParams::wireArrayCheck() {
    QVariantList a = ToArray(DefaultSensor(S("ST1"), S("SE1")));
    QString why;
    // An array built by ToArray from the defaults passes the check.
    QVERIFY(CheckWireArray<TSensorSetup>(QVariant(a), &why));
    a[7] = QVariant(2); // RightDigit must travel as a 16-bit unsigned
    QVERIFY(!CheckWireArray<TSensorSetup>(QVariant(a), &why));
    QVERIFY2(why.contains(S("RightDigit")), qPrintable(why));
    a.removeLast();
    QVERIFY(!CheckWireArray<TSensorSetup>(QVariant(a), &why));
    QVERIFY(!CheckWireArray<TSensorSetup>(QVariant(), &why));
    // Building the array from a default sensor record succeeds as well.
    QVERIFY(BuildRecordArray(DefaultSensor(S("ST1"), S("SE1"))).ok());
}

// Seven port types, six protocols and five register types, matching the ranges the look-ups return
// in lookupsByName.
void TestParams::lookupsOverTheStore_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("index");
    for (int i = 0; i <= 6; ++i)
        QTest::addRow("port type %d", i) << S("type") << i;
    for (int i = 0; i <= 5; ++i)
        QTest::addRow("protocol %d", i) << S("protocol") << i;
    for (int i = 0; i <= 4; ++i)
        QTest::addRow("register type %d", i) << S("register") << i;
}

// An index stored in a record reads back through its key path and the
// look-up list as the same index: the text forms and the lists agree.
void TestParams::lookupsOverTheStore() {
    // The real SetupStore is used here. The index is written into a record and read back as text
    // through its key path. The look-up must then return the same index.
    QFETCH(QString, which);
    QFETCH(int, index);
    SetupStore store(kHome);
    // The register type belongs to the station record, so this case writes a station and returns
    // early.
    if (which == u"register") {
        TStationSetup st = DefaultStation(S("LAKE1"));
        st.MbRegisterType = quint8(index);
        QVERIFY(WriteStationSetup(store, st).ok());
        QCOMPARE(StationRegisterTypeByName(store, S("LAKE1")), index);
        return;
    }
    TComSetup port = DefaultComPort(S("COM7"));
    if (which == u"type")
        port.PortType = quint8(index);
    else
        port.ComProtocol = quint8(index);
    QVERIFY(WriteComSetup(store, port).ok());
    if (which == u"type")
        QCOMPARE(PortTypeByName(store, S("COM7")), index);
    else
        QCOMPARE(PortProtocolByName(store, S("COM7")), index);
}

// The same value and flag reads run over the real SetupStore, where they are answered from the
// written records.
void TestParams::valuesOverTheStore() {
    SetupStore store(kHome);
    TSensorSetup se = DefaultSensor(S("LAKE1"), S("STAGE"));
    se.Enabled = false;
    se.IsText = true;
    se.RoundoffTime = 300;
    QVERIFY(WriteStationSetup(store, DefaultStation(S("LAKE1"))).ok());
    QVERIFY(WriteSensorSetup(store, se).ok());
    // Both the key "Enable" and "Enabled" read the record's Enabled field.
    QCOMPARE(ReadSetupFlag(store, S("Sensor"), S("LAKE1"), S("STAGE"), true, S("Enable")), false);
    QCOMPARE(ReadSetupFlag(store, S("Sensor"), S("LAKE1"), S("STAGE"), true, S("Enabled")), false);
    QCOMPARE(ReadSetupFlag(store, S("Sensor"), S("LAKE1"), S("STAGE"), false, S("IsText")), true);
    // RoundoffTime 300 reads back as a time text: 300 seconds is 5 minutes, hence "00:05:00".
    QCOMPARE(ReadSetupValue(store, S("Sensor"), S("LAKE1"), S("STAGE"), S("x"), S("RoundOffTime")),
             S("00:05:00"));
    QCOMPARE(ReadSetupValue(store, S("Sensor"), S("LAKE1"), S("NOPE"), S("dflt"), S("RightDigits")),
             S("dflt"));
    // A value set by key path shows in the record.
    QVERIFY(WriteSetupValue(store, KeyPath(S("Sensor"), S("LAKE1"), S("STAGE"), S("Enable")), S("YES")));
    // Setting Enable by key path changes only that field. RoundoffTime keeps its 300.
    TSensorSetup back;
    QVERIFY(ReadSensorSetup(store, back, S("LAKE1"), S("STAGE")));
    QVERIFY(back.Enabled);
    QCOMPARE(back.RoundoffTime, 300);
    // Logging order values.
    QVERIFY(WriteLoggingOrder(store, S("LAKE1"), S("0"), S("STAGE")).ok());
    QCOMPARE(ReadLoggingIds(store, S("LAKE1")), QStringList{S("0")});
    QCOMPARE(ReadLoggingOrder(store, S("LAKE1"), S("0")).sensors, S("STAGE"));
    // A station without sensors answers "ERROR" for its sensor list.
    QVERIFY(WriteStationSetup(store, DefaultStation(S("EMPTY"))).ok());
    QCOMPARE(ReadSetupValue(store, S("Station"), S("EMPTY"), QString(), S("none"), S("Sensors")), S("none"));
    // A missing record reads as its defaults.
    TComSetup port;
    // A port never written makes the read fail, and the record passed in is left holding the
    // defaults for COM9.
    QVERIFY(!ReadComSetup(store, port, S("COM9")));
    QCOMPARE(port, DefaultComPort(S("COM9")));
}

QTEST_GUILESS_MAIN(TestParams)
#include "tst_params.moc"
