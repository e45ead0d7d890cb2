// Opening and saving the station page in a setup of 10,000 stations, each
// with a unit ID, a MODBUS device ID and a satellite ID, so that every
// duplicate check of the save runs. Target: open + save under 100 ms.
//
// Prints milliseconds per open, per save and per open + save (best and
// median of the rounds) for an existing station, a new station (the general
// station list grows) and a rename.

#include "explorer/StationPage.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

constexpr int kStations = 10000;

// Answers yes to every question and confirms exit, so a save never waits on input. Errors still
// reach stderr, so a failing check is visible.
class YesUi : public IOperatorUi {
public:
    void error(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void information(const QString&) override {}
    Answer question(const QString&, bool) override { return Answer::Yes; }
    bool confirmExit(bool, int) override { return true; }
    ConnectChoice connectDialog() override { return {}; }
};

QString name(int i) { return QStringLiteral("ST%1").arg(i, 5, 10, QLatin1Char('0')); }

struct Figures {
    std::vector<double> open, save;
};

// Best is the minimum; median is the upper middle. Total pairs each round's open with that round's
// save, so its best and median need not equal the sums of the separate ones. `run` calls this only
// after all rounds succeeded, so no list is empty.
void report(const char* what, Figures f) {
    auto stat = [](std::vector<double> v, double& best, double& median) {
        std::sort(v.begin(), v.end());
        best = v.front();
        median = v[v.size() / 2];
    };
    std::vector<double> total(f.open.size());
    for (size_t i = 0; i < total.size(); ++i)
        total[i] = f.open[i] + f.save[i];
    double ob, om, sb, sm, tb, tm;
    stat(f.open, ob, om);
    stat(f.save, sb, sm);
    stat(total, tb, tm);
    std::printf("%-22s open %7.3f / %7.3f   save %7.3f / %7.3f   open+save %7.3f / %7.3f ms"
                " (best / median)\n",
                what, ob, om, sb, sm, tb, tm);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The home is a fixed directory, not a temporary one.
    SetupStore store(QStringLiteral("/tmp/qvbench/"));
    TGeneralSetup general;
    ReadGeneralSetup(store, general, store.homeDir());
    // SSP, MODBUS, satellite and MUX are all switched on, so the save's checks for each kind of ID
    // run.
    general.UseSsp = true;
    general.UseModbus = true;
    general.UseSatellite = true;
    general.UseMux = true;
    WriteGeneralSetup(store, general);
    QElapsedTimer fill;
    fill.start();
    // Every station has distinct IDs; for station 42 these are U42, D42 and SA000042.
    for (int i = 0; i < kStations; ++i) {
        TStationSetup rec = DefaultStation(name(i));
        rec.UnitId = QStringLiteral("U%1").arg(i);
        rec.MbDeviceId = QStringLiteral("D%1").arg(i);
        rec.SatelliteId = QStringLiteral("SA%1").arg(i, 6, 10, QLatin1Char('0'));
        rec.SensorList = QStringLiteral("STAGE,RAIN,BATT");
        WriteStationSetup(store, rec);
    }
    // Read again after the fill, so that `general` matches the store as the station page will see
    // it.
    ReadGeneralSetup(store, general, store.homeDir());
    std::printf("setup of %d stations built in %lld ms\n", kStations,
                static_cast<long long>(fill.elapsed()));

    YesUi ui;
    PageContext ctx;
    ctx.server = &store;
    ctx.ui = &ui;
    StationPageContext sctx;
    sctx.general = &general;
    sctx.hasDataStoreGroups = true;
    sctx.homeDir = store.homeDir();
    StationPage page(ctx, sctx);

    constexpr int kRounds = 50;
    // Each round calls `prepare` twice. The open call is timed as the open. The second call makes
    // the edits untimed, and then `SaveItem` is timed. The first failed save ends this case
    // without a report.
    auto run = [&](const char* what, auto prepare) {
        Figures f;
        for (int r = 0; r < kRounds; ++r) {
            QElapsedTimer t;
            t.start();
            const QString opened = prepare(r, /*open=*/true);
            f.open.push_back(double(t.nsecsElapsed()) / 1e6);
            prepare(r, /*open=*/false);
            t.restart();
            const bool ok = page.SaveItem();
            f.save.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!ok) {
                std::fprintf(stderr, "%s: save of %s failed\n", what, qPrintable(opened));
                return;
            }
        }
        report(what, f);
    };

    run("existing station", [&](int r, bool open) {
        // Multiplying by 197 spreads the rounds over the setup: round 1 opens ST00197 and round 49
        // opens ST09653.
        const QString n = name((r * 197) % kStations);
        if (open) {
            page.setNewUnsaved(false);
            page.LoadStationPage(n);
        } else {
            page.editText(QStringLiteral("edtComment"), QStringLiteral("round %1").arg(r));
        }
        return n;
    });
    run("new station", [&](int r, bool open) {
        // New names NEW0 to NEW49, with IDs NU, NS and ND that differ from the U, SA and D IDs of
        // the fill.
        const QString n = QStringLiteral("NEW%1").arg(r);
        if (open) {
            page.setNewUnsaved(true);
            page.LoadStationPage(n);
        } else {
            page.editText(QStringLiteral("edtUnitId"), QStringLiteral("NU%1").arg(r));
            page.editText(QStringLiteral("edtSatID"), QStringLiteral("NS%1").arg(r, 6, 10, QLatin1Char('0')));
            page.editText(QStringLiteral("edtMBDeviceID"), QStringLiteral("ND%1").arg(r));
        }
        return n;
    });
    run("rename", [&](int r, bool open) {
        // Opens ST00000, ST00007, and so on up to ST00343, renaming each one to REN followed by
        // the round number.
        const QString n = name(r * 7);
        if (open) {
            page.setNewUnsaved(false);
            page.LoadStationPage(n);
        } else {
            page.editText(QStringLiteral("edtStation"), QStringLiteral("REN%1").arg(r));
        }
        return n;
    });
    std::printf("target: open + save under 100 ms\n");
    return 0;
}
