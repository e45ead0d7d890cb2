/*
 * Builds the desktop's main window and ties its views, actions and dialogs to DesktopModel. The
 * explorer tree feeds two item models whose decoration role NodeIcon turns into icons, and the
 * model's signals drive captions, status panels, command states and the current node. Selection
 * flows both ways: m_syncing keeps tree changes made by syncSelection or runQuietly from going
 * back to the model, and m_rebuilding ignores current-node changes during a rebuild. buildActions
 * must run before buildMenus and the wire methods, which look actions up by command. wireLogin
 * must run before wirePages, which hands the users and the login model to the page host.
 */
#include "app/MainWindow.h"
#include "explorer/SaveAllCommand.h"
#include "explorer/pages/DataStorePage.h"

#include <QProgressDialog>

#include "app/AskDialog.h"
#include "app/AssignTemplateDialog.h"
#include "app/Dialogs.h"
#include "app/ImportSetupDialog.h"
#include "app/LoginDialog.h"
#include "app/NewComDialog.h"
#include "app/NewItemDialog.h"
#include "app/PageArea.h"
#include "app/SensorPageWidget.h"
#include "explorer/DesktopStores.h"
#include "explorer/PageHost.h"
#include "explorer/SensorPage.h"
#include "explorer/SettingsCommands.h"
#include "explorer/Users.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace qv {

namespace {

// A small badge: a coloured rounded square with a letter.
QIcon Badge(const QColor& color, const QString& letter) {
    QPixmap pm(16, 16);
    // The pixmap starts transparent, so only the rounded square shows. The 0.5 offset places the
    // one-pixel outline on pixel centres.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(color.darker(140));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return QIcon(pm);
}

} // namespace

QIcon NodeIcon(IconFamily family, int index, bool disabled) {
    QIcon icon;
    QStyle* st = QApplication::style();
    switch (family) {
    case IconFamily::Root:
        // For the Root family, the index is a SetupNodeKind. SystemInit, RtuServer, LinkServer,
        // Decoder, Mux and DdsClient get their own icons, and every other root gets a folder.
        switch (SetupNodeKind(index)) {
        case SetupNodeKind::SystemInit: icon = st->standardIcon(QStyle::SP_BrowserReload); break;
        case SetupNodeKind::RtuServer:
        case SetupNodeKind::LinkServer:
        case SetupNodeKind::Decoder:
        case SetupNodeKind::Mux:
        case SetupNodeKind::DdsClient: icon = st->standardIcon(QStyle::SP_DesktopIcon); break;
        default: icon = st->standardIcon(QStyle::SP_DirIcon); break;
        }
        break;
    case IconFamily::Station: {
        static const QColor colors[] = {QColor(0x2e, 0x7d, 0x32), QColor(0x15, 0x65, 0xc0),
                                        QColor(0x6a, 0x1b, 0x9a), QColor(0xef, 0x6c, 0x00),
                                        QColor(0x00, 0x83, 0x8f)};
        // The letter is 'A' plus the index, so index 2 gives "C", while index 14 shows "?". The
        // colour cycles through the five entries, so indices 0 and 5 share the first colour.
        const QString letter = index == 14 ? QStringLiteral("?") : QString(QChar(u'A' + index));
        icon = Badge(colors[index % 5], letter);
        break;
    }
    case IconFamily::TemplateStation: icon = Badge(QColor(0x79, 0x55, 0x48), QStringLiteral("T")); break;
    case IconFamily::Port: icon = st->standardIcon(QStyle::SP_DriveNetIcon); break;
    case IconFamily::MuxPort: icon = Badge(QColor(0xc6, 0x28, 0x28), QStringLiteral("M")); break;
    case IconFamily::PollGroup: icon = st->standardIcon(QStyle::SP_FileDialogDetailedView); break;
    case IconFamily::DataStoreGroup: icon = st->standardIcon(QStyle::SP_DriveHDIcon); break;
    case IconFamily::User: icon = st->standardIcon(QStyle::SP_DirHomeIcon); break;
    }
    // A disabled node gets the icon's 16x16 pixmap in disabled mode, so it looks greyed in every
    // view.
    if (disabled)
        return QIcon(icon.pixmap(16, 16, QIcon::Disabled));
    return icon;
}

QVariant IconTreeModel::data(const QModelIndex& index, int role) const {
    // Only the decoration role is computed here. The icon family, index and disabled flag come
    // from the base model's custom roles.
    if (role == Qt::DecorationRole && index.isValid())
        return NodeIcon(IconFamily(TreeModel::data(index, IconFamilyRole).toInt()),
                        TreeModel::data(index, IconIndexRole).toInt(),
                        TreeModel::data(index, IconDisabledRole).toBool());
    return TreeModel::data(index, role);
}

QVariant IconListModel::data(const QModelIndex& index, int role) const {
    // In the list only column 0 carries an icon; the detail columns stay text only.
    if (role == Qt::DecorationRole && index.isValid() && index.column() == 0)
        return NodeIcon(IconFamily(ListModel::data(index, IconFamilyRole).toInt()),
                        ListModel::data(index, IconIndexRole).toInt(),
                        ListModel::data(index, IconDisabledRole).toBool());
    return ListModel::data(index, role);
}

MainWindow::MainWindow(IServerConnector& connector, IOperatorUi& ui, QWidget* parent)
    : QMainWindow(parent), m_model(connector, ui) {
    setObjectName(QStringLiteral("TfmQVSetupDesktop"));
    setWindowTitle(QStringLiteral("QV Desktop"));
    // The help actions call the openHelp hook rather than showHelp, so the hook can be replaced.
    openHelp = [this](const QString& topic) { showHelp(topic); };

    m_treeModel = new IconTreeModel(m_model.tree(), this);
    m_listModel = new IconListModel(m_model.tree(), this);

    m_splitter = new QSplitter(this);
    // Tree pane.
    m_treePane = new QWidget(m_splitter);
    m_treePane->setObjectName(QStringLiteral("pnlTree"));
    auto* tl = new QVBoxLayout(m_treePane);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    m_appIcons = new QLabel(m_treePane);
    m_appIcons->setObjectName(QStringLiteral("lblApplications"));
    m_appIcons->setTextFormat(Qt::RichText);
    tl->addWidget(m_appIcons);
    m_tree = new QTreeView(m_treePane);
    m_tree->setObjectName(QStringLiteral("tvwSetup"));
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setModel(m_treeModel);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tl->addWidget(m_tree);
    // Right pane: the list, or the pages.
    m_right = new QStackedWidget(m_splitter);
    m_listPane = new QWidget(m_right);
    m_listPane->setObjectName(QStringLiteral("pnlList"));
    auto* ll = new QVBoxLayout(m_listPane);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(2);
    m_listHeader = new QLabel(m_listPane);
    m_listHeader->setObjectName(QStringLiteral("pnlListHeader"));
    QFont hf = m_listHeader->font();
    hf.setBold(true);
    hf.setPointSize(hf.pointSize() + 2);
    m_listHeader->setFont(hf);
    m_listHeader->setContentsMargins(6, 4, 6, 4);
    ll->addWidget(m_listHeader);
    m_listStack = new QStackedWidget(m_listPane);
    m_details = new QTreeView(m_listStack);
    m_details->setObjectName(QStringLiteral("lstvwSetup"));
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    m_details->setModel(m_listModel);
    m_details->header()->setSectionsClickable(true);
    m_details->header()->setSortIndicatorShown(false);
    m_details->setContextMenuPolicy(Qt::CustomContextMenu);
    m_icons = new QListView(m_listStack);
    m_icons->setModel(m_listModel);
    m_icons->setContextMenuPolicy(Qt::CustomContextMenu);
    // The icon view is added first and the details view second. setViewStyle switches between them
    // by widget, not by index.
    m_listStack->addWidget(m_icons);
    m_listStack->addWidget(m_details);
    ll->addWidget(m_listStack);
    m_right->addWidget(m_listPane);
    m_pages = new QTabWidget(m_right);
    m_pages->setObjectName(QStringLiteral("PageCntrlSetups"));
    m_pageText = new QLabel(m_pages);
    m_pageText->setAlignment(Qt::AlignCenter);
    m_pageText->setWordWrap(true);
    m_pages->addTab(m_pageText, QString());
    m_right->addWidget(m_pages);
    m_splitter->addWidget(m_treePane);
    m_splitter->addWidget(m_right);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({240, 500});
    setCentralWidget(m_splitter);

    // Status bar: user and level, messages, totals and hints.
    const int widths[3] = {120, 230, 400};
    // Only panel 2 gets stretch factor 1 and takes the spare width. Each panel starts with the
    // model's text for its index.
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusSetupPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(widths[i]);
        m_panels[i]->setText(m_model.statusPanel(i));
        statusBar()->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    statusBar()->setObjectName(QStringLiteral("StatusSetup"));

    buildActions();
    buildMenus();
    // setViewStyle needs the view-style actions that buildMenus creates; style 3 shows the details
    // view.
    setViewStyle(3);

    // Tree changes reach the model through onTreeCurrentChanged, which ignores them while
    // m_syncing is set.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) { onTreeCurrentChanged(cur); });
    connect(m_details->header(), &QHeaderView::sectionClicked, this,
            [this](int col) { m_model.sortList(col); });
    auto rowClicked = [this](const QModelIndex& i) {
        // A click on an empty area gives an invalid index and is ignored.
        if (i.isValid())
            m_model.activateListRow(i.row());
    };
    connect(m_details, &QTreeView::clicked, this, rowClicked);
    connect(m_icons, &QListView::clicked, this, rowClicked);
    // The tree's menu passes fromList false, so no list row becomes current.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex i = m_tree->indexAt(p);
        if (i.isValid())
            m_tree->setCurrentIndex(i); // a right click selects like a click
        showContextMenu(m_tree->viewport()->mapToGlobal(p), false);
    });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_details),
                                 static_cast<QAbstractItemView*>(m_icons)})
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
            // v is captured by value, so each view maps the point through its own viewport.
            showContextMenu(v->viewport()->mapToGlobal(p), true);
        });

    connect(&m_model, &DesktopModel::captionChanged, this, &QWidget::setWindowTitle);
    connect(&m_model, &DesktopModel::statusChanged, this,
            [this](int i, const QString& t) { m_panels[i]->setText(t); });
    connect(&m_model, &DesktopModel::commandsChanged, this, &MainWindow::updateCommands);
    connect(&m_model, &DesktopModel::listShown, this, &MainWindow::showList);
    connect(&m_model, &DesktopModel::selectionSync, this, &MainWindow::syncSelection);
    // A node made current by the explorer itself (adding or removing items)
    // is shown selected at once, so that removing rows never leaves the view
    // on a row that goes; during a rebuild the model is being reset.
    connect(&m_model.tree(), &ExplorerTree::aboutToRebuild, this, [this] { m_rebuilding = true; });
    connect(&m_model.tree(), &ExplorerTree::rebuilt, this, [this] { m_rebuilding = false; });
    connect(&m_model.tree(), &ExplorerTree::currentNodeChanged, this, [this](ExplorerNode* node) {
        if (!m_rebuilding && node)
            syncSelection(node);
    });
    connect(&m_model, &DesktopModel::appIconsChanged, this, &MainWindow::updateAppIcons);
    connect(&m_model, &DesktopModel::loginCaptionChanged, this,
            [this](const QString& c) { action(Command::Login)->setText(c); });
    // The connection is queued, so the window closes after the model's signal handler has
    // returned, not inside it.
    connect(&m_model, &DesktopModel::closeRequested, this, &QWidget::close, Qt::QueuedConnection);
    connect(&m_model, &DesktopModel::idleWorkRequested, this, [this] {
        // The questions wait until the events in hand are done.
        QTimer::singleShot(0, &m_model, &DesktopModel::onIdle);
    });

    // The order matters: wireSettingsCommands connects to m_login, and wirePages uses m_users and
    // m_login, all of which wireLogin creates.
    wireLogin(ui);
    wireSettingsCommands(ui);
    wirePages(ui);

    // The design size is the smallest the window may become.
    resize(737 + 40, 638 + 60);
    setMinimumSize(size());
    updateCommands();
    updateAppIcons();
    // The list pane is shown first; a page replaces it only when PageArea reports a page shown.
    m_right->setCurrentWidget(m_listPane);
}

MainWindow::~MainWindow() {
    // Focus changes while the widgets go reach nothing of this window.
    disconnect(qApp, nullptr, this, nullptr);
    // The page goes before the desktop model it hooks into: widget, then model.
    if (m_area) {
        delete m_area->widget();
        delete m_area;
        m_area = nullptr;
    }
    // The host is deleted only after the page area, which was built on a reference to it.
    delete m_host;
    m_host = nullptr;
    // The views let go of the models before the tree goes.
    m_tree->setModel(nullptr);
    m_details->setModel(nullptr);
    m_icons->setModel(nullptr);
}

// Example: "Save changes|Save the changes of the current page" gives the tool tip "Save changes"
// and the rest as status tip; a hint without a bar becomes both. The action is stored in its
// command's slot, where action(c) finds it later.
QAction* MainWindow::makeAction(Command c, const QString& text, const QString& hint) {
    auto* a = new QAction(text, this);
    const qsizetype bar = hint.indexOf(u'|');
    a->setToolTip(bar < 0 ? hint : hint.left(bar));
    a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    m_actions[int(c)] = a;
    return a;
}

void MainWindow::buildActions() {
    QStyle* st = style();
    auto* connectA = makeAction(Command::Connect, QStringLiteral("&Connect"),
                                QStringLiteral("Connect to new QV Setup|Connect to local or remote QV Setup."));
    connectA->setObjectName(QStringLiteral("Connect1"));
    connectA->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    connect(connectA, &QAction::triggered, &m_model, &DesktopModel::connectCommand);
    // The Login action is connected in wireLogin, which creates the login model.
    auto* login = makeAction(Command::Login, QStringLiteral("&Login"), QStringLiteral("Log in or log off"));
    login->setObjectName(QStringLiteral("LoginUser"));
    auto* exitA = makeAction(Command::Exit, QStringLiteral("E&xit"), QStringLiteral("Exit Setup Desktop"));
    exitA->setObjectName(QStringLiteral("ExitApp"));
    connect(exitA, &QAction::triggered, &m_model, &DesktopModel::exitApp);
    auto* helpIdx = makeAction(Command::HelpIndex, QStringLiteral("QV Desktop &Help"),
                               QStringLiteral("Help for the current page"));
    helpIdx->setObjectName(QStringLiteral("HelpShowIndex1"));
    helpIdx->setShortcut(QKeySequence::HelpContents);
    // The help key works from any window of the application and opens the topic of whatever is
    // shown now.
    helpIdx->setShortcutContext(Qt::ApplicationShortcut);
    connect(helpIdx, &QAction::triggered, this, [this] { openHelp(m_model.currentHelpTopic()); });
    auto* helpContents = makeAction(Command::HelpContents, QStringLiteral("QV Desktop &Contents"),
                                    QStringLiteral("Contents of the help"));
    helpContents->setObjectName(QStringLiteral("HelpShowContents"));
    connect(helpContents, &QAction::triggered, this, [this] { openHelp(QStringLiteral("contents")); });
    auto* about = makeAction(Command::About, QStringLiteral("&About..."), QStringLiteral("About QV Desktop"));
    about->setObjectName(QStringLiteral("HelpAbout1"));
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog d(this);
        d.exec();
    });
    auto* refresh = makeAction(Command::Refresh, QStringLiteral("&Refresh"),
                               QStringLiteral("Refreshes the contents of the current page"));
    refresh->setObjectName(QStringLiteral("RefreshListView"));
    refresh->setShortcut(QKeySequence::Refresh);
    refresh->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    connect(refresh, &QAction::triggered, &m_model, &DesktopModel::refresh);
    auto* expand = makeAction(Command::ExpandTree, QStringLiteral("Expand Tree"), QStringLiteral("Expand every node"));
    connect(expand, &QAction::triggered, m_tree, &QTreeView::expandAll);
    auto* collapse = makeAction(Command::CollapseTree, QStringLiteral("Collapse Tree"), QStringLiteral("Collapse every node"));
    connect(collapse, &QAction::triggered, m_tree, &QTreeView::collapseAll);
    auto* explorer = makeAction(Command::ViewExplorer, QStringLiteral("&Setup Explorer"),
                                QStringLiteral("Show or hide the setup tree"));
    explorer->setObjectName(QStringLiteral("ViewSetupExplorer"));
    connect(explorer, &QAction::triggered, this, [this] {
        // Hiding the tree keeps its selection. Showing it again restores the focus and selects the
        // current node, which may have changed meanwhile.
        if (m_treePane->isVisible()) {
            m_treePane->hide();
        } else {
            m_treePane->show();
            m_tree->setFocus();
            syncSelection(m_model.tree().currentNode());
        }
    });
    // The four view-style actions are made checkable and connected in buildMenus.
    makeAction(Command::ViewLargeIcons, QStringLiteral("Lar&ge Icons"), QStringLiteral("Large icons"));
    makeAction(Command::ViewSmallIcons, QStringLiteral("S&mall Icons"), QStringLiteral("Small icons"));
    makeAction(Command::ViewList, QStringLiteral("&List"), QStringLiteral("List"));
    makeAction(Command::ViewDetails, QStringLiteral("&Details"), QStringLiteral("Details"));
    makeAction(Command::ShowForm, QStringLiteral("Show"), QStringLiteral("Show the selected item"));
    connect(action(Command::ShowForm), &QAction::triggered, &m_model, &DesktopModel::showForm);
    // Item commands on the current node (wired in wirePages).
    auto* addItem = makeAction(Command::AddItem, QStringLiteral("&New/Add"), QStringLiteral("Add a new item"));
    addItem->setObjectName(QStringLiteral("AddItem"));
    addItem->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    auto* deleteItem = makeAction(Command::DeleteItem, QStringLiteral("&Delete"), QStringLiteral("Delete the current item"));
    deleteItem->setObjectName(QStringLiteral("DeleteItem"));
    deleteItem->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    auto* addSensor = makeAction(Command::AddStationSensor, QStringLiteral("Add S&ensor"),
                                 QStringLiteral("Add a sensor to the station"));
    addSensor->setObjectName(QStringLiteral("AddStationSensor"));
    auto* saveItem = makeAction(Command::SaveItem, QStringLiteral("&Save Changes"),
                                QStringLiteral("Save changes|Save the changes of the current page"));
    saveItem->setObjectName(QStringLiteral("SaveItem"));
    saveItem->setShortcut(QKeySequence::Save);
    saveItem->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    auto* import = makeAction(Command::Import4710Setup, QStringLiteral("RTU Setup"),
                              QStringLiteral("Import a logger setup file"));
    import->setObjectName(QStringLiteral("Import4710Setup"));
    makeAction(Command::AddDecodeScheme, QStringLiteral("Add D&ecoding Scheme"), QStringLiteral("Add a decoding scheme"));
    makeAction(Command::AddLogbin2File, QStringLiteral("Add &Logbin2 Binary data file"),
               QStringLiteral("Add a binary data file"))
        ->setObjectName(QStringLiteral("AddLogbin2File"));
    makeAction(Command::AssignTemplate, QStringLiteral("&Assign Template"),
               QStringLiteral("Assign template values to a selected station/sensor"))
        ->setObjectName(QStringLiteral("AssignTemplate"));
    makeAction(Command::UnassignTemplate, QStringLiteral("&Unassign Template"),
               QStringLiteral("Unassign templates from a selected station/sensor"))
        ->setObjectName(QStringLiteral("UnassignTemplate"));
    makeAction(Command::MakeTemplate, QStringLiteral("&MakeTemplate"),
               QStringLiteral("Make the selected station/sensor a template"))
        ->setObjectName(QStringLiteral("MakeTemplate"));
    makeAction(Command::SaveDatabaseItem, QStringLiteral("Save Data&base Changes"), QStringLiteral("Save parameters to database"));
    makeAction(Command::CopyParams, QStringLiteral("Cop&y Params"), QStringLiteral("Copy current Setup parameters"))
        ->setObjectName(QStringLiteral("CopyParams"));
    makeAction(Command::PasteParams, QStringLiteral("Pas&te Params"), QStringLiteral("Paste copied Setup parameters"))
        ->setObjectName(QStringLiteral("PasteParams"));
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(action(Command::Connect));
    file->addAction(action(Command::Login));
    file->addSeparator();
    file->addAction(action(Command::Exit));
    // Edit: the clipboard of a single-line edit, and the page's parameters.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("miEdit"));
    // Actions made here are not stored in m_actions. updateCommands therefore leaves their enabled
    // state alone, and wireLogin does not count them as commands that keep a login alive.
    auto editAction = [this, edit](const char* name, const QString& text, const QString& hint) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        const qsizetype bar = hint.indexOf(u'|');
        a->setToolTip(bar < 0 ? hint : hint.left(bar));
        a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        edit->addAction(a);
        return a;
    };
    QAction* copyText = editAction("CopytoClipboard", QStringLiteral("&Copy"), QStringLiteral("Copy selected text to Clipboard"));
    QAction* pasteText = editAction("PastetoClipboard", QStringLiteral("&Paste"), QStringLiteral("Paste Clipboard contents"));
    // Copy and Paste act only when a QLineEdit has the focus; with any other widget focused they
    // do nothing.
    connect(copyText, &QAction::triggered, this, [] {
        if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            e->copy();
    });
    connect(pasteText, &QAction::triggered, this, [] {
        if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            e->paste();
    });
    edit->addAction(action(Command::CopyParams));
    edit->addAction(action(Command::PasteParams));
    QAction* restore = editAction("RestoreParams", QStringLiteral("&Restore Params"),
                                  QStringLiteral("Restore Setup parameters|Restore Setup parameters; This will undo changes after last Save"));
    connect(restore, &QAction::triggered, this, [this] {
        // Restore needs the page host. It runs through runQuietly, so the tree is synced again
        // afterwards.
        if (m_host)
            runQuietly([this] { m_host->restoreParams(); });
    });
    // The context menu reuses this list, so the same action objects appear there with the same
    // enabled state.
    m_editActions = {copyText, pasteText, action(Command::CopyParams), action(Command::PasteParams), restore};
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(action(Command::ViewExplorer));
    view->addSeparator();
    auto* popupViews = new QMenu(this);
    const Command styles[4] = {Command::ViewLargeIcons, Command::ViewSmallIcons, Command::ViewList,
                               Command::ViewDetails};
    // Each style gets two checkable actions. At m 0 it is the base action in the View menu, at m 1
    // a copy in the header's popup; both call setViewStyle with the style's tag.
    for (int tag = 0; tag < 4; ++tag) {
        QAction* base = action(styles[tag]);
        for (int m = 0; m < 2; ++m) {
            QAction* a = m == 0 ? base : new QAction(base->text(), this);
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, tag] { setViewStyle(tag); });
            (m == 0 ? view : popupViews)->addAction(a);
            m_viewActions[m][tag] = a;
        }
    }
    view->addSeparator();
    view->addAction(action(Command::Refresh));
    view->addAction(action(Command::ExpandTree));
    view->addAction(action(Command::CollapseTree));
    m_tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_tools->setObjectName(QStringLiteral("miTools"));
    m_tools->addAction(action(Command::AddItem));
    m_tools->addAction(action(Command::AddStationSensor));
    m_tools->addAction(action(Command::DeleteItem));
    m_tools->addAction(action(Command::SaveItem));
    m_tools->addAction(action(Command::AddLogbin2File));
    // Save All is not a Command. updateCommands enables it from the connection state and a running
    // save, not through commandEnabled.
    m_saveAllAction = m_tools->addAction(QStringLiteral("Save All to Database"));
    m_saveAllAction->setObjectName(QStringLiteral("SaveAllDatabaseItem"));
    m_saveAllAction->setStatusTip(QStringLiteral("Save all stations/sensors/pollgroups to database."));
    m_saveAllAction->setToolTip(m_saveAllAction->statusTip());
    m_tools->addSeparator();
    m_tools->addAction(action(Command::AssignTemplate));
    m_tools->addAction(action(Command::UnassignTemplate));
    m_tools->addAction(action(Command::MakeTemplate));
    m_tools->addSeparator();
    QMenu* import = m_tools->addMenu(QStringLiteral("&Import"));
    import->setObjectName(QStringLiteral("miImport"));
    import->addAction(action(Command::Import4710Setup));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(action(Command::HelpIndex));
    help->addAction(action(Command::HelpContents));
    help->addSeparator();
    help->addAction(action(Command::About));
    QToolBar* tb = addToolBar(QStringLiteral("Main"));
    tb->setObjectName(QStringLiteral("ToolBar"));
    tb->addAction(action(Command::Connect));
    tb->addAction(action(Command::Refresh));
    tb->addSeparator();
    tb->addAction(action(Command::AddItem));
    tb->addAction(action(Command::DeleteItem));
    tb->addAction(action(Command::SaveItem));
    // A right click on the details header opens the popup with the view-style copies.
    m_details->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_details->header(), &QWidget::customContextMenuRequested, this,
            [this, popupViews](const QPoint& p) { popupViews->exec(m_details->header()->mapToGlobal(p)); });
}

void MainWindow::setViewStyle(int style) {
    // Tags: 0 is large icons in a 96x64 grid, 1 small icons flowing left to right, 2 a list
    // flowing top to bottom, and 3 the details tree. Both copies of the chosen style's action are
    // checked, and all others are unchecked.
    m_viewStyle = style;
    for (int m = 0; m < 2; ++m)
        for (int tag = 0; tag < 4; ++tag)
            if (m_viewActions[m][tag])
                m_viewActions[m][tag]->setChecked(tag == style);
    // The details view returns early, so the icon view's settings stay as they were.
    if (style == 3) {
        m_listStack->setCurrentWidget(m_details);
        return;
    }
    m_listStack->setCurrentWidget(m_icons);
    if (style == 0) {
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setIconSize(QSize(32, 32));
        m_icons->setGridSize(QSize(96, 64));
    } else {
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setIconSize(QSize(16, 16));
        // An empty grid size lets each item take its own size in the list styles.
        m_icons->setGridSize(QSize());
        m_icons->setFlow(style == 1 ? QListView::LeftToRight : QListView::TopToBottom);
        m_icons->setWrapping(true);
    }
    // Adjust lays the items out again whenever the view is resized.
    m_icons->setResizeMode(QListView::Adjust);
}

void MainWindow::wireLogin(IOperatorUi& ui) {
    m_users = std::make_unique<UserStore>();
    m_login = new LoginModel(*m_users, ui, this);
    // askLogin is a hook; loginCommand does nothing when it is empty.
    askLogin = [this](QString& user, QString& password) {
        return LoginDialog::ask(this, user, password);
    };
    // The desktop model reads users through these hooks, so it needs no UserStore of its own.
    m_model.hooks().userNames = [this] { return m_users->userNames(); };
    m_model.hooks().userStoreProblem = [this] { return m_users->problem(); };
    m_model.hooks().userRows = [this] { return UserTreeRows(*m_users); };
    connect(action(Command::Login), &QAction::triggered, this, &MainWindow::loginCommand);
    // Any executed command keeps a login alive.
    for (QAction* a : m_actions)
        if (a)
            connect(a, &QAction::triggered, m_login, &LoginModel::commandExecuted);
    // The login model speaks to the server the desktop holds now.
    connect(&m_model, &DesktopModel::commandsChanged, this,
            [this] { m_login->setServer(m_model.server(), m_model.clientId()); });
    connect(m_login, &LoginModel::changed, this, [this] {
        // The flag tells the loginCaptionChanged handler below that the change comes from the
        // login model itself, so the change is not synced back into it.
        m_applyingLogin = true;
        m_model.applyLocalLogin(m_login->currentUser(), m_login->currentAccessCode(),
                                m_login->rights(), m_login->loggedIn());
        m_applyingLogin = false;
    });
    // An automatic log-off writes its notice into the message panel.
    connect(m_login, &LoginModel::autoLoggedOff, this,
            [this](const QString& notice) { m_panels[1]->setText(notice); });
    // A login adopted from the server (at connect or from another desktop).
    connect(&m_model, &DesktopModel::loginCaptionChanged, this, [this] {
        // A login adopted from the server has no password here, so sync gets an empty one.
        if (!m_applyingLogin)
            m_login->sync(m_model.currentUser(), QString(), m_model.accessRights(),
                          m_model.loggedIn());
    });
}

QAction* MainWindow::settingsAction(const QString& caption) const {
    // Looks an action up by its caption: the first match wins, and an unknown caption gives null.
    for (QAction* a : m_settingsActions)
        if (a->text() == caption)
            return a;
    return nullptr;
}

void MainWindow::wireSettingsCommands(IOperatorUi& ui) {
    m_settings = std::make_unique<SettingsCommands>(ui);
    QMenu* file = nullptr;
    // The File menu is found by its text "&File". Without it, the actions are still made and
    // listed, but they appear in no menu.
    for (QAction* top : menuBar()->actions())
        if (top->menu() && top->text() == u"&File")
            file = top->menu();
    // The list is taken before any insertion, so the Exit test does not see the new actions.
    const QList<QAction*> before = file ? file->actions() : QList<QAction*>();
    QAction* exitA = action(Command::Exit);
    auto add = [&](SettingsCommand c, const QString& name, auto run) {
        const SettingsCommandText t = SettingsCommandTexts(c);
        auto* a = new QAction(t.caption, this);
        a->setObjectName(name);
        const qsizetype bar = t.hint.indexOf(u'|');
        a->setToolTip(bar < 0 ? t.hint : t.hint.left(bar));
        a->setStatusTip(bar < 0 ? t.hint : t.hint.mid(bar + 1));
        connect(a, &QAction::triggered, this, [this, run] {
            // Each run first points the settings commands at the server the desktop holds now,
            // since a connect may have replaced it.
            m_settings->setServer(m_model.server(), m_model.clientId());
            run();
        });
        connect(a, &QAction::triggered, m_login, &LoginModel::commandExecuted);
        // Inserting each new action before Exit keeps the call order: New, Open, Save, Startup,
        // Shutdown and ResetAll, then Exit. Without Exit, insertAction with null appends them.
        if (file)
            file->insertAction(before.contains(exitA) ? exitA : nullptr, a);
        m_settingsActions << a;
    };
    add(SettingsCommand::New, QStringLiteral("miNew"), [this] { m_settings->newSettings(); });
    add(SettingsCommand::Open, QStringLiteral("miOpen"), [this] { m_settings->openSettings(); });
    add(SettingsCommand::Save, QStringLiteral("SaveIniFile"), [this] { m_settings->saveSettings(); });
    add(SettingsCommand::Startup, QStringLiteral("Startup"), [this] { m_settings->startup(); });
    add(SettingsCommand::Shutdown, QStringLiteral("Shutdown"), [this] { m_settings->shutdown(); });
    add(SettingsCommand::ReInitialize, QStringLiteral("ResetAll"), [this] {
        bool ports = false;
        // The save callback uses the model's saveItem hook and counts as a success when no hook is
        // set. The second callback clears the modified flag.
        m_settings->reInitialize(
            m_model.modified(), [this] { return m_model.hooks().saveItem ? m_model.hooks().saveItem() : true; },
            [this] { m_model.setModified(false); }, &ports);
    });
    if (file && before.contains(exitA))
        file->insertSeparator(exitA);
    // They follow the rights like every other working command.
    auto follow = [this] {
        // The settings commands are enabled exactly when Refresh is, and they follow it on every
        // commandsChanged.
        const bool on = m_model.commandEnabled(Command::Refresh);
        for (QAction* a : m_settingsActions)
            a->setEnabled(on);
    };
    connect(&m_model, &DesktopModel::commandsChanged, this, follow);
    follow();
}

void MainWindow::loginCommand() {
    // The server is set first, so the log-off or the login goes to the current connection.
    m_login->setServer(m_model.server(), m_model.clientId());
    // The command toggles: a login reported by either the login model or the desktop model means
    // log off.
    if (m_login->loggedIn() || m_model.loggedIn()) {
        m_login->logOff();
        return;
    }
    // Without any users there is nothing to log in to, so no dialog is shown.
    if (!m_users->hasUsers())
        return;
    QString user = m_model.currentUser();
    QString password;
    // The dialog starts with the current user's name; a cancelled dialog changes nothing.
    if (!askLogin || !askLogin(user, password))
        return;
    m_login->login(user, password);
}

void MainWindow::start() {
    // formCreate runs after construction, so the signals it emits reach the connections made
    // there. The command states are refreshed after it.
    m_model.formCreate();
    updateCommands();
}

void MainWindow::raiseWindow() {
    // showNormal first brings a minimised window back; show, raise and activateWindow then bring
    // it to the front.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

bool MainWindow::listPaneShown() const {
    return m_right->currentWidget() == m_listPane;
}

void MainWindow::onTreeCurrentChanged(const QModelIndex& current) {
    // A change caused by syncSelection, or made during runQuietly, is not sent back to the model.
    if (m_syncing)
        return;
    ExplorerNode* node = TreeModel::nodeOf(current);
    // An index without a node, such as an invalid one, is ignored.
    if (!node)
        return;
    m_model.selectNode(node);
}

void MainWindow::syncSelection(ExplorerNode* node) {
    // The previous value is restored rather than cleared, so a call inside runQuietly keeps the
    // outer guard on.
    const bool was = m_syncing;
    m_syncing = true;
    const QModelIndex i = m_treeModel->indexOf(node);
    if (i.isValid()) {
        m_tree->setCurrentIndex(i);
        m_tree->scrollTo(i);
    } else {
        // A node with no row in the tree clears the selection instead of leaving an old row
        // selected.
        m_tree->clearSelection();
    }
    m_syncing = was;
}

void MainWindow::showList(const QString& header) {
    m_listHeader->setText(header);
    const auto& cols = m_model.tree().list().columns;
    // The column widths come from the explorer's list each time it is shown, so each list gets its
    // own widths.
    for (int c = 0; c < cols.size(); ++c)
        m_details->setColumnWidth(c, cols[c].width);
    m_right->setCurrentWidget(m_listPane);
}

void MainWindow::wirePages(IOperatorUi& ui) {
    // The data store groups go with the desktop from before its start.
    m_stores = std::make_unique<DesktopStores>(m_model);
    // The host gets the operator seam here and the dialogs below as hooks.
    m_host = new PageHost(m_model, ui, this);
    m_host->setUsers(m_users.get(), m_login);
    m_host->askName = [this](const QString& caption, const QString& label, QString& text) {
        return NewItemDialog::ask(caption, label, text, this);
    };
    m_host->confirmDelete = [this](const QString& caption, const QString& text, bool& askAgain) {
        return AskDialog::ask(caption, text, askAgain, this);
    };
    m_host->askComType = [this, &ui](bool newPort, QString& type) {
        return NewComDialog::ask(newPort, type, m_model.setups().general, ui, this);
    };
    m_host->askTemplate = [this, &ui](QString& templ) {
        // The template lists as the server holds them now.
        TGeneralSetup general = m_model.setups().general;
        if (IQVSetupCom* server = m_model.server()) {
            for (auto [key, field] : {std::pair{"General,DefaultStations", &TGeneralSetup::DefaultStations},
                                      std::pair{"General,DefaultSensors", &TGeneralSetup::DefaultSensors}}) {
                const Result<QString> v = server->GetValue(QLatin1String(key));
                if (v.ok())
                    general.*field = *v == QLatin1String("ERROR") ? QString() : *v;
            }
        }
        return AssignTemplateDialog::ask(general, templ, ui, this);
    };
    // PageArea shows pages in m_pages and m_pageText and reports when a page is shown or closed,
    // which switches the right pane.
    m_area = new PageArea(*m_host, m_pages, m_pageText, this);
    connect(m_area, &PageArea::shown, this, &MainWindow::showPage);
    connect(m_area, &PageArea::closed, this, &MainWindow::pageClosed);
    connect(m_host, &PageHost::pageOpened, this, &MainWindow::updateCommands);
    connect(m_host, &PageHost::pageClosed, this, &MainWindow::updateCommands);

    // Delete on a sensor removes its decoding scheme only while the decoding
    // group has the focus; a click into the tree or the list means the sensor.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only a focus move into the tree, the details view or the icon view clears the sensor
        // page's decoding focus; any other widget leaves it unchanged.
        if (m_host && now && (now == m_tree || now == m_details || now == m_icons))
            if (SensorPage* s = m_host->sensorPage())
                s->setDecodingFocused(false);
    });

    connect(action(Command::AddItem), &QAction::triggered, this, [this] {
        // Item commands run through runQuietly, so rows that vanish during the command do not move
        // the selection.
        runQuietly([this] { m_host->addItem(); });
    });
    connect(action(Command::AddStationSensor), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->addStationSensor(); });
    });
    connect(action(Command::DeleteItem), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->deleteItem(); });
    });
    connect(action(Command::CopyParams), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->copyParams(); });
    });
    connect(action(Command::PasteParams), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->pasteParams(); });
    });
    connect(action(Command::MakeTemplate), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->makeTemplate(); });
    });
    connect(action(Command::AssignTemplate), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->assignTemplate(); });
    });
    connect(action(Command::UnassignTemplate), &QAction::triggered, this, [this] {
        runQuietly([this] { m_host->unassignTemplate(); });
    });
    auto save = [this] { runQuietly([this] { m_host->saveCommand(); }); };
    connect(action(Command::SaveItem), &QAction::triggered, this, save);
    // Saving the shown item already sends it to every data store group.
    connect(action(Command::SaveDatabaseItem), &QAction::triggered, this, save);
    connect(action(Command::AddLogbin2File), &QAction::triggered, this, [this] {
        runQuietly([this] {
            if (DataStorePage* d = m_host->dataStorePage()) {
                // Rebuilds are held while the file is added and released afterwards, so the tree
                // is not rebuilt in the middle of the change.
                m_model.holdRebuild();
                d->AddLogbin2File();
                m_model.releaseRebuild();
            }
        });
    });
    m_saveAll = new SaveAllCommand(m_model, ui, this);
    connect(m_saveAllAction, &QAction::triggered, this, [this] {
        // Unsaved changes are saved first. A failed save or a refused start ends the command
        // without a progress box.
        if (m_model.modified() && !m_host->save())
            return;
        if (!m_saveAll->start())
            return;
        // The window stays live; the progress box keeps the operator's other
        // commands waiting until the run is done.
        auto* box = new QProgressDialog(QStringLiteral("Saving all stations and sensors into the data stores..."),
                                        QStringLiteral("Cancel"), 0, 0, this);
        box->setObjectName(QStringLiteral("SaveAllProgress"));
        box->setWindowModality(Qt::WindowModal);
        // With a range of 0 to 0 the box shows a busy bar until the first report. A minimum
        // duration of 0 shows it at once, and turning off auto close and auto reset keeps it up
        // when the value reaches the maximum.
        box->setMinimumDuration(0);
        box->setAutoClose(false);
        box->setAutoReset(false);
        connect(box, &QProgressDialog::canceled, m_saveAll, &SaveAllCommand::cancel);
        connect(m_saveAll, &SaveAllCommand::progressed, box, [box](const SaveAllProgress& p) {
            // The maximum is at least 1 and the value is clamped to it: total 0 with done 0 shows
            // 0 of 1, and done 7 with total 5 shows 5 of 5.
            box->setMaximum(std::max(1, p.total));
            box->setValue(std::min(p.done, std::max(1, p.total)));
            box->setLabelText(p.status);
        });
        connect(m_saveAll, &SaveAllCommand::finished, box, [box] {
            // The box goes only when the run reports finished; deleteLater lets the signal return
            // first.
            box->hide();
            box->deleteLater();
        });
        box->show();
    });
    connect(action(Command::AddDecodeScheme), &QAction::triggered, this, [this] {
        // Add Decoding Scheme does nothing unless a sensor page is shown.
        if (SensorPage* s = m_host->sensorPage())
            s->AddDecodeScheme();
    });
    connect(action(Command::Import4710Setup), &QAction::triggered, this, [this, &ui] {
        runQuietly([this, &ui] {
            // The import's dialogs run their own event loops: the server's
            // events wait until it is done.
            m_model.holdRebuild();
            const bool imported = RunImport4710Setup(m_model, ui, m_stores->importBroadcast(), this);
            m_model.releaseRebuild();
            // The refresh runs after releaseRebuild and re-reads the tree from the server with the
            // imported station in it.
            if (imported)
                m_model.refresh();
        });
    });
}

void MainWindow::runQuietly(const std::function<void()>& command) {
    // The tree view follows the explorer's current node once the command is
    // done; rows it loses meanwhile must not move the selection by themselves.
    const bool was = m_syncing;
    m_syncing = true;
    command();
    // The flag is restored before afterItemCommand, so the final sync sets its own guard.
    m_syncing = was;
    afterItemCommand();
}

void MainWindow::afterItemCommand() {
    // The view follows the current node the command left behind, and then the command states are
    // computed again.
    syncSelection(m_model.tree().currentNode());
    updateCommands();
}

void MainWindow::showPage() {
    m_right->setCurrentWidget(m_pages);
}

void MainWindow::pageClosed() {
    // Pages and the list share the right stack; closing a page goes back to the list.
    m_right->setCurrentWidget(m_listPane);
}

void MainWindow::updateCommands() {
    // First every command follows the model; the lines below then narrow some of them by what is
    // shown.
    for (int i = 0; i < int(Command::Count_); ++i)
        if (m_actions[i])
            m_actions[i]->setEnabled(m_model.commandEnabled(Command(i)));
    // A save needs a page that has something to save.
    const bool pageShown = m_host && (m_host->page() || m_host->usersPage());
    if (action(Command::SaveItem))
        action(Command::SaveItem)->setEnabled(m_model.commandEnabled(Command::SaveItem) && pageShown);
    // Both saves stay off unless a page or the users page is shown.
    action(Command::SaveDatabaseItem)->setEnabled(m_model.commandEnabled(Command::SaveDatabaseItem) &&
                                                  pageShown);
    // A decoding scheme is added to a sensor that has a decoding source.
    const bool sensorPage = m_host && m_host->sensorPage() &&
                            !KeyEquals(m_host->sensorPage()->source(), "NONE");
    action(Command::AddDecodeScheme)->setEnabled(m_model.commandEnabled(Command::AddDecodeScheme) &&
                                                 sensorPage);
    // Data files are added on a binary-file group's page.
    DataStorePage* store = m_host ? m_host->dataStorePage() : nullptr;
    // Add Logbin2 Binary data file also needs a writable page whose cbxDataStoreType is at index
    // 1.
    action(Command::AddLogbin2File)->setEnabled(store && !m_host->readOnly() &&
                                                store->currentIndex(QStringLiteral("cbxDataStoreType")) == 1);
    if (m_saveAllAction)
        m_saveAllAction->setEnabled(m_model.connected() && !(m_saveAll && m_saveAll->busy()));
    // Copy and Paste Params act on the station, sensor, port and poll group pages.
    const bool copyable = m_host && m_host->paramsCopyable();
    for (Command c : {Command::CopyParams, Command::PasteParams})
        action(c)->setEnabled(m_model.commandEnabled(c) && copyable);
    // Both copies of the view-style actions follow the ViewDetails command.
    for (int m = 0; m < 2; ++m)
        for (int tag = 0; tag < 4; ++tag)
            if (m_viewActions[m][tag])
                m_viewActions[m][tag]->setEnabled(m_model.commandEnabled(Command::ViewDetails));
}

void MainWindow::updateAppIcons() {
    // Example: RTU and Mux in use give "In use: RTU · Mux"; nothing in use gives "Setup".
    const AppIcons a = m_model.appIcons();
    QStringList parts;
    if (a.rtu)
        parts << QStringLiteral("RTU");
    if (a.decoder)
        parts << QStringLiteral("Decode");
    if (a.mux)
        parts << QStringLiteral("Mux");
    if (a.dds)
        parts << QStringLiteral("DDS");
    if (a.dataStorage)
        parts << QStringLiteral("Storage");
    m_appIcons->setText(parts.isEmpty() ? QStringLiteral("<small>Setup</small>")
                                        : QStringLiteral("<small>In use: %1</small>").arg(parts.join(QStringLiteral(" · "))));
}

void MainWindow::showContextMenu(const QPoint& globalPos, bool fromList) {
    // A list menu counts as opened on a row only when either list view has a selection; the tree's
    // menu never does.
    const bool listSel = fromList && (m_details->selectionModel()->hasSelection() ||
                                      m_icons->selectionModel()->hasSelection());
    ExplorerNode* listed = nullptr; // the list's own node, while a row's item is current
    ExplorerNode* rowItem = nullptr;
    // The row's item becomes current only while no page is shown.
    if (listSel && m_model.shownPage() == PageKind::None) {
        // The selected row's item becomes current: the menu's commands act on it.
        QAbstractItemView* view = m_listStack->currentWidget() == m_details
                                      ? static_cast<QAbstractItemView*>(m_details)
                                      : static_cast<QAbstractItemView*>(m_icons);
        const QModelIndex row = view->currentIndex();
        ExplorerTree& tree = m_model.tree();
        ExplorerNode* cur = tree.currentNode();
        if (row.isValid() && cur) {
            // The row is matched by its column-0 caption among the current node's children. When
            // no child matches, the list model's node for that row is used.
            const QString caption = m_listModel->index(row.row(), 0).data().toString();
            ExplorerNode* target = ExplorerTree::childByCaption(cur, caption);
            if (!target)
                target = m_listModel->nodeAt(row.row());
            // Nothing changes if the row's item is already current. Otherwise the list's node is
            // kept in listed, so it can be restored after the menu.
            if (target && target != cur) {
                listed = cur;
                rowItem = target;
                tree.setCurrentNode(target);
            }
        }
    }
    // The visibility decides which item commands enter the menu; their enabled states stay as
    // updateCommands set them.
    const ActionVisibility v = m_model.actionVisibility(listSel);
    QMenu menu(this);
    auto add = [&](Command c, bool shown) {
        if (shown)
            menu.addAction(action(c));
    };
    add(Command::AddItem, v.add);
    add(Command::DeleteItem, v.del);
    add(Command::AddStationSensor, v.addSensor);
    add(Command::AddDecodeScheme, v.decode);
    add(Command::AddLogbin2File, v.binaryFile);
    add(Command::AssignTemplate, v.templates);
    add(Command::UnassignTemplate, v.templates);
    add(Command::MakeTemplate, v.templates);
    add(Command::SaveDatabaseItem, v.database);
    add(Command::SaveItem, m_host && (m_host->page() || m_host->usersPage()));
    // The separator is added only when some item command is shown, so the menu never starts with
    // one.
    if (!menu.isEmpty())
        menu.addSeparator();
    // The same actions as the Edit menu's, enabled alike.
    menu.addActions(m_editActions);
    menu.addSeparator();
    menu.addAction(action(Command::Refresh));
    menu.addAction(action(Command::ExpandTree));
    menu.addAction(action(Command::CollapseTree));
    // The menu runs its own event loop: the server's events wait for it, so
    // that no reload rebuilds the tree under the menu's command.
    m_model.holdRebuild();
    menu.exec(globalPos);
    // Nothing was done to the row's item: the list's node is current again,
    // so that a click on the item opens it.
    if (rowItem && m_model.tree().currentNode() == rowItem && m_model.shownPage() == PageKind::None)
        m_model.tree().setCurrentNode(listed);
    m_model.releaseRebuild();
}

void MainWindow::showHelp(const QString& topic) {
    // The viewer is not modal and deletes itself when closed, so several viewers can be open at
    // once.
    auto* d = new QDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("HelpViewer"));
    d->setWindowTitle(QStringLiteral("QV Desktop Help"));
    auto* l = new QVBoxLayout(d);
    auto* b = new QTextBrowser(d);
    // The topic becomes the fragment of the bundled help page; "contents", for example, goes to
    // the anchor of that name.
    b->setSource(QUrl(QStringLiteral("qrc:/help/qvdesktop.html#") + topic));
    l->addWidget(b);
    d->resize(640, 520);
    d->show();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // Closing while Save All runs cancels the run and waits up to 60000 ms, 60 seconds, before
    // asking the model.
    if (m_saveAll && m_saveAll->busy()) {
        // The run ends between two stations before the window goes.
        m_saveAll->cancel();
        m_saveAll->wait(60000);
    }
    // closeQuery decides; a false answer keeps the window open.
    if (m_model.closeQuery())
        e->accept();
    else
        e->ignore();
}

bool MainWindow::event(QEvent* e) {
    // Status tips from actions and widgets arrive here. Returning true stops QMainWindow from
    // showing them in its own status message.
    if (e->type() == QEvent::StatusTip) {
        // The long part of a hint goes to panel 2; an empty hint gives the totals back.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        m_panels[2]->setText(tip.isEmpty() ? m_model.statusPanel(2) : tip);
        return true;
    }
    return QMainWindow::event(e);
}

} // namespace qv
