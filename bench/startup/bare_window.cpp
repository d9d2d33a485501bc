// The floor of the start-up benchmark: a bare Qt Widgets window, a label and a menu bar, started
// and measured like the wizard (LINDREL_REPORT_FIRST_PAINT=1 reports its first paint and quits).
#include "FirstPaintReport.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("File"));
    menu->addAction(QStringLiteral("Quit"), &application, &QApplication::quit);
    window.setCentralWidget(new QLabel(QStringLiteral("Hello"), &window));
    window.show();
    lindrel::sandbox::reportFirstPaintIfAsked(&window);
    return QApplication::exec();
}
