// The tree and list item models over the explorer state.

#include "FakeServer.h"
#include "explorer/ExplorerModels.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace qv;
using namespace qvtest;

class TestExplorerModels : public QObject {
    Q_OBJECT
private slots:
    void treeModelFollowsBuildsAndRemovals();
    void listModelSortsThroughToggles();
};

// Copies the five setup sections the fake server holds into the AppSetups that buildTree takes, so
// the tree is built from the same data the server answers with.
static AppSetups SetupsOf(const FakeServer& s) {
    AppSetups a;
    a.general = s.general;
    a.rtu = s.rtu;
    a.link = s.link;
    a.dataServer = s.dataServer;
    a.mux = s.mux;
    return a;
}

void TestExplorerModels::treeModelFollowsBuildsAndRemovals() {
    FakeServer srv;
    srv.addStation("A", "4700", {"S1", "S2"});
    srv.addStation("B", "4850", {});
    ExplorerTree tree;
    tree.setServer(&srv);
    TreeModel model(tree);
    // The tester rechecks the model's indexes, row counts and change signals on every change the
    // tree reports, failing the test through QtTest when they disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // No build has run yet, yet the root already has nine rows: the fixed top-level nodes exist as
    // soon as the model wraps the tree.
    QCOMPARE(model.rowCount(), 9);
    QStringList errors;
    tree.buildTree(SetupsOf(srv), false, errors);
    const QModelIndex stations = model.index(0, 0);
    QCOMPARE(model.data(stations, Qt::DisplayRole).toString(), QStringLiteral("Stations"));
    QCOMPARE(model.rowCount(stations), 2);
    const QModelIndex a = model.index(0, 0, stations);
    QCOMPARE(model.rowCount(a), 2);
    // Parent of sensor S2 must map back to the very index of station A, which needs node-to-index
    // lookup to stay consistent in both directions.
    QCOMPARE(model.parent(model.index(1, 0, a)), a);
    QCOMPARE(model.indexOf(tree.fixedNode(SetupNodeKind::Mux)).data().toString(),
             QStringLiteral("QV Mux"));

    // A sensor's enabled state is read when the view first asks for its icon.
    srv.values["Sensor:A:S2,Enabled"] = "NO";
    // The value was stored only after buildTree ran, so a true here shows the server is asked at
    // icon time; S1 has no stored value and reads as enabled.
    QCOMPARE(model.index(1, 0, a).data(IconDisabledRole).toBool(), true);
    QCOMPARE(model.index(0, 0, a).data(IconDisabledRole).toBool(), false);

    // nodeOf turns the index back into the tree node; the removal must be signalled to the model
    // so Stations drops from 2 rows to 1 and B moves to row 0.
    tree.removeNode(TreeModel::nodeOf(a));
    QCOMPARE(model.rowCount(stations), 1);
    QCOMPARE(model.index(0, 0, stations).data().toString(), QStringLiteral("B"));
}

void TestExplorerModels::listModelSortsThroughToggles() {
    FakeServer srv;
    srv.addPollGroup("2", "00:00:00", "00:05:00", "01/03/2020 00:00:00");
    srv.addPollGroup("10", "00:00:00", "01:00:00", "01/01/2020 00:00:00");
    srv.addPollGroup("1", "00:00:00", "00:15:00", "01/02/2020 00:00:00");
    ExplorerTree tree;
    tree.setServer(&srv);
    ListModel list(tree);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList errors;
    tree.buildTree(SetupsOf(srv), false, errors);
    tree.fillList(tree.fixedNode(SetupNodeKind::PollGroupsRoot), ListKind::PollGroups, "Poll Groups");
    QCOMPARE(list.columnCount(), 6);
    QCOMPARE(list.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Group"));
    auto column0 = [&] {
        QStringList out;
        for (int r = 0; r < list.rowCount(); ++r)
            out << list.index(r, 0).data().toString();
        return out;
    };
    // Rows start in the tree's text order, where "10" sorts before "2".
    QCOMPARE(column0(), QStringList({"1", "10", "2"}));
    list.sort(0);
    QCOMPARE(column0(), QStringList({"1", "2", "10"}));
    list.sort(0, Qt::AscendingOrder); // the view's order does not matter: the toggle does
    // The second sort on column 0 flips to descending: 10, 2, 1.
    QCOMPARE(column0(), QStringList({"10", "2", "1"}));
    // Row 0 is now group 10, added with interval "01:00:00", and column 4 holds the text "Group
    // 10".
    QCOMPARE(list.index(0, 3).data().toString(), QStringLiteral("01:00:00"));
    QCOMPARE(list.index(0, 4).data().toString(), QStringLiteral("Group 10"));
}

QTEST_GUILESS_MAIN(TestExplorerModels)
#include "tst_explorer_models.moc"
