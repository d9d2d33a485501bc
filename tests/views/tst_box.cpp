// The box draws, band by band, exactly the rounded rectangle it stands for.
#include "Box.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtMath>

using lindrel::widgets::Box;

namespace {

// Sized in device pixels and rounded up, so a fractional last row still has room: 401 logical rows
// at scale 1.25 give 501.25, hence 502. The fill is needed because a new QImage starts with
// undefined pixels.
QImage blank(const QSize& size, qreal scale) {
    QImage image(QSize(qCeil(size.width() * scale), qCeil(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// The same shape drawn in one piece, rendered the same way.
class OnePiece : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(255, 255, 255, 215));
        painter.setPen(QPen(QColor(0, 0, 0, 40), 1.0));
        // A pen 1.0 wide straddles its path, so the half-pixel inset keeps the whole stroke inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10.0, 10.0);
    }
};

} // namespace

class TestBox : public QObject {
    Q_OBJECT

private slots:
    // Sizes that end inside a band and scales whose bands fall on fractional logical rows.
    void paintsTheWholeShape_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("panel box") << QSize(600, 401) << 1.0;
        QTest::newRow("shorter than a band") << QSize(300, 15) << 1.0;
        QTest::newRow("scale 1.25") << QSize(600, 401) << 1.25;
        QTest::newRow("scale 1.5") << QSize(333, 257) << 1.5;
        QTest::newRow("scale 1.75") << QSize(600, 401) << 1.75;
        QTest::newRow("scale 2") << QSize(600, 401) << 2.0;
    }

    void paintsTheWholeShape() {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        Box box;
        box.resize(size);
        // Translucent on purpose of the comparison: a row filled twice would show, as alpha 215
        // over 215 comes to about 249.
        box.setFillColor(QColor(255, 255, 255, 215));
        box.setBorderColor(QColor(0, 0, 0, 40));
        box.setBorderWidth(1.0);
        box.setCornerRadius(10.0);

        QImage painted = blank(size, scale);
        // Empty flags leave out the window background, which would otherwise lie under the
        // translucent fill.
        box.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());

        OnePiece reference;
        reference.resize(size);
        QImage expected = blank(size, scale);
        reference.render(&expected, QPoint(), QRegion(), QWidget::RenderFlags());
        // Without this, two empty images would match and the test would pass with nothing drawn.
        QVERIFY(expected != blank(size, scale));
        int differing = 0;
        // Counted in device pixels: at scale 1.5, row 30 is logical row 20.
        int firstRow = -1;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (painted.pixel(x, y) != expected.pixel(x, y)) {
                    ++differing;
                    if (firstRow < 0)
                        firstRow = y;
                }
        QVERIFY2(
            differing == 0,
            qPrintable(QStringLiteral("%1 pixels differ, the first in row %2").arg(differing).arg(firstRow)));
    }
};

// Widgets need a QApplication, which the guiless main would not create.
QTEST_MAIN(TestBox)
#include "tst_box.moc"
