/*
 * Tests the INI settings format in memory and on disk. SerializeIni and ParseIni must round-trip
 * any section, key and value, keep plain values unquoted and readable, and write UTF-8. The parser
 * must accept comments, blank lines, CRLF and stray whitespace, and must report bad input with a
 * line number or an encoding error. SaveIniFile and LoadIniFile are tested on disk: a save keeps
 * the previous file as .bak and leaves no temporary file, and a failed save or load returns an
 * error without touching what is already there.
 */
#include "setup/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void plainValuesStayReadable();
    void textIsUtf8();
    void parseForms();
    void parseErrors_data();
    void parseErrors();
    void saveKeepsBackup();
    void failedSaveLeavesFileIntact();
};

// The rows cover names and values that would be misread if written as they are: equals signs,
// quotes, backslashes, line breaks, tab and NUL, blanks at the ends, comment and section
// lookalikes, characters beyond the BMP, and an empty key.
void TestSettingsFile::roundTrip_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "Station:A" << "UnitId" << "12";
    QTest::newRow("empty value") << "General" << "Stations" << "";
    QTest::newRow("equals in value") << "X" << "K" << "a=b=c";
    QTest::newRow("quoted list") << "Station:A" << "PhoneNumberList" << "\"555-1234\",\"555-9876\"";
    QTest::newRow("quote inside") << "X" << "K" << "ab\"cd";
    QTest::newRow("backslashes") << "PollGroup:1" << "LogFilePath" << "\\FLASH DISK\\";
    QTest::newRow("crlf") << "X" << "K" << "line1\r\nline2";
    QTest::newRow("tab and nul") << "X" << "K" << QStringLiteral("a\tb") + QChar(0) + QStringLiteral("c");
    QTest::newRow("leading blank") << "X" << "K" << "  padded ";
    QTest::newRow("percent directives") << "PollGroup:1" << "Control" << "%p POLL";
    QTest::newRow("non-latin") << "Station:Zürich" << "City" << QStringLiteral("Zürich – Ωmega");
    QTest::newRow("beyond the BMP") << QStringLiteral("S\U0001F30A") << QStringLiteral("K\U0001F600")
                                    << QStringLiteral("\U0001F600a\tb\U0001F30A");
    QTest::newRow("key with equals") << "X" << "a=b" << "v";
    QTest::newRow("key like section") << "X" << "[K]" << "v";
    QTest::newRow("key like comment") << "X" << ";K" << "v";
    QTest::newRow("key with blank ends") << "X" << " K " << "v";
    QTest::newRow("section with bracket") << "A]B" << "K" << "v";
    QTest::newRow("section with quote") << "\"Q" << "K" << "v";
    QTest::newRow("empty key") << "X" << "" << "v";
}

void TestSettingsFile::roundTrip() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    IniDocument doc;
    doc.sections.append(IniSection{QStringLiteral("First"), {{QStringLiteral("a"), QStringLiteral("1")}}});
    // The odd entry sits between a section before it and an entry after it, so any text that
    // escapes its own line would change a neighbour and fail the compare.
    doc.sections.append(IniSection{section, {{key, value}, {QStringLiteral("after"), QStringLiteral("x")}}});
    const QByteArray text = SerializeIni(doc);
    const auto back = ParseIni(text);
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back.value(), doc);
}

void TestSettingsFile::plainValuesStayReadable() {
    IniDocument doc;
    doc.sections.append(IniSection{QStringLiteral("Station:A"),
                                   {{QStringLiteral("UnitId"), QStringLiteral("12")},
                                    {QStringLiteral("Path"), QStringLiteral("\\FLASH DISK\\")}}});
    // Values that need no escaping are written bare, one key=value per line under a bracketed
    // section name, with backslashes left as they are.
    QCOMPARE(SerializeIni(doc), QByteArray("[Station:A]\nUnitId=12\nPath=\\FLASH DISK\\\n"));
}

void TestSettingsFile::textIsUtf8() {
    // Names and values are written as UTF-8, whether plain or quoted, with
    // characters beyond the BMP whole.
    IniDocument doc;
    doc.sections.append(IniSection{QStringLiteral("Z\u00fcrich"),
                                   {{QStringLiteral("\u03a9mega"), QStringLiteral("a\U0001F600b")},
                                    {QStringLiteral("Q"), QStringLiteral("\t\U0001F600")},
                                    {QStringLiteral("plain"), QStringLiteral("ascii")}}});
    // The tab forces the Q value into quotes with a \t escape, while the emoji beside it stays raw
    // UTF-8; the other values need no quoting and stay bare.
    QCOMPARE(SerializeIni(doc),
             QStringLiteral("[Z\u00fcrich]\n\u03a9mega=a\U0001F600b\nQ=\"\\t\U0001F600\"\nplain=ascii\n")
                 .toUtf8());
}

void TestSettingsFile::parseForms() {
    const QByteArray text = "; comment\r\n"
                            "# another\n"
                            "\n"
                            "  [General]  \r\n"
                            "Stations=A,B\r\n"
                            "   Indented=1\n"
                            "[Empty]\n"
                            "[Station:A]\n"
                            "Key=\n"
                            "NoNewlineAtEnd=z";
    // The text mixes ; and # comments, CRLF and LF endings, a blank line, a padded section header,
    // an indented key, an empty section, an empty value, and a last line with no newline.
    const auto r = ParseIni(text);
    QVERIFY2(r.ok(), qPrintable(r.error()));
    const IniDocument& d = r.value();
    // Comments and blank lines add no sections, so three remain; the empty section is kept with no
    // entries, and the leading blanks of Indented are dropped from its key.
    QCOMPARE(d.sections.size(), 3);
    QCOMPARE(d.sections[0].name, QStringLiteral("General"));
    QCOMPARE(d.sections[0].entries,
             (QList<IniEntry>{{QStringLiteral("Stations"), QStringLiteral("A,B")},
                              {QStringLiteral("Indented"), QStringLiteral("1")}}));
    QVERIFY(d.sections[1].entries.isEmpty());
    QCOMPARE(d.sections[2].entries.last().value, QStringLiteral("z"));
}

void TestSettingsFile::parseErrors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    // Each error must name the line where it was found, counting from 1, or mention UTF-8 for
    // bytes that cannot be decoded.
    QTest::newRow("value before section") << QByteArray("a=1\n") << "line 1";
    QTest::newRow("no equals") << QByteArray("[S]\nfoo\n") << "line 2";
    QTest::newRow("unclosed section") << QByteArray("[S]\n[T\n") << "line 2";
    QTest::newRow("text after section") << QByteArray("[S] x\n") << "line 1";
    QTest::newRow("bad escape") << QByteArray("[S]\nk=\"a\\q\"\n") << "line 2";
    QTest::newRow("unterminated quote") << QByteArray("[S]\nk=\"abc\n") << "line 2";
    QTest::newRow("text after quoted value") << QByteArray("[S]\nk=\"a\" b\n") << "line 2";
    QTest::newRow("bad utf8") << QByteArray("[S]\nk=\xff\xfe\n") << "UTF-8";
}

void TestSettingsFile::parseErrors() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const auto r = ParseIni(text);
    QVERIFY(!r.ok());
    QVERIFY2(r.error().contains(expected), qPrintable(r.error()));
}

void TestSettingsFile::saveKeepsBackup() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVANE.INI"));
    IniDocument one;
    one.sections.append(IniSection{QStringLiteral("General"), {{QStringLiteral("v"), QStringLiteral("1")}}});
    IniDocument two = one;
    two.sections[0].entries[0].value = QStringLiteral("2");
    QVERIFY(SaveIniFile(path, one).ok());
    QVERIFY(SaveIniFile(path, two).ok());
    // The second save replaces the file, and the content of the first survives in the .bak file
    // beside it.
    QCOMPARE(LoadIniFile(path).value(), two);
    QCOMPARE(LoadIniFile(path + QStringLiteral(".bak")).value(), one);
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestSettingsFile::failedSaveLeavesFileIntact() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUORVANE.INI"));
    // The target is a directory with content: the final rename must fail.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    IniDocument doc;
    doc.sections.append(IniSection{QStringLiteral("General"), {}});
    const Status s = SaveIniFile(path, doc, false);
    QVERIFY(!s.ok());
    QVERIFY(!s.error().isEmpty());
    // The directory and its content still stand after the failed save.
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // A directory that does not exist: an error, nothing created.
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/QUORVANE.INI"));
    QVERIFY(!SaveIniFile(missing, doc).ok());
    // A save into a missing directory creates no file.
    QVERIFY(!QFileInfo::exists(missing));
    // An unreadable file is an error, not an empty setup.
    QVERIFY(!LoadIniFile(missing).ok());
}

// Runs without a QApplication.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
