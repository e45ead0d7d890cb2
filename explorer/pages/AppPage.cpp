/*
 * Gives the application pages their shared folder and run-program handling. The constructor hands
 * FolderFields callbacks into this page (read a text, write a text, mark a field red, report a
 * change, ask for focus), so folder edits are checked and stored through the page's own field
 * model. The folder context follows once the server, UI and remote flag are in place. Folder and
 * run-program edits are registered together with their Browse buttons, whose enabled state is
 * taken from browseEnabled when they are added. A general setup goes out through the desktop's
 * hook when there is one, otherwise straight to the page's server.
 */
#include "explorer/pages/AppPage.h"

#include "setup/Record.h"
#include "util/FormatText.h"
#include "util/Messages.h"

namespace qv {

AppPage::AppPage(PageContext ctx, AppPageContext actx, QObject* parent)
    : PageModel(std::move(ctx), parent),
      m_actx(std::move(actx)),
      m_folders(FolderFields::PageAccess{
          [this](const QString& f) { return text(f); },
          [this](const QString& f, const QString& t) { setText(f, t); },
          [this](const QString& f) { markInvalid(f); },
          [this](const QString& f) { SetupChanged(f); },
          [this](const QString& f) { emit fieldFocusRequested(f); },
      }) {
    // Filled in the body, after m_ctx and m_actx have been moved into the page.
    FolderContext fc;
    fc.server = m_ctx.server;
    fc.ui = m_ctx.ui;
    fc.serverRemote = m_actx.serverRemote;
    fc.chooseFolder = m_actx.chooseFolder;
    m_folders.setContext(fc);
}

void AppPage::addFolderField(const QString& edit, const QString& button, const QList<int>& tags,
                             bool appendAsItem) {
    addField(edit, FieldKind::Edit);
    m_folders.add(edit, tags, appendAsItem);
    addField(button, FieldKind::Button).enabled = browseEnabled();
    m_browseButtons.append(button);
    // A folder button with no tags maps to tag 1; otherwise its first tag is the one
    // BrowseFilePath receives.
    m_buttonTags.insert(button, tags.isEmpty() ? 1 : tags.first());
}

void AppPage::addRunProgramField(const QString& edit, const QString& button) {
    addField(edit, FieldKind::Edit);
    addField(button, FieldKind::Button).enabled = browseEnabled();
    m_runBrowseButton = button;
}

// Any button that is not a folder button gives 0, which callers use to tell the two apart.
int AppPage::browseTag(const QString& button) const { return m_buttonTags.value(button, 0); }

bool AppPage::browseEnabled() const {
    return !m_ctx.readOnly && m_folders.browseEnabled();
}

QString AppPage::browseHint() const {
    // A hint is given only when the remote server is what turns the buttons off.
    if (m_ctx.readOnly || !m_actx.serverRemote)
        return QString();
    return RemoteBrowseHint();
}

bool AppPage::BrowseFilePath(int tag) {
    if (m_ctx.readOnly)
        return false;
    return m_folders.BrowseFilePath(tag);
}

bool AppPage::BrowseRunProgram() {
    // The program chooser needs a local server and a UI to show its dialog.
    if (m_ctx.readOnly || m_actx.serverRemote || !m_ctx.ui)
        return false;
    const QString field = runProgramField();
    QString list = text(field);
    // SaveRunPrograms edits the list in place; on a failure or a cancel the field keeps its old
    // text.
    if (!SaveRunPrograms(list, m_actx.homeDir, m_actx.chooseProgram, *m_ctx.ui))
        return false;
    setText(field, list);
    SetupChanged(field);
    return true;
}

void AppPage::ControlExit(const QString& name) {
    PageModel::ControlExit(name);
    // Folder exits are checked only on an editable page.
    if (!m_ctx.readOnly && m_folders.isFolderField(name))
        m_folders.ExitFilePath(name);
}

Status AppPage::putGeneral(const TGeneralSetup& g) {
    if (m_actx.putGeneral)
        return m_actx.putGeneral(g);
    if (!m_ctx.server)
        return Error{Message(942)};
    return m_ctx.server->PutGeneralSetup(ToArray(g));
}

bool AppPage::readWord(const QString& name, quint16& out) {
    const QString t = text(name).trimmed();
    quint16 v = 0;
    // Example: "12x" scans 12 but leaves pos at 3, not 4, so it is rejected; "12" ends with pos at
    // 3 and is accepted.
    int pos = 1; // 1-based; after the scan, the first character not read
    if (t.isEmpty() || !ScanText(t, pos, "%w", {&v}) || pos != t.size() + 1) {
        markInvalid(name);
        return false;
    }
    out = v;
    return true;
}

} // namespace qv
