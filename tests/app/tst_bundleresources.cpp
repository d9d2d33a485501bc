// The built Lindrel.app and the Setup.pkg beside it: every resource the program finds by name is
// there and usable.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kBundle = QStringLiteral(LINDREL_BUILD_BUNDLE_DIR);
const QString kResources = kBundle + QStringLiteral("/Contents/Resources");
// absolutePath() drops the last component, so the package is looked for in the folder that holds
// the bundle.
const QString kPackage = QFileInfo(kBundle).absolutePath() + QStringLiteral("/Setup.pkg");
const QString kVersion = QStringLiteral(LINDREL_PROJECT_VERSION);

// The string values of a property list's top-level dictionary; other value types are left out.
// An unreadable or malformed file gives an empty map.
QMap<QString, QString> readPlistStrings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&file);
    QMap<QString, QString> values;
    QString key;
    // Number of elements open at this point: plist is 1, its dict 2, and the dict's own entries 3.
    // Keys and strings inside a nested dict or array sit at 4 or deeper and are passed over.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // plist > dict > key/string
            if (depth == 3 && xml.name() == QLatin1String("key")) {
                key = xml.readElementText();
                // readElementText() has already consumed the closing tag, so the end-element
                // branch below will not see it and the depth must be taken back here.
                --depth;
            } else if (depth == 3 && xml.name() == QLatin1String("string")) {
                // The string belongs to the last key read. A key followed by another type of value
                // is simply replaced by the next key, so it never enters the map.
                values.insert(key, xml.readElementText());
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return xml.hasError() ? QMap<QString, QString>{} : values;
}

// Share of pixels that are at least partly opaque: 0 for an empty render, 1 for a full rectangle.
double coverage(const QImage& image) {
    // In this format each pixel is one 32-bit word with plain alpha, so a scan line can be read as
    // an array of QRgb.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype covered = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            covered += qAlpha(line[x]) > 0 ? 1 : 0;
        }
    }
    // The image must have pixels, or this divides zero by zero; the callers check for a null image
    // first.
    return double(covered) / (double(argb.width()) * argb.height());
}

// Relative luminance (sRGB, as used for contrast ratios) of the darkest pixel, and whether every
// pixel is fully opaque.
std::pair<double, bool> darkestLuminance(const QImage& image) {
    // Turns an sRGB channel from 0 to 255 into linear light from 0 to 1. Values up to 10 use the
    // straight part (10/255 is about 0.039); from 11 up the power curve applies.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // White has luminance 1.0, since the three weights below add up to 1, so no pixel can start
    // above this.
    double darkest = 1.0;
    bool opaque = true;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = line[x];
            // The luminance ignores alpha, and a see-through pixel would really show what lies
            // behind it. The luminance therefore only means something when this stays true.
            opaque = opaque && qAlpha(p) == 255;
            darkest = std::min(darkest, 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) +
                                            0.0722 * linear(qBlue(p)));
        }
    }
    return {darkest, opaque};
}

// The fourteen texts put on menu items, labels and buttons at start-up: formats without arguments.
const QStringList kStartupFormatKeys{"AboutWrapper",
                                     "InstallerLog",
                                     "HideWrapper",
                                     "HideOthers",
                                     "ShowAll",
                                     "QuitWrapper",
                                     "IAgreeTermsOfCorvane",
                                     "TitleMessage",
                                     "Intializing",
                                     "TermsOfService",
                                     "Cancel",
                                     "Close",
                                     "Install",
                                     "License"};

// Every key the program looks up in the "Localizable" table.
QStringList allKeys() {
    QStringList keys{"Finish", "InstallTitle", "InfoMessage", "MissingPackage", "Install"};
    keys << kStartupFormatKeys;
    keys << QStringList{"TSN54WarningMessage", "DiskSpaceLowMessage", "AvailableSpace",
                        "ERROR_HW_MACHINE_MSG"};
    keys << QStringList{
        "PHASE_WriteFiles",   "PHASE_RunScripts", "PHASE_PrepareInstall", "PHASE_PrepareDisk",
        "PHASE_Wait",         "PHASE_Configure",  "PHASE_ValidatePkgs",   "PHASE_RunInstallActions",
        "PHASE_FinishInstall"};
    keys << QStringList{"Installing",
                        "InstallFailed",
                        "InstallFailedSubResult",
                        "InstallSuccessful",
                        "InstallSuccessfulSubResult",
                        "Back"};
    keys << QStringList{"PackageIconName"};
    // "Install" is in the first list and among the start-up keys; without this, stringTable_data
    // would add two rows of the same name.
    keys.removeDuplicates();
    return keys;
}

} // namespace

// Each slot ending in _data fills a table of rows, and the slot it is named after runs once for
// each row. initTestCase runs before them all, and when it fails Qt Test runs none of the others.
class TestBundleResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(table_.load(QStringLiteral("Lindrel_en.qm"), kResources),
                 qPrintable(QStringLiteral("cannot load Lindrel_en.qm from ") + kResources));
    }

    void pngPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("logicalSize");
        QTest::newRow("Alert") << "Alert" << QSize(128, 128);
        QTest::newRow("Success") << "Success" << QSize(64, 64);
        QTest::newRow("DestinationIcon") << "DestinationIcon" << QSize(128, 128);
        QTest::newRow("Drag_arrow") << "Drag_arrow" << QSize(96, 48);
        QTest::newRow("background") << "background" << QSize(640, 480);
    }

    void pngPictures() {
        QFETCH(QString, name);
        QFETCH(QSize, logicalSize);
        for (const auto& [suffix, scale] :
             {std::pair{QStringLiteral(".png"), 1}, {QStringLiteral("@2x.png"), 2}}) {
            const QString path = kResources + '/' + name + suffix;
            QImageReader reader(path);
            // A missing or unreadable file has an empty format, so it already fails here.
            QCOMPARE(reader.format(), QByteArray("png"));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
            QCOMPARE(image.size(), logicalSize * scale);
            // An unsupported SVG feature renders nothing; a lost alpha channel fills the frame.
            const double covered = coverage(image);
            QVERIFY2(covered > 0.05, qPrintable(path + QStringLiteral(" is nearly empty")));
            // The background is meant to fill its whole frame, as backgroundKeepsBlackTextReadable
            // requires, so the upper limit would reject it.
            if (name != QLatin1String("background")) {
                QVERIFY2(covered < 0.95, qPrintable(path + QStringLiteral(" has no transparent surround")));
            }
        }
    }

    // Black text must stay readable anywhere on the window background: contrast of at least 12:1.
    void backgroundKeepsBlackTextReadable() {
        for (const QString& file : {QStringLiteral("background.png"), QStringLiteral("background@2x.png")}) {
            const QImage image(kResources + '/' + file);
            QVERIFY(!image.isNull());
            const auto [darkest, opaque] = darkestLuminance(image);
            QVERIFY2(opaque, qPrintable(file + QStringLiteral(" has transparent pixels")));
            // Black has luminance 0, which leaves 0.05 below the line. The limit of 12 thus needs
            // a darkest pixel of at least 0.55, as (0.55 + 0.05) / 0.05 = 12; at 0.5 the ratio is
            // 11 and the test fails. Testing the darkest pixel covers the lighter ones too.
            const double contrast = (darkest + 0.05) / 0.05;
            QVERIFY2(
                contrast >= 12.0,
                qPrintable(
                    QStringLiteral("%1: contrast with black only %2:1").arg(file).arg(contrast, 0, 'f', 1)));
        }
    }

    void icnsIcons_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("Installer") << "Installer.icns";
        QTest::newRow("Alert") << "Alert.icns";
    }

    void icnsIcons() {
        QFETCH(QString, name);
        const QString path = kResources + '/' + name;
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("icns"));
        // One file holds both sizes, unlike the PNG pictures, which have a file for each.
        QCOMPARE(reader.imageCount(), 2);
        QList<int> sides;
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
            QVERIFY2(coverage(image) > 0.05 && coverage(image) < 0.95,
                     qPrintable(QString::number(image.width())));
            sides << image.width();
        }
        // Sorted so that the order of the entries inside the file does not matter.
        std::sort(sides.begin(), sides.end());
        QCOMPARE(sides, (QList<int>{128, 256}));
    }

    void infoPlist() {
        // A key that is absent, or a file that cannot be read, gives empty strings, which fail the
        // comparisons below.
        const auto info = readPlistStrings(kBundle + QStringLiteral("/Contents/Info.plist"));
        QCOMPARE(info.value("CFBundleVersion"), kVersion);
        QCOMPARE(info.value("CFBundleShortVersionString"), kVersion);
        QCOMPARE(info.value("CFBundleExecutable"), QStringLiteral("Lindrel"));
        QCOMPARE(info.value("CFBundleName"), QStringLiteral("Lindrel"));
        QCOMPARE(info.value("CFBundleIdentifier"), QStringLiteral("com.corvane.lindrel"));
        QCOMPARE(info.value("CFBundlePackageType"), QStringLiteral("APPL"));
    }

    void termsTextIsRtf() {
        QFile file(kResources + QStringLiteral("/License.rtf"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray rtf = file.readAll();
        QVERIFY(rtf.startsWith("{\\rtf1"));
        // Groups balance, and the outermost one closes only at the end (escaped braces aside).
        int depth = 0;
        // Index of the brace that closes the outermost group, or -1 while it is open; finding it
        // ends the loop. In "{\rtf1 a}" the depth goes to 1 at index 0 and back to 0 at index 8,
        // so this becomes 8.
        qsizetype closed = -1;
        for (qsizetype i = 0; i < rtf.size() && closed < 0; ++i) {
            if (rtf[i] == '\\') {
                ++i;
                continue;
            }
            depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
            // Cannot hold before a closing brace is met, because the text was checked to start
            // with an opening one.
            if (depth == 0) {
                closed = i;
            }
        }
        QVERIFY2(closed > 0, "the outermost group never closes");
        // Only white space, such as a final newline, may follow the outermost group.
        QCOMPARE(rtf.mid(closed + 1).trimmed(), QByteArray());
    }

    void stringTable_data() {
        QTest::addColumn<QString>("key");
        for (const QString& key : allKeys()) {
            QTest::newRow(qPrintable(key)) << key;
        }
    }

    // A key missing from the table would show as the key itself.
    void stringTable() {
        QFETCH(QString, key);
        // translate() gives a null string for a key the table lacks, which the first check below
        // catches. The second catches an entry whose text merely repeats its key.
        const QString text = table_.translate("Localizable", key.toUtf8().constData());
        QVERIFY2(!text.trimmed().isEmpty(), "no text");
        QVERIFY2(text != key, qPrintable(QStringLiteral("text is the key itself")));
    }

    void formats_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("arguments");
        QTest::newRow("InstallTitle") << "InstallTitle" << 1;
        QTest::newRow("Installing") << "Installing" << 1;
        // These texts are used without arguments, so a "%@" in one of them would have nothing to
        // fill it.
        for (const QString& key : kStartupFormatKeys) {
            QTest::newRow(qPrintable(key)) << key << 0;
        }
    }

    // Formats take exactly their "%@" arguments; any other percent sign is written "%%".
    void formats() {
        QFETCH(QString, key);
        QFETCH(int, arguments);
        QString text = table_.translate("Localizable", key.toUtf8().constData());
        QVERIFY(text != key);
        QCOMPARE(text.count(QStringLiteral("%@")), arguments);
        // Takes out the two permitted forms, so any percent sign left over is an error: "100%% of
        // %@" becomes "100 of " and passes, while "%d" keeps its sign and fails.
        text.remove(QStringLiteral("%@")).remove(QStringLiteral("%%"));
        QVERIFY2(!text.contains('%'), qPrintable(text));
    }

    void samplePackage() {
        const auto info = readPlistStrings(kPackage + QStringLiteral("/Contents/PackageInfo"));
        QCOMPARE(info.value("identifier"), QStringLiteral("com.corvane.lindrel.pkg"));
        // The package's version, its VERSION file and the plug-in's property list are all held to
        // the project version that infoPlist() expects of the bundle, so a build that updates only
        // some of them fails.
        QCOMPARE(info.value("version"), kVersion);
        QCOMPARE(info.value("install-location"), QStringLiteral("/"));

        const QString payload = kPackage + QStringLiteral("/Contents/Payload");
        const QString support = payload + QStringLiteral("/Library/Application Support/Corvane/Lindrel");
        // size() is 0 for a missing file as well, so this checks both that the file exists and
        // that it has contents.
        QVERIFY(QFileInfo(support + QStringLiteral("/README.txt")).size() > 0);
        QFile version(support + QStringLiteral("/VERSION"));
        QVERIFY(version.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(version.readAll()).trimmed(), kVersion);

        const auto plugin = readPlistStrings(
            payload +
            QStringLiteral("/Applications/Ostrel/Tessarin 5/Plug-ins/Lindrel.plugin/Contents/Info.plist"));
        QCOMPARE(plugin.value("CFBundleIdentifier"), QStringLiteral("com.corvane.lindrel.plugin"));
        QCOMPARE(plugin.value("CFBundleVersion"), kVersion);
    }

private:
    // Loaded once by initTestCase and only read afterwards. It is asked directly and not installed
    // in the application, so the results come from this table alone.
    QTranslator table_;
};

// No GUI application is created, so the test runs without a display. QImage and QImageReader work
// that way, but QPixmap would not, so keep it out of these checks.
QTEST_GUILESS_MAIN(TestBundleResources)
#include "tst_bundleresources.moc"
