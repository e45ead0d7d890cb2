// Fuzz target of the binary data file reader: header, sensor list and
// records. Each input is tried twice:
//   - as a data file as it stands;
//   - as patches on one of a few well-formed files: the first byte picks the
//     file, every following three bytes write one byte (offset low, offset
//     high, value), so that mutations reach the fields behind a valid
//     signature.
// Besides crashes and sanitizer reports it stops on a file that opens but
// breaks the header rules that creating a file obeys, and on one whose
// description (a definition text) does not create the same layout.
// Under libFuzzer this is the whole program; fuzz_main.cpp drives it over a
// fixed number of inputs otherwise.

#include "storage/DataFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace qv;

QTemporaryDir& workDir() {
    // Memory-backed where the machine has it: the target writes one file per input.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/qv-fuzz-datafile-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/qv-fuzz-datafile-XXXXXX"));
    return dir;
}

QString filePath() { return workDir().filePath(QStringLiteral("F.DAT")); }

std::vector<QByteArray> makeSeeds() {
    std::vector<QByteArray> out;
    const char* defs[] = {
        "\"River\",03/01/2020,00:00:00,00:15:00,No,ST.A,2,ST.B,1,ST.C,3",
        "\"Rain gauges\",12/31/2019,-01:00:00,01:00:00,Yes,NORTH.RAIN,1,SOUTH.RAIN,1",
        "\"\",01/01/1985,00:00:30,00:00:10,No,A.B,0",
    };
    int k = 0;
    for (const char* d : defs) {
        const QString p = workDir().filePath(QStringLiteral("SEED%1.DAT").arg(k++));
        TDataFile f(p);
        if (!f.CreateFile(QString::fromLatin1(d))) {
            std::fprintf(stderr, "seed %d cannot be made\n", k);
            std::abort();
        }
        std::vector<float> v(f.Header().SensorCount, 1.5f);
        for (int r = 0; r < 5; ++r) {
            v[0] = float(r);
            f.WriteRecord(qint32(f.StartTime() + qint64(r) * f.Header().Interval), v.data());
        }
        f.CloseFile();
        QFile in(p);
        in.open(QIODevice::ReadOnly);
        QByteArray bytes = in.readAll();
        // A torn last record as well.
        if (k == 2)
            bytes.chop(3);
        out.push_back(bytes);
    }
    return out;
}

void check(const QByteArray& bytes) {
    const QString p = filePath();
    {
        QFile out(p);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(bytes);
    }
    TDataFile f(p);
    if (!f.OpenReadOnly())
        return;
    const THeaderRec& h = f.Header();
    if (!CheckHeaderFields(h.Title, h.StartDay, h.TimeOffset, f.Sensors())) {
        std::fprintf(stderr, "a file opened that breaks the header rules\n");
        std::abort();
    }
    // Every record reads (at most a few hundred of them).
    std::vector<float> v(h.SensorCount);
    int n = 0;
    for (qint64 t = f.StartTime(); t < f.EndTime() && n < 300; t += h.Interval, ++n)
        if (!f.ReadRecord(qint32(t), v.data()))
            std::abort();
    (void)f.ReadRaw(qint32(f.StartTime()), 1 << 16);
    bool repeated = false;
    for (int i = 0; i < f.Sensors().Count(); ++i)
        repeated = repeated || f.Sensors().Find(f.Sensors().at(i).Name) != i + 1;
    if (repeated)
        return; // open tolerates repeated names; create does not
    // What the file describes creates the same layout.
    const QString text = DataFileDefinitionText(h, f.Sensors());
    auto def = ParseDataFileDefinition(text);
    if (!def) {
        std::fprintf(stderr, "the description of an open file does not read: %s\n%s\n",
                     qPrintable(def.error()), qPrintable(text));
        std::abort();
    }
    const THeaderRec again = HeaderOfDefinition(*def);
    if (again.StartDay != h.StartDay || again.TimeOffset != h.TimeOffset ||
        again.Interval != h.Interval || again.SensorCount != h.SensorCount ||
        again.EndOfInterval != h.EndOfInterval) {
        std::fprintf(stderr, "the description of an open file makes another layout:\n%s\n",
                     qPrintable(text));
        std::abort();
    }
}

} // namespace

namespace qv::fuzz {
std::vector<QByteArray> FuzzSeeds() { return makeSeeds(); }
} // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<QByteArray> seeds = makeSeeds();
    if (size > 1 << 20)
        return 0;
    check(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (size >= 1) {
        QByteArray file = seeds[data[0] % seeds.size()];
        for (size_t i = 1; i + 2 < size; i += 3) {
            const qsizetype at = qsizetype(data[i] | (data[i + 1] << 8)) % file.size();
            file[at] = char(data[i + 2]);
        }
        check(file);
    }
    return 0;
}
