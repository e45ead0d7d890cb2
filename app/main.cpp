// QV Desktop: the configuration desktop of the Quorvane telemetry system.

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "explorer/LinkConnector.h"
#include "setup/SetupLink.h"
#include "util/Regional.h"

#include <QApplication>
#include <QTimer>
#include <QTreeView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QV Desktop"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
    qv::initRegional();

    // One desktop per user: a second start brings the first to the front.
    qv::SingleInstance instance(qv::SingleInstance::DefaultName());
    if (instance.handOver())
        return 0;
    instance.listen();

    // QV_DESKTOP_SCREENSHOT=file.png: save a picture of the window and end
    // (documentation screenshots on machines without a display); nothing
    // waits for the operator then.
    const QString shot = qEnvironmentVariable("QV_DESKTOP_SCREENSHOT");
    qv::WidgetOperatorUi widgetUi;
    qv::ScriptedOperatorUi unattended;
    qv::IOperatorUi& ui = shot.isEmpty() ? static_cast<qv::IOperatorUi&>(widgetUi) : unattended;
    qv::LinkConnector connector(qv::HomeDir());
    qv::MainWindow window(connector, ui);
    widgetUi.setParent(&window);
    QObject::connect(&instance, &qv::SingleInstance::raiseRequested, &window,
                     &qv::MainWindow::raiseWindow);
    window.start(); // the connect dialog, when needed, comes before the window
    window.show();

    if (!shot.isEmpty()) {
        // QV_DESKTOP_SCREENSHOT_NODE=caption: that node is selected first
        // (its list or page is in the picture).
        const QString node = qEnvironmentVariable("QV_DESKTOP_SCREENSHOT_NODE");
        QTimer::singleShot(1500, &window, [&window, shot, node] {
            window.treeView()->expandAll();
            if (!node.isEmpty()) {
                QAbstractItemModel* m = window.treeView()->model();
                const QModelIndexList hits = m->match(m->index(0, 0), Qt::DisplayRole, node, 1,
                                                      Qt::MatchExactly | Qt::MatchRecursive);
                if (!hits.isEmpty())
                    window.treeView()->setCurrentIndex(hits.first());
                QApplication::processEvents();
            }
            window.grab().save(shot);
            QApplication::exit(window.grab().isNull() ? 1 : 0);
        });
    }
    return app.exec();
}
