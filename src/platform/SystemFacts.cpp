#include "SystemFacts.h"

#include "Host.h"
#include "HostPaths.h"

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>

#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace lindrel::platform {

namespace {

// The machine type as the Mac's "hw.cputype" names it: CPU_TYPE_X86 (7) for x86 and x86-64,
// CPU_TYPE_ARM64 (0x0100000C) for 64-bit ARM; no answer for any other machine.
std::optional<int32_t> thisMachinesProcessorType() {
    struct utsname names {};
    if (uname(&names) != 0)
        return std::nullopt;
    const QByteArray machine(names.machine);
    static const QRegularExpression x86(QStringLiteral("^(x86_64|amd64|i[3-6]86)$"));
    if (x86.match(QString::fromLatin1(machine)).hasMatch())
        return 7;
    if (machine == "aarch64" || machine == "arm64")
        return 0x0100000C;
    return std::nullopt;
}

// The language's name in itself without a region's variant: Qt names each locale's variant
// ("español de España", "español de México"), and the plain name ("español") is the one most of
// the language's locales in the same script carry.
QString plainNativeLanguageName(const QLocale& named) {
    QHash<QString, int> counts;
    QString best;
    for (const QLocale& locale :
         QLocale::matchingLocales(named.language(), named.script(), QLocale::AnyTerritory)) {
        const QString name = locale.nativeLanguageName();
        if (++counts[name] > counts.value(best))
            best = name;
    }
    return best;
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
    if (host.freeSpaceQueryFails)
        return std::nullopt;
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
    // The file system's label, or its mount point when it has none.
    return QStorageInfo(Host::path(QLatin1String(paths::StartupVolume))).displayName();
}

QString homeDirectory() {
    const QString& home = Host::config().homeDir;
    return home.isEmpty() ? QDir::homePath() : home;
}

QString currentLocaleIdentifier() {
    return QLocale::system().name();
}

QString localeDisplayName(const QString& identifier) {
    const QLocale named(identifier);
    if (identifier.isEmpty() || named.language() == QLocale::C || named.language() == QLocale::AnyLanguage)
        return identifier;

    // Only what the identifier itself names: "fr" is a language, "fr_CA" a language and a region.
    const QStringList parts =
        identifier.split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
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
    // Qt's native name of en_US would be "American English").
    const bool sameLanguage =
        QLocale::system().language() == named.language() && named.language() != QLocale::English;
    QString name =
        sameLanguage ? plainNativeLanguageName(named) : QLocale::languageToString(named.language());
    QStringList details;
    if (namesScript)
        details << QLocale::scriptToString(named.script());
    if (namesTerritory)
        details << (sameLanguage ? named.nativeTerritoryName()
                                 : QLocale::territoryToString(named.territory()));
    if (!details.isEmpty())
        name += QStringLiteral(" (%1)").arg(details.join(QStringLiteral(", ")));
    return name;
}

} // namespace lindrel::platform
