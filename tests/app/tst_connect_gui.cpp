// The connect dialog, offscreen, browsing loopback: qvsetup on 127.0.0.2 and
// .3 in two groups answer, the one on .4 is told not to; the desktop picks a
// server from the browser, connects with the key from its machine settings
// and loads that server's setup. Closing the dialog while it fills, many
// times over, delivers nothing late.

#include "DiscoveryServers.h"
#include "app/ConnectDialog.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "explorer/LinkConnector.h"
#include "util/MachineSettings.h"
#include "util/Messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

using namespace qv;
using namespace qv::test;

namespace {

QStringList treeLines(QTreeWidget* tree) {
    QStringList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out << QString(depth, ' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

void clickRow(QListWidget* list, int row) {
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Waits (running the event loop) until the browser has filled.
bool waitFilled(ConnectDialog& d, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(20);
        if (!d.model().Browser().filling() && d.tree()->topLevelItemCount() > 0)
            return true;
    }
    return false;
}

// The operator seam with the real connect dialog, driven by the test.
class DialogUi : public ScriptedOperatorUi {
public:
    std::function<void(ConnectDialog&)> drive;
    QStringList seenTree;
    ConnectChoice connectDialog() override {
        shown.append({Shown::Connect, QString()});
        ConnectDialog d(nullptr, nullptr, this);
        QTimer::singleShot(0, &d, [&] { drive(d); });
        if (d.exec() != QDialog::Accepted)
            return ConnectChoice{};
        return d.choice();
    }
};

} // namespace

class TestConnectGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void browsesPicksAndConnects();
    void nonComputerNodeAndTypedHost();
    void closingMidFillRepeatedly();

private:
    DiscoveryServers m_servers;
    QTemporaryDir m_config;    // this run's machine settings
    QTemporaryDir m_localHome; // this machine: no server runs here
};

void TestConnectGui::initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("QV_CONFIG_DIR", QFile::encodeName(m_config.path()));
    QString why;
    QVERIFY2(m_servers.start(DiscoveryServers::usual(), &why), qPrintable(why));
    // The sample setup on the first server.
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {qEnvironmentVariable("QV_SOURCE_DIR") + QStringLiteral("/scripts/sample-home.sh"),
                  m_servers.servers[0]->proc->home(), qvtoolProgram()});
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    // The desktop's machine: its home, its group, where discovery asks and
    // the key of the server it will pick.
    QVERIFY(MachineSettings::setValue(QStringLiteral("Settings"), QStringLiteral("Home"), m_localHome.path()));
    QVERIFY(MachineSettings::setValue(QStringLiteral("Settings"), QStringLiteral("Workgroup"),
                                      QStringLiteral("RIVERS")));
    QVERIFY(MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("Targets"),
                                      m_servers.targetsText()));
    QVERIFY(MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("DurationMs"), 600));
    const auto& alpha = m_servers.servers[0];
    QVERIFY(MachineSettings::setValue(QStringLiteral("RemoteServers"), alpha->address + QStringLiteral("/AccessKey"),
                                      alpha->accessKey()));
}

void TestConnectGui::cleanupTestCase() { m_servers.servers.clear(); }

void TestConnectGui::browsesPicksAndConnects() {
    const auto& s = m_servers.servers;
    DialogUi ui;
    bool driven = false;
    ui.drive = [&](ConnectDialog& d) {
        clickRow(d.list(), 1);
        if (!waitFilled(d))
            return d.reject();
        ui.seenTree = treeLines(d.tree());
        // The copy of alpha at the root, under the provider and its groups.
        QTreeWidgetItem* pick = d.tree()->topLevelItem(d.tree()->topLevelItemCount() - 1);
        d.tree()->setCurrentItem(pick);
        QCOMPARE(d.hostEdit()->text(), s[0]->hostText());
        driven = true;
        d.okButton()->click();
    };
    LinkConnector conn(m_localHome.path());
    conn.setLaunchProbes(1, 50);
    MainWindow win(conn, ui);
    win.start();
    QVERIFY(driven);
    // Exactly the two that answer, alpha's group (ours) also at the root.
    QCOMPARE(ui.seenTree, (QStringList{"Quorvane Network", " LAKES", "  " + s[1]->hostText(), " RIVERS",
                                       "  " + s[0]->hostText(), s[0]->hostText()}));
    QVERIFY2(ui.texts(ScriptedOperatorUi::Shown::Error).isEmpty(),
             qPrintable(ui.texts(ScriptedOperatorUi::Shown::Error).join('\n')));
    QVERIFY(win.model().connected());
    QCOMPARE(win.statusPanel(2)->text(), QStringLiteral("Total Stations: 4"));
}

void TestConnectGui::nonComputerNodeAndTypedHost() {
    ScriptedOperatorUi ui;
    ConnectDialog d(nullptr, nullptr, &ui);
    d.show();
    clickRow(d.list(), 1);
    QVERIFY(d.tree()->isEnabled());
    QVERIFY(waitFilled(d));
    // A group node: Error 968, the dialog stays.
    QTreeWidgetItem* group = d.tree()->topLevelItem(0)->child(0);
    QCOMPARE(group->text(0), QStringLiteral("LAKES"));
    d.tree()->setCurrentItem(group);
    d.okButton()->click();
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{Message(968)});
    QVERIFY(d.isVisible());
    // Typing clears the browser's selection; the typed host is taken.
    d.hostEdit()->selectAll();
    QTest::keyClicks(d.hostEdit(), QStringLiteral("hydro7:7400"));
    QVERIFY(d.tree()->selectedItems().isEmpty());
    QVERIFY(!d.model().Browser().Selected());
    d.okButton()->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.choice().choice, int(ConnectChoice::Remote));
    QCOMPARE(d.choice().host, QStringLiteral("hydro7:7400"));
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error).size(), 1);
}

void TestConnectGui::closingMidFillRepeatedly() {
    ScriptedOperatorUi ui;
    for (int i = 0; i < 25; ++i) {
        auto* d = new ConnectDialog(nullptr, nullptr, &ui);
        QPointer<QTreeWidget> tree = d->tree();
        d->show();
        clickRow(d->list(), 1);
        QVERIFY(d->model().Browser().filling());
        QTest::qWait(i % 5 * 10); // at different points of the fill
        d->reject();
        delete d;
        QVERIFY(tree.isNull());
    }
    // Nothing arrives afterwards.
    QTest::qWait(800);
    QVERIFY(ui.shown.isEmpty());
}

QTEST_MAIN(TestConnectGui)
#include "tst_connect_gui.moc"
