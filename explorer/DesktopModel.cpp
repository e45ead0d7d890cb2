/*
 * Runs the desktop's main window without widgets: it connects to the setup server, reads every
 * setup into m_setups, builds the explorer tree, and decides which pages, lists and commands the
 * operator gets. Server events enter through onServerEvent. They are queued while m_busy is above
 * zero (loading, tree build, held rebuilds) and drained in arrival order afterwards. The open
 * page's unsaved state (m_modified, m_newUnsaved) guards every move away: selection, reloads,
 * refresh, login changes and closing either ask, defer a rebuild through m_rebuildPending, or drop
 * the page. The login's rights drive command enabling and page access. Widgets and page work reach
 * in through the m_hooks callbacks and the emitted signals.
 */
#include "explorer/DesktopModel.h"

#include "explorer/Messages.h"
#include "util/MachineSettings.h"
#include "util/QVEncrypt.h"

#include <QDir>
#include <QScopeGuard>
#include <QUuid>

namespace qv {

namespace {

// Stands for nobody logged in, both as the user name and in the user panel.
const QString kNone = QStringLiteral("NONE");
const QString kDefaultAccount = QStringLiteral("QuorvaneDefault");

// Commands that never need the server.
bool IsHelpCommand(Command c) {
    return c == Command::HelpIndex || c == Command::HelpContents || c == Command::About;
}

} // namespace

// The RTU and link server pages share one area. Every kind not listed falls to SystemInit; the
// User page gets its access separately in openPage.
RightsArea RightsAreaOf(PageKind p) {
    switch (p) {
    case PageKind::Station: return RightsArea::Stations;
    case PageKind::Sensor: return RightsArea::Sensors;
    case PageKind::ComPort: return RightsArea::ComPorts;
    case PageKind::PollGroup: return RightsArea::PollGroups;
    case PageKind::DataStoreGroup: return RightsArea::DataStorage;
    case PageKind::RtuServer:
    case PageKind::LinkServer: return RightsArea::RtuServer;
    case PageKind::Decoder: return RightsArea::Decoder;
    case PageKind::Mux: return RightsArea::Mux;
    case PageKind::Dds: return RightsArea::Dds;
    default: return RightsArea::SystemInit;
    }
}

DesktopModel::DesktopModel(IServerConnector& connector, IOperatorUi& ui, QObject* parent)
    : QObject(parent), m_connector(connector), m_ui(ui) {
    // Used until formCreate reads the machine setting.
    m_homeDir = QDir::currentPath() + u'/';
    // The same text updateUserPanel shows for a user it does not know.
    m_panels[0] = QStringLiteral("NONE\\NONE");
    m_connector.setConnectionLostHandler([this](const QString& why) { connectionLost(why); });
    // Besides returning the names, this fills m_portEntries. The entries are cleared first, so a
    // failed or disconnected read leaves none.
    m_hooks.serialPorts = [this] {
        m_portEntries.clear();
        if (!m_server)
            return QStringList();
        auto list = GetPortList(m_server.get());
        if (!list.ok())
            return QStringList();
        m_portEntries = list.value();
        QStringList names;
        for (const PortListEntry& e : std::as_const(m_portEntries))
            names.append(e.name);
        return names;
    };
    // Not yet connected here, so only the commands allowed without a connection end up enabled.
    applyAccessRights();
}

void DesktopModel::refreshSerialPorts() {
    m_serialPorts = m_hooks.serialPorts ? m_hooks.serialPorts() : QStringList();
}

DesktopModel::~DesktopModel() {
    // The tree lets go of the server before the connection is closed, as in disconnect().
    m_tree.setServer(nullptr);
    if (m_server)
        m_connector.disconnectServer();
}

// Example: "C:/QV" becomes "C:/QV/". Paths such as the default INI name are built by appending to
// this directory.
void DesktopModel::setHomeDir(const QString& dir) {
    m_homeDir = dir;
    if (!m_homeDir.endsWith(u'/'))
        m_homeDir += u'/';
}

void DesktopModel::formCreate() {
    // A braced, upper-case UUID. The server's events carry the sender's id first, and processEvent
    // ignores the ones carrying this id.
    m_clientId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    m_connector.setClientId(m_clientId);
    m_muxReload = m_decoderReload = m_rtuReload = m_linkReload = m_ddsReload = false;
    m_portsChanged = m_itemsChanged = false;
    m_serialPorts = m_hooks.serialPorts ? m_hooks.serialPorts() : QStringList();
    m_modified = m_newSystemPending = m_newUnsaved = false;

    // The home directory: the machine setting, else the current directory.
    const QString home =
        MachineSettings::value(QStringLiteral("Settings"), QStringLiteral("Home")).toString();
    setHomeDir(home.isEmpty() ? QDir::currentPath() : home);

    m_page = PageKind::None;
    m_setups.general = DefaultGeneral(m_homeDir);
    m_setups.rtu = DefaultRtuServer(m_homeDir);
    m_setups.dataServer = DefaultDataServer();
    m_setups.decoder = DefaultDecoder(m_homeDir);
    m_setups.mux = DefaultMux(QString(), m_homeDir);
    m_setups.dds = DefaultDds();
    m_setups.link = DefaultLink(m_homeDir);
    m_generalLoaded = false;
    m_tree.setUserSource(m_hooks.userRows);

    // A server already running is joined locally without asking; otherwise the operator chooses in
    // the connect dialog.
    if (m_connector.serverRunning())
        startConnection(QString());
    else
        connectCommand();
    applyAccessRights();
}

void DesktopModel::connectCommand() {
    const ConnectChoice c = m_ui.connectDialog();
    if (c.choice == ConnectChoice::Cancelled)
        return;
    // A remote choice with a blank host connects nowhere, but the commands are still refreshed
    // below.
    if (c.choice == ConnectChoice::StartHere)
        startConnection(QString());
    else if (c.choice == ConnectChoice::Remote && !c.host.trimmed().isEmpty())
        startConnection(c.host.trimmed());
    applyAccessRights();
}

void DesktopModel::disconnect() {
    m_tree.setServer(nullptr);
    if (m_server) {
        m_server.reset();
        m_connector.disconnectServer();
    }
    // Events queued from the old connection are discarded, not processed.
    m_queuedEvents.clear();
}

void DesktopModel::connectionLost(const QString& why) {
    // A second report after the connection is already gone does nothing.
    if (!m_server)
        return;
    // What is shown stays (an open page keeps its edits); nothing more reaches
    // the server until the operator connects again.
    disconnect();
    setPanel(1, QStringLiteral("Connection to QV Setup lost: ") + why);
    applyAccessRights();
}

void DesktopModel::startConnection(const QString& host) {
    disconnect();
    m_tree.clearVariableNodes();
    // An empty host means the local server, which must be launched first. Each failure below
    // leaves the desktop with no rights.
    if (host.isEmpty() && !m_connector.launchServer()) {
        m_ui.error(msg::Text(msg::Id::ServerNotRunning));
        setAccessRights(AccessRights::none());
        applyAccessRights();
        return;
    }
    QString why;
    m_serverHost = host;
    m_server = m_connector.connectServer(host, &why);
    if (!m_server) {
        m_ui.error(msg::Text(msg::Id::ServerNotCreated));
        setAccessRights(AccessRights::none());
        applyAccessRights();
        return;
    }
    m_tree.setServer(m_server.get());
    if (!loadSetup()) {
        setAccessRights(AccessRights::none());
        applyAccessRights();
        return;
    }
    m_tree.resetSortToggles();
    // Events are subscribed only after the setup was read, so none arrives against defaults.
    m_connector.subscribe([this](const SetupEvent& ev) { onServerEvent(ev); });
    refreshSerialPorts();

    auto login = m_server->GetLogin();
    if (login.ok())
        adoptLogin(login->user.trimmed().isEmpty() ? kNone : login->user, login->accessCode,
                   QString());
    else
        adoptLogin(kNone, QString(), QString());
    // The tree is built only for rights that allow something.
    if (!m_rights.hasNone() && !m_rights.isEmpty())
        rebuildTree();
    m_loggedIn = m_currentUser != kNone;
    emit loginCaptionChanged(loginCaption());
    applyAccessRights();
}

bool DesktopModel::loadSetup() {
    if (!m_server)
        return false;
    // The guard below is created only after this check, so a refused re-entry does not touch
    // m_loading or m_busy.
    if (m_loading)
        return false; // never re-entered; events that arrive meanwhile are queued
    m_loading = true;
    ++m_busy;
    // Runs whenever the function returns: it lowers the busy count and then handles the events
    // that were queued meanwhile.
    auto done = qScopeGuard([this] {
        m_loading = false;
        --m_busy;
        drainQueuedEvents();
    });
    QStringList errors;
    {
        IQVSetupCom& srv = *m_server;

        // 1-3: the general setup and the caption.
        auto general = srv.GetGeneralSetup();
        TGeneralSetup g = DefaultGeneral(m_homeDir);
        // The general setup counts as loaded only when it was both read and decoded. Otherwise the
        // defaults are still stored.
        m_generalLoaded = general.ok() && FromArray(*general, g);
        if (!m_generalLoaded)
            errors.append(msg::Text(msg::Id::GeneralReadFailed));
        m_setups.general = g;
        if (m_generalLoaded) {
            const QString ini = m_setups.general.IniFileName.trimmed();
            // An INI name of "ERROR", in any case, is treated like a blank one and cleared.
            if (ini.isEmpty() || ini.toUpper() == u"ERROR") {
                errors.append(msg::Text(msg::Id::IniNameMissing));
                m_setups.general.IniFileName.clear();
            }
        }
        const QString ini = m_setups.general.IniFileName;
        const QString defaultIni = m_homeDir + QStringLiteral("QUORVANE.INI");
        // The INI name shows in the caption only when it differs, ignoring case, from QUORVANE.INI
        // in the home directory. Example: home "C:/QV/" with INI "c:/qv/quorvane.ini" gives the
        // plain caption.
        if (m_generalLoaded && !ini.isEmpty() &&
            QString::compare(ini, defaultIni, Qt::CaseInsensitive) != 0)
            setCaption(QStringLiteral("QV Desktop - ") + ini);
        else
            setCaption(QStringLiteral("QV Desktop"));

        // 4: the data server setup and the data store groups.
        auto ds = srv.GetDataServerSetup();
        TDataServerSetup d = DefaultDataServer();
        // A failed data server read adds no message of its own.
        if (ds.ok())
            FromArray(*ds, d);
        m_setups.dataServer = d;
        if (m_hooks.loadDataStoreGroups) {
            QString why;
            // A false answer adds the general failure text, and the hook's own explanation is
            // added as well whenever it gave one.
            if (!m_hooks.loadDataStoreGroups(srv, m_setups, &why))
                errors.append(msg::Text(msg::Id::DataStorageReadFailed));
            // The data store groups that were left out.
            if (!why.isEmpty())
                errors.append(why);
        }

        // 5-9: the application setups; a failed read leaves the defaults.
        auto read = [&](auto&& get, auto& rec, auto def, msg::Id failure) {
            auto r = get();
            // The record is reset before decoding and again after a failed decode, so a partly
            // decoded record never stays.
            rec = def;
            if (!r.ok() || !FromArray(*r, rec)) {
                rec = def;
                errors.append(msg::Text(failure));
            }
        };
        read([&] { return srv.GetRTUServerSetup(); }, m_setups.rtu, DefaultRtuServer(m_homeDir),
             msg::Id::RtuReadFailed);
        read([&] { return srv.GetDecoderSetup(); }, m_setups.decoder, DefaultDecoder(m_homeDir),
             msg::Id::DecoderReadFailed);
        read([&] { return srv.GetMuxSetup(QString()); }, m_setups.mux,
             DefaultMux(QString(), m_homeDir), msg::Id::MuxReadFailed);
        read([&] { return srv.GetDDSSetup(); }, m_setups.dds, DefaultDds(),
             msg::Id::DdsReadFailed);
        read([&] { return srv.GetLinkSetup(); }, m_setups.link, DefaultLink(m_homeDir),
             msg::Id::LinkReadFailed);
    }
    // One box for everything that could not be read.
    showErrors(errors);

    // 10-11: a setup that is not initialised goes to System Init. A general
    // setup that could not be read says nothing about that, and must not lead
    // the operator to initialise (and so overwrite) the server's setup.
    m_setupIsNew = m_generalLoaded && m_setups.general.SetupState.trimmed() != u"3";
    if (m_setupIsNew) {
        m_ui.information(msg::Text(msg::Id::NewSystem));
        m_newSystemPending = true;
    }
    if (m_newSystemPending) {
        m_newSystemPending = false;
        // Jumps straight to System Init, opening its page as if the operator had chosen it.
        ExplorerNode* init = m_tree.fixedNode(SetupNodeKind::SystemInit);
        m_tree.setCurrentNode(init);
        emit selectionSync(init);
        openPage(m_tree.routeFor(init), init);
    }

    // 12: the application icons.
    updateAppIcons();
    return true;
}

void DesktopModel::updateAppIcons() {
    const TGeneralSetup& g = m_setups.general;
    AppIcons icons;
    // One icon covers both SSP and Modbus. Data storage needs store groups that are neither blank
    // nor NONE.
    icons.rtu = g.UseSsp || g.UseModbus;
    icons.decoder = g.UseSatellite;
    icons.mux = g.UseMux;
    icons.dds = g.UseDds;
    icons.dataStorage = !m_setups.dataServer.StoreGroups.trimmed().isEmpty() &&
                        !KeyEquals(m_setups.dataServer.StoreGroups.trimmed(), "NONE");
    // The signal goes out only when some icon changed.
    if (!(icons == m_appIcons)) {
        m_appIcons = icons;
        emit appIconsChanged();
    }
}

// Takes the general setup a page has just saved, so it counts as loaded and decides again whether
// the setup is new.
void DesktopModel::generalSaved(const TGeneralSetup& general) {
    m_setups.general = general;
    m_generalLoaded = true;
    m_setupIsNew = general.SetupState.trimmed() != u"3";
    updateAppIcons();
}

void DesktopModel::drainQueuedEvents() {
    // Events that arrived while the setup was loading or the tree was being
    // built run now, in order.
    while (m_busy == 0 && !m_queuedEvents.isEmpty())
        processEvent(m_queuedEvents.takeFirst());
}

void DesktopModel::showErrors(const QStringList& errors) {
    if (!errors.isEmpty())
        m_ui.error(errors.join(QStringLiteral("\r\n")));
}

void DesktopModel::rebuildTree() {
    if (!m_server)
        return;
    // Events wait while the tree is built; the guard releases and drains them on return.
    ++m_busy;
    auto done = qScopeGuard([this] {
        --m_busy;
        drainQueuedEvents();
    });
    QStringList errors;
    m_tree.setUserSource(m_hooks.userRows);
    // The open page goes without asking; callers check for unsaved edits first.
    dropPage();
    m_tree.buildTree(m_setups, m_setupIsNew, errors);
    // Any deferred rebuild is covered by this one.
    m_rebuildPending = false;
    showErrors(errors);
    if (ExplorerNode* cur = m_tree.currentNode()) {
        emit selectionSync(cur);
        // An initialised setup shows the stations list. A new one opens a page only when the
        // current node is System Init.
        if (!m_setupIsNew) {
            m_shownList = ListKind::Stations;
            setPanel(2, m_tree.list().total);
            emit listShown(m_tree.list().header);
        } else if (cur->kind() == SetupNodeKind::SystemInit) {
            openPage(m_tree.routeFor(cur), cur);
        }
    }
}

void DesktopModel::selectStations() {
    // A modified page cannot be left, so the rebuild and the move to the stations wait until it is
    // saved or discarded.
    if (!leavePage()) {
        m_rebuildPending = true;
        m_rebuildSelectsStations = true;
        return;
    }
    ExplorerNode* st = m_tree.fixedNode(SetupNodeKind::StationsRoot);
    m_tree.setCurrentNode(st);
    emit selectionSync(st);
    showForm();
}

void DesktopModel::setCaption(const QString& c) {
    if (c == m_caption)
        return;
    m_caption = c;
    emit captionChanged(c);
}

// Panel 0 holds the user and level, panel 1 messages, panel 2 the list total. A change emits a
// signal; the same text does not.
void DesktopModel::setPanel(int i, const QString& t) {
    if (m_panels[i] == t)
        return;
    m_panels[i] = t;
    emit statusChanged(i, t);
}

// ---- Events ----------------------------------------------------------------

void DesktopModel::onServerEvent(const SetupEvent& ev) {
    // While loading, building or holding, events are kept in order for drainQueuedEvents.
    if (m_busy > 0) {
        m_queuedEvents.append(ev);
        return;
    }
    processEvent(ev);
}

void DesktopModel::processEvent(const SetupEvent& ev) {
    m_lastEventArgs = ev.args;
    const QString sender = ev.args.value(0);
    // args[0] is the sender's client id.
    const bool ours = sender == m_clientId;
    if (ev.dispId == int(SetupEventId::Exit)) {
        // An exit from another desktop closes this one, except for sender "0". This desktop's own
        // exit is ignored.
        if (!ours && sender != u"0")
            exitApp();
        return;
    }
    // Every other event this desktop sent itself is ignored.
    if (ours)
        return;
    switch (SetupEventId(ev.dispId)) {
    case SetupEventId::SetupReloaded:
    case SetupEventId::SetupReplaced:
        reloadAfterEvent(false);
        break;
    case SetupEventId::SetupChanged:
        reloadAfterEvent(true);
        break;
    // These changes only set a flag and ask for idle work; onIdle asks the operator.
    case SetupEventId::MuxChanged: m_muxReload = true; emit idleWorkRequested(); break;
    case SetupEventId::DecoderChanged: m_decoderReload = true; emit idleWorkRequested(); break;
    case SetupEventId::RtuChanged: m_rtuReload = true; emit idleWorkRequested(); break;
    case SetupEventId::DdsChanged: m_ddsReload = true; emit idleWorkRequested(); break;
    case SetupEventId::LinkChanged: m_linkReload = true; emit idleWorkRequested(); break;
    case SetupEventId::SensorDecodeChanged:
        // The decoding scheme page decides (it owns the reload); nothing to do without it.
        // The page may have gone while the question was up.
        if (m_hooks.reloadSensorDecode &&
            m_ui.question(msg::Text(msg::Id::SensorDecodeReload), false) == Answer::Yes &&
            m_hooks.reloadSensorDecode)
            m_hooks.reloadSensorDecode(ev.args.value(1), ev.args.value(2), ev.args.value(3));
        break;
    case SetupEventId::Login: {
        // args[1] is the user and args[2] the stored access code. The code is decrypted only to
        // work out the rights; the stored form is what gets kept.
        const QString user = ev.args.value(1).trimmed().isEmpty() ? kNone : ev.args.value(1);
        const QString stored = ev.args.value(2);
        QString plain;
        if (!stored.isEmpty()) {
            TXEncrypt cipher;
            cipher.Open(TXEncrypt::FromText(stored), plain);
        }
        const AccessRights before = m_rights;
        const bool hadRights = !m_rights.isEmpty() && !m_rights.hasNone();
        adoptLogin(user, plain, stored);
        m_loggedIn = m_currentUser != kNone;
        emit loginCaptionChanged(loginCaption());
        // Three cases: rights gained after none, which reads and builds everything; rights lost,
        // which drops everything; and rights changed while a page is open, which reopens the page.
        if (!hadRights && !m_rights.isEmpty() && !m_rights.hasNone()) {
            // A login adopted after a time without rights: the setups were
            // forgotten or never read, and the tree holds nothing yet.
            if (loadSetup())
                rebuildTree();
        } else if (m_rights.isEmpty() || m_rights.hasNone()) {
            // A log-off adopted from another desktop closes the page as a
            // local one does: nothing shown may be saved back.
            dropPage();
            m_modified = false;
            m_newUnsaved = false;
            m_generalLoaded = false;
            rebuildTree();
        } else if (!(before == m_rights) && m_page != PageKind::None) {
            // Other rights: the shown page opens again under them, and what
            // was edited under the old ones is not saved by the new user.
            m_modified = false;
            // A new item not yet saved is removed instead of reopened.
            if (m_newUnsaved && m_hooks.deleteNewItem) {
                m_newUnsaved = false;
                m_hooks.deleteNewItem();
            } else {
                dropPage();
                showForm();
            }
        }
        applyAccessRights();
        break;
    }
    default:
        break;
    }
}

void DesktopModel::reloadAfterEvent(bool selectStationsAlways) {
    // Example: a SetupChanged from another desktop, while this one has an edited page open, only
    // defers the rebuild and shows the deferred message.
    const bool ok = loadSetup();
    if (ok) {
        if (m_modified && m_page != PageKind::None) {
            // The open page keeps its edits; the tree follows when it is saved or left.
            m_rebuildPending = true;
            m_rebuildSelectsStations = selectStationsAlways;
            setPanel(1, msg::Text(msg::Id::ReloadDeferred));
            return;
        }
        // Cannot refuse here: a modified page with nothing open still counts as leavable, and an
        // open modified page returned above.
        leavePage();
        rebuildTree();
        if (selectStationsAlways)
            selectStations();
    } else if (!m_modified) {
        selectStations();
    }
}

void DesktopModel::holdRebuild() {
    // Holds nest. Each holdRebuild needs one releaseRebuild, and extra releases are ignored by the
    // check below.
    ++m_rebuildHolds;
    ++m_busy; // the server's events wait in the queue meanwhile
}

void DesktopModel::releaseRebuild() {
    if (m_rebuildHolds == 0)
        return;
    --m_busy;
    if (--m_rebuildHolds > 0)
        return;
    // After the last hold ends, the deferred rebuild runs first, then the queued events, then any
    // idle work that was waiting.
    runPendingRebuild();
    drainQueuedEvents();
    if (idleWorkPending())
        emit idleWorkRequested();
}

void DesktopModel::runPendingRebuild() {
    // Waits while the page is still modified or a hold remains.
    if (!m_rebuildPending || m_modified || m_rebuildHolds > 0)
        return;
    const bool stations = m_rebuildSelectsStations;
    m_rebuildPending = m_rebuildSelectsStations = false;
    // Panel 1 is cleared only if it still shows the deferred message.
    if (m_panels[1] == msg::Text(msg::Id::ReloadDeferred))
        setPanel(1, QString());
    dropPage();
    rebuildTree();
    if (stations)
        selectStations();
}

bool DesktopModel::idleWorkPending() const {
    return m_muxReload || m_decoderReload || m_rtuReload || m_linkReload || m_ddsReload;
}

void DesktopModel::onIdle() {
    if (m_busy > 0)
        return;
    // Each flag is cleared before the question, so answering no drops that reload. The action runs
    // only if the server is still connected after the question.
    auto reload = [&](bool& flag, msg::Id question, auto&& action) {
        if (!flag)
            return;
        flag = false;
        if (m_ui.question(msg::Text(question), false) == Answer::Yes && m_server)
            action();
    };
    // The general setup changes only when it was both read and decoded, and a good read marks it
    // as loaded.
    auto readGeneral = [&] {
        auto r = m_server->GetGeneralSetup();
        TGeneralSetup g = m_setups.general;
        if (r.ok() && FromArray(*r, g)) {
            m_setups.general = g;
            m_generalLoaded = true;
        }
    };
    // Decodes into a copy, so a failed read or decode keeps the old record.
    auto readInto = [](auto result, auto& rec) {
        auto copy = rec;
        if (result.ok() && FromArray(*result, copy))
            rec = copy;
    };
    reload(m_muxReload, msg::Id::MuxReload, [&] {
        readInto(m_server->GetMuxSetup(QString()), m_setups.mux);
        emit appSetupReloaded(SetupNodeKind::Mux);
    });
    reload(m_decoderReload, msg::Id::DecoderReload, [&] {
        // The decoder and RTU reloads also read the general setup again.
        readGeneral();
        readInto(m_server->GetDecoderSetup(), m_setups.decoder);
        emit appSetupReloaded(SetupNodeKind::Decoder);
    });
    reload(m_rtuReload, msg::Id::RtuReload, [&] {
        readGeneral();
        readInto(m_server->GetRTUServerSetup(), m_setups.rtu);
        emit appSetupReloaded(SetupNodeKind::RtuServer);
    });
    reload(m_linkReload, msg::Id::LinkReload, [&] {
        readInto(m_server->GetLinkSetup(), m_setups.link);
        emit appSetupReloaded(SetupNodeKind::LinkServer);
    });
    reload(m_ddsReload, msg::Id::DdsReload, [&] {
        readInto(m_server->GetDDSSetup(), m_setups.dds);
        emit appSetupReloaded(SetupNodeKind::DdsClient);
    });
}

// ---- Login and rights ------------------------------------------------------

QStringList DesktopModel::userNames() const {
    return m_hooks.userNames ? m_hooks.userNames() : QStringList();
}

QString DesktopModel::userStoreProblem() const {
    return m_hooks.userStoreProblem ? m_hooks.userStoreProblem() : QString();
}

bool DesktopModel::usersDefined() const {
    // A problem with the user store counts as users being defined, so nobody gets no rights rather
    // than full rights.
    return !userNames().isEmpty() || !userStoreProblem().isEmpty();
}

void DesktopModel::adoptLogin(const QString& user, const QString& plainCode,
                              const QString& storedCode) {
    m_currentUser = user;
    // The stored form of the code is kept; the plain one only decides the rights.
    m_currentAccessCode = storedCode;
    AccessRights r = AccessRights::fromCode(plainCode);
    // Nobody logged in: with no users defined the desktop runs as "NONE" with
    // full rights; once users exist, nobody has no rights, whatever code the
    // server holds for "NONE" (a server's first-run login carries the full
    // code, and it must not open the desktop past its users).
    if (user == kNone) {
        const QString problem = userStoreProblem();
        r = usersDefined() ? AccessRights::none() : AccessRights::full();
        // Each distinct problem text is reported once, not on every login.
        if (!problem.isEmpty() && problem != m_reportedUserProblem)
            m_ui.error(problem);
        m_reportedUserProblem = problem;
    }
    setAccessRights(r);
}

void DesktopModel::setAccessRights(const AccessRights& r) {
    m_rights = r;
    updateUserPanel();
}

void DesktopModel::updateUserPanel() {
    const QString level = m_rights.levelName();
    // Example: "NONE\<level>" for nobody. A user who is neither the default account nor a known
    // name shows "NONE\NONE".
    if (m_currentUser == kNone)
        setPanel(0, kNone + u'\\' + level);
    else if (m_currentUser == kDefaultAccount || userNames().contains(m_currentUser))
        setPanel(0, m_currentUser + u'\\' + level);
    else
        setPanel(0, QStringLiteral("NONE\\NONE"));
}

// The local login or log-off: it sets the user and rights directly, then either drops everything
// or reads the setup again and rebuilds.
void DesktopModel::applyLocalLogin(const QString& user, const QString& storedCode,
                                   const AccessRights& r, bool loggedIn) {
    m_currentUser = user;
    m_currentAccessCode = storedCode;
    m_loggedIn = loggedIn;
    setAccessRights(r);
    emit loginCaptionChanged(loginCaption());
    if (r.isEmpty() || r.hasNone()) {
        // Nothing shown may be saved back: what the page held is dropped and
        // the setups must be read again before a save.
        dropPage();
        m_modified = false;
        m_newUnsaved = false;
        m_generalLoaded = false;
        rebuildTree();
    } else if (connected()) {
        loadSetup();
        rebuildTree();
    }
    applyAccessRights();
}

QString DesktopModel::loginCaption() const {
    return m_loggedIn ? QStringLiteral("&LogOff") : QStringLiteral("&Login");
}

void DesktopModel::applyAccessRights() {
    const bool usersExist = usersDefined();
    // Read-only rights may open pages but enable none of the working commands.
    const bool mayWork = connected() && !m_rights.isEmpty() && !m_rights.hasNone() &&
                         !m_rights.hasReadOnly();
    for (int i = 0; i < int(Command::Count_); ++i) {
        const auto c = Command(i);
        bool on;
        if (!connected()) {
            // Never a dead end: connect, log in, exit and help stay usable.
            on = c == Command::Connect || c == Command::Login || c == Command::Exit ||
                 IsHelpCommand(c);
        } else if (c == Command::Login) {
            // Login stays on while logged in, so logging off is possible, and otherwise only once
            // users exist.
            on = usersExist || m_loggedIn;
        } else if (c == Command::Exit || IsHelpCommand(c)) {
            on = true;
        } else {
            on = mayWork;
        }
        m_enabled[i] = on;
    }
    // Copying and pasting parameters need full rights and a page that has them.
    const bool appPage = m_page == PageKind::RtuServer || m_page == PageKind::LinkServer ||
                         m_page == PageKind::Decoder || m_page == PageKind::Mux ||
                         m_page == PageKind::Dds || m_page == PageKind::SystemInit ||
                         m_page == PageKind::User;
    // Example: full rights on the Mux page still turn copying and pasting parameters off.
    if (!m_rights.hasFull() || appPage) {
        m_enabled[int(Command::CopyParams)] = false;
        m_enabled[int(Command::PasteParams)] = false;
    }
    // Assigning and unassigning templates need full rights overall or for stations.
    if (!m_rights.hasFull() && !m_rights.areaFull(RightsArea::Stations)) {
        m_enabled[int(Command::AssignTemplate)] = false;
        m_enabled[int(Command::UnassignTemplate)] = false;
    }
    emit commandsChanged();
}

ActionVisibility DesktopModel::actionVisibility(bool listHasSelection) const {
    const ExplorerNode* cur = m_tree.currentNode();
    // Nothing is offered without a current node or a connection.
    if (!cur || !connected())
        return {};
    const TGeneralSetup& g = m_setups.general;
    return ActionsFor(cur->kind(), listHasSelection, false, g.UseSsp || g.UseModbus);
}

Status DesktopModel::putGeneralSetup(const TGeneralSetup& rec) {
    if (!m_server)
        return Error{msg::Text(msg::Id::ServerNotCreated)};
    // Refused before the general setup was read, so defaults never overwrite the server's setup.
    if (!m_generalLoaded)
        return Error{msg::Text(msg::Id::GeneralNotLoaded)};
    Status s = m_server->PutGeneralSetup(ToArray(rec));
    if (s.ok())
        m_setups.general = rec;
    return s;
}

// ---- Selection, lists and pages --------------------------------------------

void DesktopModel::selectNode(ExplorerNode* node) {
    ExplorerNode* cur = m_tree.currentNode();
    // Runs on every return, also when the selection does not move, so the view snaps back to the
    // current node.
    auto sync = qScopeGuard([this] {
        emit selectionSync(m_tree.currentNode());
        emit commandsChanged();
    });
    if (!node || node == cur)
        return;
    if (m_page != PageKind::None && m_modified) {
        if (m_ui.question(msg::Text(msg::Id::SaveChanges), false) == Answer::Yes) {
            // A missing save hook counts as a successful save.
            if (!m_hooks.saveItem || m_hooks.saveItem())
                setModified(false);
        } else {
            // Answering no discards the edits and any new unsaved item, and lets a deferred
            // rebuild run.
            m_modified = false;
            if (m_newUnsaved) {
                if (m_hooks.deleteNewItem)
                    m_hooks.deleteNewItem();
                m_newUnsaved = false;
            }
            runPendingRebuild();
        }
        return; // the selection does not move in this event
    }
    if (m_hooks.pageItemName) {
        const QString name = m_hooks.pageItemName().trimmed();
        // A station or sensor still carrying its default name, in any case, keeps the selection
        // where it is.
        if (m_page == PageKind::Station && QString::compare(name, u"New Station", Qt::CaseInsensitive) == 0) {
            m_ui.error(msg::Text(msg::Id::DefaultStationName));
            return;
        }
        if (m_page == PageKind::Sensor && QString::compare(name, u"New Sensor", Qt::CaseInsensitive) == 0) {
            m_ui.error(msg::Text(msg::Id::DefaultSensorName));
            return;
        }
    }
    if (!leavePage())
        return;
    m_tree.setCurrentNode(node);
    showForm();
}

void DesktopModel::refillList(ExplorerNode* node) {
    if (!node)
        return;
    const Route r = m_tree.routeFor(node);
    // Only list routes are refilled, and the total is updated only when the fill succeeded.
    if (!r.isList || !m_tree.fillList(node, r.list, r.header))
        return;
    setPanel(2, m_tree.list().total);
}

void DesktopModel::activateListRow(int row) {
    const auto& rows = m_tree.list().rows;
    if (row < 0 || size_t(row) >= rows.size())
        return;
    // The current node's child with the row's caption is preferred; without one, the row's own
    // node is selected.
    ExplorerNode* target = ExplorerTree::childByCaption(m_tree.currentNode(), rows[size_t(row)]->caption);
    if (!target)
        target = rows[size_t(row)];
    selectNode(target);
}

void DesktopModel::showForm() {
    ExplorerNode* cur = m_tree.currentNode();
    if (!cur)
        return;
    m_newUnsaved = false;
    const Route r = m_tree.routeFor(cur);
    if (r.isList) {
        if (!leavePage())
            return;
        ExplorerNode* listed = cur;
        // A template sensor node lists its parent's contents.
        if (cur->kind() == SetupNodeKind::TemplateSensor && cur->parent)
            listed = cur->parent;
        m_tree.fillList(listed, r.list, r.header);
        m_shownList = r.list;
        if (r.clearPanel1)
            setPanel(1, QString());
        setPanel(2, m_tree.list().total);
        emit listShown(r.header);
    } else {
        openPage(r, cur);
    }
    // Leaves the form unmodified whichever way it was shown, then refreshes the commands.
    m_modified = false;
    applyAccessRights();
}

void DesktopModel::openPage(const Route& r, const ExplorerNode* node) {
    using PA = AccessRights::PageAccess;
    // The User page has its own access. Every other page uses its area's access, and without a
    // connection every page is closed.
    PA access = r.page == PageKind::User ? m_rights.usersPageAccess() : m_rights.pageAccess(RightsAreaOf(r.page));
    if (!connected())
        access = PA::Closed;
    if (access == PA::Closed)
        return; // not opened: the list stays
    bool readOnly = access == PA::ReadOnly;
    const TGeneralSetup& g = m_setups.general;
    switch (r.page) {
    // An application page is read-only while its feature is off in the general setup. Example: Mux
    // with UseMux off is read-only even with full rights.
    case PageKind::RtuServer: readOnly |= !(g.UseSsp || g.UseModbus); break;
    case PageKind::LinkServer: readOnly |= !g.UseLinkServer; break;
    case PageKind::Decoder: readOnly |= !g.UseSatellite; break;
    case PageKind::Mux: readOnly |= !g.UseMux; break;
    case PageKind::Dds: readOnly |= !g.UseDds; break;
    default: break;
    }
    m_page = r.page;
    m_pageReadOnly = readOnly;
    m_pageCaption = PageCaption(r.page, r.station, r.item);
    m_modified = false;
    if (r.clearPanel1)
        setPanel(1, QString());
    Q_UNUSED(node);
    emit pageShown(m_page, m_pageCaption, readOnly);
}

bool DesktopModel::leavePage() {
    // A modified open page refuses; anything else is dropped.
    if (m_page != PageKind::None && m_modified)
        return false;
    dropPage();
    return true;
}

void DesktopModel::dropPage() {
    const bool shown = m_page != PageKind::None;
    m_page = PageKind::None;
    m_pageCaption.clear();
    m_pageReadOnly = false;
    // The signal goes out only when a page was actually shown.
    if (shown)
        emit pageLeft();
}

void DesktopModel::setModified(bool m) {
    m_modified = m;
    // Clearing the flag lets a deferred rebuild run at once.
    if (!m)
        runPendingRebuild();
}

void DesktopModel::refresh() {
    if (!m_server)
        return;
    ExplorerNode* cur = m_tree.currentNode();
    // A poll group page is remembered by its parent node. The node is found again after the
    // rebuild by its absolute index.
    if (cur && m_page == PageKind::PollGroup && cur->parent)
        cur = cur->parent;
    const int index = m_tree.absoluteIndex(cur);
    if (m_page != PageKind::None && m_modified) {
        // Cancel aborts the refresh, and a failed save aborts it too. No deletes a new item that
        // was never saved.
        const Answer a = m_ui.question(msg::Text(msg::Id::SaveChanges), true);
        if (a == Answer::Cancel)
            return;
        if (a == Answer::Yes) {
            if (m_hooks.saveItem && !m_hooks.saveItem())
                return;
        } else if (m_newUnsaved && m_hooks.deleteNewItem) {
            m_hooks.deleteNewItem();
            m_newUnsaved = false;
        }
        m_modified = false;
    }
    if (!loadSetup())
        return;
    m_rebuildPending = false;
    leavePage();
    rebuildTree();
    if (ExplorerNode* n = m_tree.nodeAtAbsoluteIndex(index)) {
        m_tree.setCurrentNode(n);
        emit selectionSync(n);
        showForm();
    }
}

// ---- Closing ---------------------------------------------------------------

void DesktopModel::exitApp() {
    // The forced flag makes confirmExit pass without asking.
    m_forceExit = true;
    emit closeRequested();
}

bool DesktopModel::confirmExit() {
    // Guards against a second close while the exit box is up; the guard clears the flag on every
    // return.
    if (m_exitShowing)
        return false;
    m_exitShowing = true;
    auto clear = qScopeGuard([this] { m_exitShowing = false; });
    if (m_forceExit)
        return true;
    // Only empty or full rights may exit. For others the box is shown and the exit is refused
    // whatever it answers.
    if (m_rights.isEmpty() || m_rights.hasFull())
        return m_ui.confirmExit(true, m_exitTimeoutMs);
    m_ui.confirmExit(false, m_exitTimeoutMs);
    return false;
}

bool DesktopModel::closeQuery() {
    if (!confirmExit()) {
        // Every refusal clears the forced flag, so a later close asks again.
        m_forceExit = false;
        return false;
    }
    if (m_modified && m_page != PageKind::None) {
        const Answer a = m_ui.question(msg::Text(msg::Id::SaveChanges), true);
        if (a == Answer::Cancel) {
            m_forceExit = false;
            return false;
        }
        if (a == Answer::Yes) {
            // A save that fails keeps the window, and the edits, open.
            if (m_hooks.saveItem && !m_hooks.saveItem()) {
                m_forceExit = false;
                return false;
            }
            m_modified = false;
            if (m_server) {
                // After a successful save, item changes tell the server the setup changed.
                // Otherwise, port changes make it reinitialise.
                if (m_itemsChanged)
                    m_server->NotifySetupChanged(m_clientId);
                else if (m_portsChanged)
                    m_server->ReInitialize(m_clientId);
            }
        }
    }
    disconnect();
    return true;
}

// ---- Help ------------------------------------------------------------------

QString DesktopModel::helpTopic(PageKind page, ListKind list) {
    // The page's topic wins; without a page the list's topic is used; failing both, "index".
    switch (page) {
    case PageKind::Station: return QStringLiteral("station");
    case PageKind::Sensor: return QStringLiteral("sensor");
    case PageKind::ComPort: return QStringLiteral("port");
    case PageKind::PollGroup: return QStringLiteral("pollgroup");
    case PageKind::RtuServer: return QStringLiteral("rtuserver");
    case PageKind::LinkServer: return QStringLiteral("linkserver");
    case PageKind::Decoder: return QStringLiteral("decoder");
    case PageKind::Mux: return QStringLiteral("mux");
    case PageKind::Dds: return QStringLiteral("dds");
    case PageKind::DataStoreGroup: return QStringLiteral("datastoregroup");
    case PageKind::SystemInit: return QStringLiteral("systeminit");
    case PageKind::User: return QStringLiteral("user");
    case PageKind::None: break;
    }
    switch (list) {
    case ListKind::Stations: return QStringLiteral("stations");
    case ListKind::Ports: return QStringLiteral("ports");
    case ListKind::PollGroups: return QStringLiteral("pollgroups");
    case ListKind::DataStores: return QStringLiteral("datastorage");
    case ListKind::Apps: return QStringLiteral("applications");
    case ListKind::Users: return QStringLiteral("users");
    case ListKind::None: break;
    }
    return QStringLiteral("index");
}

QString DesktopModel::currentHelpTopic() const {
    // The list counts only when no page is open.
    return helpTopic(m_page, m_page == PageKind::None ? m_tree.list().kind : ListKind::None);
}

} // namespace qv
