#pragma once
// The seam through which an import hands its records to the data stores, the
// same road a page save takes: each record is broadcast to the data store
// groups before it goes to the setup server, and a failed broadcast fails that
// record. The default does nothing and reports success; the data store groups
// fill it in.

#include "setup/Records.h"
#include "util/Result.h"

namespace qv {

class IStoreBroadcast {
public:
    virtual ~IStoreBroadcast() = default;
    virtual Status BroadcastStation(const TStationSetup&) { return {}; }
    virtual Status BroadcastSensor(const TSensorSetup&) { return {}; }
    virtual Status BroadcastSensorDecode(const TSensorDecodeSetup&) { return {}; }
};

// A broadcast that stores nothing and always succeeds.
inline IStoreBroadcast& NoStoreBroadcast() {
    static IStoreBroadcast none;
    return none;
}

} // namespace qv
