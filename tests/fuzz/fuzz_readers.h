#pragma once
// What the fuzz targets of the .KPX, .ETT and .TYR readers share: each input
// is read and checked, and a file that passes is planned against an
// in-memory setup server holding the station with sensors and schemes, the
// plan described and applied. Besides crashes and sanitizer reports, a
// target stops on a plan that breaks what every import promises: no empty or
// all-zero satellite key, every decoding scheme with its sensor, every
// sensor on the station's list.
//
// Inputs are tried as a file as they stand, and as byte patches on one of
// the target's well-formed files (the first byte picks the file, every
// following three bytes write one byte: offset low, offset high, value), so
// mutations reach deep into files that pass the first checks (for the text
// kinds most patch bytes are printable).

#include "../import/FakeSetupServer.h"
#include "import/ImportPlan.h"
#include "setup/Names.h"
#include "util/FormatText.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qv::fuzz {

inline void checkPlan(const ImportPlan& plan) {
    if (!plan.satelliteId.isEmpty() &&
        plan.satelliteId == QString(plan.satelliteId.size(), QLatin1Char('0')))
        std::abort();
    for (const ImportSensor& s : plan.sensors) {
        if (ListIndex(s.sensor.SensorName, plan.station.SensorList) <= 0)
            std::abort();
        for (const TSensorDecodeSetup& d : s.schemes)
            if (d.Sensor.compare(s.sensor.SensorName, Qt::CaseInsensitive) != 0 &&
                !IsLaterSchemeKey(s.sensor.SensorName, d.Sensor))
                std::abort();
    }
}

inline void exercise(const QString& path, const QByteArray& bytes) {
    const ImportSource src = OpenImportSource(path, bytes);
    if (!src.ready)
        return;
    test::FakeSetupServer server;
    TStationSetup old = DefaultStation(QStringLiteral("FUZZ"));
    old.SensorList = QStringLiteral("STAGE,OLD");
    server.addStation(old);
    TSensorSetup stage = DefaultSensor(QStringLiteral("FUZZ"), QStringLiteral("STAGE"));
    stage.RightDigit = 7;
    server.sensors[QStringLiteral("FUZZ:STAGE")] = QVariant(ToArray(stage));
    server.schemes[QStringLiteral("GOESTIMED:FUZZ:STAGE-1")] =
        QVariant(ToArray(DefaultSensorDecode(QStringLiteral("GOESTIMED"), QStringLiteral("FUZZ"),
                                             QStringLiteral("STAGE-1"))));
    for (const QString& station : {QStringLiteral("FUZZ"), QStringLiteral("NEW")}) {
        const PlanOutcome plan = PlanImport(server, src, ImportOptions{station, QString(), QString(), QString()});
        if (!plan.ok())
            continue;
        checkPlan(*plan.plan);
        DescribePlan(*plan.plan);
        ApplyImport(server, *plan.plan);
    }
}

// `text`: most patch bytes become printable characters or line ends, so the
// patched files stay text and reach the readers' checks of values.
inline void run(const QString& path, const std::vector<QByteArray>& seeds, const uint8_t* data,
                size_t size, bool text = false) {
    exercise(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (size < 1 || seeds.empty())
        return;
    QByteArray file = seeds[data[0] % seeds.size()];
    if (file.isEmpty())
        return;
    for (size_t i = 1; i + 2 < size; i += 3) {
        const qsizetype off = qsizetype(data[i] | (data[i + 1] << 8)) % file.size();
        uint8_t v = data[i + 2];
        if (text && v < 0xF0)
            v = v % 8 == 0 ? uint8_t('\n') : v % 8 == 1 ? uint8_t('"') : uint8_t(0x20 + v % 95);
        file[off] = char(v);
    }
    exercise(path, file);
    // The same file cut where the input says.
    if (size % 7 == 0)
        exercise(path, file.left(qsizetype((data[0] * 37 + size) % size_t(file.size()))));
}

} // namespace qv::fuzz
