#pragma once
// Desktop users: the user store shared by the operators of one machine, the
// login state (login, log-off, auto log-off) and the Users page.
//
// The store is one INI file, by default MachineSettings::configDir() +
// "/users.conf", or $QV_USERS_FILE when set:
//
//   [Quorvane]
//   Current_User=<name or NONE>
//   [Users/<name>]
//   Password=<sealed password, Base64>
//   Access=<sealed access code, Base64>
//   Description=<text>
//   Modified=<modification time, "%j">
//
// The cipher's key is public: the file's permissions (owner and group only)
// are the real protection. See docs/USERS.md.

#include "explorer/AccessRights.h"
#include "explorer/Seams.h"
#include "setup/Records.h"
#include "setup/SettingsFile.h"
#include "util/Result.h"

#include <QObject>
#include <functional>
#include <QStringList>
#include <QTimer>

namespace qv {

class IQVSetupCom;
struct TSetupRec;

// The built-in account, accepted without a store entry.
inline const QString kDefaultUserName = QStringLiteral("QuorvaneDefault");
inline const QString kDefaultUserPassword = QStringLiteral("PrimaryEntryKey");
inline const QString kNoUser = QStringLiteral("NONE");
// The plain access code that gives full rights (no users left).
inline const QString kFullAccessCode = QStringLiteral("1000000000");

// The longest password the sealed form keeps whole (30 bytes with ":").
constexpr int kMaxPasswordLength = 29;
constexpr int kMinUserTextLength = 6;

// Why a user name cannot be kept, or empty when it can.
QString UserNameProblem(const QString& name);
// Why a password cannot be kept whole, or empty when it can.
QString PasswordProblem(const QString& password);

// Plain access code written from a level index (0..3) and the ten area
// indexes (0 NONE, 1 FULL, 2 READ-ONLY): "%i" eleven times.
QString MakeAccessCode(int level, const QList<int>& areas);
// The sealed text form of a plain code (what the store and SetLogin carry).
QString SealText(const QString& plain);
// Opens a sealed text form; false (and `plain` empty) when it cannot be read.
bool OpenSealedText(const QString& sealedText, QString& plain);

class UserStore {
public:
    explicit UserStore(QString path = defaultPath());
    static QString defaultPath();
    const QString& path() const { return m_path; }

    // User names in stored order; empty when the file is missing or unreadable.
    QStringList userNames() const;
    // Why a user file that exists cannot be used (it cannot be opened or
    // read, it is not UTF-8 text, or a line is malformed), naming the file;
    // empty when it can be read or is missing. Only a missing file is a new
    // system: a store that cannot be read gives nobody any rights.
    QString problem() const;
    // Users are (or may be) defined: true for a store that cannot be read.
    bool hasUsers() const { return !userNames().isEmpty() || !problem().isEmpty(); }
    // A user with password and access code deciphered. Error when missing or unreadable.
    Result<TUserSetup> readUser(const QString& name) const;
    // The stored (sealed) access value of a user.
    Result<QString> storedAccess(const QString& name) const;
    // Writes a user (password and code are sealed here). With `oldName` set and
    // different from the user's name, the old entry goes in the same write.
    Status writeUser(const TUserSetup& user, const QString& oldName = QString());
    Status deleteUser(const QString& name);
    QString currentUser() const;
    Status setCurrentUser(const QString& name);

private:
    Status modify(const std::function<Status(IniDocument&)>& change);
    Status save(const IniDocument& doc) const;
    Result<IniDocument> load() const;
    QString m_path;
};

// The login state of one desktop.
class LoginModel : public QObject {
    Q_OBJECT
public:
    LoginModel(UserStore& store, IOperatorUi& ui, QObject* parent = nullptr);

    // The setup server (null while not connected) and this desktop's client id.
    void setServer(IQVSetupCom* server, const QString& clientId);

    // Auto log-off interval (600000 ms unless a test sets it).
    void setAutoLogOffIntervalMs(int ms) { m_timer.setInterval(ms); }
    int autoLogOffIntervalMs() const { return m_timer.interval(); }
    bool autoLogOffActive() const { return m_timer.isActive(); }

    // Login possible: the store holds users.
    bool loginEnabled() const { return m_store.hasUsers() || m_loggedIn; }
    // Checks the pair and logs in; false with "Error 2" shown on failure.
    bool login(const QString& user, const QString& password);
    void logOff();
    // Any executed command of the main window.
    void commandExecuted();
    // The login of another desktop (event 11 or at connect).
    void adopt(const QString& user, const QString& sealedCode);
    // Takes over a login the desktop adopted elsewhere (another desktop's,
    // through the server): the timer stops, nothing is sent, no signal.
    void sync(const QString& user, const QString& sealedCode, const AccessRights& rights,
              bool loggedIn);
    // The last user was deleted: full rights, login disabled.
    void noUsersLeft();
    // Start-up without a server login: no users gives full rights.
    void initialise();

    const QString& currentUser() const { return m_user; }
    const QString& currentAccessCode() const { return m_code; }
    const AccessRights& rights() const { return m_rights; }
    bool loggedIn() const { return m_loggedIn; }
    QString loginCaption() const;
    // Status bar panel 0.
    QString userPanel() const;

signals:
    void changed();
    // Auto log-off fired: "User <name> logged off." for status panel 1.
    void autoLoggedOff(const QString& notice);
    // Log-off: pages close and records return to their defaults.
    void loggedOff();

private:
    // Tells the operator, once, why the user store cannot be read.
    void reportStoreProblem();
    QString m_reportedProblem;
    void onTimeout();
    void publish(const QString& sealedCode);

    UserStore& m_store;
    IOperatorUi& m_ui;
    IQVSetupCom* m_server = nullptr;
    QString m_clientId;
    QTimer m_timer;
    QString m_user = kNoUser;
    QString m_code; // sealed text form
    AccessRights m_rights = AccessRights::none();
    bool m_loggedIn = false;
};

// The Users page: one user open for viewing or editing.
class UsersPageModel {
public:
    UsersPageModel(UserStore& store, LoginModel& login, IOperatorUi& ui);

    // Opens a user (empty name: a new user). `editable` comes from the rights.
    void open(const QString& name, bool editable);
    bool editable() const { return m_editable; }
    bool isNew() const { return m_original.isEmpty(); }

    // The fields the page shows. Read-only pages never show passwords.
    QString userName;
    QString password;
    QString confirm;
    QString description;
    int level = 0;              // index into the level names
    QList<int> areas;           // ten area indexes
    qint32 modified = 0;

    bool customEnabled() const { return level == 3; }
    // The level choice changed: custom choices reset to NONE.
    void setLevel(int index);
    bool changed() const { return m_changed; }
    void markChanged() { m_changed = true; }

    enum class Field { None, UserName, Password, Confirm };
    // The field shown in red after a refused save.
    Field badField() const { return m_bad; }

    // Saves with all checks; false when refused (the message was shown).
    bool save();
    // Deletes a user (the open one when `name` is empty).
    bool deleteUser(const QString& name = QString());
    // Adds a new, empty user page.
    void addUser() { open(QString(), true); }

private:
    UserStore& m_store;
    LoginModel& m_login;
    IOperatorUi& m_ui;
    QString m_original;
    bool m_editable = false;
    bool m_changed = false;
    Field m_bad = Field::None;
};

// The rows of the Users list: "UserName", "Access Type", "Description", "Date Modified".
struct UserRow {
    QString name, level, description, modifiedText;
    qint32 modified = 0;
};
QList<UserRow> UserRows(const UserStore& store);
// The same rows as the explorer tree's user nodes.
QList<TSetupRec> UserTreeRows(const UserStore& store);

} // namespace qv
