#include "explorer/DataStoreBroadcast.h"

#include "storage/StoreFactory.h"

namespace qv {

namespace {
template <class F>
BroadcastResult run(F&& f) {
    BroadcastResult r;
    r.ok = f(r.log, r.err);
    return r;
}
} // namespace

BroadcastResult GroupBroadcast::saveStation(const TStationSetup& rec) {
    return run([&](QString& log, QString& err) { return m_groups.SaveStationSetup(rec, log, err); });
}

BroadcastResult GroupBroadcast::deleteStation(const QString& station) {
    return run(
        [&](QString& log, QString& err) { return m_groups.DeleteStationSetup(station, log, err); });
}

BroadcastResult GroupBroadcast::saveLoggingOrder(const QString& station, const QString& loggingId,
                                                 const QString& sensors) {
    return run([&](QString& log, QString& err) {
        return m_groups.SaveRecordIdSensors(station, loggingId, sensors, log, err);
    });
}

BroadcastResult GroupBroadcast::deleteLoggingId(const QString& station,
                                                const QString& loggingId) {
    return run([&](QString& log, QString& err) {
        return m_groups.DeleteRecordId(station, loggingId, log, err);
    });
}

bool LoadStoreGroups(TDataStoreGroups& groups, IQVSetupCom& setup, const QString& appName,
                     const QString& homeDir, QStringList& errors) {
    groups.LoadDataStoreGroups(
        setup,
        [&setup](const TDataStoreGroupSetup& g, QString& err) {
            return MakeDataServer(g, &setup, err);
        },
        appName, homeDir, errors);
    for (const QString& e : std::as_const(errors))
        if (e.startsWith(QLatin1String("Error 601")))
            return false;
    return true;
}

} // namespace qv
