#pragma once
// TInSQLSvr: the InSQL store (type 9, "INSQL (WonderWare)"): a SQL Server
// database beside a historian. Built like the HDB store (THDBSvr), with "@"
// before every parameter name, a return status from the two value
// procedures (0 stored; any other code is the procedure's refusal, a numeric
// call that raises counts as 99999), poll groups saved through a procedure
// of their own, and the relational store's alarm flags, sensor check and
// station and sensor deletes.

#include "storage/procs/HDBSvr.h"

namespace qv {

class TInSQLSvr : public THDBSvr {
public:
    explicit TInSQLSvr(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);

    // The code a numeric value procedure that raises counts as.
    static constexpr int kRaisedCode = 99999;

    bool StoreValue(const QString& station, const QString& sensor, QString& err, QString& log,
                    bool isText, const QString& value, const QString& timeTag,
                    const QString& dataType) override;
    bool StoreAlarmFlag(const QString& station, const QString& sensor, QString& err,
                        QString& log, bool isText, const QString& value,
                        const QString& timeTag, const QString& dataType) override;
    bool IsSensorActive(const QString& station, const QString& sensor, QString& err) override;
    bool DeleteStationSetup(const QString& station, QString& log, QString& err) override;
    bool DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                           QString& err) override;
    bool SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err) override;
};

} // namespace qv
