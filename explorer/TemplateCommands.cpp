/*
 * Carries out the station template actions against the setup server, the data store groups'
 * template broadcasts and the explorer tree. Each action first checks the current node, the rights
 * and an unsaved page. It then changes the server and the stores in an order that lets a failing
 * step be undone or leaves the template in place. Broadcast error texts gather in m_errors through
 * collect and are shown together by flushErrors at each exit. syncSensorNodes then rebuilds a
 * station's sensor nodes from the server's sensor list so the tree matches what changed.
 */
#include "explorer/TemplateCommands.h"

#include "explorer/Messages.h"
#include "explorer/PageText.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/Templates.h"
#include "util/FormatText.h"
#include "util/Messages.h"

namespace qv {

namespace {

// The server key of the comma list of template station names. MakeTemplate appends to it and
// RemoveTemplate deletes from it, each copying the result into the desktop's DefaultStations.
const QString kTemplateList = QStringLiteral("General,DefaultStations");

// A comma list as the server answers it: "ERROR" (no such value) and an
// empty text both hold nothing.
QStringList ServerList(const Result<QString>& value) {
    // A failed read and the answer "ERROR" both give an empty list, so callers cannot tell a
    // missing value from an empty one; entries that come out empty are skipped as well.
    if (!value.ok() || value.value() == QLatin1String("ERROR"))
        return {};
    QStringList out;
    for (const QString& s : SplitCommaList(value.value())) {
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

// Builds the text with one "%P" append per name, the same form MakeTemplate uses to add a name to
// the template list.
QString JoinComma(const QStringList& names) {
    QString out;
    for (const QString& s : names)
        FormatText(out, "%P", {s});
    return out;
}

} // namespace

// ---- Messages ----

QString TemplateCommands::NotStationText() {
    return QStringLiteral("Error! Unable to create a template from a non-station node.");
}
QString TemplateCommands::NotSavedText() {
    return QStringLiteral("Error! Unable to create a template when Setup is not saved.");
}
// verb goes into the text as given, e.g. "assign" gives "Error! Unable to assign a template
// because user doesn't have permission."
QString TemplateCommands::NoPermissionText(const QString& verb) {
    return QStringLiteral("Error! Unable to ") + verb +
           QStringLiteral(" a template because user doesn't have permission.");
}
QString TemplateCommands::NotAddedText() {
    return QStringLiteral("Error! Unable to create a station template.");
}
QString TemplateCommands::ReassignQuestion(const QString& station) {
    return QStringLiteral("Do you want to reassign template to the station ") + station + QLatin1Char('?');
}
QString TemplateCommands::UnassignNotStationText(const QString& node) {
    return QStringLiteral("Unable to unassign template from a non-station node ") + node + QLatin1Char('.');
}
QString TemplateCommands::NoTemplateText(const QString& station) {
    return QStringLiteral("There is no assigned template for Station ") + station + QLatin1Char('.');
}
QString TemplateCommands::UnassignFailedText(const QString& station) {
    return QStringLiteral("Error! Unable to unassign template from Station ") + station + QLatin1Char('.');
}
QString TemplateCommands::AssignFailedText(const QString& templ, const QString& station) {
    return QStringLiteral("Error! Unable to assign template ") + templ + QStringLiteral(" to Station ") +
           station + QLatin1Char('.');
}
QString TemplateCommands::PassOnFailedText(const QString& sensor, const QString& templ) {
    return QStringLiteral("Error! Unable to pass sensor ") + sensor + QStringLiteral(" of template ") + templ +
           QStringLiteral(" on to a station that follows it.");
}
QString TemplateCommands::RemoveNotTemplateText(const QString& node) {
    return QStringLiteral("Unable to delete template from a non-template node ") + node + QLatin1Char('.');
}
// Names every station whose unassign failed, joined by ", "; RemoveTemplate shows it while keeping
// the template.
QString TemplateCommands::RemoveFailedText(const QStringList& stations) {
    return QStringLiteral("Error! Unable to unassign template from Station ") +
           stations.join(QStringLiteral(", ")) + QLatin1Char('.');
}
QString TemplateCommands::DeleteTemplateQuestion() {
    return QStringLiteral("Deleting a template will remove all\r\nassignments of the template in "
                          "Stations/Sensors.\r\nDo you wish to continue?");
}

// ---- Helpers ----

ITemplateBroadcast& TemplateCommands::stores() { return TemplateBroadcastOf(m_ctx.stores, m_noStores); }

// Without an operator seam the text goes nowhere, but each action still returns its false result.
void TemplateCommands::error(const QString& text) {
    if (m_ctx.ui)
        m_ctx.ui->error(text);
}

// Only error texts are kept; whether the broadcast succeeded is read from its ok flag by the
// caller.
void TemplateCommands::collect(const BroadcastResult& r) {
    if (!r.err.isEmpty())
        m_errors << r.err;
}

// Shows all collected texts in one error box, separated by CR LF, and empties the list so the next
// action starts with none.
void TemplateCommands::flushErrors() {
    if (!m_errors.isEmpty())
        error(m_errors.join(QStringLiteral("\r\n")));
    m_errors.clear();
}

// MakeTemplate, AssignTemplate and UnassignTemplate all check this before changing anything.
bool TemplateCommands::mayChangeTemplates() const {
    return m_ctx.rights.hasFull() || m_ctx.rights.areaFull(RightsArea::Stations);
}

// Offers to save a modified page, then checks again: the save may fail or the operator may
// decline, and either way the action stops while the page is still modified. Without a
// pageModified hook the page counts as saved. For "create" the fixed NotSavedText is shown; other
// verbs get the same sentence built with the verb.
bool TemplateCommands::askSaved(const QString& verb) {
    if (m_ctx.pageModified && m_ctx.pageModified()) {
        // Without an operator seam the answer counts as No, so nothing is saved.
        const Answer a = m_ctx.ui ? m_ctx.ui->question(msg::Text(msg::Id::SaveChanges), false) : Answer::No;
        if (a == Answer::Yes && m_ctx.savePage)
            m_ctx.savePage();
    }
    if (m_ctx.pageModified && m_ctx.pageModified()) {
        error(verb == QLatin1String("create")
                  ? NotSavedText()
                  : QStringLiteral("Error! Unable to ") + verb + QStringLiteral(" a template when Setup is not saved."));
        return false;
    }
    return true;
}

// Empty when there is no server, the station cannot be read, or it follows no template.
QString TemplateCommands::stationTemplate(const QString& station) {
    TStationSetup rec;
    if (!m_ctx.server || !ReadStationSetup(*m_ctx.server, rec, station))
        return QString();
    return TemplateOfStationRef(rec.TemplateName);
}

// ok tells a failed read (no server, or GetValue failing) from an empty list. An "ERROR" answer
// counts as read and empty, so MakeTemplate can start a new list.
QString TemplateCommands::readTemplateList(bool& ok) {
    ok = false;
    if (!m_ctx.server)
        return QString();
    const Result<QString> v = m_ctx.server->GetValue(kTemplateList);
    if (!v.ok())
        return QString();
    ok = true;
    return v.value() == QLatin1String("ERROR") ? QString() : v.value();
}

// The station's Sensors list is read only when the station has a node under the stations root, so
// a station that is not shown costs no server call.
void TemplateCommands::syncSensorNodes(const QString& station) {
    if (!m_ctx.tree || !m_ctx.server ||
        !ExplorerTree::childByCaption(m_ctx.tree->fixedNode(SetupNodeKind::StationsRoot), station))
        return;
    syncSensorNodes(station, ServerList(m_ctx.server->GetValue(
                                 KeyPath(section::Station(station), QString(), QString(), QStringLiteral("Sensors")))));
}

// Rebuilds the station node's children only when their captions differ from want in count or
// order; an equal list leaves the tree untouched.
void TemplateCommands::syncSensorNodes(const QString& station, const QStringList& want) {
    if (!m_ctx.tree)
        return;
    ExplorerNode* node =
        ExplorerTree::childByCaption(m_ctx.tree->fixedNode(SetupNodeKind::StationsRoot), station);
    if (!node)
        return;
    bool same = node->childCount() == want.size();
    for (int i = 0; same && i < want.size(); ++i)
        same = node->child(i)->caption == want.at(i);
    if (same)
        return;
    // If the current node is one of the sensor nodes about to go, the station node becomes current
    // first, so the tree never points at a removed node.
    ExplorerNode* current = m_ctx.tree->currentNode();
    bool currentGoes = false;
    for (int i = 0; i < node->childCount(); ++i)
        currentGoes = currentGoes || node->child(i) == current;
    if (currentGoes)
        m_ctx.tree->setCurrentNode(node);
    // Children go from the last one back, so each removal takes the current last index.
    while (node->childCount() > 0)
        m_ctx.tree->removeNode(node->child(node->childCount() - 1));
    for (const QString& s : want)
        m_ctx.tree->addSensorNode(node, station, s);
}

// ---- MakeTemplate ----

bool TemplateCommands::MakeTemplate() {
    // A station node must be current; its caption becomes the new template's name.
    ExplorerNode* node = m_ctx.tree ? m_ctx.tree->currentNode() : nullptr;
    if (!node || node->kind() != SetupNodeKind::Station) {
        error(NotStationText());
        return false;
    }
    const QString name = node->caption;
    // The save question comes before the rights check here, whereas AssignTemplate and
    // UnassignTemplate check rights first.
    if (!askSaved(QStringLiteral("create")))
        return false;
    if (!mayChangeTemplates()) {
        error(NoPermissionText(QStringLiteral("create")));
        return false;
    }
    // The list as the server holds it now: another desktop may have changed it.
    bool read = false;
    QString list = readTemplateList(read);
    if (!read) {
        error(NotAddedText());
        return false;
    }
    // A ListIndex above 0 is treated as the name already being in the list. The operator is told,
    // and the desktop's copy of the list takes the server's anyway.
    if (ListIndex(name, list) > 0) {
        if (m_ctx.ui)
            m_ctx.ui->information(Message(950, {name}));
        if (m_ctx.general)
            m_ctx.general->DefaultStations = list;
        return false;
    }
    // The tree node is added before the server list is written, so a failed SetValue removes it
    // again.
    ExplorerNode* added = m_ctx.tree->addStationNode(m_ctx.tree->fixedNode(SetupNodeKind::TemplatesRoot), name);
    if (!added) {
        error(NotAddedText());
        return false;
    }
    FormatText(list, "%P", {name});
    if (!m_ctx.server->SetValue(kTemplateList, list).ok()) {
        m_ctx.tree->removeNode(added);
        error(NotAddedText());
        return false;
    }
    if (m_ctx.general)
        m_ctx.general->DefaultStations = list;
    // The stores' template flag is set last. Its failure is only reported and does not undo the
    // server's list.
    collect(stores().setTemplateFlag(name, 0));
    flushErrors();
    return true;
}

// ---- AssignTemplate ----

bool TemplateCommands::AssignTemplate() {
    // Ends without a message when the current node is not a station or there is no server.
    ExplorerNode* node = m_ctx.tree ? m_ctx.tree->currentNode() : nullptr;
    if (!node || node->kind() != SetupNodeKind::Station || !m_ctx.server)
        return false;
    const QString station = node->caption;
    if (!mayChangeTemplates()) {
        error(NoPermissionText(QStringLiteral("assign")));
        return false;
    }
    if (!askSaved(QStringLiteral("assign")))
        return false;
    IQVSetupCom& server = *m_ctx.server;
    TStationSetup rec;
    if (!ReadStationSetup(server, rec, station)) {
        error(AssignFailedText(QString(), station));
        return false;
    }
    // A station that already follows a template needs a confirmed reassignment; No, or having no
    // operator seam, ends the action unchanged.
    const QString current = TemplateOfStationRef(rec.TemplateName);
    if (!current.isEmpty()) {
        if (!m_ctx.ui || m_ctx.ui->question(ReassignQuestion(station), false) != Answer::Yes)
            return false;
    }
    // The choice comes first: Cancel leaves the old template in place.
    QString templ = current;
    // The dialog starts from the current template; Cancel or a missing dialog hook ends the action
    // before anything is untied.
    if (!m_ctx.chooseTemplate || !m_ctx.chooseTemplate(templ))
        return false;
    templ = templ.trimmed();
    // An empty choice is refused, and so is the station as its own template.
    if (templ.isEmpty() || KeyEquals(templ, station)) {
        error(AssignFailedText(templ, station));
        return false;
    }
    // The template is read before anything is tied to it.
    TStationSetup t;
    if (!ReadStationSetup(server, t, templ)) {
        error(AssignFailedText(templ, station));
        return false;
    }
    // The old template is untied only after the new one was read. After a failed unassign the
    // sensor nodes are resynced, because the detach may already have taken the template's copies
    // away.
    if (!current.isEmpty()) {
        if (!unassign(station, current)) {
            flushErrors();
            error(UnassignFailedText(station));
            syncSensorNodes(station);
            return false;
        }
        // Reads the station again, so rec shows the station as it is after the unassign.
        ReadStationSetup(server, rec, station);
    }

    // A station with sensors of its own has the stores tied with an empty sensor name; then only
    // the template sensors it lacks are copied, so its own sensor of a name is never overwritten.
    // A station with none gets every template sensor through "*".
    const QStringList own = SplitCommaList(rec.SensorList.trimmed());
    if (!rec.SensorList.trimmed().isEmpty()) {
        const BroadcastResult tie = stores().copyTemplate(station, QString(), templ);
        collect(tie);
        if (!tie.ok) {
            flushErrors();
            return false;
        }
        // A failed copy of a single sensor is only collected, because the tie itself succeeded.
        for (const QString& s : SplitCommaList(t.SensorList)) {
            if (s.isEmpty() || IndexOfName(own, s) >= 0)
                continue;
            collect(stores().copyTemplate(station, s, templ)); // never stops the action
        }
    } else {
        const BroadcastResult all = stores().copyTemplate(station, QStringLiteral("*"), templ);
        collect(all);
        if (!all.ok) {
            flushErrors();
            return false;
        }
    }

    // The server's assignment is made only after the stores were tied; its error text is appended
    // to the failure message.
    const Status assigned = server.AssignTemplate(station, templ);
    if (!assigned.ok()) {
        // The stores were tied already: untie them again.
        collect(stores().detachTemplate(station, templ));
        flushErrors();
        error(AssignFailedText(templ, station) + QStringLiteral("\r\n") + assigned.error());
        return false;
    }
    flushErrors();
    // After success the page reloads the station from the server and its sensor nodes are rebuilt.
    // The station node is made current again and the page's modified mark is cleared.
    if (m_ctx.reloadStation)
        m_ctx.reloadStation(station);
    syncSensorNodes(station);
    if (m_ctx.tree && m_ctx.tree->currentNode() != node)
        m_ctx.tree->setCurrentNode(node);
    if (m_ctx.clearModified)
        m_ctx.clearModified();
    return true;
}

// ---- UnassignTemplate ----

bool TemplateCommands::unassign(const QString& station, const QString& templ) {
    // Stores first, then the server. A failed detach skips the server, so there the station still
    // follows the template. Errors stay collected for the caller's flushErrors.
    const BroadcastResult r = stores().detachTemplate(station, templ);
    collect(r);
    if (!r.ok)
        return false;
    return m_ctx.server && m_ctx.server->UnassignTemplate(station, templ).ok();
}

bool TemplateCommands::UnassignTemplate() {
    ExplorerNode* node = m_ctx.tree ? m_ctx.tree->currentNode() : nullptr;
    if (!node || node->kind() != SetupNodeKind::Station) {
        error(UnassignNotStationText(node ? node->caption : QString()));
        return false;
    }
    const QString station = node->caption;
    if (!mayChangeTemplates()) {
        error(NoPermissionText(QStringLiteral("unassign")));
        return false;
    }
    if (!askSaved(QStringLiteral("unassign")))
        return false;
    // The template comes from the server's station setup, not from the page.
    const QString templ = stationTemplate(station);
    if (templ.isEmpty()) {
        error(NoTemplateText(station));
        return false;
    }
    const bool ok = unassign(station, templ);
    flushErrors();
    // The station is reloaded only on success. Its sensor nodes and the list are refreshed either
    // way, since a failed unassign may still have changed them.
    if (ok && m_ctx.reloadStation)
        m_ctx.reloadStation(station);
    syncSensorNodes(station);
    if (m_ctx.refreshList)
        m_ctx.refreshList();
    if (!ok)
        error(UnassignFailedText(station));
    else if (m_ctx.clearModified)
        m_ctx.clearModified();
    return ok;
}

// ---- RemoveTemplate ----

bool TemplateCommands::RemoveTemplate(ExplorerNode* node, const QString& templ) {
    // Only a template-station node is accepted; templ is used as given for the followers and for
    // the list.
    if (!node || node->kind() != SetupNodeKind::TemplateStation) {
        error(RemoveNotTemplateText(node ? node->caption : QString()));
        return false;
    }
    if (!m_ctx.server)
        return false;
    IQVSetupCom& server = *m_ctx.server;
    // A failed follower query ends the action before anything changes.
    const Result<QStringList> followers = GetTemplateFollowers(server, templ);
    if (!followers.ok()) {
        error(followers.error());
        return false;
    }
    QStringList failed;
    // Each follower is unassigned in turn. A failure is recorded and the loop goes on, so the
    // stations that could be untied are still reloaded and resynced.
    for (const QString& x : followers.value()) {
        if (!unassign(x, templ)) {
            failed << x;
            continue;
        }
        if (m_ctx.reloadStation)
            m_ctx.reloadStation(x);
        syncSensorNodes(x);
    }
    flushErrors();
    if (!failed.isEmpty()) {
        // The template stays in the list while a station still follows it.
        error(RemoveFailedText(failed));
        return false;
    }
    bool read = false;
    QString list = readTemplateList(read);
    if (!read)
        return false;
    // ListDelete is repeated until it reports nothing removed, so every occurrence of the name
    // leaves the list.
    while (ListDelete(templ, list)) {
    }
    if (!server.SetValue(kTemplateList, list).ok())
        return false;
    if (m_ctx.general)
        m_ctx.general->DefaultStations = list;
    collect(stores().resetTemplateFlag(templ));
    flushErrors();
    // parent is taken before removeNode. If the template node was current, the parent becomes
    // current, and the parent is shown after the removal.
    ExplorerNode* parent = node->parent;
    if (m_ctx.tree) {
        if (m_ctx.tree->currentNode() == node)
            m_ctx.tree->setCurrentNode(parent);
        m_ctx.tree->removeNode(node);
        if (parent && m_ctx.showNode)
            m_ctx.showNode(parent);
    }
    return true;
}

// ---- SpreadTemplateSensor ----

bool TemplateCommands::SpreadTemplateSensor(const QString& sensor, const QString& templ, int mode) {
    // The stores' broadcast comes first in either mode; its failure stops the action before the
    // server is touched.
    QStringList storeFollowers;
    const BroadcastResult b = stores().propagateTemplateSensor(templ, sensor, mode, storeFollowers);
    collect(b);
    if (!b.ok) {
        flushErrors();
        return false;
    }
    // Without a server, the collected broadcast errors are still shown.
    if (!m_ctx.server) {
        flushErrors();
        return false;
    }
    IQVSetupCom& server = *m_ctx.server;
    if (mode == 0) {
        // Every follower in one change where the server can; call by call
        // otherwise (or when asked to).
        bool oneStep = !m_ctx.passOnByCalls;
        // PassOnTemplateSensor is tried only when passOnByCalls is false. oneStep is checked again
        // after that call, so the by-calls path runs when passOnByCalls is set or when oneStep is
        // false after the call.
        Result<TemplatePassOn> p = oneStep ? PassOnTemplateSensor(server, templ, sensor, oneStep)
                                           : Result<TemplatePassOn>(TemplatePassOn{});
        if (!oneStep)
            p = PassOnTemplateSensorByCalls(server, templ, sensor);
        if (!p.ok()) {
            m_errors << p.error();
            flushErrors();
            return false;
        }
        // p->stations and p->lists go in step: each changed station's tree node is rebuilt from
        // its new sensor list. A single follower's failure is reported, while the others stay
        // passed on.
        for (qsizetype i = 0; i < p->stations.size(); ++i)
            syncSensorNodes(p->stations.at(i), SplitCommaList(p->lists.at(i)));
        for (const QString& why : p->failed)
            m_errors << PassOnFailedText(sensor, templ) + QStringLiteral("\r\n") + why;
        flushErrors();
        // True only when no follower failed.
        return p->failed.isEmpty();
    }
    const Result<QStringList> followers = GetTemplateFollowers(server, templ);
    if (!followers.ok()) {
        m_errors << followers.error();
        flushErrors();
        return false;
    }
    // Mode 1: the copies of S that name this template go.
    bool result = true;
    // Only a follower whose copy of the sensor names this template loses it; its own sensor of
    // that name, or a copy from another template, is skipped.
    for (const QString& x : followers.value()) {
        TSensorSetup mine;
        if (!ReadSensorSetup(server, mine, x, sensor) || !KeyEquals(TemplateOfSensorRef(mine.TemplateName), templ))
            continue;
        // A failed delete marks the result false and leaves that follower's list alone.
        if (!server.DeleteSensor(x, sensor).ok()) {
            result = false;
            continue;
        }
        // The follower's list loses the name too (no ghost for Save All).
        const QString key = KeyPath(section::Station(x), QString(), QString(), QStringLiteral("Sensors"));
        QStringList list = ServerList(server.GetValue(key));
        if (IndexOfName(list, sensor) >= 0) {
            list.removeAt(IndexOfName(list, sensor));
            if (!server.SetValue(key, JoinComma(list)).ok())
                result = false;
        }
        // The tree follows the list with the sensor removed in memory, even when writing it back
        // failed.
        syncSensorNodes(x, list);
    }
    flushErrors();
    return result;
}

// ---- A template sensor renamed ----

bool TemplateCommands::RenameTemplateSensor(const QString& from, const QString& to, const QString& templ) {
    // A rename to a name equal by KeyEquals is passed on as a plain mode 0 change.
    if (KeyEquals(from, to))
        return SpreadTemplateSensor(to, templ, 0);
    if (!m_ctx.server)
        return false;
    IQVSetupCom& server = *m_ctx.server;
    const Result<QStringList> followers = GetTemplateFollowers(server, templ);
    if (!followers.ok()) {
        error(followers.error());
        return false;
    }
    QStringList failed;
    for (const QString& x : followers.value()) {
        TSensorSetup copy, other;
        // Followers without a copy of from that is tied to this template are left out.
        if (!ReadSensorSetup(server, copy, x, from) || !KeyEquals(TemplateOfSensorRef(copy.TemplateName), templ))
            continue;
        if (ReadSensorSetup(server, other, x, to))
            continue; // the copy of `from` goes with the removal below
        // The stores' rows first, then the logging orders; the copy under
        // the old name (schemes and list entry with it) goes last.
        if (m_ctx.stores) {
            // Called on the context's stores directly, so nothing is renamed in the stores when
            // there are none. A store failure skips this follower's logging orders and delete.
            const BroadcastResult r = m_ctx.stores->renameSensor(x, from, to);
            collect(r);
            if (!r.ok) {
                failed << x;
                continue;
            }
        }
        bool ok = true;
        // A logging order is written back only when it names from, with each matching entry
        // replaced by to; e.g. the sensors A, from, B become A, to, B.
        for (const QString& id : ReadLoggingIds(server, x)) {
            QStringList list = SplitCommaList(ReadLoggingOrder(server, x, id).sensors);
            bool changed = false;
            for (QString& s : list) {
                if (KeyEquals(s, from)) {
                    s = to;
                    changed = true;
                }
            }
            if (changed && !WriteLoggingOrder(server, x, id, JoinComma(list)).ok())
                ok = false;
        }
        // The copy under the old name is deleted only after all of the follower's logging orders
        // were written.
        if (!ok || !server.DeleteSensor(x, from).ok())
            failed << x;
    }
    // Both passes run even if the first fails. Mode 1 takes copies of from off the followers, and
    // mode 0 brings the template's to to them. The result is false if either pass or any follower
    // failed.
    bool result = SpreadTemplateSensor(from, templ, 1);
    result = SpreadTemplateSensor(to, templ, 0) && result;
    if (!failed.isEmpty()) {
        error(PassOnFailedText(to, templ) + QStringLiteral("\r\n") + failed.join(QStringLiteral(", ")));
        result = false;
    }
    return result;
}

} // namespace qv
