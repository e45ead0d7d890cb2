#pragma once
// The folder fields of the application pages (RTU server, link server,
// decoder, Mux, DDS, data storage) and their "Browse..." buttons.
//
// A folder path names a folder of the setup server's machine, which is the
// machine of the applications that write there; it may not be this one. So
// folders are looked up and created there, through the server
// (CheckFolder). A folder path is absolute and ends in "/"; an empty one is
// accepted as it is.
//
// Saving a page checks its folder fields without asking anything; only when
// the rest of the page is valid, and the page is really written (not Copy
// Params), is the operator asked about each missing folder, which is created
// then. Leaving a folder edit runs the same check at once and asks there.
//
// The Browse buttons show a folder dialog of this machine: with a remote
// server, whose folders no local dialog shows, they are disabled with a hint
// (typed paths are still checked at the server).

#include "explorer/Seams.h"
#include "setup/SetupServer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace qv {

// The folder dialog: starts in a folder, answers the chosen one (empty on Cancel).
using ChooseFolderFn = std::function<QString(const QString& start)>;

// What the folder fields need from the desktop.
struct FolderContext {
    IQVSetupCom* server = nullptr;
    IOperatorUi* ui = nullptr;
    // The server runs on another machine: no local dialog shows its files.
    bool serverRemote = false;
    ChooseFolderFn chooseFolder;
};

// The question before a folder is created.
QString CreateFolderQuestion(const QString& folder);
// The hint of Browse buttons that a remote server disables.
QString RemoteBrowseHint();

class FolderFields {
public:
    // How the helper reaches the fields of its page.
    struct PageAccess {
        std::function<QString(const QString& field)> text;
        // Puts a text into a field (no change of the page by itself).
        std::function<void(const QString& field, const QString& text)> setText;
        std::function<void(const QString& field)> markInvalid;
        // SetupChanged of the page for a field.
        std::function<void(const QString& field)> changed;
        // The field takes the focus.
        std::function<void(const QString& field)> focus;
    };

    explicit FolderFields(PageAccess page) : m_page(std::move(page)) {}
    void setContext(FolderContext ctx) { m_ctx = std::move(ctx); }
    const FolderContext& context() const { return m_ctx; }

    // A folder field. `tags`: the Browse button tags that serve it (empty:
    // every tag). `appendAsItem`: a chosen folder is appended to the field's
    // comma list instead of replacing its text.
    void add(const QString& field, const QList<int>& tags = {}, bool appendAsItem = false);
    bool isFolderField(const QString& field) const { return m_fields.contains(field); }
    // A field that the next saves pass over (checked by its page, or not
    // stored in the page's present state).
    void skipOnSave(const QString& field, bool skip);
    QStringList fields() const { return m_order; }
    // The field a Browse button's tag serves; empty when none.
    QString fieldForTag(int tag) const;

    // The verdict on a folder text without asking anything.
    enum class Verdict { Usable, Missing, Unusable };
    struct Probe {
        Verdict verdict = Verdict::Unusable;
        QString path;   // the text as it is kept: trimmed, ending in "/"
        QString reason; // why it is unusable
    };
    Probe probe(const QString& text) const;

    // CheckDirectory: true when `path` is usable, asking before a missing
    // folder is created (No leaves it unusable). `path` takes the kept form.
    bool CheckDirectory(QString& path, QString* reason = nullptr);
    // Leaving a folder edit.
    void ExitFilePath(const QString& field);
    // A "Browse..." button of the page. True when a folder was chosen.
    bool BrowseFilePath(int tag);
    bool browseEnabled() const { return !m_ctx.serverRemote && bool(m_ctx.chooseFolder); }

    // Saving, step 1: every folder field in its kept form (written back into
    // the field), an unusable one red. False when any is unusable.
    bool checkForSave();
    // The kept form of a field after checkForSave.
    QString savedPath(const QString& field) const { return m_saved.value(field); }
    // Saving, step 2, once the rest of the page is valid and it is written:
    // asks about each missing folder and creates it. A folder refused or not
    // made marks its field red; false then.
    bool createMissing();

private:
    struct Field {
        QList<int> tags;
        bool appendAsItem = false;
        bool skipped = false;
    };
    void showError(const QString& text) const;
    bool ask(const QString& text) const;
    bool create(const QString& path, QString* reason) const;

    PageAccess m_page;
    FolderContext m_ctx;
    QHash<QString, Field> m_fields;
    QStringList m_order;
    QHash<QString, QString> m_saved;
    QStringList m_missing;
};

} // namespace qv
