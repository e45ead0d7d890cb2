/*
 * Turns the raw bytes of a setup file into numbered, trimmed text lines and then into a flat list
 * of Open, Close and Block events for a tagged section grammar, with small parsers for the field
 * values those events carry. SplitTextLines checks and splits the bytes, and ReadTextEvents walks
 * its lines with a stack of open sections and at most one open block. Every failure returns
 * nullopt and fills the caller's FileFault with a line number. CompleteBinaryPositions edits
 * schemes already stored in a PlanBuilder, so it only has an effect after the sensors' schemes
 * have been stored.
 */
#include "import/SetupText.h"

#include "import/PlanBuilder.h"
#include "import/T4700Setup.h"
#include "setup/Record.h"
#include "util/FormatText.h"

#include <QHash>
#include <QStringDecoder>

#include <limits>

namespace qv {

// A UTF-8 byte order mark is skipped. A control character other than tab or form feed refuses the
// file.
std::optional<QList<TextLine>> SplitTextLines(const QByteArray& bytes, FileFault& fault) {
    qsizetype start = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    // A DOS end-of-file mark may close the file.
    qsizetype end = bytes.size();
    // Removes every trailing 0x1A, not just one.
    while (end > start && bytes[end - 1] == '\x1A')
        --end;

    // Control characters make it no text file.
    int line = 1;
    // Counts lines the same way the split below does: CRLF counts as one break, and a lone CR or
    // LF counts as one each. A fault's line number therefore matches the split lines.
    for (qsizetype i = start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            ++line;
        } else if (c == '\r') {
            if (i + 1 >= end || bytes[i + 1] != '\n')
                ++line;
        } else if (c < 0x20 && c != '\t' && c != '\f') {
            // The offset counts from the start of the buffer, BOM included, so a NUL byte right
            // after a BOM reports offset 3.
            fault = {line, -1,
                     QStringLiteral("the file is not a text file (byte 0x%1 at offset %2)")
                         .arg(c, 2, 16, QLatin1Char('0'))
                         .arg(i)};
            return std::nullopt;
        }
    }

    const QByteArrayView body(bytes.constData() + start, end - start);
    // If any sequence is invalid, the whole body is read as Latin-1 instead, never half of each.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        text = QString::fromLatin1(body);

    QList<TextLine> out;
    out.reserve(line);
    int number = 1;
    qsizetype from = 0;
    const qsizetype n = text.size();
    // Running to i == n lets the last line, which has no terminator, be emitted.
    for (qsizetype i = 0; i <= n; ++i) {
        const bool atEnd = i == n;
        const QChar c = atEnd ? QChar() : text.at(i);
        if (!atEnd && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        if (!(atEnd && from == n && number > 1))
            out.append({number, QStringView(text).mid(from, i - from).trimmed().toString()});
        if (atEnd)
            break;
        // Consumes the LF of a CRLF pair so the pair advances the line number only once.
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        from = i + 1;
        ++number;
    }
    return out;
}

// Takes the text between the first two double quotes, everything after an unmatched quote, or the
// whole input when there is no quote. For example, "abc # x" followed by # note gives "abc" when
// cutComment is set, because the '#' cut applies only inside the extracted value.
QString QuotedValue(const QString& raw, bool cutComment) {
    QString v;
    const qsizetype q1 = raw.indexOf(QLatin1Char('"'));
    if (q1 < 0) {
        v = raw;
    } else {
        const qsizetype q2 = raw.indexOf(QLatin1Char('"'), q1 + 1);
        v = q2 < 0 ? raw.mid(q1 + 1) : raw.mid(q1 + 1, q2 - q1 - 1);
    }
    if (cutComment) {
        const qsizetype hash = v.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            v.truncate(hash);
    }
    return v.trimmed();
}

// Accepts an optional sign followed by digits only. Empty input, a lone sign, spaces or any other
// character fail.
std::optional<qint64> WholeNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == n)
        return std::nullopt;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Once the running value passes 2^40, any further digit fails, which keeps v*10 far from
        // qint64 overflow.
        if (v > (qint64(1) << 40))
            return std::nullopt; // far beyond any field
        v = v * 10 + (c - u'0');
    }
    return negative ? -v : v;
}

std::optional<qint32> TimeValue(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    qint32 seconds = 0;
    // The scan position is 1-based. After "%t" it must lie past the last character, so trailing
    // text fails.
    int pos = 1;
    if (!ScanText(text, pos, "%t", {&seconds}) || pos <= text.size())
        return std::nullopt;
    return seconds;
}

// Stops at nine factors so 10^9 is the largest result and fits qint32. Zero or negative d gives 1.
qint32 PowerOfTen(int d) {
    qint32 k = 1;
    for (int i = 0; i < d && i < 9; ++i)
        k *= 10;
    return k;
}

// Code 2 sets Next to three bytes per value for every stored scheme of the topic, so count 4 gives
// 12. Code 3 lays values out by the sequence numbers held in BitNext. Any other code, or a count
// of zero or less, changes nothing and succeeds.
bool CompleteBinaryPositions(PlanBuilder& b, const QString& topic, int code, int count) {
    if (count <= 0 || (code != 2 && code != 3))
        return true;
    const QStringList names = b.sensorNames();
    if (code == 2) {
        for (const QString& n : names)
            if (TSensorDecodeSetup* d = b.builtScheme(topic, n))
                d->Next = 3 * count;
        return true;
    }
    // The first sensor in list order that holds each sequence number.
    QHash<qint32, TSensorDecodeSetup*> bySequence;
    for (const QString& n : names)
        if (TSensorDecodeSetup* d = b.builtScheme(topic, n))
            if (d->BitNext >= 1 && d->BitNext <= count && !bySequence.contains(d->BitNext))
                bySequence.insert(d->BitNext, d);
    qint64 pos = 0, amount = 0;
    bool first = true;
    for (qint32 seq = 1; seq <= count; ++seq) {
        TSensorDecodeSetup* d = bySequence.value(seq);
        if (!d)
            continue;
        // The first value sits at byte 2, and each later one follows the previous one's Amount
        // times 3 bytes. For example, Amount 2 at byte 2 puts the next value at 8, and Amount 1
        // there puts the one after at 11. Missing sequence numbers take no room.
        pos = first ? 2 : pos + amount * 3;
        // The position is computed in qint64 so that passing the qint32 limit is caught before
        // narrowing.
        if (pos > std::numeric_limits<qint32>::max())
            return b.refuse(957, QStringLiteral("The %1 values of the setup file do not fit a "
                                                "message: a position passes %2.")
                                     .arg(topic)
                                     .arg(std::numeric_limits<qint32>::max()));
        first = false;
        d->BytePos = qint32(pos);
        // BitNext served only as the sequence number and is cleared once the position is set.
        d->BitNext = 0;
        amount = d->Amount;
    }
    return true;
}

namespace {

// Keys are upper-cased by AsciiUpper, so tag matching ignores ASCII case. Block keys have no
// closing '>' because a block's attributes follow on later lines.
struct GrammarIndex {
    // Folded "<NAME>" / "</NAME>" / "<NAME" to the grammar's spelling.
    QHash<QString, int> opens, closes; // section index
    QHash<QString, QString> blocks;    // block name as spelled
    explicit GrammarIndex(const TextGrammar& g) {
        for (int i = 0; i < g.sections.size(); ++i) {
            const TextGrammar::Section& s = g.sections[i];
            opens.insert(AsciiUpper(QLatin1Char('<') + s.name + QLatin1Char('>')), i);
            closes.insert(AsciiUpper(QStringLiteral("</") + s.name + QLatin1Char('>')), i);
            for (const QString& b : s.blocks)
                blocks.insert(AsciiUpper(QLatin1Char('<') + b), b);
        }
    }
};

// A stack entry keeping its opening line for the "not closed" messages.
struct OpenSection {
    int index;
    int line;
};

} // namespace

// Returns Open and Close events for sections and one Block event per closed block, with its
// attributes, in file order.
std::optional<QList<TextEvent>> ReadTextEvents(const QByteArray& bytes, const TextGrammar& grammar,
                                               FileFault& fault) {
    const std::optional<QList<TextLine>> lines = SplitTextLines(bytes, fault);
    if (!lines)
        return std::nullopt;
    const GrammarIndex index(grammar);
    QList<TextEvent> out;
    out.reserve(lines->size() / 4 + 1); // a block holds its tag, attributes and "/>"
    QList<OpenSection> stack;
    std::optional<TextEvent> block;
    auto sectionName = [&grammar](int i) { return grammar.sections[i].name; };
    auto openBlockFault = [&](int at, const QString& what) {
        fault = {at, -1,
                 QStringLiteral("the <%1 block of line %2 is not closed with \"/>\" before %3")
                     .arg(block->tag)
                     .arg(block->line)
                     .arg(what)};
    };

    for (const TextLine& tl : *lines) {
        const QString& t = tl.text;
        // Blank lines are skipped. Outside a block, only lines starting with '<' can matter.
        if (t.isEmpty())
            continue;
        const bool tagLike = t.startsWith(QLatin1Char('<'));
        const QString folded = tagLike ? AsciiUpper(t) : QString();
        // Inside a block, only an exact "/>" closes it. Any grammar tag is a fault, a line with
        // '=' becomes an attribute, and other lines are ignored.
        if (block) {
            if (t == QLatin1String("/>")) {
                block->endLine = tl.number;
                out.append(std::move(*block));
                block.reset();
                continue;
            }
            if (tagLike && (index.opens.contains(folded) || index.closes.contains(folded) ||
                            index.blocks.contains(folded))) {
                openBlockFault(tl.number, QStringLiteral("\"%1\"").arg(t));
                return std::nullopt;
            }
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            if (eq >= 0)
                block->attributes.append(
                    {t.left(eq).trimmed(), t.mid(eq + 1).trimmed(), tl.number});
            continue;
        }
        if (!tagLike)
            continue;
        const QString parent = stack.isEmpty() ? QString() : sectionName(stack.last().index);
        // An opening tag is a section only when its declared parent is the innermost open section,
        // or there is no parent at top level. If its parent is open further out, or it belongs at
        // top level while a section is open, the file is refused. Otherwise it is an ordinary
        // line.
        if (const auto it = index.opens.constFind(folded); it != index.opens.cend()) {
            const TextGrammar::Section& s = grammar.sections[*it];
            if (KeyEquals(s.parent, parent)) {
                stack.append({*it, tl.number});
                out.append({TextEvent::Open, s.name, tl.number, tl.number, {}});
                continue;
            }
            // Its parent is open further out: the sections inside are not closed.
            for (const OpenSection& o : std::as_const(stack))
                if (KeyEquals(sectionName(o.index), s.parent) || s.parent.isEmpty()) {
                    fault = {tl.number, -1,
                             QStringLiteral("the <%1> section of line %2 is not closed before "
                                            "\"%3\"")
                                 .arg(sectionName(stack.last().index))
                                 .arg(stack.last().line)
                                 .arg(t)};
                    return std::nullopt;
                }
            continue; // not where this file has it: an ordinary line
        }
        // A closing tag must match the innermost section. If it matches an outer one, the
        // innermost is reported as unclosed, and if it matches none, the tag closes nothing.
        if (const auto it = index.closes.constFind(folded); it != index.closes.cend()) {
            if (!stack.isEmpty() && stack.last().index == *it) {
                stack.removeLast();
                out.append({TextEvent::Close, sectionName(*it), tl.number, tl.number, {}});
                continue;
            }
            for (const OpenSection& o : std::as_const(stack))
                if (o.index == *it) {
                    fault = {tl.number, -1,
                             QStringLiteral("the <%1> section of line %2 is not closed before "
                                            "\"%3\"")
                                 .arg(sectionName(stack.last().index))
                                 .arg(stack.last().line)
                                 .arg(t)};
                    return std::nullopt;
                }
            fault = {tl.number, -1,
                     QStringLiteral("\"%1\" closes a section that is not open").arg(t)};
            return std::nullopt;
        }
        // A block opens only inside a section that lists that block. Elsewhere the tag is an
        // ordinary line. endLine stays 0 until "/>".
        if (!stack.isEmpty()) {
            if (const auto it = index.blocks.constFind(folded); it != index.blocks.cend()) {
                const TextGrammar::Section& s = grammar.sections[stack.last().index];
                bool allowed = false;
                for (const QString& b : s.blocks)
                    allowed = allowed || KeyEquals(b, *it);
                if (allowed) {
                    block = TextEvent{TextEvent::Block, *it, tl.number, 0, {}};
                    continue;
                }
            }
        }
    }
    // At the end, an unclosed block is reported before any unclosed section, at the last line's
    // number.
    if (block) {
        openBlockFault(lines->isEmpty() ? 1 : lines->last().number,
                       QStringLiteral("the end of the file"));
        return std::nullopt;
    }
    if (!stack.isEmpty()) {
        fault = {lines->isEmpty() ? 1 : lines->last().number, -1,
                 QStringLiteral("the <%1> section of line %2 is not closed before the end of the "
                                "file")
                     .arg(sectionName(stack.last().index))
                     .arg(stack.last().line)};
        return std::nullopt;
    }
    return out;
}

} // namespace qv
