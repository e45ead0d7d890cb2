// The setup server link: median round trip of GetValue to a running qvsetup
// beside a bare echo over the same kind of socket (target: within 2x), and
// records put per second through the link (each one journaled and flushed
// before it is acknowledged), and qvsetup's start (load) and SaveSettings on
// a settings file of 10,000 stations with 20 sensors each (target: under 1 s
// each).
//
//   bench_setup_link [--qvsetup PATH] [--rounds N]
//
// qvsetup is looked for beside this program's build folder (../server/qvsetup)
// unless given. The echo server is this program again (--echo SOCKET), a
// separate process served by an event loop as qvsetup is.

#include "setup/Protocol.h"
#include "setup/Records.h"
#include "setup/SetupLink.h"
#include "setup/SetupStore.h"
#include "setup/SettingsFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

// Listens on `path` and sends every byte that arrives straight back, unframed, on the same socket.
// The first disconnect quits the event loop, so this child process ends when the benchmark closes
// its one socket. Returns 1 if it cannot listen, otherwise the result of `exec`.
int runEcho(const QString& path) {
    QLocalServer server;
    // Clears a socket left by an earlier run under the same name, so that `listen` is not refused.
    QLocalServer::removeServer(path);
    if (!server.listen(path))
        return 1;
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            // The slot uses the socket as its context, so it goes away with the socket. Data
            // returns in whatever pieces the reads yield, so the client has to count bytes rather
            // than wait for a frame.
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                s->write(s->readAll());
                s->flush();
            });
            QObject::connect(s, &QLocalSocket::disconnected, [] { QCoreApplication::quit(); });
        }
    });
    return QCoreApplication::exec();
}

struct Stats {
    double median = 0, p99 = 0;
};

// Takes its own copy and sorts it, so the caller's order is kept. The median index `size/2` picks
// the upper middle for even counts. p99 uses index `min(size-1, size*99/100)`: 20,000 values give
// index 19,800, and 50 values give index 49, the maximum. An empty list gives zeros.
Stats stats(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    Stats s;
    if (us.empty())
        return s;
    s.median = us[us.size() / 2];
    s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    return s;
}

// Polls every 20 ms until the server answers or `ms` milliseconds pass. A load time measured with
// it can therefore run up to about 20 ms past the moment the server became ready.
bool waitRunning(const QString& home, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (ServerRunning(home))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Checked before anything else, because the echo child is this same program started with
    // `--echo`.
    if (args.size() >= 3 && args[1] == QLatin1String("--echo"))
        return runEcho(args[2]);

    QString qvsetup = QCoreApplication::applicationDirPath() + QStringLiteral("/../server/qvsetup");
    int rounds = 20000;
    // The bound `i + 1 < size` means a flag is read only when a value follows it, so a trailing
    // flag is ignored. Rounds are floored at 100; a non-number gives 0 and so becomes 100.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--qvsetup"))
            qvsetup = args[++i];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = qMax(100, args[++i].toInt());
    }
    if (!QFileInfo(qvsetup).isExecutable()) {
        std::fprintf(stderr, "bench_setup_link: no qvsetup at %s (use --qvsetup PATH)\n",
                     qPrintable(qvsetup));
        return 2;
    }

    QTemporaryDir home;
    // The trailing slash is part of the home as it is passed both to `--home` and to
    // `EndpointFor`.
    const QString homeDir = home.path() + QLatin1Char('/');
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(qvsetup, {QStringLiteral("--home"), homeDir});
    // `waitForStarted` only shows that the process launched. `waitRunning` waits up to 10 s until
    // the server actually answers.
    if (!server.waitForStarted() || !waitRunning(homeDir, 10000)) {
        std::fprintf(stderr, "bench_setup_link: qvsetup did not start\n");
        return 2;
    }

    SetupLink link;
    if (auto st = link.connectTo(EndpointFor(QString(), homeDir)); !st) {
        std::fprintf(stderr, "bench_setup_link: %s\n", qPrintable(st.error()));
        return 2;
    }
    // The station gets the known unit ID 4711, so that every timed `GetValue` below can be checked
    // against it.
    TStationSetup station = DefaultStation(QStringLiteral("Bench 1"));
    station.UnitId = QStringLiteral("4711");
    if (!link.PutStationSetup(QStringLiteral("Bench 1"), ToArray(station)).ok())
        return 2;

    // GetValue round trips.
    const QString keyPath = QStringLiteral("Station:Bench 1,UnitId");
    // 500 untimed warm-up calls before measuring.
    for (int i = 0; i < 500; ++i)
        (void)link.GetValue(keyPath);
    std::vector<double> getUs;
    getUs.reserve(size_t(rounds));
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        // Times one call per round, converted from ns to µs. The answer is checked after the timer
        // reading, so the check is not counted, and a wrong answer aborts with 2.
        t.start();
        auto v = link.GetValue(keyPath);
        getUs.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (!v || *v != QLatin1String("4711")) {
            std::fprintf(stderr, "bench_setup_link: wrong answer\n");
            return 2;
        }
    }

    // The bare echo of frames of the same sizes.
    const QString echoPath = homeDir + QStringLiteral("echo.sock");
    QProcess echo;
    echo.setProcessChannelMode(QProcess::ForwardedChannels);
    echo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--echo"), echoPath});
    echo.waitForStarted();
    QLocalSocket es;
    // The child may not be listening yet. The loop makes up to 200 tries, each waiting 100 ms for
    // a connection plus 20 ms on failure.
    for (int i = 0; i < 200 && es.state() != QLocalSocket::ConnectedState; ++i) {
        es.connectToServer(echoPath);
        if (!es.waitForConnected(100))
            QThread::msleep(20);
    }
    if (es.state() != QLocalSocket::ConnectedState) {
        std::fprintf(stderr, "bench_setup_link: echo server did not start\n");
        return 2;
    }
    // The same framed GetValue call the link would send (call id 1). This makes the echo carry
    // exactly as many bytes as the real request does.
    const QByteArray request =
        proto::Frame(*proto::Encode(proto::Call{1, int(SetupOp::GetValue), {keyPath}}));
    // Reads until as many bytes have come back as were written, since the echo can arrive in
    // pieces. Returns false after 5 s of silence.
    auto echoOnce = [&] {
        es.write(request);
        qsizetype got = 0;
        while (got < request.size()) {
            if (es.bytesAvailable() == 0 && !es.waitForReadyRead(5000))
                return false;
            got += es.readAll().size();
        }
        return true;
    };
    // Untimed warm-up, matching the 500 warm-up calls on the link.
    for (int i = 0; i < 500; ++i)
        echoOnce();
    std::vector<double> echoUs;
    echoUs.reserve(size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        t.start();
        if (!echoOnce())
            return 2;
        echoUs.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    es.disconnectFromServer();
    echo.waitForFinished(3000);

    // Records put per second, each journaled and flushed.
    const int puts = 2000;
    QElapsedTimer pt;
    pt.start();
    // Each put uses a new name, P0 to P1999, so every record is added rather than overwritten.
    for (int i = 0; i < puts; ++i) {
        const QString name = QStringLiteral("P%1").arg(i);
        if (!link.PutStationSetup(name, ToArray(DefaultStation(name))).ok())
            return 2;
    }
    const double putSeconds = double(pt.nsecsElapsed()) / 1e9;

    QElapsedTimer ot;
    ot.start();
    // Timed once. At this point the overview covers Bench 1 plus the 2,000 puts; -1 is printed if
    // the call failed.
    auto overview = link.GetStationOverview();
    const double overviewMs = double(ot.nsecsElapsed()) / 1e6;

    link.disconnectFromServer();
    server.terminate();
    server.waitForFinished(5000);

    const Stats g = stats(getUs), e = stats(echoUs);
    std::printf("GetValue round trip over the local socket (%d rounds)\n", rounds);
    std::printf("  qvsetup GetValue : median %8.1f us   p99 %8.1f us\n", g.median, g.p99);
    std::printf("  bare echo        : median %8.1f us   p99 %8.1f us\n", e.median, e.p99);
    // Prints 0 instead of dividing when the echo median is 0.
    std::printf("  ratio (median)   : %.2fx   (target: within 2x)\n",
                e.median > 0 ? g.median / e.median : 0.0);
    std::printf("PutStationSetup, journaled: %d records in %.2f s = %.0f records/s\n", puts,
                putSeconds, puts / putSeconds);
    std::printf("GetStationOverview of %lld stations: %.1f ms\n",
                overview ? qlonglong(overview->size()) : -1LL, overviewMs);

    // A large home: 10,000 stations with 20 sensors each, written directly.
    QTemporaryDir bigHome;
    // The large home is built by a store in this process rather than through the link, so building
    // it is not timed. The block ends the store before qvsetup is started.
    const QString bigDir = bigHome.path() + QLatin1Char('/');
    {
        SetupStore store(bigDir);
        for (int i = 0; i < 10000; ++i) {
            // Zero-padded names, ST00000 to ST09999.
            const QString name = QStringLiteral("ST%1").arg(i, 5, 10, QLatin1Char('0'));
            TStationSetup st = DefaultStation(name);
            QStringList sensors;
            for (int j = 0; j < 20; ++j)
                sensors.append(QStringLiteral("SN%1").arg(j));
            // The sensor list names SN0 to SN19, the same names as the sensor records put below.
            st.SensorList = sensors.join(QLatin1Char(','));
            // Unit IDs run from 100000 to 109999, one for each station.
            st.UnitId = QString::number(100000 + i);
            (void)store.PutStationSetup(name, ToArray(st));
            for (const QString& se : sensors)
                (void)store.PutSensorSetup(name, se, ToArray(DefaultSensor(name, se)));
        }
        // A failed write stops the benchmark with 2, before any qvsetup is started on this home.
        if (!SaveIniFile(bigDir + QStringLiteral("QUORVANE.INI"), store.ToIni(), false)) {
            std::fprintf(stderr, "bench_setup_link: cannot write the large settings file\n");
            return 2;
        }
    }
    const qint64 fileSize = QFileInfo(bigDir + QStringLiteral("QUORVANE.INI")).size();
    QProcess big;
    big.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer lt;
    // The clock starts before launch, so the load figure covers process start, reading the home
    // and the polling delay, with a limit of 60 s.
    lt.start();
    big.start(qvsetup, {QStringLiteral("--home"), bigDir});
    if (!big.waitForStarted() || !waitRunning(bigDir, 60000)) {
        std::fprintf(stderr, "bench_setup_link: qvsetup did not start on the large home\n");
        return 2;
    }
    const double loadMs = double(lt.nsecsElapsed()) / 1e6;
    SetupLink bigLink;
    if (!bigLink.connectTo(EndpointFor(QString(), bigDir)).ok())
        return 2;
    QElapsedTimer st;
    st.start();
    // A single timed round trip. A failed save is reported in the output instead of stopping the
    // run.
    const bool saved = bigLink.SaveSettings().ok();
    const double saveMs = double(st.nsecsElapsed()) / 1e6;
    QElapsedTimer ov;
    ov.start();
    auto bigOverview = bigLink.GetStationOverview();
    const double bigOverviewMs = double(ov.nsecsElapsed()) / 1e6;
    bigLink.disconnectFromServer();
    big.terminate();
    big.waitForFinished(10000);
    // MB here is 1e6 bytes.
    std::printf("Settings file of 10,000 stations x 20 sensors (%.1f MB):\n",
                double(fileSize) / 1e6);
    std::printf("  qvsetup start until it answers (load): %8.1f ms   (target: under 1 s)\n",
                loadMs);
    std::printf("  SaveSettings over the link           : %8.1f ms   (target: under 1 s)%s\n",
                saveMs, saved ? "" : "  FAILED");
    std::printf("  GetStationOverview (%lld stations)    : %8.1f ms\n",
                bigOverview ? qlonglong(bigOverview->size()) : -1LL, bigOverviewMs);
    return 0;
}
