/*
 * Binds the decoder page's named fields to the held decoder and general setups and to the channel
 * table rows. A load copies the setups, or a pasted copy, into the fields and, unless pasting,
 * rereads the channel rows from the server. The Add, Delete and Update buttons and list clicks
 * reach the row editor through pressButton and rowClicked, and each edit reports a change through
 * SetupChanged. A save validates into working copies, then either stores them for Copy Params or
 * creates missing folders and sends the table, decoder and general records in one batch; the held
 * setups and loaded keys change only after that batch succeeds.
 */
#include "explorer/pages/DecoderPage.h"

#include "explorer/ExplorerTree.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/ServerMachine.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/GmtOffset.h"
#include "util/Messages.h"

#include <QRegularExpression>

namespace qv {

namespace {
const QString kAutoDecode = QStringLiteral("edtAutoDecodePath");
const QString kBaseTime = QStringLiteral("valedtDecodeBaseTime");
const QString kInterval = QStringLiteral("valedtDecodeInterval");
const QString kRun = QStringLiteral("edtDecoderRun");
const QString kClients = QStringLiteral("edtDecoderClients");
const QString kStoreQuality = QStringLiteral("chkStoreQuality");
const QString kQualityPath = QStringLiteral("edtQualityPath");
const QString kQualityButton = QStringLiteral("btnQualityPath");
const QString kQualityFile = QStringLiteral("edtQualityFile");
const QString kSaveItems = QStringLiteral("chkDecodeSaveItems");
const QString kToLocal = QStringLiteral("chkGMTToLocal");
const QString kCustom = QStringLiteral("chkCustomGMT");
const QString kGmt = QStringLiteral("edtGMT");
const QString kTablePath = QStringLiteral("edtDecoderTablePath");
const QString kList = QStringLiteral("ChannelListBox");
const QString kChannel = QStringLiteral("ChannelEdit");
const QString kFormat = QStringLiteral("FormatComboBox");
const QString kAdd = QStringLiteral("btnChannelAdd");
const QString kDelete = QStringLiteral("btnChannelDelete");
const QString kUpdate = QStringLiteral("btnChannelUpdate");

// The extension of a file pattern with its dot ("yyyymmdd.RAW" gives ".RAW").
QString Extension(const QString& pattern) {
    // A dot followed by a slash belongs to a folder name, not the file: "raw.d/file" gives no
    // extension, and a pattern without a dot gives an empty text.
    const qsizetype dot = pattern.lastIndexOf(u'.');
    if (dot < 0 || pattern.indexOf(u'/', dot) >= 0)
        return QString();
    return pattern.mid(dot);
}

QString DuplicateChannelText() {
    return QStringLiteral("Duplicate channel number. Click update to change settings");
}
} // namespace

// Takes the first number of a refusal text such as "Entry 3 of 7 was refused", giving 3; any other
// wording gives -1. The caller compares it as a 1-based batch position.
int FailedBatchEntry(const QString& error) {
    static const QRegularExpression re(QStringLiteral("Entry (\\d+) of \\d+ was refused"));
    const auto m = re.match(error);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}


DecoderPage::DecoderPage(PageContext ctx, AppPageContext actx, QObject* parent)
    : AppPage(std::move(ctx), std::move(actx), parent) {
    setCaption(QStringLiteral("QV Decode"));
    // Tag 1 appends a folder to the auto decode list; 2 the table folder; 3 quality.
    addFolderField(kAutoDecode, QStringLiteral("btnAutoDecodePath"), {1}, true);
    addField(kBaseTime, FieldKind::Edit);
    addField(kInterval, FieldKind::Edit);
    addRunProgramField(kRun, QStringLiteral("btnDecoderRunBrowse"));
    addField(kClients, FieldKind::Edit);
    addField(kStoreQuality, FieldKind::Check);
    addFolderField(kQualityPath, kQualityButton, {3});
    addField(kQualityFile, FieldKind::Edit);
    addField(kSaveItems, FieldKind::Check);
    addField(kToLocal, FieldKind::Check);
    addField(kCustom, FieldKind::Check);
    addField(kGmt, FieldKind::Edit);
    addFolderField(kTablePath, QStringLiteral("btnDecoderTablePath"), {2});
    addField(kList, FieldKind::List);
    addField(kChannel, FieldKind::Edit);
    // The combo holds the same five formats as ChannelFormats(), so a position found in that list
    // is also the combo index.
    addField(kFormat, FieldKind::Combo).items = ChannelFormats();
    addField(kAdd, FieldKind::Button);
    addField(kDelete, FieldKind::Button);
    addField(kUpdate, FieldKind::Button);
}

void DecoderPage::LoadDecoderPage(bool paste) {
    m_loading = true;
    resetMarks();
    AppSetups* s = m_actx.setups;
    // A paste writes the copied decoder setup and only the four general fields this page edits, so
    // the rest of the held general setup stays; without a taken copy the held values are shown.
    if (paste && s && m_actx.copies && m_actx.copies->decoderPresent) {
        s->decoder = m_actx.copies->decoder;
        const TGeneralSetup& c = m_actx.copies->decoderGeneral;
        s->general.GmtToLocal = c.GmtToLocal;
        s->general.CustomGmt = c.CustomGmt;
        s->general.GmtOffset = c.GmtOffset;
        s->general.TablePath = c.TablePath;
    }
    // With no held setups the page shows default-constructed records.
    const TDecoderSetup d = s ? s->decoder : TDecoderSetup{};
    const TGeneralSetup g = s ? s->general : TGeneralSetup{};
    setText(kAutoDecode, d.AutoDecodePath);
    // Times go out through "%t"; readDuration parses the same fields back on save.
    setText(kBaseTime, FormatText("%t", {d.BaseTime}));
    setText(kInterval, FormatText("%t", {d.Interval}));
    setText(kRun, d.RunPrograms);
    setText(kClients, d.Clients);
    setChecked(kStoreQuality, d.StoreQuality);
    setText(kQualityPath, d.QualityPath);
    setText(kQualityFile, d.QualityFile);
    setChecked(kSaveItems, d.SaveItems);
    setChecked(kToLocal, g.GmtToLocal);
    setChecked(kCustom, g.CustomGmt);
    // Decoding to local time uses this machine's offset now; it reaches the
    // server with the next save.
    m_loadedGmt = g.GmtToLocal ? MachineGmtOffsetHours() : g.GmtOffset;
    setText(kGmt, QString::number(m_loadedGmt));
    setEnabled(kGmt, g.CustomGmt);
    // Runs after the GMT checks and edit are set, because it may clear one check or disable the
    // edit depending on them.
    applyRules();
    setText(kTablePath, g.TablePath);
    // A paste leaves the rows on the page as they are; only a plain load rereads them from the
    // server.
    if (!paste)
        FillChannelList();
    // The editor starts empty with no format chosen, so an Add without a choice fails in
    // ValidateChannel.
    setText(kChannel, QString());
    setIndex(kFormat, -1);
    m_loading = false;
    // A paste leaves the page modified so the pasted values get saved; a plain load leaves it
    // unmodified.
    setModified(paste);
}

void DecoderPage::FillChannelList() {
    m_rows.clear();
    m_keys.clear();
    // Without a server both lists stay empty, so the next save has no loaded keys to delete.
    if (m_ctx.server)
        ReadChannelTable(*m_ctx.server, m_keys, m_rows);
    showRows(-1);
}

void DecoderPage::showRows(int select) {
    QStringList lines;
    lines.reserve(m_rows.size());
    for (const ChannelRow& r : std::as_const(m_rows))
        lines.append(ChannelRowText(r));
    setItems(kList, lines, select);
}

void DecoderPage::applyRules() {
    const AppSetups* s = m_actx.setups;
    // The rules act only while the satellite is in use; otherwise the enabled states stay as the
    // load set them.
    if (!s || !s->general.UseSatellite)
        return;
    // Local time wins: with both boxes checked, Custom is cleared here, so the next test finds it
    // unchecked and disables the GMT edit. With neither checked, the edit ends disabled.
    if (checked(kToLocal)) {
        setChecked(kCustom, false);
        setEnabled(kCustom, false);
        setEnabled(kGmt, false);
    } else {
        setEnabled(kCustom, true);
        setEnabled(kGmt, true);
    }
    if (checked(kCustom)) {
        setChecked(kToLocal, false);
        setEnabled(kGmt, true);
    } else {
        setEnabled(kGmt, false);
    }
    const bool quality = checked(kStoreQuality);
    setEnabled(kQualityPath, quality);
    setEnabled(kQualityButton, quality && browseEnabled());
}

bool DecoderPage::ValidateChannel(bool duplicates, int ownRow) {
    setMark(kChannel, FieldMark::Normal);
    // An empty edit names no channel (padding would make it "000").
    const QString typed = text(kChannel).trimmed().toUpper();
    // "5" becomes "005" and "a1" becomes "0A1". The normalized text is written back to the edit
    // even when a later check fails.
    const QString channel = typed.isEmpty() ? typed : PadLeft(typed, 3);
    setText(kChannel, channel);
    if (!IsStorableChannel(channel)) {
        markInvalid(kChannel);
        return false;
    }
    if (duplicates) {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // Comparison is exact on the padded text; ownRow -1 makes every row count.
            if (i != ownRow && m_rows[i].channel == channel) {
                showError(DuplicateChannelText());
                return false;
            }
        }
    }
    if (currentIndex(kFormat) < 0) {
        markInvalid(kFormat);
        return false;
    }
    return true;
}

bool DecoderPage::btnChannelAddClick() {
    if (m_ctx.readOnly || !ValidateChannel())
        return false;
    // The new row goes last and is selected there.
    m_rows.append(ChannelRow{text(kChannel), currentText(kFormat)});
    showRows(int(m_rows.size()) - 1);
    SetupChanged(kList);
    return true;
}

bool DecoderPage::btnChannelDeleteClick() {
    const int row = currentIndex(kList);
    if (m_ctx.readOnly || row < 0 || row >= m_rows.size())
        return false;
    // Only the local row goes; its server key stays in m_keys, so the next save's batch deletes
    // it.
    m_rows.removeAt(row);
    showRows(-1);
    SetupChanged(kList);
    return true;
}

bool DecoderPage::btnChannelUpdateClick() {
    if (m_ctx.readOnly)
        return false;
    const int row = currentIndex(kList);
    if (row < 0 || row >= m_rows.size()) {
        showInformation(QStringLiteral("No channel selected to update"));
        return false;
    }
    // The row keeps its own channel; another row's is refused.
    if (!ValidateChannel(true, row))
        return false;
    // ValidateChannel already normalized the edit, so the row takes the padded channel.
    m_rows[row] = ChannelRow{text(kChannel), currentText(kFormat)};
    showRows(row);
    SetupChanged(kList);
    return true;
}

void DecoderPage::ChannelListBoxClick() {
    const int row = currentIndex(kList);
    if (row < 0 || row >= m_rows.size())
        return;
    setText(kChannel, m_rows[row].channel);
    setMark(kChannel, FieldMark::Normal);
    // A stored format not among the five gives -1 and leaves the combo without a choice.
    setIndex(kFormat, ListPosition(ChannelFormats(), m_rows[row].format));
}

bool DecoderPage::pressButton(const QString& name) {
    if (name == kAdd)
        return btnChannelAddClick();
    if (name == kDelete)
        return btnChannelDeleteClick();
    if (name == kUpdate)
        return btnChannelUpdateClick();
    // Any name other than the three channel buttons is not handled here.
    return false;
}

void DecoderPage::rowClicked(const QString& list) {
    if (list == kList)
        ChannelListBoxClick();
}

bool DecoderPage::SaveDecoderPage(bool intoCopy) {
    clearInvalidMarks();
    AppSetups* s = m_actx.setups;
    // Validation fills working copies; the held setups change only once the
    // server took the change.
    TDecoderSetup d = s ? s->decoder : TDecoderSetup{};
    TGeneralSetup g = s ? s->general : TGeneralSetup{};
    bool valid = true;

    // 1. Auto decode path: every entry needs a usable folder part.
    QStringList missing;
    const QString autoPath = text(kAutoDecode);
    if (autoPath.trimmed().isEmpty()) {
        markInvalid(kAutoDecode);
        valid = false;
    } else {
        for (const QString& entry : SplitCommaList(autoPath)) {
            const QString folder = entry.left(entry.lastIndexOf(u'/') + 1);
            const FolderFields::Probe p =
                folder.isEmpty() ? FolderFields::Probe{} : m_folders.probe(folder);
            if (folder.isEmpty() || p.verdict == FolderFields::Verdict::Unusable) {
                markInvalid(kAutoDecode);
                valid = false;
                break;
            }
            // Each missing folder is remembered once and made only after every check has passed.
            if (p.verdict == FolderFields::Verdict::Missing && !missing.contains(p.path))
                missing.append(p.path);
        }
    }
    // 2. With the mux, the raw files must be among those decoded.
    if (valid && s && s->general.UseMux) {
        // The extension is sought anywhere in the whole path text: with raw file "yyyymmdd.RAW",
        // any entry containing ".RAW" passes, and an empty extension always passes.
        const QString ext = Extension(s->mux.RawFile);
        if (!autoPath.contains(ext) &&
            !askYesNo(QStringLiteral("Auto Decode File is different than Raw File extension \r\n"
                                     "extension in Decoder Setup. Files will not be decoded. \r\n"
                                     "Continue?"))) {
            markInvalid(kAutoDecode);
            valid = false;
        }
    }
    // Kept even when invalid, since the copy path below returns the verdict without using d.
    d.AutoDecodePath = autoPath;
    // 3. Base time and interval.
    valid &= readDuration(kBaseTime, d.BaseTime);
    valid &= readDuration(kInterval, d.Interval);
    // 4.
    d.RunPrograms = text(kRun);
    d.Clients = text(kClients);
    d.StoreQuality = checked(kStoreQuality);
    d.SaveItems = checked(kSaveItems);
    // 5. The quality folder counts only where quality records are kept in files.
    const bool checkQuality = m_actx.hasFileStore && d.StoreQuality;
    // When quality is not kept in files, the folder checks skip the quality folder and QualityPath
    // keeps its held value.
    m_folders.skipOnSave(kQualityPath, !checkQuality);
    // 6.
    d.QualityFile = text(kQualityFile);
    // 7. Local time and the GMT offset.
    g.GmtToLocal = checked(kToLocal);
    g.CustomGmt = checked(kCustom);
    // A custom offset comes from the edit; local time takes the machine offset computed at load;
    // with neither, the held offset stays.
    if (g.CustomGmt)
        valid &= readInt(kGmt, g.GmtOffset);
    else if (g.GmtToLocal)
        g.GmtOffset = m_loadedGmt;
    // 5 and 8: the quality and table folders.
    valid &= m_folders.checkForSave();
    if (checkQuality)
        d.QualityPath = m_folders.savedPath(kQualityPath);
    g.TablePath = m_folders.savedPath(kTablePath);
    if (valid)
        d.DateModified = NowSeconds();

    if (intoCopy) {
        // Copy Params stores only a valid page and returns at once, touching neither the server
        // nor the folders.
        if (valid && m_actx.copies) {
            m_actx.copies->decoder = d;
            m_actx.copies->decoderGeneral = g;
            m_actx.copies->decoderPresent = true;
        }
        return valid;
    }
    if (!valid)
        return false;
    // Missing folders are asked about (and made) only now.
    if (!m_folders.createMissing())
        return false;
    for (QString folder : std::as_const(missing)) {
        // CheckDirectory handles each auto decode folder that was found missing; the first failure
        // marks the path and stops the save.
        if (!m_folders.CheckDirectory(folder)) {
            markInvalid(kAutoDecode);
            return false;
        }
    }

    // 12. One batch: the channel table, the decoder setup, the general fields.
    IQVSetupCom* server = m_ctx.server;
    if (!server) {
        showError(Message(501));
        return false;
    }
    // If the server holds a general record, it replaces outG and the four page fields are laid
    // back over it; an empty record sends the page's whole record.
    TGeneralSetup outG = g;
    auto cur = server->GetGeneralSetup();
    if (!cur.ok() || (cur->isValid() && !FromArray(*cur, outG))) {
        showError(Message(501));
        return false;
    }
    if (cur->isValid()) {
        outG.GmtToLocal = g.GmtToLocal;
        outG.CustomGmt = g.CustomGmt;
        outG.GmtOffset = g.GmtOffset;
        outG.TablePath = g.TablePath;
    }
    SetupBatch batch;
    AddChannelTable(batch, m_keys, m_rows);
    // Table deletes and writes come first, so a refused entry numbered 1 to tableEntries is blamed
    // on the channel table (503); any other refusal shows 501.
    const qsizetype tableEntries = batch.size();
    batch.put(SetupOp::PutDecoderSetup, {QVariant(ToArray(d))});
    batch.put(SetupOp::PutGeneralSetup, {QVariant(ToArray(outG))});
    if (Status st = ApplyBatch(server, batch); !st) {
        const int failed = FailedBatchEntry(st.error());
        showError(Message(failed >= 1 && failed <= tableEntries ? 503 : 501));
        return false;
    }
    // The held setups change only now, after the whole batch was accepted.
    if (s) {
        s->decoder = d;
        s->general = outG;
    }
    m_keys.clear();
    // The saved channels become the loaded keys, so the next save's deletes are measured against
    // what was just written.
    for (const ChannelRow& r : std::as_const(m_rows))
        m_keys.append(r.channel);
    return true;
}

bool DecoderPage::RestoreParams() {
    if (m_ctx.server && m_actx.setups) {
        // A failed or empty general read keeps the held general setup; the reload then also
        // refetches the channel rows.
        ReadDecoderSetup(*m_ctx.server, m_actx.setups->decoder, m_actx.homeDir);
        TGeneralSetup g = m_actx.setups->general;
        auto cur = m_ctx.server->GetGeneralSetup();
        if (cur.ok() && cur->isValid() && FromArray(*cur, g))
            m_actx.setups->general = g;
    }
    LoadDecoderPage();
    setModified(false);
    return true;
}

} // namespace qv
