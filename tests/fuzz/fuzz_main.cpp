// Drives the fuzz target without libFuzzer: a fixed, seeded stream of inputs
// (so a run is repeatable), for the short run of the test suite.
//   fuzz_import_short [ITERATIONS]

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    std::mt19937 rng(4700);
    std::vector<uint8_t> input;
    // Every seed file untouched, then random patch lists and random bytes.
    for (uint8_t s = 0; s < 16; ++s)
        LLVMFuzzerTestOneInput(&s, 1);
    for (long i = 0; i < iterations; ++i) {
        const size_t size = 1 + rng() % (i % 10 == 0 ? 4000 : 300);
        input.resize(size);
        for (auto& b : input)
            b = uint8_t(rng());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs, no fault\n", iterations);
    return 0;
}
