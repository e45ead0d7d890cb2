/*
 * The DDS application page builds its fields: a run program, three server slots (address, port,
 * user name, password), retries, timing, a raw folder and file, the last download, and the header
 * and message-type checks. It loads them from the held DDS setup, or from the copy on a paste, and
 * saves them back. Message types are stored as one letter per checked box, in box order; an empty
 * string means the default box, all messages. A save checks every field and marks each bad one,
 * then either fills the copy or writes the setup to the server and, on success, to the held
 * setups.
 */
#include "explorer/pages/DdsPage.h"

#include "setup/Params.h"
#include "setup/Record.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/GmtOffset.h"
#include "util/Messages.h"

namespace qv {

namespace {
const QString kRun = QStringLiteral("edtDDSRun");
const QString kRetries = QStringLiteral("edtDDSRetries");
const QString kRetryWait = QStringLiteral("edtDDSRetryWait");
const QString kBaseTime = QStringLiteral("valedtDDSBaseTime");
const QString kInterval = QStringLiteral("valedtDDSInterval");
const QString kGmt = QStringLiteral("edtDDSGMT");
const QString kRawPath = QStringLiteral("edtDDSRawPath");
const QString kRawFile = QStringLiteral("edtDDSRawFile");
const QString kLastDownload = QStringLiteral("valedtDDSLastDownload");
const QString kNoHdr = QStringLiteral("chkDDSNoDAPSHdr");
const QString kDefault = QStringLiteral("chkDDSDefaultMsg");

// For example, Numbered("edtDDSPort", 2) gives "edtDDSPort2", which matches the literal names the
// save reads.
QString Numbered(const char* base, int i) { return QLatin1String(base) + QString::number(i); }
} // namespace

// Box i stands for letter i of messageLetters, so both lists must keep the same order and length;
// reordering one alone swaps message types.
QStringList DdsPage::messageBoxes() {
    return {QStringLiteral("chkDDSGoodMsg"),       QStringLiteral("chkDDSParityErrors"),
            QStringLiteral("chkDDSWrongChannelMsg"), QStringLiteral("chkDDSAddressError"),
            QStringLiteral("chkDDSMultipleMsg"),   QStringLiteral("chkDDSTimeError"),
            QStringLiteral("chkDDSUnexpectedMsg"), QStringLiteral("chkDDSMissingMsg"),
            QStringLiteral("chkDDSPDTMsg")};
}

QString DdsPage::messageLetters() { return QStringLiteral("G?WADTUMN"); }

QStringList DdsPage::passwordFields() {
    return {QStringLiteral("edtDDSPassword1"), QStringLiteral("edtDDSPassword2"),
            QStringLiteral("edtDDSPassword3")};
}

DdsPage::DdsPage(PageContext ctx, AppPageContext actx, QObject* parent)
    : AppPage(std::move(ctx), std::move(actx), parent) {
    setCaption(QStringLiteral("QV DDS"));
    addRunProgramField(kRun, QStringLiteral("btnDDSRunBrowse"));
    for (int i = 1; i <= 3; ++i) {
        addField(Numbered("edtDDSIPAddr", i), FieldKind::Edit);
        addField(Numbered("edtDDSPort", i), FieldKind::Edit);
        addField(Numbered("edtDDSUsername", i), FieldKind::Edit);
        addField(Numbered("edtDDSPassword", i), FieldKind::Edit);
    }
    addField(kRetries, FieldKind::Edit);
    addField(kRetryWait, FieldKind::Edit);
    addField(kBaseTime, FieldKind::Edit);
    addField(kInterval, FieldKind::Edit);
    // The GMT field shows the machine's offset, computed at load, and the save never reads it.
    addField(kGmt, FieldKind::Edit).enabled = false;
    addFolderField(kRawPath, QStringLiteral("btnDDSRawPath"), {});
    addField(kRawFile, FieldKind::Edit);
    addField(kLastDownload, FieldKind::Edit);
    addField(kNoHdr, FieldKind::Check);
    addField(kDefault, FieldKind::Check);
    for (const QString& box : messageBoxes())
        addField(box, FieldKind::Check);
}

// SetupChanged skips the default-box handler while m_loading is set, so the load sets every box
// itself.
void DdsPage::LoadDdsPage(bool paste) {
    m_loading = true;
    resetMarks();
    AppSetups* s = m_actx.setups;
    // A paste first replaces the held DDS setup with the copy; setModified(paste) then leaves the
    // pasted values marked as needing a save.
    if (paste && s && m_actx.copies && m_actx.copies->ddsPresent)
        s->dds = m_actx.copies->dds;
    const TDDSSetup d = s ? s->dds : TDDSSetup{};
    setText(kRun, d.RunPrograms);
    const QString servers[] = {d.Server1, d.Server2, d.Server3};
    const qint32 ports[] = {d.Port1, d.Port2, d.Port3};
    const QString users[] = {d.UserName1, d.UserName2, d.UserName3};
    const QString passwords[] = {d.Password1, d.Password2, d.Password3};
    for (int i = 0; i < 3; ++i) {
        setText(Numbered("edtDDSIPAddr", i + 1), servers[i]);
        setText(Numbered("edtDDSPort", i + 1), FormatText("%l", {ports[i]}));
        setText(Numbered("edtDDSUsername", i + 1), users[i]);
        setText(Numbered("edtDDSPassword", i + 1), passwords[i]);
    }
    setText(kRetries, FormatText("%w", {d.Retries}));
    setText(kRetryWait, FormatText("%l", {qint32(d.RetryWait)}));
    setText(kBaseTime, FormatText("%t", {d.BaseTime}));
    setText(kInterval, FormatText("%t", {d.Interval}));
    setText(kGmt, FormatText("%i", {MachineGmtOffsetHours()}));
    setText(kRawPath, d.RawPath);
    setText(kRawFile, d.RawFile);
    setText(kLastDownload, FormatText("%j", {d.LastDownload}));
    setChecked(kNoHdr, d.NoDapsHeader);
    const QStringList boxes = messageBoxes();
    const QString letters = messageLetters();
    // Empty Messages means all: the default box is checked and each message box is unchecked and
    // disabled. With "G" stored, the default box is unchecked, the first box is checked and all
    // boxes are enabled.
    const bool all = d.Messages.isEmpty();
    setChecked(kDefault, all);
    for (int i = 0; i < boxes.size(); ++i) {
        setChecked(boxes[i], !all && d.Messages.contains(letters[i]));
        setEnabled(boxes[i], !all);
    }
    m_loading = false;
    setModified(paste);
}

// Checking the default box clears and disables the boxes; unchecking it only enables them again,
// still unchecked.
void DdsPage::chkDDSDefaultMsgClick() {
    const bool all = checked(kDefault);
    for (const QString& box : messageBoxes()) {
        if (all)
            setChecked(box, false);
        setEnabled(box, !all);
    }
}

void DdsPage::SetupChanged(const QString& name) {
    if (name == kDefault && !m_loading)
        chkDDSDefaultMsgClick();
    AppPage::SetupChanged(name);
}

// pos must end one past the last character, so "8080" passes while "80x", "0" and "70000" are
// marked invalid; out keeps its old value on failure.
bool DdsPage::readPort(const QString& name, qint32& out) {
    const QString t = text(name).trimmed();
    qint32 v = 0;
    int pos = 1;
    if (t.isEmpty() || !ScanText(t, pos, "%l", {&v}) || pos != t.size() + 1 || v < 1 || v > 65535) {
        markInvalid(name);
        return false;
    }
    out = v;
    return true;
}

bool DdsPage::SaveDdsPage(bool intoCopy) {
    clearInvalidMarks();
    AppSetups* s = m_actx.setups;
    // Starting from the held setup keeps the values of fields this page does not show.
    TDDSSetup d = s ? s->dds : TDDSSetup{};
    bool valid = true;
    // 1. Run and the raw folder.
    d.RunPrograms = text(kRun);
    // Each check is folded into valid with &= rather than stopping early, so every bad field gets
    // marked in one save.
    valid &= m_folders.checkForSave();
    d.RawPath = m_folders.savedPath(kRawPath);
    // 2. As typed.
    d.RawFile = text(kRawFile);
    d.Server1 = text(QStringLiteral("edtDDSIPAddr1"));
    d.Server2 = text(QStringLiteral("edtDDSIPAddr2"));
    d.Server3 = text(QStringLiteral("edtDDSIPAddr3"));
    d.UserName1 = text(QStringLiteral("edtDDSUsername1"));
    d.UserName2 = text(QStringLiteral("edtDDSUsername2"));
    d.UserName3 = text(QStringLiteral("edtDDSUsername3"));
    d.Password1 = text(QStringLiteral("edtDDSPassword1"));
    d.Password2 = text(QStringLiteral("edtDDSPassword2"));
    d.Password3 = text(QStringLiteral("edtDDSPassword3"));
    // The server ports are stored too: 1 to 65535.
    valid &= readPort(QStringLiteral("edtDDSPort1"), d.Port1);
    valid &= readPort(QStringLiteral("edtDDSPort2"), d.Port2);
    valid &= readPort(QStringLiteral("edtDDSPort3"), d.Port3);
    // 3.
    valid &= readWord(kRetries, d.Retries);
    valid &= readWord(kRetryWait, d.RetryWait);
    // 4.
    valid &= readDuration(kBaseTime, d.BaseTime);
    valid &= readDuration(kInterval, d.Interval);
    valid &= readDateTime(kLastDownload, d.LastDownload);
    // 5.
    d.NoDapsHeader = checked(kNoHdr);
    // 6. The message types in their fixed order.
    d.Messages.clear();
    // Letters are appended in box order: with the first and fourth boxes checked, letters 0 and 3
    // are added in that order.
    if (!checked(kDefault)) {
        const QStringList boxes = messageBoxes();
        for (int i = 0; i < boxes.size(); ++i)
            if (checked(boxes[i]))
                d.Messages += messageLetters()[i];
    }
    // 7.
    if (valid)
        d.DateModified = NowSeconds();
    // A save into the copy creates no folders and writes nothing to the server; the copy is filled
    // only when valid.
    if (intoCopy) {
        if (valid && m_actx.copies) {
            m_actx.copies->dds = d;
            m_actx.copies->ddsPresent = true;
        }
        return valid;
    }
    if (!valid)
        return false;
    // Missing folders are created only for a real save, and only after every field is valid.
    if (!m_folders.createMissing())
        return false;
    // 10.
    if (!m_ctx.server || !m_ctx.server->PutDDSSetup(ToArray(d)).ok()) {
        showError(Message(1801));
        return false;
    }
    if (s)
        s->dds = d;
    return true;
}

// Without a server, or when the read fails, the page reloads the held values unchanged; the result
// is always true.
bool DdsPage::RestoreParams() {
    if (m_ctx.server && m_actx.setups) {
        TDDSSetup d;
        if (ReadDdsSetup(*m_ctx.server, d))
            m_actx.setups->dds = d;
    }
    LoadDdsPage();
    setModified(false);
    return true;
}

} // namespace qv
