#pragma once
// The base of every property page model: the page's fields by control name
// with their value, enabled, visible and mark state; the page's change rule
// (SetupChanged: the page becomes modified, the changed field loses its red
// mark, and the page's enabling rules run again); the key and exit rules of
// the controls; and SaveItem, which asks, checks the rights, runs the page's
// own save and reports a failed save with Error 942.
//
// No widgets: a widget page binds one control per field (same object name)
// and forwards the operator's edits to the edit...() methods; it redraws a
// field when fieldChanged() names it.

#include "explorer/PageSeams.h"
#include "explorer/Seams.h"
#include "setup/SetupServer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

enum class FieldKind { Edit, Check, Combo, List, Group, Label, Button };

// How a field is drawn: normal; red (its value is invalid); greyed (it does
// not apply, and is disabled).
enum class FieldMark { Normal, Invalid, Greyed };

struct PageField {
    QString name;
    FieldKind kind = FieldKind::Edit;
    QString group;       // the enclosing group's field name, or empty
    QString text;        // edits, labels, editable combo boxes
    bool checked = false;
    int index = -1;      // combo boxes and lists: the selected item, -1 for none
    QStringList items;   // combo boxes and lists
    bool editableCombo = false;
    bool enabled = true;
    bool visible = true;
    FieldMark mark = FieldMark::Normal;
};

// What every page is given.
struct PageContext {
    IQVSetupCom* server = nullptr;
    IOperatorUi* ui = nullptr;
    // The data store groups; null means none (every broadcast succeeds).
    IDataStoreBroadcast* stores = nullptr;
    AskNameFn askName;
    // The page was opened read-only: nothing is saved and a save succeeds.
    bool readOnly = false;
    // Full rights overall or for the page's area. Without them a save
    // writes nothing and counts as a success.
    bool mayEdit = true;
};

class PageModel : public QObject {
    Q_OBJECT
public:
    explicit PageModel(PageContext ctx, QObject* parent = nullptr);
    ~PageModel() override;

    const PageContext& context() const { return m_ctx; }
    void setReadOnly(bool readOnly) { m_ctx.readOnly = readOnly; }
    void setMayEdit(bool mayEdit) { m_ctx.mayEdit = mayEdit; }

    // ---- Fields ----
    QStringList fieldNames() const;
    bool hasField(const QString& name) const { return m_index.contains(name); }
    const PageField& field(const QString& name) const;
    QString text(const QString& name) const { return field(name).text; }
    bool checked(const QString& name) const { return field(name).checked; }
    int currentIndex(const QString& name) const { return field(name).index; }
    // The selected item's text (editable combo boxes: the typed text).
    QString currentText(const QString& name) const;
    QStringList items(const QString& name) const { return field(name).items; }
    bool isEnabled(const QString& name) const { return field(name).enabled; }
    // Enabled itself and inside enabled groups.
    bool isEffectivelyEnabled(const QString& name) const;
    bool isVisible(const QString& name) const { return field(name).visible; }
    FieldMark mark(const QString& name) const { return field(name).mark; }
    bool isInvalid(const QString& name) const { return mark(name) == FieldMark::Invalid; }
    QStringList invalidFields() const;

    // ---- The operator's edits: each runs SetupChanged for the field ----
    void editText(const QString& name, const QString& text);
    void editChecked(const QString& name, bool checked);
    void editIndex(const QString& name, int index);
    // Editable combo boxes: the typed text (selects the item it names).
    void editCurrentText(const QString& name, const QString& text);
    // List boxes: the selected rows change without changing the page.
    void selectRow(const QString& name, int row);

    // Key-down on a control: Enter (13) on a check box toggles it.
    void ControlKeyDown(const QString& name, int key);
    // The control lost the focus.
    virtual void ControlExit(const QString& name);

    // ---- Page state ----
    bool modified() const { return m_modified; }
    void setModified(bool modified);
    bool newUnsaved() const { return m_newUnsaved; }
    void setNewUnsaved(bool newUnsaved) { m_newUnsaved = newUnsaved; }
    // The tab sheet's caption.
    QString caption() const { return m_caption; }
    // Set by a successful SaveItem: the desktop tells the server about the
    // saved items when it closes.
    bool itemsChanged() const { return m_itemsChanged; }

    // SaveItem: asks when nothing changed, saves the page unless it may not
    // (read-only or no rights: success, nothing written), and shows Error
    // 942 when the save failed. True on success.
    bool SaveItem();

    // SetupChanged for a field: modified, normal mark back, rules again.
    virtual void SetupChanged(const QString& name);

signals:
    void fieldChanged(const QString& name);
    void modifiedChanged(bool modified);
    void captionChanged(const QString& caption);
    // The widget page should take the focus (after a failed save).
    void focusRequested();

protected:
    // The page's own save (the "save routine" of the page). True when the
    // page was valid and written.
    virtual bool savePage(bool intoCopy) = 0;
    // The page's dependent enabling rules; run by SetupChanged and after a load.
    virtual void applyRules() {}
    // Whether SaveItem saves something other than the page (a group of the
    // page that had the context menu); `result` is that save's result.
    virtual bool saveSpecial(bool& result) {
        Q_UNUSED(result);
        return false;
    }

    PageField& addField(const QString& name, FieldKind kind, const QString& group = QString());
    PageField& mutableField(const QString& name);
    // Programmatic changes: no SetupChanged, fieldChanged when something changed.
    void setText(const QString& name, const QString& text);
    void setChecked(const QString& name, bool checked);
    void setIndex(const QString& name, int index);
    // Selects the item equal to `text` (case ignored); none when absent.
    // Editable combo boxes keep the text as typed when it is not an item.
    void setCurrentText(const QString& name, const QString& text);
    void setItems(const QString& name, const QStringList& items, int index = -1);
    // Disabling with `grey` also greys the field; enabling clears the grey.
    void setEnabled(const QString& name, bool enabled, bool grey = false);
    void setVisible(const QString& name, bool visible);
    void setMark(const QString& name, FieldMark mark);
    void markInvalid(const QString& name) { setMark(name, FieldMark::Invalid); }
    // Every field back to the normal mark (loading a page).
    void resetMarks();
    // Red marks cleared (before a save checks the fields again).
    void clearInvalidMarks();
    void setCaption(const QString& caption);
    // Reading edits for a save: an edit that does not read is marked red and
    // leaves `out` as it was.
    bool readFloat(const QString& name, float& out);
    bool readInt(const QString& name, qint32& out);
    bool readDuration(const QString& name, qint32& out);
    // A date and time; the "no date" text reads as 0.
    bool readDateTime(const QString& name, qint32& out);

    // The operator.
    void showError(const QString& text);
    void showInformation(const QString& text);
    // Yes/No question; No when there is no operator.
    bool askYesNo(const QString& text);
    IDataStoreBroadcast& stores();

    PageContext m_ctx;
    bool m_loading = false; // no SetupChanged while a page is filled

private:
    template <typename T, typename Parse>
    bool readEdit(const QString& name, T& out, Parse parse);

    std::vector<PageField> m_fields;
    QHash<QString, int> m_index;
    bool m_modified = false;
    bool m_newUnsaved = false;
    bool m_itemsChanged = false;
    QString m_caption;
    NoDataStores m_noStores;
};

// The question SaveItem asks when nothing was changed.
QString NoChangesQuestion();

} // namespace qv
