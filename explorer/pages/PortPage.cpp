/*
 * Loads, edits and saves one COM port or the Mux port. LoadPortPage reads the port's record, or
 * defaults for a new port, and treats a name that is in neither the RTU server's nor the link
 * server's port list as the Mux port. applyRules then enables the field groups by port or Mux type
 * and by protocol. SavePortPage picks the name from the control the type calls for and checks it
 * against the other ports and the Mux port. It then hands off to savePort or saveMux, and on
 * success to updateNode, whose refreshNode callback reaches RefreshPortNode. The m_loading flag
 * keeps SetupChanged quiet while load fills the fields, and m_pctx.copy carries a copied record
 * between a copy save and a paste load.
 */
#include "explorer/pages/PortPage.h"

#include "explorer/ExplorerTree.h"
#include "explorer/NewComForm.h"
#include "explorer/PageText.h"
#include "explorer/ValidatedEdit.h"
#include "setup/IndexTables.h"
#include "setup/Params.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <cmath>

namespace qv {

namespace {

// Each constant is the name under which buildFields registers a control, and every getter, setter
// and markInvalid call finds the control by that name.
#define QV_FIELD(id, text) const QString id = QStringLiteral(text)
QV_FIELD(kType, "lblCOMType");
QV_FIELD(kBtnType, "btnComType");
QV_FIELD(kPorts, "lbxCOMPort");
QV_FIELD(kBaud, "lbxBaud");
QV_FIELD(kMaxParsers, "edtMaxParsers");
QV_FIELD(kNoWait, "chkNoWait");
// Protocol group.
QV_FIELD(kGbxProtocol, "gbxProtocol");
QV_FIELD(kProtocol, "cbxComProtocol");
QV_FIELD(kMode, "cbxMBTransmissionMode");
QV_FIELD(kParity, "cbxMBParity");
QV_FIELD(kProtocolRetries, "cbxProtocolRetries");
QV_FIELD(kRxTimeout, "edtRXTimeout");
QV_FIELD(kTxTimeout, "edtTXTimeout");
QV_FIELD(kReplyDelay, "edtReplyDelay");
QV_FIELD(kCharTimeout, "edtCharTimeout");
QV_FIELD(kMsgDelay, "edtMsgDelay");
QV_FIELD(kSetClockAck, "chkSetClockAck");
// Modem group.
QV_FIELD(kGbxModem, "gbxModem");
QV_FIELD(kDialRetries, "cbxDialRetries");
QV_FIELD(kRings, "cbxRings");
QV_FIELD(kTimeout, "edtTimeout");
QV_FIELD(kTouchtone, "chkTouchtone");
QV_FIELD(kConnectTimeout, "edtConnectTimeout");
QV_FIELD(kBusyTimeout, "edtBusyTimeout");
QV_FIELD(kHangUp, "edtHangUp");
QV_FIELD(kInitStr, "edtInitStr");
QV_FIELD(kHangupStr, "edtHangupStr");
QV_FIELD(kUseSimPin, "chkSIMPin");
QV_FIELD(kSimPin, "edtSIMPin");
// LOS radio group.
QV_FIELD(kGbxRadio, "gbxLOSRadio");
QV_FIELD(kCarrier, "edtCarrier");
QV_FIELD(kCarrierOff, "edtCarrierOff");
QV_FIELD(kAutoTimeout, "edtAutoTimeout");
QV_FIELD(kConnectDelay, "edtConnectDelay");
// Virtual group.
QV_FIELD(kGbxVirtual, "gbxVirtual");
QV_FIELD(kTxPort, "edtTXPort");
QV_FIELD(kRxPort, "edtRXPort");
QV_FIELD(kIpProtocol, "cbxIPProtocol");
// Advanced group.
QV_FIELD(kGbxAdvanced, "gbxAdvanced");
QV_FIELD(kSwHandshake, "chkSWHandshake");
QV_FIELD(kHwHandshake, "chkHWHandshake");
QV_FIELD(kAutoBaud, "chkAutoBaud");
QV_FIELD(kControlLine, "cbxControlLine");
// DSR DRGS group.
QV_FIELD(kGbxDsr, "gbxDSRDRGS");
QV_FIELD(kMuxIpPort, "edtMuxIPPort");
#undef QV_FIELD

// Server key paths of the two comma lists of port names. Load treats a name in neither list as the
// Mux port, and savePort keeps each plain port in exactly one of them.
const QString kRtuPorts = QStringLiteral("RTUServer,ComPorts");
const QString kLinkPorts = QStringLiteral("Link,ComPorts");

// Port type numbers as portType returns them and savePort stores them in PortType. Types 1 and 2
// have no constant and are handled by number in applyTypeRule.
constexpr int kNotUsed = 0;
constexpr int kModem = 3;
constexpr int kVirtual = 4;
constexpr int kSmsModem = 5;
// Mux type numbers as muxType returns them and saveMux stores them in DdrgsType. 0 means no Mux
// type.
constexpr int kMux100 = 1;
constexpr int kMuxHdr = 2;
constexpr int kMuxDsr = 3;

// Protocols stored 1 to 5; the link server's are 3 to 5.
bool LinkProtocol(int stored) { return stored >= 3 && stored <= 5; }

// True when any item of the comma list matches by KeyEquals. serverList gives an empty string when
// a read fails, and callers pass that through as the list.
bool InList(const QString& list, const QString& name) {
    for (const QString& item : SplitCommaList(list))
        if (KeyEquals(item, name))
            return true;
    return false;
}

// Builds the list text by running FormatText's %P step once per item, in the items' order.
QString JoinList(const QStringList& items) {
    QString text;
    for (const QString& s : items)
        FormatText(text, "%P", {s});
    return text;
}

// The list with `name` once at its end (when `in`) or without it.
QString ListWith(const QString& list, const QString& name, bool in) {
    // Empty and NONE entries are dropped. An entry already present keeps its place and stored
    // spelling; only an absent name is appended. For "COM1,NONE,COM2", adding COM3 gives COM1,COM3
    // plus COM2 in between, in list order, and removing COM2 gives COM1.
    QStringList items;
    bool present = false;
    for (const QString& item : SplitCommaList(list)) {
        if (item.isEmpty() || KeyEquals(item, "NONE"))
            continue;
        // Only the first match is kept, and only when `in` is set, so a name that appears twice
        // ends up once.
        if (KeyEquals(item, name)) {
            if (in && !present)
                items.append(item);
            present = true;
            continue;
        }
        items.append(item);
    }
    if (in && !present)
        items.append(name);
    return JoinList(items);
}

// An index outside the table gives an empty string, so an unknown stored type shows no type text.
QString TableName(const IndexTable& table, int index) {
    return index >= 0 && size_t(index) < table.names.size() ? QString::fromLatin1(table.names[size_t(index)])
                                                            : QString();
}

// Milliseconds become seconds before formatting; 2500 ms passes 2.5 to FloatFieldText.
QString SecondsText(qint32 ms) { return FloatFieldText(float(ms / 1000.0), 1); }

// The times of the page: edit and record field.
struct TimeField {
    // Binds to one of the field constants above, which are defined earlier in this file; only the
    // reference is stored.
    const QString& edit;
    qint32 TComSetup::*field;
};

const TimeField kTimes[] = {
    {kReplyDelay, &TComSetup::ReplyDelay},       {kCarrier, &TComSetup::CarrierTime},
    {kCarrierOff, &TComSetup::CarrierOffTime},   {kHangUp, &TComSetup::HangupTime},
    {kTimeout, &TComSetup::Timeout},             {kRxTimeout, &TComSetup::RxTimeout},
    {kTxTimeout, &TComSetup::TxTimeout},         {kCharTimeout, &TComSetup::CharTimeout},
    {kMsgDelay, &TComSetup::MsgDelay},           {kConnectTimeout, &TComSetup::ConnectTimeout},
    {kBusyTimeout, &TComSetup::BusyTimeout},     {kAutoTimeout, &TComSetup::AutoTimeout},
    {kConnectDelay, &TComSetup::ConnectDelay},
};

// Inclusive of upTo, so Counts(10) gives the 11 items "0" to "10".
QStringList Counts(int upTo) {
    QStringList out;
    for (int i = 0; i <= upTo; ++i)
        out.append(QString::number(i));
    return out;
}

} // namespace

// Takes the first six items, one for each of the type numbers 0 to kSmsModem that applyTypeRule
// switches on.
QStringList PortPage::TypeNames() {
    return IndexTableItems(kPortTypeTable, 0).mid(0, 6);
}

// setBaud and fillMux find a rate by its text here. A rate not in this list gives index -1, which
// means no selection.
QStringList PortPage::BaudRates() {
    return {QStringLiteral("300"),   QStringLiteral("600"),   QStringLiteral("1200"),
            QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
            QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

// savePort stores the selected index plus one, so the item order fixes the stored protocol numbers
// that LinkProtocol and savePort's check for protocol 3 rely on.
QStringList PortPage::ProtocolItems() { return IndexTableItems(kPortProtocolTable, 1); }

QString PortPage::DemodNotice() {
    return QStringLiteral("Demod changes have been made.  Use Terminal window or  \r\nSend Demod Settings "
                          "window to make changes in DDRGS.");
}

// DDRGS is tested before DRGS because "DDRGS" contains "DRGS". Without that order a DDRGS type
// would take the DRGS icon.
int PortPage::IconIndex(const QString& typeText) {
    QString shown = typeText;
    if (typeText.contains(QStringLiteral("DDRGS"), Qt::CaseInsensitive))
        shown = QStringLiteral("DDRGS");
    else if (typeText.contains(QStringLiteral("DRGS"), Qt::CaseInsensitive))
        shown = QStringLiteral("DRGS");
    else if (KeyEquals(typeText, "Not Used"))
        shown = QStringLiteral("None");
    // Both sides are upper-cased before the lookup. A lookup result of 1 or less gives icon 0
    // through std::max.
    return std::max(0, ListIndex(shown.toUpper(), QString::fromLatin1(lookup::kPortTypesShown).toUpper()) - 1);
}

// Fields are built before anything else, since every later call addresses a field by name. m_rec
// starts as a default port with an empty name.
PortPage::PortPage(PageContext ctx, PortPageContext pctx, QObject* parent)
    : PageModel(std::move(ctx), parent), m_pctx(std::move(pctx)) {
    buildFields();
    m_rec = DefaultComPort(QString());
}

PortPage::~PortPage() = default;

void PortPage::buildFields() {
    // The lambdas capture by reference only to reach addField on this page during construction.
    auto edit = [&](const QString& n, const QString& g) { addField(n, FieldKind::Edit, g); };
    auto check = [&](const QString& n, const QString& g) { addField(n, FieldKind::Check, g); };
    auto combo = [&](const QString& n, const QStringList& items, const QString& g, bool editable = false) {
        PageField& f = addField(n, FieldKind::Combo, g);
        f.items = items;
        f.editableCombo = editable;
    };
    // The groups are registered first, so that each field added below names a group that already
    // exists.
    for (const QString& g : {kGbxProtocol, kGbxModem, kGbxRadio, kGbxVirtual, kGbxAdvanced, kGbxDsr})
        addField(g, FieldKind::Group);

    addField(kType, FieldKind::Label);
    addField(kBtnType, FieldKind::Button);
    // The port list gets no items here; selectPortName fills it on each load.
    addField(kPorts, FieldKind::List);
    addField(kBaud, FieldKind::List).items = BaudRates();
    edit(kMaxParsers, QString());
    check(kNoWait, QString());

    combo(kProtocol, ProtocolItems(), kGbxProtocol);
    combo(kMode, IndexTableItems(kMbTransmissionModeTable, 1), kGbxProtocol);
    combo(kParity, IndexTableItems(kParityTable, 1), kGbxProtocol);
    // An editable combo, so the operator can type a count above 10. readCount accepts up to 65535.
    combo(kProtocolRetries, Counts(10), kGbxProtocol, true);
    edit(kRxTimeout, kGbxProtocol);
    edit(kTxTimeout, kGbxProtocol);
    edit(kReplyDelay, kGbxProtocol);
    edit(kCharTimeout, kGbxProtocol);
    edit(kMsgDelay, kGbxProtocol);
    check(kSetClockAck, kGbxProtocol);

    combo(kDialRetries, Counts(10), kGbxModem, true);
    combo(kRings, Counts(10), kGbxModem, true);
    edit(kTimeout, kGbxModem);
    check(kTouchtone, kGbxModem);
    edit(kConnectTimeout, kGbxModem);
    edit(kBusyTimeout, kGbxModem);
    edit(kHangUp, kGbxModem);
    edit(kInitStr, kGbxModem);
    edit(kHangupStr, kGbxModem);
    check(kUseSimPin, kGbxModem);
    edit(kSimPin, kGbxModem);

    edit(kCarrier, kGbxRadio);
    edit(kCarrierOff, kGbxRadio);
    edit(kAutoTimeout, kGbxRadio);
    edit(kConnectDelay, kGbxRadio);

    edit(kTxPort, kGbxVirtual);
    edit(kRxPort, kGbxVirtual);
    combo(kIpProtocol, {QStringLiteral("UDP"), QStringLiteral("TCP")}, kGbxVirtual);

    check(kSwHandshake, kGbxAdvanced);
    check(kHwHandshake, kGbxAdvanced);
    check(kAutoBaud, kGbxAdvanced);
    combo(kControlLine,
          {QStringLiteral("Default"), QStringLiteral("None"), QStringLiteral("CTS"), QStringLiteral("DSR"),
           QStringLiteral("CD")},
          kGbxAdvanced);

    edit(kMuxIpPort, kGbxDsr);
}

// ---- Helpers ----

QString PortPage::typeText() const { return text(kType); }

// "Not Used" maps to 0. Any other text is looked up upper-cased in kPortTypes, and a result of 0
// or less gives -1, which no case of applyTypeRule handles.
int PortPage::portType() const {
    const QString t = typeText().trimmed();
    if (KeyEquals(t, "Not Used"))
        return kNotUsed;
    return ListIndex(t.toUpper(), QString::fromLatin1(lookup::kPortTypes)) > 0
               ? ListIndex(t.toUpper(), QString::fromLatin1(lookup::kPortTypes))
               : -1;
}

// Unknown or empty Mux type text gives 0, the same value as no Mux type.
int PortPage::muxType() const {
    const int i = ListIndex(typeText().trimmed().toUpper(), QString::fromLatin1(lookup::kDdrgsTypes));
    return i > 0 ? i : 0;
}

bool PortPage::isNewPort() const { return KeyEquals(m_loadedName, NewPortName()); }

// A missing server, a failed read and the literal text ERROR all give an empty string, so callers
// see an empty list in each case.
QString PortPage::serverList(const QString& keyPath) const {
    if (!m_ctx.server)
        return {};
    const Result<QString> v = m_ctx.server->GetValue(keyPath);
    if (!v.ok() || *v == QLatin1String("ERROR"))
        return {};
    return *v;
}

void PortPage::selectPortName(const QString& name) {
    // Starts from the explorer's current serial ports. The name is appended only when it is
    // missing from them and is neither empty nor NONE.
    QStringList ports = m_pctx.serialPorts;
    // A port whose device is not present now keeps its name on the page.
    if (!name.isEmpty() && !KeyEquals(name, "NONE") && IndexOfName(ports, name) < 0)
        ports.append(name);
    // An empty name leaves the list with no selection. savePort then refuses a plain port until
    // the operator picks a device.
    setItems(kPorts, ports, name.isEmpty() ? -1 : IndexOfName(ports, name));
}

void PortPage::setBaud(qint32 baud) {
    // A rate not in BaudRates gives index -1. savePort then keeps the record's stored rate.
    setIndex(kBaud, IndexOfName(BaudRates(), QString::number(baud)));
}

// ---- Load ----

void PortPage::LoadPortPage(const QString& name, bool paste) {
    // A new port is recognised by the placeholder name from NewPortName, not by any record on the
    // server.
    const bool isNew = KeyEquals(name, NewPortName());
    // Both lists are read before the type is decided, because membership is what marks a port as
    // plain.
    const QString rtu = serverList(kRtuPorts);
    const QString link = serverList(kLinkPorts);
    TComSetup rec;
    // Without a server, an existing port is filled with defaults under its own name.
    if (!isNew && m_ctx.server)
        ReadComSetup(*m_ctx.server, rec, name);
    else
        DefaultComPort(rec, name);
    // The Mux setup is read on every load, so that a Mux page can fill from it.
    TMuxSetup mux;
    if (m_ctx.server)
        ReadMuxSetup(*m_ctx.server, mux, QString(), m_pctx.homeDir);
    else
        DefaultMux(mux, QString(), m_pctx.homeDir);
    // A new port's kind comes from the type chosen on the new-port form. For an existing port,
    // with rtu "COM1,COM2" and link "COM5", the name COM7 counts as the Mux port.
    const bool isMux = isNew ? NewComForm::IsMuxType(m_pctx.newType) : !(InList(rtu, name) || InList(link, name));
    QString type;
    if (isNew)
        type = m_pctx.newType;
    else if (isMux)
        type = TableName(kDdrgsTypeTable, mux.DdrgsType);
    else
        type = TableName(kPortTypeTable, rec.PortType);

    // A paste onto a different kind or type shows the error and returns before any state changes,
    // so the page keeps what it showed.
    if (paste && m_pctx.copy && m_pctx.copy->present) {
        // Only a port of the same type takes the copied parameters.
        if (m_pctx.copy->mux != isMux || !KeyEquals(m_pctx.copy->typeText, type)) {
            showError(Message(922));
            return;
        }
        if (isMux) {
            mux = m_pctx.copy->muxSetup;
        } else {
            rec = m_pctx.copy->com;
            // The copied parameters take this port's name, so the save writes them under the
            // target port.
            rec.PortName = name;
        }
    }

    // Set before any field is filled, so that SetupChanged ignores the fill.
    m_loading = true;
    m_loadedName = name;
    m_mux = isMux;
    m_rec = rec;
    m_muxRec = mux;
    resetMarks();
    // On a paste the shown type text stays unless it is empty. The check above has already matched
    // it against the copy.
    if (!paste || typeText().isEmpty())
        setText(kType, type);
    // Filled for Mux pages too, so the protocol and modem fields hold values when a Mux page with
    // no type enables them.
    fillPort(rec);
    if (isMux) {
        fillMux(mux, type, isNew);
    } else {
        // A paste leaves the selected device as it was; only a normal load selects the stored
        // name.
        if (!paste)
            selectPortName(isNew ? QString() : name);
        setBaud(isNew ? 9600 : rec.BaudRate);
        // Done after fillPort, so it overrides the defaults' handshake flags for a new modem or
        // SMS modem port.
        if (isNew && (portType() == kModem || portType() == kSmsModem)) {
            // A new modem port: hardware handshake, no software handshake.
            setChecked(kSwHandshake, false);
            setChecked(kHwHandshake, true);
        }
    }
    setCaption(PageCaption(PageKind::ComPort, QString(), name));
    // The rules run after m_loading is cleared, and setModified(false) comes last so that changes
    // made by the rules do not count as edits.
    m_loading = false;
    applyRules();
    setModified(false);
}

void PortPage::fillPort(const TComSetup& r) {
    setCurrentText(kProtocol, TableName(kPortProtocolTable, r.ComProtocol));
    // Stored values are one-based, so the index is one less. A stored 0 gives -1, which means no
    // selection.
    setIndex(kMode, int(r.MbTransmissionMode) - 1);
    setIndex(kParity, int(r.MbParity) - 1);
    setCurrentText(kDialRetries, QString::number(r.DialRetries));
    setCurrentText(kProtocolRetries, QString::number(r.ProtocolRetries));
    setCurrentText(kRings, QString::number(r.Rings));
    for (const TimeField& t : kTimes)
        setText(t.edit, SecondsText(r.*t.field));
    // A busy timeout below 1 ms is shown as 60 seconds, and a later save stores 60000.
    if (r.BusyTimeout < 1)
        setText(kBusyTimeout, SecondsText(60000));
    setChecked(kSetClockAck, r.SetClockAck);
    setChecked(kTouchtone, r.TouchTone);
    setChecked(kSwHandshake, r.SwHandshake);
    setChecked(kHwHandshake, r.HwHandshake);
    setChecked(kNoWait, r.NoWait);
    setChecked(kAutoBaud, r.AutoBaud);
    setChecked(kUseSimPin, r.UseSimPin);
    setText(kInitStr, r.InitString);
    setText(kHangupStr, r.HangupString);
    setText(kSimPin, r.SimPin);
    setText(kTxPort, r.TxPort);
    setText(kRxPort, r.RxPort);
    setCurrentText(kIpProtocol, r.IpProtocol);
    setCurrentText(kControlLine, r.ControlLine);
    setText(kMaxParsers, QString::number(r.MaxParsers));
}

void PortPage::fillMux(const TMuxSetup& mux, const QString& type, bool isNew) {
    if (isNew) {
        // These defaults match the rates saveMux requires: 19200 for kMuxHdr and 9600 for kMux100.
        setBaud(KeyEquals(type, "HDR DDRGS") ? 19200 : 9600);
        selectPortName(QString());
    } else {
        const int baud = IndexOfName(BaudRates(), QString::number(mux.BaudRate));
        // A stored rate not in BaudRates falls back to 9600 rather than to no selection.
        setIndex(kBaud, baud >= 0 ? baud : IndexOfName(BaudRates(), QStringLiteral("9600")));
        // A DSR DRGS has no serial device; saveMux names it by its IP port.
        selectPortName(mux.DdrgsType == kMuxDsr ? QString() : mux.ComPort);
    }
    setText(kMuxIpPort, mux.IpPort);
}

// ---- Rules ----

void PortPage::SetupChanged(const QString& name) {
    // Changes made while load fills the page are neither passed on to PageModel nor marked.
    if (m_loading)
        return;
    PageModel::SetupChanged(name);
}

void PortPage::applyRules() {
    if (m_mux)
        applyMuxTypeRule();
    else
        applyTypeRule();
}

void PortPage::applyTypeRule() {
    // The DSR group belongs only to the Mux port.
    setEnabled(kGbxDsr, false);
    const int type = portType();
    auto groups = [&](bool protocol, bool modem, bool radio, bool virt, bool advanced) {
        setEnabled(kGbxProtocol, protocol);
        setEnabled(kGbxModem, modem);
        setEnabled(kGbxRadio, radio);
        setEnabled(kGbxVirtual, virt);
        setEnabled(kGbxAdvanced, advanced);
    };
    // A non-serial type clears the port selection, so no stale device name remains to be saved.
    auto lists = [&](bool serial, bool button) {
        setEnabled(kBaud, serial, true);
        if (!serial)
            setIndex(kPorts, -1);
        setEnabled(kPorts, serial, true);
        setEnabled(kBtnType, button);
    };
    // These are re-enabled on each pass because the SMS modem case disables them, and a type
    // change must undo that.
    for (const QString& n : {kDialRetries, kRings, kTimeout, kTouchtone})
        setEnabled(n, true);
    setEnabled(kParity, true);
    // Max parsers and no-wait are editable only for a virtual port.
    setEnabled(kMaxParsers, type == kVirtual, true);
    setEnabled(kNoWait, type == kVirtual, true);
    switch (type) {
    case kNotUsed:
        lists(false, false);
        groups(false, false, false, false, false);
        break;
    case 1:
        lists(true, true);
        groups(true, false, false, false, true);
        break;
    case 2:
        lists(true, true);
        groups(true, false, true, false, true);
        break;
    case kModem:
        lists(true, true);
        groups(true, true, false, false, true);
        break;
    case kVirtual:
        lists(false, true);
        groups(true, false, false, true, false);
        break;
    case kSmsModem:
        lists(true, true);
        groups(true, true, false, false, true);
        // The protocol is forced to SMS before applyProtocolRule runs, so the SMS branch there
        // disables the protocol fields.
        setCurrentText(kProtocol, QStringLiteral("SMS"));
        for (const QString& n : {kDialRetries, kRings, kTimeout, kTouchtone})
            setEnabled(n, false, true);
        break;
    default:
        break;
    }
    applyProtocolRule();
    // Runs after applyProtocolRule, so for these types parity stays disabled even when MODBUS
    // would enable it.
    if (type == kNotUsed || type == kModem || type == kSmsModem)
        setEnabled(kParity, false, true);
}

// Type 0 leaves every group enabled. kMuxDsr enables only the DSR group and disables baud and
// port. Types 1 and 2 keep baud and port and disable all the groups. For example, kMuxHdr enables
// baud and port but not the DSR group.
void PortPage::applyMuxTypeRule() {
    const int type = muxType();
    const bool dsr = type == kMuxDsr;
    const bool none = type == 0;
    setEnabled(kBaud, !dsr && !none, true);
    if (dsr || none)
        setIndex(kPorts, -1);
    setEnabled(kPorts, !dsr, true);
    for (const QString& g : {kGbxModem, kGbxRadio, kGbxVirtual, kGbxProtocol, kGbxAdvanced})
        setEnabled(g, none);
    setEnabled(kGbxDsr, dsr || none);
    setEnabled(kParity, none, true);
    setEnabled(kBtnType, none);
    setEnabled(kMaxParsers, none, true);
    setEnabled(kNoWait, none, true);
}

void PortPage::applyProtocolRule() {
    // Compared upper-cased against the shown protocol names.
    const QString proto = currentText(kProtocol).toUpper();
    const bool isVirtual = portType() == kVirtual;
    auto on = [&](std::initializer_list<QString> names, bool enabled) {
        for (const QString& n : names)
            setEnabled(n, enabled, true);
    };
    // The IP protocol is re-enabled first, since each branch below may lock it again.
    setEnabled(kIpProtocol, true, true);
    if (proto == u"SSP") {
        on({kProtocolRetries, kRxTimeout, kTxTimeout, kReplyDelay, kCharTimeout, kSetClockAck, kMsgDelay}, true);
        on({kMode, kParity}, false);
        // Under SSP the parity combo is set to its first item and disabled, so the saved parity is
        // always the first one.
        setIndex(kParity, 0);
        if (isVirtual)
            setIndex(kMode, 0);
    } else if (proto == u"MODBUS") {
        on({kProtocolRetries, kRxTimeout, kMode, kParity}, true);
        on({kTxTimeout, kReplyDelay, kCharTimeout, kSetClockAck, kMsgDelay}, false);
        // A virtual MODBUS port is fixed to TCP, RTU mode and the first parity, with message delay
        // enabled again after the line above disabled it.
        if (isVirtual) {
            setCurrentText(kIpProtocol, QStringLiteral("TCP"));
            setEnabled(kIpProtocol, false, true);
            setCurrentText(kMode, QStringLiteral("RTU"));
            setEnabled(kMode, false, true);
            setIndex(kParity, 0);
            setEnabled(kParity, false, true);
            setEnabled(kMsgDelay, true);
        }
    } else {
        // SMS and the link protocols: the link server does the talking.
        on({kProtocolRetries, kRxTimeout, kTxTimeout, kReplyDelay, kCharTimeout, kSetClockAck, kMode, kParity,
            kMsgDelay},
           false);
        setIndex(kParity, 0);
        // Cell and Iridium node protocols are locked to TCP, which also disables the TX port
        // through applyIpProtocolRule.
        if (proto == u"CELLNODE" || proto == u"IRIDIUMNODE") {
            setCurrentText(kIpProtocol, QStringLiteral("TCP"));
            setEnabled(kIpProtocol, false, true);
        }
    }
    applyIpProtocolRule();
}

// The TX port is editable only for the first IP protocol item, UDP by the order given in
// buildFields. savePort likewise reads the TX port only then.
void PortPage::applyIpProtocolRule() { setEnabled(kTxPort, currentIndex(kIpProtocol) == 0, true); }

// ---- The type button ----

bool PortPage::btnComTypeClick() {
    // Returns false without asking when no dialog callback is wired or the page is read-only.
    if (!m_pctx.askComType || m_ctx.readOnly)
        return false;
    QString type = typeText();
    // The dialog edits `type` in place. A cancel, or the same type chosen again, leaves the page
    // untouched and returns false.
    if (!m_pctx.askComType(type) || KeyEquals(type, typeText()))
        return false;
    // A page edit: the save writes the new type with the rest of the page.
    setText(kType, type);
    if (!m_mux && isNewPort() && (portType() == kModem || portType() == kSmsModem)) {
        setChecked(kSwHandshake, false);
        setChecked(kHwHandshake, true);
    }
    // Goes through SetupChanged like an operator edit, because load is not running here.
    SetupChanged(kType);
    return true;
}

// ---- Save ----

bool PortPage::readMs(const QString& name, qint32& out) {
    // Seconds are read as a double and rounded to milliseconds: "2.5" gives 2500 and "0.0004"
    // gives 0.
    const QString t = text(name).trimmed();
    bool ok = false;
    const double seconds = t.toDouble(&ok);
    const double ms = ok && std::isfinite(seconds) ? std::round(seconds * 1000.0) : -1.0;
    // Non-numeric, infinite, negative or above-qint32 values mark the field and leave `out`
    // unchanged.
    if (!ok || ms < 0 || ms > 2147483647.0) {
        markInvalid(name);
        return false;
    }
    out = qint32(ms);
    return true;
}

bool PortPage::readCount(const QString& name, quint16& out) {
    // A combo field is read from its current text and an edit from its text, so the same reader
    // serves the retry combos and edtMaxParsers.
    const QString t = field(name).kind == FieldKind::Combo ? currentText(name) : text(name);
    bool ok = false;
    const uint v = t.trimmed().toUInt(&ok);
    // toUInt already rejects a negative sign. The upper bound keeps the value inside quint16.
    if (!ok || v > 65535) {
        markInvalid(name);
        return false;
    }
    out = quint16(v);
    return true;
}

bool PortPage::readIpPort(const QString& name, QString& out) {
    const QString t = text(name).trimmed();
    bool ok = false;
    const int v = t.toInt(&ok);
    // An IP port must be 1 to 65535.
    if (!ok || v < 1 || v > 65535) {
        markInvalid(name);
        return false;
    }
    // Stores the text as typed rather than trimmed; saveMux trims it afterwards.
    out = text(name);
    return true;
}

bool PortPage::nameTaken(const QString& name, const QString& rtu, const QString& link,
                         const TMuxSetup& mux) const {
    // A name in either server list belongs to another port.
    if (InList(rtu, name) || InList(link, name))
        return true;
    // The Mux port's device (or, for a DSR DRGS, its IP port) is not
    // another port's: two programs would open the same thing.
    if ((mux.DdrgsType == kMux100 || mux.DdrgsType == kMuxHdr) && KeyEquals(mux.ComPort, name))
        return true;
    // A DSR Mux is compared by its trimmed IP port, because savePort names a virtual port by its
    // RX port.
    return mux.DdrgsType == kMuxDsr && KeyEquals(mux.IpPort.trimmed(), name);
}

bool PortPage::SavePortPage(bool intoCopy) {
    // Marks from an earlier save are cleared, so only this save's failures stay marked.
    clearInvalidMarks();
    const bool isNew = isNewPort();
    const int type = m_mux ? muxType() : portType();

    // 1. The port's name.
    QString name;
    QString nameControl = kPorts;
    // The name comes from a different control per type: the IP port for a DSR Mux, the RX port for
    // a virtual port, the loaded name for an unused port, and the selected device otherwise.
    if (m_mux && type == kMuxDsr) {
        name = text(kMuxIpPort).trimmed();
        nameControl = kMuxIpPort;
    } else if (!m_mux && type == kVirtual) {
        name = text(kRxPort).trimmed();
        nameControl = kRxPort;
    } else if (!m_mux && type == kNotUsed) {
        name = m_loadedName; // a port that is not used keeps its name
    } else {
        if (currentIndex(kPorts) < 0) {
            showError(Message(965));
            markInvalid(kPorts);
            return false;
        }
        name = currentText(kPorts);
    }

    // 2. The name against the other ports and the Mux port, as they are now.
    bool valid = true;
    // Read again at save time, so a port or Mux setup saved elsewhere since load is caught.
    const QString rtu = serverList(kRtuPorts);
    const QString link = serverList(kLinkPorts);
    TMuxSetup mux;
    if (m_ctx.server)
        ReadMuxSetup(*m_ctx.server, mux, QString(), m_pctx.homeDir);
    else
        mux = m_muxRec;
    const bool renamed = !intoCopy && !isNew && !KeyEquals(name, m_loadedName);
    // A new Mux port is refused while the Mux setup already has type 1 or 2, or has a DSR type
    // while the new one is not DSR.
    if (!intoCopy && m_mux && isNew &&
        (mux.DdrgsType == kMux100 || mux.DdrgsType == kMuxHdr || (mux.DdrgsType == kMuxDsr && type != kMuxDsr))) {
        showError(Message(956));
        valid = false;
    }
    // Only new or renamed ports are checked; a copy never is. A failure clears `valid` but does
    // not return, so the field reads still mark every bad field.
    if (!intoCopy && (isNew || renamed) && !name.isEmpty()) {
        TMuxSetup other = mux;
        // With Mux type 0, nameTaken checks only the two lists, so a Mux page is not refused for
        // its own stored device or IP port.
        if (m_mux)
            other.DdrgsType = 0; // the Mux port itself
        if (nameTaken(name, rtu, link, other)) {
            showError(name + QStringLiteral(" already exists."));
            markInvalid(nameControl);
            valid = false;
        }
    }

    // 3. and 4. The fields, then the writes.
    const QString oldName = m_loadedName;
    const bool ok = m_mux ? saveMux(intoCopy, name, valid) : savePort(intoCopy, name, valid);
    if (ok && !intoCopy) {
        updateNode(oldName, name);
        if (newUnsaved())
            setNewUnsaved(false);
    }
    return ok;
}

bool PortPage::savePort(bool intoCopy, const QString& name, bool valid) {
    // Starts from the loaded record, so values the page does not show keep their stored contents.
    TComSetup rec = m_rec;
    const int type = portType();
    // No protocol selected gives 0.
    const int protocol = currentIndex(kProtocol) + 1;
    // Into the copy, type, name and protocol stay as the loaded record has them. A paste then
    // replaces only the name.
    if (!intoCopy) {
        rec.PortType = quint8(std::max(0, type));
        rec.PortName = name;
        rec.ComProtocol = quint8(protocol);
    }
    // Each reader runs even after a failure, so every invalid field gets marked in one save.
    for (const TimeField& t : kTimes)
        valid &= readMs(t.edit, rec.*t.field);
    valid &= readCount(kDialRetries, rec.DialRetries);
    valid &= readCount(kProtocolRetries, rec.ProtocolRetries);
    valid &= readCount(kRings, rec.Rings);
    valid &= readCount(kMaxParsers, rec.MaxParsers);
    // With no selection the stored rate, mode, parity or control line is kept.
    if (currentIndex(kBaud) >= 0)
        rec.BaudRate = currentText(kBaud).toInt();
    if (currentIndex(kMode) >= 0)
        rec.MbTransmissionMode = quint8(currentIndex(kMode) + 1);
    if (currentIndex(kParity) >= 0)
        rec.MbParity = quint8(currentIndex(kParity) + 1);
    rec.SetClockAck = checked(kSetClockAck);
    rec.TouchTone = checked(kTouchtone);
    rec.SwHandshake = checked(kSwHandshake);
    rec.HwHandshake = checked(kHwHandshake);
    rec.NoWait = checked(kNoWait);
    rec.AutoBaud = checked(kAutoBaud);
    rec.UseSimPin = checked(kUseSimPin);
    rec.InitString = text(kInitStr);
    rec.HangupString = text(kHangupStr);
    rec.SimPin = text(kSimPin);
    if (type == kVirtual) {
        // The IP ports belong to a virtual port; other types carry them as stored.
        valid &= readIpPort(kRxPort, rec.RxPort);
        // The TX port is read only for UDP, index 0, matching applyIpProtocolRule.
        if (currentIndex(kIpProtocol) == 0)
            valid &= readIpPort(kTxPort, rec.TxPort);
    }
    rec.IpProtocol = currentText(kIpProtocol);
    if (currentIndex(kControlLine) >= 0)
        rec.ControlLine = currentText(kControlLine);
    // A virtual port with protocol 3 is refused, and the mark goes on the protocol combo.
    if (protocol == 3 && type == kVirtual) {
        markInvalid(kProtocol);
        valid = false;
    }
    // The modification time is stamped only when the whole page is valid.
    if (valid)
        rec.DateModified = NowSeconds();

    if (intoCopy) {
        // An invalid page fills no copy, so an earlier copy stays in place.
        if (valid && m_pctx.copy) {
            m_pctx.copy->present = true;
            m_pctx.copy->mux = false;
            m_pctx.copy->typeText = typeText();
            m_pctx.copy->com = rec;
        }
        return valid;
    }
    if (!valid || !m_ctx.server)
        return false;
    IQVSetupCom& server = *m_ctx.server;

    // Rename first: a refusal leaves the server as it was.
    if (!KeyEquals(name, m_loadedName) && !KeyEquals(m_loadedName, NewPortName())) {
        if (!server.RenameComPort(m_loadedName, name).ok()) {
            showError(Message(918));
            return false;
        }
        m_loadedName = name;
    }
    if (!WriteComSetup(server, rec).ok()) {
        showError(Message(933));
        return false;
    }
    // The name in the one list its protocol belongs to, read as it is now.
    const bool toLink = LinkProtocol(protocol);
    const QString rtuBefore = serverList(kRtuPorts);
    const QString linkBefore = serverList(kLinkPorts);
    const QString rtuAfter = ListWith(rtuBefore, name, !toLink);
    const QString linkAfter = ListWith(linkBefore, name, toLink);
    bool written = true;
    // Only a list whose text changed is written, so an unchanged list costs no server write.
    if (rtuAfter != rtuBefore)
        written &= server.SetValue(kRtuPorts, rtuAfter).ok();
    if (linkAfter != linkBefore)
        written &= server.SetValue(kLinkPorts, linkAfter).ok();
    if (!written) {
        showError(Message(933));
        return false;
    }
    m_rec = rec;
    m_loadedName = name;
    // The callback gets both lists and the Mux setup read after the writes, so it sees what the
    // server now holds.
    if (m_pctx.portsSaved) {
        TMuxSetup mux;
        ReadMuxSetup(server, mux, QString(), m_pctx.homeDir);
        m_pctx.portsSaved(serverList(kRtuPorts), serverList(kLinkPorts), mux);
    }
    return true;
}

bool PortPage::saveMux(bool intoCopy, const QString& name, bool valid) {
    TMuxSetup mux = m_muxRec;
    const int type = muxType();
    mux.DdrgsType = quint8(type);
    const int baud = currentIndex(kBaud) >= 0 ? currentText(kBaud).toInt() : 0;
    // Type 1 must use 9600 and type 2 must use 19200. For example, kMuxHdr with 9600 selected
    // marks the baud list. For other types the stored rate and device are kept.
    if ((type == kMux100 && baud != 9600) || (type == kMuxHdr && baud != 19200)) {
        markInvalid(kBaud);
        valid = false;
    } else if (type == kMux100 || type == kMuxHdr) {
        mux.BaudRate = quint16(baud);
        mux.ComPort = name;
    }
    if (type == kMuxDsr) {
        // The IP port is read only for a DSR Mux and stored trimmed.
        if (readIpPort(kMuxIpPort, mux.IpPort))
            mux.IpPort = mux.IpPort.trimmed();
        else
            valid = false;
    }
    if (valid)
        mux.DateModified = NowSeconds();
    if (intoCopy) {
        if (valid && m_pctx.copy) {
            m_pctx.copy->present = true;
            m_pctx.copy->mux = true;
            m_pctx.copy->typeText = typeText();
            m_pctx.copy->muxSetup = mux;
        }
        return valid;
    }
    if (!valid || !m_ctx.server)
        return false;
    // The notice appears before the write. The flag is cleared only after a successful write, so a
    // failed save shows it again next time.
    if (m_pctx.demodChanged && *m_pctx.demodChanged)
        showInformation(DemodNotice());
    // Only the port's keys change: the rest of the Mux setup stays as the
    // server has it now (the Mux page may have been saved meanwhile).
    TMuxSetup fresh;
    // If the server read fails, the setup from load is used as the base instead.
    if (!ReadMuxSetup(*m_ctx.server, fresh, QString(), m_pctx.homeDir))
        fresh = m_muxRec;
    fresh.DdrgsType = mux.DdrgsType;
    fresh.BaudRate = mux.BaudRate;
    fresh.ComPort = mux.ComPort;
    fresh.IpPort = mux.IpPort;
    fresh.DateModified = mux.DateModified;
    if (!WriteMuxSetup(*m_ctx.server, fresh).ok()) {
        showError(Message(934));
        return false;
    }
    if (m_pctx.demodChanged)
        *m_pctx.demodChanged = false;
    m_muxRec = fresh;
    m_loadedName = name;
    if (m_pctx.portsSaved)
        m_pctx.portsSaved(serverList(kRtuPorts), serverList(kLinkPorts), fresh);
    return true;
}

// Without a refreshNode callback the tree is not touched. The time is the moment of the save, and
// the baud is whatever the list shows.
void PortPage::updateNode(const QString& oldName, const QString& name) {
    if (!m_pctx.refreshNode)
        return;
    PortNodeUpdate u;
    u.oldName = oldName;
    u.name = name;
    u.itemType = typeText();
    u.baudRate = currentText(kBaud);
    u.dateModified = NowSeconds();
    u.mux = m_mux;
    u.iconIndex = IconIndex(typeText());
    m_pctx.refreshNode(u);
}

bool RefreshPortNode(ExplorerTree& tree, const PortNodeUpdate& u) {
    // The node is looked up by its old caption first and then by the new name, so both a rename
    // and a first save of a new port find it.
    ExplorerNode* root = tree.fixedNode(SetupNodeKind::ComPortsRoot);
    ExplorerNode* node = nullptr;
    if (root && !u.oldName.isEmpty())
        node = ExplorerTree::childByCaption(root, u.oldName);
    if (!node && root)
        node = ExplorerTree::childByCaption(root, u.name);
    // A missing node is not a failure; there is simply nothing to refresh.
    if (!node)
        return true;
    // The protocol comes from the server's summary. If the summary read or parse fails, the node's
    // previous protocol stays.
    if (IQVSetupCom* server = tree.server()) {
        TSetupRec row;
        const Result<QVariant> summary = u.mux ? server->GetMuxPortSummary(QString()) : server->GetComPortSummary(u.name);
        if (summary.ok() && PortRowFromSummary(*summary, row))
            node->rec.Protocol = row.Protocol;
    }
    node->caption = u.name;
    node->rec.Name = u.name;
    node->rec.ItemType = u.itemType;
    node->rec.BaudRate = u.baudRate;
    node->rec.DateModifiedValue = u.dateModified;
    // The text date is formatted from the same seconds value stored beside it.
    node->rec.DateModified = FormatText("%j", {u.dateModified});
    node->icon = u.mux ? IconFamily::MuxPort : IconFamily::Port;
    node->iconIndex = u.iconIndex;
    emit tree.nodeChanged(node);
    return true;
}

} // namespace qv
