// Fuzz target of the 4850 (.ETT) reader and its import plan (fuzz_readers.h).

#include "../import/TextSetupSamples.h"
#include "fuzz_readers.h"

namespace {

// Seeds are the sample and three variants: Bin Non-Int format, SHEF format, and one with
// everything before the first <Outputs> removed.
std::vector<QByteArray> seeds() {
    const QByteArray sample = qv::test::Setup4850Sample();
    QByteArray binNonInt = sample;
    binNonInt.replace("\"Bin Int\"", "\"Bin Non-Int\"");
    QByteArray shef = sample;
    // The match includes the NUMVALS line after the format, so only a format line followed by that
    // exact line changes.
    shef.replace("FORMAT = \"Bin Int\"\n NUMVALS = \"4\"", "FORMAT = \"SHEF\"\n NUMVALS = \"4\"");
    QByteArray noSatellite = sample;
    noSatellite.remove(0, noSatellite.indexOf("<Outputs>"));
    return {sample, binNonInt, shef, noSatellite};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Seeds are built once per process and reused for every input.
    static const std::vector<QByteArray> s = seeds();
    qv::fuzz::run(QStringLiteral("/fuzz/SITE.ETT"), s, data, size, true);
    return 0;
}
