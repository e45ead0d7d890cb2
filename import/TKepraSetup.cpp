/*
 * Turns a Kepra setup text file into import plan entries: transmissions, channels, sensors,
 * equations and decoding schemes. ReadBytes parses the text with the grammar below into a list of
 * events and keeps it. PlanInto must run after a successful read, since it works only from those
 * kept events. PlanInto makes two passes over the events. The first reads the satellite blocks,
 * and the second reads the Module blocks, which depend on what the first pass decided. m_satellite
 * and m_sensorId are set by PlanInto and then drive the closing notes.
 */
#include "import/TKepraSetup.h"

#include "import/PlanBuilder.h"
#include "import/T4700Setup.h"
#include "setup/Record.h"
#include "util/FormatText.h"

#include <QFile>

#include <limits>

namespace qv {

namespace {

// These topic names become the kind of each Transmission, so they label its channel, its schemes
// and the links between schemes.
const QString kTimed = QStringLiteral("GOESTIMED");
const QString kRandom = QStringLiteral("GOESRANDOM");

// An attribute as the Kepra file means it: name and value upper case; the
// value between its quotes, cut at "#" (NAME is not cut).
struct Attr {
    QString name, value;
    // This is the source line, kept so that a refusal can point at the attribute.
    int line;
};

// Only NAME keeps a "#" and what follows it. Every other value is cut there before both name and
// value are upper-cased.
Attr attrOf(const TextAttribute& a) {
    const QString name = AsciiUpper(a.name);
    return {name, AsciiUpper(QuotedValue(a.value, name != QLatin1String("NAME"))), a.line};
}

// The self-timed FORMAT table.
void timedFormat(TKepraSetup::Transmission& m, const QString& v) {
    // The text format for each number from 0 to 8. For example, "7" gives code 4 and format
    // kByNumber[7], "ASCII", while "12" or "-1" gives code 5 and "6BIT".
    static const char* const kByNumber[] = {"ASCII", "ASCII", "6BIT", "6BIT", "6BIT",
                                            "6BIT",  "6BIT",  "ASCII", "ASCII"};
    if (const std::optional<qint64> n = WholeNumber(v)) {
        switch (*n) {
        case 0: m.code = 0; break;
        case 1: m.code = 1; break;
        case 2: m.code = 2; break;
        case 3: m.code = 3; break;
        case 7: m.code = 4; break;
        default: m.code = 5; break;
        }
        // Numbers past the list are binary.
        m.format = QString::fromLatin1(*n >= 0 && *n <= 8 ? kByNumber[*n] : "6BIT");
    } else if (v == QLatin1String("SHEF")) {
        m.code = 0;
        m.format = QStringLiteral("ASCII");
    } else if (v == QLatin1String("SHEF FIXED")) {
        m.code = 1;
        m.format = QStringLiteral("ASCII");
    } else if (v == QLatin1String("BIN INT")) {
        m.code = 2;
        m.format = QStringLiteral("6BIT");
    } else if (v == QLatin1String("BIN NON-INT")) {
        m.code = 3;
        m.format = QStringLiteral("6BIT");
    } else if (v == QLatin1String("INSAT")) {
        m.code = 4;
        m.format = QStringLiteral("ASCII");
    } else {
        // FORMAT text that matches none of the names falls back to BIN INT, the same as number 2.
        m.code = 2;
        m.format = QStringLiteral("6BIT");
    }
    const bool ascii = m.format == QLatin1String("ASCII");
    // Binary formats step 3 with a size of 3, and ASCII uses 0 for both; the schemes copy these
    // values through fill.
    m.next = ascii ? 0 : 3;
    m.size = ascii ? 0 : 3;
}

// The random FORMAT table: 1 is BIN NON-INT, anything else BIN INT.
void randomFormat(TKepraSetup::Transmission& m, const QString& v) {
    // Only the number 1 means BIN NON-INT. Text such as "SHEF" or any other number gives code 2.
    const std::optional<qint64> n = WholeNumber(v);
    m.code = n && *n == 1 ? 3 : 2;
    m.format = QStringLiteral("6BIT");
    m.next = 3;
    m.size = 3;
}

enum class ModuleKind { None, Log, ComsTag, FxSensor, SelfTimed, RndGroup, Random };

// The match is exact on the upper-cased value. PlanInto tests every attribute's value, whatever
// its name, until one matches.
ModuleKind moduleKind(const QString& v) {
    if (v == QLatin1String("LOG"))
        return ModuleKind::Log;
    if (v == QLatin1String("COMSTAG"))
        return ModuleKind::ComsTag;
    if (v == QLatin1String("FXSENSOR"))
        return ModuleKind::FxSensor;
    if (v == QLatin1String("SELFTIMED"))
        return ModuleKind::SelfTimed;
    if (v == QLatin1String("RNDGROUP"))
        return ModuleKind::RndGroup;
    if (v == QLatin1String("RANDOM"))
        return ModuleKind::Random;
    return ModuleKind::None;
}

// Readers of one attribute's value; each refuses the file with the line.
class Values {
public:
    explicit Values(PlanBuilder& b) : m_b(b) {}

    // Each reader returns true after storing the value. Otherwise it returns whatever refuseLine
    // gives for the attribute's line, and the caller returns false.
    bool amount(const Attr& a, quint16& out) {
        const std::optional<qint64> n = WholeNumber(a.value);
        if (!n)
            return bad(a, QStringLiteral("is not a whole number"));
        if (*n < 0 || *n > 65535)
            return bad(a, QStringLiteral("is not an amount from 0 to 65535"));
        out = quint16(*n);
        return true;
    }
    bool sequence(const Attr& a, qint32& out) {
        const std::optional<qint64> n = WholeNumber(a.value);
        if (!n)
            return bad(a, QStringLiteral("is not a whole number"));
        if (*n < 1)
            return bad(a, QStringLiteral("is below 1"));
        // Later the byte position is computed as 3 * SEQUENCE - 1, so that product must fit in
        // qint32. SEQUENCE 715827882 gives 2147483645 and passes, while 715827883 is refused.
        if (3 * *n - 1 > std::numeric_limits<qint32>::max())
            return bad(a, QStringLiteral("puts the value past the end of any message"));
        out = qint32(*n);
        return true;
    }
    bool digits(const Attr& a, quint16& out) {
        const std::optional<qint64> n = WholeNumber(a.value);
        if (!n)
            return bad(a, QStringLiteral("is not a whole number"));
        // The limit of 9 keeps PowerOfTen(d) in PlanInto within 10^9.
        if (*n < 0 || *n > 9)
            return bad(a, QStringLiteral("is not a count of right digits from 0 to 9"));
        out = quint16(*n);
        return true;
    }
    bool time(const Attr& a, qint32& out) {
        const std::optional<qint32> t = TimeValue(a.value);
        if (!t)
            return bad(a, QStringLiteral("is not a time (hh:mm:ss)"));
        out = *t;
        return true;
    }
    bool bad(const Attr& a, const QString& why) {
        // The message reads, for example, NUMVALS "ABC" is not a whole number.
        return m_b.refuseLine(a.line, QStringLiteral("%1 \"%2\" %3").arg(a.name, a.value, why));
    }

private:
    PlanBuilder& m_b;
};

} // namespace

const TextGrammar& TKepraSetup::grammar() {
    // Built once and shared. A "Tessary" section holds Common, SelfTimed and Random blocks, and a
    // "ModuleList" section holds Module blocks.
    static const TextGrammar g{{
        {QStringLiteral("Tessary"), QString(),
         {QStringLiteral("Common"), QStringLiteral("SelfTimed"), QStringLiteral("Random")}},
        {QStringLiteral("ModuleList"), QString(), {QStringLiteral("Module")}},
    }};
    return g;
}

Status TKepraSetup::Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // The open error goes into m_fault as well, so fault() reports it the same way as a parse
        // error.
        m_fault = {0, -1, QStringLiteral("cannot open the file: %1").arg(f.errorString())};
        return Error{m_fault.text()};
    }
    return ReadBytes(f.readAll());
}

Status TKepraSetup::ReadBytes(const QByteArray& bytes) {
    // The old state is cleared first, and events are kept only at the end, so a failed read leaves
    // no events behind.
    m_fault = {};
    m_events.clear();
    std::optional<QList<TextEvent>> events = ReadTextEvents(bytes, grammar(), m_fault);
    if (!events)
        return Error{m_fault.text()};
    // The file must open at least one section; a file with blocks but no section is refused.
    bool sections = false;
    for (const TextEvent& e : *events)
        sections = sections || e.kind == TextEvent::Open;
    if (!sections) {
        m_fault = {0, -1,
                   QStringLiteral("the file has neither a <Tessary> nor a <ModuleList> section")};
        return Error{m_fault.text()};
    }
    m_events = std::move(*events);
    return {};
}

bool TKepraSetup::PlanInto(PlanBuilder& b) {
    // The working station, then the dialog's fields.
    if (!b.applyDialogFields())
        return false;
    // This is read after applyDialogFields so that the dialog's station name is the one used. It
    // is a reference into the plan, and fill reads it through that reference.
    const QString& station = b.plan().stationName;
    Values values(b);

    // ---- the satellite section ----
    Transmission timed, random;
    // The kinds are set up front so that the later calls to CompleteBinaryPositions get a topic
    // even when the file has no block of that kind.
    timed.kind = kTimed;
    random.kind = kRandom;
    bool timedOn = false, randomOn = false;
    // Both flags are reset so that a second PlanInto starts clean.
    m_satellite = false;
    m_sensorId = false;
    // "SATID," + ID is written with a station store made while a
    // transmission is enabled.
    bool satIdDue = false;
    QString satId;
    int satIdLine = 0;
    bool haveSatId = false;

    // First pass. Only the Common, SelfTimed and Random blocks are read here; section events are
    // skipped by the kind test.
    for (const TextEvent& e : std::as_const(m_events)) {
        if (e.kind != TextEvent::Block || e.tag == QLatin1String("Module"))
            continue;
        if (e.tag == QLatin1String("Common")) {
            for (const TextAttribute& ta : e.attributes) {
                const Attr a = attrOf(ta);
                if (a.name == QLatin1String("SATID")) {
                    satId = a.value;
                    satIdLine = a.line;
                    haveSatId = true;
                }
            }
            // This only sees transmissions enabled in earlier blocks, so a Common block placed
            // before its SelfTimed block does not set the flag here. The module pass can still set
            // it.
            satIdDue = satIdDue || m_satellite;
            continue;
        }
        const bool isTimed = e.tag == QLatin1String("SelfTimed");
        Transmission m;
        m.kind = isTimed ? kTimed : kRandom;
        // ENABLED "0" ends the block: later attributes are ignored and no channel is added. Values
        // read before it are still kept, and an earlier block's timedOn or randomOn stays set.
        // Values other than "0" and "1" do neither.
        bool ended = false;
        int channelLine = e.line;
        for (const TextAttribute& ta : e.attributes) {
            const Attr a = attrOf(ta);
            if (a.name == QLatin1String("ENABLED")) {
                if (a.value == QLatin1String("0")) {
                    ended = true; // the rest of the block is skipped
                    break;
                }
                if (a.value == QLatin1String("1")) {
                    m_satellite = true;
                    (isTimed ? timedOn : randomOn) = true;
                }
            } else if (a.name == QLatin1String("CHANNEL")) {
                m.channel = a.value;
                channelLine = a.line;
            } else if (a.name == QLatin1String("FORMAT")) {
                isTimed ? timedFormat(m, a.value) : randomFormat(m, a.value);
            } else if (a.name == QLatin1String("NUMVALS")) {
                quint16 n = 0;
                if (!values.amount(a, n))
                    return false;
                // m.code is whatever an earlier FORMAT in the same block set, so a NUMVALS placed
                // before FORMAT is judged by the default code. Only BIN INT keeps the number;
                // every other code gets 1.
                m.amount = m.code == 2 ? n : quint16(1);
            } else if (isTimed && a.name == QLatin1String("TIME")) {
                if (!values.time(a, m.offset))
                    return false;
            } else if (isTimed && a.name == QLatin1String("INTERVAL")) {
                if (!values.time(a, m.interval))
                    return false;
            }
        }
        (isTimed ? timed : random) = m;
        // The channel is reported at its CHANNEL line, or at the block's line when there is none.
        if (!ended && !b.addChannel(m.channel, m.kind,
                                    isTimed ? QStringLiteral("self-timed") : QStringLiteral("random"),
                                    {channelLine, -1, {}}))
            return false;
    }

    // ---- the module section ----
    quint16 rightDigits = 2; // carries over from module to module
    // These counts include modules that are later skipped for having no name.
    int selfTimedCount = 0, randomCount = 0;
    for (const TextEvent& e : std::as_const(m_events)) {
        if (e.kind != TextEvent::Block || e.tag != QLatin1String("Module"))
            continue;
        QList<Attr> attrs;
        attrs.reserve(e.attributes.size());
        ModuleKind kind = ModuleKind::None;
        bool sspLog = false;
        for (const TextAttribute& ta : e.attributes) {
            attrs.append(attrOf(ta));
            const Attr& a = attrs.last();
            // The first attribute whose value names a kind decides the module's kind.
            if (kind == ModuleKind::None)
                kind = moduleKind(a.value);
            // The match is case-insensitive because the value was upper-cased, but a "#" in the
            // value cuts the text before the search.
            if (a.name == QLatin1String("LOGFILE") && a.value.contains(QLatin1String("SSP.LOG")))
                sspLog = true;
        }
        if (kind == ModuleKind::None)
            continue;
        if (kind == ModuleKind::SelfTimed)
            ++selfTimedCount;
        else if (kind == ModuleKind::Random)
            ++randomCount;
        else if (kind == ModuleKind::FxSensor)
            m_sensorId = true;

        // Values of this module start afresh; right digits carry over.
        QString name;
        // The line defaults to the module's line, so that refusals still have a place to point
        // when the attribute is missing.
        int nameLine = e.line;
        bool useDigits = false;
        quint16 numVals = 0;
        // A sequence of 0 means that no SEQUENCE was given, because values.sequence refuses
        // anything below 1.
        qint32 sequence = 0, offset = 0, interval = 0;
        int sequenceLine = 0, intervalLine = e.line;
        QString groupMap;
        // This takes the name from the kind's own name attribute, keeping the last one given.
        auto nameAttr = [&](const Attr& a, const char* key) {
            if (a.name != QLatin1String(key))
                return false;
            name = a.value;
            nameLine = a.line;
            return true;
        };
        for (const Attr& a : std::as_const(attrs)) {
            switch (kind) {
            case ModuleKind::Log:
                if (!nameAttr(a, "SENSORNAME") && a.name == QLatin1String("PRECISION") &&
                    !values.digits(a, rightDigits))
                    return false;
                break;
            case ModuleKind::ComsTag:
            case ModuleKind::FxSensor:
                if (nameAttr(a, kind == ModuleKind::ComsTag ? "TAGNAME" : "FUNCTION"))
                    break;
                // USERIGHTDIGITS only decides whether this sensor takes the digits. RIGHTDIGITS
                // still updates the carried value either way.
                if (a.name == QLatin1String("USERIGHTDIGITS"))
                    useDigits = a.value == QLatin1String("1");
                else if (a.name == QLatin1String("RIGHTDIGITS") && !values.digits(a, rightDigits))
                    return false;
                break;
            case ModuleKind::SelfTimed:
            case ModuleKind::RndGroup:
            case ModuleKind::Random:
                if (nameAttr(a, "LABEL"))
                    break;
                // RNDGROUP modules take no NUMVALS or SEQUENCE, and RANDOM modules take no OFFSET
                // or INTERVAL. GROUPMAP is read only for RANDOM.
                if (a.name == QLatin1String("NUMVALS") && kind != ModuleKind::RndGroup) {
                    if (!values.amount(a, numVals))
                        return false;
                } else if (a.name == QLatin1String("SEQUENCE") && kind != ModuleKind::RndGroup) {
                    if (!values.sequence(a, sequence))
                        return false;
                    sequenceLine = a.line;
                } else if (a.name == QLatin1String("OFFSET") && kind != ModuleKind::Random) {
                    if (!values.time(a, offset))
                        return false;
                } else if (a.name == QLatin1String("INTERVAL") && kind != ModuleKind::Random) {
                    if (!values.time(a, interval))
                        return false;
                    intervalLine = a.line;
                } else if (a.name == QLatin1String("GROUPMAP") && kind == ModuleKind::Random) {
                    groupMap = a.value;
                }
                break;
            case ModuleKind::None:
                break;
            }
        }
        // A LOG module counts only when it logs to SSP.LOG.
        if (name.isEmpty() || (kind == ModuleKind::Log && !sspLog))
            continue;

        // 1. The sensor.
        TSensorSetup s = b.sensorOrDefault(name);
        s.Enabled = true;
        // RANDOM modules never set the digits, and COMSTAG and FXSENSOR set them only with
        // USERIGHTDIGITS "1". In all other cases the sensor keeps its RightDigit.
        if (kind == ModuleKind::Log || kind == ModuleKind::SelfTimed ||
            kind == ModuleKind::RndGroup || useDigits)
            s.RightDigit = rightDigits;
        // 2. Its equation.
        const int d = s.RightDigit;
        // An equation is written only while a transmission is enabled and d is from 1 to 9. For
        // example, d = 2 gives k = 100, so the RNDGROUP equation is "X/100". Otherwise any
        // existing equation stays as it is.
        if (m_satellite && d != 0 && d <= 9) {
            const qint32 k = PowerOfTen(d);
            if (kind == ModuleKind::SelfTimed && timedOn) {
                if (timed.code == 2 || timed.code == 3)
                    s.Equation = FormatText("X/%w", {k});
                else if (timed.code < 2 && randomOn)
                    s.Equation = FormatText("(ASCII=0)*(X/%w)+ASCII*X", {k});
            } else if (kind == ModuleKind::RndGroup && !timedOn) {
                s.Equation = QStringLiteral("X/") + QString::number(k);
            }
        }
        // 3. The sensor joins the station's list; both are stored.
        if (!b.storeSensor(s, {nameLine, -1, {}}, QStringLiteral("line %1").arg(e.line)))
            return false;
        if (kind == ModuleKind::Log)
            b.markLogged(name);
        // The satellite state is final after the first pass, so any stored sensor sets this once a
        // transmission is enabled.
        satIdDue = satIdDue || m_satellite;

        // 4. Its decoding schemes.
        auto fill = [&station](TSensorDecodeSetup& r, const Transmission& m) {
            r.Topic = m.kind;
            r.Station = station;
            r.Format = m.format;
            r.Amount = m.amount;
            r.OffsetTime = m.offset;
            r.DeltaTime = m.interval;
            r.Next = m.next;
            r.ByteSize = m.size;
            r.Enabled = true;
        };
        // The refusal points at the SEQUENCE line if there was one, and at the module's line
        // otherwise.
        auto needSequence = [&]() {
            if (sequence >= 1)
                return true;
            return b.refuseLine(sequenceLine ? sequenceLine : e.line,
                                QStringLiteral("module %1 has no SEQUENCE of 1 or more").arg(name));
        };
        // A message that is not enabled gets no schemes.
        if (kind == ModuleKind::SelfTimed && timedOn) {
            TSensorDecodeSetup r = b.schemeOrDefault(timed.kind, name);
            fill(r, timed);
            const int code = timed.code;
            // Code 5, from unlisted FORMAT numbers, gets only fill's values. Codes 0 to 4 need a
            // positive module INTERVAL, which also keeps the % below from dividing by zero.
            if (code <= 4) {
                if (interval <= 0)
                    return b.refuseLine(intervalLine,
                                        QStringLiteral("module %1 has an INTERVAL of %2: its offset "
                                                       "cannot be reduced by it")
                                            .arg(name)
                                            .arg(FormatText("%t", {interval})));
                // SHEF, SHEF FIXED and INSAT are located by the block id ":" plus the name from
                // byte 1. INSAT always takes one value.
                if (code < 2 || code == 4) {
                    r.Amount = code == 4 ? quint16(1) : numVals;
                    r.BytePos = 1;
                    r.Bound1 = r.Bound2 = 0;
                    r.BlockId = QLatin1Char(':') + name;
                    r.SkipBlank = 3;
                } else {
                    if (!needSequence())
                        return false;
                    if (code == 2) {
                        r.Amount = timed.amount;
                        // For example, SEQUENCE 4 gives byte position 11.
                        r.BytePos = 3 * sequence - 1;
                    } else {
                        r.Amount = numVals;
                        r.BitNext = sequence;
                    }
                    // The binary codes use the module's INTERVAL, negated. The ASCII codes keep
                    // the transmission's INTERVAL from fill.
                    r.DeltaTime = -interval;
                    r.Bound1 = 2;
                    r.Bound2 = 3;
                    r.BlockId = QStringLiteral("B1");
                }
                // The transmission's offset is reduced by the module's INTERVAL, so 5400 with an
                // interval of 3600 becomes 1800. The module's own OFFSET is not used for SELFTIMED
                // modules.
                r.OffsetTime = r.OffsetTime % interval;
            }
            b.storeScheme(r);
        } else if (kind == ModuleKind::RndGroup && randomOn) {
            TSensorDecodeSetup r = b.schemeOrDefault(random.kind, name);
            fill(r, random);
            // The module's OFFSET and INTERVAL replace the transmission's values for every code
            // except BIN INT.
            if (random.code != 2) {
                r.OffsetTime = offset;
                r.DeltaTime = -interval;
            }
            r.Bound1 = r.Bound2 = 2;
            b.storeScheme(r);
        } else if (kind == ModuleKind::Random && randomOn) {
            // One scheme per group the module sends in ("0" entries send in none).
            QList<int> groups;
            // Groups are numbered from 1 by position, so "1,0,1" gives groups 1 and 3. An absent
            // GROUPMAP splits into one empty entry, which is not "0", so the module gets group 1.
            const QStringList entries = groupMap.split(QLatin1Char(','));
            for (qsizetype i = 0; i < entries.size(); ++i)
                if (entries[i].trimmed() != QLatin1String("0"))
                    groups.append(int(i + 1));
            if (groups.isEmpty())
                continue;
            if (!needSequence())
                return false;
            // The first scheme is keyed by the name alone. A later scheme j gets the name plus the
            // group number at j - 1. With name "TA" and groups 1 and 3, the keys are "TA" (block
            // "1") and "TA-1" (block "3").
            auto keyOf = [&](qsizetype j) {
                return j == 0 ? name : name + QLatin1Char('-') + QString::number(groups[j - 1]);
            };
            for (qsizetype j = 0; j < groups.size(); ++j) {
                TSensorDecodeSetup r = b.schemeOrDefault(random.kind, keyOf(j));
                fill(r, random);
                r.BlockId = QString::number(groups[j]);
                if (random.code == 2) {
                    r.BytePos = 3 * sequence - 1;
                    r.Amount = random.amount;
                } else {
                    r.BitNext = sequence;
                    r.Amount = numVals;
                }
                // Each scheme links to the next through "kind:station:key", and the last link is
                // empty.
                r.More = j + 1 < groups.size() ? random.kind + QLatin1Char(':') + station +
                                                     QLatin1Char(':') + keyOf(j + 1)
                                               : QString();
                b.storeScheme(r);
            }
        }
    }

    // ---- the binary layouts ----
    if (!CompleteBinaryPositions(b, timed.kind, timed.code, selfTimedCount) ||
        !CompleteBinaryPositions(b, random.kind, random.code, randomCount))
        return false;

    // Only a SATID taken from a Common block is applied. satIdDue tells the builder whether it
    // must be written.
    if (haveSatId && !b.useSatelliteId(satId, satIdDue, {satIdLine, -1, {}}))
        return false;
    if (m_satellite)
        b.note(QStringLiteral("Please verify sensor decoding parameters. "));
    if (m_sensorId)
        b.note(QStringLiteral("Please verify sensor Log IDs with FxSensors. "));
    return true;
}

} // namespace qv
