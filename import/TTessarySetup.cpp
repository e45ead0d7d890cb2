/*
 * Reads a Tessary transmitter setup image and turns it into an import plan. ReadBytes checks the
 * signature and length, copies the fields of the message blocks and the ten sensor blocks into
 * m_messages and m_sensors, and sets m_loaded. PlanInto needs that flag and otherwise refuses with
 * the fault ReadBytes recorded. PlanInto fills the station, adds the enabled channels and the
 * satellite ID, then stores a sensor with its timed and random schemes for each sensor block in
 * use, and last the battery sensors. Binary byte positions come from two running counters, so the
 * order in which schemes are stored decides where each one sits.
 */
#include "import/TTessarySetup.h"

#include "import/PlanBuilder.h"
#include "import/SetupText.h"
#include "import/T4700Setup.h"
#include "setup/IndexTables.h"
#include "setup/Record.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv {

namespace {

// Times, A and B are later stored as qint32. Any unsigned field above this limit is refused rather
// than turned negative.
constexpr quint32 kMaxTime = quint32(std::numeric_limits<qint32>::max());

quint8 u8(const QByteArray& b, qsizetype at) { return quint8(b[at]); }
// Each byte is taken unsigned, so a high bit in a char cannot sign-extend into the result. For
// example, bytes 01 2C give 300.
quint16 be16(const QByteArray& b, qsizetype at) { return quint16((u8(b, at) << 8) | u8(b, at + 1)); }
quint32 be32(const QByteArray& b, qsizetype at) {
    return (quint32(u8(b, at)) << 24) | (quint32(u8(b, at + 1)) << 16) |
           (quint32(u8(b, at + 2)) << 8) | quint32(u8(b, at + 3));
}
// The sensor floats are stored least significant byte first. The bits are assembled in that order
// and copied into a float, so the result does not depend on the host's byte order. For example, 00
// 00 80 3F gives 1.0.
float le32f(const QByteArray& b, qsizetype at) {
    const quint32 bits = quint32(u8(b, at)) | (quint32(u8(b, at + 1)) << 8) |
                         (quint32(u8(b, at + 2)) << 16) | (quint32(u8(b, at + 3)) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// Characters up to the first zero byte, at most `size`.
QString text(const QByteArray& b, qsizetype at, qsizetype size) {
    // The bytes are read as Latin-1, so each byte becomes exactly one character.
    qsizetype n = 0;
    while (n < size && b[at + n] != '\0')
        ++n;
    return QString::fromLatin1(b.constData() + at, n);
}

// The pieces of the file in reading order, for a file that ends early.
struct Piece {
    qsizetype offset;
    const char* what;
};
// Each entry is where a piece starts, following the layout: 102 + 3×128 = 486 for the first sensor
// block, and 486 + 10×128 = 1766 for the end. ReadBytes names the last piece whose start is not
// beyond the file's length.
constexpr Piece kPieces[] = {
    {0, "signature"},         {4, "unused byte"},        {5, "unit ID"},
    {38, "header"},           {102, "message block 1"},  {230, "message block 2"},
    {358, "message block 3"}, {486, "sensor block 1"},   {614, "sensor block 2"},
    {742, "sensor block 3"},  {870, "sensor block 4"},   {998, "sensor block 5"},
    {1126, "sensor block 6"}, {1254, "sensor block 7"},  {1382, "sensor block 8"},
    {1510, "sensor block 9"}, {1638, "sensor block 10"},
};

} // namespace

// At most 1 MiB of the file is handed to ReadBytes. A file that cannot be opened records its error
// as the fault and leaves m_loaded false, so PlanInto refuses.
Status TTessarySetup::Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_loaded = false;
        m_fault = {0, -1, QStringLiteral("cannot open the file: %1").arg(f.errorString())};
        return Error{m_fault.text()};
    }
    return ReadBytes(f.read(1 << 20));
}

Status TTessarySetup::ReadBytes(const QByteArray& bytes) {
    m_loaded = false;
    m_fault = {};
    // The signature is checked only when at least 4 bytes came in. A shorter file falls through to
    // the length check, which reports that it ends in its signature.
    if (bytes.size() >= 4 && !bytes.startsWith("\xA5\xA5\xD3\x4B")) {
        m_fault = {0, 0,
                   QStringLiteral("not a Tessary setup file: it begins %1 instead of A5 A5 D3 4B")
                       .arg(QString::fromLatin1(bytes.left(4).toHex(' ').toUpper()))};
        return Error{m_fault.text()};
    }
    // Any file shorter than 1766 bytes is refused, and bytes past the last sensor block are
    // ignored. For example, with 500 bytes the last piece starting at or before 500 is sensor
    // block 1 at 486, so the fault names sensor block 1 at offset 486.
    if (bytes.size() < kFileSize) {
        qsizetype at = 0;
        const char* what = kPieces[0].what;
        for (const Piece& p : kPieces)
            if (p.offset <= bytes.size()) {
                at = p.offset;
                what = p.what;
            }
        m_fault = {0, at,
                   QStringLiteral("the file ends in its %1 (%2 of %3 bytes)")
                       .arg(QLatin1String(what))
                       .arg(bytes.size())
                       .arg(kFileSize)};
        return Error{m_fault.text()};
    }
    m_unitId = text(bytes, 5, 33);
    for (int i = 0; i < 3; ++i) {
        // Field offsets are relative to each block's start; for example, block 2's channel is read
        // at 102 + 128 + 14 = 244. A flag counts as set only when its byte is exactly 1, except
        // offsetIsA, which any non-zero byte sets.
        const qsizetype at = kMessageOffset + i * kBlockSize;
        Message& m = m_messages[size_t(i)];
        m.t0 = be32(bytes, at + 2);
        m.t1 = be32(bytes, at + 6);
        m.channel = be16(bytes, at + 14);
        m.baud = be16(bytes, at + 16);
        m.enabled = u8(bytes, at + 19) == 1;
        m.battery = u8(bytes, at + 29) == 1;
        m.format = be16(bytes, at + 30);
        m.satelliteId = be32(bytes, at + 40);
    }
    for (int j = 0; j < 10; ++j) {
        const qsizetype at = kSensorOffset + j * kBlockSize;
        Sensor& s = m_sensors[size_t(j)];
        s.name = text(bytes, at + 2, 8);
        s.inUse = u8(bytes, at + 10) == 1;
        s.offsetIsA = u8(bytes, at + 11) != 0;
        s.a = be32(bytes, at + 12);
        s.b = be32(bytes, at + 16);
        s.rightDigits = u8(bytes, at + 20);
        s.slope = le32f(bytes, at + 21);
        s.offset = le32f(bytes, at + 25);
        s.timed = u8(bytes, at + 30) == 1;
        s.timedValues = u8(bytes, at + 31);
        s.random = u8(bytes, at + 32) == 1;
        s.randomValues = u8(bytes, at + 33);
    }
    m_loaded = true;
    return {};
}

bool TTessarySetup::PlanInto(PlanBuilder& b) {
    // With no successful ReadBytes there is nothing to plan, and the refusal carries the fault
    // that Read or ReadBytes recorded.
    if (!m_loaded)
        return b.refuseAt(m_fault);
    ImportPlan& plan = b.plan();
    const QString& station = plan.stationName;
    const Message& timed = m_messages[0];
    const Message& random = m_messages[1];
    // Refusals and source references point at these absolute block starts plus the field offsets
    // used in ReadBytes.
    constexpr qsizetype m1 = kMessageOffset, m2 = kMessageOffset + kBlockSize;

    // ---- the station ----
    TStationSetup& st = b.station();
    const qint32 now = NowSeconds();
    st.Enabled = true;
    st.SetupFileName = plan.path;
    st.UnitId = plan.unitId;
    b.setRadioAddress(plan.unitId);
    // The site type is the position of TESSARY in the lookup list, narrowed to a byte.
    st.SiteType = quint8(ListIndex(QStringLiteral("TESSARY"), QString::fromLatin1(lookup::kSiteTypes)));
    st.LastPoll = now;
    st.DateModified = now;
    if (!b.applyPort())
        return false;
    // Both times are checked whenever either message is enabled, because the random schemes also
    // take their time step from block 1's T0.
    if (timed.enabled || random.enabled) {
        if (timed.t0 > kMaxTime)
            return b.refuseOffset(m1 + 2, QStringLiteral("T0 %1 is beyond a time").arg(timed.t0));
        if (timed.t1 > kMaxTime)
            return b.refuseOffset(m1 + 6, QStringLiteral("T1 %1 is beyond a time").arg(timed.t1));
    }
    if (timed.enabled && !b.addChannel(QString::number(timed.channel), QStringLiteral("GOESTIMED"),
                                       QStringLiteral("self-timed"), {0, m1 + 14, {}}))
        return false;
    if (random.enabled && !b.addChannel(QString::number(random.channel), QStringLiteral("GOESRANDOM"),
                                        QStringLiteral("random"), {0, m2 + 14, {}}))
        return false;
    // Block 1 holds the satellite ID of either message.
    if ((timed.enabled || random.enabled) &&
        !b.useSatelliteId(QStringLiteral("%1").arg(timed.satelliteId, 8, 16, QLatin1Char('0')).toUpper(),
                          true, {0, m1 + 40, {}}))
        return false;

    // ---- the sensors ----
    const quint16 format = timed.format;
    // The timed message's format and baud decide the equations and schemes of every sensor, random
    // ones included. Bound1 is 2 at 300 or 1200 baud and 1 at any other rate, and Bound2 is one
    // more.
    const quint16 baud = timed.baud;
    const qint32 bound1 = baud == 300 || baud == 1200 ? 2 : 1;
    const qint32 bound2 = bound1 + 1;
    // Binary schemes follow one another in their message.
    struct Counter {
        qint64 pos = 0, amount = 0;
        bool first = true;
        // Returns where the next scheme starts: 2 for the first one, then the previous start plus
        // 3 bytes for each value of the previous scheme. For example, take(2) gives 2, then
        // take(1) gives 2 + 2×3 = 8, then take(1) gives 11.
        qint32 take(quint16 n) {
            pos = first ? 2 : pos + amount * 3;
            first = false;
            amount = n;
            return qint32(pos);
        }
    } timedPos, randomPos;
    int asciiBlock = 0; // running number of the 4800-baud values
    // The timed battery sensor is made only when block 1 is enabled and its battery flag is set.
    // The random one is made whenever block 2 is enabled.
    const bool timedBattery = timed.enabled && timed.battery;
    const QString timedKind = QStringLiteral("GOESTIMED"), randomKind = QStringLiteral("GOESRANDOM");

    // Blocks are taken in order 1 to 10, and that order is the order of the binary positions the
    // counters hand out.
    for (int j = 0; j < 10; ++j) {
        const Sensor& bl = m_sensors[size_t(j)];
        if (!bl.inUse)
            continue;
        const qsizetype at = kSensorOffset + j * kBlockSize;
        const QString& name = bl.name;
        // A name already stored by an earlier block is refused, since the sensor and scheme keys
        // are built from it.
        if (b.sensorStored(name))
            return b.refuseOffset(at + 2, QStringLiteral("two sensor blocks are called %1").arg(name));
        // Battery is reserved only when this plan will also make a battery sensor; otherwise a
        // block may use the name.
        if ((timedBattery || random.enabled) && KeyEquals(name, "Battery"))
            return b.refuseOffset(at + 2, QStringLiteral("sensor block %1 is called %2, the name of "
                                                         "the battery voltage sensor this file also "
                                                         "makes")
                                              .arg(j + 1)
                                              .arg(name));
        // Each check refuses at the offset of the field at fault, before anything of this sensor
        // is stored.
        if (bl.rightDigits > 9)
            return b.refuseOffset(at + 20, QStringLiteral("sensor %1 has %2 right digits; at most 9")
                                               .arg(name)
                                               .arg(bl.rightDigits));
        if (!std::isfinite(bl.slope))
            return b.refuseOffset(at + 21, QStringLiteral("sensor %1 has no finite slope").arg(name));
        if (!std::isfinite(bl.offset))
            return b.refuseOffset(at + 25, QStringLiteral("sensor %1 has no finite offset").arg(name));
        if (bl.a > kMaxTime)
            return b.refuseOffset(at + 12, QStringLiteral("sensor %1: A %2 is beyond a time")
                                               .arg(name)
                                               .arg(bl.a));
        if (bl.b > kMaxTime)
            return b.refuseOffset(at + 16, QStringLiteral("sensor %1: B %2 is beyond a time")
                                               .arg(name)
                                               .arg(bl.b));

        TSensorSetup s = DefaultSensor(station, name);
        s.TagName = name;
        s.Enabled = true;
        s.RightDigit = bl.rightDigits;
        const int d = bl.rightDigits;
        // An equation needs right digits and an enabled timed message, and is not made for format
        // 1 or 2 when there is no random message. With d = 2, k is PowerOfTen(2). At 4800 baud an
        // equation is made only when the slope or offset changes the value. Format 0 divides by k,
        // formats 1 and 2 divide only non-ASCII values, and any other format gets none.
        if (d != 0 && timed.enabled && !(!random.enabled && (format == 1 || format == 2))) {
            const qint32 k = PowerOfTen(d);
            if (baud == 4800) {
                if (bl.offset != 0 || bl.slope != 1)
                    s.Equation = FormatText("INT((X-%r)/%r)/%w", {bl.offset, bl.slope, k});
            } else if (format == 0) {
                s.Equation = FormatText("X/%w", {k});
            } else if (format == 1 || format == 2) {
                s.Equation = FormatText("(ASCII=0)*(X/%w)+ASCII*X", {k});
            }
        }
        if (!b.storeSensor(s, {0, at + 2, {}}, QStringLiteral("sensor block %1").arg(j + 1)))
            return false;

        if (timed.enabled && bl.timed) {
            // The timed offset is A itself when offsetIsA is set; otherwise it is T1 − A reduced
            // modulo B in 32-bit unsigned arithmetic. For example, T1 3600, A 600 and B 900 give
            // 3000 mod 900 = 300. An offset of 60 or less becomes B, so T1 3600, A 0 and B 900
            // give 0 and then 900.
            qint64 offset = 0;
            if (bl.offsetIsA) {
                offset = bl.a;
            } else {
                if (bl.b == 0)
                    return b.refuseOffset(at + 16, QStringLiteral("sensor %1 has a B of 0: its offset "
                                                                  "cannot be reduced by it")
                                                       .arg(name));
                offset = quint32(timed.t1 - bl.a) % bl.b;
            }
            if (offset <= 60)
                offset = bl.b;
            // Every timed scheme of this sensor shares this timing: a step of −B, rounded to 60
            // when A is non-zero and to B when it is zero.
            auto timing = [&](TSensorDecodeSetup& r) {
                r.Enabled = true;
                r.OffsetTime = qint32(offset);
                r.DeltaTime = -qint32(bl.b);
                r.RoundoffTime = bl.a != 0 ? 60 : qint32(bl.b);
            };
            // At 4800 baud each value gets its own ASCII scheme, chained through More to the next
            // one's full key. With 3 values the keys are NAME, NAME-1 and NAME-2, and only the
            // last has no More; a count of 0 stores nothing. Block IDs run on across sensors, for
            // example :0 to :2 here and :3 for the next sensor's first value.
            if (baud == 4800) {
                const int n = bl.timedValues;
                auto keyOf = [&name](int i) {
                    return i == 0 ? name : name + QLatin1Char('-') + QString::number(i);
                };
                for (int i = 0; i < n; ++i) {
                    TSensorDecodeSetup r = DefaultSensorDecode(timedKind, station, keyOf(i));
                    timing(r);
                    r.Amount = 1;
                    r.Format = QStringLiteral("ASCII");
                    r.BlockId = QLatin1Char(':') + QString::number(asciiBlock++);
                    r.Bound1 = r.Bound2 = 0;
                    r.ByteSize = 0;
                    r.SkipBlank = 1;
                    r.BytePos = 1;
                    if (i + 1 < n)
                        r.More = timedKind + QLatin1Char(':') + station + QLatin1Char(':') + keyOf(i + 1);
                    b.storeScheme(r);
                }
            } else {
                TSensorDecodeSetup r = DefaultSensorDecode(timedKind, station, name);
                timing(r);
                r.Amount = bl.timedValues;
                // At other rates, any format other than 0 reads an ASCII block named after the
                // sensor. Format 0 reads 6-bit values from block B1 at the next timed counter
                // position.
                if (format != 0) {
                    r.BlockId = QLatin1Char(':') + name;
                    r.Format = QStringLiteral("ASCII");
                    r.Bound1 = r.Bound2 = 0;
                    r.ByteSize = 0;
                    r.SkipBlank = 3;
                    r.BytePos = 1;
                    r.Next = 0;
                } else {
                    r.Format = QStringLiteral("6BIT");
                    r.BlockId = QStringLiteral("B1");
                    r.BytePos = timedPos.take(r.Amount);
                    r.Bound1 = bound1;
                    r.Bound2 = bound2;
                }
                b.storeScheme(r);
            }
        }
        // Random schemes sit in block 2, placed by their own counter. Only with more than one
        // value do they get a time step, taken from block 1's T0.
        if (random.enabled && bl.random) {
            TSensorDecodeSetup r = DefaultSensorDecode(randomKind, station, name);
            r.Enabled = true;
            r.BlockId = QStringLiteral("2");
            r.Amount = bl.randomValues;
            r.BytePos = randomPos.take(r.Amount);
            r.Bound1 = bound1;
            r.Bound2 = bound2;
            if (bl.randomValues > 1) {
                r.DeltaTime = -qint32(timed.t0);
                r.RoundoffTime = qint32(timed.t0);
            }
            b.storeScheme(r);
        }
    }

    // ---- the battery voltage ----
    const QString battery = QStringLiteral("Battery");
    // Battery voltage is X × 0.234 + 10.6, so a raw 10 gives 12.94. Formats 1 and 2 leave ASCII
    // values as they come.
    const QString guarded = format == 1 || format == 2
                                ? QStringLiteral("(ASCII=0)*(X*0.234+10.6)+ASCII*X")
                                : QStringLiteral("X*0.234+10.6");
    if (timedBattery) {
        TSensorSetup s = DefaultSensor(station, battery);
        s.TagName = battery;
        s.Enabled = true;
        s.RightDigit = 2;
        s.Equation = guarded;
        // The timed battery sensor is referenced to block 1's battery flag, the byte that makes
        // it.
        if (!b.storeSensor(s, {0, m1 + 29, {}}))
            return false;
        TSensorDecodeSetup r = DefaultSensorDecode(timedKind, station, battery);
        r.Enabled = true;
        r.Amount = 1;
        if (format != 0) {
            r.BlockId = QStringLiteral(":BATTLOAD");
            r.Format = QStringLiteral("ASCII");
            r.Bound1 = r.Bound2 = 0;
            r.ByteSize = 0;
            r.SkipBlank = 2;
            r.BytePos = 1;
        } else {
            r.Format = QStringLiteral("6BIT");
            r.BlockId = QStringLiteral("B1");
            r.ByteSize = 1;
            // This is stored after the loop, so the timed battery sits after every sensor's timed
            // 6-bit scheme in B1.
            r.BytePos = timedPos.take(1);
            r.Bound1 = bound1;
            r.Bound2 = bound2;
        }
        b.storeScheme(r);
    }
    if (random.enabled) {
        TSensorSetup s = DefaultSensor(station, battery);
        s.TagName = battery;
        s.Enabled = true;
        s.RightDigit = 1;
        // The timed message's form decodes binary values alike; keep it.
        s.Equation = timedBattery ? guarded : QStringLiteral("X*0.234+10.6");
        // The random battery sensor is referenced to block 2's enabled byte, the flag that makes
        // it.
        if (!b.storeSensor(s, {0, m2 + 19, {}}))
            return false;
        TSensorDecodeSetup r = DefaultSensorDecode(randomKind, station, battery);
        r.Enabled = true;
        r.Amount = 1;
        r.Format = QStringLiteral("6BIT");
        r.BlockId = QStringLiteral("2");
        r.ByteSize = 1;
        // The random battery takes the last position in block 2. For example, sensors with 2 and 1
        // values sit at 2 and 8, so the battery goes at 11.
        r.BytePos = randomPos.take(1);
        r.Bound1 = bound1;
        r.Bound2 = bound2;
        b.storeScheme(r);
    }
    return true;
}

} // namespace qv
