/*
 * Builds the "Connect..." dialog's widgets and hands every decision to a TfrmConnectModel. A
 * missing operator UI or server provider is replaced with a default one owned by the dialog. The
 * model reports back through callbacks: a busy cursor, browser changes that rebuild the tree, and
 * a "filling" state that shows the search label. m_nodes maps each tree item to the browser node
 * it shows; it is rebuilt with the tree and read when the user moves in the tree. The destructor
 * drops the model before the widgets so that no callback reaches a deleted widget.
 */
#include "app/ConnectDialog.h"

#include "app/Dialogs.h"
#include "explorer/Messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

ConnectDialog::ConnectDialog(QWidget* parent, std::shared_ptr<IServerBrowser> provider, IOperatorUi* ui)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TfrmConnect"));
    setWindowTitle(QStringLiteral("Connect..."));
    setModal(true);
    // m_ownUi is declared before m_model, so a dialog-owned UI is destroyed after the model that
    // holds a reference to it.
    if (!ui) {
        m_ownUi = std::make_unique<WidgetOperatorUi>(this);
        ui = m_ownUi.get();
    }
    if (!provider)
        provider = std::make_shared<UdpServerBrowser>();
    m_model = std::make_unique<TfrmConnectModel>(std::move(provider), *ui);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(msg::Text(msg::Id::ConnectPrompt), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbxSelect"));
    m_list->addItems(TfrmConnectModel::Items());
    // Caps the list at about three rows plus frame and a small margin. Example: a 20-pixel row and
    // a 1-pixel frame give 20*3 + 2 + 4 = 66 pixels.
    m_list->setMaximumHeight(m_list->sizeHintForRow(0) * 3 + 2 * m_list->frameWidth() + 4);
    lay->addWidget(m_list);
    lay->addWidget(new QLabel(QStringLiteral("Select remote node:"), this));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("VSNetTreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setMinimumHeight(180);
    lay->addWidget(m_tree);
    m_searching = new QLabel(QStringLiteral("Looking for QV Setup servers on the network..."), this);
    m_searching->setObjectName(QStringLiteral("lblSearching"));
    m_searching->setVisible(false);
    lay->addWidget(m_searching);
    lay->addWidget(new QLabel(QStringLiteral("Or type the remote computer (host or host:port):"), this));
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("edtHost"));
    m_host->setPlaceholderText(QStringLiteral("hydro-server or hydro-server:47310"));
    lay->addWidget(m_host);
    auto* box = new QDialogButtonBox(this);
    m_ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_ok->setDefault(true);
    lay->addWidget(box);

    // Qt override cursors stack, so m_overrideCursor makes sure the wait cursor is pushed at most
    // once and popped only when it was pushed. Repeated calls with the same value change nothing.
    m_model->setBusyCursor = [this](bool on) {
        if (on && !m_overrideCursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!on && m_overrideCursor)
            QApplication::restoreOverrideCursor();
        m_overrideCursor = on;
    };
    TVSNetTreeView& browser = m_model->Browser();
    browser.onChanged = [this] { showTree(); };
    // While the browser is filling, the search label shows and the tree gets a busy cursor.
    browser.onFillingChanged = [this](bool filling) {
        m_searching->setVisible(filling);
        if (filling)
            m_tree->setCursor(Qt::BusyCursor);
        else
            m_tree->unsetCursor();
    };
    connect(m_ok, &QPushButton::clicked, this, &ConnectDialog::onOk);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_model->btnCancelClick();
        reject();
    });
    // A click (again) on an item, or a move to it with the keys.
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onListClicked(m_list->row(item)); });
    // A click that also changes the row reaches onListClicked twice, once from each signal.
    connect(m_list, &QListWidget::currentRowChanged, this, &ConnectDialog::onListClicked);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { onTreeCurrent(item); });
    // textEdited fires only on user typing, not on setText, so the host text filled in by
    // onTreeCurrent does not clear the tree selection. The blocker keeps clearing the tree from
    // calling onTreeCurrent.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->hostEdited(text);
        const QSignalBlocker block(m_tree);
        m_tree->clearSelection();
        m_tree->setCurrentItem(nullptr);
    });

    // The item handed in, then item 0 (as the form shows); selecting does
    // not count as a click, so the browser starts empty and enabled.
    {
        const QSignalBlocker block(m_list);
        m_list->setCurrentRow(m_model->ItemIndex());
        m_model->FormShow();
        // The row is read again after FormShow so the list shows the index the model holds at that
        // point.
        m_list->setCurrentRow(m_model->ItemIndex());
    }
    syncEnabling();
    // Size and centring are applied only when a primary screen exists; the size is frozen after
    // adjustSize.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        adjustSize();
        setFixedSize(size());
        move(s->availableGeometry().center() - rect().center());
    }
}

ConnectDialog::~ConnectDialog() {
    // Pops the wait cursor if the model left it on.
    if (m_overrideCursor)
        QApplication::restoreOverrideCursor();
    // The browser (and its worker) go before the widgets it reports to.
    m_model.reset();
}

// A linear search over the hash values; null when the node is not shown.
QTreeWidgetItem* ConnectDialog::itemOf(const NetNode* node) const {
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
        if (it.value() == node)
            return it.key();
    return nullptr;
}

// The tree and the host edit are enabled or disabled together, following the model's
// BrowserEnabled.
void ConnectDialog::syncEnabling() {
    const bool on = m_model->BrowserEnabled();
    m_tree->setEnabled(on);
    m_host->setEnabled(on);
}

void ConnectDialog::onListClicked(int row) {
    m_model->lbxSelectClick(row);
    syncEnabling();
    // Row 1 is the choice that uses the host field, so the focus moves there.
    if (row == 1)
        m_host->setFocus();
}

void ConnectDialog::showTree() {
    // Clearing the tree would otherwise emit currentItemChanged and clear the browser's selection
    // through onTreeCurrent. The tree's current item is not restored after the rebuild.
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    m_nodes.clear();
    // The icons are indexed by the node's ImageIndex, clamped to 0..2. Example: -1 shows the
    // network-drive icon and 5 shows the computer icon.
    const QIcon icons[] = {style()->standardIcon(QStyle::SP_DriveNetIcon),
                           style()->standardIcon(QStyle::SP_DirIcon),
                           style()->standardIcon(QStyle::SP_ComputerIcon)};
    // A std::function, so that the lambda can call itself on each child. Each level's items are
    // added in one batch.
    std::function<void(QTreeWidgetItem*, const NetNode&)> addChildren = [&](QTreeWidgetItem* into,
                                                                           const NetNode& node) {
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(node.Children.size()));
        for (const auto& c : node.Children) {
            auto* item = new QTreeWidgetItem(QStringList{c->Text});
            item->setIcon(0, icons[qBound(0, c->ImageIndex, 2)]);
            m_nodes.insert(item, c.get());
            addChildren(item, *c);
            items.append(item);
        }
        into->addChildren(items);
    };
    QList<QTreeWidgetItem*> roots;
    for (const auto& n : m_model->Browser().Items()) {
        auto* item = new QTreeWidgetItem(QStringList{n->Text});
        item->setIcon(0, icons[qBound(0, n->ImageIndex, 2)]);
        m_nodes.insert(item, n.get());
        addChildren(item, *n);
        roots.append(item);
    }
    m_tree->addTopLevelItems(roots);
    for (QTreeWidgetItem* r : roots) {
        // Expanded where the browser says so; the provider node always, so
        // that the groups show without a click.
        const NetNode* n = m_nodes.value(r);
        r->setExpanded(n->Expanded || n->ImageIndex == NetNode::Provider);
    }
}

void ConnectDialog::onTreeCurrent(QTreeWidgetItem* item) {
    // A null item, or one not in m_nodes, clears the browser's selection.
    NetNode* node = item ? m_nodes.value(item) : nullptr;
    m_model->Browser().setSelected(node);
    // A computer picked shows as the host too (not as typing: the selection stays).
    if (node && node->isComputer())
        m_host->setText(node->Text);
}

// The list turns red when the model flags it, and the colour is cleared otherwise. On a refusal
// with item 1 and nothing picked in the browser, the focus moves to the host edit.
void ConnectDialog::onOk() {
    const bool accepted = m_model->btnOKClick();
    m_list->setStyleSheet(m_model->ListRed() ? QStringLiteral("QListWidget { background: #ff8080; }")
                                             : QString());
    if (accepted) {
        accept();
        return;
    }
    if (m_model->ItemIndex() == 1 && !m_model->Browser().Selected())
        m_host->setFocus();
}

} // namespace qv
