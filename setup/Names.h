#pragma once
// Rules for the names of setup items: stations, sensors, ports, poll groups
// and data store groups. The names become parts of key paths
// ("Sensor:" + station + ":" + sensor + ",Enabled") and items of comma lists
// ("General,Stations"), so a name that holds a separator would address the
// wrong value or split into two items. Every place that creates or renames
// an item (pages, importers, the setup server) checks the name here first.
//
// Refused, each with its own message naming the kind of item and the name:
//   - an empty name;
//   - a comma or a colon;
//   - a control character (below U+0020, U+007F to U+009F, line and
//     paragraph separators);
//   - blanks at the start or the end (comma lists would not give them back);
//   - a double or single quote at the start (comma lists read it as quoting);
//   - the names "*" (the key that lists or deletes a whole section) and
//     "ERROR" (what the server answers for a value it cannot read).
//
// Decoding schemes of a sensor are keyed sensor, sensor + "-1", sensor + "-2",
// ... so the sensors "FLOW" and "FLOW-1" of one station would share a key.
// CheckSensorKeyCollision refuses such a pair.

#include "util/Result.h"

#include <QString>
#include <QStringList>

namespace qv {

enum class NameKind { Station, Sensor, Port, PollGroup, DataStoreGroup };

// "Station", "Sensor", "Port", "Poll group", "Data store group".
QString NameKindText(NameKind kind);

// Ok, or an error such as: Station name "A,B" cannot contain a comma.
Status CheckName(NameKind kind, const QString& name);

Status CheckStationName(const QString& name);
Status CheckSensorName(const QString& name);
Status CheckPortName(const QString& name);
Status CheckPollGroupName(const QString& name);
Status CheckDataStoreGroupName(const QString& name);

// True when `key` is `sensor` + "-" + one or more ASCII digits (case of
// `sensor` ignored): the key of one of the sensor's later decoding schemes.
bool IsLaterSchemeKey(const QString& sensor, const QString& key);

// Checks a sensor name that is being created or renamed against the other
// sensors of its station (`others`; the sensor's own old name may be among
// them and is skipped when `oldName` is given). Refused when the name equals
// another sensor's name + "-" + digits, or another sensor's name equals this
// name + "-" + digits: their decoding scheme keys would collide.
Status CheckSensorKeyCollision(const QString& name, const QStringList& others,
                               const QString& oldName = QString());

// CheckSensorName and CheckSensorKeyCollision together.
Status CheckNewSensorName(const QString& name, const QStringList& others,
                          const QString& oldName = QString());

} // namespace qv
