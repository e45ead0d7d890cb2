#pragma once
// The template dialog ("Assign Template") over explorer/AssignTemplateForm:
// the label "Templates:", the list lbxTemplates, OK and Cancel. Every change
// of the selection (mouse or keyboard) goes to the model, which refuses an
// entry of the wrong kind; after a refusal OK does nothing until the dialog
// is opened again.

#include "explorer/AssignTemplateForm.h"
#include "setup/Records.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace qv {

class AssignTemplateDialog : public QDialog {
    Q_OBJECT
public:
    AssignTemplateDialog(const TGeneralSetup& general, const QString& current,
                         TfmAssignTemplate::Mode mode, IOperatorUi& ui, QWidget* parent = nullptr);
    QListWidget* templates() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }
    const TfmAssignTemplate& model() const { return m_form; }
    void accept() override;

    // Shows the dialog modally in station mode; true with the chosen template on OK.
    static bool ask(const TGeneralSetup& general, QString& templ, IOperatorUi& ui, QWidget* parent);

private:
    TfmAssignTemplate m_form;
    QListWidget* m_list;
    QPushButton* m_ok;
};

} // namespace qv
