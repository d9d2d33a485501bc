// A stand-in installer tool that reports the process it was given, one "key value" line each, warns
// once on standard error and exits with status 7. Plain C++: what it reports must be its own state,
// not an interpreter's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The colon added to the key makes the match cover the whole field name. A field that is present
// but blank gives an empty string, while "?" means that no line had the key.
std::string statusField(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            const size_t value = line.find_first_not_of(" \t", prefix.size());
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return "?";
}

// The test compares this text with its own rendering of process 1's limits, so both must spell
// "unlimited" alike.
std::string limitText(rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
}

std::string fdTarget(int fd) {
    // readlink adds no terminator: the zero fill and the byte held back supply it, and a target
    // over 255 bytes is cut.
    char target[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0)
        return "closed";
    // A pipe's link reads like "pipe:[4711]", with a number that changes from run to run, so only
    // "pipe" is reported.
    return std::string(target, size_t(length)).rfind("pipe:", 0) == 0 ? "pipe" : target;
}

} // namespace

int main() {
    // The mask can be read only by setting one; it stays 0 from here on.
    const mode_t mask = ::umask(0);
    rlimit fileSize{};
    rlimit core{};
    ::getrlimit(RLIMIT_FSIZE, &fileSize);
    ::getrlimit(RLIMIT_CORE, &core);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);

    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        // Listing the folder opens a descriptor of its own, which must not count as inherited.
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                continue;
            fds += std::string(fds.empty() ? "" : " ") + entry->d_name;
        }
        ::closedir(dir);
    }

    std::printf("umask %04o\n", unsigned(mask));
    std::printf("file-size %s %s\n", limitText(fileSize.rlim_cur).c_str(),
                limitText(fileSize.rlim_max).c_str());
    std::printf("core %s %s\n", limitText(core.rlim_cur).c_str(), limitText(core.rlim_max).c_str());
    std::printf("nice %d\n", nice);
    std::printf("policy %d\n", ::sched_getscheduler(0));
    // Hexadecimal masks, signal n at bit n-1: SIGTERM (15) alone would read 0000000000004000.
    std::printf("ignored %s\n", statusField("SigIgn").c_str());
    std::printf("blocked %s\n", statusField("SigBlk").c_str());
    std::printf("descriptors %s\n", fds.c_str());
    std::printf("output %s\n", fdTarget(STDOUT_FILENO).c_str());
    std::printf("errors %s\n", fdTarget(STDERR_FILENO).c_str());
    // Into a pipe, stdout is buffered in full, so this sends the report out before the warning.
    std::fflush(stdout);
    std::fprintf(stderr, "state tool: a warning\n");
    return 7;
}
