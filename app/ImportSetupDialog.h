#pragma once
// The "RTU Setup" command: pick a logger setup file, show the import dialog
// ("Import Halvane RTU Setup"), import on confirmation, and show the
// imported station with its sensors in the tree.

#include <QString>
#include <functional>

class QWidget;

namespace qv {

class DesktopModel;
class ImportSetupForm;
class IOperatorUi;
class IStoreBroadcast;

// What the command asks of the screen; tests replace them.
struct ImportSetupSeams {
    // The open-file dialog: caption, starting folder, filter (Qt form). The
    // chosen path, or empty when the operator cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter)>
        chooseFile;
    // Runs the import dialog modally and answers its result
    // (QDialog::Accepted after an import).
    std::function<int(ImportSetupForm& form)> runDialog;
};

// The seams in use. Empty members mean the real dialogs.
ImportSetupSeams& importSetupSeams();

// The open-file dialog's filter in the toolkit's form, made from the
// system's filter text ("Setup files (...)|*.SET;*.KPX;..."): both cases of
// each extension, since file names on this machine are case-sensitive.
QString ImportFileDialogFilter();

// Runs the whole command. True when something was imported; the tree then
// already shows the station (selected) with the sensors that were stored,
// and a refresh re-reads it from the server.
bool RunImport4710Setup(DesktopModel& model, IOperatorUi& ui, IStoreBroadcast& stores,
                        QWidget* parent);

} // namespace qv
