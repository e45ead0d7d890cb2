#pragma once
// TExcelServer: the workbook store (store type 5, "EXCEL files").
//
// Values become rows of the first worksheet of .xlsx workbooks, one workbook
// per period of the group's LogFileName pattern under LogPath (the file
// takes that name whatever its extension: "20050301.xls" is an .xlsx
// package). A header row ("DATE_TIME", then "ST.SENSOR" of each item) is
// written when the station differs from the last one; then the value row.
// GOES and RTU quality lines go into workbooks of their own, named by the
// decoder and RTU polling server setups' quality directory and file, one
// row of fields per line; a quality workbook is opened, written and closed
// for each record.
//
// Every row is in the file when its operation answers true: each value
// appends its rows and saves (TXlsxWorkbook keeps that cheap). A value whose
// rows cannot be written answers false and is not written later. Station
// naming puts the station into the workbook's file name part, and each
// station gets workbooks of its own, also after a period change.
//
// Like the other file stores it takes no lock; one operation at a time.

#include "storage/DayFile.h"
#include "storage/GenServer.h"
#include "storage/XlsxWorkbook.h"

#include <memory>

namespace qv {

class TExcelServer : public TGenServer {
public:
    explicit TExcelServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup = nullptr);
    ~TExcelServer() override;

    // The setups that name the quality workbooks; read from the setup
    // server when not given before Initialize.
    void SetQualitySetups(const TDecoderSetup& decoder, const TRTUServerSetup& rtu);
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
    bool StoreAlarmFlag(const QString& station, const QString& sensor, QString& err,
                        QString& log, bool isText, const QString& value, const QString& timeTag,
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
    const QString& LastStation() const { return m_lastStation; }
    // The values workbook open now (empty while it is closed).
    QString DataBookPath() const;
    // Bytes written to disk by the values workbook slot.
    qint64 BytesWritten() const;

private:
    struct Book;
    bool openBook(Book& b, qint32 t, const QString& station, int naming, QString& notice);
    bool storeQuality(Book& b, const QString& station, const QString& who, QString& err,
                      QString& log, const QString& line, const QString& timeTag, bool goes);
    QString storePath(const QString& name) const;
    void buildQualityDays();

    bool m_connected = false;
    QString m_logExtension;
    std::unique_ptr<Book> m_data, m_goes, m_rtu;
    QString m_lastStation;
    TDecoderSetup m_decoder;
    TRTUServerSetup m_rtuSetup;
    bool m_haveQualitySetups = false;
    bool m_qualityFromServer = false;
};

} // namespace qv
