#pragma once
// The station page's widgets ("Station" tab sheet, inner pages "Page 1" to
// "Page 3"). Every control carries the name of its page-model field as its
// object name; the widgets only forward the operator's edits to the model
// and redraw what the model says (value, enabling, red and grey marks).
//
// Wiring into the main window: create the model (qv::StationPage) with the
// desktop's server, operator, data stores and general setup, then
//     auto* page = qv::createStationPage(model, pageArea);
//     model->LoadStationPage(name);
// show `page` as the "Station" tab; its captionChanged() gives the tab's
// caption; the toolbar's Save and the close question call page->saveItem().

#include "explorer/StationPage.h"

#include <QHash>
#include <QWidget>

class QTabWidget;
class QGroupBox;

namespace qv {

class StationPageWidget : public QWidget {
    Q_OBJECT
public:
    StationPageWidget(StationPage* model, QWidget* parent = nullptr);
    ~StationPageWidget() override;

    StationPage* model() const { return m_model; }
    // The control of a field, or null.
    QWidget* control(const QString& name) const { return m_controls.value(name); }
    // SaveItem from the toolbar or at close.
    bool saveItem();
    // Redraws every control from the model.
    void refreshAll();

signals:
    void captionChanged(const QString& caption);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* makeControl(const PageField& f, QWidget* parent);
    void bind(const PageField& f, QWidget* w);
    void refresh(const QString& name);
    void showLoggingMenu(const QPoint& pos);

    StationPage* m_model;
    QTabWidget* m_pages = nullptr;
    QHash<QString, QWidget*> m_controls;
    bool m_updating = false;
};

// The entry point for the main window: the widget page bound to `model`.
StationPageWidget* createStationPage(StationPage* model, QWidget* parent);

} // namespace qv
