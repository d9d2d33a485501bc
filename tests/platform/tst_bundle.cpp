/*
 * Checks how a Bundle finds resources, Info.plist values, pictures and translated strings, against
 * a bundle folder built afresh on disk for each test. The helpers at the top make flat-coloured
 * pictures, PNG bytes and .icns containers, and the tests write these under Contents/Resources
 * before asking the bundle for them. Since each stored form of a picture has its own colour, the
 * colour of one drawn pixel tells which form was used. The host configuration and the installed
 * string table outlive a single test, so they are reset after each one.
 */
#include "platform/Bundle.h"
#include "platform/Host.h"
#include "platform/PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace lindrel::platform;

namespace {

QImage picture(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Encodes in memory, so that a test can cut or patch the bytes before they reach a file. The
// format is named because a buffer has no file extension to tell it.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives the four bytes with the highest first, the order in which both .icns and PNG store their
// lengths: 136 becomes 00 00 00 88 in hexadecimal.
QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// `type` must be four characters long. The stored length counts the eight bytes of type and length
// as well as the data, so 700 bytes of data give 708.
QByteArray icnsEntry(const char* type, const QByteArray& data) {
    return QByteArray(type) + be32(quint32(data.size() + 8)) + data;
}

// As in an entry, the total counts its own eight-byte header: with no entries the file is 8 bytes
// long and says 8.
QByteArray icnsFile(const QByteArray& entries) {
    return "icns" + be32(quint32(entries.size() + 8)) + entries;
}

// An .icns file with a green 128 and a blue 256 pixel picture, each stored as PNG.
QByteArray icns() {
    return icnsFile(icnsEntry("ic07", png(picture(128, 128, Qt::green))) +
                    icnsEntry("ic08", png(picture(256, 256, Qt::blue))));
}

// Creates the parent folders and replaces a file already there, which is how tests damage a
// picture after its lookup. A failed check here marks the running test as failed but returns only
// from this helper, so the test itself goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, once for
// each row where a function of the same name ending in _data supplies rows. No test can therefore
// rely on files that another test or row has written.
class TestBundle : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pathsInsideBundle();
    void resourcePaths_data();
    void resourcePaths();
    void infoDictionary();
    void imageWithHighResolutionPartner();
    void imageOfOnlyHighResolution();
    void imageFromIcnsIsLargestPicture();
    void imageWithoutExtension();
    void imageDrawnFromFormForPixels_data();
    void imageDrawnFromFormForPixels();
    void damagedIcns_data();
    void damagedIcns();
    void formUnreadableWhenDrawn();
    void decodedAhead_data();
    void decodedAhead();
    void severalDecodedAheadInTurn();
    void missingOrUnreadableImage();
    void sameImageWhileHeld();
    void pixmapRendersAtPixelRatio();
    void stringsBeforeAnyTable();
    void loadsEnglishTableAsFallback();
    void noTableLeavesKeys();
    void mainBundleFollowsHost();

private:
    // An empty name gives the Resources folder itself with a trailing slash, which init() uses to
    // create it.
    QString resource(const QString& name) const { return bundle_ + "/Contents/Resources/" + name; }
    // Owns the folder on disk: assigning a new one in init() deletes the previous test's folder
    // with all its files.
    std::unique_ptr<QTemporaryDir> dir_;
    QString bundle_;
};

void TestBundle::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    bundle_ = dir_->filePath("Lindrel.app");
    QVERIFY(QDir().mkpath(resource("")));
}

void TestBundle::cleanup() {
    // The host comes first, because configuring it decides which bundle main() returns. In the
    // other order the load would go to the bundle of the test just ended and could leave its table
    // in place. localizedString() is static, so such a table would answer in later tests too.
    Host::configure(Host::forThisMachine(QString()));
    Bundle::main().loadLocalizations(); // the unconfigured bundle has no tables: none stays installed
}

void TestBundle::pathsInsideBundle() {
    Bundle bundle(bundle_);
    QCOMPARE(bundle.bundlePath(), bundle_);
    QCOMPARE(bundle.resourcePath(), bundle_ + "/Contents/Resources");
}

void TestBundle::resourcePaths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("found"); // empty: none

    QTest::newRow("name and type") << "License"
                                   << "rtf"
                                   << "License.rtf";
    // The dot may come with the type and must not be doubled into "License..rtf".
    QTest::newRow("type with dot") << "License"
                                   << ".rtf"
                                   << "License.rtf";
    QTest::newRow("whole name, no type") << "License.rtf"
                                         << ""
                                         << "License.rtf";
    QTest::newRow("missing") << "Terms"
                             << "rtf"
                             << "";
    QTest::newRow("wrong type") << "License"
                                << "txt"
                                << "";
    QTest::newRow("empty name") << ""
                                << "rtf"
                                << "";
}

void TestBundle::resourcePaths() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, found);
    // Written for each row, since init() has just made an empty bundle. The rows that find nothing
    // thus fail on the name or type asked for, not for want of a file.
    writeFile(resource("License.rtf"), "{\\rtf1 Terms}");
    const QString path = Bundle(bundle_).pathForResource(name, type);
    // QString compares null and empty as equal, so this accepts either as the answer for a
    // resource that is not found.
    QCOMPARE(path, found.isEmpty() ? QString() : resource(found));
}

void TestBundle::infoDictionary() {
    Bundle missing(bundle_);
    QVERIFY(!missing.objectForInfoDictionaryKey("CFBundleVersion").isValid());

    QVERIFY(writePropertyListFile(bundle_ + "/Contents/Info.plist",
                                  QVariantMap{{"CFBundleVersion", "1.0.3"}, {"CFBundleName", "Lindrel"}},
                                  PlistFormat::Xml));
    // A new Bundle, made once the file is there: a bundle may keep what it has read, as
    // mainBundleFollowsHost() shows for the main one.
    Bundle bundle(bundle_);
    QCOMPARE(bundle.objectForInfoDictionaryKey("CFBundleVersion"), QVariant("1.0.3"));
    QCOMPARE(bundle.objectForInfoDictionaryKey("CFBundleName"), QVariant("Lindrel"));
    QVERIFY(!bundle.objectForInfoDictionaryKey("CFBundleIdentifier").isValid());
}

void TestBundle::imageWithHighResolutionPartner() {
    QVERIFY(picture(16, 12, Qt::red).save(resource("Alert.png")));
    QVERIFY(picture(32, 24, Qt::blue).save(resource("Alert@2x.png")));
    const ImagePtr image = Bundle(bundle_).imageNamed("Alert.png");
    QVERIFY(image && !image->isNull());
    // The representation is the largest form, here the @2x file. The logical size stays that of
    // the plain file, 16x12, which is also half of 32x24.
    QCOMPARE(image->representation().size(), QSize(32, 24));
    QCOMPARE(image->representation().pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(image->size(), QSizeF(16, 12));
}

void TestBundle::imageOfOnlyHighResolution() {
    QVERIFY(picture(40, 20, Qt::blue).save(resource("Success@2x.png")));
    const ImagePtr image = Bundle(bundle_).imageNamed("Success.png");
    QVERIFY(image);
    QCOMPARE(image->representation().size(), QSize(40, 20));
    // With no plain file to give the size, the @2x pixels are halved: 40x20 pixels make 20x10.
    QCOMPARE(image->size(), QSizeF(20, 10));
}

void TestBundle::imageFromIcnsIsLargestPicture() {
    writeFile(resource("Installer.icns"), icns());
    const ImagePtr image = Bundle(bundle_).imageNamed("Installer.icns");
    QVERIFY2(image, "reading .icns needs Qt's image format plugins (qt6-image-formats-plugins)");
    QCOMPARE(image->representation().size(), QSize(256, 256));
    // Pictures in an .icns count one logical unit to a pixel, unlike @2x files, so 256 pixels are
    // not halved to 128.
    QCOMPARE(image->size(), QSizeF(256, 256));
}

void TestBundle::imageWithoutExtension() {
    QVERIFY(picture(8, 8, Qt::red).save(resource("Drag_arrow.png")));
    const ImagePtr image = Bundle(bundle_).imageNamed("Drag_arrow");
    QVERIFY(image);
    QCOMPARE(image->size(), QSizeF(8, 8));
}

void TestBundle::imageDrawnFromFormForPixels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSizeF>("logicalSize");
    QTest::addColumn<qreal>("pixelRatio");
    QTest::addColumn<QColor>("drawnFrom");

    // Alert.png 16x12 red, Alert@2x.png 32x24 blue; the icns 128 green, 256 blue.
    QTest::newRow("png at its size") << "Alert.png" << QSizeF(16, 12) << 1.0 << QColor(Qt::red);
    // 16x12 at ratio 2 asks for 32x24 pixels, exactly what the @2x file has.
    QTest::newRow("png at pixel ratio 2") << "Alert.png" << QSizeF(16, 12) << 2.0 << QColor(Qt::blue);
    // Both files have the 8x6 pixels asked for, and the smaller of the two is wanted.
    QTest::newRow("png smaller") << "Alert.png" << QSizeF(8, 6) << 1.0 << QColor(Qt::red);
    // One pixel more than the plain file has each way is enough to move on to the @2x file.
    QTest::newRow("png just larger") << "Alert.png" << QSizeF(17, 13) << 1.0 << QColor(Qt::blue);
    QTest::newRow("png larger than any") << "Alert.png" << QSizeF(40, 30) << 1.0 << QColor(Qt::blue);
    QTest::newRow("icns at 128") << "Installer.icns" << QSizeF(128, 128) << 1.0 << QColor(Qt::green);
    QTest::newRow("icns at 128, pixel ratio 2")
        << "Installer.icns" << QSizeF(128, 128) << 2.0 << QColor(Qt::blue);
    QTest::newRow("icns at 64") << "Installer.icns" << QSizeF(64, 64) << 1.0 << QColor(Qt::green);
    QTest::newRow("icns at 200") << "Installer.icns" << QSizeF(200, 200) << 1.0 << QColor(Qt::blue);
    // Width and height must both suffice. 160x100 is fewer pixels in all than 128x128 (16000
    // against 16384), but it is wider than 128, so the 256 picture is wanted.
    QTest::newRow("icns wide at 128") << "Installer.icns" << QSizeF(160, 100) << 1.0 << QColor(Qt::blue);
}

// The picture is drawn from the smallest stored form that has the pixels asked for (the largest
// when none has), so that each screen gets its own form and nothing is scaled up needlessly.
void TestBundle::imageDrawnFromFormForPixels() {
    QFETCH(QString, name);
    QFETCH(QSizeF, logicalSize);
    QFETCH(qreal, pixelRatio);
    QFETCH(QColor, drawnFrom);
    QVERIFY(picture(16, 12, Qt::red).save(resource("Alert.png")));
    QVERIFY(picture(32, 24, Qt::blue).save(resource("Alert@2x.png")));
    writeFile(resource("Installer.icns"), icns());

    const ImagePtr image = Bundle(bundle_).imageNamed(name);
    QVERIFY(image);
    const QPixmap pixmap = image->pixmap(logicalSize, pixelRatio);
    QCOMPARE(pixmap.deviceIndependentSize(), logicalSize);
    QCOMPARE(pixmap.devicePixelRatio(), pixelRatio);
    // The stored pictures are each of one flat colour, so a single pixel away from the edges tells
    // which one was drawn.
    QCOMPARE(pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2), drawnFrom);
    // Again at the same size: the same picture.
    QCOMPARE(image->pixmap(logicalSize, pixelRatio).toImage().pixelColor(0, 0), drawnFrom);
}

void TestBundle::damagedIcns_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("largest"); // invalid: no image

    const QByteArray small = icnsEntry("ic07", png(picture(128, 128, Qt::green)));
    const QByteArray large = icnsEntry("ic08", png(picture(256, 256, Qt::blue)));
    // The first entry holds 700 bytes that are no picture. The intact one after it must still be
    // found, so an entry that cannot be used does not end the search.
    QTest::newRow("old bitmap entry first")
        << icnsFile(icnsEntry("is32", QByteArray(700, 'x')) + small) << QSize(128, 128);
    // The cut takes the last 100 bytes, all of them from ic08, while the lengths in the file still
    // count them. Only ic07 is whole.
    QTest::newRow("entry running past the end") << icnsFile(small + large).chopped(100) << QSize(128, 128);
    // A length of 4 is less than the eight bytes of the entry's own header, so it gives no usable
    // place for the next entry. The intact ic08 behind it is not expected to be found: the answer
    // is 128, not 256.
    QTest::newRow("entry length below its header")
        << icnsFile(small + QByteArray("ic08") + be32(4) + large) << QSize(128, 128);
    QByteArray overlong = icnsFile(small);
    // Bytes 4 to 7 hold the total length, right after "icns". They now claim 1073741824 bytes,
    // while the entry itself stays intact and must still be read.
    overlong.replace(4, 4, be32(1u << 30));
    QTest::newRow("total length past the file") << overlong << QSize(128, 128);
    QTest::newRow("empty container") << icnsFile(QByteArray()) << QSize();
    QTest::newRow("header only") << QByteArray("icns") << QSize();
    QTest::newRow("not an icns file") << QByteArray("PNG? no") << QSize();
    // The width of a PNG is at byte 16, after the 8-byte signature and the length and type of the
    // first chunk, 4 bytes each. The 4x4 picture now claims a width of 1073741824. The patch keeps
    // the byte count, so the lengths around it remain right.
    QTest::newRow("huge picture header")
        << icnsFile(icnsEntry("ic10", png(picture(4, 4, Qt::red)).replace(16, 4, be32(1 << 30)))) << QSize();
}

// A damaged icon file gives the pictures it holds intact before the damage, or no image.
void TestBundle::damagedIcns() {
    QFETCH(QByteArray, file);
    QFETCH(QSize, largest);
    writeFile(resource("Installer.icns"), file);
    const ImagePtr image = Bundle(bundle_).imageNamed("Installer.icns");
    if (!largest.isValid()) {
        // Both outcomes count as no image: a null pointer from the lookup, or an image that draws
        // nothing. The pointer is tested first because the second check uses it.
        QVERIFY(!image || image->pixmap(1.0).isNull());
        return;
    }
    QVERIFY(image);
    QCOMPARE(image->size(), QSizeF(largest));
    QCOMPARE(image->pixmap(1.0).size(), largest);
}

// A picture file that is damaged past its header, or replaced after the lookup, draws nothing
// (its view stays empty) and falls back to another form of the picture when there is one.
void TestBundle::formUnreadableWhenDrawn() {
    QVERIFY(picture(16, 12, Qt::red).save(resource("Alert.png")));
    QVERIFY(picture(32, 24, Qt::blue).save(resource("Alert@2x.png")));
    QVERIFY(picture(16, 12, Qt::red).save(resource("Success.png")));
    Bundle bundle(bundle_);
    // Both lookups come before the damage, while the files are still whole, so the failure can
    // only show when the pictures are drawn.
    const ImagePtr alert = bundle.imageNamed("Alert.png");
    const ImagePtr success = bundle.imageNamed("Success.png");
    QVERIFY(alert && success);

    // 40 bytes hold the signature (8) and the whole header chunk (25), then 7 bytes of the next
    // chunk: the size can still be read, but there are no pixels.
    const QByteArray header = png(picture(16, 12, Qt::red)).left(40);
    writeFile(resource("Alert.png"), header);
    writeFile(resource("Success.png"), header);

    // Ratio 1 asks for 16x12, which would choose the plain file. As that one no longer decodes,
    // the @2x file stands in.
    QCOMPARE(alert->pixmap(1.0).toImage().pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(success->pixmap(1.0).isNull());
    // Asked after the failed draw: an image whose only form proved unreadable counts as null from
    // then on, and the other ratio below brings nothing back.
    QVERIFY(success->isNull());
    QVERIFY(success->pixmap(2.0).isNull());
}

void TestBundle::decodedAhead_data() {
    QTest::addColumn<qreal>("aheadRatio");
    QTest::addColumn<qreal>("drawnRatio");
    QTest::addColumn<bool>("plainFormDamaged"); // after the lookup
    QTest::addColumn<QColor>("drawnFrom");

    // Alert.png 16x12 red, Alert@2x.png 32x24 blue.
    QTest::newRow("ahead and drawn at 1") << 1.0 << 1.0 << false << QColor(Qt::red);
    QTest::newRow("ahead and drawn at 2") << 2.0 << 2.0 << false << QColor(Qt::blue);
    QTest::newRow("ahead at 1, drawn at 2") << 1.0 << 2.0 << false << QColor(Qt::blue);
    QTest::newRow("ahead at 2, drawn at 1") << 2.0 << 1.0 << false << QColor(Qt::red);
    // The only row in which the wanted form fails: 16x12 at ratio 1 would be red, and blue shows
    // that the @2x file took over.
    QTest::newRow("form decoded ahead unreadable") << 1.0 << 1.0 << true << QColor(Qt::blue);
}

// A picture decoded ahead draws what drawing it would have decoded: the form for the pixels it
// is drawn at, and another form when the one decoded ahead turns out unreadable.
void TestBundle::decodedAhead() {
    QFETCH(qreal, aheadRatio);
    QFETCH(qreal, drawnRatio);
    QFETCH(bool, plainFormDamaged);
    QFETCH(QColor, drawnFrom);
    QVERIFY(picture(16, 12, Qt::red).save(resource("Alert.png")));
    QVERIFY(picture(32, 24, Qt::blue).save(resource("Alert@2x.png")));
    Bundle bundle(bundle_);
    const ImagePtr image = bundle.imageNamed("Alert.png");
    QVERIFY(image);
    // After the lookup but before decodeAhead(), so that decoding ahead is what meets the damaged
    // file.
    if (plainFormDamaged)
        writeFile(resource("Alert.png"), png(picture(16, 12, Qt::red)).left(40));

    image->decodeAhead(image->size(), aheadRatio);
    const QPixmap pixmap = image->pixmap(drawnRatio);
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 12));
    QCOMPARE(pixmap.devicePixelRatio(), drawnRatio);
    QCOMPARE(pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2), drawnFrom);
    // Drawn again at the other ratio: that one's own form.
    const qreal other = drawnRatio == 1.0 ? 2.0 : 1.0;
    // Ratio 2 gives blue whether or not the plain file is damaged. Ratio 1 gives red, or blue when
    // it is damaged, a case that no present row reaches here but a damaged row drawn at 2 would.
    QCOMPARE(image->pixmap(other).toImage().pixelColor(0, 0),
             other == 2.0 || plainFormDamaged ? QColor(Qt::blue) : QColor(Qt::red));
}

// Pictures asked for ahead are decoded one after another; an image that goes first drops its own,
// and the others still get theirs.
void TestBundle::severalDecodedAheadInTurn() {
    // The index ties everything together: Picture3.png is yellow and is images[3], so a picture
    // handed to the wrong image shows as a wrong colour.
    const QList<QColor> colors{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    for (int i = 0; i < colors.size(); ++i)
        QVERIFY(picture(300, 200, colors[i]).save(resource(QStringLiteral("Picture%1.png").arg(i))));
    Bundle bundle(bundle_);
    QList<ImagePtr> images;
    for (int i = 0; i < colors.size(); ++i) {
        images << bundle.imageNamed(QStringLiteral("Picture%1.png").arg(i));
        QVERIFY(images.last());
        images.last()->decodeAhead(images.last()->size(), 1.0);
    }
    // The list holds the test's only pointers to these images, so resetting one lets the image go
    // while its picture may still be waiting or being decoded.
    images[4].reset(); // most likely still waiting its turn
    images[1].reset();
    // Not the order they were asked for: the last one is drawn first, perhaps before its turn has
    // come, and must still show its own colour.
    for (int i : {5, 3, 0, 2})
        QCOMPARE(images[i]->pixmap(1.0).toImage().pixelColor(150, 100), colors[i]);
    // Asked for again once the decoder has had nothing left to do.
    const ImagePtr again = bundle.imageNamed(QStringLiteral("Picture4.png"));
    again->decodeAhead(again->size(), 1.0);
    QCOMPARE(again->pixmap(1.0).toImage().pixelColor(150, 100), colors[4]);
}

void TestBundle::missingOrUnreadableImage() {
    // The file exists under the name asked for below, so the null pointer comes from its content
    // and not from a failed search.
    writeFile(resource("background.png"), "not a picture");
    Bundle bundle(bundle_);
    QCOMPARE(bundle.imageNamed("DestinationIcon.png"), nullptr);
    QCOMPARE(bundle.imageNamed("background.png"), nullptr);
    QCOMPARE(bundle.imageNamed(""), nullptr);
}

void TestBundle::sameImageWhileHeld() {
    QVERIFY(picture(10, 10, Qt::red).save(resource("background.png")));
    Bundle bundle(bundle_);
    ImagePtr held = bundle.imageNamed("background.png");
    QVERIFY(held);
    held->setSize(QSizeF(300, 200));

    ImagePtr again = bundle.imageNamed("background.png");
    // Compares addresses: while someone holds the image, the same name gives the same object, so a
    // size set through one pointer shows through the other.
    QCOMPARE(again.get(), held.get());
    QCOMPARE(again->size(), QSizeF(300, 200)); // with the size last set on it

    held.reset(); // one holder left: still the same object
    QCOMPARE(bundle.imageNamed("background.png").get(), again.get());
    // This was the last holder. The bundle does not keep the image alive itself, so the next
    // lookup starts again from the file and its 10x10 size.
    again.reset();

    const ImagePtr fresh = bundle.imageNamed("background.png");
    QVERIFY(fresh);
    QCOMPARE(fresh->size(), QSizeF(10, 10)); // nobody held it: loaded anew
}

void TestBundle::pixmapRendersAtPixelRatio() {
    Image image(picture(64, 32, Qt::red));
    QCOMPARE(image.size(), QSizeF(64, 32));
    // The size set here changes what is drawn, not the stored 64x32 pixels. Pixels drawn are size
    // times ratio: 20x10 at 2 gives 40x20, and at 1.5 gives 30x15.
    image.setSize(QSizeF(20, 10));

    const QPixmap sharp = image.pixmap(2.0);
    QCOMPARE(sharp.size(), QSize(40, 20));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(20, 10));
    QCOMPARE(sharp.toImage().pixelColor(5, 5), QColor(Qt::red));

    // A size passed to pixmap() takes the place of the one set on the image, for this call.
    const QPixmap given = image.pixmap(QSizeF(64, 32), 1.0);
    QCOMPARE(given.size(), QSize(64, 32));
    QCOMPARE(image.pixmap(1.5).size(), QSize(30, 15));

    // A side of zero leaves nothing to draw, and the answer is a null pixmap.
    QVERIFY(image.pixmap(QSizeF(0, 10), 1.0).isNull());
    QVERIFY(Image(QImage()).isNull());
    QVERIFY(Image(QImage()).pixmap(1.0).isNull());
}

void TestBundle::stringsBeforeAnyTable() {
    // Without a table the key itself is the text. This holds wherever the test runs in the order,
    // because cleanup() leaves no table installed.
    QCOMPARE(Bundle::localizedString("Finish"), QString("Finish"));
    QCOMPARE(Bundle::localizedString(""), QString(""));
}

void TestBundle::loadsEnglishTableAsFallback() {
    // Only an English table: whatever the user's language, it is the one loaded.
    QFile qm(QStringLiteral(LINDREL_TEST_QM_FILE));
    QVERIFY(qm.exists());
    // QFile::copy() does not overwrite, so it relies on the empty folder that init() has made.
    QVERIFY(qm.copy(resource("Lindrel_en.qm")));

    Bundle bundle(bundle_);
    QVERIFY(bundle.loadLocalizations());
    // The table's text differs from its key, so this cannot pass by the fallback to the key, as
    // the "MissingPackage" check below does.
    QCOMPARE(Bundle::localizedString("Finish"), QString("Done"));
    QCOMPARE(Bundle::localizedString("InstallTitle"), QString("Install %@"));
    QCOMPARE(Bundle::localizedString(QString::fromUtf8("Größe")), QString::fromUtf8("Size ✓"));
    QCOMPARE(Bundle::localizedString("MissingPackage"), QString("MissingPackage"));

    QVERIFY(bundle.loadLocalizations()); // again: still one table, same answers
    QCOMPARE(Bundle::localizedString("Finish"), QString("Done"));
}

void TestBundle::noTableLeavesKeys() {
    Bundle bundle(bundle_);
    QVERIFY(!bundle.loadLocalizations());
    QCOMPARE(Bundle::localizedString("Finish"), QString("Finish"));
}

void TestBundle::mainBundleFollowsHost() {
    QVERIFY(writePropertyListFile(bundle_ + "/Contents/Info.plist", QVariantMap{{"CFBundleVersion", "2"}},
                                  PlistFormat::Binary));
    // Kept in a variable so that the very same configuration can be applied again below: the
    // rebuild must come from the call to configure(), not from a changed path.
    HostConfig host = Host::forThisMachine(bundle_);
    Host::configure(host);
    // main() is called anew for each check instead of keeping its result, since configure()
    // rebuilds the bundle behind it.
    QCOMPARE(Bundle::main().bundlePath(), bundle_);
    QCOMPARE(Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"), QVariant("2"));

    // A new configuration, even of the same bundle, rebuilds it: the changed file is read anew.
    QVERIFY(writePropertyListFile(bundle_ + "/Contents/Info.plist", QVariantMap{{"CFBundleVersion", "3"}},
                                  PlistFormat::Xml));
    QCOMPARE(Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"), QVariant("2"));
    Host::configure(host);
    QCOMPARE(Bundle::main().objectForInfoDictionaryKey("CFBundleVersion"), QVariant("3"));
}

// Also creates the GUI application object before the tests run, which QPixmap needs.
QTEST_MAIN(TestBundle)
#include "tst_bundle.moc"
