// The explorer's tree, lists, sorting and routing over a scripted server.

#include "FakeServer.h"
#include "explorer/ExplorerTree.h"
#include "explorer/Messages.h"

#include <QTest>

using namespace qv;
using namespace qvtest;

Q_DECLARE_METATYPE(qv::SetupNodeKind)

namespace {

// Builds the AppSetups for buildTree from the five setup sections the fake server holds.
AppSetups SetupsOf(const FakeServer& s) {
    AppSetups a;
    a.general = s.general;
    a.rtu = s.rtu;
    a.link = s.link;
    a.dataServer = s.dataServer;
    a.mux = s.mux;
    return a;
}

// Captions of a node's direct children in stored order, used to check tree sorting.
QStringList Captions(const ExplorerNode* parent) {
    QStringList out;
    for (const auto& c : parent->children)
        out.append(c->caption);
    return out;
}

// Captions of the rows of the current list, in displayed order, used to check list sorting.
QStringList RowCaptions(const ExplorerTree& t) {
    QStringList out;
    for (const ExplorerNode* n : t.list().rows)
        out.append(n->caption);
    return out;
}

} // namespace

class TestExplorerTree : public QObject {
    Q_OBJECT
private slots:
    void emptySetupShowsFixedNodesAndStations();
    void stationsSortedWithSensorsInServerOrder();
    void unknownSiteTypeBecomes4710WithGenericIcon();
    void nullSummaryAddsNoNode();
    void buildErrorsAreCollected();
    void bulkReadReplacesPerStationReads();
    void portsRtuThenLinkThenMux();
    void pollGroupsTreeTextOrderListNumericSort();
    void sortByColumnKey_data();
    void sortByColumnKey();
    void storeFamilyFlagsAndProtocols();
    void sensorEnabledIsReadLazily();
    void removeNodeDropsListRows();
    void absoluteIndexRoundTrip();
    void routes_data();
    void routes();
    void actionVisibility_data();
    void actionVisibility();
    void splitCommaList_data();
    void splitCommaList();
    void stationListWidensFirstColumn();
};

void TestExplorerTree::emptySetupShowsFixedNodesAndStations() {
    FakeServer srv;
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    QVERIFY(errors.isEmpty());
    // Nine top-level nodes plus two conventional and three satellite system nodes give 14; the
    // tree root itself is not counted.
    QCOMPARE(t.nodeCount(), 14);
    QCOMPARE(Captions(t.root()),
             QStringList({"Stations", "Communication Ports", "Poll Groups", "Data Storage",
                          "Conventional Systems", "Satellite Systems", "System Init", "Templates",
                          "Users"}));
    QCOMPARE(Captions(t.fixedNode(SetupNodeKind::ConventionalSystems)),
             QStringList({"QV Rtu/QV MBRtu", "QV Pelor"}));
    QCOMPARE(Captions(t.fixedNode(SetupNodeKind::SatelliteSystems)),
             QStringList({"QV Decode", "QV Mux", "QV DDS"}));
    // After a normal build the Stations node is selected and its list shown, with an empty total.
    QCOMPARE(t.currentNode(), t.fixedNode(SetupNodeKind::StationsRoot));
    QCOMPARE(t.list().header, QStringLiteral("Stations"));
    QCOMPARE(t.list().total, QStringLiteral("Total Stations: 0"));

    // A new system keeps "Stations" unselected.
    ExplorerTree t2;
    t2.setServer(&srv);
    // The true argument builds for a new system; the same errors list is passed again and nothing
    // here reads it.
    t2.buildTree(SetupsOf(srv), true, errors);
    QCOMPARE(t2.currentNode(), nullptr);
}

void TestExplorerTree::stationsSortedWithSensorsInServerOrder() {
    FakeServer srv;
    srv.addStation("beta", "4700", {"Z", "A", "M"});
    srv.addStation("Alpha", "KEPRA", {});
    srv.addStation("gamma", "4850", {"S1"});
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    QVERIFY(errors.isEmpty());
    const ExplorerNode* st = t.fixedNode(SetupNodeKind::StationsRoot);
    // Stations sort without regard to case ("Alpha" before "beta") while sensors keep the order
    // the server gave: Z, A, M.
    QCOMPARE(Captions(st), QStringList({"Alpha", "beta", "gamma"}));
    QCOMPARE(Captions(st->child(1)), QStringList({"Z", "A", "M"}));
    const ExplorerNode* sensor = st->child(1)->child(0);
    QCOMPARE(sensor->kind(), SetupNodeKind::Sensor);
    // A sensor node's record carries its station's name, not its own.
    QCOMPARE(sensor->rec.Name, QStringLiteral("beta"));
    QCOMPARE(st->child(0)->childCount(), 0);
    QCOMPARE(t.list().total, QStringLiteral("Total Stations: 3"));
    // Row 1 is "beta"; column 1 is its site type and columns 2 and 3 are values the fake server
    // supplies for each station.
    QCOMPARE(t.cellText(t.list().rows[1], 1), QStringLiteral("4700"));
    QCOMPARE(t.cellText(t.list().rows[1], 2), QStringLiteral("Radio"));
    QCOMPARE(t.cellText(t.list().rows[1], 3), QStringLiteral("01/02/2020 03:04:05"));
}

void TestExplorerTree::unknownSiteTypeBecomes4710WithGenericIcon() {
    FakeServer srv;
    srv.addStation("A", "WEIRD", {});
    srv.addStation("B", "kepra", {}, false);
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    const ExplorerNode* a = t.fixedNode(SetupNodeKind::StationsRoot)->child(0);
    // An unrecognised site type is stored as "4710" and given icon index 14.
    QCOMPARE(a->rec.ItemType, QStringLiteral("4710"));
    QCOMPARE(a->iconIndex, 14);
    const ExplorerNode* b = t.fixedNode(SetupNodeKind::StationsRoot)->child(1);
    // Lowercase "kepra" still gets an icon (index 3), and the station added as disabled is drawn
    // with the disabled icon.
    QCOMPARE(b->iconIndex, 3);
    QVERIFY(b->iconDisabled);
}

void TestExplorerTree::nullSummaryAddsNoNode() {
    FakeServer srv;
    srv.addStation("A", "4700", {"S"});
    srv.addStation("Gone", "4700", {"S"});
    // Dropping the summary makes the server return none for "Gone"; the station is skipped and no
    // error is reported.
    srv.summaries.remove("Station:Gone");
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    QCOMPARE(Captions(t.fixedNode(SetupNodeKind::StationsRoot)), QStringList({"A"}));
    QVERIFY(errors.isEmpty());
}

void TestExplorerTree::buildErrorsAreCollected() {
    FakeServer srv;
    for (int i = 0; i < 5; ++i)
        srv.addStation(QStringLiteral("S%1").arg(i), "4700", {"X"});
    // Keys in failing make the fake server fail those reads: two sensor lists, one port, one poll
    // group and one store group.
    srv.failing << "Station:S1,Sensors" << "Station:S3,Sensors";
    srv.addPort("COM1", "Direct", "9600", "SSP");
    srv.failing << "Port:COM1";
    srv.addPollGroup("7", "00:00:00", "01:00:00", "01/01/2020 00:00:00");
    srv.failing << "PollGroup:7";
    srv.addStoreGroup("G", "ORACLE");
    srv.failing << "DataStoreGroup:G";
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    // Errors arrive in build order (stations, ports, poll groups, data storage), one per failed
    // item, each formatted by msg::Text with the item's name.
    QCOMPARE(errors, QStringList({msg::Text(msg::Id::StationDetailsFailed, "S1"),
                                  msg::Text(msg::Id::StationDetailsFailed, "S3"),
                                  msg::Text(msg::Id::ComPortDetailsFailed, "COM1"),
                                  msg::Text(msg::Id::PollGroupDetailsFailed, "7"),
                                  msg::Text(msg::Id::DataStoreDetailsFailed, "G")}));
    QVERIFY(errors[0].startsWith("Error 902: COM Data request for Station List Details failed for S1"));
    // A station whose sensor list failed is still shown.
    QCOMPARE(t.fixedNode(SetupNodeKind::StationsRoot)->childCount(), 5);
    // Station S1 is at row 1 and keeps no sensors because its sensor read failed.
    QCOMPARE(t.fixedNode(SetupNodeKind::StationsRoot)->child(1)->childCount(), 0);
}

void TestExplorerTree::bulkReadReplacesPerStationReads() {
    FakeServer srv;
    // With the overview offered, one bulk call replaces the per-station summary and GetValue
    // reads.
    srv.offerOverview = true;
    srv.addStation("b", "4700", {"S1", "S2"});
    srv.addStation("a", "4700", {"T"});
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    QCOMPARE(srv.calls.value("GetStationOverview"), 1);
    QCOMPARE(srv.calls.value("GetStationSummary"), 0);
    QCOMPARE(srv.calls.value("GetValue"), 0);
    // Stations are still sorted ("a" before "b"), and b's sensors keep server order S1, S2.
    QCOMPARE(Captions(t.fixedNode(SetupNodeKind::StationsRoot)), QStringList({"a", "b"}));
    QCOMPARE(Captions(t.fixedNode(SetupNodeKind::StationsRoot)->child(1)),
             QStringList({"S1", "S2"}));
}

void TestExplorerTree::portsRtuThenLinkThenMux() {
    FakeServer srv;
    srv.addPort("COM2", "Direct", "9600", "SSP");
    srv.addPort("COM1", "Modem", "1200", "MODBUS");
    srv.addPort("NET1", "Virtual", "0", "CELLNODE", true);
    srv.mux.ComPort = "COM9";
    // The first field lists mux port names; "NONE" is one entry among them.
    srv.muxPortRow = QVariantList{"MUXA,MUXB,NONE,MUXC", "DDRGS", "01/02/2020 03:04:05", "4800", "None"};
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    const ExplorerNode* ports = t.fixedNode(SetupNodeKind::ComPortsRoot);
    // Ordinary ports sort by name and come first; only MUXA and MUXB, the names before "NONE",
    // follow as mux ports.
    QCOMPARE(Captions(ports), QStringList({"COM1", "COM2", "NET1", "MUXA", "MUXB"}));
    QCOMPARE(ports->child(3)->icon, IconFamily::MuxPort);
    QCOMPARE(ports->child(0)->icon, IconFamily::Port);
    // Port icons are picked by the port type: "Modem" gives index 3.
    QCOMPARE(ports->child(0)->iconIndex, 3); // "Modem"

    // A failing mux row reports Error 903 and leaves the other ports.
    srv.failing << "GetMuxPortSummary";
    // Rebuilding clears and refills the same ports node, so the pointer from the first build is
    // reused below.
    t.buildTree(SetupsOf(srv), false, errors);
    QCOMPARE(errors.last(), msg::Text(msg::Id::MuxPortDetailsFailed));
    // With the mux row failing only the three ordinary ports remain.
    QCOMPARE(ports->childCount(), 3);
}

void TestExplorerTree::pollGroupsTreeTextOrderListNumericSort() {
    FakeServer srv;
    srv.addPollGroup("2", "00:10:00", "00:05:00", "01/03/2020 00:00:00");
    srv.addPollGroup("10", "00:00:00", "01:00:00", "01/01/2020 00:00:00");
    srv.addPollGroup("1", "00:20:00", "00:15:00", "01/02/2020 00:00:00");
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    ExplorerNode* groups = t.fixedNode(SetupNodeKind::PollGroupsRoot);
    // The tree keeps text order for poll groups: "1", "10", "2".
    QCOMPARE(Captions(groups), QStringList({"1", "10", "2"}));
    t.fillList(groups, ListKind::PollGroups, "Poll Groups");
    QCOMPARE(t.list().total, QStringLiteral("Total PollGroups: 3"));
    QCOMPARE(RowCaptions(t), QStringList({"1", "10", "2"}));
    // First sort on the name column is numeric ascending: 1, 2, 10; sorting the same column again
    // gives descending.
    t.sortList(0);
    QCOMPARE(RowCaptions(t), QStringList({"1", "2", "10"}));
    t.sortList(0);
    QCOMPARE(RowCaptions(t), QStringList({"10", "2", "1"}));
    // Another column starts ascending: "Base Time" by its seconds.
    t.sortList(2);
    // Base times are 0 s for group 10, 600 s for 2 and 1200 s for 1, so ascending order is 10, 2,
    // 1.
    QCOMPARE(RowCaptions(t), QStringList({"10", "2", "1"}));
    t.sortList(3); // Interval
    // Intervals are 5, 15 and 60 minutes for groups 2, 1 and 10, so ascending order is 2, 1, 10.
    QCOMPARE(RowCaptions(t), QStringList({"2", "1", "10"}));
    t.sortList(5); // Date Modified, with its own toggle
    // Modified dates are January 1, 2 and 3 for groups 10, 1 and 2; the second sort on column 5
    // reverses them.
    QCOMPARE(RowCaptions(t), QStringList({"10", "1", "2"}));
    t.sortList(5);
    QCOMPARE(RowCaptions(t), QStringList({"2", "1", "10"}));
    // A fresh toggle set starts ascending again.
    t.resetSortToggles();
    t.sortList(0);
    // resetSortToggles clears every column's toggle, so column 0 sorts ascending again instead of
    // flipping from its earlier state.
    QCOMPARE(RowCaptions(t), QStringList({"1", "2", "10"}));
}

void TestExplorerTree::sortByColumnKey_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    // Ports: COMA 19200 MODBUS Radio, COMB 9600 SSP Direct, COMC 300 CELLNODE Modem.
    QTest::newRow("name") << 0 << QStringList({"COMA", "COMB", "COMC"});
    QTest::newRow("type") << 1 << QStringList({"COMB", "COMC", "COMA"});
    // Baud rates compare as numbers (300, 9600, 19200); as text "19200" would sort first.
    QTest::newRow("baud rate is numeric") << 2 << QStringList({"COMC", "COMB", "COMA"});
    // Protocols CELLNODE, MODBUS, SSP give COMC, COMA, COMB.
    QTest::newRow("protocol by protocol") << 3 << QStringList({"COMC", "COMA", "COMB"});
}

void TestExplorerTree::sortByColumnKey() {
    QFETCH(int, column);
    QFETCH(QStringList, order);
    FakeServer srv;
    srv.addPort("COMA", "Radio", "19200", "MODBUS");
    srv.addPort("COMB", "Direct", "9600", "SSP");
    srv.addPort("COMC", "Modem", "300", "CELLNODE");
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    t.fillList(t.fixedNode(SetupNodeKind::ComPortsRoot), ListKind::Ports, "Ports");
    // Each row uses a fresh tree, so the column's first sort is ascending.
    t.sortList(column);
    QCOMPARE(RowCaptions(t), order);
}

void TestExplorerTree::storeFamilyFlagsAndProtocols() {
    FakeServer srv;
    srv.addStoreGroup("1", "LOGBIN");
    srv.addStoreGroup("2", "xml");
    srv.addPort("COM1", "Direct", "9600", "SSP");
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    QVERIFY(!t.hasDatabaseStore());
    // "LOGBIN" counts as both binary-file and file storage, lowercase "xml" as file storage, and
    // neither as a database.
    QVERIFY(t.hasBinaryFileStore());
    QVERIFY(t.hasFileStore());
    // The only port uses SSP, and the mask has only bit 1 set.
    QCOMPARE(t.protocolsInUse(), 1u << 1);
    // Store group names come back in the order the groups were added.
    QCOMPARE(t.dataStoreGroupNames(), QStringList({"1", "2"}));
}

void TestExplorerTree::sensorEnabledIsReadLazily() {
    FakeServer srv;
    srv.addStation("A", "4700", {"on", "off"});
    srv.values["Sensor:A:off,Enabled"] = "NO";
    srv.values["Sensor:A:on,Enabled"] = "YES";
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    // The build may read values; only the reads after it are counted.
    const int readsAfterBuild = srv.calls.value("GetValue");
    ExplorerNode* a = t.fixedNode(SetupNodeKind::StationsRoot)->child(0);
    QVERIFY(t.sensorEnabled(a->child(0)));
    // Reading "off" as disabled also marks the node's icon disabled.
    QVERIFY(!t.sensorEnabled(a->child(1)));
    QVERIFY(a->child(1)->iconDisabled);
    QVERIFY(!t.sensorEnabled(a->child(1)));
    // Three calls cost two reads: the second query for "off" is answered without asking the server
    // again.
    QCOMPARE(srv.calls.value("GetValue"), readsAfterBuild + 2);
}

void TestExplorerTree::removeNodeDropsListRows() {
    FakeServer srv;
    srv.addStation("A", "4700", {});
    srv.addStation("B", "4700", {"S"});
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    ExplorerNode* b = t.fixedNode(SetupNodeKind::StationsRoot)->child(1);
    t.removeNode(b);
    // Removing B also takes its row out of the list that is shown and out of the station names.
    QCOMPARE(RowCaptions(t), QStringList({"A"}));
    QCOMPARE(t.stationNames(), QStringList({"A"}));
    // The fixed skeleton stays whatever is asked.
    t.removeNode(t.fixedNode(SetupNodeKind::Mux));
    // The Mux node is fixed and is not removed: 14 fixed nodes plus station A give 15.
    QCOMPARE(t.nodeCount(), 15);
}

void TestExplorerTree::absoluteIndexRoundTrip() {
    FakeServer srv;
    srv.addStation("A", "4700", {"S1", "S2"});
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    const ExplorerNode* s2 = t.fixedNode(SetupNodeKind::StationsRoot)->child(0)->child(1);
    // The index counts nodes depth first, starting at 0 with "Stations": Stations 0, A 1, S1 2, S2
    // 3.
    QCOMPARE(t.absoluteIndex(s2), 3);
    QCOMPARE(t.nodeAtAbsoluteIndex(3), s2);
    QCOMPARE(t.nodeAtAbsoluteIndex(t.absoluteIndex(t.fixedNode(SetupNodeKind::UsersRoot))),
             t.fixedNode(SetupNodeKind::UsersRoot));
    // An index past the last node gives nullptr, not the last node.
    QCOMPARE(t.nodeAtAbsoluteIndex(999), nullptr);
}

void TestExplorerTree::routes_data() {
    // SetupNodeKind is declared as a meta type above so QTest can store it in a data column.
    QTest::addColumn<SetupNodeKind>("kind");
    QTest::addColumn<bool>("isList");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("page");
    QTest::newRow("stations") << SetupNodeKind::StationsRoot << true << "Stations" << 0;
    QTest::newRow("poll groups") << SetupNodeKind::PollGroupsRoot << true << "Poll Groups" << 0;
    QTest::newRow("data storage") << SetupNodeKind::DataStorageRoot << true << "Data Storage Groups" << 0;
    QTest::newRow("conventional") << SetupNodeKind::ConventionalSystems << true << "Conventional Systems" << 0;
    QTest::newRow("satellite") << SetupNodeKind::SatelliteSystems << true << "Satellite Systems" << 0;
    QTest::newRow("users") << SetupNodeKind::UsersRoot << true << "Users" << 0;
    QTest::newRow("templates") << SetupNodeKind::TemplatesRoot << true << "Templates" << 0;
    // Unlike the other roots, a ports root that has no ports routes to the port page rather than a
    // list.
    QTest::newRow("ports without ports") << SetupNodeKind::ComPortsRoot << false << "" << int(PageKind::ComPort);
    QTest::newRow("rtu") << SetupNodeKind::RtuServer << false << "" << int(PageKind::RtuServer);
    QTest::newRow("pelor") << SetupNodeKind::LinkServer << false << "" << int(PageKind::LinkServer);
    QTest::newRow("decode") << SetupNodeKind::Decoder << false << "" << int(PageKind::Decoder);
    QTest::newRow("mux") << SetupNodeKind::Mux << false << "" << int(PageKind::Mux);
    QTest::newRow("dds") << SetupNodeKind::DdsClient << false << "" << int(PageKind::Dds);
    QTest::newRow("system init") << SetupNodeKind::SystemInit << false << "" << int(PageKind::SystemInit);
}

void TestExplorerTree::routes() {
    QFETCH(SetupNodeKind, kind);
    QFETCH(bool, isList);
    QFETCH(QString, header);
    QFETCH(int, page);
    // No server and no build: routing depends only on the fixed node's kind.
    ExplorerTree t;
    const Route r = t.routeFor(t.fixedNode(kind));
    QCOMPARE(r.isList, isList);
    QCOMPARE(r.header, header);
    QCOMPARE(int(r.page), page);
}

void TestExplorerTree::actionVisibility_data() {
    QTest::addColumn<SetupNodeKind>("kind");
    QTest::addColumn<bool>("listSel");
    QTest::addColumn<bool>("decodeNone");
    QTest::addColumn<bool>("polling");
    // Each letter stands for one flag, in the order the test builds its string; "-" marks a hidden
    // action.
    QTest::addColumn<QString>("shown"); // add,del,sensor,decode,decodeEnabled,templates,database
    QTest::newRow("stations root, no selection") << SetupNodeKind::StationsRoot << false << false << true << "A------";
    QTest::newRow("stations root, selection") << SetupNodeKind::StationsRoot << true << false << true << "AD-----";
    QTest::newRow("station") << SetupNodeKind::Station << false << false << true << "ADS--TB";
    QTest::newRow("sensor") << SetupNodeKind::Sensor << false << false << true << "AD-Xe-B";
    QTest::newRow("sensor without decoding") << SetupNodeKind::Sensor << false << true << true << "AD-X--B";
    QTest::newRow("port") << SetupNodeKind::ComPort << false << false << true << "AD-----";
    QTest::newRow("data store group") << SetupNodeKind::DataStoreGroup << false << false << true << "AD-----";
    QTest::newRow("poll group, polling") << SetupNodeKind::PollGroup << false << false << true << "AD-----";
    // Without polling a poll group shows no actions at all, not even add or delete.
    QTest::newRow("poll group, no polling") << SetupNodeKind::PollGroup << false << false << false << "-------";
    QTest::newRow("poll groups root, no polling") << SetupNodeKind::PollGroupsRoot << true << false << false << "-------";
    QTest::newRow("mux page") << SetupNodeKind::Mux << true << false << true << "-------";
    QTest::newRow("system init") << SetupNodeKind::SystemInit << false << false << true << "-------";
}

void TestExplorerTree::actionVisibility() {
    QFETCH(SetupNodeKind, kind);
    QFETCH(bool, listSel);
    QFETCH(bool, decodeNone);
    QFETCH(bool, polling);
    QFETCH(QString, shown);
    const ActionVisibility v = ActionsFor(kind, listSel, decodeNone, polling);
    QString got;
    got += v.add ? 'A' : '-';
    got += v.del ? 'D' : '-';
    got += v.addSensor ? 'S' : '-';
    got += v.decode ? 'X' : '-';
    got += v.decodeEnabled ? 'e' : '-';
    got += v.templates ? 'T' : '-';
    got += v.database ? 'B' : '-';
    QCOMPARE(got, shown);
    // No row makes the binary-file action visible.
    QVERIFY(!v.binaryFile);
}

void TestExplorerTree::splitCommaList_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("one") << "A" << QStringList({"A"});
    QTest::newRow("several") << "A,B,C" << QStringList({"A", "B", "C"});
    // A comma inside double quotes stays part of the item and the quotes are removed.
    QTest::newRow("quoted comma") << "\"A,1\",B" << QStringList({"A,1", "B"});
    // A trailing comma adds no empty item; blanks around items are trimmed.
    QTest::newRow("trailing comma") << "A,B," << QStringList({"A", "B"});
    QTest::newRow("blanks trimmed") << "A , B" << QStringList({"A", "B"});
}

void TestExplorerTree::splitCommaList() {
    QFETCH(QString, list);
    QFETCH(QStringList, items);
    QCOMPARE(SplitCommaList(list), items);
}

void TestExplorerTree::stationListWidensFirstColumn() {
    FakeServer srv;
    srv.addStation("ABCDEFGHIJ", "4700", {});
    srv.addStation("X", "4700", {});
    ExplorerTree t;
    t.setServer(&srv);
    QStringList errors;
    t.buildTree(SetupsOf(srv), false, errors);
    // The longest station name has 10 characters, so the expected width is 10 × 10 + 15 = 115.
    QCOMPARE(t.list().columns[0].width, 10 * 10 + 15);
}

QTEST_GUILESS_MAIN(TestExplorerTree)
#include "tst_explorer_tree.moc"
