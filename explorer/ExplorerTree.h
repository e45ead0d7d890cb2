#pragma once
// The setup explorer's state: the tree of setup items with the record behind
// every node, the list view of the current node, its sorting, and the rules
// that route a node to its list or page and decide which item commands show.
// No widgets: the tree and list models (TreeModel.h, ListModel.h) present it.

#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

enum class SetupNodeKind : quint8 {
    StationsRoot = 0,
    Station = 1,
    Sensor = 2,
    ComPortsRoot = 3,
    ComPort = 4,
    PollGroupsRoot = 5,
    PollGroup = 6,
    ConventionalSystems = 7,
    RtuServer = 8,
    LinkServer = 9,
    SatelliteSystems = 10,
    Decoder = 11,
    Mux = 12,
    DdsClient = 13,
    DataStorageRoot = 14,
    DataStoreGroup = 15,
    SystemInit = 16,
    UsersRoot = 17,
    User = 18,
    TemplatesRoot = 19,
    TemplateStation = 20,
    TemplateSensor = 21,
};

// The record behind every node and list row.
struct TSetupRec {
    QString Name; // for a sensor node: its station's name
    QString ItemType;
    QString DateModified;
    qint32 DateModifiedValue = 0;
    QString Connection;
    QString BaudRate;
    QString BaseTime;
    qint32 BaseTimeValue = 0;
    QString Interval;
    qint32 IntervalValue = 0;
    QString Description;
    SetupNodeKind Kind = SetupNodeKind::StationsRoot;
    bool Enabled = true;
    QString Protocol;
};

// Which picture a node shows; the widgets map it to an icon.
enum class IconFamily : quint8 {
    Root,           // index: the root's SetupNodeKind
    Station,        // index: position in the site type list (0-based), 14 generic
    Port,           // index: position in the port type list shown
    MuxPort,
    PollGroup,
    DataStoreGroup,
    User,
    TemplateStation,
};

struct ExplorerNode {
    QString caption;
    TSetupRec rec;
    IconFamily icon = IconFamily::Root;
    int iconIndex = 0;
    bool iconDisabled = false;
    // Sensors: whether the enabled flag has been read from the server yet.
    bool sensorStateKnown = true;
    ExplorerNode* parent = nullptr;
    std::vector<std::unique_ptr<ExplorerNode>> children;
    int row = 0; // position among the parent's children

    SetupNodeKind kind() const { return rec.Kind; }
    ExplorerNode* child(int i) const { return children[size_t(i)].get(); }
    int childCount() const { return int(children.size()); }

    // Nodes come from the explorer's node pool (NodePool.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

// The list shown on the right for a root node.
enum class ListKind { None, Stations, Ports, PollGroups, DataStores, Apps, Users };

struct ListColumn {
    QString caption;
    int width = 100;
};

struct ListViewState {
    ListKind kind = ListKind::None;
    QString header;
    QList<ListColumn> columns;
    std::vector<ExplorerNode*> rows;
    QString total; // status bar panel 2; empty when the view has none
    int firstColumnWidth = 0; // the station view widens its first column
};

// Pages the explorer routes to (their content comes with each page's model).
enum class PageKind {
    None,
    Station,
    Sensor,
    ComPort,
    PollGroup,
    RtuServer,
    LinkServer,
    Decoder,
    Mux,
    Dds,
    DataStoreGroup,
    SystemInit,
    User,
};

// Where a node's selection leads.
struct Route {
    bool isList = false;
    ListKind list = ListKind::None;
    QString header;
    PageKind page = PageKind::None;
    QString station; // sensor page: the station; station page: the station
    QString item;    // the page's item (station, sensor, port, group, user)
    bool clearPanel1 = false;
    bool clearPanel2 = false;
};

// Tab caption of a page ("Station - A", "Sensor - A.S1", "Data Store Group - G").
QString PageCaption(PageKind page, const QString& station, const QString& item);

// Which item commands the context menus show.
struct ActionVisibility {
    bool add = false;
    bool del = false;
    bool addSensor = false;
    bool decode = false;
    bool decodeEnabled = false;
    bool binaryFile = false;
    bool templates = false;
    bool database = false;
    friend bool operator==(const ActionVisibility&, const ActionVisibility&) = default;
};

// `listHasSelection`: the list view has the focus and at least one selected row.
// `sensorDecodeNone`: the selected sensor's decoding source reads "NONE".
// `pollingInUse`: SSP or MODBUS is selected on the System Init page.
ActionVisibility ActionsFor(SetupNodeKind kind, bool listHasSelection, bool sensorDecodeNone,
                            bool pollingInUse);

// The system and application setups the tree is built from.
struct AppSetups {
    TGeneralSetup general;
    TRTUServerSetup rtu;
    TDataServerSetup dataServer;
    TDecoderSetup decoder;
    TMuxSetup mux;
    TDDSSetup dds;
    TPelorSetup link;
};

// Parsing of the summary rows the server answers (false for a null or short row).
bool StationRowFromSummary(const QVariant& row, TSetupRec& rec);
bool PortRowFromSummary(const QVariant& row, TSetupRec& rec);
bool PollGroupRowFromSummary(const QVariant& row, TSetupRec& rec);
bool DataStoreRowFromSummary(const QVariant& row, TSetupRec& rec);
// Every field of a comma list (quote-aware), in order. Empty for an empty text.
QStringList SplitCommaList(const QString& list);

class ExplorerTree : public QObject {
    Q_OBJECT
public:
    explicit ExplorerTree(QObject* parent = nullptr);
    ~ExplorerTree() override;

    // The invisible root; its children are the top-level nodes.
    ExplorerNode* root() const { return m_root.get(); }
    // The fixed node of a kind (the 14 fixed nodes), or null.
    ExplorerNode* fixedNode(SetupNodeKind kind) const;
    // Count of all nodes below the invisible root.
    int nodeCount() const;

    // The server used for the reads of the build and the lazy sensor reads.
    void setServer(IQVSetupCom* server) { m_server = server; }
    IQVSetupCom* server() const { return m_server; }

    // User nodes: the users issue supplies them (name, level, description,
    // modification time). Until then the Users root has no children.
    using UserSource = std::function<QList<TSetupRec>()>;
    void setUserSource(UserSource src) { m_userSource = std::move(src); }

    // Rebuilds every variable part of the tree from the server. The errors of
    // single items are collected into `errors` (the build goes on). Unless
    // `newSystem`, "Stations" becomes current and its list is filled.
    void buildTree(const AppSetups& setups, bool newSystem, QStringList& errors);
    // Removes every variable node (disconnect, shutdown).
    void clearVariableNodes();

    // Working lists kept by the build.
    const QStringList& stationNames() const { return m_stationNames; }
    const QStringList& pollGroupNames() const { return m_pollGroupNames; }
    const QStringList& dataStoreGroupNames() const { return m_dataStoreGroupNames; }
    quint32 protocolsInUse() const { return m_protocolsInUse; }
    bool hasDatabaseStore() const { return m_hasDatabaseStore; }
    bool hasBinaryFileStore() const { return m_hasBinaryFileStore; }
    bool hasFileStore() const { return m_hasFileStore; }

    // Whether a sensor node's item is enabled; read from the server the first
    // time it is asked (the build does not read 20 values per station).
    bool sensorEnabled(ExplorerNode* sensor);

    // Current node.
    ExplorerNode* currentNode() const { return m_current; }
    void setCurrentNode(ExplorerNode* node);

    // Single-node changes (adding and deleting items).
    ExplorerNode* addStationNode(ExplorerNode* where, const QString& name, QString* error = nullptr);
    ExplorerNode* addSensorNode(ExplorerNode* where, const QString& station, const QString& sensor);
    // A user node under "Users" (a new user's page opens on it).
    ExplorerNode* addUserNode(const QString& name);
    // A port node under "COM Ports" from the server's summary row of `name`
    // (a new port: "New COM"), showing `typeText` as its type. A type of the
    // Mux family makes it the Mux port's node. Null when there is no row.
    ExplorerNode* addPortNode(const QString& name, const QString& typeText);
    // A poll group node under "Poll Groups" from the server's summary row;
    // the name joins the poll group list. Null when there is no row.
    ExplorerNode* addPollGroupNode(const QString& name);
    // A data store group node under "Data Storage" from the server's
    // summary row; the name joins the group list. Null when there is no row.
    ExplorerNode* addDataStoreGroupNode(const QString& name);
    // A group of this store type exists: the store-family flag it implies is set.
    void noteStoreType(int storeType);
    void removeNode(ExplorerNode* node);
    // The child of `parent` with this caption, or null.
    static ExplorerNode* childByCaption(const ExplorerNode* parent, const QString& caption);
    // Pre-order index among all nodes (0 is "Stations"), and back.
    int absoluteIndex(const ExplorerNode* node) const;
    ExplorerNode* nodeAtAbsoluteIndex(int index) const;

    // Where a node leads.
    Route routeFor(const ExplorerNode* node) const;

    // The list view.
    const ListViewState& list() const { return m_list; }
    // Fills the list of a root node (or a template station). False when the
    // node has no list.
    bool fillList(ExplorerNode* node, ListKind kind, const QString& header);
    void clearList();
    // Sorts by a column: each column has its own direction, ascending first,
    // flipped at each click.
    void sortList(int column);
    void resetSortToggles();
    // Sub-item texts of a row, column 0 the caption.
    QString cellText(const ExplorerNode* row, int column) const;

signals:
    void aboutToRebuild();
    void rebuilt();
    void nodeAboutToBeInserted(ExplorerNode* parent, int row);
    void nodeInserted();
    void nodeAboutToBeRemoved(ExplorerNode* parent, int row);
    void nodeRemoved();
    void nodeChanged(ExplorerNode* node);
    void currentNodeChanged(ExplorerNode* node);
    void listAboutToChange();
    void listChanged();

private:
    ExplorerNode* addFixed(ExplorerNode* parent, const QString& caption, SetupNodeKind kind);
    ExplorerNode* appendChild(ExplorerNode* parent, std::unique_ptr<ExplorerNode> node,
                              bool notify);
    void clearChildren(ExplorerNode* parent);
    ExplorerNode* makeStationNode(const QString& name, const QVariant& summary, bool templ);
    void buildStations(const AppSetups& s, QStringList& errors);
    void buildPorts(const AppSetups& s, QStringList& errors);
    void buildPollGroups(const AppSetups& s, QStringList& errors);
    void buildDataStores(const AppSetups& s, QStringList& errors);
    void buildTemplates(const AppSetups& s, QStringList& errors);
    void buildUsers();
    bool sortKeyLess(const ExplorerNode* a, const ExplorerNode* b, int column) const;

    std::unique_ptr<ExplorerNode> m_root;
    ExplorerNode* m_fixed[22] = {};
    IQVSetupCom* m_server = nullptr;
    UserSource m_userSource;
    ExplorerNode* m_current = nullptr;
    QStringList m_stationNames;
    QStringList m_pollGroupNames;
    QStringList m_dataStoreGroupNames;
    quint32 m_protocolsInUse = 0;
    bool m_hasDatabaseStore = false;
    bool m_hasBinaryFileStore = false;
    bool m_hasFileStore = false;
    bool m_building = false;
    ListViewState m_list;
    std::vector<bool> m_descending;
};

} // namespace qv
