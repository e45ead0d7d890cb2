// Nanoseconds per QueryDate call for a few typical expressions, against a
// fixed reference time.

#include "util/DateTime.h"
#include "util/QueryDate.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

int main() {
    // A fixed reference makes each relative expression resolve the same way on every run, whatever
    // the wall clock says.
    const qint32 reference = qv::EncodeSecondsTime(2005, 3, 5, 14, 37, 12);
    const QString expressions[] = {
        QStringLiteral("NOW"),
        QStringLiteral("TODAY"),
        QStringLiteral("LAST 2 HOURS"),
        QStringLiteral("03/05/2005 10:00:00+0/1/0"),
        QStringLiteral("TODAY-00:30:00"),
    };
    constexpr int kCalls = 400000;
    std::printf("%-28s %12s\n", "expression", "ns/call");
    for (const QString& e : expressions) {
        qint64 sink = 0;
        // One tenth of the timed count runs untimed first.
        for (int i = 0; i < kCalls / 10; ++i) // warm-up
            sink += qv::QueryDate(e, reference);
        // Best of three rounds.
        double best = 1e300;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kCalls; ++i)
                sink += qv::QueryDate(e, reference + (i & 1));
            const double ns = double(timer.nsecsElapsed()) / kCalls;
            if (ns < best)
                best = ns;
        }
        // Only the best of the three rounds is printed, which damps interference from other load
        // on the machine.
        std::printf("%-28s %12.1f   (checksum %lld)\n", qPrintable(e), best,
                    static_cast<long long>(sink));
    }
    return 0;
}
