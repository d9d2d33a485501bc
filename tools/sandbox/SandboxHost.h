#pragma once

#include <QString>

namespace lindrel::sandbox {

// A folder is a simulated host when it holds this file: the facts that no file of a Mac holds
// (processor type, free space, volume name, the answer to the rights request). It is written
// last, so its presence also means the layout was completed.
inline constexpr const char* HostIniName = "simulated-host.ini";

// Inside the host, where the user's home folder and the mounted disk image lie.
inline constexpr const char* HostHomeFolder = "/Users/user";
inline constexpr const char* HostDiskImageFolder = "/Volumes/Lindrel";

// What the build produces and init copies into the host.
struct BuildProducts {
    QString bundlePath;    // Lindrel.app
    QString packagePath;   // Setup.pkg, a file or a folder
    QString installerPath; // lindrel-installer, the host's usr/sbin/installer
};

bool isHost(const QString& hostDir);

// Lays out a ready host in hostDir, creating the folder when needed. A non-empty folder that is
// not a host is refused. On an existing host only the build products (the bundle, the package and
// the installer tool) are replaced: everything else, the ini included, stays as the user left it.
// false with a reason on failure.
bool initHost(const QString& hostDir, const BuildProducts& products, QString* error);

// The ini that a new host starts with.
QString defaultIniText();

// Copies a file tree, keeping permission bits and copying symbolic links as links.
// The destination must not exist.
bool copyTree(const QString& source, const QString& destination, QString* error);

// Removes a file, a symbolic link (not what it points at) or a folder tree; true when nothing
// is left at path.
bool removeTree(const QString& path);

} // namespace lindrel::sandbox
