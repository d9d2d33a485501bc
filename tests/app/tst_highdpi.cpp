// On a screen of device pixel ratio 2 (run with QT_SCALE_FACTOR=2) every picture of the wizard is
// drawn from the bundle's picture of the very pixel size drawn (its double-size form, for the size
// its view shows it at), pixel for pixel: not scaled up from the one-times picture nor down from a
// larger one.
#include "CVBackgroundView.h"
#include "CVViewController.h"
#include "ImageView.h"
#include "MainInterface.h"
#include "TestHost.h"
#include "TestInterface.h"
#include "platform/Bundle.h"

#include <QDialog>
#include <QImageReader>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using lindrel::platform::Bundle;
using lindrel::widgets::ImageView;

namespace {

enum class Outcome { Ready, HostApplicationMissing, PackageMissing };

// The pictures the interface can show, by the names it asks the bundle for.
const QStringList kPictureNames{"Installer.icns", "Alert.icns",          "Alert.png",     "Success.png",
                                "Drag_arrow.png", "DestinationIcon.png", "background.png"};

// The name under which the bundle handed out this image object (it hands out one object per name
// while the object is held), or empty.
QString nameOf(const lindrel::platform::ImagePtr& image) {
    for (const QString& name : kPictureNames)
        if (Bundle::main().imageNamed(name) == image)
            return name;
    return QString();
}

// The bundle's picture of exactly this many pixels for the name: "Name.png" or "Name@2x.png", or
// the entry of that size in an .icns file. Null when there is none.
QImage bundlePictureOfSize(const QString& name, const QSize& pixels) {
    const QString resources = Bundle::main().resourcePath() + u'/';
    if (name.endsWith(QLatin1String(".png"))) {
        for (const QString& file : {name, name.chopped(4) + QStringLiteral("@2x.png")}) {
            const QImage picture(resources + file);
            if (picture.size() == pixels)
                return picture;
        }
        return QImage();
    }
    QImageReader reader(resources + name);
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        const QImage picture = reader.read();
        if (picture.size() == pixels)
            return picture;
    }
    return QImage();
}

// The largest difference of one colour channel between two pictures of one size, compared with
// premultiplied alpha (the form in which they are drawn).
int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            largest = std::max({largest, std::abs(qRed(p[column]) - qRed(q[column])),
                                std::abs(qGreen(p[column]) - qGreen(q[column])),
                                std::abs(qBlue(p[column]) - qBlue(q[column])),
                                std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
    }
    return largest;
}

// Empty when the pixmap shown for the named picture is its double-size form; else what is wrong.
QString checkDoubleSize(const QString& what, const QString& name, const QPixmap& pixmap) {
    if (pixmap.devicePixelRatio() != 2.0)
        return QStringLiteral("%1: device pixel ratio %2").arg(what).arg(pixmap.devicePixelRatio());
    const QImage source = bundlePictureOfSize(name, pixmap.size());
    if (source.isNull())
        return QStringLiteral("%1: %2 shown at %3x%4 px, a size the bundle has no picture of")
            .arg(what, name)
            .arg(pixmap.width())
            .arg(pixmap.height());
    const int difference = largestDifference(pixmap.toImage(), source);
    // Straight and premultiplied alpha round the same colour a little differently; a rescaled
    // picture differs by far more along every edge.
    if (difference > 2)
        return QStringLiteral("%1: %2 differs from the bundle's %3x%4 picture by up to %5")
            .arg(what, name)
            .arg(pixmap.width())
            .arg(pixmap.height())
            .arg(difference);
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestHighDpi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariable("QT_SCALE_FACTOR") == u"2", "run with QT_SCALE_FACTOR=2");
    }

    void picturesAreDoubleSize_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("expected"); // pictures that must be among those shown
        QTest::newRow("installation panel")
            << Outcome::Ready << QStringList{"Installer.icns", "Drag_arrow.png", "DestinationIcon.png"};
        QTest::newRow("validation warning") << Outcome::HostApplicationMissing << QStringList{"Alert.png"};
        QTest::newRow("package missing")
            << Outcome::PackageMissing << QStringList{"Alert.png", "DestinationIcon.png"};
    }

    void picturesAreDoubleSize() {
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, expected);

        TestHost host;
        host.setHostApplicationInstalled(outcome != Outcome::HostApplicationMissing);
        host.setPackagePresent(outcome != Outcome::PackageMissing);
        auto ui = startInterface(host);
        QMainWindow* window = ui->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->devicePixelRatioF(), 2.0);

        QStringList problems;
        QStringList shown;
        for (ImageView* view : window->findChildren<ImageView*>()) {
            if (!view->isVisibleTo(window) || !view->image())
                continue;
            const QString name = nameOf(view->image());
            if (name.isEmpty()) {
                problems << view->objectName() + QStringLiteral(": an image the bundle did not hand out");
                continue;
            }
            shown << name;
            const QString problem = checkDoubleSize(view->objectName(), name, view->pixmap());
            if (!problem.isEmpty())
                problems << problem;
        }
        auto* background = window->findChild<CVBackgroundView*>();
        QVERIFY(background);
        const QString problem = checkDoubleSize(QStringLiteral("background"),
                                                QStringLiteral("background.png"), background->pixmap());
        if (!problem.isEmpty())
            problems << problem;

        for (const QString& name : expected)
            QVERIFY2(shown.contains(name), qPrintable(name + QStringLiteral(" is not shown")));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The sheet that warns about quitting during an installation.
    void quitSheetPictureIsDoubleSize() {
        TestHost host;
        auto ui = startInterface(host);
        QWidget* sheet = ui->controller()->quitAppWarningSheet;
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        auto* view = sheet->findChild<ImageView*>(QStringLiteral("warningSheetImageView"));
        QVERIFY(view && view->image());
        const QString problem = checkDoubleSize(view->objectName(), nameOf(view->image()), view->pixmap());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
