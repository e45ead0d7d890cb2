/*
 * Runs the import command from the rights check to the updated tree. RunImport4710Setup checks for
 * a server and for rights, then gets a path from the test seam or from a real file dialog. It vets
 * the file with CheckImportFile, runs ImportSetupForm modally, and on success rebuilds the
 * station's node from the sensors the dialog stored. The seams are a function-local static, so
 * every call shares one instance that tests can fill and clear.
 */
#include "app/ImportSetupDialog.h"

#include "app/ImportSetupForm.h"
#include "explorer/DesktopModel.h"
#include "import/ImportPlan.h"

#include <QFileDialog>

namespace qv {

ImportSetupSeams& importSetupSeams() {
    static ImportSetupSeams seams;
    return seams;
}

QString ImportFileDialogFilter() {
    const QString filter = ImportFileFilter();
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    // Example: "Setup files (*.SET;*.KPX)|*.SET;*.KPX" gives "Setup files (*.set *.SET *.kpx
    // *.KPX)". The title is the text before " (", the patterns come after the bar, and a pattern
    // already in lower case is listed once.
    const QString title = filter.left(filter.indexOf(QLatin1String(" (")));
    QStringList patterns;
    for (const QString& p : filter.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        patterns << p.toLower();
        if (p != p.toLower())
            patterns << p;
    }
    return title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

namespace {

// An import changes stations and sensors: FULL rights, or full rights on both.
bool MayImport(const AccessRights& r) {
    if (r.hasFull())
        return true;
    return r.pageAccess(RightsArea::Stations) == AccessRights::PageAccess::Editable &&
           r.pageAccess(RightsArea::Sensors) == AccessRights::PageAccess::Editable;
}

// The tree after an import: the station's node (added, or emptied of its
// sensors), a node for each sensor that was stored, in order; the station
// becomes current and the explorer's modified state is cleared.
void ShowImportedStation(DesktopModel& model, const ImportDialogModel& dialog,
                         const QString& station) {
    ExplorerTree& tree = model.tree();
    ExplorerNode* root = tree.fixedNode(SetupNodeKind::StationsRoot);
    // Without the stations root there is no place for the station, and the tree stays as it is.
    if (!root)
        return;
    ExplorerNode* node = nullptr;
    // Captions are compared without case, so a station named "abc" reuses a node shown as "ABC".
    for (int i = 0; i < root->childCount() && !node; ++i)
        if (QString::compare(root->child(i)->caption, station, Qt::CaseInsensitive) == 0)
            node = root->child(i);
    if (node) {
        // An existing node is reused. Its children are removed from the last one back, so the
        // index stays valid while the count shrinks.
        while (node->childCount() > 0)
            tree.removeNode(node->child(node->childCount() - 1));
    } else {
        node = tree.addStationNode(root, station);
    }
    if (!node)
        return;
    for (const QString& sensor : dialog.storedSensors())
        tree.addSensorNode(node, station, sensor);
    model.selectNode(node);
    model.setModified(false);
}

QString ChooseSetupFile(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString chosen = dialog.selectedFiles().value(0);
    // A null string means the dialog was cancelled. An accepted dialog with no file gives an empty
    // but non-null string, which the caller does not take for a cancel.
    return chosen.isNull() ? QStringLiteral("") : chosen;
}

} // namespace

bool RunImport4710Setup(DesktopModel& model, IOperatorUi& ui, IStoreBroadcast& stores,
                        QWidget* parent) {
    IQVSetupCom* server = model.server();
    if (!server)
        return false;
    if (!MayImport(model.accessRights())) {
        ui.error(QStringLiteral("The user %1 has no rights to import a station setup.")
                     .arg(model.currentUser()));
        return false;
    }
    const ImportSetupSeams& seams = importSetupSeams();
    const QString caption = QStringLiteral("Open");
    const QString path =
        seams.chooseFile
            ? seams.chooseFile(parent, caption, model.homeDir(), ImportFileDialogFilter())
            : ChooseSetupFile(parent, caption, model.homeDir(), ImportFileDialogFilter());
    if (path.isNull())
        return false; // the operator cancelled the file dialog
    const FileChoice choice = CheckImportFile(path);
    // A rejected file stops here; a refusal without a message shows no box.
    if (!choice.ok) {
        if (!choice.message.isEmpty())
            ui.error(choice.message);
        return false;
    }

    ImportSetupForm form(path, *server, ui, stores, parent);
    const int result = seams.runDialog ? seams.runDialog(form) : form.exec();
    // All three must hold: the dialog was accepted, the form recorded an import, and the model
    // reports ready. Otherwise the tree is left untouched.
    if (result != QDialog::Accepted || !form.imported() || !form.model().ready())
        return false;
    ShowImportedStation(model, form.model(), form.model().stationName());
    return true;
}

} // namespace qv
