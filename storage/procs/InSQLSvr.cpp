/*
 * Adds the InSQL store's own steps on top of THDBSvr. Values go through the value procedures,
 * whose return status decides success; failures are written to the backup through toBackup. Sensor
 * checks query QV_SITESENSORS directly, and poll groups are saved through their own procedure.
 * Alarm flags and station and sensor deletes call TDbServer, which skips THDBSvr's versions.
 */
#include "storage/procs/InSQLSvr.h"

#include "storage/StoreLock.h"

#include "util/FormatText.h"
#include "util/Messages.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

TInSQLSvr::TInSQLSvr(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : THDBSvr(group, setup, Flavour{true}) {}

// Station and sensor are upper-cased to match. The result is true only when an enabled ('Y') row
// exists; `err` is set only when the query itself fails.
bool TInSQLSvr::IsSensorActive(const QString& station, const QString& sensor, QString& err) {
    StoreLocker lock(Lock());
    QList<QVariantList> rows;
    QString why;
    if (!select(u"SELECT ENABLED FROM QV_SITESENSORS WHERE STE_STATION_ID = ? AND SENSORNAME = ? "
                u"AND ENABLED = 'Y'"_s,
                {station.toUpper(), sensor.toUpper()}, rows, &why)) {
        err = Message(656, {station, sensor, why});
        return false;
    }
    // A sensor that is missing or disabled is not an error.
    return !rows.isEmpty();
}

bool TInSQLSvr::StoreValue(const QString& station, const QString& sensor, QString& err,
                           QString& log, bool isText, const QString& value,
                           const QString& timeTagIn, const QString& dataType) {
    // While paused, every value counts as handled and nothing is stored.
    if (Paused())
        return true;
    StoreLocker lock(Lock());
    err.clear();
    if (value.isEmpty())
        return true;
    QString timeTag = timeTagIn;
    // ShouldStore is given a local copy of the tag, and every later step uses that copy.
    if (!ShouldStore(dataType, station, sensor, timeTag))
        return true;
    QString table;
    GetDataTable(station, sensor, table, isText);
    {
        QString e;
        // A missing or disabled sensor leaves `e` empty and fails without a backup entry; only a
        // failed query is backed up with its message.
        if (!IsSensorActive(station, sensor, e)) {
            err = e;
            if (!err.isEmpty())
                toBackup(table, station, sensor, dataType, isText, value, timeTag, err, log);
            return false;
        }
    }
    if (table.isEmpty()) {
        err = Message(620, {station, sensor});
        toBackup(table, station, sensor, dataType, isText, value, timeTag, err, log);
        return false;
    }
    // A time tag that is no date-time is refused: never stored at a made-up
    // time, and of no use in the backup log either.
    if (!TimeTagToDateTime(timeTag).isValid()) {
        err = Message(611, {station, timeTag});
        return false;
    }
    // Only readability is checked here, and the original text is what gets sent. For example,
    // "12,5" reads as 12.5 and passes, while "abc", "inf" or "nan" go to the backup instead.
    if (!isText) {
        QString t = value.trimmed();
        t.replace(u',', u'.');
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d)) {
            toBackup(table, station, sensor, dataType, isText, value, timeTag, err, log);
            return false;
        }
    }
    int code = 0;
    QString why;
    const QList<ProcArg> args = ValueArgs(station, sensor, isText, value, timeTag, dataType);
    bool raised = false;
    // `raised` separates a failing call from a failed binding or connection, so only a raising
    // numeric call becomes code 99999 below.
    bool called = callProc(isText ? TextDataOnly : DataOnly, args, why, &code, &raised);
    // The numeric procedure raising counts as its code 99999; the text
    // procedure's failure is reported with the driver's message.
    if (!called && raised && !isText) {
        code = kRaisedCode;
        called = true;
    }
    if (called && code == 0) {
        log = FormatText("Inserted or updated %p value: \"%p.%p\" for \"%p\" is %p",
                         {dataType, station, sensor, timeTag, value});
        return true;
    }
    // The last field is the procedure's code when the call ran (a nonzero code or 99999),
    // otherwise the failure text from callProc.
    err = Message(619, {table, station, sensor, timeTag, value,
                        called ? QString::number(code) : why});
    toBackup(table, station, sensor, dataType, isText, value, timeTag, err, log);
    return false;
}

bool TInSQLSvr::StoreAlarmFlag(const QString& station, const QString& sensor, QString& err,
                               QString& log, bool isText, const QString& value,
                               const QString& timeTag, const QString& dataType) {
    // Calls TDbServer directly, so the HDB procedure path is not used for alarm flags.
    return TDbServer::StoreAlarmFlag(station, sensor, err, log, isText, value, timeTag, dataType);
}

bool TInSQLSvr::DeleteStationSetup(const QString& station, QString& log, QString& err) {
    return TDbServer::DeleteStationSetup(station, log, err);
}

bool TInSQLSvr::DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                                  QString& err) {
    return TDbServer::DeleteSensorSetup(station, sensor, log, err);
}

bool TInSQLSvr::SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err) {
    StoreLocker lock(Lock());
    const QString num = QString::number(rec.GroupNum);
    QString why;
    if (callProc(PollGroups, PollGroupArgs(rec), why)) {
        log = FormatText("Inserted Poll Group setup for %p", {num});
        return true;
    }
    // Message 935 names the group number; the procedure's failure text follows on its own line.
    err = Message(935, {num}) + u"\r\n"_s + why;
    return false;
}

} // namespace qv
