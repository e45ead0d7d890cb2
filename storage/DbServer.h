#pragma once
// TDbServer: the relational data store (store types 2, 4, 7, 10, and type 0
// on the primary database). It stores values, alarm flags, quality records,
// last values, routes and log lines in the QV_ tables (storage/Schema.h) and
// keeps a copy of the station, sensor, poll group and decoding setup there.
//
// The connection comes from the group's database alias (storage/DbConnection.h
// lists its forms), user name and password (Base64 of the cipher text).
//
// Every database operation runs under the server's lock. Statements are
// parameterised and prepared once per connection. Operations of several
// statements run in one transaction: all or nothing.
//
// A value that cannot be stored goes to the backup log (an ASCII log server
// on the same group). When the connection is lost, values go to the backup
// log at once and the server reconnects with a growing pause (from
// ReconnectDelay up to 30 s) instead of waiting on every value. A failed
// statement on a live connection is tried three times, RetryDelay apart,
// without holding the lock while it waits.

#include "storage/GenServer.h"
#include "storage/Schema.h"
#include "storage/StoreBatch.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

namespace qv {

class TLOGServer;

class TDbServer : public TGenServer, public IStoreBatch {
public:
    explicit TDbServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    ~TDbServer() override;

    // Pauses: between the attempts of a failed statement (default 1000 ms)
    // and before the first reconnect after a lost connection (default 1000 ms).
    void SetRetryDelay(int ms) { m_retryDelayMs = ms; }
    void SetReconnectDelay(int ms) { m_reconnectBaseMs = ms; }

    const QString& Alias() const { return m_alias; }
    const QString& UserName() const { return m_user; }
    const QString& Password() const { return m_password; }
    // The open connection (tests and tools). Not for use while other
    // threads run operations of this server.
    QSqlDatabase Database() const;
    TLOGServer* BackupLog() const { return m_backup.get(); }
    int RightDigits() const { return m_rightDigits; }

    bool IsConnected() override;
    void Initialize() override;
    bool Connect(const QString& appName, QString& err) override;
    int CreateStore(const QString& name, const QString& header, bool withHeader) override;

    // One transaction around several saves (bulk callers, Save All).
    bool BeginBatch(QString& err) override;
    bool EndBatch(bool commit, QString& err) override;
    bool Reconnect(QString& err) override;
    bool Disconnect() override;
    bool DeleteStore(const QString& name, int option) override;
    bool StoreExists(const QString& name) override;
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
    bool StoreBatteryVoltage(const QString& station, const QString& dataType, QString& err,
                             QString& log, const QString& voltage,
                             const QString& timeTag) override;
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
    bool GetSensorList(const QString& name, bool enabledOnly, QStringList& list) override;
    // The enabled sensors of station `name`: one "STATION.SENSOR,digits"
    // line each in `list`, all of them in `text`.
    void GetSensorInfoList(const QString& name, QStringList& list, QString& text) override;
    // A summary of station `name`: its long name (the station name when it
    // has none), the time of its earliest value and, in the long form, of
    // its latest, and its sensors (short form) or their count (long form).
    // False with an empty text for a station missing from the store.
    bool GetStoreInfo(const QString& name, bool shortForm, QString& text) override;
    bool ReadStoreData(const QString& name, const QString& selection, QString& text1,
                       QString& text2, StoreDataBuffer& data) override;
    bool WriteStoreData(const QString& name, const QString& selection, QString& text1,
                        QString& text2, StoreDataBuffer& data) override;
    void GetDataTable(const QString& station, const QString& sensor, QString& table,
                      bool isText) override;
    bool StoreCurrentValue(const QString& stationSensor, const QString& dataType, QString& err,
                           QString& log, bool isText, const QString& value) override;
    bool StoreDataLine(const QString& station, const QString& dataType, QString& err,
                       QString& log, bool isText, const QString& line) override;
    bool StoreQualifiedLine(const QString& station, const QString& dataType, QString& err,
                            QString& log, bool isText, bool realtime,
                            const QString& line) override;
    bool PurgeOldData(QString& log, QString& err) override;
    void GetRatingTable(const QString& station, const QString& sensor, QString& table) override;
    float GetShift(const QString& station, const QString& sensor) override;
    float GetOffset(const QString& station, const QString& sensor) override;
    float GetElevation(const QString& station) override;
    float GetStationCoefficient(const QString& station, int index) override;
    float GetSensorCoefficient(const QString& station, const QString& sensor, int index) override;
    float GetStationNumber(const QString& station, int index) override;
    float GetSensorNumber(const QString& station, const QString& sensor, int index) override;
    bool IsSensorActive(const QString& station, const QString& sensor, QString& err) override;
    bool LoadStationSetup(const QString& station, TStationSetup& rec, QString& err) override;
    bool SaveStationSetup(const TStationSetup& rec, QString& log, QString& err) override;
    bool DeleteStationSetup(const QString& station, QString& log, QString& err) override;
    bool LoadSensorSetup(const QString& station, const QString& sensor, QString& err,
                         TSensorSetup& rec) override;
    bool SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err) override;
    bool DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                           QString& err) override;
    bool GetPollGroupList(bool enabledOnly, QStringList& list) override;
    bool LoadPollGroupSetup(const QString& group, TPollGroupSetup& rec, QString& err) override;
    bool SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err) override;
    bool DeletePollGroupSetup(const QString& group, QString& log, QString& err) override;
    bool LoadSensorDecodeSetup(const QString& station, const QString& sensor, QString& err,
                               TSensorDecodeSetup& rec, const QString& topic,
                               int seqNum) override;
    bool SaveSensorDecodeSetup(const TSensorDecodeSetup& rec, const QString& topic,
                               QString& log, QString& err) override;
    bool DeleteSensorDecodeSetup(const QString& station, const QString& sensor, QString& log,
                                 QString& err, int seqNum, const QString& topic) override;
    int GetMaxDecodeSeqNum(const QString& station, const QString& sensor,
                           const QString& topic) override;
    bool GetDecodeTopics(const QString& station, const QString& sensor, QString& err,
                         QStringList& list) override;
    bool GetRecordIdList(const QString& station, QStringList& list, QString& err) override;
    bool GetRecordIdSensors(const QString& station, const QString& recordId, QString& err,
                            QString& sensors) override;
    bool SaveRecordIdSensors(const QString& station, const QString& recordId, QString& log,
                             QString& err, const QString& sensors) override;
    bool DeleteRecordId(const QString& station, const QString& recordId, QString& log,
                        QString& err) override;
    bool GetTemplateStations(int templateFlag, QStringList& list) override;
    bool SetTemplateFlag(const QString& station, int templateFlag) override;
    bool ResetTemplateFlag(const QString& station) override;
    bool DetachTemplate(const QString& station, const QString& templ) override;
    bool ReleaseTemplate(const QString& templ) override;
    bool SaveTemplateStation(const TStationSetup& rec) override;
    bool SaveTemplateSensor(const TSensorSetup& rec) override;
    bool CopyTemplate(const QString& station, const QString& sensor, const QString& templ,
                      QString& err, int extra) override;
    bool GetDecodeSeqNums(const QString& station, const QString& sensor, QString& err,
                          QStringList& list, const QString& topic) override;
    bool ClearDecodeTemplate(const QString& station, const QString& sensor,
                             QString& err) override;
    bool DeleteTopicDecodeLines(const QString& station, const QString& sensor, QString& log,
                                QString& err, const QString& topic) override;
    bool PropagateTemplateSensor(const QString& templ, const QString& sensor, QString& err,
                                 bool overwrite, int mode, QStringList& list) override;
    bool RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                  const QString& sensor, int seqNum, QString& err,
                                  QStringList& list) override;
    bool CheckVersion() override;

    // A "MM/DD/YYYY hh:mm:ss" time tag as a date-time (the wall-clock reading
    // as given, in UTC so that no local hour is skipped); invalid when it does
    // not convert (such a value is refused, never stored at a made-up time).
    static QDateTime TimeTagToDateTime(const QString& timeTag);

protected:
    // The helpers below are shared with the stores built on this one (the
    // procedure stores, storage/procs/); all of them run under Lock().

    // Called before the connection closes (lost, disconnected, reopened):
    // a derived store frees what it prepared on it.
    virtual void ReleaseStatements() {}
    // The last sensor column a template copy takes from the template's row;
    // the columns after it keep their database defaults, except the copy's
    // station and template name. Empty: every column.
    virtual QLatin1String lastTemplateCopyColumn() const { return {}; }

    struct Exec;      // one statement's outcome
    class Tx;         // all-or-nothing scope
    struct LineValue; // one value on its way to a data table

    bool openLocked(QString& err);
    void closeLocked();
    bool ensureOpen();
    void markLost(const QSqlError& error);
    bool direct(const QString& sql);
    QSqlQuery* prepared(const QString& sql);
    bool exec(const QString& sql, const QVariantList& params, QString* why = nullptr,
              int* rows = nullptr);
    bool select(const QString& sql, const QVariantList& params, QList<QVariantList>& rows,
                QString* why = nullptr);
    bool selectOne(const QString& sql, const QVariantList& params, QVariantList& row,
                   QString* why = nullptr);
    bool upsert(const QString& insertSql, const QVariantList& insertParams,
                const QString& updateSql, const QVariantList& updateParams, bool& inserted,
                QString* why);
    bool beginTx();
    bool endTx(bool ok);
    QVariant timeParam(const QDateTime& dt) const;
    QVariant timeParam(QDate date, QTime time) const;
    QVariant stampParam(qint32 secondsTime) const;
    static QDateTime toDateTime(const QVariant& v);
    bool storeValueLocked(const QString& station, const QString& sensor, QString& err,
                          QString& log, bool isText, const QString& value,
                          const QString& timeTag, const QString& dataType);
    // The checks a value passes before its statement. `active` holds the
    // station's enabled sensors, sorted, when the caller read them
    // (nullptr: ask).
    void prepareValue(const QString& station, const QString& dataType, bool isText,
                      const QStringList* active, LineValue& v);
    // Inserts the row of a value, or updates its edited value when the row
    // is there.
    bool writeValueRow(const QString& table, bool isText, const QString& station,
                       const QString& src, const LineValue& v, bool& updated, QString* why);
    // Stores the values of one data line in one transaction; false (nothing
    // kept) when any statement failed.
    bool storeLineLocked(const QString& station, const QString& dataType, bool isText,
                         QList<LineValue>& values);
    bool writeLineRows(const QString& station, const QString& dataType, bool isText,
                       QList<LineValue>& values, bool& lastValuesWritten);
    bool writeLineLastValues(const QString& station, bool isText, const QList<LineValue>& values);
    static QList<int> lastValueRows(const QList<LineValue>& values);
    void lastValuesStatement(const QString& station, bool isText, const QList<LineValue>& values,
                             const QList<int>& rows, QString& sql, QVariantList& params) const;
    // INSERT ... ON CONFLICT is understood (SQLite, PostgreSQL).
    bool hasUpsert() const { return m_dialect != SqlDialect::Odbc; }
    void toBackup(const QString& table, const QString& station, const QString& sensor,
                  const QString& dataType, bool isText, const QString& value,
                  const QString& timeTag, QString& err, QString& log);
    float lookupFloat(const QString& sql, const QVariantList& params, int index);
    // Gives the station the template's copy of a sensor: an earlier copy
    // from the same template is replaced, the station's own sensor of the
    // name (or another template's copy) is left alone. False on a failing
    // statement.
    bool refreshTemplateCopy(const QString& station, const QString& templ, const QString& sensor,
                             QString& why);
    bool copyTemplateSensor(const QString& station, const QString& templ,
                            const QString& sensor, QString& why);
    bool runLine(const QString& station, const QString& dataType, QString& err, QString& log,
                 bool isText, const QString& line, bool qualified);

    QString m_connName;
    QSqlDatabase m_db; // the open connection
    QString m_alias;
    QString m_user;
    QString m_password;
    QString m_appName;
    bool m_open = false;
    SqlDialect m_dialect = SqlDialect::Odbc; // of the open connection
    bool m_lost = false;
    int m_rightDigits = 2;
    int m_retryDelayMs = 1000;
    int m_reconnectBaseMs = 1000;
    int m_reconnectDelayMs = 0;
    QElapsedTimer m_lostSince;
    int m_txDepth = 0;
    bool m_txFailed = false;
    QHash<QString, QSqlQuery*> m_prepared;
    std::unique_ptr<TLOGServer> m_backup;
    // Whether a sensor is active ("STATION\nSENSOR", upper case -> answer):
    // kept while the setup generation stands and this server has not
    // written the sensor table since.
    QHash<QString, bool> m_active;
    quint64 m_activeGeneration = 0;
    void forgetActiveSensors() { m_active.clear(); }
    // The value's row and its last value in one statement (PostgreSQL).
    bool writeValueAndLast(const QString& table, bool isText, const QString& st,
                           const QString& src, const LineValue& v, bool& updated, QString* why);
};

} // namespace qv
