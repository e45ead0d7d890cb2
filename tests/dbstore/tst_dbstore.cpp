// One conformance suite for the relational store, run on SQLite, on
// PostgreSQL and on PostgreSQL through unixODBC.

#include "DbFixture.h"
#include "../storage/FakeSetup.h"

#include "storage/DbServer.h"
#include "storage/LogServer.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QDirIterator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Every stored field of a record set to a value of its own, so a column
// that lands in the wrong field shows.
template <class R>
void fillDistinct(R& rec) {
    // R::fields() lists the stored fields, each with a variant of member pointers in `member`;
    // std::visit picks the pointer's real type. Each field gets a value from its own index i. For
    // example, i = 8 gives a QString "T8 x", a bool true (even index), a float 8.5, a quint8 of 8
    // % 7 + 1 = 2, or any other type 1008. quint8 values stay in 1..7, so none is zero, and any
    // two fields of the same type differ unless they are quint8 or bool.
    const auto& fields = R::fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(rec.*mp)>;
                // The chain is resolved at compile time for each member type, so only the matching
                // assignment is built. The final branch needs T to be constructible from an int.
                if constexpr (std::is_same_v<T, QString>)
                    rec.*mp = u"T%1 x"_s.arg(i);
                else if constexpr (std::is_same_v<T, bool>)
                    rec.*mp = (i % 2) == 0;
                else if constexpr (std::is_same_v<T, float>)
                    rec.*mp = float(i) + 0.5f;
                else if constexpr (std::is_same_v<T, quint8>)
                    rec.*mp = quint8(i % 7 + 1);
                else
                    rec.*mp = T(1000 + i);
            },
            fields[i].member);
    }
}

// Binds params by position in list order. On a failed exec or an empty result it returns -1, which
// no COUNT(*) can give, so a broken query fails the comparison instead of passing as 0.
int countRows(QSqlDatabase db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    // exec() must succeed and next() must move onto the first row before value(0) is read.
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

QVariant scalar(QSqlDatabase db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    if (!q.exec() || !q.next())
        return QVariant(u"<no row>"_s);
    return q.value(0);
}

} // namespace

// Runs the whole suite against one engine, chosen in the constructor. Qt Test calls initTestCase
// once, then init before each slot and cleanup after it, so every slot starts on a fresh schema
// with a new server.
class TestDbStore : public QObject {
    Q_OBJECT
public:
    explicit TestDbStore(Engine e) : m_engine(e) {}

private:
    // Chosen engine. initTestCase turns it into the alias and user that every group setup points
    // at.
    Engine m_engine;
    // Holds this engine's store files and, under "log/", the backup log files that valueChecks
    // looks for.
    QTemporaryDir m_dir;
    // Filled by storeAlias in initTestCase and copied into each group setup by group().
    QString m_alias, m_user;
    // Fake setup that the server reads sensor facts from (IsText, RightDigit). Tests change it
    // directly to make it agree or disagree with the store.
    FakeSetup m_setup;
    // Replaced in init and in purgeByAge, and reset in cleanup. db() and all store calls go
    // through it.
    std::unique_ptr<TDbServer> m_srv;

    // Builds the one group every test uses, on this engine's alias, with wildcard sensor lists.
    // The defaults are type 10 and a data limit of 0; purgeByAge passes other values, and a limit
    // of 0 keeps every row. The log path sits inside the temporary directory, so backup logs never
    // leave the test run.
    TDataStoreGroupSetup group(quint8 type = 10, qint32 limit = 0) const {
        TDataStoreGroupSetup g;
        g.Name = u"1"_s;
        g.Number = 1;
        g.Enabled = true;
        g.StoreType = type;
        g.Database = m_alias;
        g.UserName = m_user;
        g.DataLimit = limit;
        g.TimetagSensors = u"*"_s;
        g.RealtimeSensors = u"*"_s;
        g.LogPath = m_dir.path() + u"/log/"_s;
        g.LogFileName = u"yyyymmdd.log"_s;
        return g;
    }
    // The delays are set before Initialize and Connect. A 50 ms reconnect delay lets
    // lostConnectionUsesBackupLogAndRecovers wait only 150 ms before reconnecting. A failed
    // Connect only prints a warning; callers check IsConnected themselves.
    std::unique_ptr<TDbServer> connect(const TDataStoreGroupSetup& g) {
        auto s = std::make_unique<TDbServer>(g, &m_setup);
        s->SetRetryDelay(1);
        s->SetReconnectDelay(50);
        s->Initialize();
        QString err;
        if (!s->Connect(u"qvtest"_s, err))
            qWarning() << err;
        return s;
    }
    // Valid only while m_srv is set, that is between init and cleanup.
    QSqlDatabase db() const { return m_srv->Database(); }
    // Saves an enabled sensor to the store and marks the same IsText in the fake setup, so both
    // sides agree on the sensor's kind. If the save fails, QVERIFY2 records the failure and
    // returns from this helper only; the calling slot keeps running.
    void addSensor(const QString& st, const QString& se, bool isText = false) {
        TSensorSetup s;
        s.StationId = st;
        s.SensorName = se;
        s.Enabled = true;
        s.IsText = isText;
        QString log, err;
        QVERIFY2(m_srv->SaveSensorSetup(s, log, err), qPrintable(err));
        // m_setup.sensor creates the entry if needed; the text flag must match what StoreValue is
        // later called with.
        m_setup.sensor(st, se).IsText = isText;
    }

private slots:
    // Runs once per engine. The PostgreSQL-based engines first go through QV_REQUIRE_PG; the
    // temporary directory must exist before storeAlias builds an alias under it.
    void initTestCase() {
        if (m_engine != Engine::SQLite)
            QV_REQUIRE_PG();
        QVERIFY(m_dir.isValid());
        storeAlias(m_engine, m_dir.path(), m_alias, m_user);
    }
    // freshSchema returns an empty string on success and a reason otherwise. A connected server
    // that passes CheckVersion is the precondition for every slot.
    void init() {
        const QString why = freshSchema(m_alias, m_user);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_srv = connect(group());
        QVERIFY(m_srv->IsConnected());
        QVERIFY(m_srv->CheckVersion());
    }
    // The server is dropped before the clock is cleared, so a FixedClock set by purgeByAge never
    // reaches the next slot.
    void cleanup() {
        m_srv.reset();
        setClock(nullptr);
    }

    // The apostrophe row checks that station names reach SQL as bound values and not as quoted
    // text.
    void stationRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"ST1"_s;
        QTest::newRow("apostrophe") << u"O'NEILL RD"_s;
    }
    // fillDistinct gives every field its own value, so a column read into the wrong field breaks
    // QCOMPARE. Saving twice must update the one row (count 1), not add a second one.
    void stationRoundTrip() {
        QFETCH(QString, name);
        TStationSetup rec;
        fillDistinct(rec);
        rec.StationId = name;
        rec.TemplateName = u"STATION:TPL1"_s;
        rec.InstallationDate = EncodeSecondsTime(2020, 2, 29, 23, 59, 58);
        rec.LastPoll = EncodeSecondsTime(2026, 1, 2, 3, 4, 5);
        // LastUpdate is not written by a save, so it is set to 0 to match what a load returns.
        rec.LastUpdate = 0; // never written by a save
        rec.UnitId.clear(); // stored as NULL
        QString log, err;
        QVERIFY2(m_srv->SaveStationSetup(rec, log, err), qPrintable(err));
        rec.Latitude = 45.25f; // the second save updates
        QVERIFY2(m_srv->SaveStationSetup(rec, log, err), qPrintable(err));
        // The saved template name "STATION:TPL1" must be stored as "TPL1": the station prefix is
        // removed on save and put back on load, since got later equals rec.
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITES"_s), 1);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITES WHERE UNIT_ID IS NULL"_s), 1);
        QCOMPARE(scalar(db(), u"SELECT TEMPLATE_NAME FROM QV_SITES"_s).toString(), u"TPL1"_s);

        // These three fields are not carried through the store, so they are copied from rec first;
        // only the stored fields then decide QCOMPARE.
        TStationSetup got;
        got.StationText = rec.StationText;
        got.SensorList = rec.SensorList;
        got.DateModified = rec.DateModified;
        // Loading by the lower-case name must find the station saved upper-case, so the lookup
        // ignores case.
        QVERIFY2(m_srv->LoadStationSetup(name.toLower(), got, err), qPrintable(err));
        QCOMPARE(got, rec);
        QVERIFY(!m_srv->LoadStationSetup(u"NOPE"_s, got, err));
        // The single-field getters must return the same values as the full load. For index 4,
        // GetStationCoefficient must return 0 even though every field was filled.
        QCOMPARE(m_srv->GetElevation(name), rec.Elevation);
        QCOMPARE(m_srv->GetStationCoefficient(name, 3), rec.Coefficient3);
        QCOMPARE(m_srv->GetStationCoefficient(name, 4), 0.0f);
        QCOMPARE(m_srv->GetStationNumber(name, 2), rec.GpNumber2);
    }

    // Decimal fields are kept in single precision; the store gets the value
    // as it was typed, not the float's binary value widened to double.
    void decimalsStoredAsTyped_data() {
        // Each row is a decimal as a user would type it. toFloat() rounds it to single precision,
        // and the store must keep the typed decimal.
        QTest::addColumn<QString>("typed");
        QTest::newRow("latitude") << u"45.12345"_s;
        QTest::newRow("negative") << u"-122.4194"_s;
        QTest::newRow("tenth") << u"0.1"_s;
        QTest::newRow("tiny") << u"1e-07"_s;
        QTest::newRow("huge") << u"3.4e+38"_s;
        QTest::newRow("whole") << u"1200"_s;
    }
    void decimalsStoredAsTyped() {
        QFETCH(QString, typed);
        TStationSetup rec;
        rec.StationId = u"ST1"_s;
        rec.Latitude = typed.toFloat();
        QString log, err;
        QVERIFY2(m_srv->SaveStationSetup(rec, log, err), qPrintable(err));
        const double stored = scalar(db(), u"SELECT LATITUDE FROM QV_SITES"_s).toDouble();
        // An exact == is intended here. The message prints 17 significant digits so a near miss
        // shows its binary tail.
        QVERIFY2(stored == typed.toDouble(), qPrintable(QString::number(stored, 'g', 17)));
        TStationSetup got;
        QVERIFY2(m_srv->LoadStationSetup(u"ST1"_s, got, err), qPrintable(err));
        // Loading back must give the same float, so converting the decimal text back rounds to the
        // value that was saved.
        QCOMPARE(got.Latitude, rec.Latitude);
    }

    // The first save logs "Inserted" and the second "Updated". A cleared Description must be
    // stored as NULL, not as an empty string.
    void sensorRoundTrip() {
        TSensorSetup rec;
        fillDistinct(rec);
        rec.StationId = u"O'NEILL RD"_s;
        rec.SensorName = u"STAGE"_s;
        rec.TemplateName = u"SENSOR:TPL1:STAGE"_s;
        rec.Description.clear();
        QString log, err;
        QVERIFY2(m_srv->SaveSensorSetup(rec, log, err), qPrintable(err));
        QVERIFY(log.startsWith(u"Inserted"_s));
        QVERIFY2(m_srv->SaveSensorSetup(rec, log, err), qPrintable(err));
        QVERIFY(log.startsWith(u"Updated"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORS WHERE DESCRIPTION IS NULL"_s), 1);
        // SensorText, SiteDatatypeId and SensorFlag are not carried through the store, so they are
        // copied to keep QCOMPARE about stored fields only.
        TSensorSetup got;
        got.SensorText = rec.SensorText;
        got.SiteDatatypeId = rec.SiteDatatypeId;
        got.SensorFlag = rec.SensorFlag;
        QVERIFY2(m_srv->LoadSensorSetup(rec.StationId, rec.SensorName, err, got), qPrintable(err));
        QCOMPARE(got, rec);
        QCOMPARE(m_srv->GetOffset(rec.StationId, rec.SensorName), rec.Offset);
        QCOMPARE(m_srv->GetShift(rec.StationId, rec.SensorName), rec.Shift);
        QCOMPARE(m_srv->GetSensorCoefficient(rec.StationId, rec.SensorName, 5), rec.Coefficient5);
        QString table;
        // GetRatingTable's return value is ignored; only the table text is compared.
        m_srv->GetRatingTable(rec.StationId, rec.SensorName, table);
        QCOMPARE(table, rec.RatingTable);
        QStringList list;
        QVERIFY(m_srv->GetSensorList(rec.StationId, false, list));
        QCOMPARE(list, QStringList{u"STAGE"_s});
        QVERIFY(m_srv->DeleteSensorSetup(rec.StationId, rec.SensorName, log, err));
        // With the station's only sensor deleted, GetSensorList returns false instead of true with
        // an empty list.
        QVERIFY(!m_srv->GetSensorList(rec.StationId, false, list));
    }

    // The poll group is saved twice to exercise the update path. It is then loaded and deleted by
    // its number given as text ("7"), not by its name.
    void pollGroupAndDecodeRoundTrip() {
        TPollGroupSetup pg;
        fillDistinct(pg);
        pg.GroupNum = 7;
        QString log, err;
        QVERIFY2(m_srv->SavePollGroupSetup(pg, log, err), qPrintable(err));
        QVERIFY2(m_srv->SavePollGroupSetup(pg, log, err), qPrintable(err));
        TPollGroupSetup gotPg;
        // GroupName and DateModified are not carried through the store, so they are copied before
        // the load.
        gotPg.GroupName = pg.GroupName;
        gotPg.DateModified = pg.DateModified;
        QVERIFY2(m_srv->LoadPollGroupSetup(u"7"_s, gotPg, err), qPrintable(err));
        QCOMPARE(gotPg, pg);
        QVERIFY(m_srv->DeletePollGroupSetup(u"7"_s, log, err));
        QVERIFY(!m_srv->LoadPollGroupSetup(u"7"_s, gotPg, err));

        TSensorDecodeSetup d;
        fillDistinct(d);
        d.Topic = u"GOES"_s;
        d.Station = u"O'NEILL RD"_s;
        d.Sensor = u"STAGE"_s;
        d.SeqNum = 1;
        // The topic is saved as "goes" and loaded as "GOES", so the decode line is found whatever
        // the case of the topic.
        QVERIFY2(m_srv->SaveSensorDecodeSetup(d, u"goes"_s, log, err), qPrintable(err));
        TSensorDecodeSetup gotD;
        // More is not carried through the store and is copied before the load.
        gotD.More = d.More;
        QVERIFY2(m_srv->LoadSensorDecodeSetup(d.Station, d.Sensor, err, gotD, u"GOES"_s, 1),
                 qPrintable(err));
        QCOMPARE(gotD, d);
    }

    // Each row gives the line count, which sequence number to delete, the expected result, and the
    // formats left in order.
    void decodeDeleteRenumber_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("remove");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("left"); // formats of the lines left, in order
        QTest::newRow("second of three") << 3 << 2 << true << u"F1,F3"_s;
        QTest::newRow("first of three") << 3 << 1 << true << u"F2,F3"_s;
        QTest::newRow("last of three") << 3 << 3 << true << u"F1,F2"_s;
        QTest::newRow("only line") << 1 << 1 << true << QString();
        // With no lines, deleting number 1 must return false, and nothing is left.
        QTest::newRow("no lines") << 0 << 1 << false << QString();
    }
    // Lines are saved with sequence numbers 1..lines and formats F1..Fn. After a delete, the
    // numbers left must again run 1..n with no gap. For example, 3 lines with number 2 deleted
    // leave numbers "1","2" holding F1 and F3.
    void decodeDeleteRenumber() {
        QFETCH(int, lines);
        QFETCH(int, remove);
        QFETCH(bool, ok);
        QFETCH(QString, left);
        QString log, err;
        for (int i = 1; i <= lines; ++i) {
            TSensorDecodeSetup d;
            d.Station = u"ST1"_s;
            d.Sensor = u"SE1"_s;
            d.SeqNum = i;
            d.Format = u"F%1"_s.arg(i);
            QVERIFY2(m_srv->SaveSensorDecodeSetup(d, u"T"_s, log, err), qPrintable(err));
        }
        QCOMPARE(m_srv->DeleteSensorDecodeSetup(u"ST1"_s, u"SE1"_s, log, err, remove, u"T"_s), ok);
        QStringList nums;
        // GetDecodeSeqNums must succeed even when it returns an empty list, as in the "only line"
        // and "no lines" rows.
        QVERIFY(m_srv->GetDecodeSeqNums(u"ST1"_s, u"SE1"_s, err, nums, u"T"_s));
        QStringList formats;
        for (int i = 0; i < nums.size(); ++i) {
            // Each remaining number must equal its position plus one, which shows the lines were
            // renumbered and not only removed.
            QCOMPARE(nums.at(i), QString::number(i + 1));
            TSensorDecodeSetup d;
            QVERIFY(m_srv->LoadSensorDecodeSetup(u"ST1"_s, u"SE1"_s, err, d, u"T"_s, i + 1));
            formats << d.Format;
        }
        QCOMPARE(formats.join(u','), left);
    }

    // Builds a template station TPL with sensors A and B, each with one decode line, and an
    // ordinary station to copy them into.
    void templates() {
        QString log, err;
        TStationSetup tpl;
        tpl.StationId = u"TPL"_s;
        TStationSetup st = tpl;
        st.StationId = u"O'NEILL RD"_s;
        QVERIFY(m_srv->SaveStationSetup(tpl, log, err));
        QVERIFY(m_srv->SaveStationSetup(st, log, err));
        // SetTemplateFlag and GetTemplateStations both take 0, and only TPL must then be listed.
        QVERIFY(m_srv->SetTemplateFlag(u"TPL"_s, 0));
        QStringList list;
        QVERIFY(m_srv->GetTemplateStations(0, list));
        QCOMPARE(list, QStringList{u"TPL"_s});
        for (const char* se : {"A", "B"}) {
            TSensorSetup s;
            s.StationId = u"TPL"_s;
            s.SensorName = QString::fromLatin1(se);
            s.Units = u"ft"_s;
            QVERIFY(m_srv->SaveSensorSetup(s, log, err));
            TSensorDecodeSetup d;
            d.Station = u"TPL"_s;
            d.Sensor = s.SensorName;
            d.SeqNum = 1;
            QVERIFY(m_srv->SaveSensorDecodeSetup(d, u"T"_s, log, err));
        }
        // Copying "*" must copy both sensors. It tags each copy with TEMPLATE_NAME 'TPL' (prefix
        // "STATION:" removed) and copies each decode line. The apostrophe name is bound as ? so
        // the counts do not depend on SQL quoting.
        QVERIFY2(m_srv->CopyTemplate(u"O'NEILL RD"_s, u"*"_s, u"STATION:TPL"_s, err, 0),
                 qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND TEMPLATE_NAME = 'TPL'"_s,
                           {u"O'NEILL RD"_s}),
                 2);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE WHERE STATION = ?"_s,
                           {u"O'NEILL RD"_s}),
                 2);
        // Copying again replaces rather than fails.
        QVERIFY2(m_srv->CopyTemplate(u"O'NEILL RD"_s, u"A"_s, u"TPL"_s, err, 0), qPrintable(err));
        TStationSetup got;
        QVERIFY(m_srv->LoadStationSetup(u"O'NEILL RD"_s, got, err));
        // Loading the station must give the template name with its "STATION:" prefix.
        QCOMPARE(got.TemplateName, u"STATION:TPL"_s);
        // Mode 1 takes the template's sensor away from its stations.
        QVERIFY(m_srv->PropagateTemplateSensor(u"TPL"_s, u"B"_s, err, false, 1, list));
        QCOMPARE(list, QStringList{u"O'NEILL RD"_s});
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORS WHERE STE_STATION_ID = ?"_s,
                           {u"O'NEILL RD"_s}),
                 1);
        // Detaching must remove the station's remaining template sensor and its decode lines,
        // which leaves zero rows in both tables.
        QVERIFY(m_srv->DetachTemplate(u"O'NEILL RD"_s, u"TPL"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORS WHERE STE_STATION_ID = ?"_s,
                           {u"O'NEILL RD"_s}),
                 0);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE WHERE STATION = ?"_s,
                           {u"O'NEILL RD"_s}),
                 0);
        // The copy is all or nothing: an empty template name is refused.
        QVERIFY(!m_srv->CopyTemplate(u"X"_s, u"*"_s, QString(), err, 0));
    }

    // A station's own sensor of a template sensor's name, and another
    // template's copy, are never replaced by a copy; only an earlier copy
    // from the same template is.
    void templateCopyLeavesOwnSensors_data() {
        // "named" copies each sensor by name, "*" copies everything once, and "pass" pushes each
        // template sensor out with PropagateTemplateSensor mode 0.
        QTest::addColumn<QString>("how"); // copy one, copy all, pass on
        QTest::newRow("named") << u"named"_s;
        QTest::newRow("all") << u"*"_s;
        QTest::newRow("pass on") << u"pass"_s;
    }
    // Station X has three sensors with the template's names. OWN is its own (units "own"), THEIRS
    // is a copy from template OTHER ("other"), and COPY is an older copy from TPL ("old"). Only
    // COPY may be replaced, and it must then carry TPL's "tpl".
    void templateCopyLeavesOwnSensors() {
        QFETCH(QString, how);
        QString log, err;
        for (const char* name : {"TPL", "OTHER", "X"}) {
            TStationSetup st;
            st.StationId = QString::fromLatin1(name);
            QVERIFY(m_srv->SaveStationSetup(st, log, err));
        }
        // Saves a sensor and one decode line whose Format equals its units, so each decode row
        // shows which copy it came from.
        auto sensor = [&](const QString& st, const QString& se, const QString& units,
                          const QString& templ) {
            TSensorSetup s;
            s.StationId = st;
            s.SensorName = se;
            s.Units = units;
            s.TemplateName = templ;
            QVERIFY(m_srv->SaveSensorSetup(s, log, err));
            TSensorDecodeSetup d;
            d.Station = st;
            d.Sensor = se;
            d.SeqNum = 1;
            d.Format = units;
            QVERIFY(m_srv->SaveSensorDecodeSetup(d, u"T"_s, log, err));
        };
        sensor(u"TPL"_s, u"OWN"_s, u"tpl"_s, QString());
        sensor(u"TPL"_s, u"THEIRS"_s, u"tpl"_s, QString());
        sensor(u"TPL"_s, u"COPY"_s, u"tpl"_s, QString());
        sensor(u"X"_s, u"OWN"_s, u"own"_s, QString());
        sensor(u"X"_s, u"THEIRS"_s, u"other"_s, u"SENSOR:OTHER:THEIRS"_s);
        sensor(u"X"_s, u"COPY"_s, u"old"_s, u"SENSOR:TPL:COPY"_s);
        // An empty sensor name is passed first; the later checks still expect OWN and THEIRS to be
        // untouched.
        QVERIFY(m_srv->CopyTemplate(u"X"_s, QString(), u"TPL"_s, err, 0));
        for (const char* se : {"OWN", "THEIRS", "COPY"}) {
            const QString name = QString::fromLatin1(se);
            QStringList list;
            bool ok = false;
            if (how == u"named")
                ok = m_srv->CopyTemplate(u"X"_s, name, u"TPL"_s, err, 0);
            else if (how == u"pass")
                ok = m_srv->PropagateTemplateSensor(u"TPL"_s, name, err, false, 0, list);
            else
                ok = se == QByteArray("OWN") ? m_srv->CopyTemplate(u"X"_s, u"*"_s, u"TPL"_s, err, 0)
                                              : true;
            QVERIFY2(ok, qPrintable(err));
            // Propagating must report X as the one station reached, even for sensors it did not
            // replace.
            if (how == u"pass")
                QCOMPARE(list, QStringList{u"X"_s});
        }
        // Returns "?" when the load fails, so a sensor removed by mistake shows as a wrong value
        // and not as an empty string.
        auto units = [&](const char* se) {
            TSensorSetup got;
            return m_srv->LoadSensorSetup(u"X"_s, QString::fromLatin1(se), err, got) ? got.Units
                                                                                     : u"?"_s;
        };
        QCOMPARE(units("OWN"), u"own"_s);
        QCOMPARE(units("THEIRS"), u"other"_s);
        QCOMPARE(units("COPY"), u"tpl"_s);
        // Each sensor keeps exactly one decoding line: its own, or the new copy's.
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE WHERE STATION = 'X'"_s), 3);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE WHERE STATION = 'X' AND SENSOR = 'OWN' AND FORMAT = 'own'"_s), 1);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_SITESENSORSDECODE WHERE STATION = 'X' AND SENSOR = 'COPY' AND FORMAT = 'tpl'"_s), 1);
    }

    // Fills every table that hangs off a station, then expects DeleteStationSetup to empty all
    // four.
    void deleteStationTakesEverything() {
        QString log, err;
        TStationSetup st;
        st.StationId = u"O'NEILL RD"_s;
        QVERIFY(m_srv->SaveStationSetup(st, log, err));
        addSensor(st.StationId, u"SE1"_s);
        TSensorDecodeSetup d;
        d.Station = st.StationId;
        d.Sensor = u"SE1"_s;
        d.SeqNum = 1;
        QVERIFY(m_srv->SaveSensorDecodeSetup(d, u"T"_s, log, err));
        QVERIFY(m_srv->SaveRecordIdSensors(st.StationId, u"101"_s, log, err, u"SE1,SE2"_s));
        // Saving the same record id again replaces its sensor list ("SE2" alone) instead of
        // merging it with "SE1,SE2".
        QVERIFY(m_srv->SaveRecordIdSensors(st.StationId, u"101"_s, log, err, u"SE2"_s));
        QString sensors;
        QVERIFY(m_srv->GetRecordIdSensors(st.StationId, u"101"_s, err, sensors));
        QCOMPARE(sensors, u"SE2"_s);
        QVERIFY2(m_srv->DeleteStationSetup(st.StationId, log, err), qPrintable(err));
        for (const char* t : {"QV_SITES", "QV_SITESENSORS", "QV_SITESENSORSDECODE", "QV_RECORDIDS"})
            QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM "_s + QLatin1String(t)), 0);
    }

    // The second store uses lower-case names and must still hit the same row. The log must turn
    // from Inserted to Updated, and the row count must stay at 1.
    void storeValueTwiceKeepsOriginal() {
        addSensor(u"O'NEILL RD"_s, u"STAGE"_s);
        QString err, log;
        const QString tag = u"03/04/2026 10:15:00"_s;
        QVERIFY2(m_srv->StoreValue(u"O'NEILL RD"_s, u"STAGE"_s, err, log, false, u"12.5"_s, tag, u"GOESTIMED"_s),
                 qPrintable(err));
        QVERIFY(log.startsWith(u"Inserted"_s));
        QVERIFY2(m_srv->StoreValue(u"o'neill rd"_s, u"stage"_s, err, log, false, u"13.25"_s, tag, u"GOESTIMED"_s),
                 qPrintable(err));
        QVERIFY(log.startsWith(u"Updated"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 1);
        // The first value stays as ORIG_VALUE and the later one becomes ED_VALUE.
        QCOMPARE(scalar(db(), u"SELECT ORIG_VALUE FROM QV_DATA1"_s).toDouble(), 12.5);
        QCOMPARE(scalar(db(), u"SELECT ED_VALUE FROM QV_DATA1"_s).toDouble(), 13.25);
        QString v;
        // ReadValue is expected to give the original value, not the edited 13.25, formatted with
        // two decimals.
        m_srv->ReadValue(u"O'NEILL RD"_s, u"STAGE"_s, err, log, v, false, tag, QString());
        QCOMPARE(v, u"12.50"_s);
    }

    // An empty errPart skips the error check. An empty stored value means nothing may be written
    // to the data table or to the last values.
    void valueChecks_data() {
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("timeTag");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errPart");
        QTest::addColumn<QString>("stored");
        const QString tag = u"03/04/2026 10:15:00"_s;
        // Text values "yes" and "NO" are stored as 1 and 0, which shows the yes/no test ignores
        // case.
        QTest::newRow("text yes") << true << u"yes"_s << tag << true << QString() << u"1"_s;
        QTest::newRow("text NO") << true << u"NO"_s << tag << true << QString() << u"0"_s;
        QTest::newRow("number") << false << u"-3.75"_s << tag << true << QString() << u"-3.75"_s;
        QTest::newRow("not a number") << false << u"abc"_s << tag << false
                                      << u"Error converting string to float"_s << QString();
        QTest::newRow("empty value") << false << QString() << tag << false << u"Null value."_s
                                     << QString();
        // A time tag that is not a valid date and time is refused with "Error 611" before any
        // value is written.
        QTest::newRow("bad time tag") << false << u"1"_s << u"13/45/2026 99:00:00"_s << false
                                      << u"Error 611"_s << QString();
    }
    // Each row's sensor is created with the row's text flag, so the store call and the sensor
    // agree on the value kind.
    void valueChecks() {
        QFETCH(bool, isText);
        QFETCH(QString, value);
        QFETCH(QString, timeTag);
        QFETCH(bool, ok);
        QFETCH(QString, errPart);
        QFETCH(QString, stored);
        addSensor(u"ST1"_s, u"SE1"_s, isText);
        QString err, log;
        QCOMPARE(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, isText, value, timeTag, u"GOESTIMED"_s), ok);
        if (!errPart.isEmpty())
            QVERIFY2(err.contains(errPart), qPrintable(err));
        // Text values go to QV_TXTDATA1.TEXT_VALUE and numbers to QV_DATA1.ED_VALUE.
        const QString table = isText ? u"QV_TXTDATA1"_s : u"QV_DATA1"_s;
        const QString col = isText ? u"TEXT_VALUE"_s : u"ED_VALUE"_s;
        if (stored.isEmpty()) {
            QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM "_s + table), 0);
            QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_LASTVALUES"_s), 0);
        } else {
            QCOMPARE(scalar(db(), u"SELECT "_s + col + u" FROM "_s + table).toString(), stored);
        }
        // Nothing refused here reaches the backup log.
        QDirIterator it(m_dir.path() + u"/log"_s, QDir::Files);
        // A refused value must leave the log directory empty. When the store succeeded, a file
        // there is allowed.
        QVERIFY(!it.hasNext() || ok);
    }

    // A time tag names a wall-clock time; it is stored as given, also the
    // hour that a change to summer time skips on this machine's clock.
    void timeTagStoredAsGiven() {
        // Under ODBC the time tag is bound as a date-time structure, so the skipped hour cannot
        // pass as text and the row is skipped.
        if (m_engine == Engine::OdbcPostgreSQL)
            QSKIP("ODBC binds a date-time structure, not the text");
        // qgetenv returns a null QByteArray when TZ is unset. That lets the guard tell "unset"
        // from "set to empty" and bring back exactly the earlier state, even if a check below
        // fails.
        const QByteArray oldTz = qgetenv("TZ");
        // A zone with summer time, so the tags below fall in hours its local clock skips or
        // repeats.
        qputenv("TZ", "America/New_York");
        const auto restore = qScopeGuard([&] {
            if (oldTz.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", oldTz);
        });
        addSensor(u"ST1"_s, u"SE1"_s);
        QString err, log;
        // Each line stores one value at one tag: the first in the hour skipped when summer time
        // starts, the second in the hour repeated when it ends.
        for (const char* tag : {"03/08/2026 02:30:00", "11/01/2026 01:30:00"})
            QVERIFY2(m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                          QString::fromLatin1(tag) + u",SE1,1"_s),
                     qPrintable(err));
        // A second value in the skipped hour. StoreAlarmFlag at the same tag must find that very
        // row, which is what the HIGH_HIGH_FLAG count checks.
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"2"_s, u"03/08/2026 02:45:00"_s, u"GOESTIMED"_s));
        QVERIFY2(m_srv->StoreAlarmFlag(u"ST1"_s, u"SE1"_s, err, log, false, u"-H"_s, u"03/08/2026 02:45:00"_s, u"GOESTIMED"_s),
                 qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1 WHERE HIGH_HIGH_FLAG = -1"_s), 1);
        QStringList got;
        QSqlQuery q(db());
        // As text: the driver would read a time in the skipped hour back as
        // an invalid local date-time.
        QVERIFY(q.exec(u"SELECT CAST(TIME_TAG AS VARCHAR(19)) FROM QV_DATA1 ORDER BY TIME_TAG"_s));
        while (q.next())
            got << q.value(0).toString();
        // All three tags must come back exactly as given, in time order, none shifted by an hour.
        QCOMPARE(got, QStringList({u"2026-03-08 02:30:00"_s, u"2026-03-08 02:45:00"_s,
                                   u"2026-11-01 01:30:00"_s}));
    }

    // The sensor is in the fake setup but was never saved, so the store refuses it. The error must
    // report both the refusal and the backup log write.
    void inactiveSensorGoesToBackupLog() {
        m_setup.sensor(u"ST1"_s, u"GONE"_s); // known to the setup, missing in the store
        QString err, log;
        QVERIFY(!m_srv->StoreValue(u"ST1"_s, u"GONE"_s, err, log, false, u"1.5"_s,
                                   u"03/04/2026 10:15:00"_s, u"GOESTIMED"_s));
        QVERIFY2(err.contains(u"does not exist or not enabled"_s), qPrintable(err));
        QVERIFY2(err.contains(u"Writing data to backup log file"_s), qPrintable(err));
    }

    // The active answer of a sensor is asked once; a change of the sensor
    // table through this server, or a setup change the group hears of, asks
    // again.
    void activeAnswerFollowsChanges() {
        // Each call to store takes the next minute (10:00, 10:01, ...), so every successful store
        // adds a new row instead of updating one.
        addSensor(u"ST1"_s, u"SE1"_s);
        QString err, log;
        int minute = 0;
        auto store = [&] {
            const QString tag = u"03/04/2026 10:%1:00"_s.arg(minute++, 2, 10, QLatin1Char('0'));
            return m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"1.5"_s, tag,
                                     u"GOESTIMED"_s);
        };
        // Changes the sensor table directly, not through m_srv, so the server only learns of it
        // through OnSetupEvent.
        auto setEnabled = [&](bool on) {
            QSqlQuery q(db());
            QVERIFY(q.exec(u"UPDATE QV_SITESENSORS SET ENABLED = '"_s + (on ? u"Y"_s : u"N"_s) +
                           u"'"_s));
        };
        // Event id SetupChanged with a payload of "{other}". It stands for a change made elsewhere
        // that the group is told about.
        const SetupEvent changed{int(SetupEventId::SetupChanged), {u"{other}"_s}};
        QVERIFY2(store(), qPrintable(err));

        // Disabled by another desktop: the group hears of the change.
        setEnabled(false);
        m_srv->OnSetupEvent(changed);
        QVERIFY(!store());
        QVERIFY2(err.contains(u"does not exist or not enabled"_s), qPrintable(err));

        // Enabled again by another desktop: the refusal was not kept either.
        setEnabled(true);
        m_srv->OnSetupEvent(changed);
        QVERIFY2(store(), qPrintable(err));

        // Disabled through this server: no event needed.
        TSensorSetup off;
        off.StationId = u"ST1"_s;
        off.SensorName = u"SE1"_s;
        off.Enabled = false;
        // Saving Enabled = false through m_srv must be noticed by the next store with no event
        // sent.
        QVERIFY2(m_srv->SaveSensorSetup(off, log, err), qPrintable(err));
        QVERIFY(!store());

        // Deleted and added again through this server.
        QVERIFY(m_srv->DeleteSensorSetup(u"ST1"_s, u"SE1"_s, log, err));
        addSensor(u"ST1"_s, u"SE1"_s);
        QVERIFY2(store(), qPrintable(err));
        // Three stores succeeded (the first, the one after enabling again, and the one after
        // adding again), so three rows.
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 3);
    }

    // Values at 10:00, then 09:00, then 11:00. The 09:00 value gets a data row but leaves the last
    // value at 2; the 11:00 value moves it to 3.
    void lastValueOnlyMovesForward() {
        addSensor(u"ST1"_s, u"SE1"_s);
        QString err, log;
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"2"_s, u"03/04/2026 10:00:00"_s, u"GOESTIMED"_s));
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"1"_s, u"03/04/2026 09:00:00"_s, u"GOESTIMED"_s));
        QCOMPARE(scalar(db(), u"SELECT NUM_VALUE FROM QV_LASTVALUES"_s).toDouble(), 2.0);
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"3"_s, u"03/04/2026 11:00:00"_s, u"GOESTIMED"_s));
        QCOMPARE(scalar(db(), u"SELECT NUM_VALUE FROM QV_LASTVALUES"_s).toDouble(), 3.0);

        TStationSetup st;
        st.StationId = u"ST1"_s;
        QVERIFY(m_srv->SaveStationSetup(st, log, err));
        // LastUpdate is first set to t1 and then to one hour earlier. The load must still show t1,
        // so it only moves forward. LastPoll is set once.
        const qint32 t1 = EncodeSecondsTime(2026, 3, 4, 10, 0, 0);
        QVERIFY(m_srv->UpdateLastUpdate(u"ST1"_s, t1, err, log));
        QVERIFY(m_srv->UpdateLastUpdate(u"ST1"_s, t1 - 3600, err, log));
        QVERIFY(m_srv->UpdateLastPoll(u"ST1"_s, t1, err, log));
        TStationSetup got;
        QVERIFY(m_srv->LoadStationSetup(u"ST1"_s, got, err));
        QCOMPARE(got.LastUpdate, t1);
        QCOMPARE(got.LastPoll, t1);
    }

    // The sign of the code gives the flag value (-1 or 1) and its letter gives the column. "OK"
    // sets no flag column.
    void alarmCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("flag");
        QTest::newRow("-H") << u"-H"_s << u"HIGH_HIGH_FLAG"_s << -1;
        QTest::newRow("+l") << u"+l"_s << u"LOW_FLAG"_s << 1;
        QTest::newRow("+G") << u"+G"_s << u"AVG_DEV_FLAG"_s << 1;
        QTest::newRow("OK") << u"OK"_s << QString() << 0;
    }
    // A value is stored first, so the alarm flag updates that row at the same tag.
    void alarmCodes() {
        QFETCH(QString, code);
        QFETCH(QString, column);
        QFETCH(int, flag);
        addSensor(u"ST1"_s, u"SE1"_s);
        QString err, log;
        const QString tag = u"03/04/2026 10:00:00"_s;
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"2"_s, tag, u"GOESTIMED"_s));
        QVERIFY2(m_srv->StoreAlarmFlag(u"ST1"_s, u"SE1"_s, err, log, false, code, tag, u"GOESTIMED"_s),
                 qPrintable(err));
        if (column.isEmpty()) {
            // For "OK" all three flag columns must stay NULL, not be set to 0.
            QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1 WHERE HIGH_HIGH_FLAG IS NULL AND LOW_FLAG IS NULL AND AVG_DEV_FLAG IS NULL"_s), 1);
        } else {
            QCOMPARE(scalar(db(), u"SELECT "_s + column + u" FROM QV_DATA1"_s).toInt(), flag);
        }
    }

    void qualityRecords() {
        // The quality line's fields are separated by ",,". The test expects SIG_STRENGTH 44 from
        // it, and a second call at the same tag updates the one row.
        QString err, log;
        // 29 fields: channel at 5, address at 7, failure code at 9, ...
        const QString goes =
            u"a,,b,,195,,CE1234AB,,G,,44,,-2,,N,,N,,E,,AB,,300,,300,,0,,0"_s;
        const QString tag = u"03/04/2026 10:00:00"_s;
        QVERIFY2(m_srv->StoreGoesQuality(u"O'NEILL RD"_s, u"GOESTIMED"_s, err, log, goes, tag), qPrintable(err));
        QVERIFY(log.startsWith(u"Inserted"_s));
        QVERIFY2(m_srv->StoreGoesQuality(u"O'NEILL RD"_s, u"GOESTIMED"_s, err, log, goes, tag), qPrintable(err));
        QVERIFY(log.startsWith(u"Updated"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_GOESQC"_s), 1);
        QCOMPARE(scalar(db(), u"SELECT SIG_STRENGTH FROM QV_GOESQC"_s).toInt(), 44);
        // The battery voltage goes to the same QV_GOESQC row as the quality record stored at that
        // tag.
        QVERIFY2(m_srv->StoreBatteryVoltage(u"O'NEILL RD"_s, u"GOESTIMED"_s, err, log, u"12.75"_s, tag), qPrintable(err));
        QCOMPARE(scalar(db(), u"SELECT BATTERY_VOLTAGE FROM QV_GOESQC"_s).toDouble(), 12.75);
        // Same line with the 44 field left empty: the store must refuse it.
        QVERIFY(!m_srv->StoreGoesQuality(u"ST"_s, u"GOESTIMED"_s, err, log,
                                         u"a,,b,,195,,CE1234AB,,G,,,,-2,,N,,N,,E,,AB,,300,,300,,0,,0"_s, tag));

        // The port field has blanks and lower case; the count query finds it only as "COM1", so it
        // is trimmed and upper-cased before storing.
        const QString rtu = u"03/04/2026 10:00:00,, com1 ,,T,,5,,6,,0,,1,,10,,2,,77"_s;
        QVERIFY2(m_srv->StoreRtuQuality(u"ST1"_s, err, log, rtu, tag), qPrintable(err));
        QVERIFY2(m_srv->StoreRtuQuality(u"ST1"_s, err, log, rtu, tag), qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_RTUQC WHERE PORT = 'COM1' AND RX_TX = 'T' AND CRC = 77"_s), 1);

        // Two messages from the same app at the same second keep one row, holding the later text
        // in upper case ("AGAIN").
        QVERIFY(m_srv->StoreLogMessage(u"app"_s, EncodeSecondsTime(2026, 3, 4, 10, 0, 0), err, log, u"hello"_s));
        QVERIFY(m_srv->StoreLogMessage(u"app"_s, EncodeSecondsTime(2026, 3, 4, 10, 0, 0), err, log, u"again"_s));
        QCOMPARE(scalar(db(), u"SELECT DESCRIPTION FROM QV_LOG"_s).toString(), u"AGAIN"_s);
        QVERIFY(m_srv->StoreRoute(u"ST1"_s, tag, err, log, u"DRGS"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_ROUTE"_s), 1);
    }

    // A data line is a time tag followed by sensor,value pairs; both values are stored under the
    // line's tag.
    void dataLine() {
        addSensor(u"ST1"_s, u"A"_s);
        addSensor(u"ST1"_s, u"B"_s);
        QString err, log;
        QVERIFY2(m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                      u"03/04/2026 10:00:00,A,1.5,B,2.5"_s),
                 qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 2);
        // A line with one bad value stores the good ones.
        QVERIFY(m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                     u"03/04/2026 11:00:00,A,x,B,4"_s));
        QVERIFY(err.contains(u"Error converting string to float"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 3);
        // An unreadable time tag refuses the whole line, and the error starts with "Error 611".
        QVERIFY(!m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false, u"garbage,A,1"_s));
        QVERIFY(err.startsWith(u"Error 611"_s));
    }

    // What a line leaves must equal its values stored one at a time, in
    // line order: a sensor named twice keeps its first value as the
    // original and the later one as the edited value, a row stored before
    // is updated, and the last value moves only to a newer time.
    void dataLineMatchesValuesOneAtATime_data() {
        // In a qualified line each item names its own station, and the test expects that name to
        // be ignored.
        QTest::addColumn<bool>("qualified"); // items "STATION.SENSOR,value"
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("line");
        // One letter per log line. For example, "IUI" is an insert, an update of that row, then
        // another insert.
        QTest::addColumn<QString>("logs");      // "I"nserted / "U"pdated, in line order
        QTest::addColumn<QString>("rows");      // SENSORNAME=ORIG/ED (or TEXT_VALUE), sorted
        QTest::addColumn<QString>("lastValues"); // SENSORNAME=value, sorted
        // Stored before each line: A = 9 at 10:00 (row and last value), B's
        // last value 7 at 12:00.
        QTest::newRow("new rows") << false << false << u"03/04/2026 11:00:00,A,1.5,C,2.5"_s << u"II"_s
                                  << u"A=1.5/1.5 A=9/9 C=2.5/2.5"_s << u"A=1.5 B=7 C=2.5"_s;
        QTest::newRow("row stored before") << false << false << u"03/04/2026 10:00:00,A,3,C,4"_s << u"UI"_s
                                           << u"A=9/3 C=4/4"_s << u"A=9 B=7 C=4"_s;
        // Trace of "sensor twice" at 11:00. C,1 inserts C with original and edited 1, and C's last
        // value becomes 1. C,2 updates that row to 1/2, but its last value stays 1 because the
        // time is not newer. A,5 inserts at 11:00 and moves A's last value from 9 to 5.
        QTest::newRow("sensor twice") << false << false << u"03/04/2026 11:00:00,C,1,C,2,A,5"_s << u"IUI"_s
                                      << u"A=5/5 A=9/9 C=1/2"_s << u"A=5 B=7 C=1"_s;
        // B's last value is at 12:00, so an 11:00 value gets a row but leaves the last value at 7.
        QTest::newRow("older than last value") << false << false << u"03/04/2026 11:00:00,B,1"_s << u"I"_s
                                               << u"A=9/9 B=1/1"_s << u"A=9 B=7"_s;
        QTest::newRow("text") << false << true << u"03/04/2026 11:00:00,T,yes,U,O'NEILL"_s << u"II"_s
                              << u"A=9/9 T=1 U=O'NEILL"_s << u"A=9 B=7 T=1 U=O'NEILL"_s;
        // Items that name their station (the operation's station is used).
        QTest::newRow("qualified") << true << false << u"03/04/2026 10:00:00,X.A,3,ST1.C,4"_s << u"UI"_s
                                   << u"A=9/3 C=4/4"_s << u"A=9 B=7 C=4"_s;
    }
    // Creates numeric sensors A, B, C and text sensors T, U, then sets up A's row at 10:00 and B's
    // last value at 12:00 before each line.
    void dataLineMatchesValuesOneAtATime() {
        QFETCH(bool, qualified);
        QFETCH(bool, isText);
        QFETCH(QString, line);
        QFETCH(QString, logs);
        QFETCH(QString, rows);
        QFETCH(QString, lastValues);
        for (const char* se : {"A", "B", "C"})
            addSensor(u"ST1"_s, QString::fromLatin1(se));
        for (const char* se : {"T", "U"})
            addSensor(u"ST1"_s, QString::fromLatin1(se), true);
        QString err, log;
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"A"_s, err, log, false, u"9"_s, u"03/04/2026 10:00:00"_s, u"GOESTIMED"_s));
        QVERIFY(m_srv->UpdateLastValue(u"ST1"_s, u"B"_s, false, u"7"_s, u"03/04/2026 12:00:00"_s));

        // Qualified rows go through StoreQualifiedLine, the others through StoreDataLine, and both
        // must meet the same expectations.
        const bool stored = qualified
                                ? m_srv->StoreQualifiedLine(u"ST1"_s, u"GOESTIMED"_s, err, log, isText, false, line)
                                : m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, isText, line);
        QVERIFY2(stored, qPrintable(err));
        // Every item in these rows is valid, so even a successful call must leave err empty.
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QString kinds;
        // The log holds one CRLF-separated line per item. A line that is not an insert or update
        // for ST1 becomes '?' and breaks the comparison.
        for (const QString& l : log.split(u"\r\n"_s))
            kinds += l.startsWith(u"Inserted GOESTIMED value: \"ST1."_s) ? u'I'
                     : l.startsWith(u"Updated GOESTIMED value: \"ST1."_s) ? u'U'
                                                                           : u'?';
        QCOMPARE(kinds, logs);

        QStringList got;
        QSqlQuery q(db());
        QVERIFY(q.exec(u"SELECT SENSORNAME, ORIG_VALUE, ED_VALUE FROM QV_DATA1"_s));
        while (q.next())
            got << q.value(0).toString() + u'=' + QString::number(q.value(1).toDouble()) + u'/' +
                       QString::number(q.value(2).toDouble());
        QVERIFY(q.exec(u"SELECT SENSORNAME, TEXT_VALUE FROM QV_TXTDATA1"_s));
        while (q.next())
            got << q.value(0).toString() + u'=' + q.value(1).toString();
        // Both tables are read in no set order, so the strings are sorted before the comparison.
        got.sort();
        QCOMPARE(got.join(u' '), rows);

        got.clear();
        QVERIFY(q.exec(u"SELECT SENSORNAME, IS_TEXT, NUM_VALUE, TEXT_VALUE FROM QV_LASTVALUES"_s));
        while (q.next())
            got << q.value(0).toString() + u'=' +
                       (q.value(1).toString() == u"Y"_s ? q.value(3).toString()
                                                         : QString::number(q.value(2).toDouble()));
        got.sort();
        QCOMPARE(got.join(u' '), lastValues);
    }

    // A sensor missing from the store sends its value to the backup log;
    // the rest of the line is stored.
    void dataLineUnknownSensorGoesToBackupLog() {
        // GONE is in the fake setup only. Its value goes to the backup log while A's value on the
        // same line is stored.
        addSensor(u"ST1"_s, u"A"_s);
        m_setup.sensor(u"ST1"_s, u"GONE"_s);
        QString err, log;
        QVERIFY(m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                     u"03/04/2026 10:00:00,GONE,1,A,2"_s));
        QVERIFY2(err.contains(u"ST1.GONE does not exist or not enabled"_s), qPrintable(err));
        QVERIFY2(err.contains(u"Writing data to backup log file"_s), qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1 WHERE SENSORNAME = 'A'"_s), 1);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 1);
        // The last value decides the result.
        QVERIFY(!m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                      u"03/04/2026 11:00:00,A,3,GONE,4"_s));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 2);
    }

    // A value the database refuses rolls the line's transaction back; the
    // values are then stored one at a time, so the others are kept once
    // each and the refused one reaches the backup log.
    void dataLineRefusedValueKeepsTheOthers() {
        // The database itself refuses rows for sensor BAD: SQLite through a trigger and PostgreSQL
        // through a check constraint.
        addSensor(u"ST1"_s, u"A"_s);
        addSensor(u"ST1"_s, u"BAD"_s);
        addSensor(u"ST1"_s, u"C"_s);
        {
            QSqlQuery q(db());
            const QString refuse =
                m_engine == Engine::SQLite
                    ? u"CREATE TRIGGER QV_TEST_REFUSE BEFORE INSERT ON QV_DATA1 WHEN "
                      u"NEW.SENSORNAME = 'BAD' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s
                    : u"ALTER TABLE QV_DATA1 ADD CONSTRAINT QV_TEST_REFUSE CHECK (SENSORNAME <> 'BAD')"_s;
            QVERIFY2(q.exec(refuse), qPrintable(q.lastError().text()));
        }
        QString err, log;
        // The call succeeds and reports "Error 619" for BAD. A and C end up with exactly one row
        // and one last value each, so the retry after the rollback stored no duplicates.
        QVERIFY2(m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                      u"03/04/2026 10:00:00,A,1,BAD,2,C,3"_s),
                 qPrintable(err));
        QVERIFY2(err.contains(u"Error 619"_s), qPrintable(err));
        QVERIFY2(err.contains(u"Writing data to backup log file"_s), qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 2);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1 WHERE SENSORNAME = 'BAD'"_s), 0);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_LASTVALUES"_s), 2);
        // A value refused by the database must not be taken for a lost connection.
        QVERIFY(m_srv->IsConnected());
    }

    // Sensors are added in the order B, A, T and given RightDigit 3, 1 and 0 in the fake setup, so
    // the sorted output below can be told from the order they were added.
    void sensorInfoAndStoreInfo() {
        addSensor(u"ST1"_s, u"B"_s);
        addSensor(u"ST1"_s, u"A"_s);
        addSensor(u"ST1"_s, u"T"_s, true);
        m_setup.sensor(u"ST1"_s, u"A"_s).RightDigit = 3;
        m_setup.sensor(u"ST1"_s, u"B"_s).RightDigit = 1;
        m_setup.sensor(u"ST1"_s, u"T"_s).RightDigit = 0;
        {
            TSensorSetup off;
            off.StationId = u"ST1"_s;
            off.SensorName = u"OFF"_s;
            off.Enabled = false;
            QString log, err;
            // A disabled sensor OFF that must not appear in the info list.
            QVERIFY(m_srv->SaveSensorSetup(off, log, err));
        }
        QStringList list;
        QString text;
        // The station is passed as "st1", and each entry keeps that spelling. Entries are sorted
        // by sensor name, and OFF is left out.
        m_srv->GetSensorInfoList(u"st1"_s, list, text);
        QCOMPARE(list, QStringList({u"st1.A,3"_s, u"st1.B,1"_s, u"st1.T,0"_s}));
        QCOMPARE(text, u"st1.A,3,st1.B,1,st1.T,0"_s);
        // The test expects RightDigits() to be 0 after the info list is built.
        QCOMPARE(m_srv->RightDigits(), 0);

        // A station missing from the store has no summary.
        QVERIFY(!m_srv->GetStoreInfo(u"ST1"_s, true, text));
        QVERIFY(text.isEmpty());
        TStationSetup st;
        st.StationId = u"ST1"_s;
        QString log, err;
        QVERIFY(m_srv->SaveStationSetup(st, log, err));
        QVERIFY(m_srv->GetStoreInfo(u"ST1"_s, false, text));
        // With no values stored, both time fields read 00/00/0000; the last field is the test's
        // expected 3.
        QCOMPARE(text, u"\"ST1\",00/00/0000,00/00/0000,,,No,3"_s);

        st.SiteLongName = u"O'Neill Road"_s;
        QVERIFY(m_srv->SaveStationSetup(st, log, err));
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"A"_s, err, log, false, u"1"_s, u"03/04/2026 10:00:00"_s, u"GOESTIMED"_s));
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"T"_s, err, log, true, u"x"_s, u"03/04/2026 09:30:00"_s, u"GOESTIMED"_s));
        QVERIFY(m_srv->StoreValue(u"ST1"_s, u"B"_s, err, log, false, u"2"_s, u"03/05/2026 11:15:00"_s, u"GOESTIMED"_s));
        QVERIFY(m_srv->GetStoreInfo(u"ST1"_s, false, text));
        // The two times are the earliest and latest tags stored, whether text or numeric (09:30
        // from T, 11:15 from B), and the site's long name replaces the id.
        QCOMPARE(text, u"\"O'Neill Road\",03/04/2026 09:30:00,03/05/2026 11:15:00,,,No,3"_s);
        QVERIFY(m_srv->GetStoreInfo(u"ST1"_s, true, text));
        // With the sensor flag set, the summary lists the sensors in upper case with their
        // RightDigit values.
        QCOMPARE(text, u"\"O'Neill Road\",03/04/2026 09:30:00,,,No,ST1.A,3,ST1.B,1,ST1.T,0"_s);
    }

    void purgeByAge_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("valuesLeft");
        QTest::addColumn<int>("logLeft");
        // Each row gives the store type, the data limit in days, and the rows expected in QV_DATA1
        // and QV_LOG after the purge. With limit 0 nothing is purged.
        QTest::newRow("access purges values") << 4 << 30 << 1 << 1;
        QTest::newRow("generic purges values") << 10 << 30 << 1 << 1;
        QTest::newRow("oracle keeps values") << 2 << 30 << 2 << 1;
        QTest::newRow("no limit") << 4 << 0 << 2 << 2;
    }
    // The clock is fixed first. The server is then rebuilt on a group with this row's type and
    // limit, so the purge measures age from that fixed time.
    void purgeByAge() {
        QFETCH(int, type);
        QFETCH(int, limit);
        QFETCH(int, valuesLeft);
        QFETCH(int, logLeft);
        setClock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 6, 30), QTime(12, 0))));
        m_srv = connect(group(quint8(type), limit));
        addSensor(u"ST1"_s, u"SE1"_s);
        QString err, log;
        // One value and one log message well past 30 days old and one a day old, so a working
        // purge leaves 1 of each.
        for (const char* tag : {"05/01/2026 10:00:00", "06/29/2026 10:00:00"}) {
            QVERIFY(m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, u"1"_s,
                                      QString::fromLatin1(tag), u"GOESTIMED"_s));
            // TimeTagToSeconds gives the log message the same time as the value's tag.
            QVERIFY(m_srv->StoreLogMessage(u"app"_s, TimeTagToSeconds(QString::fromLatin1(tag)), err, log, u"m"_s));
        }
        QVERIFY2(m_srv->PurgeOldData(log, err), qPrintable(err));
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), valuesLeft);
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_LOG"_s), logLeft);
    }

    void lostConnectionUsesBackupLogAndRecovers_data() {
        QTest::addColumn<bool>("asLine");
        QTest::newRow("StoreValue") << false;
        QTest::newRow("StoreDataLine") << true;
    }
    // The other engines cannot end the server's session, so only native PostgreSQL runs this slot.
    void lostConnectionUsesBackupLogAndRecovers() {
        if (m_engine != Engine::PostgreSQL)
            QSKIP("the server is stopped through the native PostgreSQL connection");
        QFETCH(bool, asLine);
        addSensor(u"ST1"_s, u"SE1"_s);
        QString err, log;
        // Stores one value either as a single call or as a one-item data line, so both paths meet
        // the same recovery checks.
        const auto store = [&](const char* value, const char* tag) {
            const QString v = QString::fromLatin1(value), t = QString::fromLatin1(tag);
            return asLine ? m_srv->StoreDataLine(u"ST1"_s, u"GOESTIMED"_s, err, log, false,
                                                 t + u",SE1,"_s + v)
                          : m_srv->StoreValue(u"ST1"_s, u"SE1"_s, err, log, false, v, t,
                                              u"GOESTIMED"_s);
        };
        QVERIFY(store("1", "03/04/2026 10:00:00"));
        // Ending the server's session stands for the database going away.
        {
            // A separate admin connection ends every other session in this database, the server's
            // included, but not its own.
            auto admin = OpenDatabase(u"qv-admin"_s, m_alias, m_user, QString());
            QVERIFY(admin.ok());
            QSqlQuery q(*admin);
            QVERIFY(q.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND datname = current_database()"_s));
        }
        // Called after the block, so the connection object and its query are gone before the
        // connection is removed.
        CloseDatabase(u"qv-admin"_s);
        QElapsedTimer timer;
        timer.start();
        // The first store after the cut fails, writes the value to the backup log, and leaves the
        // server disconnected.
        QVERIFY(!store("2", "03/04/2026 10:15:00"));
        QVERIFY2(err.contains(u"Writing data to backup log file"_s), qPrintable(err));
        QVERIFY(!m_srv->IsConnected());
        // While it is away, values go to the log at once.
        QVERIFY(!store("3", "03/04/2026 10:30:00"));
        QVERIFY2(err.contains(u"Writing data to backup log file"_s), qPrintable(err));
        // Within the reconnect delay a store must not try to reconnect, so both failures together
        // stay well under two seconds.
        QVERIFY(timer.elapsed() < 2000);
        // After the pause, the next value reconnects.
        QTest::qWait(150);
        QVERIFY2(store("4", "03/04/2026 10:45:00"), qPrintable(err));
        QVERIFY(m_srv->IsConnected());
        // Only values 1 and 4 reached the table; 2 and 3 went to the backup log, and the last
        // value is the newest stored, 4.
        QCOMPARE(countRows(db(), u"SELECT COUNT(*) FROM QV_DATA1"_s), 2);
        QCOMPARE(scalar(db(), u"SELECT NUM_VALUE FROM QV_LASTVALUES"_s).toDouble(), 4.0);
    }

    void aliasForms_data() {
        // An empty driver means ParseDbAlias must refuse the alias; otherwise it must pick that Qt
        // SQL driver.
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("driver");
        QTest::newRow("sqlite") << u"sqlite:/tmp/x.db"_s << u"QSQLITE"_s;
        QTest::newRow("postgresql") << u"postgresql://db.example:5433/qv"_s << u"QPSQL"_s;
        QTest::newRow("dsn") << u"QVDATA"_s << u"QODBC"_s;
        QTest::newRow("password in uri") << u"postgresql://u:secret@h/qv"_s << QString();
        QTest::newRow("password in odbc text") << u"DSN=x;PWD=secret"_s << QString();
        // A password slipped past a look for "PWD=": names are what the
        // driver reads, so blanks, case and encodings do not hide them.
        QTest::newRow("odbc PWD with blank") << u"DSN=x;PWD =secret"_s << QString();
        QTest::newRow("odbc Password with blanks") << u"DSN=x; Password  = secret"_s << QString();
        QTest::newRow("odbc pwd first") << u"pwd=secret;DSN=x"_s << QString();
        // Braces group an ODBC value, so a semicolon inside one does not end the pair, and a
        // password in braces is still found.
        QTest::newRow("odbc braces hide nothing") << u"DSN=x;Desc={a;b};PWD={se;cret}"_s << QString();
        QTest::newRow("odbc unclosed brace") << u"DSN=x;Desc={a;PWD=y"_s << QString();
        // "PWD=" inside a braced value is part of that value, not a key, so this alias is
        // accepted.
        QTest::newRow("odbc PWD inside a braced value") << u"DSN=x;Desc={PWD=not one}"_s << u"QODBC"_s;
        // Only a key named exactly like the password key counts, so OLDPWD is accepted.
        QTest::newRow("odbc name ending in pwd") << u"DSN=x;OLDPWD=1"_s << u"QODBC"_s;
        QTest::newRow("uri password option") << u"postgresql://h/qv?password=secret"_s << QString();
        // Option names are checked after percent-decoding, so an encoded password option is still
        // refused.
        QTest::newRow("uri password percent-encoded") << u"postgresql://h/qv?pass%77ord=secret"_s << QString();
        QTest::newRow("uri password with encoded =") << u"postgresql://h/qv?password%3Dsecret"_s << QString();
        // A decoded option value that itself carries a password setting is refused as well.
        QTest::newRow("uri option carrying another") << u"postgresql://h/qv?application_name=a%20password=s"_s << QString();
        QTest::newRow("uri option with ;") << u"postgresql://h/qv?sslmode=require%3Bpassword=s"_s << QString();
        QTest::newRow("uri plain options") << u"postgresql://h/qv?sslmode=require&application_name=qv"_s << u"QPSQL"_s;
        // An empty alias is refused.
        QTest::newRow("empty") << QString() << QString();
    }
    // Parsing does not touch a database, so it runs once, under SQLite.
    void aliasForms() {
        if (m_engine != Engine::SQLite)
            QSKIP("engine independent");
        QFETCH(QString, alias);
        QFETCH(QString, driver);
        const auto t = ParseDbAlias(alias, QString());
        QCOMPARE(t.ok(), !driver.isEmpty());
        // The driver is read only when parsing succeeded.
        if (t.ok())
            QCOMPARE(t->driver, driver);
    }

public:
    // Public and static so any slot can turn a time tag into the seconds value that
    // StoreLogMessage and EncodeSecondsTime use. The tag is parsed by TDbServer's own parser, so
    // both sides read the same time.
    static qint32 TimeTagToSeconds(const QString& tag) {
        return DateTimeToSecondsTime(TDbServer::TimeTagToDateTime(tag));
    }
};

// Runs the whole suite once per engine in one process. The exit status is the OR of the runs, so a
// failure on any engine makes it nonzero.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    for (Engine e : {Engine::SQLite, Engine::PostgreSQL, Engine::OdbcPostgreSQL}) {
        // Each engine gets its own object, so its temporary directory and server go away before
        // the next engine starts.
        TestDbStore t(e);
        qInfo().noquote() << "==== engine:" << engineName(e);
        // The same arguments go to each run, so a slot filter on the command line applies to all
        // three engines.
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_dbstore.moc"
