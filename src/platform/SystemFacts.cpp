#include "SystemFacts.h"

#include "Host.h"
#include "HostPaths.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>

#include <sys/statvfs.h>

namespace lindrel::platform {

namespace {

// The machine type as the Mac's "hw.cputype" names it (CPU_TYPE_*; 64-bit types carry 0x01000000).
std::optional<int32_t> thisMachinesProcessorType() {
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == u"x86_64" || arch == u"i386")
        return 7;
    if (arch == u"arm64")
        return 0x0100000C;
    if (arch == u"arm")
        return 12;
    if (arch == u"power")
        return 18;
    if (arch == u"power64")
        return 0x01000012;
    return std::nullopt;
}

} // namespace

std::optional<int32_t> processorType() {
    const HostConfig& host = Host::config();
    if (host.cpuQueryFails)
        return std::nullopt;
    if (host.cpuType) // four bytes of the value, as the query reads them
        return static_cast<int32_t>(static_cast<uint32_t>(*host.cpuType));
    return thisMachinesProcessorType();
}

std::optional<uint64_t> startupVolumeFreeBytes() {
    const HostConfig& host = Host::config();
    if (host.freeBytes)
        return host.freeBytes;
    struct statvfs fs {};
    if (statvfs(Host::path(QLatin1String(paths::StartupVolume)).toLocal8Bit().constData(), &fs) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

QString startupVolumeDisplayName() {
    const HostConfig& host = Host::config();
    if (host.volumeName)
        return *host.volumeName;
    if (host.simulated)
        return QStringLiteral("Macintosh HD");
    // The file system's label; a volume without one is shown by its path, as the Mac shows a
    // folder without a display name.
    const QString root = Host::path(QLatin1String(paths::StartupVolume));
    const QString label = QStorageInfo(root).name();
    return label.isEmpty() ? root : label;
}

QString homeDirectory() {
    const QString& home = Host::config().homeDir;
    return home.isEmpty() ? QDir::homePath() : home;
}

QString currentLocaleIdentifier() {
    const QLocale locale = QLocale::system();
    // The C locale is what the Mac calls en_US_POSIX.
    if (locale.language() == QLocale::C)
        return QStringLiteral("en_US_POSIX");
    return locale.name();
}

QString localeDisplayName(const QString& identifier) {
    const QLocale named(identifier);
    if (identifier.isEmpty() || named.language() == QLocale::C || named.language() == QLocale::AnyLanguage)
        return identifier;

    // Only what the identifier itself names: "fr" is a language, "fr_CA" a language and a region.
    const QStringList parts = identifier.split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
    bool namesScript = false;
    bool namesTerritory = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 4)
            namesScript = true;
        else if (parts[i].size() == 2 || parts[i].size() == 3)
            namesTerritory = true;
    }

    // Names in the current locale's language: its own names when it is the identifier's language;
    // Qt holds no other translations, so English names otherwise (which for English are its own;
    // Qt's native name of en_US would be "American English"). The bare language name is that of
    // the language's default locale, so that "es_MX" reads "español (México)".
    const bool sameLanguage =
        QLocale::system().language() == named.language() && named.language() != QLocale::English;
    QString name = sameLanguage ? QLocale(named.language()).nativeLanguageName()
                                : QLocale::languageToString(named.language());
    QStringList details;
    if (namesScript)
        details << QLocale::scriptToString(named.script());
    if (namesTerritory)
        details << (sameLanguage ? named.nativeTerritoryName() : QLocale::territoryToString(named.territory()));
    if (!details.isEmpty())
        name += QStringLiteral(" (%1)").arg(details.join(QStringLiteral(", ")));
    return name;
}

} // namespace lindrel::platform
