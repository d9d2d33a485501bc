// The floor of the start-up benchmark: a bare Qt Widgets window, a label and a menu bar, of the
// wizard's size, started and measured like the wizard (LINDREL_REPORT_FIRST_PAINT=1 reports its
// first paint and quits).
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
    // The wizard's window size (its background is 640 by 480 points), so that both pay alike for
    // a window of that size: its backing store and the painting of its area.
    auto* label = new QLabel(QStringLiteral("Hello"), &window);
    label->setFixedSize(640, 480);
    window.setCentralWidget(label);
    window.show();
    lindrel::sandbox::reportFirstPaintIfAsked(&window);
    return QApplication::exec();
}
