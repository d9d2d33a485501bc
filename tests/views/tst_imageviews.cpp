// The background picture's anchoring, and the icons as a screen reader finds them.
#include "CVBackgroundView.h"
#include "CVDestinationView.h"
#include "CVGlobalConstants.h"
#include "CVSourceView.h"
#include "CVViewController.h"
#include "ImageView.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

QImage render(QWidget* view) {
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

} // namespace

class TestImageViews : public QObject {
    Q_OBJECT

private slots:
    // The picture keeps the size the view was created with and sits on the view's lower-left
    // corner; a view made larger afterwards is left unpainted above and to the right of it.
    void backgroundAnchoring_data() {
        QTest::addColumn<QSize>("created");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("as created") << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("made larger") << QSize(160, 120) << QSize(230, 170);
        QTest::newRow("made smaller") << QSize(160, 120) << QSize(100, 90);
    }

    void backgroundAnchoring() {
        QFETCH(QSize, created);
        QFETCH(QSize, shown);
        TestHost host;
        host.activate();

        CVBackgroundView view;
        view.resize(created);
        view.initWithFrame();
        QVERIFY(backgroundImage && !backgroundImage->isNull());
        view.resize(shown);

        const QImage picture = backgroundImage->pixmap(1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), created);
        const QImage painted = render(&view);
        const int top = shown.height() - created.height(); // Qt's y axis points down
        int mismatches = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QPoint inPicture(x, y - top);
                const QRgb expected =
                    picture.rect().contains(inPicture) ? picture.pixel(inPicture) : qRgba(0, 0, 0, 0);
                mismatches += painted.pixel(x, y) != expected ? 1 : 0;
            }
        }
        QCOMPARE(mismatches, 0);
    }

    // A picture view draws what smoothing would draw, wherever it lands: pixel for pixel at its
    // own size, between pixels when centred in a view an odd pixel larger, scaled down in a view
    // smaller than the picture, and scaled up when rendered at twice the pixels.
    void pictureAsSmoothingDrawsIt_data() {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<qreal>("renderScale");
        QTest::newRow("own size") << QSize(48, 32) << 1.0;
        QTest::newRow("centred between pixels") << QSize(49, 33) << 1.0;
        QTest::newRow("scaled down") << QSize(30, 20) << 1.0;
        QTest::newRow("rendered at twice the pixels") << QSize(48, 32) << 2.0;
    }

    void pictureAsSmoothingDrawsIt() {
        QFETCH(QSize, view);
        QFETCH(qreal, renderScale);
        // Stripes one pixel wide: any resampling blends them, so a missing smoothing shows.
        QImage picture(48, 32, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, (x + y) % 2 ? qRgba(200, 30, 30, 255) : qRgba(20, 20, 180, 128));
        lindrel::widgets::ImageView imageView;
        imageView.setFixedSize(view);
        imageView.setImage(std::make_shared<lindrel::platform::Image>(picture));

        QImage painted(view * renderScale, QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(renderScale);
        painted.fill(Qt::transparent);
        imageView.render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());

        const QPixmap shown = imageView.pixmap();
        const QSizeF size = QSizeF(shown.size()) / shown.devicePixelRatio();
        QImage expected(painted.size(), painted.format());
        expected.setDevicePixelRatio(renderScale);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QPointF origin((view.width() - size.width()) / 2.0, (view.height() - size.height()) / 2.0);
            painter.drawPixmap(QRectF(origin, size), shown, QRectF(shown.rect()));
        }
        QCOMPARE(painted, expected);
    }

    // Both icons are pictures in the accessibility tree, named for what they stand for: the package
    // (in English the name says so) and the start-up volume by its display name.
    void iconsForScreenReaders() {
        TestHost host;
        host.config.volumeName = QStringLiteral("Données & Co");
        auto ui = startInterface(host);
        CVDestinationView* destination = ui->mainWindow()->findChild<CVDestinationView*>();
        QVERIFY(destination);

        const struct {
            QWidget* view;
            QString name;
        } icons[] = {{ui->controller()->sourceIconView, QString()},
                     {destination, QStringLiteral("Données & Co")}};
        for (const auto& icon : icons) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(icon.view);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Graphic);
            QAccessibleInterface* parent = accessible->parent();
            QVERIFY(parent);
            QVERIFY(parent->indexOfChild(accessible) >= 0);
            const QString name = accessible->text(QAccessible::Name);
            if (icon.name.isEmpty())
                QVERIFY2(name.contains(QLatin1String("package"), Qt::CaseInsensitive), qPrintable(name));
            else
                QCOMPARE(name, icon.name);
        }
    }
};

QTEST_MAIN(TestImageViews)
#include "tst_imageviews.moc"
