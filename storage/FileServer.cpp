/*
 * Serves a group of binary data files as one data store. Each open file gets an entry in m_map
 * under its upper-cased path, and each of its sensors gets an entry under its upper-cased sensor
 * name that points back at the owning file. Through find, single values, time-tagged lines and
 * range reads or writes all reach the right TDataFile. Connect opens every file named in the
 * group's BinaryFile list, and CreateStore, SaveStoreLayout and DeleteStore add, re-lay out or
 * drop files. ReadStoreData turns a selection into a binary portion, CSV text or an .xlsx
 * workbook, and WriteStoreData takes binary slots or CSV lines. Quality lines go to GOES and RTU
 * day files whose setups, like the binary directory, are loaded on first use under m_serial, which
 * nested calls such as Initialize into BinaryDirectory take again.
 */
#include "storage/FileServer.h"

#include "storage/XlsxWriter.h"

#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/MachineSettings.h"
#include "util/Messages.h"
#include "util/QueryDate.h"
#include "util/Regional.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// readBinary rounds this down to whole records and may cut it further to the caller's capacity:
// with 40-byte records a portion is 4080 bytes.
constexpr int kBinaryPortion = 4096;   // bytes of raw records per binary read
constexpr int kContinuedLimit = 4096;  // bytes of text per continued read
constexpr int kSingleLimit = 60000;    // bytes of text per read without Continued
constexpr int kMaxWriteValues = 1024;  // values of one binary write

// Every code unit at or below the space counts as blank, so tabs, CR and LF are trimmed along with
// spaces.
bool isBlank(QChar c) { return c.unicode() <= 0x20; }

// Callers append file names directly, so the result always ends with a slash whether it came from
// the machine setting or from the user's home folder.
QString homeDir() {
    QString home = MachineSettings::value(u"Settings"_s, u"Home"_s).toString();
    if (home.isEmpty())
        home = QDir::homePath();
    if (!home.endsWith(u'/'))
        home += u'/';
    return home;
}

// The words a relative date may start with besides NOW and a date-time.
constexpr const char* kDateWords[] = {
    "NOW",          "TODAY",        "YESTERDAY",    "TOMORROW",   "LAST 2 DAYS",
    "LAST 3 DAYS",  "LAST 5 DAYS",  "NEXT HOUR",    "LAST HOUR",  "LAST 2 HOURS",
    "LAST 3 HOURS", "LAST 6 HOURS", "LAST 12 HOURS", "THIS WEEK", "LAST WEEK",
    "NEXT WEEK",    "THIS MONTH",   "LAST MONTH",   "NEXT MONTH", "THIS YEAR",
    "LAST YEAR",    "NEXT YEAR"};

// The whole word must match one entry, ignoring case, with inner spacing exactly as listed: "last
// 2 days" matches but "LAST  2 DAYS" with two spaces or "LAST 4 DAYS" does not.
bool isDateWord(QStringView word) {
    for (const char* w : kDateWords)
        if (word.compare(QLatin1StringView(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A value text read as a float: the missing value when it is no number or
// no finite float.
float parseValue(QStringView text) {
    // Blanks are trimmed from both ends before anything else, so "  12.5 " reads as 12.5.
    qsizetype a = 0, b = text.size();
    while (a < b && isBlank(text[a]))
        ++a;
    while (b > a && isBlank(text[b - 1]))
        --b;
    // Texts over 64 characters are refused up front, which keeps the copy within the 72-byte
    // buffer.
    if (a == b || b - a > 64)
        return MissingValue();
    char buf[72];
    qsizetype n = 0;
    for (qsizetype i = a; i < b; ++i) {
        const char16_t c = text[i].unicode();
        // from_chars reads only ASCII digits, so any wider character makes the whole value missing
        // rather than partly read.
        if (c > 127)
            return MissingValue();
        buf[n++] = char(c);
    }
    const char* first = buf;
    // std::from_chars does not accept a leading '+', so it is stepped over. A lone "+" then leaves
    // an empty range that from_chars rejects.
    if (*first == '+')
        ++first;
    double d = 0;
    const auto r = std::from_chars(first, buf + n, d, std::chars_format::general);
    // The whole text must be consumed, so "12abc" is missing rather than 12. Parsed "inf" or "nan"
    // fails isfinite, and "1e39" passes as a double but exceeds the float range, so both become
    // the missing value.
    if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(d) ||
        std::fabs(d) > double(std::numeric_limits<float>::max()))
        return MissingValue();
    return float(d);
}

// Log texts show values with two decimals whatever the sensor's own digits.
QString twoDecimals(float v) { return FormatText("%1.*r", {2, double(v)}); }

// The missing value and NaN both give an empty text. ReadValue returns that as valueText and
// readSpreadsheet never reaches this for them.
QString formatValue(float v, int digits) {
    if (IsMissingValue(v) || std::isnan(v))
        return {};
    return FormatText("%1.*r", {digits, double(v)});
}

// The "%1.*r" text of `v` appended to `out` without going through a QString:
// fixed-point with `prec` decimals, rounded half away from zero on the
// shortest decimal text that reads back as the value, no sign on zero. The
// rule is the directive language's, so a read gives the same text as
// FormatText would.
void appendFixed(QByteArray& out, double v, int prec) {
    // NaN appends nothing, which leaves an empty field in the row being built.
    if (std::isnan(v))
        return;
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : "INF";
        return;
    }
    // Precision is limited to 0 to 9 decimals. std::to_chars in fixed form without a precision
    // writes the shortest text that reads back as the same double, and the rounding works on that
    // text.
    prec = std::clamp(prec, 0, 9);
    char tmp[400];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed);
    const char* p = tmp;
    const char* end = r.ptr;
    const bool neg = *p == '-';
    if (neg)
        ++p;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(end - p)));
    const char* intEnd = dot ? dot : end;
    const char* frac = dot ? dot + 1 : end;
    const int fracLen = int(end - frac);
    // digits holds a leading '0' guard, the integer digits, then exactly prec fraction digits
    // padded with '0'. The guard gives a carry room to add an integer digit.
    char digits[420];
    int n = 0;
    digits[n++] = '0';
    for (const char* q = p; q < intEnd; ++q)
        digits[n++] = *q;
    const int intDigits = n;
    for (int k = 0; k < prec; ++k)
        digits[n++] = k < fracLen ? frac[k] : '0';
    // Rounding looks only at the first dropped digit. Example: 9.995 with prec 2 gives digits
    // "0999", the dropped '5' carries through the nines to "1000", and the output is "10.00".
    if (fracLen > prec && frac[prec] >= '5') {
        int k = n - 1;
        while (k >= 0 && digits[k] == '9')
            digits[k--] = '0';
        if (k >= 0)
            ++digits[k];
    }
    int first = 0;
    // Leading zeros of the integer part are skipped, keeping at least one digit, so the guard only
    // shows when a carry turned it into '1'.
    while (first < intDigits - 1 && digits[first] == '0')
        ++first;
    // A value that rounds to all zeros loses its sign: -0.004 with prec 2 prints "0.00", not
    // "-0.00".
    bool zero = true;
    for (int k = first; k < n && zero; ++k)
        zero = digits[k] == '0';
    if (neg && !zero)
        out += '-';
    out.append(digits + first, intDigits - first);
    if (prec > 0) {
        out += '.';
        out.append(digits + intDigits, n - intDigits);
    }
}

// Writes the last two decimal digits zero-padded: 7 gives "07" and 123 gives "23". appendDateTime
// splits the year into century and year-in-century to get four digits.
void append2(QByteArray& out, int v) {
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

// "%j" of `t` (MM/DD/YYYY hh:mm:ss with the regional separators).
void appendDateTime(QByteArray& out, qint32 t) {
    // The separators come from the regional settings on every call, so a change to them shows in
    // the next row written.
    const DateTimeParts p = DecodeSecondsTime(t);
    const char d = char(regional().dateSeparator.toLatin1());
    const char c = char(regional().timeSeparator.toLatin1());
    append2(out, p.month);
    out += d;
    append2(out, p.day);
    out += d;
    append2(out, p.year / 100);
    append2(out, p.year % 100);
    out += ' ';
    append2(out, p.hour);
    out += c;
    append2(out, p.minute);
    out += c;
    append2(out, p.second);
}

// A value field of a text write read as a float: the missing value when it
// is no number or no finite float.
float parseValueBytes(const char* a, const char* b) {
    // Unlike parseValue, there is no length cap or ASCII check here. Bytes above 127 simply make
    // from_chars fail, which gives the missing value.
    while (a < b && static_cast<unsigned char>(*a) <= 0x20)
        ++a;
    while (b > a && static_cast<unsigned char>(b[-1]) <= 0x20)
        --b;
    // The '+' is stepped over before the empty check, so a field of just "+" is missing.
    if (a < b && *a == '+')
        ++a;
    if (a == b)
        return MissingValue();
    double d = 0;
    const auto r = std::from_chars(a, b, d, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != b || !std::isfinite(d) ||
        std::fabs(d) > double(std::numeric_limits<float>::max()))
        return MissingValue();
    return float(d);
}

// "00/00/0000 00:00:00" with the regional separators: the first line of a
// continued read whose range is complete.
QString zeroTimeLine() {
    // readText puts this first in every continued read and overwrites its leading characters with
    // the %j time of the next unread row when the range is not finished. Left as zeros, it tells
    // the caller nothing remains.
    const QChar d = regional().dateSeparator, t = regional().timeSeparator;
    return u"00"_s + d + u"00"_s + d + u"0000 00"_s + t + u"00"_s + t + u"00"_s;
}

// Writes the four bytes least significant first whatever the host order: 0x01020304 gives 04 03 02
// 01.
void putTag(QByteArray& out, qint32 v) {
    const quint32 u = quint32(v);
    out.append(char(u & 0xFF));
    out.append(char((u >> 8) & 0xFF));
    out.append(char((u >> 16) & 0xFF));
    out.append(char((u >> 24) & 0xFF));
}

// The comma list split at commas with blanks trimmed, as a test of membership.
bool listHolds(const QString& list, const QString& name) {
    // Both the item and the name are trimmed and compared without case, so "A.DAT, b.dat" holds
    // "B.DAT".
    const QString want = name.trimmed();
    for (const QString& item : list.split(u','))
        if (item.trimmed().compare(want, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// ---- Free helpers ---------------------------------------------------------------

QString DataFilePath(const QString& name, const QString& dir) {
    // A name holding '/' is taken as a path and kept as it is; otherwise it is joined to dir.
    // ".DAT" is added only when the last path part has no dot. Example: "RIVER" in "/data" becomes
    // "/data/RIVER.DAT", while "x/y.v1" stays the same.
    QString path = name;
    if (!name.contains(u'/') && !dir.isEmpty())
        path = dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
    const qsizetype slash = path.lastIndexOf(u'/');
    // lastIndexOf gives -1 when there is no slash, so the dot search then starts at index 0 and
    // covers the whole name.
    if (path.indexOf(u'.', slash + 1) < 0)
        path += u".DAT"_s;
    return path;
}

// Unlike a bare QueryDate call, this refuses texts that are neither a date-time, NOW, nor a listed
// word, and it refuses results at or below zero. std::nullopt means "not a date".
std::optional<qint32> StrictQueryDate(const QString& text, qint32 reference) {
    QStringView s(text);
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    if (s.isEmpty())
        return std::nullopt;
    // Texts starting with a digit go to QueryDate unchecked. Others must open with a listed word:
    // for "TODAY - 1:00" the part before '-' is trimmed to "TODAY".
    if (!(s.front() >= u'0' && s.front() <= u'9')) {
        // A word base runs up to the offset sign (the first "+", else "-").
        qsizetype sign = s.indexOf(u'+');
        if (sign < 0)
            sign = s.indexOf(u'-');
        QStringView word = sign < 0 ? s : s.left(sign);
        while (!word.isEmpty() && isBlank(word.back()))
            word.chop(1);
        if (!isDateWord(word))
            return std::nullopt;
    }
    bool ok = false;
    const qint32 t = QueryDate(s.toString(), reference, &ok);
    if (!ok || t <= 0)
        return std::nullopt;
    return t;
}

// Reads the long form of GetStoreInfo: a quoted title, then start, end, base time, interval,
// end-of-interval flag and sensor count. Positions are 1-based, as ScanText uses them.
bool ParseDataFileInfo(const QString& text, TDataFileRec& rec) {
    // The title is quoted and may hold commas (never a double quote).
    int pos = 1;
    QString title;
    if (text.startsWith(u'"')) {
        const qsizetype close = text.indexOf(u"\","_s, 1);
        if (close < 0)
            return false;
        title = text.mid(1, close - 1);
        // close is the 0-based index of the closing quote, and the comma follows it. For
        // "\"Abc\",..." close is 4, so pos 7 is the 1-based position just after the comma.
        pos = int(close) + 3;
    } else {
        ScanText(text, pos, "%P", {&title});
    }
    QString flag, count;
    // The four date and time fields are scanned straight into rec. They stay filled even when the
    // flag or the count then fails and the function returns false.
    ScanText(text, pos, "%P%P%P%P%P%P",
             {&rec.StartDate, &rec.EndDate, &rec.BaseTime, &rec.Interval, &flag, &count});
    bool eoi = false;
    if (!ScanText(flag, "%B", {&eoi}))
        return false;
    bool ok = false;
    const int n = count.trimmed().toInt(&ok);
    if (!ok)
        return false;
    rec.Description = title;
    rec.EndOfInterval = eoi;
    rec.SensorCount = n;
    return true;
}

// rec is reset first, so on failure it holds nothing from an earlier call except what
// ParseDataFileInfo had already scanned.
bool LoadDataFileRec(TGenServer& server, const QString& name, TDataFileRec& rec) {
    rec = TDataFileRec{};
    QString text;
    if (!server.GetStoreInfo(name, false, text) || !ParseDataFileInfo(text, rec))
        return false;
    server.GetSensorList(name, false, rec.Sensors);
    // Path and Name are filled only when the server is a TFileServer that holds the store open.
    // For other servers they stay empty.
    if (auto* files = dynamic_cast<TFileServer*>(&server))
        if (TDataFile* f = files->StoreFile(name)) {
            rec.Path = f->Path();
            rec.Name = f->Name();
        }
    return true;
}

// ---- Server ---------------------------------------------------------------------

TFileServer::TFileServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : TGenServer(group, setup), m_goes(std::make_unique<QualityFile>()),
      m_rtu(std::make_unique<QualityFile>()) {}

// Closing errors are gathered in ok and dropped. disconnectAll closes the data files and the GOES
// quality file, and the RTU quality file is closed here.
TFileServer::~TFileServer() {
    bool ok = true;
    disconnectAll(&ok);
    closeQuality(*m_rtu);
}

// Once a directory is set here, BinaryDirectory no longer reads it from the general setup.
void TFileServer::SetBinaryDirectory(const QString& dir) {
    QMutexLocker lock(&m_serial);
    m_binaryDir = dir;
    m_haveBinaryDir = true;
}

QString TFileServer::BinaryDirectory() {
    QMutexLocker lock(&m_serial);
    // On first use the directory starts from the defaults for homeDir and is replaced by the
    // server's general setup when that call succeeds. m_binaryDirFromServer lets setup events drop
    // it so it is read again.
    if (!m_haveBinaryDir) {
        TGeneralSetup general;
        DefaultGeneral(general, homeDir());
        if (IQVSetupCom* s = SetupServer())
            if (const auto r = s->GetGeneralSetup(); r.ok())
                FromArray(*r, general);
        m_binaryDir = general.BinaryFilePath;
        m_haveBinaryDir = true;
        m_binaryDirFromServer = true;
    }
    return m_binaryDir;
}

void TFileServer::OnSetupEvent(const SetupEvent& event) {
    TGenServer::OnSetupEvent(event);
    QMutexLocker lock(&m_serial);
    // The base class handles the event first. The cached setups are then dropped only where they
    // came from the setup server.
    switch (SetupEventId(event.dispId)) {
    case SetupEventId::SetupReloaded:
    case SetupEventId::SetupReplaced:
    case SetupEventId::SetupChanged:
        if (m_binaryDirFromServer)
            m_haveBinaryDir = false;
        [[fallthrough]];
    case SetupEventId::DecoderChanged:
    case SetupEventId::RtuChanged:
        // A plain SetupChanged drops only the binary directory. Reload, replace, decoder and RTU
        // events reload the quality setups, which also closes both quality files.
        if (m_qualityFromServer && event.dispId != int(SetupEventId::SetupChanged)) {
            m_haveQualitySetups = false;
            loadSetups();
        }
        break;
    default:
        break;
    }
}

// Marks the setups as given, so loadSetups and setup events no longer replace them.
// buildQualityFiles closes both quality files, and the next quality write opens them under the new
// names.
void TFileServer::SetQualitySetups(const TDecoderSetup& decoder, const TRTUServerSetup& rtu) {
    QMutexLocker lock(&m_serial);
    m_decoder = decoder;
    m_rtuSetup = rtu;
    m_haveQualitySetups = true;
    m_qualityFromServer = false;
    buildQualityFiles();
}

// Runs at most once until a setup event clears m_haveQualitySetups. The caller holds m_serial.
void TFileServer::loadSetups() {
    if (m_haveQualitySetups)
        return;
    const QString home = homeDir();
    DefaultDecoder(m_decoder, home);
    DefaultRtuServer(m_rtuSetup, home);
    if (IQVSetupCom* s = SetupServer()) {
        // The decoder and RTU setups are fetched separately: a failed fetch keeps that setup's
        // defaults without stopping the other.
        if (const auto r = s->GetDecoderSetup(); r.ok())
            FromArray(*r, m_decoder);
        if (const auto r = s->GetRTUServerSetup(); r.ok())
            FromArray(*r, m_rtuSetup);
    }
    m_haveQualitySetups = true;
    m_qualityFromServer = true;
    buildQualityFiles();
}

void TFileServer::buildQualityFiles() {
    closeQuality(*m_goes);
    closeQuality(*m_rtu);
    // Only the day-file naming is set here. The files open on the next openQuality, at the time of
    // the line being written.
    m_goes->day = TDayFile(m_decoder.QualityFile, QString(), m_decoder.QualityPath);
    m_rtu->day = TDayFile(m_rtuSetup.QualityFile, QString(), m_rtuSetup.QualityPath);
}

QString TFileServer::LastError() const {
    QMutexLocker lock(&m_serial);
    return m_lastError;
}

QStringList TFileServer::Notices() const {
    QMutexLocker lock(&m_serial);
    return m_notices;
}

// readSpreadsheet sets this after every workbook it closes, including ones it reports as failed.
QString TFileServer::LastWorkbook() const {
    QMutexLocker lock(&m_serial);
    return m_lastWorkbook;
}

// Only ASCII a to z are upper-cased, so keys match without case for those letters alone:
// "river.level" becomes "RIVER.LEVEL", while 'é' stays as it is.
QString TFileServer::fold(const QString& key) {
    QString k = key;
    for (QChar& c : k)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return k;
}

// A hit is a file entry when DataFile is set (keyed by path), or a sensor entry when it is null
// (keyed by sensor name, with File pointing at the owner).
TFileRec* TFileServer::find(const QString& key) {
    const auto it = m_map.find(fold(key));
    return it == m_map.end() ? nullptr : &it->second;
}

QString TFileServer::storePath(const QString& name) { return DataFilePath(name, BinaryDirectory()); }

// The pointer belongs to the map entry and lives until the store is unregistered or all stores are
// disconnected.
TDataFile* TFileServer::StoreFile(const QString& name) {
    QMutexLocker lock(&m_serial);
    TFileRec* e = find(storePath(name));
    return e && e->DataFile ? e->DataFile.get() : nullptr;
}

bool TFileServer::registerFile(std::unique_ptr<TDataFile> file) {
    // The file is opened before the duplicate check, so an open failure is what gets reported even
    // for a path already held.
    if (Status s = file->OpenFile(); !s) {
        fail(s.error());
        return false;
    }
    const QString path = file->Path();
    if (find(path)) {
        fail(path + u" is already open"_s);
        return false;
    }
    TDataFile* f = file.get();
    TFileRec rec;
    rec.Key = path;
    rec.Path = path;
    rec.File = f;
    rec.DataFile = std::move(file);
    // The file entry goes in first. Its sensors follow under their own names, and a name already
    // in the map keeps its first holder, leaving a notice. Skipped sensors still count as success.
    m_map.emplace(fold(path), std::move(rec));
    for (const TSensorRec& s : f->Sensors().Items) {
        const QString key = fold(s.Name);
        if (const auto it = m_map.find(key); it != m_map.end()) {
            m_notices << FormatText("The sensor %p of %p is not stored: %p already holds it",
                                    {s.Name, path, it->second.Path});
            continue;
        }
        TFileRec se;
        se.Key = s.Name;
        se.Path = path;
        se.Index = s.Index;
        se.Digits = s.RightDigits;
        se.File = f;
        m_map.emplace(key, std::move(se));
    }
    return true;
}

void TFileServer::unregister(const QString& path) {
    const QString key = fold(path);
    const auto fileIt = m_map.find(key);
    if (fileIt == m_map.end())
        return;
    TDataFile* f = fileIt->second.File;
    // Only the sensor entries of this file: a sensor of the same name that
    // another file holds stays.
    for (const TSensorRec& s : f->Sensors().Items) {
        const auto it = m_map.find(fold(s.Name));
        // Entries are removed only when they are sensor entries pointing at this file, so a
        // same-named entry of another file, or a file entry, survives.
        if (it != m_map.end() && !it->second.DataFile && it->second.File == f)
            m_map.erase(it);
    }
    m_map.erase(m_map.find(key));
}

void TFileServer::disconnectAll(bool* ok) {
    // A failing close does not stop the loop: every file gets its close, *ok turns false, and the
    // last failure is the one left through fail.
    for (auto& [key, rec] : m_map)
        if (rec.DataFile)
            if (Status s = rec.DataFile->CloseFile(); !s) {
                *ok = false;
                fail(s.error());
            }
    // The map is emptied whatever the closes returned, so sensor entries never outlive their
    // files.
    m_map.clear();
    closeQuality(*m_goes);
}

// Reopens from scratch. The return value reflects only the closes. A file that does not open is
// left out with a notice, and the loop goes on.
bool TFileServer::openAll(const QString& dir) {
    bool ok = true;
    disconnectAll(&ok);
    const QString& list = m_group.BinaryFile;
    int pos = 1;
    // The list is scanned field by field with a 1-based position. An empty name, or a scan that
    // did not move pos, ends the loop so a malformed list cannot loop forever.
    while (pos <= list.size()) {
        QString name;
        const int before = pos;
        ScanText(list, pos, "%P", {&name});
        name = name.trimmed();
        if (name.isEmpty() || pos <= before)
            break;
        const QString path = DataFilePath(name, dir);
        if (find(path))
            continue; // named twice
        if (!registerFile(std::make_unique<TDataFile>(path)))
            m_notices << FormatText("The store %p (%p) is not open: %p",
                                    {name, path, m_lastError});
    }
    return ok;
}

bool TFileServer::IsConnected() {
    QMutexLocker lock(&m_serial);
    return m_connected;
}

// Settles both lazily loaded settings now, under the lock, rather than on the first store call.
void TFileServer::Initialize() {
    QMutexLocker lock(&m_serial);
    loadSetups();
    BinaryDirectory();
}

// Only an exception makes Connect fail. Files that do not open leave it connected, with their
// reasons in Notices.
bool TFileServer::Connect(const QString&, QString& err) {
    QMutexLocker lock(&m_serial);
    TakeSelectionLists();
    err.clear();
    m_lastError.clear();
    m_notices.clear();
    try {
        openAll(m_group.BinaryPath);
    } catch (const std::exception&) {
        m_connected = false;
        err = Message(610);
        return false;
    }
    m_connected = true;
    return true;
}

// Returns 1 when the store is made or opened, 2 on failure with LastError set, and 3 when the path
// is already open.
int TFileServer::CreateStore(const QString& name, const QString& header, bool withHeader) {
    QMutexLocker lock(&m_serial);
    m_lastError.clear();
    try {
        if (name.trimmed().isEmpty()) {
            fail(u"A store needs a name"_s);
            return 2;
        }
        const QString path = storePath(name);
        if (find(path))
            return 3;
        auto file = std::make_unique<TDataFile>(path);
        bool created = false;
        // Without a header the path must already hold a file, which registerFile opens as it is.
        if (withHeader) {
            // A new store never takes the place of a file that holds data.
            if (QFileInfo::exists(path)) {
                fail(path + u" exists already; a new store is never made over it. Delete "
                            "the file first, or activate it without a header."_s);
                return 2;
            }
            // A partly written file is removed, so a failed create leaves no file at the path.
            if (Status s = file->CreateFile(header); !s) {
                fail(s.error());
                if (QFileInfo::exists(path))
                    QFile::remove(path);
                return 2;
            }
            created = true;
            // The new file is closed so that registerFile opens it the same way as any existing
            // store.
            file->CloseFile();
        }
        if (!registerFile(std::move(file))) {
            if (created)
                QFile::remove(path);
            return 2;
        }
        // The list test ignores case and blanks, so a name that is already listed is not added
        // twice.
        if (!listHolds(m_group.BinaryFile, name))
            FormatText(m_group.BinaryFile, "%P", {name});
        return 1;
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
        return 2;
    }
}

bool TFileServer::Disconnect() {
    QMutexLocker lock(&m_serial);
    bool ok = true;
    disconnectAll(&ok);
    m_connected = false;
    return ok;
}

// Only open stores can be deleted. A nonzero option also calls EraseFile, and the store is
// unregistered and taken off the group's list even when that call fails, with false returned.
bool TFileServer::DeleteStore(const QString& name, int option) {
    QMutexLocker lock(&m_serial);
    m_lastError.clear();
    const QString path = storePath(name);
    TFileRec* e = find(path);
    if (!e || !e->DataFile) {
        fail(path + u" is not an open store"_s);
        return false;
    }
    TDataFile* f = e->File;
    bool ok = true;
    if (option != 0) {
        if (Status s = f->EraseFile(); !s) {
            fail(s.error());
            ok = false;
        }
    }
    unregister(path);
    ListDelete(name, m_group.BinaryFile);
    return ok;
}

bool TFileServer::StoreExists(const QString& name) {
    QMutexLocker lock(&m_serial);
    // The name is tried both as given (a full path or a sensor key) and as a store path, so a
    // sensor name also counts as existing.
    return find(name) != nullptr || find(storePath(name)) != nullptr;
}

// ---- Values ----------------------------------------------------------------------

bool TFileServer::writeValue(TFileRec& entry, const QString& name, qint32 r, float value,
                             QString& err, QString& log) {
    // entry is a sensor entry, and name appears only in the log text.
    TDataFile& f = *entry.File;
    // A value before the file's start counts as success, with only a log line, so line stores go
    // on with the next value.
    if (r < f.StartTime()) {
        // Values before the file's start are not kept.
        log = FormatText("Value \"%p\" for %j lies before the start of %p and is not stored",
                         {name, r, entry.Path});
        return true;
    }
    const int n = f.Header().SensorCount;
    float rec[datafile::kMaxSensors];
    // Every other slot gets KeepMarker(), and only this sensor's slot (Index is 1-based) carries
    // the value. kMaxSensors bounds the record.
    std::fill(rec, rec + n, KeepMarker());
    rec[entry.Index - 1] = value;
    if (Status s = f.WriteRecord(r, rec); !s) {
        err = Message(609, {entry.Path, name, r}) + u"\r\n"_s + s.error();
        return false;
    }
    log = FormatText("Inserted value: \"%p\" for %j is \"%p\"", {name, r, twoDecimals(value)});
    return true;
}

bool TFileServer::ReadValue(const QString& station, const QString& sensor, QString& err,
                            QString& log, QString& valueText, bool, const QString& timeTag,
                            const QString&) {
    QMutexLocker lock(&m_serial);
    err.clear();
    log.clear();
    valueText.clear();
    const QString name = FormatText("%p.%p", {station, sensor});
    // Only sensor entries answer. A file path or an unknown name returns false with err left
    // empty.
    TFileRec* e = find(name);
    if (!e || e->DataFile)
        return false;
    TDataFile& f = *e->File;
    const auto t = StrictQueryDate(timeTag);
    if (!t) {
        err = Message(608, {e->Path, e->Key, 0}) +
              FormatText("\r\nThe time tag \"%p\" is not a date and time", {timeTag});
        return false;
    }
    // The parsed time is moved onto the file's own record time before the read.
    const qint32 r = f.StoreTime(*t);
    float values[datafile::kMaxSensors];
    if (Status s = f.ReadRecord(r, values); !s) {
        err = Message(608, {e->Path, e->Key, r}) + u"\r\n"_s + s.error();
        return false;
    }
    const float v = values[e->Index - 1];
    // valueText uses the sensor's own decimals and is empty for a missing value, which still
    // returns true.
    valueText = formatValue(v, e->Digits);
    log = FormatText("Read data value: \"%p\" for %j is \"%p\"", {e->Key, r, twoDecimals(v)});
    return true;
}

bool TFileServer::StoreValue(const QString& station, const QString& sensor, QString& err,
                             QString& log, bool, const QString& value, const QString& timeTagIn,
                             const QString& dataType) {
    QMutexLocker lock(&m_serial);
    // While paused, and when ShouldStore declines, the call reports success without storing
    // anything.
    if (Paused())
        return true;
    QString timeTag = timeTagIn;
    if (!ShouldStore(dataType, station, sensor, timeTag))
        return true;
    const QString name = FormatText("%p.%p", {station, sensor});
    TFileRec* e = find(name);
    if (!e || e->DataFile) {
        err = Message(621) + name;
        return false;
    }
    const auto t = StrictQueryDate(timeTag);
    if (!t) {
        err = Message(609, {e->Path, e->Key, 0}) +
              FormatText("\r\nThe time tag \"%p\" is not a date and time", {timeTag});
        return false;
    }
    // A value text that is no number is stored as the missing value rather than refused.
    return writeValue(*e, e->Key, e->File->StoreTime(*t), parseValue(value), err, log);
}

// Alarm flags are accepted and ignored: outputs are cleared and success is returned.
// UpdateLastUpdate and UpdateLastPoll below do the same.
bool TFileServer::StoreAlarmFlag(const QString&, const QString&, QString& err, QString& log,
                                 bool, const QString&, const QString&, const QString&) {
    err.clear();
    log.clear();
    return true;
}

bool TFileServer::UpdateLastUpdate(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

bool TFileServer::UpdateLastPoll(const QString&, qint32, QString& err, QString& log) {
    err.clear();
    log.clear();
    return true;
}

// stationSensor is the full sensor key. The value is stamped with the current time moved onto a
// record time.
bool TFileServer::StoreCurrentValue(const QString& stationSensor, const QString&, QString& err,
                                    QString& log, bool, const QString& value) {
    QMutexLocker lock(&m_serial);
    TFileRec* e = find(stationSensor);
    if (!e || e->DataFile) {
        AppendLine(err, FormatText("No data file to store realtime data from station %p for "
                                   "data \"%p\"",
                                   {stationSensor, value}));
        return false;
    }
    const qint32 r = e->File->StoreTime(NowSeconds());
    return writeValue(*e, e->Path, r, parseValue(value), err, log);
}

// A line is a time tag followed by name,value pairs. Unqualified names get the station prefix:
// "<time>,STAGE,1.5" stores ST1.STAGE when station is ST1.
bool TFileServer::storeLine(const QString& station, bool qualified, const QString& kind,
                            QString& err, QString& log, const QString& lineIn) {
    QString line = lineIn;
    while (!line.isEmpty() && (line.back() == u'\r' || line.back() == u'\n'))
        line.chop(1);
    int pos = 1;
    qint32 t = 0;
    // Without a positive time tag at the start, nothing in the line is stored.
    if (!ScanText(line, pos, "%J", {&t}) || t <= 0) {
        err = qualified ? Message(611, {kind, lineIn})
                        : FormatText("No data file to store timetag data from station %p for "
                                     "data \"%p\"",
                                     {station, lineIn});
        return false;
    }
    QString allErr, allLog;
    bool result = true;
    const int len = int(line.size());
    // Pairs are handled one by one. A failing pair adds its message to err and does not stop the
    // rest.
    while (pos <= len) {
        const int before = pos;
        QString name, value;
        ScanText(line, pos, "%P%P", {&name, &value});
        if (pos <= before)
            break;
        name = name.trimmed();
        const QString key = qualified ? name : FormatText("%p.%p", {station, name});
        TFileRec* e = find(key);
        QString e1, l1;
        bool ok = false;
        if (e && !e->DataFile)
            ok = writeValue(*e, e->Path, e->File->StoreTime(t), parseValue(value), e1, l1);
        if (ok) {
            AppendLine(allLog, l1);
        } else {
            if (!e1.isEmpty())
                AppendLine(allErr, e1);
            AppendLine(allErr, qualified ? Message(612, {kind, name})
                                         : FormatText("No data file to store timetag data from "
                                                      "station %p for data \"%p\"",
                                                      {station, name}));
        }
        // The return value is that of the last pair handled. Messages for every failing pair stay
        // in err, and a line with only a time tag returns true.
        result = ok;
    }
    err = allErr;
    log = allLog;
    return result;
}

bool TFileServer::StoreDataLine(const QString& station, const QString&, QString& err,
                                QString& log, bool, const QString& line) {
    QMutexLocker lock(&m_serial);
    return storeLine(station, false, QString(), err, log, line);
}

bool TFileServer::StoreQualifiedLine(const QString& station, const QString&, QString& err,
                                     QString& log, bool, bool realtime, const QString& line) {
    QMutexLocker lock(&m_serial);
    // The kind text names the line in the 611 and 612 messages.
    return storeLine(station, true, realtime ? u"wildcard realtime"_s : u"wildcard timetag"_s,
                     err, log, line);
}

// ---- Store descriptions ----------------------------------------------------------

bool TFileServer::GetStoreList(bool, QStringList& list) {
    QMutexLocker lock(&m_serial);
    list.clear();
    // Only file entries are listed. A name is added once even when two open paths share it.
    for (const auto& [key, rec] : m_map)
        if (rec.DataFile && !list.contains(rec.DataFile->Name()))
            list << rec.DataFile->Name();
    return true;
}

bool TFileServer::GetSensorList(const QString& name, bool, QStringList& list) {
    QMutexLocker lock(&m_serial);
    list.clear();
    TFileRec* e = find(storePath(name));
    if (!e || !e->DataFile)
        return false;
    // Names come in file order, exactly as the file spells them.
    for (const TSensorRec& s : e->File->Sensors().Items)
        list << s.Name;
    return true;
}

void TFileServer::GetSensorInfoList(const QString& name, QStringList& list, QString& text) {
    QMutexLocker lock(&m_serial);
    list.clear();
    text.clear();
    TFileRec* e = find(storePath(name));
    if (!e || !e->DataFile)
        return;
    for (const TSensorRec& s : e->File->Sensors().Items) {
        // list gets one "%P%W" item per sensor, and text gets the same fields for all sensors
        // appended one after another.
        list << FormatText("%P%W", {s.Name, s.RightDigits});
        FormatText(text, "%P%W", {s.Name, s.RightDigits});
    }
}

bool TFileServer::GetStoreInfo(const QString& name, bool shortForm, QString& text) {
    QMutexLocker lock(&m_serial);
    text.clear();
    TFileRec* e = find(storePath(name));
    if (!e || !e->DataFile)
        return false;
    const TDataFile& f = *e->File;
    const THeaderRec& h = f.Header();
    // The long form writes fields in the order ParseDataFileInfo reads them: title, start day, end
    // time, offset, interval, end-of-interval flag and sensor count.
    if (shortForm)
        text = DataFileDefinitionText(h, f.Sensors());
    else
        text = FormatText("\"%p\"%D%J%T%T%B%W",
                          {h.Title, h.StartDay, qint32(f.EndTime()), h.TimeOffset, h.Interval,
                           h.EndOfInterval != 0, h.SensorCount});
    return true;
}

void TFileServer::GetDataTable(const QString& station, const QString& sensor, QString& table,
                               bool) {
    QMutexLocker lock(&m_serial);
    table.clear();
    // table gets the name of the file holding the sensor, and stays empty for an unknown sensor.
    if (TFileRec* e = find(FormatText("%p.%p", {station, sensor})); e && !e->DataFile)
        table = e->File->Name();
}

// ---- Layout, start and archive ---------------------------------------------------

bool TFileServer::SaveStoreLayout(const QString& name, const QString& layout) {
    QMutexLocker lock(&m_serial);
    m_lastError.clear();
    const QString path = storePath(name);
    // The layout is parsed before anything is touched, so a bad layout leaves files and map as
    // they were.
    Result<DataFileDefinition> def = ParseDataFileDefinition(layout);
    if (!def) {
        fail(def.error());
        return false;
    }
    TFileRec* e = find(path);
    if (!e || !e->DataFile) {
        // A store that is not open gets a new file, but never over one that
        // holds data.
        if (QFileInfo::exists(path)) {
            fail(path + u" exists and is not an open store; open it (activate the store) to "
                        "change its layout"_s);
            return false;
        }
        auto file = std::make_unique<TDataFile>(path);
        // A store that is not open is created and then registered like any other. If registering
        // fails, the created file stays on disk, as the message says.
        if (Status s = file->CreateFile(*def); !s) {
            fail(s.error());
            return false;
        }
        file->CloseFile();
        if (!registerFile(std::move(file))) {
            fail(m_lastError + u"\r\nThe new file "_s + path + u" is kept"_s);
            return false;
        }
        return true;
    }
    // The file is re-laid out in place (atomically: the path holds the old
    // or the new file at every moment) and keeps its entry; the sensor
    // entries follow the new list.
    TDataFile* f = e->File;
    // A copy is taken because after Relayout f->Sensors() gives the new list, and the old names
    // are needed to remove their entries.
    const TSensorList oldSensors = f->Sensors();
    if (Status s = f->Relayout(*def); !s) {
        fail(s.error());
        return false;
    }
    for (const TSensorRec& s : oldSensors.Items) {
        const auto it = m_map.find(fold(s.Name));
        if (it != m_map.end() && !it->second.DataFile && it->second.File == f)
            m_map.erase(it);
    }
    // Register the new sensor list under the same file entry.
    for (const TSensorRec& s : f->Sensors().Items) {
        // New sensors follow the same rule as registerFile: a name already held elsewhere keeps
        // its holder, and a notice is added.
        const QString key = fold(s.Name);
        if (const auto it = m_map.find(key); it != m_map.end()) {
            m_notices << FormatText("The sensor %p of %p is not stored: %p already holds it",
                                    {s.Name, path, it->second.Path});
            continue;
        }
        TFileRec se;
        se.Key = s.Name;
        se.Path = path;
        se.Index = s.Index;
        se.Digits = s.RightDigits;
        se.File = f;
        m_map.emplace(key, std::move(se));
    }
    return true;
}

bool TFileServer::ArchiveStoreStart(const QString& name, const QString& dateText) {
    QMutexLocker lock(&m_serial);
    m_lastError.clear();
    TFileRec* e = find(storePath(name));
    if (!e || !e->DataFile) {
        fail(storePath(name) + u" is not an open store"_s);
        return false;
    }
    qint32 t = 0;
    // An empty date passes 0 to ArchiveBefore. Any other text must be a strict date.
    if (!dateText.trimmed().isEmpty()) {
        const auto d = StrictQueryDate(dateText);
        if (!d) {
            fail(FormatText("\"%p\" is not a date", {dateText}));
            return false;
        }
        t = *d;
    }
    if (Status s = e->File->ArchiveBefore(t); !s) {
        fail(s.error());
        return false;
    }
    return true;
}

bool TFileServer::MoveStoreStart(const QString& name, const QString& dateText) {
    QMutexLocker lock(&m_serial);
    m_lastError.clear();
    TFileRec* e = find(storePath(name));
    if (!e || !e->DataFile) {
        fail(storePath(name) + u" is not an open store"_s);
        return false;
    }
    // Unlike ArchiveStoreStart, a date is required here.
    const auto t = StrictQueryDate(dateText);
    if (!t) {
        fail(dateText.trimmed().isEmpty()
                 ? u"A new start needs a date"_s
                 : FormatText("\"%p\" is not a date", {dateText}));
        return false;
    }
    if (Status s = e->File->MoveStart(*t); !s) {
        fail(s.error());
        return false;
    }
    return true;
}

bool TFileServer::PurgeOldData(QString& log, QString& err) {
    QMutexLocker lock(&m_serial);
    // DataLimit is in days, and zero or less turns purging off.
    if (m_group.DataLimit <= 0)
        return true;
    try {
        const int today = TodayDayNumber();
        // Day numbers are multiplied as 64-bit values so the product cannot overflow an int.
        // Example: today 20000 and a limit of 30 cut at day 19970 times kSecondsPerDay.
        const qint32 cut = qint32((qint64(today) - m_group.DataLimit) * kSecondsPerDay);
        for (auto& [key, rec] : m_map) {
            if (!rec.DataFile)
                continue;
            TDataFile& f = *rec.DataFile;
            // Files that start within the limit are skipped. With a limit of 30, a file whose
            // start day is 45 days back is archived before the cut.
            if (today - int(f.Header().StartDay) <= m_group.DataLimit)
                continue;
            // A failing file adds to err and the loop goes on, so the call returns true unless an
            // exception stops it.
            if (Status s = f.ArchiveBefore(cut); s)
                AppendLine(log, FormatText("Archived data file - \"%p\"", {rec.Path}));
            else
                AppendLine(err, Message(617) + u"\r\n"_s + s.error());
        }
    } catch (const std::exception&) {
        AppendLine(err, Message(617));
        return false;
    }
    return true;
}

// ---- Quality day files -------------------------------------------------------------

void TFileServer::closeQuality(QualityFile& q) {
    // The day naming stays as it is, so openQuality can open the file again for the next line.
    if (q.file.isOpen())
        q.file.close();
    q.file.unsetError();
    q.path.clear();
}

bool TFileServer::openQuality(QualityFile& q, qint32 t) {
    if (q.file.isOpen()) {
        // An open file is reused unless its name has date fields and t falls in a new period. Then
        // it is closed and opened under the name for t.
        if (!(q.day.HasDateFields() && q.day.NewPeriod(t)))
            return true;
        closeQuality(q);
    }
    q.day.SetTime(t);
    const QString path = q.day.Name();
    // An empty name means no quality file is set up, so the write fails.
    if (path.isEmpty())
        return false;
    // The folder is created on demand. The file is appended to without buffering, so each line
    // reaches the file at once.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    q.file.setFileName(path);
    if (!q.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    q.path = path;
    return true;
}

bool TFileServer::writeQuality(QualityFile& q, const QString& line) {
    QString one = line;
    // CR and LF inside the line become spaces, so every entry stays on one CRLF-ended line.
    one.replace(u'\r', u' ');
    one.replace(u'\n', u' ');
    QByteArray bytes = one.toUtf8();
    bytes.append("\r\n", 2);
    return q.file.isOpen() && q.file.write(bytes) == bytes.size() && q.file.flush();
}

bool TFileServer::StoreGoesQuality(const QString& station, const QString&, QString& err,
                                   QString& log, const QString& qualityLine,
                                   const QString& timeTag) {
    QMutexLocker lock(&m_serial);
    if (Paused())
        return true;
    loadSetups();
    qint32 t = 0;
    // A time tag that does not parse, or is not positive, gives way to the current time, which
    // then picks the day file.
    if (!ScanText(timeTag, "%J", {&t}) || t <= 0)
        t = NowSeconds();
    // The platform address is the seventh field of a GOES quality line.
    const QString address = ListItem(qualityLine, 7).trimmed();
    // On failure the file is closed, so the next line tries a fresh open rather than writing to a
    // broken handle.
    if (!openQuality(*m_goes, t) || !writeQuality(*m_goes, qualityLine)) {
        err = Message(614, {address.isEmpty() ? station : address}) + timeTag;
        closeQuality(*m_goes);
        return false;
    }
    log = FormatText("Updated Quality data: \"%p - %p\" at \"%p\"", {address, station, timeTag});
    return true;
}

bool TFileServer::StoreRtuQuality(const QString& station, QString& err, QString& log,
                                  const QString& qualityLine, const QString& timeTag) {
    QMutexLocker lock(&m_serial);
    if (Paused())
        return true;
    loadSetups();
    qint32 t = 0;
    // The time comes from the tag, else from the first field of the line, else from the clock.
    if (!ScanText(timeTag, "%J", {&t}) || t <= 0)
        if (!ScanText(ListItem(qualityLine, 1), "%J", {&t}) || t <= 0)
            t = NowSeconds();
    if (!openQuality(*m_rtu, t) || !writeQuality(*m_rtu, qualityLine)) {
        err = Message(613, {station, timeTag});
        closeQuality(*m_rtu);
        return false;
    }
    log = FormatText("Logged RTU Quality data: \"%p\" at \"%p\"", {station, timeTag});
    return true;
}

QString TFileServer::GoesQualityPath() const {
    QMutexLocker lock(&m_serial);
    // An empty path means the file is not open, either because nothing has been written yet or
    // because the last write failed.
    return m_goes->file.isOpen() ? m_goes->path : QString();
}

QString TFileServer::RtuQualityPath() const {
    QMutexLocker lock(&m_serial);
    return m_rtu->file.isOpen() ? m_rtu->path : QString();
}

// ---- Range reads --------------------------------------------------------------------

// What a text or spreadsheet read covers.
struct TFileServer::ReadPlan {
    qint64 start = 0;       // first record time
    qint64 end = 0;         // last record time asked for
    qint64 stepSeconds = 0; // fixed step, or 0 with stepExpr
    QString stepExpr;       // "NOW+" relative step, evaluated against each row time
    TSensorList sensors;    // Index 0: not in the file

    // The row time after t; false when the step does not move forward.
    bool next(qint64 t, qint64& out) const {
        // A fixed step just adds seconds. A relative step evaluates stepExpr with t as NOW, and t
        // must be a positive qint32.
        if (stepSeconds > 0) {
            out = t + stepSeconds;
            return true;
        }
        bool ok = false;
        if (t <= 0 || t > std::numeric_limits<qint32>::max())
            return false;
        const qint32 n = QueryDate(stepExpr, qint32(t), &ok);
        // A step that lands at or before t would repeat rows forever, so it ends the read instead.
        if (!ok || n <= t)
            return false;
        out = n;
        return true;
    }
};

bool TFileServer::parseReadSelection(TDataFile& f, const QString& range, ReadPlan& plan,
                                     QString& why) {
    int pos = 1;
    QString startText, endText, rest;
    // The range is START,END, then the rest unsplit. END is required, and an empty START means the
    // file's first record.
    ScanText(range, pos, "%P%P%S", {&startText, &endText, &rest});
    const auto end = StrictQueryDate(endText);
    if (!end) {
        why = endText.trimmed().isEmpty()
                  ? u"The selection gives no end"_s
                  : FormatText("The end \"%p\" is not a date", {endText.trimmed()});
        return false;
    }
    plan.end = f.StoreTime(*end);
    if (startText.trimmed().isEmpty()) {
        plan.start = f.StartTime(); // from the beginning of the file
    } else {
        const auto start = StrictQueryDate(startText);
        if (!start) {
            why = FormatText("The start \"%p\" is not a date", {startText.trimmed()});
            return false;
        }
        plan.start = f.StoreTime(*start);
    }
    // The file's interval is the default step.
    plan.stepSeconds = f.Header().Interval;
    QString sensorList;
    // The rest is split into a step and a sensor list only when it is empty or holds '/' or ':'.
    if (rest.isEmpty() || rest.contains(u'/') || rest.contains(u':')) {
        int p = 1;
        QString stepText;
        ScanText(rest, p, "%P%S", {&stepText, &sensorList});
        stepText = stepText.trimmed();
        // A step with '/' becomes a relative "NOW+" expression. It is tried once at the start, or
        // at one day when the start is earlier, to refuse steps that do not move forward.
        if (stepText.contains(u'/')) {
            plan.stepExpr = u"NOW+"_s + stepText;
            plan.stepSeconds = 0;
            bool ok = false;
            const qint32 probe = qint32(std::max<qint64>(plan.start, kSecondsPerDay));
            const qint32 n = QueryDate(plan.stepExpr, probe, &ok);
            if (!ok || n <= probe) {
                why = FormatText("The step \"%p\" does not move forward", {stepText});
                return false;
            }
        } else if (!stepText.isEmpty()) {
            qint32 s = 0;
            // A zero or unreadable %t step keeps the file's interval, while a negative one is
            // refused.
            if (ScanText(stepText, "%t", {&s}) && s != 0) {
                if (s < 0) {
                    why = FormatText("The step \"%p\" does not move forward", {stepText});
                    return false;
                }
                plan.stepSeconds = s;
            }
        }
    }
    int p = 1;
    while (p <= sensorList.size()) {
        const int before = p;
        QString name;
        ScanText(sensorList, p, "%P", {&name});
        name = name.trimmed();
        if (name.isEmpty() || p <= before)
            break;
        int digits = 0;
        const int index = f.Sensors().Find(name, &digits);
        // Known sensors take the file's spelling and their index, and unknown ones keep the given
        // name with index 0, which the reads show as "#NAME?". An empty list means every sensor of
        // the file.
        plan.sensors.Add(index ? f.Sensors().at(index - 1).Name : name, digits, index);
    }
    if (plan.sensors.Count() == 0)
        plan.sensors = f.Sensors();
    return true;
}

bool TFileServer::ReadStoreData(const QString& name, const QString& selection, QString& err,
                                QString& log, StoreDataBuffer& data) {
    QMutexLocker lock(&m_serial);
    err.clear();
    log.clear();
    data.Length = 0;
    const QString path = storePath(name);
    TFileRec* e = find(path);
    // A store that is not open is opened for this read alone, for reading
    // only: the open stores stay open and the group's list stays as it is.
    std::unique_ptr<TDataFile> own;
    // Only a file entry is read. A sensor key or an unopened store goes through own.
    TDataFile* f = e && e->DataFile ? e->File : nullptr;
    if (!f) {
        // A store that is not open is opened read-only just for this call.
        own = std::make_unique<TDataFile>(path, name);
        if (Status s = own->OpenReadOnly(); !s) {
            err = Message(606) + path + u"\r\n"_s + s.error();
            return false;
        }
        f = own.get();
    }
    if (data.Binary)
        return readBinary(*f, selection, err, log, data);
    // Text after '>' names a spreadsheet target, and the part before it is the range.
    const qsizetype gt = selection.indexOf(u'>');
    const QString range = gt < 0 ? selection : selection.left(gt);
    ReadPlan plan;
    QString why;
    if (!parseReadSelection(*f, range, plan, why)) {
        err = Message(606) + path + u"\r\n"_s + why;
        return false;
    }
    if (gt >= 0)
        return readSpreadsheet(*f, plan, selection.mid(gt + 1), err, log, data);
    return readText(*f, plan, err, log, data);
}

bool TFileServer::readBinary(TDataFile& f, const QString& selection, QString& err, QString& log,
                             StoreDataBuffer& data) {
    const QString path = f.Path();
    auto refuse = [&](const QString& why) {
        err = Message(606) + path + u"\r\n"_s + why;
        data.Text.clear();
        data.Length = 0;
        return false;
    };
    int pos = 1;
    qint32 ta = 0, tb = 0;
    // The selection is START,END as two %J times, both positive, and both are moved onto record
    // times.
    if (!ScanText(selection, pos, "%J%J", {&ta, &tb}) || ta <= 0 || tb <= 0)
        return refuse(u"The selection is not START,END as two dates and times"_s);
    const qint64 a = f.StoreTime(ta), b = f.StoreTime(tb);
    const qint64 interval = f.Header().Interval;
    const int size = f.Header().RecordSize;
    if (b < a)
        return refuse(u"The end lies before the start"_s);
    if (a < f.StartTime())
        return refuse(u"The start lies before the file's first record"_s);
    // e reaches one interval past b, so b's own record is included, but never past the file's end.
    const qint64 e = std::min<qint64>(b + interval, f.EndTime());
    // posA is the byte offset of a's record. Example: interval 900 and 40-byte records, with a two
    // intervals after the start, put posA at 80 plus HeaderSize.
    const qint64 posA = (a - f.StartTime()) / interval * size + f.Header().HeaderSize;
    if (posA > f.FileSize())
        return refuse(u"The start lies after the file's last record"_s);
    const qint64 wanted = e > a ? (e - a) / interval * size : 0;
    // Four bytes of the capacity are kept for the tag. With 40-byte records and capacity 1000, the
    // portion is min(4080, 960) = 960 bytes.
    qint64 portion = (kBinaryPortion / size) * size;
    if (data.Capacity > 0)
        portion = std::min<qint64>(portion, (data.Capacity - 4) / size * size);
    if (portion <= 0)
        return refuse(u"The buffer cannot hold one record"_s);
    const qint64 count = std::min(wanted, portion);
    Result<QByteArray> raw = f.ReadRaw(qint32(a), int(count));
    if (!raw)
        return refuse(raw.error());
    data.Text.clear();
    data.Text.reserve(raw->size() + 4);
    // When the range did not fit, the tag is the time of the first record not sent, so the caller
    // asks again from there. A tag of 0 means the range is complete.
    if (count < wanted)
        putTag(data.Text, f.TagTime(qint32(a + count / size * interval)));
    else
        putTag(data.Text, 0);
    data.Text.append(*raw);
    data.Length = data.Text.size();
    log = u"Reading - "_s + path;
    return true;
}

bool TFileServer::readText(TDataFile& f, const ReadPlan& plan, QString& err, QString& log,
                           StoreDataBuffer& data) {
    // Continued reads come in small portions, and single reads in one larger text. Both are capped
    // by the caller's capacity when one is given.
    qint64 limit = data.Continued ? kContinuedLimit : kSingleLimit;
    const qint64 capacity = data.Capacity > 0 ? data.Capacity : std::numeric_limits<qint64>::max();
    limit = std::min(limit, capacity);
    QByteArray& out = data.Text;
    out.clear();
    const QByteArray crlf("\r\n", 2);
    if (data.Continued)
        out += zeroTimeLine().toLatin1() + crlf;
    if (!data.Bare) {
        QString head = u"DATE/TIME"_s;
        for (const TSensorRec& s : plan.sensors.Items)
            FormatText(head, "%P", {s.Name});
        out += head.toLatin1() + crlf;
    }
    if (out.size() > capacity) {
        err = Message(606) + f.Path() + u"\r\nThe buffer cannot hold the heading"_s;
        out.clear();
        return false;
    }
    // The buffer holds at least one float, so a file without sensors still reads.
    const int n = f.Header().SensorCount;
    std::vector<float> values(size_t(std::max(n, 1)));
    qint64 t = plan.start;
    const qint64 endTime = f.EndTime();
    int rows = 0;
    bool more = false;
    QByteArray row;
    // Rows run up to the asked end but stop at the file's end, so times past the last record are
    // never read.
    while (t <= plan.end && t < endTime) {
        if (Status s = f.ReadRecord(qint32(t), values.data()); !s) {
            err = Message(606) + f.Path() + u"\r\n"_s + s.error();
            return false;
        }
        row.clear();
        bool any = false;
        if (!data.Bare)
            appendDateTime(row, f.TagTime(qint32(t)));
        // Bare rows have no time column, so their first value takes no leading comma.
        bool first = data.Bare;
        for (const TSensorRec& s : plan.sensors.Items) {
            if (!first)
                row += ',';
            first = false;
            if (s.Index == 0) {
                row += "#NAME?";
                continue;
            }
            const float v = values[size_t(s.Index - 1)];
            // A missing value leaves an empty field, and the row then counts as empty unless
            // another sensor has a value.
            if (IsMissingValue(v) || std::isnan(v))
                continue;
            any = true;
            appendFixed(row, double(v), s.RightDigits);
        }
        // With SkipEmpty, rows without any value are left out, but the time still steps on.
        if (!data.SkipEmpty || any) {
            const qint64 rowBytes = row.size() + 2;
            // A row that does not fit is not begun; one row always is (when
            // the caller's buffer holds it), so every read moves on.
            if (out.size() + rowBytes > limit &&
                (rows > 0 || out.size() + rowBytes > capacity)) {
                if (rows == 0) {
                    err = Message(606) + f.Path() + u"\r\nThe buffer cannot hold one row"_s;
                    out.clear();
                    return false;
                }
                more = true;
                break;
            }
            out += row;
            out += crlf;
            ++rows;
        }
        qint64 next = 0;
        if (!plan.next(t, next)) {
            err = Message(606) + f.Path() +
                  FormatText("\r\nThe step does not move forward after %j", {f.TagTime(qint32(t))});
            out.clear();
            return false;
        }
        t = next;
    }
    const bool unfinished = more;
    log = u"Reading - "_s + f.Path();
    // A continued read puts the time of the first unsent row into its first line. A single read
    // only notes in the log where the text stopped.
    if (unfinished) {
        const QString at = FormatText("%j", {f.TagTime(qint32(t))});
        if (data.Continued)
            out.replace(0, at.size(), at.toLatin1());
        else
            AppendLine(log, FormatText("The text ends before %p: the range goes on from there "
                                       "(read it in continued portions to get all of it)",
                                       {at}));
    }
    return true;
}

// A topic becomes a file name: it never names another folder or a path
// outside the binary data directory.
static bool acceptableTopic(const QString& topic) {
    // Refuses empty or blank topics, slashes of either kind, "..", and control characters:
    // "Report" passes but "../x" does not.
    if (topic.trimmed().isEmpty() || topic.contains(u'/') || topic.contains(u'\\') ||
        topic.contains(u".."_s))
        return false;
    for (const QChar c : topic)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool TFileServer::readSpreadsheet(TDataFile& f, const ReadPlan& plan, const QString& target,
                                  QString& err, QString& log, const StoreDataBuffer& data) {
    auto refuse = [&](const QString& why) {
        err = Message(606) + f.Path() + u"\r\n"_s + why;
        return false;
    };
    QString app, topic;
    qint32 firstRow = 0, firstCol = 0;
    // The target is APPLICATION|TOPIC!RrowCcolumn. The application is read but unused, and rows
    // must be 1 to 65000 and columns 1 to 16000.
    if (!ScanText(target, "%s|%s!R%lC%l", {&app, &topic, &firstRow, &firstCol}) ||
        firstRow < 1 || firstCol < 1 || firstRow > 65000 || firstCol > 16000)
        return refuse(FormatText("The target \"%p\" is not APPLICATION|TOPIC!RrowCcolumn",
                                 {target}));
    if (!acceptableTopic(topic))
        return refuse(FormatText("The topic \"%p\" cannot name a workbook: it may not hold "
                                 "\"/\", \"\\\", \"..\" or control characters",
                                 {topic}));
    // The workbook goes in the binary directory, or beside the data file when that is empty.
    // ".xlsx" is added unless the topic ends with it, and the sheets are named after the file
    // without it.
    QString dir = BinaryDirectory();
    if (dir.isEmpty())
        dir = QFileInfo(f.Path()).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    QString fileName = topic;
    if (!fileName.endsWith(u".xlsx"_s, Qt::CaseInsensitive))
        fileName += u".xlsx"_s;
    const QString sheetBase = fileName.left(fileName.size() - 5);
    TXlsxWriter book(dir + fileName);
    const int n = f.Header().SensorCount;
    std::vector<float> values(size_t(std::max(n, 1)));
    int sheets = 1;
    int row = firstRow;
    auto heading = [&] {
        // Unlike readText, the heading row is written only when Bare is set, at the top of each
        // sheet.
        if (!data.Bare)
            return;
        book.BeginRow(row);
        book.Text(firstCol, u"Date/Time"_s);
        int c = firstCol;
        for (const TSensorRec& s : plan.sensors.Items)
            book.Text(++c, s.Name);
        book.EndRow();
        ++row;
    };
    if (Status s = book.AddSheet(sheetBase); !s)
        return refuse(s.error());
    heading();
    QString failure;
    qint64 t = plan.start;
    QString cell;
    while (t <= plan.end) {
        // Past row 65000 a new sheet is begun, named with a running number ("Report2", "Report3"),
        // and it starts again at firstRow with its own heading.
        if (row > 65000) {
            ++sheets;
            if (Status s = book.AddSheet(sheetBase + QString::number(sheets)); !s) {
                failure = s.error();
                break;
            }
            row = firstRow;
            heading();
        }
        if (Status s = f.ReadRecord(qint32(t), values.data()); !s) {
            failure = s.error();
            break;
        }
        book.BeginRow(row);
        book.Text(firstCol, FormatText("%j", {f.TagTime(qint32(t))}));
        int c = firstCol;
        for (const TSensorRec& s : plan.sensors.Items) {
            ++c;
            if (s.Index == 0) {
                book.Text(c, u"#NAME?"_s);
                continue;
            }
            const float v = values[size_t(s.Index - 1)];
            if (IsMissingValue(v) || std::isnan(v))
                book.Text(c, u"-"_s);
            else
                book.Number(c, formatValue(v, s.RightDigits));
        }
        book.EndRow();
        // Saved once in every hundredth row.
        if ((row - firstRow) % 100 == 0)
            if (Status s = book.Save(); !s) {
                failure = s.error();
                break;
            }
        ++row;
        qint64 next = 0;
        // A step past the qint32 range ends the read quietly as complete. Only a step that does
        // not move forward is a failure.
        if (!plan.next(t, next) || next > std::numeric_limits<qint32>::max()) {
            if (next > std::numeric_limits<qint32>::max())
                break;
            failure = FormatText("The step does not move forward after %j",
                                 {f.TagTime(qint32(t))});
            break;
        }
        t = next;
    }
    // At the end, or on a failure: what was written is saved.
    const Status closed = book.Close();
    m_lastWorkbook = book.Path();
    if (!failure.isEmpty())
        return refuse(failure);
    if (!closed)
        return refuse(closed.error());
    log = u"Reading - "_s + f.Path();
    AppendLine(log, u"Workbook "_s + book.Path());
    return true;
}

// ---- Range writes ------------------------------------------------------------------

bool TFileServer::WriteStoreData(const QString& name, const QString& selection, QString& err,
                                 QString& log, StoreDataBuffer& data) {
    QMutexLocker lock(&m_serial);
    err.clear();
    log.clear();
    const QString path = storePath(name);
    TFileRec* e = find(path);
    // Writes go only to open stores. Unlike reads, nothing is opened for the call.
    if (!e || !e->DataFile) {
        err = Message(607) + path + u"\r\nThe store is not open"_s;
        return false;
    }
    if (data.Binary)
        return writeBinary(*e->File, selection, err, log, data);
    return writeText(*e->File, selection, err, log, data);
}

bool TFileServer::writeBinary(TDataFile& f, const QString& selection, QString& err,
                              QString& log, const StoreDataBuffer& data) {
    auto refuse = [&](const QString& why) {
        err = Message(607) + f.Path() + u"\r\n"_s + why;
        return false;
    };
    qint32 t = 0;
    // The selection is one positive %J time, moved onto the record where the first value goes.
    if (!ScanText(selection, "%J", {&t}) || t <= 0)
        return refuse(u"The selection is not a date and time"_s);
    const qint32 r = f.StoreTime(t);
    if (r < f.StartTime())
        return refuse(u"The time lies before the file's first record"_s);
    // The buffer is a comma list of value texts, and fields that are no number become the missing
    // value.
    const QString text = QString::fromLatin1(data.Text);
    std::vector<float> values;
    int pos = 1;
    while (pos <= text.size()) {
        const int before = pos;
        QString field;
        ScanText(text, pos, "%P", {&field});
        if (pos <= before)
            break;
        // The count is checked before anything is written, so more than kMaxWriteValues values
        // leave the file untouched.
        if (values.size() >= size_t(kMaxWriteValues))
            return refuse(FormatText("More than %p values; nothing was written",
                                     {kMaxWriteValues}));
        values.push_back(parseValue(field));
    }
    // An empty buffer writes nothing and still reports success. Otherwise the values go to
    // consecutive slots from r, followed by a Sync.
    if (!values.empty()) {
        if (Status s = f.WriteSlots(r, values.data(), int(values.size())); !s)
            return refuse(s.error());
        if (Status s = f.Sync(); !s)
            return refuse(s.error());
    }
    log = u"Inserted data into file "_s + f.Path();
    return true;
}

// The fields of one line of a text write: [a, b) split at commas.
namespace {
struct FieldCursor {
    const char* p;
    const char* end;
    // p moves past end only after the last field, so "a,b," gives three fields with an empty last
    // one, and an empty line gives one empty field.
    bool done() const { return p > end; }
    // The next field; false at the end of the line.
    bool next(const char*& a, const char*& b) {
        if (p > end)
            return false;
        a = p;
        const void* c = std::memchr(p, ',', size_t(end - p));
        b = c ? static_cast<const char*>(c) : end;
        p = b + 1;
        return true;
    }
};
} // namespace

bool TFileServer::writeText(TDataFile& f, const QString& selection, QString& err, QString& log,
                            const StoreDataBuffer& data) {
    const QByteArray& text = data.Text;
    const char* const begin = text.constData();
    const char* const stop = begin + text.size();
    const int n = f.Header().SensorCount;
    const qint64 interval = f.Header().Interval;
    std::vector<int> columns; // 1-based file index of each column, 0 when not held
    QStringList names;
    qint64 rowTime = 0, step = 0;
    const char* p = begin;
    // The next line [a, b) without its line end; false at the end of the text.
    auto nextLine = [&](const char*& a, const char*& b) {
        if (p >= stop)
            return false;
        a = p;
        const void* nl = std::memchr(p, '\n', size_t(stop - p));
        b = nl ? static_cast<const char*>(nl) : stop;
        p = nl ? b + 1 : stop;
        if (b > a && b[-1] == '\r')
            --b;
        return true;
    };
    auto blank = [](const char* a, const char* b) {
        for (; a < b; ++a)
            if (static_cast<unsigned char>(*a) > 0x20)
                return false;
        return true;
    };
    // In Bare form the selection is TIME,STEP[,SENSOR...] and each line holds only values.
    // Otherwise the first non-blank line is a heading naming the columns.
    if (data.Bare) {
        int pos = 1;
        qint32 t = 0, s = 0;
        if (!ScanText(selection, pos, "%J", {&t}) || t <= 0) {
            err = Message(607) + f.Path() + u"\r\nThe selection does not start with a date "
                                            "and time"_s;
            return false;
        }
        if (!ScanText(selection, pos, "%T", {&s}) || s < 0) {
            err = Message(607) + f.Path() + u"\r\nThe step is not a time hh:mm:ss"_s;
            return false;
        }
        // A step of 00:00:00 uses the file's interval, and a negative step is refused.
        step = s == 0 ? interval : s;
        rowTime = f.StoreTime(t);
        while (pos <= selection.size()) {
            const int before = pos;
            QString name;
            ScanText(selection, pos, "%P", {&name});
            name = name.trimmed();
            if (name.isEmpty() || pos <= before)
                break;
            names << name;
        }
        if (names.isEmpty())
            for (const TSensorRec& sr : f.Sensors().Items)
                names << sr.Name;
    } else {
        const char *a = nullptr, *b = nullptr;
        bool found = false;
        while (nextLine(a, b))
            if (!blank(a, b)) {
                found = true;
                break;
            }
        // A text with no non-blank line writes nothing and succeeds.
        if (!found)
            return true;
        FieldCursor fields{a, b};
        const char *fa = nullptr, *fb = nullptr;
        // The first heading field labels the time column and is not a sensor.
        fields.next(fa, fb); // the time column's heading
        while (fields.next(fa, fb))
            names << QString::fromLatin1(fa, fb - fa).trimmed();
    }
    for (const QString& name : names)
        columns.push_back(f.Sensors().Find(name));
    float rec[datafile::kMaxSensors];
    qint64 k = 0;
    int lineNo = data.Bare ? 0 : 1;
    bool written = false;
    qint32 lastTime = 0;
    float lastWritten = MissingValue();
    const char *a = nullptr, *b = nullptr;
    while (nextLine(a, b)) {
        ++lineNo;
        // Blank lines are skipped and, in Bare form, do not advance k, so they take no time slot.
        if (blank(a, b))
            continue;
        FieldCursor fields{a, b};
        qint64 r = 0;
        if (data.Bare) {
            r = rowTime + k * step;
            // The time is snapped down onto a record time, and the double modulo keeps this right
            // for negative remainders. Example: interval 900, start 3600 and step 600 give k=1 at
            // 4200, which snaps to 3600, the same record as k=0.
            r -= ((r % interval) + interval) % interval; // onto a record time
            ++k;
        } else {
            const char *ta = nullptr, *tb = nullptr;
            fields.next(ta, tb);
            qint32 t = 0;
            const QString timeText = QString::fromLatin1(ta, tb - ta);
            if (!ScanText(timeText, "%J", {&t}) || t <= 0) {
                err = Message(607) + f.Path() +
                      FormatText("\r\nLine %p: \"%p\" does not start with a date and time",
                                 {QString::number(lineNo),
                                  QString::fromLatin1(a, std::min<qint64>(b - a, 40))});
                return false;
            }
            r = f.StoreTime(t);
        }
        std::fill(rec, rec + n, KeepMarker());
        int lastSlot = 0;
        float lastValue = MissingValue();
        const char *fa = nullptr, *fb = nullptr;
        // Fields beyond the named columns are ignored, and a short line leaves the rest of its
        // slots at KeepMarker().
        for (size_t c = 0; c < columns.size() && fields.next(fa, fb); ++c) {
            if (columns[c] == 0)
                continue;
            const float v = parseValueBytes(fa, fb);
            rec[columns[c] - 1] = v;
            lastSlot = columns[c];
            lastValue = v;
        }
        // A row with no held column, or before the file's start, is skipped without error.
        if (lastSlot == 0 || r < f.StartTime())
            continue; // nothing this file holds, or before its start
        const QString sensorName = f.Sensors().at(lastSlot - 1).Name;
        if (r > std::numeric_limits<qint32>::max()) {
            err = Message(609, {f.Path(), sensorName, 0});
            return false;
        }
        // A failing write stops the text, but rows already written stay in the file, and log is
        // cleared.
        if (Status s = f.WriteRecord(qint32(r), rec); !s) {
            err = Message(609, {f.Path(), sensorName, qint32(r)}) + u"\r\n"_s + s.error();
            log.clear();
            return false;
        }
        written = true;
        lastTime = qint32(r);
        lastWritten = lastValue;
    }
    // The log names only the last row written, with its time and the value of its last held
    // column.
    if (written) // the Log line of the last value written
        log = FormatText("Inserted value: \"%p\" for %j is \"%p\"",
                         {f.Path(), lastTime, twoDecimals(lastWritten)});
    return true;
}

} // namespace qv
