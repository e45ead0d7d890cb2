#pragma once
// The lock a store server takes around each of its calls, made visible to
// ThreadSanitizer. Qt's mutexes wait on futexes inside Qt's own library,
// which the sanitizer does not see, so in a sanitizer build every other
// thread's use of the store's connection would look unordered. The
// annotations below tell it what the lock already guarantees: everything
// done before an unlock happens before what the next holder does. Outside
// a ThreadSanitizer build they are nothing.

#include <QRecursiveMutex>

#if defined(__SANITIZE_THREAD__)
#define QV_STORE_LOCK_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_STORE_LOCK_ANNOTATED 1
#endif
#endif

#if defined(QV_STORE_LOCK_ANNOTATED)
#include <sanitizer/tsan_interface.h>
#endif

namespace qv {

// Right after the mutex was locked.
inline void StoreLockTaken(QRecursiveMutex& m) {
#if defined(QV_STORE_LOCK_ANNOTATED)
    __tsan_acquire(&m);
#else
    Q_UNUSED(m);
#endif
}

// Right before the mutex is unlocked.
inline void StoreLockReleasing(QRecursiveMutex& m) {
#if defined(QV_STORE_LOCK_ANNOTATED)
    __tsan_release(&m);
#else
    Q_UNUSED(m);
#endif
}

class StoreLocker {
public:
    explicit StoreLocker(QRecursiveMutex& m) : m_mutex(m) {
        m_mutex.lock();
        StoreLockTaken(m_mutex);
    }
    ~StoreLocker() {
        StoreLockReleasing(m_mutex);
        m_mutex.unlock();
    }
    StoreLocker(const StoreLocker&) = delete;
    StoreLocker& operator=(const StoreLocker&) = delete;

private:
    QRecursiveMutex& m_mutex;
};

} // namespace qv
