// The connect dialog's network browser and rules, without a screen: the tree
// a fill builds from answer lists, the worker (one fill at a time, results
// and messages on the UI thread only, stopped with the browser), and what OK
// and Cancel hand back.

#include "explorer/ConnectForm.h"
#include "server/DiscoveryResponder.h"
#include "explorer/NetTreeView.h"
#include "util/Messages.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QWaitCondition>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace qv;

namespace {

// "group|name|source|port|matches" per server, ";" between servers; the
// port and the match flag may be left out (47310, name does not resolve).
QList<DiscoveredServer> servers(const QString& list) {
    QList<DiscoveredServer> out;
    for (const QString& one : list.split(';', Qt::SkipEmptyParts)) {
        const QStringList f = one.split('|');
        DiscoveredServer s;
        s.group = f.value(0);
        s.hostName = f.value(1);
        s.source = QHostAddress(f.value(2));
        // A missing port field falls back to 47310, the port the tree leaves out of node text.
        s.tcpPort = quint16(f.value(3, "47310").toUInt());
        // Only "y" sets nameMatches; an absent or other flag means the name does not resolve to
        // the source.
        s.nameMatches = f.value(4) == "y";
        out.append(s);
    }
    return out;
}

// One line per node: depth in spaces, image, text; "+" when expanded.
void dump(const NetNode& n, int depth, QStringList& out) {
    // Image index is the number before the text; depth is shown by leading spaces, so " 1 X" is a
    // group at depth 1.
    out << QString(depth, ' ') + QString::number(n.ImageIndex) + ' ' + n.Text + (n.Expanded ? " +" : "");
    // Every node must use the same image when selected as when not.
    QCOMPARE(n.SelectedIndex, n.ImageIndex);
    for (const auto& c : n.Children) {
        // Each child must point back to the node that owns it.
        QCOMPARE(c->Parent, &n);
        dump(*c, depth + 1, out);
    }
}

QStringList dump(const std::vector<std::unique_ptr<NetNode>>& roots) {
    QStringList out;
    for (const auto& r : roots)
        dump(*r, 0, out);
    return out;
}

// A provider the test holds: each browse waits until released or
// cancelled, and notes where and how it ran.
class HeldProvider : public IServerBrowser {
public:
    QList<DiscoveredServer> answer;
    QStringList errors;
    bool hold = true;
    // Atomic because browse runs on the worker while the test reads these on its own thread.
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
    QThread* thread = nullptr;
    int nice = 0;
    // Released once per browse, so the test can wait until the worker is inside browse before
    // acting.
    QSemaphore started;

    QString providerName() const override { return QStringLiteral("Quorvane Network"); }
    DiscoveryResult browse(const std::atomic<bool>& cancel) override {
        ++calls;
        thread = QThread::currentThread();
        // The nice value of the calling thread, read by its kernel thread id; fillOnWorker expects
        // 19.
        nice = ::getpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)));
        started.release();
        DiscoveryResult r;
        if (hold) {
            QMutexLocker lock(&m_mutex);
            // Waits in 5 ms slices because cancel is an atomic flag that nothing wakes the
            // condition for; a cancel thus ends the wait within about 5 ms.
            while (!m_released && !cancel)
                m_cond.wait(&m_mutex, 5);
        }
        // Read after the wait, so destroyedMidFill can tell whether destroying the view cancelled
        // a browse still in progress.
        sawCancel = cancel.load();
        r.cancelled = cancel.load();
        r.servers = answer;
        r.errors = errors;
        return r;
    }
    // Lets a held browse finish with its answer.
    void release() {
        QMutexLocker lock(&m_mutex);
        m_released = true;
        m_cond.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_cond;
    bool m_released = false;
};

// Notes the thread every message is shown on.
class ThreadCheckingUi : public ScriptedOperatorUi {
public:
    QList<QThread*> threads;
    // Records the thread before passing the message on to the scripted UI.
    void error(const QString& text) override {
        threads << QThread::currentThread();
        ScriptedOperatorUi::error(text);
    }
    void information(const QString& text) override {
        threads << QThread::currentThread();
        ScriptedOperatorUi::information(text);
    }
};

} // namespace

class TestNetBrowser : public QObject {
    Q_OBJECT
private slots:
    void tree_data();
    void tree();
    void fillOnWorker();
    void refreshDuringFillIsIgnored();
    void errorsShownOnceOnUiThread();
    void withoutWorkerFillsAtOnce();
    void destroyedMidFill_data();
    void destroyedMidFill();
    void okAndCancel_data();
    void okAndCancel();
    void itemClicksDuringFill();
    void typingClearsSelection();
    void closingMidFillOverUdp();
};

void TestNetBrowser::tree_data() {
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("ownGroup");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<QStringList>("tree");
    const int computer = int(TResourceType::rtComputer);
    // Provider is image 0, groups 1, computers 2; groups and computers sort without regard to
    // case, so "lakes" precedes "RIVERS".
    QTest::newRow("sorted at every level, images")
        << "RIVERS|zulu|10.0.0.9|47310|y;lakes|echo|10.0.0.5|47310|y;RIVERS|Alpha|10.0.0.1|47310|y;"
           "RIVERS|bravo|10.0.0.2|47310|y"
        << "" << computer << false
        << QStringList{"0 Quorvane Network", " 1 lakes", "  2 echo", " 1 RIVERS", "  2 Alpha",
                       "  2 bravo", "  2 zulu"};
    // The own group's computers are copied to the root, after the provider, as depth-0 nodes with
    // image 2.
    QTest::newRow("own group also at the root")
        << "RIVERS|alpha|10.0.0.1|47310|y;LAKES|echo|10.0.0.5|47310|y;RIVERS|bravo|10.0.0.2|47310|y"
        << "RIVERS" << computer << false
        << QStringList{"0 Quorvane Network", " 1 LAKES", "  2 echo", " 1 RIVERS", "  2 alpha",
                       "  2 bravo", "2 alpha", "2 bravo"};
    // Group matching is case-sensitive: "rivers" does not match "RIVERS", so no root copies are
    // made.
    QTest::newRow("own group matched exactly")
        << "RIVERS|alpha|10.0.0.1|47310|y" << "rivers" << computer << false
        << QStringList{"0 Quorvane Network", " 1 RIVERS", "  2 alpha"};
    // An empty own group would match the unnamed nodes: nothing is copied.
    QTest::newRow("empty own group copies nothing")
        << "|loner|10.0.0.7|47310|y;RIVERS|alpha|10.0.0.1|47310|y" << "" << computer << false
        << QStringList{"0 Quorvane Network", " 2 loner", " 1 RIVERS", "  2 alpha"};
    // A server with an empty group sits straight under the provider with the computer image,
    // sorted among the groups ("loner" before "RIVERS").
    QTest::newRow("server without group under the provider")
        << "|loner|10.0.0.7|47310|y;RIVERS|alpha|10.0.0.1|47310|y" << "RIVERS" << computer << false
        << QStringList{"0 Quorvane Network", " 2 loner", " 1 RIVERS", "  2 alpha", "2 alpha"};
    // Without a port or flag the server is shown by address; the own group has no servers here, so
    // nothing is copied.
    QTest::newRow("own group without servers here")
        << "LAKES|echo|10.0.0.5" << "RIVERS" << computer << false
        << QStringList{"0 Quorvane Network", " 1 LAKES", "  2 10.0.0.5"};
    QTest::newRow("no answers") << "" << "RIVERS" << computer << false << QStringList{"0 Quorvane Network"};
    // The name is shown only when it resolves to the source, otherwise the address; ":port" is
    // added when the port is not 47310, and digits sort before letters.
    QTest::newRow("name or address, port when not default")
        << "G|alpha|10.0.0.1|47310|y;G|bravo|10.0.0.2|47310|n;G|charlie|10.0.0.3|7400|y;"
           "G|delta|10.0.0.4|7400|n"
        << "" << computer << false
        << QStringList{"0 Quorvane Network", " 1 G", "  2 10.0.0.2", "  2 10.0.0.4:7400", "  2 alpha",
                       "  2 charlie:7400"};
    // Both entries produce the text "alpha" within one group, so they merge into one node.
    QTest::newRow("one server on two interfaces, name resolves to both")
        << "G|alpha|10.0.0.1|47310|y;G|alpha|192.168.5.1|47310|y" << "" << computer << false
        << QStringList{"0 Quorvane Network", " 1 G", "  2 alpha"};
    // The second entry's name does not resolve, so it appears by address beside "alpha".
    QTest::newRow("one server on two interfaces, name resolves to one")
        << "G|alpha|10.0.0.1|47310|y;G|alpha|192.168.5.1|47310|n" << "" << computer << false
        << QStringList{"0 Quorvane Network", " 1 G", "  2 192.168.5.1", "  2 alpha"};
    // Merging is per group: the same text under G1 and G2 gives a node in each.
    QTest::newRow("same text in two groups stays in both")
        << "G1|alpha|10.0.0.1|47310|y;G2|alpha|10.0.0.1|47310|y" << "" << computer << false
        << QStringList{"0 Quorvane Network", " 1 G1", "  2 alpha", " 1 G2", "  2 alpha"};
    QTest::newRow("provider level only")
        << "RIVERS|alpha|10.0.0.1|47310|y" << "RIVERS" << int(TResourceType::rtProvider) << false
        << QStringList{"0 Quorvane Network"};
    // At workgroup level groups get no computer children, yet an ungrouped server is still listed.
    QTest::newRow("workgroup level: groups not looked into")
        << "RIVERS|alpha|10.0.0.1|47310|y;|loner|10.0.0.7|47310|y" << "RIVERS"
        << int(TResourceType::rtWorkgroup) << false
        << QStringList{"0 Quorvane Network", " 2 loner", " 1 RIVERS"};
    for (auto t : {TResourceType::rtAny, TResourceType::rtDisk, TResourceType::rtPrint})
        QTest::addRow("level %d lists computers", int(t))
            << "RIVERS|alpha|10.0.0.1|47310|y" << "" << int(t) << false
            << QStringList{"0 Quorvane Network", " 1 RIVERS", "  2 alpha"};
    // Expansion marks only depth-0 nodes, both the provider and the copied computer, never a
    // group.
    QTest::newRow("auto expanding: every root node")
        << "RIVERS|alpha|10.0.0.1|47310|y" << "RIVERS" << computer << true
        << QStringList{"0 Quorvane Network +", " 1 RIVERS", "  2 alpha", "2 alpha +"};
}

void TestNetBrowser::tree() {
    QFETCH(QString, answers);
    QFETCH(QString, ownGroup);
    QFETCH(int, type);
    QFETCH(bool, expand);
    QFETCH(QStringList, tree);
    const auto roots = BuildNetTree(QStringLiteral("Quorvane Network"), servers(answers), ownGroup,
                                    TResourceType(type), expand);
    QCOMPARE(dump(roots), tree);
}

void TestNetBrowser::fillOnWorker() {
    auto p = std::make_shared<HeldProvider>();
    p->answer = servers("RIVERS|alpha|10.0.0.1|47310|y");
    ThreadCheckingUi ui;
    TVSNetTreeView view(p, ui);
    // InOtherThread makes Refresh start the worker instead of browsing on the calling thread.
    view.InOtherThread = true;
    view.ResourceType = TResourceType::rtComputer;
    view.ownGroup = [] { return QStringLiteral("RIVERS"); };
    int done = 0;
    QThread* doneOn = nullptr;
    view.OnDone = [&] {
        ++done;
        doneOn = QThread::currentThread();
    };
    view.Refresh();
    QVERIFY(view.filling());
    QVERIFY(p->started.tryAcquire(1, 5000));
    QVERIFY(p->thread != QThread::currentThread());
    // The worker thread runs at nice 19 while browse is held.
    QCOMPARE(p->nice, 19); // idle priority
    QVERIFY(view.Items().empty()); // cleared at the start of the fill
    p->release();
    // OnDone runs once, and on the test's thread, which is only reached through the event loop
    // QTRY_COMPARE spins.
    QTRY_COMPARE(done, 1);
    QCOMPARE(doneOn, QThread::currentThread());
    QVERIFY(!view.filling());
    QCOMPARE(dump(view.Items()), (QStringList{"0 Quorvane Network", " 1 RIVERS", "  2 alpha", "2 alpha"}));
    // A fill without errors shows no message.
    QVERIFY(ui.shown.isEmpty());
}

void TestNetBrowser::refreshDuringFillIsIgnored() {
    auto p = std::make_shared<HeldProvider>();
    ScriptedOperatorUi ui;
    TVSNetTreeView view(p, ui);
    view.InOtherThread = true;
    view.ownGroup = [] { return QString(); };
    int done = 0;
    view.OnDone = [&] { ++done; };
    view.Refresh();
    QVERIFY(p->started.tryAcquire(1, 5000));
    view.Refresh();
    view.Refresh();
    // Refreshes while the worker is busy neither start a fill nor queue one.
    QCOMPARE(view.fillCount(), 1);
    p->release();
    QTRY_COMPARE(done, 1);
    // Waiting shows no second OnDone arrives later.
    QTest::qWait(50);
    QCOMPARE(done, 1);
    QCOMPARE(p->calls.load(), 1);
    // Once it has ended, a refresh fills again.
    view.Refresh();
    QTRY_COMPARE(done, 2);
    QCOMPARE(p->calls.load(), 2);
}

void TestNetBrowser::errorsShownOnceOnUiThread() {
    auto p = std::make_shared<HeldProvider>();
    // hold is false, so browse returns at once with its answer and errors.
    p->hold = false;
    p->answer = servers("LAKES|echo|10.0.0.5|47310|y");
    p->errors = QStringList{"sending to 10.9.9.255:47311: Network is unreachable",
                            "sending to 10.8.8.255:47311: Permission denied"};
    ThreadCheckingUi ui;
    TVSNetTreeView view(p, ui);
    view.InOtherThread = true;
    view.ownGroup = [] { return QString(); };
    bool done = false;
    view.OnDone = [&] { done = true; };
    view.Refresh();
    QTRY_VERIFY(done);
    QTest::qWait(20);
    // Both errors are joined into one message: a "WNetEnumResource Error" line, then each error on
    // its own line.
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error),
             QStringList{"WNetEnumResource Error\nsending to 10.9.9.255:47311: Network is unreachable\n"
                         "sending to 10.8.8.255:47311: Permission denied"});
    for (QThread* t : ui.threads)
        QCOMPARE(t, QThread::currentThread());
    // What was found stays.
    QCOMPARE(dump(view.Items()), (QStringList{"0 Quorvane Network", " 1 LAKES", "  2 echo"}));
}

void TestNetBrowser::withoutWorkerFillsAtOnce() {
    auto p = std::make_shared<HeldProvider>();
    p->hold = false;
    p->answer = servers("LAKES|echo|10.0.0.5|47310|y");
    ScriptedOperatorUi ui;
    TVSNetTreeView view(p, ui);
    view.ownGroup = [] { return QString(); };
    bool done = false;
    view.OnDone = [&] { done = true; };
    view.Refresh();
    // Without InOtherThread, browse runs synchronously on the caller's thread and the tree is
    // complete when Refresh returns.
    QCOMPARE(p->thread, QThread::currentThread());
    QCOMPARE(view.Items().size(), size_t(1));
    QVERIFY(!view.filling());
    QTest::qWait(20);
    QVERIFY(!done); // OnDone belongs to the worker's fill
}

void TestNetBrowser::destroyedMidFill_data() {
    QTest::addColumn<bool>("posted");
    QTest::newRow("worker still busy") << false;
    QTest::newRow("result posted, not yet delivered") << true;
}

void TestNetBrowser::destroyedMidFill() {
    QFETCH(bool, posted);
    auto p = std::make_shared<HeldProvider>();
    // When posted, the worker is not held and finishes quickly; otherwise it waits until
    // cancelled.
    p->hold = !posted;
    p->answer = servers("RIVERS|alpha|10.0.0.1|47310|y");
    p->errors = QStringList{"some error"};
    ThreadCheckingUi ui;
    bool done = false;
    auto view = std::make_unique<TVSNetTreeView>(p, ui);
    view->InOtherThread = true;
    view->ownGroup = [] { return QString(); };
    view->OnDone = [&] { done = true; };
    view->Refresh();
    QVERIFY(p->started.tryAcquire(1, 5000));
    if (posted)
        QThread::msleep(100); // the worker ends; its result waits in the queue
    // The browser goes (the dialog closed) without the event loop running;
    // how fast is bench_net_browser's to say.
    view.reset();
    QCOMPARE(p->sawCancel.load(), !posted);
    QTest::qWait(50);
    // Neither a result nor errors reach a destroyed view, whether the worker was still running or
    // its result was already queued.
    QVERIFY(!done);
    QVERIFY(ui.shown.isEmpty());
    // Only the test still owns the provider, so neither worker nor pending result keeps a
    // reference.
    QCOMPARE(p.use_count(), 1); // the worker let go of the provider
}

void TestNetBrowser::okAndCancel_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("node"); // "", "provider", "group" or "computer"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("error968");
    QTest::addColumn<bool>("red");
    // Item 0 gives choice 0 with an empty host, ignoring the typed host.
    QTest::newRow("start here") << 0 << "" << "typed1" << true << 0 << "" << false << false;
    QTest::newRow("do nothing") << 2 << "" << "" << true << 2 << "" << false << false;
    // Without an item selected, OK refuses and marks the list red with no message.
    QTest::newRow("no item") << -1 << "" << "" << false << 0 << "" << false << true;
    QTest::newRow("remote, computer node") << 1 << "computer" << "" << true << 1 << "10.0.0.1:7400" << false
                                           << false;
    // A group or provider node is not a host: OK refuses with Error 968.
    QTest::newRow("remote, group node") << 1 << "group" << "" << false << 0 << "" << true << false;
    QTest::newRow("remote, provider node") << 1 << "provider" << "" << false << 0 << "" << true << false;
    // With no node selected the typed host is used, trimmed of blanks.
    QTest::newRow("remote, no node, typed host") << 1 << "" << " hydro1:7400 " << true << 1 << "hydro1:7400"
                                                 << false << false;
    // A blank typed host refuses without a message and without marking the list red.
    QTest::newRow("remote, no node, nothing typed") << 1 << "" << "  " << false << 0 << "" << false << false;
    // Cancel sets choice -1 and clears the host, whatever node is selected.
    QTest::newRow("cancel") << 1 << "computer" << "" << false << -1 << "" << false << false;
}

void TestNetBrowser::okAndCancel() {
    QFETCH(int, item);
    QFETCH(QString, node);
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    QFETCH(int, choice);
    QFETCH(QString, host);
    QFETCH(bool, error968);
    QFETCH(bool, red);
    auto p = std::make_shared<HeldProvider>();
    p->hold = false;
    p->answer = servers("RIVERS|alpha|10.0.0.1|7400|n");
    ScriptedOperatorUi ui;
    TfrmConnectModel m(p, ui);
    m.Browser().ownGroup = [] { return QString(); };
    m.FormShow();
    // FormShow selects item 0, and the browser starts enabled.
    QCOMPARE(m.ItemIndex(), 0);
    QVERIFY(m.BrowserEnabled());
    if (!typed.isEmpty())
        m.hostEdited(typed);
    m.lbxSelectClick(item);
    // Clicking item 1 starts the browse; the tree must be filled before a node can be picked.
    if (item == 1)
        QTRY_VERIFY(!m.Browser().filling());
    // After a click the browser is enabled only for item 1.
    QCOMPARE(m.BrowserEnabled(), item == 1);
    if (!node.isEmpty()) {
        const NetNode* provider = m.Browser().Items().front().get();
        const NetNode* picked = node == "provider" ? provider
                                : node == "group"  ? provider->Children.front().get()
                                                   : provider->Children.front()->Children.front().get();
        // Node picked by kind: the provider, its first group, or that group's first computer.
        m.Browser().setSelected(const_cast<NetNode*>(picked));
    }
    // Saved to check that a refused OK leaves the incoming choice untouched.
    const ConnectChoice before = m.Choice();
    if (QTest::currentDataTag() == QByteArray("cancel")) {
        m.btnCancelClick();
    } else {
        QCOMPARE(m.btnOKClick(), closes);
        QCOMPARE(m.ListRed(), red);
    }
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error),
             error968 ? QStringList{Message(968)} : QStringList());
    if (closes || QTest::currentDataTag() == QByteArray("cancel")) {
        QCOMPARE(m.Choice().choice, choice);
        QCOMPARE(m.Choice().host, host);
    } else {
        // Refused: what the caller handed in stays.
        QCOMPARE(m.Choice().choice, before.choice);
        QCOMPARE(m.Choice().host, before.host);
    }
}

void TestNetBrowser::itemClicksDuringFill() {
    auto p = std::make_shared<HeldProvider>();
    ScriptedOperatorUi ui;
    TfrmConnectModel m(p, ui);
    m.Browser().ownGroup = [] { return QString(); };
    QStringList cursor;
    // Records each cursor change, so the test can check busy and back are paired.
    m.setBusyCursor = [&](bool on) { cursor << (on ? "busy" : "back"); };
    m.FormShow();
    m.lbxSelectClick(1);
    QVERIFY(p->started.tryAcquire(1, 5000));
    // Clicked again, and away and back, while the worker fills.
    m.lbxSelectClick(1);
    m.lbxSelectClick(2);
    QVERIFY(!m.BrowserEnabled());
    m.lbxSelectClick(1);
    QVERIFY(m.BrowserEnabled());
    p->release();
    QTRY_VERIFY(!m.Browser().filling());
    // Only one browse ran, despite three clicks on item 1.
    QCOMPARE(p->calls.load(), 1);
    QCOMPARE(m.Browser().fillCount(), 1);
    // The hourglass never stays up: each start of a fill puts it back.
    QVERIFY(!cursor.isEmpty());
    QCOMPARE(cursor.last(), QStringLiteral("back"));
    // Every "busy" has a matching "back", and the last change restores the cursor.
    QCOMPARE(cursor.count("busy"), cursor.count("back"));
}

void TestNetBrowser::typingClearsSelection() {
    auto p = std::make_shared<HeldProvider>();
    p->hold = false;
    p->answer = servers("RIVERS|alpha|10.0.0.1|47310|y");
    ScriptedOperatorUi ui;
    TfrmConnectModel m(p, ui);
    m.Browser().ownGroup = [] { return QString(); };
    m.lbxSelectClick(1);
    QTRY_VERIFY(!m.Browser().filling());
    NetNode* group = m.Browser().Items().front()->Children.front().get();
    // A group node is selected; OK would refuse it with Error 968.
    m.Browser().setSelected(group);
    m.hostEdited(QStringLiteral("hydro9"));
    // Editing the host clears the selected node.
    QVERIFY(!m.Browser().Selected());
    // The typed host wins now that no node is selected: no Error 968.
    QVERIFY(m.btnOKClick());
    QCOMPARE(m.Choice().host, QStringLiteral("hydro9"));
    QVERIFY(ui.shown.isEmpty());
}

// The real provider against a responder on loopback: the browser goes at
// every point of a fill, over and over; each time it stops at once and
// nothing reaches it later. (The sanitizer build runs this under ASan.)
void TestNetBrowser::closingMidFillOverUdp() {
    DiscoveryResponder::Options ro;
    ro.address = QHostAddress::LocalHost;
    // Port 0 lets the system choose; the bound port is read back through responder.port() below.
    ro.port = 0;
    ro.hostName = QStringLiteral("hydro1");
    ro.group = QStringLiteral("RIVERS");
    ro.burst = 100000;
    // The responder answers with TCP port 7400, so its node gets ":7400".
    DiscoveryResponder responder(ro, [] { return quint16(7400); });
    QVERIFY(responder.start().ok());
    DiscoveryOptions o;
    o.targets = {DiscoveryTarget{QHostAddress::LocalHost, responder.port()}};
    // Each browse listens for 150 ms, so the waits below fall across the whole fill.
    o.durationMs = 150;
    auto provider = std::make_shared<UdpServerBrowser>(o);
    ThreadCheckingUi ui;
    int late = 0;
    for (int i = 0; i < 60; ++i) {
        auto view = std::make_unique<TVSNetTreeView>(provider, ui);
        view->InOtherThread = true;
        view->ownGroup = [] { return QStringLiteral("RIVERS"); };
        view->OnDone = [&late] { ++late; };
        view->Refresh();
        // Waits 0 to 42 ms in steps of 6 ms (i % 8 × 6), so destruction hits the fill at different
        // points.
        QTest::qWait(i % 8 * 6);
        view.reset();
    }
    // 300 ms is twice the browse duration, so any late delivery would have arrived.
    QTest::qWait(300);
    QCOMPARE(late, 0);
    QVERIFY(ui.shown.isEmpty());
    // All 60 workers have released the shared provider.
    QCOMPARE(provider.use_count(), 1);
    // And a fill left alone ends with the server in it.
    TVSNetTreeView view(provider, ui);
    view.InOtherThread = true;
    view.ownGroup = [] { return QStringLiteral("RIVERS"); };
    bool done = false;
    view.OnDone = [&] { done = true; };
    view.Refresh();
    QTRY_VERIFY(done);
    // The last line is the own group's computer copied to the root, shown by address with its
    // non-default port.
    QCOMPARE(dump(view.Items()).last(), QStringLiteral("2 127.0.0.1:7400"));
}

QTEST_MAIN(TestNetBrowser)
#include "tst_net_browser.moc"
