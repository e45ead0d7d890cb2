#pragma once
// Helpers of the reader tests: plan a file held in memory, find a sensor or
// scheme of the plan, and show a scheme's layout as one comparable line.

#include "FakeSetupServer.h"
#include "import/ImportPlan.h"

namespace qv::test {

inline PlanOutcome PlanBytes(FakeSetupServer& server, const QString& path, const QByteArray& bytes,
                             const ImportOptions& o = {}) {
    const ImportSource src = OpenImportSource(path, bytes);
    if (!src.ready) {
        PlanOutcome out;
        out.message = src.message;
        out.detail = src.detail;
        out.fault = src.fault;
        return out;
    }
    return PlanImport(server, src, o);
}

inline const ImportSensor* sensorOf(const ImportPlan& p, const QString& name) {
    for (const ImportSensor& s : p.sensors)
        if (s.sensor.SensorName == name)
            return &s;
    return nullptr;
}

inline const TSensorDecodeSetup* schemeOf(const ImportPlan& p, const QString& topic, const QString& key) {
    for (const ImportSensor& s : p.sensors)
        for (const TSensorDecodeSetup& d : s.schemes)
            if (d.Topic == topic && d.Sensor == key)
                return &d;
    return nullptr;
}

// The fields the reader sets, as one line for readable comparisons.
inline QString layout(const TSensorDecodeSetup& d) {
    return QStringLiteral("%1 blk=%2 b=%3,%4 skip=%5 pos=%6 next=%7 bitnext=%8 n=%9 dt=%10 off=%11 "
                          "size=%12 more=%13 on=%14")
        .arg(d.Format, d.BlockId)
        .arg(d.Bound1)
        .arg(d.Bound2)
        .arg(d.SkipBlank)
        .arg(d.BytePos)
        .arg(d.Next)
        .arg(d.BitNext)
        .arg(d.Amount)
        .arg(d.DeltaTime)
        .arg(d.OffsetTime)
        .arg(d.ByteSize)
        .arg(d.More)
        .arg(d.Enabled ? "true" : "false");
}

inline QStringList layouts(const ImportPlan& p) {
    QStringList out;
    for (const ImportSensor& s : p.sensors)
        for (const TSensorDecodeSetup& d : s.schemes)
            out << d.Topic + QLatin1Char(':') + d.Sensor + QLatin1Char(' ') + layout(d);
    return out;
}

} // namespace qv::test
