// Fuzz target of the setup file reader, the GOES line builder and the import
// plan. Each input is tried twice:
//   - as a setup file as it stands;
//   - as patches on one of a few well-formed files: the first byte picks the
//     file, every following three bytes write one byte (offset low, offset
//     high, value), so that mutations reach the sensor, alarm and GOES parts
//     behind a valid header.
// Under libFuzzer (clang, -fsanitize=fuzzer) this is the whole program; with
// other compilers fuzz_main.cpp drives it over a fixed number of inputs.

#include "../import/FakeSetupServer.h"
#include "../import/SetFileBuilder.h"
#include "import/GoesSchemes.h"
#include "import/ImportPlan.h"
#include "import/T4700Setup.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace qv;
using namespace qv::test;

std::vector<QByteArray> makeSeeds() {
    std::vector<QByteArray> out;
    auto withAlarms = [](SetFileBuilder b, std::initializer_list<quint16> groups) {
        quint8 code = 1;
        for (quint16 g : groups) {
            SetSensor s{code, QByteArray("S") + QByteArray::number(code)};
            s.interval = code % 2 ? 9000 : 18000;
            b.sensors << s;
            SetAlarm a{code};
            a.groups = g;
            a.flagsA = quint8(code * 37);
            a.flagsB = quint8(code * 11);
            b.alarms << a;
            ++code;
        }
        return b;
    };
    SetFileBuilder b;
    b.row = 11;
    b.transmitMode = 3;
    b.dataItemsRr = 3;
    out.push_back(withAlarms(b, {0x0021, 0x0001, 0x0032, 0x0002}).bytes());
    b.row = 13;
    b.formatSt = 1;
    b.header = true;
    out.push_back(withAlarms(b, {0x0001, 0x0031}).bytes());
    b = SetFileBuilder{};
    b.row = 12;
    b.transmitMode = 2;
    b.measurementsPerLog = 2;
    b.dataItemsRr = 4;
    out.push_back(withAlarms(b, {0x0002, 0x0003, 0x0023}).bytes());
    b = SetFileBuilder{};
    b.row = 10;
    b.transmitMode = 1;
    out.push_back(withAlarms(b, {0x0001, 0x0001}).bytes());
    b = SetFileBuilder{};
    b.row = 3;
    b.signedForm = false;
    out.push_back(withAlarms(b, {0, 0}).bytes());
    b = SetFileBuilder{};
    b.row = 7;
    b.signedForm = false;
    b.phone1 = "5551234";
    out.push_back(withAlarms(b, {0}).bytes());
    return out;
}

void exercise(const QByteArray& bytes) {
    auto reader = std::make_shared<T4700Setup>();
    if (!reader->ReadBytes(bytes).ok())
        return;
    QString report;
    const bool valid = reader->BuildItems(report);
    ImportSource src;
    src.path = QStringLiteral("/fuzz/SITE.SET");
    src.kind = ImportKind::Setup4700;
    src.reader = reader;
    src.goes = reader->GetItem(QStringLiteral("Transmit_Mode")) != QLatin1String("OFF");
    if (src.goes && !reader->BuildSchemes().ok())
        return;
    // The records the plan takes straight from the builder's fields must be
    // what scanning the stored lines gives.
    for (const T4700SensorSlot* s : reader->usedSensors()) {
        const QStringList lines = reader->SchemeLines(s->listName());
        const QList<TSensorDecodeSetup> records =
            reader->SchemeRecords(s->listName(), QStringLiteral("ST"));
        if (records.size() != lines.size())
            std::abort();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (!(records[i] == SchemeFromLine(lines[i], QStringLiteral("ST"), s->listName())))
                std::abort();
    }
    if (!valid)
        return;
    src.ready = true;
    src.proposedUnitId = reader->GetItem(QStringLiteral("Unit_ID"));
    src.proposedStation = src.proposedUnitId;
    FakeSetupServer server;
    const PlanOutcome plan = PlanImport(server, src, ImportOptions{QStringLiteral("FUZZ"), QString()});
    if (plan.ok()) {
        DescribePlan(*plan.plan);
        ApplyImport(server, *plan.plan);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<QByteArray> seeds = makeSeeds();
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    exercise(raw);
    if (size >= 1) {
        QByteArray file = seeds[data[0] % seeds.size()];
        for (size_t i = 1; i + 2 < size; i += 3) {
            const qsizetype off = qsizetype(data[i] | (data[i + 1] << 8)) % file.size();
            file[off] = char(data[i + 2]);
        }
        exercise(file);
        // The same file cut where the input says.
        if (size % 7 == 0)
            exercise(file.left(qsizetype((data[0] * 37 + size) % size_t(file.size()))));
    }
    return 0;
}
