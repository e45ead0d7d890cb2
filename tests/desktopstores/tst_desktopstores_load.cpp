// What the desktop says when it loads the data store groups with the setup,
// over a scripted setup server: the box at load names the groups left out
// (once each, "Error 601" once), and a primary database that does not
// connect is said by the changes that cannot reach it.

#include "../explorer/FakeServer.h"

#include "explorer/DesktopModel.h"
#include "explorer/DesktopStores.h"
#include "storage/DataStoreGroups.h"
#include "util/Messages.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace qvtest;
using namespace Qt::StringLiterals;

namespace {

class GroupServer : public FakeServer {
public:
    QHash<QString, TDataStoreGroupSetup> groups;
    Result<QVariant> GetDataStoreGroupSetup(const QString& name) override {
        auto it = groups.constFind(name);
        return it == groups.constEnd() ? QVariant() : QVariant(ToArray(*it));
    }
};

} // namespace

class TestDesktopStoresLoad : public QObject {
    Q_OBJECT
private slots:
    void loadBox_data();
    void loadBox();
};

void TestDesktopStoresLoad::loadBox_data() {
    QTest::addColumn<QString>("dataSource"); // "<fail>": the data storage setup is unreadable
    QTest::addColumn<QString>("group1");     // alias of a further group "1", or empty for none
    QTest::addColumn<QStringList>("box");    // texts the load box starts lines with
    QTest::addColumn<bool>("saveNotice");    // a station save says the primary is not connected

    QTest::newRow("unreadable data storage setup")
        << u"<fail>"_s << QString() << QStringList{Message(601)} << true;
    QTest::newRow("no primary database") << QString() << QString() << QStringList{} << false;
    QTest::newRow("primary does not connect")
        << u"sqlite:/no-such-dir/qv.db"_s << QString() << QStringList{} << true;
    QTest::newRow("further group does not connect")
        << QString() << u"sqlite:/no-such-dir/g1.db"_s
        << QStringList{u"Data store group 1 (sqlite:/no-such-dir/g1.db): "_s} << false;
}

void TestDesktopStoresLoad::loadBox() {
    QFETCH(QString, dataSource);
    QFETCH(QString, group1);
    QFETCH(QStringList, box);
    QFETCH(bool, saveNotice);

    auto srv = std::make_shared<GroupServer>();
    if (dataSource == u"<fail>"_s) {
        srv->failing.insert(u"GetDataServerSetup"_s);
    } else {
        srv->dataServer.DataSource = dataSource;
        srv->dataServer.StoreType = 10;
    }
    if (!group1.isEmpty()) {
        TDataStoreGroupSetup g;
        DefaultDataStoreGroup(g, u"1"_s, u"/home/qv/"_s);
        g.StoreType = 10;
        g.Database = group1;
        g.Enabled = true;
        srv->groups.insert(u"1"_s, g);
        srv->dataServer.StoreGroups = u"1"_s;
    }
    FakeConnector conn(srv);
    ScriptedOperatorUi ui;
    DesktopModel model(conn, ui);
    DesktopStores stores(model);
    model.formCreate();
    QVERIFY(model.connected());

    const QStringList shown = ui.texts(ScriptedOperatorUi::Shown::Error);
    const QStringList lines = shown.join(u"\r\n"_s).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QStringList storeLines; // the lines about data storage
    for (const QString& l : lines)
        if (l.startsWith(u"Error 601"_s) || l.startsWith(u"Data store group"_s))
            storeLines << l;
    QCOMPARE(storeLines.size(), box.size());
    for (int i = 0; i < box.size(); ++i)
        QVERIFY2(storeLines.at(i).startsWith(box.at(i)), qPrintable(storeLines.at(i)));
    QCOMPARE(stores.groups().Count(), 0);

    TStationSetup st;
    st.StationId = u"ST1"_s;
    const BroadcastResult r = stores.broadcast().saveStation(st);
    QVERIFY(r.ok);
    QCOMPARE(r.err.contains(u"is not connected"_s), saveNotice);
}

QTEST_GUILESS_MAIN(TestDesktopStoresLoad)
#include "tst_desktopstores_load.moc"
