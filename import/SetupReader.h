#pragma once
// What every logger setup reader shares: where a broken file went wrong, and
// the one small interface through which a reader feeds the import plan.
//
// A reader reads and checks its whole file first (Read/ReadBytes). The plan
// builder (import/PlanBuilder.h) then asks it to describe the file's station,
// sensors, decoding schemes and channels (PlanInto); the builder keeps the
// rules every kind shares: names, identifiers, the existing station, the
// general setup, and the reads "from the setup server" that see the plan's
// own earlier writes.

#include <QString>

namespace qv {

class PlanBuilder;

// Where and why a setup file is refused. A text file names its line (from
// 1), a binary one the byte offset; a fault of the file as a whole has
// neither.
struct FileFault {
    int line = 0;
    qint64 offset = -1;
    QString reason;

    bool isSet() const { return !reason.isEmpty(); }
    // "Line 12: ...", "Offset 486: ..." or the reason alone.
    QString text() const {
        if (line > 0)
            return QStringLiteral("Line %1: %2").arg(line).arg(reason);
        if (offset >= 0)
            return QStringLiteral("Offset %1: %2").arg(offset).arg(reason);
        return reason;
    }
    // For a command line: "FILE:LINE: reason", "FILE: offset N: reason" or
    // "FILE: reason".
    QString located(const QString& file) const {
        if (line > 0)
            return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(reason);
        if (offset >= 0)
            return QStringLiteral("%1: offset %2: %3").arg(file).arg(offset).arg(reason);
        return QStringLiteral("%1: %2").arg(file, reason);
    }
};

class ISetupReader {
public:
    virtual ~ISetupReader() = default;
    // Describes the file to the plan builder. False when the file is refused
    // (the builder holds the reason).
    virtual bool PlanInto(PlanBuilder& plan) = 0;
};

} // namespace qv
