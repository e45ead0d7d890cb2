/*
 * Tables of files the readers must refuse, each with the line or offset and a reason fragment the
 * refusal must name. KPX rows use raw text or kpx(), ETT rows use ett, output and the tag helpers,
 * and TYR rows come from TyrVariant, which spoils one field of a one-sensor transmitter. The
 * helpers end every line with "\n", so a row's line number counts the lines these functions emit.
 */
#pragma once
// Files the .KPX, .ETT and .TYR readers refuse, each with the line or byte
// offset and a part of the reason the refusal must name. The reader tests
// run them against an in-memory setup and against a running setup server.

#include "TyrBuilder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>

namespace qv::test {

struct RefusalRow {
    const char* name;
    QByteArray bytes;
    // Text rows leave offset at -1; .TYR rows leave line at 0.
    int line = 0;       // the text kinds: the line named (0: none)
    qint64 offset = -1; // .TYR: the offset named
    QString reason;
};

// A file of a satellite section and modules, each given as its lines.
inline QByteArray kpx(const QByteArray& satellite, const QByteArray& modules) {
    return "<Tessary>\n" + satellite + "</Tessary>\n<ModuleList>\n" + modules + "</ModuleList>\n";
}

inline const QByteArray kTimedBin = "<SelfTimed\nENABLED=\"1\"\nCHANNEL=\"12\"\nFORMAT=\"2\"\nNUMVALS=\"4\"\n/>\n";


// A file of a satellite section (empty: none) and outputs.
inline QByteArray ett(const QByteArray& satellite, const QByteArray& outputs) {
    // An empty satellite omits the <Tessary2> section entirely, so the file starts with <Outputs>.
    return (satellite.isEmpty() ? QByteArray() : "<Tessary2>\n" + satellite + "</Tessary2>\n") +
           "<Outputs>\n" + outputs + "</Outputs>\n";
}

// One output entry: its block lines and its tag blocks.
inline QByteArray output(const QByteArray& block, const QByteArray& tags = QByteArray()) {
    // For "right digits above 9": <Outputs> 1, <Output> 2, <Output 3, NAME 4, RIGHTDIGITS 5. The
    // tag wrapper appears only when tags are given.
    return "<Output>\n<Output\n" + block + "/>\n" +
           (tags.isEmpty() ? QByteArray() : "<OutputTags>\n<Tessary>\n" + tags + "</Tessary>\n</OutputTags>\n") +
           "</Output>\n";
}

// Each tag is a self-closing block around the given lines.
inline QByteArray timedTag(const QByteArray& lines) { return "<SelfTimedTag\n" + lines + "/>\n"; }
inline QByteArray randomTag(const QByteArray& lines) { return "<RandomTag\n" + lines + "/>\n"; }

inline const QByteArray kBinInt = "<SelfTimedMsgr\nENABLED=\"1\"\nCHANNEL=\"45\"\nFORMAT=\"Bin Int\"\nNUMVALS=\"3\"\n/>\n";
inline const QByteArray kBinNonInt = "<SelfTimedMsgr\nENABLED=\"1\"\nFORMAT=\"bin non-int\"\n/>\n";

inline QList<RefusalRow> KepraRefusals() {
    QList<RefusalRow> out;
    const QByteArray mod = "<Module\nTYPE=\"SELFTIMED\"\nLABEL=\"S\"\nSEQUENCE=\"1\"\n";
    // The explicit length 11 keeps "<Tessary>\n" and only the first control byte.
    out.append({"binary junk", QByteArray("<Tessary>\n\x01\x02\x03", 11), 2, -1, "not a text file"});
    out.append({"no sections", QByteArray("hello\nworld\n"), 0, -1, "neither"});
    out.append({"empty file", QByteArray(), 0, -1, "neither"});
    out.append({"block not closed at the end", QByteArray("<ModuleList>\n<Module\nTYPE=\"LOG\"\n"), 3, -1, "not closed"});
    out.append({"block not closed before the next", QByteArray("<ModuleList>\n<Module\nTYPE=\"LOG\"\n<Module\n/>\n</ModuleList>\n"), 4, -1, "line 2 is not closed"});
    out.append({"section not closed", QByteArray("<Tessary>\n<Common\n/>\n"), 3, -1, "<Tessary> section of line 1"});
    out.append({"section not closed before the next", QByteArray("<Tessary>\n<ModuleList>\n</ModuleList>\n"), 2, -1, "not closed"});
    out.append({"closing a section that is not open", QByteArray("<ModuleList>\n</ModuleList>\n</Tessary>\n"), 3, -1, "not open"});
    out.append({"NUMVALS not a number", kpx("<SelfTimed\nNUMVALS=\"four\"\n/>\n", ""), 3, -1, "NUMVALS \"FOUR\" is not a whole number"});
    out.append({"amount above 65535", kpx("", "<Module\nTYPE=\"SELFTIMED\"\nNUMVALS=\"65536\"\n/>\n"), 6, -1, "65535"});
    out.append({"TIME not a time", kpx("<SelfTimed\nTIME=\"soon\"\n/>\n", ""), 3, -1, "not a time"});
    out.append({"self-timed INTERVAL 0", kpx(kTimedBin, mod + "INTERVAL=\"00:00:00\"\n/>\n"), 14, -1, "INTERVAL of 00:00:00"});
    out.append({"self-timed INTERVAL missing", kpx(kTimedBin, mod + "/>\n"), 10, -1, "INTERVAL"});
    out.append({"SEQUENCE 0", kpx(kTimedBin, "<Module\nTYPE=\"SELFTIMED\"\nLABEL=\"S\"\nSEQUENCE=\"0\"\n/>\n"), 13, -1, "below 1"});
    out.append({"SEQUENCE whose position overflows", kpx(kTimedBin, "<Module\nTYPE=\"SELFTIMED\"\nSEQUENCE=\"999999999\"\n/>\n"), 12, -1, "past the end"});
    out.append({"right digits above 9", kpx("", "<Module\nTYPE=\"LOG\"\nPRECISION=\"10\"\n/>\n"), 6, -1, "0 to 9"});
    out.append({"sensor name with a comma", kpx("", "<Module\nTYPE=\"LOG\"\nLOGFILE=\"SSP.LOG\"\nSENSORNAME=\"A,B\"\n/>\n"), 7, -1, "comma"});
    out.append({"sensor names whose schemes collide", kpx("", "<Module\nTYPE=\"COMSTAG\"\nTAGNAME=\"F\"\n/>\n<Module\nTYPE=\"COMSTAG\"\nTAGNAME=\"F-1\"\n/>\n"), 10, -1, "F-1"});
    out.append({"channel with a colon", kpx("<Random\nENABLED=\"1\"\nCHANNEL=\"1:2\"\n/>\n", ""), 4, -1, "colon"});
    out.append({"satellite ID of 7 characters", kpx("<Common\nSATID=\"1234567\"\n/>\n", ""), 3, -1, "8 characters"});
    return out;
}

inline QList<RefusalRow> EttRefusals() {
    QList<RefusalRow> out;
    // The explicit length keeps the two NUL bytes, which would otherwise end the literal after 10
    // bytes.
    out.append({"binary junk", QByteArray("<Outputs>\n\0\0", 12), 2, -1, "not a text file"});
    out.append({"neither section", QByteArray("<Foo>\n</Foo>\n"), 0, -1, "neither"});
    out.append({"output block not closed", QByteArray("<Outputs>\n<Output>\n<Output\nNAME=\"a\"\n</Output>\n</Outputs>\n"), 5, -1, "not closed"});
    out.append({"output entry not closed", QByteArray("<Outputs>\n<Output>\n<Output\n/>\n</Outputs>\n"), 5, -1, "<Output> section of line 2"});
    out.append({"timed DATAINTERVAL 0", ett(kBinInt, output("NAME=\"a\"\n", timedTag("SEQUENCE=\"1\"\nDATAINTERVAL=\"00:00:00\"\n"))), 18, -1, "DATAINTERVAL of 00:00:00"});
    out.append({"binary tag without SEQUENCE", ett(kBinInt, output("NAME=\"a\"\n", timedTag("DATAINTERVAL=\"00:15:00\"\n"))), 16, -1, "SEQUENCE"});
    out.append({"NUMVALS not a number", ett(kBinInt, output("NAME=\"a\"\n", timedTag("NUMVALS=\"3.5\"\n"))), 17, -1, "whole number"});
    out.append({"right digits above 9", ett("", output("NAME=\"a\"\nRIGHTDIGITS=\"12\"\n")), 5, -1, "0 to 9"});
    out.append({"name with a colon", ett("", output("NAME=\"a:b\"\nLOG=\"DATA.LOG\"\n")), 4, -1, "colon"});
    out.append({"channel with a comma", ett("<SelfTimedMsgr\nCHANNEL=\"4,5\"\n/>\n", ""), 3, -1, "comma"});
    out.append({"bad time", ett("<SelfTimedMsgr\nINTERVAL=\"1 hour\"\n/>\n", ""), 3, -1, "not a time"});
    return out;
}

// A transmitter with one sensor, made wrong in the way `variant` names.
inline QByteArray TyrVariant(int variant) {
    // Timed messages are enabled and the one sensor is named "S"; the switch spoils one thing
    // before that sensor is appended. Any other variant number changes nothing.
    TyrBuilder t;
    t.timed.enabled = 1;
    TyrSensor s{"S"};
    switch (variant) {
    // The expected reason quotes these four bytes as written.
    case 1: t.signature = QByteArray("\x4B\xD3\xA5\xA5", 4); break;
    case 2: s.b = 0; break;
    case 3: s.slope = std::numeric_limits<float>::infinity(); break;
    case 4: s.offset = std::numeric_limits<float>::quiet_NaN(); break;
    // 0x80000000 is 2147483648, the number the A row's reason quotes.
    case 5: t.timed.t1 = 0x80000000u; break;
    case 6: s.a = 0x80000000u; break;
    case 7: s.rightDigits = 10; break;
    case 8: s.name = "BATTERY"; t.timed.battery = 1; break;
    // Setting the list to {s} and then appending s gives two blocks both named "S".
    case 9: t.sensors = {s}; break;
    case 10: s.name = "A,B"; break;
    }
    t.sensors.append(s);
    return t.bytes();
}

inline QList<RefusalRow> TyrRefusals() {
    QList<RefusalRow> out;
    // The rows place the first sensor block at 486 and the second at 614, 128 bytes apart. They
    // name fields by offset inside a block: name +2, A +12, B +16, right digits +20, slope +21,
    // offset +25.
    out.append({"reversed signature", TyrVariant(1), 0, qint64(0), "4B D3 A5 A5"});
    out.append({"B 0 with offset byte 0", TyrVariant(2), 0, qint64(486 + 16), "B of 0"});
    out.append({"slope not finite", TyrVariant(3), 0, qint64(486 + 21), "slope"});
    out.append({"offset not finite", TyrVariant(4), 0, qint64(486 + 25), "offset"});
    out.append({"T1 beyond a time", TyrVariant(5), 0, qint64(108), "T1"});
    out.append({"A beyond a time", TyrVariant(6), 0, qint64(486 + 12), "A 2147483648"});
    out.append({"right digits above 9", TyrVariant(7), 0, qint64(486 + 20), "at most 9"});
    out.append({"a sensor block called Battery", TyrVariant(8), 0, qint64(486 + 2), "battery"});
    out.append({"two blocks of one name", TyrVariant(9), 0, qint64(614 + 2), "two sensor blocks"});
    out.append({"name with a comma", TyrVariant(10), 0, qint64(486 + 2), "comma"});
    return out;
}

} // namespace qv::test
