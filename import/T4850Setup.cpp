/*
 * Reads a tagged text setup file and turns it into a station plan. ReadBytes parses the bytes into
 * a flat list of open, close and attribute-block events against the fixed grammar, and keeps them
 * only when the file opens a Tessary2 or an Outputs section. PlanInto walks those events twice.
 * The first pass covers the first Tessary2 section: it sets up the self-timed and random
 * transmissions and registers their channels. The second pass covers the Output sections: it
 * stores their sensors and one decoding scheme per tag, carrying many values from block to block,
 * and then completes the binary layouts and the satellite id.
 */
#include "import/T4850Setup.h"

#include "import/PlanBuilder.h"
#include "import/T4700Setup.h"
#include "setup/Record.h"
#include "util/FormatText.h"

#include <QFile>

#include <cstdlib>
#include <limits>

namespace qv {

namespace {

// Each is used both as the channel kind in addChannel and as the Topic of the scheme records, so
// the two stay matched.
const QString kTimed = QStringLiteral("GOESTIMED");
const QString kRandom = QStringLiteral("GOESRANDOM");

// Each satellite block starts from these defaults. A block with no CHANNEL registers "000", and a
// binary format keeps Next and ByteSize at 3.
struct Transmission {
    QString channel = QStringLiteral("000");
    QString format = QStringLiteral("6BIT");
    quint16 amount = 1;
    qint32 offset = 0;
    qint32 interval = -900;
    qint32 next = 3;
    quint16 size = 3;
};

// An attribute after case and quote handling, with its source line so that a refusal can point at
// it.
struct Attr {
    QString name, value;
    int line;
};

// Satellite section: the value's letter case is kept.
Attr satelliteAttr(const TextAttribute& a) {
    const QString name = AsciiUpper(a.name);
    return {name, QuotedValue(a.value, name != QLatin1String("NAME")), a.line};
}

// Output section: name and value upper case.
Attr outputAttr(const TextAttribute& a) {
    // Values are upper-cased here so that later comparisons such as "EXCLUDE" and "DATA.LOG"
    // ignore the case written in the file.
    const QString name = AsciiUpper(a.name);
    return {name, AsciiUpper(QuotedValue(a.value, name != QLatin1String("NAME"))), a.line};
}

// Parses attribute values into typed fields. On a bad value it refuses the attribute's line with
// its name, value and reason, and returns refuseLine's result; callers stop on false.
class Values {
public:
    explicit Values(PlanBuilder& b) : m_b(b) {}
    bool amount(const Attr& a, quint16& out) {
        const std::optional<qint64> n = WholeNumber(a.value);
        if (!n)
            return bad(a, QStringLiteral("is not a whole number"));
        // The bound is the range of the quint16 that receives the value.
        if (*n < 0 || *n > 65535)
            return bad(a, QStringLiteral("is not an amount from 0 to 65535"));
        out = quint16(*n);
        return true;
    }
    bool integer(const Attr& a, qint32& out) {
        const std::optional<qint64> n = WholeNumber(a.value);
        if (!n)
            return bad(a, QStringLiteral("is not a whole number"));
        // WholeNumber gives 64 bits; anything outside qint32 is refused before narrowing, so the
        // cast cannot wrap.
        if (*n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
            return bad(a, QStringLiteral("is out of range"));
        out = qint32(*n);
        return true;
    }
    bool digits(const Attr& a, quint16& out) {
        const std::optional<qint64> n = WholeNumber(a.value);
        if (!n)
            return bad(a, QStringLiteral("is not a whole number"));
        // The upper bound of 9 keeps PowerOfTen in PlanInto inside its d <= 9 case.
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
        return m_b.refuseLine(a.line, QStringLiteral("%1 \"%2\" %3").arg(a.name, a.value, why));
    }

private:
    PlanBuilder& m_b;
};

} // namespace

// Built once on first use. Each entry pairs a section tag with a parent tag (empty for Tessary2
// and Outputs) and the block tags it may hold.
const TextGrammar& T4850Setup::grammar() {
    static const TextGrammar g{{
        {QStringLiteral("Tessary2"), QString(),
         {QStringLiteral("Common"), QStringLiteral("SelfTimedMsgr"), QStringLiteral("RandomMsgr")}},
        {QStringLiteral("Outputs"), QString(), {}},
        {QStringLiteral("Output"), QStringLiteral("Outputs"), {QStringLiteral("Output")}},
        {QStringLiteral("OutputTags"), QStringLiteral("Output"), {}},
        {QStringLiteral("Tessary"), QStringLiteral("OutputTags"),
         {QStringLiteral("SelfTimedTag"), QStringLiteral("RandomTag")}},
    }};
    return g;
}

Status T4850Setup::Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // The fault is recorded as well as returned, so m_fault describes an open failure just as
        // it describes a parse failure.
        m_fault = {0, -1, QStringLiteral("cannot open the file: %1").arg(f.errorString())};
        return Error{m_fault.text()};
    }
    return ReadBytes(f.readAll());
}

Status T4850Setup::ReadBytes(const QByteArray& bytes) {
    // Clearing first means a failed read never leaves the events of an earlier file behind for
    // PlanInto.
    m_fault = {};
    m_events.clear();
    std::optional<QList<TextEvent>> events = ReadTextEvents(bytes, grammar(), m_fault);
    if (!events)
        return Error{m_fault.text()};
    // A file that parses but opens neither section is refused, even if it holds other sections.
    bool sections = false;
    for (const TextEvent& e : *events)
        sections = sections || (e.kind == TextEvent::Open && (e.tag == QLatin1String("Tessary2") ||
                                                              e.tag == QLatin1String("Outputs")));
    if (!sections) {
        m_fault = {0, -1, QStringLiteral("the file has neither a <Tessary2> nor an <Outputs> section")};
        return Error{m_fault.text()};
    }
    // Events are kept only after both checks pass.
    m_events = std::move(*events);
    return {};
}

bool T4850Setup::PlanInto(PlanBuilder& b) {
    // Dialog fields are applied before anything from the file, and a false result stops the plan.
    if (!b.applyDialogFields())
        return false;
    const QString& station = b.plan().stationName;
    Values values(b);

    // ---- the first satellite section ----
    Transmission timed, random;
    // These persist across blocks. A SelfTimedMsgr block without FORMAT keeps the code of the
    // previous one, and a file with no random FORMAT leaves randomCode at 0.
    int timedCode = 0, randomCode = 0; // kept from block to block
    QString groupLabel;
    bool timedOn = false, randomOn = false;
    m_satellite = false;
    bool satIdDue = false;
    QString satId;
    int satIdLine = 0;
    bool haveSatId = false;

    // Only the first Tessary2 section is read. Once it closes, satelliteDone stops a later one
    // from being entered.
    bool inSatellite = false, satelliteDone = false;
    for (const TextEvent& e : std::as_const(m_events)) {
        if (e.kind == TextEvent::Open && e.tag == QLatin1String("Tessary2") && !satelliteDone) {
            inSatellite = true;
            continue;
        }
        if (e.kind == TextEvent::Close && e.tag == QLatin1String("Tessary2") && inSatellite) {
            inSatellite = false;
            satelliteDone = true;
            continue;
        }
        if (!inSatellite || e.kind != TextEvent::Block)
            continue;
        if (e.tag == QLatin1String("Common")) {
            for (const TextAttribute& ta : e.attributes) {
                const Attr a = satelliteAttr(ta);
                if (a.name == QLatin1String("SATID")) {
                    satId = a.value;
                    satIdLine = a.line;
                    haveSatId = true;
                }
            }
            // The satellite id is due once a Common block follows an enabled messenger. Sensor
            // stores set it the same way at 584.
            satIdDue = satIdDue || m_satellite; // the station is stored here
            continue;
        }
        const bool isTimed = e.tag == QLatin1String("SelfTimedMsgr");
        Transmission m;
        bool ended = false;
        // The block line stands in until CHANNEL gives its own line, so a refused channel still
        // points somewhere.
        int channelLine = e.line;
        for (const TextAttribute& ta : e.attributes) {
            const Attr a = satelliteAttr(ta);
            if (a.name == QLatin1String("ENABLED")) {
                // A "1" or "0" is acted on here; any other ENABLED value changes nothing.
                if (a.value == QLatin1String("1")) {
                    m_satellite = true;
                    (isTimed ? timedOn : randomOn) = true;
                } else if (a.value == QLatin1String("0")) {
                    if (isTimed) {
                        timedOn = false; // the block goes on, its channel is registered
                    } else {
                        // A disabled random block drops its later attributes and is not
                        // registered. It still overwrites random at 563 with what was read so far.
                        ended = true;
                        break;
                    }
                }
            } else if (a.name == QLatin1String("CHANNEL")) {
                m.channel = a.value;
                channelLine = a.line;
            } else if (a.name == QLatin1String("FORMAT")) {
                if (isTimed) {
                    // List position 1 gives code 2, position 2 gives 3, position 3 gives 0 and
                    // position 4 gives 1; any other result gives 5. Only codes 2 and 3 are binary
                    // (6BIT, Next and ByteSize 3); the others are ASCII with 0.
                    switch (ListIndex(a.value, QStringLiteral(
                                                   "Bin Int,Bin Non-Int,SHEF Fixed,SHEF,Handar,NFDRS,NIFC"))) {
                    case 1: timedCode = 2; break;
                    case 2: timedCode = 3; break;
                    case 3: timedCode = 0; break;
                    case 4: timedCode = 1; break;
                    default: timedCode = 5; break;
                    }
                    const bool binary = timedCode == 2 || timedCode == 3;
                    m.format = binary ? QStringLiteral("6BIT") : QStringLiteral("ASCII");
                    m.next = binary ? 3 : 0;
                    m.size = binary ? 3 : 0;
                } else {
                    // A random FORMAT of "Bin Non-Int" gives code 3; any other value gives 2.
                    randomCode =
                        ListIndex(a.value, QStringLiteral("Bin Int,Bin Non-Int")) == 2 ? 3 : 2;
                }
            } else if (a.name == QLatin1String("NUMVALS")) {
                quint16 n = 0;
                if (!values.amount(a, n))
                    return false;
                // The count is kept only under code 2, otherwise 1. The code is the one in force
                // when NUMVALS is met, so a NUMVALS written before FORMAT in a block follows the
                // previous block's code.
                m.amount = (isTimed ? timedCode : randomCode) == 2 ? n : quint16(1);
            } else if (isTimed && a.name == QLatin1String("TIME")) {
                if (!values.time(a, m.offset))
                    return false;
            } else if (isTimed && a.name == QLatin1String("INTERVAL")) {
                if (!values.time(a, m.interval))
                    return false;
            } else if (!isTimed && a.name == QLatin1String("GROUPLABEL")) {
                groupLabel = a.value;
            }
        }
        (isTimed ? timed : random) = m;
        if (!ended && !b.addChannel(m.channel, isTimed ? kTimed : kRandom,
                                    isTimed ? QStringLiteral("self-timed") : QStringLiteral("random"),
                                    {channelLine, -1, {}}))
            return false;
    }

    // ---- the output sections ----
    quint16 rightDigits = 2; // carries over from output to output
    // Tag values carry over from tag to tag.
    quint16 numVals = 0;
    // These are not reset when a new Output opens. A tag without SEQUENCE or DATAINTERVAL reuses
    // the last one seen, even from another output.
    qint32 sequence = 0, dataTime = 0, dataInterval = 0;
    int sequenceLine = 0, intervalLine = 0;
    QString outName;
    int outLine = 0;
    bool logged = false, currentData = false;
    int timedTags = 0, randomTags = 0;

    // Every stored sensor also makes the satellite id due when any messenger is enabled.
    auto stored = [&](TSensorSetup&& s) {
        if (!b.storeSensor(std::move(s), {outLine, -1, {}}, QStringLiteral("line %1").arg(outLine)))
            return false;
        satIdDue = satIdDue || m_satellite;
        return true;
    };
    // RoundoffTime is the interval's magnitude, taken in 64 bits. For example, the default
    // interval of -900 gives 900.
    auto fill = [&station](TSensorDecodeSetup& r, const QString& kind, const Transmission& m) {
        r.Topic = kind;
        r.Station = station;
        r.Format = m.format;
        r.Amount = m.amount;
        r.OffsetTime = m.offset;
        r.DeltaTime = m.interval;
        r.RoundoffTime = qint32(std::llabs(qint64(m.interval)));
        r.Next = m.next;
        r.ByteSize = m.size;
    };
    // Refuses a sequence below 1, and one whose byte position 3*sequence-1 would pass qint32. This
    // check runs in 64 bits before the qint32 arithmetic at 722 and 750.
    auto needSequence = [&](int tagLine) {
        if (sequence < 1)
            return b.refuseLine(sequenceLine ? sequenceLine : tagLine,
                                QStringLiteral("output %1 has no SEQUENCE of 1 or more").arg(outName));
        if (3 * qint64(sequence) - 1 > std::numeric_limits<qint32>::max())
            return b.refuseLine(sequenceLine, QStringLiteral("SEQUENCE %1 puts the value past the end "
                                                             "of any message")
                                                  .arg(sequence));
        return true;
    };

    for (const TextEvent& e : std::as_const(m_events)) {
        // Opening an Output section resets its name and flags, but not the tag values or the right
        // digits.
        if (e.kind == TextEvent::Open && e.tag == QLatin1String("Output")) {
            outName.clear();
            outLine = e.line;
            logged = currentData = false;
            continue;
        }
        if (e.kind != TextEvent::Block)
            continue;
        if (e.tag == QLatin1String("Output")) {
            for (const TextAttribute& ta : e.attributes) {
                const Attr a = outputAttr(ta);
                if (a.name == QLatin1String("NAME")) {
                    outName = a.value;
                    outLine = a.line;
                } else if (a.name == QLatin1String("LOG")) {
                    // A later LOG attribute in the same block overrides an earlier one.
                    // ISSSPCURDATA=1 then sets both flags regardless.
                    logged = a.value.contains(QLatin1String("DATA.LOG"));
                } else if (a.name == QLatin1String("ISSSPCURDATA")) {
                    if (a.value == QLatin1String("1"))
                        logged = currentData = true;
                } else if (a.name == QLatin1String("RIGHTDIGITS")) {
                    if (!values.digits(a, rightDigits))
                        return false;
                }
            }
            // An output without NAME stores nothing, and its tags are skipped at 680.
            if (outName.isEmpty())
                continue;
            if (logged) {
                TSensorSetup s = b.sensorOrDefault(outName);
                s.Enabled = true;
                s.RightDigit = rightDigits;
                if (!stored(std::move(s)))
                    return false;
                b.markLogged(outName);
            }
            if (currentData) {
                TSensorSetup s = b.sensorOrDefault(outName);
                s.Enabled = true;
                s.RightDigit = rightDigits;
                if (!stored(std::move(s)))
                    return false;
            }
            continue;
        }
        const bool isTimed = e.tag == QLatin1String("SelfTimedTag");
        if (!isTimed && e.tag != QLatin1String("RandomTag"))
            continue;
        bool excluded = false;
        for (const TextAttribute& ta : e.attributes) {
            const Attr a = outputAttr(ta);
            if (a.name == QLatin1String(isTimed ? "CONTENT" : "TXCONTENT")) {
                if (a.value == QLatin1String("EXCLUDE")) {
                    excluded = true;
                    // Values read before EXCLUDE in this tag have already replaced the
                    // carried-over ones.
                    break; // the tag's later attributes are ignored
                }
            } else if (a.name == QLatin1String("NUMVALS")) {
                if (!values.amount(a, numVals))
                    return false;
            } else if (a.name == QLatin1String("SEQUENCE")) {
                if (!values.integer(a, sequence))
                    return false;
                sequenceLine = a.line;
            } else if (a.name == QLatin1String("DATATIME")) {
                if (!values.time(a, dataTime))
                    return false;
            } else if (a.name == QLatin1String("DATAINTERVAL")) {
                if (!values.time(a, dataInterval))
                    return false;
                intervalLine = a.line;
            }
        }
        if (excluded || outName.isEmpty())
            continue;

        TSensorSetup s = b.sensorOrDefault(outName);
        s.Enabled = true;
        // Random tags keep whatever RightDigit the stored sensor already has.
        if (isTimed)
            s.RightDigit = rightDigits;
        const int d = s.RightDigit;
        // The divisor is 10 to the right-digit count. With d = 2, k = 100, so a binary timed tag
        // gets "X/100", and a random tag with timed messages off gets the same.
        if (m_satellite && d != 0 && d <= 9) {
            const qint32 k = PowerOfTen(d);
            if (isTimed && timedOn) {
                if (timedCode == 2 || timedCode == 3)
                    s.Equation = FormatText("X/%w", {k});
                else if (timedCode < 2 && randomOn)
                    s.Equation = FormatText("(ASCII=0)*(X/%w)+ASCII*X", {k});
            } else if (!isTimed && !timedOn) {
                s.Equation = QStringLiteral("X/") + QString::number(k);
            }
        }
        if (!stored(std::move(s)))
            return false;

        if (isTimed) {
            TSensorDecodeSetup r = b.schemeOrDefault(kTimed, outName);
            fill(r, kTimed, timed);
            // Code 5 keeps the transmission's offset and interval unchanged.
            if (timedCode <= 3) {
                // OffsetTime is reduced modulo dataInterval at 732, so a zero or negative interval
                // is refused first.
                if (dataInterval <= 0)
                    return b.refuseLine(intervalLine ? intervalLine : e.line,
                                        QStringLiteral("output %1 has a DATAINTERVAL of %2: its "
                                                       "offset cannot be reduced by it")
                                            .arg(outName, FormatText("%t", {dataInterval})));
                if (timedCode < 2) {
                    r.Amount = numVals;
                    r.BytePos = 1;
                    r.Bound1 = r.Bound2 = 0;
                    // With an output named STAGE, the block id is ":STAGE".
                    r.BlockId = QLatin1Char(':') + outName;
                    r.SkipBlank = 3;
                } else {
                    if (!needSequence(e.line))
                        return false;
                    if (timedCode == 2) {
                        r.Amount = timed.amount;
                        // Three bytes per value. For example, sequence 4 gives byte position 11.
                        r.BytePos = 3 * sequence - 1;
                    } else {
                        r.Amount = numVals;
                        r.BitNext = sequence;
                    }
                    r.DeltaTime = -dataInterval;
                    r.Bound1 = 2;
                    r.Bound2 = 3;
                    r.BlockId = QStringLiteral("B1");
                }
                // For example, an offset of 100 with a dataInterval of 30 becomes 10.
                r.OffsetTime = r.OffsetTime % dataInterval;
            }
            r.Enabled = true;
            b.storeScheme(r);
            ++timedTags;
        } else {
            TSensorDecodeSetup r = b.schemeOrDefault(kRandom, outName);
            fill(r, kRandom, random);
            // Under random code 2 the transmission's own offset and interval stand. Any other
            // code, including 0 when no FORMAT was given, takes the tag's DATATIME and
            // DATAINTERVAL.
            if (randomCode != 2) {
                r.OffsetTime = dataTime;
                r.DeltaTime = -dataInterval;
            }
            r.Bound1 = r.Bound2 = 2;
            r.BlockId = groupLabel;
            if (randomCode == 2 || randomCode == 3) {
                if (!needSequence(e.line))
                    return false;
                if (randomCode == 2) {
                    r.BytePos = 3 * sequence - 1;
                    r.Amount = random.amount;
                } else {
                    r.BitNext = sequence;
                    r.Amount = numVals;
                }
            }
            r.Enabled = true;
            b.storeScheme(r);
            ++randomTags;
        }
    }

    // ---- the binary layouts ----
    if (!CompleteBinaryPositions(b, kTimed, timedCode, timedTags) ||
        !CompleteBinaryPositions(b, kRandom, randomCode, randomTags))
        return false;

    // The satellite id is used only when some Common block gave a SATID. Its due flag reflects the
    // order of blocks seen above.
    if (haveSatId && !b.useSatelliteId(satId, satIdDue, {satIdLine, -1, {}}))
        return false;
    if (m_satellite)
        b.note(QStringLiteral("Please verify sensor decoding parameters. "));
    return true;
}

} // namespace qv
