#pragma once
// The main window's life without the window: creation, the connection to the
// setup server and the loading of the setup, the caption, the reactions to
// server events (reload questions wait for idle time), the selection and its
// routing to a list or page, access rights and the enabled commands, and
// closing with the exit confirmation. The widgets in app/ bind to it.

#include "explorer/AccessRights.h"
#include "explorer/ExplorerTree.h"
#include "explorer/PageSeams.h"
#include "explorer/Seams.h"
#include "setup/ServerMachine.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {

// The main window's commands, whose enabled state follows the access rights.
enum class Command : int {
    Connect,
    Login,
    Exit,
    HelpIndex,
    HelpContents,
    About,
    Refresh,
    ExpandTree,
    CollapseTree,
    ViewExplorer,
    ViewLargeIcons,
    ViewSmallIcons,
    ViewList,
    ViewDetails,
    ShowForm,
    AddItem,
    DeleteItem,
    AddStationSensor,
    AddDecodeScheme,
    AddLogbin2File,
    AssignTemplate,
    UnassignTemplate,
    MakeTemplate,
    SaveDatabaseItem,
    CopyParams,
    PasteParams,
    Import4710Setup, // "RTU Setup": import a logger setup file
    SaveItem,        // "&Save Changes": saves the shown page
    Count_
};

// The rights area that governs the editing of a page of the given kind.
RightsArea RightsAreaOf(PageKind page);

// The icons of the applications in use, shown in the tree header.
struct AppIcons {
    bool rtu = false;
    bool decoder = false;
    bool mux = false;
    bool dds = false;
    bool dataStorage = false;
    friend bool operator==(const AppIcons&, const AppIcons&) = default;
};

// Hooks that later parts of the desktop fill in. Every hook has a safe default.
class TGenServer;

struct DesktopHooks {
    // The data store groups and their storage servers ("Error 601" on failure).
    // Default: nothing to load, success.
    std::function<bool(IQVSetupCom&, const AppSetups&, QString* error)> loadDataStoreGroups;
    // The serial port names for the port page. Default: the port list of the
    // setup server's machine (the machine that opens the ports); none while
    // not connected.
    std::function<QStringList()> serialPorts;
    // Saves the shown page. Default: nothing to save, success.
    std::function<bool()> saveItem;
    // Deletes the item that Add created and that was never saved.
    std::function<void()> deleteNewItem;
    // The name the shown station or sensor page's name edit holds.
    std::function<QString()> pageItemName;
    // Reloads a decoding scheme page (event 9).
    std::function<void(const QString& topic, const QString& station, const QString& sensorKey)>
        reloadSensorDecode;
    // The desktop users' names (the user store); decides the "no users" case.
    std::function<QStringList()> userNames;
    // Why the user store cannot be read (empty: it can, or it is missing).
    // A store that cannot be read is never the "no users" case.
    std::function<QString()> userStoreProblem;
    // User rows for the Users node.
    ExplorerTree::UserSource userRows;
    // The data store groups every page save is broadcast to. Null (the
    // default) means no data store group: broadcasts store nothing and succeed.
    std::function<IDataStoreBroadcast*()> dataStores;
    // The storage server the group list holds for a group (the data storage
    // page's data files), or null.
    std::function<TGenServer*(const QString& group)> storeGroupServer;
    // A group was saved: its item is rebuilt from the server (its text for
    // the operator in `error`). A group was deleted: its item goes.
    std::function<void(const QString& group, QString* error)> storeGroupSaved;
    std::function<void(const QString& group)> storeGroupDeleted;
    // The "purge old data" broadcast of the archive button.
    std::function<BroadcastResult()> purgeOldData;
};

class DesktopModel : public QObject {
    Q_OBJECT
public:
    DesktopModel(IServerConnector& connector, IOperatorUi& ui, QObject* parent = nullptr);
    ~DesktopModel() override;

    DesktopHooks& hooks() { return m_hooks; }
    ExplorerTree& tree() { return m_tree; }

    // Window creation: the client id, the state, the home directory, the
    // record defaults, then the connection (or the connect dialog) and the
    // rights. `homeDirOverride` stands in for the machine setting when set.
    void formCreate();
    void startConnection(const QString& host);
    // The connect command: the dialog, then the connection the operator chose.
    void connectCommand();
    bool loadSetup();
    void disconnect();
    // The server went away: the desktop stays usable for connect, login, exit and help.
    void connectionLost(const QString& why);

    // Reactions to the server's events.
    void onServerEvent(const SetupEvent& ev);
    // The idle pass: the reload questions.
    void onIdle();
    bool idleWorkPending() const;

    // Selection (tree click) and showing the current node's list or page.
    void selectNode(ExplorerNode* node);
    // A click on a list row: its node becomes current and is shown.
    void activateListRow(int row);
    void showForm();
    void refresh();
    void sortList(int column) { m_tree.sortList(column); }

    // Closing: the close query (true: the window may close). `ExitApp` forces it.
    bool closeQuery();
    bool confirmExit();
    void exitApp();

    // Access rights.
    void setAccessRights(const AccessRights& r);
    void applyAccessRights();
    // A login decided on this desktop (login, log-off, auto log-off, the last
    // user deleted). Without rights the shown page closes and the setups
    // count as not read; a login with rights reads them again from the server.
    void applyLocalLogin(const QString& user, const QString& storedCode, const AccessRights& r,
                         bool loggedIn);
    bool commandEnabled(Command c) const { return m_enabled[int(c)]; }
    ActionVisibility actionVisibility(bool listHasSelection) const;

    // Page state (set by the page models when they land).
    void setModified(bool m);
    bool modified() const { return m_modified; }
    void setNewUnsaved(bool n) { m_newUnsaved = n; }
    void notePortsChanged() { m_portsChanged = true; }
    void noteItemsChanged() { m_itemsChanged = true; }
    PageKind shownPage() const { return m_page; }
    bool pageReadOnly() const { return m_pageReadOnly; }
    QString pageCaption() const { return m_pageCaption; }
    // Leaves the shown page; false while it has unsaved edits.
    bool leavePage();
    // While held, the tree stays as it is: a rebuild that waits for the
    // page's edits to go does not run, and the server's events wait in the
    // queue (an item command works on the tree's nodes; a page asks the
    // operator in a modal dialog during which events would be delivered).
    // Both run when the last hold is released.
    void holdRebuild();
    void releaseRebuild();

    // A save of the general setup is allowed only over one read from the server.
    bool generalSetupLoaded() const { return m_generalLoaded; }
    Status putGeneralSetup(const TGeneralSetup& rec);

    // State.
    bool connected() const { return bool(m_server); }
    IQVSetupCom* server() const { return m_server.get(); }
    const QString& clientId() const { return m_clientId; }
    const QString& homeDir() const { return m_homeDir; }
    // Further links to the connected server, for a worker thread (empty when
    // not connected, or the connector cannot make them).
    IServerConnector::LinkFactory linkFactory() { return m_server ? m_connector.linkFactory() : IServerConnector::LinkFactory{}; }
    void setHomeDir(const QString& dir);
    const AppSetups& setups() const { return m_setups; }
    // The setups the pages work on: the station page's save leaves the
    // general setup it re-read from the server here.
    AppSetups& pageSetups() { return m_setups; }
    // A page saved the general setup (System Init): the desktop holds it and
    // the application icons follow it.
    void generalSaved(const TGeneralSetup& general);
    const AccessRights& accessRights() const { return m_rights; }
    const QString& currentUser() const { return m_currentUser; }
    bool loggedIn() const { return m_loggedIn; }
    QString loginCaption() const;
    QString caption() const { return m_caption; }
    QString statusPanel(int i) const { return m_panels[i]; }
    // Fills the list of `node` (a root) again without showing it: its total
    // goes to panel 2 (an item was added under it).
    void refillList(ExplorerNode* node);
    // Status bar panel 1: messages, the template of the shown station or sensor.
    void setMessagePanel(const QString& text) { setPanel(1, text); }
    // Status bar panel 2: totals, the progress of a long run.
    void setCountPanel(const QString& text) { setPanel(2, text); }
    AppIcons appIcons() const { return m_appIcons; }
    bool forceExit() const { return m_forceExit; }
    const QStringList& serialPortList() const { return m_serialPorts; }
    // Asks the serial port list again (on connecting, and when the port page opens).
    void refreshSerialPorts();
    // The port list of the server's machine with identities and descriptions,
    // as last read by the default serial port hook.
    const QList<PortListEntry>& serialPortEntries() const { return m_portEntries; }
    // The setup server runs on another machine (connected by host name):
    // its files are not this machine's, and no local file dialog shows them.
    bool serverRemote() const { return connected() && !m_serverHost.isEmpty(); }
    const QStringList& lastEventArgs() const { return m_lastEventArgs; }
    bool rebuildPending() const { return m_rebuildPending; }
    // The exit confirmation's time-out (180000 ms).
    int exitConfirmTimeoutMs() const { return m_exitTimeoutMs; }
    void setExitConfirmTimeoutMs(int ms) { m_exitTimeoutMs = ms; }
    // The help topic of a page or list.
    static QString helpTopic(PageKind page, ListKind list);
    QString currentHelpTopic() const;

signals:
    void captionChanged(const QString& caption);
    void statusChanged(int panel, const QString& text);
    void commandsChanged();
    void pageShown(PageKind page, const QString& caption, bool readOnly);
    // The shown page was left or closed (a list or nothing takes its place).
    void pageLeft();
    void listShown(const QString& header);
    void appIconsChanged();
    void idleWorkRequested();
    void closeRequested();
    // The tree should show this node as selected (after a refused move too).
    void selectionSync(ExplorerNode* node);
    void loginCaptionChanged(const QString& caption);
    // An application's setup was reloaded after its question (the page may refresh).
    void appSetupReloaded(SetupNodeKind kind);

private:
    void setCaption(const QString& c);
    void setPanel(int i, const QString& t);
    void rebuildTree();
    void runPendingRebuild();
    void selectStations();
    void openPage(const Route& r, const ExplorerNode* node);
    // Forgets the shown page (pageLeft when there was one).
    void dropPage();
    void updateAppIcons();
    void adoptLogin(const QString& user, const QString& plainCode, const QString& storedCode);
    void updateUserPanel();
    QStringList userNames() const;
    QString userStoreProblem() const;
    bool usersDefined() const;
    void showErrors(const QStringList& errors);
    void drainQueuedEvents();
    void processEvent(const SetupEvent& ev);
    void reloadAfterEvent(bool selectStationsAlways);

    IServerConnector& m_connector;
    IOperatorUi& m_ui;
    QString m_reportedUserProblem;
    DesktopHooks m_hooks;
    ExplorerTree m_tree;
    std::shared_ptr<IQVSetupCom> m_server;

    QString m_clientId;
    QString m_homeDir;
    AppSetups m_setups;
    bool m_generalLoaded = false;
    QString m_currentUser = QStringLiteral("NONE");
    QString m_currentAccessCode;
    AccessRights m_rights;
    bool m_loggedIn = false;
    bool m_forceExit = false;
    bool m_modified = false;
    bool m_newUnsaved = false;
    bool m_portsChanged = false;
    bool m_itemsChanged = false;
    bool m_newSystemPending = false;
    bool m_setupIsNew = false; // the loaded setup is not initialised
    bool m_muxReload = false, m_decoderReload = false, m_rtuReload = false,
         m_linkReload = false, m_ddsReload = false;
    bool m_rebuildPending = false;
    int m_rebuildHolds = 0;
    bool m_rebuildSelectsStations = false;
    bool m_loading = false;
    int m_busy = 0; // loading or building: events wait in the queue
    QList<SetupEvent> m_queuedEvents;
    bool m_exitShowing = false;
    int m_exitTimeoutMs = 180000;
    QString m_caption = QStringLiteral("QV Desktop");
    QString m_panels[3];
    AppIcons m_appIcons;
    QStringList m_serialPorts;
    QList<PortListEntry> m_portEntries;
    QString m_serverHost;
    QStringList m_lastEventArgs;
    PageKind m_page = PageKind::None;
    bool m_pageReadOnly = false;
    QString m_pageCaption;
    ListKind m_shownList = ListKind::None;
    bool m_enabled[int(Command::Count_)] = {};
};

} // namespace qv
