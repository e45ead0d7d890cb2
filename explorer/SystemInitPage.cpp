/*
 * The System Init page model registers its checks, edits, satellite combo and spin button, fills
 * them from a general setup in load, keeps the satellite, protocol-group and no-value enabling
 * rules in applyRules, and in savePage turns the controls back into a general setup written
 * through putGeneral. The save starts from the m_general that load stored, so fields the page does
 * not show keep their loaded values. A successful write replaces m_general and emits generalSaved.
 */
#include "explorer/SystemInitPage.h"

#include "setup/Record.h"
#include "util/Messages.h"

#include <limits>

namespace qv {

namespace {
// The no-value a save writes when edtNoValue does not parse as a whole number.
const QString kDefaultNoValue = QStringLiteral("998877");

// A whole decimal number, nothing else (blanks around it allowed).
bool ParseWhole(const QString& text, qint32& out) {
    bool ok = false;
    // Base 10 with no other text, so "12.5", "12a", an empty edit or a value beyond qint32 fails
    // and leaves `out` untouched, while " 42 " gives 42.
    const qint32 v = text.trimmed().toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}
} // namespace

// load, the rules and the save compare combo positions with SatNone, SatGoes, SatInsat and SatMsg,
// so this order must match those constants.
QStringList SystemInitPage::satelliteItems() {
    return {QStringLiteral("NONE"), QStringLiteral("GOES System"), QStringLiteral("INSAT System"),
            QStringLiteral("MSG System")};
}

SystemInitPage::SystemInitPage(PageContext ctx, QObject* parent) : PageModel(std::move(ctx), parent) {
    addField(QStringLiteral("chkConventional"), FieldKind::Check);
    addField(QStringLiteral("gbxComProtocol"), FieldKind::Group);
    // The third argument puts the protocol checks in gbxComProtocol, whose enabling applyRules
    // ties to chkConventional.
    addField(QStringLiteral("chkSSP"), FieldKind::Check, QStringLiteral("gbxComProtocol"));
    addField(QStringLiteral("chkModbus"), FieldKind::Check, QStringLiteral("gbxComProtocol"));
    addField(QStringLiteral("chkPelor"), FieldKind::Check, QStringLiteral("gbxComProtocol"));
    addField(QStringLiteral("edtSysName"), FieldKind::Edit);
    PageField& sat = addField(QStringLiteral("rgrpSatellite"), FieldKind::Combo);
    sat.items = satelliteItems();
    sat.index = SatNone;
    addField(QStringLiteral("chkMux"), FieldKind::Check);
    addField(QStringLiteral("chkDDS"), FieldKind::Check);
    addField(QStringLiteral("chkUseNoValue"), FieldKind::Check);
    addField(QStringLiteral("edtNoValue"), FieldKind::Edit);
    addField(QStringLiteral("chkAllNoValue"), FieldKind::Check);
    addField(QStringLiteral("chkSystemLog"), FieldKind::Check);
    addField(QStringLiteral("edtLoggingDays"), FieldKind::Edit);
    addField(QStringLiteral("sbtnLoggingDays"), FieldKind::Button);
    setCaption(QStringLiteral("System Init"));
    // The default writer fails with message 942 when the context has no server and otherwise sends
    // the setup as an array.
    putGeneral = [this](const TGeneralSetup& g) -> Status {
        if (!m_ctx.server)
            return Error{Message(942)};
        return m_ctx.server->PutGeneralSetup(ToArray(g));
    };
}

void SystemInitPage::load(const TGeneralSetup& g, bool keepCopy) {
    // The flag stays set while controls are filled and rules applied; Modified is cleared last, so
    // a fresh load shows as unmodified.
    m_loading = true;
    resetMarks();
    m_general = g;
    // Conventional is not stored itself: it shows as checked when any of the three protocols is
    // on.
    setChecked(QStringLiteral("chkConventional"), g.UseSsp || g.UseModbus || g.UseLinkServer);
    setChecked(QStringLiteral("chkSSP"), g.UseSsp);
    setChecked(QStringLiteral("chkModbus"), g.UseModbus);
    setChecked(QStringLiteral("chkPelor"), g.UseLinkServer);
    setText(QStringLiteral("edtSysName"), g.SystemName);
    int sat = SatNone;
    // MSG wins over INSAT, which wins over GOES: a setup with UseSatellite, UseMsg and UseInsat
    // all true shows MSG.
    if (g.UseSatellite)
        sat = g.UseMsg ? SatMsg : g.UseInsat ? SatInsat : SatGoes;
    setIndex(QStringLiteral("rgrpSatellite"), sat);
    setChecked(QStringLiteral("chkMux"), g.UseMux);
    setChecked(QStringLiteral("chkDDS"), g.UseDds);
    setChecked(QStringLiteral("chkUseNoValue"), g.UseNoValue);
    setChecked(QStringLiteral("chkAllNoValue"), g.ForwardNoValue);
    setText(QStringLiteral("edtNoValue"), QString::number(g.NoValue));
    setChecked(QStringLiteral("chkSystemLog"), g.SystemLog);
    setText(QStringLiteral("edtLoggingDays"), QString::number(g.LoggingDays));
    applyRules();
    if (keepCopy)
        m_copy = g;
    m_loading = false;
    setModified(false);
}

// GOES allows both Mux and DDS, INSAT allows only Mux, MSG clears and locks both.
void SystemInitPage::applySatelliteRule() {
    switch (currentIndex(QStringLiteral("rgrpSatellite"))) {
    case SatGoes:
        setEnabled(QStringLiteral("chkMux"), true);
        setEnabled(QStringLiteral("chkDDS"), true);
        break;
    case SatInsat:
        setEnabled(QStringLiteral("chkMux"), true);
        setChecked(QStringLiteral("chkDDS"), false);
        setEnabled(QStringLiteral("chkDDS"), false);
        break;
    case SatMsg:
        setChecked(QStringLiteral("chkMux"), false);
        setChecked(QStringLiteral("chkDDS"), false);
        setEnabled(QStringLiteral("chkMux"), false);
        setEnabled(QStringLiteral("chkDDS"), false);
        break;
    // Marks stay, so the save's NONE branch still writes whatever Mux and DDS show.
    default: // NONE: disabled, marks kept
        setEnabled(QStringLiteral("chkMux"), false);
        setEnabled(QStringLiteral("chkDDS"), false);
        break;
    }
}

void SystemInitPage::applyRules() {
    applySatelliteRule();
    setEnabled(QStringLiteral("gbxComProtocol"), checked(QStringLiteral("chkConventional")));
    const bool noValue = checked(QStringLiteral("chkUseNoValue"));
    setEnabled(QStringLiteral("edtNoValue"), noValue);
    setEnabled(QStringLiteral("chkAllNoValue"), noValue);
}

void SystemInitPage::spinLoggingDays(bool up) {
    qint32 days = 0;
    if (!ParseWhole(text(QStringLiteral("edtLoggingDays")), days)) {
        showError(Message(986));
        return;
    }
    // Up stops at the qint32 maximum; down never goes below 0, so "-5" becomes 0 and "0" stays 0.
    days = up ? (days < std::numeric_limits<qint32>::max() ? days + 1 : days) : qMax(0, days - 1);
    setText(QStringLiteral("edtLoggingDays"), QString::number(days));
    // setText alone does not report an edit, so the change is reported here as typing would.
    SetupChanged(QStringLiteral("edtLoggingDays"));
}

bool SystemInitPage::savePage(bool intoCopy) {
    if (intoCopy) {
        // The copy takes the last loaded or saved setup, not the controls.
        m_copy = m_general;
        return true;
    }
    qint32 days = 0;
    // Negative or non-whole days mark the edit and stop the save before anything is written.
    if (!ParseWhole(text(QStringLiteral("edtLoggingDays")), days) || days < 0) {
        markInvalid(QStringLiteral("edtLoggingDays"));
        showError(Message(986));
        return false;
    }
    TGeneralSetup g = m_general;
    if (checked(QStringLiteral("chkConventional"))) {
        g.UseSsp = checked(QStringLiteral("chkSSP"));
        g.UseModbus = checked(QStringLiteral("chkModbus"));
        g.UseLinkServer = checked(QStringLiteral("chkPelor"));
    } else {
        g.UseSsp = g.UseModbus = g.UseLinkServer = false;
    }
    g.SystemName = text(QStringLiteral("edtSysName"));
    const bool mux = checked(QStringLiteral("chkMux"));
    const bool dds = checked(QStringLiteral("chkDDS"));
    // GOES keeps both marks, INSAT drops DDS, MSG drops both, and NONE keeps both, matching
    // applySatelliteRule.
    switch (currentIndex(QStringLiteral("rgrpSatellite"))) {
    case SatGoes:
        g.UseSatellite = true, g.UseInsat = false, g.UseMsg = false, g.UseMux = mux, g.UseDds = dds;
        break;
    case SatInsat:
        g.UseSatellite = true, g.UseInsat = true, g.UseMsg = false, g.UseMux = mux, g.UseDds = false;
        break;
    case SatMsg:
        g.UseSatellite = true, g.UseInsat = false, g.UseMsg = true, g.UseMux = false, g.UseDds = false;
        break;
    default:
        g.UseSatellite = false, g.UseInsat = false, g.UseMsg = false, g.UseMux = mux, g.UseDds = dds;
        break;
    }
    g.UseDaps = false;
    // A link-server system decodes what its nodes send: it needs the
    // satellite decoding path whatever the satellite choice says.
    if (g.UseLinkServer)
        g.UseSatellite = true;
    g.UseNoValue = checked(QStringLiteral("chkUseNoValue"));
    // With no-value off, NoValue and ForwardNoValue keep their values from m_general.
    if (g.UseNoValue) {
        qint32 nv = 0;
        g.NoValue = ParseWhole(text(QStringLiteral("edtNoValue")), nv) ? nv : kDefaultNoValue.toInt();
        g.ForwardNoValue = checked(QStringLiteral("chkAllNoValue"));
    }
    g.SystemLog = checked(QStringLiteral("chkSystemLog"));
    g.LoggingDays = days;
    g.SetupState = QStringLiteral("3");
    Status s = putGeneral ? putGeneral(g) : Status();
    // On failure the error is shown and m_general keeps the setup from before the save.
    if (!s.ok()) {
        showError(s.error());
        return false;
    }
    m_general = g;
    emit generalSaved(g);
    return true;
}

} // namespace qv
