// Where the log window opens next to the main window.
#include "WindowPlacement.h"

#include <QTest>

using lindrel::widgets::placementBeside;

// Checks placementBeside against a table: placement_data fills one row per case and Qt Test runs
// placement once for each row. The columns are fetched by name, so their names and types must
// match in both methods. In the rows with free room the expected point leaves 16 pixels between
// anchor and window.
class TestWindowPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");

        const QSize log(760, 540);
        QTest::newRow("room on the right")
            << QRect(0, 0, 1920, 1080) << QRect(100, 100, 640, 500) << log << QPoint(756, 100);
        // On the right the window would end at 1200 + 640 + 16 + 760 = 2616, past 1920, so it goes
        // left: 1200 - 16 - 760 = 424.
        QTest::newRow("room on the left only")
            << QRect(0, 0, 1920, 1080) << QRect(1200, 100, 640, 500) << log << QPoint(424, 100);
        QTest::newRow("room below only")
            << QRect(0, 0, 1280, 1200) << QRect(300, 0, 640, 500) << log << QPoint(300, 516);
        // No free place: the corner that covers least, clear of the buttons along the bottom edge.
        QTest::newRow("no room: least covered")
            << QRect(0, 0, 1280, 1024) << QRect(0, 0, 640, 500) << log << QPoint(520, 484);
        QTest::newRow("second screen")
            << QRect(1920, 0, 1920, 1080) << QRect(2000, 100, 640, 500) << log << QPoint(2656, 100);
        QTest::newRow("larger than the screen")
            << QRect(0, 0, 1280, 1024) << QRect(0, 0, 640, 500) << QSize(2000, 1500) << QPoint(0, 0);
        // The screen's own top counts: 40 + 984 - 540 = 484.
        QTest::newRow("screen below a panel")
            << QRect(0, 40, 1280, 984) << QRect(0, 40, 640, 500) << log << QPoint(520, 484);
    }

    void placement() {
        QFETCH(QRect, screen);
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(placementBeside(anchor, size, screen), expected);
    }
};

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
