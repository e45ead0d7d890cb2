#pragma once
// "Connect...": start the setup server here, connect to a remote one picked
// in the network browser (or typed), or do nothing. The rules are
// TfrmConnectModel's (explorer/ConnectForm.h); this binds the widgets to it.

#include "explorer/ConnectForm.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class ConnectDialog : public QDialog {
public:
    // `provider`: where the browser finds servers (the UDP discovery with
    // the machine settings when null); `ui`: the message boxes (real ones
    // when null).
    explicit ConnectDialog(QWidget* parent = nullptr, std::shared_ptr<IServerBrowser> provider = nullptr,
                           IOperatorUi* ui = nullptr);
    ~ConnectDialog() override;

    ConnectChoice choice() const { return m_model->Choice(); }
    TfrmConnectModel& model() { return *m_model; }
    QListWidget* list() const { return m_list; }
    QTreeWidget* tree() const { return m_tree; }
    QLineEdit* hostEdit() const { return m_host; }
    QLabel* searching() const { return m_searching; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The tree item that shows `node` (null when none does).
    QTreeWidgetItem* itemOf(const NetNode* node) const;

private:
    void showTree();
    void syncEnabling();
    void onListClicked(int row);
    void onTreeCurrent(QTreeWidgetItem* item);
    void onOk();

    std::unique_ptr<IOperatorUi> m_ownUi;
    std::unique_ptr<TfrmConnectModel> m_model;
    QListWidget* m_list;
    QTreeWidget* m_tree;
    QLabel* m_searching;
    QLineEdit* m_host;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QHash<QTreeWidgetItem*, NetNode*> m_nodes;
    bool m_overrideCursor = false;
};

} // namespace qv
