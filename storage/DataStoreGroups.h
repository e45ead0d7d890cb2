#pragma once
// The data store groups of the desktop: one item per group with the data
// server built for it, and the broadcasts that carry setup changes to every
// group and merge their answers.
//
// The servers are built by a factory the caller passes in (storage/
// StoreFactory.h has the real one), so this list does not build storage
// classes itself. Only the primary database's failure (or an exception)
// fails a broadcast; every group's error text is in Err. A broadcast that
// must store something while no server of the primary database is connected
// says so in Err (nothing reached that database). List-reading broadcasts
// answer with the primary database's list.
//
// The list and its servers belong to the thread that loads them; loading
// cannot be re-entered while it runs.

#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TGenServer; // storage/GenServer.h

struct TDataStoreGroupItem {
    TDataStoreGroupItem();
    TDataStoreGroupItem(const TDataStoreGroupSetup& setup, std::unique_ptr<TGenServer> server);
    ~TDataStoreGroupItem();
    TDataStoreGroupItem(TDataStoreGroupItem&&) noexcept;
    TDataStoreGroupItem& operator=(TDataStoreGroupItem&&) noexcept;

    TDataStoreGroupSetup Setup;
    std::unique_ptr<TGenServer> Server; // owned; freed with the item
};

// Builds the server of one group (not yet initialised or connected); null
// with `err` set when the group's kind has no server here.
using DataServerFactory =
    std::function<std::unique_ptr<TGenServer>(const TDataStoreGroupSetup& group, QString& err)>;

class TDataStoreGroups {
public:
    TDataStoreGroups();
    ~TDataStoreGroups();
    TDataStoreGroups(const TDataStoreGroups&) = delete;
    TDataStoreGroups& operator=(const TDataStoreGroups&) = delete;

    QString PrimaryDatabase;

    int Count() const { return int(m_items.size()); }
    TDataStoreGroupItem& Item(int index) { return *m_items.at(size_t(index)); }
    const TDataStoreGroupItem& Item(int index) const { return *m_items.at(size_t(index)); }
    void Clear();
    void Add(std::unique_ptr<TDataStoreGroupItem> item);
    void Delete(int index);
    // Whether a connected server of the primary database is in the list.
    bool HasPrimary() const;
    bool IsPrimary(const TDataStoreGroupSetup& group) const;
    // True while LoadDataStoreGroups runs (the list is half built).
    bool Loading() const { return m_loading; }
    // The error text of the default group (the primary database) at the
    // last load; empty when it connected or was not configured.
    const QString& DefaultGroupError() const { return m_defaultError; }

    // Rebuilds the list from the setup server. `errors` receives one text per
    // error box the desktop shows ("Error 601: ..." when the data storage
    // setup cannot be read; each group that does not connect). False when
    // the list could not be loaded at all (already loading). A data storage
    // setup without a primary database alias has no default group: nothing
    // is configured, so nothing is reported.
    bool LoadDataStoreGroups(IQVSetupCom& setup, const DataServerFactory& factory,
                             const QString& appName, const QString& homeDir,
                             QStringList& errors,
                             const std::function<void()>& keepResponsive = {});

    // Rebuilds one further group from the setup server (its page saved it):
    // the old item goes (its server disconnected), the group is built and
    // connected as a load builds it, or left out with its text in `errors`.
    // False when it is not in the list afterwards for a reason to report.
    bool ReloadGroup(IQVSetupCom& setup, const DataServerFactory& factory, const QString& appName,
                     const QString& homeDir, const QString& name, QStringList& errors);
    // A further group deleted: its item goes, its server disconnected.
    void RemoveGroup(const QString& name);
    // The position of the group of that name, or -1.
    int IndexOf(const QString& name) const;

    // ---- Broadcasts (enabled groups) ----
    bool SaveStationSetup(const TStationSetup& rec, QString& log, QString& err);
    bool SaveRecordIdSensors(const QString& station, const QString& recordId,
                             const QString& sensors, QString& log, QString& err);
    bool SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err);
    bool SaveSensorDecodeSetup(const TSensorDecodeSetup& rec, const QString& topic, QString& log,
                               QString& err);
    bool SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err);
    bool PurgeOldData(QString& log, QString& err);
    bool DeleteStationSetup(const QString& station, QString& log, QString& err);
    bool DeleteRecordId(const QString& station, const QString& recordId, QString& log,
                        QString& err);
    bool DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                           QString& err);
    bool DeleteSensorDecodeSetup(const QString& station, const QString& sensor, int seqNum,
                                 const QString& topic, QString& log, QString& err);
    bool DeletePollGroupSetup(const QString& group, QString& log, QString& err);
    // ---- Broadcasts (all groups) ----
    bool SetTemplateFlag(const QString& station, int flag, QString& log, QString& err);
    bool ResetTemplateFlag(const QString& station, QString& log, QString& err);
    bool DetachTemplate(const QString& station, const QString& templ, QString& log,
                        QString& err);
    bool CopyTemplate(const QString& station, const QString& sensor, const QString& templ,
                      QString& log, QString& err);
    bool ClearDecodeTemplate(const QString& station, const QString& sensor, QString& log,
                             QString& err);
    // `followers` receives the stations that follow the template, once
    // each: the primary database's answer (another group's only when no
    // primary answered).
    bool PropagateTemplateSensor(const QString& templ, const QString& sensor, int mode,
                                 QStringList& followers, QString& log, QString& err);
    bool GetDecodeSeqNums(const QString& station, const QString& sensor, const QString& topic,
                          QStringList& list, QString& log, QString& err);
    bool LoadSensorDecodeSetup(const QString& station, const QString& sensor,
                               const QString& topic, int seqNum, TSensorDecodeSetup& rec,
                               QString& log, QString& err);
    bool RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                  const QString& sensor, int seqNum, QString& log,
                                  QString& err);

    // One server operation on the groups, merged as the broadcasts do. The
    // operation answers for one server; `enabledOnly` skips disabled groups;
    // `stores` marks an operation that must reach the primary database.
    using ServerOp = std::function<bool(TGenServer& server, bool primary, QString& log,
                                        QString& err)>;
    bool Broadcast(bool enabledOnly, bool stores, const ServerOp& op, QString& log, QString& err,
                   bool purge = false);

private:
    bool buildItem(const TDataStoreGroupSetup& g, const DataServerFactory& factory,
                   const QString& appName, QStringList& errors);

    std::vector<std::unique_ptr<TDataStoreGroupItem>> m_items;
    bool m_loading = false;
    QString m_defaultError;
};

} // namespace qv
