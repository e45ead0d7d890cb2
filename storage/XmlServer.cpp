/*
 * TXMLServer stores data values and GOES quality lines as records in two XML documents, m_data
 * under the root QV_DATA and m_goes under QV_GOESQC. Each Doc pairs a TDayFile, which gives the
 * file name for a record's time, with a TXmlRecordFile, which journals each record and saves
 * records in batches of SaveEvery. StoreValue and StoreGoesQuality check a record first. They
 * close a document when a new period starts or, for data only, when the station changes. They open
 * a document when none is open, then add the record. Initialize must run before storing so that
 * the day files have their names; many of the other store methods only clear their outputs and
 * report success.
 */
#include "storage/XmlServer.h"

#include "storage/FileStoreCommon.h"
#include "storage/LogServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QStringList& dataFields() {
    // The order here must match the values list built in StoreValue: station, sensor, time tag,
    // source letter, value.
    static const QStringList f{u"STATION_ID"_s, u"SENSORNAME"_s, u"TIME_TAG"_s, u"SOURCE"_s,
                               u"VALUE"_s};
    return f;
}

const QStringList& qualityFields() {
    // The order matches the values list in StoreGoesQuality, which always writes an empty
    // BATTERY_VOLTAGE.
    static const QStringList f{
        u"NESDIS_ID"_s,   u"TIME_TAG"_s,    u"SOURCE"_s,       u"STATION_ID"_s,
        u"FAILURE_CODE"_s, u"SIG_STRENGTH"_s, u"FREQ_OFFSET"_s, u"MOD_INDEX"_s,
        u"MOD_QUAL"_s,    u"CHANNEL"_s,     u"SAT_LOC"_s,      u"UC_STATUS"_s,
        u"MESSAGE_LEN"_s, u"ACTUAL_LEN"_s,  u"PARITY"_s,       u"BUFFER_EMPTY"_s,
        u"BATTERY_VOLTAGE"_s};
    return f;
}

// Empty notices are skipped so the collected text gets no blank lines.
void appendNotice(QString& text, const QString& notice) {
    if (!notice.isEmpty())
        TGenServer::AppendLine(text, notice);
}

} // namespace

// openDoc sets station and closeDoc clears it, so station names the open document's station only
// while the file is open.
struct TXMLServer::Doc {
    Doc(const QString& root, const QStringList& fields) : file(root, u"DATA"_s, fields) {}
    TDayFile day;
    TXmlRecordFile file;
    QString station; // the station its name carries (station naming)
};

// The day files stay empty until Initialize fills them from the group and decoder setups.
TXMLServer::TXMLServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : TGenServer(group, setup), m_data(std::make_unique<Doc>(u"QV_DATA"_s, dataFields())),
      m_goes(std::make_unique<Doc>(u"QV_GOESQC"_s, qualityFields())) {}

TXMLServer::~TXMLServer() { Disconnect(); }

// An explicitly given decoder setup wins: with m_decoderFromServer false, setup events no longer
// reload it, and Initialize does not load one.
void TXMLServer::SetQualitySetup(const TDecoderSetup& decoder) {
    m_decoder = decoder;
    m_haveDecoder = true;
    m_decoderFromServer = false;
}

// Only a decoder setup that Initialize loaded from the setup server is reloaded here, and the
// quality day file is rebuilt from it.
void TXMLServer::OnSetupEvent(const SetupEvent& event) {
    TGenServer::OnSetupEvent(event);
    if (!m_decoderFromServer)
        return;
    switch (SetupEventId(event.dispId)) {
    case SetupEventId::SetupReloaded:
    case SetupEventId::SetupReplaced:
    case SetupEventId::DecoderChanged: {
        TRTUServerSetup rtu;
        LoadQualitySetups(SetupServer(), m_decoder, rtu);
        buildGoesDay();
        break;
    }
    default:
        break;
    }
}

// The open quality document is saved and closed first, so the next quality record opens a file
// under the new name.
void TXMLServer::buildGoesDay() {
    closeDoc(*m_goes);
    // Built from a copy: the shared decoder setup keeps its own file name.
    const QString file = ChangeExtension(m_decoder.QualityFile, u".XML"_s);
    m_goes->day = TDayFile(file, m_logExtension, m_decoder.QualityPath);
}

bool TXMLServer::IsConnected() { return m_connected; }

void TXMLServer::SetOutputName(const QString& name) { m_logExtension = name; }

// Disconnect runs first so that pending records are saved under the old names before the day files
// are rebuilt; the extension taken from LogFileName is also the filter PurgeOldData uses.
void TXMLServer::Initialize() {
    Disconnect();
    TGenServer::Initialize();
    SetOutputName(PatternExtension(m_group.LogFileName));
    m_data->day = TDayFile(m_group.LogFileName, m_logExtension, m_group.LogPath);
    if (!m_haveDecoder) {
        TRTUServerSetup rtu;
        LoadQualitySetups(SetupServer(), m_decoder, rtu);
        m_haveDecoder = true;
        m_decoderFromServer = true;
    }
    buildGoesDay();
}

// No file is opened here; a document opens when its first record arrives.
bool TXMLServer::Connect(const QString&, QString& err) {
    TakeSelectionLists();
    err.clear();
    m_connected = true;
    return true;
}

// Nothing is created; the documents come into being when records are stored.
int TXMLServer::CreateStore(const QString&, const QString&, bool) { return 1; }

// Returns true when nothing is open. The close's notice is passed on only when the caller asks for
// it, and the station is forgotten even when the close fails.
bool TXMLServer::closeDoc(Doc& d, QString* notice) {
    if (!d.file.IsOpen())
        return true;
    QString n;
    const bool ok = bool(d.file.Close(n));
    if (notice)
        appendNotice(*notice, n);
    d.station.clear();
    return ok;
}

// closeDoc is called before the && test, so the quality document is closed even when the data
// document fails.
bool TXMLServer::Disconnect() {
    bool ok = closeDoc(*m_data);
    ok = closeDoc(*m_goes) && ok;
    return ok;
}

// A bare name goes under LogPath, and a name with a slash is used as given. For example, "a.xml"
// with LogPath "/logs" becomes "/logs/a.xml", and with "/logs/" no second slash is added.
QString TXMLServer::storePath(const QString& name) const {
    if (name.contains(u'/') || m_group.LogPath.isEmpty())
        return name;
    QString dir = m_group.LogPath;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + name;
}

bool TXMLServer::StoreExists(const QString& name) { return QFileInfo(storePath(name)).isFile(); }

// A missing file counts as deleted. Both open documents are closed, saving their pending records,
// before the journal and then the document are removed.
bool TXMLServer::DeleteStore(const QString& name, int) {
    const QString path = storePath(name);
    if (!StoreExists(name) || !Disconnect())
        return true;
    QFile::remove(TXmlRecordFile::JournalPath(path));
    return QFile::remove(path);
}

bool TXMLServer::ReadValue(const QString&, const QString&, QString& err, QString& log, QString&,
                           bool, const QString&, const QString&) {
    err.clear();
    log.clear();
    return true;
}

// SetTime picks the period's name for t, and station naming then rewrites that name for the
// station. The station is remembered so that StoreValue can spot a change.
bool TXMLServer::openDoc(Doc& d, qint32 t, const QString& station, int naming,
                         QString& notice) {
    d.day.SetTime(t);
    const QString path =
        naming != 0 ? ApplyStationNaming(d.day.Name(), station, naming) : d.day.Name();
    d.station = station;
    return bool(d.file.Open(path, notice));
}

// A failed Add writes nothing. Records are only journaled until Pending reaches SaveEvery; with
// SaveEvery 10, the tenth Add triggers the Save.
bool TXMLServer::addRecord(Doc& d, const QStringList& values, QString& notice) {
    if (!d.file.Add(values))
        return false;
    if (d.file.Pending() >= SaveEvery && !d.file.Save(notice)) {
        // Not stored: the caller hears so and the record does not come back.
        d.file.DropLast();
        return false;
    }
    return true;
}

// A paused server or a record that ShouldStore filters out counts as success with no output.
// ShouldStore may change timeTag, while the log line shows the time as given.
bool TXMLServer::StoreValue(const QString& station, const QString& sensor, QString& err,
                            QString& log, bool, const QString& value, const QString& timeTagIn,
                            const QString& dataType) {
    if (Paused())
        return true;
    QString timeTag = timeTagIn;
    if (!ShouldStore(dataType, station, sensor, timeTag))
        return true;
    Doc& d = *m_data;
    const QString item = FormatText("%p.%p", {station, sensor});
    auto docName = [&] { return d.file.IsOpen() ? d.file.Path() : d.day.Name(); };
    const std::optional<qint32> t = RecordTime(timeTag);
    const QStringList values{station.toUpper(), sensor.toUpper(), timeTag,
                             DataTypeLetter(dataType), value};
    // Refused before anything is written: a time that does not read, or a
    // character that would make the document unreadable.
    if (!t || !std::all_of(values.begin(), values.end(), TXmlRecordFile::IsXmlText)) {
        err = Message(624, {docName(), item});
        return false;
    }
    // A StationNaming value above 3 is treated as no naming.
    const int naming = m_group.StationNaming <= 3 ? m_group.StationNaming : 0;
    QString notice;
    if (d.file.IsOpen()) {
        // A new period closes both documents, so the quality document also moves to the new
        // period; a new station only closes the data document.
        if (d.day.HasDateFields() && d.day.NewPeriod(*t)) {
            closeDoc(*m_data, &notice);
            closeDoc(*m_goes, &notice);
        } else if (naming != 0 && !KeyEquals(station, d.station)) {
            closeDoc(d, &notice);
        }
    }
    bool ok = d.file.IsOpen() || openDoc(d, *t, station, naming, notice);
    ok = ok && addRecord(d, values, notice);
    // On failure both documents are closed, so the next record opens its file afresh and checks it
    // again.
    if (!ok) {
        err = Message(624, {docName(), item});
        appendNotice(err, notice);
        Disconnect();
        return false;
    }
    // Notices from opening or saving, such as a file moved aside or repaired, reach the caller
    // through err even on success.
    err = notice;
    log = FormatText("Logged data values for: \"%p\" for %p", {station, timeTagIn});
    return true;
}

bool TXMLServer::StoreGoesQuality(const QString& station, const QString& dataType, QString& err,
                                  QString& log, const QString& qualityLine,
                                  const QString& timeTag) {
    if (Paused())
        return true;
    QString address;
    const std::optional<GoesQualityFields> q = ScanGoesQuality(qualityLine, &address);
    const std::optional<qint32> t = RecordTime(timeTag);
    // The time is rewritten with %j so every record carries the same format; a time that does not
    // read is reported as given.
    const QString timeText = t ? FormatText("%j", {*t}) : timeTag;
    if (!q || !t) {
        err = Message(613, {address, timeText});
        return false;
    }
    const QStringList values{q->address,         timeText,          DataTypeLetter(dataType),
                             station.toUpper(),  q->failureCode,    q->signalStrength,
                             q->frequencyOffset, q->modulationIndex, q->dataQuality,
                             q->channel,         q->spacecraft,     q->uplinkStatus,
                             q->messageLength,   q->actualLength,   q->parity,
                             q->bufferEmpty,     QString()};
    if (!std::all_of(values.begin(), values.end(), TXmlRecordFile::IsXmlText)) {
        err = Message(613, {address, timeText});
        return false;
    }
    Doc& d = *m_goes;
    QString notice;
    if (d.file.IsOpen() && d.day.HasDateFields() && d.day.NewPeriod(*t))
        closeDoc(d, &notice);
    // The quality document never uses station naming, so it holds every station's records for the
    // period.
    bool ok = d.file.IsOpen() || openDoc(d, *t, QString(), 0, notice);
    ok = ok && addRecord(d, values, notice);
    if (!ok) {
        err = Message(613, {address, timeText});
        appendNotice(err, notice);
        // Only the quality document is closed, and the data document stays open.
        closeDoc(d);
        return false;
    }
    err = notice;
    log = FormatText("Logged Quality data: \"%p - %p\" at \"%p\"", {address, station, timeText});
    return true;
}

bool TXMLServer::StoreRtuQuality(const QString&, QString&, QString&, const QString&,
                                 const QString&) {
    return true;
}

bool TXMLServer::UpdateLastUpdate(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

bool TXMLServer::UpdateLastPoll(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

bool TXMLServer::GetStoreList(bool, QStringList& list) {
    list.clear();
    return true;
}

bool TXMLServer::GetSensorList(const QString&, bool, QStringList& list) {
    list.clear();
    return true;
}

bool TXMLServer::ReadStoreData(const QString&, const QString&, QString& text1, QString& text2,
                               StoreDataBuffer&) {
    text1.clear();
    text2.clear();
    return true;
}

bool TXMLServer::WriteStoreData(const QString&, const QString&, QString&, QString&,
                                StoreDataBuffer&) {
    return true;
}

bool TXMLServer::ArchiveStoreStart(const QString&, const QString&) { return true; }
bool TXMLServer::MoveStoreStart(const QString&, const QString&) { return true; }

void TXMLServer::GetSensorInfoList(const QString&, QStringList&, QString& text) { text.clear(); }

bool TXMLServer::GetStoreInfo(const QString&, bool, QString& text) {
    text.clear();
    return true;
}

bool TXMLServer::SaveStoreLayout(const QString&, const QString&) { return true; }

void TXMLServer::GetDataTable(const QString&, const QString&, QString& table, bool) {
    table.clear();
}

// Splits "station.sensor" and stores the value with the current time as its time tag.
bool TXMLServer::StoreCurrentValue(const QString& stationSensor, const QString& dataType,
                                   QString& err, QString& log, bool isText,
                                   const QString& value) {
    QString station, sensor;
    ScanText(stationSensor, "%s.%p", {&station, &sensor});
    const QString now = FormatText("%j", {NowSeconds()});
    const bool ok = StoreValue(station, sensor, err, log, isText, value, now, dataType);
    // The CRLF keeps this error apart from any text the caller appends after it.
    if (!ok && !err.isEmpty())
        err += u"\r\n"_s;
    return ok;
}

// The line holds a time followed by sensor and value pairs. Errors and logs of every pair are
// collected, but the result is that of the last pair only, so a line holding only a time returns
// false.
bool TXMLServer::StoreDataLine(const QString& station, const QString& dataType, QString& err,
                               QString& log, bool isText, const QString& line) {
    int pos = 1;
    qint32 t = 0;
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = Message(611, {station, line});
        return false;
    }
    const QString timeText = FormatText("%j", {t});
    QString allErr, allLog;
    bool result = false;
    const int len = int(line.size());
    while (pos <= len) {
        QString sensor, value;
        ScanText(line, pos, "%P%P", {&sensor, &value});
        QString e, l;
        result = StoreValue(station, sensor, e, l, isText, value, timeText, dataType);
        appendNotice(allLog, l);
        appendNotice(allErr, e);
    }
    err = allErr;
    log = allLog;
    return result;
}

// Each item carries its own station prefix, yet every value is stored under the station passed in.
// The result starts true, so a line with only a time succeeds; otherwise the last item decides.
bool TXMLServer::StoreQualifiedLine(const QString& station, const QString& dataType,
                                    QString& err, QString& log, bool isText, bool realtime,
                                    const QString& line) {
    int pos = 1;
    qint32 t = 0;
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = Message(611, {realtime ? u"wildcard realtime"_s : u"wildcard timetag"_s, line});
        return false;
    }
    const QString timeText = FormatText("%j", {t});
    QString allErr, allLog;
    bool result = true;
    const int len = int(line.size());
    while (pos <= len) {
        QString itemStation, sensor, value;
        ScanText(line, pos, "%s.%P%P", {&itemStation, &sensor, &value});
        QString e, l;
        result = StoreValue(station, sensor, e, l, isText, value, timeText, dataType);
        appendNotice(allLog, l);
        appendNotice(allErr, e);
    }
    err = allErr;
    log = allLog;
    return result;
}

// A DataLimit below 1 keeps every file, and the method always returns true with failures listed in
// err. An absolute pattern is split where its fields start into the directory to scan and the
// pattern to match. Names are sorted and checked in order. For example, with today 1000 and
// DataLimit 30, day 969 is deleted (31 > 30) and day 970 is kept.
bool TXMLServer::PurgeOldData(QString& log, QString& err) {
    log.clear();
    err.clear();
    if (m_group.DataLimit < 1)
        return true;
    QString pattern = m_group.LogFileName;
    QString root = m_group.LogPath;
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
    if (pattern.contains(u'/')) {
        QDirIterator it(dir.path(), filters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(dir.relativeFilePath(it.next()));
    } else {
        names = dir.entryList(filters, QDir::Files);
    }
    std::sort(names.begin(), names.end());
    const int today = TodayDayNumber();
    const bool named = m_group.StationNaming >= 1 && m_group.StationNaming <= 3;
    for (const QString& name : std::as_const(names)) {
        const quint16 day = DayFromPatternName(name, pattern, named);
        if (day == 0)
            break; // a name without a date ends the purge
        if (today - int(day) <= m_group.DataLimit)
            continue;
        const QString path = dir.filePath(name);
        // A path with a slash goes to DeleteStore unchanged. The existence check is needed because
        // DeleteStore also answers true when it removed nothing.
        if (DeleteStore(path, 0) && !QFileInfo::exists(path))
            AppendLine(log, FormatText("Deleted Log file - \"%p\"", {path}));
        else
            AppendLine(err, Message(623, {path}));
    }
    return true;
}

// Empty while no data document is open; the day file's name alone does not count.
QString TXMLServer::DataDocPath() const {
    return m_data->file.IsOpen() ? m_data->file.Path() : QString();
}

QString TXMLServer::GoesDocPath() const {
    return m_goes->file.IsOpen() ? m_goes->file.Path() : QString();
}

// Counts the data document and its journal only, not the quality document.
qint64 TXMLServer::BytesWritten() const { return m_data->file.BytesWritten(); }

int TXMLServer::DataPending() const { return m_data->file.IsOpen() ? m_data->file.Pending() : 0; }

} // namespace qv
