#pragma once
// Template references, as the station, sensor and decoding scheme records
// hold them:
//
//   station  "STATION:" + template                (empty: follows none)
//   sensor   "SENSOR:" + template + ":" + sensor  (empty: the station's own)
//   scheme   source + ":" + template + ":" + key
//
// A scheme chain starts at the key of the sensor's name; each scheme's
// `More` ("source:station:next key") names the next one, empty at the end.
// Walks of a chain stop at a missing scheme, a key seen before or
// kMaxChainLength schemes, so a damaged chain never loops.

#include "util/Result.h"

#include <QString>
#include <QStringList>

namespace qv {

class IQVSetupCom;

// The decoding sources whose chains a template copies, in the order they are handled.
const QStringList& TemplateSources();

constexpr int kMaxChainLength = 256;

QString StationTemplateRef(const QString& templ);
QString SensorTemplateRef(const QString& templ, const QString& sensor);
QString SchemeTemplateRef(const QString& source, const QString& templ, const QString& key);

// The template part of a reference: after the first ":" of a station's
// reference, the middle part of a sensor's or scheme's. Trimmed; empty when
// the reference is empty or holds no such part.
QString TemplateOfStationRef(const QString& ref);
QString TemplateOfSensorRef(const QString& ref);

// The next key of a `More` link ("source:station:key"), empty at the end of
// a chain; `RelinkScheme` rebuilds the link for another station.
QString NextSchemeKey(const QString& more);
QString RelinkScheme(const QString& more, const QString& station);

// The stations whose template reference names `templ` (a name, or
// "STATION:" + name; case ignored), in the order of General,Stations, each
// once. The setup store and the link to qvsetup answer in one step
// (operation kGetTemplateFollowersOp, an extension of our own); any other
// server is asked station by station.
constexpr qint32 kGetTemplateFollowersOp = 103;
Result<QStringList> GetTemplateFollowers(IQVSetupCom& server, const QString& templ);

} // namespace qv
