#pragma once
// The File menu's settings and system control commands: new and open
// settings (done at the setup server), save, start-up, shut-down and
// re-initialisation of the system's applications, and the "Browse..."
// buttons that add a program to an application's run-program list.

#include "explorer/Seams.h"
#include "setup/SetupServer.h"

#include <QString>
#include <functional>

namespace qv {

struct SettingsCommandText {
    QString caption;
    QString hint;
};

// Captions and hints: "&New Settings...", "&Open Settings...", "Save Sett&ings",
// "Startup", "Shutdown", "Re&Initialize Params".
enum class SettingsCommand { New, Open, Save, Startup, Shutdown, ReInitialize };
SettingsCommandText SettingsCommandTexts(SettingsCommand c);

class SettingsCommands {
public:
    SettingsCommands(IOperatorUi& ui) : m_ui(ui) {}
    void setServer(IQVSetupCom* server, const QString& clientId) {
        m_server = server;
        m_clientId = clientId;
    }

    void newSettings();
    void openSettings();
    // Each returns true when the server did what was asked; failures are shown.
    bool saveSettings();
    bool startup();
    bool shutdown();
    // Re-initialisation. `modified`: the shown page has unsaved edits;
    // `saveItem` saves it. `clearModified` is called when the operator
    // drops the edits. `portsChanged` is cleared first.
    bool reInitialize(bool modified, const std::function<bool()>& saveItem,
                      const std::function<void()>& clearModified, bool* portsChanged = nullptr);

private:
    bool noServer();
    IOperatorUi& m_ui;
    IQVSetupCom* m_server = nullptr;
    QString m_clientId;
};

// Chooses a program: the directory to start in and the filter list; an
// empty text when the operator cancelled.
using ChooseProgramFn = std::function<QString(const QString& dir, const QString& filter)>;

// The filter the program chooser offers first (any program, not only .exe).
QString RunProgramFilter();

// SaveRunPrograms: asks for a program (in `homeDir`) and appends it to the
// comma list `runPrograms`. True when the list changed (the page is then
// changed); a path the list cannot hold is refused with a message.
bool SaveRunPrograms(QString& runPrograms, const QString& homeDir, const ChooseProgramFn& choose,
                     IOperatorUi& ui);

} // namespace qv
