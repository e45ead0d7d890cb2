/*
 * Appends stored values as text lines to dated log files; it neither reads data back nor keeps
 * setup records. Three LogFile handles (values, GOES quality lines, RTU quality lines) each pair
 * an open file with a TDayFile that turns a time into a file name. openFor reopens a handle when
 * the time starts a new period or, for the value log with station naming, when the station
 * changes. Initialize must run before any store call, because it fixes the extension and builds
 * the day files; Connect only copies the selection lists, since files open lazily on first write.
 * ConnectBackupLog and WriteToBackupLog let another store fall back on a log server and report the
 * outcome.
 */
#include "storage/LogServer.h"
#include "util/Messages.h"

#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/MachineSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// A line break inside a field would split one value over two lines.
QString oneLine(const QString& s) {
    // Returns s as it is when it holds no break; otherwise every CR and LF becomes a space, so
    // "a\r\nb" becomes "a  b" with two spaces.
    if (!s.contains(u'\r') && !s.contains(u'\n'))
        return s;
    QString out = s;
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

// A time tag read with "%J"; nullopt when it does not read.
std::optional<qint32> readTimeTag(const QString& timeTag) {
    qint32 t = 0;
    // A time of zero or below counts as unreadable too, so callers never file a line under time 0.
    if (!ScanText(timeTag, "%J", {&t}) || t <= 0)
        return std::nullopt;
    return t;
}

QString homeDir() {
    // Falls back to the user's home directory when the setting is empty; the result always ends in
    // "/" so callers can append a name directly.
    QString home = MachineSettings::value(u"Settings"_s, u"Home"_s).toString();
    if (home.isEmpty())
        home = QDir::homePath();
    if (!home.endsWith(u'/'))
        home += u'/';
    return home;
}

} // namespace

// Naming 1 puts the station before the file name, 2 puts it before the extension, 3 does both; any
// other value, or an empty station, leaves the path as it is. Example: "logs/data.log", station
// "A1", naming 3 gives "logs/dataA1.log" and then "logs/A1dataA1.log". The insertion at the
// extension comes first so that nameStart still points at the same place.
QString ApplyStationNaming(const QString& path, const QString& station, int naming) {
    if (naming < 1 || naming > 3 || station.isEmpty())
        return path;
    // A station name never adds a directory level or climbs out of one.
    QString name = station;
    name.replace(u'/', u'_');
    name.replace(u'\\', u'_');
    if (name == u"."_s || name == u".."_s)
        name = u"_"_s;
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype nameStart = slash + 1;
    // A dot counts as the extension only inside the last path component; for "v2.d/data" the dot
    // lies before nameStart, so the station is appended at the end.
    qsizetype extStart = path.lastIndexOf(u'.');
    if (extStart < nameStart)
        extStart = path.size();
    QString out = path;
    if (naming == 2 || naming == 3)
        out.insert(extStart, name);
    if (naming == 1 || naming == 3)
        out.insert(nameStart, name);
    return out;
}

// The three handles are owned here, and the destructor closes each one.
TLOGServer::TLOGServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : TGenServer(group, setup), m_data(std::make_unique<LogFile>()),
      m_goes(std::make_unique<LogFile>()), m_rtu(std::make_unique<LogFile>()) {}

TLOGServer::~TLOGServer() {
    closeFile(*m_data);
    closeFile(*m_goes);
    closeFile(*m_rtu);
}

// Setups handed in by the owner take precedence: clearing m_qualityFromServer stops OnSetupEvent
// from reloading over them. The quality day files take these names only when they are next built,
// in Initialize.
void TLOGServer::SetQualitySetups(const TDecoderSetup& decoder, const TRTUServerSetup& rtu) {
    m_decoder = decoder;
    m_rtuSetup = rtu;
    m_haveQualitySetups = true;
    m_qualityFromServer = false;
}

void TLOGServer::OnSetupEvent(const SetupEvent& event) {
    TGenServer::OnSetupEvent(event);
    if (!m_qualityFromServer)
        return;
    // Only setups that came from the setup server are refreshed. Clearing m_haveQualitySetups lets
    // loadQualitySetups fetch them again, and rebuilding closes the quality files so the next line
    // opens under the new names.
    switch (SetupEventId(event.dispId)) {
    case SetupEventId::SetupReloaded:
    case SetupEventId::SetupReplaced:
    case SetupEventId::DecoderChanged:
    case SetupEventId::RtuChanged:
        m_haveQualitySetups = false;
        loadQualitySetups();
        buildQualityDayFiles();
        break;
    default:
        break;
    }
}

// Closing first means no handle stays open on a file named by the old pattern. Both quality files
// reuse the value log's extension, so m_logExtension must already be set.
void TLOGServer::buildQualityDayFiles() {
    closeFile(*m_goes);
    closeFile(*m_rtu);
    m_goes->day = TDayFile(m_decoder.QualityFile, m_logExtension, m_decoder.QualityPath);
    m_rtu->day = TDayFile(m_rtuSetup.QualityFile, m_logExtension, m_rtuSetup.QualityPath);
}

// Starts from the defaults under the home directory, and each setup the server answers
// successfully overwrites them; a failed answer keeps the defaults. Once loaded, it does nothing
// until the flag is cleared.
void TLOGServer::loadQualitySetups() {
    if (m_haveQualitySetups)
        return;
    const QString home = homeDir();
    DefaultDecoder(m_decoder, home);
    DefaultRtuServer(m_rtuSetup, home);
    if (IQVSetupCom* s = SetupServer()) {
        if (const auto r = s->GetDecoderSetup(); r.ok())
            FromArray(*r, m_decoder);
        if (const auto r = s->GetRTUServerSetup(); r.ok())
            FromArray(*r, m_rtuSetup);
    }
    m_haveQualitySetups = true;
    m_qualityFromServer = true;
}

bool TLOGServer::IsConnected() { return m_connected; }

// All files are closed so the new names take effect. The extension has to be computed before any
// day file is built from it.
void TLOGServer::Initialize() {
    closeFile(*m_data);
    closeFile(*m_goes);
    closeFile(*m_rtu);
    loadQualitySetups();
    m_logExtension = PatternExtension(m_group.LogFileName);
    m_data->day = TDayFile(m_group.LogFileName, m_logExtension, m_group.LogPath);
    buildQualityDayFiles();
}

// Nothing is opened here; openFor opens each file on its first write. The application name is not
// used.
bool TLOGServer::Connect(const QString&, QString& err) {
    TakeSelectionLists();
    err.clear();
    m_connected = true;
    return true;
}

// Log files are created on first write, so there is never anything to create.
int TLOGServer::CreateStore(const QString&, const QString&, bool) { return 1; }

// A handle that is not open counts as closed successfully. The result is false if the file had an
// error before or while closing. The error is then reset and the path emptied, so the handle can
// be reused and the path accessors report nothing.
bool TLOGServer::closeFile(LogFile& lf) {
    if (!lf.file.isOpen())
        return true;
    bool ok = lf.file.error() == QFileDevice::NoError;
    lf.file.close();
    ok = ok && lf.file.error() == QFileDevice::NoError;
    lf.file.unsetError();
    lf.path.clear();
    return ok;
}

// Each closeFile call stands to the left of &&, so a failure never skips closing the remaining
// files.
bool TLOGServer::Disconnect() {
    bool ok = closeFile(*m_data);
    ok = closeFile(*m_goes) && ok;
    ok = closeFile(*m_rtu) && ok;
    return ok;
}

// A name that contains a slash is used as given; otherwise it is joined to LogPath, so "a.log"
// with LogPath "/var/qv" becomes "/var/qv/a.log".
QString TLOGServer::storePath(const QString& name) const {
    if (name.contains(u'/') || m_group.LogPath.isEmpty())
        return name;
    QString dir = m_group.LogPath;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + name;
}

// Before removing, every open log file is closed, not only the one being deleted; the others
// reopen on their next write. A missing file or a failed close returns false and deletes nothing.
bool TLOGServer::DeleteStore(const QString& name, int) {
    const QString path = storePath(name);
    if (!QFileInfo(path).isFile() || !Disconnect())
        return false;
    return QFile::remove(path);
}

bool TLOGServer::StoreExists(const QString& name) { return QFileInfo(storePath(name)).isFile(); }

bool TLOGServer::ReadValue(const QString&, const QString&, QString& err, QString& log, QString&,
                           bool, const QString&, const QString&) {
    err.clear();
    log.clear();
    return true;
}

// An open file is kept unless its pattern has date fields and t begins a new period, or station
// naming is on and the station differs from the one the file was opened for.
bool TLOGServer::openFor(LogFile& lf, qint32 t, const QString& station, int naming) {
    if (lf.file.isOpen()) {
        bool reopen = lf.day.HasDateFields() && lf.day.NewPeriod(t);
        if (naming != 0 && !KeyEquals(station, lf.station))
            reopen = true;
        if (!reopen)
            return true;
        closeFile(lf);
    }
    lf.day.SetTime(t);
    const QString path = naming != 0 ? ApplyStationNaming(lf.day.Name(), station, naming)
                                     : lf.day.Name();
    // The path and station are recorded before the open is attempted, so after a failed open the
    // caller's error message can still name the file that was tried.
    lf.path = path;
    lf.station = station;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    lf.file.setFileName(path);
    // ReadWrite is needed to check the last byte. Append sends every write to the end, and
    // Unbuffered puts each line in the file at once.
    if (!lf.file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // A line torn by a crash is ended first, so it cannot swallow the next one.
    const qint64 size = lf.file.size();
    // Example: a file that ends in "12.5" with no line end gets "\r\n" first, so the next record
    // starts on a line of its own.
    if (size > 0) {
        char last = 0;
        if (!lf.file.seek(size - 1) || lf.file.read(&last, 1) != 1) {
            lf.file.close();
            return false;
        }
        if (last != '\n' && lf.file.write("\r\n", 2) != 2) {
            lf.file.close();
            return false;
        }
    }
    return true;
}

// Each line is written as UTF-8 followed by CRLF; a partial write counts as a failure.
bool TLOGServer::writeLine(LogFile& lf, const QString& line) {
    if (!lf.file.isOpen())
        return false;
    QByteArray bytes = line.toUtf8();
    bytes.append("\r\n", 2);
    return lf.file.write(bytes) == bytes.size();
}

bool TLOGServer::StoreValue(const QString& station, const QString& sensor, QString& err,
                            QString& log, bool, const QString& value, const QString& timeTagIn,
                            const QString& dataType) {
    // While paused, values are dropped and the call reports success with no error text.
    if (Paused())
        return true;
    QString timeTag = timeTagIn;
    // ShouldStore may turn the value away, in which case the call succeeds with nothing written,
    // and it may round the time tag. The rounded tag sets the file time, while the log message
    // names the caller's original tag.
    if (!ShouldStore(dataType, station, sensor, timeTag))
        return true;
    // An empty tag means the current time; a tag that does not read fails with message 611.
    qint32 t = 0;
    if (timeTag.isEmpty()) {
        t = NowSeconds();
    } else if (const auto read = readTimeTag(timeTag)) {
        t = *read;
    } else {
        err = Message(611,
                         {station, timeTag});
        return false;
    }
    // Line breaks are removed from station, sensor and value so that each record stays on one
    // line.
    const QString line = FormatText("%j%P.%p%P", {t, oneLine(station), oneLine(sensor),
                                                  oneLine(value)});
    LogFile& lf = *m_data;
    // A StationNaming above 3 is treated as no naming.
    const int naming = m_group.StationNaming <= 3 ? m_group.StationNaming : 0;
    // On failure the file is closed so that the next call reopens it from scratch. The message
    // names the recorded path, or the day file's name when no path was recorded.
    if (!openFor(lf, t, station, naming) || !writeLine(lf, line)) {
        const QString name = lf.path.isEmpty() ? lf.day.Name() : lf.path;
        err = Message(624,
                         {name, line});
        closeFile(lf);
        return false;
    }
    // The count rises only on a real write; WriteToBackupLog uses it to tell a write apart from a
    // value that was skipped.
    m_lastLine = line;
    ++m_linesWritten;
    log = FormatText("Logged data values for: \"%p\" for %p", {station, timeTagIn});
    return true;
}

bool TLOGServer::StoreGoesQuality(const QString& station, const QString&, QString& err,
                                  QString& log, const QString& qualityLine,
                                  const QString& timeTag) {
    if (Paused())
        return true;
    // The message's own time names the day file; a time tag that does not
    // read files the line under the current time.
    const qint32 t = readTimeTag(timeTag).value_or(NowSeconds());
    // Quality files use no station naming, so one file per period is shared by all stations;
    // ShouldStore is not consulted.
    LogFile& lf = *m_goes;
    if (!openFor(lf, t, QString(), 0) || !writeLine(lf, oneLine(qualityLine))) {
        err = Message(613,
                         {station, timeTag});
        closeFile(lf);
        return false;
    }
    // The platform address is the seventh field of a GOES quality line.
    const QString address = ListItem(qualityLine, 7).trimmed();
    log = FormatText("Logged Quality data: \"%p - %p\" at \"%p\"", {address, station, timeTag});
    return true;
}

bool TLOGServer::StoreRtuQuality(const QString& station, QString& err, QString& log,
                                 const QString& qualityLine, const QString& timeTag) {
    if (Paused())
        return true;
    // The time tag, else the exchange time that opens the quality line.
    std::optional<qint32> t = readTimeTag(timeTag);
    // When neither time reads, the line is filed under the current time.
    if (!t)
        t = readTimeTag(ListItem(qualityLine, 1));
    LogFile& lf = *m_rtu;
    if (!openFor(lf, t.value_or(NowSeconds()), QString(), 0) ||
        !writeLine(lf, oneLine(qualityLine))) {
        err = Message(613,
                         {station, timeTag});
        closeFile(lf);
        return false;
    }
    log = FormatText("Logged RTU Quality data: \"%p\" at \"%p\"", {station, timeTag});
    return true;
}

// A log keeps no last-update or last-poll record: the out-texts are emptied and the call succeeds.
bool TLOGServer::UpdateLastUpdate(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

bool TLOGServer::UpdateLastPoll(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

// A log keeps no store or sensor lists and serves no reads or writes of stored data; these
// operations give empty answers and report success.
bool TLOGServer::GetStoreList(bool, QStringList& list) {
    list.clear();
    return true;
}

bool TLOGServer::GetSensorList(const QString&, bool, QStringList& list) {
    list.clear();
    return true;
}

bool TLOGServer::ReadStoreData(const QString&, const QString&, QString& text1, QString& text2,
                               StoreDataBuffer&) {
    text1.clear();
    text2.clear();
    return true;
}

bool TLOGServer::WriteStoreData(const QString&, const QString&, QString&, QString&,
                                StoreDataBuffer&) {
    return true;
}

bool TLOGServer::ArchiveStoreStart(const QString&, const QString&) { return true; }
bool TLOGServer::MoveStoreStart(const QString&, const QString&) { return true; }

void TLOGServer::GetSensorInfoList(const QString&, QStringList&, QString& text) { text.clear(); }

bool TLOGServer::GetStoreInfo(const QString&, bool, QString& text) {
    text.clear();
    return true;
}

bool TLOGServer::SaveStoreLayout(const QString&, const QString&) { return true; }

void TLOGServer::GetDataTable(const QString&, const QString&, QString& table, bool) {
    table.clear();
}

bool TLOGServer::StoreCurrentValue(const QString& stationSensor, const QString& dataType,
                                   QString& err, QString& log, bool isText,
                                   const QString& value) {
    // Splits "station.sensor" and stores the value under the current time; a non-empty error gets
    // a trailing CRLF.
    QString station, sensor;
    ScanText(stationSensor, "%s.%p", {&station, &sensor});
    const QString now = FormatText("%j", {NowSeconds()});
    const bool ok = StoreValue(station, sensor, err, log, isText, value, now, dataType);
    if (!ok && !err.isEmpty())
        err += u"\r\n"_s;
    return ok;
}

bool TLOGServer::StoreDataLine(const QString& station, const QString& dataType, QString& err,
                               QString& log, bool isText, const QString& line) {
    // Positions start at 1. The time comes first, then sensor and value pairs until pos passes the
    // end. The result is that of the last pair only, while the errors of every pair are gathered
    // in err. A line that holds only a time returns false with no error text.
    int pos = 1;
    qint32 t = 0;
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = Message(611,
                         {station, line});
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
        if (!l.isEmpty())
            AppendLine(allLog, l);
        if (!e.isEmpty())
            AppendLine(allErr, e);
    }
    err = allErr;
    log = allLog;
    return result;
}

bool TLOGServer::StoreQualifiedLine(const QString& station, const QString& dataType,
                                    QString& err, QString& log, bool isText, bool realtime,
                                    const QString& line) {
    // Works like StoreDataLine, but each item names its own station; that station is read past,
    // and every value is stored under the station argument. result starts true, so a line that
    // holds only a time succeeds.
    int pos = 1;
    qint32 t = 0;
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = Message(611,
                         {realtime ? u"wildcard realtime"_s : u"wildcard timetag"_s, line});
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
        if (!l.isEmpty())
            AppendLine(allLog, l);
        if (!e.isEmpty())
            AppendLine(allErr, e);
    }
    err = allErr;
    log = allLog;
    return result;
}

bool TLOGServer::PurgeOldData(QString& log, QString& err) {
    // DataLimit is a count of days, and below 1 nothing is purged. An absolute LogFileName is
    // split at its first pattern field into a root directory and a pattern relative to it.
    if (m_group.DataLimit < 1)
        return true;
    // The directory the dated names live under, and the pattern below it.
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
    // Relative names of the candidate files: the directory, and its
    // subdirectories when the pattern carries date directories of its own.
    QStringList names;
    // Only files with the log's extension are candidates; subdirectories are searched only when
    // the pattern has date directories.
    const QStringList filters{u"*"_s + m_logExtension};
    const bool dateDirs = pattern.contains(u'/');
    if (dateDirs) {
        QDirIterator it(dir.path(), filters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(dir.relativeFilePath(it.next()));
    } else {
        names = dir.entryList(filters, QDir::Files);
    }
    std::sort(names.begin(), names.end());
    const int today = TodayDayNumber();
    const QString rootPath = QFileInfo(dir.path()).absoluteFilePath();
    for (const QString& name : names) {
        const bool named = m_group.StationNaming >= 1 && m_group.StationNaming <= 3;
        // Passing the naming flag lets station text in a name be allowed for; 0 means the name
        // does not match the pattern.
        const quint16 day = DayFromPatternName(name, pattern, named);
        if (day == 0)
            continue; // not one of our dated files
        // Example: today is day 1000 and DataLimit is 30, so day 969 (31 days old) is deleted and
        // day 970 is kept.
        if (today - int(day) <= m_group.DataLimit)
            continue;
        const QString path = dir.filePath(name);
        // dir.filePath returns a path containing a slash, so storePath uses it unchanged.
        if (!DeleteStore(path, 0)) {
            AppendLine(err, Message(623, {path}));
            continue;
        }
        AppendLine(log, FormatText("Deleted Log file - \"%p\"", {path}));
        // Date directories left empty go too (rmdir refuses a non-empty one).
        if (dateDirs) {
            // The loop climbs only while the directory lies strictly inside the root, and stops at
            // the first one rmdir refuses; the root itself is never removed.
            QString parent = QFileInfo(path).absolutePath();
            while (parent.size() > rootPath.size() && parent.startsWith(rootPath) &&
                   QDir().rmdir(parent))
                parent = QFileInfo(parent).absolutePath();
        }
    }
    return true;
}

// These report the path only while the file is open, because closeFile empties it.
QString TLOGServer::DataLogPath() const { return m_data->file.isOpen() ? m_data->path : QString(); }
QString TLOGServer::GoesQualityPath() const {
    return m_goes->file.isOpen() ? m_goes->path : QString();
}
QString TLOGServer::RtuQualityPath() const { return m_rtu->file.isOpen() ? m_rtu->path : QString(); }

std::unique_ptr<TLOGServer> ConnectBackupLog(const TDataStoreGroupSetup& group,
                                             IQVSetupCom* setup, const QString& appName,
                                             QString& err) {
    auto log = std::make_unique<TLOGServer>(group, setup);
    // Initialize comes before Connect so that the day files are named before the first write. On
    // failure the log's error is appended after a CRLF and null is returned.
    log->Initialize();
    QString logErr;
    if (!log->Connect(appName, logErr)) {
        err += u"\r\n"_s + logErr;
        return nullptr;
    }
    return log;
}

bool WriteToBackupLog(TLOGServer* backup, const QString& table, const QString& station,
                      const QString& sensor, const QString& dataType, bool isText,
                      const QString& value, const QString& timeTag, QString& err, QString& log) {
    bool written = false;
    if (backup) {
        // The whole "time,station.sensor,value" text is handed over as the value, so the backup
        // line carries it in its value field.
        const QString line = FormatText("%p,%p.%p,%p", {timeTag, station, sensor, value});
        QString e, l;
        const qint64 before = backup->LinesWritten();
        // A value the log's own selection turns away is not in the log.
        written = backup->StoreValue(station, sensor, e, l, isText, line, timeTag, dataType) &&
                  backup->LinesWritten() > before;
        if (!l.isEmpty())
            TGenServer::AppendLine(log, l);
        if (!e.isEmpty())
            TGenServer::AppendLine(err, e);
    }
    // Either way err receives a line: a note naming the table and value when the backup took it,
    // otherwise message 618. A null backup always ends in the second case.
    if (written)
        TGenServer::AppendLine(
            err, FormatText("Unable to write data to %p. Writing data to backup log file: "
                            "\"%p.%p\" for \"%p\" is %p",
                            {table, station, sensor, timeTag, value}));
    else
        TGenServer::AppendLine(
            err, Message(618,
                            {station, sensor, timeTag, value}));
    return written;
}

} // namespace qv
