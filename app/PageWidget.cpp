/*
 * Base for the property page widgets. buildPages makes a tab of scrollable form pages; addControl
 * creates a Qt control for each model field, names it after the field and binds its operator
 * signals to the model's edit calls; refresh copies a field's model state back into its control.
 * m_updating is set during refresh so the signals that refresh provokes are not sent back to the
 * model. saveItem runs the focused edit's exit rule before the model's save.
 */
#include "app/PageWidget.h"

#include "app/ValidatedLineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// Normal yields an empty style sheet, which clears a colour set earlier.
QString StyleOf(FieldMark mark) {
    switch (mark) {
    case FieldMark::Invalid:
        return QStringLiteral("background-color: #ff6060;");
    case FieldMark::Greyed:
        return QStringLiteral("background-color: palette(button);");
    case FieldMark::Normal:
        break;
    }
    return QString();
}

} // namespace

PageWidget::PageWidget(PageModel* model, std::span<const CaptionEntry> captions, QWidget* parent)
    : QWidget(parent), m_pageModel(model), m_captions(captions) {
    connect(m_pageModel, &PageModel::fieldChanged, this, &PageWidget::refresh);
    connect(m_pageModel, &PageModel::captionChanged, this, &PageWidget::captionChanged);
    connect(m_pageModel, &PageModel::focusRequested, this, [this] { setFocus(); });
}

PageWidget::~PageWidget() = default;

// Linear search of the caption table; a name with no entry is shown as the name itself.
QString PageWidget::captionOf(const QString& name) const {
    for (const CaptionEntry& c : m_captions)
        if (name == QStringView(c.name))
            return QString::fromUtf16(c.text);
    return name;
}

// Gives Duration for every name; the name is not examined.
ValidatedEdit::Kind PageWidget::validatedKind(const QString& name) const {
    Q_UNUSED(name);
    return ValidatedEdit::Kind::Duration;
}

// Installs this widget's own layout, so it belongs in construction before any addRow; it returns
// one form per page in tab order, captioned "Page 1" to "Page count".
QList<QFormLayout*> PageWidget::buildPages(int count) {
    auto* outer = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    outer->addWidget(m_pages);

    QList<QFormLayout*> forms;
    for (int i = 0; i < count; ++i) {
        auto* scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget(scroll);
        forms.append(new QFormLayout(page));
        scroll->setWidget(page);
        m_pages->addTab(scroll, QStringLiteral("Page %1").arg(i + 1));
    }
    return forms;
}

QWidget* PageWidget::makeControl(const PageField& f, QWidget* parent) {
    switch (f.kind) {
    case FieldKind::Edit:
        // Only edits whose name starts with valedt become validated edits; Group and any unmatched
        // kind get a plain container widget.
        if (f.name.startsWith(u"valedt"))
            return new ValidatedLineEdit(validatedKind(f.name), parent);
        return new QLineEdit(parent);
    case FieldKind::Check:
        return new QCheckBox(captionOf(f.name), parent);
    case FieldKind::Combo: {
        auto* c = new QComboBox(parent);
        c->setEditable(f.editableCombo);
        return c;
    }
    case FieldKind::List:
        return new QListWidget(parent);
    case FieldKind::Label:
        return new QLabel(parent);
    case FieldKind::Button:
        return new QPushButton(captionOf(f.name), parent);
    case FieldKind::Group:
        break;
    }
    return new QWidget(parent);
}

QWidget* PageWidget::addControl(const PageField& f, QWidget* parent) {
    QWidget* w = makeControl(f, parent);
    w->setObjectName(f.name);
    // refresh and saveItem find the control by this field name; inserting a duplicate name
    // replaces the earlier entry.
    m_controls.insert(f.name, w);
    bind(f, w);
    return w;
}

void PageWidget::addRow(QFormLayout* form, const PageField& f, QWidget* w) {
    // Check boxes and buttons already show their caption, so their row label stays empty.
    if (f.kind == FieldKind::Check || f.kind == FieldKind::Button)
        form->addRow(QString(), w);
    else
        form->addRow(captionOf(f.name), w);
}

void PageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Every keystroke goes to the model; editingFinished, on Enter or loss of focus, runs the
        // field's exit rule.
        connect(e, &QLineEdit::textEdited, this, [this, name](const QString& t) {
            if (!m_updating)
                m_pageModel->editText(name, t);
        });
        connect(e, &QLineEdit::editingFinished, this, [this, name] {
            if (!m_updating)
                m_pageModel->ControlExit(name);
        });
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        connect(c, &QCheckBox::clicked, this, [this, name](bool on) {
            if (!m_updating)
                m_pageModel->editChecked(name, on);
        });
        c->installEventFilter(this);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        if (f.editableCombo) {
            connect(cb, &QComboBox::editTextChanged, this, [this, name](const QString& t) {
                if (!m_updating)
                    m_pageModel->editCurrentText(name, t);
            });
        } else {
            // activated fires only on the operator's choice, so refresh's setCurrentIndex cannot
            // feed back here even without the flag.
            connect(cb, &QComboBox::activated, this, [this, name](int i) {
                if (!m_updating)
                    m_pageModel->editIndex(name, i);
            });
        }
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        connect(l, &QListWidget::currentRowChanged, this, [this, name](int row) {
            if (!m_updating)
                m_pageModel->selectRow(name, row);
        });
    }
}

bool PageWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QCheckBox*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter on a check box reaches the model as key code 13 and is consumed here.
            m_pageModel->ControlKeyDown(watched->objectName(), 13);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PageWidget::refreshAll() {
    for (const QString& name : m_pageModel->fieldNames())
        refresh(name);
}

void PageWidget::refresh(const QString& name) {
    QWidget* w = m_controls.value(name);
    if (!w)
        return;
    const PageField& f = m_pageModel->field(name);
    m_updating = true;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Setting the text only when it differs keeps the cursor in place while the model echoes
        // back what was typed.
        if (e->text() != f.text)
            e->setText(f.text);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        c->setChecked(f.checked);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        QStringList now;
        for (int i = 0; i < cb->count(); ++i)
            now.append(cb->itemText(i));
        // Items are rebuilt only when the list differs; the index is set either way, and -1 clears
        // the selection.
        if (now != f.items) {
            cb->clear();
            cb->addItems(f.items);
        }
        cb->setCurrentIndex(f.index);
        if (f.editableCombo && cb->currentText() != f.text)
            cb->setEditText(f.text);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        QStringList now;
        for (int i = 0; i < l->count(); ++i)
            now.append(l->item(i)->text());
        if (now != f.items) {
            l->clear();
            l->addItems(f.items);
        }
        l->setCurrentRow(f.index);
    } else if (auto* lbl = qobject_cast<QLabel*>(w)) {
        lbl->setText(f.text);
    }
    w->setEnabled(f.enabled);
    w->setVisible(f.visible);
    if (f.kind != FieldKind::Group && f.kind != FieldKind::Button && f.kind != FieldKind::Label)
        w->setStyleSheet(StyleOf(f.mark));
    m_updating = false;
}

// Only a focused line edit that is this page's own registered control gets its exit rule run
// first; the result is the model's SaveItem.
bool PageWidget::saveItem() {
    // Edits not yet confirmed with Tab or Enter take part in the save.
    if (QWidget* focus = focusWidget()) {
        if (qobject_cast<QLineEdit*>(focus) && m_controls.value(focus->objectName()) == focus)
            m_pageModel->ControlExit(focus->objectName());
    }
    return m_pageModel->SaveItem();
}

} // namespace qv
