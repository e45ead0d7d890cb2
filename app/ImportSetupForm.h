#pragma once
// "Import Halvane RTU Setup": the dialog that shows what a logger setup file
// will become and imports it on confirmation. Every rule lives in
// ImportDialogModel; the widgets only show its fields and pass the
// operator's edits and button presses on.

#include "import/ImportDialogModel.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class IOperatorUi;

class ImportSetupForm : public QDialog {
    Q_OBJECT
public:
    // Opens the file (its kind, its reader, the proposed names). Errors of
    // the file go to `ui`; the ports offered are those `server` holds.
    ImportSetupForm(const QString& path, IQVSetupCom& server, IOperatorUi& ui,
                    IStoreBroadcast& stores, QWidget* parent = nullptr);
    ~ImportSetupForm() override;

    ImportDialogModel& model() { return *m_model; }
    // The file can be imported and the import ran (the tree needs a refresh).
    bool imported() const { return m_result == ImportDialogModel::Result::Imported; }

    QLineEdit* edtSetupFile() const { return m_setupFile; }
    QLineEdit* edtUnitID() const { return m_unitId; }
    QLineEdit* edtStation() const { return m_station; }
    QComboBox* cbxSiteType() const { return m_siteType; }
    QComboBox* cbxCOMType() const { return m_comType; }
    QPushButton* btnImport() const { return m_import; }
    QPushButton* btnCancel() const { return m_cancel; }
    QLabel* statusImport() const { return m_status; }

    // The buttons' work (also reachable without a click).
    void btnImportClick();
    void btnCancelClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    class Prompts;
    void showStatus(const QString& text);
    void markFields();

    IQVSetupCom& m_server;
    IStoreBroadcast& m_stores;
    std::unique_ptr<Prompts> m_prompts;
    std::unique_ptr<ImportDialogModel> m_model;
    ImportDialogModel::Result m_result = ImportDialogModel::Result::Open;

    QLineEdit* m_setupFile;
    QLineEdit* m_unitId;
    QLineEdit* m_station;
    QLabel* m_siteTypeLabel;
    QComboBox* m_siteType;
    QComboBox* m_comType;
    QPushButton* m_import;
    QPushButton* m_cancel;
    QLabel* m_status;
};

} // namespace qv
