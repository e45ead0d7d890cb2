/*
 * Lays out the poll group page on a single inner page. Ordinary fields become form rows. The two
 * station lists, the list buttons and the total label go into a three-column strip instead: all
 * stations on the left, buttons in the middle, the group's stations on the right. The lists and
 * buttons are bound here to the model's station commands; every other control uses the shared
 * binding. After the shared redraw of either list, the model's selection is written back into that
 * list. m_selecting marks that write so it does not echo back to the model as an operator
 * selection.
 */
#include "app/PollGroupPageWidget.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The arrow captions on the add and remove buttons point from the all-stations column on the left
// to the group column on the right, matching the order build() lays out.
constexpr CaptionEntry kCaptions[] = {
    {u"lblPoll", u"Poll Group:"},
    {u"lbxPollStations", u"Stations in Group:"},
    {u"lbxAllStations", u"All Stations:"},
    {u"chkPollEnable", u"Enabled"},
    {u"edtPollDescription", u"Description:"},
    {u"edtClients", u"Clients:"},
    {u"edtOwner", u"Owner:"},
    {u"cbxControl", u"Control Command:"},
    {u"chkControl", u"Send Control Command Only"},
    {u"valedtBase", u"Base Time:"},
    {u"valedtInterval", u"Interval:"},
    {u"valedtLimit", u"Date Poll Limit:"},
    {u"cbxTimeSync", u"Time Sync:"},
    {u"cbxTimeSyncPort", u"Time Sync Port:"},
    {u"radPollType", u"Poll Type:"},
    {u"chkBypassAutoOrder", u"Bypass Automatic Polling Order"},
    {u"CkBox_PGResetRTbl", u"Reset Routing Table"},
    {u"lblTotal", u"Total:"},
    {u"BitBtnUp", u"Up"},
    {u"BitBtnDown", u"Down"},
    {u"BitBtnAdd", u">"},
    {u"BitBtnDelete", u"<"},
    {u"BitBtnAddAll", u">>"},
    {u"BitBtnDeleteAll", u"<<"},
};

// The two list field names, compared in build(), in bind() and in the fieldChanged handler.
const QString kAll = QStringLiteral("lbxAllStations");
const QString kGroup = QStringLiteral("lbxPollStations");

} // namespace

PollGroupPageWidget::PollGroupPageWidget(PollGroupPage* model, QWidget* parent)
    : PageWidget(model, kCaptions, parent), m_model(model) {
    setObjectName(QStringLiteral("tbsPolling"));
    build();
    refreshAll();
    // Runs after the shared redraw: the lists keep every selected row.
    connect(m_model, &PageModel::fieldChanged, this, [this](const QString& name) {
        // Only the two lists need this step; every other field is fully redrawn by the base class.
        if (name == kAll || name == kGroup)
            showSelection(name);
    });
}

PollGroupPageWidget::~PollGroupPageWidget() = default;

void PollGroupPageWidget::build() {
    const QList<QFormLayout*> forms = buildPages(1);
    QFormLayout* form = forms[0];
    // The strip lives in the form's own widget, so it scrolls with the rest of the page.
    auto* lists = new QWidget(form->parentWidget());
    auto* row = new QHBoxLayout(lists);
    auto* buttons = new QVBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    // Fields are placed in the model's order, so order within a column follows fieldNames. For
    // example, lblTotal lands under the group's list only if it comes after lbxPollStations.
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        if (name == kAll || name == kGroup) {
            QWidget* w = addControl(f, lists);
            QVBoxLayout* side = name == kAll ? left : right;
            // The lists sit outside the form and get no row caption, so their caption is added as
            // a label above them.
            side->addWidget(new QLabel(captionOf(name), lists));
            side->addWidget(w);
            continue;
        }
        // Any field whose name starts with BitBtn stacks in the middle column, in field order.
        if (name.startsWith(u"BitBtn")) {
            buttons->addWidget(addControl(f, lists));
            continue;
        }
        if (name == u"lblTotal") {
            QWidget* w = addControl(f, lists);
            right->addWidget(w);
            continue;
        }
        addRow(form, f, addControl(f, form->parentWidget()));
    }
    // The stretch pushes the buttons to the top of their column.
    buttons->addStretch();
    row->addLayout(left);
    row->addLayout(buttons);
    row->addLayout(right);
    // Added after the loop, the strip is always the last form row, wherever the lists appear in
    // field order.
    form->addRow(lists);
}

// The selection model does not promise row order, so rows are sorted. For example, selecting row 5
// and then ctrl-clicking row 2 can yield [5, 2], which becomes [2, 5].
QList<int> PollGroupPageWidget::selectedRows(QListWidget* list) const {
    QList<int> rows;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PollGroupPageWidget::showSelection(const QString& name) {
    auto* list = qobject_cast<QListWidget*>(control(name));
    if (!list)
        return;
    // The all-stations list shows the model's source selection; the group list shows the target
    // selection.
    const QList<int>& rows = name == kAll ? m_model->lists().sourceSelection() : m_model->lists().targetSelection();
    // While set, the itemSelectionChanged handler in bind() ignores the changes made below.
    m_selecting = true;
    QItemSelection sel;
    for (int r : rows) {
        const QModelIndex i = list->model()->index(r, 0);
        sel.select(i, i);
    }
    // ClearAndSelect unselects every row the model does not list; an empty row list clears the
    // list's selection.
    list->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    m_selecting = false;
}

void PollGroupPageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Extended selection lets shift and ctrl pick several stations, all sent to the model
        // together.
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        connect(l, &QListWidget::itemSelectionChanged, this, [this, l, name] {
            // Redraws and showSelection() change the selection too; only the operator's changes
            // are sent.
            if (updating() || m_selecting)
                return;
            if (name == kAll)
                m_model->selectStations(selectedRows(l));
            else
                m_model->selectPollStations(selectedRows(l));
        });
        // A double click calls the same model commands as the > and < buttons.
        connect(l, &QListWidget::itemDoubleClicked, this, [this, name] {
            if (name == kAll)
                m_model->BitBtnAddClick();
            else
                m_model->BitBtnDeleteClick();
        });
        // Lists never reach the shared binding: these two connections are all their traffic to the
        // model.
        return;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // The name is matched at click time; a BitBtn field outside this chain does nothing.
        connect(b, &QPushButton::clicked, this, [this, name] {
            if (name == u"BitBtnUp")
                m_model->BitBtnUpClick();
            else if (name == u"BitBtnDown")
                m_model->BitBtnDownClick();
            else if (name == u"BitBtnAdd")
                m_model->BitBtnAddClick();
            else if (name == u"BitBtnDelete")
                m_model->BitBtnDeleteClick();
            else if (name == u"BitBtnAddAll")
                m_model->BitBtnAddAllClick();
            else if (name == u"BitBtnDeleteAll")
                m_model->BitBtnDeleteAllClick();
        });
        return;
    }
    // Every other field gets the shared binding.
    PageWidget::bind(f, w);
}

} // namespace qv
