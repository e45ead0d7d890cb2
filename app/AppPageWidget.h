#pragma once
// The application pages' tab sheets ("QV Rtu/QVMB Rtu", "QV Pelor") bound to
// their page models (explorer/pages/). Every control carries the name of its
// field; the "Browse..." buttons call the model's folder and program
// choosers, and are off (with a hint) where the model says so.

#include "app/PageWidget.h"
#include "explorer/pages/AppPage.h"

namespace qv {

class AppPageWidget : public PageWidget {
    Q_OBJECT
public:
    // `objectName` is the tab sheet's name (tbsRTUServer, tbsPelor).
    AppPageWidget(AppPage* model, const QString& objectName, bool readOnly, QWidget* parent = nullptr);
    AppPage* model() const { return m_model; }

protected:
    void bind(const PageField& f, QWidget* w) override;

private:
    void applyBrowseState();
    AppPage* m_model;
    bool m_readOnly;
};

} // namespace qv
