#include "Relay.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lindrel::relay {

namespace {

using Clock = std::chrono::steady_clock;

int waitForTool(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return W_EXITCODE(127, 0);
    }
    return status;
}

// The tool's status once it has ended, without waiting.
std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return std::nullopt;
    return reaped < 0 ? W_EXITCODE(127, 0) : status;
}

int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

void closeIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

Tool startTool(const std::vector<std::string>& argv, char* const envp[], int* error) {
    Tool tool;
    auto fail = [&](int code) {
        if (error)
            *error = code;
        return Tool{};
    };
    if (argv.empty())
        return fail(EINVAL);
    // A terminal's Ctrl-C or hang-up must never reach an installation under way. A session leader
    // already has a session of its own.
    if (::getsid(0) != ::getpid())
        ::setsid();
    // A reader that went away must not end us: the tool still needs its output read.
    std::signal(SIGPIPE, SIG_IGN);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> vector;
    for (const std::string& argument : argv)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    pid_t pid = -1;
    // glibc reports a failed exec here rather than as an exit of the child.
    const int result = posix_spawn(&pid, vector.front(), &actions, &attributes, vector.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (result != 0) {
        ::close(ends[0]);
        return fail(result);
    }
    tool.pid = pid;
    tool.output = ends[0];
    tool.pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    return tool;
}

int forward(Tool& tool, int reader, Timings timings) {
    bool forwarding = reader >= 0;
    std::optional<int> status;
    Clock::time_point quietUntil;
    Clock::time_point drainEnd;
    char buffer[64 * 1024];

    for (;;) {
        if (status && tool.output < 0)
            break;
        int timeout = -1;
        if (status)
            timeout = millisecondsUntil(std::min(quietUntil, drainEnd));
        else if (tool.pidFd < 0)
            timeout = 20; // no descriptor for the tool: look for its end now and then
        pollfd fds[2] = {{tool.output, POLLIN, 0}, {status ? -1 : tool.pidFd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;

        if (fds[0].revents) {
            const ssize_t got = ::read(tool.output, buffer, sizeof buffer);
            if (got > 0) {
                if (forwarding && !writeAll(reader, std::string_view(buffer, size_t(got))))
                    forwarding = false; // the reader is gone: read on and drop, so the tool completes
                if (status)
                    quietUntil = std::min(drainEnd, Clock::now() + timings.quiet);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeIfOpen(tool.output); // no writer left; wait for the tool's end alone
            }
        }
        if (!status && (fds[1].revents || tool.pidFd < 0)) {
            status = reapIfEnded(tool.pid);
            if (status) {
                const auto now = Clock::now();
                quietUntil = now + timings.quiet;
                drainEnd = now + timings.drainLimit;
            }
        }
        if (!status && tool.output < 0 && tool.pidFd < 0)
            status = waitForTool(tool.pid);
        if (status && Clock::now() >= std::min(quietUntil, drainEnd))
            break;
    }
    if (!status)
        status = waitForTool(tool.pid);
    // Whatever still holds the pipe (a daemon of the package's) is left alone; it meets a broken
    // pipe only if it writes, and that is between it and the package.
    closeIfOpen(tool.output);
    closeIfOpen(tool.pidFd);
    return *status;
}

void exitAsTool(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // The tool's signal, not a core file of ours.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1);
}

int relayMain(int argc, char** argv) {
    if (argc < 2) {
        writeAll(STDERR_FILENO, "usage: lindrel-relay TOOL [ARGUMENT...]\n");
        return 2;
    }
    std::vector<std::string> toolArgv(argv + 1, argv + argc);
    int error = 0;
    Tool tool = startTool(toolArgv, environ, &error);
    if (tool.pid < 0) {
        writeAll(STDOUT_FILENO, std::string(CannotStartPrefix) + std::strerror(error) + "\n");
        return 127;
    }
    // Should the reader be gone already, the tool still runs to its end.
    writeAll(STDOUT_FILENO, StartedLine);
    exitAsTool(forward(tool, STDOUT_FILENO));
}

} // namespace lindrel::relay
