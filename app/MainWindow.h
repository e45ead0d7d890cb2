#pragma once
// The main window: the setup tree, the list or page pane, the status bar and
// the commands. Every rule lives in DesktopModel; the window binds to it.

#include "explorer/DesktopModel.h"
#include "explorer/ExplorerModels.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QListView;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTreeView;

namespace qv {

class SaveAllCommand;

class DesktopStores;
class LoginModel;
class PageArea;
class PageHost;
class SettingsCommands;
class UserStore;

// The tree and list models with their icons.
class IconTreeModel : public TreeModel {
public:
    using TreeModel::TreeModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

class IconListModel : public ListModel {
public:
    using ListModel::ListModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(IServerConnector& connector, IOperatorUi& ui, QWidget* parent = nullptr);
    ~MainWindow() override;

    DesktopModel& model() { return m_model; }
    // Window creation's connection step (runs before the window is shown).
    void start();
    // Brings the window to the front (a second start asked for it).
    void raiseWindow();

    // Opens the help at a topic; replaceable (tests).
    std::function<void(const QString& topic)> openHelp;
    // Asks for the user name and password ("Database Login"); false when
    // cancelled. Replaceable (tests).
    std::function<bool(QString& user, QString& password)> askLogin;
    LoginModel& login() { return *m_login; }
    UserStore& users() { return *m_users; }
    // The File menu's settings and system control commands, by caption
    // ("&New Settings...", ..., "Re&Initialize Params").
    QAction* settingsAction(const QString& caption) const;

    QTreeView* treeView() const { return m_tree; }
    QTreeView* listView() const { return m_details; }
    QListView* iconView() const { return m_icons; }
    QLabel* statusPanel(int i) const { return m_panels[i]; }
    QLabel* listHeader() const { return m_listHeader; }
    QTabWidget* pages() const { return m_pages; }
    // The page on show (its model) and its widgets.
    PageHost& pageHost() { return *m_host; }
    PageArea& pageArea() { return *m_area; }
    DesktopStores& stores() { return *m_stores; }
    SaveAllCommand& saveAll() { return *m_saveAll; }
    QAction* action(Command c) const { return m_actions[int(c)]; }
    bool listPaneShown() const;
    int viewStyle() const { return m_viewStyle; }
    void setViewStyle(int style);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    void buildActions();
    void buildMenus();
    QAction* makeAction(Command c, const QString& text, const QString& hint);
    void onTreeCurrentChanged(const QModelIndex& current);
    void syncSelection(ExplorerNode* node);
    void showList(const QString& header);
    void showPage();
    void pageClosed();
    void wirePages(IOperatorUi& ui);
    void afterItemCommand();
    void runQuietly(const std::function<void()>& command);
    void updateCommands();
    void updateAppIcons();
    void showContextMenu(const QPoint& globalPos, bool fromList);
    void showHelp(const QString& topic);
    void wireLogin(IOperatorUi& ui);
    void wireSettingsCommands(IOperatorUi& ui);
    void loginCommand();

    DesktopModel m_model;
    IconTreeModel* m_treeModel;
    IconListModel* m_listModel;
    QSplitter* m_splitter;
    QWidget* m_treePane;
    QLabel* m_appIcons;
    QTreeView* m_tree;
    QStackedWidget* m_right;
    QWidget* m_listPane;
    QLabel* m_listHeader;
    QStackedWidget* m_listStack;
    QTreeView* m_details;
    QListView* m_icons;
    QTabWidget* m_pages;
    QLabel* m_pageText;
    QLabel* m_panels[3];
    QAction* m_actions[int(Command::Count_)] = {};
    QAction* m_viewActions[2][4] = {};
    int m_viewStyle = 3;
    bool m_syncing = false;
    bool m_rebuilding = false;
    std::unique_ptr<UserStore> m_users;
    std::unique_ptr<SettingsCommands> m_settings;
    QList<QAction*> m_settingsActions;
    LoginModel* m_login = nullptr;
    bool m_applyingLogin = false;
    std::unique_ptr<DesktopStores> m_stores;
    PageHost* m_host = nullptr;
    PageArea* m_area = nullptr;
    QMenu* m_tools = nullptr;
    SaveAllCommand* m_saveAll = nullptr;
    QAction* m_saveAllAction = nullptr;
    // Copy and Paste of an edit's text, Copy, Paste and Restore Params: the
    // Edit menu's actions, in the context menu too.
    QList<QAction*> m_editActions;
};

// The icon of a node picture (the same for the tree and the list).
QIcon NodeIcon(IconFamily family, int index, bool disabled);

} // namespace qv
