#pragma once
// The port type dialog ("Create new COM Port" / "Change COM Port Type"): the
// types of explorer/NewComForm in cbxCOMType; OK (or Enter) checks the type
// against System Init and, when it is refused, shows the error, clears the
// selection and stays open.

#include "explorer/NewComForm.h"
#include "explorer/Seams.h"

#include <QDialog>

class QComboBox;

namespace qv {

class NewComDialog : public QDialog {
    Q_OBJECT
public:
    NewComDialog(bool newPort, const QString& current, const TGeneralSetup& general, IOperatorUi& ui,
                 QWidget* parent = nullptr);
    QComboBox* types() const { return m_types; }
    QString chosen() const { return m_chosen; }
    void accept() override;

    // Shows the dialog modally; true with the chosen type on OK.
    static bool ask(bool newPort, QString& type, const TGeneralSetup& general, IOperatorUi& ui,
                    QWidget* parent);

private:
    NewComForm m_form;
    TGeneralSetup m_general;
    IOperatorUi& m_ui;
    QComboBox* m_types;
    QString m_chosen;
};

} // namespace qv
