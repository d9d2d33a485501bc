/*
 * Plays the part of a command-line package installer: it prints a timed sequence of output lines,
 * keeps a dated log under the target root, copies the package's payload along the way and ends as
 * the host's options ask. installerMain checks the arguments and paths, reads the options from the
 * target root and turns them into a list of steps, either built in or taken from recorded output.
 * Run then plays the steps against the clock. The chosen outcome acts in two places that must
 * agree: the step builders decide whether a step carries the payload, and Run decides the exit
 * status or the kill.
 */
#include "InstallerRun.h"

#include "InstallLog.h"
#include "Payload.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace lindrel::installer {

namespace {

constexpr const char* IniName = "simulated-host.ini";
// Appended to the absolute target root, so a target of /tmp/host logs to
// /tmp/host/var/log/install.log.
constexpr const char* InstallLogPath = "/var/log/install.log";
// 64 MiB, or 67108864 bytes; the recorded output is held in memory as a whole.
constexpr qint64 MaxTranscriptBytes = qint64(64) << 20;

constexpr const char* Usage = "usage: installer -pkg <package> -target <target root> -verboseR";

// Writes whole lines to standard output, which is usually a pipe: each goes out at once.
class Output {
public:
    // false when the output is gone: the reader closed it (with SIGPIPE ignored by whoever started
    // us) or another write error.
    bool line(const QByteArray& text) {
        const QByteArray bytes = text + '\n';
        // write() may take only part of the bytes, as a full pipe can, so the loop goes on from
        // what has been accepted.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t put = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
            if (put < 0) {
                // A signal arrived before anything was written; the same bytes are tried again.
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
        return true;
    }
    bool line(const QString& text) { return line(text.toUtf8()); }
};

// Appends dated lines to the host's install log. Opened without following a link planted in the
// log's place; when it cannot be opened the installation goes on without it, as it would with the
// system's log daemon down, and says so on standard error.
class InstallLog {
public:
    InstallLog(const QString& path, qint64 pid) : process_(QStringLiteral("installer[%1]").arg(pid)) {
        // O_CREAT makes the file but not its folders: without var/log under the target root the
        // open fails and the run has no log.
        fd_ = ::open(QFile::encodeName(path).constData(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            const QByteArray why = QStringLiteral("installer: cannot write to the install log %1: %2\n")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                       .toLocal8Bit();
            std::fwrite(why.constData(), 1, size_t(why.size()), stderr);
        }
    }
    ~InstallLog() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    void write(const QString& message) {
        if (fd_ < 0)
            return;
        // One write per line: with O_APPEND, lines of other writers never cut into it.
        const QByteArray line =
            installLogLine(QDateTime::currentDateTime(), process_, message).toUtf8() + '\n';
        // A short write counts as a failure too. The log is then closed for good, and fd_ = -1
        // turns later calls into no-ops and keeps the destructor from closing the descriptor
        // twice.
        if (::write(fd_, line.constData(), size_t(line.size())) != line.size()) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    QString process_;
    int fd_ = -1;
};

// One line of output and what the tool does right after writing it.
struct Step {
    QByteArray line;
    // Written to the install log only after the line has gone out, and before any payload is
    // copied.
    QStringList log;
    // Set on one step at most; a failed copy ends the run at that step.
    bool installPayload = false;
};

// Six decimals whatever the value: 2.75 becomes "installer:%2.750000".
QByteArray percent(double value) {
    return "installer:%" + QByteArray::number(value, 'f', 6);
}

// What the real tool writes with -verboseR for a flat package: phases, progress in direct mode
// (the first number is above 0.08), and a last line the wizard's rules recognise.
QList<Step> ownScript(Outcome outcome, const QString& name, const QString& fileName, const QString& target) {
    const QByteArray phaseName = name.toUtf8();
    // These 18 steps are common to all outcomes. "Writing files" is shown even for a failed or
    // killed run, but only the other two outcomes copy anything there.
    QList<Step> steps = {
        {"installer: Package name is " + phaseName, {}, false},
        {"installer: Installing at base path " + target.toUtf8(), {}, false},
        {"installer:PHASE:Preparing for installation…", {}, false},
        {percent(2.75), {}, false},
        {"installer:PHASE:Preparing the disk…",
         {QStringLiteral("Preparing disk for local booted install.")},
         false},
        {"installer:PHASE:Preparing " + phaseName + "…", {}, false},
        {"installer:PHASE:Waiting for other installations to complete…", {}, false},
        {"installer:PHASE:Configuring the installation…", {}, false},
        {"installer:STATUS:", {}, false},
        {percent(9.75), {}, false},
        {"installer:PHASE:Writing files…", {}, outcome != Outcome::Failure && outcome != Outcome::Killed},
        {percent(20.241758), {}, false},
        {percent(34.683517), {}, false},
        {percent(51.098901), {}, false},
        {percent(67.362637), {}, false},
        {percent(83.208791), {}, false},
        {percent(90.0), {}, false},
        {"installer:PHASE:Running package scripts…",
         {QStringLiteral("PKG: post-install scripts for \"%1\"").arg(fileName)},
         false},
    };
    // A failed run stops after the scripts phase with this message as its 19th and last line.
    // Run::exec adds the matching log lines and the exit status.
    if (outcome == Outcome::Failure) {
        steps.append({"installer: The install failed. (The Installer encountered an error that caused the "
                      "installation to fail. Contact the software manufacturer for assistance. An error "
                      "occurred while running scripts from the package “" +
                          fileName.toUtf8() + "”.)",
                      {},
                      false});
        return steps;
    }
    // Ten more steps make 28. Killed takes this branch as well, although Run::exec ends it
    // halfway, and so does ExitStatus, whose output reads as a success.
    steps += QList<Step>{
        {percent(93.5), {}, false},
        {"installer:PHASE:Validating packages…", {}, false},
        {percent(97.75), {}, false},
        {"installer:STATUS:Running installer actions…", {}, false},
        {"installer:STATUS:", {}, false},
        {"installer:PHASE:Finishing the Installation…", {}, false},
        {"installer:STATUS:", {}, false},
        {percent(100.0), {}, false},
        {"installer:PHASE:The software was successfully installed.", {}, false},
        {"installer: The install was successful.", {}, false},
    };
    return steps;
}

// Recorded output stands in for the tool's own; the payload goes in halfway through it.
QList<Step> transcriptScript(const QByteArray& transcript, Outcome outcome) {
    // Splitting an empty transcript gives one empty element, which is removed below, so the script
    // has no steps at all. Empty lines inside the recording are kept and written out.
    QList<QByteArray> lines = transcript.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line end, not an empty line
    QList<Step> steps;
    steps.reserve(lines.size());
    for (const QByteArray& line : lines)
        steps.append({line, {}, false});
    // With five lines the index is 5 / 2 = 2, so the copy follows the third line. A transcript
    // without lines has no step to carry the payload, and nothing is copied.
    if (!steps.isEmpty() && (outcome == Outcome::Success || outcome == Outcome::ExitStatus))
        steps[steps.size() / 2].installPayload = true;
    return steps;
}

// "Tool.PKG" gives "Tool"; a name without the ending is returned unchanged.
QString packageName(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".pkg"), Qt::CaseInsensitive) ? fileName.chopped(4) : fileName;
}

class Run {
public:
    // Members are initialised in the order of their declaration, and each of these builds on
    // earlier ones: fileName_ on package_, targetRoot_ on target_, log_ on targetRoot_. Keep that
    // order when moving fields. cleanPath drops a trailing slash, without which "Tool.pkg/" would
    // have an empty file name.
    Run(const Arguments& arguments, const HostOptions& options)
        : options_(options), package_(QDir::cleanPath(QFileInfo(arguments.packagePath).absoluteFilePath())),
          target_(arguments.targetPath), targetRoot_(QDir::cleanPath(QFileInfo(target_).absoluteFilePath())),
          fileName_(QFileInfo(package_).fileName()),
          log_(targetRoot_ + QLatin1String(InstallLogPath), qint64(::getpid())) {}

    // Returns the exit status: 0 for Success alone, 1 for any other run that gets to its end. A
    // killed run does not return.
    int exec(const QList<Step>& steps) {
        log_.write(QStringLiteral("Product archive %1 trustLevel=350").arg(package_));
        // Whose rights the run has: through the root helper it must be root's (0).
        log_.write(QStringLiteral("Running as user %1").arg(::geteuid()));
        log_.write(QStringLiteral("Starting installation:"));
        log_.write(QStringLiteral("Configuring volume \"%1\"").arg(targetRoot_));

        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const qsizetype count = steps.size();
        const auto at = [&](qsizetype lines) {
            const double seconds =
                count == 0 ? options_.seconds : options_.seconds * double(lines) / double(count);
            return start +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
        // For the built-in script 28 / 2 = 14: fourteen lines go out, the last being the 51.098901
        // progress, and the process dies before the fifteenth. -1 matches no index and no count.
        const qsizetype killAt = options_.outcome == Outcome::Killed ? count / 2 : -1;

        for (qsizetype i = 0; i < count; ++i) {
            if (i == killAt)
                std::raise(SIGKILL);
            // Returns at once when the moment has passed, so the lines held up by a long copy
            // follow without pauses until the schedule is met again.
            std::this_thread::sleep_until(at(i + 1));
            const Step& step = steps[i];
            if (!output_.line(step.line))
                return 1; // nobody reads any more: stop here
            for (const QString& message : step.log)
                log_.write(message);
            // installPayload has already reported the error in both the log and the output, so
            // only the status is left to give.
            if (step.installPayload && !installPayload())
                return 1;
        }
        // Only possible with no steps, where killAt and count are both 0 and the loop never ran.
        // The kill then comes at once, without waiting out the duration.
        if (killAt == count)
            std::raise(SIGKILL);
        // After a script with lines this moment has already passed. It matters for an empty one,
        // which still has to last the configured time.
        std::this_thread::sleep_until(at(count));

        if (options_.outcome == Outcome::Failure) {
            log_.write(QStringLiteral("Install failed: An error occurred while running scripts from the "
                                      "package “%1”.")
                           .arg(fileName_));
            log_.write(QStringLiteral("Installer Progress: Install failed"));
            log_.write(QStringLiteral("The install failed."));
            return 1;
        }
        log_.write(QStringLiteral("Install: \"%1\"").arg(packageName(fileName_)));
        log_.write(QStringLiteral("Installer Progress: Install succeeded"));
        log_.write(QStringLiteral("The install was successful."));
        // ExitStatus differs from Success only here: the log and the built-in output report a
        // success, yet the status is 1.
        return options_.outcome == Outcome::Success ? 0 : 1;
    }

private:
    // Returns false only when the copy fails. A package that is a plain file, or a folder without
    // Contents/Payload, has nothing to copy and the run still counts as a success.
    bool installPayload() {
        const QString payload = package_ + QStringLiteral("/Contents/Payload");
        if (!QFileInfo(payload).isDir()) {
            log_.write(QStringLiteral("%1 has no payload; nothing to copy").arg(fileName_));
            return true;
        }
        log_.write(QStringLiteral("Extracting %1 (destination=%2)").arg(package_, targetRoot_));
        QString error;
        // The qualified name is needed: a plain installPayload would find this member function and
        // not the one in the namespace.
        const qint64 copied = lindrel::installer::installPayload(payload, targetRoot_, &error);
        if (copied < 0) {
            log_.write(QStringLiteral("Install failed: %1").arg(error));
            // The result of the write is ignored because the run ends with status 1 either way.
            output_.line(QStringLiteral("installer: The install failed. (The Installer could not write the "
                                        "files of the package “%1”: %2.)")
                             .arg(fileName_, error));
            return false;
        }
        log_.write(QStringLiteral("Shoving %1 (%2 items) to %3").arg(payload).arg(copied).arg(targetRoot_));
        return true;
    }

    HostOptions options_;
    QString package_;
    QString target_;     // as given, for the output
    QString targetRoot_; // absolute
    QString fileName_;
    Output output_;
    InstallLog log_;
};

} // namespace

// Accepts exactly five arguments in this one order; anything else yields the usage text. Empty
// paths pass here and are turned down in installerMain. error may be null.
std::optional<Arguments> parseArguments(const QStringList& arguments, QString* error) {
    const bool expected = arguments.size() == 5 && arguments[0] == u"-pkg" && arguments[2] == u"-target" &&
                          arguments[4] == u"-verboseR";
    if (!expected) {
        if (error)
            *error = QLatin1String(Usage);
        return std::nullopt;
    }
    return Arguments{arguments[1], arguments[3]};
}

// A missing file is no error and gives the default options; one that exists but can't be opened,
// or holds a bad value for a known key, gives nullopt and a reason that starts with the file's
// path.
std::optional<HostOptions> readHostOptions(const QString& hostRoot, QString* error) {
    const QString iniPath = QDir(hostRoot).filePath(QLatin1String(IniName));
    auto fail = [&](const QString& reason) -> std::optional<HostOptions> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(iniPath, reason);
        return std::nullopt;
    };

    HostOptions options;
    QFile ini(iniPath);
    if (!ini.exists())
        return options;
    if (!ini.open(QIODevice::ReadOnly))
        return fail(ini.errorString());

    const QStringList lines = QString::fromUtf8(ini.readAll()).split(u'\n');
    for (const QString& raw : lines) {
        // Trimming also takes off the carriage return of files with CRLF line ends.
        const QString line = raw.trimmed();
        // Only the first equals sign divides the line, so "installer-transcript = a=b.txt" names
        // the file "a=b.txt". Lines without a sign or with nothing before it are skipped, unknown
        // keys are ignored, and the last of several equal keys wins.
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'#') || line.startsWith(u';') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"installer-seconds") {
            bool ok = false;
            const double seconds = value.toDouble(&ok); // full stop as the decimal separator
            // The finite check is needed for NaN, which both range comparisons would let through.
            if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > MaxSeconds)
                return fail(QStringLiteral("installer-seconds must be a number of seconds from 0 to %1, "
                                           "found \"%2\"")
                                .arg(MaxSeconds)
                                .arg(value));
            options.seconds = seconds;
        } else if (key == u"installer-outcome") {
            const QString outcome = value.toLower();
            if (outcome == u"success")
                options.outcome = Outcome::Success;
            else if (outcome == u"failure")
                options.outcome = Outcome::Failure;
            else if (outcome == u"exit-status")
                options.outcome = Outcome::ExitStatus;
            else if (outcome == u"killed")
                options.outcome = Outcome::Killed;
            else
                return fail(QStringLiteral("installer-outcome must be success, failure, exit-status or "
                                           "killed, found \"%1\"")
                                .arg(value));
        } else if (key == u"installer-transcript") {
            // An empty transcriptPath means the built-in script to installerMain, so an empty
            // value is refused here and not passed on.
            if (value.isEmpty())
                return fail(QStringLiteral("installer-transcript needs a file"));
            // A relative path starts at the host root, not at the working directory; an absolute
            // one is kept.
            options.transcriptPath = QDir::cleanPath(QDir(hostRoot).absoluteFilePath(value));
        }
    }
    return options;
}

int installerMain(int argc, char** argv) {
    // Whoever started us may ignore SIGPIPE, and ignored signals are inherited: a reader that goes
    // away must end the tool, not leave it writing into nothing.
    std::signal(SIGPIPE, SIG_DFL);

    Output output;
    // These errors go to standard output like the normal lines. None of them reaches the install
    // log, which is opened only when Run is constructed.
    const auto fail = [&output](const QString& reason) {
        output.line(QStringLiteral("installer: Error - %1").arg(reason));
        output.line(QStringLiteral("installer: The install failed."));
        return 1;
    };

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    QString error;
    const std::optional<Arguments> parsed = parseArguments(arguments, &error);
    if (!parsed)
        return fail(error);
    // The target must be checked before the options are read, because they lie in it: a wrong path
    // would look like a host without an options file and silently get the defaults.
    if (parsed->targetPath.isEmpty() || !QFileInfo(parsed->targetPath).isDir())
        return fail(QStringLiteral("the target path specified was invalid: '%1'.").arg(parsed->targetPath));
    if (parsed->packagePath.isEmpty() || !QFileInfo::exists(parsed->packagePath))
        return fail(QStringLiteral("the package path specified was invalid: '%1'.").arg(parsed->packagePath));

    const std::optional<HostOptions> options = readHostOptions(parsed->targetPath, &error);
    if (!options)
        return fail(error);

    QList<Step> steps;
    if (options->transcriptPath.isEmpty()) {
        // Cleaned the same way as in Run, so that the output and the log name the same package.
        const QString fileName = QFileInfo(QDir::cleanPath(parsed->packagePath)).fileName();
        steps = ownScript(options->outcome, packageName(fileName), fileName, parsed->targetPath);
    } else {
        QFile transcript(options->transcriptPath);
        if (!transcript.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the recorded output %1: %2")
                            .arg(options->transcriptPath, transcript.errorString()));
        if (transcript.size() > MaxTranscriptBytes)
            return fail(QStringLiteral("the recorded output %1 is larger than %2 bytes")
                            .arg(options->transcriptPath)
                            .arg(MaxTranscriptBytes));
        // The read has its own limit, which also holds if the file grows after the size check.
        steps = transcriptScript(transcript.read(MaxTranscriptBytes), options->outcome);
    }
    return Run(*parsed, *options).exec(steps);
}

} // namespace lindrel::installer
