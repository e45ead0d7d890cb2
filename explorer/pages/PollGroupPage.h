#pragma once
// The "Poll Group" page: one RTU poll group, its stations picked from all
// stations with the shared list buttons, its schedule and time sync. A save
// broadcasts the group to the data store groups, puts its number into the
// RTU server's poll group list (read from the server right before, numbers
// 1 to 99 ascending, only that key written) and writes the group.
//
// Editable only while SSP or MODBUS is selected on System Init; otherwise it
// opens read-only with its notice.

#include "explorer/DualListModel.h"
#include "explorer/PageModel.h"
#include "setup/Records.h"

#include <functional>

namespace qv {

struct PollGroupCopy {
    bool present = false;
    TPollGroupSetup group;
};

// What the tree node of a saved poll group shows.
struct PollGroupNodeUpdate {
    QString name;
    QString itemType; // poll type name
    QString baseTime;
    qint32 baseTimeValue = 0;
    QString interval;
    qint32 intervalValue = 0;
    QString description;
    qint32 dateModified = 0;
    bool enabled = true;
};

struct PollGroupPageContext {
    const TGeneralSetup* general = nullptr;
    // The explorer's station names, sorted.
    QStringList allStations;
    // The explorer's poll group names.
    QStringList pollGroups;
    // The control commands offered (kept for the run; a stored command not
    // in it is added).
    QStringList* controlCommands = nullptr;
    PollGroupCopy* copy = nullptr;
    std::function<bool(const PollGroupNodeUpdate&)> refreshNode;
    // A save changed the RTU server's poll group list: the fresh value.
    std::function<void(const QString& pollGroups)> groupsSaved;
};

class PollGroupPage : public PageModel {
    Q_OBJECT
public:
    PollGroupPage(PageContext ctx, PollGroupPageContext pctx, QObject* parent = nullptr);
    ~PollGroupPage() override;

    void LoadPollGroupPage(const QString& name, bool paste = false);
    bool SavePollGroupPage(bool intoCopy = false);

    // The list buttons; each shows its notice, updates lblTotal and marks
    // the page modified when the group's stations changed.
    void BitBtnAddClick();
    void BitBtnDeleteClick();
    void BitBtnAddAllClick();
    void BitBtnDeleteAllClick();
    void BitBtnUpClick();
    void BitBtnDownClick();
    // The operator's selections in the two lists.
    void selectStations(const QList<int>& rows);     // lbxAllStations
    void selectPollStations(const QList<int>& rows); // lbxPollStations
    const DualListModel& lists() const { return m_lists; }

    const TPollGroupSetup& record() const { return m_rec; }
    const QString& loadedName() const { return m_loadedName; }

    void SetupChanged(const QString& name) override;

    static QString NotRadioQuestion();
    static QString ConventionalOnlyNotice();
    static QStringList PollTypeItems();

protected:
    bool savePage(bool intoCopy) override { return SavePollGroupPage(intoCopy); }
    void applyRules() override;

private:
    void buildFields();
    void fill(const TPollGroupSetup& rec);
    void fillTimeSyncPorts();
    void showLists();
    void afterButton(DualListModel::Outcome o, bool adding);
    QString serverValue(const QString& keyPath, bool* ok = nullptr) const;

    PollGroupPageContext m_pctx;
    TPollGroupSetup m_rec;
    QString m_loadedName;
    DualListModel m_lists;
};

class ExplorerTree;

// The explorer's part of a poll group save: the group's node takes the poll
// type's name, the base time and interval, the description, the modification
// time and the enabled or disabled icon. Wire it as PollGroupPageContext::refreshNode.
bool RefreshPollGroupNode(ExplorerTree& tree, const PollGroupNodeUpdate& update);

} // namespace qv
