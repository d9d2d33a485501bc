#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lindrel::installer {

// How a run on a simulated host ends, chosen by the host's "installer-outcome".
enum class Outcome {
    Success,    // the success line, the payload installed, exit 0
    Failure,    // a failure line, nothing installed, exit 1
    ExitStatus, // output that sounds successful (payload installed), yet exit 1
    Killed,     // SIGKILL halfway through the output, nothing installed
};

// The tool's own settings in the host's simulated-host.ini; the wizard's keys are not its business.
struct HostOptions {
    double seconds = 3.0; // how long a run takes, its output spread evenly over it
    Outcome outcome = Outcome::Success;
    QString transcriptPath; // absolute; empty: the tool writes its own output
};

inline constexpr double MaxSeconds = 3600.0;

// The only argument vector the tool takes (after the program name):
// -pkg PACKAGE -target TARGET -verboseR.
struct Arguments {
    QString packagePath;
    QString targetPath;
};

std::optional<Arguments> parseArguments(const QStringList& arguments, QString* error);

// Reads hostRoot/simulated-host.ini; a missing file gives the defaults. Lines that are not
// "key = value" and keys of others are skipped; a bad value of one of the tool's keys is an error.
std::optional<HostOptions> readHostOptions(const QString& hostRoot, QString* error);

// The whole tool: output on standard output, dated lines appended to TARGET/var/log/install.log.
// Returns the exit status (0 installed, 1 not), or does not return for the killed outcome.
int installerMain(int argc, char** argv);

} // namespace lindrel::installer
