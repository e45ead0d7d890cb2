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
#include <QVariantList>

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

// A template sensor passed on to the stations that follow the template.
// For each follower whose sensor of that name is missing or a copy from
// this template (a station's own sensor, or another template's copy, is
// never touched): the template's record is written under the follower with
// the reference "SENSOR:" + template + ":" + sensor, the name is appended to
// the follower's sensor list when missing, the scheme chains of the four
// sources are copied (stations relinked, references set), and the schemes
// of the follower's earlier copy that the template's chains no longer hold
// are removed. Nothing is done when the template has no such sensor.
struct TemplatePassOn {
    QStringList stations; // the followers whose sensor list changed ...
    QStringList lists;    // ... and their lists now, in the same order
    QStringList failed;   // "station: why" for the followers not done
};

// In one recorded change on the setup store and on a link to qvsetup
// (operation kPassOnTemplateSensorOp, an extension of our own; should the
// store refuse the whole, each follower is tried as a change of its own).
// `oneStep` comes back false for any other server, which is not asked.
constexpr qint32 kPassOnTemplateSensorOp = 104;
Result<TemplatePassOn> PassOnTemplateSensor(IQVSetupCom& server, const QString& templ,
                                            const QString& sensor, bool& oneStep);
// The answer of kPassOnTemplateSensorOp on the link.
QVariantList PassOnAnswer(const TemplatePassOn& passOn);
// The same, call by call on any server (followers from
// GetTemplateFollowers); a follower whose call fails is named in `failed`
// and the rest go on.
Result<TemplatePassOn> PassOnTemplateSensorByCalls(IQVSetupCom& server, const QString& templ,
                                                   const QString& sensor);

} // namespace qv
