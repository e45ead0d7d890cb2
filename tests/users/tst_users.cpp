// User store, access codes, login, log-off, auto log-off and the Users page.

#include "explorer/AccessRights.h"
#include "explorer/Users.h"
#include "setup/SetupStore.h"
#include "util/Messages.h"
#include "util/QVEncrypt.h"

#include <QDir>
#include <QFile>
#include <future>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace qv;

// Covers UserStore on a temporary file, AccessRights decoding of access codes, LoginModel's login,
// log-off, adopt and auto log-off timer, and UsersPageModel's checks on save, open, rename and
// delete.
class TstUsers : public QObject {
    Q_OBJECT

    struct Fixture {
        // Each Fixture owns a new QTemporaryDir, so every test starts without a users.conf and the
        // directory is removed with the fixture; dir is declared before store so its path exists
        // when store is built.
        QTemporaryDir dir;
        UserStore store{dir.filePath("users.conf")};
        ScriptedOperatorUi ui;
        SetupStore server;
        QList<SetupEvent> events;
        // login is built after store, ui and server, so the references it takes are to live
        // objects; the constructor sets the event sink before setServer, so every Login event sent
        // later is collected in events.
        LoginModel login{store, ui};
        Fixture() {
            server.setEventSink([this](const SetupEvent& e) { events << e; });
            login.setServer(&server, "C1");
        }
        // QVERIFY inside a void helper records the failure and returns from the helper only, so
        // the calling test goes on after a refused write.
        void addUser(const QString& name, const QString& pw, const QString& code) {
            TUserSetup u;
            u.UserName = name;
            u.Password = pw;
            u.AccessCode = code;
            QVERIFY(store.writeUser(u).ok());
        }
        // Flattens ui.shown to its texts in order, whatever their kind, so tests can compare the
        // exact messages shown.
        QStringList errors() const {
            QStringList out;
            for (const auto& s : ui.shown)
                out << s.text;
            return out;
        }
    };

private slots:
    // The first digit picks the level (1 FULL, 2 READ-ONLY, 3 CUSTOM; 0, empty and 9 give NONE);
    // for level 3 each later digit sets one area: 1 editable, 2 read-only, 0 or missing closed.
    // Example: "30000000001" has its tenth area digit 1, making System Init editable and
    // everything else closed.
    void accessCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("stations");
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("systemInit");
        QTest::addColumn<int>("users");
        using PA = AccessRights::PageAccess;
        QTest::newRow("full") << "1000000000" << "FULL" << int(PA::Editable) << int(PA::Editable)
                              << int(PA::Editable) << int(PA::Editable);
        QTest::newRow("read-only") << "2000000000" << "READ-ONLY" << int(PA::ReadOnly)
                                   << int(PA::ReadOnly) << int(PA::ReadOnly) << int(PA::ReadOnly);
        QTest::newRow("custom stations full, sensors read-only")
            << "31200000000" << "CUSTOM" << int(PA::Editable) << int(PA::ReadOnly)
            << int(PA::Closed) << int(PA::ReadOnly);
        QTest::newRow("custom system init") << "30000000001" << "CUSTOM" << int(PA::Closed)
                                            << int(PA::Closed) << int(PA::Editable)
                                            << int(PA::ReadOnly);
        // "31" carries one area digit only; the missing ones count as closed, and the Users page
        // is read-only in every CUSTOM row.
        QTest::newRow("custom short code") << "31" << "CUSTOM" << int(PA::Editable)
                                           << int(PA::Closed) << int(PA::Closed)
                                           << int(PA::ReadOnly);
        // Level 0 gives NONE even though every area digit is 1.
        QTest::newRow("level 0") << "0111111111" << "NONE" << int(PA::Closed) << int(PA::Closed)
                                 << int(PA::Closed) << int(PA::Closed);
        QTest::newRow("empty") << "" << "NONE" << int(PA::Closed) << int(PA::Closed)
                               << int(PA::Closed) << int(PA::Closed);
        QTest::newRow("other level") << "9" << "NONE" << int(PA::Closed) << int(PA::Closed)
                                     << int(PA::Closed) << int(PA::Closed);
    }
    void accessCodes() {
        QFETCH(QString, code);
        QFETCH(QString, level);
        QFETCH(int, stations);
        QFETCH(int, sensors);
        QFETCH(int, systemInit);
        QFETCH(int, users);
        const AccessRights r = AccessRights::fromCode(code);
        QCOMPARE(r.levelName(), level);
        QCOMPARE(int(r.pageAccess(RightsArea::Stations)), stations);
        QCOMPARE(int(r.pageAccess(RightsArea::Sensors)), sensors);
        QCOMPARE(int(r.pageAccess(RightsArea::SystemInit)), systemInit);
        QCOMPARE(int(r.usersPageAccess()), users);
    }

    // A CUSTOM code sets only its per-area flags, none of the whole-level flags; areas from index
    // 2 up to Count_ hold neither flag, since their digits are 0.
    void customCodeHoldsOnlyItsFlags() {
        const AccessRights r = AccessRights::fromCode("31200000000");
        QVERIFY(r.areaFull(RightsArea::Stations));
        QVERIFY(r.areaReadOnly(RightsArea::Sensors));
        QVERIFY(!r.hasFull() && !r.hasReadOnly() && !r.hasNone());
        for (int i = 2; i < int(RightsArea::Count_); ++i)
            QVERIFY(!r.areaFull(RightsArea(i)) && !r.areaReadOnly(RightsArea(i)));
    }

    // The level digit comes first, then one digit per area, padded with 0 to eleven characters in
    // each case here; unknown level 7 drops everything, even its level digit, and area values -1
    // and 3 fall outside 0 to 2 and become 0, so (3, {-1, 3}) gives "30000000000".
    void makeAccessCode() {
        QCOMPARE(MakeAccessCode(3, {1, 2, 0, 0, 0, 0, 0, 0, 0, 1}), QString("31200000001"));
        QCOMPARE(MakeAccessCode(1, {}), QString("10000000000"));
        QCOMPARE(MakeAccessCode(7, {5}), QString("00000000000"));
        QCOMPARE(MakeAccessCode(3, {-1, 3}), QString("30000000000"));
    }

    void storeRoundTripAndPermissions() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "31200000000");
        f.addUser("Operator2", "Another1", "2");
        QCOMPARE(f.store.userNames(), QStringList({"Operator1", "Operator2"}));
        auto u = f.store.readUser("Operator1");
        QVERIFY(u.ok());
        QCOMPARE(u->Password, QString("Secret99"));
        QCOMPARE(u->AccessCode, QString("31200000000"));
        // The same name in lower case is a different, unknown user.
        QVERIFY(!f.store.readUser("operator1").ok()); // names are case-sensitive
        // The file never holds the password in the clear, and only the owner
        // and the group may read it.
        QFile file(f.store.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("Secret99"));
        // The raw file must not contain the password text, and the read and write bits for others
        // must both be clear.
        QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    }

    // Each row must be refused and leave the store empty: a five-character name, a name with a
    // slash, a line end or a trailing blank, and a password of five characters, of 30, or with a
    // colon.
    void storeRefusesWhatItCannotKeep_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("short name") << "Oper5" << "Secret99";
        QTest::newRow("name with slash") << "Oper/ator" << "Secret99";
        QTest::newRow("name with line end") << "Oper\nator" << "Secret99";
        QTest::newRow("name with blank end") << "Operator " << "Secret99";
        QTest::newRow("short password") << "Operator" << "12345";
        QTest::newRow("password of 30") << "Operator" << QString(30, 'x');
        QTest::newRow("password with colon") << "Operator" << "Sec:ret99";
    }
    void storeRefusesWhatItCannotKeep() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        Fixture f;
        TUserSetup u;
        u.UserName = name;
        u.Password = password;
        QVERIFY(!f.store.writeUser(u).ok());
        QVERIFY(f.store.userNames().isEmpty());
    }

    // 29 characters is accepted where 30 is refused above; the first 28 alone fail, so the whole
    // password is compared, not a prefix.
    void longestPasswordLogsIn() {
        Fixture f;
        const QString pw(29, 'p');
        f.addUser("Operator", pw, "1");
        QVERIFY(!f.login.login("Operator", pw.left(28)));
        QVERIFY(f.login.login("Operator", pw));
    }

    // With no users at all, initialise grants FULL and turns login off; adopting the server's
    // login with an empty code keeps FULL.
    void freshInstallGivesFullRightsAndNoLogin() {
        Fixture f;
        f.login.initialise();
        QVERIFY(f.login.rights().hasFull());
        QVERIFY(!f.login.loginEnabled());
        QCOMPARE(f.login.userPanel(), QString("NONE\\FULL"));
        // and so does an adopted log-off from a server that never had a login
        auto info = f.server.GetLogin();
        QVERIFY(info.ok());
        f.login.adopt(info->user, QString());
        QVERIFY(f.login.rights().hasFull());
    }

    // Names and passwords match case-sensitively and an empty password fails; the built-in default
    // account logs in but shows level NONE, and a lower-case form of its password fails.
    void login_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("panel");
        QTest::newRow("right pair") << "Operator1" << "Secret99" << true << "Operator1\\CUSTOM";
        QTest::newRow("password case") << "Operator1" << "secret99" << false << "NONE\\NONE";
        QTest::newRow("name case") << "operator1" << "Secret99" << false << "NONE\\NONE";
        QTest::newRow("unknown user") << "Operator9" << "Secret99" << false << "NONE\\NONE";
        QTest::newRow("empty password") << "Operator1" << "" << false << "NONE\\NONE";
        QTest::newRow("default account") << "QuorvaneDefault" << "PrimaryEntryKey" << true
                                         << "QuorvaneDefault\\NONE";
        QTest::newRow("default account, wrong password") << "QuorvaneDefault" << "primaryentrykey"
                                                         << false << "NONE\\NONE";
    }
    void login() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QString, panel);
        Fixture f;
        f.addUser("Operator1", "Secret99", "31200000000");
        f.login.initialise();
        QCOMPARE(f.login.login(user, password), ok);
        QCOMPARE(f.login.loggedIn(), ok);
        QCOMPARE(f.login.userPanel(), panel);
        QCOMPARE(f.login.loginCaption(), QString(ok ? "&LogOff" : "&Login"));
        // A failed login shows Message(2) once and leaves NONE in the model, the store and the
        // server.
        QCOMPARE(f.errors(), ok ? QStringList() : QStringList{Message(2)});
        QCOMPARE(f.store.currentUser(), QString(ok ? user : "NONE"));
        // The server hears of it with the code in its sealed form.
        QCOMPARE(f.events.size(), 1);
        QCOMPARE(f.events[0].dispId, int(SetupEventId::Login));
        QCOMPARE(f.events[0].args.value(1), QString(ok ? user : "NONE"));
        auto info = f.server.GetLogin();
        QVERIFY(info.ok());
        // The server keeps the user's code only for Operator1; the default account and failed
        // logins leave it empty.
        QCOMPARE(info->accessCode,
                 QString(ok && user == "Operator1" ? "31200000000" : ""));
        // The auto log-off timer runs only after a successful login.
        QCOMPARE(f.login.autoLogOffActive(), ok);
    }

    // Only a code in sealed form is taken: a plain code, a short base64 string and non-base64 text
    // all give NONE, yet the user still counts as logged in, and adopting never starts the auto
    // log-off timer.
    void adoptReadsOnlySealedCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("level");
        QTest::newRow("sealed full") << SealText("1000000000") << "FULL";
        QTest::newRow("plain code") << "1000000000" << "NONE";
        QTest::newRow("short garbage") << "QUJD" << "NONE";
        QTest::newRow("not base64") << "%%%%" << "NONE";
    }
    void adoptReadsOnlySealedCodes() {
        QFETCH(QString, code);
        QFETCH(QString, level);
        Fixture f;
        f.addUser("Operator1", "Secret99", "1");
        f.login.adopt("Operator1", code);
        QCOMPARE(f.login.rights().levelName(), level);
        QVERIFY(f.login.loggedIn());
        QVERIFY(!f.login.autoLogOffActive());
    }

    void logOffAndAutoLogOffLeaveTheSameState() {
        for (bool automatic : {false, true}) {
            Fixture f;
            f.addUser("Operator1", "Secret99", "1");
            // The manual pass uses 600000 ms so the timer cannot fire during the test; the
            // automatic pass uses 50 ms.
            f.login.setAutoLogOffIntervalMs(automatic ? 50 : 600000);
            QVERIFY(f.login.login("Operator1", "Secret99"));
            QSignalSpy offSpy(&f.login, &LoginModel::loggedOff);
            QSignalSpy noticeSpy(&f.login, &LoginModel::autoLoggedOff);
            if (automatic) {
                // QTRY_VERIFY keeps the event loop running until the timer logs off, or fails at
                // its default timeout.
                QTRY_VERIFY(!f.login.loggedIn());
                QCOMPARE(noticeSpy.size(), 1);
                QCOMPARE(noticeSpy[0][0].toString(), QString("User Operator1 logged off."));
            } else {
                f.login.logOff();
            }
            // Either way loggedOff is emitted once and the model, store and server all end at NONE
            // with an empty code.
            QCOMPARE(offSpy.size(), 1);
            QCOMPARE(f.login.currentUser(), QString("NONE"));
            QVERIFY(f.login.currentAccessCode().isEmpty());
            QCOMPARE(f.login.userPanel(), QString("NONE\\NONE"));
            QCOMPARE(f.login.loginCaption(), QString("&Login"));
            QVERIFY(!f.login.autoLogOffActive());
            QCOMPARE(f.store.currentUser(), QString("NONE"));
            QCOMPARE(f.server.GetLogin()->user, QString("NONE"));
        }
    }

    // With a 300 ms interval, four commands 120 ms apart span 480 ms, longer than one interval,
    // and the login survives, so each commandExecuted restarts the timer; once they stop, it
    // expires.
    void commandsKeepTheLoginAlive() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "1");
        f.login.setAutoLogOffIntervalMs(300);
        QVERIFY(f.login.login("Operator1", "Secret99"));
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(120);
            f.login.commandExecuted();
        }
        QVERIFY(f.login.loggedIn());
        QTRY_VERIFY(!f.login.loggedIn());
    }

    void usersPageSaveChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("bad");
        using F = UsersPageModel::Field;
        // Each row fails one check, naming that field as bad and showing the given message; a
        // differing confirmation marks Confirm but shows nothing.
        QTest::newRow("short name") << "Oper5" << "Secret99" << "Secret99" << Message(947)
                                    << int(F::UserName);
        QTest::newRow("existing name") << "Existing" << "Secret99" << "Secret99"
                                       << "Existing already exists." << int(F::UserName);
        QTest::newRow("short password") << "NewUser1" << "12345" << "12345" << Message(947)
                                        << int(F::Password);
        QTest::newRow("long password") << "NewUser1" << QString(30, 'a') << QString(30, 'a')
                                       << "A password can have at most 29 characters."
                                       << int(F::Password);
        QTest::newRow("colon") << "NewUser1" << "abc:defg" << "abc:defg"
                               << "A password cannot contain \":\"." << int(F::Password);
        QTest::newRow("confirmation differs") << "NewUser1" << "Secret99" << "Secret98" << ""
                                              << int(F::Confirm);
        // The good row saves level 3 with area 0 set to 1 and area 9 set to 2, giving
        // "31000000002".
        QTest::newRow("good") << "NewUser1" << "Secret99" << "Secret99" << "" << int(F::None);
    }
    void usersPageSaveChecks() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(int, bad);
        Fixture f;
        f.addUser("Existing", "Secret11", "1");
        // The page works under FULL rights adopted for the built-in default account.
        f.login.adopt("QuorvaneDefault", SealText("1000000000"));
        UsersPageModel page(f.store, f.login, f.ui);
        page.addUser();
        page.userName = name;
        page.password = password;
        page.confirm = confirm;
        page.setLevel(3);
        page.areas[0] = 1;
        page.areas[9] = 2;
        // save succeeds exactly when no field is bad; a failed save writes nothing, so only
        // Existing remains.
        QCOMPARE(page.save(), bad == int(UsersPageModel::Field::None));
        QCOMPARE(int(page.badField()), bad);
        QCOMPARE(f.errors(), message.isEmpty() ? QStringList() : QStringList{message});
        if (page.badField() == UsersPageModel::Field::None) {
            QCOMPARE(f.store.userNames(), QStringList({"Existing", "NewUser1"}));
            QCOMPARE(f.store.readUser("NewUser1")->AccessCode, QString("31000000002"));
        } else {
            QCOMPARE(f.store.userNames(), QStringList({"Existing"}));
        }
    }

    // Renaming onto a stored name fails with "already exists"; renaming to a free name drops
    // Operator1 and keeps its password under the new name.
    void renameRemovesTheOldEntryAndRefusesATakenName() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "1");
        f.addUser("Operator2", "Secret98", "2");
        f.login.adopt("QuorvaneDefault", SealText("1000000000"));
        UsersPageModel page(f.store, f.login, f.ui);
        page.open("Operator1", true);
        page.userName = "Operator2";
        QVERIFY(!page.save());
        QCOMPARE(f.errors(), QStringList{"Operator2 already exists."});
        page.userName = "Operator3";
        QVERIFY(page.save());
        QCOMPARE(f.store.userNames(), QStringList({"Operator2", "Operator3"}));
        QCOMPARE(f.store.readUser("Operator3")->Password, QString("Secret99"));
        // The store itself never lets a rename swallow another user.
        TUserSetup u{"Operator2", "Secret77", "1", "", 0};
        // The second argument is the old name: moving Operator3 onto Operator2 is refused and
        // Operator2 keeps its own password.
        QVERIFY(!f.store.writeUser(u, "Operator3").ok());
        QCOMPARE(f.store.readUser("Operator2")->Password, QString("Secret98"));
    }

    // A READ-ONLY user opening a page without edit rights sees blank password fields while level
    // and areas are still decoded from the code (3, then 1 and 2); save refuses, so the
    // description change never reaches the store.
    void readOnlyPageHidesPasswordsAndSavesNothing() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "31200000000");
        f.login.adopt("Operator1", SealText("2000000000"));
        UsersPageModel page(f.store, f.login, f.ui);
        page.open("Operator1", false);
        QVERIFY(page.password.isEmpty() && page.confirm.isEmpty());
        QCOMPARE(page.level, 3);
        QCOMPARE(page.areas.value(0), 1);
        QCOMPARE(page.areas.value(1), 2);
        page.description = "changed";
        QVERIFY(!page.save());
        QVERIFY(f.store.readUser("Operator1")->Description.isEmpty());
    }

    // Picking a fixed level turns off the custom choices, marks the page changed and resets all
    // ten areas to 0.
    void levelChoiceResetsCustomChoices() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "31200000000");
        f.login.adopt("QuorvaneDefault", SealText("1000000000"));
        UsersPageModel page(f.store, f.login, f.ui);
        page.open("Operator1", true);
        QVERIFY(page.customEnabled());
        page.setLevel(1);
        QVERIFY(!page.customEnabled());
        QVERIFY(page.changed());
        QCOMPARE(page.areas, QList<int>(10, 0));
    }

    // Deleting another user keeps the current login; deleting the last one, who is the logged-in
    // user, logs off, turns login off and shows NONE\FULL, as with no users at all.
    void deletingTheLastUserGivesFullRights() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "1");
        f.addUser("Operator2", "Secret98", "2");
        QVERIFY(f.login.login("Operator1", "Secret99"));
        UsersPageModel page(f.store, f.login, f.ui);
        QVERIFY(page.deleteUser("Operator2"));
        QVERIFY(f.login.loggedIn());
        QVERIFY(page.deleteUser("Operator1"));
        QVERIFY(f.store.userNames().isEmpty());
        QVERIFY(!f.login.loggedIn());
        QVERIFY(!f.login.loginEnabled());
        QCOMPARE(f.login.userPanel(), QString("NONE\\FULL"));
        QCOMPARE(f.login.loginCaption(), QString("&Login"));
        auto info = f.server.GetLogin();
        QCOMPARE(info->user, QString("NONE"));
        // The server then holds NONE with code "1000000000", while the last event carries the
        // model's current code as its third argument.
        QCOMPARE(info->accessCode, QString("1000000000"));
        QCOMPARE(f.events.last().args.value(2), f.login.currentAccessCode());
    }

    void userRows() {
        Fixture f;
        f.addUser("Operator1", "Secret99", "31200000000");
        f.addUser("Operator2", "Secret98", "2");
        {
            // An entry whose password cannot be opened lists as NONE.
            QFile file(f.store.path());
            QVERIFY(file.open(QIODevice::Append));
            // The raw entry has neither a password nor a code that can be opened.
            file.write("[Users/Broken01]\nPassword=xx\nAccess=xx\n");
        }
        // Rows follow Operator1, Operator2, Broken01; the broken entry lists as NONE, and neither
        // its stored text nor an empty password logs in.
        const auto rows = UserRows(f.store);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].level, QString("CUSTOM"));
        QCOMPARE(rows[1].level, QString("READ-ONLY"));
        QCOMPARE(rows[2].name, QString("Broken01"));
        QCOMPARE(rows[2].level, QString("NONE"));
        QVERIFY(!f.login.login("Broken01", "xx"));
        QVERIFY(!f.login.login("Broken01", ""));
    }

    void unreadableStoreIsNeverOverwritten() {
        Fixture f;
        QFile file(f.store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An unclosed section makes the file unreadable: it lists no users, writeUser refuses
        // rather than replacing it, and the bytes stay identical.
        file.write("[Users/Operator1\nPassword=x\n");
        file.close();
        QVERIFY(f.store.userNames().isEmpty());
        TUserSetup u{"Operator2", "Secret99", "1", "", 0};
        QVERIFY(!f.store.writeUser(u).ok());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[Users/Operator1\nPassword=x\n"));
    }

    // A user file that exists but cannot be used is never a fresh install:
    // nobody gets rights, login stays on, and the operator learns which file
    // is wrong and why.
    void unusableStoreGivesNoRights_data() {
        QTest::addColumn<QByteArray>("content");
        // kind chooses how the bad path is made: written content, a directory at the path, or a
        // file left with owner write permission only; reason is a fragment the problem text must
        // contain.
        QTest::addColumn<QString>("kind"); // "file", "directory", "unreadable"
        QTest::addColumn<QString>("reason");
        const QByteArray good = "[Users/Operator1]\nPassword=x\n";
        QTest::newRow("line without '='") << good + "Access\n" << "file" << "line 3";
        QTest::newRow("section not closed") << QByteArray("[Users/Operator1\n") << "file" << "line 1";
        QTest::newRow("not UTF-8") << QByteArray("[Users/Op\xe9rator1]\n") << "file" << "UTF-8";
        QTest::newRow("value before any section") << QByteArray("Password=x\n") << "file" << "line 1";
        QTest::newRow("directory at its path") << QByteArray() << "directory" << "directory";
        QTest::newRow("no read permission") << good << "unreadable" << "cannot open";
    }
    void unusableStoreGivesNoRights() {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Root ignores file permissions, so the unreadable case would read fine and is skipped.
        if (kind == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads every file");
        Fixture f;
        if (kind == "directory") {
            QVERIFY(QDir().mkpath(f.store.path()));
        } else {
            QFile file(f.store.path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            if (kind == "unreadable")
                QVERIFY(file.setPermissions(QFile::WriteOwner));
        }
        // problem() must name the path and the reason, and hasUsers() reports true, so the store
        // is never taken for a fresh install.
        const QString problem = f.store.problem();
        QVERIFY2(problem.contains(f.store.path()) && problem.contains(reason), qPrintable(problem));
        QVERIFY(f.store.hasUsers());

        f.login.initialise();
        QVERIFY(!f.login.rights().hasFull());
        // Rights may be NONE or empty; either way not FULL, login stays on, and the problem is the
        // only message shown.
        QVERIFY(f.login.rights().hasNone() || f.login.rights().isEmpty());
        QVERIFY(f.login.loginEnabled());
        QCOMPARE(f.errors(), QStringList{problem});
        // A log-off adopted from the server gives nothing either.
        f.login.adopt(kNoUser, SealText(kFullAccessCode));
        QVERIFY(!f.login.rights().hasFull());
        // Nobody logs in from a store that cannot be read; the file is left alone.
        QVERIFY(!f.login.login("Operator1", "x"));
        TUserSetup u{"Operator2", "Secret99", "1", "", 0};
        QVERIFY(!f.store.writeUser(u).ok());
    }

    // Two desktops of one machine saving users at once: each save reads,
    // changes and rewrites the whole file, and none may lose the other's.
    void concurrentSavesLoseNothing() {
        // Each thread opens its own UserStore on the same path and writes 25 distinct users; all
        // 50 must be listed afterwards, so the read, change and rewrite of one save must never
        // interleave with another's.
        Fixture f;
        auto writer = [&f](QChar prefix) {
            UserStore own(f.store.path());
            for (int i = 0; i < 25; ++i) {
                TUserSetup u{QString(prefix) + QStringLiteral("user%1").arg(i), "Secret99", "2", "", 0};
                if (!own.writeUser(u).ok())
                    return false;
            }
            return true;
        };
        // std::launch::async runs each writer on its own thread; get() waits for it and returns
        // whether all its writes succeeded.
        auto a = std::async(std::launch::async, writer, QChar('A'));
        auto b = std::async(std::launch::async, writer, QChar('B'));
        QVERIFY(a.get());
        QVERIFY(b.get());
        QCOMPARE(f.store.userNames().size(), 50);
    }
};

// QTEST_GUILESS_MAIN needs no display; the timer tests rely on the event loop that QTRY_VERIFY and
// qWait run.
QTEST_GUILESS_MAIN(TstUsers)
#include "tst_users.moc"
