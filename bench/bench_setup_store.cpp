// Setup store figures: records put per second (in memory, and journaled with
// a flush to disk per change), and the time to save and to load a settings
// file of 10,000 stations with 20 sensors each, beside a bare parse of the
// same bytes measured in the same run.
//
//   bench_setup_store [stations] [sensors per station]
//   bench_setup_store --sizes [sensors per station]   (1,000 to 30,000 stations)
//
// Targets (10,000 x 20): load under 0.8 s and under 3x the parse into a
// document with reserved storage; peak memory of a load under 4x the file;
// save under 0.5 s. At 30,000 x 20: load under 2 s, save under 1.5 s, and
// the cost per station within 1.5x of that at 3,000.

#include "setup/IniStream.h"
#include "setup/Journal.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QProcess>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

using namespace qv;

namespace {

TStationSetup MakeStation(int i, int sensors) {
    TStationSetup st = DefaultStation(QStringLiteral("ST%1").arg(i, 5, 10, QLatin1Char('0')));
    st.UnitId = QString::number(1000 + i);
    st.SatelliteId = QStringLiteral("%1").arg(0x10000000 + i, 8, 16);
    st.ComPortList = QStringLiteral("COM1");
    st.Latitude = 40.0f + float(i % 100) / 10.0f;
    st.Longitude = -105.0f - float(i % 50) / 10.0f;
    st.SiteLongName = QStringLiteral("Gauging station number %1").arg(i);
    QStringList names;
    for (int k = 0; k < sensors; ++k)
        names << QStringLiteral("SENSOR%1").arg(k);
    st.SensorList = names.join(u',');
    return st;
}

TSensorSetup MakeSensor(const QString& station, int k) {
    TSensorSetup se = DefaultSensor(station, QStringLiteral("SENSOR%1").arg(k));
    se.Equation = QStringLiteral("X*%1+0.5").arg(k);
    se.Units = k % 2 ? QStringLiteral("ft") : QStringLiteral("cfs");
    se.RightDigit = quint16(k % 4);
    se.HighLimit = 100.0f + float(k);
    return se;
}

// Figures are process CPU seconds: the wall clock of a shared build machine
// says more about the neighbours than about the store.
struct Timer {
    std::clock_t start = std::clock();
    void restart() { start = std::clock(); }
};

double Seconds(const Timer& t) {
    return double(std::clock() - t.start) / CLOCKS_PER_SEC;
}

// The high-water mark of this process's resident memory (of its own image:
// unlike getrusage's, it does not carry the parent's over an exec).
long PeakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

long CurrentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// A reader that keeps nothing: the cost of decoding and splitting the text.
class CountingReader : public IniReader {
public:
    Status section(const QString&) override {
        ++sections;
        return {};
    }
    Status entry(QStringView, QStringView value) override {
        ++entries;
        chars += value.size();
        return {};
    }
    qint64 sections = 0, entries = 0, chars = 0;
};

// The settings text parsed into a document, its storage reserved up front:
// the baseline a load is held against.
IniDocument ParseReserved(const QByteArray& text) {
    class Reserved : public IniReader {
    public:
        explicit Reserved(IniDocument& d) : doc(d) {}
        Status section(const QString& name) override {
            doc.sections.append(IniSection{name, {}});
            cur = &doc.sections.last();
            cur->entries.reserve(8);
            return {};
        }
        Status entry(QStringView k, QStringView v) override {
            cur->entries.append(IniEntry{k.toString(), v.toString()});
            return {};
        }
        IniDocument& doc;
        IniSection* cur = nullptr;
    };
    IniDocument doc;
    doc.sections.reserve(text.count("\n["));
    Reserved r(doc);
    ReadIni(text, r);
    return doc;
}

// In a process of its own (so the peak is the load's): loads `file` and
// prints "seconds peak-kB-above-start".
int LoadChild(const QString& file, const QString& home) {
    const long before = CurrentKb();
    SetupStore store(home);
    Timer t;
    if (Status s = store.LoadIniFile(file); !s) {
        std::printf("load failed: %s\n", qPrintable(s.error()));
        return 1;
    }
    const double secs = Seconds(t);
    std::printf("%.4f %ld\n", secs, PeakKb() - before);
    return 0;
}

struct LoadFigures {
    double secs = -1;
    long peakKb = -1;
};

LoadFigures LoadInChild(const QString& file, const QString& home) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), file, home});
    LoadFigures out;
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return out;
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() == 2) {
        out.secs = parts[0].toDouble();
        out.peakKb = parts[1].toLong();
    }
    return out;
}

void Fill(SetupStore& store, int stations, int sensors) {
    for (int i = 0; i < stations; ++i) {
        const TStationSetup st = MakeStation(i, sensors);
        store.PutStationSetup(st.StationId, QVariant(ToArray(st)));
        for (int k = 0; k < sensors; ++k) {
            const TSensorSetup se = MakeSensor(st.StationId, k);
            store.PutSensorSetup(st.StationId, se.SensorName, QVariant(ToArray(se)));
        }
    }
}

// Save and load at 1,000 to 30,000 stations, per station beside the totals.
int Sizes(int sensors) {
    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));
    std::printf("%-9s %8s %9s %9s %9s %8s %9s %10s %12s %12s\n", "stations", "MB", "save s",
                "parse s", "load s", "x parse", "peak MB", "x file", "save us/st", "load us/st");
    for (int n : {1000, 3000, 10000, 30000}) {
        double save = 0, parse = 0;
        qint64 bytes = 0;
        {
            SetupStore store(home);
            Fill(store, n, sensors);
            Timer t;
            IniWriter writer;
            store.WriteIni(writer);
            const QByteArray text = writer.take();
            if (!WriteFileAtomically(ini, text, false).ok())
                return 1;
            save = Seconds(t);
            bytes = text.size();
            t.restart();
            const IniDocument doc = ParseReserved(text);
            parse = Seconds(t);
        }
        const LoadFigures load = LoadInChild(ini, home);
        std::printf("%-9d %8.1f %9.3f %9.3f %9.3f %8.2f %9.1f %10.2f %12.1f %12.1f\n", n,
                    double(bytes) / 1e6, save, parse, load.secs, load.secs / parse,
                    double(load.peakKb) / 1024.0, double(load.peakKb) * 1024.0 / double(bytes),
                    save * 1e6 / n, load.secs * 1e6 / n);
        std::fflush(stdout);
    }
    std::printf("(process CPU seconds; load and its peak memory in a process of its own; parse = "
                "the same bytes into a document with reserved storage)\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--load") == 0)
        return LoadChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc > 1 && std::strcmp(argv[1], "--sizes") == 0)
        return Sizes(argc > 2 ? std::atoi(argv[2]) : 20);
    const int stations = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int sensors = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    const QString ini = dir.filePath(QStringLiteral("QUORVANE.INI"));

    // Put, in memory.
    SetupStore store(home);
    Timer t;
    qint64 puts = 0;
    for (int i = 0; i < stations; ++i) {
        const TStationSetup st = MakeStation(i, sensors);
        if (!store.PutStationSetup(st.StationId, QVariant(ToArray(st))).ok())
            return 1;
        ++puts;
        for (int k = 0; k < sensors; ++k) {
            const TSensorSetup se = MakeSensor(st.StationId, k);
            if (!store.PutSensorSetup(st.StationId, se.SensorName, QVariant(ToArray(se))).ok())
                return 1;
            ++puts;
        }
    }
    const double putSecs = Seconds(t);
    std::printf("put, in memory:          %lld records in %.3f s = %.0f records/s\n",
                static_cast<long long>(puts), putSecs, double(puts) / putSecs);

    // Put, journaled: every change flushed to disk before it is acknowledged.
    {
        SetupStore journaled(home);
        Journal journal;
        if (!journal.Open(dir.filePath(QStringLiteral("bench.journal")), 0).ok())
            return 1;
        journaled.setChangeSink([&](const QByteArray& c) { return journal.Append(c); });
        const int n = 500;
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < n; ++i) {
            const QString station = QStringLiteral("ST%1").arg(i / 20);
            const TSensorSetup se = MakeSensor(station, i % 20);
            if (!journaled.PutSensorSetup(station, se.SensorName, QVariant(ToArray(se))).ok())
                return 1;
        }
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        std::printf("put, journaled (fsync, wall clock):  %d records in %.3f s = %.0f records/s\n", n, secs,
                    double(n) / secs);
    }

    // Save: the settings text written straight from the store (what
    // qvsetup does), then the atomic write; beside it, the same text made
    // through a settings document.
    t.restart();
    const IniDocument doc = store.ToIni();
    const double toIni = Seconds(t);
    const QByteArray viaDoc = SerializeIni(doc);
    const double serialize = Seconds(t) - toIni;
    t.restart();
    IniWriter writer;
    store.WriteIni(writer);
    const QByteArray text = writer.take();
    const double direct = Seconds(t);
    if (!WriteFileAtomically(ini, text, true).ok())
        return 1;
    const double saveSecs = Seconds(t);
    std::printf("save %d stations x %d sensors: %.3f s (text %.3f, write %.3f); %.1f MB; through "
                "a document %.3f s (document %.3f, text %.3f)%s\n",
                stations, sensors, saveSecs, direct, saveSecs - direct, double(text.size()) / 1e6,
                toIni + serialize, toIni, serialize, viaDoc == text ? "" : " DIFFERENT TEXT");

    // Load: a bare parse of the same bytes first (the baseline), then the
    // store's load, in this process and in one of its own for its peak.
    SetupStore loaded(home);
    {
        t.restart();
        CountingReader counter;
        ReadIni(text, counter);
        const double bare = Seconds(t);
        t.restart();
        const IniDocument doc = ParseReserved(text);
        const double parse = Seconds(t);
        t.restart();
        if (Status s = loaded.LoadIniFile(ini); !s) {
            std::printf("load failed: %s\n", qPrintable(s.error()));
            return 1;
        }
        const double loadSecs = Seconds(t);
        // As qvsetup loads it: with the report of names the file repeats.
        double reportedSecs = 0;
        {
            SetupStore again(home);
            QStringList repeated;
            t.restart();
            if (Status s = again.LoadIniFile(ini, {}, &repeated); !s) {
                std::printf("load failed: %s\n", qPrintable(s.error()));
                return 1;
            }
            reportedSecs = Seconds(t);
        }
        const LoadFigures child = LoadInChild(ini, home);
        std::printf("load %d stations x %d sensors: %.3f s (with the repeated-names report, as "
                    "qvsetup loads: %.3f s; in a process of its own %.3f s, peak "
                    "%.1f MB = %.2fx the file); parse into a document %.3f s (load = %.2fx); "
                    "bare read %.3f s\n",
                    stations, sensors, loadSecs, reportedSecs, child.secs,
                    double(child.peakKb) / 1024.0,
                    double(child.peakKb) * 1024.0 / double(text.size()), parse, loadSecs / parse,
                    bare);
    }
    std::printf("loaded %d stations, %d sensors\n", loaded.stationCount(), loaded.sensorCount());

    // Reads through the key-path view.
    t.restart();
    const int reads = 200000;
    for (int i = 0; i < reads; ++i) {
        const QString path = QStringLiteral("Sensor:ST%1:SENSOR%2,Units")
                                 .arg(i % stations, 5, 10, QLatin1Char('0'))
                                 .arg(i % sensors);
        if (loaded.GetValue(path).value() == u"ERROR")
            return 1;
    }
    const double readSecs = Seconds(t);
    std::printf("GetValue: %d reads in %.3f s = %.0f reads/s\n", reads, readSecs,
                double(reads) / readSecs);
    return 0;
}
