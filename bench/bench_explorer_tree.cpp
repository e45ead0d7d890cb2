// How long the desktop takes from connecting to a usable explorer tree on a
// large setup, beside the time the server needs to answer the same reads.
//
//   bench_explorer_tree [STATIONS [SENSORS]]      (default 10000 stations, 20 sensors each)
//
// In process: the desktop's models over the setup store directly. Over the
// socket: the same against a qvsetup serving the setup (when the qvsetup
// program is found beside this build, or in $QV_QVSETUP). Target: the tree
// is usable within 1 s. Beside each wall-clock figure the CPU time it took
// (this thread, and over the socket the qvsetup process too): on a shared
// machine the wall clock also counts the time other programs had the CPU.

#include "explorer/DesktopModel.h"
#include "explorer/ExplorerModels.h"
#include "explorer/LinkConnector.h"
#include "setup/SettingsFile.h"
#include "setup/SetupLink.h"
#include "setup/SetupStore.h"
#include "util/MachineSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace qv;

namespace {

// The operator never answers: the benchmark counts what it would have been shown.
class QuietUi : public ScriptedOperatorUi {};

// A connector straight to an in-process server.
class DirectConnector : public IServerConnector {
public:
    explicit DirectConnector(IQVSetupCom& s) : m_server(&s, [](IQVSetupCom*) {}) {}
    bool serverRunning() override { return true; }
    bool launchServer() override { return true; }
    std::shared_ptr<IQVSetupCom> connectServer(const QString&, QString*) override { return m_server; }
    void disconnectServer() override {}
    bool subscribe(EventSink) override { return true; }

private:
    std::shared_ptr<IQVSetupCom> m_server;
};

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double threadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU time of another process so far (user and system), -1 when unknown.
double processCpuMs(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The fields after the program name, which ends with the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The reads the desktop makes at connect, straight at the server.
double ServerReads(IQVSetupCom& s, int& stationsSeen) {
    QElapsedTimer t;
    t.start();
    s.GetGeneralSetup();
    s.GetDataServerSetup();
    s.GetRTUServerSetup();
    s.GetDecoderSetup();
    s.GetMuxSetup(QString());
    s.GetDDSSetup();
    s.GetLinkSetup();
    s.GetLogin();
    auto all = s.GetStationOverview();
    stationsSeen = all.ok() ? int(all->size()) : -1;
    return ms(t);
}

// From connect to a tree whose model answers: the desktop's start.
double DesktopStart(IServerConnector& conn, int& nodes, int& shown, double& cpu) {
    QuietUi ui;
    DesktopModel model(conn, ui);
    TreeModel tree(model.tree());
    ListModel list(model.tree());
    QElapsedTimer t;
    t.start();
    const double cpu0 = threadCpuMs();
    model.startConnection(QString());
    // What a view asks first: the top level, the stations and the list rows.
    const QModelIndex stations = tree.index(0, 0);
    shown = tree.rowCount(stations) + list.rowCount();
    for (int r = 0; r < std::min(40, tree.rowCount(stations)); ++r)
        tree.index(r, 0, stations).data(Qt::DisplayRole);
    const double elapsed = ms(t);
    cpu = threadCpuMs() - cpu0;
    nodes = model.tree().nodeCount();
    if (!ui.shown.isEmpty())
        std::printf("  (the desktop showed: %s)\n", qPrintable(ui.shown.first().text));
    return elapsed;
}

QString FindQvsetup() {
    const QString env = qEnvironmentVariable("QV_QVSETUP");
    if (!env.isEmpty())
        return env;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../server/qvsetup");
    return QFileInfo(beside).isExecutable() ? QFileInfo(beside).canonicalFilePath() : QString();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int nStations = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int nSensors = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir dir;
    qputenv("QV_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString home = dir.path() + u'/';

    QElapsedTimer fill;
    fill.start();
    SetupStore store(home);
    store.setIniFileName(home + QStringLiteral("QUORVANE.INI"));
    {
        TGeneralSetup g = DefaultGeneral(home);
        g.SetupState = QStringLiteral("3");
        store.PutGeneralSetup(ToArray(g));
        QStringList sensorNames;
        for (int j = 0; j < nSensors; ++j)
            sensorNames << QStringLiteral("SENSOR%1").arg(j, 2, 10, QLatin1Char('0'));
        const QString sensorList = sensorNames.join(u',');
        for (int i = 0; i < nStations; ++i) {
            const QString name = QStringLiteral("STATION%1").arg(i, 5, 10, QLatin1Char('0'));
            TStationSetup st = DefaultStation(name);
            st.SiteType = quint8(1 + i % 14);
            st.SensorList = sensorList;
            store.PutStationSetup(name, ToArray(st));
            for (const QString& s : sensorNames)
                store.PutSensorSetup(name, s, ToArray(DefaultSensor(name, s)));
        }
    }
    std::printf("setup: %d stations x %d sensors (filled in %.0f ms)\n", store.stationCount(),
                nSensors, ms(fill));

    int seen = 0, nodes = 0, shown = 0;
    double cpuIn = 0;
    const double serverIn = ServerReads(store, seen);
    DirectConnector direct(store);
    const double desktopIn = DesktopStart(direct, nodes, shown, cpuIn);
    std::printf("in process: server reads %.1f ms (%d stations); connect to usable tree %.1f ms, "
                "CPU %.1f ms (%d nodes)\n",
                serverIn, seen, desktopIn, cpuIn, nodes);

    const QString qvsetup = FindQvsetup();
    if (qvsetup.isEmpty()) {
        std::printf("over the socket: skipped (qvsetup not found; set QV_QVSETUP)\n");
        return 0;
    }
    const Status written =
        WriteFileAtomically(home + QStringLiteral("QUORVANE.INI"), SerializeIni(store.ToIni()), false);
    if (!written.ok()) {
        std::printf("over the socket: skipped (%s)\n", qPrintable(written.error()));
        return 0;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(qvsetup, {QStringLiteral("--home"), home});
    for (int i = 0; i < 300 && !ServerRunning(home); ++i)
        QThread::msleep(50);
    if (!ServerRunning(home)) {
        std::printf("over the socket: skipped (qvsetup did not start)\n");
        return 0;
    }
    {
        SetupLink link;
        ConnectServer(link, QString(), home);
        const double serverSock = ServerReads(link, seen);
        LinkConnector conn(home);
        double cpuSock = 0;
        const double serverCpu0 = processCpuMs(server.processId());
        const double desktopSock = DesktopStart(conn, nodes, shown, cpuSock);
        const double serverCpu = processCpuMs(server.processId()) - serverCpu0;
        std::printf("over the socket: server reads %.1f ms (%d stations); connect to usable tree "
                    "%.1f ms, CPU %.1f ms here + %.1f ms in qvsetup (%d nodes)\n",
                    serverSock, seen, desktopSock, cpuSock, serverCpu, nodes);
        std::printf("target: usable tree within 1000 ms -> %s\n",
                    desktopSock <= 1000.0 ? "met" : "NOT met");
    }
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
