#pragma once
// The data store groups behind the pages' broadcast seam: each page
// broadcast becomes the matching broadcast of the group list, and a loader
// for DesktopHooks::loadDataStoreGroups rebuilds the list.

#include "explorer/PageSeams.h"
#include "setup/DataStoreGroups.h"

#include <QStringList>

namespace qv {

class GroupBroadcast : public IDataStoreBroadcast {
public:
    explicit GroupBroadcast(TDataStoreGroups& groups) : m_groups(groups) {}

    BroadcastResult saveStation(const TStationSetup& rec) override;
    BroadcastResult deleteStation(const QString& station) override;
    BroadcastResult saveLoggingOrder(const QString& station, const QString& loggingId,
                                     const QString& sensors) override;
    BroadcastResult deleteLoggingId(const QString& station, const QString& loggingId) override;

private:
    TDataStoreGroups& m_groups;
};

// Loads `groups` from `setup` with the real servers (storage/StoreFactory.h).
// `errors` receives the texts the desktop shows in error boxes. False only
// when the data storage setup could not be read ("Error 601").
bool LoadStoreGroups(TDataStoreGroups& groups, IQVSetupCom& setup, const QString& appName,
                     const QString& homeDir, QStringList& errors);

} // namespace qv
