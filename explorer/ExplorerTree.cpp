/*
 * Builds and keeps the explorer's setup tree and the list shown for its current node. A skeleton
 * of fixed nodes is made once and kept in m_fixed by kind; buildTree clears the variable children
 * under six of them and refills them from the setup server's summary rows, parsed into TSetupRec
 * by the RowFromSummary helpers, collecting an error text for each item it could not read. Changes
 * are framed by about-to/done signal pairs that the item models turn into Qt begin/end calls. The
 * list state holds raw node pointers, so removal drops rows inside the removed subtree first.
 * Station, poll group and data store group names, protocol bits and store flags are kept beside
 * the tree.
 */
#include "explorer/ExplorerTree.h"

#include "explorer/Messages.h"
#include "explorer/NodePool.h"
#include "explorer/PageText.h"
#include "setup/IndexTables.h"
#include "util/FormatText.h"

#include <QSet>
#include <algorithm>

namespace qv {

namespace {

// Case-insensitive order with a case-sensitive tie-break, so names differing only in case still
// compare strictly: "ABC" sorts before "abc", which sorts before "abd".
bool NameLess(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// Blank text, or text that KeyEquals finds equal to NONE after trimming.
bool IsNone(const QString& s) {
    return s.trimmed().isEmpty() || KeyEquals(s.trimmed(), "NONE");
}

// Empty when ElementToText fails, so no part-converted text is returned.
QString TextOf(const QVariant& v) {
    QString s;
    if (!ElementToText(v, s))
        s.clear();
    return s;
}

// "prefix:name" -> "name"; a text without a colon stands as it is.
QString AfterColon(const QString& s) {
    const qsizetype c = s.indexOf(u':');
    return c < 0 ? s : s.mid(c + 1);
}

// Tries the element as a boolean first, then its trimmed text through TextToBool; def is returned
// only when both fail.
bool BoolOf(const QVariant& v, bool def) {
    bool b = def;
    if (ElementToBool(v, b))
        return b;
    QString t = TextOf(v).trimmed();
    if (TextToBool(t, b))
        return b;
    return def;
}

// A time element: its text (scanned with `directive`) or a number of seconds
// (formatted with it); text and value stay empty and 0 when it is neither.
void TimeOf(const QVariant& v, const char* directive, QString& text, qint32& value) {
    value = 0;
    // A string element keeps its text exactly as given and only its value is scanned, so an
    // unscannable string still shows, with value 0; a number is formatted into text instead.
    if (v.metaType().id() == QMetaType::QString) {
        text = v.toString();
        qint32 t = 0;
        if (ScanText(text.trimmed(), directive, {&t}))
            value = t;
        return;
    }
    qint32 t = 0;
    if (ElementToInt32(v, t)) {
        value = t;
        text = FormatText(directive, {t});
    } else {
        text.clear();
    }
}

// A date-time element (SecondsTime) and a duration element ("hh:mm:ss").
void DateOf(const QVariant& v, QString& text, qint32& value) { TimeOf(v, "%j", text, value); }
void DurationOf(const QVariant& v, QString& text, qint32& value) { TimeOf(v, "%t", text, value); }

// Only a QVariantList with at least need elements is accepted, so the callers then index up to
// need-1 without further checks.
bool RowList(const QVariant& row, int need, QVariantList& out) {
    if (row.isNull() || !row.isValid() || row.metaType().id() != QMetaType::QVariantList)
        return false;
    out = row.toList();
    return out.size() >= need;
}

// A position of 0 or less counts as no match, and other positions are shifted down by one; an
// unknown type also rewrites the caller's text in place, so the station's ItemType shows the
// replacement.
int SiteTypeIcon(QString& type) {
    const int pos = ListIndex(type.toUpper(), QString::fromLatin1(lookup::kSiteTypes));
    if (pos <= 0) {
        type = QStringLiteral("4710");
        return 14; // generic
    }
    return pos - 1;
}

} // namespace

// Walks the text with ScanText's 1-based position, taking one quote-aware field per step and
// trimming it. The loop ends past the end of the text, or when a step does not advance, so it
// cannot spin. Empty input gives an empty list without scanning; "a,b," gives "a" and "b" once the
// last empty field is dropped.
QStringList SplitCommaList(const QString& list) {
    QStringList out;
    if (list.isEmpty())
        return out;
    int pos = 1;
    const int len = int(list.size());
    while (pos <= len) {
        const int before = pos;
        QString field;
        ScanText(list, pos, "%\",", {&field}); // quote-aware, like ListItem
        out.append(field.trimmed());
        if (pos <= before)
            break;
    }
    // A trailing comma leaves one empty field, which names nothing.
    if (!out.isEmpty() && out.last().isEmpty() && list.endsWith(u','))
        out.removeLast();
    return out;
}

// Summary columns: name (after any prefix up to a colon), type, connection, date modified and
// enabled; an unreadable enabled value counts as true.
bool StationRowFromSummary(const QVariant& row, TSetupRec& rec) {
    QVariantList l;
    if (!RowList(row, 5, l))
        return false;
    rec.Name = AfterColon(TextOf(l[0]));
    rec.ItemType = TextOf(l[1]);
    rec.Connection = TextOf(l[2]);
    DateOf(l[3], rec.DateModified, rec.DateModifiedValue);
    rec.Enabled = BoolOf(l[4], true);
    return true;
}

// Port rows carry no prefix on the name and put the date before baud rate and protocol.
bool PortRowFromSummary(const QVariant& row, TSetupRec& rec) {
    QVariantList l;
    if (!RowList(row, 5, l))
        return false;
    rec.Name = TextOf(l[0]);
    rec.ItemType = TextOf(l[1]);
    DateOf(l[2], rec.DateModified, rec.DateModifiedValue);
    rec.BaudRate = TextOf(l[3]);
    rec.Protocol = TextOf(l[4]);
    return true;
}

bool PollGroupRowFromSummary(const QVariant& row, TSetupRec& rec) {
    QVariantList l;
    if (!RowList(row, 7, l))
        return false;
    rec.Name = AfterColon(TextOf(l[0]));
    rec.ItemType = TextOf(l[1]);
    DurationOf(l[2], rec.BaseTime, rec.BaseTimeValue);
    DurationOf(l[3], rec.Interval, rec.IntervalValue);
    rec.Description = TextOf(l[4]);
    DateOf(l[5], rec.DateModified, rec.DateModifiedValue);
    rec.Enabled = BoolOf(l[6], true);
    return true;
}

// The store type of a type's name as the summary row shows it (-1: none).
static int StoreTypeOfName(const QString& name) {
    // Short names are tried first, then the table's names from index 1 on; the matching index is
    // returned as the store type, which is the number noteStoreType sorts into its flags.
    const QStringList names = IndexTableItems(kStoreTypeTable, 0);
    const QString n = name.trimmed();
    // The short names some servers answer with.
    static const struct { const char* name; int type; } shortNames[] = {
        {"ORACLE", 2}, {"ACCESS", 4}, {"SQLSERVER", 7}, {"HDB", 8}, {"INSQL", 9},
        {"LOGBIN", 1}, {"LOGGER", 3}, {"EXCEL", 5},     {"XML", 6}};
    for (const auto& s : shortNames)
        if (n.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return s.type;
    for (int i = 1; i < int(names.size()); ++i)
        if (!names.at(i).isEmpty() && n.compare(names.at(i), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool DataStoreRowFromSummary(const QVariant& row, TSetupRec& rec) {
    QVariantList l;
    if (!RowList(row, 5, l))
        return false;
    rec.Name = AfterColon(TextOf(l[0]));
    rec.ItemType = TextOf(l[1]);
    rec.Connection = TextOf(l[2]);
    DateOf(l[3], rec.DateModified, rec.DateModifiedValue);
    rec.Enabled = BoolOf(l[4], true);
    return true;
}

// Sensor captions join station and sensor with a dot, e.g. station ST1 and item T1 give "Sensor -
// ST1.T1"; the fixed server pages use neither name.
QString PageCaption(PageKind page, const QString& station, const QString& item) {
    switch (page) {
    case PageKind::Station: return QStringLiteral("Station - ") + item;
    case PageKind::Sensor: return QStringLiteral("Sensor - ") + station + u'.' + item;
    case PageKind::DataStoreGroup: return QStringLiteral("Data Store Group - ") + item;
    case PageKind::ComPort: return QStringLiteral("Port - ") + item;
    case PageKind::PollGroup: return QStringLiteral("Poll Group - ") + item;
    case PageKind::RtuServer: return QStringLiteral("QV Rtu/QV MBRtu");
    case PageKind::LinkServer: return QStringLiteral("QV Pelor");
    case PageKind::Decoder: return QStringLiteral("QV Decode");
    case PageKind::Mux: return QStringLiteral("QV Mux");
    case PageKind::Dds: return QStringLiteral("QV DDS");
    case PageKind::SystemInit: return QStringLiteral("System Init");
    case PageKind::User: return QStringLiteral("User - ") + item;
    case PageKind::None: break;
    }
    return {};
}

// On the list roots, delete follows the list selection; on a sensor, decode is shown but disabled
// when its decode setting is none. The last check hides add and delete for the poll group branch
// when polling is not in use, whatever the switch set.
ActionVisibility ActionsFor(SetupNodeKind kind, bool listHasSelection, bool sensorDecodeNone,
                            bool pollingInUse) {
    ActionVisibility v;
    switch (kind) {
    case SetupNodeKind::StationsRoot:
    case SetupNodeKind::ComPortsRoot:
    case SetupNodeKind::PollGroupsRoot:
    case SetupNodeKind::DataStorageRoot:
    case SetupNodeKind::UsersRoot:
        v.add = true;
        v.del = listHasSelection;
        break;
    case SetupNodeKind::Station:
        v.add = v.del = v.addSensor = v.templates = v.database = true;
        break;
    case SetupNodeKind::Sensor:
        v.add = v.del = v.decode = v.database = true;
        v.decodeEnabled = !sensorDecodeNone;
        break;
    case SetupNodeKind::ComPort:
    case SetupNodeKind::PollGroup:
    case SetupNodeKind::User:
    case SetupNodeKind::TemplateStation:
    case SetupNodeKind::TemplateSensor:
    case SetupNodeKind::DataStoreGroup:
        v.add = v.del = true;
        break;
    default:
        break;
    }
    if ((kind == SetupNodeKind::PollGroupsRoot || kind == SetupNodeKind::PollGroup) &&
        !pollingInUse)
        v.add = v.del = false;
    return v;
}

// ---------------------------------------------------------------------------

ExplorerTree::ExplorerTree(QObject* parent) : QObject(parent), m_root(new ExplorerNode) {
    // The skeleton is added without signals; each fixed node's icon index is its kind.
    ExplorerNode* r = m_root.get();
    addFixed(r, QStringLiteral("Stations"), SetupNodeKind::StationsRoot);
    addFixed(r, QStringLiteral("Communication Ports"), SetupNodeKind::ComPortsRoot);
    addFixed(r, QStringLiteral("Poll Groups"), SetupNodeKind::PollGroupsRoot);
    addFixed(r, QStringLiteral("Data Storage"), SetupNodeKind::DataStorageRoot);
    ExplorerNode* conv =
        addFixed(r, QStringLiteral("Conventional Systems"), SetupNodeKind::ConventionalSystems);
    addFixed(conv, QStringLiteral("QV Rtu/QV MBRtu"), SetupNodeKind::RtuServer);
    addFixed(conv, QStringLiteral("QV Pelor"), SetupNodeKind::LinkServer);
    ExplorerNode* sat =
        addFixed(r, QStringLiteral("Satellite Systems"), SetupNodeKind::SatelliteSystems);
    addFixed(sat, QStringLiteral("QV Decode"), SetupNodeKind::Decoder);
    addFixed(sat, QStringLiteral("QV Mux"), SetupNodeKind::Mux);
    addFixed(sat, QStringLiteral("QV DDS"), SetupNodeKind::DdsClient);
    addFixed(r, QStringLiteral("System Init"), SetupNodeKind::SystemInit);
    addFixed(r, QStringLiteral("Templates"), SetupNodeKind::TemplatesRoot);
    addFixed(r, QStringLiteral("Users"), SetupNodeKind::UsersRoot);
    // One sort toggle per column; sortList grows this when a list has more columns.
    m_descending.assign(8, false);
}

ExplorerTree::~ExplorerTree() = default;

// Registers the node in m_fixed under its kind, which buildTree, fixedNode and removeNode use to
// find or protect it.
ExplorerNode* ExplorerTree::addFixed(ExplorerNode* parent, const QString& caption,
                                     SetupNodeKind kind) {
    auto n = std::make_unique<ExplorerNode>();
    n->caption = caption;
    n->rec.Name = caption;
    n->rec.Kind = kind;
    n->icon = IconFamily::Root;
    n->iconIndex = int(kind);
    ExplorerNode* p = appendChild(parent, std::move(n), false);
    m_fixed[int(kind)] = p;
    return p;
}

// Kinds outside the table give null instead of reading past m_fixed.
ExplorerNode* ExplorerTree::fixedNode(SetupNodeKind kind) const {
    const int k = int(kind);
    return k >= 0 && k < 22 ? m_fixed[k] : nullptr;
}

// Nodes come from nodepool; the sized delete below hands the same size back to it.
void* ExplorerNode::operator new(std::size_t size) { return nodepool::Allocate(size); }

void ExplorerNode::operator delete(void* p, std::size_t size) noexcept {
    nodepool::Release(p, size);
}

// Counts each node below the root, the root itself excluded, with an explicit stack so deep trees
// do not recurse.
int ExplorerTree::nodeCount() const {
    int n = 0;
    std::vector<const ExplorerNode*> stack{m_root.get()};
    while (!stack.empty()) {
        const ExplorerNode* p = stack.back();
        stack.pop_back();
        n += p->childCount();
        for (const auto& c : p->children)
            stack.push_back(c.get());
    }
    return n;
}

// The row is the parent's child count before the push, so it equals the node's position. notify
// false is for bulk work framed by aboutToRebuild/rebuilt, where the models reset instead of
// inserting rows.
ExplorerNode* ExplorerTree::appendChild(ExplorerNode* parent, std::unique_ptr<ExplorerNode> node,
                                        bool notify) {
    const int row = parent->childCount();
    if (notify)
        emit nodeAboutToBeInserted(parent, row);
    node->parent = parent;
    node->row = row;
    ExplorerNode* p = node.get();
    parent->children.push_back(std::move(node));
    if (notify)
        emit nodeInserted();
    return p;
}

// Frees the subtrees without signals; callers frame this with the reset signals.
void ExplorerTree::clearChildren(ExplorerNode* parent) {
    parent->children.clear();
}

// Emits only when the node actually changes.
void ExplorerTree::setCurrentNode(ExplorerNode* node) {
    if (m_current == node)
        return;
    m_current = node;
    emit currentNodeChanged(node);
}

// Returns an owned raw pointer that the caller wraps, or null when the summary row cannot be
// parsed; a disabled station gets the disabled icon.
ExplorerNode* ExplorerTree::makeStationNode(const QString& name, const QVariant& summary,
                                            bool templ) {
    TSetupRec rec;
    if (!StationRowFromSummary(summary, rec))
        return nullptr;
    auto n = std::make_unique<ExplorerNode>();
    n->caption = name;
    rec.Kind = templ ? SetupNodeKind::TemplateStation : SetupNodeKind::Station;
    n->iconIndex = SiteTypeIcon(rec.ItemType);
    n->icon = templ ? IconFamily::TemplateStation : IconFamily::Station;
    n->iconDisabled = !rec.Enabled;
    n->rec = std::move(rec);
    return n.release();
}

void ExplorerTree::buildStations(const AppSetups& s, QStringList& errors) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::StationsRoot)];
    struct Item {
        QString name;
        QStringList sensors;
        QVariant summary;
        bool readFailed = false;
    };
    std::vector<Item> items;

    // One bulk read when the server offers it; otherwise one read per station.
    bool bulk = false;
    // A failed overview read falls back to one read per station, with the names taken from the
    // setup's Stations text.
    if (m_server) {
        auto overview = m_server->GetStationOverview();
        if (overview.ok()) {
            bulk = true;
            items.reserve(size_t(overview->size()));
            for (const StationOverview& o : *overview)
                items.push_back({o.name, o.sensors, o.summary, false});
        }
    }
    if (!bulk) {
        const QStringList names = SplitCommaList(s.general.Stations);
        items.reserve(size_t(names.size()));
        for (const QString& name : names) {
            if (name.isEmpty())
                continue;
            Item it;
            it.name = name;
            if (m_server) {
                auto sensors =
                    m_server->GetValue(QStringLiteral("Station:") + name + QStringLiteral(",Sensors"));
                // An ERROR answer leaves the station without sensors but is not counted as a
                // failed read.
                if (!sensors.ok())
                    it.readFailed = true;
                else if (!KeyEquals(sensors->trimmed(), "ERROR"))
                    it.sensors = SplitCommaList(*sensors);
                // The summary is read even when the sensor read failed, so the station can still
                // get a node.
                auto summary = m_server->GetStationSummary(QStringLiteral("Station:") + name);
                if (!summary.ok())
                    it.readFailed = true;
                else
                    it.summary = *summary;
            } else {
                it.readFailed = true;
            }
            items.push_back(std::move(it));
        }
    }
    // Sorted with NameLess, so the tree and m_stationNames share one order whatever order the
    // server gave.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return NameLess(a.name, b.name); });
    m_stationNames.clear();
    m_stationNames.reserve(qsizetype(items.size()));
    root->children.reserve(items.size());
    for (Item& it : items) {
        m_stationNames.append(it.name);
        // A failed read still records the name and adds an error; the node is left out only when
        // the summary cannot be parsed, so a station whose sensor list was not read still appears
        // without sensors.
        if (it.readFailed)
            errors.append(msg::Text(msg::Id::StationDetailsFailed, it.name));
        ExplorerNode* st = makeStationNode(it.name, it.summary, false);
        if (!st)
            continue;
        // Appended without signals: the whole build sits inside the reset.
        ExplorerNode* station = appendChild(root, std::unique_ptr<ExplorerNode>(st), false);
        station->children.reserve(size_t(it.sensors.size()));
        for (const QString& sensor : std::as_const(it.sensors)) {
            if (sensor.isEmpty())
                continue;
            auto n = std::make_unique<ExplorerNode>();
            n->caption = sensor;
            n->rec.Name = it.name;
            n->rec.Kind = SetupNodeKind::Sensor;
            // Sensors copy the station's type and icon index, so they draw with the station's
            // picture.
            n->rec.ItemType = station->rec.ItemType;
            n->icon = IconFamily::Station;
            n->iconIndex = station->iconIndex;
            n->iconDisabled = !station->rec.Enabled;
            // The sensor's own enabled state is read by sensorEnabled when first shown; until then
            // it takes the station's disabled look.
            n->sensorStateKnown = false;
            appendChild(station, std::move(n), false);
        }
    }
}

void ExplorerTree::buildPorts(const AppSetups& s, QStringList& errors) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::ComPortsRoot)];
    // Both the Rtu and the Link port lists feed the same root, and each is sorted on its own, so
    // ports are grouped by list.
    const QString shownTypes = QString::fromLatin1(lookup::kPortTypesShown);
    const QString protocols = QString::fromLatin1(lookup::kPortProtocols);
    auto addPort = [&](const QString& caption, const TSetupRec& row, bool mux) {
        auto n = std::make_unique<ExplorerNode>();
        n->caption = caption;
        n->rec = row;
        n->rec.Kind = SetupNodeKind::ComPort;
        n->icon = mux ? IconFamily::MuxPort : IconFamily::Port;
        n->iconIndex = std::max(0, ListIndex(row.ItemType, shownTypes) - 1);
        const int proto = ListIndex(row.Protocol.toUpper(), protocols);
        // Protocol positions 1 to 7 set bit 1 << position in m_protocolsInUse; position 3, for
        // example, sets 0x08, and other values set nothing.
        if (proto > 0 && proto <= 7)
            m_protocolsInUse |= 1u << proto;
        appendChild(root, std::move(n), false);
    };
    for (const QString& list : {s.rtu.ComPorts, s.link.ComPorts}) {
        if (IsNone(list))
            continue;
        QStringList names = SplitCommaList(list);
        std::stable_sort(names.begin(), names.end(), NameLess);
        for (const QString& name : std::as_const(names)) {
            if (name.isEmpty() || KeyEquals(name, "NONE"))
                continue;
            TSetupRec row;
            // Without a server every listed port gives a read error.
            auto summary = m_server ? m_server->GetComPortSummary(name)
                                    : Result<QVariant>(Error{QStringLiteral("not connected")});
            if (!summary.ok() || !PortRowFromSummary(*summary, row)) {
                errors.append(msg::Text(msg::Id::ComPortDetailsFailed, name));
                continue;
            }
            addPort(name, row, false);
        }
    }
    // The mux port is read once a mux port or a nonzero DDRGS type is set; its summary Name may
    // list several ports, and a NONE entry ends the list.
    const bool muxNamed = !IsNone(s.mux.ComPort) || s.mux.DdrgsType != 0;
    if (muxNamed && m_server) {
        TSetupRec row;
        auto summary = m_server->GetMuxPortSummary(QString());
        if (!summary.ok() || !PortRowFromSummary(*summary, row)) {
            errors.append(msg::Text(msg::Id::MuxPortDetailsFailed));
        } else if (!IsNone(row.Name)) {
            for (const QString& name : SplitCommaList(row.Name)) {
                if (KeyEquals(name, "NONE"))
                    break;
                if (!name.isEmpty())
                    addPort(name, row, true);
            }
        }
    }
}

void ExplorerTree::buildPollGroups(const AppSetups& s, QStringList& errors) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::PollGroupsRoot)];
    // Empty names are removed before sorting, so each remaining name gets one summary read; a
    // failed read keeps the name in m_pollGroupNames but adds no node.
    m_pollGroupNames = IsNone(s.rtu.PollGroups) ? QStringList() : SplitCommaList(s.rtu.PollGroups);
    m_pollGroupNames.removeAll(QString());
    std::stable_sort(m_pollGroupNames.begin(), m_pollGroupNames.end(), NameLess);
    for (const QString& name : std::as_const(m_pollGroupNames)) {
        TSetupRec row;
        auto summary = m_server ? m_server->GetPollGroupSummary(QStringLiteral("PollGroup:") + name)
                                : Result<QVariant>(Error{QStringLiteral("not connected")});
        if (!summary.ok() || !PollGroupRowFromSummary(*summary, row)) {
            errors.append(msg::Text(msg::Id::PollGroupDetailsFailed, name));
            continue;
        }
        auto n = std::make_unique<ExplorerNode>();
        n->caption = name;
        n->rec = row;
        n->rec.Kind = SetupNodeKind::PollGroup;
        n->icon = IconFamily::PollGroup;
        n->iconDisabled = !row.Enabled;
        appendChild(root, std::move(n), false);
    }
}

void ExplorerTree::buildDataStores(const AppSetups& s, QStringList& errors) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::DataStorageRoot)];
    // As with poll groups, a name whose summary cannot be read stays in m_dataStoreGroupNames
    // without a node.
    m_dataStoreGroupNames =
        IsNone(s.dataServer.StoreGroups) ? QStringList() : SplitCommaList(s.dataServer.StoreGroups);
    m_dataStoreGroupNames.removeAll(QString());
    std::stable_sort(m_dataStoreGroupNames.begin(), m_dataStoreGroupNames.end(), NameLess);
    for (const QString& name : std::as_const(m_dataStoreGroupNames)) {
        TSetupRec row;
        auto summary = m_server
                           ? m_server->GetDataStoreGroupSummary(QStringLiteral("DataStoreGroup:") + name)
                           : Result<QVariant>(Error{QStringLiteral("not connected")});
        if (!summary.ok() || !DataStoreRowFromSummary(*summary, row)) {
            errors.append(msg::Text(msg::Id::DataStoreDetailsFailed, name));
            continue;
        }
        // Each readable group's type sets the database, binary file or file flag through
        // noteStoreType.
        noteStoreType(StoreTypeOfName(row.ItemType));
        auto n = std::make_unique<ExplorerNode>();
        n->caption = name;
        n->rec = row;
        n->rec.Kind = SetupNodeKind::DataStoreGroup;
        n->icon = IconFamily::DataStoreGroup;
        n->iconDisabled = !row.Enabled;
        appendChild(root, std::move(n), false);
    }
}

void ExplorerTree::buildTemplates(const AppSetups& s, QStringList& errors) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::TemplatesRoot)];
    // Nothing is read without a server; templates are not sorted and keep the setup's order.
    if (IsNone(s.general.DefaultStations) || !m_server)
        return;
    for (const QString& name : SplitCommaList(s.general.DefaultStations)) {
        if (name.isEmpty())
            continue;
        auto summary = m_server->GetStationSummary(QStringLiteral("Station:") + name);
        if (!summary.ok()) {
            errors.append(msg::Text(msg::Id::StationDetailsFailed, name));
            continue;
        }
        if (ExplorerNode* n = makeStationNode(name, *summary, true))
            appendChild(root, std::unique_ptr<ExplorerNode>(n), false);
    }
}

// Users come from the m_userSource callback, not from the server; without one the Users root stays
// empty.
void ExplorerTree::buildUsers() {
    if (!m_userSource)
        return;
    ExplorerNode* root = m_fixed[int(SetupNodeKind::UsersRoot)];
    // Each record is taken by value so its Kind can be set before it moves into the node.
    for (TSetupRec rec : m_userSource()) {
        auto n = std::make_unique<ExplorerNode>();
        n->caption = rec.Name;
        rec.Kind = SetupNodeKind::User;
        n->rec = std::move(rec);
        n->icon = IconFamily::User;
        appendChild(root, std::move(n), false);
    }
}

// Drops every variable node and list row and clears the current node inside the reset signals,
// then announces that there is no current node.
void ExplorerTree::clearVariableNodes() {
    emit aboutToRebuild();
    emit listAboutToChange();
    m_list = ListViewState{};
    m_current = nullptr;
    for (SetupNodeKind k : {SetupNodeKind::StationsRoot, SetupNodeKind::ComPortsRoot,
                            SetupNodeKind::PollGroupsRoot, SetupNodeKind::DataStorageRoot,
                            SetupNodeKind::TemplatesRoot, SetupNodeKind::UsersRoot})
        clearChildren(m_fixed[int(k)]);
    m_stationNames.clear();
    m_pollGroupNames.clear();
    m_dataStoreGroupNames.clear();
    m_protocolsInUse = 0;
    m_hasDatabaseStore = m_hasBinaryFileStore = m_hasFileStore = false;
    emit rebuilt();
    emit listChanged();
    emit currentNodeChanged(nullptr);
}

void ExplorerTree::buildTree(const AppSetups& setups, bool newSystem, QStringList& errors) {
    if (m_building)
        return; // a rebuild never walks a tree that is being rebuilt
    m_building = true;
    ExplorerNode* keep = nullptr; // a fixed node stays current across the build
    for (ExplorerNode* f : m_fixed)
        if (f && f == m_current)
            keep = f;
    // The list is emptied inside the reset because it holds pointers into the children about to be
    // freed; only a current fixed node survives.
    emit aboutToRebuild();
    emit listAboutToChange();
    m_list = ListViewState{};
    m_current = keep;
    m_protocolsInUse = 0;
    m_hasDatabaseStore = m_hasBinaryFileStore = m_hasFileStore = false;
    for (SetupNodeKind k : {SetupNodeKind::StationsRoot, SetupNodeKind::ComPortsRoot,
                            SetupNodeKind::PollGroupsRoot, SetupNodeKind::DataStorageRoot,
                            SetupNodeKind::TemplatesRoot, SetupNodeKind::UsersRoot})
        clearChildren(m_fixed[int(k)]);
    // Errors are appended in this order: stations, ports, poll groups, data stores, templates.
    buildStations(setups, errors);
    buildPorts(setups, errors);
    buildPollGroups(setups, errors);
    buildDataStores(setups, errors);
    buildTemplates(setups, errors);
    buildUsers();
    emit rebuilt();
    emit listChanged();
    // Cleared before the current node and list are set, so a buildTree started from those signals
    // is not ignored.
    m_building = false;
    // An existing system lands on the Stations list; a new system keeps the fixed node that was
    // current, or none, and only announces it again.
    if (!newSystem) {
        ExplorerNode* stations = m_fixed[int(SetupNodeKind::StationsRoot)];
        setCurrentNode(stations);
        fillList(stations, ListKind::Stations, QStringLiteral("Stations"));
    } else {
        emit currentNodeChanged(m_current);
    }
}

// Reads the sensor's Enabled value from the server once and caches it; no server, a failed read or
// unreadable text count as enabled. The icon shows disabled when either the sensor or its station
// is disabled.
bool ExplorerTree::sensorEnabled(ExplorerNode* sensor) {
    if (!sensor || sensor->kind() != SetupNodeKind::Sensor)
        return false;
    if (!sensor->sensorStateKnown) {
        sensor->sensorStateKnown = true;
        bool enabled = true;
        if (m_server) {
            auto v = m_server->GetValue(QStringLiteral("Sensor:") + sensor->rec.Name + u':' +
                                        sensor->caption + QStringLiteral(",Enabled"));
            bool b = true;
            if (v.ok() && TextToBool(v->trimmed(), b))
                enabled = b;
        }
        sensor->rec.Enabled = enabled;
        const ExplorerNode* station = sensor->parent;
        sensor->iconDisabled = !enabled || (station && !station->rec.Enabled);
    }
    return sensor->rec.Enabled;
}

// where may be a root or a station; a station stands for its parent, so the new station lands
// beside it. A station added under the Templates root becomes a template, joins neither
// m_stationNames nor the current node.
ExplorerNode* ExplorerTree::addStationNode(ExplorerNode* where, const QString& name,
                                           QString* error) {
    if (!where || !m_server)
        return nullptr;
    auto summary = m_server->GetStationSummary(QStringLiteral("Station:") + name);
    // The server's error text is passed out only when the read fails; a parse failure returns null
    // with error untouched.
    if (!summary.ok()) {
        if (error)
            *error = summary.error();
        return nullptr;
    }
    ExplorerNode* parent = where;
    if (where->kind() == SetupNodeKind::Station || where->kind() == SetupNodeKind::TemplateStation)
        parent = where->parent;
    const bool templ = parent->kind() == SetupNodeKind::TemplatesRoot;
    ExplorerNode* n = makeStationNode(name, *summary, templ);
    if (!n)
        return nullptr;
    // Added with signals and at the end, not in sorted order.
    ExplorerNode* added = appendChild(parent, std::unique_ptr<ExplorerNode>(n), true);
    if (!templ) {
        if (!m_stationNames.contains(name, Qt::CaseInsensitive))
            m_stationNames.append(name);
        setCurrentNode(added);
    }
    return added;
}

// Added under the station, or beside a given sensor; the enabled read runs at once so the new
// node's icon is current.
ExplorerNode* ExplorerTree::addSensorNode(ExplorerNode* where, const QString& station,
                                          const QString& sensor) {
    if (!where)
        return nullptr;
    ExplorerNode* parent = where->kind() == SetupNodeKind::Sensor ? where->parent : where;
    auto n = std::make_unique<ExplorerNode>();
    n->caption = sensor;
    n->rec.Name = station;
    n->rec.Kind = SetupNodeKind::Sensor;
    n->rec.ItemType = parent->rec.ItemType;
    n->icon = IconFamily::Station;
    n->iconIndex = parent->iconIndex;
    n->sensorStateKnown = false;
    ExplorerNode* added = appendChild(parent, std::move(n), true);
    sensorEnabled(added);
    return added;
}

// Needs no server; ItemType NONE is what the Users list shows under Access Type.
ExplorerNode* ExplorerTree::addUserNode(const QString& name) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::UsersRoot)];
    if (!root)
        return nullptr;
    auto n = std::make_unique<ExplorerNode>();
    n->caption = name;
    n->rec.Name = name;
    n->rec.Kind = SetupNodeKind::User;
    n->rec.ItemType = QStringLiteral("NONE");
    n->icon = IconFamily::User;
    return appendChild(root, std::move(n), true);
}

ExplorerNode* ExplorerTree::addPortNode(const QString& name, const QString& typeText) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::ComPortsRoot)];
    if (!root || !m_server)
        return nullptr;
    TSetupRec row;
    auto summary = m_server->GetComPortSummary(name);
    if (!summary.ok() || !PortRowFromSummary(*summary, row))
        return nullptr;
    // DDRGS contains DRGS, so both make a mux port; the icon uses DDRGS or DRGS while ItemType
    // keeps the full text. Example: "DDRGS Port" is a mux port with the DDRGS icon.
    const bool mux = typeText.contains(QStringLiteral("DRGS"), Qt::CaseInsensitive);
    QString shown = typeText;
    if (typeText.contains(QStringLiteral("DDRGS"), Qt::CaseInsensitive))
        shown = QStringLiteral("DDRGS");
    else if (mux)
        shown = QStringLiteral("DRGS");
    auto n = std::make_unique<ExplorerNode>();
    n->caption = name;
    n->rec = row;
    n->rec.Name = name;
    n->rec.ItemType = typeText;
    n->rec.Kind = SetupNodeKind::ComPort;
    n->icon = mux ? IconFamily::MuxPort : IconFamily::Port;
    // Both sides are upper-cased for the match, while buildPorts matches row.ItemType as given.
    n->iconIndex = std::max(0, ListIndex(shown.toUpper(), QString::fromLatin1(lookup::kPortTypesShown).toUpper()) - 1);
    return appendChild(root, std::move(n), true);
}

ExplorerNode* ExplorerTree::addPollGroupNode(const QString& name) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::PollGroupsRoot)];
    if (!root || !m_server)
        return nullptr;
    TSetupRec row;
    auto summary = m_server->GetPollGroupSummary(QStringLiteral("PollGroup:") + name);
    if (!summary.ok() || !PollGroupRowFromSummary(*summary, row))
        return nullptr;
    auto n = std::make_unique<ExplorerNode>();
    n->caption = name;
    n->rec = row;
    n->rec.Name = name;
    n->rec.Kind = SetupNodeKind::PollGroup;
    n->icon = IconFamily::PollGroup;
    n->iconDisabled = !row.Enabled;
    // Names are added only when absent in any case, so re-adding a group does not list it twice.
    if (!m_pollGroupNames.contains(name, Qt::CaseInsensitive))
        m_pollGroupNames.append(name);
    return appendChild(root, std::move(n), true);
}

ExplorerNode* ExplorerTree::addDataStoreGroupNode(const QString& name) {
    ExplorerNode* root = m_fixed[int(SetupNodeKind::DataStorageRoot)];
    if (!root || !m_server)
        return nullptr;
    TSetupRec row;
    auto summary = m_server->GetDataStoreGroupSummary(QStringLiteral("DataStoreGroup:") + name);
    if (!summary.ok() || !DataStoreRowFromSummary(*summary, row))
        return nullptr;
    auto n = std::make_unique<ExplorerNode>();
    n->caption = name;
    n->rec = row;
    n->rec.Name = name;
    n->rec.Kind = SetupNodeKind::DataStoreGroup;
    n->icon = IconFamily::DataStoreGroup;
    n->iconDisabled = !row.Enabled;
    if (!m_dataStoreGroupNames.contains(name, Qt::CaseInsensitive))
        m_dataStoreGroupNames.append(name);
    return appendChild(root, std::move(n), true);
}

// Sorts a store type number into one of three flags; -1 and numbers outside 1 to 10 set nothing.
void ExplorerTree::noteStoreType(int type) {
    switch (type) {
    case 1: m_hasBinaryFileStore = true; break;
    case 3: case 5: case 6: m_hasFileStore = true; break;
    case 2: case 4: case 7: case 8: case 9: case 10: m_hasDatabaseStore = true; break;
    default: break;
    }
}

// The root, any node without a parent and each fixed node are refused.
void ExplorerTree::removeNode(ExplorerNode* node) {
    if (!node || !node->parent)
        return;
    for (const ExplorerNode* f : m_fixed)
        if (f == node)
            return; // the fixed skeleton stays
    ExplorerNode* parent = node->parent;
    // Read before anything changes; used for the signal, the erase and the renumbering.
    const int row = node->row;
    // The list must not keep a row that is about to be freed.
    auto inSubtree = [node](const ExplorerNode* n) {
        for (; n; n = n->parent)
            if (n == node)
                return true;
        return false;
    };
    const bool listTouches = std::any_of(m_list.rows.begin(), m_list.rows.end(),
                                         [&](const ExplorerNode* r) { return inSubtree(r); });
    if (listTouches) {
        emit listAboutToChange();
        std::erase_if(m_list.rows, [&](const ExplorerNode* r) { return inSubtree(r); });
    }
    // A current node inside the subtree is replaced by the parent before the free, so nobody is
    // left holding it.
    if (inSubtree(m_current))
        setCurrentNode(parent);
    emit nodeAboutToBeRemoved(parent, row);
    // Names are removed by exact, case-sensitive caption.
    if (node->kind() == SetupNodeKind::Station)
        m_stationNames.removeAll(node->caption);
    if (node->kind() == SetupNodeKind::PollGroup)
        m_pollGroupNames.removeAll(node->caption);
    if (node->kind() == SetupNodeKind::DataStoreGroup)
        m_dataStoreGroupNames.removeAll(node->caption);
    // Erasing frees the whole subtree; later siblings are renumbered so row keeps matching the
    // position TreeModel relies on. The list reset stays open across the removal, so the list view
    // never sees freed rows.
    parent->children.erase(parent->children.begin() + row);
    for (int i = row; i < parent->childCount(); ++i)
        parent->child(i)->row = i;
    emit nodeRemoved();
    if (listTouches)
        emit listChanged();
}

// Exact, case-sensitive caption match; the first match wins.
ExplorerNode* ExplorerTree::childByCaption(const ExplorerNode* parent, const QString& caption) {
    if (!parent)
        return nullptr;
    for (const auto& c : parent->children)
        if (c->caption == caption)
            return c.get();
    return nullptr;
}

// Counts nodes in depth-first pre-order with the root excluded; -1 when not found. Example: the
// first fixed node, Stations, is 0 and its first station is 1.
int ExplorerTree::absoluteIndex(const ExplorerNode* node) const {
    int index = 0;
    bool found = false;
    // std::function lets the lambda call itself; recursion depth follows the tree's depth.
    std::function<void(const ExplorerNode*)> walk = [&](const ExplorerNode* p) {
        for (const auto& c : p->children) {
            if (found)
                return;
            if (c.get() == node) {
                found = true;
                return;
            }
            ++index;
            walk(c.get());
        }
    };
    walk(m_root.get());
    return found ? index : -1;
}

// The inverse of absoluteIndex over the same pre-order; an index past the last node gives null.
ExplorerNode* ExplorerTree::nodeAtAbsoluteIndex(int index) const {
    if (index < 0)
        return nullptr;
    int i = 0;
    ExplorerNode* hit = nullptr;
    std::function<void(ExplorerNode*)> walk = [&](ExplorerNode* p) {
        for (const auto& c : p->children) {
            if (hit)
                return;
            if (i == index) {
                hit = c.get();
                return;
            }
            ++i;
            walk(c.get());
        }
    };
    walk(m_root.get());
    return hit;
}

// Roots route to a list and items to a page. The template branch gives a Stations-kind list headed
// Templates for each of its kinds.
Route ExplorerTree::routeFor(const ExplorerNode* node) const {
    Route r;
    if (!node)
        return r;
    auto list = [&](ListKind k, const QString& header) {
        r.isList = true;
        r.list = k;
        r.header = header;
    };
    auto page = [&](PageKind p, const QString& station, const QString& item) {
        r.page = p;
        r.station = station;
        r.item = item;
    };
    switch (node->kind()) {
    case SetupNodeKind::StationsRoot: list(ListKind::Stations, QStringLiteral("Stations")); break;
    case SetupNodeKind::Station: page(PageKind::Station, node->caption, node->caption); break;
    case SetupNodeKind::Sensor: page(PageKind::Sensor, node->rec.Name, node->caption); break;
    case SetupNodeKind::ComPortsRoot:
        // An empty port root opens the port page on NONE instead of an empty list.
        if (node->childCount() == 0)
            page(PageKind::ComPort, QString(), QStringLiteral("NONE"));
        else
            list(ListKind::Ports, QStringLiteral("Ports"));
        break;
    case SetupNodeKind::ComPort: page(PageKind::ComPort, QString(), node->caption); break;
    case SetupNodeKind::PollGroupsRoot:
        list(ListKind::PollGroups, QStringLiteral("Poll Groups"));
        break;
    case SetupNodeKind::PollGroup:
        page(PageKind::PollGroup, QString(), node->caption);
        r.clearPanel1 = true;
        break;
    case SetupNodeKind::ConventionalSystems:
        list(ListKind::Apps, QStringLiteral("Conventional Systems"));
        r.clearPanel2 = true;
        break;
    case SetupNodeKind::RtuServer: page(PageKind::RtuServer, QString(), QString()); break;
    case SetupNodeKind::LinkServer: page(PageKind::LinkServer, QString(), QString()); break;
    case SetupNodeKind::SatelliteSystems:
        list(ListKind::Apps, QStringLiteral("Satellite Systems"));
        r.clearPanel1 = true;
        break;
    case SetupNodeKind::Decoder: page(PageKind::Decoder, QString(), QString()); break;
    case SetupNodeKind::Mux: page(PageKind::Mux, QString(), QString()); break;
    case SetupNodeKind::DdsClient: page(PageKind::Dds, QString(), QString()); break;
    case SetupNodeKind::DataStorageRoot:
        list(ListKind::DataStores, QStringLiteral("Data Storage Groups"));
        break;
    case SetupNodeKind::DataStoreGroup:
        page(PageKind::DataStoreGroup, QString(), node->caption);
        break;
    case SetupNodeKind::SystemInit: page(PageKind::SystemInit, QString(), QString()); break;
    case SetupNodeKind::UsersRoot: list(ListKind::Users, QStringLiteral("Users")); break;
    case SetupNodeKind::User: page(PageKind::User, QString(), node->caption); break;
    case SetupNodeKind::TemplatesRoot:
    case SetupNodeKind::TemplateStation:
    case SetupNodeKind::TemplateSensor:
        list(ListKind::Stations, QStringLiteral("Templates"));
        break;
    }
    return r;
}

// Emptied inside the list signals so views reset.
void ExplorerTree::clearList() {
    emit listAboutToChange();
    m_list = ListViewState{};
    emit listChanged();
}

// A template station shows as a one-row list of itself; any other node lists its direct children.
bool ExplorerTree::fillList(ExplorerNode* node, ListKind kind, const QString& header) {
    if (!node)
        return false;
    emit listAboutToChange();
    m_list = ListViewState{};
    m_list.kind = kind;
    m_list.header = header;
    auto col = [](const char16_t* c, int w) { return ListColumn{QString::fromUtf16(c), w}; };
    switch (kind) {
    case ListKind::Stations:
        m_list.columns = {col(u"Name", 100), col(u"Type", 100), col(u"Connection", 100),
                          col(u"Date Modified", 150)};
        break;
    case ListKind::Ports:
        m_list.columns = {col(u"Name", 115), col(u"Type", 100), col(u"Baud Rate", 100),
                          col(u"Protocol", 100), col(u"Date Modified", 150)};
        break;
    case ListKind::PollGroups:
        m_list.columns = {col(u"Group", 60),     col(u"Type", 90),
                          col(u"Base Time", 80), col(u"Interval", 80),
                          col(u"Description", 160), col(u"Date Modified", 150)};
        break;
    case ListKind::DataStores:
        m_list.columns = {col(u"Group", 50), col(u"Type", 70), col(u"Name/Path", 140),
                          col(u"Date Modified", 150)};
        break;
    case ListKind::Apps:
        m_list.columns = {col(u"Name", 100), col(u"Type", 100)};
        break;
    case ListKind::Users:
        m_list.columns = {col(u"UserName", 100), col(u"Access Type", 100),
                          col(u"Description", 100), col(u"Date Modified", 150)};
        break;
    case ListKind::None:
        break;
    }
    if (kind == ListKind::Stations && node->kind() == SetupNodeKind::TemplateStation) {
        m_list.rows.push_back(node);
    } else {
        m_list.rows.reserve(node->children.size());
        for (const auto& c : node->children)
            m_list.rows.push_back(c.get());
    }
    const QString count = QString::number(m_list.rows.size());
    switch (kind) {
    case ListKind::Stations: {
        m_list.total = QStringLiteral("Total Stations: ") + count;
        qsizetype longest = 0;
        for (const ExplorerNode* r : m_list.rows)
            longest = std::max(longest, r->caption.size());
        if (longest > 0) {
            // The name column grows with the longest station name, 10 per character plus 15: a
            // longest name of 8 characters gives 95. An empty list keeps the default width.
            m_list.firstColumnWidth = int(longest) * 10 + 15;
            m_list.columns[0].width = m_list.firstColumnWidth;
        }
        break;
    }
    case ListKind::Ports: m_list.total = QStringLiteral("Total Ports: ") + count; break;
    case ListKind::PollGroups: m_list.total = QStringLiteral("Total PollGroups: ") + count; break;
    case ListKind::DataStores:
        m_list.total = QStringLiteral("Total DataStoreGroups: ") + count;
        break;
    case ListKind::Users: m_list.total = QStringLiteral("Total Users: ") + count; break;
    default: break;
    }
    emit listChanged();
    return true;
}

// Column 0 is the caption; the meaning of other columns follows m_list.kind, so it must match the
// columns fillList set. Unknown columns give empty text.
QString ExplorerTree::cellText(const ExplorerNode* row, int column) const {
    if (!row)
        return {};
    if (column == 0)
        return row->caption;
    const TSetupRec& r = row->rec;
    switch (m_list.kind) {
    case ListKind::Stations:
        switch (column) {
        case 1: return r.ItemType;
        case 2: return r.Connection;
        case 3: return r.DateModified;
        }
        break;
    case ListKind::Ports:
        switch (column) {
        case 1: return r.ItemType;
        case 2: return r.BaudRate;
        case 3: return r.Protocol;
        case 4: return r.DateModified;
        }
        break;
    case ListKind::PollGroups:
        switch (column) {
        case 1: return r.ItemType;
        case 2: return r.BaseTime;
        case 3: return r.Interval;
        case 4: return r.Description;
        case 5: return r.DateModified;
        }
        break;
    case ListKind::DataStores:
        switch (column) {
        case 1: return r.ItemType;
        case 2: return r.Connection;
        case 3: return r.DateModified;
        }
        break;
    case ListKind::Apps:
        // Apps rows are fixed server nodes, typed Application unless the caption is Data Storage
        // Groups.
        if (column == 1)
            return row->caption == u"Data Storage Groups" ? QStringLiteral("Data Storage")
                                                          : QStringLiteral("Application");
        break;
    case ListKind::Users:
        switch (column) {
        case 1: return r.ItemType;
        case 2: return r.Description;
        case 3: return r.DateModified;
        }
        break;
    case ListKind::None: break;
    }
    return {};
}

// Makes the next sort on any column ascending.
void ExplorerTree::resetSortToggles() {
    std::fill(m_descending.begin(), m_descending.end(), false);
}

// Each column sorts by the key its caption names.
bool ExplorerTree::sortKeyLess(const ExplorerNode* a, const ExplorerNode* b, int column) const {
    auto textLess = [](const QString& x, const QString& y) {
        return QString::compare(x, y, Qt::CaseInsensitive) < 0;
    };
    // Text that does not parse as an integer counts as 0.
    auto intOf = [](const QString& s) {
        bool ok = false;
        const qint64 v = s.trimmed().toLongLong(&ok);
        return ok ? v : qint64(0);
    };
    const QString caption = column < m_list.columns.size() ? m_list.columns[column].caption
                                                           : QString();
    // Poll group names sort by number first when the numbers differ, then by text. Example: "2"
    // before "10", while "A" and "B" both count as 0 and compare as text.
    if (column == 0) {
        if (m_list.header == u"Poll Groups") {
            const qint64 x = intOf(a->caption), y = intOf(b->caption);
            if (x != y)
                return x < y;
        }
        return textLess(a->caption, b->caption);
    }
    if (caption == u"Type" || caption == u"Access Type")
        return textLess(a->rec.ItemType, b->rec.ItemType);
    if (caption == u"Connection" || caption == u"Name/Path")
        return textLess(a->rec.Connection, b->rec.Connection);
    if (caption == u"Description")
        return textLess(a->rec.Description, b->rec.Description);
    if (caption == u"Protocol")
        return textLess(a->rec.Protocol, b->rec.Protocol);
    // Compared as integers, so 9600 comes before 19200.
    if (caption == u"Baud Rate")
        return intOf(a->rec.BaudRate) < intOf(b->rec.BaudRate);
    // Time columns compare the parsed seconds, not the shown text.
    if (caption == u"Base Time")
        return a->rec.BaseTimeValue < b->rec.BaseTimeValue;
    if (caption == u"Interval")
        return a->rec.IntervalValue < b->rec.IntervalValue;
    if (caption == u"Date Modified")
        return a->rec.DateModifiedValue < b->rec.DateModifiedValue;
    return textLess(a->caption, b->caption);
}

// Each call sorts by the column's current toggle, then flips it, so the first sort is ascending
// and the next descending. Descending swaps the arguments rather than negating, so stable_sort
// keeps equal keys in their earlier order both ways.
void ExplorerTree::sortList(int column) {
    if (column < 0 || column >= m_list.columns.size() || m_list.rows.empty())
        return;
    if (size_t(column) >= m_descending.size())
        m_descending.resize(size_t(column) + 1, false);
    const bool desc = m_descending[size_t(column)];
    emit listAboutToChange();
    std::stable_sort(m_list.rows.begin(), m_list.rows.end(),
                     [&](const ExplorerNode* a, const ExplorerNode* b) {
                         return desc ? sortKeyLess(b, a, column) : sortKeyLess(a, b, column);
                     });
    m_descending[size_t(column)] = !desc;
    emit listChanged();
}

} // namespace qv
