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

#include "explorer/SensorPage.h"

#include <QHash>
#include <QWidget>

class QTabWidget;

namespace qv {

class SensorPageWidget : public QWidget {
    Q_OBJECT
public:
    SensorPageWidget(SensorPage* model, QWidget* parent = nullptr);
    ~SensorPageWidget() override;

    SensorPage* model() const { return m_model; }
    // The control of a field (or of a button: BitBtnPreviousDecode,
    // BitBtnNextDecode, the day spin buttons spnbtn...Up / spnbtn...Down), or null.
    QWidget* control(const QString& name) const { return m_controls.value(name); }
    bool saveItem();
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
    void trackFocus(QWidget* now);

    SensorPage* m_model;
    QTabWidget* m_pages = nullptr;
    QHash<QString, QWidget*> m_controls;
    bool m_updating = false;
};

SensorPageWidget* createSensorPage(SensorPage* model, QWidget* parent);

} // namespace qv
