/*
 * Keeps the one configuration in force and maps the program's absolute paths under its root. A
 * configuration is built for the real machine or from a simulated host folder, whose settings are
 * parsed line by line, and takes effect only when passed to configure(), which overwrites the
 * shared object and then raises a counter. Mapping reads the shared root at each call, so a path
 * mapped earlier keeps the old root.
 */
#include "Host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <limits>

namespace lindrel::platform {

namespace {

HostConfig& current() {
    // Built on first use, so a query made before any configure() sees the real machine with an
    // empty bundle path.
    static HostConfig config = Host::forThisMachine(QString());
    return config;
}

std::atomic<uint64_t> configurations{0};

// Applies one setting; returns a reason when the key is unknown or its value is bad.
std::optional<QString> applySetting(HostConfig& config, const QString& key, const QString& value) {
    // The last line for a key wins, so the branches that accept "fail" set both the value and the
    // flag: "cpu-type = fail" followed by "cpu-type = 7" leaves 7 and no failure.
    if (key == u"cpu-type") {
        if (value.compare(u"fail", Qt::CaseInsensitive) == 0) {
            config.cpuQueryFails = true;
            config.cpuType.reset();
            return std::nullopt;
        }
        bool ok = false;
        const qlonglong type = value.toLongLong(&ok, 0); // decimal, or 0x… hexadecimal
        // The query reads four bytes: any value that fits them, signed or unsigned, is accepted.
        if (!ok || type < std::numeric_limits<int32_t>::min() || type > std::numeric_limits<uint32_t>::max())
            return QStringLiteral("cpu-type must be a 32-bit integer or \"fail\"");
        config.cpuType = type;
        config.cpuQueryFails = false;
    } else if (key == u"free-bytes") {
        if (value.compare(u"fail", Qt::CaseInsensitive) == 0) {
            config.freeBytes.reset();
            config.freeSpaceQueryFails = true;
            return std::nullopt;
        }
        bool ok = false;
        const qulonglong bytes = value.toULongLong(&ok, 10);
        // The sign is checked in the text itself, so even "-0" is refused.
        if (!ok || value.startsWith(u'-'))
            return QStringLiteral("free-bytes must be a whole number of bytes or \"fail\"");
        config.freeBytes = bytes;
        config.freeSpaceQueryFails = false;
    } else if (key == u"volume-name") {
        config.volumeName = value;
    } else if (key == u"rights") {
        // Worked out first so that any other accepted answer clears rightsFromSystem again when an
        // earlier line had set it.
        const bool system = value.compare(u"system", Qt::CaseInsensitive) == 0;
        if (value.compare(u"granted", Qt::CaseInsensitive) == 0)
            config.rights = Rights::Granted;
        else if (value.compare(u"refused", Qt::CaseInsensitive) == 0)
            config.rights = Rights::Refused;
        else if (value.compare(u"cancelled", Qt::CaseInsensitive) == 0)
            config.rights = Rights::Cancelled;
        else if (!system)
            return QStringLiteral("rights must be granted, refused, cancelled or system");
        config.rightsFromSystem = system; // the machine answers then; `rights` is not asked
    } else if (key == u"installer-seconds" || key == u"installer-outcome" || key == u"installer-transcript") {
        // The simulated installer tool's own settings; it reads and checks them itself.
    } else {
        return QStringLiteral("unknown key \"%1\" (known: cpu-type, free-bytes, volume-name, rights, "
                              "installer-seconds, installer-outcome, installer-transcript)")
            .arg(key);
    }
    return std::nullopt;
}

} // namespace

const HostConfig& Host::config() {
    return current();
}

void Host::configure(const HostConfig& config) {
    current() = config;
    // Raised after the assignment: with the acquire in generation(), a thread that sees the new
    // count also sees the configuration written before it.
    configurations.fetch_add(1, std::memory_order_release);
}

uint64_t Host::generation() {
    return configurations.load(std::memory_order_acquire);
}

QString Host::path(const QString& absolutePath) {
    const QString& root = current().root;
    if (root.isEmpty() || root == u"/")
        return absolutePath;
    // Resolved by its text, with ".." stopping at the root, so no path leaves the host folder.
    QStringList kept;
    // With root "/tmp/h", "/usr/../../etc/./x" keeps "usr", removes it, ignores the second ".."
    // and gives "/tmp/h/etc/x"; "/" gives the root itself.
    for (const QString& part : absolutePath.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (part != u".") {
            kept << part;
        }
    }
    QString base = root;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    return kept.isEmpty() ? base : base + u'/' + kept.join(u'/');
}

HostConfig Host::forThisMachine(const QString& bundlePath) {
    HostConfig config;
    config.root = QStringLiteral("/");
    config.homeDir = QDir::homePath();
    config.bundlePath = bundlePath;
    return config;
}

std::optional<HostConfig> Host::forSimulatedHost(const QString& hostDir, QString* error) {
    auto fail = [error](const QString& reason) -> std::optional<HostConfig> {
        if (error)
            *error = reason;
        return std::nullopt;
    };

    // Made absolute here, so a later change of working directory does not move the host.
    const QString root = QDir::cleanPath(QDir(hostDir).absolutePath());
    if (!QFileInfo(root).isDir())
        return fail(QStringLiteral("%1 is not a host folder").arg(hostDir));

    HostConfig config;
    config.root = root;
    config.homeDir = root + QStringLiteral("/Users/user");
    config.bundlePath = root + QStringLiteral("/Volumes/Lindrel/Lindrel.app");
    config.simulated = true;

    const QString iniPath = root + QStringLiteral("/simulated-host.ini");
    QFile ini(iniPath);
    if (!ini.exists())
        return config;
    if (!ini.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("%1: %2").arg(iniPath, ini.errorString()));

    const QStringList lines = QString::fromUtf8(ini.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        const auto where = QStringLiteral("%1 line %2").arg(iniPath).arg(i + 1);
        const qsizetype equals = line.indexOf(u'=');
        // The line is already trimmed, so a sign at 0 means an empty key and -1 means no sign.
        // Only the first "=" divides the line; a value may contain others.
        if (equals <= 0)
            return fail(QStringLiteral("%1: expected \"key = value\", found \"%2\"").arg(where, line));
        // The key is lower-cased because applySetting() compares it exactly; the value keeps its
        // case, which matters for a volume name.
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        // The first bad line ends the parsing, and the settings gathered so far are discarded with
        // the local config.
        if (const auto reason = applySetting(config, key, value))
            return fail(QStringLiteral("%1: %2 (\"%3\")").arg(where, *reason, line));
    }
    return config;
}

} // namespace lindrel::platform
