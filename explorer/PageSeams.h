#pragma once
// What the property page models need from outside besides the operator
// (explorer/Seams.h, IOperatorUi): the data store groups that every setup
// change is broadcast to, and the small name dialog.
//
// The data store groups are reached through IDataStoreBroadcast. Its default
// methods stand for "no data store group": they store nothing and succeed.
// The data store group list overrides them with the real broadcasts.

#include "setup/Records.h"

#include <QString>
#include <functional>

namespace qv {

// The merged answer of one broadcast: only a failure of the primary database
// (or an exception) makes `ok` false; every group's error text is in `err`.
struct BroadcastResult {
    bool ok = true;
    QString err;
    QString log;
};

class IDataStoreBroadcast {
public:
    virtual ~IDataStoreBroadcast() = default;
    // Save a station (the station's row of every enabled group).
    virtual BroadcastResult saveStation(const TStationSetup& rec) {
        Q_UNUSED(rec);
        return {};
    }
    // Delete a station (its row and everything below it).
    virtual BroadcastResult deleteStation(const QString& station) {
        Q_UNUSED(station);
        return {};
    }
    // Save the sensor order of one logging ID (record identifier).
    virtual BroadcastResult saveLoggingOrder(const QString& station, const QString& loggingId,
                                             const QString& sensors) {
        Q_UNUSED(station);
        Q_UNUSED(loggingId);
        Q_UNUSED(sensors);
        return {};
    }
    // Delete one logging ID (record identifier).
    virtual BroadcastResult deleteLoggingId(const QString& station, const QString& loggingId) {
        Q_UNUSED(station);
        Q_UNUSED(loggingId);
        return {};
    }
    // Save a sensor (its row of every enabled group).
    virtual BroadcastResult saveSensor(const TSensorSetup& rec) {
        Q_UNUSED(rec);
        return {};
    }
    // A sensor took a new name: its rows and data follow it.
    virtual BroadcastResult renameSensor(const QString& station, const QString& oldName,
                                         const QString& newName) {
        Q_UNUSED(station);
        Q_UNUSED(oldName);
        Q_UNUSED(newName);
        return {};
    }
    // Delete a sensor (its row and everything below it).
    virtual BroadcastResult deleteSensor(const QString& station, const QString& sensor) {
        Q_UNUSED(station);
        Q_UNUSED(sensor);
        return {};
    }
    // Save one decoding scheme line of a sensor.
    virtual BroadcastResult saveDecodeScheme(const TSensorDecodeSetup& rec, const QString& sensor) {
        Q_UNUSED(rec);
        Q_UNUSED(sensor);
        return {};
    }
    // Delete decoding scheme line `seqNum` (0-based) of a sensor and renumber the rest.
    virtual BroadcastResult deleteDecodeScheme(const QString& topic, const QString& station,
                                               int seqNum, const QString& sensor) {
        Q_UNUSED(topic);
        Q_UNUSED(station);
        Q_UNUSED(seqNum);
        Q_UNUSED(sensor);
        return {};
    }
    // Save a poll group (its row of every enabled group).
    virtual BroadcastResult savePollGroup(const TPollGroupSetup& rec) {
        Q_UNUSED(rec);
        return {};
    }
    // Delete a poll group.
    virtual BroadcastResult deletePollGroup(const QString& group) {
        Q_UNUSED(group);
        return {};
    }
    // Re-read a sensor's decoding scheme lines after its save.
    virtual BroadcastResult refreshDecodeSchemes(const QString& station, const QString& sensor) {
        Q_UNUSED(station);
        Q_UNUSED(sensor);
        return {};
    }
};

// No data store group: every broadcast succeeds and stores nothing.
class NoDataStores final : public IDataStoreBroadcast {};

// The name dialog: caption, label and the text it starts with. True with the
// operator's text on OK, false on Cancel.
using AskNameFn = std::function<bool(const QString& caption, const QString& label, QString& text)>;

} // namespace qv
