// Opening and saving the decoder and Mux pages with 500 channel keys and 16
// demodulators, after one row changed. Target: each open and each save under
// 100 ms, one batch per save.
//
// Prints milliseconds per open and per save (best and median of the
// rounds) and each save's server calls: reads (folder checks included) and
// recorded changes (a batch is one change). The baseline is a plain read of
// every channel key in the same run. The server is a setup store in this
// process: the figures leave out the socket's round trips.

// The figures are set up with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "explorer/pages/DecoderPage.h"
#include "explorer/pages/MuxPage.h"
#include "setup/Params.h"
#include "setup/ServerMachine.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qv;

namespace {

class YesUi : public IOperatorUi {
public:
    void error(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void information(const QString&) override {}
    Answer question(const QString&, bool) override { return Answer::Yes; }
    bool confirmExit(bool, int) override { return true; }
    ConnectChoice connectDialog() override { return {}; }
};

// Counts the reads the pages make; its machine (the folders) is this one.
class CountingStore : public SetupStore, public IServerMachine {
public:
    CountingStore(const QString& home) : SetupStore(home), machine(DeviceRoots{}, home + "ports.conf") {}
    LocalMachine machine;
    Result<QList<PortListEntry>> GetPortList() override { return machine.GetPortList(); }
    Status MapPort(const QString& n, const QString& d) override { return machine.MapPort(n, d); }
    Status UnmapPort(const QString& n) override { return machine.UnmapPort(n); }
    Result<FolderState> CheckFolder(const QString& p, bool c) override {
        ++reads;
        return machine.CheckFolder(p, c);
    }
    int reads = 0;
    Result<QString> GetValue(const QString& p) override { ++reads; return SetupStore::GetValue(p); }
    Result<QVariant> GetGeneralSetup() override { ++reads; return SetupStore::GetGeneralSetup(); }
    Result<QVariant> GetMuxSetup(const QString& m) override { ++reads; return SetupStore::GetMuxSetup(m); }
};

void stat(std::vector<double> v, double& best, double& median) {
    std::sort(v.begin(), v.end());
    best = v.front();
    median = v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString home = dir.path() + "/";
    CountingStore store(home);
    int changes = 0;
    store.setChangeSink([&](const QByteArray&) {
        ++changes;
        return Status{};
    });
    YesUi ui;
    AppSetups setups;
    TGeneralSetup g;
    ReadGeneralSetup(store, g, home);
    g.SetupState = "3";
    g.UseSatellite = g.UseMux = true;
    WriteGeneralSetup(store, g);
    TMuxSetup m;
    ReadMuxSetup(store, m, QString(), home);
    m.DdrgsType = 2;
    m.ComPort = "COM2";
    m.RawPath = home;
    WriteMuxSetup(store, m);
    store.SetValue("Decoder,AutoDecodePath", home + "*.RAW");
    for (int i = 0; i < 500; ++i)
        store.SetValue(QStringLiteral("Channel,%1").arg(i, 3, 10, QLatin1Char('0')),
                       i <= 100 ? "GOESTimed" : "GOESRandom");
    for (int i = 0; i <= 15; ++i)
        store.SetValue(QStringLiteral("DEMOD,%1").arg(i, 2, 10, QLatin1Char('0')),
                       QStringLiteral("%1,E,0300,25").arg(i + 101, 3, 10, QLatin1Char('0')));
    ReadGeneralSetup(store, setups.general, home);
    ReadDecoderSetup(store, setups.decoder, home);
    ReadMuxSetup(store, setups.mux, QString(), home);

    PageContext ctx;
    ctx.server = &store;
    ctx.ui = &ui;
    AppPageContext actx;
    actx.setups = &setups;
    actx.homeDir = home;

    const int rounds = 15;
    std::vector<double> base, dOpen, dSave, mOpen, mSave;
    int dReads = 0, dChanges = 0, mReads = 0, mChanges = 0;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        for (int i = 0; i < 500; ++i)
            store.GetValue(QStringLiteral("Channel,%1").arg(i, 3, 10, QLatin1Char('0')));
        base.push_back(t.nsecsElapsed() / 1e6);

        t.start();
        DecoderPage d(ctx, actx);
        d.LoadDecoderPage();
        dOpen.push_back(t.nsecsElapsed() / 1e6);
        d.selectRow("ChannelListBox", r);
        d.rowClicked("ChannelListBox");
        d.editIndex("FormatComboBox", r % 2 ? 2 : 3);
        d.btnChannelUpdateClick();
        store.reads = 0;
        changes = 0;
        t.start();
        if (!d.SaveItem()) {
            std::fprintf(stderr, "decoder: %s\n", qPrintable(d.invalidFields().join(",")));
            return 1;
        }
        dSave.push_back(t.nsecsElapsed() / 1e6);
        dReads = store.reads;
        dChanges = changes;

        t.start();
        MuxPage mp(ctx, actx);
        mp.LoadMuxPage();
        mOpen.push_back(t.nsecsElapsed() / 1e6);
        mp.selectRow("DemodListBox", r % 16);
        mp.rowClicked("DemodListBox");
        mp.editText("ThresholdEdit", QString::number(20 + r));
        mp.btnUpdateDemodClick();
        store.reads = 0;
        changes = 0;
        t.start();
        if (!mp.SaveItem()) {
            std::fprintf(stderr, "mux: %s\n", qPrintable(mp.invalidFields().join(",")));
            return 1;
        }
        mSave.push_back(t.nsecsElapsed() / 1e6);
        mReads = store.reads;
        mChanges = changes;
    }
    double b, bm, ob, om, sb, sm;
    stat(base, b, bm);
    std::printf("baseline: 500 channel reads      %7.3f / %7.3f ms (best / median)\n", b, bm);
    stat(dOpen, ob, om);
    stat(dSave, sb, sm);
    std::printf("decoder page (500 channels): open %7.3f / %7.3f ms   save %7.3f / %7.3f ms"
                "   save calls: %d reads, %d change(s)   target < 100 ms, 1 change\n",
                ob, om, sb, sm, dReads, dChanges);
    stat(mOpen, ob, om);
    stat(mSave, sb, sm);
    std::printf("mux page (16 demodulators):   open %7.3f / %7.3f ms   save %7.3f / %7.3f ms"
                "   save calls: %d reads, %d change(s)   target < 100 ms, 1 change\n",
                ob, om, sb, sm, mReads, mChanges);
    return 0;
}
