#pragma once
// TLOGServer: the ASCII log back end (store type 3), and the backup log of
// the database servers.
//
// Every stored value becomes one line "MM/DD/YYYY hh:mm:ss,STATION.SENSOR,value"
// ended by "\r\n", appended to a day file named by the group's LogFileName
// under its LogPath (storage/DayFile.h). GOES and RTU quality lines go to day
// files of their own, named by the decoder's and the RTU polling server's
// quality directory and file name.
//
// Durability: each line goes to the file in one unbuffered write before the
// operation answers, so a crash of the process never loses an acknowledged
// line. A line torn by a crash of the machine is ended before the next line
// is appended, so it never swallows the next value.
//
// Station naming (the group's StationNaming: 1 before, 2 after, 3 both) puts
// the station of the value into the file name part ("/srv/log/ST120050301.log",
// "/srv/log/20050301ST1.log"), and each station then has its own files: a
// value of another station switches the file.
//
// The purge deletes the files of LogPath whose names follow LogFileName and
// whose date is more than DataLimit days before today. Names are taken in
// sorted order; a name that carries no date is skipped (it does not end the
// purge) and the purge answers true.
//
// A GOES quality line is filed by its time tag (the current time when the tag
// does not read); an RTU quality line by its time tag, else by the exchange
// time that opens the line, else the current time.
//
// One server runs one operation at a time; it does not take the base Lock
// (as a backup log it runs under the database server's lock).

#include "storage/DayFile.h"
#include "storage/GenServer.h"

#include <QFile>

#include <memory>

namespace qv {

class TLOGServer : public TGenServer {
public:
    explicit TLOGServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    ~TLOGServer() override;

    // The decoder and RTU polling server setups whose quality directory and
    // file name name the quality day files. When not given before Initialize,
    // they are read from the setup server, or take their defaults.
    void SetQualitySetups(const TDecoderSetup& decoder, const TRTUServerSetup& rtu);
    // Besides the look-up cache: when the quality setups came from the setup
    // server, a changed decoder or RTU polling server setup (or a reloaded
    // setup) is read again and the quality files follow it. Like every other
    // operation of this server, call it when no other operation runs.
    void OnSetupEvent(const SetupEvent& event) override;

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
    bool ReadStoreData(const QString& name, const QString& selection, QString& text1,
                       QString& text2, StoreDataBuffer& data) override;
    bool WriteStoreData(const QString& name, const QString& selection, QString& text1,
                        QString& text2, StoreDataBuffer& data) override;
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

    const QString& LastLine() const { return m_lastLine; }
    // Value lines written since the server was built.
    qint64 LinesWritten() const { return m_linesWritten; }
    const QString& LogExtension() const { return m_logExtension; }
    // The file each stream writes to now (empty while it is closed).
    QString DataLogPath() const;
    QString GoesQualityPath() const;
    QString RtuQualityPath() const;

private:
    struct LogFile {
        TDayFile day;
        QFile file;
        QString path;    // the open file's path
        QString station; // the station its name carries (station naming)
    };

    bool openFor(LogFile& lf, qint32 t, const QString& station, int naming);
    static bool writeLine(LogFile& lf, const QString& line);
    static bool closeFile(LogFile& lf);
    QString storePath(const QString& name) const;
    void loadQualitySetups();

    bool m_connected = false;
    QString m_logExtension;
    std::unique_ptr<LogFile> m_data, m_goes, m_rtu;
    QString m_lastLine;
    qint64 m_linesWritten = 0;
    bool m_haveQualitySetups = false;
    bool m_qualityFromServer = false;
    void buildQualityDayFiles();
    TDecoderSetup m_decoder;
    TRTUServerSetup m_rtuSetup;
};

// Puts `station` into the file name part of `path` as StationNaming asks
// (0 none, 1 before the name, 2 before the extension, 3 both).
QString ApplyStationNaming(const QString& path, const QString& station, int naming);

// Builds, initialises and connects the backup log of a database server on
// the server's own group. When it does not connect, its error goes into
// `err` after a line break and the result is null (no backup log).
std::unique_ptr<TLOGServer> ConnectBackupLog(const TDataStoreGroupSetup& group,
                                             IQVSetupCom* setup, const QString& appName,
                                             QString& err);

// Hands a value that a database server could not store to its backup log:
// the log line's value is "timeTag,station.sensor,value", and Err gets, after
// a line break, either "Unable to write data to TABLE. Writing data to backup
// log file: ..." or "Error 618: ...". `backup` may be null (no backup log).
// Returns whether the value reached the log.
bool WriteToBackupLog(TLOGServer* backup, const QString& table, const QString& station,
                      const QString& sensor, const QString& dataType, bool isText,
                      const QString& value, const QString& timeTag, QString& err, QString& log);

} // namespace qv
