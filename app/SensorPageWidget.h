#pragma once
// The sensor page's widgets ("Sensor" tab sheet, inner pages "Page 1" to
// "Page 3", the decoding group on page 1). Every control carries the name of
// its page-model field as its object name; the widgets forward the
// operator's edits to the model and redraw what the model says.
//
// Wiring into the main window: create the model (qv::SensorPage) with the
// desktop's server, operator, data stores and System Init setup, then
//     auto* page = qv::createSensorPage(model, pageArea);
//     model->LoadSensorPage(station, sensor);
// show `page` as the "Sensor" tab; the toolbar's Save calls page->saveItem().

#include "app/PageWidget.h"
#include "explorer/SensorPage.h"

namespace qv {

// control() also knows the buttons BitBtnPreviousDecode, BitBtnNextDecode and
// the day spin buttons spnbtn...Up / spnbtn...Down.
class SensorPageWidget : public PageWidget {
    Q_OBJECT
public:
    SensorPageWidget(SensorPage* model, QWidget* parent = nullptr);
    ~SensorPageWidget() override;

    SensorPage* model() const { return m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void bind(const PageField& f, QWidget* w) override;

private:
    void build();
    void trackFocus(QWidget* now);

    SensorPage* m_model;
};

SensorPageWidget* createSensorPage(SensorPage* model, QWidget* parent);

} // namespace qv
