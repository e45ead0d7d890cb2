#pragma once
// The seam through which an import hands its changes to the data stores, the
// same road a page save takes: each change is broadcast to the data store
// groups before it goes to the setup server, and a failed broadcast fails that
// change. The default does nothing and reports success; the data store groups
// fill it in.
//
// The methods match the station page's broadcast (IDataStoreBroadcast of the
// explorer) one to one, so that the desktop hands the import an adapter over
// the very object its pages use.

#include "setup/Records.h"
#include "util/Result.h"

#include <QStringList>

namespace qv {

class IStoreBroadcast {
public:
    virtual ~IStoreBroadcast() = default;
    virtual Status BroadcastStation(const TStationSetup&) { return {}; }
    virtual Status BroadcastSensor(const TSensorSetup&) { return {}; }
    virtual Status BroadcastDeleteSensor(const QString& /*station*/, const QString& /*sensor*/) {
        return {};
    }
    // `sensor` is the name of the sensor the scheme decodes.
    virtual Status BroadcastSensorDecode(const TSensorDecodeSetup&, const QString& /*sensor*/) {
        return {};
    }
    virtual Status BroadcastLoggingOrder(const QString& /*station*/, const QString& /*loggingId*/,
                                         const QString& /*sensors*/) {
        return {};
    }
    // The errors of data stores whose failure did not fail a change (the
    // stores other than the primary one), oldest first, one text per change;
    // taking them empties the list. The import shows them when it is done.
    virtual QStringList takeWarnings() { return {}; }
};

// A broadcast that stores nothing and always succeeds.
inline IStoreBroadcast& NoStoreBroadcast() {
    static IStoreBroadcast none;
    return none;
}

} // namespace qv
