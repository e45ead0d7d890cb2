/*
 * A contract test suite that runs against any server implementation of IQVSetupCom built by a
 * caller-supplied factory. run() stores the factory in g_make and hands a SetupContractTest to
 * QTest, and each slot calls fresh() so that no test sees another's data. Helpers in the anonymous
 * namespace map a kind name to the matching Get and Put calls, key-path section and default record
 * type, so the data-driven round-trip slots cover every record kind from kKinds. Distinct builds
 * records with every field moved off its default, and FirstDifference names the first field that
 * still differs. The remaining slots pin down key-path reads, where an unreadable path answers the
 * text "ERROR", along with cascading deletes and renames, index sections, all-or-nothing batches,
 * templates, login and the refusal of bad input.
 */
#include "tests/contract/SetupContract.h"

#include "setup/SetupBatch.h"

#include "setup/Records.h"
#include "setup/Templates.h"
#include "util/QVEncrypt.h"

#include <QTest>

namespace qv::contract {

namespace {

// Set by run() before any slot executes; fresh() calls it once per test, so every slot starts from
// a new server.
Factory g_make;

// ---- Records with every field away from its default ----

template <class R>
R Distinct(const R& base, int salt) {
    // Copies base, then overwrites each field listed in R::fields() by its type, with i as the
    // 1-based field position. With salt 1, a QString third field becomes "v1_3", a quint16 becomes
    // 100+3+1 = 104 and a qint32 becomes 500000+21+1 = 500022. A bool is flipped, and a quint8
    // goes to 2 if it was 1 and to 1 otherwise, so it never equals its base. Any other type takes
    // the float branch, i + 0.25. The salt keeps the records of different slots apart: 1 for the
    // round trip, 2 for SetValue.
    R r = base;
    int i = 0;
    for (const auto& f : R::fields()) {
        ++i;
        // f.member holds a pointer to member, and visiting it lets one generic lambda handle each
        // field type.
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(r.*mp)>;
                // r.*mp yields a reference, so remove_cvref_t is needed before comparing against
                // plain types; otherwise no branch but the float one would match.
                if constexpr (std::is_same_v<T, QString>)
                    r.*mp = QStringLiteral("v%1_%2").arg(salt).arg(i);
                else if constexpr (std::is_same_v<T, bool>)
                    r.*mp = !(r.*mp);
                else if constexpr (std::is_same_v<T, quint8>)
                    r.*mp = quint8(r.*mp == 1 ? 2 : 1);
                else if constexpr (std::is_same_v<T, quint16>)
                    r.*mp = quint16(100 + i + salt);
                else if constexpr (std::is_same_v<T, qint32>)
                    r.*mp = 500000 + i * 7 + salt;
                else
                    r.*mp = float(i) + 0.25f;
            },
            f.member);
    }
    return r;
}

// Builds the failure message for record comparisons. It compares the fields' FieldText forms in
// field order and returns "name: a != b" for the first mismatch, or an empty string when every
// text agrees.
template <class R>
QString FirstDifference(const R& a, const R& b) {
    const auto& fields = R::fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (FieldText(a, int(i)) != FieldText(b, int(i)))
            return QStringLiteral("%1: %2 != %3")
                .arg(QLatin1StringView(fields[i].name), FieldText(a, int(i)), FieldText(b, int(i)));
    }
    return QString();
}

// Turns a call result into a record. A failed call logs its error, and an array that FromArray
// rejects logs "bad array". Either way the value-initialised R comes back, so the caller's
// comparison fails with a field-level message instead of the slot stopping here.
template <class R>
R Read(const Result<QVariant>& v) {
    R r{};
    if (!v.ok() || !FromArray(v.value(), r))
        qWarning("record read failed: %s", qPrintable(v.ok() ? QStringLiteral("bad array") : v.error()));
    return r;
}

// Evaluates expr once into _s, so the server call is not repeated just to build the message. On
// failure QVERIFY2 records it and returns from the enclosing function; inside a WithRecord lambda
// that is the lambda. The do/while(0) keeps the macro a single statement after an unbraced if.
#define CHECK_OK(expr)                                                                             \
    do {                                                                                           \
        const auto _s = (expr);                                                                    \
        QVERIFY2(_s.ok(), qPrintable(_s.error()));                                                 \
    } while (0)

// A refused call becomes "<call failed: ...>", which can never equal an expected value. The
// server's "ERROR" answer for an unreadable path arrives as a successful call and passes through
// as it stands.
QString Value(IQVSetupCom& s, const QString& path) {
    Result<QString> r = s.GetValue(path);
    return r.ok() ? r.value() : QStringLiteral("<call failed: %1>").arg(r.error());
}

// The identifiers ST1, SE1, GOESTimed, COM7, poll group 3 and store group 2 must match those in
// PutRecord, SectionOf and WithRecord, or a round trip would read a different item than it wrote.
QVariant RecordOf(IQVSetupCom& s, const char* kind) {
    const QString k = QString::fromLatin1(kind);
    // Starts as an error so that an unlisted kind falls through to the null QVariant, just as a
    // refused call does.
    Result<QVariant> r = Error{QStringLiteral("unknown kind")};
    if (k == u"station") r = s.GetStationSetup(QStringLiteral("ST1"));
    else if (k == u"sensor") r = s.GetSensorSetup(QStringLiteral("ST1"), QStringLiteral("SE1"));
    else if (k == u"scheme") r = s.GetSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("ST1"), QStringLiteral("SE1"));
    else if (k == u"port") r = s.GetComSetup(QStringLiteral("COM7"));
    else if (k == u"pollgroup") r = s.GetPollGroupSetup(QStringLiteral("3"));
    else if (k == u"storegroup") r = s.GetDataStoreGroupSetup(QStringLiteral("2"));
    else if (k == u"general") r = s.GetGeneralSetup();
    else if (k == u"rtu") r = s.GetRTUServerSetup();
    else if (k == u"dataserver") r = s.GetDataServerSetup();
    else if (k == u"decoder") r = s.GetDecoderSetup();
    else if (k == u"mux") r = s.GetMuxSetup(QString());
    else if (k == u"dds") r = s.GetDDSSetup();
    else if (k == u"link") r = s.GetLinkSetup();
    return r.ok() ? r.value() : QVariant();
}

// Writes to the same items RecordOf reads. An unlisted kind returns an error Status, which makes
// CHECK_OK fail instead of passing silently.
Status PutRecord(IQVSetupCom& s, const char* kind, const QVariant& rec) {
    const QString k = QString::fromLatin1(kind);
    if (k == u"station") return s.PutStationSetup(QStringLiteral("ST1"), rec);
    if (k == u"sensor") return s.PutSensorSetup(QStringLiteral("ST1"), QStringLiteral("SE1"), rec);
    if (k == u"scheme") return s.PutSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("ST1"), QStringLiteral("SE1"), rec);
    if (k == u"port") return s.PutComSetup(QStringLiteral("COM7"), rec);
    if (k == u"pollgroup") return s.PutPollGroupSetup(QStringLiteral("3"), rec);
    if (k == u"storegroup") return s.PutDataStoreGroupSetup(QStringLiteral("2"), rec);
    if (k == u"general") return s.PutGeneralSetup(rec);
    if (k == u"rtu") return s.PutRTUServerSetup(rec);
    if (k == u"dataserver") return s.PutDataServerSetup(rec);
    if (k == u"decoder") return s.PutDecoderSetup(rec);
    if (k == u"mux") return s.PutMuxSetup(QString(), rec);
    if (k == u"dds") return s.PutDDSSetup(rec);
    if (k == u"link") return s.PutLinkSetup(rec);
    return Error{QStringLiteral("unknown kind")};
}

// The key-path section of each kind's item; slots build paths as section + "," + key, such as
// "Sensor:ST1:SE1,Enabled". QHash::value gives an empty string for an unlisted kind, and the table
// is static, so it is built once.
QString SectionOf(const char* kind) {
    static const QHash<QString, QString> m = {
        {QStringLiteral("station"), QStringLiteral("Station:ST1")},
        {QStringLiteral("sensor"), QStringLiteral("Sensor:ST1:SE1")},
        {QStringLiteral("scheme"), QStringLiteral("GOESTimed:ST1:SE1")},
        {QStringLiteral("port"), QStringLiteral("COM7")},
        {QStringLiteral("pollgroup"), QStringLiteral("PollGroup:3")},
        {QStringLiteral("storegroup"), QStringLiteral("DataStoreGroup:2")},
        {QStringLiteral("general"), QStringLiteral("General")},
        {QStringLiteral("rtu"), QStringLiteral("RTUServer")},
        {QStringLiteral("dataserver"), QStringLiteral("DataServer")},
        {QStringLiteral("decoder"), QStringLiteral("Decoder")},
        {QStringLiteral("mux"), QStringLiteral("MUX")},
        {QStringLiteral("dds"), QStringLiteral("DDS")},
        {QStringLiteral("link"), QStringLiteral("Link")},
    };
    return m.value(QString::fromLatin1(kind));
}

// Runs `f` with the record type that `kind` names.
template <class F>
void WithRecord(const char* kind, F&& f) {
    // Each branch passes a different record type, so f must be a generic lambda, and its parameter
    // type decides R inside it. An unlisted kind calls nothing.
    const QString k = QString::fromLatin1(kind);
    if (k == u"station") f(DefaultStation(QStringLiteral("ST1")));
    else if (k == u"sensor") f(DefaultSensor(QStringLiteral("ST1"), QStringLiteral("SE1")));
    else if (k == u"scheme") f(DefaultSensorDecode(QStringLiteral("GOESTimed"), QStringLiteral("ST1"), QStringLiteral("SE1")));
    else if (k == u"port") f(DefaultComPort(QStringLiteral("COM7")));
    else if (k == u"pollgroup") f(DefaultPollGroup(QStringLiteral("3"), QString()));
    else if (k == u"storegroup") f(DefaultDataStoreGroup(QStringLiteral("2"), QStringLiteral("/tmp/")));
    else if (k == u"general") f(DefaultGeneral(QStringLiteral("/tmp/")));
    else if (k == u"rtu") f(DefaultRtuServer(QStringLiteral("/tmp/")));
    else if (k == u"dataserver") f(DefaultDataServer());
    else if (k == u"decoder") f(DefaultDecoder(QStringLiteral("/tmp/")));
    else if (k == u"mux") f(DefaultMux(QString(), QStringLiteral("/tmp/")));
    else if (k == u"dds") f(DefaultDds());
    else if (k == u"link") f(DefaultLink(QStringLiteral("/tmp/")));
}

// Thirteen kinds, each a data row of both round-trip slots. A name added here needs a branch in
// RecordOf, PutRecord, SectionOf and WithRecord.
const char* const kKinds[] = {"station", "sensor", "scheme", "port", "pollgroup", "storegroup",
                              "general", "rtu", "dataserver", "decoder", "mux", "dds", "link"};

TStationSetup Station(const QString& name) {
    return DefaultStation(name);
}

// Put calls take a record as the QVariant-wrapped list that ToArray produces. The auto parameter
// makes this a function template.
QVariant Arr(const auto& rec) {
    return QVariant(ToArray(rec));
}

} // namespace

// QTest runs each private slot as a test, and a slot with a _data suffix supplies the rows of the
// slot of the same name.
class SetupContractTest : public QObject {
    Q_OBJECT

    std::unique_ptr<IQVSetupCom> fresh() {
        // qFatal ends the whole run when the factory yields no server, since no slot can do
        // anything without one.
        auto s = g_make();
        if (!s)
            qFatal("the server factory gave no server");
        return s;
    }

private slots:
    // Each row is named after its kind, so a failure report shows which record broke.
    void recordsRoundTrip_data() {
        QTest::addColumn<QByteArray>("kind");
        for (const char* k : kKinds)
            QTest::newRow(k) << QByteArray(k);
    }
    // Put -> Get gives the record back; GetValue reads every field in its text form.
    void recordsRoundTrip() {
        QFETCH(QByteArray, kind);
        auto s = fresh();
        WithRecord(kind.constData(), [&](auto def) {
            using R = decltype(def);
            R want = Distinct(def, 1);
            if constexpr (std::is_same_v<R, TGeneralSetup>) {
                // The server reports the settings file it serves.
                want.IniFileName = Read<TGeneralSetup>(s->GetGeneralSetup()).IniFileName;
            }
            CHECK_OK(PutRecord(*s, kind.constData(), Arr(want)));
            // RecordOf already folds a failed call into a null QVariant; wrapping it in a Result
            // again lets Read be reused, and a null value reads as "bad array".
            const R got = Read<R>(Result<QVariant>(RecordOf(*s, kind.constData())));
            QVERIFY2(got == want, qPrintable(FirstDifference(got, want)));
            const QString section = SectionOf(kind.constData());
            const auto& fields = R::fields();
            for (size_t i = 0; i < fields.size(); ++i) {
                // fields[i].key is the key-path name, while fields[i].name only labels messages in
                // FirstDifference.
                const QString path = section + u',' + QLatin1StringView(fields[i].key);
                QCOMPARE(Value(*s, path), FieldText(want, int(i)));
                auto exists = s->KeyExists(path);
                QVERIFY(exists.ok() && exists.value());
            }
        });
    }

    // Uses the same thirteen kinds as the round trip.
    void setValueReachesRecord_data() { recordsRoundTrip_data(); }
    // Every field set through SetValue shows in the record.
    void setValueReachesRecord() {
        QFETCH(QByteArray, kind);
        auto s = fresh();
        WithRecord(kind.constData(), [&](auto def) {
            using R = decltype(def);
            CHECK_OK(PutRecord(*s, kind.constData(), Arr(def)));
            R want = Distinct(def, 2);
            // The same IniFileName exception as in the round trip, or that field would differ.
            if constexpr (std::is_same_v<R, TGeneralSetup>)
                want.IniFileName = Read<TGeneralSetup>(s->GetGeneralSetup()).IniFileName;
            const QString section = SectionOf(kind.constData());
            const auto& fields = R::fields();
            // Each SetValue is checked in field order, so the first refused key stops the lambda
            // at that field.
            for (size_t i = 0; i < fields.size(); ++i)
                CHECK_OK(s->SetValue(section + u',' + QLatin1StringView(fields[i].key),
                                     FieldText(want, int(i))));
            const R got = Read<R>(Result<QVariant>(RecordOf(*s, kind.constData())));
            QVERIFY2(got == want, qPrintable(FirstDifference(got, want)));
        });
    }

    // "Enable" and "Enabled" name the same sensor key. Section, key, station and sensor names
    // match whatever their case, and the flag reads as "YES" or "NO".
    void keysIgnoreCaseAndEnableReachesEnabled() {
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST1"), Arr(Station(QStringLiteral("ST1")))));
        CHECK_OK(s->PutSensorSetup(QStringLiteral("ST1"), QStringLiteral("SE1"),
                                   Arr(DefaultSensor(QStringLiteral("ST1"), QStringLiteral("SE1")))));
        // A default sensor starts enabled.
        QCOMPARE(Value(*s, QStringLiteral("Sensor:ST1:SE1,Enabled")), QStringLiteral("YES"));
        CHECK_OK(s->SetValue(QStringLiteral("Sensor:ST1:SE1,Enable"), QStringLiteral("NO")));
        QCOMPARE(Value(*s, QStringLiteral("Sensor:ST1:SE1,Enabled")), QStringLiteral("NO"));
        QCOMPARE(Value(*s, QStringLiteral("sensor:st1:se1,ENABLE")), QStringLiteral("NO"));
        // The lower-case station and sensor names still find the record written as ST1 and SE1.
        const auto rec = Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("st1"), QStringLiteral("se1")));
        QCOMPARE(rec.Enabled, false);
        CHECK_OK(s->SetValue(QStringLiteral("SENSOR:ST1:SE1,enabled"), QStringLiteral("YES")));
        QCOMPARE(Value(*s, QStringLiteral("Sensor:ST1:SE1,Enable")), QStringLiteral("YES"));
    }

    // A Get or summary call for an item that was never put succeeds with a null QVariant. The
    // General and Mux records exist on a fresh server.
    void missingRecordsAreNull() {
        auto s = fresh();
        QVERIFY(s->GetStationSetup(QStringLiteral("NOPE")).value().isNull());
        QVERIFY(s->GetSensorSetup(QStringLiteral("NOPE"), QStringLiteral("X")).value().isNull());
        QVERIFY(s->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("NOPE"), QStringLiteral("X")).value().isNull());
        QVERIFY(s->GetComSetup(QStringLiteral("COM99")).value().isNull());
        QVERIFY(s->GetPollGroupSetup(QStringLiteral("42")).value().isNull());
        QVERIFY(s->GetDataStoreGroupSetup(QStringLiteral("4")).value().isNull());
        QVERIFY(s->GetStationSummary(QStringLiteral("Station:NOPE")).value().isNull());
        QVERIFY(s->GetComPortSummary(QStringLiteral("COM99")).value().isNull());
        // The application records always exist.
        QVERIFY(!s->GetGeneralSetup().value().isNull());
        QVERIFY(!s->GetMuxSetup(QString()).value().isNull());
    }

    // Each row names a path that must read "ERROR" once station ST1 and LOGINFO:ST1 key 0 exist.
    // Several rows sit beside an item that does exist, so only the missing part makes them
    // unreadable.
    void unreadableValues_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing station") << QStringLiteral("Station:NOPE,UnitId");
        QTest::newRow("unknown key") << QStringLiteral("Station:ST1,NoSuchKey");
        QTest::newRow("missing free section") << QStringLiteral("LOGINFO:NOPE,0");
        QTest::newRow("missing key in free section") << QStringLiteral("LOGINFO:ST1,7");
        QTest::newRow("no key") << QStringLiteral("General");
        // A station with no sensors reads "ERROR" for its Sensors key, not an empty string.
        QTest::newRow("empty sensor list") << QStringLiteral("Station:ST1,Sensors");
        // "*" on an index section with no entries reads "ERROR".
        QTest::newRow("unused index") << QStringLiteral("SATID,*");
        QTest::newRow("missing general key") << QStringLiteral("General,Nothing");
    }
    void unreadableValues() {
        QFETCH(QString, path);
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST1"), Arr(Station(QStringLiteral("ST1")))));
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:ST1"), QStringLiteral("0"), QStringLiteral("A,B")));
        QCOMPARE(Value(*s, path), QStringLiteral("ERROR"));
        // (A path without a key asks whether the section exists.)
        if (path != u"SATID,*" && path != u"General") {
            auto e = s->KeyExists(path);
            QVERIFY(e.ok());
            QVERIFY(!e.value());
        }
    }

    // "ERROR" stored as a value reads back as it stands.
    void storedErrorTextIsAValue() {
        auto s = fresh();
        // The lower-case text "error" stored in a free section comes back unchanged, so only a
        // missing value reads as the "ERROR" answer.
        CHECK_OK(s->WriteKey(QStringLiteral("Notes"), QStringLiteral("a"), QStringLiteral("error")));
        QCOMPARE(Value(*s, QStringLiteral("Notes,a")), QStringLiteral("error"));
    }

    // "*" as a key lists a section's key names, joined by commas in the order they were written.
    // DeleteKey with "*" removes the whole section, and a section whose last key goes disappears.
    // Removing a poll or store group section makes its record Get null, while General refuses the
    // deletion.
    void starListsAndDeletesSections() {
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST1"), Arr(Station(QStringLiteral("ST1")))));
        const QStringList keys = Value(*s, QStringLiteral("Station:ST1,*")).split(u',');
        // A station section lists exactly TStationSetup::kElements keys.
        QCOMPARE(keys.size(), TStationSetup::kElements);
        QVERIFY(keys.contains(QStringLiteral("UnitId")));
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:ST1"), QStringLiteral("0"), QStringLiteral("A,B")));
        CHECK_OK(s->SetValue(QStringLiteral("LOGINFO:ST1,1"), QStringLiteral("B")));
        // Keys 0 and 1 come out in the order they were written, joined by commas.
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST1,*")), QStringLiteral("0,1"));
        QCOMPARE(Value(*s, QStringLiteral("loginfo:st1,0")), QStringLiteral("A,B"));
        CHECK_OK(s->DeleteKey(QStringLiteral("LOGINFO:ST1"), QStringLiteral("0")));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST1,*")), QStringLiteral("1"));
        CHECK_OK(s->DeleteKey(QStringLiteral("LOGINFO:ST1"), QStringLiteral("*")));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST1,*")), QStringLiteral("ERROR"));
        QVERIFY(!s->KeyExists(QStringLiteral("LOGINFO:ST1")).value());
        // Deleting the last key leaves no empty section behind.
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:ST1"), QStringLiteral("5"), QString()));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST1,*")), QStringLiteral("5"));
        CHECK_OK(s->DeleteKey(QStringLiteral("LOGINFO:ST1"), QStringLiteral("5")));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST1,*")), QStringLiteral("ERROR"));

        CHECK_OK(s->PutPollGroupSetup(QStringLiteral("4"), Arr(DefaultPollGroup(QStringLiteral("4"), QString()))));
        CHECK_OK(s->DeleteKey(QStringLiteral("PollGroup:4"), QStringLiteral("*")));
        QVERIFY(s->GetPollGroupSetup(QStringLiteral("4")).value().isNull());
        CHECK_OK(s->PutDataStoreGroupSetup(QStringLiteral("1"), Arr(DefaultDataStoreGroup(QStringLiteral("1"), QStringLiteral("/tmp/")))));
        CHECK_OK(s->DeleteKey(QStringLiteral("DataStoreGroup:1"), QStringLiteral("*")));
        QVERIFY(s->GetDataStoreGroupSetup(QStringLiteral("1")).value().isNull());
        // The application records cannot be deleted.
        QVERIFY(!s->DeleteKey(QStringLiteral("General"), QStringLiteral("*")).ok());
    }

    // The channel and demodulator tables are listed under "-CHANNEL" and "-DEMOD".
    void tableKeyLists() {
        // Both pseudo-sections read "ERROR" on a fresh server, because the tables are still empty.
        auto s = fresh();
        QCOMPARE(Value(*s, QStringLiteral("-CHANNEL,*")), QStringLiteral("ERROR"));
        QCOMPARE(Value(*s, QStringLiteral("-DEMOD,*")), QStringLiteral("ERROR"));
        // SetValue and WriteKey both add table rows, and keys keep their text as written, so "017"
        // stays "017" and is not shortened to 17.
        CHECK_OK(s->SetValue(QStringLiteral("Channel,017"), QStringLiteral("GOESRandom")));
        CHECK_OK(s->WriteKey(QStringLiteral("Channel"), QStringLiteral("45"), QStringLiteral("GOESTIMED")));
        CHECK_OK(s->SetValue(QStringLiteral("DEMOD,03"), QStringLiteral("017,E,0300,25")));
        QCOMPARE(Value(*s, QStringLiteral("-CHANNEL,*")), QStringLiteral("017,45"));
        // The pseudo-section name also matches whatever its case.
        QCOMPARE(Value(*s, QStringLiteral("-channel,*")), QStringLiteral("017,45"));
        QCOMPARE(Value(*s, QStringLiteral("-DEMOD,*")), QStringLiteral("03"));
        QCOMPARE(Value(*s, QStringLiteral("-DEMOD,03")), QStringLiteral("017,E,0300,25"));
        QVERIFY(s->KeyExists(QStringLiteral("-CHANNEL,45")).value());
        CHECK_OK(s->DeleteKey(QStringLiteral("Channel"), QStringLiteral("45")));
        QCOMPARE(Value(*s, QStringLiteral("-CHANNEL,*")), QStringLiteral("017"));
    }

    // A batch applies every entry in order, or none of them.
    void batchesAreAllOrNothing_data() {
        // badAt is the 1-based position of the entry that must be refused.
        QTest::addColumn<int>("badAt"); // 0: no bad entry
        QTest::newRow("every entry good") << 0;
        // Entry 1 becomes a write to the QVSetupFile section, which the server must refuse, in
        // place of the delete of Channel 005.
        QTest::newRow("first entry refused") << 1;
        // The key "0=3" holds '=', which is refused the same way as in badValuesAreRefused.
        QTest::newRow("a key write refused") << 3;
        // A one-element list cannot read as a TDecoderSetup, so the Put is refused.
        QTest::newRow("the record refused") << 5;
    }
    // Channels 005 and 150 exist before the batch, which holds five entries: delete 005, write
    // 017, write DEMOD 03, overwrite 150, put the decoder. On failure, the error must contain
    // "Entry N of 5" and every check must find the state as it was before the batch. When badAt is
    // 1, the delete is not in the batch, so 005 staying proves nothing by itself; the other checks
    // still show that no later entry was applied.
    void batchesAreAllOrNothing() {
        QFETCH(int, badAt);
        auto s = fresh();
        CHECK_OK(s->SetValue(QStringLiteral("Channel,005"), QStringLiteral("GOESTimed")));
        CHECK_OK(s->SetValue(QStringLiteral("Channel,150"), QStringLiteral("GOESRandom")));
        TDecoderSetup d = DefaultDecoder(QStringLiteral("/tmp/"));
        d.Clients = QStringLiteral("NEW");
        QVariantList badRecord{QStringLiteral("short")};
        SetupBatch b;
        if (badAt == 1)
            b.writeKey(QStringLiteral("QVSetupFile"), QStringLiteral("Generation"), QStringLiteral("9"));
        else
            b.deleteKey(QStringLiteral("Channel"), QStringLiteral("005"));
        b.writeKey(QStringLiteral("Channel"), QStringLiteral("017"), QStringLiteral("GOESRandom"));
        b.writeKey(QStringLiteral("DEMOD"), badAt == 3 ? QStringLiteral("0=3") : QStringLiteral("03"),
                   QStringLiteral("017,E,0300,25"));
        b.writeKey(QStringLiteral("Channel"), QStringLiteral("150"), QStringLiteral("INTLRandom"));
        b.put(SetupOp::PutDecoderSetup, {badAt == 5 ? QVariant(badRecord) : Arr(d)});
        // ApplyBatch takes a raw pointer to the server that fresh() still owns.
        const Status st = ApplyBatch(s.get(), b);
        if (badAt == 0) {
            CHECK_OK(st);
            // 005 is gone, 150 keeps its place and 017 is appended after it.
            QCOMPARE(Value(*s, QStringLiteral("-CHANNEL,*")), QStringLiteral("150,017"));
            QCOMPARE(Value(*s, QStringLiteral("Channel,150")), QStringLiteral("INTLRandom"));
            QCOMPARE(Value(*s, QStringLiteral("DEMOD,03")), QStringLiteral("017,E,0300,25"));
            QCOMPARE(Value(*s, QStringLiteral("Decoder,Clients")), QStringLiteral("NEW"));
            return;
        }
        QVERIFY(!st.ok());
        QVERIFY2(st.error().contains(QStringLiteral("Entry %1 of 5").arg(badAt)), qPrintable(st.error()));
        QCOMPARE(Value(*s, QStringLiteral("-CHANNEL,*")), QStringLiteral("005,150"));
        QCOMPARE(Value(*s, QStringLiteral("Channel,150")), QStringLiteral("GOESRandom"));
        QCOMPARE(Value(*s, QStringLiteral("-DEMOD,*")), QStringLiteral("ERROR"));
        // Decoder Clients reads empty on a fresh server; after a refused batch it must still be
        // empty, not "NEW".
        QCOMPARE(Value(*s, QStringLiteral("Decoder,Clients")), QString());
    }

    // Index sections follow put, rename and delete; shared IDs move on.
    void indexSections() {
        auto s = fresh();
        TStationSetup a = Station(QStringLiteral("A"));
        a.SatelliteId = QStringLiteral("SAT1");
        a.UnitId = QStringLiteral("U1");
        a.SmsId = QStringLiteral("555");
        TStationSetup b = Station(QStringLiteral("B"));
        b.SatelliteId = QStringLiteral("SAT2");
        b.SmsId = QStringLiteral("555");
        b.ImeiId = QStringLiteral("IMEI9");
        b.MbDeviceId = QStringLiteral("17");
        CHECK_OK(s->PutStationSetup(QStringLiteral("A"), Arr(a)));
        CHECK_OK(s->PutStationSetup(QStringLiteral("B"), Arr(b)));
        QCOMPARE(Value(*s, QStringLiteral("SATID,*")), QStringLiteral("SAT1,SAT2"));
        // The index section name matches whatever its case.
        QCOMPARE(Value(*s, QStringLiteral("SatID,SAT2")), QStringLiteral("B"));
        QCOMPARE(Value(*s, QStringLiteral("UNITS,U1")), QStringLiteral("A"));
        // A was put first and keeps 555, even though B also has it.
        QCOMPARE(Value(*s, QStringLiteral("SMSID,555")), QStringLiteral("A"));
        QCOMPARE(Value(*s, QStringLiteral("IMEIID,IMEI9")), QStringLiteral("B"));
        QCOMPARE(Value(*s, QStringLiteral("MBDEVID,17")), QStringLiteral("B"));

        // A changed ID leaves the old entry.
        a.SatelliteId = QStringLiteral("SAT3");
        CHECK_OK(s->PutStationSetup(QStringLiteral("A"), Arr(a)));
        // A's change to SAT3 removes SAT1, so the list holds SAT2 and SAT3.
        QCOMPARE(Value(*s, QStringLiteral("SATID,*")), QStringLiteral("SAT2,SAT3"));
        // Through the key-path view as well.
        CHECK_OK(s->SetValue(QStringLiteral("Station:A,SatelliteId"), QStringLiteral("SAT4")));
        QCOMPARE(Value(*s, QStringLiteral("SATID,SAT4")), QStringLiteral("A"));
        QCOMPARE(Value(*s, QStringLiteral("SATID,SAT3")), QStringLiteral("ERROR"));

        // The shared SMS number moves to B when A goes.
        CHECK_OK(s->DeleteStation(QStringLiteral("A")));
        QCOMPARE(Value(*s, QStringLiteral("SMSID,555")), QStringLiteral("B"));
        // Once A is deleted no UNITS entry remains, so the section reads "ERROR".
        QCOMPARE(Value(*s, QStringLiteral("UNITS,*")), QStringLiteral("ERROR"));
        QCOMPARE(Value(*s, QStringLiteral("SATID,*")), QStringLiteral("SAT2"));

        CHECK_OK(s->RenameStation(QStringLiteral("B"), QStringLiteral("C")));
        QCOMPARE(Value(*s, QStringLiteral("SMSID,555")), QStringLiteral("C"));
        QCOMPARE(Value(*s, QStringLiteral("SATID,SAT2")), QStringLiteral("C"));
        QCOMPARE(Value(*s, QStringLiteral("MBDEVID,17")), QStringLiteral("C"));

        CHECK_OK(s->DeleteStation(QStringLiteral("C")));
        // Deleting the last station leaves every index section empty, so each one reads "ERROR".
        for (const char* sec : {"UNITS", "SATID", "SMSID", "IMEIID", "MBDEVID"})
            QCOMPARE(Value(*s, QLatin1StringView(sec) + QStringLiteral(",*")), QStringLiteral("ERROR"));
    }

    // General,Stations lists stations in the order they were put. A Put under "a" replaces station
    // "A" with no second entry, and the spelling "A" stays. A rename keeps the station's place in
    // the list, a delete removes it, and GetStationOverview follows the same list.
    void stationListFollowsStations() {
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("B"), Arr(Station(QStringLiteral("B")))));
        CHECK_OK(s->PutStationSetup(QStringLiteral("A"), Arr(Station(QStringLiteral("A")))));
        CHECK_OK(s->PutStationSetup(QStringLiteral("a"), Arr(Station(QStringLiteral("A")))));
        QCOMPARE(Value(*s, QStringLiteral("General,Stations")), QStringLiteral("B,A"));
        CHECK_OK(s->RenameStation(QStringLiteral("B"), QStringLiteral("D")));
        QCOMPARE(Value(*s, QStringLiteral("General,Stations")), QStringLiteral("D,A"));
        CHECK_OK(s->DeleteStation(QStringLiteral("D")));
        QCOMPARE(Value(*s, QStringLiteral("General,Stations")), QStringLiteral("A"));
        auto overview = s->GetStationOverview();
        QVERIFY(overview.ok());
        QCOMPARE(overview.value().size(), 1);
        QCOMPARE(overview.value().at(0).name, QStringLiteral("A"));
    }

    void overviewListsEachStationsSensors() {
        // Stations listing the same sensors, one after another and apart,
        // beside lists that differ only in case, quotes and blanks: each
        // station gets its own list as its record has it.
        auto s = fresh();
        // Station C's text mixes case, a quoted name holding a comma, blanks and an empty item.
        // The wanted list keeps the case, unquotes "S,3" as one name, trims the blanks and drops
        // the empty item. E's empty text gives an empty list, and F keeps its own order.
        const QList<std::pair<QString, QString>> lists{
            {QStringLiteral("A"), QStringLiteral("S1,S2")},
            {QStringLiteral("B"), QStringLiteral("S1,S2")},
            {QStringLiteral("C"), QStringLiteral("s1, \"S,3\" ,,S2")},
            {QStringLiteral("D"), QStringLiteral("S1,S2")},
            {QStringLiteral("E"), QString()},
            {QStringLiteral("F"), QStringLiteral("S2,S1")},
        };
        for (const auto& [name, sensors] : lists) {
            TStationSetup st = Station(name);
            st.SensorList = sensors;
            CHECK_OK(s->PutStationSetup(name, Arr(st)));
        }
        auto overview = s->GetStationOverview();
        QVERIFY2(overview.ok(), qPrintable(overview.error()));
        // There is one overview row per station, in the order the stations were put, each with a
        // non-null summary.
        QCOMPARE(overview->size(), lists.size());
        const QStringList s12{QStringLiteral("S1"), QStringLiteral("S2")};
        const QList<QStringList> want{s12, s12,
                                      {QStringLiteral("s1"), QStringLiteral("S,3"), QStringLiteral("S2")},
                                      s12, {}, {QStringLiteral("S2"), QStringLiteral("S1")}};
        for (qsizetype i = 0; i < lists.size(); ++i) {
            QCOMPARE(overview->at(i).name, lists[i].first);
            QCOMPARE(overview->at(i).sensors, want[i]);
            QVERIFY(!overview->at(i).summary.isNull());
        }
    }

    // Station ST has two sensors, each with schemes under GOESTimed and GOESRandom, plus a LOGINFO
    // entry. DeleteStation must remove all of them. A new station under the same name starts with
    // no sensors, so its Sensors key reads "ERROR".
    void deleteStationTakesEverything() {
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(Station(QStringLiteral("ST")))));
        for (const char* se : {"S1", "S2"}) {
            const QString n = QString::fromLatin1(se);
            CHECK_OK(s->PutSensorSetup(QStringLiteral("ST"), n, Arr(DefaultSensor(QStringLiteral("ST"), n))));
            for (const char* t : {"GOESTimed", "GOESRandom"})
                CHECK_OK(s->PutSensorDecodeSetup(QLatin1StringView(t), QStringLiteral("ST"), n,
                                                 Arr(DefaultSensorDecode(QLatin1StringView(t), QStringLiteral("ST"), n))));
        }
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:ST"), QStringLiteral("0"), QStringLiteral("S1,S2")));
        // Sensors lists the station's sensors in the order they were put.
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,Sensors")), QStringLiteral("S1,S2"));
        CHECK_OK(s->DeleteStation(QStringLiteral("ST")));
        QVERIFY(s->GetStationSetup(QStringLiteral("ST")).value().isNull());
        QVERIFY(s->GetSensorSetup(QStringLiteral("ST"), QStringLiteral("S1")).value().isNull());
        QVERIFY(s->GetSensorDecodeSetup(QStringLiteral("GOESRandom"), QStringLiteral("ST"), QStringLiteral("S2")).value().isNull());
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST,*")), QStringLiteral("ERROR"));
        // A new station of the same name starts clean.
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(Station(QStringLiteral("ST")))));
        QVERIFY(s->GetSensorSetup(QStringLiteral("ST"), QStringLiteral("S1")).value().isNull());
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,Sensors")), QStringLiteral("ERROR"));
    }

    // FLOW-1 and FLOW-2 exist only as scheme keys under both topics, with no sensor records of
    // their own. Deleting "flow", given in lower case, removes FLOW's record and FLOW's schemes
    // under every topic, strips FLOW from each LOGINFO list and from Sensors, and leaves LEVEL
    // untouched.
    void deleteSensorTakesSchemesAndLogging() {
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(Station(QStringLiteral("ST")))));
        for (const char* se : {"FLOW", "LEVEL"})
            CHECK_OK(s->PutSensorSetup(QStringLiteral("ST"), QLatin1StringView(se),
                                       Arr(DefaultSensor(QStringLiteral("ST"), QLatin1StringView(se)))));
        for (const char* t : {"GOESTimed", "ARGOS"}) {
            for (const char* key : {"FLOW", "FLOW-1", "FLOW-2", "LEVEL"})
                CHECK_OK(s->PutSensorDecodeSetup(QLatin1StringView(t), QStringLiteral("ST"), QLatin1StringView(key),
                                                 Arr(DefaultSensorDecode(QLatin1StringView(t), QStringLiteral("ST"), QLatin1StringView(key)))));
        }
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:ST"), QStringLiteral("0"), QStringLiteral("FLOW,LEVEL")));
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:ST"), QStringLiteral("1"), QStringLiteral("LEVEL,FLOW")));
        CHECK_OK(s->DeleteSensor(QStringLiteral("ST"), QStringLiteral("flow")));
        QVERIFY(s->GetSensorSetup(QStringLiteral("ST"), QStringLiteral("FLOW")).value().isNull());
        for (const char* t : {"GOESTimed", "ARGOS"}) {
            for (const char* key : {"FLOW", "FLOW-1", "FLOW-2"})
                QVERIFY(s->GetSensorDecodeSetup(QLatin1StringView(t), QStringLiteral("ST"), QLatin1StringView(key)).value().isNull());
            QVERIFY(!s->GetSensorDecodeSetup(QLatin1StringView(t), QStringLiteral("ST"), QStringLiteral("LEVEL")).value().isNull());
        }
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST,0")), QStringLiteral("LEVEL"));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:ST,1")), QStringLiteral("LEVEL"));
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,Sensors")), QStringLiteral("LEVEL"));
        // A later sensor of the same name inherits nothing.
        CHECK_OK(s->PutSensorSetup(QStringLiteral("ST"), QStringLiteral("FLOW"), Arr(DefaultSensor(QStringLiteral("ST"), QStringLiteral("FLOW")))));
        QVERIFY(s->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("ST"), QStringLiteral("FLOW-1")).value().isNull());
    }

    // OLD carries a satellite ID, is the template of USER, has a sensor with a two-link scheme
    // chain and a LOGINFO entry, and appears in a poll group and in General,DefaultStations.
    // RenameStation must refuse an existing target, a missing source and a name holding a comma.
    // It must then rewrite every one of those references to NEW.
    void renameStationMovesEverything() {
        auto s = fresh();
        TStationSetup st = Station(QStringLiteral("OLD"));
        st.SatelliteId = QStringLiteral("SAT1");
        CHECK_OK(s->PutStationSetup(QStringLiteral("OLD"), Arr(st)));
        CHECK_OK(s->PutStationSetup(QStringLiteral("USER"), Arr(Station(QStringLiteral("USER")))));
        CHECK_OK(s->AssignTemplate(QStringLiteral("USER"), QStringLiteral("OLD")));
        CHECK_OK(s->PutSensorSetup(QStringLiteral("OLD"), QStringLiteral("SE"), Arr(DefaultSensor(QStringLiteral("OLD"), QStringLiteral("SE")))));
        TSensorDecodeSetup sc = DefaultSensorDecode(QStringLiteral("GOESTimed"), QStringLiteral("OLD"), QStringLiteral("SE"));
        sc.More = QStringLiteral("GOESTimed:OLD:SE-1");
        CHECK_OK(s->PutSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("OLD"), QStringLiteral("SE"), Arr(sc)));
        CHECK_OK(s->WriteKey(QStringLiteral("LOGINFO:OLD"), QStringLiteral("0"), QStringLiteral("SE")));
        TPollGroupSetup pg = DefaultPollGroup(QStringLiteral("1"), QString());
        pg.StationList = QStringLiteral("USER,OLD");
        CHECK_OK(s->PutPollGroupSetup(QStringLiteral("1"), Arr(pg)));
        CHECK_OK(s->SetValue(QStringLiteral("General,DefaultStations"), QStringLiteral("OLD")));

        QVERIFY(!s->RenameStation(QStringLiteral("OLD"), QStringLiteral("USER")).ok());
        QVERIFY(!s->RenameStation(QStringLiteral("NOPE"), QStringLiteral("X")).ok());
        QVERIFY(!s->RenameStation(QStringLiteral("OLD"), QStringLiteral("A,B")).ok());
        CHECK_OK(s->RenameStation(QStringLiteral("OLD"), QStringLiteral("NEW")));

        QVERIFY(s->GetStationSetup(QStringLiteral("OLD")).value().isNull());
        QCOMPARE(Read<TStationSetup>(s->GetStationSetup(QStringLiteral("NEW"))).StationId, QStringLiteral("NEW"));
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("NEW"), QStringLiteral("SE"))).StationId, QStringLiteral("NEW"));
        const auto moved = Read<TSensorDecodeSetup>(s->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("NEW"), QStringLiteral("SE")));
        QCOMPARE(moved.Station, QStringLiteral("NEW"));
        // The More link is rewritten by replacing only its station part.
        QCOMPARE(moved.More, QStringLiteral("GOESTimed:NEW:SE-1"));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:NEW,0")), QStringLiteral("SE"));
        QCOMPARE(Value(*s, QStringLiteral("LOGINFO:OLD,*")), QStringLiteral("ERROR"));
        QCOMPARE(Value(*s, QStringLiteral("SATID,SAT1")), QStringLiteral("NEW"));
        QCOMPARE(Value(*s, QStringLiteral("PollGroup:1,StationList")), QStringLiteral("USER,NEW"));
        // A template reference has the form "STATION:" followed by the station name.
        QCOMPARE(Value(*s, QStringLiteral("Station:USER,TemplateName")), QStringLiteral("STATION:NEW"));
        QCOMPARE(Value(*s, QStringLiteral("General,DefaultStations")), QStringLiteral("NEW"));
        // NEW keeps the first place that OLD held in General,Stations.
        QCOMPARE(Value(*s, QStringLiteral("General,Stations")), QStringLiteral("NEW,USER"));
    }

    // RenameComPort refuses an existing target and a missing source, and matches the source
    // whatever its case. It rewrites the RTUServer and station port lists in place and keeps their
    // order. The port's section is named after the port, so "COM1,PortName" reads "ERROR" after
    // the rename, and DeleteComPort removes the port from the RTUServer list.
    void portsRenameAndDelete() {
        auto s = fresh();
        CHECK_OK(s->PutComSetup(QStringLiteral("COM1"), Arr(DefaultComPort(QStringLiteral("COM1")))));
        CHECK_OK(s->PutComSetup(QStringLiteral("COM2"), Arr(DefaultComPort(QStringLiteral("COM2")))));
        CHECK_OK(s->SetValue(QStringLiteral("RTUServer,ComPorts"), QStringLiteral("COM1,COM2")));
        TStationSetup st = Station(QStringLiteral("ST"));
        st.ComPortList = QStringLiteral("COM2,COM1");
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(st)));
        QCOMPARE(Value(*s, QStringLiteral("COM1,PortName")), QStringLiteral("COM1"));

        QVERIFY(!s->RenameComPort(QStringLiteral("COM1"), QStringLiteral("COM2")).ok());
        QVERIFY(!s->RenameComPort(QStringLiteral("COM5"), QStringLiteral("COM6")).ok());
        CHECK_OK(s->RenameComPort(QStringLiteral("com1"), QStringLiteral("COM9")));
        QVERIFY(s->GetComSetup(QStringLiteral("COM1")).value().isNull());
        QCOMPARE(Read<TComSetup>(s->GetComSetup(QStringLiteral("COM9"))).PortName, QStringLiteral("COM9"));
        QCOMPARE(Value(*s, QStringLiteral("RTUServer,ComPorts")), QStringLiteral("COM9,COM2"));
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,ComPortList")), QStringLiteral("COM2,COM9"));
        QCOMPARE(Value(*s, QStringLiteral("COM1,PortName")), QStringLiteral("ERROR"));

        CHECK_OK(s->DeleteComPort(QStringLiteral("COM2")));
        QVERIFY(s->GetComSetup(QStringLiteral("COM2")).value().isNull());
        QCOMPARE(Value(*s, QStringLiteral("RTUServer,ComPorts")), QStringLiteral("COM9"));
    }

    // Summary rows are lists of fixed length: five cells for stations, ports, store groups and the
    // mux, seven for poll groups. The first cell repeats the requested item. The checked cells are
    // a station's port list at index 2 and its enabled flag at index 4, a port's baud rate as text
    // at index 3, and a poll group's description at index 4.
    void summaryRows() {
        auto s = fresh();
        TStationSetup st = Station(QStringLiteral("ST"));
        st.Enabled = false;
        st.ComPortList = QStringLiteral("COM1");
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(st)));
        QVariantList row = s->GetStationSummary(QStringLiteral("Station:ST")).value().toList();
        QCOMPARE(row.size(), 5);
        QCOMPARE(row.at(0).toString(), QStringLiteral("Station:ST"));
        QCOMPARE(row.at(2).toString(), QStringLiteral("COM1"));
        QCOMPARE(row.at(4).toBool(), false);

        TComSetup port = DefaultComPort(QStringLiteral("COM1"));
        port.BaudRate = 19200;
        CHECK_OK(s->PutComSetup(QStringLiteral("COM1"), Arr(port)));
        row = s->GetComPortSummary(QStringLiteral("COM1")).value().toList();
        QCOMPARE(row.size(), 5);
        QCOMPARE(row.at(0).toString(), QStringLiteral("COM1"));
        QCOMPARE(row.at(3).toString(), QStringLiteral("19200"));

        TPollGroupSetup pg = DefaultPollGroup(QStringLiteral("7"), QString());
        pg.Description = QStringLiteral("Morning");
        CHECK_OK(s->PutPollGroupSetup(QStringLiteral("7"), Arr(pg)));
        row = s->GetPollGroupSummary(QStringLiteral("PollGroup:7")).value().toList();
        QCOMPARE(row.size(), 7);
        QCOMPARE(row.at(0).toString(), QStringLiteral("PollGroup:7"));
        QCOMPARE(row.at(4).toString(), QStringLiteral("Morning"));

        CHECK_OK(s->PutDataStoreGroupSetup(QStringLiteral("2"), Arr(DefaultDataStoreGroup(QStringLiteral("2"), QStringLiteral("/tmp/")))));
        row = s->GetDataStoreGroupSummary(QStringLiteral("DataStoreGroup:2")).value().toList();
        QCOMPARE(row.size(), 5);
        QCOMPARE(row.at(0).toString(), QStringLiteral("DataStoreGroup:2"));

        // The mux summary, asked for with an empty name, shows "NONE" in its first cell.
        row = s->GetMuxPortSummary(QString()).value().toList();
        QCOMPARE(row.size(), 5);
        QCOMPARE(row.at(0).toString(), QStringLiteral("NONE"));
    }

    // Items the explorer has just added and not yet saved answer a row of
    // defaults, so the node can be added; other missing items answer null.
    void summaryRowsOfNewItems_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("row");
        // The placeholder name of a new station matches whatever its case.
        QTest::newRow("new station") << "station" << "Station:New Station" << true;
        QTest::newRow("new station, case") << "station" << "Station:NEW STATION" << true;
        QTest::newRow("missing station") << "station" << "Station:Other" << false;
        QTest::newRow("new port") << "port" << "New COM" << true;
        QTest::newRow("missing port") << "port" << "COM44" << false;
        QTest::newRow("new poll group") << "pollgroup" << "PollGroup:3" << true;
        // The rows bound the accepted numbers: poll group 99 answers a row and 100 does not; store
        // group 5 answers and 6 does not.
        QTest::newRow("poll group 99") << "pollgroup" << "PollGroup:99" << true;
        QTest::newRow("poll group 100") << "pollgroup" << "PollGroup:100" << false;
        QTest::newRow("poll group not a number") << "pollgroup" << "PollGroup:X" << false;
        QTest::newRow("new store group") << "storegroup" << "DataStoreGroup:5" << true;
        QTest::newRow("store group 6") << "storegroup" << "DataStoreGroup:6" << false;
    }
    void summaryRowsOfNewItems() {
        QFETCH(QString, op);
        QFETCH(QString, request);
        QFETCH(bool, row);
        auto s = fresh();
        Result<QVariant> r = QVariant();
        if (op == u"station") r = s->GetStationSummary(request);
        else if (op == u"port") r = s->GetComPortSummary(request);
        else if (op == u"pollgroup") r = s->GetPollGroupSummary(request);
        else r = s->GetDataStoreGroupSummary(request);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(!r.value().isNull(), row);
        if (row) {
            // The name is the text after the first colon. With no colon, indexOf gives -1 and
            // mid(0) keeps the whole request, so "New COM" stays as it is.
            const QString name = request.mid(request.indexOf(u':') + 1);
            QVERIFY(r.value().toList().at(0).toString().endsWith(name));
        }
    }

    // TPL is the template, ST has a sensor B of its own, and OTHER will follow TPL later.
    // AssignTemplate copies only the template sensors ST lacks, tagged with "SENSOR:TPL:name", and
    // copies their scheme chains with the station part of each More link rewritten.
    // UnassignTemplate removes exactly those copies and leaves ST's own B.
    void templates() {
        auto s = fresh();
        const QString T = QStringLiteral("TPL"), X = QStringLiteral("ST");
        for (const QString& n : {T, X, QStringLiteral("OTHER")})
            CHECK_OK(s->PutStationSetup(n, Arr(Station(n))));
        // The followers reported by GetTemplateFollowers below come out in this station order:
        // OTHER, then ST.
        CHECK_OK(s->SetValue(QStringLiteral("General,Stations"), QStringLiteral("OTHER,ST,TPL")));
        auto sensor = [&](const QString& st, const QString& se, const QString& units) {
            TSensorSetup r = DefaultSensor(st, se);
            r.Units = units;
            return s->PutSensorSetup(st, se, Arr(r));
        };
        auto scheme = [&](const QString& topic, const QString& st, const QString& key, const QString& more) {
            TSensorDecodeSetup d = DefaultSensorDecode(topic, st, key);
            d.More = more;
            return s->PutSensorDecodeSetup(topic, st, key, Arr(d));
        };
        // T: A with a chain of two in GOESTimed, B, C whose INTLRandom chain loops back.
        for (const char* se : {"A", "B", "C"})
            CHECK_OK(sensor(T, QString::fromLatin1(se), QStringLiteral("tpl")));
        CHECK_OK(scheme(QStringLiteral("GOESTimed"), T, QStringLiteral("A"), QStringLiteral("GOESTimed:TPL:A-1")));
        CHECK_OK(scheme(QStringLiteral("GOESTimed"), T, QStringLiteral("A-1"), QString()));
        CHECK_OK(scheme(QStringLiteral("INTLRandom"), T, QStringLiteral("C"), QStringLiteral("INTLRandom:TPL:C-1")));
        CHECK_OK(scheme(QStringLiteral("INTLRandom"), T, QStringLiteral("C-1"), QStringLiteral("INTLRandom:TPL:C")));
        // X has a sensor B of its own.
        CHECK_OK(sensor(X, QStringLiteral("B"), QStringLiteral("own")));

        CHECK_OK(s->AssignTemplate(X, T));
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,TemplateName")), QStringLiteral("STATION:TPL"));
        // ST's own B stays first, followed by the template's sensors that ST lacked, in the
        // template's order.
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,Sensors")), QStringLiteral("B,A,C"));
        const auto a = Read<TSensorSetup>(s->GetSensorSetup(X, QStringLiteral("A")));
        QCOMPARE(a.StationId, X);
        QCOMPARE(a.TemplateName, QStringLiteral("SENSOR:TPL:A"));
        QCOMPARE(a.Units, QStringLiteral("tpl"));
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(X, QStringLiteral("B"))).Units, QStringLiteral("own"));
        QVERIFY(Read<TSensorSetup>(s->GetSensorSetup(X, QStringLiteral("B"))).TemplateName.isEmpty());
        const auto first = Read<TSensorDecodeSetup>(s->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), X, QStringLiteral("A")));
        QCOMPARE(first.Station, X);
        QCOMPARE(first.More, QStringLiteral("GOESTimed:ST:A-1"));
        // The scheme's template reference carries the topic in upper case, while its More link
        // keeps "GOESTimed" as written.
        QCOMPARE(first.TemplateName, QStringLiteral("GOESTIMED:TPL:A"));
        QCOMPARE(Read<TSensorDecodeSetup>(s->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), X, QStringLiteral("A-1"))).TemplateName,
                 QStringLiteral("GOESTIMED:TPL:A-1"));
        // The looping chain is copied once and the walk ends.
        QCOMPARE(Read<TSensorDecodeSetup>(s->GetSensorDecodeSetup(QStringLiteral("INTLRandom"), X, QStringLiteral("C-1"))).More,
                 QStringLiteral("INTLRandom:ST:C"));
        // The template is unchanged.
        QCOMPARE(Value(*s, QStringLiteral("Station:TPL,Sensors")), QStringLiteral("A,B,C"));
        QVERIFY(Read<TSensorSetup>(s->GetSensorSetup(T, QStringLiteral("A"))).TemplateName.isEmpty());

        // The follower look-up, by name or by reference, case ignored.
        CHECK_OK(s->AssignTemplate(QStringLiteral("OTHER"), QStringLiteral("STATION:tpl")));
        for (const QString& t : {QStringLiteral("TPL"), QStringLiteral("station:tpl")}) {
            auto f = GetTemplateFollowers(*s, t);
            QVERIFY2(f.ok(), qPrintable(f.error()));
            QCOMPARE(f.value(), (QStringList{QStringLiteral("OTHER"), X}));
        }
        // A template nobody follows yields an empty list, not an error.
        QCOMPARE(GetTemplateFollowers(*s, QStringLiteral("NONE")).value(), QStringList());

        // Another template's name leaves the reference; the template's own copies go with it.
        CHECK_OK(s->UnassignTemplate(X, QStringLiteral("ELSE")));
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,TemplateName")), QStringLiteral("STATION:TPL"));
        CHECK_OK(s->UnassignTemplate(X, QStringLiteral("tpl")));
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,TemplateName")), QString());
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,Sensors")), QStringLiteral("B"));
        QVERIFY(s->GetSensorSetup(X, QStringLiteral("A")).value().isNull());
        QVERIFY(s->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), X, QStringLiteral("A-1")).value().isNull());
        QVERIFY(s->GetSensorDecodeSetup(QStringLiteral("INTLRandom"), X, QStringLiteral("C")).value().isNull());
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(X, QStringLiteral("B"))).Units, QStringLiteral("own"));
        QCOMPARE(GetTemplateFollowers(*s, T).value(), QStringList{QStringLiteral("OTHER")});

        // Refusals: a missing station or template, a station following itself.
        QVERIFY(!s->AssignTemplate(QStringLiteral("NOPE"), T).ok());
        QVERIFY(!s->AssignTemplate(X, QStringLiteral("NOPE")).ok());
        QVERIFY(!s->AssignTemplate(T, T).ok());
        QVERIFY(!s->UnassignTemplate(QStringLiteral("NOPE"), T).ok());
    }

    // Passing a template sensor on, in one change and call by call: the
    // same setup comes out either way.
    void templatePassOn_data() {
        QTest::addColumn<bool>("oneStep");
        QTest::newRow("one change") << true;
        QTest::newRow("call by call") << false;
    }
    // TPL has sensor A with a three-scheme chain and sensor E. OWN has its own A, COPY holds an E
    // tagged with another template, and BARE has its copied E deleted. After TPL's A changes and
    // its chain shrinks to two schemes, each copy is brought up to date either in one step or call
    // by call, and both ways must leave the same setup.
    void templatePassOn() {
        QFETCH(bool, oneStep);
        auto s = fresh();
        const QString T = QStringLiteral("TPL"), G = QStringLiteral("GOESTimed");
        const QStringList stations{T, QStringLiteral("OWN"), QStringLiteral("COPY"), QStringLiteral("BARE")};
        for (const QString& n : stations)
            CHECK_OK(s->PutStationSetup(n, Arr(Station(n))));
        CHECK_OK(s->SetValue(QStringLiteral("General,Stations"), stations.join(u',')));
        auto sensor = [&](const QString& st, const QString& se, const QString& units, const QString& ref = {}) {
            TSensorSetup r = DefaultSensor(st, se);
            r.Units = units;
            r.TemplateName = ref;
            return s->PutSensorSetup(st, se, Arr(r));
        };
        auto scheme = [&](const QString& st, const QString& key, const QString& more) {
            TSensorDecodeSetup d = DefaultSensorDecode(G, st, key);
            d.More = more;
            return s->PutSensorDecodeSetup(G, st, key, Arr(d));
        };
        // T: A with a chain of three, E. OWN has an A of its own; COPY will
        // hold an E copied from another template.
        CHECK_OK(sensor(T, QStringLiteral("A"), QStringLiteral("tpl")));
        CHECK_OK(sensor(T, QStringLiteral("E"), QStringLiteral("tpl")));
        CHECK_OK(scheme(T, QStringLiteral("A"), QStringLiteral("GOESTimed:TPL:A-1")));
        CHECK_OK(scheme(T, QStringLiteral("A-1"), QStringLiteral("GOESTimed:TPL:A-2")));
        CHECK_OK(scheme(T, QStringLiteral("A-2"), QString()));
        CHECK_OK(sensor(QStringLiteral("OWN"), QStringLiteral("A"), QStringLiteral("own")));
        CHECK_OK(sensor(QStringLiteral("COPY"), QStringLiteral("E"), QStringLiteral("other"),
                        QStringLiteral("SENSOR:ELSE:E")));
        for (const char* x : {"OWN", "COPY", "BARE"})
            CHECK_OK(s->AssignTemplate(QString::fromLatin1(x), T));
        CHECK_OK(s->DeleteSensor(QStringLiteral("BARE"), QStringLiteral("E")));
        QCOMPARE(Value(*s, QStringLiteral("Station:BARE,Sensors")), QStringLiteral("A"));
        // Assignment copied the whole three-scheme chain into each follower.
        QCOMPARE(Value(*s, QStringLiteral("GOESTimed:COPY:A-2,TemplateName")), QStringLiteral("GOESTIMED:TPL:A-2"));

        // T's A changes and its chain loses the third scheme.
        CHECK_OK(sensor(T, QStringLiteral("A"), QStringLiteral("new")));
        CHECK_OK(s->DeleteKey(QStringLiteral("GOESTimed:TPL:A-2"), QStringLiteral("*")));
        CHECK_OK(scheme(T, QStringLiteral("A-1"), QString()));
        auto passOn = [&](const QString& se) {
            // The one-step call reads and updates `one` to report whether it managed a single
            // step; the call-by-call path ignores it.
            bool one = oneStep;
            Result<TemplatePassOn> r = oneStep ? PassOnTemplateSensor(*s, T, se, one)
                                               : PassOnTemplateSensorByCalls(*s, T, se);
            // Only a warning: the checks below hold either way.
            if (oneStep && !one)
                qWarning("the server cannot pass on in one step");
            return r;
        };
        auto a = passOn(QStringLiteral("A"));
        QVERIFY2(a.ok(), qPrintable(a.error()));
        // stations and lists report, side by side, each station whose sensor list grew and its new
        // list text. A needs no new copy anywhere, so both are empty, and failed is empty as well.
        QCOMPARE(a->stations, QStringList());
        QCOMPARE(a->failed, QStringList());
        for (const char* x : {"COPY", "BARE"}) {
            const QString st = QString::fromLatin1(x);
            QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(st, QStringLiteral("A"))).Units, QStringLiteral("new"));
            // A-1 now ends the template chain, so each copy's A-1 links nowhere and A-2 is gone.
            QCOMPARE(Value(*s, QStringLiteral("GOESTimed:%1:A-1,More").arg(st)), QString());
            QVERIFY2(s->GetSensorDecodeSetup(G, st, QStringLiteral("A-2")).value().isNull(), x);
        }
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("OWN"), QStringLiteral("A"))).Units,
                 QStringLiteral("own"));

        // E: BARE (whose copy went) has it again at the end of its list;
        // COPY's E from the other template stays.
        auto e = passOn(QStringLiteral("E"));
        QVERIFY2(e.ok(), qPrintable(e.error()));
        // BARE is the only follower that lacked E, so it alone is reported, with E appended after
        // A.
        QCOMPARE(e->stations, QStringList{QStringLiteral("BARE")});
        QCOMPARE(e->lists, QStringList{QStringLiteral("A,E")});
        QCOMPARE(Value(*s, QStringLiteral("Station:BARE,Sensors")), QStringLiteral("A,E"));
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("BARE"), QStringLiteral("E"))).TemplateName,
                 QStringLiteral("SENSOR:TPL:E"));
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("COPY"), QStringLiteral("E"))).Units,
                 QStringLiteral("other"));
        // OWN lacked E, so it received E as a copy when it was assigned the template.
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("OWN"), QStringLiteral("E"))).TemplateName,
                 QStringLiteral("SENSOR:TPL:E"));

        // A sensor the template lacks passes nothing on.
        auto none = passOn(QStringLiteral("NOPE"));
        QVERIFY2(none.ok(), qPrintable(none.error()));
        QVERIFY(none->stations.isEmpty() && none->failed.isEmpty());
        QVERIFY(s->GetSensorSetup(QStringLiteral("BARE"), QStringLiteral("NOPE")).value().isNull());
    }

    void login() {
        auto s = fresh();
        // A fresh server reports user "NONE" with the access code shown.
        auto first = s->GetLogin();
        QVERIFY(first.ok());
        QCOMPARE(first.value().user, QStringLiteral("NONE"));
        QCOMPARE(first.value().accessCode, QStringLiteral("1000000000"));
        // SetLogin takes the access code sealed with TXEncrypt in text form, and GetLogin must
        // return it unsealed.
        const QString sealed = TXEncrypt::ToText(TXEncrypt().Seal(QStringLiteral("3120000000")));
        CHECK_OK(s->SetLogin(QStringLiteral("{client}"), QStringLiteral("ALICE"), sealed));
        auto now = s->GetLogin();
        QCOMPARE(now.value().user, QStringLiteral("ALICE"));
        QCOMPARE(now.value().accessCode, QStringLiteral("3120000000"));
        // Logging out as "NONE" with empty sealed text clears the access code.
        CHECK_OK(s->SetLogin(QStringLiteral("{client}"), QStringLiteral("NONE"), QString()));
        QCOMPARE(s->GetLogin().value().user, QStringLiteral("NONE"));
        QCOMPARE(s->GetLogin().value().accessCode, QString());
    }

    void badNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("comma") << QStringLiteral("A,B");
        QTest::newRow("colon") << QStringLiteral("A:B");
        QTest::newRow("tab") << QStringLiteral("A\tB");
        QTest::newRow("newline") << QStringLiteral("A\nB");
        QTest::newRow("leading blank") << QStringLiteral(" A");
        QTest::newRow("empty") << QString();
    }
    // A refused name must leave nothing behind: no record, an empty General,Stations and a Sensors
    // key that reads "ERROR". Sensors, ports and poll groups refuse the same names as stations do.
    void badNamesAreRefused() {
        QFETCH(QString, name);
        auto s = fresh();
        QVERIFY(!s->PutStationSetup(name, Arr(Station(name))).ok());
        QVERIFY(s->GetStationSetup(name).value().isNull());
        // On a fresh server General,Stations reads empty, not "ERROR", so the key exists even when
        // the list is empty.
        QCOMPARE(Value(*s, QStringLiteral("General,Stations")), QString());
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(Station(QStringLiteral("ST")))));
        QVERIFY(!s->PutSensorSetup(QStringLiteral("ST"), name, Arr(DefaultSensor(QStringLiteral("ST"), name))).ok());
        QVERIFY(!s->PutComSetup(name, Arr(DefaultComPort(name))).ok());
        QVERIFY(!s->PutPollGroupSetup(name, Arr(DefaultPollGroup(name, QString()))).ok());
        QCOMPARE(Value(*s, QStringLiteral("Station:ST,Sensors")), QStringLiteral("ERROR"));
    }

    void sensorNamesThatShareSchemeKeys_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("accepted");
        // "FLOW-1" is refused because it takes the form of a scheme key of FLOW, a dash followed
        // by digits; the reverse is refused too, whatever the case. A dash followed by letters, or
        // a different name, is accepted.
        QTest::newRow("scheme key of existing") << "FLOW" << "FLOW-1" << false;
        QTest::newRow("existing is scheme key") << "FLOW-12" << "flow" << false;
        QTest::newRow("dash letters") << "FLOW" << "FLOW-A" << true;
        QTest::newRow("other name") << "FLOW" << "FLOW2" << true;
    }
    void sensorNamesThatShareSchemeKeys() {
        QFETCH(QString, existing);
        QFETCH(QString, added);
        QFETCH(bool, accepted);
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(Station(QStringLiteral("ST")))));
        CHECK_OK(s->PutSensorSetup(QStringLiteral("ST"), existing, Arr(DefaultSensor(QStringLiteral("ST"), existing))));
        QCOMPARE(s->PutSensorSetup(QStringLiteral("ST"), added, Arr(DefaultSensor(QStringLiteral("ST"), added))).ok(), accepted);
        // The same name on another station is fine.
        CHECK_OK(s->PutSensorSetup(QStringLiteral("OTHER"), added, Arr(DefaultSensor(QStringLiteral("OTHER"), added))));
    }

    // A record that does not read as its type is refused; what was stored stays.
    void badRecordsAreRefused_data() {
        QTest::addColumn<QVariant>("rec");
        TStationSetup st = Station(QStringLiteral("ST"));
        // Drops the final element, so the list is one element short of a station record.
        QVariantList shortList = ToArray(st);
        shortList.removeLast();
        QVariantList wrongType = ToArray(st);
        // Element 16 of the station array must hold a number; text in that place makes the array
        // fail to read as a record.
        wrongType[16] = QStringLiteral("not a number");
        QTest::newRow("null") << QVariant();
        QTest::newRow("one short") << QVariant(shortList);
        QTest::newRow("wrong type") << QVariant(wrongType);
        QTest::newRow("not a list") << QVariant(QStringLiteral("x"));
    }
    void badRecordsAreRefused() {
        QFETCH(QVariant, rec);
        auto s = fresh();
        TStationSetup st = Station(QStringLiteral("ST"));
        st.UnitId = QStringLiteral("KEEP");
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(st)));
        // A bad record is refused whether it replaces ST or creates NEW, and General refuses it as
        // well.
        QVERIFY(!s->PutStationSetup(QStringLiteral("ST"), rec).ok());
        QVERIFY(!s->PutStationSetup(QStringLiteral("NEW"), rec).ok());
        QVERIFY(!s->PutGeneralSetup(rec).ok());
        QCOMPARE(Read<TStationSetup>(s->GetStationSetup(QStringLiteral("ST"))).UnitId, QStringLiteral("KEEP"));
        QVERIFY(s->GetStationSetup(QStringLiteral("NEW")).value().isNull());
    }

    void badValuesAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        // "perhaps" is neither YES nor NO, the only flag texts seen in these tests.
        QTest::newRow("number") << "Sensor:ST:SE,RightDigits" << "lots";
        QTest::newRow("flag") << "Sensor:ST:SE,Enabled" << "perhaps";
        QTest::newRow("unknown key of a record") << "Station:ST,Colour" << "red";
        QTest::newRow("no key") << "Station:ST" << "x";
        QTest::newRow("star") << "LOGINFO:ST,*" << "x";
        // A key holding '=' is refused, the same rule the batch test relies on.
        QTest::newRow("key with equals") << "Notes,a=b" << "x";
    }
    void badValuesAreRefused() {
        QFETCH(QString, path);
        QFETCH(QString, value);
        auto s = fresh();
        CHECK_OK(s->PutStationSetup(QStringLiteral("ST"), Arr(Station(QStringLiteral("ST")))));
        CHECK_OK(s->PutSensorSetup(QStringLiteral("ST"), QStringLiteral("SE"), Arr(DefaultSensor(QStringLiteral("ST"), QStringLiteral("SE")))));
        const auto before = Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("ST"), QStringLiteral("SE")));
        QVERIFY(!s->SetValue(path, value).ok());
        // The whole sensor record must be unchanged, including for rows whose path does not touch
        // the sensor.
        QCOMPARE(Read<TSensorSetup>(s->GetSensorSetup(QStringLiteral("ST"), QStringLiteral("SE"))), before);
    }

    // DeleteKey on a record's field resets it instead of removing it: the key, matched whatever
    // its case, then reads empty rather than "ERROR".
    void deleteKeyResetsARecordField() {
        auto s = fresh();
        TMuxSetup mux = DefaultMux(QString(), QStringLiteral("/tmp/"));
        mux.ComPort = QStringLiteral("COM3");
        CHECK_OK(s->PutMuxSetup(QString(), Arr(mux)));
        QCOMPARE(Value(*s, QStringLiteral("MUX,Comport")), QStringLiteral("COM3"));
        CHECK_OK(s->DeleteKey(QStringLiteral("MUX"), QStringLiteral("COMPORT")));
        QCOMPARE(Value(*s, QStringLiteral("MUX,Comport")), QString());
    }
};

// Keeps the factory for fresh() to use, then runs every slot. Passing argc and argv lets QTest's
// usual command-line options pick slots and rows, and qExec's result, nonzero when a test fails,
// is returned.
int run(Factory make, int argc, char** argv) {
    g_make = std::move(make);
    SetupContractTest t;
    return QTest::qExec(&t, argc, argv);
}

} // namespace qv::contract

#include "SetupContract.moc"
