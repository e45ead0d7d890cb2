#pragma once
// The "System Init" tab sheet bound to its page model (qv::SystemInitPage).
// Every control carries the name of its field as its object name.

#include "explorer/SystemInitPage.h"

#include <QHash>
#include <QWidget>

namespace qv {

class SystemInitPageWidget : public QWidget {
    Q_OBJECT
public:
    SystemInitPageWidget(SystemInitPage* model, QWidget* parent = nullptr);
    SystemInitPage* model() const { return m_model; }
    QWidget* control(const QString& name) const { return m_controls.value(name); }
    void refreshAll();

private:
    void refresh(const QString& name);
    SystemInitPage* m_model;
    QHash<QString, QWidget*> m_controls;
    bool m_updating = false;
};

} // namespace qv
