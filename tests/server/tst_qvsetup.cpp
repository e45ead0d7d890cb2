// qvsetup as a program on a temporary home, with two clients: records and
// values over the socket, index sections, renames, events between clients,
// the login, crashes (kill -9 after an acknowledged change and during a
// save), hostile clients, TCP access, and qvtool setup.

#include "QvsetupProcess.h"
#include "setup/Protocol.h"
#include "setup/Records.h"
#include "setup/SetupBatch.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"
#include "util/QVEncrypt.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QFile>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace qv;
using qv::test::QvsetupProcess;

namespace {

// A record whose every field differs from its default.
template <class R>
R perturbed(const R& original, int seed) {
    // Copies the record, then walks R::fields() and, for each entry, visits its member pointer and
    // changes that member by its type. A string becomes "v<n> é", a bool flips, a quint8 becomes 0
    // if it was 1 and 1 otherwise, a float becomes n + 0.25, and any other type gets 7 + n added.
    // For example, with seed 3 the field at index 2 has n = 5: a string field reads "v5 é", a
    // float 5.25, and an int that was 10 becomes 22.
    R out = original;
    // Each element's member is a variant of pointers to members of R, so std::visit below is
    // instantiated once for each member type in that variant.
    const auto& fields = R::fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(out.*mp)>;
                // Mixing the seed with the field index gives two fields of the same type in one
                // record different values. It also keeps records built with different seeds apart:
                // seed 1 at index 0 and seed 2 at index 0 give n = 1 and n = 2.
                const int n = seed + int(i);
                // The if constexpr chain picks the change at compile time for each member type.
                // The string form carries a non-ASCII character, so a round trip must also keep
                // Unicode text intact.
                if constexpr (std::is_same_v<T, QString>)
                    out.*mp = QStringLiteral("v%1 \u00e9").arg(n);
                else if constexpr (std::is_same_v<T, bool>)
                    out.*mp = !(out.*mp);
                else if constexpr (std::is_same_v<T, quint8>)
                    out.*mp = quint8(out.*mp == 1 ? 0 : 1);
                else if constexpr (std::is_same_v<T, float>)
                    out.*mp = 0.25f + float(n);
                else
                    out.*mp = T(out.*mp + 7 + n);
            },
            fields[i].member);
    }
    return out;
}

// Both values are read as lists, and each element is checked for the same meta type as well as
// equality. A value that comes back as a number where a string was sent therefore fails, even when
// QVariant equality would convert one into the other. The QCOMPARE/QVERIFY macros return only from
// this helper, so callers check QTest::currentTestFailed() afterwards.
void compareExactly(const QVariant& got, const QVariant& sent) {
    QVERIFY(got.isValid());
    const QVariantList g = got.toList(), s = sent.toList();
    QCOMPARE(g.size(), s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        QCOMPARE(g[i].metaType(), s[i].metaType());
        QCOMPARE(g[i], s[i]);
    }
}

// Listening on port 0 lets the system pick a free local port. The QTcpServer is destroyed on
// return, which releases the port so qvsetup can bind it next.
quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A code of -1 means the tool did not finish within the wait in qvtool(); out and err are then
// left empty.
struct Tool {
    int code = -1;
    QString out, err;
};

// Runs the qvtool program with "--home <home>" placed ahead of the given arguments and waits up to
// 20 s. If the tool has not finished by then, a Tool with code -1 is returned. Otherwise the exit
// code and the UTF-8 decoded stdout and stderr are returned.
Tool qvtool(const QString& home, const QStringList& args) {
    QProcess p;
    p.start(qv::test::qvtoolProgram(), QStringList{QStringLiteral("--home"), home} + args);
    Tool t;
    if (!p.waitForFinished(20000))
        return t;
    t.code = p.exitCode();
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    t.err = QString::fromUtf8(p.readAllStandardError());
    return t;
}

} // namespace

// Each test slot runs against a new temporary home with its own qvsetup process: init() creates
// both and cleanup() drops both. No stations, records or logins carry over from one test to the
// next.
class TestQvsetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyRecordRoundTrips();
    void missingIsNullUnreadableIsError();
    void satIdIndexFollowsStations();
    void renameStationMovesEverything();
    void eventsGoToTheOtherClient();
    void firstRunLoginAndItsPersistence();
    void killedServerFailsCallsQuickly();
    void killAfterAcknowledgedPutLosesNothing();
    void killAfterTemplateAssignAndUnassign();
    void killDuringSaveLosesNothing();
    void killDuringBatchLeavesOldOrNew();
    void remoteBatchMayNotChangePrograms();
    void malformedFramesLeaveServerAnswering();
    void tcpWithoutKeyIsRefused();
    void unreadableSettingsFileIsLeftAlone();
    void settingsOptionNamesTheFile();
    void secondServerOnAHomeIsRefused();
    void launchServerStartsQvsetup();
    void qvtoolReachesRemoteServer();
    void qvtoolSetup_data();
    void qvtoolSetup();

private:
    // Creates a SetupLink that identifies itself with the given client id and connects it to the
    // current server's endpoint. A failed connection only logs a warning, and the unconnected link
    // is still returned, so the test's first call through it is what fails.
    std::unique_ptr<SetupLink> client(const QString& id) {
        auto l = std::make_unique<SetupLink>();
        l->setClientId(id);
        auto st = l->connectTo(m_server->endpoint());
        if (!st)
            qWarning("connect: %s", qPrintable(st.error()));
        return l;
    }
    // Builds a new QvsetupProcess on the same home and starts it with the extra command-line
    // options. The assignment releases the previous process object, and the result of start() is
    // passed back to the caller.
    bool restart(const QStringList& extra = {}) {
        m_server = std::make_unique<QvsetupProcess>(m_home->path());
        return m_server->start(extra);
    }

    // The temporary directory acts as the server's home; everything the server stores there lives
    // only as long as this object.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QvsetupProcess> m_server;
};

// QVERIFY inside init() aborts the test function if the server fails to start.
void TestQvsetup::init() {
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(restart());
}

// The server is released before the home, so its process is dealt with before its directory is
// removed.
void TestQvsetup::cleanup() {
    m_server.reset();
    m_home.reset();
}

// Each record type is written by client A and read back by client B, then read again after a kill
// -9 and restart. A value that only lived in the writing client, or only in the server's memory,
// would not come back.
void TestQvsetup::everyRecordRoundTrips() {
    auto a = client(QStringLiteral("{A}"));
    auto b = client(QStringLiteral("{B}"));
    const QString home = m_server->home();
    const QString st = QStringLiteral("Creek 1"), se = QStringLiteral("Stage");

    // The station is stored first; the sensor, scheme and poll group records below name it.
    QVERIFY(a->PutStationSetup(st, ToArray(DefaultStation(st))).ok());
    // One entry per record type: the record to send, plus a put and a get bound to that type's
    // keys.
    struct Case {
        const char* what;
        QVariant rec;
        std::function<Status(SetupLink&, const QVariant&)> put;
        std::function<Result<QVariant>(SetupLink&)> get;
    };
    // Every field is changed from its default, and then the fields the server manages or uses as
    // keys are set back below. The record that comes back should therefore equal exactly what was
    // sent.
    TGeneralSetup general = perturbed(DefaultGeneral(home), 1);
    general.IniFileName = home + QStringLiteral("QUORVANE.INI"); // the server's own
    general.Stations = st;                                       // kept by the server
    // Seed 2 keeps the station's perturbed values apart from the general record's (seed 1). The
    // key fields are then set to the names the record is stored under, and the template reference
    // is cleared.
    TStationSetup station = perturbed(DefaultStation(st), 2);
    station.StationId = st;
    station.SensorList = se;
    station.TemplateName.clear();
    // Unlike the port and poll group below, only the seed changes here; no key fields are set
    // back.
    TSensorSetup sensor = perturbed(DefaultSensor(st, se), 3);
    TSensorDecodeSetup scheme =
        perturbed(DefaultSensorDecode(QStringLiteral("GOES"), st, se), 4);
    // The port's name is set back to the name it is stored under.
    TComSetup port = perturbed(DefaultComPort(QStringLiteral("COM7")), 5);
    port.PortName = QStringLiteral("COM7");
    TPollGroupSetup group = perturbed(DefaultPollGroup(QStringLiteral("G1"), QString()), 6);
    group.GroupName = QStringLiteral("G1");
    group.StationList = st;
    TDataStoreGroupSetup store = perturbed(DefaultDataStoreGroup(QStringLiteral("D1"), home), 7);
    // The lambdas capture st and se by reference; both outlive the two loops that call them.
    const QList<Case> cases = {
        {"station", ToArray(station),
         [&](SetupLink& l, const QVariant& r) { return l.PutStationSetup(st, r); },
         [&](SetupLink& l) { return l.GetStationSetup(st); }},
        {"sensor", ToArray(sensor),
         [&](SetupLink& l, const QVariant& r) { return l.PutSensorSetup(st, se, r); },
         [&](SetupLink& l) { return l.GetSensorSetup(st, se); }},
        {"scheme", ToArray(scheme),
         [&](SetupLink& l, const QVariant& r) {
             return l.PutSensorDecodeSetup(QStringLiteral("GOES"), st, se, r);
         },
         [&](SetupLink& l) { return l.GetSensorDecodeSetup(QStringLiteral("GOES"), st, se); }},
        {"port", ToArray(port),
         [&](SetupLink& l, const QVariant& r) { return l.PutComSetup(QStringLiteral("COM7"), r); },
         [&](SetupLink& l) { return l.GetComSetup(QStringLiteral("COM7")); }},
        {"poll group", ToArray(group),
         [&](SetupLink& l, const QVariant& r) {
             return l.PutPollGroupSetup(QStringLiteral("G1"), r);
         },
         [&](SetupLink& l) { return l.GetPollGroupSetup(QStringLiteral("G1")); }},
        {"data store group", ToArray(store),
         [&](SetupLink& l, const QVariant& r) {
             return l.PutDataStoreGroupSetup(QStringLiteral("D1"), r);
         },
         [&](SetupLink& l) { return l.GetDataStoreGroupSetup(QStringLiteral("D1")); }},
        {"general", ToArray(general),
         [](SetupLink& l, const QVariant& r) { return l.PutGeneralSetup(r); },
         [](SetupLink& l) { return l.GetGeneralSetup(); }},
        {"rtu", ToArray(perturbed(DefaultRtuServer(home), 8)),
         [](SetupLink& l, const QVariant& r) { return l.PutRTUServerSetup(r); },
         [](SetupLink& l) { return l.GetRTUServerSetup(); }},
        {"data server", ToArray(perturbed(DefaultDataServer(), 9)),
         [](SetupLink& l, const QVariant& r) { return l.PutDataServerSetup(r); },
         [](SetupLink& l) { return l.GetDataServerSetup(); }},
        {"decoder", ToArray(perturbed(DefaultDecoder(home), 10)),
         [](SetupLink& l, const QVariant& r) { return l.PutDecoderSetup(r); },
         [](SetupLink& l) { return l.GetDecoderSetup(); }},
        {"mux", ToArray(perturbed(DefaultMux(QString(), home), 11)),
         [](SetupLink& l, const QVariant& r) { return l.PutMuxSetup(QString(), r); },
         [](SetupLink& l) { return l.GetMuxSetup(QString()); }},
        {"dds", ToArray(perturbed(DefaultDds(), 12)),
         [](SetupLink& l, const QVariant& r) { return l.PutDDSSetup(r); },
         [](SetupLink& l) { return l.GetDDSSetup(); }},
        {"link", ToArray(perturbed(DefaultLink(home), 13)),
         [](SetupLink& l, const QVariant& r) { return l.PutLinkSetup(r); },
         [](SetupLink& l) { return l.GetLinkSetup(); }},
    };
    // Put through A, get through B.
    for (const Case& c : cases) {
        auto put = c.put(*a, c.rec);
        QVERIFY2(put.ok(), qPrintable(QLatin1String(c.what) + QStringLiteral(": ") + put.error()));
        auto got = c.get(*b);
        QVERIFY2(got.ok(), c.what);
        // compareExactly checks the element count, types and values.
        compareExactly(*got, c.rec);
        // A failure inside compareExactly only returns from that helper, so this check stops the
        // loop and names the record that failed.
        if (QTest::currentTestFailed())
            QFAIL(c.what);
    }
    // And again after a restart: everything was acknowledged, so it all comes back.
    a.reset();
    // The links are released before the kill, so the only way a record can come back is from what
    // the server stored after acknowledging it.
    b.reset();
    // No SaveSettings call comes before the kill, so this checks that acknowledged puts survive
    // without an explicit save.
    m_server->kill9();
    QVERIFY(restart());
    auto c2 = client(QStringLiteral("{C}"));
    // The same cases are read back through a third client on the new process.
    for (const Case& c : cases) {
        auto got = c.get(*c2);
        QVERIFY2(got.ok(), c.what);
        compareExactly(*got, c.rec);
        if (QTest::currentTestFailed())
            QFAIL(c.what);
    }
}

// A record that does not exist is a successful call returning an invalid QVariant. A value path
// that names nothing, or that has no comma, gives the text "ERROR" instead.
void TestQvsetup::missingIsNullUnreadableIsError() {
    auto a = client(QStringLiteral("{A}"));
    for (const auto& r : {a->GetStationSetup(QStringLiteral("None")),
                          a->GetSensorSetup(QStringLiteral("None"), QStringLiteral("X")),
                          a->GetComSetup(QStringLiteral("COM99")),
                          a->GetPollGroupSetup(QStringLiteral("None")),
                          a->GetStationSummary(QStringLiteral("Station:None"))}) {
        // The call succeeds...
        QVERIFY(r.ok());
        // ...but carries no record.
        QVERIFY(!r->isValid());
    }
    QCOMPARE(a->GetValue(QStringLiteral("Station:None,UnitId")).valueOr({}),
             QStringLiteral("ERROR"));
    // The path needs a section and a key separated by a comma; without the comma the answer is
    // "ERROR" too.
    QCOMPARE(a->GetValue(QStringLiteral("no comma")).valueOr({}), QStringLiteral("ERROR"));
    // valueOr(true) makes a failed call count as a failure here, rather than passing as "false".
    QCOMPARE(a->KeyExists(QStringLiteral("Station:None,UnitId")).valueOr(true), false);
}

// The SATID section is an index from satellite id to station name. It is queried here as both
// "SATID" and "SatID", so the section name is matched either way. "SATID,*" lists the ids held.
void TestQvsetup::satIdIndexFollowsStations() {
    auto a = client(QStringLiteral("{A}"));
    TStationSetup s = DefaultStation(QStringLiteral("S1"));
    s.SatelliteId = QStringLiteral("AB12CD34");
    QVERIFY(a->PutStationSetup(QStringLiteral("S1"), ToArray(s)).ok());
    QVERIFY(a->GetValue(QStringLiteral("SATID,*"))->contains(QStringLiteral("AB12CD34")));
    QCOMPARE(a->GetValue(QStringLiteral("SatID,AB12CD34")).valueOr({}), QStringLiteral("S1"));

    // Renaming the station must repoint the index entry to the new name.
    QVERIFY(a->RenameStation(QStringLiteral("S1"), QStringLiteral("S2")).ok());
    QCOMPARE(a->GetValue(QStringLiteral("SATID,AB12CD34")).valueOr({}), QStringLiteral("S2"));

    // Storing the station again with a different satellite id must drop the old id from the index
    // and add the new one.
    s = DefaultStation(QStringLiteral("S2"));
    s.SatelliteId = QStringLiteral("EE12CD34");
    QVERIFY(a->PutStationSetup(QStringLiteral("S2"), ToArray(s)).ok());
    const QString list = a->GetValue(QStringLiteral("SATID,*")).valueOr({});
    QVERIFY(!list.contains(QStringLiteral("AB12CD34")));
    QVERIFY(list.contains(QStringLiteral("EE12CD34")));

    // Deleting the station removes its id from the index.
    QVERIFY(a->DeleteStation(QStringLiteral("S2")).ok());
    QVERIFY(!a->GetValue(QStringLiteral("SATID,*"))->contains(QStringLiteral("EE12CD34")));
}

// Sets up a station with a sensor, a decode scheme, a unit id and poll group membership. After the
// rename, every one of these must be found under the new name, and none under the old one.
void TestQvsetup::renameStationMovesEverything() {
    auto a = client(QStringLiteral("{A}"));
    const QString st = QStringLiteral("Old"), nw = QStringLiteral("New");
    TStationSetup s = DefaultStation(st);
    s.SensorList = QStringLiteral("Stage");
    s.UnitId = QStringLiteral("4711");
    QVERIFY(a->PutStationSetup(st, ToArray(s)).ok());
    TSensorSetup sensor = DefaultSensor(st, QStringLiteral("Stage"));
    QVERIFY(a->PutSensorSetup(st, QStringLiteral("Stage"), ToArray(sensor)).ok());
    QVERIFY(a->PutSensorDecodeSetup(QStringLiteral("GOES"), st, QStringLiteral("Stage"),
                                    ToArray(DefaultSensorDecode(QStringLiteral("GOES"), st,
                                                                QStringLiteral("Stage"))))
                .ok());
    TPollGroupSetup g = DefaultPollGroup(QStringLiteral("G1"), QString());
    g.StationList = st;
    QVERIFY(a->PutPollGroupSetup(QStringLiteral("G1"), ToArray(g)).ok());

    // One call must carry the whole move.
    QVERIFY(a->RenameStation(st, nw).ok());
    QVERIFY(!a->GetStationSetup(st)->isValid());
    QVERIFY(a->GetStationSetup(nw)->isValid());
    QVERIFY(!a->GetSensorSetup(st, QStringLiteral("Stage"))->isValid());
    QVERIFY(a->GetSensorSetup(nw, QStringLiteral("Stage"))->isValid());
    QVERIFY(a->GetSensorDecodeSetup(QStringLiteral("GOES"), nw, QStringLiteral("Stage"))
                ->isValid());
    // The UNITS index maps unit id 4711 to the station that now owns it.
    QCOMPARE(a->GetValue(QStringLiteral("UNITS,4711")).valueOr({}), nw);
    // General,Stations held only this station, so after the rename it reads just the new name.
    QCOMPARE(a->GetValue(QStringLiteral("General,Stations")).valueOr({}), nw);
    TPollGroupSetup back;
    // FromArray decodes the returned record into a TPollGroupSetup; its station list must name the
    // new station.
    QVERIFY(FromArray(*a->GetPollGroupSetup(QStringLiteral("G1")), back));
    QCOMPARE(back.StationList, nw);
}

// Both clients subscribe, and A makes three changes. B must receive an event for each, in order,
// with A's client id as the first argument. A must receive none of its own events.
void TestQvsetup::eventsGoToTheOtherClient() {
    auto a = client(QStringLiteral("{A}"));
    auto b = client(QStringLiteral("{B}"));
    QVERIFY(a->subscribe().ok());
    QVERIFY(b->subscribe().ok());
    QSignalSpy sa(a.get(), &SetupLink::setupEvent);
    QSignalSpy sb(b.get(), &SetupLink::setupEvent);

    const QString st = QStringLiteral("S1");
    QVERIFY(a->PutStationSetup(st, ToArray(DefaultStation(st))).ok());
    QVERIFY(a->PutSensorDecodeSetup(QStringLiteral("GOES"), st, QStringLiteral("Stage-1"),
                                    ToArray(DefaultSensorDecode(QStringLiteral("GOES"), st,
                                                                QStringLiteral("Stage-1"))))
                .ok());
    // The access code is sealed and turned to text; the Login event must carry that text
    // unchanged.
    const QString sealed = TXEncrypt::ToText(TXEncrypt().Seal(QStringLiteral("2000000000")));
    QVERIFY(a->SetLogin(QStringLiteral("{A}"), QStringLiteral("operator1"), sealed).ok());

    // QTRY_COMPARE keeps the event loop running until B has three events or the timeout passes.
    // The first event, for the station put, is only checked for its sender.
    QTRY_COMPARE(sb.size(), 3);
    QList<SetupEvent> got;
    for (const auto& args : sb)
        got.append(args.first().value<SetupEvent>());
    for (const SetupEvent& e : got)
        QCOMPARE(e.args.first(), QStringLiteral("{A}"));
    QCOMPARE(got[1].dispId, int(SetupEventId::SensorDecodeChanged));
    QCOMPARE(got[1].args.mid(1),
             (QStringList{QStringLiteral("GOES"), st, QStringLiteral("Stage-1")}));
    QCOMPARE(got[2].dispId, int(SetupEventId::Login));
    QCOMPARE(got[2].args.mid(1), (QStringList{QStringLiteral("operator1"), sealed}));
    // The sender heard nothing of its own calls.
    QVERIFY(b->ping({}).ok());
    QVERIFY(a->ping({}).ok());
    QCoreApplication::processEvents();
    QVERIFY(sa.isEmpty());

    // B's call reaches A, not B.
    sb.clear();
    // The opposite direction: a change announced by B must reach A and not B.
    QVERIFY(b->NotifySetupChanged(QStringLiteral("{B}")).ok());
    QTRY_COMPARE(sa.size(), 1);
    QCOMPARE(sa.first().first().value<SetupEvent>().dispId, int(SetupEventId::SetupChanged));
    QCoreApplication::processEvents();
    QVERIFY(sb.isEmpty());
}

// On a home with no users, the login reads as user "NONE" with an access code starting with '1'. A
// login that has been set must survive a kill -9 with no explicit save.
void TestQvsetup::firstRunLoginAndItsPersistence() {
    auto a = client(QStringLiteral("{A}"));
    auto first = a->GetLogin();
    QVERIFY(first.ok());
    // No users yet: the operator works as "NONE" with full rights.
    QCOMPARE(first->user, QStringLiteral("NONE"));
    QVERIFY(first->accessCode.startsWith(QLatin1Char('1')));

    const QString sealed = TXEncrypt::ToText(TXEncrypt().Seal(QStringLiteral("2000000000")));
    // The client's id is passed along with the user and the sealed code.
    QVERIFY(a->SetLogin(QStringLiteral("{A}"), QStringLiteral("operator1"), sealed).ok());
    a.reset();
    m_server->kill9();
    QVERIFY(restart());
    auto b = client(QStringLiteral("{B}"));
    auto after = b->GetLogin();
    QVERIFY(after.ok());
    QCOMPARE(after->user, QStringLiteral("operator1"));
    // The code comes back in plain text, the same string that was sealed above.
    QCOMPARE(after->accessCode, QStringLiteral("2000000000"));
}

// The call timeout is 10 s, but once the server is killed the next call must fail within 3 s. That
// means the link fails the call when the connection drops instead of waiting out the timeout, and
// it reports itself disconnected.
void TestQvsetup::killedServerFailsCallsQuickly() {
    auto a = client(QStringLiteral("{A}"));
    a->setCallTimeout(10000);
    QVERIFY(a->GetGeneralSetup().ok());
    m_server->kill9();
    QElapsedTimer t;
    t.start();
    QVERIFY(!a->GetGeneralSetup().ok());
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!a->isConnected());
}

// Fifty stations get unit ids 1000..1049, then one value is set, and the server is killed right
// after the last acknowledgement. After the restart, every unit maps back to its station (for
// example UNITS,1007 gives S7), and the last value is there.
void TestQvsetup::killAfterAcknowledgedPutLosesNothing() {
    auto a = client(QStringLiteral("{A}"));
    for (int i = 0; i < 50; ++i) {
        TStationSetup s = DefaultStation(QStringLiteral("S%1").arg(i));
        s.UnitId = QString::number(1000 + i);
        QVERIFY(a->PutStationSetup(QStringLiteral("S%1").arg(i), ToArray(s)).ok());
    }
    QVERIFY(a->SetValue(QStringLiteral("Station:S7,StationText"), QStringLiteral("last")).ok());
    m_server->kill9(); // right after the acknowledgement
    a.reset();
    QVERIFY(restart());
    auto b = client(QStringLiteral("{B}"));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(b->GetValue(QStringLiteral("UNITS,%1").arg(1000 + i)).valueOr({}),
                 QStringLiteral("S%1").arg(i));
    QCOMPARE(b->GetValue(QStringLiteral("Station:S7,StationText")).valueOr({}),
             QStringLiteral("last"));
}

// Assigning and unassigning a template are one recorded change each: a
// crash right after either leaves the copies (sensors, list, scheme chains,
// the reference) all there, or all gone.
void TestQvsetup::killAfterTemplateAssignAndUnassign() {
    // T is the template station and X the station it is assigned to.
    const QString T = QStringLiteral("Tmpl"), X = QStringLiteral("Creek");
    {
        auto a = client(QStringLiteral("{A}"));
        for (const QString& st : {T, X})
            QVERIFY(a->PutStationSetup(st, ToArray(DefaultStation(st))).ok());
        // The template has sensors A and B, both with units "tpl".
        for (const char* se : {"A", "B"}) {
            TSensorSetup s = DefaultSensor(T, QString::fromLatin1(se));
            s.Units = QStringLiteral("tpl");
            QVERIFY(a->PutSensorSetup(T, s.SensorName, ToArray(s)).ok());
        }
        // X already has its own sensor B. After assignment, X must keep its own B ("own") and gain
        // only A, which gives the sensor list "B,A".
        TSensorSetup own = DefaultSensor(X, QStringLiteral("B"));
        own.Units = QStringLiteral("own");
        QVERIFY(a->PutSensorSetup(X, QStringLiteral("B"), ToArray(own)).ok());
        // The scheme for template sensor A chains through More to A-1. The copy made for X must
        // point to X's own A-1 (GOESTimed:Creek:A-1), not the template's.
        const QString src = QStringLiteral("GOESTimed");
        TSensorDecodeSetup first = DefaultSensorDecode(src, T, QStringLiteral("A"));
        first.More = src + QStringLiteral(":Tmpl:A-1");
        QVERIFY(a->PutSensorDecodeSetup(src, T, QStringLiteral("A"), ToArray(first)).ok());
        QVERIFY(a->PutSensorDecodeSetup(src, T, QStringLiteral("A-1"),
                                        ToArray(DefaultSensorDecode(src, T, QStringLiteral("A-1"))))
                    .ok());
        // Killed immediately after the assignment is acknowledged; the restart below must find the
        // whole copy in place.
        QVERIFY(a->AssignTemplate(X, T).ok());
        m_server->kill9(); // right after the acknowledgement
    }
    QVERIFY(restart());
    {
        auto b = client(QStringLiteral("{B}"));
        auto v = [&](const char* path) { return b->GetValue(QString::fromLatin1(path)).valueOr({}); };
        // The references name the template by kind in capitals: "STATION:Tmpl", "SENSOR:Tmpl:A"
        // and "GOESTIMED:Tmpl:A-1".
        QCOMPARE(v("Station:Creek,TemplateName"), QStringLiteral("STATION:Tmpl"));
        QCOMPARE(v("Station:Creek,Sensors"), QStringLiteral("B,A"));
        QCOMPARE(v("Sensor:Creek:A,TemplateName"), QStringLiteral("SENSOR:Tmpl:A"));
        QCOMPARE(v("Sensor:Creek:A,Units"), QStringLiteral("tpl"));
        QCOMPARE(v("Sensor:Creek:B,Units"), QStringLiteral("own"));
        QCOMPARE(v("GOESTimed:Creek:A,More"), QStringLiteral("GOESTimed:Creek:A-1"));
        QCOMPARE(v("GOESTimed:Creek:A-1,TemplateName"), QStringLiteral("GOESTIMED:Tmpl:A-1"));
        // Unassignment is the second change tested across a kill.
        QVERIFY(b->UnassignTemplate(X, T).ok());
        m_server->kill9();
    }
    QVERIFY(restart());
    auto c = client(QStringLiteral("{C}"));
    // The fallback "<failed>" keeps a failed call from passing as an empty template name.
    QCOMPARE(c->GetValue(QStringLiteral("Station:Creek,TemplateName")).valueOr({QStringLiteral("<failed>")}),
             QString());
    // Only X's own sensor is left, still with its own units.
    QCOMPARE(c->GetValue(QStringLiteral("Station:Creek,Sensors")).valueOr({}), QStringLiteral("B"));
    QCOMPARE(c->GetValue(QStringLiteral("Sensor:Creek:B,Units")).valueOr({}), QStringLiteral("own"));
    // The copied sensor and both copied schemes are gone.
    QVERIFY(c->GetSensorSetup(X, QStringLiteral("A")).value().isNull());
    for (const char* key : {"A", "A-1"})
        QVERIFY(c->GetSensorDecodeSetup(QStringLiteral("GOESTimed"), X, QString::fromLatin1(key)).value().isNull());
    // The template keeps its own.
    QCOMPARE(c->GetValue(QStringLiteral("Station:Tmpl,Sensors")).valueOr({}), QStringLiteral("A,B"));
    QCOMPARE(c->GetValue(QStringLiteral("GOESTimed:Tmpl:A,More")).valueOr({}), QStringLiteral("GOESTimed:Tmpl:A-1"));
}

// Round 0 stores 300 stations and times one save. Rounds 1 to 7 each add 300 more and kill the
// server at a random point within that measured time. Every station acknowledged in any round must
// load after the restart, whether or not the save was cut short.
void TestQvsetup::killDuringSaveLosesNothing() {
    int acked = 0;
    int interrupted = 0;
    QRandomGenerator rng(99);
    qint64 saveUs = 0; // how long a save takes here, measured in the first round
    for (int round = 0; round < 8; ++round) {
        auto a = client(QStringLiteral("{A}"));
        // Enough stations that a save takes a moment.
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("R%1S%2").arg(round).arg(i);
            TStationSetup s = DefaultStation(name);
            // acked counts across rounds, so unit ids are unique over the whole test: round 0 uses
            // U0..U299 and round 1 uses U300..U599.
            s.UnitId = QStringLiteral("U%1").arg(acked);
            QVERIFY(a->PutStationSetup(name, ToArray(s)).ok());
            ++acked;
        }
        if (round == 0) {
            QElapsedTimer t;
            t.start();
            QVERIFY(a->SaveSettings().ok());
            // At least 1000 µs, so the random delay range is never empty. A save measured at 400
            // µs still allows delays of 0..999 µs.
            saveUs = qMax<qint64>(1000, t.nsecsElapsed() / 1000);
            continue;
        }
        // Kill at a moment spread over the save's duration.
        const qint64 pid = m_server->pid();
        const int delayUs = int(rng.bounded(int(saveUs)));
        // The kill comes from a separate thread because SaveSettings blocks this one until it is
        // answered or fails.
        std::thread killer([pid, delayUs] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::kill(pid_t(pid), SIGKILL);
        });
        // Both outcomes are allowed: the kill may land after the save is answered, or during it.
        if (!a->SaveSettings().ok())
            ++interrupted;
        killer.join();
        // The process object is killed as well, so the restart below begins from a process that is
        // gone however the save ended.
        m_server->kill9();
        a.reset();
        // The home must load, with every acknowledged station.
        QVERIFY2(restart(), qPrintable(m_server->output()));
        auto b = client(QStringLiteral("{B}"));
        // Every 37th unit id is sampled (U0, U37, U74, ...); an answer starting with "ERROR" would
        // mean a lost station.
        for (int i = 0; i < acked; i += 37)
            QVERIFY(!b->GetValue(QStringLiteral("UNITS,U%1").arg(i))->startsWith(
                QStringLiteral("ERROR")));
        // The last station put before the save must be there as well.
        QCOMPARE(b->GetValue(QStringLiteral("UNITS,U%1").arg(acked - 1))->isEmpty(), false);
        const QString stations = b->GetValue(QStringLiteral("General,Stations")).valueOr({});
        // The home is kept between rounds, so the station list grows by 300 a round. After round
        // 2, acked is 900 and the list holds 899 commas.
        QCOMPARE(stations.count(QLatin1Char(',')) + 1, acked);
    }
    // The count of interrupted saves is only reported; the test passes either way.
    qInfo("save takes %lld us; %d of 7 saves interrupted", saveUs, interrupted);
}

// A batch is one change: a crash while it is applied leaves the tables as
// they were before it or as it left them, never a mix.
void TestQvsetup::killDuringBatchLeavesOldOrNew() {
    // Each round's batch writes 1500 Channel keys and a decoder record, all carrying the round's
    // tag. Round 0 is acknowledged and timed; rounds 1 to 5 are killed at a random point within
    // that time.
    QRandomGenerator rng(17);
    qint64 batchUs = 0;
    int interrupted = 0;
    const int keys = 1500;
    // Pads to four digits: key(7) is "0007" and key(1499) is "1499".
    auto key = [](int i) { return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (int round = 0; round < 6; ++round) {
        auto a = client(QStringLiteral("{A}"));
        // The value left by the previous round, "R0" in round 1, is what a batch that was cut
        // short must leave behind.
        const QString before = a->GetValue(QStringLiteral("Decoder,Clients")).valueOr({});
        const QString mine = QStringLiteral("R%1").arg(round);
        SetupBatch b;
        for (int i = 0; i < keys; ++i)
            b.writeKey(QStringLiteral("Channel"), key(i), mine);
        TDecoderSetup d = DefaultDecoder(m_server->home());
        d.Clients = mine;
        b.put(SetupOp::PutDecoderSetup, {QVariant(ToArray(d))});
        if (round == 0) {
            QElapsedTimer t;
            t.start();
            QVERIFY(ApplyBatch(a.get(), b).ok());
            batchUs = qMax<qint64>(1000, t.nsecsElapsed() / 1000);
            continue;
        }
        const qint64 pid = m_server->pid();
        const int delayUs = int(rng.bounded(int(batchUs)));
        std::thread killer([pid, delayUs] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::kill(pid_t(pid), SIGKILL);
        });
        // The kill may land before, during or after the answer.
        const bool acknowledged = ApplyBatch(a.get(), b).ok();
        if (!acknowledged)
            ++interrupted;
        killer.join();
        m_server->kill9();
        a.reset();
        QVERIFY2(restart(), qPrintable(m_server->output()));
        auto c = client(QStringLiteral("{B}"));
        const QString clients = c->GetValue(QStringLiteral("Decoder,Clients")).valueOr({});
        // Decoder,Clients must hold either the old tag or the new one.
        QVERIFY2(clients == before || clients == mine, qPrintable(clients));
        // An acknowledged batch must have been kept whole.
        if (acknowledged)
            QCOMPARE(clients, mine);
        // Every Channel key must carry the same tag as the decoder record, so no mix of the old
        // batch and the new one survives the kill.
        for (int i = 0; i < keys; ++i)
            QCOMPARE(c->GetValue(QStringLiteral("Channel,") + key(i)).valueOr({}), clients);
    }
    // As with saves, the interrupted count is only reported.
    qInfo("a batch takes %lld us; %d of 5 batches interrupted", batchUs, interrupted);
}

// A remote client's batch is refused when one of its entries would be.
void TestQvsetup::remoteBatchMayNotChangePrograms() {
    // The server is restarted with TCP on a free port and reached as a remote client using the
    // access key from its runtime directory.
    m_server->stop();
    const quint16 port = freePort();
    QVERIFY(restart({QStringLiteral("--tcp-port"), QString::number(port)}));
    QFile keyFile(RuntimeDir(m_server->home()) + QStringLiteral("access.key"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    SetupLink remote;
    LinkEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = port;
    ep.accessKey = keyFile.readAll().trimmed();
    QVERIFY(remote.connectTo(ep).ok());
    TDecoderSetup d = DefaultDecoder(m_server->home());
    SetupBatch fine;
    fine.writeKey(QStringLiteral("Channel"), QStringLiteral("017"), QStringLiteral("GOESRandom"));
    fine.put(SetupOp::PutDecoderSetup, {QVariant(ToArray(d))});
    // A batch whose decoder record keeps the default RunPrograms is accepted from the remote
    // client.
    QVERIFY(ApplyBatch(&remote, fine).ok());
    // Changing RunPrograms makes one entry unacceptable from a remote client, so the whole batch
    // must be refused, and the error must name the field.
    d.RunPrograms = QStringLiteral("/bin/evil");
    SetupBatch evil;
    evil.writeKey(QStringLiteral("Channel"), QStringLiteral("018"), QStringLiteral("GOESRandom"));
    evil.put(SetupOp::PutDecoderSetup, {QVariant(ToArray(d))});
    const Status st = ApplyBatch(&remote, evil);
    QVERIFY(!st.ok());
    QVERIFY(st.error().contains(QStringLiteral("RunPrograms")));
    // "-CHANNEL,*" lists the Channel keys; only 017 exists, so the refused batch's 018 write was
    // not applied either.
    QCOMPARE(remote.GetValue(QStringLiteral("-CHANNEL,*")).valueOr({}), QStringLiteral("017"));
}

// A raw socket sends 10000 framed copies of one valid SetValue call, alternately corrupted and
// truncated. Afterwards the existing client must still get answers and a new client must still
// connect and log in.
void TestQvsetup::malformedFramesLeaveServerAnswering() {
    auto a = client(QStringLiteral("{A}"));
    QRandomGenerator rng(2024);
    const QByteArray call = *proto::Encode(
        proto::Call{1, int(SetupOp::SetValue), {QStringLiteral("X,Y"), QStringLiteral("z")}});
    std::unique_ptr<QLocalSocket> s;
    auto open = [&] {
        s = std::make_unique<QLocalSocket>();
        s->connectToServer(LocalSocketPath(m_server->home()));
        s->waitForConnected(2000);
        // About half the connections first send a hello with the current protocol version, so both
        // the handshake and the stage after it receive bad frames.
        if (rng.bounded(2))
            s->write(proto::Frame(proto::Encode(
                proto::ClientHello{proto::kVersion, QStringLiteral("{EVIL}"), {}})));
    };
    open();
    for (int sent = 0; sent < 10000; ++sent) {
        QByteArray p = call;
        // Odd-numbered frames get a few bytes overwritten with random values; even-numbered ones
        // are cut to a random length shorter than the call, possibly empty.
        if (sent % 2) {
            for (int f = 0; f < 1 + int(rng.bounded(4)); ++f)
                p[int(rng.bounded(p.size()))] = char(rng.bounded(256));
        } else {
            p = p.left(int(rng.bounded(p.size())));
        }
        s->write(proto::Frame(p));
        // Every 100 frames the socket is flushed, and a new connection is opened if the server has
        // closed this one.
        if (sent % 100 == 99) {
            s->waitForBytesWritten(1000);
            if (s->state() != QLocalSocket::ConnectedState)
                open();
        }
    }
    s->waitForBytesWritten(1000);
    // The first client's link was open through all of this.
    QVERIFY(a->GetGeneralSetup().ok());
    auto b = client(QStringLiteral("{B}"));
    QVERIFY(b->isConnected());
    QVERIFY(b->GetLogin().ok());
}

// With TCP enabled, the access key file must not be readable by group or others and must hold at
// least 32 bytes. A connection without the key, or with a wrong key, is refused; the right key is
// accepted on the same link.
void TestQvsetup::tcpWithoutKeyIsRefused() {
    m_server->stop();
    const quint16 port = freePort();
    QVERIFY(restart({QStringLiteral("--tcp-port"), QString::number(port)}));
    QFile keyFile(RuntimeDir(m_server->home()) + QStringLiteral("access.key"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    QCOMPARE(keyFile.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QByteArray key = keyFile.readAll().trimmed();
    QVERIFY(key.size() >= 32);

    SetupLink l;
    LinkEndpoint ep;
    ep.host = QStringLiteral("127.0.0.1");
    ep.port = port;
    auto st = l.connectTo(ep);
    QVERIFY(!st.ok());
    QVERIFY2(st.error().contains(QStringLiteral("access key")), qPrintable(st.error()));
    // The connection was encrypted with the server's own certificate.
    QFile crt(RuntimeDir(m_server->home()) + QStringLiteral("tls.crt"));
    QVERIFY(crt.open(QIODevice::ReadOnly));
    // Even the refused connection reports the peer's fingerprint: the hex SHA-256 of tls.crt's DER
    // form. So the certificate presented was the one in the server's runtime directory.
    QCOMPARE(l.peerFingerprint(),
             QCryptographicHash::hash(QSslCertificate(crt.readAll()).toDer(),
                                      QCryptographicHash::Sha256)
                 .toHex());
    // The same link is reused for the wrong key and then the right one.
    ep.accessKey = "not the key at all";
    QVERIFY(!l.connectTo(ep).ok());
    ep.accessKey = key;
    QVERIFY2(l.connectTo(ep).ok(), "the right key");
    QVERIFY(l.GetGeneralSetup().ok());
}

// The settings file is filled with bytes the server cannot read as settings. Started on that home,
// the server must exit with code 1 and leave the file byte for byte as it was.
void TestQvsetup::unreadableSettingsFileIsLeftAlone() {
    m_server->stop();
    const QString ini = m_server->home() + QStringLiteral("QUORVANE.INI");
    const QByteArray junk("\xff\xfe[General]\nStations=S1\n");
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(junk);
    f.close();
    QvsetupProcess p(m_server->home());
    QCOMPARE(p.runToEnd({}), 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), junk);
}

// --settings names the settings file. General,IniFileName reports that path, and a save writes
// there while the home's default QUORVANE.INI is never created.
void TestQvsetup::settingsOptionNamesTheFile() {
    m_server->stop();
    QTemporaryDir other;
    const QString ini = other.path() + QStringLiteral("/site.ini");
    QVERIFY(restart({QStringLiteral("--settings"), ini}));
    auto a = client(QStringLiteral("{A}"));
    QCOMPARE(a->GetValue(QStringLiteral("General,IniFileName")).valueOr({}), ini);
    QVERIFY(a->PutStationSetup(QStringLiteral("S1"), ToArray(DefaultStation(QStringLiteral("S1"))))
                .ok());
    QVERIFY(a->SaveSettings().ok());
    QVERIFY(QFile::exists(ini));
    QVERIFY(!QFile::exists(m_server->home() + QStringLiteral("QUORVANE.INI")));
}

// A second process on a home that is already served exits with code 1 and a message, and the first
// server keeps answering.
void TestQvsetup::secondServerOnAHomeIsRefused() {
    QvsetupProcess second(m_server->home());
    QCOMPARE(second.runToEnd({}), 1);
    QVERIFY(second.output().contains(QStringLiteral("already serves")));
    auto a = client(QStringLiteral("{A}"));
    QVERIFY(a->GetGeneralSetup().ok());
}

// With the server stopped, LaunchServer must start qvsetup from the build's server directory,
// detached, with its output going to qvsetup.log in the home. A second LaunchServer call must
// succeed without starting another process.
void TestQvsetup::launchServerStartsQvsetup() {
    m_server->stop();
    QVERIFY(!ServerRunning(m_server->home()));
    LaunchOptions o;
    o.programDir = qv::test::binaryDir() + QStringLiteral("/server");
    o.intervalMs = 200;
    QVERIFY(LaunchServer(m_server->home(), o));
    QVERIFY(ServerRunning(m_server->home()));
    // Its output went to its log in the home.
    QFile log(m_server->home() + QStringLiteral("qvsetup.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("serving"));
    // Running already: reused, nothing started.
    QVERIFY(LaunchServer(m_server->home(), o));
    // Stop the detached server through the pid in its lock file.
    QFile lock(RuntimeDir(m_server->home()) + QStringLiteral("qvsetup.lock"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    // The lock file's first line holds the server's pid; it is used here to stop the detached
    // server with SIGTERM.
    const qint64 pid = lock.readLine().trimmed().toLongLong();
    QVERIFY(pid > 0);
    ::kill(pid_t(pid), SIGTERM);
    // Waits up to 10 s for the home to be reported as not served.
    QTRY_VERIFY_WITH_TIMEOUT(!ServerRunning(m_server->home()), 10000);
}

void TestQvsetup::qvtoolReachesRemoteServer() {
    m_server->stop();
    const quint16 port = freePort();
    QVERIFY(restart({QStringLiteral("--tcp-port"), QString::number(port)}));
    QFile keyFile(RuntimeDir(m_server->home()) + QStringLiteral("access.key"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QString key = QString::fromLatin1(keyFile.readAll().trimmed());
    const QString group = QStringLiteral("RemoteServers");
    QVERIFY(MachineSettings::setValue(group, QStringLiteral("127.0.0.1/Fingerprint"), QString()));
    const QStringList args{QStringLiteral("setup"), QStringLiteral("--host"),
                           QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("get"),
                           QStringLiteral("General,IniFileName")};
    // No key for that host yet: refused, a connection error.
    QVERIFY(MachineSettings::setValue(group, QStringLiteral("127.0.0.1/AccessKey"), QString()));
    // With no key stored for the host, the tool exits with code 2.
    Tool t = qvtool(QStringLiteral("/nonexistent"), args);
    QCOMPARE(t.code, 2);
    // With the key stored, the tool prints the server's settings path.
    QVERIFY(MachineSettings::setValue(group, QStringLiteral("127.0.0.1/AccessKey"), key));
    t = qvtool(QStringLiteral("/nonexistent"), args);
    QVERIFY2(t.code == 0, qPrintable(t.err));
    QCOMPARE(t.out, m_server->home() + QStringLiteral("QUORVANE.INI\n"));
    // The server's certificate was pinned on this first use.
    QCOMPARE(MachineSettings::value(group, QStringLiteral("127.0.0.1/Fingerprint")).toString().size(),
             64);
}

// Rows give qvtool's arguments after "setup", the exit code expected and the start of stdout
// expected. The rows use code 0 for success, 1 for a refused or missing value and 2 for a usage
// error.
void TestQvsetup::qvtoolSetup_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // expected start of stdout
    // Prefixes "setup", so args[1] is always the subcommand; qvtoolSetup() relies on that.
    auto L = [](std::initializer_list<const char*> l) {
        QStringList out{QStringLiteral("setup")};
        for (const char* s : l)
            out.append(QString::fromUtf8(s));
        return out;
    };
    QTest::newRow("get") << L({"get", "Station:S1,UnitId"}) << 0 << QStringLiteral("U1\n");
    // A key under a station that does not exist prints "ERROR" and exits with 1.
    QTest::newRow("get ERROR") << L({"get", "Station:Nope,UnitId"}) << 1 << QStringLiteral("ERROR\n");
    QTest::newRow("set") << L({"set", "Station:S1,StationText", "from tool"}) << 0 << QString();
    // A value the server refuses for that key exits with 1.
    QTest::newRow("set refused") << L({"set", "Station:S1,Enabled", "maybe"}) << 1 << QString();
    QTest::newRow("record") << L({"record", "station", "S1"}) << 0 << QStringLiteral("StationId=S1\n");
    QTest::newRow("record json") << L({"record", "sensor", "S1", "Stage", "--json"}) << 0
                                 << QStringLiteral("{");
    QTest::newRow("record missing") << L({"record", "station", "Nope"}) << 1 << QString();
    QTest::newRow("record mux") << L({"record", "mux"}) << 0 << QString();
    // A sensor record needs both a station and a sensor name; one key is a usage error.
    QTest::newRow("record wrong keys") << L({"record", "sensor", "S1"}) << 2 << QString();
    QTest::newRow("record bad kind") << L({"record", "widget", "x"}) << 2 << QString();
    QTest::newRow("save") << L({"save"}) << 0 << QString();
    QTest::newRow("no subcommand") << L({}) << 2 << QString();
    // --json is accepted by record but is a usage error on get.
    QTest::newRow("json on get") << L({"get", "a,b", "--json"}) << 2 << QString();
}

// Each row runs on a new server holding station S1 (UnitId U1) with sensor Stage. The tool runs
// against the home, and its exit code and the start of its stdout are checked. For a successful
// set, the value is read back through a client, and after save the home's QUORVANE.INI must exist.
void TestQvsetup::qvtoolSetup() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    auto a = client(QStringLiteral("{A}"));
    TStationSetup s = DefaultStation(QStringLiteral("S1"));
    s.UnitId = QStringLiteral("U1");
    QVERIFY(a->PutStationSetup(QStringLiteral("S1"), ToArray(s)).ok());
    QVERIFY(a->PutSensorSetup(QStringLiteral("S1"), QStringLiteral("Stage"),
                              ToArray(DefaultSensor(QStringLiteral("S1"), QStringLiteral("Stage"))))
                .ok());
    const Tool t = qvtool(m_server->home(), args);
    // The failure message shows the exit code followed by stdout and stderr.
    QVERIFY2(t.code == code, qPrintable(QStringLiteral("%1: %2%3").arg(t.code).arg(t.out, t.err)));
    QVERIFY2(t.out.startsWith(out), qPrintable(t.out));
    // args[2] is the value path and args[3] the value written.
    if (args.value(1) == QLatin1String("set") && code == 0)
        QCOMPARE(a->GetValue(args.value(2)).valueOr({}), args.value(3));
    if (args.value(1) == QLatin1String("save"))
        QVERIFY(QFile::exists(m_server->home() + QStringLiteral("QUORVANE.INI")));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestQvsetup)
#include "tst_qvsetup.moc"
