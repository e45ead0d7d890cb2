// Opening and saving the decoder and Mux pages with 500 channel keys and 16
// demodulators, after one row changed. Target: each open and each save under
// 100 ms, one batch per save.
//
// Prints milliseconds per open and per save (best and median of the
// rounds) and each save's server calls: reads (folder checks included) and
// recorded changes (a batch is one change). The baseline is a plain read of
// every channel key in the same run. The figures are taken twice: on a
// setup store in this process (with the calls counted), and over the local
// socket to a qvsetup of the bench's own.

// The figures are set up with plain string literals.
#undef QT_NO_CAST_FROM_ASCII

#include "explorer/pages/DecoderPage.h"
#include "explorer/pages/MuxPage.h"
#include "setup/Params.h"
#include "setup/ServerMachine.h"
#include "setup/SetupBatch.h"
#include "setup/SetupLink.h"
#include "QvsetupProcess.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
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

// Fills a setup with the figures' tables.
void Seed(IQVSetupCom& server, const QString& home) {
    TGeneralSetup g;
    ReadGeneralSetup(server, g, home);
    g.SetupState = "3";
    g.UseSatellite = g.UseMux = true;
    WriteGeneralSetup(server, g);
    TMuxSetup m;
    ReadMuxSetup(server, m, QString(), home);
    m.DdrgsType = 2;
    m.ComPort = "COM2";
    m.RawPath = home;
    WriteMuxSetup(server, m);
    SetupBatch b;
    b.writeKey("Decoder", "AutoDecodePath", home + "*.RAW");
    for (int i = 0; i < 500; ++i)
        b.writeKey("Channel", QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')),
                   i <= 100 ? "GOESTimed" : "GOESRandom");
    for (int i = 0; i <= 15; ++i)
        b.writeKey("DEMOD", QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("%1,E,0300,25").arg(i + 101, 3, 10, QLatin1Char('0')));
    ApplyBatch(&server, b);
}

// Opens and saves both pages `rounds` times and prints the figures.
// `reads` and `changes` count the server calls of the last save (null: not counted).
bool Measure(const char* label, IQVSetupCom& server, const QString& home, int* reads, int* changes) {
    YesUi ui;
    AppSetups setups;
    ReadGeneralSetup(server, setups.general, home);
    ReadDecoderSetup(server, setups.decoder, home);
    ReadMuxSetup(server, setups.mux, QString(), home);
    PageContext ctx;
    ctx.server = &server;
    ctx.ui = &ui;
    AppPageContext actx;
    actx.setups = &setups;
    actx.homeDir = home;

    const int rounds = 15;
    std::vector<double> base, dOpen, dSave, mOpen, mSave;
    int dReads = 0, dChanges = 0, mReads = 0, mChanges = 0;
    auto resetCounts = [&] {
        if (reads)
            *reads = 0;
        if (changes)
            *changes = 0;
    };
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        for (int i = 0; i < 500; ++i)
            server.GetValue(QStringLiteral("Channel,%1").arg(i, 3, 10, QLatin1Char('0')));
        base.push_back(t.nsecsElapsed() / 1e6);

        t.start();
        DecoderPage d(ctx, actx);
        d.LoadDecoderPage();
        dOpen.push_back(t.nsecsElapsed() / 1e6);
        d.selectRow("ChannelListBox", r);
        d.rowClicked("ChannelListBox");
        d.editIndex("FormatComboBox", r % 2 ? 2 : 3);
        d.btnChannelUpdateClick();
        resetCounts();
        t.start();
        if (!d.SaveItem()) {
            std::fprintf(stderr, "decoder: %s\n", qPrintable(d.invalidFields().join(",")));
            return false;
        }
        dSave.push_back(t.nsecsElapsed() / 1e6);
        dReads = reads ? *reads : -1;
        dChanges = changes ? *changes : -1;

        t.start();
        MuxPage mp(ctx, actx);
        mp.LoadMuxPage();
        mOpen.push_back(t.nsecsElapsed() / 1e6);
        mp.selectRow("DemodListBox", r % 16);
        mp.rowClicked("DemodListBox");
        mp.editText("ThresholdEdit", QString::number(20 + r));
        mp.btnUpdateDemodClick();
        resetCounts();
        t.start();
        if (!mp.SaveItem()) {
            std::fprintf(stderr, "mux: %s\n", qPrintable(mp.invalidFields().join(",")));
            return false;
        }
        mSave.push_back(t.nsecsElapsed() / 1e6);
        mReads = reads ? *reads : -1;
        mChanges = changes ? *changes : -1;
    }
    double b, bm, ob, om, sb, sm;
    std::printf("%s\n", label);
    stat(base, b, bm);
    std::printf("  baseline: 500 channel reads      %7.3f / %7.3f ms (best / median)\n", b, bm);
    auto calls = [](int n, int c) {
        return n < 0 ? QString("one batch (not counted here)")
                     : QString("%1 reads, %2 change(s)").arg(n).arg(c);
    };
    stat(dOpen, ob, om);
    stat(dSave, sb, sm);
    std::printf("  decoder page (500 channels): open %7.3f / %7.3f ms   save %7.3f / %7.3f ms"
                "   save calls: %s   target < 100 ms, 1 change\n",
                ob, om, sb, sm, qPrintable(calls(dReads, dChanges)));
    stat(mOpen, ob, om);
    stat(mSave, sb, sm);
    std::printf("  mux page (16 demodulators):   open %7.3f / %7.3f ms   save %7.3f / %7.3f ms"
                "   save calls: %s   target < 100 ms, 1 change\n",
                ob, om, sb, sm, qPrintable(calls(mReads, mChanges)));
    return true;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    {
        QTemporaryDir dir;
        const QString home = dir.path() + "/";
        CountingStore store(home);
        int changes = 0;
        store.setChangeSink([&](const QByteArray&) {
            ++changes;
            return Status{};
        });
        Seed(store, home);
        if (!Measure("setup store in this process:", store, home, &store.reads, &changes))
            return 1;
    }
    // The same over the socket to a qvsetup of its own (QV_BINARY_DIR names
    // the build; by default the one this program is in).
    if (qEnvironmentVariableIsEmpty("QV_BINARY_DIR"))
        qputenv("QV_BINARY_DIR", QFileInfo(QCoreApplication::applicationDirPath() + "/..")
                                     .canonicalFilePath()
                                     .toLocal8Bit());
    QTemporaryDir dir;
    test::QvsetupProcess proc(dir.path());
    if (!proc.start()) {
        std::printf("qvsetup did not start: no figures over the socket\n");
        return 0;
    }
    SetupLink link;
    link.setClientId("{BENCH}");
    if (!ConnectServer(link, QString(), proc.home()).ok()) {
        std::printf("qvsetup did not answer: no figures over the socket\n");
        return 0;
    }
    Seed(link, proc.home());
    return Measure("qvsetup over its local socket:", link, proc.home(), nullptr, nullptr) ? 0 : 1;
}
