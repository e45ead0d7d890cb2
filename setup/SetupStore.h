#pragma once
// SetupStore: the whole system setup in memory, serving the setup server's
// operations (IQVSetupCom) over one store that holds both the records and
// their key-path view. qvsetup wraps it with persistence (server/SetupDatabase);
// tests and tools use it directly.
//
// Sections of the key-path view (names compare without regard to ASCII case):
//   "General", "RTUServer", "DataServer", "Decoder", "MUX", "DDS", "Link"
//                                        the application records (singletons)
//   "Station:" + st                      a station record
//   "Sensor:" + st + ":" + se            a sensor record
//   topic + ":" + st + ":" + sensorKey   a decoding scheme
//   port name (bare)                     a communication port record
//   "PollGroup:" + n, "DataStoreGroup:" + n
//   "UNITS", "SATID", "SMSID", "IMEIID", "MBDEVID"
//                                        index sections: key = ID, value = station
//   "LOGINFO:" + st and any other name   free sections of keys and values
// Key path = "Section,Key". GetValue answers "ERROR" for a missing section
// or key; "Section,*" lists the section's keys (a comma list), and
// DeleteKey(section, "*") removes the whole section. The full list of
// sections, keys, events and decisions is docs/SETUP_STORE.md.
//
// Thread safety: every operation takes the store's lock; events are
// delivered after the lock is released, on the calling thread.

#include "setup/Records.h"
#include "setup/SettingsFile.h"
#include "setup/SetupServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class IniReader;
class IniWriter;
struct SetupBatch;

class SetupStore : public IQVSetupCom {
public:
    // `homeDir` (ending in "/") feeds the defaults built from the home
    // directory. An empty text uses the current directory.
    explicit SetupStore(const QString& homeDir = QString());
    ~SetupStore() override;
    SetupStore(const SetupStore&) = delete;
    SetupStore& operator=(const SetupStore&) = delete;

    // ---- Who is calling ----
    // The client id of the caller of the operations made on this thread while
    // the scope lives (the socket server opens one per call). Events raised by
    // those operations carry it as their first argument. Without a scope the
    // sender is "0" (the server itself).
    class CallerScope {
    public:
        explicit CallerScope(const QString& clientId);
        ~CallerScope();
        CallerScope(const CallerScope&) = delete;
        CallerScope& operator=(const CallerScope&) = delete;

    private:
        QString m_previous;
        bool m_hadPrevious = false;
    };
    static QString currentCaller();

    // ---- Hooks ----
    // Receives every event the store raises (after the operation is done).
    using EventSink = std::function<void(const SetupEvent&)>;
    void setEventSink(EventSink sink);

    // Receives every change, encoded, after it was checked and before it is
    // applied. An error refuses the change: nothing is applied and the
    // operation answers that error. The persistence layer journals here.
    using ChangeSink = std::function<Status(const QByteArray& change)>;
    void setChangeSink(ChangeSink sink);

    // What SaveSettings does. Without a handler SaveSettings succeeds and
    // does nothing (the setup lives in memory only). Runs under the store's
    // lock, so it may call ToIni().
    using SaveHandler = std::function<Status()>;
    void setSaveHandler(SaveHandler handler);

    // System control: NotifySetupChanged, ReInitialize, ShutdownApplications
    // and StartupApplications call it (with their operation and the client
    // id) before raising their events. Its text is StartupApplications'
    // error text; an error fails the operation. Without a handler the
    // operations only raise their events. It runs outside the store's lock.
    using ControlHandler = std::function<Result<QString>(SetupOp op, const QString& clientId)>;
    void setControlHandler(ControlHandler handler);

    // ---- Persistence support ----
    // Applies one change produced for the change sink (journal replay). The
    // change sink is not called and no event is raised.
    Status ApplyChange(const QByteArray& change);
    // The whole setup as a settings document. Record fields are written only
    // where they differ from the record's defaults (fields whose default is
    // the current time are always written).
    IniDocument ToIni() const;
    // The same written straight into a settings text (the text SerializeIni
    // makes of ToIni()), with no document in between.
    void WriteIni(IniWriter& out) const;
    // Replaces the whole setup with a settings document. On error nothing
    // changes; the error names the section and key at fault.
    Status LoadIni(const IniDocument& doc);
    // The same from the text of a settings file, read in one pass without
    // a document in between. `accept`, when given, sees the file's own
    // sections other than the login ([QVSetupFile]) before the setup is
    // replaced; its error refuses the file and nothing changes.
    // `duplicates`, when given, receives after a load what the file names
    // more than once (DuplicateNames, setup/IniDuplicates.h).
    using ReservedCheck = std::function<Status(const IniDocument& reserved)>;
    Status LoadIniText(const QByteArray& text, const ReservedCheck& accept = {},
                       QStringList* duplicates = nullptr);
    // The same from a file, read a block at a time; errors begin with the path.
    Status LoadIniFile(const QString& path, const ReservedCheck& accept = {},
                       QStringList* duplicates = nullptr);
    // Back to an empty setup (application records at their defaults, first-
    // run login).
    void Clear();

    QString homeDir() const;
    // Sets the general setup's IniFileName (the settings file in use) without
    // raising an event or recording a change.
    void setIniFileName(const QString& path);
    int stationCount() const;
    int sensorCount() const;

    // ---- IQVSetupCom ----
    Result<QVariant> GetGeneralSetup() override;
    Status PutGeneralSetup(const QVariant& rec) override;
    Result<QVariant> GetRTUServerSetup() override;
    Status PutRTUServerSetup(const QVariant& rec) override;
    Result<QVariant> GetStationSetup(const QString& station) override;
    Status PutStationSetup(const QString& station, const QVariant& rec) override;
    Result<QVariant> GetSensorSetup(const QString& station, const QString& sensor) override;
    Status PutSensorSetup(const QString& station, const QString& sensor,
                          const QVariant& rec) override;
    Result<QVariant> GetComSetup(const QString& port) override;
    Status PutComSetup(const QString& port, const QVariant& rec) override;
    Result<QVariant> GetDecoderSetup() override;
    Status PutDecoderSetup(const QVariant& rec) override;
    Result<QVariant> GetMuxSetup(const QString& mux) override;
    Status PutMuxSetup(const QString& mux, const QVariant& rec) override;
    Result<QVariant> GetSensorDecodeSetup(const QString& topic, const QString& station,
                                          const QString& sensorKey) override;
    Status PutSensorDecodeSetup(const QString& topic, const QString& station,
                                const QString& sensorKey, const QVariant& rec) override;
    Status DeleteKey(const QString& section, const QString& key) override;
    Status WriteKey(const QString& section, const QString& key, const QString& value) override;
    Result<QString> GetValue(const QString& keyPath) override;
    Status SetValue(const QString& keyPath, const QString& value) override;
    Result<QVariant> GetPollGroupSetup(const QString& group) override;
    Status PutPollGroupSetup(const QString& group, const QVariant& rec) override;
    Result<QVariant> GetDataServerSetup() override;
    Status PutDataServerSetup(const QVariant& rec) override;
    Status NotifySetupChanged(const QString& clientId) override;
    Status ReInitialize(const QString& clientId) override;
    Status ShutdownApplications(const QString& clientId) override;
    Result<QVariant> GetStationSummary(const QString& request) override;
    Result<QVariant> GetComPortSummary(const QString& port) override;
    Result<QVariant> GetMuxPortSummary(const QString& mux) override;
    Result<QVariant> GetPollGroupSummary(const QString& request) override;
    Status DeleteStation(const QString& station) override;
    Status DeleteSensor(const QString& station, const QString& sensor) override;
    Status DeleteComPort(const QString& port) override;
    Status UnassignTemplate(const QString& station, const QString& templ) override;
    Result<bool> KeyExists(const QString& keyPath) override;
    Status RenameComPort(const QString& oldName, const QString& newName) override;
    Status SaveSettings() override;
    Status SetLogin(const QString& clientId, const QString& user,
                    const QString& accessCode) override;
    Result<LoginInfo> GetLogin() override;
    Result<QVariant> GetDataStoreGroupSummary(const QString& request) override;
    Result<QVariant> GetDataStoreGroupSetup(const QString& group) override;
    Status PutDataStoreGroupSetup(const QString& group, const QVariant& rec) override;
    Status AssignTemplate(const QString& station, const QString& templ) override;
    Result<QString> StartupApplications(const QString& clientId) override;
    Result<QVariant> GetDDSSetup() override;
    Status PutDDSSetup(const QVariant& rec) override;
    Result<QVariant> GetLinkSetup() override;
    Status PutLinkSetup(const QVariant& rec) override;
    Status RenameStation(const QString& oldName, const QString& newName) override;
    Result<QList<StationOverview>> GetStationOverview() override;
    // The stations that follow a template (setup/Templates.h).
    Result<QStringList> GetTemplateFollowers(const QString& templ);

    // ---- Extension: a batch of changes, all or nothing (setup/SetupBatch.h) ----
    // Applies the entries in order; when one is refused nothing of the batch
    // stays and the error names the entry. Recorded as one change; each event
    // the entries raise goes out once.
    Status ApplyBatch(const SetupBatch& batch);

    struct Data; // the store's state (SetupStore.cpp)

private:
    class Loader; // builds the state from a settings text (SetupStoreIni.cpp)
    std::unique_ptr<Data> freshData() const;
    Status loadWith(const std::function<Status(IniReader&)>& read, const ReservedCheck& accept,
                    QStringList* duplicates);
    template <class Sink>
    void writeIni(Sink& out) const;
    using Mutation = std::function<void(QList<SetupEvent>& events)>;
    template <class F>
    auto run(F&& body) -> decltype(body());
    Status commit(SetupOp op, const QVariantList& args, const Mutation& apply);
    Status dispatch(SetupOp op, const QVariantList& args);
    void deliver(const QList<SetupEvent>& events);
    template <class R>
    Status putSingleton(SetupOp op, const char* what, R& target, const QVariant& rec,
                        QVariantList args, SetupEventId ev);
    Status control(SetupOp op, const QString& clientId, SetupEventId ev, const QString& sender,
                   QString* text = nullptr);

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Data> d;
    EventSink m_eventSink;
    ChangeSink m_changeSink;
    SaveHandler m_saveHandler;
    ControlHandler m_controlHandler;
    bool m_replaying = false;
    int m_depth = 0;
    QList<SetupEvent> m_pending; // events of the operation in progress
};

// Names of stations, sensors, ports and groups that would break a key path or
// a comma list: empty, "," or ":" or a control character, or blanks at either
// end. An error names what is wrong.
Status CheckItemName(const QString& kind, const QString& name);

// A decoding scheme key: the sensor name for the first scheme, sensor + "-" +
// (n - 1) for scheme n >= 2. True when `key` belongs to `sensor`.
bool SchemeKeyBelongsTo(const QString& key, const QString& sensor);

} // namespace qv
