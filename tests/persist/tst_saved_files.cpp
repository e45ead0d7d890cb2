// What a save does to the files around the setup: the settings file and the
// user file keep the permissions an administrator gave them, whatever the
// umask; a settings file that names a section or key twice is reported.

#include "explorer/Users.h"
#include "server/SetupDatabase.h"
#include "setup/IniDuplicates.h"
#include "setup/Records.h"
#include "setup/SettingsFile.h"
#include "setup/SetupStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qv;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// Sets the umask for the life of a test row.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

} // namespace

class TestSavedFiles : public QObject {
    Q_OBJECT
private slots:
    void modesSurviveSaves_data();
    void modesSurviveSaves();
    void newFilesGetTheirDocumentedMode();
    void duplicateNamesAreReported();
};

void TestSavedFiles::modesSurviveSaves_data() {
    QTest::addColumn<QString>("file"); // "settings" or "users"
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("umask");
    QTest::newRow("settings 0600") << "settings" << 0600 << 022;
    QTest::newRow("settings 0640") << "settings" << 0640 << 022;
    QTest::newRow("settings 0660 under umask 077") << "settings" << 0660 << 077;
    QTest::newRow("users 0600") << "users" << 0600 << 022;
    QTest::newRow("users 0640") << "users" << 0640 << 022;
    QTest::newRow("users 0660 under umask 077") << "users" << 0660 << 077;
}

void TestSavedFiles::modesSurviveSaves() {
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(int, umask);
    QTemporaryDir dir;
    const Umask scope{mode_t(umask)};
    if (file == QLatin1String("settings")) {
        const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
        SetupStore store(dir.path() + QLatin1Char('/'));
        SetupDatabase db(store);
        QVERIFY(db.Open(ini).ok());
        QVERIFY(db.Checkpoint().ok());
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode_t(mode)), 0);
        for (int i = 0; i < 10; ++i) {
            QVERIFY(store.PutStationSetup(QStringLiteral("S%1").arg(i),
                                          ToArray(DefaultStation(QStringLiteral("S%1").arg(i))))
                        .ok());
            QVERIFY(db.Checkpoint().ok());
            QCOMPARE(modeOf(ini), mode_t(mode));
        }
        // Reopened, the file holds every save.
        db.Close();
        SetupStore again(dir.path() + QLatin1Char('/'));
        SetupDatabase db2(again);
        QVERIFY(db2.Open(ini).ok());
        QVERIFY(again.GetStationSetup(QStringLiteral("S9"))->isValid());
    } else {
        UserStore users(dir.filePath(QStringLiteral("users.conf")));
        TUserSetup u{QStringLiteral("Operator1"), QStringLiteral("Secret99"),
                     QStringLiteral("1"), QString(), 0};
        QVERIFY(users.writeUser(u).ok());
        QCOMPARE(::chmod(QFile::encodeName(users.path()).constData(), mode_t(mode)), 0);
        for (int i = 0; i < 10; ++i) {
            u.Description = QStringLiteral("save %1").arg(i);
            QVERIFY(users.writeUser(u).ok());
            QCOMPARE(modeOf(users.path()), mode_t(mode));
        }
        QCOMPARE(users.readUser(QStringLiteral("Operator1"))->Description, QStringLiteral("save 9"));
    }
}

// A new user file is for the operators' group (0660) whatever the umask; a
// new settings file is 0660 less the umask.
void TestSavedFiles::newFilesGetTheirDocumentedMode() {
    QTemporaryDir dir;
    const Umask scope{077};
    UserStore users(dir.filePath(QStringLiteral("users.conf")));
    QVERIFY(users.writeUser({QStringLiteral("Operator1"), QStringLiteral("Secret99"),
                             QStringLiteral("1"), QString(), 0})
                .ok());
    QCOMPARE(modeOf(users.path()), mode_t(0660));
    const QString ini = dir.filePath(QStringLiteral("NEW.INI"));
    QVERIFY(SaveIniFile(ini, IniDocument{}).ok());
    QCOMPARE(modeOf(ini), mode_t(0600));
}

// A section or key named twice is read as one, the later value winning key by
// key; the loader says so instead of merging unseen.
void TestSavedFiles::duplicateNamesAreReported() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\nStations=S1\n"
            "[Station:S1]\nUnitId=U1\nStationText=first\n"
            "[station:s1]\nUnitId=U2\n"
            "[Free]\nKey=a\nkey=b\n");
    f.close();
    SetupStore store(dir.path() + QLatin1Char('/'));
    SetupDatabase db(store);
    QVERIFY(db.Open(ini).ok());
    const QStringList d = db.duplicates();
    QCOMPARE(d.size(), 2);
    QVERIFY2(d[0].contains(QStringLiteral("[station:s1]")) &&
                 d[0].contains(QStringLiteral("more than once")),
             qPrintable(d[0]));
    QVERIFY2(d[1].contains(QStringLiteral("key key of section [Free]")), qPrintable(d[1]));
    QCOMPARE(store.GetValue(QStringLiteral("Station:S1,UnitId")).valueOr({}), QStringLiteral("U2"));
    QCOMPARE(store.GetValue(QStringLiteral("Station:S1,StationText")).valueOr({}),
             QStringLiteral("first"));
    QCOMPARE(store.GetValue(QStringLiteral("Free,Key")).valueOr({}), QStringLiteral("b"));
    // A file without repeats reports nothing.
    QVERIFY(DuplicateNames(store.ToIni()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSavedFiles)
#include "tst_saved_files.moc"
