/*
 * Builds a small file tree in a temporary folder and describes it in config, so that code under
 * test can run against it as if it were a Mac. The constructor lays out a host ready for
 * installation: a system version, the host application and the package. A test then takes away or
 * changes what its case needs, through the setters or config, and calls activate, directly or
 * through startInterface, to put the host into effect.
 */
#include "TestHost.h"

#include "platform/Application.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

TestHost::TestHost() {
    // On failure this returns from the constructor, leaving config unfilled. In the helpers below
    // a failed check likewise leaves only the helper, and the test that called it goes on.
    QVERIFY2(dir_.isValid(), "temporary host folder");
    QDir(root()).mkpath(QStringLiteral("Volumes/Lindrel"));
    QDir(root()).mkpath(QStringLiteral("var/tmp"));
    QDir(root()).mkpath(QStringLiteral("Users/user"));
    QFile::link(QStringLiteral(LINDREL_BUILD_BUNDLE_DIR),
                path(QStringLiteral("/Volumes/Lindrel/Lindrel.app")));

    config.root = root();
    config.homeDir = path(QStringLiteral("/Users/user"));
    config.bundlePath = path(QStringLiteral("/Volumes/Lindrel/Lindrel.app"));
    config.simulated = true;
    config.cpuType = 7;
    config.freeBytes = 500'000'000'000ULL;
    config.volumeName = QStringLiteral("Macintosh HD");

    setProductVersion(QStringLiteral("13.6.1"));
    setHostApplicationInstalled(true);
    setPackagePresent(true);
}

// Plain joining, so the argument must begin with a slash: "/var/tmp" becomes the root followed by
// "/var/tmp".
QString TestHost::path(const QString& absolute) const {
    return root() + absolute;
}

void TestHost::writeFile(const QString& absolute, const QByteArray& bytes) {
    const QString target = path(absolute);
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestHost::writePlist(const QString& absolute, const QVariant& value, bool binary) {
    const QString target = path(absolute);
    QDir().mkpath(QFileInfo(target).path());
    QVERIFY(lindrel::platform::writePropertyListFile(target, value,
                                                     binary ? lindrel::platform::PlistFormat::Binary
                                                            : lindrel::platform::PlistFormat::Xml));
}

void TestHost::setProductVersion(const std::optional<QString>& version) {
    const QString file = QStringLiteral("/System/Library/CoreServices/SystemVersion.plist");
    if (!version) {
        QFile::remove(path(file));
        return;
    }
    writePlist(file, QVariantMap{{QStringLiteral("ProductName"), QStringLiteral("macOS")},
                                 {QStringLiteral("ProductVersion"), *version}});
}

void TestHost::setHostApplicationInstalled(bool installed) {
    const QString app = path(QStringLiteral("/Applications/Ostrel/Tessarin 5/Tessarin.app"));
    if (installed)
        QDir().mkpath(app);
    else
        QDir(app).removeRecursively();
}

void TestHost::setPackagePresent(bool present, bool asFolder) {
    const QString package = path(QStringLiteral("/Volumes/Lindrel/Setup.pkg"));
    // Both forms are cleared first, as the package may stand there as a file or as a folder and
    // either would block the other.
    QFile::remove(package);
    QDir(package).removeRecursively();
    if (!present)
        return;
    if (asFolder) {
        QDir().mkpath(package + QStringLiteral("/Contents"));
    } else {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("xar!");
    }
}

void TestHost::activate() {
    // Changes to config belong before this call, which hands it to the process-wide Host.
    lindrel::platform::Host::configure(config);
    lindrel::platform::clearTerminationRequest();
}
