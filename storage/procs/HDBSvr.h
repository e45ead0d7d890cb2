#pragma once
// THDBSvr: the HDB store (type 8, "HDB (CADSWES)"). A hydrological database
// that takes values, GOES quality records, last update and poll times and
// the station and sensor setup only through its administrator's stored
// procedures, and keeps the other setup tables of the relational store
// (decoding lines, poll groups, record identifiers) as TDbServer does.
//
// Connect opens the connection as TDbServer does, then checks and prepares
// the procedures in a fixed order; the first one missing (or lacking a
// parameter, where the connection lists them) fails Connect with Error 504
// naming it. ProcedureStatus() tells each procedure's state afterwards.
//
// Every operation runs under the server's lock: the procedures are shared
// objects of the server. docs/PROCEDURES.md lists every parameter.

#include "storage/DbServer.h"
#include "storage/procs/Procedure.h"

#include <memory>
#include <vector>

namespace qv {

class THDBSvr : public TDbServer {
public:
    explicit THDBSvr(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    ~THDBSvr() override;

    // The procedures, in the order Connect prepares them.
    enum Proc : int {
        DataOnly,      // QV_INSERT_OR_UPDATE_DATA_ONLY
        LastUpdate,    // QV_UPDATE_LAST_UPDATE
        LastPoll,      // QV_UPDATE_LAST_POLL
        GoesQc,        // QV_INSERT_OR_UPDATE_GOESQC
        TextDataOnly,  // QV_INS_OR_UPD_TXTDATA_ONLY
        Site,          // QV_INSERT_OR_UPDATE_SITE
        Sensor,        // QV_INSERT_OR_UPDATE_SENSOR
        PollGroups,    // QV_INSERT_OR_UPDATE_POLLGROUPS (InSQL only)
    };

    // The procedures this store calls, in the order Connect prepares them.
    const std::vector<ProcDecl>& Procedures() const;

    struct ProcStatus {
        QString name;
        bool ok = false;
        QString message; // why it is missing
    };
    // The state of each procedure after the last Connect (empty when the
    // connection itself did not open).
    QList<ProcStatus> ProcedureStatus() const;
    // The dialect of the open connection.
    ProcDialect Dialect() const { return m_procDialect; }

    // The arguments each operation sends (tests and tools compare them
    // with the procedures' parameters).
    QList<ProcArg> ValueArgs(const QString& station, const QString& sensor, bool isText,
                             const QString& value, const QString& timeTag,
                             const QString& dataType) const;
    // False when the quality line does not read.
    bool GoesArgs(const QString& station, const QString& dataType, const QString& qualityLine,
                  const QString& timeTag, QList<ProcArg>& args) const;
    QList<ProcArg> TimeArgs(Proc proc, const QString& station, qint32 time) const;
    QList<ProcArg> SiteArgs(const TStationSetup& rec) const;
    QList<ProcArg> SensorArgs(const TSensorSetup& rec) const;
    QList<ProcArg> PollGroupArgs(const TPollGroupSetup& rec) const;

    bool Connect(const QString& appName, QString& err) override;
    bool ReadValue(const QString& station, const QString& sensor, QString& err, QString& log,
                   QString& valueText, bool isText, const QString& timeTag,
                   const QString& extra) override;
    bool StoreValue(const QString& station, const QString& sensor, QString& err, QString& log,
                    bool isText, const QString& value, const QString& timeTag,
                    const QString& dataType) override;
    bool StoreAlarmFlag(const QString& station, const QString& sensor, QString& err,
                        QString& log, bool isText, const QString& value,
                        const QString& timeTag, const QString& dataType) override;
    bool StoreGoesQuality(const QString& station, const QString& dataType, QString& err,
                          QString& log, const QString& qualityLine,
                          const QString& timeTag) override;
    bool StoreRtuQuality(const QString& station, QString& err, QString& log,
                         const QString& qualityLine, const QString& timeTag) override;
    bool UpdateLastUpdate(const QString& station, qint32 time, QString& err,
                          QString& log) override;
    bool UpdateLastValue(const QString& station, const QString& sensor, bool isText,
                         const QString& value, const QString& timeTag) override;
    bool UpdateLastPoll(const QString& station, qint32 time, QString& err, QString& log) override;
    bool StoreRoute(const QString& station, const QString& timeTag, QString& err, QString& log,
                    const QString& route) override;
    bool StoreLogMessage(const QString& appName, qint32 time, QString& err, QString& log,
                         const QString& message) override;
    bool GetStoreList(bool enabledOnly, QStringList& list) override;
    bool PurgeOldData(QString& log, QString& err) override;
    bool IsSensorActive(const QString& station, const QString& sensor, QString& err) override;
    bool LoadStationSetup(const QString& station, TStationSetup& rec, QString& err) override;
    bool SaveStationSetup(const TStationSetup& rec, QString& log, QString& err) override;
    bool DeleteStationSetup(const QString& station, QString& log, QString& err) override;
    bool LoadSensorSetup(const QString& station, const QString& sensor, QString& err,
                         TSensorSetup& rec) override;
    bool SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err) override;
    bool DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                           QString& err) override;
    bool ReleaseTemplate(const QString& templ) override;
    bool SaveTemplateStation(const TStationSetup& rec) override;
    bool SaveTemplateSensor(const TSensorSetup& rec) override;
    bool ClearDecodeTemplate(const QString& station, const QString& sensor,
                             QString& err) override;
    bool RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                  const QString& sensor, int seqNum, QString& err,
                                  QStringList& list) override;
    bool CheckVersion() override;
    QLatin1String lastTemplateCopyColumn() const override;

protected:
    // InSQL builds on this store with "@" before every parameter name and
    // a return status from the value procedures.
    struct Flavour {
        bool insql = false;
    };
    THDBSvr(const TDataStoreGroupSetup& group, IQVSetupCom* setup, Flavour flavour);

    bool IsInSql() const { return m_flavour.insql; }
    // A parameter name as this store's procedures declare it.
    QString ParamName(const char* base) const;

    void ReleaseStatements() override;
    // Prepares the procedures on the open connection when they are not
    // (after a reconnect). Under the lock.
    bool ensureProcedures(QString& why);
    // Calls a procedure under the lock. False with `why`; `raised` tells
    // whether the call itself failed (rather than its binding or the
    // connection).
    bool callProc(Proc proc, const QList<ProcArg>& args, QString& why, int* result = nullptr,
                  bool* raised = nullptr);
    // The date-time of a time tag; false when it does not convert.
    bool timeTagParam(const QString& timeTag, QVariant& out) const;

private:
    Flavour m_flavour;
    ProcDialect m_procDialect = ProcDialect::OdbcCall;
    std::vector<std::unique_ptr<TProcedure>> m_procs;
    QList<ProcStatus> m_status;
    bool m_procsReady = false;
};

} // namespace qv
