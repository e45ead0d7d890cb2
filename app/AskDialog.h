#pragma once
// The confirmation with a check box that stops further questions: the
// caller sets the caption and the text; the box "&Do not ask me this
// question again." starts ticked when the flag is false, and OK and Cancel
// both store "not ticked" back into the flag.

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qv {

class AskDialog : public QDialog {
    Q_OBJECT
public:
    AskDialog(bool& askAgain, QWidget* parent = nullptr);
    void setText(const QString& text);
    QCheckBox* checkBox() const { return m_check; }
    QLabel* memo() const { return m_memo; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    void done(int result) override;

    // Shows the dialog modally; true on OK.
    static bool ask(const QString& caption, const QString& text, bool& askAgain, QWidget* parent);

private:
    bool& m_flag;
    QLabel* m_memo;
    QCheckBox* m_check;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

} // namespace qv
