// The RTU server page and the serial port list inside the main window,
// offscreen, against a real qvsetup whose machine is a fake device tree;
// and a qvsetup in a mount namespace of its own, whose folders are not the
// desktop's.

#include "FakeDevices.h"
#include "QvsetupProcess.h"
#include "app/AppPageWidget.h"
#include "app/MainWindow.h"
#include "app/PageArea.h"
#include "explorer/FolderFields.h"
#include "explorer/LinkConnector.h"
#include "explorer/PageHost.h"
#include "setup/Params.h"
#include "setup/SetupLink.h"
#include "util/MachineSettings.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace qv;

namespace {

// Every question is recorded in `shown` and answered from the front of `answers`. When that queue
// is empty the answer is Yes, so folder-creation prompts go ahead without any script.
class Operator : public ScriptedOperatorUi {
public:
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return answers.isEmpty() ? Answer::Yes : answers.takeFirst();
    }
};

// Members are built in declaration order, and that order matters: `proc` is built from
// `dir.path()`, and `home` is then read from `proc`.
struct Server {
    QTemporaryDir dir;
    test::QvsetupProcess proc{dir.path()};
    QString home = proc.home();
    SetupLink tool;

    // Each step must succeed, or false is returned. The process is started, its home goes into
    // machine settings, the tool connects as a setup client, and general setup gets SetupState "3"
    // with UseSsp on. Finally the data server setup is written back with an empty DataSource.
    bool start() {
        proc.forwardOutput();
        if (!proc.start() || !MachineSettings::setValue("Settings", "Home", home))
            return false;
        tool.setClientId("{SETUP-TOOL}");
        if (!ConnectServer(tool, QString(), home).ok())
            return false;
        TGeneralSetup g;
        ReadGeneralSetup(tool, g, home);
        g.SetupState = "3";
        g.UseSsp = true;
        if (!WriteGeneralSetup(tool, g).ok())
            return false;
        TDataServerSetup ds;
        ReadDataServerSetup(tool, ds);
        ds.DataSource.clear();
        return WriteDataServerSetup(tool, ds).ok();
    }
};

// `ui` and `conn` are declared before `win` because the window's constructor takes both, and
// members are built in declaration order.
struct Desktop {
    Operator ui;
    LinkConnector conn;
    MainWindow win;
    explicit Desktop(const QString& home) : conn(home), win(conn, ui) {
        conn.setLaunchProbes(2, 100);
        win.start();
        win.show();
        win.activateWindow();
        (void)QTest::qWaitForWindowActive(&win);
    }
    // Searches the tree model depth first, comparing the column-0 display text of each node with
    // `caption`. It returns the first match in pre-order, or an invalid index when nothing
    // matches. A caption such as "QV Rtu/QV MBRtu" is compared whole, as one node's text, not
    // walked as a path.
    QModelIndex find(const QString& caption, const QModelIndex& parent = {}) {
        auto* m = win.treeView()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == caption)
                return i;
            if (QModelIndex c = find(caption, i); c.isValid())
                return c;
        }
        return {};
    }
    // Changes the tree's current index; the tests then read the page that is shown through page().
    // Returns false only when no node has that caption.
    bool select(const QString& caption) {
        const QModelIndex i = find(caption);
        if (!i.isValid())
            return false;
        win.treeView()->setCurrentIndex(i);
        return true;
    }
    QWidget* page() { return win.pageArea().widget(); }
    template <class W>
    W* control(const QString& name) {
        return page() ? page()->findChild<W*>(name) : nullptr;
    }
    // The whole text is selected first so the typed text replaces it. Real key clicks are sent so
    // the edit's own editing signals fire. QVERIFY2 fails the test and returns only from this
    // helper; the caller's next lines still run.
    void type(const QString& name, const QString& text) {
        auto* e = control<QLineEdit>(name);
        QVERIFY2(e, qPrintable(name));
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Returns false when the save action is disabled, so QVERIFY(save()) also checks that the
    // action was enabled.
    bool save() {
        QAction* a = win.action(Command::SaveItem);
        if (!a->isEnabled())
            return false;
        a->trigger();
        return true;
    }
    // Empty when no error was shown, which is what the tests compare against.
    QString errors() const { return ui.texts(ScriptedOperatorUi::Shown::Error).join(" | "); }
};

// Whether this process may make mount namespaces (root, or unprivileged
// user namespaces).
bool CanUnshareMounts(QString* why) {
    QProcess p;
    // Exits 0 only if a private mount namespace could be made. A 5 second timeout, a crash or a
    // nonzero exit all count as no.
    p.start("unshare", {"-m", "--propagation", "private", "true"});
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // When stderr says nothing, as when the program cannot be started, QProcess's error text
        // is used instead.
        if (why->isEmpty())
            *why = p.errorString();
        return false;
    }
    return true;
}

} // namespace

class TestAppPagesGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void portListComesFromTheServersMachine();
    void portPageListsTheMappedNames();
    void rtuPageSavesThroughTheWindow();
    void foldersAreMadeOnTheServersMachine();

private:
    // The test object lives for the whole run, so this tree is shared by every test. qvsetup reads
    // it through the variables set in initTestCase.
    test::FakeDeviceTree m_tree;
};

void TestAppPagesGui::initTestCase() {
    m_tree.addUart(0);
    for (int i = 1; i < 4; ++i)
        m_tree.addUart(i, 0);
    m_tree.addUart(3);
    m_tree.addUsb("ttyUSB0", "1-1", "usb-FTDI_FT232R_A1B2-if00-port0", "pci-1");
    // qvsetup's machine is the fake tree; the desktop never looks at its own.
    qputenv("QV_TTY_CLASS_DIR", m_tree.roots().ttyClassDir.toLocal8Bit());
    qputenv("QV_DEV_DIR", m_tree.roots().devDir.toLocal8Bit());
    qputenv("QV_MODEM_BUS", "none");
    // Removes the default serial port map so names are not carried over from an earlier run on
    // this machine.
    QFile::remove(SerialPortMap::defaultFile());
}

void TestAppPagesGui::portListComesFromTheServersMachine() {
    Server s;
    QVERIFY(s.start());
    Desktop d(s.home);
    // value(0) gives an empty default entry when nothing was shown, so the message is safe to
    // build even when the check passes.
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.ui.shown.value(0).text));
    const QStringList expected{"COM1", "COM2", "COM4"};
    QCOMPARE(d.win.model().serialPortList(), expected);
    const auto& entries = d.win.model().serialPortEntries();
    QCOMPARE(entries.size(), 3);
    // The USB adapter is the second entry, and its identity is its stable by-id path rather than
    // its tty node.
    QCOMPARE(entries[1].identity, QString("/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0"));
    QVERIFY(entries[1].present);

    // Unplugged while the desktop runs: the name stays, absent, at the next look.
    m_tree.remove("ttyUSB0");
    d.win.model().refreshSerialPorts();
    QCOMPARE(d.win.model().serialPortList(), expected);
    QVERIFY(!d.win.model().serialPortEntries()[1].present);
    // Puts the adapter back, because m_tree is shared with the tests that follow.
    m_tree.addUsb("ttyUSB0", "1-1", "usb-FTDI_FT232R_A1B2-if00-port0", "pci-1");
}

void TestAppPagesGui::portPageListsTheMappedNames() {
    Server s;
    QVERIFY(s.start());
    // A port on the USB adapter (COM2) and one whose device is gone (COM9).
    for (const char* name : {"COM2", "COM9"}) {
        TComSetup rec = DefaultComPort(name);
        rec.PortType = 1;
        QVERIFY(WriteComSetup(s.tool, rec).ok());
    }
    // Listing both names under RTUServer,ComPorts is what makes each one a node the loop below can
    // select.
    QVERIFY(s.tool.SetValue("RTUServer,ComPorts", "COM2,COM9").ok());
    Desktop d(s.home);
    QVERIFY2(d.ui.shown.isEmpty(), qPrintable(d.ui.shown.value(0).text));
    // For each node: its caption, the list items expected in order, and the item expected to be
    // current.
    const struct {
        const char* node;
        QStringList items;
        const char* selected;
    } rows[] = {
        {"COM2", {"COM1", "COM2", "COM4"}, "COM2"},
        // Not a name of the server's machine now: kept on the page, not lost.
        {"COM9", {"COM1", "COM2", "COM4", "COM9"}, "COM9"},
    };
    for (const auto& row : rows) {
        QVERIFY2(d.select(row.node), row.node);
        auto* list = d.control<QListWidget>("lbxCOMPort");
        QVERIFY2(list, row.node);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->item(i)->text());
        QCOMPARE(items, row.items);
        QVERIFY(list->currentItem());
        QCOMPARE(list->currentItem()->text(), QString(row.selected));
    }
}

void TestAppPagesGui::rtuPageSavesThroughTheWindow() {
    Server s;
    QVERIFY(s.start());
    // Here qvsetup runs on this same machine, so the folder it makes can be checked with a local
    // QFileInfo.
    QTemporaryDir folders;
    Desktop d(s.home);
    QVERIFY(d.select("QV Rtu/QV MBRtu"));
    auto* page = qobject_cast<AppPageWidget*>(d.page());
    QVERIFY(page);
    QCOMPARE(page->objectName(), QString("tbsRTUServer"));
    // The server runs here: the Browse buttons work.
    QVERIFY(d.control<QPushButton>("btnRTUQualityPathBrowse")->isEnabled());

    d.type("edtMBPacketSize", "4096");
    d.type("edtRTUQualityPath", folders.path() + "/quality");
    QVERIFY(d.save());
    // Asked once (leaving the edit, or the save), made once.
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question),
             QStringList{CreateFolderQuestion(folders.path() + "/quality/")});
    QCOMPARE(d.errors(), QString());
    QVERIFY(QFileInfo(folders.path() + "/quality").isDir());
    TRTUServerSetup r;
    QVERIFY(ReadRtuServerSetup(s.tool, r, s.home));
    // A trailing slash is added on save: "<tmp>/quality" is stored as "<tmp>/quality/", which is
    // also the folder the question names.
    QCOMPARE(r.QualityPath, folders.path() + "/quality/");
    QCOMPARE(r.MbPacketSize, quint16(4096));

    // Above 65535: red, Error 942, nothing written.
    d.type("edtMBPacketSize", "70000");
    QVERIFY(d.save());
    QVERIFY(d.errors().contains("Error 942"));
    QVERIFY(ReadRtuServerSetup(s.tool, r, s.home));
    QCOMPARE(r.MbPacketSize, quint16(4096));
    // After the earlier save the edit holds the stored form, with the trailing slash.
    QCOMPARE(d.control<QLineEdit>("edtRTUQualityPath")->text(), folders.path() + "/quality/");
}

void TestAppPagesGui::foldersAreMadeOnTheServersMachine() {
    QString why;
    if (!CanUnshareMounts(&why))
        QSKIP(qPrintable("mount namespaces cannot be made here (unshare -m: " + why +
                         "); the server's own machine is not simulated"));
    // qvsetup sees a tmpfs of its own over `shared`; the desktop sees the folder below it.
    QTemporaryDir shared;
    Server s;
    // unshare makes a private mount namespace. Inside it, sh mounts a tmpfs over $0, which is
    // shared.path(), and then execs the arguments that follow it. The exec keeps the pid, so pid()
    // names a process inside the namespace.
    s.proc.setWrapper({"unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount -t tmpfs qv-ns \"$0\" && exec \"$@\"", shared.path()});
    QVERIFY(s.start());
    // /proc/<pid>/root is that process's view of the filesystem, so inside + path reaches its
    // tmpfs rather than the desktop's folder.
    const QString inside = QString("/proc/%1/root").arg(s.proc.pid());
    QVERIFY2(QFileInfo(inside + shared.path()).isDir(), "the namespace's view cannot be read");

    Desktop d(s.home);
    QVERIFY(d.select("QV Rtu/QV MBRtu"));
    const QString logs = shared.path() + "/rtu/logs";
    d.type("edtRTUQualityPath", logs);
    QVERIFY(d.save());
    QCOMPARE(d.errors(), QString());
    QCOMPARE(d.ui.texts(ScriptedOperatorUi::Shown::Question), QStringList{CreateFolderQuestion(logs + "/")});
    // Made where qvsetup lives, not here.
    QVERIFY(QFileInfo(inside + logs).isDir());
    // Neither the folder nor its parent "rtu" appears on the desktop's side of the mount.
    QVERIFY(!QFileInfo::exists(logs));
    QVERIFY(!QFileInfo::exists(shared.path() + "/rtu"));
    // And found there when asked again.
    d.ui.shown.clear();
    d.type("edtRTUQualityPath", logs + "/");
    QVERIFY(d.save());
    QVERIFY(d.ui.texts(ScriptedOperatorUi::Shown::Question).isEmpty());
}

QTEST_MAIN(TestAppPagesGui)
#include "tst_apppages_gui.moc"
