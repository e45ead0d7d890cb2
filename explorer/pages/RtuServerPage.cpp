/*
 * Builds the RTU server page's fields and moves the RTU server setup and the general setup's two
 * folders between the page, the held setups and the server. The constructor registers every field
 * once, LoadRtuServerPage fills them from the held setups (or from the Copy Params copies), and
 * SaveRtuServerPage reads them back into copies of the held records. A save first checks every
 * field and folder. Copy Params stops there. A real save creates missing folders, then writes the
 * RTU setup and then the general setup, and updates each held setup only after its own write
 * succeeds.
 */
#include "explorer/pages/RtuServerPage.h"

#include "setup/Record.h"
#include "util/FormatText.h"
#include "util/Messages.h"

namespace qv {

namespace {
const QString kMasterId = QStringLiteral("edtMasterID");
const QString kListenId = QStringLiteral("edtListenID");
const QString kRun = QStringLiteral("edtRTURun");
const QString kAutoPoll = QStringLiteral("edtAutoPoll");
const QString kAutoUpdate = QStringLiteral("edtAutoUpdate");
const QString kRePoll = QStringLiteral("valedtRTURePollLimit");
const QString kPacket = QStringLiteral("edtPacketSize");
const QString kMbPacket = QStringLiteral("edtMBPacketSize");
const QString kListenUpdate = QStringLiteral("chkListenUpdate");
const QString kSaveItems = QStringLiteral("chkRtuSaveItems");
const QString kFinishPoll = QStringLiteral("chkFinishPollBeforeReInit");
const QString kStoreQuality = QStringLiteral("chkRtuStoreQuality");
const QString kQualityPath = QStringLiteral("edtRTUQualityPath");
const QString kSetupPath = QStringLiteral("edtSetupPath");
const QString kTablePath = QStringLiteral("edtTablePath");
} // namespace

RtuServerPage::RtuServerPage(PageContext ctx, AppPageContext actx, QObject* parent)
    : AppPage(std::move(ctx), std::move(actx), parent) {
    addField(kMasterId, FieldKind::Edit);
    addField(kListenId, FieldKind::Edit);
    // The run-program field is registered together with its browse button, so both are handled as
    // one field.
    addRunProgramField(kRun, QStringLiteral("btnRTURunBrowse"));
    addField(kAutoPoll, FieldKind::Edit);
    addField(kAutoUpdate, FieldKind::Edit);
    addField(kRePoll, FieldKind::Edit);
    addField(kPacket, FieldKind::Edit);
    addField(kMbPacket, FieldKind::Edit);
    addField(kListenUpdate, FieldKind::Check);
    addField(kSaveItems, FieldKind::Check);
    addField(kFinishPoll, FieldKind::Check);
    addField(kStoreQuality, FieldKind::Check);
    // The Browse buttons by tag: 1 setup files, 2 tables, 3 quality logs.
    addFolderField(kSetupPath, QStringLiteral("btnSetupPathBrowse"), {1});
    addFolderField(kTablePath, QStringLiteral("btnTablePathBrowse"), {2});
    addFolderField(kQualityPath, QStringLiteral("btnRTUQualityPathBrowse"), {3});
}

void RtuServerPage::LoadRtuServerPage(bool paste) {
    m_loading = true;
    resetMarks();
    AppSetups* s = m_actx.setups;
    // A paste happens only when Copy Params has stored a valid copy (rtuPresent). The copies
    // replace the held setups themselves, not just the page, so the pasted values stay even if the
    // page is reloaded without saving.
    if (paste && s && m_actx.copies && m_actx.copies->rtuPresent) {
        s->rtu = m_actx.copies->rtu;
        s->general = m_actx.copies->general;
    }
    // With no held setups the page shows default-constructed records.
    const TRTUServerSetup r = s ? s->rtu : TRTUServerSetup{};
    const TGeneralSetup g = s ? s->general : TGeneralSetup{};
    setText(kMasterId, r.MasterId);
    setText(kListenId, r.ListenId);
    setText(kRun, r.RunPrograms);
    // The text forms written here ("%l", "%t", plain numbers) are the ones that readInt,
    // readDuration and readWord parse back on save.
    setText(kAutoPoll, FormatText("%l", {r.AutoPoll}));
    setText(kAutoUpdate, FormatText("%l", {r.AutoUpdate}));
    setText(kRePoll, FormatText("%t", {r.RePollLimit}));
    setText(kPacket, QString::number(r.PacketSize));
    setText(kMbPacket, QString::number(r.MbPacketSize));
    setChecked(kListenUpdate, r.ListenUpdate);
    setChecked(kSaveItems, r.SaveItems);
    setChecked(kFinishPoll, r.FinishPollBeforeReInit);
    setChecked(kStoreQuality, r.StoreQuality);
    setText(kQualityPath, r.QualityPath);
    setText(kSetupPath, g.SetupPath);
    setText(kTablePath, g.TablePath);
    // Rules run while m_loading is still set and only after every field is filled, so they see the
    // full loaded state.
    applyRules();
    m_loading = false;
    // A pasted page counts as modified, so it still has to be saved; a plain load starts
    // unmodified.
    setModified(paste);
}

bool RtuServerPage::SaveRtuServerPage(bool intoCopy) {
    clearInvalidMarks();
    AppSetups* s = m_actx.setups;
    // The save works on copies; the held setups change only after the matching server write
    // succeeds.
    TRTUServerSetup r = s ? s->rtu : TRTUServerSetup{};
    TGeneralSetup g = s ? s->general : TGeneralSetup{};

    // 1. Every field of the table; each failure is red.
    bool valid = true;
    r.MasterId = text(kMasterId);
    r.ListenId = text(kListenId);
    r.RunPrograms = text(kRun);
    // Results are combined with &= rather than returned early, so every bad field is read and
    // marked in one pass.
    valid &= readInt(kAutoPoll, r.AutoPoll);
    valid &= readInt(kAutoUpdate, r.AutoUpdate);
    valid &= readDuration(kRePoll, r.RePollLimit);
    valid &= readWord(kPacket, r.PacketSize);
    valid &= readWord(kMbPacket, r.MbPacketSize);
    r.ListenUpdate = checked(kListenUpdate);
    r.SaveItems = checked(kSaveItems);
    r.FinishPollBeforeReInit = checked(kFinishPoll);
    r.StoreQuality = checked(kStoreQuality);

    // 2. The folders, in the kept form; nothing is asked or made yet.
    valid &= m_folders.checkForSave();
    r.QualityPath = m_folders.savedPath(kQualityPath);
    g.SetupPath = m_folders.savedPath(kSetupPath);
    g.TablePath = m_folders.savedPath(kTablePath);

    // 3. Copy Params keeps the copies and writes nothing.
    if (intoCopy) {
        // An invalid page leaves any earlier copy as it was, and the result still reports the
        // failure.
        if (valid && m_actx.copies) {
            m_actx.copies->rtu = r;
            m_actx.copies->general = g;
            m_actx.copies->rtuPresent = true;
        }
        return valid;
    }
    if (!valid)
        return false;
    // Missing folders are asked about (and made) only now.
    if (!m_folders.createMissing())
        return false;

    // 4. The RTU setup, then the general setup: the server's records with
    // the page's fields laid over them.
    IQVSetupCom* server = m_ctx.server;
    // Every server failure shows Message 701. If the general half fails, the RTU setup is already
    // written and held.
    auto fail = [this] {
        showError(Message(701));
        return false;
    };
    if (!server)
        return fail();
    TRTUServerSetup outR = r;
    auto cur = server->GetRTUServerSetup();
    if (!cur.ok())
        return fail();
    // When the server has no valid RTU record, the page's record is written as it stands.
    // Otherwise the server's record is decoded, and only the fields this page edits are laid over
    // it.
    if (cur->isValid()) {
        TRTUServerSetup fresh = r;
        if (!FromArray(*cur, fresh))
            return fail();
        fresh.MasterId = r.MasterId;
        fresh.ListenId = r.ListenId;
        fresh.RunPrograms = r.RunPrograms;
        fresh.AutoPoll = r.AutoPoll;
        fresh.AutoUpdate = r.AutoUpdate;
        fresh.RePollLimit = r.RePollLimit;
        fresh.PacketSize = r.PacketSize;
        fresh.MbPacketSize = r.MbPacketSize;
        fresh.ListenUpdate = r.ListenUpdate;
        fresh.SaveItems = r.SaveItems;
        fresh.FinishPollBeforeReInit = r.FinishPollBeforeReInit;
        fresh.StoreQuality = r.StoreQuality;
        fresh.QualityPath = r.QualityPath;
        outR = fresh;
    }
    if (!server->PutRTUServerSetup(ToArray(outR)).ok())
        return fail();
    if (s)
        s->rtu = outR;

    TGeneralSetup outG = g;
    auto curG = server->GetGeneralSetup();
    if (!curG.ok())
        return fail();
    // Only SetupPath and TablePath come from the page. Every other general setting keeps the
    // server's current value.
    if (curG->isValid()) {
        TGeneralSetup fresh = g;
        if (!FromArray(*curG, fresh))
            return fail();
        fresh.SetupPath = g.SetupPath;
        fresh.TablePath = g.TablePath;
        outG = fresh;
    }
    if (!putGeneral(outG).ok())
        return fail();
    if (s)
        s->general = outG;
    return true;
}

} // namespace qv
