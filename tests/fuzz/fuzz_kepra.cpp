// Fuzz target of the Kepra (.KPX) reader and its import plan (fuzz_readers.h).

#include "../import/TextSetupSamples.h"
#include "fuzz_readers.h"

namespace {

// Seeds are the sample, a copy with format 2 changed to 3 and 0 to 1, a copy with format 2 changed
// to SHEF, and a copy with CRLF line ends.
std::vector<QByteArray> seeds() {
    const QByteArray sample = qv::test::KepraSample();
    QByteArray binNonInt = sample;
    // The replacements are chained and apply one after the other to the same copy.
    binNonInt.replace("FORMAT = \"2\"", "FORMAT = \"3\"").replace("FORMAT = \"0\"", "FORMAT = \"1\"");
    QByteArray shef = sample;
    shef.replace("FORMAT = \"2\"", "FORMAT = \"SHEF\"");
    QByteArray crlf = sample;
    crlf.replace("\n", "\r\n");
    return {sample, binNonInt, shef, crlf};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Seeds are built once per process and reused for every input.
    static const std::vector<QByteArray> s = seeds();
    qv::fuzz::run(QStringLiteral("/fuzz/SITE.KPX"), s, data, size, true);
    return 0;
}
