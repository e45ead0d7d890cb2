// The template dialog with its widgets: the selection moved by mouse or by
// keyboard is checked, a refusal leaves OK dead until the dialog is opened
// again, and OK with nothing selected stores nothing.

#include "app/AssignTemplateDialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace qv;

class TestTemplatesGui : public QObject {
    Q_OBJECT
private slots:
    void keyboardRefusalKillsOk();
    void mouseChoiceAndNoSelection();
};

void TestTemplatesGui::keyboardRefusalKillsOk() {
    ScriptedOperatorUi ui;
    TGeneralSetup g;
    g.DefaultStations = "T1,T2";
    g.DefaultSensors = "T1.A";
    AssignTemplateDialog dlg(g, "T2", TfmAssignTemplate::StationMode, ui);
    dlg.show();
    QCOMPARE(dlg.windowTitle(), "Assign Template");
    QCOMPARE(dlg.templates()->count(), 3);
    QCOMPARE(dlg.templates()->currentRow(), 1);
    dlg.templates()->setFocus();
    QTest::keyClick(dlg.templates(), Qt::Key_Down); // onto the sensor template
    QCOMPARE(ui.texts(ScriptedOperatorUi::Shown::Error), QStringList{"Error 966: Unable to assign sensor template to station"});
    QTest::keyClick(dlg.templates(), Qt::Key_Up); // back onto a station template
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    QVERIFY(dlg.isVisible()); // OK is dead
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    dlg.reject();
    QVERIFY(!dlg.isVisible());

    // Opened again, OK works.
    AssignTemplateDialog again(g, "T2", TfmAssignTemplate::StationMode, ui);
    again.show();
    QTest::mouseClick(again.okButton(), Qt::LeftButton);
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QCOMPARE(again.model().chosen(), "T2");
}

void TestTemplatesGui::mouseChoiceAndNoSelection() {
    ScriptedOperatorUi ui;
    TGeneralSetup g;
    g.DefaultStations = "T1,T2";
    AssignTemplateDialog dlg(g, QString(), TfmAssignTemplate::StationMode, ui);
    dlg.show();
    QCOMPARE(dlg.templates()->currentRow(), -1);
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    QVERIFY(dlg.isVisible()); // nothing selected: nothing to store
    QListWidgetItem* first = dlg.templates()->item(0);
    QTest::mouseClick(dlg.templates()->viewport(), Qt::LeftButton, {},
                      dlg.templates()->visualItemRect(first).center());
    QCOMPARE(dlg.templates()->currentRow(), 0);
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.model().chosen(), "T1");
    QVERIFY(ui.shown.isEmpty());
}

QTEST_MAIN(TestTemplatesGui)
#include "tst_templates_gui.moc"
