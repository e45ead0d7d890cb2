// The port page model and the port type dialog against a setup in memory:
// the enabling rules, the load, every check of the save, the order of its
// writes, and what another desktop changed meanwhile.

#include "PortFixture.h"

#include "explorer/NewComForm.h"
#include "util/DateTime.h"
#include "util/Messages.h"

#include <QTest>

using namespace Qt::StringLiterals;
using qv::PortPage;
using qvtest::PortFixture;
using qvtest::Systems;

namespace {

// The controls whose enabled state the rules decide, in the order of the
// expectation strings below.
const QStringList kRuleControls = {u"gbxProtocol"_s,   u"gbxModem"_s,    u"gbxLOSRadio"_s, u"gbxVirtual"_s,
                                   u"gbxAdvanced"_s,   u"lbxBaud"_s,     u"lbxCOMPort"_s,  u"btnComType"_s,
                                   u"cbxMBParity"_s,   u"cbxMBTransmissionMode"_s,          u"edtTXTimeout"_s,
                                   u"cbxIPProtocol"_s, u"edtTXPort"_s,   u"edtMaxParsers"_s, u"cbxRings"_s};

// Reads the enabled state of each control in kRuleControls into a string of '1' and '0' characters
// in that order. One comparison then checks every rule at once, and a mismatch shows which
// position differs.
QString enabledPattern(const PortPage& p) {
    QString out;
    for (const QString& c : kRuleControls)
        out += p.isEnabled(c) ? u'1' : u'0';
    return out;
}

} // namespace

// Each private slot is a QTest case, and the _data slots feed rows to the slot of the same name.
class TestPortPage : public QObject {
    Q_OBJECT
private slots:
    void typeAndProtocolRules_data();
    void typeAndProtocolRules();
    void muxTypeRule_data();
    void muxTypeRule();
    void loadShowsSeconds();
    void newPortDefaults_data();
    void newPortDefaults();
    void muxBaud_data();
    void muxBaud();
    void secondMuxPortRefused();
    void protocolChoosesTheList();
    void smsOnVirtualIsRed();
    void valuesThatDoNotFit_data();
    void valuesThatDoNotFit();
    void nameChecks_data();
    void nameChecks();
    void noSelection_data();
    void noSelection();
    void notUsedPortKeepsItsName();
    void renameRefusedLeavesServerAsItWas();
    void invalidOrCopiedSaveRenamesNothing();
    void renameReachesStationsAndLists();
    void otherDesktopsListChangesSurvive();
    void muxSaveWritesOnlyItsKeys();
    void typeButtonIsAPageEdit();
    void pasteNeedsTheSameType();
    void nodeAndDemodNotice();
    void newComDialog_data();
    void newComDialog();
    void newComCheck_data();
    void newComCheck();
};

// Port type codes follow the row names: 0 not used, 1 direct, 2 radio, 3 modem, 4 virtual, 5 SMS
// modem. Protocols are 1 SSP, 2 MODBUS, 4 CellNode and 5 IridiumNode. In each row showing TCP
// (virtual Modbus, CellNode, IridiumNode), the IP protocol and TX port positions are 0, and in
// each UDP row they are 1. Not Used turns off every group, both lists and the type button.
void TestPortPage::typeAndProtocolRules_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("protocolShown");
    QTest::addColumn<QString>("ipProtocol");
    //                                                 P M R V A B L T Pa Mo Tx Ip TP MP Ri
    QTest::newRow("not used") << 0 << 1 << u"000000000011101"_s << u"SSP"_s << u"UDP"_s;
    QTest::newRow("direct ssp") << 1 << 1 << u"100011110011101"_s << u"SSP"_s << u"UDP"_s;
    QTest::newRow("radio modbus") << 2 << 2 << u"101011111101101"_s << u"MODBUS"_s << u"UDP"_s;
    QTest::newRow("modem modbus") << 3 << 2 << u"110011110101101"_s << u"MODBUS"_s << u"UDP"_s;
    QTest::newRow("virtual ssp") << 4 << 1 << u"100100010011111"_s << u"SSP"_s << u"UDP"_s;
    QTest::newRow("virtual modbus") << 4 << 2 << u"100100010000011"_s << u"MODBUS"_s << u"TCP"_s;
    QTest::newRow("sms modem") << 5 << 1 << u"110011110001100"_s << u"SMS"_s << u"UDP"_s;
    QTest::newRow("direct cellnode") << 1 << 4 << u"100011110000001"_s << u"CellNode"_s << u"TCP"_s;
    QTest::newRow("direct iridiumnode") << 1 << 5 << u"100011110000001"_s << u"IridiumNode"_s << u"TCP"_s;
}

// Each stored port opens unmodified, with the combos showing the names of its stored protocol
// codes.
void TestPortPage::typeAndProtocolRules() {
    QFETCH(int, type);
    QFETCH(int, protocol);
    QFETCH(QString, enabled);
    QFETCH(QString, protocolShown);
    QFETCH(QString, ipProtocol);
    PortFixture f;
    f.addPort(u"COM1"_s, type, protocol);
    PortPage& p = f.openPort(u"COM1"_s);
    QVERIFY(!p.isMux());
    QCOMPARE(enabledPattern(p), enabled);
    QCOMPARE(p.currentText(u"cbxComProtocol"_s), protocolShown);
    QCOMPARE(p.currentText(u"cbxIPProtocol"_s), ipProtocol);
    // The DSR group stays disabled on every page that is not a mux.
    QVERIFY(!p.isEnabled(u"gbxDSRDRGS"_s));
    QVERIFY(!p.modified());
}

// ddrgsType 1, 2 and 3 show as 100-BPS DDRGS, HDR DDRGS and DSR DRGS. The DSR row has no COM port,
// so its node is opened by its IP port 5010, its port list shows nothing, and the baud and port
// lists are disabled while the DSR group is enabled.
void TestPortPage::muxTypeRule_data() {
    QTest::addColumn<int>("ddrgsType");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("typeShown");
    QTest::addColumn<QString>("portShown");
    QTest::addColumn<QString>("baudShown");
    QTest::addColumn<bool>("lists");
    QTest::newRow("100-bps") << 1 << u"COM2"_s << u"100-BPS DDRGS"_s << u"COM2"_s << u"9600"_s << true;
    QTest::newRow("hdr") << 2 << u"COM2"_s << u"HDR DDRGS"_s << u"COM2"_s << u"19200"_s << true;
    QTest::newRow("dsr") << 3 << u"5010"_s << u"DSR DRGS"_s << QString() << u"9600"_s << false;
}

void TestPortPage::muxTypeRule() {
    QFETCH(int, ddrgsType);
    QFETCH(QString, node);
    QFETCH(QString, typeShown);
    QFETCH(QString, portShown);
    QFETCH(QString, baudShown);
    QFETCH(bool, lists);
    PortFixture f({.ssp = false, .mux = true});
    // setMux takes the DDRGS type, COM port, baud rate and IP port. Type 3 gets no COM port and
    // type 2 gets 19200 baud, matching the baudShown column.
    f.setMux(ddrgsType, ddrgsType == 3 ? QString() : u"COM2"_s, ddrgsType == 2 ? 19200 : 9600, u"5010"_s);
    PortPage& p = f.openPort(node);
    QVERIFY(p.isMux());
    QCOMPARE(p.typeText(), typeShown);
    QCOMPARE(p.currentText(u"lbxCOMPort"_s), portShown);
    QCOMPARE(p.currentText(u"lbxBaud"_s), baudShown);
    QCOMPARE(p.text(u"edtMuxIPPort"_s), u"5010"_s);
    QCOMPARE(p.isEnabled(u"lbxBaud"_s), lists);
    QCOMPARE(p.isEnabled(u"lbxCOMPort"_s), lists);
    QCOMPARE(p.isEnabled(u"gbxDSRDRGS"_s), !lists);
    // Whatever the mux type, the serial groups, parity and the type button stay off on a mux page.
    // QVERIFY2 names the control that failed.
    for (const QString& g : {u"gbxProtocol"_s, u"gbxModem"_s, u"gbxLOSRadio"_s, u"gbxVirtual"_s, u"gbxAdvanced"_s,
                             u"cbxMBParity"_s, u"btnComType"_s})
        QVERIFY2(!p.isEnabled(g), qPrintable(g));
}

// Times are stored in milliseconds and shown in seconds with one decimal. 12345 shows as 12.3 and
// saves back as 12300, losing 45 ms, while 1500 round-trips as 1.5.
void TestPortPage::loadShowsSeconds() {
    PortFixture f;
    qv::TComSetup rec = qv::DefaultComPort(u"COM1"_s);
    rec.PortType = 3;
    rec.RxTimeout = 12345;
    rec.ReplyDelay = 1500;
    rec.BusyTimeout = 0;
    rec.DialRetries = 3;
    rec.ControlLine = u"CTS"_s;
    rec.BaudRate = 19200;
    PortFixture::check(qv::WriteComSetup(f.store, rec));
    PortFixture::check(f.store.SetValue(u"RTUServer,ComPorts"_s, u"COM1"_s));
    PortPage& p = f.openPort(u"COM1"_s);
    QCOMPARE(p.typeText(), u"Modem"_s);
    QCOMPARE(p.currentText(u"lbxCOMPort"_s), u"COM1"_s);
    QCOMPARE(p.currentText(u"lbxBaud"_s), u"19200"_s);
    QCOMPARE(p.text(u"edtRXTimeout"_s), u"12.3"_s);
    QCOMPARE(p.text(u"edtReplyDelay"_s), u"1.5"_s);
    QCOMPARE(p.text(u"edtBusyTimeout"_s), u"60.0"_s); // below 1 shows as 60 seconds
    QCOMPARE(p.currentText(u"cbxDialRetries"_s), u"3"_s);
    QCOMPARE(p.currentText(u"cbxControlLine"_s), u"CTS"_s);
    // This edit lets the save run. The save writes 60000 for the busy timeout that showed as 60.0
    // and stamps DateModified with qv::NowSeconds().
    p.editText(u"edtInitStr"_s, u"&K0"_s);
    QVERIFY(p.SavePortPage());
    const qv::TComSetup back = f.port(u"COM1"_s);
    QCOMPARE(back.BusyTimeout, 60000);
    QCOMPARE(back.RxTimeout, 12300);
    QCOMPARE(back.InitString, u"&K0"_s);
    QCOMPARE(back.PortType, quint8(3));
    QCOMPARE(back.DateModified, qv::NowSeconds());
}

// A new port opens with 9600 baud and no device. Handshake defaults follow the type: Direct gets
// software handshake, and Modem and SMS Modem get hardware handshake. Ticking the software box on
// a modem keeps both.
void TestPortPage::newPortDefaults_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("sw");
    QTest::addColumn<bool>("hw");
    QTest::addColumn<bool>("operatorTicksSw");
    QTest::newRow("direct") << u"Direct"_s << true << false << false;
    QTest::newRow("modem") << u"Modem"_s << false << true << false;
    QTest::newRow("sms modem") << u"SMS Modem"_s << false << true << false;
    QTest::newRow("modem, box ticked") << u"Modem"_s << true << true << true;
}

void TestPortPage::newPortDefaults() {
    QFETCH(QString, type);
    QFETCH(bool, sw);
    QFETCH(bool, hw);
    QFETCH(bool, operatorTicksSw);
    PortFixture f({.ssp = true, .link = true});
    PortPage& p = f.openPort(PortPage::NewPortName(), type);
    QCOMPARE(p.typeText(), type);
    QCOMPARE(p.currentText(u"lbxBaud"_s), u"9600"_s);
    QCOMPARE(p.currentIndex(u"lbxCOMPort"_s), -1);
    if (operatorTicksSw)
        p.editChecked(u"chkSWHandshake"_s, true);
    // Row 2 of the device list is COM3, so the save names the port COM3. No "New COM" record is
    // left, and the node update carries New COM as its old name.
    p.selectRow(u"lbxCOMPort"_s, 2);
    QVERIFY(p.SavePortPage());
    const qv::TComSetup back = f.port(u"COM3"_s);
    QCOMPARE(back.SwHandshake, sw);
    QCOMPARE(back.HwHandshake, hw);
    QCOMPARE(back.PortName, u"COM3"_s);
    QVERIFY(!f.portExists(u"New COM"_s));
    QVERIFY(!p.newUnsaved());
    QCOMPARE(f.portNodes.last().oldName, u"New COM"_s);
}

// HDR DDRGS preselects 19200 and 100-BPS DDRGS preselects 9600. The other rate is refused, lbxBaud
// is marked invalid, and no mux is written, so DdrgsType reads 0. A valid save stores the type as
// its position in MuxTypes plus one, so DSR DRGS at position 2 is stored as 3.
void TestPortPage::muxBaud_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("valid");
    QTest::newRow("hdr at 19200") << u"HDR DDRGS"_s << u"19200"_s << u"19200"_s << true;
    QTest::newRow("hdr at 9600") << u"HDR DDRGS"_s << u"19200"_s << u"9600"_s << false;
    QTest::newRow("100-bps at 9600") << u"100-BPS DDRGS"_s << u"9600"_s << u"9600"_s << true;
    QTest::newRow("100-bps at 19200") << u"100-BPS DDRGS"_s << u"9600"_s << u"19200"_s << false;
}

void TestPortPage::muxBaud() {
    QFETCH(QString, type);
    QFETCH(QString, preselected);
    QFETCH(QString, baud);
    QFETCH(bool, valid);
    PortFixture f({.ssp = false, .mux = true});
    PortPage& p = f.openPort(PortPage::NewPortName(), type);
    QVERIFY(p.isMux());
    QCOMPARE(p.currentText(u"lbxBaud"_s), preselected);
    p.selectRow(u"lbxCOMPort"_s, 1);
    // editIndex takes a row, so the rate is looked up in PortPage::BaudRates. Row 1 of the device
    // list above is COM2.
    p.editIndex(u"lbxBaud"_s, PortPage::BaudRates().indexOf(baud));
    QCOMPARE(p.SavePortPage(), valid);
    QCOMPARE(p.isInvalid(u"lbxBaud"_s), !valid);
    const qv::TMuxSetup mux = f.mux();
    if (valid) {
        QCOMPARE(mux.ComPort, u"COM2"_s);
        QCOMPARE(int(mux.BaudRate), baud.toInt());
        QCOMPARE(int(mux.DdrgsType), qv::NewComForm::MuxTypes().indexOf(type) + 1);
    } else {
        QCOMPARE(int(mux.DdrgsType), 0);
    }
}

// With an HDR mux already on COM2, a second mux port is refused with Message 956, and the stored
// mux keeps its port and type.
void TestPortPage::secondMuxPortRefused() {
    PortFixture f({.ssp = false, .mux = true});
    f.setMux(2, u"COM2"_s, 19200);
    PortPage& p = f.openPort(PortPage::NewPortName(), u"100-BPS DDRGS"_s);
    p.selectRow(u"lbxCOMPort"_s, 0);
    QVERIFY(!p.SavePortPage());
    QCOMPARE(f.errors(), qv::Message(956));
    QCOMPARE(f.mux().ComPort, u"COM2"_s);
    QCOMPARE(int(f.mux().DdrgsType), 2);
}

// The protocol picks the list. SMS moves COM1 from RTUServer,ComPorts to Link,ComPorts and stores
// ComProtocol 3. Going back to SSP puts COM1 at the end of the RTU list, and a second save does
// not add it twice.
void TestPortPage::protocolChoosesTheList() {
    PortFixture f({.ssp = true, .link = true});
    f.addPort(u"COM1"_s, 1, 1);
    f.addPort(u"COM2"_s, 1, 1);
    PortPage& p = f.openPort(u"COM1"_s);
    p.editCurrentText(u"cbxComProtocol"_s, u"SMS"_s);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM2"_s);
    QCOMPARE(f.value(u"Link,ComPorts"_s), u"COM1"_s);
    QCOMPARE(f.port(u"COM1"_s).ComProtocol, quint8(3));
    // Back to SSP: the RTU list again, once.
    p.editCurrentText(u"cbxComProtocol"_s, u"SSP"_s);
    QVERIFY(p.SavePortPage());
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM2,COM1"_s);
    QCOMPARE(f.value(u"Link,ComPorts"_s), QString());
    // The last entry of f.savedLists holds the RTU list and the link list joined by a bar, here
    // with the link list empty.
    QCOMPARE(f.savedLists.last(), u"COM2,COM1|"_s);
}

// SMS on a Virtual port is refused with only the protocol combo marked, and no record is written
// under the RX port name. With SSP the port is saved as type 4, named by its RX port 5001 and
// listed for the RTU server.
void TestPortPage::smsOnVirtualIsRed() {
    PortFixture f({.ssp = true, .link = true});
    PortPage& p = f.openPort(PortPage::NewPortName(), u"Virtual"_s);
    p.editText(u"edtRXPort"_s, u"5001"_s);
    p.editCurrentText(u"cbxComProtocol"_s, u"SMS"_s);
    QVERIFY(!p.SavePortPage());
    QCOMPARE(p.invalidFields(), QStringList{u"cbxComProtocol"_s});
    QVERIFY(!f.portExists(u"5001"_s));
    p.editCurrentText(u"cbxComProtocol"_s, u"SSP"_s);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.port(u"5001"_s).PortType, quint8(4));
    QCOMPARE(f.port(u"5001"_s).RxPort, u"5001"_s);
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"5001"_s);
}

// The limits traced here: MaxParsers takes 0 to 65535, so 65536 fails, and retries of 70000 and
// rings of -1 fail too. Times are seconds saved as milliseconds in a signed 32-bit value, so
// 2147483.647 s gives 2147483647 ms and passes, while 2147484 s would need 2147484000 ms. The TX
// port has to be a whole number from 1 to 65535.
void TestPortPage::valuesThatDoNotFit_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("parsers at the top") << u"edtMaxParsers"_s << u"65535"_s << true;
    QTest::newRow("parsers past 16 bits") << u"edtMaxParsers"_s << u"65536"_s << false;
    QTest::newRow("parsers not a number") << u"edtMaxParsers"_s << u"x"_s << false;
    QTest::newRow("retries past 16 bits") << u"cbxProtocolRetries"_s << u"70000"_s << false;
    QTest::newRow("rings negative") << u"cbxRings"_s << u"-1"_s << false;
    QTest::newRow("time at the top") << u"edtRXTimeout"_s << u"2147483.647"_s << true;
    QTest::newRow("time past 32 bits") << u"edtRXTimeout"_s << u"2147484"_s << false;
    QTest::newRow("time negative") << u"edtTXTimeout"_s << u"-0.1"_s << false;
    QTest::newRow("time not a number") << u"edtConnectDelay"_s << u"soon"_s << false;
    QTest::newRow("tx port zero") << u"edtTXPort"_s << u"0"_s << false;
    QTest::newRow("tx port past 65535") << u"edtTXPort"_s << u"65536"_s << false;
    QTest::newRow("tx port text") << u"edtTXPort"_s << u"60a"_s << false;
    QTest::newRow("tx port at the top") << u"edtTXPort"_s << u"65535"_s << true;
}

// A Virtual port with RX port 5001 is used so that the edited field is the only problem. The
// record exists afterwards exactly when the save passed.
void TestPortPage::valuesThatDoNotFit() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    PortFixture f;
    PortPage& p = f.openPort(PortPage::NewPortName(), u"Virtual"_s);
    p.editText(u"edtRXPort"_s, u"5001"_s);
    // Controls named cbx are editable combos, so they take text through editCurrentText.
    if (control.startsWith(u"cbx"))
        p.editCurrentText(control, text);
    else
        p.editText(control, text);
    QCOMPARE(p.SavePortPage(), valid);
    QCOMPARE(p.invalidFields(), valid ? QStringList() : QStringList{control});
    QCOMPARE(f.portExists(u"5001"_s), valid);
}

// Each row picks a name already taken: a device in the RTU list, one in the link list, the mux's
// COM port, or another virtual port's RX port. COM3 is free, so that row saves.
void TestPortPage::nameChecks_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("redControl");
    QTest::newRow("serial port in the rtu list") << u"Direct"_s << u"COM1"_s << u"lbxCOMPort"_s;
    QTest::newRow("serial port in the link list") << u"Radio"_s << u"COM4"_s << u"lbxCOMPort"_s;
    QTest::newRow("the mux port's device") << u"Direct"_s << u"COM2"_s << u"lbxCOMPort"_s;
    QTest::newRow("rx port of another virtual port") << u"Virtual"_s << u"5001"_s << u"edtRXPort"_s;
    QTest::newRow("free device") << u"Direct"_s << u"COM3"_s << QString();
}

// The fixture holds COM1 for the RTU server, COM4 with protocol 3 for the link server, virtual
// port 5001 and an HDR mux on COM2.
void TestPortPage::nameChecks() {
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, redControl);
    PortFixture f({.ssp = true, .link = true, .mux = true});
    f.addPort(u"COM1"_s, 1, 1);
    f.addPort(u"COM4"_s, 1, 3);
    f.addPort(u"5001"_s, 4, 1);
    f.setMux(2, u"COM2"_s, 19200);
    PortPage& p = f.openPort(PortPage::NewPortName(), type);
    if (type == u"Virtual")
        p.editText(u"edtRXPort"_s, name);
    else
        p.selectRow(u"lbxCOMPort"_s, f.serialPorts.indexOf(name));
    // A clash shows "<name> already exists." and marks the device list or the RX port field. It
    // leaves the RTU list as it was read here, and no New COM record is written.
    const QString rtuBefore = f.value(u"RTUServer,ComPorts"_s);
    const bool saved = p.SavePortPage();
    QCOMPARE(saved, redControl.isEmpty());
    if (saved)
        return;
    QCOMPARE(f.errors(), name + u" already exists."_s);
    QCOMPARE(p.invalidFields(), QStringList{redControl});
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), rtuBefore);
    QVERIFY(!f.portExists(u"New COM"_s));
}

void TestPortPage::noSelection_data() {
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("type");
    QTest::newRow("new direct") << false << u"Direct"_s;
    QTest::newRow("new 100-bps mux") << false << u"100-BPS DDRGS"_s;
    QTest::newRow("stored radio") << true << u"Radio"_s;
}

void TestPortPage::noSelection() {
    QFETCH(bool, existing);
    QFETCH(QString, type);
    PortFixture f({.ssp = true, .mux = true});
    if (existing)
        f.addPort(u"COM1"_s, 2, 1);
    PortPage& p = existing ? f.openPort(u"COM1"_s) : f.openPort(PortPage::NewPortName(), type);
    // Row -1 clears the device selection. Whether the port is new, a new mux or already stored,
    // the save stops with Message 965 and marks the device list.
    p.selectRow(u"lbxCOMPort"_s, -1);
    QVERIFY(!p.SavePortPage());
    QCOMPARE(f.errors(), qv::Message(965));
    QCOMPARE(p.invalidFields(), QStringList{u"lbxCOMPort"_s});
    // Nothing was renamed to an empty name.
    if (existing) {
        QVERIFY(f.portExists(u"COM1"_s));
        QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM1"_s);
    }
}

// A Not Used port has no device selected and its list is disabled, yet the save passes without
// Message 965. It keeps the name COM4, its place in the RTU list and the edited init string.
void TestPortPage::notUsedPortKeepsItsName() {
    PortFixture f;
    f.addPort(u"COM4"_s, 0, 1);
    PortPage& p = f.openPort(u"COM4"_s);
    QCOMPARE(p.currentIndex(u"lbxCOMPort"_s), -1);
    QVERIFY(!p.isEnabled(u"lbxCOMPort"_s));
    p.editText(u"edtInitStr"_s, u"Z"_s);
    QVERIFY(p.SavePortPage());
    QVERIFY(f.errors().isEmpty());
    QCOMPARE(f.port(u"COM4"_s).InitString, u"Z"_s);
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM4"_s);
}

// Choosing row 1 renames COM1 to COM2 while also switching to MODBUS. With the rename refused, the
// save shows Message 918 and the stored COM1 keeps protocol 1, so the new values reach no record.
// The RTU list stays COM1 and no node is updated.
void TestPortPage::renameRefusedLeavesServerAsItWas() {
    PortFixture f;
    f.addPort(u"COM1"_s, 1, 1);
    PortPage& p = f.openPort(u"COM1"_s);
    p.selectRow(u"lbxCOMPort"_s, 1);
    p.editCurrentText(u"cbxComProtocol"_s, u"MODBUS"_s);
    f.store.refuseRename = true;
    QVERIFY(!p.SavePortPage());
    QCOMPARE(f.errors(), qv::Message(918));
    QVERIFY(f.portExists(u"COM1"_s));
    QVERIFY(!f.portExists(u"COM2"_s));
    QCOMPARE(f.port(u"COM1"_s).ComProtocol, quint8(1));
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM1"_s);
    QVERIFY(f.portNodes.isEmpty());
    // Once the server agrees, the same page saves.
    f.store.refuseRename = false;
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.port(u"COM2"_s).ComProtocol, quint8(2));
    QVERIFY(!f.portExists(u"COM1"_s));
}

// A save refused for a negative RX timeout leaves COM1 unrenamed.
void TestPortPage::invalidOrCopiedSaveRenamesNothing() {
    PortFixture f;
    f.addPort(u"COM1"_s, 1, 1);
    PortPage& p = f.openPort(u"COM1"_s);
    p.selectRow(u"lbxCOMPort"_s, 1);
    p.editText(u"edtRXTimeout"_s, u"-5"_s);
    QVERIFY(!p.SavePortPage());
    QVERIFY(f.portExists(u"COM1"_s));
    QVERIFY(!f.portExists(u"COM2"_s));
    p.editText(u"edtRXTimeout"_s, u"5"_s);
    // A copy save fills f.portCopy with 5 s as 5000 ms under the loaded name COM1, even though
    // COM2 is selected. It writes nothing, so COM1 keeps its 10000 ms.
    QVERIFY(p.SavePortPage(true));
    QVERIFY(f.portCopy.present);
    QCOMPARE(f.portCopy.com.RxTimeout, 5000);
    QCOMPARE(f.portCopy.com.PortName, u"COM1"_s);
    QVERIFY(f.portExists(u"COM1"_s));
    QVERIFY(!f.portExists(u"COM2"_s));
    QCOMPARE(f.port(u"COM1"_s).RxTimeout, 10000);
}

// Renaming COM1 to COM3 carries the new name into RTUServer,ComPorts, into station WEIR's
// ComPortList, into the node update's old and new names and into the page's loadedName.
void TestPortPage::renameReachesStationsAndLists() {
    PortFixture f;
    f.addPort(u"COM1"_s, 1, 1);
    qv::TStationSetup st = qv::DefaultStation(u"WEIR"_s);
    st.ComPortList = u"COM1"_s;
    PortFixture::check(qv::WriteStationSetup(f.store, st));
    PortPage& p = f.openPort(u"COM1"_s);
    p.selectRow(u"lbxCOMPort"_s, 2);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM3"_s);
    QCOMPARE(f.value(u"Station:WEIR,ComPortList"_s), u"COM3"_s);
    QVERIFY(!f.portExists(u"COM1"_s));
    QCOMPARE(f.port(u"COM3"_s).PortName, u"COM3"_s);
    QCOMPARE(f.portNodes.last().oldName, u"COM1"_s);
    QCOMPARE(f.portNodes.last().name, u"COM3"_s);
    QCOMPARE(p.loadedName(), u"COM3"_s);
}

// The page saves against the lists as they are stored at save time. COM1 is dropped from the RTU
// list while COM4, added meanwhile, stays, and COM3 goes after COM2 in the link list.
void TestPortPage::otherDesktopsListChangesSurvive() {
    PortFixture f({.ssp = true, .link = true});
    f.addPort(u"COM1"_s, 1, 1);
    PortPage& p = f.openPort(u"COM1"_s);
    // Meanwhile another desktop adds ports to both lists.
    f.addPort(u"COM4"_s, 1, 1);
    f.addPort(u"COM2"_s, 1, 3);
    p.selectRow(u"lbxCOMPort"_s, 2); // renamed to COM3
    p.editCurrentText(u"cbxComProtocol"_s, u"SMS"_s);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"COM4"_s);
    QCOMPARE(f.value(u"Link,ComPorts"_s), u"COM2,COM3"_s);
    QVERIFY(!f.portExists(u"COM1"_s));
}

// The mux save rewrites only its own keys, so the RawPath written meanwhile survives. The COM port
// changes to COM4 (row 3) and the node update is flagged as a mux.
void TestPortPage::muxSaveWritesOnlyItsKeys() {
    PortFixture f({.ssp = false, .mux = true});
    f.setMux(1, u"COM2"_s, 9600);
    PortPage& p = f.openPort(u"COM2"_s);
    // The Mux page saved meanwhile.
    PortFixture::check(f.store.SetValue(u"MUX,RawPath"_s, u"/data/raw/"_s));
    p.selectRow(u"lbxCOMPort"_s, 3);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.mux().ComPort, u"COM4"_s);
    QCOMPARE(f.mux().RawPath, u"/data/raw/"_s);
    QCOMPARE(f.portNodes.last().name, u"COM4"_s);
    QVERIFY(f.portNodes.last().mux);
}

// btnComTypeClick asks the type dialog, scripted through f.typeAnswers, and f.typeAsked records
// the current type it was given. It returns true when a type is chosen and false on cancel. The
// choice changes only the page and enables the matching group. For a never saved port no New COM
// record exists, so its Type reads "ERROR".
void TestPortPage::typeButtonIsAPageEdit() {
    PortFixture f;
    // A never saved port: the dialog's answer stays on the page.
    {
        PortPage& p = f.openPort(PortPage::NewPortName(), u"Direct"_s);
        f.typeAnswers = {u"Radio"_s};
        QVERIFY(p.btnComTypeClick());
        QCOMPARE(f.typeAsked, QStringList{u"Direct"_s});
        QCOMPARE(p.typeText(), u"Radio"_s);
        QVERIFY(p.modified());
        QVERIFY(p.isEnabled(u"gbxLOSRadio"_s));
        QCOMPARE(f.value(u"New COM,Type"_s), u"ERROR"_s);
    }
    // A stored Direct port turned Virtual and not saved stays as it was.
    f.addPort(u"COM3"_s, 1, 1);
    PortPage& p = f.openPort(u"COM3"_s);
    f.typeAnswers = {u"Virtual"_s};
    QVERIFY(p.btnComTypeClick());
    QVERIFY(p.isEnabled(u"gbxVirtual"_s));
    // Turning the port Virtual clears the device selection, and the stored record stays DIRECT
    // until the page is saved.
    QCOMPARE(p.currentIndex(u"lbxCOMPort"_s), -1);
    QCOMPARE(f.value(u"COM3,Type"_s), u"DIRECT"_s);
    // Cancel changes nothing.
    QVERIFY(!p.btnComTypeClick());
    QCOMPARE(p.typeText(), u"Virtual"_s);
    // Saved, the virtual port is named by its receive IP port.
    p.editText(u"edtRXPort"_s, u"5003"_s);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.port(u"5003"_s).PortType, quint8(4));
    QVERIFY(!f.portExists(u"COM3"_s));
    QCOMPARE(f.value(u"RTUServer,ComPorts"_s), u"5003"_s);
    // The saved Virtual port's node update carries icon index 4.
    QCOMPARE(f.portNodes.last().iconIndex, 4);
}

// Copying from radio COM1 puts 12.5 s only into the copy. Pasting onto modem COM2 is refused with
// Message 922, and the page keeps 10.0. Pasting onto radio COM3 takes 12.5 s but keeps COM3 as the
// device, so the save writes 12500 ms to COM3 and renames nothing.
void TestPortPage::pasteNeedsTheSameType() {
    PortFixture f;
    f.addPort(u"COM1"_s, 2, 1);
    f.addPort(u"COM2"_s, 3, 1);
    f.addPort(u"COM3"_s, 2, 1);
    {
        PortPage& p = f.openPort(u"COM1"_s);
        p.editText(u"edtRXTimeout"_s, u"12.5"_s);
        QVERIFY(p.SavePortPage(true));
        QCOMPARE(f.port(u"COM1"_s).RxTimeout, 10000); // only copied
    }
    PortPage& modem = f.openPort(u"COM2"_s);
    modem.LoadPortPage(u"COM2"_s, true);
    QCOMPARE(f.errors(), qv::Message(922));
    QCOMPARE(modem.text(u"edtRXTimeout"_s), u"10.0"_s);
    PortPage& radio = f.openPort(u"COM3"_s);
    radio.LoadPortPage(u"COM3"_s, true);
    QCOMPARE(radio.text(u"edtRXTimeout"_s), u"12.5"_s);
    QCOMPARE(radio.currentText(u"lbxCOMPort"_s), u"COM3"_s);
    QVERIFY(radio.SavePortPage());
    QCOMPARE(f.port(u"COM3"_s).RxTimeout, 12500);
    QVERIFY(f.portExists(u"COM1"_s));
}

// A DSR DRGS port has no device list. An IP port of 70000 is refused, marks edtMuxIPPort and
// leaves f.demodChanged set. The valid save shows DemodNotice and clears the flag, stores mux type
// 3, and names the node by its IP port with icon 6.
void TestPortPage::nodeAndDemodNotice() {
    PortFixture f({.ssp = false, .mux = true});
    f.demodChanged = true;
    PortPage& p = f.openPort(PortPage::NewPortName(), u"DSR DRGS"_s);
    QVERIFY(!p.isEnabled(u"lbxCOMPort"_s));
    p.editText(u"edtMuxIPPort"_s, u"70000"_s);
    QVERIFY(!p.SavePortPage());
    QCOMPARE(p.invalidFields(), QStringList{u"edtMuxIPPort"_s});
    QVERIFY(f.demodChanged);
    p.editText(u"edtMuxIPPort"_s, u"5016"_s);
    QVERIFY(p.SavePortPage());
    QCOMPARE(f.notices(), PortPage::DemodNotice());
    QVERIFY(!f.demodChanged);
    QCOMPARE(f.mux().IpPort, u"5016"_s);
    QCOMPARE(int(f.mux().DdrgsType), 3);
    const qv::PortNodeUpdate u = f.portNodes.last();
    QCOMPARE(u.oldName, u"New COM"_s);
    QCOMPARE(u.name, u"5016"_s);
    QCOMPARE(u.itemType, u"DSR DRGS"_s);
    QCOMPARE(u.iconIndex, 6);
    // These checks read IconIndex directly for three other type names.
    QCOMPARE(PortPage::IconIndex(u"HDR DDRGS"_s), 5);
    QCOMPARE(PortPage::IconIndex(u"SMS Modem"_s), 7);
    QCOMPARE(PortPage::IconIndex(u"Not Used"_s), 0);
}

// A new port is offered all eight types and an existing one only its own family, with the caption
// changing to match. The preselected row is the current type's position, matched without regard to
// case, so "hdr ddrgs" selects row 5, and no current type selects row 0.
void TestPortPage::newComDialog_data() {
    QTest::addColumn<bool>("newPort");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("preselected");
    const QStringList all = qv::NewComForm::AllTypes();
    const QStringList serial = qv::NewComForm::SerialTypes();
    const QStringList mux = qv::NewComForm::MuxTypes();
    QTest::newRow("new, nothing chosen") << true << QString() << u"Create new COM Port"_s << all << 0;
    QTest::newRow("new, chosen before") << true << u"hdr ddrgs"_s << u"Create new COM Port"_s << all << 5;
    QTest::newRow("serial family") << false << u"Modem"_s << u"Change COM Port Type"_s << serial << 2;
    QTest::newRow("mux family") << false << u"DSR DRGS"_s << u"Change COM Port Type"_s << mux << 2;
    QCOMPARE(all.size(), 8);
}

void TestPortPage::newComDialog() {
    QFETCH(bool, newPort);
    QFETCH(QString, current);
    QFETCH(QString, caption);
    QFETCH(QStringList, items);
    QFETCH(int, preselected);
    const qv::NewComForm form(newPort, current);
    QCOMPARE(form.caption(), caption);
    QCOMPARE(form.items(), items);
    QCOMPARE(form.preselected(), preselected);
}

// Check returns an empty string when the setup can run the type, and otherwise Message(error,
// {type}). Direct passes with SSP, SMS Modem with the link server alone, and DSR DRGS with the
// mux. Direct with only the mux gives 959, and HDR DDRGS with only SSP gives 960.
void TestPortPage::newComCheck_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("ssp");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("mux");
    QTest::addColumn<int>("error");
    QTest::newRow("direct, ssp") << u"Direct"_s << true << false << false << 0;
    QTest::newRow("sms modem, link only") << u"SMS Modem"_s << false << true << false << 0;
    QTest::newRow("direct, satellite only") << u"Direct"_s << false << false << true << 959;
    QTest::newRow("hdr, conventional only") << u"HDR DDRGS"_s << true << false << false << 960;
    QTest::newRow("dsr, mux") << u"DSR DRGS"_s << false << false << true << 0;
}

// Only the three feature flags of a default general setup are set, so Check decides from them
// alone.
void TestPortPage::newComCheck() {
    QFETCH(QString, type);
    QFETCH(bool, ssp);
    QFETCH(bool, link);
    QFETCH(bool, mux);
    QFETCH(int, error);
    qv::TGeneralSetup g;
    g.UseSsp = ssp;
    g.UseLinkServer = link;
    g.UseMux = mux;
    QCOMPARE(qv::NewComForm::Check(type, g), error ? qv::Message(error, {type}) : QString());
}

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, so the dialog model is tested
// without showing anything.
QTEST_GUILESS_MAIN(TestPortPage)
#include "tst_portpage.moc"
