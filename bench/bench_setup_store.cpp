// Setup store figures: records put per second (in memory, and journaled with
// a flush to disk per change), and the time to save and to load a settings
// file of 10,000 stations with 20 sensors each (target: under 1 s each).
//
//   bench_setup_store [stations] [sensors per station]

#include "setup/Journal.h"
#include "setup/SetupStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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

    // Save: the settings document, its text, the atomic write.
    t.restart();
    const IniDocument doc = store.ToIni();
    const double toIni = Seconds(t);
    const QByteArray text = SerializeIni(doc);
    const double serialize = Seconds(t) - toIni;
    if (!WriteFileAtomically(ini, text, true).ok())
        return 1;
    const double saveSecs = Seconds(t);
    std::printf("save %d stations x %d sensors: %.3f s (document %.3f, text %.3f, write %.3f); "
                "%.1f MB\n",
                stations, sensors, saveSecs, toIni, serialize, saveSecs - toIni - serialize,
                double(text.size()) / 1e6);

    // Load: read and parse the file, then build the store.
    SetupStore loaded(home);
    t.restart();
    Result<IniDocument> parsed = LoadIniFile(ini);
    if (!parsed)
        return 1;
    const double parseSecs = Seconds(t);
    if (Status s = loaded.LoadIni(parsed.value()); !s) {
        std::printf("load failed: %s\n", qPrintable(s.error()));
        return 1;
    }
    const double loadSecs = Seconds(t);
    std::printf("load %d stations x %d sensors: %.3f s (read and parse %.3f, build %.3f)\n",
                stations, sensors, loadSecs, parseSecs, loadSecs - parseSecs);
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
