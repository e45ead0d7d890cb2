#pragma once
// The "RTU Setup" command: pick a logger setup file, show the import dialog
// ("Import Halvane RTU Setup"), import on confirmation.

class QWidget;

namespace qv {

class DesktopModel;
class IOperatorUi;
class IStoreBroadcast;

// Runs the whole command. True when something was imported and the tree
// should be refreshed.
bool RunImport4710Setup(DesktopModel& model, IOperatorUi& ui, IStoreBroadcast& stores,
                        QWidget* parent);

} // namespace qv
