/*
 * Tests TXMLServer, the store that writes data values and quality records as XML documents with a
 * journal file beside each one. Every test builds a Fixture through make(), runs stores through
 * the server, calls Disconnect, and then reads the result back from disk. The checks use the DOM
 * (domRecords), a rebuilt DOM save compared token by token (tokens, domSave), and xmllint when it
 * is installed. init sets a fixed clock at 03/05/2005 12:00 before each test and cleanup clears
 * it. The tests show that a store is acknowledged once it is in the journal, that the document is
 * first written at the 22nd record, and that each later save appends in place.
 */
#include "FakeSetup.h"

#include "storage/StoreFactory.h"
#include "storage/XmlServer.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Builds a local-time QDateTime; a missing hour, minute or second defaults to midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A file that will not open yields the bytes "<missing>", so comparing it against expected content
// fails visibly instead of matching an empty array.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent directories first. A failed QVERIFY or QCOMPARE here records the failure but
// returns only from this helper, not from the calling test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// One value record as the document holds it.
using Rec = QStringList; // STATION_ID, SENSORNAME, TIME_TAG, SOURCE, VALUE

// The records of a document, read with the DOM.
QList<QStringList> domRecords(const QString& path, QString* root = nullptr) {
    // Each child of the root becomes one list holding the text of its child elements; an empty
    // element gives an empty string. A file that will not open or parse gives the single record
    // "<unreadable>", so any comparison with real records fails.
    QDomDocument doc;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return {{u"<unreadable>"_s}};
    if (root)
        *root = doc.documentElement().tagName();
    QList<QStringList> out;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        QStringList rec;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            rec.append(c.text());
        out.append(rec);
    }
    return out;
}

// The document as a DOM would save it: the declaration, the root, one
// element per record.
QString domSave(const QString& root, const QStringList& fields, const QList<QStringList>& recs) {
    // Elements follow the order of fields, and rec must have at least that many entries. An empty
    // value leaves its element without a text node, so it saves self-closed. toString(0) writes no
    // indentation, so only tokens() can compare this against the server's layout.
    QDomDocument doc;
    QDomElement r = doc.createElement(root);
    doc.appendChild(r);
    doc.insertBefore(doc.createProcessingInstruction(u"xml"_s, u"version=\"1.0\""_s), r);
    for (const QStringList& rec : recs) {
        QDomElement d = doc.createElement(u"DATA"_s);
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QDomElement c = doc.createElement(fields[i]);
            if (!rec[i].isEmpty())
                c.appendChild(doc.createTextNode(rec[i]));
            d.appendChild(c);
        }
        r.appendChild(d);
    }
    return doc.toString(0);
}

// A document's content as a list of reader tokens, blank text left out:
// two saves that differ only in line breaks and indentation compare equal.
QStringList tokens(const QString& text) {
    // Emits the declaration's version, element names and non-blank text in document order. A parse
    // error is appended as a final token, so a malformed file never compares equal to a
    // well-formed one.
    QXmlStreamReader r(text);
    QStringList out;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartDocument:
            out.append(u"decl "_s + r.documentVersion().toString());
            break;
        case QXmlStreamReader::StartElement: out.append(u"<"_s + r.name().toString()); break;
        case QXmlStreamReader::EndElement: out.append(u"</"_s + r.name().toString()); break;
        case QXmlStreamReader::Characters:
            if (!r.isWhitespace())
                out.append(u"text "_s + r.text().toString());
            break;
        default: break;
        }
    }
    if (r.hasError())
        out.append(u"error "_s + r.errorString());
    return out;
}

// Child order of one data record. Index 4 (VALUE) is what the tests read back with r.value(4).
const QStringList kDataFields{u"STATION_ID"_s, u"SENSORNAME"_s, u"TIME_TAG"_s, u"SOURCE"_s,
                              u"VALUE"_s};

// Empty when xmllint is not on PATH; the tests then skip the lint check.
QString xmllint() { return QStandardPaths::findExecutable(u"xmllint"_s); }

// xmllint's verdict on a file: empty when it is well-formed.
QString lint(const QString& path) {
    // Waits up to 30 seconds. A nonzero exit returns xmllint's stderr as the verdict.
    QProcess p;
    p.start(xmllint(), {u"--noout"_s, path});
    if (!p.waitForFinished(30000))
        return u"xmllint did not finish"_s;
    return p.exitCode() == 0 ? QString() : QString::fromLocal8Bit(p.readAllStandardError());
}

} // namespace

class TestXmlServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstDocument();
    void firstWrittenAtThe22ndRecord();
    void periodsAndStationNaming_data();
    void periodsAndStationNaming();
    void appendsToAnExistingDocument_data();
    void appendsToAnExistingDocument();
    void foreignFilesAreMovedAside_data();
    void foreignFilesAreMovedAside();
    void cutShortDocumentIsRepaired();
    void journalReplaysAfterACrash();
    void saveCutShortIsNotWrittenTwice();
    void fileReplacedBetweenSaves();
    void emptyTimeTagAndRefusals();
    void qualityDocuments();
    void lineOperations();
    void deleteAndExists();
    void purge_data();
    void purge();
    void factoryBuildsIt();

private:
    // Members are destroyed in reverse order, so server goes before setup and dir. That order
    // matters because the server holds a pointer to setup.
    struct Fixture {
        QTemporaryDir dir;
        test::FakeSetup setup;
        std::unique_ptr<TXMLServer> server;
        QString logDir() const { return dir.filePath(u"LOG"_s); }
        QString path(const QString& name) const { return logDir() + u'/' + name; }
        // Wraps StoreValue with the fixed source "RTUTT". The log text is dropped, and the error
        // text is passed back only when err is given.
        bool store(const QString& st, const QString& se, const QString& value,
                   const QString& tag, QString* err = nullptr) {
            QString e, l;
            const bool ok = server->StoreValue(st, se, e, l, false, value, tag, u"RTUTT"_s);
            if (err)
                *err = e;
            return ok;
        }
    };
    // pattern becomes the log file name, naming the station naming mode, and dataLimit the purge
    // age in days.
    std::unique_ptr<Fixture> make(const QString& pattern = u"yyyymmdd.xml"_s, int naming = 0,
                                  int dataLimit = 0);
    // Kept as a member so a test such as lineOperations can move the time after the server exists.
    std::shared_ptr<FixedClock> m_clock;
};

void TestXmlServer::init() {
    // 03/05/2005 12:00 is the date that empty time tags fall back to, and the day from which purge
    // ages are counted.
    m_clock = std::make_shared<FixedClock>(local(2005, 3, 5, 12, 0, 0));
    setClock(m_clock);
}

void TestXmlServer::cleanup() { setClock(nullptr); }

std::unique_ptr<TestXmlServer::Fixture> TestXmlServer::make(const QString& pattern, int naming,
                                                            int dataLimit) {
    auto f = std::make_unique<Fixture>();
    // Registers four sensors: ST1 and ST2, each with STAGE and RAIN.
    for (const char* se : {"STAGE", "RAIN"})
        for (const char* st : {"ST1", "ST2"})
            f->setup.sensor(QLatin1StringView(st), QLatin1StringView(se));
    // Quality documents go under QUAL/ with base name QLyyyymmdd.Log. qualityDocuments shows them
    // saved as QL20050301.XML, with ".XML" in place of ".Log".
    TDecoderSetup dec = DefaultDecoder(f->dir.path() + u"/"_s);
    dec.QualityPath = f->dir.filePath(u"QUAL/"_s);
    dec.QualityFile = u"QLyyyymmdd.Log"_s;
    f->setup.decoder = dec;
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, f->dir.path() + u"/"_s);
    // Store type 6 is the one factoryBuildsIt shows the factory turning into a TXMLServer.
    g.StoreType = 6;
    g.LogPath = f->logDir() + u"/"_s;
    g.LogFileName = pattern;
    g.StationNaming = quint8(naming);
    g.DataLimit = dataLimit;
    g.RealtimeSensors = u"*"_s;
    g.TimetagSensors = u"*"_s;
    f->server = std::make_unique<TXMLServer>(g, &f->setup);
    f->server->Initialize();
    QString err;
    // The Connect error text is ignored; each test checks the outcome through its stores instead.
    f->server->Connect(u"test"_s, err);
    return f;
}

void TestXmlServer::firstDocument() {
    auto f = make();
    QString err, log;
    // The station and sensor are given in lower or mixed case. The record stores them as ST1 and
    // STAGE, while the log keeps the caller's spelling "st1". A given time tag yields source "T".
    QVERIFY(f->server->StoreValue(u"st1"_s, u"Stage"_s, err, log, false, u"12.34"_s,
                                  u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QCOMPARE(log, u"Logged data values for: \"st1\" for 03/01/2005 10:00:00"_s);
    QVERIFY(err.isEmpty());
    QVERIFY(f->server->Disconnect());
    const QString path = f->path(u"20050301.xml"_s);
    const QList<QStringList> recs{
        {u"ST1"_s, u"STAGE"_s, u"03/01/2005 10:00:00"_s, u"T"_s, u"12.34"_s}};
    QString root;
    QCOMPARE(domRecords(path, &root), recs);
    QCOMPARE(root, u"QV_DATA"_s);
    const QString text = QString::fromUtf8(readBytes(path));
    QVERIFY(text.startsWith(u"<?xml version=\"1.0\"?>"_s));
    // Layout may differ from a DOM save, but declaration, elements and text must match one for
    // one.
    QCOMPARE(tokens(text), tokens(domSave(u"QV_DATA"_s, kDataFields, recs)));
    // Once Disconnect has saved everything, no journal remains.
    QVERIFY(!QFile::exists(TXmlRecordFile::JournalPath(path)));
    if (!xmllint().isEmpty())
        QCOMPARE(lint(path), QString());
}

void TestXmlServer::firstWrittenAtThe22ndRecord() {
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    const QString journal = TXmlRecordFile::JournalPath(path);
    QList<QStringList> recs;
    // Record i gets a distinct time tag built from i, plus value i, and the expected list grows in
    // step with each store.
    auto storeOne = [&](int i) {
        const QString tag = FormatText("%j", {qint32(EncodeSecondsTime(2005, 3, 1, 0, i, 0))});
        recs.append({u"ST1"_s, u"STAGE"_s, tag, u"T"_s, QString::number(i)});
        return f->store(u"ST1"_s, u"STAGE"_s, QString::number(i), tag);
    };
    // Records 0 to 20 are acknowledged, but the document is still not on disk.
    for (int i = 0; i < 21; ++i)
        QVERIFY(storeOne(i));
    QVERIFY(!QFile::exists(path));
    // Every acknowledged record is in the journal meanwhile.
    QCOMPARE(readBytes(journal).count('\n'), 1 + 21);
    // The 22nd record (i = 21) triggers the first save, and the journal shrinks back to its single
    // extra line.
    QVERIFY(storeOne(21));
    QCOMPARE(domRecords(path), recs);
    QCOMPARE(readBytes(journal).count('\n'), 1);
    // The next 21 wait again; the 44th saves them, appended in place.
    const QByteArray first = readBytes(path);
    // Records 22 to 42 wait in the journal, so the file stays byte for byte as it was. The 44th
    // record (i = 43) saves them.
    for (int i = 22; i < 43; ++i)
        QVERIFY(storeOne(i));
    QCOMPARE(readBytes(path), first);
    QVERIFY(storeOne(43));
    const QByteArray second = readBytes(path);
    // Appending in place keeps every byte before the old closing root tag unchanged.
    const qsizetype end = first.lastIndexOf("</QV_DATA>");
    QCOMPARE(second.left(end), first.left(end));
    QCOMPARE(domRecords(path), recs);
    // Six more records stay pending until Disconnect saves them and removes the journal.
    for (int i = 44; i < 50; ++i)
        QVERIFY(storeOne(i));
    QVERIFY(f->server->Disconnect());
    QCOMPARE(domRecords(path), recs);
    QCOMPARE(tokens(QString::fromUtf8(readBytes(path))),
             tokens(domSave(u"QV_DATA"_s, kDataFields, recs)));
    QVERIFY(!QFile::exists(journal));
    if (!xmllint().isEmpty())
        QCOMPARE(lint(path), QString());
}

void TestXmlServer::periodsAndStationNaming_data() {
    QTest::addColumn<int>("naming");
    // Each expected file name belongs to one of the three stores below, in order.
    QTest::addColumn<QStringList>("files"); // ST1 23:59, ST1 00:01, ST2 00:02
    QTest::newRow("none") << 0
                          << QStringList{u"20050301.xml"_s, u"20050302.xml"_s, u"20050302.xml"_s};
    QTest::newRow("before") << 1
                            << QStringList{u"ST120050301.xml"_s, u"ST120050302.xml"_s,
                                           u"ST220050302.xml"_s};
    QTest::newRow("after") << 2
                           << QStringList{u"20050301ST1.xml"_s, u"20050302ST1.xml"_s,
                                          u"20050302ST2.xml"_s};
    QTest::newRow("both") << 3
                          << QStringList{u"ST120050301ST1.xml"_s, u"ST120050302ST1.xml"_s,
                                         u"ST220050302ST2.xml"_s};
}

void TestXmlServer::periodsAndStationNaming() {
    QFETCH(int, naming);
    QFETCH(QStringList, files);
    auto f = make(u"yyyymmdd.xml"_s, naming);
    // The time tag, not the clock (03/05), picks the day. A record at 23:59 goes to the 03/01
    // document, and one at 00:01 goes to the 03/02 document.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 23:59:00"_s));
    // DataDocPath reports the document that the last record went to.
    QCOMPARE(f->server->DataDocPath(), f->path(files[0]));
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"2"_s, u"03/02/2005 00:01:00"_s));
    QCOMPARE(f->server->DataDocPath(), f->path(files[1]));
    QVERIFY(f->store(u"ST2"_s, u"STAGE"_s, u"3"_s, u"03/02/2005 00:02:00"_s));
    QCOMPARE(f->server->DataDocPath(), f->path(files[2]));
    QVERIFY(f->server->Disconnect());
    QMap<QString, QStringList> values;
    // With naming 0, files lists 20050302.xml twice. Skipping a name already read keeps its values
    // from being counted twice.
    for (const QString& file : files)
        if (!values.contains(file))
            for (const QStringList& r : domRecords(f->path(file)))
                values[file].append(r.value(4));
    QCOMPARE(values.value(files[0]), QStringList{u"1"_s});
    // Without station naming, ST1 and ST2 share the 03/02 document, which holds "2" and then "3".
    // Otherwise ST2's own document holds only "3".
    if (naming == 0)
        QCOMPARE(values.value(files[1]), (QStringList{u"2"_s, u"3"_s}));
    else
        QCOMPARE(values.value(files[2]), QStringList{u"3"_s});
}

void TestXmlServer::appendsToAnExistingDocument_data() {
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QStringList>("oldValues");
    const QByteArray dom = "<?xml version=\"1.0\"?>\n<QV_DATA>\n  <DATA>\n    "
                           "<STATION_ID>ST0</STATION_ID>\n    <SENSORNAME>RAIN</SENSORNAME>\n    "
                           "<TIME_TAG>02/28/2005 10:00:00</TIME_TAG>\n    <SOURCE>T</SOURCE>\n  "
                           "  <VALUE>0.5</VALUE>\n  </DATA>\n</QV_DATA>\n";
    QTest::newRow("indented, one record") << dom << QStringList{u"0.5"_s};
    // The comment after the root contains the closing-tag text. Appending has to go before the
    // real closing tag, not the one inside the comment.
    QTest::newRow("one line, comment after the root")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><QV_DATA><DATA><STATION_ID>"
                      "ST0</STATION_ID><SENSORNAME>R</SENSORNAME><TIME_TAG/><SOURCE>T</SOURCE>"
                      "<VALUE>\xc3\xa9</VALUE></DATA></QV_DATA><!-- </QV_DATA> -->\r\n")
        << QStringList{u"é"_s};
    // A self-closed root holds no old records.
    QTest::newRow("empty root") << QByteArray("<QV_DATA/>") << QStringList{};
    QTest::newRow("latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<QV_DATA><DATA>"
                      "<STATION_ID>ST0</STATION_ID><SENSORNAME>R</SENSORNAME><TIME_TAG/>"
                      "<SOURCE>T</SOURCE><VALUE>\xe9</VALUE></DATA></QV_DATA>\n")
        << QStringList{u"é"_s};
    // Encodes the row's text as little-endian UTF-16, placed after the two mark bytes.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    QTest::newRow("utf-16 with its mark")
        << QByteArray("\xff\xfe") +
               QByteArray(utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<QV_DATA>"
                                "<DATA><STATION_ID>ST0</STATION_ID><SENSORNAME>R</SENSORNAME>"
                                "<TIME_TAG/><SOURCE>T</SOURCE><VALUE>x</VALUE></DATA>"
                                "</QV_DATA>\n"_s))
        << QStringList{u"x"_s};
}

void TestXmlServer::appendsToAnExistingDocument() {
    QFETCH(QByteArray, old);
    QFETCH(QStringList, oldValues);
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    writeBytes(path, old);
    // Characters beyond the document's own encoding go in as references.
    QString err;
    // Both records are written to a document that already exists and is in each row's own
    // encoding. The values read back through the DOM must be the old ones followed by the new
    // ones.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"€ & <ü>"_s, u"03/01/2005 10:00:00"_s, &err));
    QVERIFY(f->store(u"ST1"_s, u"RAIN"_s, u"2"_s, u"03/01/2005 10:05:00"_s, &err));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(f->server->Disconnect());
    QStringList values;
    for (const QStringList& r : domRecords(path))
        values.append(r.value(4));
    QCOMPARE(values, oldValues + QStringList({u"€ & <ü>"_s, u"2"_s}));
    // What stood before the old end is untouched.
    const QByteArray now = readBytes(path);
    // A self-closed root has no closing tag to measure up to, so the prefix check is skipped.
    if (!old.endsWith("/>")) {
        // In the UTF-16 row, each ASCII character is followed by a zero byte. The search pattern
        // is therefore '<', 0, '/', 0, 'Q', which finds the closing tag in the raw bytes.
        const qsizetype end = old.indexOf(old.startsWith("\xff\xfe") ? QByteArray("<\0/\0Q", 5)
                                                                      : QByteArray("</QV_DATA"));
        QCOMPARE(now.left(end), old.left(end));
    }
    if (!xmllint().isEmpty())
        QCOMPARE(lint(path), QString());
}

void TestXmlServer::foreignFilesAreMovedAside_data() {
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QString>("why");
    QTest::newRow("another root")
        << QByteArray("<?xml version=\"1.0\"?><OTHER><DATA/></OTHER>")
        << u"root element is \"OTHER\""_s;
    QTest::newRow("not xml") << QByteArray("date,value\n1,2\n") << u"not a \"QV_DATA\""_s;
    QTest::newRow("another root, cut short")
        << QByteArray("<?xml version=\"1.0\"?><OTHER><DATA>") << u"not a \"QV_DATA\""_s;
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\x03", 4) << u"not a \"QV_DATA\""_s;
}

void TestXmlServer::foreignFilesAreMovedAside() {
    QFETCH(QByteArray, old);
    QFETCH(QString, why);
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    writeBytes(path, old);
    // Because path.1 is taken, the foreign file must be moved to the next free suffix, path.2, and
    // path.1 must be left alone.
    writeBytes(path + u".1"_s, "an earlier one");
    QString err;
    // The store still succeeds. Its error text names the reason and the new name, and a fresh
    // document holding the one record takes the old path.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 10:00:00"_s, &err));
    QVERIFY2(err.contains(why) && err.contains(path + u".2"_s), qPrintable(err));
    QVERIFY(f->server->Disconnect());
    QCOMPARE(readBytes(path + u".2"_s), old);
    QCOMPARE(readBytes(path + u".1"_s), QByteArray("an earlier one"));
    QCOMPARE(domRecords(path).size(), 1);
}

void TestXmlServer::cutShortDocumentIsRepaired() {
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    for (int i = 0; i < 3; ++i)
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, QString::number(i), u"03/01/2005 10:00:00"_s));
    QVERIFY(f->server->Disconnect());
    const QByteArray whole = readBytes(path);
    // third is the start of the last record. Each cut below is applied to a fresh copy of the
    // whole file.
    const qsizetype third = whole.lastIndexOf("<DATA>");
    // Cut anywhere in the last record or the closing tag.
    for (qsizetype cut : {third + 3, third + 40, qsizetype(whole.size() - 5)}) {
        writeBytes(path, whole.left(cut));
        QString err;
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"new"_s, u"03/01/2005 11:00:00"_s, &err));
        QVERIFY2(err.contains(u"repaired"_s), qPrintable(err));
        QVERIFY(f->server->Disconnect());
        QStringList values;
        for (const QStringList& r : domRecords(path))
            values.append(r.value(4));
        // The third record survives only when the cut falls past the start of its closing </DATA>.
        // The cut 5 bytes before the end does, giving 0, 1, 2, new. The cuts 3 and 40 bytes into
        // the record do not, giving 0, 1, new.
        QCOMPARE(values, cut > whole.lastIndexOf("</DATA>")
                             ? (QStringList{u"0"_s, u"1"_s, u"2"_s, u"new"_s})
                             : (QStringList{u"0"_s, u"1"_s, u"new"_s}));
    }
}

void TestXmlServer::journalReplaysAfterACrash() {
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    const QString journal = TXmlRecordFile::JournalPath(path);
    for (int i = 0; i < 25; ++i)
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, QString::number(i), u"03/01/2005 10:00:00"_s));
    // The process dies here: the document holds 22 records, the journal 3.
    const QByteArray doc = readBytes(path), jnl = readBytes(journal);
    f->server.reset();
    writeBytes(path, doc);
    writeBytes(journal, jnl);
    TDataStoreGroupSetup grp = DefaultDataStoreGroup(u"1"_s, f->dir.path() + u"/"_s);
    grp.StoreType = 6;
    grp.LogPath = f->logDir() + u"/"_s;
    grp.LogFileName = u"yyyymmdd.xml"_s;
    grp.RealtimeSensors = u"*"_s;
    // This is a fresh server on the same group and paths. Its first store has to replay the three
    // journalled records before "25" so that the values run 0 to 25 in order.
    TXMLServer again(grp, &f->setup);
    again.Initialize();
    QString e, l;
    again.Connect(u"test"_s, e);
    QVERIFY(again.StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"25"_s,
                             u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
    QVERIFY(again.Disconnect());
    QStringList values;
    for (const QStringList& r : domRecords(path))
        values.append(r.value(4));
    QStringList expected;
    for (int i = 0; i <= 25; ++i)
        expected.append(QString::number(i));
    QCOMPARE(values, expected);
}

void TestXmlServer::saveCutShortIsNotWrittenTwice() {
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    const QString journal = TXmlRecordFile::JournalPath(path);
    // 43 stores leave 22 records in the document and 21 in the journal.
    for (int i = 0; i < 22 + 21; ++i)
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, QString::number(i), u"03/01/2005 10:00:00"_s));
    const QByteArray before = readBytes(path), jnl = readBytes(journal);
    // The 44th record saves; the process dies part way through that save.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"43"_s, u"03/01/2005 10:00:00"_s));
    const QByteArray after = readBytes(path);
    // Rebuilds the journal as it stood just before the 44th record was saved: one tab-separated
    // line per record with station, sensor, tag, source and value.
    const QByteArray jnl44 = jnl + "ST1\tSTAGE\t03/01/2005 10:00:00\tT\t43\n";
    f->server.reset();
    const qsizetype oldEnd = before.lastIndexOf("</QV_DATA>");
    // The cuts fall 5 and 400 bytes past the old end, 3 bytes short of the finished save, and at
    // the complete save. In every case the replay must give 0 to 44, with no record saved twice.
    for (qsizetype cut : {oldEnd + 5, oldEnd + 400, qsizetype(after.size() - 3),
                          qsizetype(after.size())}) {
        writeBytes(path, after.left(cut));
        writeBytes(journal, jnl44);
        // The group is built by a lambda that is called at once, so each pass gets a fresh server
        // with the same settings.
        auto g = std::make_unique<TXMLServer>(
            [&] {
                TDataStoreGroupSetup grp = DefaultDataStoreGroup(u"1"_s, f->dir.path() + u"/"_s);
                grp.StoreType = 6;
                grp.LogPath = f->logDir() + u"/"_s;
                grp.LogFileName = u"yyyymmdd.xml"_s;
                grp.RealtimeSensors = u"*"_s;
                return grp;
            }(),
            &f->setup);
        g->Initialize();
        QString e, l;
        g->Connect(u"test"_s, e);
        QVERIFY(g->StoreValue(u"ST1"_s, u"STAGE"_s, e, l, false, u"44"_s,
                              u"03/01/2005 10:00:00"_s, u"RTUTT"_s));
        QVERIFY(g->Disconnect());
        QStringList values;
        for (const QStringList& r : domRecords(path))
            values.append(r.value(4));
        QStringList expected;
        for (int i = 0; i <= 44; ++i)
            expected.append(QString::number(i));
        QCOMPARE(values, expected);
    }
}

void TestXmlServer::fileReplacedBetweenSaves() {
    auto f = make();
    const QString path = f->path(u"20050301.xml"_s);
    // The 22nd store saves the document, with 22 records of "a".
    for (int i = 0; i < 22; ++i)
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"a"_s, u"03/01/2005 10:00:00"_s));
    // Another program puts a document of its own there ...
    QVERIFY(QFile::remove(path));
    writeBytes(path, "<?xml version=\"1.0\"?>\n<QV_DATA><DATA><STATION_ID>X</STATION_ID>"
                     "<SENSORNAME>Y</SENSORNAME><TIME_TAG/><SOURCE/><VALUE>theirs</VALUE>"
                     "</DATA></QV_DATA>\n");
    // "b" waits in the journal. Disconnect appends it to the replacement document, and the 22 "a"
    // records are not written back.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"b"_s, u"03/01/2005 10:00:00"_s));
    QVERIFY(f->server->Disconnect());
    QStringList values;
    for (const QStringList& r : domRecords(path))
        values.append(r.value(4));
    QCOMPARE(values, (QStringList{u"theirs"_s, u"b"_s}));
    // ... or takes it away: the records not saved yet start a new one.
    for (int i = 0; i < 22; ++i)
        QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"c"_s, u"03/01/2005 10:00:00"_s));
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"d"_s, u"03/01/2005 10:00:00"_s));
    QVERIFY(QFile::remove(path));
    QVERIFY(f->server->Disconnect());
    QCOMPARE(domRecords(path).size(), 1);
}

void TestXmlServer::emptyTimeTagAndRefusals() {
    auto f = make();
    QString err, log;
    // An empty time tag with source "$CURRENT" is stored with an empty TIME_TAG and source "C". It
    // lands in the document for the clock's day, 20050305.xml, and the log ends after "for ".
    QVERIFY(f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"7"_s, QString(),
                                  u"$CURRENT"_s));
    QCOMPARE(log, u"Logged data values for: \"ST1\" for "_s);
    // Characters XML 1.0 cannot carry, and a time that does not read.
    for (const QString& value : {u"a\u0001b"_s, u"\uFFFE"_s, QString(QChar(0xD800))}) {
        QVERIFY(!f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, value,
                                       u"03/05/2005 12:00:00"_s, u"RTUTT"_s));
        QCOMPARE(err, u"Error 624: Unable to write to Log file - \"%1\" data for: \"ST1.STAGE\""_s
                          .arg(f->path(u"20050305.xml"_s)));
    }
    // A time tag that does not parse is refused with the same error number.
    QVERIFY(!f->server->StoreValue(u"ST1"_s, u"STAGE"_s, err, log, false, u"1"_s, u"soon"_s,
                                   u"RTUTT"_s));
    QVERIFY(err.startsWith(u"Error 624: "_s));
    // A tab and a line break are text like any other.
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"tab\there\r\nand\\n"_s, u"03/05/2005 12:00:00"_s));
    QVERIFY(f->server->Disconnect());
    const QList<QStringList> recs = domRecords(f->path(u"20050305.xml"_s));
    QCOMPARE(recs.size(), 2);
    QCOMPARE(recs[0], (QStringList{u"ST1"_s, u"STAGE"_s, QString(), u"C"_s, u"7"_s}));
    // The CR LF reads back as LF because XML parsers normalise line ends. The backslash followed
    // by n stays as literal text.
    QCOMPARE(recs[1].value(4), u"tab\there\nand\\n"_s);
}

void TestXmlServer::qualityDocuments() {
    auto f = make();
    // Copied so the check at 696 can show that the server did not rename the shared decoder setup.
    const TDecoderSetup shared = *f->setup.decoder;
    QString err, log;
    const QString line = u"a,,b,,195,,CE1234AB,,G,,44,,-2,,N,,N,,E,,AB,,300,,300,,0,,0"_s;
    // The log keeps the caller's station spelling "st1", while the record below stores "ST1".
    QVERIFY(f->server->StoreGoesQuality(u"st1"_s, u"GOESTIMED"_s, err, log, line,
                                        u"03/01/2005 10:00:00"_s));
    QCOMPARE(log, u"Logged Quality data: \"CE1234AB - st1\" at \"03/01/2005 10:00:00\""_s);
    // An empty time falls back to the clock, 03/05/2005 12:00:00, which gives a second document,
    // QL20050305.XML.
    QVERIFY(f->server->StoreGoesQuality(u"ST1"_s, u"GOESTIMED"_s, err, log, line, QString()));
    QCOMPARE(log, u"Logged Quality data: \"CE1234AB - ST1\" at \"03/05/2005 12:00:00\""_s);
    // A time that does not parse, and then a line carrying a control character, are both refused.
    QVERIFY(!f->server->StoreGoesQuality(u"ST1"_s, u"GOESTIMED"_s, err, log, line, u"later"_s));
    QCOMPARE(err, u"Error 613: Unable to insert Quality data for CE1234AB at \"later\""_s);
    QVERIFY(!f->server->StoreGoesQuality(u"ST1"_s, u"GOESTIMED"_s, err, log,
                                         QString(line).replace(u"AB,,300"_s, u"\u0002,,300"_s),
                                         QString()));
    // StoreRtuQuality succeeds here, yet the listing at 706 shows that it wrote no file under
    // QUAL.
    QVERIFY(f->server->StoreRtuQuality(u"ST1"_s, err, log, u"03/01/2005 10:00:00,COM1,T"_s,
                                       QString()));
    QVERIFY(f->server->Disconnect());
    // The shared decoder setup keeps its name; the documents take ".XML".
    QCOMPARE(f->setup.decoder->QualityFile, shared.QualityFile);
    const QString q1 = f->dir.filePath(u"QUAL/QL20050301.XML"_s);
    QString root;
    // The fields come back in their own order. The line's 195 appears as the tenth element, "S"
    // and the station are added, and the last element is empty.
    QCOMPARE(domRecords(q1, &root),
             (QList<QStringList>{{u"CE1234AB"_s, u"03/01/2005 10:00:00"_s, u"S"_s, u"ST1"_s,
                                  u"G"_s, u"44"_s, u"-2"_s, u"N"_s, u"N"_s, u"195"_s, u"E"_s,
                                  u"AB"_s, u"300"_s, u"300"_s, u"0"_s, u"0"_s, QString()}}));
    QCOMPARE(root, u"QV_GOESQC"_s);
    QCOMPARE(domRecords(f->dir.filePath(u"QUAL/QL20050305.XML"_s)).size(), 1);
    // No RTU quality document anywhere.
    QCOMPARE(QDir(f->dir.filePath(u"QUAL"_s)).entryList(QDir::Files),
             (QStringList{u"QL20050301.XML"_s, u"QL20050305.XML"_s}));
    if (!xmllint().isEmpty())
        QCOMPARE(lint(q1), QString());
}

void TestXmlServer::lineOperations() {
    auto f = make();
    QString err, log;
    // A line gives one time followed by sensor and value pairs. Here it yields two records, and
    // the log shows two "Logged data values" entries.
    QVERIFY(f->server->StoreDataLine(u"ST1"_s, u"RTUTT"_s, err, log, false,
                                     u"03/01/2005 10:00:00,STAGE,1.5,RAIN,0.2"_s));
    QCOMPARE(log.count(u"Logged data values"_s), 2);
    // A first field that is not a date is refused with Error 611, which quotes the whole line.
    QVERIFY(!f->server->StoreDataLine(u"ST1"_s, u"RTUTT"_s, err, log, false, u"bad,STAGE,1"_s));
    QCOMPARE(err,
             u"Error 611: Unable to decode date/time in ST1 data for data \"bad,STAGE,1\""_s);
    // The record is stored under the station argument ST2 with sensor STAGE, as the expected list
    // shows.
    QVERIFY(f->server->StoreQualifiedLine(u"ST2"_s, u"RTUTT"_s, err, log, false, true,
                                          u"03/01/2005 10:10:00,XX.STAGE,3"_s));
    QVERIFY(!f->server->StoreQualifiedLine(u"ST2"_s, u"RTUTT"_s, err, log, false, false, u"x"_s));
    QVERIFY(err.contains(u"wildcard timetag"_s));
    // Moving the clock to 03/01/2005 10:20 gives the current value that time tag and source "C",
    // and puts it in the 03/01 document.
    m_clock->set(local(2005, 3, 1, 10, 20, 0));
    QVERIFY(f->server->StoreCurrentValue(u"ST1.STAGE"_s, u"$CURRENT"_s, err, log, false,
                                         u"9"_s));
    QVERIFY(f->server->Disconnect());
    QCOMPARE(domRecords(f->path(u"20050301.xml"_s)),
             (QList<QStringList>{
                 {u"ST1"_s, u"STAGE"_s, u"03/01/2005 10:00:00"_s, u"T"_s, u"1.5"_s},
                 {u"ST1"_s, u"RAIN"_s, u"03/01/2005 10:00:00"_s, u"T"_s, u"0.2"_s},
                 {u"ST2"_s, u"STAGE"_s, u"03/01/2005 10:10:00"_s, u"T"_s, u"3"_s},
                 {u"ST1"_s, u"STAGE"_s, u"03/01/2005 10:20:00"_s, u"C"_s, u"9"_s}}));
}

void TestXmlServer::deleteAndExists() {
    auto f = make();
    // Deleting a store that does not exist still returns true.
    QVERIFY(f->server->DeleteStore(u"19990101.xml"_s, 0)); // missing: true
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"1"_s, u"03/01/2005 10:00:00"_s));
    const QString path = f->path(u"20050301.xml"_s);
    QVERIFY(QFile::exists(TXmlRecordFile::JournalPath(path)));
    // While a record sits only in the journal, the store does not exist yet. After Disconnect
    // saves it, it does.
    QVERIFY(!f->server->StoreExists(u"20050301.xml"_s)); // not written yet
    QVERIFY(f->server->Disconnect());
    QVERIFY(f->server->StoreExists(u"20050301.xml"_s));
    QVERIFY(f->store(u"ST1"_s, u"STAGE"_s, u"2"_s, u"03/01/2005 10:00:00"_s));
    // Deleting with a record pending removes both the document and its journal, and clears
    // DataDocPath.
    QVERIFY(f->server->DeleteStore(u"20050301.xml"_s, 0));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(TXmlRecordFile::JournalPath(path)));
    QVERIFY(f->server->DataDocPath().isEmpty());
}

void TestXmlServer::purge_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("deleted");
    // 31 days before 03/05/2005 is 02/02/2005; 30 days before is 02/03/2005.
    QTest::newRow("31 days deleted, 30 kept")
        << u"yyyymmdd.xml"_s << 30
        << QStringList{u"20050202.xml"_s, u"20050203.xml"_s, u"20050305.xml"_s}
        << QStringList{u"20050202.xml"_s};
    // 20040101.xml is deleted and 2004notes.xml is kept. 20050101.xml is also older than 30 days
    // but survives.
    QTest::newRow("an undated name stops the purge")
        << u"yyyymmdd.xml"_s << 30
        << QStringList{u"20040101.xml"_s, u"2004notes.xml"_s, u"20050101.xml"_s}
        << QStringList{u"20040101.xml"_s};
    QTest::newRow("limit 0 keeps all")
        << u"yyyymmdd.xml"_s << 0 << QStringList{u"20040101.xml"_s} << QStringList{};
    // A two-digit year dates no file, so nothing is deleted even with a one-day limit.
    QTest::newRow("two-digit year dates nothing")
        << u"yymmdd.xml"_s << 1 << QStringList{u"040101.xml"_s} << QStringList{};
}

void TestXmlServer::purge() {
    QFETCH(QString, pattern);
    QFETCH(int, limit);
    QFETCH(QStringList, files);
    QFETCH(QStringList, deleted);
    auto f = make(pattern, 0, limit);
    for (const QString& name : files)
        writeBytes(f->path(name), "<QV_DATA/>");
    QString log, err;
    QVERIFY(f->server->PurgeOldData(log, err));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QStringList expectedLog;
    for (const QString& name : files) {
        QCOMPARE(QFile::exists(f->path(name)), !deleted.contains(name));
        if (deleted.contains(name))
            expectedLog.append(u"Deleted Log file - \"%1\""_s.arg(f->path(name)));
    }
    // One "Deleted Log file" line per removed file, joined by CR LF. No deletions give an empty
    // log.
    QCOMPARE(log, expectedLog.join(u"\r\n"_s));
}

void TestXmlServer::factoryBuildsIt() {
    TDataStoreGroupSetup g = DefaultDataStoreGroup(u"1"_s, u"/tmp/"_s);
    g.StoreType = 6;
    QString err;
    // The setup pointer is null here. The test checks only that type 6 builds a TXMLServer without
    // error text.
    auto server = MakeDataServer(g, nullptr, err);
    QVERIFY2(dynamic_cast<TXMLServer*>(server.get()), qPrintable(err));
    QVERIFY(err.isEmpty());
}

QTEST_GUILESS_MAIN(TestXmlServer)
#include "tst_xmlserver.moc"
