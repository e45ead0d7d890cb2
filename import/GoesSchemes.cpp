/*
 * Turns a T4700 logger image into GOES decoding lines and turns such lines, or their parsed
 * fields, into sensor decode records. BuildSchemes works out the self-timed message's timing from
 * the image, lays out which sensor fills each self-timed entry, then writes lines for each sensor
 * in each of its alarm groups: run lines or a SHEF line for group 1, first and logged lines for
 * random groups 2 to 15, and one battery line per group. The lines become "GOESIMPORT:" items that
 * replace an earlier run's. Next to each item, m_builtLines keeps the line's fields when scanning
 * its text would give them back unchanged. SchemeFromFields and SchemeFromLine build the record
 * from either form. The channel and demod helpers read and write the server's "Channel,<n>" and
 * "DEMOD,<n>" values.
 */
#include "import/GoesSchemes.h"

#include "import/T4700Setup.h"
#include "setup/Record.h"
#include "util/FormatText.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qv {

namespace {

// Line templates.
constexpr const char* kTimedRun = "GoesTimed,6BIT,B1,1,2,,%w,%w,%w,-%t,%t,%p,%p,%t,";
constexpr const char* kTimedBattery =
    "GoesTimed,6BIT,B1,1,2,,%w,0,1,00:00:00,00:00:00,%p,%p,00:00:00,1";
constexpr const char* kShefSensor = "GoesTimed,ASCII,:%p,,,3,1,0,%w,-%t,%t,%p,%p,%t,0";
constexpr const char* kShefBattery =
    "GoesTimed,ASCII,:%p,,,2,1,0,1,00:00:00,00:00:00,%p,%p,00:00:00,0";
constexpr const char* kRandomFirst = "GoesRandom,6BIT,%w,1,1,,%w,%w,1,-%t,,%p,%p,00:00:00,";
constexpr const char* kRandomLogged = "GoesRandom,6BIT,%w,1,1,,%w,%w,%w,-%t,,%p,%p,%t,";
constexpr const char* kRandomBattery = "GoesRandom,6BIT,%w,1,1,,%w,0,1,00:00:00,,%p,%p,00:00:00,1";

constexpr int kBatteryPosition = 34; // "Battery" in the sensor list

enum Kind { Timed = 0, Random = 1 };

// Integer division drops the last tenth digit, e.g. 9005 tenths give 900 seconds.
qint64 seconds(quint32 tenths) { return qint64(tenths / 10); }

// One self-timed entry: the sensor position it carries and the age in seconds of its value.
struct Entry {
    int position;
    qint64 age;
};

// A line to store: its item name, its text and, when they round-trip, the fields it was built
// from.
struct NewLine {
    QString item;
    QString text;
    std::optional<SchemeFields> fields; // none: the line is scanned when read
};

// A time field that scanning gives back exactly: its hours fit the 16 bits
// the scan reads them into.
bool ExactTime(qint64 secs) { return secs > -65536LL * 3600 && secs < 65536LL * 3600; }
// A text field that scanning gives back exactly.
bool ExactText(const QString& s) {
    // A comma would split the field when the line is scanned, and a CR or LF would end the line.
    for (QChar c : s)
        if (c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    return true;
}

// The fields of a line made from one of the templates, as the item store
// keeps it (upper case).
SchemeFields Fields(const char* topic, const char* format, const QString& blockId, qint32 bound1,
                    qint32 bound2, quint16 skip, qint32 pos, qint32 next, quint16 amount,
                    std::optional<qint32> interval, std::optional<qint32> offset,
                    const QString& more, const QString& name, std::optional<qint32> roundoff,
                    std::optional<quint16> size) {
    // Only text fields are upper-cased; the numbers and optional times pass through as given.
    SchemeFields f;
    f.topic = AsciiUpper(QString::fromLatin1(topic));
    f.format = AsciiUpper(QString::fromLatin1(format));
    f.blockId = AsciiUpper(blockId);
    f.bound1 = bound1;
    f.bound2 = bound2;
    f.skip = skip;
    f.pos = pos;
    f.next = next;
    f.amount = amount;
    f.interval = interval;
    f.offset = offset;
    f.more = AsciiUpper(more);
    f.name = AsciiUpper(name);
    f.roundoff = roundoff;
    f.size = size;
    return f;
}

} // namespace

Status T4700Setup::BuildSchemes() {
    m_prefix.clear();
    const T4700Image& img = m_image;

    // Quantities of the message layout, in whole seconds.
    const qint64 DI = seconds(img.dataIntervalSt) ? seconds(img.dataIntervalSt) : 900;
    const qint64 RI = seconds(img.dataIntervalRr) ? seconds(img.dataIntervalRr) : 900;
    const qint64 R = seconds(img.txRateSt) ? seconds(img.txRateSt) : 14400;
    const qint64 TX = seconds(img.txTimeSt);
    // T is the first transmit time on the TX + k*R grid after 864000 seconds, e.g. TX 3600 and R
    // 14400 give 3600 + 14400*60 = 867600.
    const qint64 T = TX + R * ((864000 + R - TX) / R);
    const qint64 DT = seconds(img.dataTimeSt);
    // D is the first data time past T on the DT + k*DI grid, and F = D - DI is the last one at or
    // before T. So A, the age of the newest value, lies in 0..DI-1. For DT 0, DI 900 and T 867600:
    // D = 868500, F = 867600, A = 0.
    const qint64 D = DT + DI * ((T + DI - DT) / DI);
    const qint64 F = D - DI;
    const qint64 A = T - F;
    const qint64 M = seconds(img.measurementInterval);

    // The used alarm slots that name a used sensor; a slot whose sensor the
    // logger does not have sends nothing we could name.
    struct Member {
        const T4700AlarmSlot* alarm;
        const T4700SensorSlot* sensor;
    };
    std::vector<Member> members;
    // The loop is bounded by both alarmCount and the slot list. Slots with no groups, or whose
    // position has no sensor (sensorAt gives null), are dropped.
    for (int i = 0; i < img.alarmCount && i < img.alarms.size(); ++i) {
        const T4700AlarmSlot& a = img.alarms.at(i);
        if (a.groups == 0)
            continue;
        if (const T4700SensorSlot* s = sensorAt(a.position))
            members.push_back({&a, s});
    }
    // The distinct groups of a word, lowest nibble first.
    auto groupsOf = [](quint16 word) {
        // Each of the four nibbles is a group number, with 0 meaning none, e.g. 0x0121 gives {1,
        // 2}.
        std::vector<int> gs;
        for (int i = 0; i < 4; ++i) {
            const int g = (word >> (4 * i)) & 0xF;
            if (g != 0 && std::find(gs.begin(), gs.end(), g) == gs.end())
                gs.push_back(g);
        }
        return gs;
    };

    // count[g] is the number of members in group g. lastRandom is the highest random group (2 to
    // 15) that has members, or 0 when there is none.
    int count[16] = {};
    for (const Member& m : members)
        for (int g : groupsOf(m.alarm->groups))
            ++count[g];
    int lastRandom = 0;
    for (int g = 2; g <= 15; ++g)
        if (count[g] > 0)
            lastRandom = g;

    // The self-timed layout.
    std::vector<Entry> layout;
    // The layout exists only for group-1 members in the non-SHEF format (formatSt 0). SHEF lines
    // do not use it.
    if (count[1] > 0 && img.formatSt == 0) {
        qint64 a = A, f = F;
        for (int k = 0; k < img.dataItemsSt; ++k) {
            for (const Member& m : members) {
                const auto gs = groupsOf(m.alarm->groups);
                if (std::find(gs.begin(), gs.end(), 1) == gs.end())
                    continue;
                const qint64 e = seconds(m.sensor->interval);
                // An interval of 0 or 356400, or no measurement interval, makes a sensor due in
                // every round. Otherwise it is due when f's remainder by its interval is less than
                // one measurement interval.
                const bool due = e == 0 || e == 356400 || M == 0 || (f % e) / M == 0;
                if (!due)
                    continue;
                // The limit is checked before each push, so the layout never holds more than
                // kMaxSelfTimedEntries entries.
                if (int(layout.size()) >= t4700::kMaxSelfTimedEntries)
                    return Error{QStringLiteral(
                                     "The self-timed message would hold more than %1 values "
                                     "(Data_Items_TX_ST at offset %2 is %3); the setup file is "
                                     "refused.")
                                     .arg(t4700::kMaxSelfTimedEntries)
                                     .arg(img.goesOffset + 42)
                                     .arg(img.dataItemsSt)};
                if (a > std::numeric_limits<qint32>::max())
                    return Error{QStringLiteral(
                                     "The self-timed message would carry values older than a "
                                     "time can say (Data_Items_TX_ST at offset %1 is %2, "
                                     "Data_Interval_ST at offset %3); the setup file is refused.")
                                     .arg(img.goesOffset + 42)
                                     .arg(img.dataItemsSt)
                                     .arg(img.goesOffset + 38)};
                layout.push_back({m.sensor->position, a});
            }
            // Each round goes one data interval further back, so its entries are DI seconds older.
            a += DI;
            f -= DI;
        }
    }

    QString batteryName = QStringLiteral("Battery");
    if (const T4700SensorSlot* b = sensorAt(kBatteryPosition))
        batteryName = b->displayName();

    std::vector<NewLine> lines;
    int position[16] = {};
    // Each group gets one battery line, written by the first member that reaches that group.
    bool batteryDue[16];
    std::fill(std::begin(batteryDue), std::end(batteryDue), true);
    int batteryCounter = 0;

    for (const Member& m : members) {
        const T4700SensorSlot& s = *m.sensor;
        const QString base = s.displayName();
        const QString listName = s.listName();
        const qint64 e = seconds(s.interval);
        // Timed and Random lines of one sensor are named by separate counters.
        int counter[2] = {0, 0};
        int stored = 0; // the sensor's own lines, numbered without gaps

        // For base "Stage", the first line is named "Stage", the next "Stage-1", and so on. When
        // nextSet is true, `next` names the line that follows, e.g. "Stage-1" after "Stage".
        auto nameLine = [&](Kind k, bool nextSet, QString& name, QString& next) {
            int& n = counter[k];
            name = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
            ++n;
            next = nextSet ? base + QLatin1Char('-') + QString::number(n) : QString();
        };
        // A battery line always carries the plain battery name, and only its `next` gets a number.
        auto nameBattery = [&](Kind k, bool nextSet, QString& name, QString& next) {
            int& n = counter[k];
            name = batteryName;
            ++n;
            next = nextSet ? batteryName + QLatin1Char('-') + QString::number(n) : QString();
        };
        // Each line with the fields it is made of, when scanning its text
        // would give them back exactly.
        auto exact = [](std::initializer_list<qint64> times, std::initializer_list<QString> texts) {
            for (qint64 t : times)
                if (!ExactTime(t))
                    return false;
            for (const QString& t : texts)
                if (!ExactText(t))
                    return false;
            return true;
        };
        auto itemName = [](const QString& list, int n) {
            return FormatText("GOESIMPORT:%p-%w", {list, n});
        };
        // Sensor items are numbered per list name (GOESIMPORT:<list>-1, -2, ...). Battery items
        // share one counter across all sensors.
        auto storeSensorLine = [&](const QString& text, std::optional<SchemeFields> fields) {
            lines.push_back({itemName(listName, ++stored), text, std::move(fields)});
        };
        auto storeBatteryLine = [&](const QString& text, std::optional<SchemeFields> fields) {
            lines.push_back(
                {itemName(QStringLiteral("Battery"), ++batteryCounter), text, std::move(fields)});
        };
        // `make` runs only when the round-trip check passes; otherwise the line keeps text alone.
        auto maybe = [](bool ok, auto make) -> std::optional<SchemeFields> {
            if (!ok)
                return std::nullopt;
            return make();
        };

        const std::vector<int> gs = groupsOf(m.alarm->groups);
        for (size_t gi = 0; gi < gs.size(); ++gi) {
            const int g = gs[gi];
            // o is this sensor's slot within group g, counted in member order.
            const int o = position[g]++;
            // A later random group of the same sensor means this group's last line still needs a
            // `next`.
            bool laterRandom = false;
            for (size_t j = gi + 1; j < gs.size(); ++j)
                if (gs[j] >= 2)
                    laterRandom = true;
            QString name, next;

            if (g == 1) {
                // The group is skipped when the image's data interval is zero, even though DI has
                // a fallback.
                if (img.dataIntervalSt == 0)
                    continue;
                // A sensor interval shorter than the data interval is raised to DI.
                const qint64 interval = std::max(DI, e);
                if (img.formatSt == 1) { // SHEF
                    nameLine(Timed, false, name, next);
                    // In SHEF format, each group-1 sensor gets one line. Its block id is ":" plus
                    // the sensor's name and its amount is dataItemsSt, with no entry positions.
                    storeSensorLine(
                        FormatText(kShefSensor, {base, int(img.dataItemsSt), qint32(interval),
                                                 qint32(A), next, name, qint32(DI)}),
                        maybe(exact({interval, A, DI}, {base, next, name}), [&] {
                            return Fields("GoesTimed", "ASCII", QLatin1Char(':') + base, 0, 0, 3,
                                          1, 0, img.dataItemsSt, qint32(-interval), qint32(A),
                                          next, name, qint32(DI), quint16(0));
                        }));
                    if (batteryDue[1]) {
                        nameBattery(Timed, false, name, next);
                        storeBatteryLine(
                            FormatText(kShefBattery, {batteryName, next, name}),
                            maybe(exact({}, {batteryName, next, name}), [&] {
                                return Fields("GoesTimed", "ASCII", QLatin1Char(':') + batteryName,
                                              0, 0, 2, 1, 0, 1, 0, 0, next, name, 0, quint16(0));
                            }));
                        batteryDue[1] = false;
                    }
                } else {
                    // mine lists the sensor's layout entries, which are split into runs of equal
                    // spacing. For mine = [0,2,4,5], the runs are [0,2,4] (distance 2, amount 3,
                    // with a `next`) and [5] (distance 0, amount 1, no `next`).
                    std::vector<int> mine;
                    for (size_t q = 0; q < layout.size(); ++q)
                        if (layout[q].position == s.position)
                            mine.push_back(int(q));
                    size_t i = 0;
                    while (i < mine.size()) {
                        size_t j = i + 1;
                        int distance = 0;
                        if (j < mine.size()) {
                            distance = mine[j] - mine[i];
                            while (j < mine.size() && mine[j] - mine[j - 1] == distance)
                                ++j;
                        }
                        // Each entry takes three positions, so entry q starts at 3*q-1: entry 1
                        // gives 2, entry 6 gives 17.
                        const int q = mine[i] + 1; // entries count from 1
                        const int amount = int(j - i);
                        nameLine(Timed, j < mine.size(), name, next);
                        const qint64 age = layout[size_t(mine[i])].age;
                        storeSensorLine(
                            FormatText(kTimedRun, {3 * q - 1, 3 * distance, amount,
                                                   qint32(interval), qint32(age), next, name,
                                                   qint32(DI)}),
                            maybe(exact({interval, age, DI}, {next, name}), [&] {
                                return Fields("GoesTimed", "6BIT", QStringLiteral("B1"), 1, 2, 0,
                                              3 * q - 1, 3 * distance, quint16(amount),
                                              qint32(-interval), qint32(age), next, name,
                                              qint32(DI), std::nullopt);
                            }));
                        i = j;
                    }
                    if (batteryDue[1]) {
                        nameBattery(Timed, false, name, next);
                        // The battery sits right after the last layout entry, e.g. 4 entries put
                        // it at 14.
                        const int at = 3 * int(layout.size()) + 2;
                        storeBatteryLine(FormatText(kTimedBattery, {at, next, name}),
                                         maybe(exact({}, {next, name}), [&] {
                                             return Fields("GoesTimed", "6BIT",
                                                           QStringLiteral("B1"), 1, 2, 0, at, 0, 1,
                                                           0, 0, next, name, 0, quint16(1));
                                         }));
                        batteryDue[1] = false;
                    }
                }
            } else {
                if (img.dataItemsRr == 0)
                    continue;
                // Group g's values repeat every 3*count[g] positions, and this sensor starts at
                // 3*o+2. For count 3 and o 1, it starts at 5 with step 9.
                int sPos = 3 * o + 2;
                const int step = 3 * count[g];
                int c = img.dataItemsRr;
                const qint64 interval = std::max(RI, e);
                const QString group = QString::number(g);
                // With more than one measurement per log, the first value gets its own
                // single-value line with no roundoff, and the remaining c-1 values follow one step
                // later.
                if (img.measurementsPerLog > 1) {
                    nameLine(Random, c > 1 || laterRandom, name, next);
                    storeSensorLine(
                        FormatText(kRandomFirst, {g, sPos, step, qint32(interval), next, name}),
                        maybe(exact({interval}, {next, name}), [&] {
                            return Fields("GoesRandom", "6BIT", group, 1, 1, 0, sPos, step, 1,
                                          qint32(-interval), std::nullopt, next, name, 0,
                                          std::nullopt);
                        }));
                    sPos += step;
                    c -= 1;
                }
                if (c > 0) {
                    nameLine(Random, laterRandom, name, next);
                    storeSensorLine(FormatText(kRandomLogged, {g, sPos, step, c, qint32(interval),
                                                               next, name, qint32(RI)}),
                                    maybe(exact({interval, RI}, {next, name}), [&] {
                                        return Fields("GoesRandom", "6BIT", group, 1, 1, 0, sPos,
                                                      step, quint16(c), qint32(-interval),
                                                      std::nullopt, next, name, qint32(RI),
                                                      std::nullopt);
                                    }));
                }
                if (batteryDue[g]) {
                    // Random battery lines chain to the next group's battery line, except in the
                    // highest random group.
                    nameBattery(Random, g != lastRandom, name, next);
                    // The battery follows the group's count[g] sensor values.
                    const int at = 3 * count[g] + 2;
                    storeBatteryLine(FormatText(kRandomBattery, {g, at, next, name}),
                                     maybe(exact({}, {next, name}), [&] {
                                         return Fields("GoesRandom", "6BIT", group, 1, 1, 0, at, 0,
                                                       1, 0, std::nullopt, next, name, 0,
                                                       quint16(1));
                                     }));
                    batteryDue[g] = false;
                }
            }
        }
    }

    // Replace the lines of an earlier run.
    const auto isLine = [](const Item& it) { return it.name.startsWith(QLatin1String("GOESIMPORT:")); };
    // Earlier import lines are removed and the index rebuilt before new items are added, so names
    // from this run never collide with old ones.
    if (std::any_of(m_items.cbegin(), m_items.cend(), isLine)) {
        m_items.removeIf(isLine);
        reindex();
    }
    // Every line is a new item (or replaces one of this run), so the lines
    // sit at the positions from here on.
    m_builtBase = m_items.size();
    m_builtLines.clear();
    m_builtLines.resize(lines.size());
    for (NewLine& l : lines) {
        SetItem(l.item, l.text);
        if (!l.fields)
            continue;
        const int i = itemIndex(l.item);
        // An item that lands outside this run's range gets no stored fields, so the guard never
        // writes out of bounds.
        if (i < m_builtBase || size_t(i - m_builtBase) >= m_builtLines.size())
            continue;
        m_builtLines[size_t(i - m_builtBase)] = BuiltLine{m_items.at(i).value, std::move(*l.fields)};
    }
    return {};
}

// -------------------------------------------------------------- records ----

TSensorDecodeSetup SchemeFromFields(const SchemeFields& f, const QString& station,
                                    const QString& listName) {
    // The record starts from the station's default GOESTIMED decode, and optional fields override
    // it only when set.
    TSensorDecodeSetup rec = DefaultSensorDecode(QStringLiteral("GOESTIMED"), station, listName);
    rec.Topic = f.topic;
    rec.Format = f.format;
    rec.BlockId = f.blockId;
    rec.Bound1 = f.bound1;
    rec.Bound2 = f.bound2;
    rec.SkipBlank = f.skip;
    rec.BytePos = f.pos;
    rec.Next = f.next;
    rec.Amount = f.amount;
    if (f.interval)
        rec.DeltaTime = *f.interval;
    if (f.offset)
        rec.OffsetTime = *f.offset;
    if (!f.name.isEmpty())
        rec.Sensor = f.name;
    if (f.roundoff)
        rec.RoundoffTime = *f.roundoff;
    if (f.size)
        rec.ByteSize = *f.size;
    // More joins topic, station and the `next` name, e.g. "GOESTIMED:ST1:STAGE-1".
    if (!f.more.isEmpty())
        rec.More = rec.Topic + QLatin1Char(':') + station + QLatin1Char(':') + f.more;
    rec.Enabled = true;
    return rec;
}

TSensorDecodeSetup SchemeFromLine(const QString& line, const QString& station,
                                  const QString& listName) {
    TSensorDecodeSetup rec = DefaultSensorDecode(QStringLiteral("GOESTIMED"), station, listName);
    QString f[15];
    qint32 bound1 = 0, bound2 = 0, pos = 0, next = 0;
    quint16 skip = 0, amount = 0;
    ScanText(line, "%P%P%P%I%I%W%I%I%W%P%P%P%P%P%P",
             {&f[0], &f[1], &f[2], &bound1, &bound2, &skip, &pos, &next, &amount, &f[9], &f[10],
              &f[11], &f[12], &f[13], &f[14]});
    // Only the fields the line holds replace defaults.
    const int fields = line.isEmpty() ? 0 : int(line.count(QLatin1Char(','))) + 1;
    auto has = [&](int i) { return i < fields; };
    if (has(0))
        rec.Topic = f[0];
    if (has(1))
        rec.Format = f[1];
    if (has(2))
        rec.BlockId = f[2];
    if (has(3))
        rec.Bound1 = bound1;
    if (has(4))
        rec.Bound2 = bound2;
    if (has(5))
        rec.SkipBlank = skip;
    if (has(6))
        rec.BytePos = pos;
    if (has(7))
        rec.Next = next;
    if (has(8))
        rec.Amount = amount;
    if (has(9) && !f[9].isEmpty())
        ScanText(f[9], "%t", {&rec.DeltaTime});
    if (has(10) && !f[10].isEmpty())
        ScanText(f[10], "%t", {&rec.OffsetTime});
    if (has(12) && !f[12].isEmpty())
        rec.Sensor = f[12];
    if (has(13) && !f[13].isEmpty())
        ScanText(f[13], "%t", {&rec.RoundoffTime});
    if (has(14) && !f[14].isEmpty())
        ScanText(f[14], "%w", {&rec.ByteSize});
    // More is built after Topic has been replaced, so it carries the line's own topic.
    if (has(11) && !f[11].isEmpty())
        rec.More = rec.Topic + QLatin1Char(':') + station + QLatin1Char(':') + f[11];
    rec.Enabled = true;
    return rec;
}

// ------------------------------------------------------ channels, demods ----

QString TrimChannel(const QString& channel) {
    // Code points below 33 (spaces and control characters) are stripped from both ends, e.g. "
    // 57\r" gives "57".
    qsizetype b = 0, e = channel.size();
    while (b < e && channel.at(b).unicode() < 33)
        ++b;
    while (e > b && channel.at(e - 1).unicode() < 33)
        --e;
    return channel.mid(b, e - b);
}

bool WriteChannelKind(IQVSetupCom& server, const QString& channel, const QString& kind) {
    const QString ch = TrimChannel(channel);
    if (ch.isEmpty())
        return false;
    QString k = kind;
    // With no kind given, a numeric channel up to 100 is written as GOESTimed and a higher one as
    // GOESRandom. A non-numeric or blank channel writes nothing and returns false.
    if (k.isEmpty()) {
        bool ok = false;
        const int n = ch.toInt(&ok);
        if (!ok)
            return false;
        k = n <= 100 ? QStringLiteral("GOESTimed") : QStringLiteral("GOESRandom");
    }
    return server.SetValue(QStringLiteral("Channel,") + ch, k).ok();
}

QString ReadChannelKind(IQVSetupCom& server, const QString& channel) {
    const QString ch = TrimChannel(channel);
    // A failed read, an empty value or "ERROR" falls back to the channel number. Here a
    // non-numeric or empty channel gives GOESTimed rather than failing.
    if (!ch.isEmpty()) {
        const Result<QString> v = server.GetValue(QStringLiteral("Channel,") + ch);
        if (v.ok() && !v->isEmpty() && *v != QLatin1String("ERROR"))
            return *v;
    }
    bool ok = false;
    const int n = ch.toInt(&ok);
    if (ok && n > 100)
        return QStringLiteral("GOESRandom");
    return QStringLiteral("GOESTimed");
}

bool WriteDemod(IQVSetupCom& server, const QString& number, const DemodEntry& entry) {
    // The third and fourth parts are written in the order fourth, third. ReadDemod reads them back
    // in that same order.
    return server
        .SetValue(QStringLiteral("DEMOD,") + number,
                  FormatText("%P%P%P%P", {entry.first, entry.second, entry.fourth, entry.third}))
        .ok();
}

DemodEntry ReadDemod(IQVSetupCom& server, const QString& number) {
    DemodEntry out;
    const Result<QString> v = server.GetValue(QStringLiteral("DEMOD,") + number);
    // On a failed read, an empty value or "ERROR", the entry comes back default-constructed,
    // without the fill-ins below.
    if (!v.ok() || v->isEmpty() || *v == QLatin1String("ERROR"))
        return out;
    int pos = 1;
    ScanText(*v, pos, "%P%P", {&out.first, &out.second});
    ScanText(*v, pos, "%P%P", {&out.fourth, &out.third});
    // Empty parts read from the server are replaced by fixed defaults; an empty first part stays
    // empty.
    if (out.second.isEmpty())
        out.second = QStringLiteral("?");
    if (out.third.isEmpty())
        out.third = QStringLiteral("00");
    if (out.fourth.isEmpty())
        out.fourth = QStringLiteral("100");
    return out;
}

} // namespace qv
