/*
 * Creates and refreshes a folder tree that stands in for a Mac's file system. Setting up a host
 * checks the build products and the target folder first, lays out the fixed files if the host is
 * new, then swaps in the bundle, the package and the installer tool, and writes the ini at the
 * very end. That ini is the only mark by which a later call recognises a host, so the order
 * matters. The tree helpers work on links themselves, not on what they point at, and errors travel
 * up as false plus a message.
 */
#include "SandboxHost.h"

#include "InstallLog.h"
#include "platform/HostPaths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lindrel::sandbox {

namespace {

// Plain concatenation, because the second part brings its own leading slash: "/tmp/host" and
// "/var/log/x" give "/tmp/host/var/log/x". QDir::filePath would return an absolute path unchanged
// and so lead out of the host.
QString inHost(const QString& hostDir, const char* absolutePath) {
    return hostDir + QLatin1String(absolutePath);
}

// Always returns false, so a caller can set the reason and leave in one statement. A null error
// pointer drops the message.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// Creates missing parents too, and succeeds when the folder is already there, so it can be
// repeated on an existing host.
bool makeFolder(const QString& path, QString* error) {
    if (QDir().mkpath(path))
        return true;
    return fail(error, QStringLiteral("cannot create the folder %1").arg(path));
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failed or short
// write leaves an earlier file at this path untouched. The checks run in order: commit is reached
// only after all bytes were accepted.
bool writeFile(const QString& path, const QByteArray& contents, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    return fail(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

bool writePlist(const QString& path, const QVariantMap& dictionary, QString* error) {
    if (platform::writePropertyListFile(path, dictionary, platform::PlistFormat::Xml))
        return true;
    return fail(error, QStringLiteral("cannot write the property list %1").arg(path));
}

// A few lines of an earlier installation (the host application's), dated the day before.
QByteArray sampleInstallLog() {
    const struct {
        int second;
        const char* process;
        const char* message;
    } lines[] = {
        {0, "installd[402]", "installd: Starting"},
        {0, "installd[402]", "installd: uid=0, euid=0"},
        {3, "installer[911]", "Product archive /Volumes/Tessarin/Tessarin.pkg trustLevel=350"},
        {3, "installer[911]", "Starting installation:"},
        {3, "installer[911]", "Configuring volume \"Macintosh HD\""},
        {3, "installer[911]", "Preparing disk for local booted install."},
        {4, "installer[911]", "Free space on \"Macintosh HD\": 500 GB (500000000000 bytes)."},
        {4, "installer[911]", "Create temporary directory \"/var/folders/zz/T//Install.911kQd2rV\""},
        {5, "installd[402]",
         "PackageKit: Adding client PKInstallDaemonClient pid=911, uid=0 (/usr/sbin/installer)"},
        {7, "installd[402]",
         "PackageKit: Extracting file:///Volumes/Tessarin/Tessarin.pkg#Tessarin.pkg "
         "(destination=/Library/InstallerSandboxes/.PKInstallSandboxManager/1.sandbox/Root, uid=0)"},
        {19, "installd[402]",
         "PackageKit: Shoving /Library/InstallerSandboxes/.PKInstallSandboxManager/1.sandbox/Root "
         "(1 items) to /"},
        {20, "installd[402]",
         "PackageKit: Registered bundle file:///Applications/Ostrel/Tessarin%205/Tessarin.app/ "
         "for uid 0"},
        {21, "installer[911]", "Install: \"Tessarin 5\""},
        {21, "installer[911]", "Installer Progress: Install succeeded"},
        {21, "installer[911]", "The install was successful."},
    };
    // Taken once for the whole log, so the offsets in the table keep their distances: the entries
    // with 21 come 21 seconds after those with 0.
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    QByteArray log;
    for (const auto& line : lines) {
        log += installer::installLogLine(start.addSecs(line.second), QLatin1String(line.process),
                                         QLatin1String(line.message))
                   .toUtf8() +
               '\n';
    }
    return log;
}

// Everything of a new host except the build products and the ini.
bool layOutNewHost(const QString& hostDir, QString* error) {
    const QString systemVersion = inHost(hostDir, paths::SystemVersionFile);
    const QString hostApplication = inHost(hostDir, paths::HostApplication);
    const QString home = hostDir + QLatin1String(HostHomeFolder);
    const QString installLog = inHost(hostDir, paths::SystemInstallLog);
    const QString tmp = hostDir + QStringLiteral("/var/tmp");

    // Where an entry starts from a file's path, path() drops the last part, so only the folder
    // around that file is made. The property lists and the log written below need their folders to
    // exist by then.
    const QString folders[] = {
        QFileInfo(systemVersion).path(),
        hostApplication + QStringLiteral("/Contents"),
        QFileInfo(home + QLatin1Char('/') + QLatin1String(paths::UserPackageVersionStore)).path(),
        QFileInfo(inHost(hostDir, paths::MachinePackageVersionStore)).path(),
        QFileInfo(installLog).path(),
        tmp,
        QFileInfo(inHost(hostDir, paths::InstallerTool)).path(),
    };
    for (const QString& folder : folders) {
        if (!makeFolder(folder, error))
            return false;
    }
    // World-writable with the sticky bit, as on the machine: the program makes its log folder here.
    if (::chmod(QFile::encodeName(tmp).constData(), 01777) != 0)
        return fail(error, QStringLiteral("cannot set the mode of %1: %2")
                               .arg(tmp, QString::fromLocal8Bit(std::strerror(errno))));

    // The chain stops at the first failure and leaves what was already written. The ini is not
    // among these files, so a half-made folder does not pass for a host.
    return writePlist(systemVersion,
                      {{QStringLiteral("ProductName"), QStringLiteral("macOS")},
                       {QStringLiteral("ProductVersion"), QStringLiteral("13.6.1")},
                       {QStringLiteral("ProductUserVisibleVersion"), QStringLiteral("13.6.1")},
                       {QStringLiteral("ProductBuildVersion"), QStringLiteral("22G313")}},
                      error) &&
           writePlist(hostApplication + QStringLiteral("/Contents/Info.plist"),
                      {{QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessarin")},
                       {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.ostrel.tessarin")},
                       {QStringLiteral("CFBundleName"), QStringLiteral("Tessarin")},
                       {QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL")},
                       {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("5.4")},
                       {QStringLiteral("CFBundleVersion"), QStringLiteral("5.4.0")}},
                      error) &&
           writeFile(installLog, sampleInstallLog(), error);
}

// Copies beside the old copy first, so a failed copy leaves the host as it was.
bool replaceTree(const QString& source, const QString& destination, QString* error) {
    // A sibling of the destination, so the final rename stays within one folder and moves the
    // finished tree without copying it again.
    const QString partial = destination + QStringLiteral(".partial");
    // An interrupted earlier run may have left a partial copy, and copyTree needs a destination
    // that does not exist.
    if (!removeTree(partial))
        return fail(error, QStringLiteral("cannot remove %1").arg(partial));
    if (!copyTree(source, partial, error)) {
        removeTree(partial);
        return false;
    }
    // A rename cannot replace a folder that has contents, so the old tree has to go first. Until
    // the rename below succeeds there is nothing at the destination, and if it fails the new copy
    // remains under its partial name.
    if (!removeTree(destination))
        return fail(error, QStringLiteral("cannot remove the old %1").arg(destination));
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0)
        return fail(error, QStringLiteral("cannot move %1 to %2: %3")
                               .arg(partial, destination, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

} // namespace

// Looks only for the ini, not at its contents or the rest of the layout. A folder of that name
// does not count.
bool isHost(const QString& hostDir) {
    return QFileInfo(QDir(hostDir).filePath(QLatin1String(HostIniName))).isFile();
}

// Four keys are set outright; the three for the installer tool are written commented out, so the
// tool's defaults hold until the user removes the "#". Only a new host receives this text, so a
// change here does not reach the hosts that already exist.
QString defaultIniText() {
    return QStringLiteral(
        "# Facts about the simulated machine that no file of it holds.\n"
        "# One \"key = value\" per line; a key left out takes its default. Lines starting with # or ; are "
        "comments.\n"
        "\n"
        "# cpu-type: the processor type that the \"hw.cputype\" query reports. 7 = x86 (the only one\n"
        "# the installer accepts; any other value shows the hardware alert), 16777228 = 64-bit ARM,\n"
        "# fail = the query itself fails. Default: this machine's own type.\n"
        "cpu-type = 7\n"
        "\n"
        "# free-bytes: free space on the start-up volume, in bytes. Below 2000000000 the installation\n"
        "# panel shows the low-space texts. Default: the real free space of this folder's file system.\n"
        "free-bytes = 500000000000\n"
        "\n"
        "# volume-name: the display name of the start-up volume, shown under the destination icon.\n"
        "volume-name = Macintosh HD\n"
        "\n"
        "# rights: the answer to the request for administrator rights: granted, refused or cancelled;\n"
        "# or system: ask this machine (as root: granted; otherwise pkexec and the bundle's root helper).\n"
        "rights = granted\n"
        "\n"
        "# The simulated installer tool (usr/sbin/installer) reads these three; the wizard does not.\n"
        "# installer-seconds: how long an installation takes, in seconds (a decimal such as 0.5 is\n"
        "# fine, 0 is instant). Default: 3.\n"
        "# installer-seconds = 3\n"
        "\n"
        "# installer-outcome: success (the default), failure (the tool reports a failed installation),\n"
        "# exit-status (output that sounds successful, yet exit status 1) or killed (the tool is\n"
        "# killed halfway through its output).\n"
        "# installer-outcome = success\n"
        "\n"
        "# installer-transcript: a file of recorded installer output, absolute or relative to this\n"
        "# folder, written instead of the tool's own output over installer-seconds; the outcome still\n"
        "# decides the exit status and whether the package is installed.\n"
        "# installer-transcript = recorded-output.txt\n");
}

// Everything that can be refused is checked before the first write: a missing product or an
// unsuitable folder leaves the disk unchanged. The paths are joined by concatenation later on, so
// hostDir should carry no trailing slash if the messages and paths are to stay tidy.
bool initHost(const QString& hostDir, const BuildProducts& products, QString* error) {
    if (!QFileInfo(products.bundlePath).isDir())
        return fail(error, QStringLiteral("the built bundle %1 is missing (build the lindrel_bundle target)")
                               .arg(products.bundlePath));
    // Tests for mere existence, unlike its neighbours, because a package may be a file or a
    // folder.
    if (!QFileInfo::exists(products.packagePath))
        return fail(error, QStringLiteral("the built package %1 is missing (build the lindrel_bundle target)")
                               .arg(products.packagePath));
    if (!QFileInfo(products.installerPath).isFile())
        return fail(error, QStringLiteral(
                               "the built installer tool %1 is missing (build the lindrel-installer target)")
                               .arg(products.installerPath));

    const QFileInfo hostInfo(hostDir);
    if (hostInfo.exists() && !hostInfo.isDir())
        return fail(error, QStringLiteral("%1 exists and is not a folder").arg(hostDir));
    // Remembered before anything is written, since it decides both whether the fixed layout is
    // made and whether the ini is written at the end.
    const bool existingHost = isHost(hostDir);
    // Hidden and System make dot files and broken links count as contents, so a folder holding
    // only a ".git" is not taken for empty.
    const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (hostInfo.exists() && !existingHost && !QDir(hostDir).isEmpty(everything))
        return fail(error, QStringLiteral("%1 is not empty and is not a simulated host (it has no %2); "
                                          "choose a new or empty folder")
                               .arg(hostDir, QLatin1String(HostIniName)));

    // An existing host skips this step entirely, which is what keeps the user's edits to its
    // property lists, log and home folder.
    if (!existingHost && !(makeFolder(hostDir, error) && layOutNewHost(hostDir, error)))
        return false;

    const QString disk = hostDir + QLatin1String(HostDiskImageFolder);
    // Each product is replaced on its own. If the package fails after the bundle succeeded, the
    // host keeps the new bundle and the old package, and running init again brings them back in
    // step.
    if (!makeFolder(disk, error) ||
        !replaceTree(products.bundlePath, disk + QStringLiteral("/Lindrel.app"), error) ||
        !replaceTree(products.packagePath, disk + QStringLiteral("/Setup.pkg"), error))
        return false;
    const QString tool = inHost(hostDir, paths::InstallerTool);
    // The folder is made here as well because an existing host skips the layout step and may have
    // lost it.
    if (!makeFolder(QFileInfo(tool).path(), error) || !replaceTree(products.installerPath, tool, error))
        return false;
    // The copy carries the mode of the built file; this sets it to a fixed one, so the tool can be
    // run whatever that mode was.
    if (::chmod(QFile::encodeName(tool).constData(), 0755) != 0)
        return fail(error, QStringLiteral("cannot set the mode of %1: %2")
                               .arg(tool, QString::fromLocal8Bit(std::strerror(errno))));

    // For an existing host the work is done and its ini stays as it is. For a new one, a failure
    // to write the ini fails the whole call.
    return existingHost ||
           writeFile(QDir(hostDir).filePath(QLatin1String(HostIniName)), defaultIniText().toUtf8(), error);
}

// Handles one entry and calls itself for the contents of a folder. It stops at the first error and
// leaves what it has copied so far; replaceTree is the one that clears that away.
bool copyTree(const QString& source, const QString& destination, QString* error) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    struct stat status {};
    // lstat describes a link itself, where stat would follow it and copy the target in its place.
    if (::lstat(from.constData(), &status) != 0)
        return fail(
            error,
            QStringLiteral("cannot read %1: %2").arg(source, QString::fromLocal8Bit(std::strerror(errno))));

    if (S_ISLNK(status.st_mode)) {
        // Kept as written (relative links stay relative), not resolved.
        QByteArray target(static_cast<qsizetype>(status.st_size) + 1, '\0');
        const ssize_t length =
            ::readlink(from.constData(), target.data(), static_cast<size_t>(target.size()));
        // The buffer has one byte more than the reported length, to detect a link that changed in
        // between. For a target "a/b" the size is 3 and the buffer 4: a result of 3 is complete,
        // while 4 could have been cut short.
        if (length < 0 || length >= target.size())
            return fail(error, QStringLiteral("cannot read the link %1").arg(source));
        target.truncate(length);
        if (::symlink(target.constData(), to.constData()) != 0)
            return fail(error, QStringLiteral("cannot create the link %1: %2")
                                   .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
        // Returns before the chmod at the end, which would follow the new link and change the mode
        // of its target.
        return true;
    }

    if (S_ISDIR(status.st_mode)) {
        // Open to the owner alone while it is being filled; the source's own mode follows at the
        // end. mkdir fails on an existing folder, so two trees are never merged.
        if (::mkdir(to.constData(), 0700) != 0)
            return fail(error, QStringLiteral("cannot create the folder %1: %2")
                                   .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
        const QDir dir(source);
        // System brings in broken links, which would otherwise be left out of the copy without an
        // error.
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& entry : entries) {
            if (!copyTree(dir.filePath(entry), destination + QLatin1Char('/') + entry, error))
                return false;
        }
    } else if (S_ISREG(status.st_mode)) {
        // Refuses to overwrite, in keeping with the rule that the destination must not exist.
        if (!QFile::copy(source, destination))
            return fail(error, QStringLiteral("cannot copy %1 to %2").arg(source, destination));
    } else {
        // Sockets, pipes and devices end the copy with an error instead of being skipped, so a
        // copy that succeeds is complete.
        return fail(error, QStringLiteral("cannot copy %1: not a file, folder or link").arg(source));
    }
    // Set last, so a read-only folder can still be filled first; keeps the executable bits.
    if (::chmod(to.constData(), status.st_mode & 07777) != 0)
        return fail(error, QStringLiteral("cannot set the mode of %1: %2")
                               .arg(destination, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

bool removeTree(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a broken one, so the second test is needed to have
    // such a link removed rather than reported as already gone.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link to a folder also answers true to isDir. Excluding it here sends it to the plain
    // remove below, which deletes the link and leaves the folder it points at.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace lindrel::sandbox
