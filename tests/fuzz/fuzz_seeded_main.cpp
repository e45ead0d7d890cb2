// Drives a fuzz target without libFuzzer over a fixed, seeded stream of
// inputs (so a run is repeatable), for the short runs of the test suite: the
// target's seed inputs untouched, then mutations of them (bytes changed,
// inserted or dropped, cut short, pieces repeated), and some random bytes.
//   PROGRAM [ITERATIONS]          runs the stream
//   PROGRAM --write-seeds DIR     writes the seeds as a corpus for libFuzzer

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
namespace qv::fuzz {
std::vector<QByteArray> FuzzSeeds();
}

namespace {

void run(const QByteArray& b) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
}

QByteArray mutate(QByteArray b, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        if (b.isEmpty()) {
            b.append(char(rng()));
            continue;
        }
        const qsizetype at = qsizetype(rng() % quint32(b.size()));
        switch (rng() % 6) {
        case 0:
        case 1: b[at] = char(rng()); break;
        case 2: b[at] = char(b[at] ^ (1 << (rng() % 8))); break;
        case 3: b.insert(at, char(rng())); break;
        case 4: b.remove(at, 1 + qsizetype(rng() % 4)); break;
        default: b.truncate(at); break;
        }
    }
    if (rng() % 16 == 0 && !b.isEmpty()) {
        const qsizetype at = qsizetype(rng() % quint32(b.size()));
        b.append(b.mid(at, 64));
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<QByteArray> seeds = qv::fuzz::FuzzSeeds();
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(dir);
        for (size_t i = 0; i < seeds.size(); ++i) {
            QFile f(dir + QStringLiteral("/seed-%1").arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(seeds[i]) != seeds[i].size())
                return 1;
        }
        std::printf("%zu seeds written to %s\n", seeds.size(), argv[2]);
        return 0;
    }
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    std::mt19937 rng(2811);
    for (const QByteArray& s : seeds)
        run(s);
    for (long i = 0; i < iterations; ++i) {
        if (i % 20 == 19) {
            QByteArray b(qsizetype(1 + rng() % 600), Qt::Uninitialized);
            for (char& c : b)
                c = char(rng());
            run(b);
        } else {
            run(mutate(seeds[rng() % seeds.size()], rng));
        }
    }
    std::printf("%zu seeds and %ld inputs, no fault\n", seeds.size(), iterations);
    return 0;
}
