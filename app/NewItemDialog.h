#pragma once
// The name dialog: an edit that starts with the caller's text; OK (or Enter
// in the edit) stores the edit's text and closes with OK, Cancel closes with
// Cancel. The edit's hint is "New " + the label without its last character.
// The Browse button, when shown, picks a LogBin2 binary file.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class NewItemDialog : public QDialog {
    Q_OBJECT
public:
    NewItemDialog(QString& text, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setBrowseVisible(bool visible);
    QLineEdit* edit() const { return m_edit; }
    QLabel* label() const { return m_label; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* browseButton() const { return m_browse; }

    void accept() override;

    // Shows the dialog modally; true with the operator's text on OK. The
    // shape of the page models' name question (explorer/PageSeams.h AskNameFn).
    static bool ask(const QString& caption, const QString& label, QString& text, QWidget* parent,
                    bool browse = false);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void browse();

    QString& m_text;
    QLabel* m_label;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_browse;
};

} // namespace qv
