/*
 * Holds the mux settings page and its demodulator table. The constructor registers the fields;
 * LoadMuxPage fills them from the held setup or a pasted copy. The add, delete and update handlers
 * change the in-memory rows only after ValidateDemod has normalised the editor. SaveMuxPage
 * gathers the fields into a working TMuxSetup and asks about extension and copy changes. It then
 * either stores the result in the copy slot or creates folders and sends one batch to the server.
 * The held setup and m_keys are replaced only after that batch succeeds.
 */
#include "explorer/pages/MuxPage.h"

#include "explorer/pages/DecoderPage.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/ServerMachine.h"
#include "util/DateTime.h"
#include "util/Messages.h"

#include <algorithm>

namespace qv {

namespace {
const QString kType = QStringLiteral("lblDDRGSType");
const QString kPort = QStringLiteral("lblPort");
const QString kBaudLabel = QStringLiteral("lblBaud");
const QString kRun = QStringLiteral("edtMuxRun");
const QString kRawPath = QStringLiteral("edtMuxRawPath");
const QString kRawFile = QStringLiteral("edtMuxRawFile");
const QString kListen = QStringLiteral("chkListenMode");
const QString kTimeOffset = QStringLiteral("edtTimeOffset");
const QString kIp = QStringLiteral("edtMuxIPAdd");
const QString kCopies = QStringLiteral("sedtRawCopy");
const QString kCopiesLabel = QStringLiteral("lblRawCopy");
const QString kAddEtx = QStringLiteral("chkAddETX");
const QString kSaveItems = QStringLiteral("chkMuxSaveItems");
const QString kNoHdr = QStringLiteral("chkNoHdr");
const QString kForceTime = QStringLiteral("chkForceTime");
const QString kList = QStringLiteral("DemodListBox");
const QString kDemod = QStringLiteral("DemodEdit");
const QString kChannel = QStringLiteral("MuxChannelEdit");
const QString kLocation = QStringLiteral("LocationComboBox");
const QString kBaud = QStringLiteral("BaudComboBox");
const QString kThreshold = QStringLiteral("ThresholdEdit");
const QString kFormat = QStringLiteral("MuxFormatComboBox");
const QString kAdd = QStringLiteral("btnAddDemod");
const QString kDelete = QStringLiteral("btnDeleteDemod");
const QString kUpdate = QStringLiteral("btnUpdateDemod");

// A function-local static list of the demodulator editor's controls, which LoadMuxPage enables or
// disables together by whether the receiver is serial.
const QStringList& DemodControls() {
    static const QStringList names{kList, kDemod, kChannel, kLocation, kBaud,
                                   kThreshold, kFormat, kAdd, kDelete, kUpdate};
    return names;
}

// Returns the text from the last dot onward: "raw/day.dat" gives ".dat". A pattern with no dot
// gives an empty string, and so does one where a '/' follows the last dot, as in "a.b/file".
QString Extension(const QString& pattern) {
    const qsizetype dot = pattern.lastIndexOf(u'.');
    if (dot < 0 || pattern.indexOf(u'/', dot) >= 0)
        return QString();
    return pattern.mid(dot);
}

// A whole decimal number (blanks around allowed); false otherwise.
bool ReadWhole(const QString& text, int& out) {
    bool ok = false;
    // toInt fails on empty text, fractions and values outside int, so "  7 " reads 7 while "7.5"
    // or "" return false.
    out = text.trimmed().toInt(&ok);
    return ok;
}
} // namespace

QString MuxPortMissingText() {
    return QStringLiteral("Mux port not defined.  Create port in Communications Port window");
}

// The count leads the text, so 3 gives "3 copies of the raw files be created? ...".
QString RawCopiesQuestion(int copies) {
    return QString::number(copies) +
           QStringLiteral(" copies of the raw files be created?  \r\nFiles will be stored in "
                          "subdirectories of the \r\nRaw Path named Copy1, Copy2....  Continue?");
}

QString RawCopiesDeleteNotice() {
    return QStringLiteral("Manually delete any Raw file copy directories from Windows Explorer");
}

// Each combo gets its item list here, and the editor later stores and restores combo positions by
// index into these lists.
MuxPage::MuxPage(PageContext ctx, AppPageContext actx, QObject* parent)
    : AppPage(std::move(ctx), std::move(actx), parent) {
    setCaption(QStringLiteral("QV Mux"));
    addField(kType, FieldKind::Label);
    addField(kPort, FieldKind::Label);
    addField(kBaudLabel, FieldKind::Label);
    addRunProgramField(kRun, QStringLiteral("btnMuxRunBrowse"));
    addFolderField(kRawPath, QStringLiteral("btnMuxRawPath"), {});
    addField(kRawFile, FieldKind::Edit);
    addField(kListen, FieldKind::Check);
    addField(kTimeOffset, FieldKind::Edit);
    addField(kIp, FieldKind::Edit);
    addField(kCopies, FieldKind::Edit);
    addField(kCopiesLabel, FieldKind::Label).text =
        QStringLiteral("Raw subdirectories named Copy1, Copy2...below Raw Path");
    addField(kAddEtx, FieldKind::Check);
    addField(kSaveItems, FieldKind::Check);
    addField(kNoHdr, FieldKind::Check);
    addField(kForceTime, FieldKind::Check);
    addField(kList, FieldKind::List);
    addField(kDemod, FieldKind::Edit);
    addField(kChannel, FieldKind::Edit);
    addField(kLocation, FieldKind::Combo).items = DemodLocations();
    addField(kBaud, FieldKind::Combo).items = DemodBauds();
    addField(kThreshold, FieldKind::Edit);
    addField(kFormat, FieldKind::Combo).items = ChannelFormats();
    addField(kAdd, FieldKind::Button);
    addField(kDelete, FieldKind::Button);
    addField(kUpdate, FieldKind::Button);
}

int MuxPage::ddrgsType() const {
    // Gives 0 (DdrgsNone) when no setups are attached, which makes ValidateDemod apply its untyped
    // number and channel rules.
    return m_actx.setups ? int(m_actx.setups->mux.DdrgsType) : 0;
}

void MuxPage::LoadMuxPage(bool paste) {
    // m_loading brackets the field updates and is cleared before setModified, so this method alone
    // decides the final modified state.
    m_loading = true;
    resetMarks();
    AppSetups* s = m_actx.setups;
    // A paste overwrites the held s->mux before any save. The four port fields are first taken
    // from the current setup, so a copy can never change the port, type, baud or IP port.
    if (paste && s && m_actx.copies && m_actx.copies->muxPresent) {
        // The port's fields stay the Mux port's.
        TMuxSetup m = m_actx.copies->mux;
        m.ComPort = s->mux.ComPort;
        m.DdrgsType = s->mux.DdrgsType;
        m.BaudRate = s->mux.BaudRate;
        m.IpPort = s->mux.IpPort;
        s->mux = m;
    }
    // With no setups attached, the fields are filled from a default TMuxSetup.
    const TMuxSetup m = s ? s->mux : TMuxSetup{};
    const bool useMux = s && s->general.UseMux;
    if (useMux) {
        const int type = m.DdrgsType;
        // 100-BPS and HDR receivers are serial: the page shows ComPort and baud and enables the
        // demodulator editor. A DSR DRGS shows IpPort with no baud and enables IP address and ETX
        // instead. Any other type clears the labels and reports the missing port. When UseMux is
        // off, no enable state is touched.
        const bool serial = type == Ddrgs100Bps || type == DdrgsHdr;
        if (serial || type == DrgsDsr) {
            setText(kType, type == Ddrgs100Bps ? QStringLiteral("100-BPS DDRGS")
                           : type == DdrgsHdr  ? QStringLiteral("HDR DDRGS")
                                               : QStringLiteral("DSR DRGS"));
            setText(kPort, serial ? m.ComPort : m.IpPort);
            setText(kBaudLabel, serial ? QString::number(m.BaudRate) : QString());
            for (const QString& c : DemodControls())
                setEnabled(c, serial);
            setEnabled(kListen, serial);
            setEnabled(kForceTime, serial);
            setEnabled(kTimeOffset, serial);
            setEnabled(kNoHdr, true);
            setEnabled(kIp, !serial);
            setEnabled(kAddEtx, !serial);
        } else {
            setText(kType, QString());
            setText(kPort, QString());
            setText(kBaudLabel, QString());
            showError(MuxPortMissingText());
        }
    }
    setText(kRun, m.RunPrograms);
    setText(kRawPath, m.RawPath);
    setText(kRawFile, m.RawFile);
    // A paste keeps the rows and keys already in memory, because the copied setup carries no
    // demodulator rows.
    if (!paste)
        FillDemodList();
    setChecked(kListen, m.ListenMode);
    // Shown with one decimal, so an offset of -5 displays as "-5.0".
    setText(kTimeOffset, QString::number(double(m.TimeOffset), 'f', 1));
    setText(kIp, m.IpAddress);
    setText(kCopies, QString::number(m.RawCopies));
    setChecked(kAddEtx, m.AddEtx);
    setChecked(kSaveItems, m.SaveItems);
    setChecked(kNoHdr, m.NoHeader);
    setChecked(kForceTime, m.ForceTime);
    setText(kDemod, QString());
    setText(kChannel, QString());
    setText(kThreshold, QString());
    applyRules();
    m_loading = false;
    // A paste leaves the page modified, since the pasted values are not yet saved; a plain load
    // leaves it unmodified.
    setModified(paste);
}

// Both lists are cleared first, so without a server the table is empty. m_keys keeps the keys read
// here, and the save passes them to AddDemodTable with the current rows.
void MuxPage::FillDemodList() {
    m_rows.clear();
    m_keys.clear();
    if (m_ctx.server)
        ReadDemodTable(*m_ctx.server, m_keys, m_rows);
    showRows(-1);
}

// Sorts and drops out-of-range indices. One remaining row leaves m_selected empty, while several
// keep the sorted list. For example, {4, 1, 9} with five rows gives m_selected {1, 4} and list row
// 1.
void MuxPage::selectDemodRows(QList<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= m_rows.size(); }),
               rows.end());
    m_selected = rows.size() > 1 ? rows : QList<int>{};
    // The list's row follows without redrawing the list (that would drop
    // the other selected rows).
    mutableField(kList).index = rows.isEmpty() ? -1 : rows.first();
}

// Redraws the list from m_rows and clears any multi-selection; a select of -1 leaves no row
// current.
void MuxPage::showRows(int select) {
    m_selected.clear();
    QStringList lines;
    lines.reserve(m_rows.size());
    for (const DemodRow& r : std::as_const(m_rows))
        lines.append(DemodRowText(r));
    setItems(kList, lines, select);
}

// The copies label shows only for a positive whole count; unreadable text counts as 0 and hides
// it.
void MuxPage::applyRules() {
    int copies = 0;
    ReadWhole(text(kCopies), copies);
    setVisible(kCopiesLabel, copies > 0);
}

// demodChanged is a shared flag that may be absent; this method only ever sets it, never clears
// it.
void MuxPage::setDemodChanged() {
    if (m_actx.demodChanged)
        *m_actx.demodChanged = true;
}

DemodRow MuxPage::editorRow() const {
    DemodRow r;
    r.number = text(kDemod);
    r.channel = text(kChannel);
    r.location = currentText(kLocation);
    // The baud is padded to four characters so it matches the entries "0100", "0300" and "1200"
    // that DemodListBoxClick looks up.
    r.baud = PadLeft(currentText(kBaud), 4);
    r.format = currentText(kFormat);
    r.threshold = text(kThreshold).trimmed();
    return r;
}

// Clears the marks, then returns at the first failure of the number, duplicate or channel check.
// Threshold and combo failures are collected instead, so all of them get marked. The number and
// channel fields are rewritten in their padded forms, so editorRow reads normalised text
// afterwards.
bool MuxPage::ValidateDemod(bool duplicates, int ownRow) {
    for (const QString& f : {kDemod, kChannel, kThreshold, kLocation, kBaud, kFormat})
        setMark(f, FieldMark::Normal);
    const int type = ddrgsType();
    // 1. The number.
    int number = 0;
    // The allowed numbers are 0 to 9 for 100-BPS, 0 to 16 for HDR, and any non-negative value
    // otherwise.
    if (!ReadWhole(text(kDemod), number) || number < 0 || (type == Ddrgs100Bps && number > 9) ||
        (type == DdrgsHdr && number > 16)) {
        markInvalid(kDemod);
        return false;
    }
    // For types 1 to 3 the number is padded to two characters; under DdrgsNone it stays as typed,
    // for example "7".
    setText(kDemod, type >= Ddrgs100Bps && type <= DrgsDsr ? PadLeft(QString::number(number), 2)
                                                          : QString::number(number));
    // 2. Another row with the same number.
    if (duplicates) {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            int other = 0;
            // The comparison is numeric, so "7" and "07" clash. ownRow is skipped so Update can
            // keep its own number, and rows whose number does not read are ignored.
            if (i != ownRow && ReadWhole(m_rows[i].number, other) && other == number) {
                markInvalid(kDemod);
                showError(QStringLiteral("Duplicate demod number. Click update to change settings"));
                return false;
            }
        }
    }
    // 3. The channel: free text on a DSR DRGS, else 0 to 999.
    if (type == DrgsDsr) {
        // A DSR channel is uppercased and padded to three characters unless empty;
        // IsStorableChannel alone decides whether it is accepted.
        const QString typed = text(kChannel).trimmed().toUpper();
        const QString channel = typed.isEmpty() ? typed : PadLeft(typed, 3);
        setText(kChannel, channel);
        if (!IsStorableChannel(channel)) {
            markInvalid(kChannel);
            return false;
        }
    } else {
        int channel = 0;
        // A numeric channel must lie between 0 and 999 and is stored padded to three characters;
        // 1000 or -1 fails.
        if (!ReadWhole(text(kChannel), channel) || channel < 0 || channel > 999) {
            markInvalid(kChannel);
            return false;
        }
        setText(kChannel, PadLeft(QString::number(channel), 3));
    }
    // 4. A 100-BPS receiver runs at 100 baud.
    if (type == Ddrgs100Bps && currentIndex(kBaud) != 0)
        setIndex(kBaud, 0);
    // 5. The HDR threshold.
    bool ok = true;
    if (type == DdrgsHdr) {
        int threshold = 0;
        // HDR thresholds must read as 2 to 499 inclusive. The storable check below applies to
        // every type.
        if (!ReadWhole(text(kThreshold), threshold) || threshold < 2 || threshold > 499) {
            markInvalid(kThreshold);
            ok = false;
        }
    }
    if (!IsStorableThreshold(text(kThreshold).trimmed())) {
        markInvalid(kThreshold);
        ok = false;
    }
    // A combo with no current choice (index -1) fails.
    for (const QString& f : {kLocation, kBaud, kFormat}) {
        if (currentIndex(f) < 0) {
            markInvalid(f);
            ok = false;
        }
    }
    return ok;
}

bool MuxPage::btnAddDemodClick() {
    // A read-only page refuses before validating, so no marks are set. With ownRow -1 the
    // duplicate check compares the editor against every row.
    if (m_ctx.readOnly || !ValidateDemod(true))
        return false;
    setDemodChanged();
    m_rows.append(editorRow());
    // The new row goes last and is selected; SetupChanged(kList) flags the page.
    showRows(int(m_rows.size()) - 1);
    SetupChanged(kList);
    return true;
}

bool MuxPage::btnDeleteDemodClick() {
    // Works on the list's current row only, so with several rows selected only the first is
    // removed.
    const int row = currentIndex(kList);
    if (m_ctx.readOnly || row < 0 || row >= m_rows.size())
        return false;
    // m_keys is left alone, so the removed row's key stays among the loaded keys handed to the
    // next save.
    m_rows.removeAt(row);
    setDemodChanged();
    showRows(-1);
    SetupChanged(kList);
    return true;
}

bool MuxPage::btnUpdateDemodClick() {
    if (m_ctx.readOnly)
        return false;
    // When several rows are selected and the list's row is still the first of them, the update is
    // refused.
    if (m_selected.size() > 1 && m_selected.first() == currentIndex(kList)) {
        showError(QStringLiteral("Please select only one demod for update"));
        return false;
    }
    const int row = currentIndex(kList);
    if (row < 0 || row >= m_rows.size()) {
        showInformation(QStringLiteral("No demod selected to update"));
        return false;
    }
    // The row keeps its own number; another row's is refused.
    if (!ValidateDemod(true, row))
        return false;
    setDemodChanged();
    // The whole row is replaced with the editor's normalised fields.
    m_rows[row] = editorRow();
    showRows(row);
    SetupChanged(kList);
    return true;
}

// Copies the clicked row into the editor, locating each combo entry with ListPosition. The marks
// are reset so earlier errors do not linger.
void MuxPage::DemodListBoxClick() {
    const int row = currentIndex(kList);
    if (row < 0 || row >= m_rows.size())
        return;
    const DemodRow& r = m_rows[row];
    setText(kDemod, r.number);
    setText(kChannel, r.channel);
    setIndex(kLocation, ListPosition(DemodLocations(), r.location));
    // The baud is matched in its four-character form, so stored "300" and "0300" both select the
    // second entry.
    setIndex(kBaud, ListPosition({QStringLiteral("0100"), QStringLiteral("0300"), QStringLiteral("1200")},
                                 PadLeft(r.baud, 4)));
    setIndex(kFormat, ListPosition(ChannelFormats(), r.format));
    setText(kThreshold, r.threshold);
    for (const QString& f : {kDemod, kChannel, kThreshold, kLocation, kBaud, kFormat})
        setMark(f, FieldMark::Normal);
}

// Dispatches on the field name; unknown names return false.
bool MuxPage::pressButton(const QString& name) {
    if (name == kAdd)
        return btnAddDemodClick();
    if (name == kDelete)
        return btnDeleteDemodClick();
    if (name == kUpdate)
        return btnUpdateDemodClick();
    return false;
}

void MuxPage::rowClicked(const QString& list) {
    if (list == kList)
        DemodListBoxClick();
}

// Validates into the working copy m. With intoCopy it only fills the copy slot. Otherwise it needs
// a server, creates the folders and applies one batch, and only then updates the held setup and
// keys.
bool MuxPage::SaveMuxPage(bool intoCopy) {
    clearInvalidMarks();
    AppSetups* s = m_actx.setups;
    // A working copy: the held setup changes only once the server took it.
    TMuxSetup m = s ? s->mux : TMuxSetup{};
    bool valid = true;
    const int type = m.DdrgsType;
    // 1. The port is the Mux port page's; without one the mux cannot run.
    if (((type == Ddrgs100Bps || type == DdrgsHdr) && m.ComPort.trimmed().isEmpty()) ||
        (type == DrgsDsr && m.IpPort.trimmed().isEmpty()))
        showError(MuxPortMissingText());
    // 2. Run and the raw folder.
    m.RunPrograms = text(kRun);
    // The folder check is folded into valid, and the raw path saved is the one m_folders holds.
    valid &= m_folders.checkForSave();
    m.RawPath = m_folders.savedPath(kRawPath);
    // 3.
    m.RawFile = text(kRawFile);
    m.ListenMode = checked(kListen);
    m.IpAddress = text(kIp);
    m.AddEtx = checked(kAddEtx);
    m.SaveItems = checked(kSaveItems);
    m.NoHeader = checked(kNoHdr);
    m.ForceTime = checked(kForceTime);
    // An unreadable time offset makes the save invalid.
    valid &= readFloat(kTimeOffset, m.TimeOffset);
    // 4. The decoder must decode the raw files (its held setup says what it decodes).
    const QString ext = Extension(m.RawFile);
    const QString decoded = s ? s->decoder.AutoDecodePath : QString();
    // A plain substring test. RawFile "*.dat" passes against an AutoDecodePath containing ".dat".
    // A RawFile with no extension gives an empty string, which every path contains, so no question
    // is asked. Declining the question marks the raw file field.
    if (!decoded.contains(ext) &&
        !askYesNo(QStringLiteral("Raw File extension is different than Auto Decode File \r\n"
                                 "extension in Decoder Setup. Files will not be decoded. \r\n"
                                 "Continue?"))) {
        markInvalid(kRawFile);
        valid = false;
    }
    // 5. Raw copies; an invalid page changes nothing here.
    int copies = 0;
    // A negative or unreadable copy count makes the save invalid.
    if (!ReadWhole(text(kCopies), copies) || copies < 0) {
        markInvalid(kCopies);
        valid = false;
    }
    if (valid) {
        // Asks only when the count changes to a positive value. Declining resets the field to 0,
        // hides the label through applyRules and fails the save. Dropping to 0 only shows a notice
        // and deletes nothing; an unchanged count asks nothing.
        if (copies != m.RawCopies && copies >= 1) {
            if (!askYesNo(RawCopiesQuestion(copies))) {
                setText(kCopies, QStringLiteral("0"));
                applyRules();
                valid = false;
            }
        } else if (copies == 0 && m.RawCopies > 0) {
            showInformation(RawCopiesDeleteNotice());
        }
        if (valid)
            m.RawCopies = copies;
    }
    // 6.
    if (valid)
        m.DateModified = NowSeconds();
    // 7.
    if (intoCopy) {
        // The copy slot is written only when the page is valid; the return value is valid either
        // way.
        if (valid && m_actx.copies) {
            m_actx.copies->mux = m;
            m_actx.copies->muxPresent = true;
        }
        return valid;
    }
    // 8.
    if (!valid)
        return false;
    IQVSetupCom* server = m_ctx.server;
    if (!server) {
        // Without a server the save stops with message 401.
        showError(Message(401));
        return false;
    }
    // Missing folders are created before the copy folders, which live below RawPath.
    if (!m_folders.createMissing())
        return false;
    // "Copy" and the index are appended directly to RawPath. For example, RawCopies 2 with
    // "D:/raw/" checks "D:/raw/Copy1/" and "D:/raw/Copy2/".
    for (int i = 1; i <= m.RawCopies; ++i) {
        const QString folder = m.RawPath + QStringLiteral("Copy") + QString::number(i) + u'/';
        // CheckFolder is asked to create each folder. An empty result or a Missing state aborts
        // before any setup is written.
        auto made = CheckFolder(server, folder, true);
        if (!made || *made == FolderState::Missing) {
            showError(QStringLiteral("Cannot create ") + folder);
            return false;
        }
    }
    // 9. One batch: the demodulator rows with their channels, then the page's
    // fields over the server's current Mux setup (the port's fields stay).
    TMuxSetup fresh;
    // Re-reads the server's current setup, so the port fields and MuxName come from the server
    // rather than the held copy.
    if (!ReadMuxSetup(*server, fresh, QString(), m_actx.homeDir)) {
        showError(Message(401));
        return false;
    }
    fresh.RunPrograms = m.RunPrograms;
    fresh.RawPath = m.RawPath;
    fresh.RawFile = m.RawFile;
    fresh.ListenMode = m.ListenMode;
    fresh.TimeOffset = m.TimeOffset;
    fresh.RawCopies = m.RawCopies;
    fresh.SaveItems = m.SaveItems;
    fresh.IpAddress = m.IpAddress;
    fresh.AddEtx = m.AddEtx;
    fresh.ForceTime = m.ForceTime;
    fresh.NoHeader = m.NoHeader;
    fresh.DateModified = m.DateModified;
    SetupBatch batch;
    AddDemodTable(batch, m_keys, m_rows);
    // Counts the demodulator entries. A failed entry index from 1 to tableEntries gives message
    // 403, and anything else gives 401. For example, with 3 table entries a failure at entry 4
    // (the mux setup) gives 401.
    const qsizetype tableEntries = batch.size();
    batch.put(SetupOp::PutMuxSetup, {fresh.MuxName, QVariant(ToArray(fresh))});
    if (Status st = ApplyBatch(server, batch); !st) {
        const int failed = FailedBatchEntry(st.error());
        showError(Message(failed >= 1 && failed <= tableEntries ? 403 : 401));
        return false;
    }
    // The held setup and keys change only after the batch applied. The new keys are the row
    // numbers, so the next save treats rows removed later as keys to drop.
    if (s)
        s->mux = fresh;
    m_keys.clear();
    for (const DemodRow& r : std::as_const(m_rows))
        m_keys.append(r.number);
    return true;
}

// If the read fails, the held setup is kept. The page is reloaded, marked unmodified, and the
// method always returns true.
bool MuxPage::RestoreParams() {
    if (m_ctx.server && m_actx.setups) {
        TMuxSetup m;
        if (ReadMuxSetup(*m_ctx.server, m, QString(), m_actx.homeDir))
            m_actx.setups->mux = m;
    }
    LoadMuxPage();
    setModified(false);
    return true;
}

} // namespace qv
