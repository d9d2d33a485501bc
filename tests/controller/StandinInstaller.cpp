// A stand-in for the installer tool on test hosts, set up through files in TARGET/standin/:
//   output       what it writes on its standard output, line by line
//   install-log  lines it appends to TARGET/var/log/install.log, one after each output line, the
//                rest just before it ends
//   exit         "0" (default), another status, or "kill": it then dies by SIGKILL
//   hold         a number N: after N output lines it waits until TARGET/standin/release exists
//   chatter      a line it writes every 500 ms while it waits there, as a tool whose scripts report
//                that they are still at work
//   late-log     lines that another process appends to the install log 30 ms after the tool has
//                ended, as the system's installation daemon does
//   busy-log     a number of milliseconds: for that long after the tool has ended, another process
//                appends a line to the install log every 20 ms
//   daemon       present: just before it ends it starts a daemon, as a package script may, that
//                keeps the tool's output open and sleeps for a minute; its pid goes to
//                TARGET/standin/daemon-pid
//   rotate       "N" or "N truncate": after N output lines the install log is renamed to
//                install.log.0 (or emptied), and from then on each line is appended by opening the
//                log by name, as a logger does once its log has been rotated
// SIGPIPE stays at its default, as with a real tool: a write after its reader has gone ends it.
// It records its process id in TARGET/standin/pid and its argument vector, one argument a line, in
// TARGET/standin/args.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return;
        done += size_t(written);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string target;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "-target")
            target = argv[i + 1];
    const std::string folder = target + "/standin/";

    std::ofstream(folder + "pid") << ::getpid() << '\n';
    {
        std::ofstream args(folder + "args", std::ios::binary);
        for (int i = 0; i < argc; ++i)
            args << argv[i] << '\n';
    }

    const std::vector<std::string> output = linesOf(readFile(folder + "output"));
    std::vector<std::string> logLines = linesOf(readFile(folder + "install-log"));
    const std::string holdText = readFile(folder + "hold");
    const long holdAfter = holdText.empty() ? -1 : std::stol(holdText);
    const std::string rotateText = readFile(folder + "rotate");
    const long rotateAfter = rotateText.empty() ? -1 : std::stol(rotateText);
    const bool truncate = rotateText.find("truncate") != std::string::npos;
    const std::string logPath = target + "/var/log/install.log";
    std::ofstream installLog(logPath, std::ios::app | std::ios::binary);
    bool byName = false;
    auto appendLog = [&](const std::string& line) {
        if (byName) {
            std::ofstream(logPath, std::ios::app | std::ios::binary) << line;
        } else {
            installLog << line;
            installLog.flush();
        }
    };

    size_t logged = 0;
    for (size_t i = 0; i <= output.size(); ++i) {
        if (long(i) == holdAfter) {
            const std::string chatter = readFile(folder + "chatter");
            for (int waited = 0; waited < 3000 && !exists(folder + "release"); ++waited) {
                if (!chatter.empty() && waited % 50 == 0)
                    writeAll(STDOUT_FILENO, chatter);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (long(i) == rotateAfter) {
            installLog.close();
            if (truncate)
                ::truncate(logPath.c_str(), 0);
            else
                ::rename(logPath.c_str(), (logPath + ".0").c_str());
            byName = true;
        }
        if (i == output.size())
            break;
        writeAll(STDOUT_FILENO, output[i]);
        if (logged < logLines.size())
            appendLog(logLines[logged++]);
    }
    while (logged < logLines.size())
        appendLog(logLines[logged++]);
    installLog.close();

    const std::string lateLog = readFile(folder + "late-log");
    if (!lateLog.empty() && ::fork() == 0) {
        ::close(STDOUT_FILENO); // the tool's output ends with the tool
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::ofstream(target + "/var/log/install.log", std::ios::app | std::ios::binary) << lateLog;
        ::_exit(0);
    }

    const std::string busyText = readFile(folder + "busy-log");
    if (!busyText.empty() && ::fork() == 0) {
        ::close(STDOUT_FILENO);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(busyText));
        for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
            std::ofstream(target + "/var/log/install.log", std::ios::app) << "busy " << n << '\n';
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::_exit(0);
    }

    if (exists(folder + "daemon")) {
        const pid_t daemon = ::fork();
        if (daemon == 0) {
            ::setsid();
            std::this_thread::sleep_for(std::chrono::seconds(60));
            ::_exit(0);
        }
        std::ofstream(folder + "daemon-pid") << daemon << '\n';
    }

    const std::string exitText = readFile(folder + "exit");
    if (exitText.rfind("kill", 0) == 0)
        ::raise(SIGKILL);
    return exitText.empty() ? 0 : std::stoi(exitText);
}
