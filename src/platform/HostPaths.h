#pragma once

// The fixed absolute paths of the program, as they stand on the machine it installs on.
// Every use goes through Host::path(), which maps them into a simulated host when one is set.
namespace lindrel::paths {

inline constexpr const char* StartupVolume = "/";
inline constexpr const char* SystemVersionFile = "/System/Library/CoreServices/SystemVersion.plist";
inline constexpr const char* InstallerTool = "/usr/sbin/installer";
inline constexpr const char* SystemInstallLog = "/var/log/install.log";
inline constexpr const char* AppLogFolder = "/var/tmp/corvane";
inline constexpr const char* AppLogFile = "/var/tmp/corvane/Lindrel_Installer.log";
inline constexpr const char* MirroredInstallLog = "/var/tmp/corvane_install.log";
inline constexpr const char* HostApplication = "/Applications/Ostrel/Tessarin 5/Tessarin.app";
inline constexpr const char* MachinePackageVersionStore =
    "/Library/Preferences/Corvane/com.corvane.packageversion.plist";
// Relative to the user's home folder.
inline constexpr const char* UserPackageVersionStore = "Library/Preferences/com.corvane.packageversion.plist";

} // namespace lindrel::paths
