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
#include <QTest>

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
