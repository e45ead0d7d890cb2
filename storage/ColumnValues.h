#pragma once
// The columns of the setup tables as the relational store binds them, for
// the stores that take the setup through stored procedures: one entry per
// column a save writes, in table order, with the value converted the way the
// table keeps it (names upper-cased, empty texts NULL, flags "Y"/"N", times
// of day on 12/30/1899, the transmission interval in hours, templates bare).
// Date-times are QDateTime values (a NULL date-time when unset).

#include "setup/Records.h"

#include <QString>
#include <QVariant>

#include <vector>

namespace qv {

// How a value is bound.
enum class ParamType : quint8 { Text, Integer, Float, DateTime };

struct ColumnValue {
    QString column;  // upper case, as the schema names it
    ParamType type;
    QVariant value;  // null: NULL of `type`
};

std::vector<ColumnValue> StationColumnValues(const TStationSetup& rec);
std::vector<ColumnValue> SensorColumnValues(const TSensorSetup& rec);
std::vector<ColumnValue> PollGroupColumnValues(const TPollGroupSetup& rec);

// A NULL of the type.
QVariant NullOf(ParamType type);

} // namespace qv
