#pragma once
// The line reader of the text setup files (.KPX, .ETT): lines numbered from 1,
// sections ("<Name>" ... "</Name>") and blocks ("<Name" ... "/>") of
// attributes ("NAME = value").
//
// Lines end in LF, CR LF or CR alone; a UTF-8 byte-order mark is skipped; a
// file that is not valid UTF-8 is read as Latin-1. Every line is trimmed of
// blanks. A file holding control characters other than tab, form feed and
// line ends (a DOS end-of-file mark at the very end aside) is not text and is
// refused.
//
// Sections and blocks are recognised by whole lines, ASCII case ignored, and
// only where the file's grammar allows them; every other line is skipped. A
// block that is still open when another section or block line, the end of
// its section or the end of the file comes, a section that is never closed,
// and a closing line of a section that is not open refuse the file, naming
// the line.

#include "import/SetupReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

struct TextLine {
    int number = 0; // from 1
    QString text;   // trimmed
};

// The file's lines, or the fault that makes it no text file.
std::optional<QList<TextLine>> SplitTextLines(const QByteArray& bytes, FileFault& fault);

// One attribute line of a block: the text before the first "=" and the
// text after it, both trimmed, as they stand.
struct TextAttribute {
    QString name;
    QString value;
    int line = 0;
};

// What the reader meets, in file order.
struct TextEvent {
    enum Kind { Open, Close, Block } kind = Open;
    QString tag;  // the name as the grammar spells it ("Tessary", "Module")
    int line = 0; // of the opening line; a block's attributes have their own
    int endLine = 0; // a block's "/>" line
    QList<TextAttribute> attributes; // a block's lines with "=", in order
};

// The grammar of one kind of file: which sections may stand where, and which
// blocks a section holds. The file level is the empty parent.
struct TextGrammar {
    struct Section {
        QString name;
        QString parent; // empty: the file level
        QStringList blocks;
    };
    QList<Section> sections;
};

// Reads the file's sections and blocks; refuses as the header says.
std::optional<QList<TextEvent>> ReadTextEvents(const QByteArray& bytes, const TextGrammar& grammar,
                                               FileFault& fault);

// A value as the text files write it: the text between the first two double
// quotes (the rest of the line when the second is missing; the whole value
// when there is no quote), then, with `cutComment`, cut at the first "#";
// trimmed.
QString QuotedValue(const QString& raw, bool cutComment);

// A whole number: an optional sign and decimal digits, nothing else.
std::optional<qint64> WholeNumber(const QString& text);
// A duration read with "%t" (an optional sign, hours, minutes and seconds
// with the time separator), the whole text consumed.
std::optional<qint32> TimeValue(const QString& text);
// 10 to the power of d (0 to 9).
qint32 PowerOfTen(int d);

// Completes the positions of the binary schemes of one message kind that
// this import built, for the sensors of the station's list: with code 2
// (BIN INT) each scheme's next is 3 x `count`; with code 3 (BIN NON-INT) the
// schemes holding the sequence numbers 1 to `count` are laid out one after
// the other from position 2. Schemes the import did not build are left alone.
bool CompleteBinaryPositions(PlanBuilder& plan, const QString& topic, int code, int count);

} // namespace qv
