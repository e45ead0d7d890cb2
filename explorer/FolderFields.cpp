/*
 * Checks and creates the folder paths held by a page's folder fields, always through the setup
 * server rather than the local file system. probe gives a verdict without asking anything.
 * CheckDirectory adds the create question for a missing folder, and ExitFilePath and
 * BrowseFilePath run it when an edit is left or a folder is chosen. Saving takes two calls in
 * order: checkForSave fills m_saved and m_missing, and createMissing then reads them, so
 * createMissing has nothing to work on without a checkForSave before it.
 */
#include "explorer/FolderFields.h"

#include "setup/ServerMachine.h"
#include "util/FormatText.h"
#include "util/Messages.h"

namespace qv {

QString CreateFolderQuestion(const QString& folder) {
    return folder + QStringLiteral(" does not exist.  Do you wish to create it?");
}

QString RemoteBrowseHint() {
    return QStringLiteral("The setup server runs on another machine: type the path as it is "
                          "there (it is checked there)");
}

// A field keeps its first place in m_order. Adding it again replaces its tags and flag and clears
// its skip mark without moving it.
void FolderFields::add(const QString& field, const QList<int>& tags, bool appendAsItem) {
    if (!m_fields.contains(field))
        m_order.append(field);
    m_fields.insert(field, Field{tags, appendAsItem});
}

void FolderFields::skipOnSave(const QString& field, bool skip) {
    auto it = m_fields.find(field);
    if (it != m_fields.end())
        it->skipped = skip;
}

// The first field in add order that serves the tag wins, and a field with no tags serves every
// tag. With A added for tag 1 and then B with none, tag 1 gives A and tag 2 gives B.
QString FolderFields::fieldForTag(int tag) const {
    for (const QString& name : m_order) {
        const Field& f = m_fields[name];
        if (f.tags.isEmpty() || f.tags.contains(tag))
            return name;
    }
    return QString();
}

void FolderFields::showError(const QString& text) const {
    if (m_ctx.ui)
        m_ctx.ui->error(text);
}

// Without an operator UI the answer counts as No, so nothing is created.
bool FolderFields::ask(const QString& text) const {
    return m_ctx.ui && m_ctx.ui->question(text, false) == Answer::Yes;
}

// The verdict starts as Unusable, so every early return below that does not set it is a refusal
// with a reason. A blank text is Usable with an empty path. Otherwise " /data/x " becomes
// "/data/x/" before the syntax check and the server lookup. The lookup passes false, so nothing is
// created here.
FolderFields::Probe FolderFields::probe(const QString& text) const {
    Probe p;
    p.path = text.trimmed();
    if (p.path.isEmpty()) {
        p.verdict = Verdict::Usable;
        return p;
    }
    if (!p.path.endsWith(u'/'))
        p.path += u'/';
    if (auto checked = CheckFolderPath(p.path); !checked) {
        p.reason = checked.error();
        return p;
    }
    if (!m_ctx.server) {
        p.reason = QStringLiteral("Not connected to the setup server");
        return p;
    }
    auto state = CheckFolder(m_ctx.server, p.path, false);
    if (!state) {
        p.reason = state.error();
        return p;
    }
    p.verdict = *state == FolderState::Missing ? Verdict::Missing : Verdict::Usable;
    return p;
}

// Asks the server to create the folder (the true argument) and succeeds only when the server no
// longer reports it missing. That last case leaves `reason` untouched.
bool FolderFields::create(const QString& path, QString* reason) const {
    if (!m_ctx.server) {
        if (reason)
            *reason = QStringLiteral("Not connected to the setup server");
        return false;
    }
    auto state = CheckFolder(m_ctx.server, path, true);
    if (!state) {
        if (reason)
            *reason = state.error();
        return false;
    }
    return *state != FolderState::Missing;
}

// `reason` gets the probe's reason even on success, where it is empty. For a missing folder,
// `path` takes the kept form only after the operator says Yes and the creation works.
bool FolderFields::CheckDirectory(QString& path, QString* reason) {
    const Probe p = probe(path);
    if (reason)
        *reason = p.reason;
    switch (p.verdict) {
    case Verdict::Usable:
        path = p.path;
        return true;
    case Verdict::Unusable:
        return false;
    case Verdict::Missing:
        break;
    }
    if (!ask(CreateFolderQuestion(p.path)))
        return false;
    if (!create(p.path, reason))
        return false;
    path = p.path;
    return true;
}

namespace {
// The message of an unusable path, with the server's reason when it gave one.
QString InvalidPathText(const QString& path, const QString& reason) {
    QString text = Message(104, {path});
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    return text;
}
} // namespace

void FolderFields::ExitFilePath(const QString& field) {
    if (!isFolderField(field))
        return;
    const QString text = m_page.text(field);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // A last part with a dot looks like a file name, unless it is a folder
    // that exists ("/srv/v1.2").
    if (!trimmed.endsWith(u'/')) {
        const QString last = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
        if (last.contains(u'.')) {
            // Only a dotted last part is probed here. A missing or unusable one shows message 945
            // and returns before CheckDirectory could offer to create a folder of that name.
            const Probe p = probe(trimmed);
            if (p.verdict != Verdict::Usable) {
                showError(Message(945));
                return;
            }
        }
    }
    QString path = text;
    QString reason;
    if (!CheckDirectory(path, &reason)) {
        showError(InvalidPathText(trimmed, reason));
        return;
    }
    // The kept form is written back only when it differs, e.g. "/srv/data" becomes "/srv/data/".
    if (path != text)
        m_page.setText(field, path);
}

bool FolderFields::BrowseFilePath(int tag) {
    const QString field = fieldForTag(tag);
    if (field.isEmpty() || !browseEnabled())
        return false;
    const Field& f = m_fields[field];
    const QString current = m_page.text(field).trimmed();
    // A list field opens the dialog without a start folder, since its text is a comma list rather
    // than one path.
    const QString start = f.appendAsItem ? QString() : current;
    QString chosen = m_ctx.chooseFolder(start);
    if (chosen.isEmpty())
        return false;
    if (!chosen.endsWith(u'/'))
        chosen += u'/';
    QString path = chosen;
    QString reason;
    if (CheckDirectory(path, &reason)) {
        if (f.appendAsItem) {
            QString list = m_page.text(field);
            FormatText(list, "%P", {path});
            m_page.setText(field, list);
        } else {
            m_page.setText(field, path);
        }
        if (m_page.focus)
            m_page.focus(field);
    } else {
        showError(InvalidPathText(chosen, reason));
    }
    // The page hears of a change, and true is returned, even when the chosen folder was refused,
    // because a folder was still chosen.
    if (m_page.changed)
        m_page.changed(field);
    return true;
}

// Both outputs are cleared on each call. Every field is checked, so all unusable ones are marked
// at once. Usable and missing ones alike get their kept form written back and stored in m_saved.
bool FolderFields::checkForSave() {
    m_saved.clear();
    m_missing.clear();
    bool ok = true;
    for (const QString& field : std::as_const(m_order)) {
        if (m_fields[field].appendAsItem || m_fields[field].skipped)
            continue; // a list of folders is checked by its page
        const Probe p = probe(m_page.text(field));
        if (p.verdict == Verdict::Unusable) {
            m_page.markInvalid(field);
            ok = false;
            continue;
        }
        if (p.path != m_page.text(field))
            m_page.setText(field, p.path);
        m_saved.insert(field, p.path);
        if (p.verdict == Verdict::Missing)
            m_missing.append(field);
    }
    return ok;
}

bool FolderFields::createMissing() {
    bool ok = true;
    QStringList made; // two fields may name one folder: asked once
    for (const QString& field : std::as_const(m_missing)) {
        const QString path = m_saved.value(field);
        // Only a folder already created is skipped. A refused path is asked about again for the
        // next field that names it.
        if (made.contains(path))
            continue;
        QString reason;
        if (!ask(CreateFolderQuestion(path))) {
            m_page.markInvalid(field);
            ok = false;
            continue;
        }
        if (!create(path, &reason)) {
            m_page.markInvalid(field);
            showError(InvalidPathText(path, reason));
            ok = false;
            continue;
        }
        made.append(path);
    }
    // The missing list is emptied whatever happened, so a second call asks nothing until
    // checkForSave runs again.
    m_missing.clear();
    return ok;
}

} // namespace qv
