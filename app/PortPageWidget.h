#pragma once
// The "COM Port" page's widgets (tbsCOMPort). Every control carries the name
// of its page-model field (explorer/pages/PortPage) as its object name; the
// widgets forward the operator's edits and redraw what the model says.

#include "app/PageWidget.h"
#include "explorer/pages/PortPage.h"

namespace qv {

class PortPageWidget : public PageWidget {
    Q_OBJECT
public:
    PortPageWidget(PortPage* model, QWidget* parent = nullptr);
    ~PortPageWidget() override;
    PortPage* model() const { return m_model; }

protected:
    void bind(const PageField& f, QWidget* w) override;

private:
    void build();
    PortPage* m_model;
};

} // namespace qv
