/*
 * Keeps the desktop's users in one INI file. Each user is a "Users/<name>" section with a sealed
 * password, a sealed access code, a description and a modified time, and a main section holds the
 * current user's name. UserStore reads the whole file on each query and changes it through modify,
 * a locked read-change-write. LoginModel checks logins against the store, turns the opened access
 * code into AccessRights, reports the user to the server through SetLogin, and logs off when a
 * single-shot timer runs out. UsersPageModel edits one user and asks LoginModel to refresh, or to
 * fall back to full rights once the last user is deleted.
 */
#include "explorer/Users.h"

#include "explorer/ExplorerTree.h"
#include "setup/SetupServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/MachineSettings.h"
#include "util/Messages.h"
#include "util/QVEncrypt.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace qv {

namespace {

const QString kUsersPrefix = QStringLiteral("Users/");
const QString kMainSection = QStringLiteral("Quorvane");
const QString kCurrentUserKey = QStringLiteral("Current_User");

// Entry keys and the main section are matched with KeyEquals instead.
bool SameName(const QString& a, const QString& b) { return a == b; } // user names are case-sensitive

// Takes the first entry whose key matches by KeyEquals; *found, when given, tells a missing key
// from an empty value.
QString EntryValue(const IniSection& s, const QString& key, bool* found = nullptr) {
    for (const IniEntry& e : s.entries)
        if (KeyEquals(e.key, key)) {
            if (found)
                *found = true;
            return e.value;
        }
    if (found)
        *found = false;
    return QString();
}

// Changes the first matching entry in place, keeping its order, or appends a new one at the end.
void SetEntry(IniSection& s, const QString& key, const QString& value) {
    for (IniEntry& e : s.entries)
        if (KeyEquals(e.key, key)) {
            e.value = value;
            return;
        }
    s.entries.append({key, value});
}

// Index of the first section with that name, or -1 when there is none; user sections are searched
// case-sensitively, the main section not.
int FindSection(const IniDocument& doc, const QString& name, bool caseSensitive) {
    for (int i = 0; i < doc.sections.size(); ++i) {
        const QString& n = doc.sections[i].name;
        if (caseSensitive ? n == name : KeyEquals(n, name))
            return i;
    }
    return -1;
}

// The level is the code's first character when that is 1 to 3; an empty code or any other first
// character gives 0, e.g. "3021" gives 3 and "7" gives 0.
int LevelIndexOf(const QString& plainCode) {
    if (plainCode.isEmpty())
        return 0;
    const QChar c = plainCode.at(0);
    return (c >= u'1' && c <= u'3') ? c.unicode() - u'0' : 0;
}

} // namespace

// Returns the first problem as text, or an empty string for an acceptable name. The checks run in
// order: length, reserved names, surrounding blanks, then forbidden characters.
QString UserNameProblem(const QString& name) {
    if (name.size() < kMinUserTextLength)
        return Message(947);
    if (name == kNoUser || name == kDefaultUserName)
        return QStringLiteral("The user name ") + name + QStringLiteral(" is reserved.");
    if (name.trimmed() != name)
        return QStringLiteral("A user name cannot begin or end with a blank.");
    // Control characters here are code points below 0x20, and 0x7f.
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\' ||
            c == u'[' || c == u']' || c == u'=')
            return QStringLiteral("A user name cannot hold control characters or any of / \\ [ ] =.");
    return QString();
}

QString PasswordProblem(const QString& password) {
    if (password.size() < kMinUserTextLength)
        return Message(947);
    // The upper bound counts UTF-8 bytes, so a password of non-ASCII characters reaches
    // kMaxPasswordLength with fewer characters.
    if (password.toUtf8().size() > kMaxPasswordLength)
        return QStringLiteral("A password can have at most 29 characters.");
    if (password.contains(u':'))
        return QStringLiteral("A password cannot contain \":\".");
    return QString();
}

// One level digit followed by one digit per rights area, 0 to 2 each, with missing areas giving 0;
// e.g. level 3 with areas {2,1} makes "321" followed by a 0 for each remaining area.
QString MakeAccessCode(int level, const QList<int>& areas) {
    // Anything out of range gives no right rather than some other right.
    QString code = QString::number(level >= 0 && level <= 3 ? level : 0);
    for (int i = 0; i < int(RightsArea::Count_); ++i) {
        const int a = areas.value(i, 0);
        code += QString::number(a >= 0 && a <= 2 ? a : 0);
    }
    return code;
}

// Seals with TXEncrypt and turns the sealed bytes into storable text; OpenSealedText reverses it.
QString SealText(const QString& plain) { return TXEncrypt::ToText(TXEncrypt().Seal(plain)); }

// Fails, with plain empty, on an empty text, on sealed bytes of any size other than kSealedSize,
// or when TXEncrypt cannot open them.
bool OpenSealedText(const QString& sealedText, QString& plain) {
    plain.clear();
    if (sealedText.isEmpty())
        return false;
    const QByteArray sealed = TXEncrypt::FromText(sealedText);
    if (sealed.size() != TXEncrypt::kSealedSize)
        return false;
    if (!TXEncrypt().Open(sealed, plain)) {
        plain.clear();
        return false;
    }
    return true;
}

// ---- UserStore --------------------------------------------------------------

UserStore::UserStore(QString path) : m_path(std::move(path)) {}

// QV_USERS_FILE, when set and non-empty, overrides the file under the machine's config directory.
QString UserStore::defaultPath() {
    const QByteArray env = qgetenv("QV_USERS_FILE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return MachineSettings::configDir() + QStringLiteral("/users.conf");
}

// A missing file that is not a dangling symlink is a new system with no users. A directory or an
// unreadable file is an error whose text says nobody has rights, and modify then refuses to write.
Result<IniDocument> UserStore::load() const {
    const QFileInfo fi(m_path);
    if (!fi.exists() && !fi.isSymLink())
        return IniDocument{}; // a new system
    if (fi.isDir())
        return Error{QStringLiteral("The user file %1 cannot be read: it is a directory. Nobody "
                                    "has any rights until it is mended.")
                         .arg(m_path)};
    auto doc = LoadIniFile(m_path);
    if (!doc.ok()) {
        // LoadIniFile names the file itself.
        QString why = doc.error();
        // The path prefix is cut off LoadIniFile's error, so the path appears only once in the
        // message.
        if (why.startsWith(m_path + QStringLiteral(": ")))
            why = why.mid(m_path.size() + 2);
        return Error{QStringLiteral("The user file %1 cannot be read: %2. Nobody has any rights "
                                    "until it is mended.")
                         .arg(m_path, why)};
    }
    return doc;
}

QString UserStore::problem() const {
    auto doc = load();
    return doc.ok() ? QString() : doc.error();
}

// Only a file this call creates gets its permissions set, to read and write for owner and group;
// an existing file keeps its own.
Status UserStore::save(const IniDocument& doc) const {
    const bool existed = QFileInfo::exists(m_path);
    Status s = SaveIniFile(m_path, doc, false);
    if (!s.ok())
        return s;
    if (!existed)
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                          QFile::WriteGroup);
    return s;
}

// Every change is a read-change-write of the whole file under a lock next to
// it: two desktops of one machine saving users at the same moment never lose
// each other's change.
Status UserStore::modify(const std::function<Status(IniDocument&)>& change) {
    // The lock file sits beside the store. A lock older than 30 seconds counts as stale, and
    // waiting for the lock gives up after 10 seconds with an error.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000))
        return Error{QStringLiteral("The user store ") + m_path +
                     QStringLiteral(" is in use by another desktop. Please try again.")};
    auto loaded = load();
    if (!loaded.ok())
        return Error{loaded.error()}; // never overwrite a store we cannot read
    IniDocument doc = std::move(loaded).value();
    // A failing change returns its status and nothing is written.
    if (Status s = change(doc); !s.ok())
        return s;
    return save(doc);
}

// Names come from sections that start with "Users/" and have something after it; an unreadable
// file gives no names.
QStringList UserStore::userNames() const {
    QStringList names;
    const auto doc = load();
    if (!doc.ok())
        return names;
    for (const IniSection& s : doc->sections)
        if (s.name.startsWith(kUsersPrefix) && s.name.size() > kUsersPrefix.size())
            names << s.name.mid(kUsersPrefix.size());
    return names;
}

Result<TUserSetup> UserStore::readUser(const QString& name) const {
    const auto loaded = load();
    if (!loaded.ok())
        return Error{loaded.error()};
    const IniDocument& doc = *loaded;
    // A user whose password cannot be opened is an error. An access code that cannot be opened
    // leaves AccessCode empty, which LevelIndexOf reads as level 0.
    const int i = FindSection(doc, kUsersPrefix + name, true);
    if (i < 0)
        return Error{QStringLiteral("No user ") + name};
    const IniSection& s = doc.sections[i];
    TUserSetup u;
    u.UserName = name;
    if (!OpenSealedText(EntryValue(s, QStringLiteral("Password")), u.Password))
        return Error{QStringLiteral("The password of ") + name + QStringLiteral(" cannot be read")};
    QString code;
    OpenSealedText(EntryValue(s, QStringLiteral("Access")), code);
    u.AccessCode = code;
    u.Description = EntryValue(s, QStringLiteral("Description"));
    int pos = 0;
    qint32 t = 0;
    // A Modified value that does not scan as "%J" is replaced by the current time.
    if (ScanText(EntryValue(s, QStringLiteral("Modified")), pos, "%J", {&t}))
        u.DateModified = t;
    else
        u.DateModified = NowSeconds();
    return u;
}

// The access code still sealed; login keeps this sealed form and opens it separately.
Result<QString> UserStore::storedAccess(const QString& name) const {
    const auto loaded = load();
    if (!loaded.ok())
        return Error{loaded.error()};
    const IniDocument& doc = *loaded;
    const int i = FindSection(doc, kUsersPrefix + name, true);
    if (i < 0)
        return Error{QStringLiteral("No user ") + name};
    return EntryValue(doc.sections[i], QStringLiteral("Access"));
}

// Name and password are checked before the lock is taken. Inside, a rename onto an existing user's
// name is refused; otherwise a found section is updated in place, keeping any entries this code
// does not set.
Status UserStore::writeUser(const TUserSetup& user, const QString& oldName) {
    if (const QString p = UserNameProblem(user.UserName); !p.isEmpty())
        return Error{p};
    if (const QString p = PasswordProblem(user.Password); !p.isEmpty())
        return Error{p};
    return modify([&](IniDocument& doc) -> Status {
        IniSection sec;
        sec.name = kUsersPrefix + user.UserName;
        const int at = FindSection(doc, sec.name, true);
        if (at >= 0 && !oldName.isEmpty() && !SameName(oldName, user.UserName))
            return Error{user.UserName + QStringLiteral(" already exists.")};
        if (at >= 0)
            sec = doc.sections[at];
        SetEntry(sec, QStringLiteral("Password"), SealText(user.Password));
        SetEntry(sec, QStringLiteral("Access"), SealText(user.AccessCode));
        SetEntry(sec, QStringLiteral("Description"), user.Description);
        SetEntry(sec, QStringLiteral("Modified"), FormatText("%j", {user.DateModified}));
        if (at >= 0)
            doc.sections[at] = sec;
        else
            doc.sections.append(sec);
        // On a rename the old section is removed after the new one was written into the document,
        // so both reach the file in one save.
        if (!oldName.isEmpty() && !SameName(oldName, user.UserName)) {
            const int old = FindSection(doc, kUsersPrefix + oldName, true);
            if (old >= 0)
                doc.sections.removeAt(old);
        }
        return Status();
    });
}

// With no file there is nothing to delete, and no file is created for it.
Status UserStore::deleteUser(const QString& name) {
    if (!QFileInfo::exists(m_path))
        return Status();
    return modify([&](IniDocument& doc) -> Status {
        const int i = FindSection(doc, kUsersPrefix + name, true);
        if (i >= 0)
            doc.sections.removeAt(i);
        return Status();
    });
}

// An unreadable store, a missing main section or an empty entry all give kNoUser.
QString UserStore::currentUser() const {
    const IniDocument doc = load().valueOr(IniDocument{});
    const int i = FindSection(doc, kMainSection, false);
    const QString v = i < 0 ? QString() : EntryValue(doc.sections[i], kCurrentUserKey);
    return v.isEmpty() ? kNoUser : v;
}

Status UserStore::setCurrentUser(const QString& name) {
    return modify([&](IniDocument& doc) -> Status {
        int i = FindSection(doc, kMainSection, false);
        if (i < 0) {
            // A missing main section is put first in the file.
            doc.sections.prepend(IniSection{kMainSection, {}});
            i = 0;
        }
        SetEntry(doc.sections[i], kCurrentUserKey, name);
        return Status();
    });
}

// One row per user section. A user that cannot be read still gets a row, with level 0's name, no
// description and the current time as modified.
QList<UserRow> UserRows(const UserStore& store) {
    QList<UserRow> rows;
    for (const QString& name : store.userNames()) {
        UserRow r;
        r.name = name;
        auto u = store.readUser(name);
        if (u.ok()) {
            r.level = AccessLevelName(LevelIndexOf(u->AccessCode));
            r.description = u->Description;
            r.modified = u->DateModified;
        } else {
            r.level = AccessLevelName(0);
            r.modified = NowSeconds();
        }
        r.modifiedText = FormatText("%j", {r.modified});
        rows << r;
    }
    return rows;
}

// ---- LoginModel -------------------------------------------------------------

LoginModel::LoginModel(UserStore& store, IOperatorUi& ui, QObject* parent)
    : QObject(parent), m_store(store), m_ui(ui) {
    // Single shot of 600000 ms, ten minutes. A login and each commandExecuted while logged in
    // restart it, and its timeout logs the user off.
    m_timer.setSingleShot(true);
    m_timer.setInterval(600000);
    connect(&m_timer, &QTimer::timeout, this, &LoginModel::onTimeout);
}

void LoginModel::setServer(IQVSetupCom* server, const QString& clientId) {
    m_server = server;
    m_clientId = clientId;
}

// Starts logged out: everyone has full rights while the store has no users, and no rights
// otherwise until a login.
void LoginModel::initialise() {
    m_user = kNoUser;
    m_code.clear();
    m_loggedIn = false;
    m_rights = m_store.hasUsers() ? AccessRights::none() : AccessRights::full();
    reportStoreProblem();
    emit changed();
}

// A problem text is shown only when it differs from the last one seen; a store that reads again
// clears the remembered text, so a later problem shows again.
void LoginModel::reportStoreProblem() {
    const QString problem = m_store.problem();
    if (!problem.isEmpty() && problem != m_reportedProblem)
        m_ui.error(problem);
    m_reportedProblem = problem;
}

QString LoginModel::loginCaption() const {
    return m_loggedIn ? QStringLiteral("&LogOff") : QStringLiteral("&Login");
}

// Shows user\level; a user who is neither kNoUser, the default user nor in the store shows
// NONE\NONE.
QString LoginModel::userPanel() const {
    const QString level = m_rights.levelName();
    if (m_user == kNoUser)
        return kNoUser + u'\\' + level;
    if (m_user == kDefaultUserName || m_store.userNames().contains(m_user))
        return m_user + u'\\' + level;
    return QStringLiteral("NONE\\NONE");
}

// Records the user as current in the store and passes the client id, the user and the sealed
// access code to the server.
void LoginModel::publish(const QString& sealedCode) {
    m_store.setCurrentUser(m_user); // a store that cannot be written does not stop the login
    if (m_server)
        m_server->SetLogin(m_clientId, m_user, sealedCode);
}

// Logging in while already logged in succeeds without checks. The default user needs the default
// password and keeps the rights and code already held. A stored user needs a non-empty matching
// password, and gets rights from the stored sealed code, or none when it cannot be opened.
bool LoginModel::login(const QString& user, const QString& password) {
    if (m_loggedIn)
        return true;
    bool ok = false;
    if (user == kDefaultUserName) {
        ok = password == kDefaultUserPassword;
    } else if (m_store.userNames().contains(user)) {
        auto u = m_store.readUser(user);
        if (u.ok() && !u->Password.isEmpty() && u->Password == password) {
            auto stored = m_store.storedAccess(user);
            QString plain;
            if (stored.ok() && OpenSealedText(*stored, plain)) {
                m_code = *stored;
                m_rights = AccessRights::fromCode(plain);
            } else {
                m_code.clear();
                m_rights = AccessRights::none();
            }
            ok = true;
        }
    }
    if (ok) {
        m_user = user;
        m_loggedIn = true;
        m_timer.start();
    } else {
        // A failed login leaves nobody logged in with no rights, even when the store has no users,
        // and still publishes the empty code.
        m_ui.error(Message(2));
        m_user = kNoUser;
        m_code.clear();
        m_rights = AccessRights::none();
        m_loggedIn = false;
        m_timer.stop();
    }
    publish(m_code);
    emit changed();
    return ok;
}

void LoginModel::logOff() {
    m_loggedIn = false;
    m_user = kNoUser;
    m_code.clear();
    m_rights = AccessRights::none();
    m_timer.stop();
    publish(QString());
    emit loggedOff();
    emit changed();
}

void LoginModel::onTimeout() {
    if (!m_loggedIn)
        return;
    // The notice is built before logOff resets m_user to kNoUser.
    const QString notice = QStringLiteral("User ") + m_user + QStringLiteral(" logged off.");
    // The same state as a log-off from the menu.
    logOff();
    emit autoLoggedOff(notice);
}

// Called after each command: restarts the idle timer while logged in, and stops it otherwise.
void LoginModel::commandExecuted() {
    if (m_loggedIn)
        m_timer.start();
    else
        m_timer.stop();
}

// Takes the user and sealed code the server reports, a blank user meaning nobody. A code that
// cannot be opened is read by fromCode as an empty text.
void LoginModel::adopt(const QString& user, const QString& sealedCode) {
    m_timer.stop();
    m_user = user.trimmed().isEmpty() ? kNoUser : user;
    m_code = sealedCode;
    QString plain;
    OpenSealedText(sealedCode, plain);
    m_rights = AccessRights::fromCode(plain);
    // Nobody logged in: full rights only while no users exist (a fresh
    // install), none once they do or may, whatever code the server holds.
    if (m_user == kNoUser) {
        m_rights = m_store.hasUsers() ? AccessRights::none() : AccessRights::full();
        reportStoreProblem();
    }
    m_loggedIn = m_user != kNoUser;
    emit changed();
}

// Sets the state as given and stops the idle timer; unlike adopt, it emits no changed.
void LoginModel::sync(const QString& user, const QString& sealedCode, const AccessRights& rights,
                      bool loggedIn) {
    m_timer.stop();
    m_user = user;
    m_code = sealedCode;
    m_rights = rights;
    m_loggedIn = loggedIn;
}

// The rows of UserRows as setup records, with the level name in ItemType.
QList<TSetupRec> UserTreeRows(const UserStore& store) {
    QList<TSetupRec> out;
    for (const UserRow& r : UserRows(store)) {
        TSetupRec rec;
        rec.Name = r.name;
        rec.ItemType = r.level;
        rec.Description = r.description;
        rec.DateModified = r.modifiedText;
        rec.DateModifiedValue = r.modified;
        out << rec;
    }
    return out;
}

// Nobody is logged in, yet everyone gets full rights: the sealed full access code is published to
// the store and the server as a login would be.
void LoginModel::noUsersLeft() {
    m_loggedIn = false;
    m_timer.stop();
    m_user = kNoUser;
    m_rights = AccessRights::full();
    m_code = SealText(kFullAccessCode);
    publish(m_code);
    emit changed();
}

// ---- UsersPageModel ---------------------------------------------------------

UsersPageModel::UsersPageModel(UserStore& store, LoginModel& login, IOperatorUi& ui)
    : m_store(store), m_login(login), m_ui(ui) {}

// Loads the named user, or starts a new one when name is empty; a user that cannot be read keeps
// only its name. m_original keeps the opened name, so save can spot a rename.
void UsersPageModel::open(const QString& name, bool editable) {
    m_editable = editable;
    m_changed = false;
    m_bad = Field::None;
    m_original = name;
    TUserSetup u;
    u.DateModified = NowSeconds();
    if (!name.isEmpty()) {
        auto r = m_store.readUser(name);
        if (r.ok())
            u = *r;
        else
            u.UserName = name;
    }
    userName = u.UserName;
    // Passwords stay out of a page that cannot change them.
    password = editable ? u.Password : QString();
    confirm = password;
    description = u.Description;
    modified = u.DateModified;
    level = LevelIndexOf(u.AccessCode);
    areas = QList<int>(int(RightsArea::Count_), 0);
    // Area digits are read only at level 3, starting at the code's second character. Any digit but
    // 1 or 2, or a short code, leaves 0; e.g. "3210" gives areas 2, 1, 0.
    if (level == 3)
        for (int i = 0; i < areas.size() && i + 1 < u.AccessCode.size(); ++i) {
            const QChar c = u.AccessCode.at(i + 1);
            areas[i] = (c == u'1' || c == u'2') ? c.unicode() - u'0' : 0;
        }
}

// Changing the level clears every area right, so no area digits carry over from the old level.
void UsersPageModel::setLevel(int index) {
    level = qBound(0, index, 3);
    areas = QList<int>(int(RightsArea::Count_), 0);
    m_changed = true;
}

// Needs an editable page and full rights. The checks run name, duplicate name, password,
// confirmation in that order, and m_bad names the field that failed; a confirmation mismatch shows
// no message.
bool UsersPageModel::save() {
    m_bad = Field::None;
    if (!m_editable || !m_login.rights().hasFull())
        return false;
    if (const QString p = UserNameProblem(userName); !p.isEmpty()) {
        m_ui.information(p);
        m_bad = Field::UserName;
        return false;
    }
    const QStringList names = m_store.userNames();
    const bool renamed = !isNew() && m_original != userName;
    if ((isNew() || renamed) && names.contains(userName)) {
        m_ui.information(userName + QStringLiteral(" already exists."));
        m_bad = Field::UserName;
        return false;
    }
    if (const QString p = PasswordProblem(password); !p.isEmpty()) {
        m_ui.information(p);
        m_bad = Field::Password;
        return false;
    }
    if (confirm != password) {
        m_bad = Field::Confirm;
        return false;
    }
    TUserSetup u;
    u.UserName = userName;
    u.Password = password;
    u.Description = description;
    u.DateModified = NowSeconds();
    // Areas go into the code only at level 3; any other level gets every area digit 0.
    u.AccessCode = MakeAccessCode(level, level == 3 ? areas : QList<int>());
    Status s = m_store.writeUser(u, m_original);
    if (!s.ok()) {
        m_ui.error(Message(949));
        return false;
    }
    modified = u.DateModified;
    m_original = userName;
    m_changed = false;
    emit m_login.changed(); // login becomes possible; lists refresh
    return true;
}

// An empty name deletes the user the page opened. Deleting the last user calls noUsersLeft, which
// gives everyone full rights.
bool UsersPageModel::deleteUser(const QString& name) {
    const QString who = name.isEmpty() ? m_original : name;
    if (who.isEmpty() || !m_login.rights().hasFull())
        return false;
    if (!m_store.deleteUser(who).ok()) {
        m_ui.error(Message(949));
        return false;
    }
    if (who == m_original)
        m_original.clear();
    if (!m_store.hasUsers())
        m_login.noUsersLeft();
    else
        emit m_login.changed();
    return true;
}

} // namespace qv
