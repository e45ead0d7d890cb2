/*
 * Carries out the Add and Delete commands of the explorer's item menus. AddItem and DeleteItem
 * dispatch on the current node's kind to handlers. These check the operator's rights, offer to
 * save the open page, change the setup server and tell the data store applications through
 * IDataStoreBroadcast. Only then do they change the ExplorerTree and show a node through the
 * callbacks of ItemCommandContext. A new station, sensor or port gets a placeholder caption and is
 * written by its page's save. Deleting an item that was never saved removes only its node.
 */
#include "explorer/ItemCommands.h"

#include "explorer/TemplateCommands.h"

#include "explorer/Messages.h"
#include "setup/Params.h"
#include "util/CommaList.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <vector>

namespace qv {

namespace {

// Placeholder captions of items added but not yet saved. IsNewItemNode, the one-at-a-time checks
// of the add commands and the never-saved checks of the deletes all compare against them.
const QString kNewStation = QStringLiteral("New Station");
const QString kNewSensor = QStringLiteral("New Sensor");
const QString kNewCom = QStringLiteral("New COM");
// Key paths of comma lists kept on the server: the ports the RTU server and the link server use,
// and the RTU server's poll groups.
const QString kRtuPorts = QStringLiteral("RTUServer,ComPorts");
const QString kLinkPorts = QStringLiteral("Link,ComPorts");
const QString kRtuGroups = QStringLiteral("RTUServer,PollGroups");

// A blank text or the literal text ERROR gives no items. Otherwise the result is the items
// ListWalk yields, with empty ones skipped.
QStringList SplitList(const QString& list) {
    QStringList out;
    if (list.trimmed().isEmpty() || list == QLatin1String("ERROR"))
        return out;
    ListWalk walk(list);
    QStringView item;
    while (walk.next(item))
        if (!item.isEmpty())
            out.append(item.toString());
    return out;
}

// The six root kinds, and any node without a parent, count as roots, which DeleteItem never
// deletes. Fixed nodes such as RtuServer or Decoder are not listed here, so DeleteItem reaches its
// default case for them.
bool IsRoot(const ExplorerNode* node) {
    switch (node->kind()) {
    case SetupNodeKind::StationsRoot:
    case SetupNodeKind::ComPortsRoot:
    case SetupNodeKind::PollGroupsRoot:
    case SetupNodeKind::DataStorageRoot:
    case SetupNodeKind::UsersRoot:
    case SetupNodeKind::TemplatesRoot:
        return true;
    default:
        return !node->parent;
    }
}

} // namespace

QString ItemCommands::DeleteQuestion() { return QStringLiteral("Are you sure to delete the current item?"); }

QString ItemCommands::RemoveSensorsQuestion(const QString& station) {
    return FormatText("Are you sure to delete Station %p with removing all sensors ?", {station});
}

QString ItemCommands::TemplateWarning(const QString& name) {
    return FormatText("Template %s must be removed from the Template List.", {name});
}

QString ItemCommands::SelectNewPortText() { return QStringLiteral("Please select a new com port from the list"); }

namespace {

// The lowest number from 1 to `max` that no name of `inUse` holds; 0 when
// all are taken.
int LowestFreeNumber(const QStringList& inUse, int max) {
    // Slot 0 of `taken` stays unused so that each number indexes its own slot. Names that are not
    // whole numbers, or fall outside 1..max, are ignored: with {"1", " 3 ", "x", "2"} and max 5
    // the answer is 4.
    std::vector<bool> taken(size_t(max) + 1, false);
    for (const QString& name : inUse) {
        bool ok = false;
        const int n = name.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= max)
            taken[size_t(n)] = true;
    }
    for (int n = 1; n <= max; ++n)
        if (!taken[size_t(n)])
            return n;
    return 0;
}

} // namespace

// Stations and sensors are new while they carry the placeholder caption, and ports are compared to
// theirs by KeyEquals. Poll and data store groups get numbers as names at once, so only the page's
// flag can tell whether they are new.
bool ItemCommands::IsNewItemNode(const ExplorerNode* node, bool pageNewUnsaved) {
    if (!node)
        return false;
    switch (node->kind()) {
    case SetupNodeKind::Station: return node->caption == kNewStation;
    case SetupNodeKind::Sensor: return node->caption == kNewSensor;
    case SetupNodeKind::ComPort: return KeyEquals(node->caption, kNewCom);
    case SetupNodeKind::PollGroup: return pageNewUnsaved;
    case SetupNodeKind::DataStoreGroup: return pageNewUnsaved;
    default: return false;
    }
}

QString ItemCommands::NotAvailableText() {
    return QStringLiteral("This item is added and deleted on its own page, which is not available yet.");
}

ItemCommands::ItemCommands(ItemCommandContext ctx) : m_ctx(std::move(ctx)) {}

// The reference always names a broadcaster: the context's, or m_noStores when none is set.
IDataStoreBroadcast& ItemCommands::stores() {
    return m_ctx.stores ? *m_ctx.stores : static_cast<IDataStoreBroadcast&>(m_noStores);
}

void ItemCommands::error(const QString& text) {
    if (m_ctx.ui)
        m_ctx.ui->error(text);
}

bool ItemCommands::mayEdit(RightsArea area) const {
    return m_ctx.rights.hasFull() || m_ctx.rights.areaFull(area);
}

bool ItemCommands::isTemplate(const QString& station) const {
    if (!m_ctx.templateNames)
        return false;
    for (const QString& t : m_ctx.templateNames())
        if (KeyEquals(t, station))
            return true;
    return false;
}

// True means the command may go on, which an unmodified page, or no way to tell, allows at once.
// Yes saves, and stops the command when the save fails. Any other answer, including having no UI,
// drops the edits. When the dropped page showed a never-saved item, its placeholder node is
// removed and its parent becomes current, and the page is left before the node goes.
bool ItemCommands::askSaveModified() {
    if (!m_ctx.pageModified || !m_ctx.pageModified())
        return true;
    const Answer a = m_ctx.ui ? m_ctx.ui->question(msg::Text(msg::Id::SaveChanges), false) : Answer::No;
    if (a == Answer::Yes)
        return !m_ctx.savePage || m_ctx.savePage();
    if (m_ctx.pageNewUnsaved && m_ctx.pageNewUnsaved() && m_ctx.tree) {
        // The page showed an item that was never saved: it goes.
        ExplorerNode* cur = m_ctx.tree->currentNode();
        if (m_ctx.discardPage)
            m_ctx.discardPage();
        if (IsNewItemNode(cur, true)) {
            ExplorerNode* parent = cur->parent;
            if (m_ctx.leavePage)
                m_ctx.leavePage();
            m_ctx.tree->removeNode(cur);
            m_ctx.tree->setCurrentNode(parent);
        }
        return true;
    }
    if (m_ctx.discardPage)
        m_ctx.discardPage();
    return true;
}

// ---- Add ----

bool ItemCommands::AddItem() {
    if (!m_ctx.tree || !m_ctx.tree->currentNode())
        return false;
    ExplorerNode* node = m_ctx.tree->currentNode();
    switch (node->kind()) {
    case SetupNodeKind::StationsRoot:
    case SetupNodeKind::Station: {
        if (!mayEdit(RightsArea::Stations))
            return false;
        if (!askSaveModified())
            return false;
        // Read again, because askSaveModified may have removed an unsaved placeholder node and
        // made its parent current.
        node = m_ctx.tree->currentNode();
        // A station is added beside the current station, or else under the Stations root.
        ExplorerNode* where = node && node->kind() == SetupNodeKind::Station ? node->parent
                                                                            : m_ctx.tree->fixedNode(SetupNodeKind::StationsRoot);
        if (ExplorerNode* open = ExplorerTree::childByCaption(where, kNewStation)) {
            // One new station at a time: the one not yet saved opens again.
            if (m_ctx.showNode)
                m_ctx.showNode(open, true);
            return true;
        }
        ExplorerNode* added = m_ctx.tree->addStationNode(where, kNewStation);
        if (!added) {
            // Message 913 is followed by the item word in each failed add.
            error(Message(913) + QStringLiteral("Station"));
            return false;
        }
        m_ctx.tree->setCurrentNode(added);
        if (m_ctx.showNode)
            m_ctx.showNode(added, true);
        return true;
    }
    case SetupNodeKind::Sensor:
        return AddStationSensor();
    case SetupNodeKind::ComPortsRoot:
    case SetupNodeKind::ComPort:
        return addPort();
    case SetupNodeKind::PollGroupsRoot:
    case SetupNodeKind::PollGroup:
        return addPollGroup();
    case SetupNodeKind::DataStorageRoot:
    case SetupNodeKind::DataStoreGroup:
        return addDataStoreGroup();
    case SetupNodeKind::UsersRoot:
    case SetupNodeKind::User: {
        // Users need full rights; rights on a single area are not enough.
        if (!m_ctx.rights.hasFull())
            return false;
        if (!m_ctx.addUser) {
            if (m_ctx.ui)
                m_ctx.ui->information(NotAvailableText());
            return false;
        }
        if (!askSaveModified())
            return false;
        ExplorerNode* added = m_ctx.addUser();
        if (!added) {
            error(Message(913) + QStringLiteral("User"));
            return false;
        }
        m_ctx.tree->setCurrentNode(added);
        if (m_ctx.showNode)
            m_ctx.showNode(added, true);
        return true;
    }
    default:
        if (m_ctx.ui)
            m_ctx.ui->information(NotAvailableText());
        return false;
    }
}

// Works from a sensor (through its station) or from a station, template stations included.
bool ItemCommands::AddStationSensor() {
    if (!m_ctx.tree || !m_ctx.tree->currentNode() || !mayEdit(RightsArea::Sensors))
        return false;
    ExplorerNode* node = m_ctx.tree->currentNode();
    ExplorerNode* station = node->kind() == SetupNodeKind::Sensor ? node->parent : node;
    if (!station || (station->kind() != SetupNodeKind::Station && station->kind() != SetupNodeKind::TemplateStation))
        return false;
    if (!askSaveModified())
        return false;
    const QString stationName = station->caption;
    // Sensors belong to a stored station: a new station is saved first.
    const bool stored = m_ctx.server && KeyEquals(stationName, kNewStation) == false &&
                        !m_ctx.server->GetStationSetup(stationName).valueOr(QVariant()).isNull();
    // A placeholder station, a missing server, or a station setup the server does not return all
    // give message 914. A failed read counts as null here.
    if (!stored) {
        error(Message(914));
        return false;
    }
    // An unsaved "New Sensor" already under this station is reopened instead of a second one being
    // added.
    if (ExplorerNode* open = ExplorerTree::childByCaption(station, kNewSensor)) {
        m_ctx.tree->setCurrentNode(open);
        if (m_ctx.showNode)
            m_ctx.showNode(open, true);
        return true;
    }
    ExplorerNode* added = m_ctx.tree->addSensorNode(station, stationName, kNewSensor);
    if (!added) {
        error(Message(914));
        return false;
    }
    m_ctx.tree->setCurrentNode(added);
    if (m_ctx.showNode)
        m_ctx.showNode(added, true);
    return true;
}

// ---- Delete ----

QStringList ItemCommands::serverList(const QString& keyPath) const {
    if (!m_ctx.server)
        return {};
    return SplitList(m_ctx.server->GetValue(keyPath).valueOr(QString()));
}

// Removes every entry equal to the name by KeyEquals, walking backwards so that removals keep
// earlier indices valid. The list is then rebuilt with FormatText: "A,B,A" without A is written as
// "B". When the name is absent nothing is written and the answer is true. Any match implies a
// server, since serverList is empty without one.
bool ItemCommands::writeListWithout(const QString& keyPath, const QString& name) {
    QStringList list = serverList(keyPath);
    bool found = false;
    for (int i = list.size() - 1; i >= 0; --i) {
        if (KeyEquals(list.at(i), name)) {
            list.removeAt(i);
            found = true;
        }
    }
    if (!found)
        return true;
    QString text;
    for (const QString& s : list)
        FormatText(text, "%P", {s});
    return m_ctx.server->SetValue(keyPath, text).ok();
}

// Confirmation comes first, before the root check. The confirm callback may clear `askAgain`,
// which turns the question off for later deletes through this object. `word` names the item in
// message 919 on failure. The decoding-scheme and data-file deletes return at once because the
// same node stays current.
bool ItemCommands::DeleteItem() {
    if (!m_ctx.tree || !m_ctx.tree->currentNode())
        return false;
    ExplorerNode* node = m_ctx.tree->currentNode();

    if (m_askBeforeDelete) {
        bool askAgain = m_askBeforeDelete;
        const bool ok = m_ctx.confirmDelete ? m_ctx.confirmDelete(QStringLiteral("Delete"), DeleteQuestion(), askAgain)
                                            : (m_ctx.ui && m_ctx.ui->question(DeleteQuestion(), false) == Answer::Yes);
        m_askBeforeDelete = askAgain;
        if (!ok) {
            // Cancel: a new item's page is dropped, any other page keeps its edits.
            const QString shown = m_ctx.pageItemName ? m_ctx.pageItemName().trimmed() : QString();
            // Only a page showing a placeholder station or sensor counts here, and the caption is
            // read from the page, not from the node.
            const bool newItem = m_ctx.pageNewUnsaved && m_ctx.pageNewUnsaved() &&
                                 (KeyEquals(shown, kNewStation) || KeyEquals(shown, kNewSensor));
            if (newItem) {
                if (m_ctx.discardPage)
                    m_ctx.discardPage();
                if (m_ctx.leavePage)
                    m_ctx.leavePage();
            }
            return false;
        }
    }

    if (IsRoot(node))
        return false;

    QString word;
    bool done = false;
    switch (node->kind()) {
    case SetupNodeKind::Station:
        if (!mayEdit(RightsArea::Stations))
            return false;
        if (isTemplate(node->caption)) {
            error(TemplateWarning(node->caption));
            return false;
        }
        word = QStringLiteral("Station");
        done = deleteStation(node);
        break;
    case SetupNodeKind::Sensor:
        if (!mayEdit(RightsArea::Sensors))
            return false;
        if (m_ctx.decodingFocused && m_ctx.decodingFocused()) {
            word = QStringLiteral("Decoding Scheme");
            done = m_ctx.deleteDecodeScheme && m_ctx.deleteDecodeScheme();
            if (done)
                return true; // the sensor stays shown
        } else {
            word = QStringLiteral("Sensor");
            done = deleteSensor(node);
        }
        break;
    case SetupNodeKind::ComPort:
        if (!mayEdit(RightsArea::ComPorts))
            return false;
        word = QStringLiteral("COM Port");
        done = deletePort(node);
        break;
    case SetupNodeKind::PollGroup:
        if (!mayEdit(RightsArea::PollGroups))
            return false;
        word = QStringLiteral("Poll Group");
        done = deletePollGroup(node);
        break;
    case SetupNodeKind::TemplateStation:
    case SetupNodeKind::TemplateSensor: {
        if (!m_ctx.rights.hasFull())
            return false;
        if (!m_ctx.removeTemplate) {
            if (m_ctx.ui)
                m_ctx.ui->information(NotAvailableText());
            return false;
        }
        // No keeps everything as it was, and is no failure.
        if (!m_ctx.ui || m_ctx.ui->question(TemplateCommands::DeleteTemplateQuestion(), false) != Answer::Yes)
            return false;
        word = QStringLiteral("Template");
        done = m_ctx.removeTemplate(node, node->caption);
        // After a template is removed, the Stations root becomes current.
        if (done)
            m_ctx.tree->setCurrentNode(m_ctx.tree->fixedNode(SetupNodeKind::StationsRoot));
        break;
    }
    case SetupNodeKind::DataStoreGroup:
        if (!mayEdit(RightsArea::DataStorage))
            return false;
        if (m_ctx.dataFileFocused && m_ctx.dataFileFocused()) {
            word = QStringLiteral("Data file");
            done = m_ctx.deleteDataFile && m_ctx.deleteDataFile();
            if (done)
                return true; // the group stays shown
        } else {
            word = QStringLiteral("Data Storage");
            done = deleteDataStoreGroup(node);
        }
        break;
    case SetupNodeKind::User:
        if (!m_ctx.rights.hasFull())
            return false;
        if (!m_ctx.deleteUser) {
            if (m_ctx.ui)
                m_ctx.ui->information(NotAvailableText());
            return false;
        }
        word = QStringLiteral("User");
        done = m_ctx.deleteUser(node->caption);
        if (done) {
            ExplorerNode* parent = node->parent;
            if (m_ctx.discardPage)
                m_ctx.discardPage();
            if (m_ctx.leavePage)
                m_ctx.leavePage();
            m_ctx.tree->removeNode(node);
            m_ctx.tree->setCurrentNode(parent);
        }
        break;
    default:
        if (m_ctx.ui)
            m_ctx.ui->information(NotAvailableText());
        return false;
    }

    if (!done) {
        error(Message(919) + word);
        return false;
    }
    // Shows the node the handler left current, passing false where the add commands pass true.
    if (m_ctx.showNode)
        m_ctx.showNode(m_ctx.tree->currentNode(), false);
    return true;
}

// A placeholder station, or a page flagged new and unsaved, has nothing on the server and loses
// only its node. Otherwise the steps run in this order. The operator is asked about sensors, but
// only when a database store exists. The station's deletion is broadcast, and a refusal stops
// before any server change. Its logging orders are dropped, the station is deleted, and its name
// leaves General,Stations.
bool ItemCommands::deleteStation(ExplorerNode* node) {
    const QString name = node->caption;
    ExplorerNode* parent = node->parent;
    const bool neverSaved = KeyEquals(name, kNewStation) || (m_ctx.pageNewUnsaved && m_ctx.pageNewUnsaved());
    if (!neverSaved) {
        if (!m_ctx.server)
            return false;
        IQVSetupCom& server = *m_ctx.server;
        // Sensors are counted both from the node's children and from the server's list, so sensors
        // not shown in the tree still count.
        const bool hasSensors =
            node->childCount() > 0 || !serverList(KeyPath(section::Station(name), {}, {}, QStringLiteral("Sensors"))).isEmpty();
        if (hasSensors && m_ctx.tree->hasDatabaseStore()) {
            const Answer a = m_ctx.ui ? m_ctx.ui->question(RemoveSensorsQuestion(name), false) : Answer::No;
            if (a != Answer::Yes)
                return false;
        }
        const BroadcastResult b = stores().deleteStation(name);
        if (!b.err.isEmpty())
            error(b.err);
        if (!b.ok)
            return false;
        QStringList ids = ReadLoggingIds(server, name);
        // Each logging id is broadcast and then deleted. An id leaves `ids` only when both steps
        // work, walking backwards so removals keep indices valid. The "*" wildcard is deleted only
        // when no id remains.
        for (int i = int(ids.size()) - 1; i >= 0; --i) {
            const BroadcastResult r = stores().deleteLoggingId(name, ids.at(i));
            if (!r.err.isEmpty())
                error(r.err);
            if (!r.ok)
                continue;
            if (DeleteLoggingOrder(server, name, ids.at(i)).ok())
                ids.removeAt(i);
        }
        if (ids.isEmpty())
            DeleteLoggingOrder(server, name, QStringLiteral("*"));
        if (!server.DeleteStation(name).ok())
            return false;
        if (!writeListWithout(QStringLiteral("General,Stations"), name))
            return false;
    }
    // The node goes only once the station is gone.
    if (m_ctx.discardPage)
        m_ctx.discardPage();
    if (m_ctx.leavePage)
        m_ctx.leavePage();
    m_ctx.tree->removeNode(node);
    m_ctx.tree->setCurrentNode(parent);
    return true;
}

bool ItemCommands::deleteSensor(ExplorerNode* node) {
    ExplorerNode* station = node->parent;
    // A sensor node's rec.Name holds its station's name; the parent's caption is used when it is
    // empty.
    const QString st = node->rec.Name.isEmpty() && station ? station->caption : node->rec.Name;
    const QString se = node->caption;
    const bool neverSaved = KeyEquals(se, kNewSensor) || (m_ctx.pageNewUnsaved && m_ctx.pageNewUnsaved());
    if (!neverSaved) {
        if (!m_ctx.server)
            return false;
        const BroadcastResult b = stores().deleteSensor(st, se);
        if (!b.err.isEmpty())
            error(b.err);
        if (!b.ok)
            return false;
        // A template's sensor leaves the stations that follow the template first.
        if (isTemplate(st) && m_ctx.spreadTemplateSensor && !m_ctx.spreadTemplateSensor(se, st, 1))
            return false;
        // The server deletion comes after the broadcast, and then the name leaves the station's
        // Sensors list. Any failure here keeps the node.
        if (!m_ctx.server->DeleteSensor(st, se).ok())
            return false;
        if (!writeListWithout(KeyPath(section::Station(st), {}, {}, QStringLiteral("Sensors")), se))
            return false;
    }
    if (m_ctx.discardPage)
        m_ctx.discardPage();
    if (m_ctx.leavePage)
        m_ctx.leavePage();
    // The station becomes current before the sensor node is removed.
    m_ctx.tree->setCurrentNode(station);
    m_ctx.tree->removeNode(node);
    return true;
}

// ---- Ports and poll groups ----

bool ItemCommands::addPort() {
    // A port needs at least one of SSP, Mux, MODBUS or the link server in use; otherwise message
    // 912 appears and nothing changes. Without the general setup callback, every flag reads false.
    if (!mayEdit(RightsArea::ComPorts))
        return false;
    const TGeneralSetup g = m_ctx.general ? m_ctx.general() : TGeneralSetup{};
    if (!(g.UseSsp || g.UseMux || g.UseModbus || g.UseLinkServer)) {
        error(Message(912));
        return false;
    }
    if (!askSaveModified())
        return false;
    ExplorerNode* root = m_ctx.tree->fixedNode(SetupNodeKind::ComPortsRoot);
    if (ExplorerNode* open = ExplorerTree::childByCaption(root, kNewCom)) {
        // One new port at a time: the one not yet saved opens again.
        if (m_ctx.showNode)
            m_ctx.showNode(open, true);
        return true;
    }
    // The operator picks the new port's type first, and a cancel, or having no way to ask, adds
    // nothing. The page learns the type before the node is added.
    QString type;
    if (!m_ctx.askNewComType || !m_ctx.askNewComType(type))
        return false;
    if (m_ctx.setNewComType)
        m_ctx.setNewComType(type);
    ExplorerNode* added = m_ctx.tree->addPortNode(kNewCom, type);
    // Null when the server has no summary row for "New COM"; no message follows.
    if (!added)
        return false;
    m_ctx.tree->setCurrentNode(added);
    if (m_ctx.showNode)
        m_ctx.showNode(added, true);
    if (m_ctx.ui)
        m_ctx.ui->information(SelectNewPortText());
    return true;
}

bool ItemCommands::addPollGroup() {
    if (!mayEdit(RightsArea::PollGroups))
        return false;
    if (!askSaveModified())
        return false;
    // The numbers in use: the explorer's and, for a group another desktop
    // added meanwhile, the server's.
    const int number =
        LowestFreeNumber(m_ctx.tree->pollGroupNames() + serverList(kRtuGroups), 99);
    ExplorerNode* added = number ? m_ctx.tree->addPollGroupNode(QString::number(number)) : nullptr;
    if (!added) {
        error(Message(913) + QStringLiteral("Poll Group"));
        return false;
    }
    m_ctx.tree->setCurrentNode(added);
    if (m_ctx.showNode)
        m_ctx.showNode(added, true);
    return true;
}

bool ItemCommands::deletePort(ExplorerNode* node) {
    const QString name = node->caption;
    ExplorerNode* parent = node->parent;
    // A port counts as never saved only while it carries the placeholder caption; the page's flag
    // is not consulted.
    const bool neverSaved = KeyEquals(name, kNewCom);
    if (!neverSaved) {
        if (!m_ctx.server)
            return false;
        IQVSetupCom& server = *m_ctx.server;
        auto inList = [&](const QString& keyPath) {
            for (const QString& item : serverList(keyPath))
                if (KeyEquals(item, name))
                    return true;
            return false;
        };
        // Listed means named in the RTU server's or the link server's port list, and only a listed
        // port is deleted as a COM port.
        const bool listed = inList(kRtuPorts) || inList(kLinkPorts);
        auto muxValue = [&](const char* key) {
            const QString v = server.GetValue(QStringLiteral("MUX,") + QLatin1String(key)).valueOr(QString());
            return v == QLatin1String("ERROR") ? QString() : v.trimmed();
        };
        const QString muxType = muxValue("DDRGSType");
        const bool dsrType = KeyEquals(muxType, "DSR DRGS") || muxType == QLatin1String("3");
        // The Mux port is the port named by MUX,Comport while the Mux type is neither empty, NONE,
        // nor the DSR DRGS type.
        const bool isMuxPort = !dsrType && !muxType.isEmpty() && !KeyEquals(muxType, "NONE") &&
                               KeyEquals(muxValue("Comport"), name);
        // The DSR DRGS port is named by its IP port: the usual two, or
        // whatever the Mux setup holds.
        const bool isDsrPort = !listed && (name == u"5010" || name == u"5016" ||
                                           (dsrType && KeyEquals(muxValue("IpPort"), name)));
        // `ok` collects every step with &=, so the remaining steps still run after one fails.
        // setupListsChanged is told even then, and only afterwards does a failure keep the node. A
        // port that is none of these needs no server change and loses only its node.
        bool ok = true;
        if (isMuxPort) {
            ok &= server.SetValue(QStringLiteral("MUX,Comport"), QString()).ok();
            ok &= server.DeleteKey(QStringLiteral("MUX"), QStringLiteral("COMPORT")).ok();
            ok &= server.SetValue(QStringLiteral("MUX,DDRGSType"), QStringLiteral("None")).ok();
        } else if (isDsrPort) {
            ok &= server.SetValue(QStringLiteral("MUX,IPAddress"), QString()).ok();
            ok &= server.DeleteKey(QStringLiteral("MUX"), QStringLiteral("IPAddress")).ok();
            ok &= server.SetValue(QStringLiteral("MUX,DDRGSType"), QStringLiteral("None")).ok();
        }
        if (listed) {
            ok &= server.DeleteComPort(name).ok();
            // Neither list may name the port afterwards.
            ok &= writeListWithout(kRtuPorts, name);
            ok &= writeListWithout(kLinkPorts, name);
        }
        if (m_ctx.setupListsChanged)
            m_ctx.setupListsChanged(true);
        if (!ok)
            return false;
    }
    if (m_ctx.discardPage)
        m_ctx.discardPage();
    if (m_ctx.leavePage)
        m_ctx.leavePage();
    m_ctx.tree->setCurrentNode(parent);
    m_ctx.tree->removeNode(node);
    return true;
}

bool ItemCommands::deletePollGroup(ExplorerNode* node) {
    const QString name = node->caption;
    ExplorerNode* parent = node->parent;
    // Never saved only when the page flags a new unsaved item and this node is the one shown.
    const bool neverSaved = m_ctx.pageNewUnsaved && m_ctx.pageNewUnsaved() && m_ctx.tree->currentNode() == node;
    if (!neverSaved) {
        if (!m_ctx.server)
            return false;
        IQVSetupCom& server = *m_ctx.server;
        const BroadcastResult b = stores().deletePollGroup(name);
        if (!b.err.isEmpty())
            error(b.err);
        if (!b.ok)
            return false;
        const QString section = section::PollGroup(name);
        // A failed section delete is tolerated only when the server says the section no longer
        // exists. An unreadable answer counts as existing and stops the delete.
        if (!server.DeleteKey(section, QStringLiteral("*")).ok() &&
            server.KeyExists(section).valueOr(true))
            return false;
        // The lists-changed notice goes out before the result of the list write is checked.
        const bool ok = writeListWithout(kRtuGroups, name);
        if (m_ctx.setupListsChanged)
            m_ctx.setupListsChanged(false);
        if (!ok)
            return false;
    }
    if (m_ctx.discardPage)
        m_ctx.discardPage();
    if (m_ctx.leavePage)
        m_ctx.leavePage();
    m_ctx.tree->setCurrentNode(parent);
    m_ctx.tree->removeNode(node);
    return true;
}

// ---- Data store groups ----

bool ItemCommands::addDataStoreGroup() {
    if (!mayEdit(RightsArea::DataStorage))
        return false;
    if (!askSaveModified())
        return false;
    // Group numbers run from 1 to 5. The root's child captions count too, so a group added but not
    // yet in either list still holds its number. With {1, 2} in the explorer, {4} on the server
    // and a node 3, the new group is 5.
    ExplorerNode* root = m_ctx.tree->fixedNode(SetupNodeKind::DataStorageRoot);
    // The numbers in use: the explorer's and, for a group another desktop
    // added meanwhile, the server's.
    QStringList inUse = m_ctx.tree->dataStoreGroupNames() + serverList(QStringLiteral("DataServer,StoreGroups"));
    if (root)
        for (int i = 0; i < root->childCount(); ++i)
            inUse.append(root->child(i)->caption);
    const int number = LowestFreeNumber(inUse, 5);
    ExplorerNode* added = number ? m_ctx.tree->addDataStoreGroupNode(QString::number(number)) : nullptr;
    if (!added) {
        // All five numbers are taken (or the server has no row): nothing is added.
        error(Message(913) + QStringLiteral("Data Storage"));
        return false;
    }
    m_ctx.tree->setCurrentNode(added);
    if (m_ctx.showNode)
        m_ctx.showNode(added, true);
    return true;
}

bool ItemCommands::deleteDataStoreGroup(ExplorerNode* node) {
    const QString name = node->caption;
    ExplorerNode* parent = node->parent;
    // A group already in the server's StoreGroups list is deleted from the server even when the
    // page flags it as new.
    const bool neverSaved = m_ctx.pageNewUnsaved && m_ctx.pageNewUnsaved() && m_ctx.tree->currentNode() == node &&
                            !serverList(QStringLiteral("DataServer,StoreGroups")).contains(name);
    if (!neverSaved) {
        if (!m_ctx.server)
            return false;
        IQVSetupCom& server = *m_ctx.server;
        // 1. The group's section.
        const QString section = section::DataStoreGroup(name);
        if (!server.DeleteKey(section, QStringLiteral("*")).ok() && server.KeyExists(section).valueOr(true))
            return false;
        // 2. The group list (that key alone).
        if (!writeListWithout(QStringLiteral("DataServer,StoreGroups"), name))
            return false;
        // Broadcasts never reach the deleted group again.
        if (m_ctx.storeGroupDeleted)
            m_ctx.storeGroupDeleted(name);
        if (m_ctx.setupListsChanged)
            m_ctx.setupListsChanged(false);
    }
    // 3. The node.
    if (m_ctx.discardPage)
        m_ctx.discardPage();
    if (m_ctx.leavePage)
        m_ctx.leavePage();
    // The parent becomes current before the group's node is removed.
    m_ctx.tree->setCurrentNode(parent);
    m_ctx.tree->removeNode(node);
    return true;
}

} // namespace qv
