#pragma once
// The setup server's operations, as the desktop and the system's other
// applications call them. IQVSetupCom is implemented by the in-memory server
// (tests, tools) and by the socket link to qvsetup.
//
// Records travel as a QVariant holding a QVariantList laid out by the
// record's field table (setup/Record.h); a record that does not exist is a
// null QVariant. Every operation can fail with an error (Result/Status): the
// caller decides what to show.

#include "util/Result.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace qv {

// Operation numbers: the order of the server interface. Numbers 27, 28, 33
// to 35, 39 to 43, 45, 49 to 52, 54, 59 to 67 and 72 are reserved (never
// called by the desktop). Numbers from 100 are extensions of our own.
enum class SetupOp : int {
    GetGeneralSetup = 0,
    PutGeneralSetup = 1,
    GetRTUServerSetup = 2,
    PutRTUServerSetup = 3,
    GetStationSetup = 4,
    PutStationSetup = 5,
    GetSensorSetup = 6,
    PutSensorSetup = 7,
    GetComSetup = 8,
    PutComSetup = 9,
    GetDecoderSetup = 10,
    PutDecoderSetup = 11,
    GetMuxSetup = 12,
    PutMuxSetup = 13,
    GetSensorDecodeSetup = 14,
    PutSensorDecodeSetup = 15,
    DeleteKey = 16,
    WriteKey = 17,
    GetValue = 18,
    SetValue = 19,
    GetPollGroupSetup = 20,
    PutPollGroupSetup = 21,
    GetDataServerSetup = 22,
    PutDataServerSetup = 23,
    NotifySetupChanged = 24,
    ReInitialize = 25,
    ShutdownApplications = 26,
    GetStationSummary = 29,
    GetComPortSummary = 30,
    GetMuxPortSummary = 31,
    GetPollGroupSummary = 32,
    DeleteStation = 36,
    DeleteSensor = 37,
    DeleteComPort = 38,
    UnassignTemplate = 44,
    KeyExists = 46,
    RenameComPort = 47,
    SaveSettings = 48,
    SetLogin = 53,
    GetLogin = 55,
    GetDataStoreGroupSummary = 56,
    GetDataStoreGroupSetup = 57,
    PutDataStoreGroupSetup = 58,
    AssignTemplate = 68,
    StartupApplications = 69,
    GetDDSSetup = 70,
    PutDDSSetup = 71,
    GetLinkSetup = 73,
    PutLinkSetup = 74,
    // Extensions.
    RenameStation = 100,
    GetStationOverview = 101,
};

// Events raised by the server. The first argument is always the sender's
// client id.
enum class SetupEventId : int {
    SetupReloaded = 1,
    SetupReplaced = 2,
    Exit = 3,
    SetupChanged = 4,
    Unused = 5,
    MuxChanged = 6,
    DecoderChanged = 7,
    RtuChanged = 8,
    SensorDecodeChanged = 9, // sender, topic, station, sensor key
    Notice = 10,
    Login = 11,              // sender, user, enciphered access code
    DdsChanged = 12,
    LinkChanged = 13,
};

struct SetupEvent {
    int dispId = 0;
    QStringList args; // args[0] is the sender's client id
};

struct LoginInfo {
    QString user;       // "NONE" when nobody is logged in
    QString accessCode; // plain access code
};

// One station of the bulk explorer read.
struct StationOverview {
    QString name;
    QStringList sensors;
    QVariant summary; // the station's summary row (null when it has none)
};

class IQVSetupCom {
public:
    virtual ~IQVSetupCom() = default;

    virtual Result<QVariant> GetGeneralSetup() = 0;
    virtual Status PutGeneralSetup(const QVariant& rec) = 0;
    virtual Result<QVariant> GetRTUServerSetup() = 0;
    virtual Status PutRTUServerSetup(const QVariant& rec) = 0;
    virtual Result<QVariant> GetStationSetup(const QString& station) = 0;
    virtual Status PutStationSetup(const QString& station, const QVariant& rec) = 0;
    virtual Result<QVariant> GetSensorSetup(const QString& station, const QString& sensor) = 0;
    virtual Status PutSensorSetup(const QString& station, const QString& sensor,
                                  const QVariant& rec) = 0;
    virtual Result<QVariant> GetComSetup(const QString& port) = 0;
    virtual Status PutComSetup(const QString& port, const QVariant& rec) = 0;
    virtual Result<QVariant> GetDecoderSetup() = 0;
    virtual Status PutDecoderSetup(const QVariant& rec) = 0;
    virtual Result<QVariant> GetMuxSetup(const QString& mux) = 0;
    virtual Status PutMuxSetup(const QString& mux, const QVariant& rec) = 0;
    virtual Result<QVariant> GetSensorDecodeSetup(const QString& topic, const QString& station,
                                                  const QString& sensorKey) = 0;
    virtual Status PutSensorDecodeSetup(const QString& topic, const QString& station,
                                        const QString& sensorKey, const QVariant& rec) = 0;
    virtual Status DeleteKey(const QString& section, const QString& key) = 0;
    virtual Status WriteKey(const QString& section, const QString& key, const QString& value) = 0;
    // The value, or "ERROR" when it cannot be read.
    virtual Result<QString> GetValue(const QString& keyPath) = 0;
    virtual Status SetValue(const QString& keyPath, const QString& value) = 0;
    virtual Result<QVariant> GetPollGroupSetup(const QString& group) = 0;
    virtual Status PutPollGroupSetup(const QString& group, const QVariant& rec) = 0;
    virtual Result<QVariant> GetDataServerSetup() = 0;
    virtual Status PutDataServerSetup(const QVariant& rec) = 0;
    virtual Status NotifySetupChanged(const QString& clientId) = 0;
    virtual Status ReInitialize(const QString& clientId) = 0;
    virtual Status ShutdownApplications(const QString& clientId) = 0;
    // "Station:" + station
    virtual Result<QVariant> GetStationSummary(const QString& request) = 0;
    virtual Result<QVariant> GetComPortSummary(const QString& port) = 0;
    virtual Result<QVariant> GetMuxPortSummary(const QString& mux) = 0;
    // "PollGroup:" + group
    virtual Result<QVariant> GetPollGroupSummary(const QString& request) = 0;
    virtual Status DeleteStation(const QString& station) = 0;
    virtual Status DeleteSensor(const QString& station, const QString& sensor) = 0;
    virtual Status DeleteComPort(const QString& port) = 0;
    virtual Status UnassignTemplate(const QString& station, const QString& templ) = 0;
    virtual Result<bool> KeyExists(const QString& keyPath) = 0;
    virtual Status RenameComPort(const QString& oldName, const QString& newName) = 0;
    virtual Status SaveSettings() = 0;
    virtual Status SetLogin(const QString& clientId, const QString& user,
                            const QString& accessCode) = 0;
    virtual Result<LoginInfo> GetLogin() = 0;
    // "DataStoreGroup:" + group
    virtual Result<QVariant> GetDataStoreGroupSummary(const QString& request) = 0;
    virtual Result<QVariant> GetDataStoreGroupSetup(const QString& group) = 0;
    virtual Status PutDataStoreGroupSetup(const QString& group, const QVariant& rec) = 0;
    virtual Status AssignTemplate(const QString& station, const QString& templ) = 0;
    // Empty text: success; otherwise what failed.
    virtual Result<QString> StartupApplications(const QString& clientId) = 0;
    virtual Result<QVariant> GetDDSSetup() = 0;
    virtual Status PutDDSSetup(const QVariant& rec) = 0;
    virtual Result<QVariant> GetLinkSetup() = 0;
    virtual Status PutLinkSetup(const QVariant& rec) = 0;

    // Extensions.
    // Moves a station and everything that belongs to it to a new name in one step.
    virtual Status RenameStation(const QString& oldName, const QString& newName) = 0;
    // Every station of "General,Stations" with its sensor list and summary row.
    virtual Result<QList<StationOverview>> GetStationOverview() = 0;
};

} // namespace qv
