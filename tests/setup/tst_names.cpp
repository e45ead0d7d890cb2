// Names of setup items: what breaks a key path or a comma list is refused
// with a message that names the item, and sensor names whose decoding scheme
// keys would collide are refused.

#include "setup/Names.h"

#include <QTest>

using namespace qv;

namespace {
// Decodes literals as UTF-8 so that rows such as "Zürich Süd" reach the checks as the intended
// characters.
QString S(const char* s) { return QString::fromUtf8(s); }
} // namespace

class TestNames : public QObject {
    Q_OBJECT
private slots:
    void checkName_data();
    void checkName();
    void everyKindIsChecked_data();
    void everyKindIsChecked();
    void schemeKeyCollision_data();
    void schemeKeyCollision();
    void newSensorName();
};

// The error column holds the exact message expected, with the offending name quoted. Blanks,
// dashes, dots, slashes and quotes are allowed inside a name. A quote or apostrophe may not lead
// it, and a blank may not lead or end it.
void TestNames::checkName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("plain") << S("STAGE") << QString();
    QTest::newRow("inner blanks and dashes") << S("Lake Ohau - North") << QString();
    QTest::newRow("non-ASCII") << S("Zürich Süd") << QString();
    QTest::newRow("scheme-like name") << S("FLOW-1") << QString();
    QTest::newRow("dots and slashes") << S("A.B/C\\D") << QString();
    QTest::newRow("quote inside") << S("Bob's Creek") << QString();
    QTest::newRow("empty") << QString() << S("Station name cannot be empty.");
    QTest::newRow("comma") << S("A,B") << S("Station name \"A,B\" cannot contain a comma.");
    QTest::newRow("colon") << S("A:B") << S("Station name \"A:B\" cannot contain a colon.");
    QTest::newRow("line feed") << S("A\nB") << S("Station name \"A\\x0aB\" cannot contain control characters.");
    QTest::newRow("tab") << S("A\tB") << S("Station name \"A\\x09B\" cannot contain control characters.");
    QTest::newRow("NUL") << (S("A") + QChar(0)) << S("Station name \"A\\x00\" cannot contain control characters.");
    QTest::newRow("DEL") << S("A\x7f") << S("Station name \"A\\x7f\" cannot contain control characters.");
    QTest::newRow("line separator") << (S("A") + QChar(0x2028))
                                    << S("Station name \"A\\u2028\" cannot contain control characters.");
    QTest::newRow("leading blank") << S(" A") << S("Station name \" A\" cannot begin or end with a blank.");
    QTest::newRow("trailing blank") << S("A ") << S("Station name \"A \" cannot begin or end with a blank.");
    QTest::newRow("leading quote") << S("\"A") << S("Station name \"\"A\" cannot begin with a quote.");
    QTest::newRow("leading apostrophe") << S("'A") << S("Station name \"'A\" cannot begin with a quote.");
    // "*" and "ERROR" are reserved because they mean something in the value exchange: "*" lists or
    // deletes a whole section, and "ERROR" is the answer for a missing value. The match is
    // case-sensitive, so "Error" is accepted.
    QTest::newRow("star") << S("*") << S("Station name \"*\" is reserved.");
    QTest::newRow("ERROR") << S("ERROR") << S("Station name \"ERROR\" is reserved.");
    QTest::newRow("Error is a name") << S("Error") << QString();
}

// For accepted names the error text must be empty too, not just the status ok.
void TestNames::checkName() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    const Status s = CheckStationName(name);
    QCOMPARE(s.ok(), error.isEmpty());
    QCOMPARE(s.error(), error);
}

// Each kind has its own message prefix, so one failing check tells which item was named.
void TestNames::everyKindIsChecked_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("station") << int(NameKind::Station) << S("Station name");
    QTest::newRow("sensor") << int(NameKind::Sensor) << S("Sensor name");
    QTest::newRow("port") << int(NameKind::Port) << S("Port name");
    QTest::newRow("poll group") << int(NameKind::PollGroup) << S("Poll group name");
    QTest::newRow("data store group") << int(NameKind::DataStoreGroup) << S("Data store group name");
}

void TestNames::everyKindIsChecked() {
    QFETCH(int, kind);
    QFETCH(QString, prefix);
    const auto k = NameKind(kind);
    QVERIFY(CheckName(k, S("12")).ok());
    // Four bad names are tried for each kind: empty, comma, colon and carriage return. Each must
    // fail with the kind's own prefix.
    for (const QString& bad : {QString(), S("1,2"), S("1:2"), S("1\r")}) {
        const Status s = CheckName(k, bad);
        QVERIFY2(!s.ok() && s.error().startsWith(prefix), qPrintable(s.error()));
    }
    // The named checks agree with the generic one.
    Status (*named[])(const QString&) = {CheckStationName, CheckSensorName, CheckPortName,
                                         CheckPollGroupName, CheckDataStoreGroupName};
    // The array is indexed by the kind's integer value. This holds only while NameKind's values
    // run 0 to 4 in the order Station, Sensor, Port, PollGroup, DataStoreGroup.
    QCOMPARE(named[kind](S("A,B")).error(), CheckName(k, S("A,B")).error());
}

// A collision arises when one name equals another followed by a dash and only digits. FLOW-1
// against FLOW fails either way round, and case is ignored. FLOW-, FLOW-A, FLOW1 and FLOWX-1 are
// left alone.
void TestNames::schemeKeyCollision_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<bool>("ok");
    const QStringList flow{S("FLOW"), S("STAGE")};
    QTest::newRow("unrelated") << S("RAIN") << flow << QString() << true;
    QTest::newRow("name of a later scheme") << S("FLOW-1") << flow << QString() << false;
    QTest::newRow("many digits") << S("FLOW-12") << flow << QString() << false;
    QTest::newRow("case ignored") << S("flow-2") << flow << QString() << false;
    QTest::newRow("reverse") << S("FLOW") << QStringList{S("FLOW-1")} << QString() << false;
    QTest::newRow("reverse, case ignored") << S("Flow") << QStringList{S("FLOW-3")} << QString() << false;
    QTest::newRow("dash without digits") << S("FLOW-") << flow << QString() << true;
    QTest::newRow("dash and letters") << S("FLOW-A") << flow << QString() << true;
    QTest::newRow("digits without dash") << S("FLOW1") << flow << QString() << true;
    QTest::newRow("longer base") << S("FLOWX-1") << flow << QString() << true;
    // FLOW-1-2 is FLOW-1 with the suffix -2, so it collides with an existing FLOW-1.
    QTest::newRow("nested dash") << S("FLOW-1-2") << QStringList{S("FLOW-1")} << QString() << false;
    // On a rename the sensor's old name is left out of the comparison. STAGE-1 shows that the
    // remaining names are still checked.
    QTest::newRow("renaming skips its old name") << S("FLOW-1") << flow << S("FLOW") << true;
    QTest::newRow("renaming still checks others") << S("STAGE-1") << flow << S("FLOW") << false;
    QTest::newRow("no other sensors") << S("FLOW-1") << QStringList{} << QString() << true;
}

// A refusal's message must name the new sensor and mention "decoding scheme".
void TestNames::schemeKeyCollision() {
    QFETCH(QString, name);
    QFETCH(QStringList, others);
    QFETCH(QString, oldName);
    QFETCH(bool, ok);
    const Status s = CheckSensorKeyCollision(name, others, oldName);
    QCOMPARE(s.ok(), ok);
    if (!ok)
        QVERIFY2(s.error().contains(name) && s.error().contains(S("decoding scheme")), qPrintable(s.error()));
}

// CheckNewSensorName applies both the name rules and the collision check: the comma case fails
// with the comma message, and FLOW-1 fails against FLOW.
void TestNames::newSensorName() {
    QVERIFY(CheckNewSensorName(S("RAIN"), {S("FLOW")}).ok());
    QVERIFY(CheckNewSensorName(S("RAIN,1"), {S("FLOW")}).error().contains(S("comma")));
    QVERIFY(!CheckNewSensorName(S("FLOW-1"), {S("FLOW")}).ok());
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
