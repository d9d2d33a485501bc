/*
 * Checks that property lists survive a trip through a file and that unusable paths or contents
 * give an empty result. Files are created in a temporary folder, either by the writer under test
 * or byte by byte, and then read by readPropertyListFile, which takes any root, or
 * readDictionaryFile, which wants a dictionary there. Both answer with an optional, so a refusal
 * is compared with std::nullopt. The folder is replaced before each test and each data row, so
 * fixed file names never meet leftovers.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace lindrel::platform;

// Lets a PlistFormat travel inside a QVariant, which addColumn and QFETCH need for the "format"
// column. The macro specialises a Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(lindrel::platform::PlistFormat)

namespace {

// A failed check in here marks the test as failed but returns only from this helper; the calling
// test still runs on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestPropertyList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void roundTripKeepsTypes_data();
    void roundTripKeepsTypes();
    void readsApplesVersionFile();
    void readsHandWrittenXml();
    void refusesWhatIsNotAPropertyList_data();
    void refusesWhatIsNotAPropertyList();
    void dictionaryOnlyAtRoot();
    void writeRefusesUnsupportedValues();
    void followsLinksButReadsOnlyRegularFiles();

private:
    // Owns the folder and deletes it with its contents when replaced or destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before every test function and again before every data row, so assigning a
// new folder also removes the previous row's files.
void TestPropertyList::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Every value is written in both formats. "written" and "read" are separate columns because some
// types come back changed: integers are widened and string lists become variant lists.
void TestPropertyList::roundTripKeepsTypes_data() {
    QTest::addColumn<PlistFormat>("format");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");

    const QDateTime when(QDate(2011, 6, 23), QTime(10, 20, 30), Qt::UTC);
    const QDateTime before2001(QDate(1990, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The numbers here are plain ints, so the expected map in the "nested" row spells them as
    // qint64: conversion has to reach values inside maps and lists too.
    const QVariantMap nested{{"Ostrel Tessarin Package", QVariantMap{{"version", "5.4.1"}, {"build", 12}}},
                             {"list", QVariantList{1, "two", true, 4.5}}};

    for (auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        const char* f = format == PlistFormat::Xml ? "xml" : "binary";
        auto row = [&](const char* name, const QVariant& written, const QVariant& read) {
            QTest::addRow("%s %s", f, name) << format << written << read;
        };
        row("string", QString("10.6.8"), QString("10.6.8"));
        row("unicode string", QString::fromUtf8("Größe ✓"), QString::fromUtf8("Größe ✓"));
        row("empty string", QString(""), QString(""));
        row("int", 7, qint64(7));
        row("negative", -5, qint64(-5));
        row("int64 max", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());
        row("int64 min", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min());
        // 18446744073709551615 does not fit a qint64 and must stay a quint64, while the quint64 42
        // two rows on fits and comes back as a qint64.
        row("above int64", QVariant::fromValue(std::numeric_limits<quint64>::max()),
            QVariant::fromValue(std::numeric_limits<quint64>::max()));
        row("unsigned in range", QVariant::fromValue(quint64(42)), qint64(42));
        row("real", 2.5, 2.5);
        row("true", true, true);
        row("false", false, false);
        row("date", when, when);
        // The binary format counts seconds from the start of 2001, so a date in 1990 is stored as
        // a negative number.
        row("date before 2001", before2001, before2001);
        // The length is given because the data starts with a NUL; without it the array would be
        // empty.
        row("data", QByteArray("\x00\x01\xff", 3), QByteArray("\x00\x01\xff", 3));
        row("empty list", QVariantList{}, QVariantList{});
        row("string list", QStringList{"a", "b"}, QVariantList{"a", "b"});
        row("nested", nested,
            QVariantMap{{"Ostrel Tessarin Package", QVariantMap{{"version", "5.4.1"}, {"build", qint64(12)}}},
                        {"list", QVariantList{qint64(1), "two", true, 4.5}}});
    }
}

void TestPropertyList::roundTripKeepsTypes() {
    QFETCH(PlistFormat, format);
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);
    const QString path = dir_->filePath("value.plist");

    QVERIFY(writePropertyListFile(path, written, format));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A binary property list starts with "bplist". Comparing two booleans checks both ways: binary
    // must have the mark and XML must not.
    QCOMPARE(file.read(6) == "bplist", format == PlistFormat::Binary);

    const auto value = readPropertyListFile(path);
    QVERIFY(value.has_value());
    // Variants holding different number types can compare equal, an int 7 and a qint64 7 for
    // example, so the type is checked on its own.
    QCOMPARE(value->metaType(), read.metaType());
    QCOMPARE(*value, read);
}

void TestPropertyList::readsApplesVersionFile() {
    const auto dict =
        readDictionaryFile(QStringLiteral(LINDREL_TEST_SOURCE_DIR "/fixtures/SystemVersion.plist"));
    QVERIFY(dict.has_value());
    QCOMPARE(dict->value("ProductVersion"), QVariant("10.6.8"));
    // The exact count notices a key that was dropped or invented, which the single lookup above
    // would miss.
    QCOMPARE(dict->size(), 5);
}

void TestPropertyList::readsHandWrittenXml() {
    const QString path = dir_->filePath("store.plist");
    // Unlike the writer's output this has no DOCTYPE and puts the whole dictionary on one line.
    // The base64 text AAEC stands for the bytes 00 01 02, and the big integer is the largest
    // quint64.
    writeBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<plist version=\"1.0\"><dict>"
                     "<key>when</key><date>2020-05-06T07:08:09Z</date>"
                     "<key>big</key><integer>18446744073709551615</integer>"
                     "<key>neg</key><integer>-1</integer>"
                     "<key>blob</key><data>AAEC</data>"
                     "<key>flag</key><false/>"
                     "</dict></plist>");
    const auto dict = readDictionaryFile(path);
    QVERIFY(dict.has_value());
    QCOMPARE(dict->value("when"), QVariant(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC)));
    QCOMPARE(dict->value("big"), QVariant::fromValue(std::numeric_limits<quint64>::max()));
    QCOMPARE(dict->value("neg"), QVariant::fromValue(qint64(-1)));
    QCOMPARE(dict->value("blob"), QVariant(QByteArray("\x00\x01\x02", 3)));
    QCOMPARE(dict->value("flag"), QVariant(false));
}

void TestPropertyList::refusesWhatIsNotAPropertyList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("plain text") << QByteArray("ProductVersion = 10.6\n");
    QTest::newRow("truncated xml") << QByteArray(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>");
    // Eleven bytes: the eight of the header and three more. The trailer that a binary property
    // list ends with is absent, so the right opening alone must not be enough.
    QTest::newRow("truncated binary") << QByteArray("bplist00\xd1\x01\x02", 11);
}

void TestPropertyList::refusesWhatIsNotAPropertyList() {
    QFETCH(QByteArray, bytes);
    const QString path = dir_->filePath("bad.plist");
    writeBytes(path, bytes);
    QCOMPARE(readPropertyListFile(path), std::nullopt);
    QCOMPARE(readDictionaryFile(path), std::nullopt);
}

void TestPropertyList::dictionaryOnlyAtRoot() {
    const QString path = dir_->filePath("array.plist");
    QVERIFY(writePropertyListFile(path, QVariantList{"a"}, PlistFormat::Xml));
    // Shows that the file itself is good, so the refusal on the next line can only come from the
    // array at its root.
    QVERIFY(readPropertyListFile(path).has_value());
    QCOMPARE(readDictionaryFile(path), std::nullopt);
    QCOMPARE(readDictionaryFile(dir_->filePath("missing.plist")), std::nullopt);
    QCOMPARE(readDictionaryFile(dir_->path()), std::nullopt); // a folder
}

void TestPropertyList::writeRefusesUnsupportedValues() {
    const QString path = dir_->filePath("out.plist");
    // Three kinds of refusal: no value at all, an unsupported type hidden inside a map, and a date
    // that is a supported type but invalid.
    QVERIFY(!writePropertyListFile(path, QVariant(), PlistFormat::Xml));
    QVERIFY(!writePropertyListFile(path, QVariantMap{{"point", QPointF(1, 2)}}, PlistFormat::Binary));
    QVERIFY(!writePropertyListFile(path, QDateTime(), PlistFormat::Xml));
    // All three writes used this path, so a refused value must not leave even an empty file
    // behind.
    QVERIFY(!QFile::exists(path));
    // The value is fine here; the parent folder does not exist, and the writer reports failure
    // instead of creating it.
    QVERIFY(!writePropertyListFile(dir_->filePath("absent/out.plist"), QString("x"), PlistFormat::Xml));
}

// A store path is read through a link as the system does; a FIFO, a device or a huge file there
// counts as unreadable instead of hanging start-up or filling memory.
void TestPropertyList::followsLinksButReadsOnlyRegularFiles() {
    const QString real = dir_->filePath("real.plist");
    QVERIFY(writePropertyListFile(real, QVariantMap{{"version", "5.4"}}, PlistFormat::Xml));
    const QString link = dir_->filePath("link.plist");
    QVERIFY(QFile::link(real, link));
    QCOMPARE(readDictionaryFile(link), QVariantMap({{"version", "5.4"}}));

    const QString fifo = dir_->filePath("fifo.plist");
    // Nobody opens the other end, so a plain blocking open for reading would wait forever.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(readDictionaryFile(fifo), std::nullopt);

    const QString device = dir_->filePath("zero.plist");
    // Reached through a link, so the check must look at the target and not at the link. Reading to
    // the end of this device would never finish.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), device));
    QCOMPARE(readDictionaryFile(device), std::nullopt);

    // A valid property list padded past the cap with trailing blanks.
    const QString huge = dir_->filePath("huge.plist");
    QVERIFY(writePropertyListFile(huge, QVariantMap{{"version", "5.4"}}, PlistFormat::Xml));
    QFile padded(huge);
    QVERIFY(padded.open(QIODevice::Append));
    // Sets the size to 67108864 bytes without writing them one by one; the property list at the
    // front stays intact, so size is what is being tested.
    QVERIFY(padded.resize(64 * 1024 * 1024));
    padded.close();
    QCOMPARE(readDictionaryFile(huge), std::nullopt);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
