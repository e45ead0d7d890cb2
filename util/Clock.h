#pragma once
// The clock seam. Everything that asks "what time is it" goes through
// qv::clock(), so tests can pin the time with a FixedClock.

#include <QDateTime>
#include <memory>

namespace qv {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time (the system counts in local time).
    virtual QDateTime nowLocal() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime nowLocal() const override { return QDateTime::currentDateTime(); }
};

// A clock that always answers the same instant until told otherwise.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime t) : m_t(std::move(t)) {}
    QDateTime nowLocal() const override { return m_t; }
    void set(const QDateTime& t) { m_t = t; }
    void advanceSeconds(qint64 s) { m_t = m_t.addSecs(s); }

private:
    QDateTime m_t;
};

// The process-wide clock. Never null; defaults to the system clock.
const Clock& clock();
// Installs a clock (tests). Passing nullptr restores the system clock.
void setClock(std::shared_ptr<Clock> c);

} // namespace qv
