#pragma once
// The link server page ("QV Pelor"): the programs the link server starts,
// its raw data folder and raw file name format.
//
// A save writes only what the page edits over the server's current link
// server setup, so its port list, which the port page keeps, stays as
// another desktop may have left it.

#include "explorer/pages/AppPage.h"

namespace qv {

class LinkServerPage : public AppPage {
    Q_OBJECT
public:
    LinkServerPage(PageContext ctx, AppPageContext actx, QObject* parent = nullptr);

    // LoadLinkServerPage: fills the page from the held link server setup;
    // with `paste`, the copy taken by Copy Params replaces it first.
    void LoadLinkServerPage(bool paste = false);
    // SaveLinkServerPage: validates, and writes (or, with `intoCopy`, copies).
    bool SaveLinkServerPage(bool intoCopy = false);

    QString runProgramField() const override { return QStringLiteral("edtPelorRun"); }

protected:
    bool savePage(bool intoCopy) override { return SaveLinkServerPage(intoCopy); }
};

} // namespace qv
