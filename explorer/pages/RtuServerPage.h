#pragma once
// The RTU server page ("QV Rtu/QVMB Rtu"): the RTU polling server's
// settings and the general setup's setup-file and table folders.
//
// A save writes only what the page edits: the server's RTU setup and
// general setup are read again and the page's fields laid over them, so a
// port, poll group or station that another desktop (or the port page)
// added meanwhile stays.

#include "explorer/pages/AppPage.h"

namespace qv {

class RtuServerPage : public AppPage {
    Q_OBJECT
public:
    RtuServerPage(PageContext ctx, AppPageContext actx, QObject* parent = nullptr);

    // LoadRtuServerPage: fills the page from the held setups; with `paste`,
    // the copies taken by Copy Params replace them first.
    void LoadRtuServerPage(bool paste = false);
    // SaveRtuServerPage: validates, and writes (or, with `intoCopy`, copies).
    bool SaveRtuServerPage(bool intoCopy = false);

    QString runProgramField() const override { return QStringLiteral("edtRTURun"); }

protected:
    bool savePage(bool intoCopy) override { return SaveRtuServerPage(intoCopy); }
};

} // namespace qv
