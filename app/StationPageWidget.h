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

#include "app/PageWidget.h"
#include "explorer/StationPage.h"

class QPoint;

namespace qv {

class StationPageWidget : public PageWidget {
    Q_OBJECT
public:
    StationPageWidget(StationPage* model, QWidget* parent = nullptr);
    ~StationPageWidget() override;

    StationPage* model() const { return m_model; }

protected:
    ValidatedEdit::Kind validatedKind(const QString& name) const override;
    void bind(const PageField& f, QWidget* w) override;

private:
    void build();
    void showLoggingMenu(const QPoint& pos);

    StationPage* m_model;
};

// The entry point for the main window: the widget page bound to `model`.
StationPageWidget* createStationPage(StationPage* model, QWidget* parent);

} // namespace qv
