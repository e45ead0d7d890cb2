/*
 * Builds the data store tab and binds it to a DataStorePage model. The layout follows the field
 * list: group fields become group boxes with their own forms, and the two sensor lists and their
 * BitBtn buttons share one three-column row. The list selections are mirrored both ways with the
 * model's source and target selections, and m_selecting keeps a mirrored selection from being sent
 * back. An application-wide focus watcher tells the model whether a control of the shown data file
 * has the focus.
 */
#include "app/DataStorePageWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// Caption text for each field, keyed by the model's field names; group boxes and the labels above
// the sensor lists use it too.
constexpr CaptionEntry kCaptions[] = {
    {u"lblDataStore", u"Data Store Group:"},
    {u"chkDataStoreEnable", u"Enable:"},
    {u"cbxDataStoreType", u"Data Storage Type:"},
    {u"edtDataLimit", u"Data Storage Limit (days):"},
    {u"sbtnArchive", u"Trim"},
    {u"chkInitRealTime", u"Store all Real time data (Current polls/Satellite Random messages):"},
    {u"chkInitTimeTag", u"Store all Time tag data (Date polls/Satellite Self-timed messages):"},
    {u"gbxBinary", u"LOGBIN2 Binary File Settings"},
    {u"edtBinaryPath", u"File Path:"},
    {u"cbxBinaryFile", u"Files:"},
    {u"edtFileDescription", u"Description:"},
    {u"valedtStartDate", u"Start Date:"},
    {u"edtEndDate", u"End Date:"},
    {u"valedtDataBaseTime", u"Base Time:"},
    {u"valedtDataInterval", u"Interval:"},
    {u"cbxAllStations", u"Available Stations:"},
    {u"lbxAllSensors", u"Available Sensors:"},
    {u"lbxStationSensors", u"Sensors in Binary file:"},
    {u"BitBtnUp", u"Up"},
    {u"BitBtnDown", u"Down"},
    {u"BitBtnAdd", u">"},
    {u"BitBtnDelete", u"<"},
    {u"BitBtnAddAll", u">>"},
    {u"BitBtnDeleteAll", u"<<"},
    {u"gbxFiles", u"ASCII/EXCEL/XML File Settings"},
    {u"edtASCIILogPath", u"File Path:"},
    {u"edtASCIILogfile", u"File Name:"},
    {u"chkStationPrefix", u"Station Prefix"},
    {u"chkStationSuffix", u"Station Suffix"},
    {u"gbxDatabase", u"Quorvane Database Settings"},
    {u"cbxQVDatabase", u"Data Source:"},
    {u"edtQVUsername", u"User Name:"},
    {u"edtQVPassword", u"Password:"},
    {u"chkDefaultDB", u"Default Database:"},
};

// Names of the available-sensor list (left) and the file-sensor list (right), used for layout,
// selection mirroring and double-click handling.
const QString kAll = QStringLiteral("lbxAllSensors");
const QString kFile = QStringLiteral("lbxStationSensors");

// The controls of the shown data file: Delete acts on the file while one
// of them has the focus.
bool IsDataFileControl(const QString& name) {
    // Exact, case-sensitive name matches only.
    static const QStringList names{QStringLiteral("cbxBinaryFile"),     QStringLiteral("edtFileDescription"),
                                   QStringLiteral("valedtStartDate"),   QStringLiteral("edtEndDate"),
                                   QStringLiteral("valedtDataBaseTime"), QStringLiteral("valedtDataInterval"),
                                   QStringLiteral("cbxAllStations"),    kAll,
                                   kFile};
    return names.contains(name);
}

} // namespace

DataStorePageWidget::DataStorePageWidget(DataStorePage* model, QWidget* parent)
    : PageWidget(model, kCaptions, parent), m_model(model) {
    setObjectName(QStringLiteral("tbsDataStore"));
    build();
    refreshAll();
    // When the model reports a change to either sensor list, its stored selection is applied to
    // that widget.
    connect(m_model, &PageModel::fieldChanged, this, [this](const QString& name) {
        if (name == kAll || name == kFile)
            showSelection(name);
    });
    // Focus moving to a widget outside this page is ignored, so the model keeps the last value it
    // was given.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !isAncestorOf(now))
            return;
        QWidget* w = now;
        // Walks up from the focused widget to the nearest ancestor registered as a control under
        // its own object name. For example, an inner child of a combo box maps to the combo.
        // Reaching the page itself means no control.
        while (w && w != this && control(w->objectName()) != w)
            w = w->parentWidget();
        m_model->setDataFileFocused(w && w != this && IsDataFileControl(w->objectName()));
    });
    // Adjustments made after build. A control that is missing or of another type is skipped.
    if (auto* pw = qobject_cast<QLineEdit*>(control(QStringLiteral("edtQVPassword"))))
        pw->setEchoMode(QLineEdit::Password);
    if (auto* end = qobject_cast<QLineEdit*>(control(QStringLiteral("edtEndDate"))))
        end->setReadOnly(true);
    if (QWidget* archive = control(QStringLiteral("sbtnArchive")))
        archive->setToolTip(QStringLiteral("Click to trim data storage based on Data Storage Limit."));
}

DataStorePageWidget::~DataStorePageWidget() = default;

// Only the start date is a date; any other name is treated as a duration.
ValidatedEdit::Kind DataStorePageWidget::validatedKind(const QString& name) const {
    if (name == u"valedtStartDate")
        return ValidatedEdit::Kind::Date;
    return ValidatedEdit::Kind::Duration;
}

void DataStorePageWidget::build() {
    const QList<QFormLayout*> forms = buildPages(1);
    QFormLayout* form = forms[0];
    QWidget* area = form->parentWidget();
    QHash<QString, QFormLayout*> groupForms;
    // Registers each group box as a control under its name and gives it its own form for its
    // member fields.
    auto groupBox = [&](const QString& name) {
        auto* box = new QGroupBox(captionOf(name), area);
        box->setObjectName(name);
        registerControl(name, box);
        groupForms.insert(name, new QFormLayout(box));
        form->addRow(box);
    };
    // The sensor lists with their buttons, inside the binary group.
    QWidget* lists = nullptr;
    QVBoxLayout *left = nullptr, *buttons = nullptr, *right = nullptr;
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        if (f.kind == FieldKind::Group) {
            groupBox(name);
            continue;
        }
        // A group must come before its members in fieldNames. A member whose group is unknown, or
        // not built yet, lands in the main form.
        QFormLayout* target = f.group.isEmpty() ? form : groupForms.value(f.group, form);
        QWidget* parentWidget = target->parentWidget();
        // The shared row widget is made on the first list or BitBtn field and added to that
        // field's form. Every later one goes into the same widget, whatever its group.
        if (name == kAll || name == kFile || name.startsWith(u"BitBtn")) {
            if (!lists) {
                lists = new QWidget(parentWidget);
                auto* row = new QHBoxLayout(lists);
                left = new QVBoxLayout;
                buttons = new QVBoxLayout;
                right = new QVBoxLayout;
                row->addLayout(left);
                row->addLayout(buttons);
                row->addLayout(right);
                target->addRow(lists);
            }
            QWidget* w = addControl(f, lists);
            if (name.startsWith(u"BitBtn")) {
                buttons->addWidget(w);
            } else {
                // The available list goes on the left and the file list on the right, each with
                // its caption as a label above it, since they are not form rows.
                QVBoxLayout* side = name == kAll ? left : right;
                side->addWidget(new QLabel(captionOf(name), lists));
                side->addWidget(w);
            }
            continue;
        }
        addRow(target, f, addControl(f, parentWidget));
    }
    // The stretch pushes the buttons to the top of the middle column.
    if (buttons)
        buttons->addStretch();
}

// The selection model returns rows in the order they were selected, so they are sorted ascending
// for the model.
QList<int> DataStorePageWidget::selectedRows(QListWidget* list) const {
    QList<int> rows;
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DataStorePageWidget::showSelection(const QString& name) {
    auto* list = qobject_cast<QListWidget*>(control(name));
    if (!list)
        return;
    // An empty list of rows clears the widget's selection.
    const QList<int>& rows = name == kAll ? m_model->lists().sourceSelection() : m_model->lists().targetSelection();
    // m_selecting is raised while the selection is replaced, so itemSelectionChanged does not send
    // the same rows back to the model.
    m_selecting = true;
    QItemSelection sel;
    for (int r : rows) {
        const QModelIndex i = list->model()->index(r, 0);
        sel.select(i, i);
    }
    list->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    m_selecting = false;
}

void DataStorePageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Both sensor lists allow multiple selection. A selection change goes to selectSensors or
        // selectFileSensors, and a double-click adds from the left list or removes from the right.
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        connect(l, &QListWidget::itemSelectionChanged, this, [this, l, name] {
            if (updating() || m_selecting)
                return;
            if (name == kAll)
                m_model->selectSensors(selectedRows(l));
            else
                m_model->selectFileSensors(selectedRows(l));
        });
        connect(l, &QListWidget::itemDoubleClicked, this, [this, name] {
            if (name == kAll)
                m_model->BitBtnAddClick();
            else
                m_model->BitBtnDeleteClick();
        });
        return;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // Buttons are dispatched by name; a name not listed does nothing. Buttons bypass
        // PageWidget::bind.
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
            else if (name == u"sbtnArchive")
                m_model->sbtnArchiveClick();
        });
        return;
    }
    // Controls that are neither lists nor buttons are bound by the base class.
    PageWidget::bind(f, w);
}

} // namespace qv
