/*
 * Shows one setup page at a time for the desktop's current tree node. It builds each page model
 * with context structs of callbacks that lead back into the desktop, then saves, restores, copies
 * or pastes that page's parameters. It also fills the desktop hooks and the contexts used by the
 * item and template commands. Calls that may show a dialog or touch the tree run under a Hold, so
 * the desktop's rebuilds and server events wait until they return. Pages are held by QPointer and
 * deleted later, because the call that closes a page may itself be running inside that page.
 */
#include "explorer/PageHost.h"

#include "explorer/Messages.h"
#include "explorer/SensorPage.h"
#include "explorer/StationPage.h"
#include "explorer/SystemInitPage.h"
#include "explorer/pages/DataStorePage.h"
#include "explorer/pages/PollGroupPage.h"
#include "explorer/pages/PortPage.h"
#include "setup/Params.h"
#include "explorer/Users.h"
#include "explorer/pages/DdsPage.h"
#include "explorer/pages/DecoderPage.h"
#include "explorer/pages/LinkServerPage.h"
#include "explorer/pages/MuxPage.h"
#include "explorer/pages/RtuServerPage.h"
#include "setup/Record.h"
#include "storage/OdbcSources.h"
#include "storage/StoreLoginTest.h"
#include "util/Messages.h"

#include <QCoreApplication>
#include <QSignalBlocker>

#include <optional>

namespace qv {

namespace {

// Captions that freshly added station and sensor nodes carry until they are saved. deleteNewItem
// and deleteItem compare keys with these to tell a never-saved node from a real one.
const QString kNewStation = QStringLiteral("New Station");
const QString kNewSensor = QStringLiteral("New Sensor");

// Holds the desktop's tree and events for a scope.
class Hold {
public:
    // Pairs holdRebuild with releaseRebuild through scope, so every early return and every
    // exception releases the hold. Copying is deleted so that one hold can never be released
    // twice.
    explicit Hold(DesktopModel& d) : m_d(d) { m_d.holdRebuild(); }
    ~Hold() { m_d.releaseRebuild(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    DesktopModel& m_d;
};

} // namespace

// Each dialog of the wrapped operator seam runs under a Hold, so nothing the desktop would rebuild
// or deliver while the dialog is up reaches the page that asked.
void PageHost::HeldUi::error(const QString& text) {
    Hold hold(m_desktop);
    m_ui.error(text);
}

void PageHost::HeldUi::information(const QString& text) {
    Hold hold(m_desktop);
    m_ui.information(text);
}

Answer PageHost::HeldUi::question(const QString& text, bool withCancel) {
    Hold hold(m_desktop);
    return m_ui.question(text, withCancel);
}

bool PageHost::HeldUi::confirmExit(bool privileged, int timeoutMs) {
    Hold hold(m_desktop);
    return m_ui.confirmExit(privileged, timeoutMs);
}

ConnectChoice PageHost::HeldUi::connectDialog() {
    Hold hold(m_desktop);
    return m_ui.connectDialog();
}

// The Users page model is no QObject; this holder lets it be released after
// the call that closed it has unwound.
struct PageHost::UsersHolder : QObject {
    // Lives exactly as long as its holder. close() releases both through deleteLater once the call
    // that closed the page has returned.
    UsersPageModel model;
    UsersHolder(UserStore& store, LoginModel& login, IOperatorUi& ui, QObject* parent)
        : QObject(parent), model(store, login, ui) {}
};

// The desktop's pageShown and pageLeft signals drive open and close. m_ui wraps `ui` with the
// desktop, so every dialog raised through the contexts below is held.
PageHost::PageHost(DesktopModel& desktop, IOperatorUi& ui, QObject* parent)
    : QObject(parent), m_desktop(desktop), m_ui(desktop, ui), m_cmds(ItemCommandContext{}),
      m_templates(TemplateContext{}) {
    connect(&m_desktop, &DesktopModel::pageShown, this, &PageHost::open);
    connect(&m_desktop, &DesktopModel::pageLeft, this, &PageHost::close);
    connect(&m_desktop, &DesktopModel::appSetupReloaded, this, &PageHost::appSetupReloaded);

    // The destructor clears these hooks again, so the desktop never calls into a host that is
    // gone.
    DesktopHooks& h = m_desktop.hooks();
    h.saveItem = [this] { return save(); };
    h.deleteNewItem = [this] { deleteNewItem(); };
    h.pageItemName = [this] { return itemName(); };

    ItemCommandContext& c = m_cmds.context();
    c.ui = &m_ui;
    c.tree = &m_desktop.tree();
    // Uses the confirmDelete callback when one is set; only that callback reads or sets askAgain.
    // Without it, a plain yes/no question decides, and only Yes deletes.
    c.confirmDelete = [this](const QString& caption, const QString& text, bool& askAgain) {
        Hold hold(m_desktop);
        if (confirmDelete)
            return confirmDelete(caption, text, askAgain);
        return m_ui.question(text, false) == Answer::Yes;
    };
    // A page counts as modified only while one is open. After close() m_kind is None, so a
    // modified flag left on the desktop does not count here.
    c.pageModified = [this] { return m_desktop.modified() && m_kind != PageKind::None; };
    c.savePage = [this] { return save(); };
    c.discardPage = [this] { discardPage(); };
    c.pageNewUnsaved = [this] { return newUnsaved(); };
    c.pageItemName = [this] { return itemName(); };
    c.showNode = [this](ExplorerNode* node, bool isNew) { showNode(node, isNew); };
    c.leavePage = [this] { leavePage(); };
    c.decodingFocused = [this] { return sensorPage() && sensorPage()->decodingFocused(); };
    c.deleteDecodeScheme = [this] { return sensorPage() && sensorPage()->DeleteDecodeScheme(); };
    // The template names are the comma list DefaultStations from the general setup, read at each
    // call.
    c.templateNames = [this] { return SplitCommaList(m_desktop.setups().general.DefaultStations); };
    c.general = [this] { return m_desktop.setups().general; };
    // True only when askComType is set and the operator chooses a type. The `true` argument marks
    // the new-port form, which lists every type.
    c.askNewComType = [this](QString& type) {
        Hold hold(m_desktop);
        return askComType && askComType(true, type);
    };
    c.setNewComType = [this](const QString& type) { m_newComType = type; };
    c.setupListsChanged = [this](bool ports) { rereadSetupLists(ports); };
    c.spreadTemplateSensor = [this](const QString& sensor, const QString& templ, int mode) {
        return templates().SpreadTemplateSensor(sensor, templ, mode);
    };
    c.removeTemplate = [this](ExplorerNode* node, const QString& templ) {
        return templates().RemoveTemplate(node, templ);
    };
    c.dataFileFocused = [this] { return dataStorePage() && dataStorePage()->dataFileFocused(); };
    c.deleteDataFile = [this] { return dataStorePage() && dataStorePage()->DeleteDataFile(); };
    c.storeGroupDeleted = [this](const QString& group) {
        if (m_desktop.hooks().storeGroupDeleted)
            m_desktop.hooks().storeGroupDeleted(group);
    };

    // The template commands share the same held UI and tree. Their server, stores, rights and
    // general setup are refreshed on each call by templates().
    TemplateContext& t = m_templates.context();
    t.ui = &m_ui;
    t.tree = &m_desktop.tree();
    t.pageModified = [this] { return m_desktop.modified() && m_kind != PageKind::None; };
    t.savePage = [this] { return save(); };
    t.clearModified = [this] { discardPage(); };
    // Reloads only when the open page is a station page showing that station (keys compared). It
    // then clears that page's marks and puts the template name back on the status panel.
    t.reloadStation = [this](const QString& station) {
        StationPage* page = stationPage();
        if (!page || !KeyEquals(page->loadedName(), station))
            return;
        page->LoadStationPage(station);
        page->setModified(false);
        showTemplate(page->templateName());
    };
    t.chooseTemplate = [this](QString& templ) {
        Hold hold(m_desktop);
        return askTemplate && askTemplate(templ);
    };
    // Refills the list shown for the stations' root, so added or removed template stations appear.
    t.refreshList = [this] { m_desktop.refillList(m_desktop.tree().fixedNode(SetupNodeKind::StationsRoot)); };
}

// Asked second, after NoChangesQuestion, when save() would spread an unchanged template sensor
// again.
QString PageHost::TemplateInfoQuestion() {
    return QStringLiteral("All template info for station and sensor will be updated again. Continue?");
}

// ---- Copy, paste and restore ------------------------------------------------

bool PageHost::paramsCopyable() const {
    // Only station, sensor, port, poll group and data store pages take part. Application pages,
    // System Init and Users neither copy nor paste.
    return stationPage() || sensorPage() || portPage() || pollGroupPage() || dataStorePage();
}

// Kept in a QPointer because commitEdits or the page's own save may delete the page. The call
// needs full rights. Each page's save is called with true, the same flag pasteParams passes to the
// matching load.
bool PageHost::copyParams() {
    Hold hold(m_desktop);
    QPointer<PageModel> page = m_page;
    if (!page || !paramsCopyable() || !m_desktop.accessRights().hasFull())
        return false;
    if (commitEdits)
        commitEdits();
    bool ok = false;
    // A sensor also copies its decode scheme. Because of the short-circuit, a failed sensor copy
    // never reaches the decode scheme and reports failure.
    if (StationPage* s = stationPage())
        ok = s->SaveStationPage(true);
    else if (SensorPage* s = sensorPage())
        ok = s->SaveSensorPage(true) && s->SaveDecodeScheme(true);
    else if (PortPage* p = portPage())
        ok = p->SavePortPage(true);
    else if (PollGroupPage* p = pollGroupPage())
        ok = p->SavePollGroupPage(true);
    else if (DataStorePage* d = dataStorePage())
        ok = d->SaveDataStorePage(true);
    // The page, if it still exists, asks its widget for focus before error 943 is shown.
    if (!ok) {
        if (page)
            emit page->focusRequested();
        m_ui.error(Message(943));
    }
    return ok;
}

bool PageHost::pasteParams() {
    Hold hold(m_desktop);
    // The same gates as copyParams: an open copyable page and full rights.
    if (!m_page || !paramsCopyable() || !m_desktop.accessRights().hasFull())
        return false;
    if (StationPage* s = stationPage()) {
        s->LoadStationPage(s->loadedName(), true);
    } else if (SensorPage* s = sensorPage()) {
        s->LoadSensorPage(s->stationName(), s->loadedName(), true);
    } else if (PortPage* p = portPage()) {
        p->LoadPortPage(p->loadedName(), true);
    } else if (PollGroupPage* p = pollGroupPage()) {
        p->LoadPollGroupPage(p->loadedName(), true);
    } else if (DataStorePage* d = dataStorePage()) {
        // The data store page reloads by the text of its lblDataStore label rather than by its
        // record name.
        d->LoadDataStorePage(d->text(QStringLiteral("lblDataStore")), true);
        // Its load clears the marks; the pasted parameters are unsaved.
        d->setModified(true);
    }
    // A paste counts as an edit: leaving asks, saving writes it.
    if (m_page && m_page->modified())
        m_desktop.setModified(true);
    // Returns true even when the load changed nothing. The desktop is marked modified only when
    // the load left the page modified.
    return true;
}

// Reloads the open item from the server, dropping its edits, and then clears every modified mark.
bool PageHost::restoreParams() {
    Hold hold(m_desktop);
    if (StationPage* s = stationPage()) {
        s->LoadStationPage(s->loadedName());
        showTemplate(s->templateName());
    } else if (SensorPage* s = sensorPage()) {
        s->LoadSensorPage(s->stationName(), s->loadedName());
        showTemplate(s->templateReference());
    } else if (PortPage* p = portPage()) {
        p->LoadPortPage(p->loadedName());
    } else if (PollGroupPage* p = pollGroupPage()) {
        p->LoadPollGroupPage(p->loadedName());
    } else if (DataStorePage* d = dataStorePage()) {
        // Uses the record's name, falling back to the label text while the record has no name.
        d->LoadDataStorePage(d->record().Name.isEmpty() ? d->text(QStringLiteral("lblDataStore"))
                                                        : d->record().Name);
    } else if (AppPage* p = appPage()) {
        // RTU server, link server, Decoder, Mux, DDS: their own reload.
        if (!p->RestoreParams()) {
            if (auto* r = qobject_cast<RtuServerPage*>(p))
                r->LoadRtuServerPage();
            else if (auto* l = qobject_cast<LinkServerPage*>(p))
                l->LoadLinkServerPage();
        }
    } else if (SystemInitPage* p = systemInitPage()) {
        p->load(m_desktop.setups().general);
    } else if (!m_users) {
        return false;
    }
    if (m_page)
        m_page->setModified(false);
    m_usersModified = false;
    m_desktop.setModified(false);
    return true;
}

// The server and rights can change between connections, so the template context is refreshed
// before every use. `general` points into the desktop's page setups, not into a copy.
TemplateCommands& PageHost::templates() {
    TemplateContext& t = m_templates.context();
    t.server = m_desktop.server();
    t.stores = stores();
    t.rights = m_desktop.accessRights();
    t.general = &m_desktop.pageSetups().general;
    return m_templates;
}

bool PageHost::makeTemplate() {
    Hold hold(m_desktop);
    return templates().MakeTemplate();
}

bool PageHost::assignTemplate() {
    Hold hold(m_desktop);
    return templates().AssignTemplate();
}

bool PageHost::unassignTemplate() {
    Hold hold(m_desktop);
    return templates().UnassignTemplate();
}

// Runs after item commands that change setup lists. A value the server cannot read, or that the
// server answers with "ERROR", leaves the old value in place.
void PageHost::rereadSetupLists(bool portsChanged) {
    IQVSetupCom* server = m_desktop.server();
    if (!server)
        return;
    AppSetups& s = m_desktop.pageSetups();
    auto value = [&](const char* path, QString& into) {
        const Result<QString> v = server->GetValue(QLatin1String(path));
        if (v.ok() && *v != QLatin1String("ERROR"))
            into = *v;
    };
    value("RTUServer,ComPorts", s.rtu.ComPorts);
    value("RTUServer,PollGroups", s.rtu.PollGroups);
    value("Link,ComPorts", s.link.ComPorts);
    value("DataServer,StoreGroups", s.dataServer.StoreGroups);
    TMuxSetup mux;
    // The mux setup is replaced only when ReadMuxSetup succeeds.
    if (ReadMuxSetup(*server, mux, s.mux.MuxName, m_desktop.homeDir()))
        s.mux = mux;
    // The desktop hears of a port change only when the command said that ports changed.
    if (portsChanged)
        m_desktop.notePortsChanged();
}

// Clears the hooks that point at this host, then deletes the page and users models at once rather
// than later, since no call of theirs can still be running here.
PageHost::~PageHost() {
    DesktopHooks& h = m_desktop.hooks();
    h.saveItem = nullptr;
    h.deleteNewItem = nullptr;
    h.pageItemName = nullptr;
    h.reloadSensorDecode = nullptr;
    delete m_page.data();
    delete m_users.data();
}

// The add and delete user commands exist only while both the user store and the login model are
// given. Otherwise they are cleared, so the commands have nothing to run.
void PageHost::setUsers(UserStore* store, LoginModel* login) {
    m_userStore = store;
    m_login = login;
    ItemCommandContext& c = m_cmds.context();
    if (store && login) {
        c.addUser = [this] { return m_desktop.tree().addUserNode(QStringLiteral("User")); };
        c.deleteUser = [this](const QString& name) { return deleteUser(name); };
    } else {
        c.addUser = nullptr;
        c.deleteUser = nullptr;
    }
}

// Each accessor is null unless the open page is of that exact class. With no page open, every one
// of them is null.
StationPage* PageHost::stationPage() const { return qobject_cast<StationPage*>(m_page.data()); }
SensorPage* PageHost::sensorPage() const { return qobject_cast<SensorPage*>(m_page.data()); }
SystemInitPage* PageHost::systemInitPage() const { return qobject_cast<SystemInitPage*>(m_page.data()); }
PortPage* PageHost::portPage() const { return qobject_cast<PortPage*>(m_page.data()); }
PollGroupPage* PageHost::pollGroupPage() const { return qobject_cast<PollGroupPage*>(m_page.data()); }
AppPage* PageHost::appPage() const { return qobject_cast<AppPage*>(m_page.data()); }

// copies and demodChanged point into this host, so copied parameters and the demodulation mark
// outlive any one page. hasFileStore is true when the tree holds either kind of file store.
AppPageContext PageHost::appPageContext() {
    AppPageContext a;
    a.setups = &m_desktop.pageSetups();
    a.homeDir = m_desktop.homeDir();
    a.serverRemote = m_desktop.serverRemote();
    a.chooseFolder = [this](const QString& start) {
        Hold hold(m_desktop);
        return chooseFolder ? chooseFolder(start) : QString();
    };
    a.chooseProgram = [this](const QString& dir, const QString& filter) {
        Hold hold(m_desktop);
        return chooseProgram ? chooseProgram(dir, filter) : QString();
    };
    a.copies = &m_appCopies;
    a.putGeneral = [this](const TGeneralSetup& g) { return m_desktop.putGeneralSetup(g); };
    a.hasFileStore = m_desktop.tree().hasFileStore() || m_desktop.tree().hasBinaryFileStore();
    a.demodChanged = &m_demodChanged;
    return a;
}

// Reloads the open page only when the server's reloaded setup is that page's own. Any other
// combination returns before the desktop's modified mark is touched.
void PageHost::appSetupReloaded(SetupNodeKind kind) {
    if (kind == SetupNodeKind::RtuServer && m_kind == PageKind::RtuServer) {
        if (auto* p = qobject_cast<RtuServerPage*>(m_page.data()))
            p->LoadRtuServerPage();
    } else if (kind == SetupNodeKind::LinkServer && m_kind == PageKind::LinkServer) {
        if (auto* p = qobject_cast<LinkServerPage*>(m_page.data()))
            p->LoadLinkServerPage();
    } else if (kind == SetupNodeKind::Decoder && m_kind == PageKind::Decoder) {
        if (auto* p = qobject_cast<DecoderPage*>(m_page.data()))
            p->LoadDecoderPage();
    } else if (kind == SetupNodeKind::Mux && m_kind == PageKind::Mux) {
        if (auto* p = qobject_cast<MuxPage*>(m_page.data()))
            p->LoadMuxPage();
    } else if (kind == SetupNodeKind::DdsClient && m_kind == PageKind::Dds) {
        if (auto* p = qobject_cast<DdsPage*>(m_page.data()))
            p->LoadDdsPage();
    } else {
        return;
    }
    // The reload replaced the page's edits with the server's copy, so nothing is left unsaved.
    m_desktop.setModified(false);
}
DataStorePage* PageHost::dataStorePage() const { return qobject_cast<DataStorePage*>(m_page.data()); }

// m_users is only ever set to a UsersHolder or to null, which makes this static_cast valid.
UsersPageModel* PageHost::usersPage() const {
    auto* h = static_cast<UsersHolder*>(m_users.data());
    return h ? &h->model : nullptr;
}

// The page's own flag wins. Only without a page does the users flag count.
bool PageHost::modified() const {
    if (m_page)
        return m_page->modified();
    if (m_users)
        return m_usersModified;
    return false;
}

bool PageHost::newUnsaved() const {
    if (m_page)
        return m_page->newUnsaved();
    if (UsersPageModel* u = usersPage())
        return u->isNew();
    return false;
}

// In read-only mode, edits on the users page mark nothing.
void PageHost::usersEdited() {
    if (!m_users || m_readOnly)
        return;
    m_usersModified = true;
    m_desktop.setModified(true);
}

// Falls back to m_noStores, so a context never holds a null stores pointer even when the hook is
// unset or returns null.
IDataStoreBroadcast* PageHost::stores() {
    IDataStoreBroadcast* s = m_desktop.hooks().dataStores ? m_desktop.hooks().dataStores() : nullptr;
    return s ? s : &m_noStores;
}

// readOnly and mayEdit are passed separately: a page that is not read-only can still have no right
// to edit.
PageContext PageHost::pageContext(bool readOnly, bool mayEdit) {
    PageContext ctx;
    ctx.server = m_desktop.server();
    ctx.ui = &m_ui;
    ctx.stores = stores();
    ctx.askName = [this](const QString& caption, const QString& label, QString& text) {
        Hold hold(m_desktop);
        return askName && askName(caption, label, text);
    };
    ctx.readOnly = readOnly;
    ctx.mayEdit = mayEdit;
    return ctx;
}

// ---- Opening and closing ---------------------------------------------------

void PageHost::open(PageKind kind, const QString& caption, bool readOnly) {
    // Closes the old page first, so at most one page is open. mayEdit needs a page that is not
    // read-only plus full rights or full rights in this page's area. For example, area rights over
    // stations allow editing a Station page.
    close();
    ExplorerTree& tree = m_desktop.tree();
    ExplorerNode* node = tree.currentNode();
    const AccessRights& rights = m_desktop.accessRights();
    const bool mayEdit = !readOnly && (rights.hasFull() || rights.areaFull(RightsAreaOf(kind)));
    m_kind = kind;
    m_readOnly = readOnly;
    AppSetups& setups = m_desktop.pageSetups();
    // The port page offers the server machine's ports as they are now.
    if (kind == PageKind::ComPort)
        m_desktop.refreshSerialPorts();

    // Pages that need a tree node break with no page when there is none. pageOpened is still
    // emitted, with the caption passed in.
    switch (kind) {
    case PageKind::Station: {
        if (!node)
            break;
        StationPageContext sctx;
        sctx.general = &setups.general;
        sctx.rtuPorts = setups.rtu.ComPorts;
        sctx.linkPorts = setups.link.ComPorts;
        sctx.hasDataStoreGroups = m_desktop.appIcons().dataStorage;
        sctx.homeDir = m_desktop.homeDir();
        sctx.refreshNode = [this](const StationNodeUpdate& u) {
            return RefreshStationNode(m_desktop.tree(), u);
        };
        sctx.copy = &m_stationCopy;
        auto* page = new StationPage(pageContext(readOnly, mayEdit), sctx, this);
        m_page = page;
        page->LoadStationPage(node->caption);
        showTemplate(page->templateName());
        break;
    }
    case PageKind::Sensor: {
        if (!node)
            break;
        SensorPageContext sctx;
        sctx.general = &setups.general;
        sctx.storeType = setups.dataServer.StoreType;
        sctx.sensorSaved = [this](const QString& st, const QString& from, const QString& to, bool on) {
            UpdateSensorNode(m_desktop.tree(), st, from, to, on);
        };
        sctx.spreadTemplateSensor = [this](const QString& templ, const QString& sensor) {
            return templates().SpreadTemplateSensor(sensor, templ, 0);
        };
        sctx.renameTemplateSensor = [this](const QString& templ, const QString& from, const QString& to) {
            return templates().RenameTemplateSensor(from, to, templ);
        };
        sctx.copy = &m_sensorCopy;
        auto* page = new SensorPage(pageContext(readOnly, mayEdit), sctx, this);
        m_page = page;
        page->LoadSensorPage(node->rec.Name, node->caption);
        showTemplate(page->templateReference());
        // Lives only while a sensor page is open. close() clears it, and the lambda checks again
        // that the open page is still a sensor page.
        m_desktop.hooks().reloadSensorDecode = [this](const QString& topic, const QString& station,
                                                      const QString& key) {
            if (SensorPage* s = sensorPage())
                s->ReloadDecodeScheme(topic, station, key);
        };
        break;
    }
    case PageKind::ComPort: {
        if (!node)
            break;
        PortPageContext pctx;
        pctx.general = &setups.general;
        // The serialPorts hook wins over the desktop's own list, refreshed above.
        pctx.serialPorts = m_desktop.hooks().serialPorts ? m_desktop.hooks().serialPorts()
                                                         : m_desktop.serialPortList();
        // Carries the type chosen in the add command through setNewComType into the new port's
        // page.
        pctx.newType = m_newComType;
        pctx.homeDir = m_desktop.homeDir();
        pctx.copy = &m_portCopy;
        pctx.demodChanged = &m_demodChanged;
        pctx.askComType = [this](QString& type) {
            Hold hold(m_desktop);
            return askComType && askComType(false, type);
        };
        pctx.refreshNode = [this](const PortNodeUpdate& u) { return RefreshPortNode(m_desktop.tree(), u); };
        // Writes the saved port lists back into the page setups, so later pages and commands see
        // them.
        pctx.portsSaved = [this](const QString& rtu, const QString& link, const TMuxSetup& mux) {
            AppSetups& s = m_desktop.pageSetups();
            s.rtu.ComPorts = rtu;
            s.link.ComPorts = link;
            s.mux = mux;
            m_desktop.notePortsChanged();
        };
        auto* page = new PortPage(pageContext(readOnly, mayEdit), pctx, this);
        m_page = page;
        // The ports' root without ports opens the Mux port's page of no type.
        page->LoadPortPage(node->kind() == SetupNodeKind::ComPortsRoot ? QStringLiteral("NONE") : node->caption);
        break;
    }
    case PageKind::PollGroup: {
        if (!node)
            break;
        PollGroupPageContext pctx;
        pctx.general = &setups.general;
        pctx.allStations = tree.stationNames();
        // Stations are listed case-insensitively: "alpha" comes before "Beta".
        std::sort(pctx.allStations.begin(), pctx.allStations.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        pctx.pollGroups = tree.pollGroupNames();
        pctx.controlCommands = &m_controlCommands;
        pctx.copy = &m_pollGroupCopy;
        pctx.refreshNode = [this](const PollGroupNodeUpdate& u) {
            return RefreshPollGroupNode(m_desktop.tree(), u);
        };
        pctx.groupsSaved = [this](const QString& groups) { m_desktop.pageSetups().rtu.PollGroups = groups; };
        auto* page = new PollGroupPage(pageContext(readOnly, mayEdit), pctx, this);
        m_page = page;
        page->LoadPollGroupPage(node->caption);
        break;
    }
    case PageKind::DataStoreGroup: {
        // Opens only on a data store group node. Any other current node leaves no page open.
        if (!node || node->kind() != SetupNodeKind::DataStoreGroup)
            break;
        DataStorePageContext pctx;
        pctx.general = &setups.general;
        pctx.dataServer = &setups.dataServer;
        pctx.homeDir = m_desktop.homeDir();
        pctx.allStations = tree.stationNames();
        std::sort(pctx.allStations.begin(), pctx.allStations.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        pctx.copy = &m_dataStoreCopy;
        pctx.groupServer = [this](const QString& group) -> TGenServer* {
            return m_desktop.hooks().storeGroupServer ? m_desktop.hooks().storeGroupServer(group) : nullptr;
        };
        pctx.dataSources = [] { return OdbcDataSources(); };
        // The lambda handed over pumps every event except user input, so the window repaints
        // during the test while the Hold keeps tree rebuilds and server events waiting.
        pctx.testLogin = [this](const TDataStoreGroupSetup& g, QString& err) {
            // The window keeps repainting while the login is tried; the
            // server's events wait until it is done.
            Hold hold(m_desktop);
            return TestStoreLoginThreaded(g, QStringLiteral("qvdesktop"), 15000,
                                          [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); },
                                          err);
        };
        pctx.refreshNode = [this](const DataStoreNodeUpdate& u) { RefreshDataStoreNode(m_desktop.tree(), u); };
        pctx.groupSaved = [this](const TDataStoreGroupSetup& g, QString& err) {
            if (m_desktop.hooks().storeGroupSaved)
                m_desktop.hooks().storeGroupSaved(g.Name, &err);
        };
        pctx.purgeOldData = [this] {
            return m_desktop.hooks().purgeOldData ? m_desktop.hooks().purgeOldData() : BroadcastResult{};
        };
        auto* page = new DataStorePage(pageContext(readOnly, mayEdit), pctx, this);
        m_page = page;
        page->LoadDataStorePage(node->caption);
        break;
    }
    case PageKind::SystemInit: {
        auto* page = new SystemInitPage(pageContext(readOnly, mayEdit), this);
        m_page = page;
        page->putGeneral = [this](const TGeneralSetup& g) { return m_desktop.putGeneralSetup(g); };
        connect(page, &SystemInitPage::generalSaved, this,
                [this](const TGeneralSetup& g) { m_desktop.generalSaved(g); });
        page->load(setups.general);
        break;
    }
    case PageKind::RtuServer: {
        auto* page = new RtuServerPage(pageContext(readOnly, mayEdit), appPageContext(), this);
        m_page = page;
        page->LoadRtuServerPage();
        break;
    }
    case PageKind::LinkServer: {
        auto* page = new LinkServerPage(pageContext(readOnly, mayEdit), appPageContext(), this);
        m_page = page;
        page->LoadLinkServerPage();
        break;
    }
    case PageKind::Decoder: {
        auto* page = new DecoderPage(pageContext(readOnly, mayEdit), appPageContext(), this);
        m_page = page;
        page->LoadDecoderPage();
        break;
    }
    case PageKind::Mux: {
        auto* page = new MuxPage(pageContext(readOnly, mayEdit), appPageContext(), this);
        m_page = page;
        page->LoadMuxPage();
        break;
    }
    case PageKind::Dds: {
        auto* page = new DdsPage(pageContext(readOnly, mayEdit), appPageContext(), this);
        m_page = page;
        page->LoadDdsPage();
        break;
    }
    // Needs the store, the login model and a node. m_openingNew, set only by showNode, picks a new
    // user over opening an existing one. Editing an existing user needs full rights.
    case PageKind::User: {
        if (!m_userStore || !m_login || !node)
            break;
        auto* holder = new UsersHolder(*m_userStore, *m_login, m_ui, this);
        m_users = holder;
        m_usersModified = false;
        if (m_openingNew)
            holder->model.addUser();
        else
            holder->model.open(node->caption, !readOnly && rights.hasFull());
        break;
    }
    default:
        break;
    }
    // Marks the page unmodified after its load and only then connects it, so the load's own
    // changes never mark the desktop. After that, the desktop follows the page only while a page
    // kind is open.
    if (m_page) {
        // A load leaves the page unmodified; the desktop follows the page from here.
        m_page->setModified(false);
        connect(m_page.data(), &PageModel::modifiedChanged, this, [this](bool m) {
            if (m_kind != PageKind::None)
                m_desktop.setModified(m);
        });
        connect(m_page.data(), &PageModel::captionChanged, this, &PageHost::captionChanged);
    }
    // The page's own caption wins. The caption passed in is used only when there is no page or its
    // caption is empty.
    const QString shown = m_page && !m_page->caption().isEmpty() ? m_page->caption() : caption;
    emit pageOpened(kind, shown, readOnly);
}

// Resets the state first, so anything reached through pageClosed already sees no page open.
void PageHost::close() {
    const bool wasOpen = m_kind != PageKind::None;
    m_kind = PageKind::None;
    m_readOnly = false;
    m_usersModified = false;
    m_desktop.hooks().reloadSensorDecode = nullptr;
    // The page's template leaves panel 1 with it (another message stays).
    if (!m_panelText.isEmpty() && m_desktop.statusPanel(1) == m_panelText)
        m_desktop.setMessagePanel(QString());
    m_panelText.clear();
    // Copies the pointers, then clears the members, so m_page and m_users are null before any
    // signal or deletion below.
    QPointer<PageModel> page = m_page;
    QPointer<QObject> users = m_users;
    m_page = nullptr;
    m_users = nullptr;
    if (page) {
        // Disconnects first, so a late modifiedChanged or captionChanged from the closing page
        // cannot reach the desktop.
        disconnect(page.data(), nullptr, this, nullptr);
        // Saves the page made by itself (its logging order menu, a change of
        // the decoding source) count for the notice at close too.
        if (page->itemsChanged() && !page->context().readOnly && page->context().mayEdit)
            m_desktop.noteItemsChanged();
    }
    // The widgets let go first; the models may be inside one of their own
    // calls (a save that rebuilt the tree) and go once that call returned.
    if (wasOpen)
        emit pageClosed();
    // Deleted later, not at once: the close may have been triggered from inside this page's own
    // call.
    if (page)
        page->deleteLater();
    if (users)
        users->deleteLater();
}

// Remembers the text, so close() clears panel 1 only while it still shows this page's template.
void PageHost::showTemplate(const QString& text) {
    m_panelText = text;
    m_desktop.setMessagePanel(text);
}

// ---- Saving ----------------------------------------------------------------

bool PageHost::save() {
    // The tree and the server's events wait until the save is done.
    Hold hold(m_desktop);
    // Edits still held in widgets are committed only while a page is open.
    if (commitEdits && m_kind != PageKind::None)
        commitEdits();
    bool ok = true;
    bool wrote = false;
    if (QPointer<PageModel> page = m_page) {
        // A page opened on an earlier connection keeps its edits on screen and writes nothing.
        if (page->context().server != m_desktop.server() || !m_desktop.connected()) {
            // The connection the page was opened on is gone: its edits stay
            // on screen, and nothing is written until the operator connects.
            m_ui.error(msg::Text(msg::Id::ServerNotCreated));
            return false;
        }
        const bool mayWrite = !page->context().readOnly && page->context().mayEdit;
        // An unchanged template sensor (or a copy of one) saved again spreads
        // it again: the sensor page asks about that too.
        SensorPage* sensor = sensorPage();
        // A sensor that is unchanged but tied to a template must pass both questions. Yes to both
        // marks it modified, so SaveItem writes it and spreads it again.
        if (sensor && !sensor->modified() && (sensor->stationIsTemplate() || !sensor->record().TemplateName.isEmpty())) {
            if (m_ui.question(NoChangesQuestion(), false) != Answer::Yes ||
                m_ui.question(TemplateInfoQuestion(), false) != Answer::Yes)
                return false;
            sensor->setModified(true);
        }
        ok = page->SaveItem();
        // Counted as written only when the save succeeded and the page was allowed to write.
        wrote = ok && mayWrite;
        // SaveItem may have rebuilt the tree and closed or replaced the page, so the new-unsaved
        // mark is copied only from the page still open.
        if (page && page == m_page)
            m_desktop.setNewUnsaved(page->newUnsaved());
    } else if (m_users) {
        ok = saveUsers();
        wrote = ok && !m_readOnly;
    }
    if (wrote)
        m_desktop.noteItemsChanged();
    return ok;
}

bool PageHost::saveUsers() {
    // An unchanged users page asks first. Yes saves anyway.
    if (!m_usersModified) {
        if (m_ui.question(NoChangesQuestion(), false) != Answer::Yes)
            return false;
        m_usersModified = true;
    }
    // Without the right to write, nothing is saved and the call still succeeds, clearing the
    // marks.
    const bool mayWrite = !m_readOnly && m_login && m_login->rights().hasFull();
    bool ok = true;
    if (mayWrite) {
        // A save re-reads the user list (the login model tells the desktop,
        // which rebuilds its tree). Inside an item command that waits.
        std::optional<QSignalBlocker> quiet;
        // Inside an item command, the login model's signals are blocked and the change is only
        // noted. runCommand emits changed once the command has unwound.
        if (m_inCommand && m_login) {
            quiet.emplace(m_login);
            m_loginChangePending = true;
        }
        // The usersSave callback, when set, replaces the model's own save.
        ok = usersSave ? usersSave() : usersPage()->save();
    }
    if (!ok) {
        m_ui.error(Message(942));
        return false;
    }
    // The page may have gone with a tree rebuilt from the user store.
    m_usersModified = false;
    m_desktop.setModified(false);
    return true;
}

// The user name is read before save(), because the save may rebuild the tree and close the page.
bool PageHost::saveCommand() {
    const bool users = m_kind == PageKind::User;
    UsersPageModel* u = usersPage();
    const QString name = u ? u->userName : QString();
    const bool ok = save();
    if (ok && users && m_kind == PageKind::None) {
        // The tree was rebuilt from the user store: the saved user shows again.
        ExplorerTree& tree = m_desktop.tree();
        // Selects the saved user's node again by its caption under the users' root.
        if (ExplorerNode* n = ExplorerTree::childByCaption(tree.fixedNode(SetupNodeKind::UsersRoot), name))
            m_desktop.selectNode(n);
    }
    return ok;
}

// Names the station or sensor from its edit box, not from the saved record. Other pages have no
// name here.
QString PageHost::itemName() const {
    if (StationPage* s = stationPage())
        return s->text(QStringLiteral("edtStation"));
    if (SensorPage* s = sensorPage())
        return s->text(QStringLiteral("edtSensor"));
    return QString();
}

// ---- New items and item commands -------------------------------------------

void PageHost::deleteNewItem() {
    ExplorerTree& tree = m_desktop.tree();
    ExplorerNode* node = tree.currentNode();
    if (!node)
        return;
    // Decided before the page is discarded and left, because the later checks ask the open page or
    // the users page, and those are gone after leavePage.
    const bool isNew =
        (node->kind() == SetupNodeKind::Station && KeyEquals(node->caption, kNewStation)) ||
        (node->kind() == SetupNodeKind::Sensor && KeyEquals(node->caption, kNewSensor)) ||
        (node->kind() == SetupNodeKind::ComPort && KeyEquals(node->caption, QStringLiteral("New COM"))) ||
        (node->kind() == SetupNodeKind::PollGroup && pollGroupPage() && pollGroupPage()->newUnsaved()) ||
        (node->kind() == SetupNodeKind::DataStoreGroup && dataStorePage() && dataStorePage()->newUnsaved()) ||
        (node->kind() == SetupNodeKind::User && usersPage() && usersPage()->isNew());
    discardPage();
    leavePage();
    if (!isNew)
        return;
    // The parent becomes current first: a view never keeps a removed row current.
    tree.setCurrentNode(node->parent);
    tree.removeNode(node);
    m_desktop.showForm();
}

// Drops the edits' marks without reloading. The edits stay on screen until the page is left or
// reloaded.
void PageHost::discardPage() {
    if (m_page)
        m_page->setModified(false);
    m_usersModified = false;
    m_desktop.setModified(false);
}

void PageHost::leavePage() {
    close();
    m_desktop.setNewUnsaved(false);
    m_desktop.leavePage();
}

// m_openingNew is true only during showForm, so a users page opened by it starts a new user.
void PageHost::showNode(ExplorerNode* node, bool isNew) {
    if (!node)
        return;
    m_desktop.tree().setCurrentNode(node);
    if (isNew)
        m_desktop.refillList(node->parent); // the parent's list counts the new item
    m_openingNew = isNew;
    m_desktop.showForm();
    m_openingNew = false;
    // Only a new item whose page actually opened is marked new, unsaved and modified. Leaving it
    // then asks, and No removes it.
    if (!isNew || m_kind == PageKind::None)
        return;
    // A freshly added item is new, unsaved and counts as modified: leaving
    // it asks, and No removes it.
    m_desktop.setNewUnsaved(true);
    if (m_page) {
        m_page->setNewUnsaved(true);
        m_page->setModified(true);
    } else if (usersPage()) {
        m_usersModified = true;
    }
    m_desktop.setModified(true);
}

// Deletes through a temporary model, so the open users page is not involved. The login change is
// announced by runCommand after the command ends.
bool PageHost::deleteUser(const QString& name) {
    if (!m_userStore || !m_login)
        return false;
    // The login model tells the desktop once the command is done.
    QSignalBlocker quiet(m_login);
    m_loginChangePending = true;
    UsersPageModel model(*m_userStore, *m_login, m_ui);
    return model.deleteUser(name);
}

// Refreshes the context, runs the command under a Hold, then emits at most one login change. If
// the command closed a users page, the users' root is selected again.
bool PageHost::runCommand(bool (ItemCommands::*command)()) {
    ItemCommandContext& c = m_cmds.context();
    c.server = m_desktop.server();
    c.stores = stores();
    c.rights = m_desktop.accessRights();
    m_inCommand = true;
    m_loginChangePending = false;
    bool ok;
    {
        Hold hold(m_desktop);
        ok = (m_cmds.*command)();
    }
    m_inCommand = false;
    if (m_loginChangePending && m_login) {
        m_loginChangePending = false;
        const bool wasUsers = m_desktop.tree().currentNode() &&
                              (m_desktop.tree().currentNode()->kind() == SetupNodeKind::UsersRoot ||
                               m_desktop.tree().currentNode()->kind() == SetupNodeKind::User);
        emit m_login->changed();
        if (wasUsers && m_kind == PageKind::None)
            m_desktop.selectNode(m_desktop.tree().fixedNode(SetupNodeKind::UsersRoot));
    }
    return ok;
}

bool PageHost::addItem() { return runCommand(&ItemCommands::AddItem); }

bool PageHost::addStationSensor() { return runCommand(&ItemCommands::AddStationSensor); }

// A failed or cancelled delete on a never-saved station or sensor that has no page open removes
// its node, so the node cannot linger after its page was dropped.
bool PageHost::deleteItem() {
    const bool ok = runCommand(&ItemCommands::DeleteItem);
    if (!ok) {
        // A cancelled delete drops a new item's page; its node goes with it.
        ExplorerTree& tree = m_desktop.tree();
        ExplorerNode* node = tree.currentNode();
        if (node && m_kind == PageKind::None &&
            ((node->kind() == SetupNodeKind::Station && KeyEquals(node->caption, kNewStation)) ||
             (node->kind() == SetupNodeKind::Sensor && KeyEquals(node->caption, kNewSensor)))) {
            tree.setCurrentNode(node->parent);
            tree.removeNode(node);
            m_desktop.showForm();
        }
    }
    return ok;
}

} // namespace qv
