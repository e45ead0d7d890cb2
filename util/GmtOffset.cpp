#include "util/GmtOffset.h"

#include "util/Clock.h"

#include <cmath>
#include <mutex>

namespace qv {

namespace {
std::mutex g_zoneMutex;
QTimeZone g_zone; // invalid: the system's
} // namespace

int GmtOffsetHours(const QTimeZone& zone, const QDateTime& instant) {
    // The bias: minutes that GMT is ahead of local time.
    const int biasMinutes = -zone.offsetFromUtc(instant) / 60;
    return int(std::nearbyint(biasMinutes / 60.0)); // the default rounding: halves to even
}

int MachineGmtOffsetHours() {
    QTimeZone zone;
    {
        std::lock_guard g(g_zoneMutex);
        zone = g_zone;
    }
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    return GmtOffsetHours(zone, clock().nowLocal());
}

void setGmtOffsetZone(const QTimeZone& zone) {
    std::lock_guard g(g_zoneMutex);
    g_zone = zone;
}

} // namespace qv
