/*
 * Checks that a host configuration is built correctly, from the running machine or from a folder
 * with an optional simulated-host.ini, and that the platform queries answer from it. init() gives
 * each test a fresh folder; hostWithIni() writes settings there and has them parsed. Building a
 * configuration changes nothing by itself: Host::configure() installs it for the whole process,
 * and only then do Host::path(), processorType(), startupVolumeFreeBytes() and the like follow it.
 * cleanup() therefore puts this machine back after each test. Functions ending in _data fill the
 * table whose rows their namesake runs one by one.
 */
#include "platform/Host.h"
#include "platform/HostPaths.h"
#include "platform/SystemFacts.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lindrel::platform;
namespace paths = lindrel::paths;

class TestHost : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void thisMachine();
    void simulatedHostLayout();
    void simulatedHostWithoutIniAsksThisMachine();
    void iniSettings_data();
    void iniSettings();
    void rightsFromSystem_data();
    void rightsFromSystem();
    void malformedIni_data();
    void malformedIni();
    void missingHostFolder();
    void pathsMapIntoRoot_data();
    void pathsMapIntoRoot();
    void configureCountsGenerations();

    void processorTypeOfThisMachine();
    void processorTypeFromHost_data();
    void processorTypeFromHost();
    void freeBytesOfHostsFileSystem();
    void volumeName();
    void homeDirectoryFollowsHost();
    void localeNames();

private:
    std::optional<HostConfig> hostWithIni(const QByteArray& ini, QString* error = nullptr);
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestHost::init() {
    // Qt Test calls init() before each row of a table as well, so no ini file carries over from
    // one row to the next. Assigning the pointer destroys the previous QTemporaryDir, which
    // removes its folder.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestHost::cleanup() {
    // The installed configuration outlives the test that set it, and its root may lie in a folder
    // that the next init() deletes. Qt Test calls this after a failed test too, so later tests
    // still start from this machine.
    Host::configure(Host::forThisMachine(QString()));
}

// Writes ini byte for byte, so rows can hold CRLF line ends, and returns what the parser makes of
// it. std::nullopt can mean that writing failed as well as that the settings were refused; in the
// first case error is left as it was.
std::optional<HostConfig> TestHost::hostWithIni(const QByteArray& ini, QString* error) {
    QFile file(dir_->filePath("simulated-host.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return std::nullopt;
    // The bytes may still sit in QFile's buffer; closing writes them out before forSimulatedHost()
    // looks for the file in the folder.
    file.close();
    return Host::forSimulatedHost(dir_->path(), error);
}

void TestHost::thisMachine() {
    const HostConfig config = Host::forThisMachine("/Volumes/Lindrel/Lindrel.app");
    QCOMPARE(config.root, QString("/"));
    QCOMPARE(config.homeDir, QDir::homePath());
    QCOMPARE(config.bundlePath, QString("/Volumes/Lindrel/Lindrel.app"));
    QVERIFY(!config.simulated);
    QVERIFY(!config.cpuType && !config.cpuQueryFails && !config.freeBytes && !config.volumeName);
    QCOMPARE(config.rights, Rights::Granted);
}

void TestHost::simulatedHostLayout() {
    // The odd tail checks that the root is normalised: /tmp/x/./ has to come out as /tmp/x,
    // because the paths below are compared as plain text with a suffix added to it.
    const auto config = Host::forSimulatedHost(dir_->path() + "/./");
    QVERIFY(config.has_value());
    const QString root = QDir(dir_->path()).absolutePath();
    QCOMPARE(config->root, root);
    QCOMPARE(config->homeDir, root + "/Users/user");
    QCOMPARE(config->bundlePath, root + "/Volumes/Lindrel/Lindrel.app");
    QVERIFY(config->simulated);
}

void TestHost::simulatedHostWithoutIniAsksThisMachine() {
    // init() left the folder empty, so this shows that the ini file is optional: without it the
    // overrides stay unset and rights are granted, and no error results.
    const auto config = Host::forSimulatedHost(dir_->path());
    QVERIFY(config.has_value());
    QVERIFY(!config->cpuType && !config->cpuQueryFails && !config->freeBytes && !config->volumeName);
    QCOMPARE(config->rights, Rights::Granted);
}

void TestHost::iniSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<qlonglong>("cpuType"); // -1: unset
    QTest::addColumn<bool>("cpuFails");
    QTest::addColumn<qlonglong>("freeBytes"); // -1: unset
    QTest::addColumn<QString>("volumeName");  // null: unset
    QTest::addColumn<Rights>("rights");

    QTest::newRow("empty") << QByteArray() << -1LL << false << -1LL << QString() << Rights::Granted;
    QTest::newRow("every key")
        << QByteArray("cpu-type = 7\nfree-bytes = 2000000000\nvolume-name = Backup Disk\nrights = refused\n")
        << 7LL << false << 2000000000LL << QString("Backup Disk") << Rights::Refused;
    // Hexadecimal needs the 0x prefix here: 0x0100000C is 16777216 + 12 = 16777228.
    QTest::newRow("arm by hex") << QByteArray("cpu-type=0x0100000C") << 16777228LL << false << -1LL
                                << QString() << Rights::Granted;
    QTest::newRow("query fails") << QByteArray("cpu-type = FAIL") << -1LL << true << -1LL << QString()
                                 << Rights::Granted;
    QTest::newRow("cancelled") << QByteArray("rights = cancelled") << -1LL << false << -1LL << QString()
                               << Rights::Cancelled;
    // The carriage return and the blanks around key and value have to be trimmed before the number
    // is read. The 0 that remains is a set value, distinct from an unset one.
    QTest::newRow("comments, blanks, CRLF") << QByteArray("# host\r\n; note\r\n\r\n  free-bytes =  0 \r\n")
                                            << -1LL << false << 0LL << QString() << Rights::Granted;
    // Only the first equals sign separates key from value; the second belongs to the name.
    QTest::newRow("name with spaces and equals sign")
        << QByteArray("volume-name = Mac HD = 2") << -1LL << false << -1LL << QString("Mac HD = 2")
        << Rights::Granted;
    // A later number must also clear the failure flag that the earlier line raised, hence cpuFails
    // is false with 7 set.
    QTest::newRow("last line wins") << QByteArray("cpu-type = fail\ncpu-type = 7") << 7LL << false << -1LL
                                    << QString() << Rights::Granted;
    // Here -1 is the expected value itself, not the mark for unset; iniSettings() tells the two
    // apart by this row's name.
    QTest::newRow("negative type") << QByteArray("cpu-type = -1") << -1LL << false << -1LL << QString()
                                   << Rights::Granted;
    // The later line drops the 5 as well as raising the failure flag. That flag has no column;
    // iniSettings() expects it for this row's name alone, so renaming the row breaks the check.
    QTest::newRow("free space query fails") << QByteArray("free-bytes = 5\nfree-bytes = fail") << -1LL
                                            << false << -1LL << QString() << Rights::Granted;
    // These keys must pass without an error although unknown ones are refused, as malformedIni()
    // checks, and the rights line after them must still count.
    QTest::newRow("the installer tool's keys are left to it")
        << QByteArray("installer-seconds = 0.2\ninstaller-outcome = killed\ninstaller-transcript = out.txt\n"
                      "rights = refused")
        << -1LL << false << -1LL << QString() << Rights::Refused;
    QTest::newRow("keys ignore case")
        << QByteArray("Rights = Refused") << -1LL << false << -1LL << QString() << Rights::Refused;
}

void TestHost::iniSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(qlonglong, cpuType);
    QFETCH(bool, cpuFails);
    QFETCH(qlonglong, freeBytes);
    QFETCH(QString, volumeName);
    QFETCH(Rights, rights);

    QString error;
    const auto config = hostWithIni(ini, &error);
    QVERIFY2(config.has_value(), qPrintable(error));
    // The table marks an unset type with -1, which is also a valid type. Only the row's name shows
    // that -1 was really given, so the name here and in the table must stay the same.
    const bool negativeType = QByteArray(QTest::currentDataTag()) == "negative type";
    QCOMPARE(config->cpuType.has_value(), cpuType != -1 || negativeType);
    if (config->cpuType)
        QCOMPARE(*config->cpuType, cpuType);
    QCOMPARE(config->cpuQueryFails, cpuFails);
    QCOMPARE(config->freeBytes.has_value(), freeBytes != -1);
    QCOMPARE(config->freeSpaceQueryFails, QByteArray(QTest::currentDataTag()) == "free space query fails");
    // Read only when set, since dereferencing an empty optional is undefined. The cast gives
    // QCOMPARE the same type on both sides.
    if (config->freeBytes)
        QCOMPARE(qlonglong(*config->freeBytes), freeBytes);
    // A null string stands for unset in the table, while an empty but non-null one would count as
    // a name that was given; isNull() keeps them apart where isEmpty() would not.
    QCOMPARE(config->volumeName.has_value(), !volumeName.isNull());
    if (config->volumeName)
        QCOMPARE(*config->volumeName, volumeName);
    QCOMPARE(config->rights, rights);
}

void TestHost::rightsFromSystem_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("fromSystem");
    QTest::addColumn<Rights>("rights"); // the simulated answer, kept for when system is left

    QTest::newRow("absent") << QByteArray() << false << Rights::Granted;
    QTest::newRow("system") << QByteArray("rights = system") << true << Rights::Granted;
    QTest::newRow("any case") << QByteArray("rights = System") << true << Rights::Granted;
    // Choosing the system only raises the flag. The refusal given before it stays in rights, so
    // both fields have to be compared.
    QTest::newRow("system after refused")
        << QByteArray("rights = refused\nrights = system") << true << Rights::Refused;
    // The other way round, naming an answer lowers the flag again, so the last line wins here too.
    QTest::newRow("refused after system")
        << QByteArray("rights = system\nrights = refused") << false << Rights::Refused;
}

void TestHost::rightsFromSystem() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, fromSystem);
    QFETCH(Rights, rights);
    QString error;
    const auto config = hostWithIni(ini, &error);
    QVERIFY2(config.has_value(), qPrintable(error));
    QCOMPARE(config->rightsFromSystem, fromSystem);
    QCOMPARE(config->rights, rights);
    QVERIFY(!Host::forThisMachine(QString()).rightsFromSystem);
}

void TestHost::malformedIni_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("no equals sign") << QByteArray("cpu-type 7") << "line 1";
    QTest::newRow("unknown key") << QByteArray("rights = granted\nspeed = fast") << "line 2";
    // Section headers are not part of the format: the line is refused at once, and the valid line
    // after it does not help.
    QTest::newRow("section line") << QByteArray("[host]\ncpu-type = 7") << "line 1";
    // Comment lines count towards the line number, so the faulty line is reported as 2, where an
    // editor would show it.
    QTest::newRow("no key") << QByteArray("# ok\n= 7") << "line 2";
    QTest::newRow("cpu type not a number") << QByteArray("cpu-type = x86") << "cpu-type";
    // This is 2 to the power 32, one more than four unsigned bytes can hold;
    // processorTypeFromHost() shows that the value just below it, 0xFFFFFFFF, is accepted.
    QTest::newRow("cpu type above 32 bits") << QByteArray("cpu-type = 4294967296") << "cpu-type";
    // One below -2147483648, the smallest signed 32-bit number.
    QTest::newRow("cpu type below 32 bits") << QByteArray("cpu-type = -2147483649") << "cpu-type";
    QTest::newRow("free bytes negative") << QByteArray("free-bytes = -1") << "free-bytes";
    QTest::newRow("free bytes with unit") << QByteArray("free-bytes = 2GB") << "free-bytes";
    QTest::newRow("free bytes empty") << QByteArray("free-bytes =") << "free-bytes";
    QTest::newRow("unknown rights") << QByteArray("rights = maybe") << "rights";
}

void TestHost::malformedIni() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, mentions);
    QString error;
    // One bad line refuses the whole configuration, even when other lines are good. The message
    // has to name the file as well as the line or key, so that whoever wrote the settings can find
    // the place.
    QCOMPARE(hostWithIni(ini, &error), std::nullopt);
    QVERIFY2(error.contains(mentions), qPrintable(error));
    QVERIFY2(error.contains("simulated-host.ini"), qPrintable(error));
    QCOMPARE(hostWithIni(ini), std::nullopt); // no place for the reason is fine too
}

void TestHost::missingHostFolder() {
    QString error;
    // Unlike a missing ini file, a missing folder is an error, and the message has to contain its
    // path.
    QCOMPARE(Host::forSimulatedHost(dir_->filePath("absent"), &error), std::nullopt);
    QVERIFY(error.contains("absent"));
}

void TestHost::pathsMapIntoRoot_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("real machine") << "/" << paths::AppLogFile << paths::AppLogFile;
    QTest::newRow("simulated") << "/tmp/H" << QString(paths::AppLogFile)
                               << "/tmp/H/var/tmp/corvane/Lindrel_Installer.log";
    // The start-up volume maps to the root itself, with no slash added at the end.
    QTest::newRow("start-up volume") << "/tmp/H" << QString(paths::StartupVolume) << "/tmp/H";
    QTest::newRow("root with trailing slash") << "/tmp/H/"
                                              << "/usr/sbin/installer"
                                              << "/tmp/H/usr/sbin/installer";
    QTest::newRow("spaces kept") << "/tmp/H" << QString(paths::HostApplication)
                                 << "/tmp/H/Applications/Ostrel/Tessarin 5/Tessarin.app";
    // Parent steps above the top are dropped, as at a real file system root: the path becomes
    // /etc/passwd before the root is put in front. Joining first and cleaning afterwards would
    // give /etc/passwd outside the root.
    QTest::newRow("dot-dot stays inside") << "/tmp/H"
                                          << "/../../etc/passwd"
                                          << "/tmp/H/etc/passwd";
    QTest::newRow("dot-dot within the path") << "/tmp/H"
                                             << "/var/tmp/../log/./install.log"
                                             << "/tmp/H/var/log/install.log";
    QTest::newRow("doubled slashes") << "/tmp/H"
                                     << "//var//log/"
                                     << "/tmp/H/var/log";
    // With / as root the path is handed back unchanged, not cleaned to /etc. Cleaning by text can
    // differ from what the system finds when a folder on the way is a symbolic link.
    QTest::newRow("real machine leaves dot-dot") << "/"
                                                 << "/var/../etc"
                                                 << "/var/../etc";
}

void TestHost::pathsMapIntoRoot() {
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Filled in by hand because forSimulatedHost() refuses a folder that does not exist, and
    // nothing here creates /tmp/H. The mapping has to work on the text alone.
    HostConfig config;
    config.root = root;
    Host::configure(config);
    QCOMPARE(Host::path(path), expected);
}

void TestHost::configureCountsGenerations() {
    // The counter runs on through the whole process and other tests raise it too, so only
    // differences from this reading mean anything. It is taken before forSimulatedHost(), which
    // shows that building a configuration does not count.
    const uint64_t before = Host::generation();
    const auto config = Host::forSimulatedHost(dir_->path());
    QVERIFY(config.has_value());
    Host::configure(*config);
    QCOMPARE(Host::generation(), before + 1);
    QCOMPARE(Host::config().root, config->root);
    // Installing an equal configuration counts as well: the generation follows the calls, not the
    // changes.
    Host::configure(*config);
    QCOMPARE(Host::generation(), before + 2);
}

void TestHost::processorTypeOfThisMachine() {
    const QString arch = QSysInfo::currentCpuArchitecture();
    // Both x86 architectures report the same type, 7, so the 64-bit one is not told apart. No host
    // is configured here; the test relies on cleanup() having left this machine in place.
    if (arch == "x86_64" || arch == "i386")
        QCOMPARE(processorType(), std::optional<int32_t>(7));
    else if (arch == "arm64")
        QCOMPARE(processorType(), std::optional<int32_t>(16777228));
    else
        QSKIP("no fixed processor type for this architecture");
}

void TestHost::processorTypeFromHost_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("type");
    QTest::newRow("x86") << QByteArray("cpu-type = 7") << true << 7;
    QTest::newRow("arm64") << QByteArray("cpu-type = 16777228") << true << 16777228;
    // The value fits four bytes only when read as unsigned. Kept in an int32_t, the same bits are
    // -1.
    QTest::newRow("unsigned four bytes") << QByteArray("cpu-type = 0xFFFFFFFF") << true << -1;
    // The type column is not looked at when no answer is expected; the 0 only fills the row.
    QTest::newRow("query fails") << QByteArray("cpu-type = fail") << false << 0;
}

void TestHost::processorTypeFromHost() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, answers);
    QFETCH(int, type);
    const auto config = hostWithIni(ini);
    QVERIFY(config.has_value());
    Host::configure(*config);
    QCOMPARE(processorType(), answers ? std::optional<int32_t>(type) : std::nullopt);
}

void TestHost::freeBytesOfHostsFileSystem() {
    auto config = Host::forSimulatedHost(dir_->path());
    QVERIFY(config.has_value());
    Host::configure(*config);
    // With no free-bytes setting the figure is measured on the file system that holds the
    // simulated root.
    const auto measured = startupVolumeFreeBytes();
    QVERIFY(measured.has_value());
    const qint64 available = QStorageInfo(dir_->path()).bytesAvailable();
    // The two readings are taken one after the other while other processes may write to the same
    // disk, so they may differ by up to 64 MiB, which is 67108864 bytes.
    QVERIFY2(qAbs(qint64(*measured) - available) < 64 * 1024 * 1024,
             qPrintable(QString("%1 against %2").arg(*measured).arg(available)));

    // A figure in the configuration replaces the measurement exactly, with no tolerance.
    config->freeBytes = 1999999999;
    Host::configure(*config);
    QCOMPARE(startupVolumeFreeBytes(), std::optional<uint64_t>(1999999999));

    // Set up by hand, as forSimulatedHost() would refuse the missing folder. A failed measurement
    // must give no value, since 0 would read as a full disk.
    HostConfig gone;
    gone.root = dir_->filePath("absent");
    Host::configure(gone);
    QCOMPARE(startupVolumeFreeBytes(), std::nullopt);
}

void TestHost::volumeName() {
    auto config = Host::forSimulatedHost(dir_->path());
    QVERIFY(config.has_value());
    Host::configure(*config);
    // A simulated host without a volume name gets this fixed one, so the result does not depend on
    // the disk the test runs on.
    QCOMPARE(startupVolumeDisplayName(), QString("Macintosh HD"));

    config->volumeName = "Work";
    Host::configure(*config);
    QCOMPARE(startupVolumeDisplayName(), QString("Work"));

    Host::configure(Host::forThisMachine(QString()));
    QCOMPARE(startupVolumeDisplayName(), QStorageInfo::root().displayName());
}

void TestHost::homeDirectoryFollowsHost() {
    const auto config = Host::forSimulatedHost(dir_->path());
    QVERIFY(config.has_value());
    Host::configure(*config);
    QCOMPARE(homeDirectory(), config->homeDir);

    // A configuration without a home folder falls back to the real one instead of giving an empty
    // path.
    HostConfig noHome;
    Host::configure(noHome);
    QCOMPARE(homeDirectory(), QDir::homePath());
}

void TestHost::localeNames() {
    const QLocale system = QLocale::system();
    const QString identifier = currentLocaleIdentifier();
    QCOMPARE(identifier, system.name());
    QVERIFY(!localeDisplayName(identifier).isEmpty());
    // Qt's name for the neutral locale is handed back as it is, with no language name made up for
    // it.
    QCOMPARE(localeDisplayName("C"), QString("C"));

    // In English, or in a language whose names Qt cannot give, English names.
    QCOMPARE(localeDisplayName("en_US"), QString("English (United States)"));
    QCOMPARE(localeDisplayName("en"), QString("English"));
    // Script and region share one pair of brackets, script first.
    QCOMPARE(localeDisplayName("zh_Hant_TW"), QString("Chinese (Traditional Han, Taiwan)"));
    QCOMPARE(localeDisplayName(""), QString(""));
    // The expected text depends on the language of the machine running the test: French names
    // appear in French only for a French user, so both outcomes are covered.
    if (system.language() == QLocale::French) {
        // The user's own language by its own names, without a region's variant of the name.
        QCOMPARE(localeDisplayName("fr_CA"), QString::fromUtf8("français (Canada)"));
        QCOMPARE(localeDisplayName("fr"), QString::fromUtf8("français"));
    } else {
        QCOMPARE(localeDisplayName("fr_CA"), QString("French (Canada)"));
    }
}

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
