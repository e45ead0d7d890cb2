/*
 * Edits one poll group. LoadPollGroupPage reads the group from the server, or builds defaults, and
 * may overlay a pasted copy. It then fills the fields and the station dual list, and makes the
 * page read-only unless SSP or Modbus polling is on. The list buttons change m_lists, redraw both
 * lists and flag a change. SavePollGroupPage builds a record from m_rec and the fields, then
 * either fills the copy slot or writes the data stores, the RTU server's group list and the group.
 * After that it reports the saved list and refreshes the tree node through RefreshPollGroupNode.
 */
#include "explorer/pages/PollGroupPage.h"

#include "explorer/ExplorerTree.h"
#include "explorer/PageText.h"
#include "explorer/ValidatedEdit.h"
#include "setup/IndexTables.h"
#include "setup/Params.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <algorithm>

namespace qv {

namespace {

// Defines one QString constant per control name; the macro is undefined straight after.
#define QV_FIELD(id, text) const QString id = QStringLiteral(text)
QV_FIELD(kPoll, "lblPoll");
QV_FIELD(kPollStations, "lbxPollStations");
QV_FIELD(kAllStations, "lbxAllStations");
QV_FIELD(kEnable, "chkPollEnable");
QV_FIELD(kDescription, "edtPollDescription");
QV_FIELD(kClients, "edtClients");
QV_FIELD(kOwner, "edtOwner");
QV_FIELD(kControl, "cbxControl");
QV_FIELD(kControlOnly, "chkControl");
QV_FIELD(kBase, "valedtBase");
QV_FIELD(kInterval, "valedtInterval");
QV_FIELD(kLimit, "valedtLimit");
QV_FIELD(kTimeSync, "cbxTimeSync");
QV_FIELD(kTimeSyncPort, "cbxTimeSyncPort");
QV_FIELD(kPollType, "radPollType");
QV_FIELD(kBypass, "chkBypassAutoOrder");
QV_FIELD(kResetTable, "CkBox_PGResetRTbl");
QV_FIELD(kTotal, "lblTotal");
QV_FIELD(kBtnUp, "BitBtnUp");
QV_FIELD(kBtnDown, "BitBtnDown");
QV_FIELD(kBtnAdd, "BitBtnAdd");
QV_FIELD(kBtnDelete, "BitBtnDelete");
QV_FIELD(kBtnAddAll, "BitBtnAddAll");
QV_FIELD(kBtnDeleteAll, "BitBtnDeleteAll");
#undef QV_FIELD

// The key of the RTU server's comma list of poll groups, read and possibly rewritten on save.
const QString kRtuGroups = QStringLiteral("RTUServer,PollGroups");
// The time sync index that enables the port combo and triggers the radio check on save.
constexpr int kTimeSyncAll = 3;

// Trims entries, drops blanks and entries KeyEquals matches to "NONE", then sorts
// case-insensitively, so "COM3,,COM1" gives COM1, COM3.
QStringList SortedNames(const QString& list) {
    QStringList out;
    for (const QString& n : SplitCommaList(list))
        if (!n.trimmed().isEmpty() && !KeyEquals(n.trimmed(), "NONE"))
            out.append(n.trimmed());
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out;
}

// Builds the text by appending each item through FormatText's %P form.
QString JoinList(const QStringList& items) {
    QString text;
    for (const QString& s : items)
        FormatText(text, "%P", {s});
    return text;
}

// An index outside the poll type table gives an empty name.
QString TableName(int pollType) {
    const QStringList names = IndexTableItems(kPollTypeTable, 0);
    return pollType >= 0 && pollType < names.size() ? names.at(pollType) : QString();
}

// A poll group number 1 to 99, or 0.
int GroupNumber(const QString& name) {
    // "12" gives 12, while "0", "100" and "G1" give 0. The result always lies between 0 and 99,
    // which the 100-entry array in the save relies on.
    bool ok = false;
    const int n = name.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 99 ? n : 0;
}

} // namespace

QString PollGroupPage::NotRadioQuestion() {
    return QStringLiteral("Com port selected for broadcast time sync is not radio.  Continue?");
}

QString PollGroupPage::ConventionalOnlyNotice() {
    return QStringLiteral("Poll groups are available only for Conventional systems.\r\nPlease use the SYSTEM INIT "
                          "window to select Conventional system.");
}

// The order matters, because the chosen index is stored as PollType.
QStringList PollGroupPage::PollTypeItems() {
    return {QStringLiteral("None"),    QStringLiteral("Date"),    QStringLiteral("Newest"),
            QStringLiteral("Current"), QStringLiteral("No Wait"), QStringLiteral("Wait")};
}

PollGroupPage::PollGroupPage(PageContext ctx, PollGroupPageContext pctx, QObject* parent)
    : PageModel(std::move(ctx), parent), m_pctx(std::move(pctx)) {
    DualListModel::Options o;
    o.itemWord = QStringLiteral("station");
    o.addAllCopies = true;
    m_lists.setOptions(o);
    buildFields();
}

PollGroupPage::~PollGroupPage() = default;

void PollGroupPage::buildFields() {
    addField(kPoll, FieldKind::Label);
    addField(kPollStations, FieldKind::List);
    addField(kAllStations, FieldKind::List);
    addField(kEnable, FieldKind::Check);
    addField(kDescription, FieldKind::Edit);
    addField(kClients, FieldKind::Edit);
    addField(kOwner, FieldKind::Edit);
    // An editable combo lets the operator type a command not in the list; fill and the save both
    // add such commands.
    addField(kControl, FieldKind::Combo).editableCombo = true;
    addField(kControlOnly, FieldKind::Check);
    addField(kBase, FieldKind::Edit);
    addField(kInterval, FieldKind::Edit);
    addField(kLimit, FieldKind::Edit);
    // The time sync choices come from column 0 of the index table, and the record stores the
    // chosen index.
    addField(kTimeSync, FieldKind::Combo).items = IndexTableItems(kTimeSyncTable, 0);
    addField(kTimeSyncPort, FieldKind::Combo);
    addField(kPollType, FieldKind::Combo).items = PollTypeItems();
    addField(kBypass, FieldKind::Check);
    addField(kResetTable, FieldKind::Check);
    addField(kTotal, FieldKind::Label);
    for (const QString& b : {kBtnUp, kBtnDown, kBtnAdd, kBtnDelete, kBtnAddAll, kBtnDeleteAll})
        addField(b, FieldKind::Button);
}

// Returns empty with *ok false when there is no server, the read fails or the value is the literal
// "ERROR"; ok tells a real empty value apart from a failure.
QString PollGroupPage::serverValue(const QString& keyPath, bool* ok) const {
    if (ok)
        *ok = false;
    if (!m_ctx.server)
        return {};
    const Result<QString> v = m_ctx.server->GetValue(keyPath);
    if (!v.ok() || *v == QLatin1String("ERROR"))
        return {};
    if (ok)
        *ok = true;
    return *v;
}

// ---- Load ----

void PollGroupPage::LoadPollGroupPage(const QString& name, bool paste) {
    // While m_loading is set, SetupChanged ignores the changes that filling causes.
    m_loading = true;
    const QString systemName = m_pctx.general ? m_pctx.general->SystemName : QString();
    TPollGroupSetup rec;
    // Without a server, the record gets defaults for this name and system.
    if (m_ctx.server)
        ReadPollGroupSetup(*m_ctx.server, rec, name, systemName);
    else
        DefaultPollGroup(rec, name, systemName);
    // A paste overlays the whole record but keeps this page's name, with GroupNum derived from it
    // (0 for a name outside 1 to 99).
    if (paste && m_pctx.copy && m_pctx.copy->present) {
        rec = m_pctx.copy->group;
        rec.GroupName = name;
        rec.GroupNum = quint16(GroupNumber(name));
    }
    // m_rec is the base the save starts from, so record fields the page does not show survive a
    // save.
    m_rec = rec;
    m_loadedName = name;
    resetMarks();
    // The ports are listed before fill runs, so fill can locate the record's port.
    fillTimeSyncPorts();
    m_lists.setSource(m_pctx.allStations);
    m_lists.setTarget(SplitCommaList(rec.StationList));
    showLists();
    // On paste, a poll label that already has text is kept.
    if (!paste || text(kPoll).isEmpty())
        setText(kPoll, name);
    fill(rec);
    setCaption(PageCaption(PageKind::PollGroup, QString(), name));
    m_loading = false;

    // Polling needs UseSsp or UseModbus. Without them, or without general settings, the page goes
    // read-only with a notice.
    const bool polling = m_pctx.general && (m_pctx.general->UseSsp || m_pctx.general->UseModbus);
    if (!polling) {
        setReadOnly(true);
        showInformation(ConventionalOnlyNotice());
    }
    applyRules();
    setModified(false);
}

void PollGroupPage::fillTimeSyncPorts() {
    // "None" stays at index 0, followed by the RTU server ports and then the link ports, each
    // group sorted on its own.
    QStringList ports{QStringLiteral("None")};
    ports += SortedNames(serverValue(QStringLiteral("RTUServer,ComPorts")));
    ports += SortedNames(serverValue(QStringLiteral("Link,ComPorts")));
    setItems(kTimeSyncPort, ports, 0);
}

void PollGroupPage::fill(const TPollGroupSetup& r) {
    setChecked(kEnable, r.Enabled);
    setText(kDescription, r.Description);
    setText(kClients, r.Clients);
    setText(kOwner, r.Owner);
    // Uses the shared command list when present. A record command missing from it is appended and
    // written back, so the shared list gains it.
    QStringList commands = m_pctx.controlCommands ? *m_pctx.controlCommands : items(kControl);
    if (!r.Control.isEmpty() && !commands.contains(r.Control)) {
        commands.append(r.Control);
        if (m_pctx.controlCommands)
            *m_pctx.controlCommands = commands;
    }
    // An empty command leaves no current index.
    setItems(kControl, commands, r.Control.isEmpty() ? -1 : int(commands.indexOf(r.Control)));
    setCurrentText(kControl, r.Control);
    setChecked(kControlOnly, r.ControlOnly);
    setText(kBase, FormatText("%t", {r.BaseTime}));
    setText(kInterval, FormatText("%t", {r.Interval}));
    setText(kLimit, FormatText("%t", {r.TimeLimit}));
    setIndex(kTimeSync, r.TimeSync);
    QStringList ports = items(kTimeSyncPort);
    // A port missing from the list is appended and selected: "COM9" becomes the last entry. A
    // blank port falls back to index 0, "None".
    int port = IndexOfName(ports, r.TimeSyncPort);
    if (port < 0 && !r.TimeSyncPort.trimmed().isEmpty()) {
        // A port no list names any more stays visible rather than turning into "None".
        ports.append(r.TimeSyncPort);
        port = int(ports.size()) - 1;
        setItems(kTimeSyncPort, ports, port);
    }
    setIndex(kTimeSyncPort, std::max(0, port));
    setIndex(kPollType, r.PollType);
    setChecked(kBypass, r.OverrideOrder);
    setChecked(kResetTable, r.ResetRTable);
}

// Each list shows its first selected row as current, and the total label comes from
// m_lists.total().
void PollGroupPage::showLists() {
    setItems(kAllStations, m_lists.source(),
             m_lists.sourceSelection().isEmpty() ? -1 : m_lists.sourceSelection().first());
    setItems(kPollStations, m_lists.target(),
             m_lists.targetSelection().isEmpty() ? -1 : m_lists.targetSelection().first());
    setText(kTotal, QString::number(m_lists.total()));
}

// ---- Rules ----

void PollGroupPage::SetupChanged(const QString& name) {
    // Changes caused by loading do not mark the page.
    if (m_loading)
        return;
    PageModel::SetupChanged(name);
}

// The port combo is enabled only when the time sync index equals kTimeSyncAll.
void PollGroupPage::applyRules() { setEnabled(kTimeSyncPort, currentIndex(kTimeSync) == kTimeSyncAll, true); }

// ---- List buttons ----

void PollGroupPage::selectStations(const QList<int>& rows) {
    m_lists.setSourceSelection(rows);
    setIndex(kAllStations, m_lists.sourceSelection().isEmpty() ? -1 : m_lists.sourceSelection().first());
}

void PollGroupPage::selectPollStations(const QList<int>& rows) {
    m_lists.setTargetSelection(rows);
    setIndex(kPollStations, m_lists.targetSelection().isEmpty() ? -1 : m_lists.targetSelection().first());
}

// NothingSelected shows a notice; the lists are always redrawn, and only Changed flags the page.
void PollGroupPage::afterButton(DualListModel::Outcome o, bool adding) {
    if (o == DualListModel::Outcome::NothingSelected)
        showInformation(adding ? DualListModel::NothingToAddText() : DualListModel::NothingToDeleteText());
    showLists();
    if (o == DualListModel::Outcome::Changed)
        SetupChanged(kPollStations);
}

// On a read-only page the list buttons do nothing and show nothing.
void PollGroupPage::BitBtnAddClick() {
    if (!m_ctx.readOnly)
        afterButton(m_lists.add(), true);
}
void PollGroupPage::BitBtnDeleteClick() {
    if (!m_ctx.readOnly)
        afterButton(m_lists.remove(), false);
}
void PollGroupPage::BitBtnAddAllClick() {
    if (!m_ctx.readOnly)
        afterButton(m_lists.addAll(), true);
}
void PollGroupPage::BitBtnDeleteAllClick() {
    if (!m_ctx.readOnly)
        afterButton(m_lists.removeAll(), false);
}
void PollGroupPage::BitBtnUpClick() {
    if (!m_ctx.readOnly)
        afterButton(m_lists.moveUp(), false);
}
void PollGroupPage::BitBtnDownClick() {
    if (!m_ctx.readOnly)
        afterButton(m_lists.moveDown(), false);
}

// ---- Save ----

bool PollGroupPage::SavePollGroupPage(bool intoCopy) {
    clearInvalidMarks();
    bool valid = true;
    // Starts from the loaded record, so fields this page does not edit keep their values.
    TPollGroupSetup rec = m_rec;
    // 1. The stations in list order.
    rec.StationList = JoinList(m_lists.target());
    // 2. The name and its number.
    if (!intoCopy) {
        // The name is checked only for a real save; a copy keeps the loaded name, which a paste
        // replaces anyway.
        rec.GroupName = text(kPoll).trimmed();
        quint16 num = 0;
        // The name must scan as %w and fall between 1 and 99: "07" gives 7, while "0" or "150" is
        // marked invalid.
        if (ScanText(rec.GroupName, "%w", {&num}) && GroupNumber(rec.GroupName) > 0) {
            rec.GroupNum = num;
        } else {
            markInvalid(kPoll);
            valid = false;
        }
    }
    // 3. The fields.
    rec.Enabled = checked(kEnable);
    rec.Description = text(kDescription);
    rec.Clients = text(kClients);
    rec.Owner = text(kOwner);
    rec.Control = currentText(kControl);
    // A typed command missing from the list is added and selected and the shared list updated,
    // even if the save later fails.
    if (!rec.Control.isEmpty() && !items(kControl).contains(rec.Control)) {
        QStringList commands = items(kControl);
        commands.append(rec.Control);
        setItems(kControl, commands, int(commands.size()) - 1);
        if (m_pctx.controlCommands)
            *m_pctx.controlCommands = commands;
    }
    rec.ControlOnly = checked(kControlOnly);
    valid &= readDuration(kBase, rec.BaseTime);
    // The interval must read and be positive, whereas the base and limit only have to read.
    if (readDuration(kInterval, rec.Interval)) {
        if (rec.Interval <= 0) {
            markInvalid(kInterval);
            valid = false;
        }
    } else {
        valid = false;
    }
    valid &= readDuration(kLimit, rec.TimeLimit);
    // No selection (-1) is stored as index 0.
    rec.TimeSync = quint8(std::max(0, currentIndex(kTimeSync)));
    // With no port selected, "None" is stored.
    rec.TimeSyncPort = currentIndex(kTimeSyncPort) >= 0 ? currentText(kTimeSyncPort) : QStringLiteral("None");
    rec.PollType = quint8(std::max(0, currentIndex(kPollType)));
    rec.OverrideOrder = checked(kBypass);
    rec.ResetRTable = checked(kResetTable);

    // 4. A broadcast time sync goes out through a radio.
    if (valid && rec.TimeSync == kTimeSyncAll) {
        bool read = false;
        const QString type = serverValue(rec.TimeSyncPort + QStringLiteral(",Type"), &read);
        if (read && !KeyEquals(type.trimmed(), "Radio") && !askYesNo(NotRadioQuestion()))
            valid = false;
    }
    // 5.
    setText(kTotal, QString::number(m_lists.total()));
    if (valid)
        rec.DateModified = NowSeconds();

    // The copy slot is filled only when valid.
    if (intoCopy) {
        if (valid && m_pctx.copy) {
            m_pctx.copy->present = true;
            m_pctx.copy->group = rec;
        }
        return valid;
    }
    if (!valid || !m_ctx.server)
        return false;
    IQVSetupCom& server = *m_ctx.server;

    // 6.1 The RTU server's list as the server has it now, with this group.
    const QString before = serverValue(kRtuGroups);
    QString after = before;
    bool listed = false;
    for (const QString& g : SplitCommaList(before))
        if (KeyEquals(g.trimmed(), rec.GroupName))
            listed = true;
    if (!listed) {
        bool present[100] = {};
        for (const QString& g : SplitCommaList(before))
            present[GroupNumber(g)] = true;
        present[GroupNumber(rec.GroupName)] = true;
        QStringList numbers;
        for (int n = 1; n <= 99; ++n)
            if (present[n])
                numbers.append(QString::number(n));
        after = JoinList(numbers);
    }
    // 6.2 The data stores.
    const BroadcastResult b = stores().savePollGroup(rec);
    if (!b.err.isEmpty())
        showError(b.err);
    if (!b.ok)
        return false;
    // 6.3 The list (only its key), then the group.
    if ((after != before && !server.SetValue(kRtuGroups, after).ok()) || !WritePollGroupSetup(server, rec).ok()) {
        showError(Message(935, {rec.GroupName}));
        return false;
    }
    // The loaded record and name follow the saved ones only after the server writes succeed.
    m_rec = rec;
    m_loadedName = rec.GroupName;
    // The callback receives the list as re-read from the server, not the computed text.
    if (m_pctx.groupsSaved)
        m_pctx.groupsSaved(serverValue(kRtuGroups));
    // 6.4 The node.
    if (m_pctx.refreshNode) {
        // The node update carries the base time and interval both as typed text and as parsed
        // values.
        PollGroupNodeUpdate u;
        u.name = rec.GroupName;
        u.itemType = TableName(rec.PollType);
        u.baseTime = text(kBase);
        u.baseTimeValue = rec.BaseTime;
        u.interval = text(kInterval);
        u.intervalValue = rec.Interval;
        u.description = rec.Description;
        u.dateModified = rec.DateModified;
        u.enabled = rec.Enabled;
        m_pctx.refreshNode(u);
    }
    if (newUnsaved())
        setNewUnsaved(false);
    return true;
}

// Finds the node under the poll groups root by caption. If it is absent, nothing changes and true
// is still returned. Otherwise the method copies the update into the node, sets the disabled icon
// from enabled, and emits nodeChanged.
bool RefreshPollGroupNode(ExplorerTree& tree, const PollGroupNodeUpdate& u) {
    ExplorerNode* root = tree.fixedNode(SetupNodeKind::PollGroupsRoot);
    ExplorerNode* node = root ? ExplorerTree::childByCaption(root, u.name) : nullptr;
    if (!node)
        return true;
    node->caption = u.name;
    node->rec.Name = u.name;
    node->rec.ItemType = u.itemType;
    node->rec.BaseTime = u.baseTime;
    node->rec.BaseTimeValue = u.baseTimeValue;
    node->rec.Interval = u.interval;
    node->rec.IntervalValue = u.intervalValue;
    node->rec.Description = u.description;
    node->rec.DateModifiedValue = u.dateModified;
    // The date text is rendered with FormatText's %j form from the stored seconds.
    node->rec.DateModified = FormatText("%j", {u.dateModified});
    node->rec.Enabled = u.enabled;
    node->iconDisabled = !u.enabled;
    emit tree.nodeChanged(node);
    return true;
}

} // namespace qv
