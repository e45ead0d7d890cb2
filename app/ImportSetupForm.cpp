/*
 * Implements the import dialog as a thin view over ImportDialogModel. The constructor builds the
 * widgets first and only then creates the Prompts adapter and the model, because opening the file
 * may already write to the status panel. The edit signals are connected only after the fields are
 * filled from the model, so the initial values are not sent back. Edits flow into the model as
 * they happen; the Import button pushes every field once more and runs the import, and the result
 * decides whether the dialog accepts, rejects or stays open. m_prompts is declared before m_model,
 * so the model is destroyed before the adapter it refers to.
 */
#include "app/ImportSetupForm.h"

#include "explorer/Seams.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

// The model's questions, error boxes and status texts, shown through the
// operator seam and the dialog's status panel.
class ImportSetupForm::Prompts : public ImportPrompts {
public:
    Prompts(IOperatorUi& ui, ImportSetupForm& form) : m_ui(ui), m_form(form) {}
    bool confirm(const QString& question) override {
        // Only Yes confirms. No Cancel button is offered, and any other answer counts as a
        // refusal.
        return m_ui.question(question, false) == Answer::Yes;
    }
    void error(const QString& message, const QString& detail) override {
        m_ui.error(detail.isEmpty() ? message : message + QStringLiteral("\n\n") + detail);
    }
    void status(const QString& text) override { m_form.showStatus(text); }
    void information(const QString& text) override { m_ui.information(text); }

private:
    IOperatorUi& m_ui;
    ImportSetupForm& m_form;
};

namespace {

QString FieldStyle(bool invalid) {
    // An empty style sheet removes the red background again once the model reports the field
    // valid.
    return invalid ? QStringLiteral("background-color: #ff6060;") : QString();
}

} // namespace

ImportSetupForm::ImportSetupForm(const QString& path, IQVSetupCom& server, IOperatorUi& ui,
                                 IStoreBroadcast& stores, QWidget* parent)
    : QDialog(parent), m_server(server), m_stores(stores) {
    setObjectName(QStringLiteral("TfmImportSetup"));
    setWindowTitle(ImportDialogModel::caption());
    setModal(true);

    m_setupFile = new QLineEdit(this);
    m_setupFile->setObjectName(QStringLiteral("edtSetupFile"));
    m_setupFile->setReadOnly(true);
    {
        // "short|long": the tool tip shows the short hint, the status line the long one.
        const QString hint = ImportDialogModel::setupFileHint();
        const qsizetype bar = hint.indexOf(QLatin1Char('|'));
        // Without a bar, both tips show the whole hint. With one, the text before the bar is the
        // tool tip and the text after it the status tip.
        m_setupFile->setToolTip(bar < 0 ? hint : hint.left(bar));
        m_setupFile->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    }
    m_unitId = new QLineEdit(this);
    m_unitId->setObjectName(QStringLiteral("edtUnitID"));
    m_unitId->setToolTip(ImportDialogModel::unitIdHint());
    // The filter catches the unit ID's focus-out, where the model normalises the text.
    m_unitId->installEventFilter(this);
    m_station = new QLineEdit(this);
    m_station->setObjectName(QStringLiteral("edtStation"));
    m_station->setToolTip(ImportDialogModel::stationHint());
    m_siteType = new QComboBox(this);
    m_siteType->setObjectName(QStringLiteral("cbxSiteType"));
    m_siteType->addItems(ImportDialogModel::siteTypes());
    // No site type is selected until the model's own index is applied below.
    m_siteType->setCurrentIndex(-1);
    m_comType = new QComboBox(this);
    m_comType->setObjectName(QStringLiteral("cbxCOMType"));
    m_import = new QPushButton(QStringLiteral("Import"), this);
    m_import->setObjectName(QStringLiteral("btnImport"));
    m_import->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusImport"));
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setFrameShadow(QFrame::Sunken);
    m_status->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Setup file:"), m_setupFile);
    form->addRow(QStringLiteral("RTU Unit ID:"), m_unitId);
    form->addRow(new QLabel(ImportDialogModel::stationLabel(), this));
    form->addRow(m_station);
    m_siteTypeLabel = new QLabel(ImportDialogModel::siteTypeLabel(), this);
    form->addRow(m_siteTypeLabel);
    form->addRow(m_siteType);
    form->addRow(new QLabel(ImportDialogModel::comTypeLabel(), this));
    form->addRow(m_comType);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_import);
    buttons->addWidget(m_cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
    top->addWidget(m_status);
    setMinimumWidth(460);

    // The model opens the file now; a 4700/4710 file with invalid items
    // shows its report at once.
    m_prompts = std::make_unique<Prompts>(ui, *this);
    m_model = std::make_unique<ImportDialogModel>(path, *m_prompts);
    ImportDialogModel& m = *m_model;

    m_setupFile->setText(m.setupFile());
    m_unitId->setText(m.unitId());
    m_unitId->setReadOnly(m.unitIdReadOnly());
    m_station->setText(m.stationName());
    m_siteTypeLabel->setVisible(m.siteTypeShown());
    m_siteType->setVisible(m.siteTypeShown());
    // These values are set before the signals are connected, so filling the widgets does not call
    // the model's setters.
    m_siteType->setCurrentIndex(m.siteType());
    m_comType->addItems(ImportDialogModel::PortChoices(server));
    // The first port is shown but not passed to the model here; btnImportClick sends the current
    // text anyway.
    m_comType->setCurrentIndex(0);
    m_comType->setEnabled(m.comPortEnabled());
    showStatus(m.refusal());

    // textEdited fires only for the operator's typing, not for setText, so refreshing a field from
    // the model does not loop back into it.
    connect(m_unitId, &QLineEdit::textEdited, this, [this](const QString& t) { m_model->setUnitId(t); });
    connect(m_station, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_model->setStationName(t); });
    connect(m_siteType, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_model->setSiteType(i); });
    connect(m_comType, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { m_model->setComPort(t); });
    connect(m_import, &QPushButton::clicked, this, &ImportSetupForm::btnImportClick);
    connect(m_cancel, &QPushButton::clicked, this, &ImportSetupForm::btnCancelClick);
}

ImportSetupForm::~ImportSetupForm() = default;

bool ImportSetupForm::eventFilter(QObject* watched, QEvent* event) {
    // The unit ID is upper-cased whenever focus leaves it.
    if (watched == m_unitId && event->type() == QEvent::FocusOut) {
        m_model->setUnitId(m_unitId->text());
        m_model->leaveUnitId();
        m_unitId->setText(m_model->unitId());
    }
    // The event is passed on, so the edit still gets its focus-out after the model has normalised
    // the text.
    return QDialog::eventFilter(watched, event);
}

void ImportSetupForm::showStatus(const QString& text) {
    m_status->setText(text);
    // repaint draws at once instead of at the next turn of the event loop, so a status set during
    // a long import shows while the import runs.
    m_status->repaint();
}

void ImportSetupForm::markFields() {
    m_station->setStyleSheet(FieldStyle(m_model->stationNameInvalid()));
    m_unitId->setStyleSheet(FieldStyle(m_model->unitIdInvalid()));
    m_siteType->setStyleSheet(FieldStyle(m_model->siteTypeInvalid()));
}

void ImportSetupForm::btnImportClick() {
    // What the fields hold now, also an edit whose focus has not left yet.
    m_model->setUnitId(m_unitId->text());
    m_model->setStationName(m_station->text());
    m_model->setComPort(m_comType->isEnabled() ? m_comType->currentText() : QString());
    m_model->setSiteType(m_siteType->currentIndex());
    // Both buttons are off while the import runs, so neither a second Import nor a Cancel can
    // start in the middle of it.
    m_import->setEnabled(false);
    m_cancel->setEnabled(false);
    m_result = m_model->import(m_server, m_stores);
    m_import->setEnabled(true);
    m_cancel->setEnabled(true);
    // The model may have changed the unit ID during the import, so the field is refreshed with its
    // value.
    m_unitId->setText(m_model->unitId());
    markFields();
    switch (m_result) {
    case ImportDialogModel::Result::Open:
        break;
    case ImportDialogModel::Result::Imported:
        accept();
        break;
    case ImportDialogModel::Result::Cancelled:
        // The base reject is called instead of this class's override, so the model's cancel() does
        // not run and m_result keeps Cancelled.
        QDialog::reject();
        break;
    }
}

void ImportSetupForm::btnCancelClick() { reject(); }

void ImportSetupForm::reject() {
    // Cancel, Escape and the close box: nothing is imported.
    m_result = m_model->cancel();
    QDialog::reject();
}

} // namespace qv
