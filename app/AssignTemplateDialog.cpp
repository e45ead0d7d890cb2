/*
 * Qt front end for the TfmAssignTemplate model, built from the general setup's default stations
 * and sensors and the current template. The list shows the model's entries with its selected row,
 * and each later row change goes to select(). OK is gated by the model's ok(), and Cancel tells
 * the model before the dialog is rejected.
 */
#include "app/AssignTemplateDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

AssignTemplateDialog::AssignTemplateDialog(const TGeneralSetup& general, const QString& current,
                                           TfmAssignTemplate::Mode mode, IOperatorUi& ui,
                                           QWidget* parent)
    : QDialog(parent),
      m_form(general.DefaultStations, general.DefaultSensors, current, mode, &ui) {
    setWindowTitle(m_form.caption());
    setObjectName(QStringLiteral("TfmAssignTemplate"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Templates:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbxTemplates"));
    label->setBuddy(m_list);
    m_list->addItems(m_form.entries());
    {
        // Setting the initial row with signals blocked keeps it from being reported to
        // m_form.select as a user choice.
        const QSignalBlocker quiet(m_list);
        m_list->setCurrentRow(m_form.selected());
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_form.select(row); });
    connect(buttons, &QDialogButtonBox::accepted, this, &AssignTemplateDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        m_form.cancel();
        reject();
    });
    // The size is fixed from the size hint after all widgets are in place, so the dialog cannot be
    // resized.
    setFixedSize(sizeHint());
}

// The dialog stays open when the model's ok() refuses; the accepted signal (OK or Enter) always
// comes through here.
void AssignTemplateDialog::accept() {
    if (m_form.ok())
        QDialog::accept();
}

// templ is both the current template going in and the chosen one coming out; it is left unchanged
// when the dialog is not accepted.
bool AssignTemplateDialog::ask(const TGeneralSetup& general, QString& templ, IOperatorUi& ui,
                               QWidget* parent) {
    AssignTemplateDialog dlg(general, templ, TfmAssignTemplate::StationMode, ui, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    templ = dlg.model().chosen();
    return true;
}

} // namespace qv
