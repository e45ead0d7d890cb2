/*
 * Keeps the process-wide clock in one static shared_ptr slot that is read and swapped with
 * atomic_load and atomic_store, and installing null restores a SystemClock.
 */
#include "util/Clock.h"

#include <atomic>

namespace qv {

namespace {
std::shared_ptr<Clock>& slot() {
    static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
    return c;
}
} // namespace

const Clock& clock() { return *std::atomic_load(&slot()); }

void setClock(std::shared_ptr<Clock> c) {
    if (!c)
        c = std::make_shared<SystemClock>();
    std::atomic_store(&slot(), std::move(c));
}

} // namespace qv
