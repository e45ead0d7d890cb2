// Fuzz target of the Tessary (.TYR) reader and its import plan
// (fuzz_readers.h).

#include "../import/TyrBuilder.h"
#include "fuzz_readers.h"

namespace {

// Each seed keeps the edits before it: the third has baud 1200, format 1 and slope 2.5 on sensor
// 0, and the fourth adds timed disabled.
std::vector<QByteArray> seeds() {
    using namespace qv::test;
    std::vector<QByteArray> out;
    TyrBuilder t = TessarySample();
    out.push_back(t.bytes());
    t.timed.baud = 4800;
    t.sensors[0].slope = 2.5f;
    out.push_back(t.bytes());
    t.timed.baud = 1200;
    t.timed.format = 1;
    out.push_back(t.bytes());
    t.timed.enabled = 0;
    out.push_back(t.bytes());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the seeds are built once and shared by every call.
    static const std::vector<QByteArray> s = seeds();
    qv::fuzz::run(QStringLiteral("/fuzz/TX.TYR"), s, data, size);
    return 0;
}
