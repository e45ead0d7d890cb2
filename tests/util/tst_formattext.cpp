/*
 * Drives FormatText and ScanText through tables of formats, arguments and expected text or stored
 * variables, then checks the comma-list helpers. When formatting, an upper-case directive puts a
 * comma before its field once output exists; when scanning, it consumes the comma after the field;
 * lower-case directives do neither. Scan rows name their variables by type letters, and ScanVars
 * turns them into pointers into vectors pre-filled with marker values. That way a variable that
 * should stay untouched still shows its marker. cleanup resets the separators and the clock that
 * some slots change.
 */
#include "util/Clock.h"
#include "util/CommaList.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/QueryDate.h"
#include "util/Regional.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace qv;

using Args = QList<FmtArg>;
Q_DECLARE_METATYPE(Args)

namespace {

// Gives n spaces for building fixed-width expectations.
QString blanks(int n) { return QString(n, QLatin1Char(' ')); }

// Variables for table-driven scans. `types` names one variable per letter:
//   s text, c char, b bool, w quint16, i qint32, f float, d double,
//   n a plain integer (the value of a "*" width, taken from `values`).
// Every variable starts from a value that no row expects, so a variable that
// must not be stored into shows it.
struct ScanVars {
    std::vector<QString> s;
    std::vector<char> c;
    std::vector<char> b; // bool storage without vector<bool>
    std::vector<quint16> w;
    std::vector<qint32> i;
    std::vector<float> f;
    std::vector<double> d;
    // One ScanArg per type letter, in format order. The vectors above are sized once in the
    // constructor and never grow afterwards, so the pointers held here stay valid.
    std::vector<ScanArg> args;

    ScanVars(const QString& types, const QVariantList& values) {
        // Each vector is sized from the count of its letter before any pointer into it is taken.
        const auto count = [&](char t) { return int(types.count(QLatin1Char(t))); };
        s.assign(count('s'), QStringLiteral("init"));
        c.assign(count('c'), '#');
        b.assign(count('b'), char(true));
        w.assign(count('w'), 777);
        i.assign(count('i'), -7);
        f.assign(count('f'), -7.5f);
        d.assign(count('d'), -7.25);
        // Each letter has its own counter, so types "isi" bind i[0], s[0] and i[1] in that order.
        int ns = 0, nc = 0, nb = 0, nw = 0, ni = 0, nf = 0, nd = 0;
        for (int k = 0; k < types.size(); ++k) {
            switch (types.at(k).toLatin1()) {
            case 's': args.emplace_back(&s[ns++]); break;
            case 'c': args.emplace_back(&c[nc++]); break;
            case 'b': args.emplace_back(reinterpret_cast<bool*>(&b[nb++])); break;
            case 'w': args.emplace_back(&w[nw++]); break;
            case 'i': args.emplace_back(&i[ni++]); break;
            case 'f': args.emplace_back(&f[nf++]); break;
            case 'd': args.emplace_back(&d[nd++]); break;
            // An 'n' column passes its value from values rather than a pointer. The scan reads it
            // as a "*" width or precision, and verify skips it.
            case 'n': args.emplace_back(values.value(k).toInt()); break;
            }
        }
    }

    // Compares each variable with its expected value; "NaN" for a float asks
    // for the all-ones marker.
    void verify(const QString& types, const QVariantList& expected) const {
        // There must be one expected value per type letter; a malformed row fails here before any
        // variable is compared.
        QCOMPARE(expected.size(), types.size());
        int ns = 0, nc = 0, nb = 0, nw = 0, ni = 0, nf = 0, nd = 0;
        for (int k = 0; k < types.size(); ++k) {
            const QVariant& e = expected.at(k);
            // Names the variable's position in the row, so a failed QVERIFY2 points at it.
            const QByteArray where = "variable " + QByteArray::number(k);
            switch (types.at(k).toLatin1()) {
            case 's': QVERIFY2(s[ns++] == e.toString(), where); break;
            case 'c': QVERIFY2(c[nc++] == char(e.toInt()), where); break;
            case 'b': QVERIFY2(bool(b[nb++]) == e.toBool(), where); break;
            case 'w': QVERIFY2(w[nw++] == quint16(e.toUInt()), where); break;
            case 'i': QVERIFY2(i[ni++] == e.toInt(), where); break;
            case 'f':
                if (e.toString() == QLatin1String("NaN")) {
                    quint32 bits;
                    std::memcpy(&bits, &f[nf++], sizeof bits);
                    QVERIFY2(bits == 0xFFFFFFFFu, where);
                } else {
                    QVERIFY2(f[nf++] == e.toFloat(), where);
                }
                break;
            case 'd': QVERIFY2(d[nd++] == e.toDouble(), where); break;
            case 'n': break;
            }
        }
    }
};

// NaN and infinity arguments for the rows that expect empty output or INF.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

qint32 secs(int y, int mo, int d, int h, int mi, int s) {
    return EncodeSecondsTime(y, mo, d, h, mi, s);
}

} // namespace

class TestFormatText : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function, so a failing regionalSeparators or scanQueryDate can't leave
    // its separators or fixed clock behind.
    void cleanup() {
        setRegional(QLatin1Char('/'), QLatin1Char(':'));
        setClock(nullptr);
    }

    void format_data();
    void format();
    void formatAppendsToVariable();
    void formatFormatEncodings();

    void scan_data();
    void scan();
    void scanPositionWriteBack();
    void scanStoresIntoItsOwnSource();
    void scanQueryDate();

    void regionalSeparators_data();
    void regionalSeparators();
    void roundTrip();

    void listIndex_data();
    void listIndex();
    void listDelete_data();
    void listDelete();
    void listItem_data();
    void listItem();
    void listItems_data();
    void listItems();
};

// ---------------------------------------------------------------------------

void TestFormatText::format_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("expected");

    const QString A = QStringLiteral("A");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");

    // Field separator rule.
    QTest::newRow("upper letters separate") << "%P%P%P" << Args{A, QString(), QStringLiteral("C")} << "A,,C";
    QTest::newRow("no leading comma") << "%P" << Args{A} << "A";
    QTest::newRow("lower letters never separate") << "%p.%p" << Args{a, b} << "a.b";
    // Literal text counts as output, so even the first upper-case field gets a comma.
    QTest::newRow("separator after literal") << "x%I" << Args{1} << "x,1";
    // The NaN writes nothing and leaves the output empty, so the second %R gets no comma either.
    QTest::newRow("no separator on empty output") << "%R%R" << Args{kNaN, 1.5} << "1.500000";

    // Texts.
    QTest::newRow("left aligned widths") << "%8p %25p" << Args{QStringLiteral("ab"), QStringLiteral("cd")}
                                         << QStringLiteral("ab") + blanks(6) + blanks(1) + QStringLiteral("cd") + blanks(23);
    // A width pads text on the right but never cuts it. Only F cuts to the width, and F with no
    // width writes nothing.
    QTest::newRow("longer text not cut") << "%2p" << Args{QStringLiteral("abcdef")} << "abcdef";
    QTest::newRow("S like P") << "%3s|" << Args{a} << "a  |";
    // "*" takes the width, 5, from the next argument, then the text from the one after.
    QTest::newRow("star width") << "%*p|" << Args{5, QStringLiteral("ab")} << "ab   |";
    QTest::newRow("F cuts") << "%4f" << Args{QStringLiteral("abcdef")} << "abcd";
    QTest::newRow("F pads short text") << "%4f|" << Args{QStringLiteral("ab")} << "ab  |";
    QTest::newRow("F width 0") << "%f|" << Args{QStringLiteral("ab")} << "|";
    // A number given to a text directive makes an empty field, which is still padded to the width.
    QTest::newRow("text from a number is empty") << "%3p|" << Args{5} << "   |";

    // Integers and zero fill.
    QTest::newRow("%3I") << "%3I" << Args{5} << "  5";
    QTest::newRow("%03I") << "%03I" << Args{5} << "005";
    // Zero fill goes after the sign: -5 in width 4 becomes "-005".
    QTest::newRow("%04i negative") << "%04i" << Args{-5} << "-005";
    QTest::newRow("%05I after output") << "x%05I" << Args{42} << "x,00042";
    QTest::newRow("integer never cut") << "%2i" << Args{12345} << "12345";
    QTest::newRow("L and W") << "%l %w" << Args{-1, 65535} << "-1 65535";
    // The qint32 minimum prints in full, with no overflow from negating it.
    QTest::newRow("int min") << "%i" << Args{std::numeric_limits<qint32>::min()} << "-2147483648";
    // Zero fill turns every blank of the padded field into '0', inner blanks included: "a b"
    // padded to six becomes "a0b000".
    QTest::newRow("zero fill of a text") << "%06p" << Args{QStringLiteral("a b")} << "a0b000";
    QTest::newRow("zero fill without width") << "%0i" << Args{-7} << "-7";
    QTest::newRow("bool as integer") << "%i" << Args{true} << "1";
    // A double given to an integer directive truncates toward zero.
    QTest::newRow("float as integer truncates") << "%i" << Args{-2.9} << "-2";

    // Floats.
    QTest::newRow("default precision") << "%r" << Args{1.5} << "1.500000";
    // "*" after the point takes the precision from the arguments. Precision 0 rounds 2.6 to 3.
    QTest::newRow("star precision 2") << "%1.*r" << Args{2, 2.5} << "2.50";
    QTest::newRow("star precision 0 rounds") << "%1.*r" << Args{0, 2.6} << "3";
    // X trims trailing zeros but keeps one decimal, and shows at most nine decimals even when the
    // precision asks for more.
    QTest::newRow("trim 2.5") << "%1.99X" << Args{2.5} << "2.5";
    QTest::newRow("trim keeps one decimal") << "%1.99X" << Args{3.0} << "3.0";
    QTest::newRow("trim at nine decimals") << "%1.12X" << Args{0.1234567891} << "0.123456789";
    QTest::newRow("right aligned") << "%8.2r" << Args{3.14159} << "    3.14";
    QTest::newRow("zero fill moves the sign") << "%08.2r" << Args{-3.14159} << "-0003.14";
    // Ties round away from zero for both signs. 2.675, stored as a double just below that value,
    // still gives 2.68, so rounding follows the written digits.
    QTest::newRow("half rounds away from zero") << "%1.2r|%1.2r" << Args{0.125, -0.125} << "0.13|-0.13";
    QTest::newRow("rounds as written") << "%1.2r" << Args{2.675} << "2.68";
    // Rounding 9.999 to two places carries into the integer part.
    QTest::newRow("carry into integer") << "%1.2r" << Args{9.999} << "10.00";
    // A value that rounds to zero loses its minus sign.
    QTest::newRow("negative zero has no sign") << "%1.2r" << Args{-0.001} << "0.00";
    // Large values print every integer digit instead of an exponent.
    QTest::newRow("large value in full") << "%1.0r" << Args{1e20} << "100000000000000000000";
    QTest::newRow("integer argument") << "%1.1x" << Args{5} << "5.0";
    // NaN appends nothing, but an upper-case directive still writes its comma when there is output
    // before it.
    QTest::newRow("NaN appends nothing") << "[%r]" << Args{kNaN} << "[]";
    QTest::newRow("NaN keeps the separator") << "a%R" << Args{kNaN} << "a,";
    QTest::newRow("infinities") << "%r %r" << Args{kInf, -kInf} << "INF -INF";
    // Without a width digit the point is not taken as a precision. "%." writes nothing, and "2r"
    // stays as literal text.
    QTest::newRow("precision needs a width") << "%.2r" << Args{1.5} << "2r";
    // M takes an integer in thousandths: 1500 prints as 1.5, and -1 as -0.001.
    QTest::newRow("M thousandths") << "%M" << Args{1500} << "1.500000";
    QTest::newRow("M trimmed") << "%1.99M" << Args{1500} << "1.5";
    QTest::newRow("M negative") << "%1.3m" << Args{-1} << "-0.001";

    // Characters, booleans, specials.
    QTest::newRow("character") << "%c" << Args{'x'} << "x";
    QTest::newRow("characters separated") << "%C%C" << Args{'a', 'b'} << "a,b";
    // A char above 127 is taken as Latin-1, so 0xE9 becomes U+00E9.
    QTest::newRow("Latin-1 character") << "%c" << Args{char(0xE9)} << QString(QChar(0xE9));
    // %b writes Yes, the literal blank follows, then %B adds a comma before No because output
    // already exists.
    QTest::newRow("booleans") << "%b %B" << Args{true, false} << "Yes ,No";
    // %n writes CR LF, and "% " writes U+00A0.
    QTest::newRow("line break") << "a%nb" << Args{} << "a\r\nb";
    QTest::newRow("blank is 160") << "a% b" << Args{} << QStringLiteral("a") + QChar(160) + QStringLiteral("b");
    QTest::newRow("percent") << "100%%" << Args{} << "100%";
    // A lone % at the end, or a directive cut off after its width, ends formatting there.
    QTest::newRow("percent at end stops") << "ab%" << Args{} << "ab";
    QTest::newRow("unfinished directive stops") << "ab%5" << Args{1} << "ab";
    // Unknown letters write nothing and take no argument, so both texts still reach the two %P.
    QTest::newRow("unknown letter writes nothing") << "%P%Z%z%P" << Args{a, b} << "a,b";

    // Quoting.
    QTest::newRow("quote comma") << "%\"" << Args{QStringLiteral("a,b")} << "\"a,b\"";
    QTest::newRow("quote comma and double quote") << "%\"" << Args{QStringLiteral("a,\"b")} << "'a,\"b'";
    QTest::newRow("quote leading double quote") << "%\"" << Args{QStringLiteral("\"ab")} << "'\"ab'";
    QTest::newRow("quote leading single quote") << "%\"" << Args{QStringLiteral("'ab")} << "\"'ab\"";
    QTest::newRow("quote plain") << "%\"" << Args{QStringLiteral("a b")} << "a b";
    QTest::newRow("quote inner quote only") << "%\"" << Args{QStringLiteral("a\"b")} << "a\"b";

    // Dates and times.
    QTest::newRow("D") << "%d" << Args{DayNumber(2005, 3, 5)} << "03/05/2005";
    QTest::newRow("D zero") << "%d" << Args{0} << "12/31/1984";
    QTest::newRow("D last") << "%d" << Args{65535} << "06/05/2164";
    QTest::newRow("D upper") << "x%D" << Args{1} << "x,01/01/1985";
    QTest::newRow("J") << "%j" << Args{secs(2005, 3, 5, 14, 37, 12)} << "03/05/2005 14:37:12";
    QTest::newRow("J last") << "%j" << Args{std::numeric_limits<qint32>::max()} << "01/18/2053 03:14:07";
    // 86400 is the first second of day 1, so midnight shows as the start of the new day.
    QTest::newRow("J midnight is the new day") << "%j" << Args{86400} << "01/01/1985 00:00:00";
    // Durations are signed: -3661 is one hour, one minute and one second, negative. Hours are not
    // wrapped, so 90000 s prints as 25 hours.
    QTest::newRow("T negative appended") << "x%t" << Args{-3661} << "x-01:01:01";
    QTest::newRow("T hours beyond a day") << "%t" << Args{90000} << "25:00:00";
    // For the qint32 minimum, 2147483648 s is 596523 h (2147482800 s) plus 848 s, which is 14 min
    // 8 s.
    QTest::newRow("T int min") << "%t" << Args{std::numeric_limits<qint32>::min()} << "-596523:14:08";
    // Zero fill and width leave date text as it is.
    QTest::newRow("zero filled date keeps its text") << "%012d" << Args{1} << "01/01/1985";

    // Missing and unusable arguments: the field is empty, nothing else changes.
    QTest::newRow("too few arguments") << "%P%P" << Args{a} << "a,";
    QTest::newRow("no arguments") << "%i%r%d%j%t%c%b%\"%p" << Args{} << "";
    QTest::newRow("text for a number") << "%I%I" << Args{1, QStringLiteral("x")} << "1,";
    QTest::newRow("text for a date") << "%d|%j|%t" << Args{a, a, a} << "||";
    QTest::newRow("star width without argument") << "%*p|" << Args{} << "|";
    QTest::newRow("unknown letter uses no argument") << "%q%p" << Args{a} << "a";
}

void TestFormatText::format() {
    QFETCH(QString, format);
    QFETCH(Args, args);
    QFETCH(QString, expected);
    QCOMPARE(FormatText(format, std::span<const FmtArg>(args.constData(), args.size())), expected);
}

void TestFormatText::formatAppendsToVariable() {
    QString s = QStringLiteral("a");
    // This form appends to s and returns the same object. Because s already holds text, %P starts
    // with a comma.
    QString& r = FormatText(s, "%P", {QStringLiteral("b")});
    QCOMPARE(&r, &s);
    QCOMPARE(s, QStringLiteral("a,b"));
    // Zero fill starts after the separator, never inside the earlier text.
    QString t = QStringLiteral("1 2");
    FormatText(t, "%05I", {-4});
    QCOMPARE(t, QStringLiteral("1 2,-0004"));
    // The call shapes callers use.
    QCOMPARE(FormatText("%P%P", {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a,b"));
    QCOMPARE(FormatText("Error 950: %p is already a template", {"T1"}),
             QStringLiteral("Error 950: T1 is already a template"));
}

void TestFormatText::formatFormatEncodings() {
    // Latin-1, UTF-8 and UTF-16 formats with non-ASCII literals.
    const QString deg = QString(QChar(0xB0));
    // A Latin-1 view, a UTF-8 char array and a UTF-16 literal must all give the same degree sign.
    QCOMPARE(FormatText(QLatin1StringView("%i\xB0"), {5}), QStringLiteral("5") + deg);
    QCOMPARE(FormatText("%i\xC2\xB0", {5}), QStringLiteral("5") + deg);
    QCOMPARE(FormatText(u"%i\u20AC", {5}), QStringLiteral("5") + QChar(0x20AC));
    QString v;
    // The width-2 text stops before a non-Latin-1 literal, which must then match.
    QVERIFY(ScanText(QStringLiteral("ab") + QChar(0x20AC), QStringLiteral("%2p") + QChar(0x20AC), {&v}));
    QCOMPARE(v, QStringLiteral("ab"));
    int pos = 1;
    // Starting at 1, %s reads "ab" up to the euro sign and the literal matches it. %p then
    // overwrites the same variable with "c".
    QVERIFY(ScanText(QStringLiteral("ab") + QChar(0x20AC) + QStringLiteral("c"), pos,
                     u"%s\u20AC%p", {&v, &v}));
    QCOMPARE(v, QStringLiteral("c"));
}

// ---------------------------------------------------------------------------

void TestFormatText::scan_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("types");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("end"); // 1-based position after the scan

    // Expected values meaning "left at its starting text" and "all-ones float".
    const QVariant init = QStringLiteral("init");
    const QVariant nan = QStringLiteral("NaN");

    // Comma fields and the separator rule.
    QTest::newRow("12,abc,3") << "12,abc,3" << "%I%P%I" << "isi" << QVariantList{12, QStringLiteral("abc"), 3} << true << 9;
    // Lower-case p stops before the comma and leaves it, while upper-case P reads past it.
    QTest::newRow("p stops at comma") << "a b,c" << "%p" << "s" << QVariantList{QStringLiteral("a b")} << true << 4;
    QTest::newRow("P consumes comma") << "a,b" << "%P" << "s" << QVariantList{QStringLiteral("a")} << true << 3;
    QTest::newRow("p stops at line end") << "ab\r\ncd" << "%p" << "s" << QVariantList{QStringLiteral("ab")} << true << 3;
    // An upper-case integer skips the rest of its field up to the comma, dropping "xyz"; a CR
    // stops that skip.
    QTest::newRow("separator skips rest of field") << "1xyz,2" << "%I%I" << "ii" << QVariantList{1, 2} << true << 7;
    QTest::newRow("separator stops at CR") << "5\r\n,6" << "%I" << "i" << QVariantList{5} << true << 2;
    // Fixed widths read exactly that many characters, blanks included.
    QTest::newRow("fixed columns") << QStringLiteral("ab") + blanks(6) + QStringLiteral(" cd") + blanks(23)
                                   << "%8p %25p" << "ss"
                                   << QVariantList{QStringLiteral("ab") + blanks(6), QStringLiteral("cd") + blanks(23)}
                                   << true << 35;
    // The 'n' column passes the "*" width, so width 3 reads "abc".
    QTest::newRow("star width") << "abcdef" << "%*p" << "ns" << QVariantList{3, QStringLiteral("abc")} << true << 4;
    QTest::newRow("star precision uses an argument") << "2.5" << "%9.*r" << "nf" << QVariantList{9, 2.5} << true << 4;
    // The leading 0 in "%03i" is part of the width 3, so three digits are read.
    QTest::newRow("zero is a width digit") << "12345" << "%03i" << "i" << QVariantList{123} << true << 4;

    // S, quoted fields, V.
    QTest::newRow("S splits") << "a:b:c" << "%s:%s:%p" << "sss" << QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << true << 6;
    QTest::newRow("S to end") << "abc" << "%s" << "s" << QVariantList{QStringLiteral("abc")} << true << 4;
    // With a width, S takes that many characters plus one more in place of its delimiter. Here 'c'
    // is skipped and %p reads "def".
    QTest::newRow("S width consumes one more") << "abcdef" << "%2s:%p" << "ss" << QVariantList{QStringLiteral("ab"), QStringLiteral("def")} << true << 7;
    // %" followed by a delimiter reads a field in either quote kind and strips the quotes. It
    // skips any text up to the delimiter, and an unclosed quote reads to the end or the line end.
    QTest::newRow("quoted double") << "\"a,b\",c" << "%\",%p" << "ss" << QVariantList{QStringLiteral("a,b"), QStringLiteral("c")} << true << 8;
    QTest::newRow("quoted single") << "'x\"y',z" << "%\",%p" << "ss" << QVariantList{QStringLiteral("x\"y"), QStringLiteral("z")} << true << 8;
    QTest::newRow("quoted bare") << "plain,rest" << "%\"," << "s" << QVariantList{QStringLiteral("plain")} << true << 7;
    QTest::newRow("quoted skips to delimiter") << "\"ab\"xx,c" << "%\"," << "s" << QVariantList{QStringLiteral("ab")} << true << 8;
    QTest::newRow("quoted unterminated") << "\"abc" << "%\"," << "s" << QVariantList{QStringLiteral("abc")} << true << 5;
    QTest::newRow("quoted stops at line end") << "\"ab\r\n\"" << "%\"," << "s" << QVariantList{QStringLiteral("ab")} << true << 4;
    // V reads up to a comma outside quotes of the named kind, keeping the quotes and any text
    // before them.
    QTest::newRow("V keeps quotes") << "'a,b',c" << "%v'" << "s" << QVariantList{QStringLiteral("'a,b'")} << true << 6;
    QTest::newRow("V upper") << "x'a,b',c" << "%V'%p" << "ss" << QVariantList{QStringLiteral("x'a,b'"), QStringLiteral("c")} << true << 9;

    // Characters and integers.
    QTest::newRow("char") << "xy" << "%c" << "c" << QVariantList{int('x')} << true << 2;
    QTest::newRow("char at end") << "" << "%c" << "c" << QVariantList{0} << true << 1;
    QTest::newRow("int signs") << "-42,+7" << "%I%I" << "ii" << QVariantList{-42, 7} << true << 7;
    // An integer needs a sign or digit right at the start. Empty text or a leading blank fails
    // without consuming; a lone sign is consumed but still fails.
    QTest::newRow("int empty") << "" << "%i" << "i" << QVariantList{0} << false << 1;
    QTest::newRow("int lone sign") << "-" << "%i" << "i" << QVariantList{0} << false << 2;
    QTest::newRow("int width") << "1234" << "%2i" << "i" << QVariantList{12} << true << 3;
    // A value past the qint32 range stores 0 and fails, but its digits are consumed. The qint32
    // minimum is accepted.
    QTest::newRow("int overflow") << "2147483648" << "%i" << "i" << QVariantList{0} << false << 11;
    QTest::newRow("int min") << "-2147483648" << "%i" << "i" << QVariantList{std::numeric_limits<qint32>::min()} << true << 12;
    QTest::newRow("int leading blank") << " 5" << "%i" << "i" << QVariantList{0} << false << 1;
    // 70000 keeps its low 16 bits (70000 - 65536 = 4464), but the scan reports failure.
    QTest::newRow("W low 16 bits") << "70000" << "%W" << "w" << QVariantList{4464} << false << 6;
    QTest::newRow("W max") << "65535" << "%w" << "w" << QVariantList{65535} << true << 6;
    // W accepts no sign, so "-1" fails without consuming.
    QTest::newRow("W no sign") << "-1" << "%w" << "w" << QVariantList{0} << false << 1;

    // Floats.
    QTest::newRow("R") << "2.5" << "%r" << "f" << QVariantList{2.5} << true << 4;
    QTest::newRow("X exponent") << "-1.25e2" << "%x" << "d" << QVariantList{-125.0} << true << 8;
    // An 'e' with no digits is left unread: "1e" gives 1 and stops at position 2.
    QTest::newRow("X incomplete exponent") << "1e" << "%x" << "d" << QVariantList{1.0} << true << 2;
    QTest::newRow("X point forms") << ".5,5.,+3" << "%X%X%X" << "ddd" << QVariantList{0.5, 5.0, 3.0} << true << 9;
    // The width limits the characters read: the first four of "12.345" give 12.3.
    QTest::newRow("X width") << "12.345" << "%4x" << "d" << QVariantList{12.3} << true << 5;
    QTest::newRow("X invalid") << "abc" << "%x" << "d" << QVariantList{0.0} << false << 1;
    // An overflowing value stores 0 and fails, but the text is still consumed.
    QTest::newRow("X overflow") << "1e999" << "%x" << "d" << QVariantList{0.0} << false << 6;
    // M stores thousandths as an integer: 1.5 gives 1500 and -0.001 gives -1. A value too large
    // for that fails.
    QTest::newRow("M thousandths") << "1.5,2.3,-0.001" << "%M%M%M" << "iii" << QVariantList{1500, 2300, -1} << true << 15;
    QTest::newRow("M too large") << "1e10" << "%m" << "i" << QVariantList{0} << false << 5;
    // E skips blanks around its number. An empty or junk field stores the all-ones NaN and fails,
    // and junk is still consumed.
    QTest::newRow("E value") << "1.5" << "%e" << "f" << QVariantList{1.5} << true << 4;
    QTest::newRow("E blanks around") << " 2.5 ,x" << "%E%p" << "fs" << QVariantList{2.5, QStringLiteral("x")} << true << 8;
    QTest::newRow("E empty is NaN") << ",x" << "%E%p" << "fs" << QVariantList{nan, QStringLiteral("x")} << false << 3;
    QTest::newRow("E junk is NaN") << "1.5x" << "%e" << "f" << QVariantList{nan} << false << 5;

    // Booleans.
    QTest::newRow("B Yesterday") << "Yesterday" << "%b" << "b" << QVariantList{true} << true << 4;
    // Lower-case b on "Okay" reads only "Ok", leaving "ay" for %P.
    QTest::newRow("B words") << "no,OFF,1,Okay,y,N,bad,false,0,true,on"
                             << "%B%B%B%b%P%B%B%B%B%B%B%B" << "bbbbsbbbbbbb"
                             << QVariantList{false, false, true, true, QStringLiteral("ay"), true, false, false, false, false, true, true}
                             << true << 38;
    // No matching word stores false, fails and consumes nothing.
    QTest::newRow("B no match") << "maybe" << "%b" << "b" << QVariantList{false} << false << 1;
    QTest::newRow("B width") << "Yes" << "%1b" << "b" << QVariantList{true} << true << 2;

    // Dates and times.
    const int d2005 = DayNumber(2005, 3, 5);
    // Dates read month/day/year into a day number, and single-digit numbers are accepted.
    QTest::newRow("D") << "03/05/2005" << "%d" << "w" << QVariantList{d2005} << true << 11;
    QTest::newRow("D short numbers") << "3/5/2005" << "%d" << "w" << QVariantList{d2005} << true << 9;
    // An all-zero date, or any date before 1985, stores 0 and succeeds. The first day past the
    // 16-bit range fails.
    QTest::newRow("D none") << "00/00/0000" << "%d" << "w" << QVariantList{0} << true << 11;
    QTest::newRow("D before 1985") << "12/31/1984" << "%d" << "w" << QVariantList{0} << true << 11;
    QTest::newRow("D empty") << "" << "%d" << "w" << QVariantList{0} << false << 1;
    QTest::newRow("D last day") << "06/05/2164" << "%d" << "w" << QVariantList{65535} << true << 11;
    QTest::newRow("D past the range") << "06/06/2164" << "%d" << "w" << QVariantList{0} << false << 11;
    QTest::newRow("D denormal month") << "14/01/2004" << "%d" << "w" << QVariantList{DayNumber(2005, 2, 1)} << true << 11;
    QTest::newRow("D denormal day") << "01/32/2005" << "%d" << "w" << QVariantList{DayNumber(2005, 2, 1)} << true << 11;
    // An unreadable month fails with the position left after that field; a five-digit year fails
    // after being consumed.
    QTest::newRow("D unreadable month") << "ab/05/2005" << "%d" << "w" << QVariantList{0} << false << 3;
    QTest::newRow("D huge year") << "01/01/99999" << "%d" << "w" << QVariantList{0} << false << 12;
    QTest::newRow("D upper in list") << "x,03/05/2005,y" << "%P%D%P" << "sws" << QVariantList{QStringLiteral("x"), d2005, QStringLiteral("y")} << true << 15;
    // J reads a date, a blank and a time into a second time.
    QTest::newRow("J") << "03/05/2005 14:37:12" << "%j" << "i" << QVariantList{secs(2005, 3, 5, 14, 37, 12)} << true << 20;
    QTest::newRow("J none") << "00/00/0000 00:00:00" << "%j" << "i" << QVariantList{0} << true << 20;
    QTest::newRow("J before 1985 with a time") << "06/01/1970 12:00:00" << "%j" << "i" << QVariantList{0} << true << 20;
    QTest::newRow("J last second") << "01/18/2053 03:14:07" << "%j" << "i" << QVariantList{std::numeric_limits<qint32>::max()} << true << 20;
    // One second past the qint32 limit, or any later date, stores 0 and fails.
    QTest::newRow("J one second later") << "01/18/2053 03:14:08" << "%j" << "i" << QVariantList{0} << false << 20;
    QTest::newRow("J far future") << "12/31/2100 00:00:00" << "%j" << "i" << QVariantList{0} << false << 20;
    // Without its time the date still stores its midnight, but the scan fails.
    QTest::newRow("J missing time") << "03/05/2005" << "%j" << "i" << QVariantList{secs(2005, 3, 5, 0, 0, 0)} << false << 11;
    // 25 hours roll into 1:00 of the next day.
    QTest::newRow("J denormal hours") << "03/05/2005 25:00:00" << "%j" << "i" << QVariantList{secs(2005, 3, 6, 1, 0, 0)} << true << 20;
    QTest::newRow("J empty") << "" << "%j" << "i" << QVariantList{0} << false << 1;
    // T reads a signed duration and keeps hours beyond 24. A partial "1:2" stores 1 h 2 min = 3720
    // s and fails.
    QTest::newRow("T negative") << "-01:01:01" << "%t" << "i" << QVariantList{-3661} << true << 10;
    QTest::newRow("T beyond a day") << "25:00:00" << "%t" << "i" << QVariantList{90000} << true << 9;
    QTest::newRow("T plus") << "+00:00:05" << "%t" << "i" << QVariantList{5} << true << 10;
    QTest::newRow("T partial") << "1:2" << "%t" << "i" << QVariantList{3720} << false << 4;

    // Directives without a variable.
    QTest::newRow("N") << "\r\nx" << "%n%p" << "s" << QVariantList{QStringLiteral("x")} << true << 4;
    QTest::newRow("N missing") << "\nx" << "%n" << "" << QVariantList{} << false << 1;
    // %_ skips the two blanks, the tab and character 200 before 'x'.
    QTest::newRow("underscore") << QStringLiteral("  \t") + QChar(200) + QStringLiteral("x") << "%_%p" << "s" << QVariantList{QStringLiteral("x")} << true << 6;
    // %?= moves past the next '='. If none is found within the width or the text, the scan fails
    // at that limit.
    QTest::newRow("target") << "key=value" << "%?=%p" << "s" << QVariantList{QStringLiteral("value")} << true << 10;
    QTest::newRow("target missing") << "abc" << "%?=" << "" << QVariantList{} << false << 4;
    QTest::newRow("target beyond width") << "abcd=e" << "%3?=" << "" << QVariantList{} << false << 4;
    QTest::newRow("target at width") << "abcd=e" << "%5?=%p" << "s" << QVariantList{QStringLiteral("e")} << true << 7;
    // An unknown letter fails without consuming.
    QTest::newRow("unknown letter") << "abc" << "%z" << "" << QVariantList{} << false << 1;

    // Literals and strict mode.
    QTest::newRow("literal case ignored") << "key=v" << "KEY=%p" << "s" << QVariantList{QStringLiteral("v")} << true << 6;
    // A mismatched literal fails the scan but still advances one character, and %p then reads an
    // empty field at the comma.
    QTest::newRow("literal mismatch advances") << "b,c" << "a%p" << "s" << QVariantList{QStringLiteral("")} << false << 2;
    QTest::newRow("percent literal") << "%x" << "%%%p" << "s" << QVariantList{QStringLiteral("x")} << true << 3;
    // Failures between %[ and %] don't count; after %] the scan is strict again.
    QTest::newRow("optional stretch") << "x" << "%[%I%]" << "i" << QVariantList{0} << true << 2;
    QTest::newRow("optional literal") << "yz" << "%[x%]%p" << "s" << QVariantList{QStringLiteral("z")} << true << 3;
    QTest::newRow("strict again after ]") << "x" << "%[%]%i" << "i" << QVariantList{0} << false << 1;
    QTest::newRow("never stops early") << "x,5" << "%I%i" << "ii" << QVariantList{0, 5} << false << 4;

    // Argument safety: missing or mistyped variables receive nothing.
    QTest::newRow("too few variables") << "a,b" << "%P%P" << "s" << QVariantList{QStringLiteral("a")} << true << 4;
    QTest::newRow("no variables") << "1,2.5,x,03/05/2005" << "%I%R%P%D" << "" << QVariantList{} << true << 19;
    QTest::newRow("text for int") << "12" << "%I" << "s" << QVariantList{init} << true << 3;
    QTest::newRow("int for text") << "ab" << "%p" << "i" << QVariantList{-7} << true << 3;
    QTest::newRow("double for R") << "2.5" << "%r" << "d" << QVariantList{-7.25} << true << 4;
    QTest::newRow("int for W") << "5" << "%w" << "i" << QVariantList{-7} << true << 2;
    QTest::newRow("int for D") << "03/05/2005" << "%d" << "i" << QVariantList{-7} << true << 11;
    QTest::newRow("char for bool") << "yes" << "%b" << "c" << QVariantList{int('#')} << true << 4;
    // A text variable given for "*" stays untouched, and p then reads the field with no width.
    QTest::newRow("text for star width") << "abc" << "%*p" << "ss" << QVariantList{init, QStringLiteral("abc")} << true << 4;
}

void TestFormatText::scan() {
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(QString, types);
    QFETCH(QVariantList, values);
    QFETCH(bool, ok);
    QFETCH(int, end);

    // verify runs before the result is checked, so a wrongly stored variable is reported by its
    // position.
    ScanVars vars(types, values);
    int pos = 1;
    const bool result =
        ScanText(source, pos, format, std::span<const ScanArg>(vars.args.data(), vars.args.size()));
    vars.verify(types, values);
    QCOMPARE(result, ok);
    QCOMPARE(pos, end);
}

void TestFormatText::scanPositionWriteBack() {
    const QString src = QStringLiteral("ab,cd,ef");
    QString v;
    int pos = 0; // 0 or less counts as 1
    QVERIFY(ScanText(src, pos, "%P", {&v}));
    QCOMPARE(v, QStringLiteral("ab"));
    QCOMPARE(pos, 4);
    QVERIFY(ScanText(src, pos, "%P", {&v}));
    QCOMPARE(v, QStringLiteral("cd"));
    pos = -5;
    QVERIFY(ScanText(src, pos, "%p", {&v}));
    QCOMPARE(v, QStringLiteral("ab"));
    pos = 100; // beyond the end: nothing to read
    QVERIFY(ScanText(src, pos, "%p", {&v}));
    QCOMPARE(v, QString());
    QCOMPARE(pos, int(src.size()) + 1);
    // The form without a position starts at 1.
    QVERIFY(ScanText(src, "%P%P", {&v, &v}));
    QCOMPARE(v, QStringLiteral("cd"));
}

void TestFormatText::scanStoresIntoItsOwnSource() {
    QString s = QStringLiteral("abc,def");
    QString second;
    // s is both the source and the first target, yet the second field must still come from the
    // original text.
    QVERIFY(ScanText(s, "%P%P", {&s, &second}));
    QCOMPARE(s, QStringLiteral("abc"));
    QCOMPARE(second, QStringLiteral("def"));
}

void TestFormatText::scanQueryDate() {
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2005, 3, 5), QTime(14, 37, 12))));
    const qint32 ref = secs(2005, 3, 5, 14, 37, 12);

    // An empty expression is "none".
    qint32 t = ref;
    // Blank-only text before the comma is an empty expression and stores 0.
    QVERIFY(ScanText(QStringLiteral(" ,x"), "%Q", {&t}));
    QCOMPARE(t, 0);

    // The variable's value is the reference; the result and the verdict are
    // those of the relative date reader.
    const QStringList expressions{QStringLiteral("TODAY"), QStringLiteral("LAST 2 HOURS"),
                                  QStringLiteral("03/05/2005 10:00:00+0/1/0")};
    for (const QString& e : expressions) {
        bool ok = false;
        // QueryDate gives the expected answer from the same reference. ScanText must therefore
        // pass the variable's starting value on and return exactly that answer and verdict.
        const qint32 expected = QueryDate(e, ref, &ok);
        qint32 v = ref;
        int pos = 1;
        QCOMPARE(ScanText(e + QStringLiteral(",rest"), pos, "%Q", {&v}), ok);
        QCOMPARE(v, expected);
        // The scan ends after the expression and its comma: expression length + 1 for the comma +
        // 1 because positions are 1-based.
        QCOMPARE(pos, int(e.size()) + 2);
    }
    // The wrong variable type stores nothing.
    QString wrong = QStringLiteral("init");
    // %q given a text variable still succeeds but leaves the text unchanged.
    QVERIFY(ScanText(QStringLiteral("TODAY"), "%q", {&wrong}));
    QCOMPARE(wrong, QStringLiteral("init"));
}

// ---------------------------------------------------------------------------

void TestFormatText::regionalSeparators_data() {
    QTest::addColumn<QChar>("dateSep");
    QTest::addColumn<QChar>("timeSep");
    QTest::addColumn<QString>("text");
    QTest::newRow("dot and dash") << QChar(u'.') << QChar(u'-') << "03.05.2005 14-37-12";
    QTest::newRow("percent") << QChar(u'%') << QChar(u'%') << "03%05%2005 14%37%12";
    QTest::newRow("non-Latin-1") << QChar(0x2215) << QChar(u':')
                                 << QStringLiteral("03") + QChar(0x2215) + QStringLiteral("05") +
                                        QChar(0x2215) + QStringLiteral("2005 14:37:12");
}

void TestFormatText::regionalSeparators() {
    QFETCH(QChar, dateSep);
    QFETCH(QChar, timeSep);
    QFETCH(QString, text);
    const qint32 t = secs(2005, 3, 5, 14, 37, 12);
    setRegional(dateSep, timeSep);
    // The chosen separators are used both when writing and when reading the same text back.
    QCOMPARE(FormatText("%j", {t}), text);
    qint32 back = 0;
    QVERIFY(ScanText(text, "%j", {&back}));
    QCOMPARE(back, t);
    // The default separators no longer read.
    QVERIFY(!ScanText(QStringLiteral("03/05/2005 14:37:12"), "%j", {&back}));
}

void TestFormatText::roundTrip() {
    // What FormatText writes, ScanText reads back with the same format.
    const QString name = QStringLiteral("a,\"b\"");
    const qint32 when = secs(2010, 12, 31, 23, 59, 59);
    const quint16 day = DayNumber(2164, 6, 5);
    // -90000 s checks a negative duration beyond a day, the name holds a comma and quotes, and the
    // day is the last one that fits in 16 bits.
    const QString text = FormatText("%I,%\"%J%D%T%1.99X%R%M%B%C",
                                    {-17, name, when, day, -90000, 0.1, 2.5f, 1234, true, 'z'});
    qint32 i = 0, j = 0, t = 0, m = 0;
    QString n;
    quint16 d = 0;
    double x = 0;
    float r = 0;
    bool b = false;
    char c = 0;
    // Upper-case letters consume the comma, "%\"," names the comma as its
    // delimiter; the quoted field is the only one with a comma inside.
    QVERIFY2(ScanText(text, "%I%\",%J%D%T%X%R%M%B%C", {&i, &n, &j, &d, &t, &x, &r, &m, &b, &c}),
             qPrintable(text));
    QCOMPARE(i, -17);
    QCOMPARE(n, name);
    QCOMPARE(j, when);
    QCOMPARE(d, day);
    QCOMPARE(t, -90000);
    // 0.1 comes back exactly because X writes it as "0.1", which parses to the same double.
    QCOMPARE(x, 0.1);
    QCOMPARE(r, 2.5f);
    QCOMPARE(m, 1234);
    QCOMPARE(b, true);
    QCOMPARE(c, 'z');
}

// ---------------------------------------------------------------------------

void TestFormatText::listIndex_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("index");
    // ListIndex returns the 1-based number of the first field matching without regard to case, or
    // 0. Matching stops at the first CR or LF, and only ASCII letters fold.
    QTest::newRow("case ignored") << "b" << "a,B,c" << 2;
    QTest::newRow("absent") << "x" << "a,b" << 0;
    QTest::newRow("empty field") << "" << "a,,b" << 2;
    QTest::newRow("empty list") << "a" << "" << 0;
    QTest::newRow("before CR LF") << "b" << "a,b\r\nc" << 2;
    QTest::newRow("after CR LF") << "c" << "a,b\r\nc" << 0;
    QTest::newRow("after LF") << "b" << "a\nb" << 0;
    // A leading CR ends the list before any field.
    QTest::newRow("CR first") << "a" << "\ra" << 0;
    QTest::newRow("only ASCII folds") << QString(QChar(0xE9)) << QString(QChar(0xC9)) << 0;
}

void TestFormatText::listIndex() {
    QFETCH(QString, item);
    QFETCH(QString, list);
    QFETCH(int, index);
    QCOMPARE(ListIndex(item, list), index);
}

void TestFormatText::listDelete_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("after");
    // ListDelete removes the first matching field and one adjacent comma and returns whether it
    // removed one. Text after a line end is neither searched nor changed.
    QTest::newRow("last field") << "c" << "a,b,c" << true << "a,b";
    QTest::newRow("first field") << "a" << "a,b" << true << "b";
    QTest::newRow("middle field") << "b" << "a,b,c" << true << "a,c";
    QTest::newRow("only field") << "A" << "a" << true << "";
    QTest::newRow("first match only") << "B" << "a,b,b" << true << "a,b";
    QTest::newRow("absent") << "x" << "a,b" << false << "a,b";
    QTest::newRow("search ends at control") << "c" << "a,b\r\nc" << false << "a,b\r\nc";
    QTest::newRow("last before line end") << "b" << "a,b\r\n" << true << "a\r\n";
}

void TestFormatText::listDelete() {
    QFETCH(QString, item);
    QFETCH(QString, list);
    QFETCH(bool, removed);
    QFETCH(QString, after);
    QCOMPARE(ListDelete(item, list), removed);
    QCOMPARE(list, after);
}

void TestFormatText::listItem_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("item");
    // ListItem counts from 1, treating 0 and negatives as 1. An index past the end or past a line
    // end gives an empty string, and quoted fields come back without their quotes.
    QTest::newRow("second") << "a,b,c" << 2 << "b";
    QTest::newRow("zero is first") << "a,b,c" << 0 << "a";
    QTest::newRow("negative is first") << "a,b,c" << -3 << "a";
    QTest::newRow("past the end") << "a,b,c" << 4 << "";
    QTest::newRow("quoted") << "\"x,y\",z" << 1 << "x,y";
    QTest::newRow("after quoted") << "\"x,y\",z" << 2 << "z";
    QTest::newRow("single quoted") << "'q\"',r" << 1 << "q\"";
    QTest::newRow("empty field") << "a,,c" << 2 << "";
    QTest::newRow("line end ends the list") << "a\r\nb" << 2 << "";
    // The largest int index still gives an empty string.
    QTest::newRow("huge index") << "a,b" << std::numeric_limits<int>::max() << "";
}

void TestFormatText::listItem() {
    QFETCH(QString, list);
    QFETCH(int, n);
    QFETCH(QString, item);
    QCOMPARE(ListItem(list, n), item);
}

namespace {
// Builds a QStringList from Latin-1 literals for the expected items.
QStringList Items(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items)
        out << QString::fromLatin1(i);
    return out;
}
} // namespace

// The one-pass walk hands out exactly what ListItem answers item by item.
void TestFormatText::listItems_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("plain") << "a,b,c" << Items({"a", "b", "c"});
    QTest::newRow("empty list") << "" << QStringList();
    QTest::newRow("blanks kept") << " a , b" << Items({" a ", " b"});
    QTest::newRow("empty fields") << ",a,,b" << Items({"", "a", "", "b"});
    // A trailing comma adds no empty last item, but a lone comma gives one empty item.
    QTest::newRow("trailing comma") << "a,b," << Items({"a", "b"});
    QTest::newRow("only a comma") << "," << Items({""});
    QTest::newRow("quoted comma") << "\"x,y\",z" << Items({"x,y", "z"});
    QTest::newRow("single quotes") << "'q\"',r" << Items({"q\"", "r"});
    // Text after a closing quote is dropped, and an unclosed quote runs to the end of the list.
    QTest::newRow("text after the closing quote") << "\"x\"tail,y" << Items({"x", "y"});
    QTest::newRow("unclosed quote") << "a,\"b,c" << Items({"a", "b,c"});
    // A quote that does not open a field is plain text.
    QTest::newRow("quote inside a field") << "a\"b,c" << Items({"a\"b", "c"});
    QTest::newRow("line end ends the list") << "a,b\r\nc,d" << Items({"a", "b"});
    QTest::newRow("line end first") << "\na,b" << QStringList();
    QTest::newRow("tab is text") << "a\tb,c" << Items({"a\tb", "c"});
}

void TestFormatText::listItems() {
    QFETCH(QString, list);
    QFETCH(QStringList, items);
    QCOMPARE(ListItems(list), items);
    // Going two past the last item checks that ListItem answers empty there as well.
    for (int n = 1; n <= items.size() + 2; ++n)
        QCOMPARE(ListItem(list, n), n <= items.size() ? items[n - 1] : QString());
}

QTEST_APPLESS_MAIN(TestFormatText)
#include "tst_formattext.moc"
