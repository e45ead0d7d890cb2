#pragma once
// TFileServer: the binary data file back end (store type 1, "LOGBIN2 Binary
// files"). Each store is one binary data file (storage/DataFile.h) holding a
// fixed list of sensors; the server keeps the files of its group open and
// finds a sensor's file through one look-up in its store map.
//
// Store names and paths. A store name becomes a file path by the path rule:
// a name without "/" is put under the directory ("DIR/NAME"); a file name
// (the part after the last "/") without a point gets ".DAT". Connect uses the
// group's BinaryPath as the directory, every other operation the binary data
// directory of the general setup (SetBinaryDirectory, else the setup
// server's, else none). Only the file name is looked at for the point: a
// directory "/srv/qv.data/" still gives "/srv/qv.data/RIVER.DAT".
//
// Store map. Keys are file paths (one entry per open file, owning its
// TDataFile) and full sensor names "STATION.SENSOR" (one entry per sensor),
// compared without regard to ASCII case. A sensor whose full name another
// open file already holds stays with that file; the later one is reported in
// Notices() and every other sensor of the later file is registered.
//
// Times. Time tags and dates are date-times ("MM/DD/YYYY hh:mm:ss"), NOW or
// a word of the relative-date table, each with an optional offset
// ("TODAY-0/7/0"). Anything else is refused: an unknown word would quietly
// mean "this hour".
//
// Quality day files. GOES quality lines go to the day file named by the
// decoder setup's quality directory and file name, RTU quality lines to the
// one of the RTU polling server setup. The line's time tag chooses the day
// file (for an RTU line whose tag does not read, the exchange time that
// opens the line; then the current time). The first placeholder of the GOES
// messages is the platform address, the seventh field of the quality line
// (the station when the line has none), as the ASCII log store writes it.
//
// Range reads and writes (ReadStoreData, WriteStoreData):
//   - binary read, selection "START,END": raw records after a 4-byte time tag
//     (0 when the range is complete, else the tag to continue from), at most
//     4096 bytes of records per call;
//   - text read, selection "START,END[,STEP[,SENSOR...]]": CRLF lines, at most
//     4096 bytes per call when Continued (the first line then holds the time
//     to continue from, "00/00/0000 00:00:00" when done), 60000 otherwise. A
//     row that does not fit is not begun (one row always is, so a read always
//     moves on). STEP is seconds ("00:30:00") or a relative step ("0/1/0");
//     a step that does not move forward is refused;
//   - spreadsheet read, selection "START,END[,STEP[,SENSOR...]]>APP|TOPIC!RrowCcol":
//     an .xlsx workbook named TOPIC in the binary data directory;
//   - binary write, selection "START": comma-separated values written as
//     consecutive slots (at most 1024 per call);
//   - text write: a heading line and rows "DATE TIME,v1,v2,...", or with Bare
//     the selection "START,STEP[,SENSOR...]" and rows of values. One record
//     write per row.
//
// Calls on one server are serialised: an operation never runs while another
// one of the same server is under way. No operation processes UI events.

#include "storage/DataFile.h"
#include "storage/DayFile.h"
#include "storage/GenServer.h"

#include <QFile>
#include <QRecursiveMutex>

#include <map>
#include <memory>

namespace qv {

// One entry of the store map.
struct TFileRec {
    QString Key;          // the file's path, or a sensor's full name
    QString Path;         // path of the data file that holds the key
    int Index = 0;        // sensor index in that file (0 for a file entry)
    int Digits = 0;       // the sensor's RightDigits (0 for a file entry)
    std::unique_ptr<TDataFile> DataFile; // the open file (file entries only)
    TDataFile* File = nullptr;           // the file, for file and sensor entries
};

// The desktop's working record of one data file, as the long store
// description and the sensor list give it.
struct TDataFileRec {
    QString Path;
    QString Description; // the title, without its quotes
    QString StartDate;   // "MM/DD/YYYY"
    QString EndDate;     // "MM/DD/YYYY hh:mm:ss", just after the last record
    QString BaseTime;    // the time offset "hh:mm:ss"
    QString Interval;    // "hh:mm:ss"
    bool EndOfInterval = false;
    int SensorCount = 0;
    QStringList Sensors; // full names in file order
    QString Name;        // the file name without folder and extension
};

// Reads the long description of `text` ("\"TITLE\",START,END,OFFSET,INTERVAL,FLAG,COUNT")
// into `rec`. A title may hold commas. False when the text does not read.
bool ParseDataFileInfo(const QString& text, TDataFileRec& rec);
// Fills `rec` for the open store `name` of `server`; false when it is not open.
bool LoadDataFileRec(TGenServer& server, const QString& name, TDataFileRec& rec);

// The path rule: `name` under `dir` unless it holds a "/"; ".DAT" appended
// when the file name holds no point.
QString DataFilePath(const QString& name, const QString& dir);

// A date or time tag: a date-time, NOW or a word of the relative-date table,
// each with an optional offset, resolved against `reference` (0 = now).
// nullopt for anything else, and for an empty text.
std::optional<qint32> StrictQueryDate(const QString& text, qint32 reference = 0);

class TFileServer : public TGenServer {
public:
    explicit TFileServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    ~TFileServer() override;

    // The binary data directory that store names are put under. When not set,
    // the general setup of the setup server names it.
    void SetBinaryDirectory(const QString& dir);
    QString BinaryDirectory();
    // The decoder and RTU polling server setups that name the quality day
    // files. When not given, they are read from the setup server, or take
    // their defaults.
    void SetQualitySetups(const TDecoderSetup& decoder, const TRTUServerSetup& rtu);
    // Besides the look-up cache: setups read from the setup server are read
    // again when it reports them changed (the quality files and the binary
    // data directory follow).
    void OnSetupEvent(const SetupEvent& event) override;

    // The precise reason of the last refusal or failure (an operation whose
    // answer carries no Err: CreateStore, DeleteStore, SaveStoreLayout, the
    // start moves), empty when the last one went well.
    QString LastError() const;
    // What registration left out: sensors whose full name another open file
    // already holds, files that could not be opened at Connect.
    QStringList Notices() const;
    // The path of the last workbook a spreadsheet read wrote.
    QString LastWorkbook() const;
    // The open file of a store (null when the store is not open).
    TDataFile* StoreFile(const QString& name);

    bool IsConnected() override;
    void Initialize() override;
    bool Connect(const QString& appName, QString& err) override;
    int CreateStore(const QString& name, const QString& header, bool withHeader) override;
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
    bool UpdateLastUpdate(const QString& station, qint32 time, QString& err,
                          QString& log) override;
    bool UpdateLastPoll(const QString& station, qint32 time, QString& err, QString& log) override;
    bool GetStoreList(bool enabledOnly, QStringList& list) override;
    bool GetSensorList(const QString& name, bool enabledOnly, QStringList& list) override;
    bool ReadStoreData(const QString& name, const QString& selection, QString& err,
                       QString& log, StoreDataBuffer& data) override;
    bool WriteStoreData(const QString& name, const QString& selection, QString& err,
                        QString& log, StoreDataBuffer& data) override;
    bool ArchiveStoreStart(const QString& name, const QString& dateText) override;
    bool MoveStoreStart(const QString& name, const QString& dateText) override;
    void GetSensorInfoList(const QString& name, QStringList& list, QString& text) override;
    bool GetStoreInfo(const QString& name, bool shortForm, QString& text) override;
    bool SaveStoreLayout(const QString& name, const QString& layout) override;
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

    // The quality file each stream writes to now (empty while it is closed).
    QString GoesQualityPath() const;
    QString RtuQualityPath() const;

private:
    struct QualityFile {
        TDayFile day;
        QFile file;
        QString path;
    };
    struct ReadPlan;

    static QString fold(const QString& key);
    TFileRec* find(const QString& key);
    bool registerFile(std::unique_ptr<TDataFile> file);
    void unregister(const QString& path);
    bool openAll(const QString& dir);
    void disconnectAll(bool* ok);
    QString storePath(const QString& name);
    bool writeValue(TFileRec& entry, const QString& name, qint32 r, float value, QString& err,
                    QString& log);
    bool storeLine(const QString& station, bool qualified, const QString& kind,
                   QString& err, QString& log, const QString& line);
    bool readBinary(TDataFile& f, const QString& selection, QString& err, QString& log,
                    StoreDataBuffer& data);
    bool parseReadSelection(TDataFile& f, const QString& range, ReadPlan& plan, QString& why);
    bool readText(TDataFile& f, const ReadPlan& plan, QString& err, QString& log,
                  StoreDataBuffer& data);
    bool readSpreadsheet(TDataFile& f, const ReadPlan& plan, const QString& target,
                         QString& err, QString& log, const StoreDataBuffer& data);
    bool writeBinary(TDataFile& f, const QString& selection, QString& err, QString& log,
                     const StoreDataBuffer& data);
    bool writeText(TDataFile& f, const QString& selection, QString& err, QString& log,
                   const StoreDataBuffer& data);
    bool openQuality(QualityFile& q, qint32 t);
    static bool writeQuality(QualityFile& q, const QString& line);
    static void closeQuality(QualityFile& q);
    void loadSetups();
    void buildQualityFiles();
    void fail(const QString& why) const { m_lastError = why; }

    mutable QRecursiveMutex m_serial;
    std::map<QString, TFileRec> m_map; // folded key -> entry
    bool m_connected = false;
    QString m_binaryDir;
    bool m_haveBinaryDir = false;
    bool m_haveQualitySetups = false;
    bool m_qualityFromServer = false;
    bool m_binaryDirFromServer = false;
    TDecoderSetup m_decoder;
    TRTUServerSetup m_rtuSetup;
    std::unique_ptr<QualityFile> m_goes, m_rtu;
    mutable QString m_lastError;
    QStringList m_notices;
    QString m_lastWorkbook;
};

} // namespace qv
