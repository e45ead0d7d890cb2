#pragma once
// Adding and deleting items of the explorer: "&New/Add", "Add S&ensor" and
// "&Delete" on the current node, for stations, sensors, decoding schemes and
// users. A new item gets a node under its default name ("New Station",
// "New Sensor", "User") and opens on its page; it stays new and unsaved
// until the page is saved, and leaving it unsaved removes the node again.
//
// No widgets: the questions go through the operator seam, the confirmation
// with its "do not ask again" box through `confirmDelete`, and the page the
// main window shows through the page hooks.

#include "explorer/AccessRights.h"
#include "explorer/ExplorerTree.h"
#include "explorer/PageSeams.h"
#include "explorer/Seams.h"

#include <functional>

namespace qv {

struct ItemCommandContext {
    IQVSetupCom* server = nullptr;
    IOperatorUi* ui = nullptr;
    // The data store groups; null means none (every broadcast succeeds).
    IDataStoreBroadcast* stores = nullptr;
    ExplorerTree* tree = nullptr;
    AccessRights rights = AccessRights::full();

    // The delete confirmation (caption, text) with the check box "&Do not ask
    // me this question again."; `askAgain` goes in and comes back. True on OK.
    std::function<bool(const QString& caption, const QString& text, bool& askAgain)> confirmDelete;

    // ---- The shown page ----
    // It has unsaved edits.
    std::function<bool()> pageModified;
    // Saves it (Yes to the save question); false when the save failed.
    std::function<bool()> savePage;
    // Drops its edits (No to the save question, or the item goes).
    std::function<void()> discardPage;
    // The shown item was added and never saved.
    std::function<bool()> pageNewUnsaved;
    // The text of the shown station or sensor page's name edit.
    std::function<QString()> pageItemName;
    // Shows `node` (its page, or its list for a root); `newUnsaved` marks a
    // freshly added item.
    std::function<void(ExplorerNode* node, bool newUnsaved)> showNode;
    // The shown page is left without saving (the item went away).
    std::function<void()> leavePage;
    // The decoding group of the sensor page has the focus, and deleting its
    // scheme (the sensor page's DeleteDecodeScheme).
    std::function<bool()> decodingFocused;
    std::function<bool()> deleteDecodeScheme;

    // ---- Users (the Users page supplies these; unset: not available) ----
    // Adds the node "User" under the Users root and returns it.
    std::function<ExplorerNode*()> addUser;
    std::function<bool(const QString& user)> deleteUser;

    // The template stations' names.
    std::function<QStringList()> templateNames;
    // Template routines (explorer/TemplateCommands.h); unset: not available.
    std::function<bool(const QString& sensor, const QString& templ, int mode)> spreadTemplateSensor;
    std::function<bool(ExplorerNode* node, const QString& templ)> removeTemplate;

    // ---- Ports and poll groups ----
    // The general setup the desktop holds (the systems chosen on System Init).
    std::function<TGeneralSetup()> general;
    // The port type dialog for a new port ("Create new COM Port"): the chosen
    // type, or false on Cancel.
    std::function<bool(QString& type)> askNewComType;
    // The chosen type of the new port, kept for its page.
    std::function<void(const QString& type)> setNewComType;
    // A delete changed the server's port lists, poll group list or Mux
    // setup: the desktop reads them again (and, for ports, notes the change).
    std::function<void(bool ports)> setupListsChanged;

    // ---- Data store groups ----
    // The data file controls of the data storage page have the focus, and
    // deleting (or deactivating) the shown data file.
    std::function<bool()> dataFileFocused;
    std::function<bool()> deleteDataFile;
    // A group was deleted: the group list lets its server go.
    std::function<void(const QString& group)> storeGroupDeleted;
};

class ItemCommands {
public:
    explicit ItemCommands(ItemCommandContext ctx);

    ItemCommandContext& context() { return m_ctx; }

    // The actions on the tree's current node. True when an item was added
    // or deleted.
    bool AddItem();
    bool AddStationSensor();
    bool DeleteItem();

    // True at start-up; cleared for the rest of the run by the check box.
    bool askBeforeDelete() const { return m_askBeforeDelete; }

    static QString DeleteQuestion();
    static QString RemoveSensorsQuestion(const QString& station);
    static QString TemplateWarning(const QString& name);
    static QString SelectNewPortText();
    // What a kind shows while its add or delete is not built yet.
    static QString NotAvailableText();

private:
    bool askSaveModified();
    bool mayEdit(RightsArea area) const;
    bool isTemplate(const QString& station) const;
    bool deleteStation(ExplorerNode* node);
    bool deleteSensor(ExplorerNode* node);
    bool addPort();
    bool addPollGroup();
    bool deletePort(ExplorerNode* node);
    bool deletePollGroup(ExplorerNode* node);
    bool addDataStoreGroup();
    bool deleteDataStoreGroup(ExplorerNode* node);
    // The shown new item's node, when it is one: it goes with its page.
    static bool IsNewItemNode(const ExplorerNode* node, bool pageNewUnsaved);
    QStringList serverList(const QString& keyPath) const;
    bool writeListWithout(const QString& keyPath, const QString& name);
    IDataStoreBroadcast& stores();
    void error(const QString& text);

    ItemCommandContext m_ctx;
    NoDataStores m_noStores;
    bool m_askBeforeDelete = true;
};

} // namespace qv
