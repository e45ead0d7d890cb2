// The data store group list: loading from the setup server and the merge of
// broadcast answers, on SQLite stores.

#include "DbFixture.h"
#include "../storage/FakeSetup.h"

#include "storage/DataStoreGroups.h"
#include "storage/DataFile.h"
#include "storage/DbServer.h"
#include "storage/StoreFactory.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// A setup server that also answers the data storage setup and the groups.
class GroupSetup : public FakeSetup {
public:
    // Left unset, GetDataServerSetup fails, which is how unreadableDataStorageSetup triggers the
    // load error; init fills it before every test.
    std::optional<TDataServerSetup> dataServer;
    QHash<QString, TDataStoreGroupSetup> groups;
    Result<QVariant> GetDataServerSetup() override {
        if (!dataServer)
            return Error{u"not available"_s};
        return QVariant(ToArray(*dataServer));
    }
    // An unknown group name gives an empty QVariant, not an Error, so a missing group looks like
    // an empty answer rather than a failed call.
    Result<QVariant> GetDataStoreGroupSetup(const QString& name) override {
        auto it = groups.constFind(name);
        if (it == groups.constEnd())
            return QVariant();
        return QVariant(ToArray(*it));
    }
};

// Counts the rows of QV_SITES in an SQLite file. It gives -1 when the file cannot be opened or the
// query fails, so a directory left in place of the file never reads as 0.
int stations(const QString& file) {
    const QString name = u"qv-count"_s;
    int n = -1;
    {
        auto db = OpenDatabase(name, u"sqlite:"_s + file, QString(), QString());
        if (!db)
            return -1;
        // The query and connection live inside the block so both are gone before CloseDatabase
        // removes the named connection.
        QSqlQuery q(*db);
        if (q.exec(u"SELECT COUNT(*) FROM QV_SITES"_s) && q.next())
            n = q.value(0).toInt();
    }
    CloseDatabase(name);
    return n;
}

} // namespace

class TestDataStoreGroups : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Shared by every test slot; init rebuilds its data server and groups, so changes made by one
    // test do not leak into the next.
    GroupSetup m_setup;

    QString file(const char* n) const { return m_dir.path() + u'/' + QLatin1String(n); }
    TDataStoreGroupSetup group(const QString& name, quint8 type, const QString& alias,
                               bool enabled = true) {
        TDataStoreGroupSetup g;
        DefaultDataStoreGroup(g, name, m_dir.path() + u'/');
        g.StoreType = type;
        g.Database = alias;
        g.Enabled = enabled;
        g.LogPath = m_dir.path() + u"/log/"_s;
        return g;
    }
    // The lambda captures this, so every server it makes talks to m_setup and must not outlive the
    // test object.
    DataServerFactory factory() {
        return [this](const TDataStoreGroupSetup& g, QString& err) {
            return MakeDataServer(g, &m_setup, err);
        };
    }

private slots:
    // Runs before each test slot. removeRecursively is needed because loadsGroupsAndMergesSaves
    // turns b.db into a directory, and the -wal and -shm files go too so no stale SQLite journal
    // is replayed.
    void init() {
        QVERIFY(m_dir.isValid());
        for (const char* f : {"a.db", "b.db", "c.db"}) {
            QDir(file(f)).removeRecursively();
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(file(f) + QLatin1String(suffix));
            QCOMPARE(freshSchema(u"sqlite:"_s + file(f), QString()), QString());
        }
        TDataServerSetup ds;
        DefaultDataServer(ds);
        ds.DataSource = u"sqlite:"_s + file("a.db");
        ds.StoreType = 10;
        // Each name here is looked up through GetDataStoreGroupSetup in the groups hash below.
        ds.StoreGroups = u"1,2,3,4"_s;
        m_setup.dataServer = ds;
        m_setup.groups.clear();
        // 1: another store; 2: same alias as the primary (left out);
        // 3: disabled; 4: binary data files (one, BIN.DAT).
        m_setup.groups.insert(u"1"_s, group(u"1"_s, 10, u"sqlite:"_s + file("b.db")));
        m_setup.groups.insert(u"2"_s, group(u"2"_s, 10, u"sqlite:"_s + file("a.db")));
        m_setup.groups.insert(u"3"_s, group(u"3"_s, 10, u"sqlite:"_s + file("c.db"), false));
        TDataStoreGroupSetup bin = group(u"4"_s, 1, QString());
        bin.BinaryPath = m_dir.path() + u'/';
        bin.BinaryFile = u"BIN"_s;
        QFile::remove(file("BIN.DAT"));
        // Creates the binary file whose header names the store ST1.SE1 that the load test expects
        // group 4 to expose.
        QVERIFY(TDataFile(file("BIN.DAT"))
                    .CreateFile(u"\"Bin\",03/01/2020,00:00:00,00:15:00,No,ST1.SE1,2"_s));
        m_setup.groups.insert(u"4"_s, bin);
    }

    void loadsGroupsAndMergesSaves() {
        TDataStoreGroups groups;
        QStringList errors;
        QVERIFY(groups.LoadDataStoreGroups(m_setup, factory(), u"qvdesktop"_s,
                                           m_dir.path() + u'/', errors));
        // The default group comes from the data server itself, and group 2 is dropped for reusing
        // its alias. That leaves 1, 3 and 4 in that order, so Item(3) is group 4.
        QCOMPARE(groups.Count(), 4); // default, 1, 3, 4
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        // The binary data file group opened its file.
        QVERIFY(groups.Item(3).Server->StoreExists(u"ST1.SE1"_s));
        QVERIFY(groups.HasPrimary());

        TStationSetup st;
        // The apostrophe checks that the station id is quoted correctly on its way into SQL.
        st.StationId = u"O'NEILL RD"_s;
        QString log, err;
        QVERIFY2(groups.SaveStationSetup(st, log, err), qPrintable(err));
        QCOMPARE(stations(file("a.db")), 1);
        QCOMPARE(stations(file("b.db")), 1);
        // A disabled group is still loaded and counted but receives no saves.
        QCOMPARE(stations(file("c.db")), 0); // disabled: no saves
        // Template operations reach every group, the disabled one too.
        QVERIFY(groups.CopyTemplate(u"O'NEILL RD"_s, QString(), u"TPL"_s, log, err));

        // A failing further group is reported but does not fail the save.
        QFile::remove(file("b.db"));
        // A directory at that path cannot be opened as a database. The load still returns true
        // with the failure in errors, and the save still succeeds.
        QVERIFY(QDir().mkdir(file("b.db"))); // no longer a database file
        TDataStoreGroups again;
        errors.clear();
        QVERIFY(again.LoadDataStoreGroups(m_setup, factory(), u"qvdesktop"_s, m_dir.path() + u'/',
                                          errors));
        QVERIFY(!errors.isEmpty());
        QVERIFY(again.SaveStationSetup(st, log, err));
    }

    void failingPrimaryFailsTheSave() {
        TDataStoreGroups groups;
        QStringList errors;
        QVERIFY(groups.LoadDataStoreGroups(m_setup, factory(), u"qvdesktop"_s,
                                           m_dir.path() + u'/', errors));
        // The primary's tables vanish: its failure fails the broadcast.
        {
            // A separate connection name keeps this from disturbing the connections the groups
            // hold.
            auto db = OpenDatabase(u"qv-drop"_s, u"sqlite:"_s + file("a.db"), QString(), QString());
            QVERIFY(db.ok());
            QSqlQuery q(*db);
            QVERIFY(q.exec(u"DROP TABLE QV_SITES"_s));
        }
        CloseDatabase(u"qv-drop"_s);
        TStationSetup st;
        st.StationId = u"ST1"_s;
        QString log, err;
        QVERIFY(!groups.SaveStationSetup(st, log, err));
        QVERIFY2(err.contains(u"Error 631"_s), qPrintable(err));
        // Even though the primary failed, b.db still received the station, so the save went on to
        // the other groups.
        QCOMPARE(stations(file("b.db")), 1);
    }

    void noConnectedPrimarySaysSo() {
        // SQLite cannot create a file in a missing directory, so the primary never connects. The
        // load still succeeds and HasPrimary is false.
        m_setup.dataServer->DataSource = u"sqlite:"_s + file("missing-dir/x.db");
        TDataStoreGroups groups;
        QStringList errors;
        QVERIFY(groups.LoadDataStoreGroups(m_setup, factory(), u"qvdesktop"_s,
                                           m_dir.path() + u'/', errors));
        QVERIFY(!groups.HasPrimary());
        TStationSetup st;
        st.StationId = u"ST1"_s;
        QString log, err;
        // With no primary the save returns true but leaves a "not connected" note in err.
        QVERIFY(groups.SaveStationSetup(st, log, err));
        QVERIFY2(err.contains(u"is not connected"_s), qPrintable(err));
    }

    void unreadableDataStorageSetup() {
        // Without a data server setup, the first error reported is Error 601.
        m_setup.dataServer.reset();
        TDataStoreGroups groups;
        QStringList errors;
        groups.LoadDataStoreGroups(m_setup, factory(), u"qvdesktop"_s, m_dir.path() + u'/', errors);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.first(), u"Error 601: Unable to retrieve Data Storage Setup parameters"_s);
    }

    void listReadsTakeThePrimary() {
        TDataStoreGroups groups;
        QStringList errors;
        QVERIFY(groups.LoadDataStoreGroups(m_setup, factory(), u"qvdesktop"_s,
                                           m_dir.path() + u'/', errors));
        QString log, err;
        // Line 1 in every relational group, line 2 only in the last of them.
        std::vector<TDbServer*> relational;
        // dynamic_cast keeps only the relational servers, which leaves out the binary group 4. The
        // three that remain are the default, 1 and 3.
        for (int i = 0; i < groups.Count(); ++i)
            if (auto* s = dynamic_cast<TDbServer*>(groups.Item(i).Server.get()))
                relational.push_back(s);
        QCOMPARE(relational.size(), size_t(3));
        for (size_t i = 0; i < relational.size(); ++i) {
            TDbServer* s = relational[i];
            // Only the last relational server also gets sequence 2. If reads were merged across
            // groups the result would contain 2, so the single "1" shows the list came from one
            // group only.
            for (int n = 1; n <= (i == relational.size() - 1 ? 2 : 1); ++n) {
                TSensorDecodeSetup d;
                d.Station = u"ST1"_s;
                d.Sensor = u"SE1"_s;
                d.SeqNum = n;
                QVERIFY(s->SaveSensorDecodeSetup(d, u"T"_s, log, err));
            }
        }
        QStringList nums;
        QVERIFY(groups.GetDecodeSeqNums(u"ST1"_s, u"SE1"_s, u"T"_s, nums, log, err));
        QCOMPARE(nums, QStringList{u"1"_s});
    }
};

// Runs the slots without a GUI application, calling init before each one.
QTEST_GUILESS_MAIN(TestDataStoreGroups)
#include "tst_datastoregroups.moc"
