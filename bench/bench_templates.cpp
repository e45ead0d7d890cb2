// Template routines on a large setup over the socket to qvsetup: passing a
// template sensor on (mode 0), removing it from the followers (mode 1) and
// removing the template, with the time and the number of server calls each.
//
//   bench_templates [STATIONS [FOLLOWERS]]     (default 10000 stations, 200 followers)
//
// The template has 10 sensors, each with a chain of 3 decoding schemes in
// two sources. No data store group: the server's side only (the stores'
// side is one broadcast per action). Needs the qvsetup program beside this
// build (or $QV_QVSETUP). Targets: pass-on under 2000 ms, RemoveTemplate
// under 3000 ms. Baselines of the same run: one plain server round trip
// (every figure is also given in round trips, which a loaded machine
// slows alike), and the pass-on made call by call.

#include "explorer/TemplateCommands.h"
#include "setup/Params.h"
#include "setup/SettingsFile.h"
#include "setup/SetupLink.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace qv;

namespace {

// The link, counting the calls the template routines make.
class CountingLink : public SetupLink {
public:
    int calls = 0;
    Result<QVariant> GetStationSetup(const QString& a) override { ++calls; return SetupLink::GetStationSetup(a); }
    Result<QVariant> GetSensorSetup(const QString& a, const QString& b) override {
        ++calls;
        return SetupLink::GetSensorSetup(a, b);
    }
    Status PutSensorSetup(const QString& a, const QString& b, const QVariant& r) override {
        ++calls;
        return SetupLink::PutSensorSetup(a, b, r);
    }
    Result<QVariant> GetSensorDecodeSetup(const QString& a, const QString& b, const QString& c) override {
        ++calls;
        return SetupLink::GetSensorDecodeSetup(a, b, c);
    }
    Status PutSensorDecodeSetup(const QString& a, const QString& b, const QString& c, const QVariant& r) override {
        ++calls;
        return SetupLink::PutSensorDecodeSetup(a, b, c, r);
    }
    Result<QString> GetValue(const QString& a) override { ++calls; return SetupLink::GetValue(a); }
    Status SetValue(const QString& a, const QString& b) override { ++calls; return SetupLink::SetValue(a, b); }
    Status WriteKey(const QString& a, const QString& b, const QString& c) override {
        ++calls;
        return SetupLink::WriteKey(a, b, c);
    }
    Status DeleteKey(const QString& a, const QString& b) override { ++calls; return SetupLink::DeleteKey(a, b); }
    Status DeleteSensor(const QString& a, const QString& b) override { ++calls; return SetupLink::DeleteSensor(a, b); }
    Status UnassignTemplate(const QString& a, const QString& b) override {
        ++calls;
        return SetupLink::UnassignTemplate(a, b);
    }
};

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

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
    const int nFollowers = argc > 2 ? std::atoi(argv[2]) : 200;
    QTemporaryDir dir;
    qputenv("QV_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString home = dir.path() + u'/';
    const QString T = QStringLiteral("TEMPLATE");

    SetupStore store(home);
    store.setIniFileName(home + QStringLiteral("QUORVANE.INI"));
    {
        TGeneralSetup g = DefaultGeneral(home);
        g.SetupState = QStringLiteral("3");
        QStringList names{T};
        for (int i = 0; i < nStations - 1; ++i)
            names << QStringLiteral("STATION%1").arg(i, 5, 10, QLatin1Char('0'));
        g.Stations = names.join(u',');
        g.DefaultStations = T;
        store.PutGeneralSetup(ToArray(g));
        for (const QString& n : names)
            store.PutStationSetup(n, ToArray(DefaultStation(n)));
        for (int s = 0; s < 10; ++s) {
            const QString se = QStringLiteral("S%1").arg(s, 2, 10, QLatin1Char('0'));
            store.PutSensorSetup(T, se, ToArray(DefaultSensor(T, se)));
            for (const QString& src : {QStringLiteral("GOESTimed"), QStringLiteral("INTLTimed")}) {
                for (int k = 0; k < 3; ++k) {
                    const QString key = k == 0 ? se : se + u'-' + QString::number(k);
                    TSensorDecodeSetup d = DefaultSensorDecode(src, T, key);
                    d.More = k < 2 ? src + u':' + T + u':' + se + u'-' + QString::number(k + 1) : QString();
                    store.PutSensorDecodeSetup(src, T, key, ToArray(d));
                }
            }
        }
        for (int i = 0; i < nFollowers; ++i)
            store.AssignTemplate(names.at(1 + i * std::max(1, (nStations - 1) / std::max(1, nFollowers))), T);
    }
    const QString qvsetup = FindQvsetup();
    if (qvsetup.isEmpty()) {
        std::printf("skipped: qvsetup not found (set QV_QVSETUP)\n");
        return 0;
    }
    if (!WriteFileAtomically(home + QStringLiteral("QUORVANE.INI"), SerializeIni(store.ToIni()), false).ok()) {
        std::printf("skipped: the settings file could not be written\n");
        return 0;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(qvsetup, {QStringLiteral("--home"), home});
    for (int i = 0; i < 600 && !ServerRunning(home); ++i)
        QThread::msleep(50);
    if (!ServerRunning(home)) {
        std::printf("skipped: qvsetup did not start\n");
        return 0;
    }
    {
        CountingLink link;
        ConnectServer(link, QString(), home);
        TemplateContext ctx;
        ctx.server = &link;
        TemplateCommands cmds(ctx);
        std::printf("setup: %d stations, template with 10 sensors x 3 schemes in 2 sources, %d followers\n",
                    nStations, nFollowers);
        // Same-run baselines: a server round trip that reads, one that
        // records a change (the journal's write), and the pass-on made call
        // by call (the one-change pass-on's baseline).
        auto perCall = [&](const char* what, int n, const std::function<void(int)>& call) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < n; ++i)
                call(i);
            const double each = ms(t) / n;
            std::printf("%-34s %8.3f ms per call (%d calls)\n", what, each, n);
        };
        perCall("baseline: round trip, a read", 200,
                [&](int) { link.GetValue(QStringLiteral("Station:%1,Sensors").arg(T)); });
        perCall("baseline: round trip, a change", 50, [&](int i) {
            link.SetValue(QStringLiteral("Station:%1,StationText").arg(T), QStringLiteral("bench %1").arg(i));
        });
        auto run = [&](const char* what, double target, int extraCalls, const std::function<bool()>& f) {
            link.calls = 0;
            QElapsedTimer t;
            t.start();
            const bool ok = f();
            const double took = ms(t);
            std::printf("%-34s %8.1f ms  %6d server calls  %s", what, took, link.calls + extraCalls,
                        ok ? "ok" : "FAILED");
            if (target > 0)
                std::printf("  target < %.0f ms: %s", target, took < target ? "met" : "NOT met");
            std::printf("\n");
            return took;
        };
        // The follower look-up (one call, counted) is part of every figure.
        cmds.context().passOnByCalls = true;
        const double byCalls = run("baseline: pass on call by call", 0, 1,
                                   [&] { return cmds.SpreadTemplateSensor(QStringLiteral("S00"), T, 0); });
        cmds.context().passOnByCalls = false;
        const double oneChange = run("pass on (mode 0), one change", 2000, 1,
                                     [&] { return cmds.SpreadTemplateSensor(QStringLiteral("S00"), T, 0); });
        std::printf("%-34s %8.2f x the call-by-call baseline\n", "", byCalls > 0 ? oneChange / byCalls : 0.0);
        run("remove from followers (mode 1)", 2000, 1,
            [&] { return cmds.SpreadTemplateSensor(QStringLiteral("S00"), T, 1); });
        ExplorerNode node;
        node.caption = T;
        node.rec.Kind = SetupNodeKind::TemplateStation;
        run("RemoveTemplate", 3000, 1, [&] { return cmds.RemoveTemplate(&node, T); });
    }
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
