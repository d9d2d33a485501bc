#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lindrel::platform {

enum class Rights { Granted, Refused, Cancelled };

// What the program needs to know about the machine it runs on. The real program runs on "/";
// the sandbox maps every fixed path under a host folder and takes the facts that no file holds
// from that folder's simulated-host.ini.
struct HostConfig {
    QString root = QStringLiteral("/"); // where the program's "/" lies
    QString homeDir;                    // the user's home folder
    QString bundlePath;                 // the Lindrel.app folder
    bool simulated = false;

    // Overrides from simulated-host.ini; unset means "ask this machine".
    std::optional<int64_t> cpuType;    // the processor type the query reports
    bool cpuQueryFails = false;        // "cpu-type = fail": the query itself fails
    std::optional<uint64_t> freeBytes; // free space of the start-up volume
    bool freeSpaceQueryFails = false;  // "free-bytes = fail": the file-system query fails
    std::optional<QString> volumeName; // display name of the start-up volume
    Rights rights = Rights::Granted;   // answer to a request for administrator rights
    bool rightsFromSystem = false;     // "rights = system": ask this machine, as a real host does
};

class Host {
public:
    // The configuration in force. Set once on the main thread before any other thread starts
    // (tests set it again between cases).
    static const HostConfig& config();
    static void configure(const HostConfig& config);

    // Counts the calls to configure(), so that what is built from the configuration (the main
    // bundle) can tell that it changed.
    static uint64_t generation();

    // Maps a fixed absolute path of the program into the host root; ".." never leads out of it.
    static QString path(const QString& absolutePath);

    // The real machine: root "/", the user's real home folder, the given bundle.
    static HostConfig forThisMachine(const QString& bundlePath);

    // A simulated host folder: root H, home H/Users/user, bundle H/Volumes/Lindrel/Lindrel.app,
    // facts from H/simulated-host.ini. A malformed ini line or value gives nullopt and a reason.
    // The ini file holds "key = value" lines (keys cpu-type, free-bytes, volume-name, rights, and
    // the installer tool's installer-seconds, installer-outcome, installer-transcript, skipped here);
    // blank lines and lines starting with '#' or ';' are skipped; an unknown key is malformed.
    // A missing ini file means every fact is asked of this machine; a missing host folder is an
    // error.
    static std::optional<HostConfig> forSimulatedHost(const QString& hostDir, QString* error = nullptr);
};

} // namespace lindrel::platform
