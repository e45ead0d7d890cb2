/*
 * Builds and runs the port type dialog: the constructor fills the combo from a NewComForm made
 * from the new-port flag and the current type, and accept checks the picked type with
 * NewComForm::Check against the copied general setup before it closes. The static ask runs the
 * dialog modally and writes the chosen type back into the caller's string only on OK.
 */
#include "app/NewComDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace qv {

NewComDialog::NewComDialog(bool newPort, const QString& current, const TGeneralSetup& general,
                           IOperatorUi& ui, QWidget* parent)
    : QDialog(parent), m_form(newPort, current), m_general(general), m_ui(ui) {
    setObjectName(QStringLiteral("fmNewCOM"));
    setWindowTitle(m_form.caption());
    auto* form = new QFormLayout(this);
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("cbxCOMType"));
    m_types->addItems(m_form.items());
    m_types->setCurrentIndex(m_form.preselected());
    form->addRow(QStringLiteral("COM Port Type:"), m_types);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewComDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewComDialog::reject);
    form->addRow(buttons);
}

void NewComDialog::accept() {
    const QString type = m_types->currentText();
    const QString refused = NewComForm::Check(type, m_general);
    // A type that is not refused but empty, as when nothing is selected, also keeps the dialog
    // open, with no message; index -1 makes the operator pick again.
    if (!refused.isEmpty() || type.isEmpty()) {
        if (!refused.isEmpty())
            m_ui.error(refused);
        m_types->setCurrentIndex(-1);
        return;
    }
    m_chosen = type;
    QDialog::accept();
}

bool NewComDialog::ask(bool newPort, QString& type, const TGeneralSetup& general, IOperatorUi& ui,
                       QWidget* parent) {
    NewComDialog d(newPort, type, general, ui, parent);
    if (d.exec() != QDialog::Accepted)
        return false;
    type = d.chosen();
    return true;
}

} // namespace qv
