/*
 * Carries out the File menu's settings commands against the setup server. Each server command
 * first checks that setServer gave a server, then calls one server method with the client id and
 * shows any failure through the operator interface. New and Open settings only tell the operator
 * to use QV Setup. Re-initialisation first offers to save a modified page, and it stops when the
 * operator declines or the save fails. SaveRunPrograms asks the chooser for a program and appends
 * its path to a comma list, after refusing characters the list cannot hold.
 */
#include "explorer/SettingsCommands.h"

#include "explorer/Messages.h"
#include "util/FormatText.h"
#include "util/Messages.h"

namespace qv {

// Gives each command its menu caption and hint; New and Open have an empty hint. The Save and
// ReInitialize hints each hold two texts joined by '|'.
SettingsCommandText SettingsCommandTexts(SettingsCommand c) {
    switch (c) {
    case SettingsCommand::New: return {QStringLiteral("&New Settings..."), QString()};
    case SettingsCommand::Open: return {QStringLiteral("&Open Settings..."), QString()};
    case SettingsCommand::Save:
        return {QStringLiteral("Save Sett&ings"),
                QStringLiteral("Save setup to INI File|Save System setup information to INI File")};
    case SettingsCommand::Startup:
        return {QStringLiteral("Startup"),
                QStringLiteral("Start all Quorvane applications specified in System Init window.")};
    case SettingsCommand::Shutdown:
        return {QStringLiteral("Shutdown"),
                QStringLiteral("Shut down all Quorvane apps that are currently running")};
    case SettingsCommand::ReInitialize:
        return {QStringLiteral("Re&Initialize Params"),
                QStringLiteral("Issue command to refresh and reinitialize parameters|Issue command "
                               "to refresh setup parameters and reinitialize com port(s) - Data "
                               "reception will be shut down.")};
    }
    // Reached only for a value outside the enumeration; it gives an empty caption and an empty
    // hint.
    return {};
}

void SettingsCommands::newSettings() {
    m_ui.information(QStringLiteral("Please go to QV Setup to create a new INI file."));
}

void SettingsCommands::openSettings() {
    m_ui.information(QStringLiteral("Please go to QV Setup to open another INI file."));
}

// True when no server was set, after the error is shown; each server command returns false at once
// in that case.
bool SettingsCommands::noServer() {
    if (m_server)
        return false;
    m_ui.error(msg::Text(msg::Id::ServerNotCreated));
    return true;
}

bool SettingsCommands::saveSettings() {
    if (noServer())
        return false;
    Status s = m_server->SaveSettings();
    if (!s.ok())
        m_ui.error(s.error());
    return s.ok();
}

bool SettingsCommands::startup() {
    if (noServer())
        return false;
    // StartupApplications answers a text as well as a status. A non-empty text counts as a failure
    // and is shown as it stands.
    auto r = m_server->StartupApplications(m_clientId);
    if (!r.ok()) {
        m_ui.error(r.error());
        return false;
    }
    if (!r->isEmpty()) {
        m_ui.error(*r);
        return false;
    }
    return true;
}

bool SettingsCommands::shutdown() {
    if (noServer())
        return false;
    Status s = m_server->ShutdownApplications(m_clientId);
    if (!s.ok())
        m_ui.error(s.error());
    return s.ok();
}

bool SettingsCommands::reInitialize(bool modified, const std::function<bool()>& saveItem,
                                    const std::function<void()>& clearModified,
                                    bool* portsChanged) {
    // Cleared before any question is asked, so a caller reading it after an early return sees
    // false.
    if (portsChanged)
        *portsChanged = false;
    if (modified) {
        const Answer a = m_ui.question(
            QStringLiteral("Setup has been modified.  Do you wish to save the changes?"), false);
        // Any answer but Yes drops the edits: the page is marked unmodified and nothing is
        // re-initialised.
        if (a != Answer::Yes) {
            if (clearModified)
                clearModified();
            return false;
        }
        // A save that failed has already said why; the applications keep
        // their parameters rather than re-reading a half-saved setup.
        if (saveItem && !saveItem())
            return false;
    }
    if (noServer())
        return false;
    Status s = m_server->ReInitialize(m_clientId);
    if (!s.ok())
        m_ui.error(s.error());
    return s.ok();
}

QString RunProgramFilter() {
    return QStringLiteral("Applications (*)");
}

bool SaveRunPrograms(QString& runPrograms, const QString& homeDir, const ChooseProgramFn& choose,
                     IOperatorUi& ui) {
    if (!choose)
        return false;
    const QString path = choose(homeDir, RunProgramFilter());
    if (path.isEmpty())
        return false;
    // Each character is checked: a comma would split the path into two list items, a double quote
    // would open a quoted item, and any code below 0x20 is a control character.
    for (QChar c : path)
        if (c == u',' || c.unicode() < 0x20 || c == u'"') {
            ui.error(QStringLiteral("The program path cannot hold a comma, a double quote or a "
                                    "control character: ") +
                     path);
            return false;
        }
    // FormatText with a target string and %P appends the path to runPrograms as one more item of
    // the comma list.
    FormatText(runPrograms, "%P", {path});
    return true;
}

} // namespace qv
