#pragma once
// The data store groups behind the pages' broadcast seam: each page
// broadcast becomes the matching broadcast of the group list, and a loader
// for DesktopHooks::loadDataStoreGroups rebuilds the list.
//
// Decoding lines: a page names a scheme by its setup key (the sensor name for
// the first scheme, "SENSOR-1" for the second, ...) and its 0-based index;
// a store keeps the lines of a sensor under the sensor's name, numbered from
// 1. The broadcast translates: scheme index i is store line i + 1.

#include "explorer/PageSeams.h"
#include "explorer/TemplateBroadcast.h"
#include "import/StoreBroadcast.h"
#include "storage/DataStoreGroups.h"

#include <QRecursiveMutex>
#include <QStringList>

namespace qv {

class GroupBroadcast : public IDataStoreBroadcast, public ITemplateBroadcast {
public:
    // `lock`, when given, is held for every broadcast (the owner holds it
    // while it reloads the list).
    explicit GroupBroadcast(TDataStoreGroups& groups, QRecursiveMutex* lock = nullptr)
        : m_groups(groups), m_lock(lock) {}

    BroadcastResult saveStation(const TStationSetup& rec) override;
    BroadcastResult deleteStation(const QString& station) override;
    BroadcastResult saveLoggingOrder(const QString& station, const QString& loggingId,
                                     const QString& sensors) override;
    BroadcastResult deleteLoggingId(const QString& station, const QString& loggingId) override;
    BroadcastResult saveSensor(const TSensorSetup& rec) override;
    // The store's rows of the old name (the sensor, its decoding lines, its
    // place in the logging orders) are copied to the new name, then the old
    // rows go. Stored values keep the name they were stored under.
    BroadcastResult renameSensor(const QString& station, const QString& oldName,
                                 const QString& newName) override;
    BroadcastResult deleteSensor(const QString& station, const QString& sensor) override;
    BroadcastResult saveDecodeScheme(const TSensorDecodeSetup& rec, const QString& sensor) override;
    // A line the store does not hold is already gone: that is a success.
    BroadcastResult deleteDecodeScheme(const QString& topic, const QString& station, int seqNum,
                                       const QString& sensor) override;
    BroadcastResult savePollGroup(const TPollGroupSetup& rec) override;
    BroadcastResult deletePollGroup(const QString& group) override;
    // Reads the sensor's decoding lines back from every group; the answer
    // reports the groups that cannot list them.
    BroadcastResult refreshDecodeSchemes(const QString& station, const QString& sensor) override;
    BroadcastResult setTemplateFlag(const QString& station, int flag) override;
    BroadcastResult resetTemplateFlag(const QString& station) override;
    BroadcastResult detachTemplate(const QString& station, const QString& templ) override;
    BroadcastResult copyTemplate(const QString& station, const QString& sensor,
                                 const QString& templ) override;
    BroadcastResult propagateTemplateSensor(const QString& templ, const QString& sensor, int mode,
                                            QStringList& followers) override;

    // The store line number of a scheme: from its setup key when the key is
    // the sensor's (`sensor`, `sensor-n`), else its index + 1.
    static int StoreLine(const TSensorDecodeSetup& rec, const QString& sensor);

private:
    template <class F>
    BroadcastResult run(F&& f);

    TDataStoreGroups& m_groups;
    QRecursiveMutex* m_lock;
};

// The import's seam over the same broadcast. A failure (the primary store's,
// or no connected primary store) fails the change with the merged error
// text; the errors of other groups do not fail it and are kept in
// `warnings` for the caller to show.
class StoreBroadcastAdapter : public IStoreBroadcast {
public:
    explicit StoreBroadcastAdapter(IDataStoreBroadcast& target) : m_target(target) {}

    Status BroadcastStation(const TStationSetup& rec) override;
    Status BroadcastSensor(const TSensorSetup& rec) override;
    Status BroadcastDeleteSensor(const QString& station, const QString& sensor) override;
    Status BroadcastSensorDecode(const TSensorDecodeSetup& rec, const QString& sensor) override;
    Status BroadcastLoggingOrder(const QString& station, const QString& loggingId,
                                 const QString& sensors) override;

    // The error texts of groups whose failure did not fail a change, oldest
    // first; taking them empties the list.
    QStringList takeWarnings() override;

private:
    Status answer(const BroadcastResult& r);

    IDataStoreBroadcast& m_target;
    QStringList m_warnings;
};

// Loads `groups` from `setup` with the real servers (storage/StoreFactory.h).
// `errors` receives the texts the desktop shows in error boxes. False only
// when the data storage setup could not be read ("Error 601").
bool LoadStoreGroups(TDataStoreGroups& groups, IQVSetupCom& setup, const QString& appName,
                     const QString& homeDir, QStringList& errors);

} // namespace qv
