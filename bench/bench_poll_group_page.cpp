// The poll group page in a setup of 10,000 stations: opening the page,
// adding all 10,000 selected stations to the group, moving 1,000 scattered
// selected stations up one place, and saving the group. Target: each under
// 100 ms.
//
// Prints milliseconds per step (best and median of the rounds).

#include "explorer/pages/PollGroupPage.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

constexpr int kStations = 10000;
constexpr int kRounds = 7;

// QuietUi answers every question with Yes, confirms every exit and returns a default connect
// choice, and it only prints errors and notices to stderr, so no timed step ever waits on an
// operator.
class QuietUi : public IOperatorUi {
public:
    void error(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void information(const QString& text) override { std::fprintf(stderr, "notice: %s\n", qPrintable(text)); }
    Answer question(const QString&, bool) override { return Answer::Yes; }
    bool confirmExit(bool, int) override { return true; }
    ConnectChoice connectDialog() override { return {}; }
};

// The index is zero-padded to five digits, so 42 gives "ST00042" and text order matches numeric
// order for all 10,000 stations.
QString name(int i) { return QStringLiteral("ST%1").arg(i, 5, 10, QLatin1Char('0')); }

// The vector is taken by value, so sorting it leaves the caller's samples as they are; with
// kRounds = 7 the median is index 3, the fourth fastest round.
void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s %8.3f / %8.3f ms (best / median; target < 100 ms)\n", what, v.front(), v[v.size() / 2]);
}

// nsecsElapsed is used instead of elapsed() so that steps shorter than a millisecond still get a
// fractional figure.
double ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetupStore store(QStringLiteral("/tmp/qvbench/"));
    TGeneralSetup general;
    ReadGeneralSetup(store, general, store.homeDir());
    // The changed general setup is written to the store and is also handed to every page through
    // pctx.general.
    general.UseSsp = true;
    WriteGeneralSetup(store, general);
    QStringList stations;
    for (int i = 0; i < kStations; ++i) {
        TStationSetup rec = DefaultStation(name(i));
        WriteStationSetup(store, rec);
        stations.append(name(i));
    }
    // Each row index from 0 to 9,999 is listed here, so the add step moves every station at once.
    QList<int> everyRow(kStations);
    for (int i = 0; i < kStations; ++i)
        everyRow[i] = i;
    // 1,000 scattered rows, none of them the first.
    QList<int> scattered;
    // The rows are 7, 16, …, 8998: a step of 9 keeps them apart, and starting at 7 keeps each one
    // able to move up a place.
    for (int i = 0; i < 1000; ++i)
        scattered.append(7 + i * 9);

    QuietUi ui;
    std::vector<double> open, add, up, save;
    for (int round = 0; round < kRounds; ++round) {
        // Each round loads and saves its own group number, from "1" to "7".
        const QString group = QString::number(round + 1);
        PageContext ctx;
        ctx.server = &store;
        ctx.ui = &ui;
        PollGroupPageContext pctx;
        pctx.general = &general;
        pctx.allStations = stations;
        // The timer starts before the page is built, so the open figure covers construction as
        // well as LoadPollGroupPage.
        QElapsedTimer t;
        t.start();
        PollGroupPage page(ctx, pctx);
        page.LoadPollGroupPage(group);
        open.push_back(ms(t));

        // Selection happens before the restart, so only the click itself is timed.
        page.selectStations(everyRow);
        t.restart();
        page.BitBtnAddClick();
        add.push_back(ms(t));

        page.selectPollStations(scattered);
        t.restart();
        page.BitBtnUpClick();
        up.push_back(ms(t));

        t.restart();
        const bool ok = page.SavePollGroupPage();
        save.push_back(ms(t));
        // The check runs after the timings: a failed save, or a total other than 10,000 after the
        // add and move, ends the run with 1 and prints no report.
        if (!ok || page.lists().total() != kStations) {
            std::fprintf(stderr, "round %d failed\n", round);
            return 1;
        }
    }
    std::printf("poll group page, %d stations, %d rounds\n", kStations, kRounds);
    report("open", open);
    report("add all 10,000 selected", add);
    report("move 1,000 scattered selections up", up);
    report("save", save);
    return 0;
}
