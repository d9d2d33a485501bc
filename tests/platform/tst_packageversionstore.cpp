/*
 * Checks how a package's version is looked up in two property list files, one in the user's home
 * folder and one for the machine. init() installs a simulated host in a temporary folder, so lay()
 * writes the store files there and packageVersionStoreValue() finds them through the same
 * configuration. The machine file is the later one and decides whenever it has the package at all,
 * even if its entry lacks the attribute. cleanup() puts the real machine back.
 */
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/PackageVersionStore.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lindrel::platform;
namespace paths = lindrel::paths;

namespace {

const QString kPackage = QStringLiteral("Ostrel Tessarin Package");
const QString kAttribute = QStringLiteral("version");

// What one store file holds: nothing, a file that is not a property list, or a property list.
struct StoreFile {
    enum Kind { Absent, Garbage, Plist } kind = Absent;
    QVariant root;
};

StoreFile absent() {
    return {};
}
StoreFile garbage() {
    return {StoreFile::Garbage, {}};
}
StoreFile plist(const QVariant& root) {
    return {StoreFile::Plist, root};
}
QVariantMap entry(const QVariantMap& attributes) {
    return QVariantMap{{kPackage, attributes}};
}

} // namespace

// Lets QTest::addColumn() and QFETCH carry the type. The macro has to stand at global scope, after
// the type is complete.
Q_DECLARE_METATYPE(StoreFile)

class TestPackageVersionStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lastFileHoldingThePackageDecides_data();
    void lastFileHoldingThePackageDecides();
    void readsBinaryStores();

private:
    void lay(const QString& path, const StoreFile& file);
    std::unique_ptr<QTemporaryDir> dir_;
    HostConfig host_;
};

void TestPackageVersionStore::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const auto host = Host::forSimulatedHost(dir_->path());
    QVERIFY(host.has_value());
    // Kept beyond init() because the test needs homeDir to place the user's file.
    host_ = *host;
    Host::configure(host_);
}

void TestPackageVersionStore::cleanup() {
    Host::configure(Host::forThisMachine(QString()));
}

void TestPackageVersionStore::lay(const QString& path, const StoreFile& file) {
    if (file.kind == StoreFile::Absent)
        return;
    // The simulated root starts out empty, so the folders above the file have to be made first.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (file.kind == StoreFile::Plist) {
        QVERIFY(writePropertyListFile(path, file.root, PlistFormat::Xml));
        return;
    }
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The file exists and can be read but does not parse, which is a different case from no file
    // at all.
    out.write("not a property list");
}

void TestPackageVersionStore::lastFileHoldingThePackageDecides_data() {
    QTest::addColumn<StoreFile>("user");
    QTest::addColumn<StoreFile>("machine");
    QTest::addColumn<QVariant>("expected");

    const QDateTime when(QDate(2010, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QTest::newRow("no store files") << absent() << absent() << QVariant();
    QTest::newRow("user file only") << plist(entry({{kAttribute, "5.4"}})) << absent() << QVariant("5.4");
    QTest::newRow("machine file only") << absent() << plist(entry({{kAttribute, "5.5"}})) << QVariant("5.5");
    QTest::newRow("machine file overrides")
        << plist(entry({{kAttribute, "5.4"}})) << plist(entry({{kAttribute, "5.5"}})) << QVariant("5.5");
    // No falling back to 5.4: the machine file has the package, so its missing version is the
    // answer.
    QTest::newRow("machine entry without version wins")
        << plist(entry({{kAttribute, "5.4"}})) << plist(entry({{"build", 12}})) << QVariant();
    QTest::newRow("machine file without the package")
        << plist(entry({{kAttribute, "5.4"}}))
        << plist(QVariantMap{{"Other Package", QVariantMap{{kAttribute, "1"}}}}) << QVariant("5.4");
    // A file that cannot be parsed is passed over like an absent one, and the user's answer
    // stands.
    QTest::newRow("machine file not a property list")
        << plist(entry({{kAttribute, "5.4"}})) << garbage() << QVariant("5.4");
    // The list contains the package name, but only a dictionary at the root can hold an entry for
    // it.
    QTest::newRow("machine root not a dictionary")
        << plist(entry({{kAttribute, "5.4"}})) << plist(QVariantList{kPackage}) << QVariant("5.4");
    // Written as an int, the number comes back from the property list as a 64-bit one, and the
    // type is kept instead of being turned into text.
    QTest::newRow("number version") << plist(entry({{kAttribute, 54}})) << absent() << QVariant(qint64(54));
    QTest::newRow("date version") << plist(entry({{kAttribute, when}})) << absent() << QVariant(when);
    // The key alone makes the machine file decide. Its value is a plain string without attributes,
    // so the result is invalid, neither 5.5 nor the user's 5.4.
    QTest::newRow("entry not a dictionary holds nothing")
        << plist(entry({{kAttribute, "5.4"}})) << plist(QVariantMap{{kPackage, "5.5"}}) << QVariant();
}

void TestPackageVersionStore::lastFileHoldingThePackageDecides() {
    QFETCH(StoreFile, user);
    QFETCH(StoreFile, machine);
    QFETCH(QVariant, expected);

    // The user's path is relative to the home folder and is joined to it, while the machine's path
    // is absolute and has to be mapped into the root by Host::path().
    lay(host_.homeDir + "/" + paths::UserPackageVersionStore, user);
    lay(Host::path(paths::MachinePackageVersionStore), machine);

    const QVariant value = packageVersionStoreValue(kPackage, kAttribute);
    // Validity comes first, so that an expected missing value is told apart from one that is
    // present but empty.
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(value, expected);
}

void TestPackageVersionStore::readsBinaryStores() {
    const QString path = Host::path(paths::MachinePackageVersionStore);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The other tests write XML; this one shows that the reader takes the binary format without
    // being told which it is.
    QVERIFY(writePropertyListFile(path, entry({{kAttribute, "5.6"}}), PlistFormat::Binary));
    QCOMPARE(packageVersionStoreValue(kPackage, kAttribute), QVariant("5.6"));
    QVERIFY(!packageVersionStoreValue(kPackage, "build").isValid());
    QVERIFY(!packageVersionStoreValue("Other Package", kAttribute).isValid());
}

QTEST_GUILESS_MAIN(TestPackageVersionStore)
#include "tst_packageversionstore.moc"
