#pragma once
// TGenServer: the common interface of every data storage back end.
//
// One server is built for one data store group (TDataStoreGroupSetup). The
// 83 operations below keep one fixed order (their slot numbers are in the
// comments); every back end derives from TGenServer and overrides what its
// medium supports. The base behaviour of each operation is the "nothing to
// do" answer: true, 1, 0 or an emptied out-parameter.
//
// Shared behaviour lives here:
//   - DataTypeLetter: the one-letter source code of a data source name;
//   - ShouldStore: whether a value is stored at all (selection lists, the
//     sensor's enable flag, round-off time and storage interval);
//   - the look-ups of sensor and station settings in the setup server,
//     cached per key path. The owner calls OnSetupEvent() for every event of
//     the setup server; SetupReloaded, SetupReplaced and SetupChanged empty
//     the cache (RefreshSetup() does the same on demand);
//   - Lock: a re-entrant lock for the back ends that share query objects
//     between threads (the relational family). File back ends do not take it.
//
// Err and Log are out texts: Err receives error text for the operator, Log a
// report of what was done. Several messages in one text are separated by
// "\r\n" (AppendLine).

#include "setup/Records.h"
#include "setup/SetupServer.h"
#include "util/QVEncrypt.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The record ReadStoreData and WriteStoreData exchange with their caller.
struct StoreDataBuffer {
    QByteArray Text;       // receives the read text or raw records; holds the text to write
    qint64 Length = 0;     // bytes placed in Text by a binary read
    bool Binary = false;   // raw records instead of text
    bool Bare = false;     // no heading line and no time column / values only
    bool Continued = false; // text read in portions: first line holds the time to go on from
    bool SkipEmpty = false; // leave out rows in which every value is missing
    // Bytes the caller takes in Text; 0 = no limit of the caller's own. A
    // read never places more than this in Text.
    qint64 Capacity = 0;
};

// How ShouldStore classes a data source.
enum class DataClass { Realtime, Timetagged, Neither };

class TGenServer {
public:
    // 3: Create. `setup` answers the setting look-ups; it may be null (every
    // look-up then gives its default) and must outlive the server.
    explicit TGenServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    virtual ~TGenServer();

    TGenServer(const TGenServer&) = delete;
    TGenServer& operator=(const TGenServer&) = delete;

    // ---- The operations, in slot order --------------------------------------
    virtual bool IsConnected();                                            // 0
    virtual void SetOutputName(const QString& name);                       // 1
    virtual void SetPaused(bool paused) final;                             // 2
    // 3 is the constructor.
    virtual void Initialize();                                             // 4
    virtual bool Connect(const QString& appName, QString& err);            // 5
    virtual bool ShouldStore(const QString& dataType, const QString& station,
                             const QString& sensor, QString& timeTag) final; // 6
    // 1 created or nothing to create, 2 failed or not supported, 3 exists.
    virtual int CreateStore(const QString& name, const QString& header, bool withHeader); // 7
    virtual bool Reconnect(QString& err);                                  // 8
    virtual bool Disconnect();                                             // 9
    virtual bool DeleteStore(const QString& name, int option);             // 10
    virtual bool StoreExists(const QString& name);                         // 11
    virtual bool ReadValue(const QString& station, const QString& sensor, QString& err,
                           QString& log, QString& valueText, bool isText,
                           const QString& timeTag, const QString& extra); // 12
    virtual bool StoreValue(const QString& station, const QString& sensor, QString& err,
                            QString& log, bool isText, const QString& value,
                            const QString& timeTag, const QString& dataType); // 13
    virtual bool StoreAlarmFlag(const QString& station, const QString& sensor, QString& err,
                                QString& log, bool isText, const QString& value,
                                const QString& timeTag, const QString& dataType); // 14
    virtual bool StoreGoesQuality(const QString& station, const QString& dataType, QString& err,
                                  QString& log, const QString& qualityLine,
                                  const QString& timeTag); // 15
    virtual bool StoreRtuQuality(const QString& station, QString& err, QString& log,
                                 const QString& qualityLine, const QString& timeTag); // 16
    virtual bool StoreBatteryVoltage(const QString& station, const QString& dataType,
                                     QString& err, QString& log, const QString& voltage,
                                     const QString& timeTag); // 17
    virtual bool Reserved(int a, int b, const QString& c, const QString& d); // 18
    virtual bool UpdateLastUpdate(const QString& station, qint32 time, QString& err,
                                  QString& log); // 19
    virtual bool UpdateLastValue(const QString& station, const QString& sensor, bool isText,
                                 const QString& value, const QString& timeTag); // 20
    virtual bool UpdateLastPoll(const QString& station, qint32 time, QString& err,
                                QString& log); // 21
    virtual bool StoreRoute(const QString& station, const QString& timeTag, QString& err,
                            QString& log, const QString& route); // 22
    virtual bool StoreLogMessage(const QString& appName, qint32 time, QString& err, QString& log,
                                 const QString& message); // 23
    virtual bool GetStoreList(bool enabledOnly, QStringList& list);       // 24
    virtual bool GetSensorList(const QString& name, bool enabledOnly, QStringList& list); // 25
    virtual bool ReadStoreData(const QString& name, const QString& selection, QString& text1,
                               QString& text2, StoreDataBuffer& data); // 26
    virtual bool WriteStoreData(const QString& name, const QString& selection, QString& text1,
                                QString& text2, StoreDataBuffer& data); // 27
    virtual bool ArchiveStoreStart(const QString& name, const QString& dateText); // 28
    virtual bool MoveStoreStart(const QString& name, const QString& dateText);    // 29
    virtual void GetSensorInfoList(const QString& name, QStringList& list, QString& text); // 30
    virtual bool GetStoreInfo(const QString& name, bool shortForm, QString& text); // 31
    virtual bool SaveStoreLayout(const QString& name, const QString& layout);     // 32
    virtual int GetRightDigits(const QString& station, const QString& sensor) final; // 33
    virtual bool IsStationEnabled(const QString& station) final;                      // 34
    virtual bool IsSensorEnabled(const QString& station, const QString& sensor) final; // 35
    virtual void GetDataTable(const QString& station, const QString& sensor, QString& table,
                              bool isText); // 36
    virtual bool StoreCurrentValue(const QString& stationSensor, const QString& dataType,
                                   QString& err, QString& log, bool isText,
                                   const QString& value); // 37
    virtual bool StoreDataLine(const QString& station, const QString& dataType, QString& err,
                               QString& log, bool isText, const QString& line); // 38
    virtual bool StoreQualifiedLine(const QString& station, const QString& dataType,
                                    QString& err, QString& log, bool isText, bool realtime,
                                    const QString& line); // 39
    virtual bool PurgeOldData(QString& log, QString& err);                // 40
    virtual void GetRatingTable(const QString& station, const QString& sensor,
                                QString& table);                          // 41
    virtual float GetShift(const QString& station, const QString& sensor);  // 42
    virtual float GetOffset(const QString& station, const QString& sensor); // 43
    virtual float GetElevation(const QString& station);                     // 44
    virtual float GetStationCoefficient(const QString& station, int index); // 45
    virtual float GetSensorCoefficient(const QString& station, const QString& sensor,
                                       int index);                          // 46
    virtual float GetStationNumber(const QString& station, int index);      // 47
    virtual float GetSensorNumber(const QString& station, const QString& sensor, int index); // 48
    virtual bool IsSensorActive(const QString& station, const QString& sensor, QString& err); // 49
    virtual bool LoadStationSetup(const QString& station, TStationSetup& rec, QString& err); // 50
    virtual bool SaveStationSetup(const TStationSetup& rec, QString& log, QString& err); // 51
    virtual bool DeleteStationSetup(const QString& station, QString& log, QString& err); // 52
    virtual bool LoadSensorSetup(const QString& station, const QString& sensor, QString& err,
                                 TSensorSetup& rec); // 53
    virtual bool SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err); // 54
    virtual bool DeleteSensorSetup(const QString& station, const QString& sensor, QString& log,
                                   QString& err); // 55
    virtual bool GetPollGroupList(bool enabledOnly, QStringList& list); // 56
    virtual bool LoadPollGroupSetup(const QString& group, TPollGroupSetup& rec,
                                    QString& err); // 57
    virtual bool SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err); // 58
    virtual bool DeletePollGroupSetup(const QString& group, QString& log, QString& err); // 59
    virtual bool LoadSensorDecodeSetup(const QString& station, const QString& sensor,
                                       QString& err, TSensorDecodeSetup& rec,
                                       const QString& topic, int seqNum); // 60
    virtual bool SaveSensorDecodeSetup(const TSensorDecodeSetup& rec, const QString& topic,
                                       QString& log, QString& err); // 61
    virtual bool DeleteSensorDecodeSetup(const QString& station, const QString& sensor,
                                         QString& log, QString& err, int seqNum,
                                         const QString& topic); // 62
    virtual int GetMaxDecodeSeqNum(const QString& station, const QString& sensor,
                                   const QString& topic); // 63
    virtual bool GetDecodeTopics(const QString& station, const QString& sensor, QString& err,
                                 QStringList& list); // 64
    virtual bool GetRecordIdList(const QString& station, QStringList& list, QString& err); // 65
    virtual bool GetRecordIdSensors(const QString& station, const QString& recordId,
                                    QString& err, QString& sensors); // 66
    virtual bool SaveRecordIdSensors(const QString& station, const QString& recordId,
                                     QString& log, QString& err, const QString& sensors); // 67
    virtual bool DeleteRecordId(const QString& station, const QString& recordId, QString& log,
                                QString& err); // 68
    virtual bool GetTemplateStations(int templateFlag, QStringList& list); // 69
    virtual bool SetTemplateFlag(const QString& station, int templateFlag); // 70
    virtual bool ResetTemplateFlag(const QString& station);                 // 71
    virtual bool DetachTemplate(const QString& station, const QString& templ); // 72
    virtual bool ReleaseTemplate(const QString& templ);                      // 73
    virtual bool SaveTemplateStation(const TStationSetup& rec);              // 74
    virtual bool SaveTemplateSensor(const TSensorSetup& rec);                // 75
    virtual bool CopyTemplate(const QString& station, const QString& sensor,
                              const QString& templ, QString& err, int extra); // 76
    virtual bool GetDecodeSeqNums(const QString& station, const QString& sensor, QString& err,
                                  QStringList& list, const QString& topic); // 77
    virtual bool ClearDecodeTemplate(const QString& station, const QString& sensor,
                                     QString& err); // 78
    virtual bool DeleteTopicDecodeLines(const QString& station, const QString& sensor,
                                        QString& log, QString& err, const QString& topic); // 79
    virtual bool PropagateTemplateSensor(const QString& templ, const QString& sensor,
                                         QString& err, bool overwrite, int mode,
                                         QStringList& list); // 80
    virtual bool RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                          const QString& sensor, int seqNum, QString& err,
                                          QStringList& list); // 81
    virtual bool CheckVersion();                                             // 82

    // ---- Non-virtual operations ---------------------------------------------
    // The one-letter source code of a data source name ("?" when unknown).
    static QString DataTypeLetter(const QString& dataType);
    static DataClass ClassifyDataType(const QString& dataType);
    // Rounds a "%j" time tag to a multiple of `seconds`: a positive count
    // rounds down, a negative one rounds up (an exact multiple stays). A zero
    // count or a time tag that does not read leaves the text as it was.
    static void RoundTimeTag(qint32 seconds, QString& timeTag);
    // Appends `line` to `text`, after "\r\n" when `text` is not empty.
    static void AppendLine(QString& text, const QString& line);

    // ---- Setup server events and look-ups ----------------------------------
    // Call for every event of the setup server: a reload, a replaced setup or
    // a changed setup empties the look-up cache.
    // Back ends that keep more of the setup extend it.
    virtual void OnSetupEvent(const SetupEvent& event);
    // Empties the look-up cache.
    void RefreshSetup();
    // The setup server's answer for `keyPath` ("ERROR" when it has none or
    // cannot be asked), cached.
    QString LookupValue(const QString& keyPath) { return LookupValue(keyPath, nullptr); }
    // The same; `failed` tells whether the setup server could not be asked.
    QString LookupValue(const QString& keyPath, bool* failed);
    IQVSetupCom* SetupServer() const { return m_setup; }

    // ---- State --------------------------------------------------------------
    bool Paused() const { return m_paused; }
    const TDataStoreGroupSetup& Group() const { return m_group; }
    const QString& RealtimeList() const { return m_realtimeList; }
    const QString& TimetagList() const { return m_timetagList; }
    // Re-entrant lock of the relational family.
    QRecursiveMutex& Lock() { return m_lock; }
    const TEncrypt& Cipher() const { return m_cipher; }

protected:
    // Copies the group's selection lists (the back ends do this in Connect).
    void TakeSelectionLists();
    // Counts the setup changes this server heard of (RefreshSetup calls): a
    // back end's own cache of setup answers is good while the count stands.
    quint64 setupGeneration();
    // Reads a sensor setting, "ERROR" counting as missing (empty optional).
    std::optional<QString> SensorSetting(const QString& station, const QString& sensor,
                                         const char* name);

    TDataStoreGroupSetup m_group;
    QString m_realtimeList;
    QString m_timetagList;

private:
    bool m_paused = false;
    IQVSetupCom* m_setup = nullptr;
    TEncrypt m_cipher;
    QRecursiveMutex m_lock;

    // What ShouldStore needs of one sensor, read once.
    struct StoreRule {
        bool enabled = false;
        std::optional<qint32> roundOff;
        std::optional<qint32> interval;
    };
    StoreRule storeRule(const QString& station, const QString& sensor);

    // The calls into the setup server are serialised by m_callMutex; the
    // caches by m_cacheMutex, which is never held during a call, so an event
    // delivered while a call is under way can still empty them. An answer
    // that arrives after the caches were emptied is not kept.
    QMutex m_callMutex;
    QMutex m_cacheMutex;
    quint64 m_generation = 0;              // counts RefreshSetup calls
    QHash<QString, QString> m_cache;       // key path (lower case) -> answer
    QHash<QString, StoreRule> m_ruleCache; // "station:sensor" (lower case) -> rule
};

} // namespace qv
