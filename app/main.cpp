// QV Desktop entry point. The main window lifecycle lands with the desktop
// shell; until then the program opens an empty main window.

#include "util/Regional.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QV Desktop"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
    qv::initRegional();

    QMainWindow w;
    w.setWindowTitle(QStringLiteral("QV Desktop"));
    w.setMinimumSize(640, 480);
    auto* l = new QLabel(QStringLiteral("QV Desktop %1").arg(QStringLiteral(QV_VERSION)));
    l->setAlignment(Qt::AlignCenter);
    w.setCentralWidget(l);
    w.show();
    return app.exec();
}
