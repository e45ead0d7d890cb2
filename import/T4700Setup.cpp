/*
 * Reads the binary setup image of a 4700/4710 logger into a T4700Image and turns that image into
 * named, upper-cased text items. Read hands the file's bytes to ReadBytes. ReadBytes skips an
 * optional file header, picks the firmware row from the image header, then reads only the blocks
 * that row carries, in a fixed order, through a bounds-checked cursor whose first failure rejects
 * the whole file. BuildItems then fills the item store from m_image and lists invalid items in a
 * report. Items keep their order in m_items and are found through an open-addressed hash index
 * (m_slots, m_hashes); m_prefix scopes GetItem and SetItem to one sensor's items.
 */
#include "import/T4700Setup.h"

#include "setup/Record.h"
#include "util/FormatText.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace qv {

// ---------------------------------------------------------------- rows ----

const std::array<T4700Row, 14>& T4700Rows() {
    // Row 0 is the fallback entry: both row searches in ReadBytes run from 13 down to 1, so a file
    // never selects it.
    static const std::array<T4700Row, 14> rows{{
        {"???", "VBAD", 0, 0, 0, 0},
        {"V3", "4700", 310, 1651, 25, 15},
        {"V3A", "4700", 300, 3451, 45, 45},
        {"R3", "4700", 311, 1651, 25, 15},
        {"R3A", "4700", 301, 3451, 45, 45},
        {"R38", "4700", 381, 1653, 25, 15},
        {"R37", "4700", 371, 3453, 45, 45},
        {"S3", "4700", 312, 2018, 25, 15},
        {"S3A", "4700", 302, 3878, 45, 45},
        {"G3", "4700", 313, 1735, 25, 15},
        {"G3A", "4700", 303, 3595, 45, 45},
        {"V4x", "4710", 400, 5985, 70, 70},
        {"V6x", "4710", 600, 5985, 70, 70},
        {"PC", "VPC ", 20000, 5985, 70, 70},
    }};
    return rows;
}

// Includes row 0's name, because the loop walks all 14 rows.
QString T4700VersionList() {
    QString list;
    for (const auto& r : T4700Rows())
        FormatText(list, "%P", {QString::fromLatin1(r.versionName)});
    return list;
}

// Rows 1, 3, 5, 7 and 9 are the small models; SensorCodeToPosition and SensorPositionToCode shift
// codes above 4 (or positions above 8) by 4 for these rows only.
static bool isSmallModel(int row) { return row == 1 || row == 3 || row == 5 || row == 7 || row == 9; }

// These row tests decide which optional blocks ReadBytes reads and which items BuildItems writes,
// so each must agree with the block order of the image for that row.
bool RowHasRadioWord(int row) { return row == 5 || row == 6 || (row >= 11 && row <= 13); }
bool RowHasModemBlock(int row) { return row == 7 || row == 8 || (row >= 11 && row <= 13); }
bool RowHasGoesBlock(int row) { return row >= 9 && row <= 13; }
bool RowHasExtendedBlock(int row) { return row >= 11 && row <= 13; }
bool RowHasAlarmPhrases(int row) { return row == 7 || row == 8 || (row >= 11 && row <= 13); }
bool RowHasAlarmGroups(int row) { return row >= 9 && row <= 13; }
// Adds up the bytes ReadBytes reads per alarm slot: 35 fixed bytes (code, two flag bytes, four
// doubles), 2 phrase bytes, 2 group bytes and 1 skipped byte; row 1 gives 36, row 7 gives 38, rows
// 11 to 13 give 40.
int RowAlarmSlotSize(int row) {
    return 35 + (RowHasAlarmPhrases(row) ? 2 : 0) + (RowHasAlarmGroups(row) ? 2 : 0) + 1;
}

// ---------------------------------------------------------- sensor list ----

static const QStringList& sensorList() {
    // Built once, in a fixed order: 1-based positions are indexes into this list, so inserting or
    // reordering names changes every stored position. The counts add up to 8+3+5+5+4+4+18+8+12+90
    // = 157 names.
    static const QStringList list = [] {
        QStringList l;
        for (int i = 1; i <= 8; ++i)
            l << QStringLiteral("Analog%1").arg(i);
        l << QStringLiteral("Pressure") << QStringLiteral("Encoder1") << QStringLiteral("Encoder2");
        for (int i = 0; i <= 4; ++i)
            l << QStringLiteral("Counter%1").arg(i);
        for (int i = 0; i <= 4; ++i)
            l << QStringLiteral("Frequency%1").arg(i);
        for (int i = 1; i <= 4; ++i)
            l << QStringLiteral("WindSpeed%1").arg(i);
        for (int i = 1; i <= 4; ++i)
            l << QStringLiteral("WindDir%1").arg(i);
        for (const char* n : {"WaterLevel", "Outliers", "Deviation", "Serial", "Battery", "Shaft4950",
                              "Rain", "Org100", "Org700", "Timer1", "Timer2", "DataPack",
                              "Excitation", "Ground", "Reference", "Amplifier", "Optional",
                              "GoesClock"})
            l << QString::fromLatin1(n);
        for (int i = 1; i <= 8; ++i)
            l << QStringLiteral("Out%1").arg(i);
        for (int i = 1; i <= 12; ++i)
            l << QStringLiteral("Inp%1").arg(i);
        for (int g = 0; g <= 9; ++g)
            for (int i = 1; i <= 9; ++i)
                l << QStringLiteral("SDI%1_%2").arg(g).arg(i);
        // Guards the agreement between this list and kSensorListSize, which ReadBytes uses to
        // reject codes that name no sensor.
        Q_ASSERT(l.size() == kSensorListSize);
        return l;
    }();
    return list;
}

// Positions are 1-based; position 0 or one past the end yields the first name rather than an empty
// text.
QString SensorListName(int position) {
    const QStringList& l = sensorList();
    if (position < 1 || position > l.size())
        return l.first();
    return l.at(position - 1);
}

// Returns the 1-based position of the first entry KeyEquals accepts, or 0 when none does, so 0 can
// be used as "not found".
int SensorListPosition(const QString& name) {
    const QStringList& l = sensorList();
    for (int i = 0; i < l.size(); ++i)
        if (KeyEquals(l.at(i), name))
            return i + 1;
    return 0;
}

// Maps a slot's sensor code to a list position by skipping entries the row lacks. Row 1, code 5:
// small model, so 9 (Pressure). Row 1, code 44: 48, then 49, then 69 (SDI0_2). Row 11: code and
// position are the same.
int SensorCodeToPosition(int row, int code) {
    int p = code;
    // Skips Analog5 to Analog8 (positions 5 to 8) on the small models.
    if (isSmallModel(row) && p > 4)
        p += 4;
    // Skips GoesClock (position 47) on rows 1 to 8.
    if (row >= 1 && row <= 8 && p >= 47)
        p += 1;
    // Skips Out1 to Inp12 (positions 48 to 67) on rows 1 to 10; the steps must run in this order
    // because each one tests the value already shifted by the one before.
    if (row >= 1 && row <= 10 && p >= 48)
        p += 20;
    return p;
}

// Undoes SensorCodeToPosition with the steps in reverse order. Row 1, position 69: 49, then 48,
// then 44, which is the code the example above started from.
int SensorPositionToCode(int row, int position) {
    int c = position;
    if (row >= 1 && row <= 10 && c > 67)
        c -= 20;
    if (row >= 1 && row <= 8 && c > 47)
        c -= 1;
    if (isSmallModel(row) && c > 8)
        c -= 4;
    return c;
}

// Upper-cases only the ASCII letters a to z; any other character, including non-ASCII letters,
// stays as it is.
QString AsciiUpper(const QString& s) {
    qsizetype first = 0;
    const qsizetype n = s.size();
    const QChar* d = s.constData();
    // Finds the first lowercase ASCII letter, so a text with none is returned without building a
    // copy.
    while (first < n && !(d[first].unicode() >= u'a' && d[first].unicode() <= u'z'))
        ++first;
    if (first == n)
        return s; // nothing to change: share the text
    QString out = s;
    QChar* o = out.data();
    for (qsizetype i = first; i < n; ++i) {
        const char16_t u = o[i].unicode();
        if (u >= u'a' && u <= u'z')
            o[i] = QChar(char16_t(u - 32));
    }
    return out;
}

// -------------------------------------------------------------- reading ----

namespace {

// Gives an offset both ways, for example 300 as "offset 300 (0x12c)".
QString offsetText(qsizetype offset) {
    return QStringLiteral("offset %1 (0x%2)").arg(offset).arg(offset, 0, 16);
}

// A bounds-checked little-endian cursor over the file's bytes. The first
// failure is kept; later reads return zeros.
class Cursor {
public:
    // Keeps a reference, so the byte array must outlive the cursor; ReadBytes's cursor lives only
    // within that call.
    explicit Cursor(const QByteArray& b) : m_b(b) {}

    qsizetype pos() const { return m_pos; }
    void seek(qsizetype p) { m_pos = p; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // Only the first message is kept, so the error names the earliest fault even when later checks
    // also fail.
    void fail(const QString& message) {
        if (m_error.isEmpty())
            m_error = message;
    }

    // Makes sure `n` bytes are there for the part named `what`.
    bool need(qsizetype n, const char* what) {
        // After a failure every later need call returns false, so each later block guarded by need
        // is skipped and ReadBytes ends with the first error.
        if (failed())
            return false;
        // Reports how far the file falls short, for example 10 bytes left when 34 are needed gives
        // "24 more bytes expected".
        if (m_pos + n > m_b.size()) {
            fail(QStringLiteral("The file ends at %1, inside the %2 (%3 more bytes expected).")
                     .arg(offsetText(m_b.size()), QLatin1String(what))
                     .arg(m_pos + n - m_b.size()));
            return false;
        }
        return true;
    }

    // Reading past the end returns 0 and does not move or fail; only need records a shortage,
    // which is why every block checks its size before reading.
    quint8 u8() {
        if (failed() || m_pos + 1 > m_b.size())
            return 0;
        return quint8(m_b[m_pos++]);
    }
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    quint16 u16() {
        quint16 lo = u8();
        quint16 hi = u8();
        return quint16(lo | (hi << 8));
    }
    quint32 u32() {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(u8()) << (8 * i);
        return v;
    }
    // Builds the 64-bit pattern in little-endian order and copies it bitwise into a double, so the
    // value may be NaN or infinite; callers check with finite or std::isfinite.
    double f64() {
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= quint64(u8()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // After a failure or a short read it returns n zero bytes and does not advance, so fields keep
    // fixed sizes.
    QByteArray raw(qsizetype n) {
        if (failed() || m_pos + n > m_b.size())
            return QByteArray(n, '\0');
        QByteArray r = m_b.mid(m_pos, n);
        m_pos += n;
        return r;
    }
    // n bytes of text ending at the first zero byte (Latin-1).
    QString chars(qsizetype n) {
        // The full n bytes are consumed even when the text ends early at a zero byte.
        const QByteArray r = raw(n);
        const qsizetype z = r.indexOf('\0');
        return QString::fromLatin1(z < 0 ? r : r.left(z));
    }
    void skip(qsizetype n) {
        if (!failed())
            m_pos += n;
    }

    // A list byte that must index its option list.
    quint8 listByte(const char* item, const char* options) {
        // The offset is taken before reading, so the message points at the byte itself.
        const qsizetype at = m_pos;
        const quint8 v = u8();
        // The option list is comma-separated, so "A,B,C" gives 3 options and a byte of 3 or more
        // fails.
        const int count = int(QByteArray(options).count(',')) + 1;
        if (!failed() && v >= count)
            fail(QStringLiteral("%1 at %2 is %3; it must be below %4.")
                     .arg(QLatin1String(item), offsetText(at))
                     .arg(v)
                     .arg(count));
        return v;
    }
    // `at` is passed in because the cursor has already moved past the value.
    double finite(const char* item, double v, qsizetype at) {
        if (!failed() && !std::isfinite(v))
            fail(QStringLiteral("%1 at %2 is not a finite number.")
                     .arg(QLatin1String(item), offsetText(at)));
        return v;
    }

private:
    // Current read offset; seek may set it anywhere, and bounds are checked only by need, u8 and
    // raw.
    const QByteArray& m_b;
    qsizetype m_pos = 0;
    QString m_error;
};

} // namespace

// Clears the previous state before anything can fail, so a failed read leaves no stale image or
// items.
Status T4700Setup::Read(const QString& path) {
    clearItems();
    m_prefix.clear();
    m_image = T4700Image{};
    m_loaded = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Cannot open %1: %2").arg(path, f.errorString())};
    // A setup image is a few kilobytes; anything past a megabyte is not one.
    constexpr qint64 kMaxSize = 1 << 20;
    // Files over one megabyte are refused before any of them is read.
    if (f.size() > kMaxSize)
        return Error{QStringLiteral("%1 is %2 bytes long; a logger setup file is far smaller.")
                         .arg(path)
                         .arg(f.size())};
    // Reads at most one byte more than the limit.
    const QByteArray bytes = f.read(kMaxSize + 1);
    if (f.error() != QFileDevice::NoError)
        return Error{QStringLiteral("Cannot read %1: %2").arg(path, f.errorString())};
    return ReadBytes(bytes);
}

// Parses into a local image and moves it into m_image only when every check passed; on error
// m_image stays a default image and m_loaded stays false.
Status T4700Setup::ReadBytes(const QByteArray& bytes) {
    clearItems();
    m_prefix.clear();
    m_image = T4700Image{};
    m_loaded = false;
    T4700Image img;
    // Capped at 2^30 so the conversion to int cannot overflow.
    img.fileSize = int(qMin<qsizetype>(bytes.size(), 1 << 30));
    Cursor c(bytes);

    // 1. Optional file header.
    if (bytes.size() >= 21 &&
        qstrnicmp(bytes.constData(), "FSET4700V2", 10) == 0) {
        // The header is matched on its first 10 bytes, case ignored; the image itself starts after
        // the 21st byte.
        img.fileHeader = true;
        c.seek(21);
    }
    // The image offset is 0 without the file header and 21 with it.
    img.imageOffset = int(c.pos());

    // 2. Image header.
    if (!c.need(4, "image header"))
        return Error{c.error()};
    // Both header words are always read; the second one is also the layout code for files without
    // a signature.
    img.eeCheck = c.u16();
    img.startOfEerom = c.u16();
    // Remembered so the layout-code path can give back the 6 bytes read as a signature.
    const qsizetype afterStart = c.pos();
    int row = 0;
    // Signed form: a 4-byte model and a version word follow. A row matches when the model is equal
    // and the versions agree in the hundreds, so a version of 305 matches a row version of 300 or
    // 312.
    if (c.pos() + 6 <= bytes.size()) {
        const QByteArray sig = c.raw(4);
        const quint16 ver = c.u16();
        // The search runs from row 13 down, so when several rows match, the highest-numbered one
        // wins.
        for (int r = 13; r >= 1; --r) {
            const T4700Row& tr = T4700Rows()[size_t(r)];
            if (sig == QByteArray(tr.model, 4) && tr.version / 100 == ver / 100) {
                row = r;
                img.signedForm = true;
                img.signature = sig;
                img.setVersion = ver;
                break;
            }
        }
    }
    // Unsigned form: no signature matched, so the bytes are read again as the main block and the
    // row is chosen by layout code alone.
    if (row == 0) {
        c.seek(afterStart);
        for (int r = 13; r >= 1; --r) {
            if (T4700Rows()[size_t(r)].layoutCode == img.startOfEerom) {
                row = r;
                break;
            }
        }
        // No row has this layout code, so the file is not a setup image of a known firmware.
        if (row == 0)
            return Error{QStringLiteral(
                             "Not a 4700/4710 setup file: no firmware matches the header at %1 "
                             "(layout code %2).")
                             .arg(offsetText(img.imageOffset))
                             .arg(img.startOfEerom)};
        // The signature and version are taken from the row, so later items read the same for both
        // forms.
        const T4700Row& tr = T4700Rows()[size_t(row)];
        img.signature = QByteArray(tr.model, 4);
        img.setVersion = quint16(tr.version);
    }
    img.row = row;
    // Row is between 1 and 13 here, so this index is in range.
    const T4700Row& tr = T4700Rows()[size_t(row)];

    // 3. Main block.
    if (c.need(167, "main block")) {
        // Offsets within the main block are measured from base; this block must be exactly 167
        // bytes.
        const qsizetype base = c.pos();
        img.numberResets = c.u16();
        img.romChecksum = c.u16();
        img.logAddress = c.u32();
        img.logSize = c.u32();
        img.basicSize = c.u16();
        // The double sits at base + 14, after five words of 2 + 2 + 4 + 4 + 2 bytes.
        img.ampGain = c.finite("Amp_Gain", c.f64(), base + 14);
        img.unitId = c.chars(8);
        // The unit ID ends at base + 30; two bytes are skipped by seeking to base + 32.
        c.seek(base + 32);
        img.masterName = c.chars(54);
        img.password = c.chars(5);
        img.selfTest = c.u16();
        img.termXmitDelay = c.u16();
        img.analogDelay = c.u16();
        img.pressureDelay = c.u16();
        img.powerDelay = c.u16();
        // List bytes out of range fail the read here rather than yielding an item with no matching
        // option later.
        img.serialPortMode = c.listByte("Serial_Port_Mode", t4700::kSerialPortModes);
        img.userBaud = c.u16();
        img.transferBaud = c.u16();
        img.sdiBaud = c.u16();
        img.userTimeLimit = c.u16();
        img.logDumpMode = c.listByte("Log_Dump_Mode", t4700::kLogDumpModes);
        img.replyDelay = c.u16();
        img.carrierDelay = c.u16();
        img.ackDelay = c.u16();
        img.retries = c.u16();
        img.txNormalRate = c.u32();
        img.txAlarmRate = c.u32();
        img.retryInterval = c.u32();
        img.timeFormat = c.listByte("Time_Format", t4700::kTimeFormats);
        img.autoStartupKeys = c.chars(32);
        img.dateFormat = c.listByte("Date_Format", t4700::kDateFormats);
        // One unnamed byte sits between the date format and the Enter-key flag; without this skip
        // every later field would shift.
        c.skip(1);
        img.enterKeyReqd = c.u8();
    }

    // 4. Radio word.
    if (RowHasRadioWord(row) && c.need(2, "radio baud rate word"))
        img.radioBaud = c.u16();

    // 5. Modem block.
    if (RowHasModemBlock(row) && c.need(337, "modem block")) {
        // 5 + 2 + 1 + 132 + 132 + 1 + 3 x 20 + 4 = 337 bytes, the size checked above.
        img.phonePassword = c.chars(5);
        img.rings = c.u16();
        img.answerMode = c.listByte("Answer_Mode", t4700::kAnswerModes);
        img.dialInMessage = c.chars(132);
        img.dialOutMessage = c.chars(132);
        img.dialOutEnable = c.u8();
        for (QString& p : img.phone)
            p = c.chars(20);
        img.redialDelay = c.u32();
    }

    // 6. GOES block.
    if (RowHasGoesBlock(row) && c.need(54, "GOES block")) {
        // Recorded for reporting; the block is 4 list bytes, 4 + 2 + 2 bytes of ID and channels,
        // and 46 bytes of times and counts, 54 in all.
        img.goesOffset = int(c.pos());
        img.transmitMode = c.listByte("Transmit_Mode", t4700::kTransmitModes);
        img.formatSt = c.listByte("Format_ST", t4700::kFormats);
        img.international = c.listByte("International", t4700::kInternational);
        img.carrierSt = c.listByte("Carrier_ST", t4700::kCarriers);
        img.satelliteId = c.u32();
        img.channelSt = c.u16();
        img.channelRr = c.u16();
        img.txTimeSt = c.u32();
        img.txRateSt = c.u32();
        img.normalRateRr = c.u32();
        img.alarmRateRr = c.u32();
        img.alarmIntervalRr = c.u32();
        img.alarmRr = c.u16();
        img.dataTimeSt = c.u32();
        img.dataIntervalSt = c.u32();
        img.dataItemsSt = c.u16();
        img.dataTimeRr = c.u32();
        img.dataIntervalRr = c.u32();
        img.dataItemsRr = c.u16();
    }

    // 7. Extended block.
    if (RowHasExtendedBlock(row) && c.need(55, "extended block")) {
        // 9 named bytes follow and 46 unused ones are skipped, 55 in all.
        img.comBaud = c.u16();
        img.useRs485 = c.u8();
        img.longSspPackets = c.u8();
        img.hwHandshake = c.u8();
        img.autoDumpRam = c.u8();
        img.goesMark = c.u8();
        img.goesRate = c.u16();
        // Skips the unused remainder so the measurement block starts at the right offset.
        c.skip(46);
    }

    // 8. Measurement block.
    if (c.need(34, "measurement block")) {
        // 1 + 4 x 4 + 2 + 4 + 2 + 4 + 4 + 1 = 34 bytes.
        img.measurementOffset = int(c.pos());
        img.recording = c.u8();
        img.measurementInterval = c.u32();
        img.switchedPowerTime = c.u32();
        img.samplingTime = c.u32();
        img.measurementTime = c.u32();
        img.samplesToAverage = c.u16();
        img.samplingInterval = c.u32();
        img.measurementsPerLog = c.u16();
        img.basicRunInterval = c.u32();
        img.basicRunTime = c.u32();
        img.switchedPowerMode = c.listByte("Switched_Power_Mode", t4700::kSwitchedPowerModes);
    }

    // 9. Sensor slots.
    if (c.need(2, "sensor count")) {
        // The count is checked against the row's slot count, but every slot of the table is read,
        // used or not, so the alarm table that follows starts at the right offset.
        const qsizetype at = c.pos();
        img.sensorCount = c.u16();
        // A count the slot table cannot hold is a broken file, not a count to cut.
        if (img.sensorCount > tr.sensorSlots)
            c.fail(QStringLiteral("The count of used sensor slots at %1 is %2; this logger has "
                                  "%3 sensor slots.")
                       .arg(offsetText(at))
                       .arg(img.sensorCount)
                       .arg(tr.sensorSlots));
        // When the count check failed, need already returns false and the slots are not read.
        if (c.need(qsizetype(tr.sensorSlots) * 36, "sensor slots")) {
            for (int i = 0; i < tr.sensorSlots; ++i) {
                T4700SensorSlot s;
                s.offset = int(c.pos());
                // Slots past the used count are still read byte for byte to keep the offsets, then
                // reset.
                const bool used = i < img.sensorCount;
                s.code = c.u8();
                s.name = c.chars(10);
                s.flags = c.u8();
                s.interval = c.u32();
                s.slope = c.f64();
                s.offsetValue = c.f64();
                s.elevation = c.u16();
                s.rightDigits = c.u16();
                // An unused slot keeps only its offset; the cursor already stands 36 bytes past
                // its start.
                if (!used) {
                    s = T4700SensorSlot{};
                    s.offset = int(c.pos()) - 36;
                }
                // For a reset slot the code is 0, so its position is 0 on every row.
                s.position = SensorCodeToPosition(row, s.code);
                if (used) {
                    const QString slot = QStringLiteral("sensor slot %1").arg(i + 1);
                    // A position past the list end names no sensor, for example an SDI code beyond
                    // SDI9_9.
                    if (s.position > kSensorListSize)
                        c.fail(QStringLiteral("The %1 at %2 has sensor code %3, which names no "
                                              "sensor of this logger.")
                                   .arg(slot, offsetText(s.offset))
                                   .arg(s.code));
                    // Field offsets inside a 36-byte slot: code 0, name 1, flags 11, interval 12,
                    // slope 16, offset 24, elevation 32, right digits 34.
                    if (!std::isfinite(s.slope))
                        c.fail(QStringLiteral("Slope of %1 at %2 is not a finite number.")
                                   .arg(slot, offsetText(s.offset + 16)));
                    if (!std::isfinite(s.offsetValue))
                        c.fail(QStringLiteral("Offset of %1 at %2 is not a finite number.")
                                   .arg(slot, offsetText(s.offset + 24)));
                    if (s.rightDigits > t4700::kMaxRightDigits)
                        c.fail(QStringLiteral("Right_Digits of %1 at %2 is %3; at most %4 digits "
                                              "are possible.")
                                   .arg(slot, offsetText(s.offset + 34))
                                   .arg(s.rightDigits)
                                   .arg(t4700::kMaxRightDigits));
                }
                img.sensors.append(s);
            }
        }
    }

    // 10. Alarm slots.
    if (c.need(2, "alarm count")) {
        const qsizetype at = c.pos();
        img.alarmCount = c.u16();
        if (img.alarmCount > tr.alarmSlots)
            c.fail(QStringLiteral("The count of used alarm slots at %1 is %2; this logger has "
                                  "%3 alarm slots.")
                       .arg(offsetText(at))
                       .arg(img.alarmCount)
                       .arg(tr.alarmSlots));
        // The alarm slot size depends on the row, as computed by RowAlarmSlotSize.
        const int slotSize = RowAlarmSlotSize(row);
        if (c.need(qsizetype(tr.alarmSlots) * slotSize, "alarm slots")) {
            for (int i = 0; i < tr.alarmSlots; ++i) {
                const qsizetype base = c.pos();
                T4700AlarmSlot a;
                a.offset = int(base);
                a.code = c.u8();
                a.flagsA = c.u8();
                a.flagsB = c.u8();
                a.hiLimit = c.f64();
                a.loLimit = c.f64();
                a.deadband = c.f64();
                a.rocLevel = c.f64();
                // Phrase and group bytes exist only on the rows that have them; on other rows
                // these fields keep their defaults.
                if (RowHasAlarmPhrases(row)) {
                    a.namePhrase = c.u8();
                    a.unitPhrase = c.u8();
                }
                if (RowHasAlarmGroups(row))
                    a.groups = c.u16();
                // The trailing unused byte of each slot.
                c.skip(1);
                // Unused alarm slots are reset like unused sensor slots but keep their start
                // offset.
                if (i >= img.alarmCount) {
                    a = T4700AlarmSlot{};
                    a.offset = int(base);
                } else {
                    const QString slot = QStringLiteral("alarm slot %1").arg(i + 1);
                    // The four doubles start at slot offset 3 and are 8 bytes apart, which gives
                    // the offsets in the messages below.
                    a.position = SensorCodeToPosition(row, a.code);
                    if (a.position > kSensorListSize)
                        c.fail(QStringLiteral("The %1 at %2 has sensor code %3, which names no "
                                              "sensor of this logger.")
                                   .arg(slot, offsetText(base))
                                   .arg(a.code));
                    const double* values[] = {&a.hiLimit, &a.loLimit, &a.deadband, &a.rocLevel};
                    const char* names[] = {"Hi_Limit", "Lo_Limit", "Deadband", "ROC_Level"};
                    for (int k = 0; k < 4; ++k)
                        if (!std::isfinite(*values[k]))
                            c.fail(QStringLiteral("%1 of %2 at %3 is not a finite number.")
                                       .arg(QLatin1String(names[k]), slot,
                                            offsetText(base + 3 + 8 * k)));
                }
                // Recomputed for every slot, so a reset slot gets the position of code 0, which is
                // 0.
                a.position = SensorCodeToPosition(row, a.code);
                img.alarms.append(a);
            }
        }
    }

    // One check at the end covers every failure recorded along the way, short reads and bad values
    // alike.
    if (c.failed())
        return Error{c.error()};
    m_image = std::move(img);
    m_loaded = true;
    return {};
}

// ----------------------------------------------------------- item store ----

namespace {

// Prefix, point and name in one text, upper-cased on the way (one allocation).
char16_t unit(QChar c) { return c.unicode(); }
// Widens through uchar so that Latin-1 bytes of 0x80 and above become U+0080 to U+00FF instead of
// sign-extended values.
char16_t unit(char c) { return char16_t(uchar(c)); }
char16_t unit(QLatin1Char c) { return char16_t(uchar(c.toLatin1())); }
// Folds only a to z, the same rule as AsciiUpper, so stored names, lookups and hashes all agree.
char16_t fold(char16_t u) { return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u; }

// Writes "PREFIX.NAME" without the point when the prefix is empty; the size is worked out exactly
// so every uninitialized unit gets written.
template <class View>
QString joinUpper(QStringView prefix, View name) {
    QString out(prefix.size() + (prefix.isEmpty() ? 0 : 1) + name.size(), Qt::Uninitialized);
    QChar* o = out.data();
    if (!prefix.isEmpty()) {
        for (QChar c : prefix)
            *o++ = QChar(fold(c.unicode()));
        *o++ = QLatin1Char('.');
    }
    // `name` may be a QStringView or a QLatin1StringView; the unit overloads turn either kind of
    // element into a UTF-16 unit.
    for (auto ch : name)
        *o++ = QChar(fold(unit(ch)));
    return out;
}

// FNV-1a over the folded units of prefix, point and name.
template <class View>
quint32 hashParts(QStringView prefix, View name) {
    // Hashes exactly the units joinUpper would store, point included, so hashParts(prefix, name)
    // equals hashName of the stored full name.
    quint32 h = 2166136261u;
    auto mix = [&h](char16_t u) {
        h = (h ^ u) * 16777619u;
    };
    if (!prefix.isEmpty()) {
        for (QChar c : prefix)
            mix(fold(c.unicode()));
        mix(u'.');
    }
    for (auto ch : name)
        mix(fold(unit(ch)));
    return h;
}

// Stored names are already upper-case, so folding them again changes nothing and reindex can hash
// them directly.
quint32 hashName(QStringView full) { return hashParts(QStringView(), full); }

// A stored (upper-case) name equals prefix, point and name, ASCII case ignored.
template <class View>
bool sameName(const QString& stored, QStringView prefix, View name) {
    // Length is compared first, so the unit loops below never read past the stored name.
    const qsizetype n = (prefix.isEmpty() ? 0 : prefix.size() + 1) + name.size();
    if (stored.size() != n)
        return false;
    const QChar* p = stored.constData();
    if (!prefix.isEmpty()) {
        for (QChar c : prefix)
            if ((p++)->unicode() != fold(c.unicode()))
                return false;
        if ((p++)->unicode() != u'.')
            return false;
    }
    for (auto ch : name)
        if ((p++)->unicode() != fold(unit(ch)))
            return false;
    return true;
}

// A time item's text is valid when it reads as a time of day, 24:00:00 or
// 99:00:00; for a count of seconds that is exactly this.
bool TimeSecondsValid(qint64 secs) { return (secs >= 0 && secs <= 86400) || secs == 356400; }

} // namespace

// Items keep their order; the index finds them by name, so that building the
// few thousand items of a large file stays linear and reading one allocates
// nothing.
template <class View>
int T4700Setup::find(QStringView prefix, View name, quint32 hash) const {
    // No table means nothing has been indexed, so nothing can be found.
    if (m_slots.empty())
        return -1;
    // The table size is a power of two, so the mask replaces a modulo.
    const size_t mask = m_slots.size() - 1;
    // Linear probing: the loop ends at the first empty slot (-1); indexInsert keeps the table at
    // most half full, so an empty slot always exists.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const qint32 at = m_slots[i];
        if (at < 0)
            return -1;
        // The stored hash is compared before the names to avoid most name comparisons.
        if (m_hashes[size_t(at)] == hash && sameName(m_items.at(at).name, prefix, name))
            return at;
    }
}

// Looks up a complete name, ignoring m_prefix.
int T4700Setup::itemIndex(QStringView full) const {
    return find(QStringView(), full, hashName(full));
}

// The hash is stored before any growth, because reserveItems rebuilds the table from m_hashes and
// must see this item too.
void T4700Setup::indexInsert(int item, quint32 hash) {
    if (m_hashes.size() <= size_t(item))
        m_hashes.resize(size_t(item) + 1);
    m_hashes[size_t(item)] = hash;
    // At most half full, so probes stay short.
    if (size_t(m_items.size()) * 2 > m_slots.size()) {
        // Asks for twice the items, so with 33 items and 64 slots the table grows to 256 slots.
        reserveItems(m_items.size() * 2);
        return; // reserveItems placed every item, this one included
    }
    // Without growth the item is placed at the first empty slot from its home slot, the same way
    // find probes.
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i] >= 0)
        i = (i + 1) & mask;
    m_slots[i] = item;
}

// Picks the smallest power of two, at least 64, that is no less than twice n; it never shrinks the
// table.
void T4700Setup::reserveItems(qsizetype n) {
    size_t want = 64;
    while (want < size_t(n) * 2)
        want *= 2;
    // Returning early keeps the current table untouched, so callers that must rebuild first empty
    // m_slots.
    if (want <= m_slots.size())
        return;
    // Every item is placed again under the new mask, because a slot's position depends on the
    // table size.
    m_slots.assign(want, -1);
    const size_t mask = want - 1;
    // Only items with a stored hash are placed; items not yet hashed are left out.
    for (qsizetype k = 0; k < m_items.size() && size_t(k) < m_hashes.size(); ++k) {
        size_t i = m_hashes[size_t(k)] & mask;
        while (m_slots[i] >= 0)
            i = (i + 1) & mask;
        m_slots[i] = qint32(k);
    }
}

// Keeps the table's size but empties its slots, so a later reserveItems of the same size returns
// early and the table stays valid and empty.
void T4700Setup::clearItems() {
    m_items.clear();
    m_builtLines.clear();
    m_hashes.clear();
    // Filling with -1 marks every slot empty for find and indexInsert.
    std::fill(m_slots.begin(), m_slots.end(), -1);
}

// Rebuilds hashes and table from the stored names after items have moved, and drops the built-line
// cache, whose entries are tied to item indexes.
void T4700Setup::reindex() {
    m_builtLines.clear(); // positions move
    m_builtBase = 0;
    m_hashes.resize(size_t(m_items.size()));
    for (qsizetype k = 0; k < m_items.size(); ++k)
        m_hashes[size_t(k)] = hashName(m_items.at(k).name);
    // m_slots is then cleared, so reserveItems always builds a new table sized for n items.
    m_slots.assign(m_slots.size(), -1);
    const qsizetype n = m_items.size();
    m_slots.clear();
    reserveItems(n);
}

// Looks up the name under the current prefix; a missing item and an empty value both give an empty
// text.
QString T4700Setup::GetItem(const QString& name) const {
    const QStringView n(name);
    const int i = find(m_prefix, n, hashParts(m_prefix, n));
    return i < 0 ? QString() : m_items.at(i).value;
}

// Trailing spaces are ignored and an empty or all-space value is always valid, for every check.
bool T4700Setup::ValueValid(const QString& value, Check check) {
    qsizetype n = value.size();
    while (n > 0 && value.at(n - 1) == QLatin1Char(' '))
        --n;
    if (n == 0 || check == Check::None)
        return true;
    const QStringView v = QStringView(value).left(n);
    auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    switch (check) {
    case Check::None:
        return true;
    case Check::AlphaNum:
        for (QChar c : v)
            if (!isLetter(c.unicode()) && !isDigit(c.unicode()))
                return false;
        return true;
    case Check::Alpha:
        for (QChar c : v)
            if (!isLetter(c.unicode()))
                return false;
        return true;
    case Check::Identifier:
        for (QChar c : v)
            if (!isLetter(c.unicode()) && !isDigit(c.unicode()) && c != QLatin1Char('_'))
                return false;
        return true;
    // The time must be read by ScanText and use up the whole text: ScanText's position is 1-based,
    // so a full read ends at size + 1.
    case Check::Time: {
        qint32 secs = 0;
        int pos = 1;
        const QString text = v.toString();
        if (!ScanText(text, pos, "%t", {&secs}) || pos != text.size() + 1)
            return false;
        // The same range as TimeSecondsValid.
        return (secs >= 0 && secs <= 86400) || secs == 356400;
    }
    }
    return true;
}

// Validates the value first; when it fails, an existing item is kept as it is, while a new item is
// created with `fallback`.
bool T4700Setup::SetItem(const QString& name, const QString& value, Check check,
                         const QString& fallback) {
    return setParts(m_prefix, QStringView(name), value, ValueValid(value, check), fallback);
}

// Both the name and the value are upper-cased as ASCII before they are stored.
template <class View>
bool T4700Setup::setParts(QStringView prefix, View name, const QString& value, bool valid,
                          const QString& fallback) {
    const quint32 h = hashParts(prefix, name);
    const int i = find(prefix, name, h);
    // An existing item keeps its place and old value when the new value is invalid.
    if (i >= 0) {
        if (!valid)
            return false;
        m_items[i].value = AsciiUpper(value);
        return true;
    }
    // A new item is appended even when invalid, holding the fallback, so each name set once exists
    // afterwards; the return value still reports the failure.
    m_items.append(Item{joinUpper(prefix, name), AsciiUpper(valid ? value : fallback)});
    indexInsert(int(m_items.size() - 1), h);
    return valid;
}

// Only the first sensorCount slots are used; the bound on the list size also covers an image that
// was never read.
QList<const T4700SensorSlot*> T4700Setup::usedSensors() const {
    QList<const T4700SensorSlot*> out;
    for (int i = 0; i < m_image.sensorCount && i < m_image.sensors.size(); ++i)
        out.append(&m_image.sensors.at(i));
    return out;
}

// Returns the first used slot at that position, or null.
const T4700SensorSlot* T4700Setup::sensorAt(int position) const {
    for (int i = 0; i < m_image.sensorCount && i < m_image.sensors.size(); ++i)
        if (m_image.sensors.at(i).position == position)
            return &m_image.sensors.at(i);
    return nullptr;
}

// Returns the first used alarm slot watching that position, or null; BuildItems takes each
// sensor's alarm from here.
const T4700AlarmSlot* T4700Setup::alarmOf(int position) const {
    for (int i = 0; i < m_image.alarmCount && i < m_image.alarms.size(); ++i)
        if (m_image.alarms.at(i).position == position)
            return &m_image.alarms.at(i);
    return nullptr;
}

// Walks the keys GOESIMPORT:<list>-1, -2 and so on, stopping at the first key that is missing or
// holds an empty value.
QList<TSensorDecodeSetup> T4700Setup::SchemeRecords(const QString& listName,
                                                    const QString& station) const {
    QList<TSensorDecodeSetup> out;
    // The key's stem is built once; each pass truncates to it and appends the next number.
    QString key = QStringLiteral("GOESIMPORT:") + listName + QLatin1Char('-');
    const qsizetype stem = key.size();
    for (int n = 1;; ++n) {
        key.truncate(stem);
        key += QString::number(n);
        const int i = find(QStringView(), QStringView(key), hashName(key));
        if (i < 0)
            break;
        const QString& value = m_items.at(i).value;
        if (value.isEmpty())
            break;
        // Each built-line entry belongs to item index m_builtBase + k; items outside that range
        // have no entry.
        const std::optional<BuiltLine>* built =
            i >= m_builtBase && size_t(i - m_builtBase) < m_builtLines.size()
                ? &m_builtLines[size_t(i - m_builtBase)]
                : nullptr;
        // Cached fields are used only while the item still holds the exact text they were built
        // for; otherwise the stored text is read again.
        if (built && built->has_value() && (*built)->text == value)
            out.append(SchemeFromFields((*built)->fields, station, listName));
        else
            out.append(SchemeFromLine(value, station, listName));
    }
    return out;
}

// Collects the stored scheme texts in number order, stopping at the first missing or empty entry.
QStringList T4700Setup::SchemeLines(const QString& listName) const {
    QStringList lines;
    for (int n = 1;; ++n) {
        const QString key = FormatText("GOESIMPORT:%p-%w", {listName, n});
        const int i = find(QStringView(), QStringView(key), hashName(key));
        if (i < 0 || m_items.at(i).value.isEmpty())
            break;
        lines.append(m_items.at(i).value);
    }
    return lines;
}

// ---------------------------------------------------------- BuildItems ----

namespace {

QString dec(qint64 v) { return QString::number(v); }
// Upper-case hex padded to `digits`, so 0x1A2B with 8 digits gives "00001A2B".
QString hex(quint32 v, int digits) {
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
QString onOff(bool b) { return b ? QStringLiteral("ON") : QStringLiteral("OFF"); }
// Counts are in tenths of seconds; the remainder is dropped, so 36005 tenths are formatted as 3600
// seconds.
QString timeText(quint32 tenths) { return FormatText("%t", {qint32(tenths / 10)}); }
QString floatText(double v) { return FormatText("%1.99X", {v}); }
// Option lists are indexed from 0 in the image and from 1 by ListItem.
QString listText(const char* options, int index) {
    return ListItem(QString::fromLatin1(options), index + 1);
}
// Two flags give one word: both set gives "BOTH", neither gives "OFF".
QString aboveBelow(bool above, bool below) {
    if (above && below)
        return QStringLiteral("BOTH");
    if (above)
        return QStringLiteral("ABOVE");
    if (below)
        return QStringLiteral("BELOW");
    return QStringLiteral("OFF");
}

// Collects the invalid items of one report group.
struct ReportGroup {
    // Heading of the group in the report.
    const char* title;
    QStringList names;
};

} // namespace

// Resets the items and rebuilds them from m_image; returns false with a report listing each
// invalid item under its group, or true with an empty report.
bool T4700Setup::BuildItems(QString& report) {
    report.clear();
    clearItems();
    m_prefix.clear();
    // About 24 items per sensor and 90 others.
    m_items.reserve(100 + 26 * m_image.sensorCount);
    // m_hashes gets the same reserve as m_items, so adding items does not reallocate during the
    // loop.
    m_hashes.reserve(size_t(100 + 26 * m_image.sensorCount));
    // Sizing the index up front avoids rebuilding it while items are added.
    reserveItems(100 + 26 * m_image.sensorCount);
    const T4700Image& img = m_image;
    const int row = img.row;
    using C = Check;

    // Fallback items, so that an absent block still yields its items.
    const QString zeroTime = QStringLiteral("00:00:00");
    // Stored first, so a block the row does not have still yields these items, and a later invalid
    // value leaves the fallback in place.
    const struct {
        const char* name;
        QString value;
    } fallbacks[] = {
        {"Radio_Baud_Rate", QStringLiteral("1200")},
        {"Setup_Version", QStringLiteral("V4x")},
        {"SelfTestOnStartup", QStringLiteral("ON")},
        {"Term_Xmit_Delay", QStringLiteral("0")},
        {"Serial_Port_Mode", QStringLiteral("USER")},
        {"User_Baud_Rate", QStringLiteral("9600")},
        {"Transfer_Baud_Rate", QStringLiteral("9600")},
        {"Enter_Key_Reqd", QStringLiteral("OFF")},
        {"Log_Dump_Mode", QStringLiteral("ALL-BIN")},
        {"User_Time_Limit", QStringLiteral("60")},
        {"Power_Delay", QStringLiteral("1")},
        {"Pressure_Delay", QStringLiteral("5")},
        {"Analog_Delay", QStringLiteral("5")},
        {"Basic_Size", QStringLiteral("1")},
        {"Amp_Gain", QStringLiteral("1.0")},
        {"Com_Baud_Rate", QStringLiteral("9600")},
        {"Long_SSP_Packets", QStringLiteral("ON")},
        {"Recording", QStringLiteral("OFF")},
        {"Measurement_Interval", zeroTime},
        {"Samples_to_Average", QStringLiteral("10")},
        {"Measurements_per_Log", QStringLiteral("1")},
        {"Answer_Mode", QStringLiteral("DATA")},
        {"Number_of_Rings", QStringLiteral("1")},
        {"Redial_Delay", QStringLiteral("00:10:00")},
        {"Transmit_Mode", QStringLiteral("OFF")},
        {"Satellite_ID", QStringLiteral("00000000")},
        {"International", QStringLiteral("OFF")},
        {"Format_ST", QStringLiteral("BINARY")},
        {"Carrier_ST", QStringLiteral("SHORT")},
        {"Channel_ST", QStringLiteral("0")},
        {"Data_Items_TX_ST", QStringLiteral("0")},
        {"Channel_RR", QStringLiteral("0")},
        {"Alarm_RR", QStringLiteral("0")},
        {"Data_Items_TX_RR", QStringLiteral("0")},
        {"TX_Time_ST", zeroTime},
        {"TX_Rate_ST", zeroTime},
        {"Normal_Rate_RR", zeroTime},
        {"Alarm_Rate_RR", zeroTime},
        {"Alarm_Interval_RR", zeroTime},
        {"Data_Time_ST", zeroTime},
        {"Data_Interval_ST", zeroTime},
        {"Data_Time_RR", zeroTime},
        {"Data_Interval_RR", zeroTime},
    };
    // SetItem is used here without a check, so each fallback is stored as given.
    for (const auto& f : fallbacks)
        SetItem(QString::fromLatin1(f.name), f.value);

    // Invalid items are collected per group in this order, and the report lists the groups in the
    // same order.
    ReportGroup groups[] = {{"MAIN Setup", {}},   {"EEROM Setup", {}}, {"PROTOCOL Setup", {}},
                            {"MODEM Setup", {}},  {"GOES Setup", {}},  {"SENSOR Setup", {}}};
    ReportGroup* group = &groups[0];
    // Records the report name of each item whose value was refused; because the fallback is empty,
    // a new invalid item is stored empty, while one with an earlier fallback keeps it.
    auto setValid = [&](const char* name, const QString& value, bool valid,
                        const char* reportName = nullptr) {
        // m_prefix is empty for the setup groups and holds the sensor's list name in the sensor
        // loop.
        if (!setParts(m_prefix, QLatin1StringView(name), value, valid, QString()))
            group->names.append(QString::fromLatin1(reportName ? reportName : name));
    };
    // Validates with the given check and reports under `reportName` when one is given.
    auto set = [&](const char* name, const QString& value, C check = C::None,
                   const char* reportName = nullptr) {
        setValid(name, value, ValueValid(value, check), reportName);
    };
    // A time made from a count is valid exactly when the count is.
    auto setTime = [&](const char* name, quint32 tenths) {
        // Tenths are turned into whole seconds for the range check, so 864000 tenths (86400 s) is
        // valid and 864010 is not.
        setValid(name, timeText(tenths), TimeSecondsValid(tenths / 10));
    };

    // The image's row picks the version name; a default image has row 0 and gives the fallback
    // row's name.
    const T4700Row& tr = T4700Rows()[size_t(row)];
    const QString signature = QString::fromLatin1(img.signature);

    // MAIN Setup.
    group = &groups[0];
    set("Setup_Version", QString::fromLatin1(tr.versionName));
    set("SiteType", signature);
    set("EECheck", dec(img.eeCheck));
    set("StartOfEEROM", dec(img.startOfEerom));
    set("Signature", signature);
    set("SetVersion", dec(img.setVersion));
    // Time items are in tenths of seconds in the image and are written as times.
    setTime("Measurement_Interval", img.measurementInterval);
    setTime("Sampling_Interval", img.samplingInterval);
    setTime("Measurement_Time", img.measurementTime);
    setTime("Sampling_Time", img.samplingTime);
    setTime("Switched_Power_Time", img.switchedPowerTime);
    set("Samples_to_Average", dec(img.samplesToAverage));
    set("Measurements_per_Log", dec(img.measurementsPerLog));
    setTime("Basic_Run_Interval", img.basicRunInterval);
    setTime("Basic_Run_Time", img.basicRunTime);
    set("Switched_Power_Mode", listText(t4700::kSwitchedPowerModes, img.switchedPowerMode));
    set("Unit_ID", img.unitId);
    set("Recording", onOff(img.recording != 0));
    set("Password", img.password, C::AlphaNum);
    set("Number_Resets", dec(img.numberResets));
    set("Rom_Checksum", dec(img.romChecksum));
    set("LogAddress", hex(img.logAddress, 8));
    set("Log_Size", dec(img.logSize));
    set("SelfTestOnStartup", onOff(img.selfTest == 1));

    // EEROM Setup.
    group = &groups[1];
    set("Term_Xmit_Delay", dec(img.termXmitDelay));
    set("Serial_Port_Mode", listText(t4700::kSerialPortModes, img.serialPortMode));
    set("User_Baud_Rate", dec(img.userBaud));
    set("Transfer_Baud_Rate", dec(img.transferBaud));
    set("SDI_Baud_Rate", dec(img.sdiBaud));
    set("Enter_Key_Reqd", onOff(img.enterKeyReqd != 0));
    set("Log_Dump_Mode", listText(t4700::kLogDumpModes, img.logDumpMode));
    set("User_Time_Limit", dec(img.userTimeLimit));
    set("Power_Delay", dec(img.powerDelay));
    set("Pressure_Delay", dec(img.pressureDelay));
    set("Analog_Delay", dec(img.analogDelay));
    set("Auto_Startup_Keys", img.autoStartupKeys, C::Alpha);
    set("Time_Format", listText(t4700::kTimeFormats, img.timeFormat));
    set("Date_Format", listText(t4700::kDateFormats, img.dateFormat));
    set("Basic_Size", dec(img.basicSize));
    set("Amp_Gain", floatText(img.ampGain));
    // Only radio rows carry the word; other rows keep the fallback of 1200.
    if (RowHasRadioWord(row))
        set("Radio_Baud_Rate", dec(img.radioBaud));
    set("Com_Baud_Rate", dec(img.comBaud));

    // PROTOCOL Setup.
    group = &groups[2];
    // Reports the rejected name together with its value, unlike the other items.
    if (!SetItem(QStringLiteral("Master_Name"), img.masterName, C::Identifier))
        group->names.append(QStringLiteral("Master_Name:") + img.masterName);
    set("Carrier_Delay", dec(img.carrierDelay));
    set("Reply_Delay", dec(img.replyDelay));
    set("Ack_Delay", dec(img.ackDelay));
    setTime("TX_Normal_Rate", img.txNormalRate);
    setTime("TX_Alarm_Rate", img.txAlarmRate);
    setTime("Retry_Interval", img.retryInterval);
    set("Number_of_Retries", dec(img.retries));
    // The extended flags exist only on rows 11 to 13; other rows keep the fallbacks, or no item at
    // all.
    if (RowHasExtendedBlock(row)) {
        set("GoesMark", dec(img.goesMark));
        set("Use_RS485", onOff(img.useRs485 != 0));
        set("Long_SSP_Packets", onOff(img.longSspPackets != 0));
        set("HW_Handshake", onOff(img.hwHandshake != 0));
        set("Auto_Dump_RAM", onOff(img.autoDumpRam != 0));
    }

    // MODEM Setup.
    group = &groups[3];
    // Rows without a modem block keep the modem fallbacks.
    if (RowHasModemBlock(row)) {
        set("Dial_Out_Enable", onOff(img.dialOutEnable != 0));
        set("Answer_Mode", listText(t4700::kAnswerModes, img.answerMode));
        set("Number_of_Rings", dec(img.rings));
        set("Phone_Password", img.phonePassword, C::AlphaNum);
        set("DialIn_Message", img.dialInMessage);
        set("DialOut_Message", img.dialOutMessage);
        set("PhoneNumber1", img.phone[0], C::None, "Phonenumber1");
        set("PhoneNumber2", img.phone[1], C::None, "Phonenumber2");
        set("PhoneNumber3", img.phone[2], C::None, "Phonenumber3");
        setTime("Redial_Delay", img.redialDelay);
    }

    // GOES Setup.
    group = &groups[4];
    // GOES items exist only on rows 9 to 13; other rows keep the GOES fallbacks.
    if (RowHasGoesBlock(row)) {
        set("Transmit_Mode", listText(t4700::kTransmitModes, img.transmitMode));
        set("Format_ST", listText(t4700::kFormats, img.formatSt));
        set("International", listText(t4700::kInternational, img.international));
        set("Carrier_ST", listText(t4700::kCarriers, img.carrierSt));
        set("Satellite_ID", hex(img.satelliteId, 8));
        set("Channel_ST", dec(img.channelSt));
        set("Channel_RR", dec(img.channelRr));
        setTime("TX_Time_ST", img.txTimeSt);
        setTime("TX_Rate_ST", img.txRateSt);
        setTime("Normal_Rate_RR", img.normalRateRr);
        setTime("Alarm_Rate_RR", img.alarmRateRr);
        setTime("Alarm_Interval_RR", img.alarmIntervalRr);
        set("Alarm_RR", dec(img.alarmRr));
        setTime("Data_Time_ST", img.dataTimeSt);
        setTime("Data_Interval_ST", img.dataIntervalSt);
        set("Data_Items_TX_ST", dec(img.dataItemsSt));
        setTime("Data_Time_RR", img.dataTimeRr);
        setTime("Data_Interval_RR", img.dataIntervalRr);
        set("Data_Items_TX_RR", dec(img.dataItemsRr));
        // "GOESMark" and the "GoesMark" set above fold to the same stored name, so on rows 12 and
        // 13 the byte written as a character replaces its decimal text.
        if (row == 12 || row == 13) {
            set("GOESMark", QString(QChar(char16_t(img.goesMark))));
            set("GOESRate", dec(img.goesRate));
        }
    }

    // SENSOR Setup.
    group = &groups[5];
    // Rows without phrase bytes write Trend and the phrases as off and zero.
    const bool phrases = RowHasAlarmPhrases(row);
    for (const T4700SensorSlot* s : usedSensors()) {
        // Every item in this loop is stored as "LISTNAME.ITEM", so each sensor has its own set of
        // names.
        m_prefix = s->listName();
        set("SensorNo", dec(SensorPositionToCode(row, s->position)));
        set("SensorName", s->displayName(), C::None, "Name");
        set("Enable", onOff(s->flags & 1));
        set("Measure", onOff(s->flags & 2));
        set("Log", onOff(s->flags & 4), C::None, "Status");
        set("Average", onOff(s->flags & 8));
        setTime("Interval", s->interval);
        set("Slope", floatText(s->slope));
        set("Offset", floatText(s->offsetValue));
        set("Elevation", dec(s->elevation));
        set("Right_Digits", dec(s->rightDigits));

        // A sensor without an alarm slot still gets the full alarm item set, with everything off
        // and zero.
        if (const T4700AlarmSlot* a = alarmOf(s->position)) {
            QString enable;
            // Bit 0 of the first flag byte enables the alarm; the output bits are only read when
            // it is set.
            if (!(a->flagsA & 1)) {
                enable = QStringLiteral("OFF");
            } else {
                // Outputs: ORB1 is bit 1 and EXT is bit 2 of the first byte, ORB2 is bit 3 of the
                // second.
                const bool orb1 = a->flagsA & 2, ext = a->flagsA & 4, orb2 = a->flagsB & 8;
                // All three outputs give "3-WAY"; none gives "ON".
                if (orb1 && orb2 && ext) {
                    enable = QStringLiteral("3-WAY");
                } else if (!orb1 && !orb2 && !ext) {
                    enable = QStringLiteral("ON");
                } else {
                    // A partial set is joined in the order ORB1, ORB2, EXT, so bits 1 and 3 give
                    // "ORB1&ORB2".
                    QStringList outs;
                    if (orb1)
                        outs << QStringLiteral("ORB1");
                    if (orb2)
                        outs << QStringLiteral("ORB2");
                    if (ext)
                        outs << QStringLiteral("EXT");
                    enable = outs.join(QLatin1Char('&'));
                }
            }
            set("Alarm_Enable", enable);
            set("Groups", RowHasAlarmGroups(row) ? hex(a->groups, 4) : QStringLiteral("0000"));
            set("Control", onOff(a->flagsA & 8));
            set("High_Alarm", aboveBelow(a->flagsA & 16, a->flagsA & 32));
            set("Low_Alarm", aboveBelow(a->flagsA & 64, a->flagsA & 128));
            set("ROC_Alarm", aboveBelow(a->flagsB & 1, (a->flagsB & 2) && !(a->flagsB & 1)));
            set("Hi_Limit", floatText(a->hiLimit));
            set("Lo_Limit", floatText(a->loLimit));
            set("ROC_Level", floatText(a->rocLevel));
            set("Deadband", floatText(a->deadband));
            set("Trend", phrases ? onOff(a->flagsB & 4) : QStringLiteral("OFF"));
            set("Name_Phrase", phrases ? dec(a->namePhrase) : QStringLiteral("0"));
            set("Unit_Phrase", phrases ? dec(a->unitPhrase) : QStringLiteral("0"));
        } else {
            set("Alarm_Enable", QStringLiteral("OFF"));
            set("Groups", QStringLiteral("0000"));
            set("Control", QStringLiteral("OFF"));
            set("High_Alarm", QStringLiteral("OFF"));
            set("Low_Alarm", QStringLiteral("OFF"));
            set("ROC_Alarm", QStringLiteral("OFF"));
            set("Hi_Limit", QStringLiteral("0.0"));
            set("Lo_Limit", QStringLiteral("0.0"));
            set("ROC_Level", QStringLiteral("0.0"));
            set("Deadband", QStringLiteral("0.0"));
            set("Trend", QStringLiteral("OFF"));
            set("Name_Phrase", QStringLiteral("0"));
            set("Unit_Phrase", QStringLiteral("0"));
        }
    }
    // Cleared so later GetItem and SetItem calls address the top-level items again.
    m_prefix.clear();

    QStringList parts;
    // Only groups with refused items appear in the report.
    for (const ReportGroup& g : groups)
        if (!g.names.isEmpty())
            parts.append(QString::fromLatin1(g.title) + QStringLiteral("\r\n") +
                         g.names.join(QStringLiteral("\r\n")));
    if (parts.isEmpty())
        return true;
    // Lines are separated by CR LF and groups by a blank line, under one heading.
    report = QStringLiteral("Invalid Items:\r\n") + parts.join(QStringLiteral("\r\n\r\n"));
    return false;
}

} // namespace qv
