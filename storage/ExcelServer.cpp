/*
 * Writes station values and GOES and RTU quality lines as rows of .xlsx workbooks chosen by time
 * period, through three Book slots that each pair a TDayFile, which names the workbook for a given
 * time, with a TXlsxWorkbook. StoreValue, and the entry points that split lines into items and
 * call it, write into the data slot; that workbook stays open until its period or its station
 * changes. storeQuality instead opens, writes and closes the matching quality slot for each
 * record. Initialize sets the log extension, builds the data day file and loads the quality setups
 * when none were given. Setup events rebuild the quality day files only when those setups came
 * from the setup server.
 */
#include "storage/ExcelServer.h"

#include "storage/FileStoreCommon.h"
#include "storage/LogServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

// One workbook slot. The day file names the workbook for a time, and wb is the open workbook.
struct TExcelServer::Book {
    TDayFile day;
    TXlsxWorkbook wb;
    // Compared with the incoming station in StoreValue, so that a different station closes the
    // workbook while station naming is on.
    QString station; // the station its name carries (station naming)
};

// Three independent slots: values, GOES quality and RTU quality.
TExcelServer::TExcelServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : TGenServer(group, setup), m_data(std::make_unique<Book>()),
      m_goes(std::make_unique<Book>()), m_rtu(std::make_unique<Book>()) {}

// Only the values workbook is closed here. The quality slots are already closed after each record.
TExcelServer::~TExcelServer() { Disconnect(); }

// Clearing m_qualityFromServer keeps OnSetupEvent from overwriting these explicit setups with the
// setup server's.
void TExcelServer::SetQualitySetups(const TDecoderSetup& decoder, const TRTUServerSetup& rtu) {
    m_decoder = decoder;
    m_rtuSetup = rtu;
    m_haveQualitySetups = true;
    m_qualityFromServer = false;
}

void TExcelServer::OnSetupEvent(const SetupEvent& event) {
    TGenServer::OnSetupEvent(event);
    // Quality setups given through SetQualitySetups are never reloaded by events.
    if (!m_qualityFromServer)
        return;
    switch (SetupEventId(event.dispId)) {
    case SetupEventId::SetupReloaded:
    case SetupEventId::SetupReplaced:
    case SetupEventId::DecoderChanged:
    case SetupEventId::RtuChanged:
        // Reload first, then rebuild, because buildQualityDays reads m_decoder and m_rtuSetup.
        LoadQualitySetups(SetupServer(), m_decoder, m_rtuSetup);
        buildQualityDays();
        break;
    default:
        break;
    }
}

// Closing before replacing the day files keeps a workbook from being left open under a name that
// no longer matches the setup. The pattern is QualityPath + QualityFile, rooted at QualityPath.
void TExcelServer::buildQualityDays() {
    m_goes->wb.Close();
    m_rtu->wb.Close();
    m_goes->day = TDayFile(m_decoder.QualityPath + m_decoder.QualityFile, m_logExtension,
                           m_decoder.QualityPath);
    m_rtu->day = TDayFile(m_rtuSetup.QualityPath + m_rtuSetup.QualityFile, m_logExtension,
                          m_rtuSetup.QualityPath);
}

bool TExcelServer::IsConnected() { return m_connected; }

void TExcelServer::SetOutputName(const QString& name) { m_logExtension = name; }

void TExcelServer::Initialize() {
    Disconnect();
    TGenServer::Initialize();
    // The extension is taken from the pattern and also serves as the purge filter in PurgeOldData.
    m_logExtension = PatternExtension(m_group.LogFileName);
    m_data->day = TDayFile(m_group.LogFileName, m_logExtension, m_group.LogPath);
    // Loads from the setup server only once. After that, setup events keep these setups current.
    if (!m_haveQualitySetups) {
        LoadQualitySetups(SetupServer(), m_decoder, m_rtuSetup);
        m_haveQualitySetups = true;
        m_qualityFromServer = true;
    }
    buildQualityDays();
}

// Never fails: err is cleared and the store is marked connected.
bool TExcelServer::Connect(const QString&, QString& err) {
    TakeSelectionLists();
    err.clear();
    m_connected = true;
    return true;
}

int TExcelServer::CreateStore(const QString&, const QString&, bool) { return 1; }

bool TExcelServer::Disconnect() {
    // Every row is saved as it is written: closing has nothing left to
    // write, and the rows of a value that failed are not written now.
    m_data->wb.Close();
    // Clearing the station makes the next StoreValue reopen by the new station, not compare
    // against a stale one.
    m_data->station.clear();
    return true;
}

// Names that already hold a '/' or that have no LogPath pass unchanged. Otherwise they are joined,
// e.g. LogPath "logs" and name "a.xls" give "logs/a.xls".
QString TExcelServer::storePath(const QString& name) const {
    if (name.contains(u'/') || m_group.LogPath.isEmpty())
        return name;
    QString dir = m_group.LogPath;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + name;
}

bool TExcelServer::StoreExists(const QString& name) { return QFileInfo(storePath(name)).isFile(); }

// A missing file counts as deleted. Disconnect always closes the values workbook first, even when
// the name is another file.
bool TExcelServer::DeleteStore(const QString& name, int) {
    if (!StoreExists(name) || !Disconnect())
        return true;
    return QFile::remove(storePath(name));
}

// Answers true with err and log cleared, without reading anything.
bool TExcelServer::ReadValue(const QString&, const QString&, QString& err, QString& log,
                             QString&, bool, const QString&, const QString&) {
    err.clear();
    log.clear();
    return true;
}

bool TExcelServer::StoreAlarmFlag(const QString&, const QString&, QString& err, QString& log,
                                  bool, const QString&, const QString&, const QString&) {
    err.clear();
    log.clear();
    return true;
}

// The day file is moved to time t before its name is taken. With naming 0 the station is left out
// of the path but still recorded.
bool TExcelServer::openBook(Book& b, qint32 t, const QString& station, int naming,
                            QString& notice) {
    b.day.SetTime(t);
    const QString path =
        naming != 0 ? ApplyStationNaming(b.day.Name(), station, naming) : b.day.Name();
    b.station = station;
    return bool(b.wb.Open(path, notice));
}

bool TExcelServer::StoreValue(const QString& stationIn, const QString& sensorIn, QString& err,
                              QString& log, bool, const QString& value, const QString& timeTagIn,
                              const QString& dataType) {
    // While paused, values are dropped and reported as stored.
    if (Paused())
        return true;
    QString timeTag = timeTagIn;
    // ShouldStore may change timeTag, so the copy is what RecordTime sees later.
    if (!ShouldStore(dataType, stationIn, sensorIn, timeTag))
        return true;
    // The value as a line: its first field, then "ST.SENSOR,value" items.
    QStringList names, values;
    QString station = stationIn;
    {
        int pos = 1;
        QString first;
        // The first field becomes the first cell of the value row, under the "DATE_TIME" header.
        ScanText(value, pos, "%P", {&first});
        values.append(first);
        const int len = int(value.size());
        // Each further item adds one "ST.SENSOR" name and one value. The last item's station
        // becomes the header station.
        while (pos <= len) {
            const int before = pos;
            QString st, se, v;
            ScanText(value, pos, "%s.%P%P", {&st, &se, &v});
            names.append(FormatText("%p.%p", {st, se}));
            values.append(v);
            station = st;
            // Stops when the scan makes no progress, so a malformed tail cannot loop forever.
            if (pos <= before)
                break;
        }
    }
    Book& b = *m_data;
    QString notice;
    // The error names the open workbook, or the day file name when none opened. Disconnect closes
    // the workbook, so the next value opens it again.
    auto fail = [&] {
        err = FormatText("Unable to write to Excel File: \"%p\" data for: %p",
                         {b.wb.IsOpen() ? b.wb.Path() : b.day.Name(), names.join(u',')});
        if (!notice.isEmpty())
            AppendLine(err, notice);
        Disconnect();
        return false;
    };
    const std::optional<qint32> t = RecordTime(timeTag);
    if (!t)
        return fail();
    // Naming values above 3 count as no station naming.
    const int naming = m_group.StationNaming <= 3 ? m_group.StationNaming : 0;
    // A period change matters only when the pattern has date fields. A different station matters
    // only with naming on. Either one closes the workbook so that openBook picks the new name.
    if (b.wb.IsOpen() && ((b.day.HasDateFields() && b.day.NewPeriod(*t)) ||
                          (naming != 0 && !KeyEquals(stationIn, b.station))))
        Disconnect();
    if (!b.wb.IsOpen() && !openBook(b, *t, stationIn, naming, notice))
        return fail();
    QList<QStringList> rows;
    // A header goes before the values when the parsed station differs from the one last written.
    const bool header = !KeyEquals(station, m_lastStation);
    if (header)
        rows.append(QStringList{u"DATE_TIME"_s} + names);
    rows.append(values);
    if (!b.wb.AppendRows(rows, notice))
        return fail();
    // m_lastStation is updated only after a successful append, so a failed write repeats the
    // header next time.
    if (header)
        m_lastStation = station;
    // Workbook notices are passed on even when the write succeeded.
    err = notice;
    log = FormatText("Logged data values for: \"%p\" for %p", {station, timeTagIn});
    return true;
}

bool TExcelServer::storeQuality(Book& b, const QString& station, const QString& who,
                                QString& err, QString& log, const QString& line,
                                const QString& timeTag, bool goes) {
    if (Paused())
        return true;
    const std::optional<qint32> t = RecordTime(timeTag);
    // The error text shows the formatted time when the tag decodes, otherwise the raw tag.
    const QString timeText = t ? FormatText("%j", {*t}) : timeTag;
    QString notice;
    QStringList fields;
    int pos = 1;
    const int len = int(line.size());
    // Splits the whole line into fields, one cell each, and stops if the scan does not advance.
    while (pos <= len) {
        const int before = pos;
        QString f;
        ScanText(line, pos, "%P", {&f});
        fields.append(f);
        if (pos <= before)
            break;
    }
    bool ok = t.has_value();
    if (ok) {
        // Closing before opening makes each record open the workbook named for its own time, with
        // no station naming.
        b.wb.Close();
        ok = openBook(b, *t, QString(), 0, notice) && b.wb.AppendRows({fields}, notice);
    }
    // Each quality record opens, writes and closes its workbook.
    b.wb.Close();
    if (!ok) {
        err = u"Unable to insert Quality data for "_s + who + u" at "_s + timeText;
        if (!notice.isEmpty())
            AppendLine(err, notice);
        return false;
    }
    err = notice;
    log = goes ? FormatText("Inserted Quality data: \"%p - %p\" at %p", {who, station, timeText})
               : FormatText("Logged RTU Quality data: \"%p\" at \"%p\"", {station, timeText});
    return true;
}

bool TExcelServer::StoreGoesQuality(const QString& station, const QString&, QString& err,
                                    QString& log, const QString& qualityLine,
                                    const QString& timeTag) {
    QString address;
    // The address scanned from the quality line is what the messages name as "who".
    ScanGoesQuality(qualityLine, &address);
    return storeQuality(*m_goes, station, address, err, log, qualityLine, timeTag, true);
}

bool TExcelServer::StoreRtuQuality(const QString& station, QString& err, QString& log,
                                   const QString& qualityLine, const QString& timeTag) {
    // RTU records name the station itself as "who".
    return storeQuality(*m_rtu, station, station, err, log, qualityLine, timeTag, false);
}

// Answers true with err and log cleared, without recording anything.
bool TExcelServer::UpdateLastUpdate(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

bool TExcelServer::UpdateLastPoll(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

// Reports an empty store list.
bool TExcelServer::GetStoreList(bool, QStringList& list) {
    list.clear();
    return true;
}

bool TExcelServer::GetSensorList(const QString&, bool, QStringList& list) {
    list.clear();
    return true;
}

bool TExcelServer::ReadStoreData(const QString&, const QString&, QString& text1, QString& text2,
                                 StoreDataBuffer&) {
    text1.clear();
    text2.clear();
    return true;
}

// Answers true and leaves every output untouched.
bool TExcelServer::WriteStoreData(const QString&, const QString&, QString&, QString&,
                                  StoreDataBuffer&) {
    return true;
}

bool TExcelServer::ArchiveStoreStart(const QString&, const QString&) { return true; }
bool TExcelServer::MoveStoreStart(const QString&, const QString&) { return true; }

void TExcelServer::GetSensorInfoList(const QString&, QStringList&, QString& text) {
    text.clear();
}

bool TExcelServer::GetStoreInfo(const QString&, bool, QString& text) {
    text.clear();
    return true;
}

bool TExcelServer::SaveStoreLayout(const QString&, const QString&) { return true; }

void TExcelServer::GetDataTable(const QString&, const QString&, QString& table, bool) {
    table.clear();
}

bool TExcelServer::StoreCurrentValue(const QString& stationSensor, const QString& dataType,
                                     QString& err, QString& log, bool isText,
                                     const QString& value) {
    QString station, sensor;
    // Splits "ST.SENSOR" and stamps the value with the current time.
    ScanText(stationSensor, "%s.%p", {&station, &sensor});
    const QString now = FormatText("%j", {NowSeconds()});
    const bool ok = StoreValue(station, sensor, err, log, isText, value, now, dataType);
    if (!ok)
        AppendLine(err, FormatText("Unable to decode realtime data \"%p\"", {stationSensor}));
    return ok;
}

bool TExcelServer::StoreDataLine(const QString& station, const QString& dataType, QString& err,
                                 QString& log, bool isText, const QString& line) {
    err.clear();
    log.clear();
    int pos = 1;
    qint32 t = 0;
    // The line must start with a positive timetag. Otherwise nothing is stored.
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = FormatText("Unable to decode timetag data from station %p for data \"%p\"",
                         {station, line});
        return false;
    }
    const QString timeText = FormatText("%j", {t});
    QString allErr, allLog;
    bool result = false;
    const int len = int(line.size());
    // Each sensor and value pair is stored separately. Messages are collected for all pairs, but
    // the answer is the last pair's result, and a line with no pairs answers false.
    while (pos <= len) {
        const int before = pos;
        QString sensor, value;
        ScanText(line, pos, "%P%P", {&sensor, &value});
        QString e, l;
        result = StoreValue(station, sensor, e, l, isText, value, timeText, dataType);
        if (!result)
            AppendLine(e, FormatText("Unable to decode timetag data \"%p.%p\"", {station, sensor}));
        if (!l.isEmpty())
            AppendLine(allLog, l);
        if (!e.isEmpty())
            AppendLine(allErr, e);
        if (pos <= before)
            break;
    }
    err = allErr;
    log = allLog;
    return result;
}

bool TExcelServer::StoreQualifiedLine(const QString& station, const QString& dataType,
                                      QString& err, QString& log, bool isText, bool realtime,
                                      const QString& line) {
    err.clear();
    log.clear();
    const QString kind = realtime ? u"wildcard realtime"_s : u"wildcard timetag"_s;
    int pos = 1;
    qint32 t = 0;
    // Same leading-timetag rule as StoreDataLine.
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = FormatText("Unable to decode %p data for data \"%p\"", {kind, line});
        return false;
    }
    const QString timeText = FormatText("%j", {t});
    QString allErr, allLog;
    // Starts true, so a line holding only the timetag answers true. After that, the last item's
    // result decides.
    bool result = true;
    const int len = int(line.size());
    while (pos <= len) {
        const int before = pos;
        QString itemStation, sensor, value;
        ScanText(line, pos, "%s.%P%P", {&itemStation, &sensor, &value});
        QString e, l;
        // Each value is stored under the station argument; itemStation appears only in the error
        // message.
        result = StoreValue(station, sensor, e, l, isText, value, timeText, dataType);
        if (!result)
            AppendLine(e, FormatText("Unable to decode %p data for \"%p.%p\"",
                                     {kind, itemStation, sensor}));
        if (!l.isEmpty())
            AppendLine(allLog, l);
        if (!e.isEmpty())
            AppendLine(allErr, e);
        if (pos <= before)
            break;
    }
    err = allErr;
    log = allLog;
    return result;
}

bool TExcelServer::PurgeOldData(QString& log, QString& err) {
    log.clear();
    err.clear();
    // A DataLimit below 1 turns purging off.
    if (m_group.DataLimit < 1)
        return true;
    QString pattern = m_group.LogFileName;
    QString root = m_group.LogPath;
    // An absolute pattern is split where its first pattern field starts: the prefix becomes the
    // search root and the rest is matched against the names.
    if (QDir::isAbsolutePath(pattern)) {
        const qsizetype k = PatternFieldStart(pattern);
        root = pattern.left(k);
        pattern = pattern.mid(k);
    }
    QDir dir(root);
    if (root.isEmpty() || !dir.exists())
        return true;
    QStringList names;
    const QStringList filters{u"*"_s + m_logExtension};
    // A pattern with a '/' spans subdirectories, so the walk is recursive and the names are kept
    // relative to root for matching.
    if (pattern.contains(u'/')) {
        QDirIterator it(dir.path(), filters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(dir.relativeFilePath(it.next()));
    } else {
        names = dir.entryList(filters, QDir::Files);
    }
    // Sorting puts names in order so that the first undated name can stop the loop.
    std::sort(names.begin(), names.end());
    const int today = TodayDayNumber();
    const bool named = m_group.StationNaming >= 1 && m_group.StationNaming <= 3;
    for (const QString& name : std::as_const(names)) {
        const quint16 day = DayFromPatternName(name, pattern, named);
        if (day == 0)
            break; // a name without a date ends the purge
        // Keeps files at most DataLimit days old. With today 1000 and a limit of 7, day 993 is
        // kept (7) and day 990 is deleted (10).
        if (today - int(day) <= m_group.DataLimit)
            continue;
        const QString path = dir.filePath(name);
        // The path holds a '/', so storePath leaves it as is. The existence check confirms the
        // removal before logging success.
        if (DeleteStore(path, 0) && !QFileInfo::exists(path))
            AppendLine(log, FormatText("Deleted Excel file - \"%p\"", {path}));
        else
            AppendLine(err, FormatText("Unable to delete Excel file - \"%p\"", {path}));
    }
    // Always true; any failed deletions are reported in err.
    return true;
}

QString TExcelServer::DataBookPath() const {
    return m_data->wb.IsOpen() ? m_data->wb.Path() : QString();
}

qint64 TExcelServer::BytesWritten() const { return m_data->wb.BytesWritten(); }

} // namespace qv
