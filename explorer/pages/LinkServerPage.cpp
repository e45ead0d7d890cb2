/*
 * Binds the link server page's three fields to the held link server setup. A load fills them from
 * it, or from a pasted copy. A save builds a working copy and either stores it for Copy Params or,
 * after folder checks, reads the server's current record, lays the page's fields and stamp over it
 * and puts it back. The held setup changes only when that put succeeds.
 */
#include "explorer/pages/LinkServerPage.h"

#include "setup/Record.h"
#include "util/DateTime.h"
#include "util/Messages.h"

namespace qv {

namespace {
const QString kRun = QStringLiteral("edtPelorRun");
const QString kRawPath = QStringLiteral("edtPelorRawPath");
const QString kRawFile = QStringLiteral("etdPelorRawFile");
} // namespace

LinkServerPage::LinkServerPage(PageContext ctx, AppPageContext actx, QObject* parent)
    : AppPage(std::move(ctx), std::move(actx), parent) {
    addRunProgramField(kRun, QStringLiteral("btnPelorRunBrowse"));
    // One folder: every Browse tag serves it.
    addFolderField(kRawPath, QStringLiteral("btnPelorRawPathBrowse"), {});
    addField(kRawFile, FieldKind::Edit);
}

void LinkServerPage::LoadLinkServerPage(bool paste) {
    m_loading = true;
    resetMarks();
    AppSetups* s = m_actx.setups;
    // Without a taken copy, a paste shows the held setup unchanged.
    if (paste && s && m_actx.copies && m_actx.copies->linkPresent)
        s->link = m_actx.copies->link;
    const TPelorSetup l = s ? s->link : TPelorSetup{};
    setText(kRun, l.RunPrograms);
    setText(kRawPath, l.RawPath);
    setText(kRawFile, l.RawFile);
    applyRules();
    m_loading = false;
    // A paste leaves the page modified so the pasted values get saved.
    setModified(paste);
}

bool LinkServerPage::SaveLinkServerPage(bool intoCopy) {
    clearInvalidMarks();
    AppSetups* s = m_actx.setups;
    TPelorSetup l = s ? s->link : TPelorSetup{};
    // 1-2. The fields and the folder.
    l.RunPrograms = text(kRun);
    l.RawFile = text(kRawFile);
    // The raw folder is the only thing validated; the program list and file name are taken as
    // typed.
    const bool valid = m_folders.checkForSave();
    l.RawPath = m_folders.savedPath(kRawPath);
    // 3. A valid page is stamped now.
    if (valid)
        l.DateModified = NowSeconds();
    // 4. Copy Params.
    if (intoCopy) {
        // The copy is stored and true returned whatever the folder check found; only a valid page
        // carries a new stamp.
        if (m_actx.copies) {
            m_actx.copies->link = l;
            m_actx.copies->linkPresent = true;
        }
        return true;
    }
    if (!valid)
        return false;
    if (!m_folders.createMissing())
        return false;

    // 5. The server's link server setup with the page's fields laid over it.
    auto fail = [this] {
        // Every server failure below ends with message 1901 and false.
        showError(Message(1901));
        return false;
    };
    IQVSetupCom* server = m_ctx.server;
    if (!server)
        return fail();
    TPelorSetup out = l;
    auto cur = server->GetLinkSetup();
    if (!cur.ok())
        return fail();
    // An empty server record sends the page's whole record; a valid one keeps everything except
    // the four fields laid over it.
    if (cur->isValid()) {
        TPelorSetup fresh = l;
        if (!FromArray(*cur, fresh))
            return fail();
        fresh.RunPrograms = l.RunPrograms;
        fresh.RawPath = l.RawPath;
        fresh.RawFile = l.RawFile;
        fresh.DateModified = l.DateModified;
        out = fresh;
    }
    if (!server->PutLinkSetup(ToArray(out)).ok())
        return fail();
    // The held setup takes exactly what was put, including the server's fields.
    if (s)
        s->link = out;
    return true;
}

} // namespace qv
