#pragma once
// The property page on show, without widgets: when the desktop routes the
// current node to a page, the host builds that page's model with everything
// it needs from the desktop (server, operator, data store groups, the name
// dialog, the rights, the setups, the explorer tree), loads the node's item
// and keeps the desktop's page state (modified, new and unsaved) in step
// with it. It fills the desktop's page hooks (save, drop a new item, the
// name edit's text, the decoding scheme reload) and runs the item commands
// (Add, Add Sensor, Delete) on the current node.
//
// The widgets in app/ follow pageOpened()/pageClosed() and bind to the
// model the host holds; tests drive the host without a screen.

#include "explorer/DesktopModel.h"
#include "explorer/ItemCommands.h"
#include "explorer/PageModel.h"
#include "explorer/pages/AppPage.h"
#include "explorer/SensorPage.h"
#include "explorer/StationPage.h"
#include "explorer/TemplateCommands.h"
#include "explorer/pages/DataStorePage.h"
#include "explorer/pages/PollGroupPage.h"
#include "explorer/pages/PortPage.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace qv {

class LoginModel;
class PollGroupPage;
class PortPage;
class SensorPage;
class StationPage;
class SystemInitPage;
class UserStore;
class UsersPageModel;

class PageHost : public QObject {
    Q_OBJECT
public:
    PageHost(DesktopModel& desktop, IOperatorUi& ui, QObject* parent = nullptr);
    DesktopModel& desktop() const { return m_desktop; }
    ~PageHost() override;

    // The user store and login state the Users page and the user commands
    // work on; without them users cannot be opened, added or deleted.
    void setUsers(UserStore* store, LoginModel* login);

    // The name dialog the pages ask through.
    AskNameFn askName;
    // The delete confirmation with its "do not ask again" box; unset, the
    // operator is asked a plain Yes/No question.
    std::function<bool(const QString& caption, const QString& text, bool& askAgain)> confirmDelete;
    // The Users page's save as the widget does it (takes the edits first);
    // unset, the model saves what it holds.
    std::function<bool()> usersSave;
    // Runs before a save: the widget side hands over an edit still being typed.
    std::function<void()> commitEdits;
    // The port type dialog: `newPort` lists every type ("Create new COM
    // Port"), otherwise the family of `type` ("Change COM Port Type"). `type`
    // comes back as the chosen one; false on Cancel. Unset: Cancel.
    std::function<bool(bool newPort, QString& type)> askComType;
    // The folder dialog and the program chooser of the application pages'
    // "Browse..." buttons; unset, those buttons do nothing.
    ChooseFolderFn chooseFolder;
    ChooseProgramFn chooseProgram;
    // Copy Params / Paste Params storage of the application pages.
    AppSetupCopies& appCopies() { return m_appCopies; }
    // The template dialog in station mode (TfmAssignTemplate over the
    // general setup's lists): `templ` goes in as the current template and
    // comes back as the chosen one. Unset: Cancel.
    std::function<bool(QString& templ)> askTemplate;

    // ---- The page on show ----
    PageKind kind() const { return m_kind; }
    bool readOnly() const { return m_readOnly; }
    // The page model of a station, sensor or System Init page, or null.
    PageModel* page() const { return m_page; }
    StationPage* stationPage() const;
    SensorPage* sensorPage() const;
    SystemInitPage* systemInitPage() const;
    AppPage* appPage() const;
    UsersPageModel* usersPage() const;
    PortPage* portPage() const;
    PollGroupPage* pollGroupPage() const;
    DataStorePage* dataStorePage() const;
    // The type chosen for the new port ("New COM").
    const QString& newComType() const { return m_newComType; }
    // The Mux page's flag: demodulator settings changed and not yet sent.
    bool& demodChanged() { return m_demodChanged; }
    bool modified() const;
    bool newUnsaved() const;
    // The Users page was edited (its widget reports each edit).
    void usersEdited();

    // SaveItem of the shown page; true on success (and when nothing is shown).
    bool save();
    // The "&Save Changes" command: the save, after which a saved user's page
    // is shown again (the user list was re-read).
    bool saveCommand();
    // ---- Item commands on the current node ----
    bool addItem();
    bool addStationSensor();
    bool deleteItem();
    ItemCommands& commands() { return m_cmds; }

    // ---- Parameters of the shown page ----
    // Copy Params: the page's save into the desktop's copy of its record
    // kind (Error 943 when the page does not validate). Paste Params: the
    // page loaded again with the copy's parameters, the shown item keeping
    // its name and structure. Restore Params: the page loaded again from the
    // server, unmodified. True when the action was done.
    bool copyParams();
    bool pasteParams();
    bool restoreParams();
    // Whether Copy / Paste Params act on the shown page.
    bool paramsCopyable() const;
    // The sensor page's second question when an unchanged template sensor is saved.
    static QString TemplateInfoQuestion();
    const StationCopy& stationCopy() const { return m_stationCopy; }
    const SensorCopy& sensorCopy() const { return m_sensorCopy; }

    // ---- Templates on the current node ----
    bool makeTemplate();
    bool assignTemplate();
    bool unassignTemplate();
    // The template routines with the desktop's server, stores and rights.
    TemplateCommands& templates();

signals:
    // A page was opened for the current node; page() (or usersPage()) holds
    // its model unless the kind has no page model yet.
    void pageOpened(PageKind kind, const QString& caption, bool readOnly);
    // The page went away; its model is released once control returns to the
    // event loop.
    void pageClosed();
    void captionChanged(const QString& caption);

private:
    void open(PageKind kind, const QString& caption, bool readOnly);
    void close();
    // Status bar panel 1: the template of the shown station or sensor.
    void showTemplate(const QString& text);
    bool saveUsers();
    void deleteNewItem();
    QString itemName() const;
    void showNode(ExplorerNode* node, bool isNew);
    void discardPage();
    void leavePage();
    bool deleteUser(const QString& name);
    PageContext pageContext(bool readOnly, bool mayEdit);
    AppPageContext appPageContext();
    // The application page on show was reloaded (Yes to a reload question).
    void appSetupReloaded(SetupNodeKind kind);
    IDataStoreBroadcast* stores();
    // Runs an item command with the tree's rebuilds held until it is done.
    bool runCommand(bool (ItemCommands::*command)());
    // The server's port lists, poll group list and Mux setup into the
    // setups the desktop holds.
    void rereadSetupLists(bool portsChanged);

    // The operator as the pages and commands see it: while a message box or
    // dialog is up, the server's events wait (they would rebuild the tree
    // under the call that asked).
    class HeldUi : public IOperatorUi {
    public:
        HeldUi(DesktopModel& desktop, IOperatorUi& ui) : m_desktop(desktop), m_ui(ui) {}
        void error(const QString& text) override;
        void information(const QString& text) override;
        Answer question(const QString& text, bool withCancel) override;
        bool confirmExit(bool privileged, int timeoutMs) override;
        ConnectChoice connectDialog() override;

    private:
        DesktopModel& m_desktop;
        IOperatorUi& m_ui;
    };

    DesktopModel& m_desktop;
    HeldUi m_ui;
    UserStore* m_userStore = nullptr;
    LoginModel* m_login = nullptr;
    NoDataStores m_noStores;
    ItemCommands m_cmds;
    AppSetupCopies m_appCopies;
    StationCopy m_stationCopy;
    SensorCopy m_sensorCopy;
    TemplateCommands m_templates;

    PageKind m_kind = PageKind::None;
    bool m_readOnly = false;
    QPointer<PageModel> m_page;
    struct UsersHolder;
    QPointer<QObject> m_users; // a UsersHolder
    bool m_usersModified = false;
    bool m_inCommand = false;
    bool m_openingNew = false;
    QString m_panelText;
    bool m_loginChangePending = false;
    QString m_newComType;
    bool m_demodChanged = false;
    PortCopy m_portCopy;
    PollGroupCopy m_pollGroupCopy;
    DataStoreCopy m_dataStoreCopy;
    QStringList m_controlCommands;
};

} // namespace qv
