#pragma once
// The desktop's small dialogs: the exit confirmation and the About box, and
// the operator seam that shows message boxes (the connect dialog is in
// ConnectDialog.h).

#include "app/ConnectDialog.h"
#include "explorer/Seams.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace qv {

// "Exit...": always on top, no title-bar buttons, closes itself (Cancel)
// when its time-out passes.
class ExitConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ExitConfirmDialog(bool privileged, int timeoutMs, QWidget* parent = nullptr);
    QLabel* question() const { return m_question; }
    QLabel* notice() const { return m_notice; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_question;
    QLabel* m_notice;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QTimer* m_timer;
};

// The version line of the About box: "Version " + product version and, when
// the version has a fourth component, " (Build " + that component + ")".
QString AboutVersionText(const QString& version);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

// Message boxes and dialogs for real.
class WidgetOperatorUi : public IOperatorUi {
public:
    explicit WidgetOperatorUi(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* p) { m_parent = p; }
    void error(const QString& text) override;
    void information(const QString& text) override;
    Answer question(const QString& text, bool withCancel) override;
    bool confirmExit(bool privileged, int timeoutMs) override;
    ConnectChoice connectDialog() override;

private:
    QWidget* m_parent;
};

} // namespace qv
