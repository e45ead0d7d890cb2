// The in-memory setup store beyond the server contract: the events each
// operation raises, the change hook, and the settings document.

#include "setup/IniStream.h"
#include "setup/SetupStore.h"
#include "util/Clock.h"
#include "util/QVEncrypt.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace qv;

namespace {

// Wraps a record in the array form that the store's Put calls take and its Get calls return.
QVariant Arr(const auto& rec) {
    return QVariant(ToArray(rec));
}

// Home path given to every store and to the default records that take one.
const QString kHome = QStringLiteral("/srv/qv/");

// A store with a bit of everything.
void Fill(SetupStore& s) {
    TStationSetup a = DefaultStation(QStringLiteral("A"));
    a.SatelliteId = QStringLiteral("SAT1");
    a.SmsId = QStringLiteral("555");
    a.Latitude = 47.25f;
    // A names the other station as its template.
    a.TemplateName = QStringLiteral("B");
    TStationSetup b = DefaultStation(QStringLiteral("B"));
    // A and B share SmsId 555, so the SMSID index must pick one. It names A while A exists and
    // moves to B once A is deleted.
    b.SmsId = QStringLiteral("555");
    b.Enabled = false;
    QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(a)).ok());
    QVERIFY(s.PutStationSetup(QStringLiteral("B"), Arr(b)).ok());
    TSensorSetup se = DefaultSensor(QStringLiteral("A"), QStringLiteral("FLOW"));
    // A comma and double quotes, which the settings text has to carry through unchanged.
    se.Equation = QStringLiteral("X*2, \"quoted\"");
    se.TagName.clear(); // differs from a default built from the name
    se.Enabled = false;
    QVERIFY(s.PutSensorSetup(QStringLiteral("A"), QStringLiteral("FLOW"), Arr(se)).ok());
    QVERIFY(s.PutSensorSetup(QStringLiteral("A"), QStringLiteral("LEVEL"),
                             Arr(DefaultSensor(QStringLiteral("A"), QStringLiteral("LEVEL"))))
                .ok());
    TSensorDecodeSetup sc = DefaultSensorDecode(QStringLiteral("GOESTimed"), QStringLiteral("A"),
                                                QStringLiteral("FLOW-1"));
    // Leading blanks and a tab, which must survive writing and reading the settings text.
    sc.Format = QStringLiteral("  leading blanks\tand tab");
    QVERIFY(s.PutSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("A"),
                                   QStringLiteral("FLOW-1"), Arr(sc))
                .ok());
    TComSetup port = DefaultComPort(QStringLiteral("COM1"));
    port.BaudRate = 19200;
    QVERIFY(s.PutComSetup(QStringLiteral("COM1"), Arr(port)).ok());
    QVERIFY(s.PutPollGroupSetup(QStringLiteral("2"),
                                Arr(DefaultPollGroup(QStringLiteral("2"), QStringLiteral("SYS"))))
                .ok());
    QVERIFY(s.PutDataStoreGroupSetup(QStringLiteral("1"),
                                     Arr(DefaultDataStoreGroup(QStringLiteral("1"), kHome)))
                .ok());
    // A free section that belongs to no record type.
    QVERIFY(s.WriteKey(QStringLiteral("LOGINFO:A"), QStringLiteral("0"), QStringLiteral("FLOW,LEVEL")).ok());
    QVERIFY(s.SetValue(QStringLiteral("MUX,Comport"), QStringLiteral("COM4")).ok());
    QVERIFY(s.SetValue(QStringLiteral("General,SystemName"), QStringLiteral("North basin")).ok());
    // The access code is stored sealed, as text. GetLogin on a replayed store returns the plain
    // code.
    QVERIFY(s.SetLogin(QStringLiteral("{c}"), QStringLiteral("BOB"),
                       TXEncrypt::ToText(TXEncrypt().Seal(QStringLiteral("2000000000"))))
                .ok());
}

// Everything a client can see of a store, as one comparable text.
QString Snapshot(SetupStore& s) {
    // Two stores compare equal when their serialized settings text is identical.
    return QString::fromUtf8(SerializeIni(s.ToIni()));
}

} // namespace

class TestSetupStore : public QObject {
    Q_OBJECT

private slots:
    // Each row gives an operation, the dispId of the single event it must raise, and that event's
    // arguments. The first argument is normally the caller id set by the scope below. SetLogin
    // instead carries the client id passed to it, and ShutdownApplications carries "0".
    void eventsOfOperations_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("dispId");
        QTest::addColumn<QStringList>("args");
        const QString me = QStringLiteral("{me}");
        QTest::newRow("station") << "PutStationSetup" << 10 << QStringList{me};
        QTest::newRow("mux") << "PutMuxSetup" << 6 << QStringList{me};
        QTest::newRow("decoder") << "PutDecoderSetup" << 7 << QStringList{me};
        QTest::newRow("rtu") << "PutRTUServerSetup" << 8 << QStringList{me};
        QTest::newRow("dds") << "PutDDSSetup" << 12 << QStringList{me};
        QTest::newRow("link") << "PutLinkSetup" << 13 << QStringList{me};
        QTest::newRow("scheme") << "PutSensorDecodeSetup" << 9
                                << QStringList{me, QStringLiteral("GOESRandom"), QStringLiteral("ST"), QStringLiteral("FLOW-1")};
        // Writing a single value into the MUX section raises the same event as putting the whole
        // mux setup.
        QTest::newRow("mux value") << "SetValue MUX" << 6 << QStringList{me};
        // A value written into a decode scheme raises the scheme event. Its arguments are taken
        // from the section name, so here they are GOESTimed, ST and FLOW.
        QTest::newRow("scheme value") << "SetValue scheme" << 9
                                      << QStringList{me, QStringLiteral("GOESTimed"), QStringLiteral("ST"), QStringLiteral("FLOW")};
        QTest::newRow("rtu key") << "WriteKey RTUServer" << 8 << QStringList{me};
        // A key in a station's free LOGINFO section counts as a station change (10).
        QTest::newRow("free key") << "WriteKey LOGINFO" << 10 << QStringList{me};
        QTest::newRow("login") << "SetLogin" << 11 << QStringList{QStringLiteral("{other}"), QStringLiteral("ANN"), QStringLiteral("code")};
        QTest::newRow("notify") << "NotifySetupChanged" << 4 << QStringList{me};
        QTest::newRow("reinitialize") << "ReInitialize" << 1 << QStringList{me};
        QTest::newRow("shutdown") << "ShutdownApplications" << 3 << QStringList{QStringLiteral("0")};
        QTest::newRow("delete station") << "DeleteStation" << 10 << QStringList{me};
    }
    void eventsOfOperations() {
        QFETCH(QString, op);
        QFETCH(int, dispId);
        QFETCH(QStringList, args);
        SetupStore s(kHome);
        QList<SetupEvent> seen;
        s.setEventSink([&](const SetupEvent& e) { seen << e; });
        // Calls made on this thread while the scope lives carry "{me}" as their caller.
        SetupStore::CallerScope scope(QStringLiteral("{me}"));
        Status st;
        if (op == u"PutStationSetup")
            st = s.PutStationSetup(QStringLiteral("ST"), Arr(DefaultStation(QStringLiteral("ST"))));
        else if (op == u"PutMuxSetup")
            st = s.PutMuxSetup(QString(), Arr(DefaultMux(QString(), kHome)));
        else if (op == u"PutDecoderSetup")
            st = s.PutDecoderSetup(Arr(DefaultDecoder(kHome)));
        else if (op == u"PutRTUServerSetup")
            st = s.PutRTUServerSetup(Arr(DefaultRtuServer(kHome)));
        else if (op == u"PutDDSSetup")
            st = s.PutDDSSetup(Arr(DefaultDds()));
        else if (op == u"PutLinkSetup")
            st = s.PutLinkSetup(Arr(DefaultLink(kHome)));
        else if (op == u"PutSensorDecodeSetup")
            st = s.PutSensorDecodeSetup(QStringLiteral("GOESRandom"), QStringLiteral("ST"), QStringLiteral("FLOW-1"),
                                        Arr(DefaultSensorDecode(QStringLiteral("GOESRandom"), QStringLiteral("ST"), QStringLiteral("FLOW-1"))));
        else if (op == u"SetValue MUX")
            st = s.SetValue(QStringLiteral("MUX,Comport"), QStringLiteral("COM2"));
        else if (op == u"SetValue scheme")
            st = s.SetValue(QStringLiteral("GOESTimed:ST:FLOW,Format"), QStringLiteral("F"));
        else if (op == u"WriteKey RTUServer")
            st = s.WriteKey(QStringLiteral("RTUServer"), QStringLiteral("ComPorts"), QStringLiteral("COM1"));
        else if (op == u"WriteKey LOGINFO")
            st = s.WriteKey(QStringLiteral("LOGINFO:ST"), QStringLiteral("0"), QStringLiteral("A"));
        else if (op == u"SetLogin")
            st = s.SetLogin(QStringLiteral("{other}"), QStringLiteral("ANN"), QStringLiteral("code"));
        else if (op == u"NotifySetupChanged")
            st = s.NotifySetupChanged(QStringLiteral("{me}"));
        else if (op == u"ReInitialize")
            st = s.ReInitialize(QStringLiteral("{me}"));
        else if (op == u"ShutdownApplications")
            st = s.ShutdownApplications(QStringLiteral("{me}"));
        else if (op == u"DeleteStation")
            st = s.DeleteStation(QStringLiteral("ST"));
        QVERIFY2(st.ok(), qPrintable(st.error()));
        // Each operation raises exactly one event.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).dispId, dispId);
        QCOMPARE(seen.at(0).args, args);
    }

    // Callers on several threads: every change lands once, and each event
    // names the client whose call raised it.
    void concurrentCallers() {
        SetupStore s(kHome);
        QMutex lock;
        QHash<QString, int> eventsBySender;
        bool wrongSender = false;
        s.setEventSink([&](const SetupEvent& e) {
            QMutexLocker g(&lock);
            // The first argument of each event is the caller id, so this counts events per client.
            eventsBySender[e.args.value(0)]++;
            // Station names carry the thread's number; so does the caller id.
            if (e.args.value(0) != SetupStore::currentCaller())
                wrongSender = true;
        });
        // 4 threads with 300 puts each must leave 1200 stations.
        constexpr int kThreads = 4, kPuts = 300;
        QList<QThread*> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads << QThread::create([&s, t] {
                // Each thread sets its own caller id, {client0} to {client3}.
                SetupStore::CallerScope scope(QStringLiteral("{client%1}").arg(t));
                for (int i = 0; i < kPuts; ++i) {
                    const QString name = QStringLiteral("T%1_%2").arg(t).arg(i);
                    TStationSetup st = DefaultStation(name);
                    // Every station shares one SmsId, so all threads update and read the same
                    // SMSID index entry.
                    st.SmsId = QStringLiteral("shared");
                    (void)s.PutStationSetup(name, Arr(st));
                    (void)s.GetValue(QStringLiteral("SMSID,shared"));
                }
            });
            threads.last()->start();
        }
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(s.stationCount(), kThreads * kPuts);
        // The list holds 1200 names, which means 1199 commas.
        QCOMPARE(s.GetValue(QStringLiteral("General,Stations")).value().count(u',') + 1,
                 kThreads * kPuts);
        QVERIFY(!wrongSender);
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(eventsBySender.value(QStringLiteral("{client%1}").arg(t)), kPuts);
    }

    void refusedOperationsRaiseNothing() {
        SetupStore s(kHome);
        int events = 0;
        s.setEventSink([&](const SetupEvent&) { ++events; });
        // Each call below is refused: a station name containing a comma, a null record, an unknown
        // key, and a rename of a station that does not exist.
        QVERIFY(!s.PutStationSetup(QStringLiteral("A,B"), Arr(DefaultStation(QStringLiteral("A")))).ok());
        QVERIFY(!s.PutGeneralSetup(QVariant()).ok());
        QVERIFY(!s.SetValue(QStringLiteral("General,NoSuchKey"), QStringLiteral("1")).ok());
        QVERIFY(!s.RenameStation(QStringLiteral("X"), QStringLiteral("Y")).ok());
        QCOMPARE(events, 0);
    }

    // A change the journal refuses is neither applied nor announced.
    void changeSinkCanRefuse() {
        SetupStore s(kHome);
        int events = 0;
        s.setEventSink([&](const SetupEvent&) { ++events; });
        // The change sink refuses every change it is given.
        s.setChangeSink([](const QByteArray&) -> Status { return Error{QStringLiteral("disk full")}; });
        Status st = s.PutStationSetup(QStringLiteral("A"), Arr(DefaultStation(QStringLiteral("A"))));
        QVERIFY(!st.ok());
        QVERIFY(st.error().contains(QStringLiteral("disk full")));
        // The refused put is not applied: the station is absent, and the station list stays empty.
        QVERIFY(s.GetStationSetup(QStringLiteral("A")).value().isNull());
        QCOMPARE(s.GetValue(QStringLiteral("General,Stations")).value(), QString());
        QCOMPARE(events, 0);
    }

    // Replaying the recorded changes on an empty store rebuilds the same setup.
    void recordedChangesReplay() {
        SetupStore s(kHome);
        QList<QByteArray> changes;
        // Collects every change as bytes and accepts it, so the changes can be fed to another
        // store.
        s.setChangeSink([&](const QByteArray& c) -> Status {
            changes << c;
            return {};
        });
        Fill(s);
        // Renames and deletes are recorded as changes too.
        QVERIFY(s.RenameStation(QStringLiteral("B"), QStringLiteral("C")).ok());
        QVERIFY(s.DeleteSensor(QStringLiteral("A"), QStringLiteral("LEVEL")).ok());
        QVERIFY(s.RenameComPort(QStringLiteral("COM1"), QStringLiteral("COM3")).ok());
        QVERIFY(s.DeleteKey(QStringLiteral("LOGINFO:A"), QStringLiteral("*")).ok());
        // The replaying store has no change sink, so ApplyChange only rebuilds the setup.
        SetupStore r(kHome);
        int events = 0;
        r.setEventSink([&](const SetupEvent&) { ++events; });
        for (const QByteArray& c : changes)
            QVERIFY(r.ApplyChange(c).ok());
        // Replayed changes raise no events.
        QCOMPARE(events, 0);
        QCOMPARE(Snapshot(r), Snapshot(s));
        // The sealed access code opens back to the plain code.
        QCOMPARE(r.GetLogin().value().accessCode, QStringLiteral("2000000000"));
        // Bytes that are not a recorded change are refused.
        QVERIFY(!r.ApplyChange(QByteArray("garbage")).ok());
    }

    // A record made by writing one of its keys takes "now" for its times;
    // replayed later, it gets the time of the original change.
    void replayKeepsTheTimesOfImplicitRecords() {
        // A fixed clock makes "now" predictable. It is moved on by one day (86400 s) before the
        // replay, so a replay that used the current time would give different values.
        auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2020, 5, 4), QTime(10, 0, 0)));
        setClock(clock);
        SetupStore s(kHome);
        QList<QByteArray> changes;
        s.setChangeSink([&](const QByteArray& c) -> Status {
            changes << c;
            return {};
        });
        // Writing a key of a station that does not exist creates the station; its times take the
        // clock's "now".
        QVERIFY(s.SetValue(QStringLiteral("Station:NEW,UnitId"), QStringLiteral("7")).ok());
        // Deleting the key sets it back to its default, which is "now".
        QVERIFY(s.DeleteKey(QStringLiteral("Decoder"), QStringLiteral("DateModified")).ok());
        const QString made = s.GetValue(QStringLiteral("Station:NEW,DateModified")).value();
        QCOMPARE(made, QStringLiteral("05/04/2020 10:00:00"));
        clock->advanceSeconds(86400);
        SetupStore r(kHome);
        for (const QByteArray& c : changes)
            QVERIFY(r.ApplyChange(c).ok());
        // Restores the real clock before the checks, so a failed comparison cannot leave the fixed
        // clock in place for later tests.
        setClock(nullptr);
        QCOMPARE(r.GetValue(QStringLiteral("Station:NEW,DateModified")).value(), made);
        QCOMPARE(r.GetValue(QStringLiteral("Station:NEW,LastPoll")).value(), made);
        QCOMPARE(r.GetValue(QStringLiteral("Decoder,DateModified")).value(), made);
        // The UNITS index is rebuilt from the replayed UnitId 7.
        QCOMPARE(r.GetValue(QStringLiteral("UNITS,7")).value(), QStringLiteral("NEW"));
    }

    void settingsDocumentRoundTrip() {
        SetupStore s(kHome);
        Fill(s);
        const QByteArray text = SerializeIni(s.ToIni());
        // Written straight from the store, the text is the same.
        IniWriter direct;
        s.WriteIni(direct);
        QCOMPARE(direct.take(), text);
        Result<IniDocument> doc = ParseIni(text);
        QVERIFY2(doc.ok(), qPrintable(doc.error()));
        SetupStore r(kHome);
        Status st = r.LoadIni(doc.value());
        QVERIFY2(st.ok(), qPrintable(st.error()));
        QCOMPARE(SerializeIni(r.ToIni()), text);
        for (const char* st : {"A", "B"})
            QCOMPARE(r.GetStationSetup(QLatin1StringView(st)).value(),
                     s.GetStationSetup(QLatin1StringView(st)).value());
        QCOMPARE(r.GetSensorSetup(QStringLiteral("A"), QStringLiteral("FLOW")).value(),
                 s.GetSensorSetup(QStringLiteral("A"), QStringLiteral("FLOW")).value());
        // The emptied TagName is loaded as empty, not replaced by a default built from the name.
        QCOMPARE(r.GetValue(QStringLiteral("Sensor:A:FLOW,TagName")).value(), QString());
        QCOMPARE(r.GetSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("A"), QStringLiteral("FLOW-1")).value(),
                 s.GetSensorDecodeSetup(QStringLiteral("GOESTimed"), QStringLiteral("A"), QStringLiteral("FLOW-1")).value());
        QCOMPARE(r.GetComSetup(QStringLiteral("COM1")).value(), s.GetComSetup(QStringLiteral("COM1")).value());
        QCOMPARE(r.GetValue(QStringLiteral("SMSID,555")).value(), QStringLiteral("A"));
        QCOMPARE(r.GetValue(QStringLiteral("LOGINFO:A,0")).value(), QStringLiteral("FLOW,LEVEL"));
        QCOMPARE(r.GetLogin().value().user, QStringLiteral("BOB"));
        // The station list comes back in the order it was saved.
        QCOMPARE(r.GetValue(QStringLiteral("General,Stations")).value(), QStringLiteral("A,B"));
        // The loaded store goes on keeping its lists in step.
        QVERIFY(r.PutStationSetup(QStringLiteral("C"), Arr(DefaultStation(QStringLiteral("C")))).ok());
        QCOMPARE(r.GetValue(QStringLiteral("General,Stations")).value(), QStringLiteral("A,B,C"));
        QVERIFY(r.DeleteStation(QStringLiteral("A")).ok());
        // With A deleted, the shared SmsId 555 now maps to B.
        QCOMPARE(r.GetValue(QStringLiteral("SMSID,555")).value(), QStringLiteral("B"));
    }

    // Record sections hold only what differs from the defaults.
    void onlyChangedFieldsAreWritten() {
        SetupStore s(kHome);
        // A default station, yet its section is not empty. Sensors changed when sensor S was put,
        // and the two times whose default is "now" are always written.
        QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(DefaultStation(QStringLiteral("A")))).ok());
        TSensorSetup se = DefaultSensor(QStringLiteral("A"), QStringLiteral("S"));
        se.Units = QStringLiteral("cfs");
        QVERIFY(s.PutSensorSetup(QStringLiteral("A"), QStringLiteral("S"), Arr(se)).ok());
        const IniDocument doc = s.ToIni();
        QStringList stationKeys, sensorKeys;
        for (const IniSection& sec : doc.sections) {
            for (const IniEntry& e : sec.entries) {
                if (sec.name == u"Station:A")
                    stationKeys << e.key;
                if (sec.name == u"Sensor:A:S")
                    sensorKeys << e.key;
            }
        }
        // The list of sensors changed; the times whose default is "now" are kept.
        QCOMPARE(stationKeys, (QStringList{QStringLiteral("Sensors"), QStringLiteral("LastPoll"), QStringLiteral("DateModified")}));
        // Only the field changed from the sensor's default is written.
        QCOMPARE(sensorKeys, QStringList{QStringLiteral("Units")});
    }

    void badDocumentsAreRefused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("unknown key") << QByteArray("[Station:A]\nColour=red\n");
        QTest::newRow("bad number") << QByteArray("[Sensor:A:S]\nRightDigits=many\n");
        QTest::newRow("bad flag") << QByteArray("[General]\nUseMux=perhaps\n");
        // A blank after the colon makes the station name invalid.
        QTest::newRow("bad station name") << QByteArray("[Station: A]\nUnitId=1\n");
    }
    void badDocumentsAreRefused() {
        QFETCH(QByteArray, text);
        SetupStore s(kHome);
        // The store is filled first, so the check that follows shows a refused load changes
        // nothing: the load is all or nothing.
        Fill(s);
        const QString before = Snapshot(s);
        Result<IniDocument> doc = ParseIni(text);
        QVERIFY(doc.ok());
        Status st = s.LoadIni(doc.value());
        QVERIFY(!st.ok());
        QVERIFY(!st.error().isEmpty());
        QCOMPARE(Snapshot(s), before);
        // Read straight from the text: the same refusal, with its line.
        st = s.LoadIniText(text);
        QVERIFY(!st.ok());
        QVERIFY2(st.error().startsWith(QStringLiteral("line ")), qPrintable(st.error()));
        QCOMPARE(Snapshot(s), before);
    }

    // Loading straight from the text builds what loading its document does,
    // whatever the order of the sections.
    void settingsTextLoadsLikeItsDocument_data() {
        QTest::addColumn<QByteArray>("text");
        // What the load reports as named more than once, in file order.
        QTest::addColumn<QStringList>("repeated");
        // The first row uses the text a filled store saves.
        SetupStore s(kHome);
        Fill(s);
        QTest::newRow("saved setup") << SerializeIni(s.ToIni()) << QStringList{};
        QTest::newRow("groups before the general setup")
            << QByteArray("[PollGroup:3]\nDescription=night\n[DataStoreGroup:2]\nEnabled=YES\n"
                          "[General]\nSystemName=South basin\n[Station:X]\nUnitId=7\n")
            << QStringList{};
        // Sensors of station X are split up by a sensor of Y. "units" repeats "Units", and
        // [sensor:x:b] repeats [Sensor:X:B], so keys and section names are matched without regard
        // to case.
        QTest::newRow("sensors of a station apart")
            << QByteArray("[Sensor:X:B]\nUnits=ft\n[Sensor:Y:A]\nUnits=m\n[Sensor:X:A]\n"
                          "Units=cfs\nunits=in\n[sensor:x:b]\nRightDigits=3\n")
            << QStringList{QStringLiteral("key units of section [Sensor:X:A]"),
                           QStringLiteral("section [sensor:x:b]")};
        // [COM9] is a separate section, not merged with [Port:COM9].
        QTest::newRow("a bare section named like a port")
            << QByteArray("[Port:COM9]\nBaudRate=1200\n[COM9]\nNote=kept apart\n")
            << QStringList{};
        // Many names in one section and many sections: the name sets grow,
        // and a set emptied after a large section forgets all of it.
        QByteArray many = "[Free]\n";
        // Forty keys, K0 to K39, in one section.
        for (int i = 0; i < 40; ++i)
            many += "K" + QByteArray::number(i) + "=v\n";
        // k3 and K3 both repeat K3, yet only one report is expected, under the spelling of the
        // first repeat.
        many += "k3=again\nK3=third\n";
        for (int i = 0; i < 40; ++i)
            many += "[Station:S" + QByteArray::number(i) + "]\nUnitId=1\n";
        // [station:s39] repeats [Station:S39]. K0 and K1 in [Other] are not repeats, because each
        // section has its own key names.
        many += "[station:s39]\nUnitId=9\n[Other]\nK0=a\nK1=b\n";
        QTest::newRow("many names")
            << many
            << QStringList{QStringLiteral("key k3 of section [Free]"),
                           QStringLiteral("section [station:s39]")};
    }
    void settingsTextLoadsLikeItsDocument() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, repeated);
        SetupStore fromDoc(kHome), fromText(kHome);
        const Result<IniDocument> doc = ParseIni(text);
        QVERIFY(doc.ok());
        QVERIFY(fromDoc.LoadIni(doc.value()).ok());
        // Starts with a stale entry: the count check below shows the load replaces the list rather
        // than appending to it.
        QStringList found{QStringLiteral("left over")};
        const Status st = fromText.LoadIniText(text, {}, &found);
        QVERIFY2(st.ok(), qPrintable(st.error()));
        QCOMPARE(Snapshot(fromText), Snapshot(fromDoc));
        QCOMPARE(fromText.GetPollGroupSetup(QStringLiteral("3")).value(),
                 fromDoc.GetPollGroupSetup(QStringLiteral("3")).value());
        // Repeats are reported in file order, each as its own message containing "more than once".
        QCOMPARE(found.size(), repeated.size());
        for (qsizetype i = 0; i < found.size(); ++i)
            QVERIFY2(found[i].contains(repeated[i]) &&
                         found[i].contains(QStringLiteral("more than once")),
                     qPrintable(found[i]));
    }

    // A text larger than the reader's decoding block: nothing is lost where
    // the blocks meet, and an error far down names its own line.
    void largeSettingsText() {
        // The general section holds a two-byte UTF-8 character, so a decoding error would show up
        // in the loaded value.
        QByteArray text = "[General]\nSystemName=B\xc3\xa4r\n";
        const int n = 30000;
        for (int i = 0; i < n; ++i)
            text += "[Station:S" + QByteArray::number(i) + "]\nSiteLongName=Z\xc3\xbcrich " +
                    QByteArray::number(i) + "\n";
        // More than 1 MiB, so the text spans several decoding blocks.
        QVERIFY(text.size() > (1 << 20));
        SetupStore s(kHome);
        QVERIFY(s.LoadIniText(text).ok());
        QCOMPARE(s.stationCount(), n);
        QCOMPARE(s.GetValue(QStringLiteral("Station:S29999,SiteLongName")).value(),
                 QStringLiteral("Z\u00fcrich 29999"));
        QCOMPARE(s.GetValue(QStringLiteral("General,SystemName")).value(), QStringLiteral("B\u00e4r"));
        const Status bad = s.LoadIniText(text + "[Station:T]\nColour=red\n");
        QVERIFY(!bad.ok());
        QVERIFY2(bad.error().startsWith(QStringLiteral("line %1: ").arg(2 + 2 * n + 2)),
                 qPrintable(bad.error()));
        // The refused load keeps the 30000 stations loaded before it.
        QCOMPARE(s.stationCount(), n);
    }

    // Sensors are held as their changed fields: every value, including the
    // ones that differ from a default built from the names, comes back as it
    // was put, from memory and through a saved and loaded file.
    void sensorFieldsAreKeptExactly_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "Units" << "ft" << "ft";
        // A value equal to its default is still written and read back.
        QTest::newRow("text back to its default") << "DataTable" << "QV_DATA1" << "QV_DATA1";
        QTest::newRow("tag name apart from the name") << "TagName" << "T-7" << "T-7";
        QTest::newRow("tag name emptied") << "TagName" << "" << "";
        QTest::newRow("station field apart from the station") << "StationId" << "OTHER" << "OTHER";
        // "-0" comes back exactly as written, not as "0".
        QTest::newRow("negative zero") << "HighLimit" << "-0" << "-0";
        QTest::newRow("number") << "RightDigits" << "4" << "4";
        QTest::newRow("flag off") << "Enable" << "NO" << "NO";
        // A field given by its index number reads back as the name at that index.
        QTest::newRow("index by number") << "AlertType" << "0" << "NONE";
    }
    void sensorFieldsAreKeptExactly() {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        SetupStore s(kHome);
        QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(DefaultStation(QStringLiteral("A")))).ok());
        TSensorSetup se = DefaultSensor(QStringLiteral("A"), QStringLiteral("S"));
        se.Units = QStringLiteral("cfs");
        QVERIFY(s.PutSensorSetup(QStringLiteral("A"), QStringLiteral("S"), Arr(se)).ok());
        const QString key = QStringLiteral("Sensor:A:S,") + path;
        const Status w = s.SetValue(key, value);
        QVERIFY2(w.ok(), qPrintable(w.error()));
        QCOMPARE(s.GetValue(key).value(), expected);
        const QVariant rec = s.GetSensorSetup(QStringLiteral("A"), QStringLiteral("S")).value();
        SetupStore r(kHome);
        // Round trip through the saved and reloaded settings text.
        QVERIFY(r.LoadIniText(SerializeIni(s.ToIni())).ok());
        QCOMPARE(r.GetValue(key).value(), expected);
        QCOMPARE(r.GetSensorSetup(QStringLiteral("A"), QStringLiteral("S")).value(), rec);
        // Put back whole, the record reads the same.
        QVERIFY(r.PutSensorSetup(QStringLiteral("A"), QStringLiteral("S"), rec).ok());
        QCOMPARE(r.GetSensorSetup(QStringLiteral("A"), QStringLiteral("S")).value(), rec);
        // A deleted key goes back to its default.
        QVERIFY(r.DeleteKey(QStringLiteral("Sensor:A:S"), path).ok());
        const TSensorSetup def = DefaultSensor(QStringLiteral("A"), QStringLiteral("S"));
        QCOMPARE(r.GetValue(key).value(), FieldText(def, FieldIndexByKey<TSensorSetup>(path)));
    }

    // A renamed station takes its sensors along: their station field follows,
    // and a sensor whose template was the station names the new name.
    void renamedStationCarriesItsSensors() {
        SetupStore s(kHome);
        QVERIFY(s.PutStationSetup(QStringLiteral("A"), Arr(DefaultStation(QStringLiteral("A")))).ok());
        QVERIFY(s.PutStationSetup(QStringLiteral("B"), Arr(DefaultStation(QStringLiteral("B")))).ok());
        TSensorSetup se = DefaultSensor(QStringLiteral("A"), QStringLiteral("S"));
        se.Units = QStringLiteral("ft");
        QVERIFY(s.PutSensorSetup(QStringLiteral("A"), QStringLiteral("S"), Arr(se)).ok());
        TSensorSetup other = DefaultSensor(QStringLiteral("B"), QStringLiteral("S"));
        // The template names the station in lower case and is still matched to A, so the rename
        // rewrites it to C.
        other.TemplateName = QStringLiteral("a");
        QVERIFY(s.PutSensorSetup(QStringLiteral("B"), QStringLiteral("S"), Arr(other)).ok());
        QVERIFY(s.RenameStation(QStringLiteral("A"), QStringLiteral("C")).ok());
        TSensorSetup moved;
        QVERIFY(FromArray(s.GetSensorSetup(QStringLiteral("C"), QStringLiteral("S")).value(), moved));
        QCOMPARE(moved.StationId, QStringLiteral("C"));
        QCOMPARE(moved.Units, QStringLiteral("ft"));
        QCOMPARE(s.GetValue(QStringLiteral("Sensor:B:S,TemplateName")).value(), QStringLiteral("C"));
        // Nothing is left under the old station name.
        QVERIFY(s.GetSensorSetup(QStringLiteral("A"), QStringLiteral("S")).value().isNull());
    }
};

QTEST_GUILESS_MAIN(TestSetupStore)
#include "tst_setup_store.moc"
