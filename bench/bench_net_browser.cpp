// The connect dialog's network browser, on the UI thread:
//   - the time to build the tree (model and tree widget) from 1,000 answers
//     in 20 groups, this machine's group copied to the root; target: under
//     50 ms;
//   - the longest stall of the UI thread while the dialog fills from 200
//     loopback responders (one helper process answering on 127.0.1.1 to
//     127.0.1.200), measured as the largest gap between the ticks of a 1 ms
//     timer; target: no stall over 20 ms. Beside it, the same measurement
//     with the dialog idle (the same-run baseline of the machine's own
//     jitter);
//   - the time to close the dialog in the middle of a fill (the worker
//     stopped and joined); target: within 100 ms.
//
//   bench_net_browser [--rounds N]
//   bench_net_browser --responders COUNT PORT     (the helper)

#include "app/ConnectDialog.h"
#include "explorer/NetTreeView.h"
#include "server/DiscoveryResponder.h"
#include "util/MachineSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

QHostAddress responderAddress(int i) { return QHostAddress(quint32(0x7f000100u + quint32(i) + 1)); }

int runResponders(int count, quint16 port) {
    std::vector<std::unique_ptr<DiscoveryResponder>> all;
    for (int i = 0; i < count; ++i) {
        DiscoveryResponder::Options o;
        o.address = responderAddress(i);
        o.port = port;
        o.hostName = QStringLiteral("hydro%1").arg(i);
        o.group = QStringLiteral("GROUP%1").arg(i % 10);
        o.burst = 1000;
        auto r = std::make_unique<DiscoveryResponder>(o, [] { return quint16(47310 + 1); });
        if (auto st = r->start(); !st) {
            std::fprintf(stderr, "helper: %s\n", qPrintable(st.error()));
            return 1;
        }
        all.push_back(std::move(r));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

QList<DiscoveredServer> thousandAnswers() {
    QList<DiscoveredServer> out;
    for (int i = 0; i < 1000; ++i) {
        DiscoveredServer s;
        s.source = QHostAddress(quint32(0x0a000000u + quint32(i) * 7 + 1));
        s.hostName = QStringLiteral("hydro-%1").arg((i * 7919) % 1000, 4, 10, QLatin1Char('0'));
        s.group = QStringLiteral("GROUP%1").arg(i % 20);
        s.tcpPort = i % 3 ? 47310 : 7400;
        s.nameMatches = i % 2;
        out.append(s);
    }
    return out;
}

class FixedBrowser : public IServerBrowser {
public:
    explicit FixedBrowser(QList<DiscoveredServer> s) : m_servers(std::move(s)) {}
    QString providerName() const override { return QStringLiteral("Quorvane Network"); }
    DiscoveryResult browse(const std::atomic<bool>&) override { return DiscoveryResult{m_servers, {}, false}; }

private:
    QList<DiscoveredServer> m_servers;
};

// Runs the event loop until `done` (or `limitMs`), with a 1 ms timer; the
// largest gap between its ticks.
qint64 longestStall(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        worst = std::max(worst, now - last);
        last = now;
    });
    last = clock.nsecsElapsed() / 1000;
    tick.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    return worst; // microseconds
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--responders") {
        QCoreApplication app(argc, argv);
        return runResponders(std::atoi(argv[2]), quint16(std::atoi(argv[3])));
    }
    QApplication app(argc, argv);
    int rounds = 7;
    if (argc == 3 && std::string(argv[1]) == "--rounds")
        rounds = std::max(1, std::atoi(argv[2]));
    QTemporaryDir config;
    qputenv("QV_CONFIG_DIR", config.path().toLocal8Bit());
    MachineSettings::setValue(QStringLiteral("Settings"), QStringLiteral("Workgroup"), QStringLiteral("GROUP3"));

    // 1. The tree from 1,000 answers: model alone, then model and widget
    //    (the UI thread's whole share of a fill's end).
    const QList<DiscoveredServer> answers = thousandAnswers();
    std::vector<double> modelMs, wholeMs;
    size_t nodes = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        auto roots = BuildNetTree(QStringLiteral("Quorvane Network"), answers, QStringLiteral("GROUP3"),
                                  TResourceType::rtComputer, false);
        modelMs.push_back(t.nsecsElapsed() / 1e6);
        nodes = roots.size();

        ScriptedOperatorUi ui;
        ConnectDialog d(nullptr, std::make_shared<FixedBrowser>(answers), &ui);
        d.model().Browser().InOtherThread = false; // the fill's end alone, on this thread
        t.restart();
        d.model().Browser().Refresh();
        wholeMs.push_back(t.nsecsElapsed() / 1e6);
        if (r == 0)
            std::printf("tree: %d top-level items (provider and %zu own-group copies), %d groups\n",
                        d.tree()->topLevelItemCount(), nodes - 1,
                        d.tree()->topLevelItem(0)->childCount());
    }
    std::printf("build the tree from 1000 answers: model %.2f ms, model and widget %.2f ms "
                "(median of %d; target under 50 ms)\n",
                median(modelMs), median(wholeMs), rounds);

    // 2. A fill from 200 loopback responders.
    QUdpSocket probe;
    probe.bind(responderAddress(0), 0);
    const quint16 port = probe.localPort();
    probe.close();
    QProcess helper;
    helper.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--responders"), QStringLiteral("200"), QString::number(port)});
    if (!helper.waitForReadyRead(20000) || !helper.readLine().startsWith("ready")) {
        std::fprintf(stderr, "the responders did not start: %s\n", helper.readAllStandardError().constData());
        return 1;
    }
    QStringList targets;
    for (int i = 0; i < 200; ++i)
        targets << responderAddress(i).toString() + u':' + QString::number(port);
    MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("Targets"), targets.join(u','));
    MachineSettings::setValue(QStringLiteral("Discovery"), QStringLiteral("DurationMs"), 1500);

    std::vector<double> idle, filling, fillMs;
    int found = 0;
    for (int r = 0; r < std::min(rounds, 5); ++r) {
        ScriptedOperatorUi ui;
        ConnectDialog d(nullptr, nullptr, &ui);
        d.show();
        idle.push_back(longestStall([] { return false; }, 500) / 1000.0);
        QElapsedTimer t;
        t.start();
        d.model().lbxSelectClick(1);
        filling.push_back(longestStall([&] { return !d.model().Browser().filling(); }, 10000) / 1000.0);
        fillMs.push_back(double(t.elapsed()));
        QCoreApplication::processEvents();
        found = 0;
        if (d.tree()->topLevelItemCount() > 0)
            for (int g = 0; g < d.tree()->topLevelItem(0)->childCount(); ++g)
                found += d.tree()->topLevelItem(0)->child(g)->childCount();
        if (!ui.shown.isEmpty())
            std::printf("  messages: %s\n", qPrintable(ui.shown.first().text));
    }
    // 3. Closing the dialog mid-fill: how long the close takes (the worker
    //    is stopped and joined); target: within 100 ms.
    std::vector<double> closeMs;
    for (int i = 0; i < 20; ++i) {
        ScriptedOperatorUi ui;
        auto* d = new ConnectDialog(nullptr, nullptr, &ui);
        d->show();
        d->model().lbxSelectClick(1);
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < i % 5 * 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer t;
        t.start();
        d->reject();
        delete d;
        closeMs.push_back(t.nsecsElapsed() / 1e6);
    }
    helper.kill();
    helper.waitForFinished();
    std::printf("fill from 200 loopback responders: %d servers listed, fill %.0f ms; longest UI-thread "
                "stall %.2f ms while filling, %.2f ms idle (same-run baseline) (median of %zu; target "
                "no stall over 20 ms)\n",
                found, median(fillMs), median(filling), median(idle), filling.size());
    std::printf("close the dialog mid-fill: median %.2f ms, longest %.2f ms of %zu closes (target within "
                "100 ms)\n",
                median(closeMs), *std::max_element(closeMs.begin(), closeMs.end()), closeMs.size());
    return 0;
}
