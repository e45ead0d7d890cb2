/*
 * Keeps a page's fields in a vector that is looked up by name through a hash of positions. All
 * changes go through setters that emit fieldChanged only when a value really moved. The edit...()
 * methods wrap those setters, compare the field before and after, and call SetupChanged, which
 * marks the page modified, clears a red mark and reruns applyRules unless m_loading is set.
 * SaveItem asks when nothing changed, lets saveSpecial or savePage do the writing, and on failure
 * requests focus and shows Error 942. An unknown field name logs a warning and falls back to a
 * static empty field.
 */
#include "explorer/PageModel.h"

#include "explorer/PageText.h"
#include "explorer/ValidatedEdit.h"
#include "setup/Record.h"
#include "util/Messages.h"

namespace qv {

QString NoChangesQuestion() {
    return QStringLiteral("No changes have been made, continue to save parameters?");
}

PageModel::PageModel(PageContext ctx, QObject* parent) : QObject(parent), m_ctx(std::move(ctx)) {}

PageModel::~PageModel() = default;

QStringList PageModel::fieldNames() const {
    QStringList out;
    out.reserve(qsizetype(m_fields.size()));
    for (const PageField& f : m_fields)
        out.append(f.name);
    return out;
}

// An unknown name logs a warning and returns a static default field, so callers read empty text,
// index -1, unchecked, enabled, visible and a normal mark.
const PageField& PageModel::field(const QString& name) const {
    static const PageField kNone;
    const auto it = m_index.constFind(name);
    if (it == m_index.constEnd()) {
        qWarning("page field %s does not exist", qPrintable(name));
        return kNone;
    }
    return m_fields[size_t(*it)];
}

// The static scratch field is reset on every miss, so nothing written to it through an unknown
// name shows up in a later lookup; such writes are simply lost.
PageField& PageModel::mutableField(const QString& name) {
    static PageField scratch;
    const auto it = m_index.constFind(name);
    if (it == m_index.constEnd()) {
        qWarning("page field %s does not exist", qPrintable(name));
        scratch = PageField();
        return scratch;
    }
    return m_fields[size_t(*it)];
}

// Editable combos return the typed text; other fields return the selected item only when index
// lies inside items, so -1 gives an empty string.
QString PageModel::currentText(const QString& name) const {
    const PageField& f = field(name);
    if (f.editableCombo)
        return f.text;
    if (f.index >= 0 && f.index < f.items.size())
        return f.items.at(f.index);
    return QString();
}

// Walks up the enclosing groups by name for at most 8 levels, so a cycle of groups cannot loop
// forever, and a chain that deep counts as enabled. An unknown group name resolves to the default
// field, which is enabled and has no group, so the walk ends with true.
bool PageModel::isEffectivelyEnabled(const QString& name) const {
    const PageField* f = &field(name);
    for (int depth = 0; depth < 8; ++depth) {
        if (!f->enabled)
            return false;
        if (f->group.isEmpty())
            return true;
        f = &field(f->group);
    }
    return true;
}

QStringList PageModel::invalidFields() const {
    QStringList out;
    for (const PageField& f : m_fields)
        if (f.mark == FieldMark::Invalid)
            out.append(f.name);
    return out;
}

// The index is recorded as the slot the field is about to take. The returned reference stays valid
// only until the next addField, because push_back may reallocate the vector.
PageField& PageModel::addField(const QString& name, FieldKind kind, const QString& group) {
    Q_ASSERT(!m_index.contains(name));
    m_index.insert(name, int(m_fields.size()));
    PageField f;
    f.name = name;
    f.kind = kind;
    f.group = group;
    m_fields.push_back(std::move(f));
    return m_fields.back();
}

void PageModel::setText(const QString& name, const QString& text) {
    PageField& f = mutableField(name);
    if (f.text == text)
        return;
    f.text = text;
    // An editable combo re-derives its selection from the typed text; the loop does not break, so
    // when several items match, the last one wins, and with no match the index becomes -1.
    if (f.editableCombo) {
        f.index = -1;
        for (int i = 0; i < f.items.size(); ++i)
            if (KeyEquals(f.items.at(i), text))
                f.index = i;
    }
    emit fieldChanged(name);
}

void PageModel::setChecked(const QString& name, bool checked) {
    PageField& f = mutableField(name);
    if (f.checked == checked)
        return;
    f.checked = checked;
    emit fieldChanged(name);
}

void PageModel::setIndex(const QString& name, int index) {
    PageField& f = mutableField(name);
    // Out-of-range requests collapse to -1: with 3 items, both 5 and -2 become -1. Only a valid
    // index copies the item text into an editable combo; -1 leaves the typed text as it was.
    if (index < -1 || index >= f.items.size())
        index = -1;
    if (f.index == index)
        return;
    f.index = index;
    if (f.editableCombo && index >= 0)
        f.text = f.items.at(index);
    emit fieldChanged(name);
}

void PageModel::setCurrentText(const QString& name, const QString& text) {
    PageField& f = mutableField(name);
    // When the text names no item, IndexOfName gives -1. A plain combo then loses its selection,
    // while an editable one keeps the text as typed; a match replaces the text with the item's own
    // spelling.
    const int index = IndexOfName(f.items, text);
    bool changed = f.index != index;
    f.index = index;
    if (f.editableCombo) {
        const QString shown = index >= 0 ? f.items.at(index) : text;
        changed = changed || f.text != shown;
        f.text = shown;
    }
    if (changed)
        emit fieldChanged(name);
}

void PageModel::setItems(const QString& name, const QStringList& items, int index) {
    PageField& f = mutableField(name);
    f.items = items;
    f.index = (index >= 0 && index < items.size()) ? index : -1;
    if (f.editableCombo)
        f.text = f.index >= 0 ? items.at(f.index) : QString();
    // Emitted without a check, because the item list itself may differ even when index and text do
    // not.
    emit fieldChanged(name);
}

void PageModel::setEnabled(const QString& name, bool enabled, bool grey) {
    PageField& f = mutableField(name);
    // Grey is added only by a disable with grey set and removed only by an enable. Example: a
    // Greyed field that is enabled becomes Normal; an Invalid field disabled with grey becomes
    // Greyed; disabling without grey keeps any mark.
    FieldMark mark = f.mark;
    if (!enabled && grey)
        mark = FieldMark::Greyed;
    else if (enabled && mark == FieldMark::Greyed)
        mark = FieldMark::Normal;
    if (f.enabled == enabled && f.mark == mark)
        return;
    f.enabled = enabled;
    f.mark = mark;
    emit fieldChanged(name);
}

void PageModel::setVisible(const QString& name, bool visible) {
    PageField& f = mutableField(name);
    if (f.visible == visible)
        return;
    f.visible = visible;
    emit fieldChanged(name);
}

void PageModel::setMark(const QString& name, FieldMark mark) {
    PageField& f = mutableField(name);
    if (f.mark == mark)
        return;
    f.mark = mark;
    emit fieldChanged(name);
}

// One fieldChanged is emitted per field whose mark actually changed.
void PageModel::resetMarks() {
    for (PageField& f : m_fields) {
        if (f.mark != FieldMark::Normal) {
            f.mark = FieldMark::Normal;
            emit fieldChanged(f.name);
        }
    }
}

void PageModel::clearInvalidMarks() {
    for (PageField& f : m_fields) {
        if (f.mark == FieldMark::Invalid) {
            f.mark = FieldMark::Normal;
            emit fieldChanged(f.name);
        }
    }
}

void PageModel::setCaption(const QString& caption) {
    if (m_caption == caption)
        return;
    m_caption = caption;
    emit captionChanged(caption);
}

// parse returns an optional-like value; on failure the field is marked red and out keeps the
// caller's previous value.
template <typename T, typename Parse>
bool PageModel::readEdit(const QString& name, T& out, Parse parse) {
    const auto v = parse(text(name));
    if (!v) {
        markInvalid(name);
        return false;
    }
    out = *v;
    return true;
}

bool PageModel::readFloat(const QString& name, float& out) {
    return readEdit(name, out, ParseFloat);
}

bool PageModel::readInt(const QString& name, qint32& out) {
    return readEdit(name, out, ParseInteger);
}

bool PageModel::readDuration(const QString& name, qint32& out) {
    return readEdit(name, out, ParseDuration);
}

bool PageModel::readDateTime(const QString& name, qint32& out) {
    // The no-date text is handled before parsing, so it reads as 0 and never marks the field red.
    if (IsNoDateText(text(name))) {
        out = 0;
        return true;
    }
    return readEdit(name, out, ParseDateTime);
}

void PageModel::setModified(bool modified) {
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void PageModel::editText(const QString& name, const QString& text) {
    if (!hasField(name))
        return;
    // Unknown names are ignored silently, and the comparison is taken before setText changes the
    // field, so retyping the same text leaves the page unmodified.
    const bool changed = field(name).text != text;
    setText(name, text);
    if (changed)
        SetupChanged(name);
}

void PageModel::editChecked(const QString& name, bool checked) {
    if (!hasField(name))
        return;
    const bool changed = field(name).checked != checked;
    setChecked(name, checked);
    if (changed)
        SetupChanged(name);
}

void PageModel::editIndex(const QString& name, int index) {
    if (!hasField(name))
        return;
    // The comparison is made after the call because setIndex may turn the request into -1: asking
    // for 7 on a 3-item list with nothing selected changes nothing and runs no SetupChanged.
    const int before = field(name).index;
    setIndex(name, index);
    if (field(name).index != before)
        SetupChanged(name);
}

void PageModel::editCurrentText(const QString& name, const QString& text) {
    if (!hasField(name))
        return;
    // A copy, not a reference: setCurrentText mutates this same field, so a reference would
    // already show the new values.
    const PageField before = field(name);
    setCurrentText(name, text);
    const PageField& after = field(name);
    if (after.index != before.index || after.text != before.text)
        SetupChanged(name);
}

void PageModel::selectRow(const QString& name, int row) {
    if (!hasField(name))
        return;
    setIndex(name, row);
}

void PageModel::ControlKeyDown(const QString& name, int key) {
    // Only Enter, only on check boxes, and only when the field and every enclosing group are
    // enabled; the toggle goes through editChecked, so it modifies the page like a click.
    if (key != 13 || !hasField(name))
        return;
    const PageField& f = field(name);
    if (f.kind != FieldKind::Check || !isEffectivelyEnabled(name))
        return;
    editChecked(name, !f.checked);
}

void PageModel::ControlExit(const QString& name) { Q_UNUSED(name); }

void PageModel::SetupChanged(const QString& name) {
    // While the page is being filled, changes count as no edit: the page is not modified, no mark
    // changes and no rules run.
    if (m_loading)
        return;
    setModified(true);
    if (hasField(name)) {
        const PageField& f = field(name);
        if (f.mark == FieldMark::Invalid)
            setMark(name, FieldMark::Normal);
    }
    applyRules();
}

bool PageModel::SaveItem() {
    // With nothing changed the operator must confirm; without an operator askYesNo answers No, so
    // SaveItem returns false and shows no error.
    if (!m_modified) {
        if (!askYesNo(NoChangesQuestion()))
            return false;
        setModified(true);
    }
    bool ok = true;
    // A true saveSpecial has done the saving and set ok itself; otherwise read-only or no rights
    // skip all writing and still succeed.
    if (!saveSpecial(ok)) {
        if (m_ctx.readOnly || !m_ctx.mayEdit)
            ok = true; // nothing may be written: the save counts as done
        else
            ok = savePage(false);
    }
    // On success modified is cleared and m_itemsChanged is set, and nothing here clears it again;
    // on failure the widget page is asked for focus before Error 942 is shown.
    if (ok) {
        setModified(false);
        m_itemsChanged = true;
        return true;
    }
    emit focusRequested();
    showError(Message(942));
    return false;
}

void PageModel::showError(const QString& text) {
    if (m_ctx.ui)
        m_ctx.ui->error(text);
}

void PageModel::showInformation(const QString& text) {
    if (m_ctx.ui)
        m_ctx.ui->information(text);
}

bool PageModel::askYesNo(const QString& text) {
    if (!m_ctx.ui)
        return false;
    return m_ctx.ui->question(text, false) == Answer::Yes;
}

// Without a broadcast target, the model's own NoDataStores answers, so callers always get a
// reference whose calls succeed and store nothing.
IDataStoreBroadcast& PageModel::stores() {
    return m_ctx.stores ? *m_ctx.stores : static_cast<IDataStoreBroadcast&>(m_noStores);
}

} // namespace qv
