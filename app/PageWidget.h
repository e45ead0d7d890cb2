#pragma once
// The binding shared by the widget pages of a page model: one control per
// model field, carrying the field's name as its object name. The controls
// forward the operator's edits to the model (text, check, selected item,
// typed text, selected row, Enter on a check box) and are redrawn from the
// model whenever it names a field (value, items, enabling, visibility, red
// and grey marks). A page builds its inner pages and places the controls;
// what only one page has (its buttons, special controls) it binds itself.

#include "explorer/PageModel.h"
#include "explorer/ValidatedEdit.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>
#include <span>

class QFormLayout;
class QTabWidget;

namespace qv {

// A control's or group's caption in a page's table of captions.
struct CaptionEntry {
    const char16_t* name;
    const char16_t* text;
};

class PageWidget : public QWidget {
    Q_OBJECT
public:
    ~PageWidget() override;

    // The control of a field, or null.
    QWidget* control(const QString& name) const { return m_controls.value(name); }
    // SaveItem from the toolbar or at close.
    bool saveItem();
    // Redraws every control from the model.
    void refreshAll();
    // Called with true before the page runs a modal loop of its own (a
    // context menu) and with false after it: the server's events must wait,
    // for a reload could close the page under the menu. Unset: nothing held.
    std::function<void(bool hold)> modalHold;

signals:
    void captionChanged(const QString& caption);

protected:
    // `captions` is the page's static table of captions.
    PageWidget(PageModel* model, std::span<const CaptionEntry> captions, QWidget* parent);

    // Enter on a check box is the model's key-down (it toggles the box).
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The caption of a control or group; its name when it has none.
    QString captionOf(const QString& name) const;
    // What a validated edit (valedt...) takes. Durations unless a page says otherwise.
    virtual ValidatedEdit::Kind validatedKind(const QString& name) const;
    // Connects a control to the model. A page binds its own special controls
    // and passes the rest on to this one.
    virtual void bind(const PageField& f, QWidget* w);

    // The inner pages "Page 1" to "Page <count>" in a tab widget filling the
    // page, each a form in a scroll area.
    QList<QFormLayout*> buildPages(int count);
    // The control of a field, named after it, registered and bound.
    QWidget* addControl(const PageField& f, QWidget* parent);
    // A row for the control: check boxes and buttons carry their own caption.
    void addRow(QFormLayout* form, const PageField& f, QWidget* w);
    void registerControl(const QString& name, QWidget* w) { m_controls.insert(name, w); }
    // Redraws one field's control.
    void refresh(const QString& name);
    // True while a control is redrawn: its signals are not edits.
    bool updating() const { return m_updating; }

    QTabWidget* m_pages = nullptr;

private:
    QWidget* makeControl(const PageField& f, QWidget* parent);

    PageModel* m_pageModel;
    std::span<const CaptionEntry> m_captions;
    QHash<QString, QWidget*> m_controls;
    bool m_updating = false;
};

} // namespace qv
