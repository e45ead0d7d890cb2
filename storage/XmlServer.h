#pragma once
// TXMLServer: the XML document store (store type 6, "XML files").
//
// Each value is one "DATA" element of a "QV_DATA" document, one document per
// period of the group's LogFileName pattern under LogPath; GOES quality
// records go into "QV_GOESQC" documents named by the decoder setup's
// quality directory and file (with the extension ".XML"). There is no RTU
// quality document.
//
// Documents are written by TXmlRecordFile: records are saved every 22nd
// record and when a document closes, always appended where the closing root
// tag stood, and a journal beside each document keeps every acknowledged
// record until it is saved, so a crash loses nothing that was answered true.
// Station naming puts the station into the file name part of DataDoc, and
// each station gets documents of its own, also after a period change.
//
// Like the other file stores it takes no lock; one operation at a time.

#include "storage/DayFile.h"
#include "storage/GenServer.h"
#include "storage/XmlRecordFile.h"

#include <memory>

namespace qv {

class TXMLServer : public TGenServer {
public:
    explicit TXMLServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    ~TXMLServer() override;

    // The decoder setup that names the quality documents; read from the
    // setup server when not given before Initialize. It is kept as a copy:
    // the document's ".XML" name never reaches the shared record.
    void SetQualitySetup(const TDecoderSetup& decoder);
    void OnSetupEvent(const SetupEvent& event) override;

    bool IsConnected() override;
    void SetOutputName(const QString& name) override;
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

    const QString& LogExtension() const { return m_logExtension; }
    // The document each stream writes to now (empty while it is closed).
    QString DataDocPath() const;
    QString GoesDocPath() const;
    // Bytes written to disk for the values documents (with their journals).
    qint64 BytesWritten() const;
    // Records of the open documents not saved yet.
    int DataPending() const;
    // Records saved between two document saves: the 22nd record saves.
    static constexpr int SaveEvery = 22;

private:
    struct Doc;
    bool openDoc(Doc& d, qint32 t, const QString& station, int naming, QString& notice);
    bool closeDoc(Doc& d, QString* notice = nullptr);
    bool addRecord(Doc& d, const QStringList& values, QString& notice);
    QString storePath(const QString& name) const;
    void buildGoesDay();

    bool m_connected = false;
    QString m_logExtension;
    std::unique_ptr<Doc> m_data, m_goes;
    TDecoderSetup m_decoder;
    bool m_haveDecoder = false;
    bool m_decoderFromServer = false;
};

} // namespace qv
