// Cost of the directive language beside the C library doing the same work.
//
//   format: FormatText("%j") of a SecondsTime beside decoding the same time
//           and snprintf("%02d/%02d/%04d %02d:%02d:%02d") into a char buffer.
//   scan:   ScanText of a 15-field comma line beside sscanf of the same text.
//
// Prints nanoseconds per call and the ratio (directives / C library).

#include "util/DateTime.h"
#include "util/FormatText.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace qv;

namespace {

using Clock = std::chrono::steady_clock;

// Each timed lambda adds its result into this volatile, so the compiler cannot treat the formatted
// or scanned output as unused and drop the work being timed.
volatile unsigned g_sink = 0;

// Runs fn untimed for a tenth of the iterations first, then times the full count on the steady
// clock and returns the mean; with 2,000,000 iterations that is 200,000 warm-up calls. fn gets the
// loop index so each call can work on a different value.
template <typename Fn>
double nsPerCall(int iterations, Fn&& fn) {
    for (int k = 0; k < iterations / 10; ++k) // warm up
        fn(k);
    const auto t0 = Clock::now();
    for (int k = 0; k < iterations; ++k)
        fn(k);
    const auto t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations;
}

void report(const char* what, double ours, const char* cName, double theirs) {
    std::printf("%-44s %8.1f ns/call\n", what, ours);
    std::printf("%-44s %8.1f ns/call\n", cName, theirs);
    std::printf("%-44s %8.2f\n\n", "ratio (directives / C library)", ours / theirs);
}

void benchFormat() {
    const qint32 base = EncodeSecondsTime(2005, 3, 5, 14, 37, 12);
    const int n = 2'000'000;

    // Same text on both sides.
    {
        // Before any timing, checks that "%j" produces exactly the text of the month/day/year
        // snprintf format; on a mismatch nothing is timed, so the ratios only ever compare equal
        // output.
        const DateTimeParts p = DecodeSecondsTime(base);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year,
                      p.hour, p.minute, p.second);
        const QString ours = FormatText("%j", {base});
        if (ours != QLatin1String(buf)) {
            std::printf("MISMATCH: %s vs %s\n", qPrintable(ours), buf);
            return;
        }
        std::printf("format text: %s\n", buf);
    }

    const double fresh = nsPerCall(n, [&](int k) {
        const QString s = FormatText("%j", {base + k});
        g_sink = g_sink + s.size();
    });
    // The second variant appends into one QString kept across calls, so after the first call its
    // figure leaves out allocating a fresh string.
    QString reused;
    const double append = nsPerCall(n, [&](int k) {
        reused.resize(0); // keeps the buffer
        FormatText(reused, "%j", {base + k});
        g_sink = g_sink + reused.size();
    });
    // The C side also decodes the seconds on every call, so both sides pay for splitting the time
    // into its parts.
    const double c = nsPerCall(n, [&](int k) {
        const DateTimeParts p = DecodeSecondsTime(base + k);
        char buf[64];
        const int len = std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.month,
                                      p.day, p.year, p.hour, p.minute, p.second);
        g_sink = g_sink + unsigned(len);
    });
    report("FormatText(\"%j\") -> new QString", fresh, "DecodeSecondsTime + snprintf -> char[64]", c);
    report("FormatText(dest, \"%j\") into a reused QString", append,
           "DecodeSecondsTime + snprintf -> char[64]", c);
}

void benchScan() {
    const char* line = "12,-345,2.5,alpha,beta,678,3.14159,gamma,9,0.001,delta,100,-7,epsilon,"
                       "12345.678";
    const QString source = QString::fromLatin1(line);
    const int n = 500'000;

    qint32 i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0, i6 = 0, i7 = 0;
    float r1 = 0, r2 = 0;
    double x1 = 0, x2 = 0;
    QString p1, p2, p3, p4, p5;
    auto ours = [&] {
        return ScanText(source, "%I%I%R%P%P%I%X%P%I%R%P%I%I%P%X",
                        {&i1, &i2, &r1, &p1, &p2, &i3, &x1, &p3, &i4, &r2, &p4, &i5, &i6, &p5,
                         &x2});
    };

    int c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0, c7 = 0;
    float f1 = 0, f2 = 0;
    double d1 = 0, d2 = 0;
    char t1[64], t2[64], t3[64], t4[64], t5[64];
    // Each %63[^,] reads up to 63 characters that are not a comma into a 64-byte buffer, leaving
    // room for the terminator; on the full line sscanf returns 15.
    auto theirs = [&] {
        return std::sscanf(line,
                           "%d,%d,%f,%63[^,],%63[^,],%d,%lf,%63[^,],%d,%f,%63[^,],%d,%d,%63[^,],%lf",
                           &c1, &c2, &f1, t1, t2, &c3, &d1, t3, &c4, &f2, t4, &c5, &c6, t5, &d2);
    };

    // Checks that ScanText succeeds, that sscanf assigns all 15 fields, and that a sample of
    // integer, real and text fields agree, before either side is timed.
    if (!ours() || theirs() != 15 || i1 != c1 || i2 != c2 || r1 != f1 || x1 != d1 || i6 != c6 ||
        x2 != d2 || p5 != QLatin1String(t5) || p1 != QLatin1String(t1)) {
        std::printf("MISMATCH between ScanText and sscanf\n");
        return;
    }
    (void)i7;
    (void)c7;
    std::printf("scan line: %s\n", line);

    // The return values go into the sink so that neither scan call is optimised away.
    const double a = nsPerCall(n, [&](int) { g_sink = g_sink + unsigned(ours()); });
    const double b = nsPerCall(n, [&](int) { g_sink = g_sink + unsigned(theirs()); });
    report("ScanText of 15 fields (5 texts into QString)", a, "sscanf of the same 15 fields", b);
}

} // namespace

int main() {
    benchFormat();
    benchScan();
    return 0;
}
