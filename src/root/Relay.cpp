#include "Relay.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lindrel::relay {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int HighestSignal = 64;

// The kernel's own sigaction: glibc's refuses signals 32 and 33, which it keeps for itself, so an
// ignored 32 or 33 would otherwise reach the tool.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

bool setDefaultAction(int signal) {
    KernelSigaction action{SIG_DFL, 0, nullptr, 0};
    return ::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask) == 0;
}

bool unblockAllSignals() {
    const unsigned long none = 0;
    return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) == 0;
}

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

struct Limit {
    int resource;
    rlimit value;
    rlimit fallback; // value, lowered to our own hard limit
};

// The limits the tool gets: PID 1's (so nothing of the caller's), and no core file. A process that
// may not read PID 1's limits (one without root's rights) keeps its own. Where the system does not
// let us raise a hard limit above our own (no CAP_SYS_RESOURCE), the tool gets PID 1's lowered to
// ours: the fallback.
bool limitsForTool(std::array<Limit, RLIM_NLIMITS>& limits, bool strict, int* error) {
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        Limit& limit = limits[size_t(resource)];
        limit.resource = resource;
        rlimit own{};
        if (::getrlimit(__rlimit_resource(resource), &own) != 0) {
            *error = errno;
            return false;
        }
        if (resource == RLIMIT_CORE) {
            limit.value = limit.fallback = {0, 0};
            continue;
        }
        if (::prlimit(1, __rlimit_resource(resource), nullptr, &limit.value) != 0) {
            if (strict) {
                *error = errno;
                return false;
            }
            limit.value = own;
        }
        limit.fallback = {std::min(limit.value.rlim_cur, own.rlim_max),
                          std::min(limit.value.rlim_max, own.rlim_max)};
    }
    return true;
}

// Tells the parent why the child could not become the tool, and ends it.
[[noreturn]] void failInChild(int report, int code) {
    while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The forked child until its exec: only system calls, nothing that allocates.
[[noreturn]] void becomeTool(char* const argv[], char* const envp[], Program program, int output, int errors,
                             int report, const std::array<Limit, RLIM_NLIMITS>& limits, bool strict) {
    auto fail = [report](int code) {
        failInChild(report, code);
    };
    if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
        fail(errno);
    // Every other descriptor closes at the exec; the report pipe is close-on-exec already, so it
    // tells the parent that the exec happened.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        fail(errno);
    if (program.script && ::fcntl(program.descriptor, F_SETFD, 0) != 0)
        fail(errno);
    ::umask(022);
    for (const Limit& limit : limits) {
        const auto resource = __rlimit_resource(limit.resource);
        if (::setrlimit(resource, &limit.value) != 0 && ::setrlimit(resource, &limit.fallback) != 0 &&
            (strict || limit.resource == RLIMIT_CORE))
            fail(errno);
    }
    // Without root's rights a raised nice value cannot be lowered: the tool then runs as its
    // caller would anyway.
    if (::setpriority(PRIO_PROCESS, 0, 0) != 0 && strict)
        fail(errno);
    const sched_param normal{};
    if (::sched_setscheduler(0, SCHED_OTHER, &normal) != 0 && strict)
        fail(errno);
    constexpr int IoprioWhoProcess = 1;
    if (::syscall(SYS_ioprio_set, IoprioWhoProcess, 0, 0) != 0 && strict)
        fail(errno);
    for (int signal = 1; signal <= HighestSignal; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP && !setDefaultAction(signal))
            fail(errno);
    }
    if (!unblockAllSignals())
        fail(errno);
    if (program.descriptor >= 0)
        ::syscall(SYS_execveat, program.descriptor, "", argv, envp, AT_EMPTY_PATH);
    else
        ::execve(argv[0], argv, envp);
    failInChild(report, errno);
}

// Bytes on their way from one of the tool's pipes to where they are forwarded.
struct Stream {
    int from = -1;
    int to = -1;
    bool forwarding = false;
    std::string pending;
    size_t written = 0;            // of pending
    Clock::time_point waitingFrom; // since pending has waited for room
    bool hasPending() const { return written < pending.size(); }
    void drop() {
        forwarding = false;
        pending.clear();
        written = 0;
    }
};

// Reads what the tool wrote; true when something arrived.
bool take(Stream& stream) {
    char buffer[64 * 1024];
    const ssize_t got = ::read(stream.from, buffer, sizeof buffer);
    if (got > 0) {
        if (stream.forwarding) {
            stream.pending.assign(buffer, size_t(got));
            stream.written = 0;
            stream.waitingFrom = Clock::now();
        }
        return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        closeIfOpen(stream.from); // no writer left
    return false;
}

// One write of at most PIPE_BUF bytes once poll has said there is room.
void giveSome(Stream& stream) {
    const size_t size = std::min<size_t>(PIPE_BUF, stream.pending.size() - stream.written);
    const ssize_t written = ::write(stream.to, stream.pending.data() + stream.written, size);
    if (written > 0) {
        stream.written += size_t(written);
        stream.waitingFrom = Clock::now();
        if (!stream.hasPending()) {
            stream.pending.clear();
            stream.written = 0;
        }
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
        stream.drop(); // the reader is gone: read on and drop, so the tool completes
    }
}

} // namespace

bool ownStart() {
    std::signal(SIGCHLD, SIG_DFL);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull != fd) {
            if (devNull >= 0)
                ::close(devNull);
            return false;
        }
    }
    return true;
}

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

Tool startTool(const std::vector<std::string>& argv, char* const envp[], Program program, int* error) {
    Tool tool;
    int code = 0;
    auto fail = [&](int failure) {
        if (error)
            *error = failure;
        return Tool{};
    };
    if (argv.empty())
        return fail(EINVAL);
    // No pipe of ours may land on a standard descriptor.
    if (!ownStart())
        return fail(errno ? errno : EBADF);
    // A terminal's Ctrl-C or hang-up must never reach an installation under way. A session leader
    // already has a session of its own.
    if (::getsid(0) != ::getpid())
        ::setsid();
    // A reader that went away must not end us: the tool still needs its output read.
    std::signal(SIGPIPE, SIG_IGN);

    // As root every step of the set-up must succeed; without root's rights the tool runs with its
    // caller's rights anyway, and what cannot be reset stays as the caller had it.
    const bool strict = ::geteuid() == 0;
    std::array<Limit, RLIM_NLIMITS> limits{};
    if (!limitsForTool(limits, strict, &code))
        return fail(code);

    std::vector<char*> vector;
    for (const std::string& argument : argv)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);

    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int report[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pair : {output, errors, report}) {
            closeIfOpen(pair[0]);
            closeIfOpen(pair[1]);
        }
    };
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0 ||
        ::pipe2(report, O_CLOEXEC) != 0) {
        code = errno;
        closeAll();
        return fail(code);
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        code = errno;
        closeAll();
        return fail(code);
    }
    if (pid == 0)
        becomeTool(vector.data(), envp, program, output[1], errors[1], report[1], limits, strict);

    closeIfOpen(output[1]);
    closeIfOpen(errors[1]);
    closeIfOpen(report[1]);
    // Nothing arrives once the exec has closed the report pipe; an errno when it failed.
    ssize_t got;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    closeIfOpen(report[0]);
    if (got != 0) {
        waitForTool(pid);
        closeAll();
        return fail(got == sizeof code ? code : EIO);
    }
    tool.pid = pid;
    tool.output = output[0];
    tool.errors = errors[0];
    tool.pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    return tool;
}

int forward(Tool& tool, int reader, int errorsTo, Timings timings) {
    Stream out{tool.output, reader, reader >= 0, {}, 0, {}};
    Stream err{tool.errors, errorsTo, errorsTo >= 0, {}, 0, {}};
    tool.output = -1;
    tool.errors = -1;
    std::optional<int> status;
    Clock::time_point quietUntil;
    Clock::time_point drainEnd;

    for (;;) {
        const auto now = Clock::now();
        // The errors may wait for room only briefly; the output as long as the tool runs.
        if (err.hasPending() && now >= err.waitingFrom + timings.errorWriteLimit)
            err.drop();
        if (status) {
            const bool settled = out.from < 0 && err.from < 0 && !out.hasPending() && !err.hasPending();
            if (settled || now >= std::min(quietUntil, drainEnd))
                break;
        }

        Clock::time_point wakeAt = Clock::time_point::max();
        if (status)
            wakeAt = std::min(quietUntil, drainEnd);
        if (err.hasPending())
            wakeAt = std::min(wakeAt, err.waitingFrom + timings.errorWriteLimit);
        int timeout = wakeAt == Clock::time_point::max() ? -1 : millisecondsUntil(wakeAt);
        if (!status && tool.pidFd < 0)
            timeout =
                timeout < 0 ? 20 : std::min(timeout, 20); // no descriptor for the tool: look now and then

        // A stream with bytes waiting reads no more until they are out: the tool then waits too.
        pollfd fds[5] = {
            {out.hasPending() ? -1 : out.from, POLLIN, 0}, {err.hasPending() ? -1 : err.from, POLLIN, 0},
            {out.hasPending() ? out.to : -1, POLLOUT, 0},  {err.hasPending() ? err.to : -1, POLLOUT, 0},
            {status ? -1 : tool.pidFd, POLLIN, 0},
        };
        if (::poll(fds, 5, timeout) < 0 && errno != EINTR)
            break;

        bool arrived = false;
        if (fds[0].revents)
            arrived |= take(out);
        if (fds[1].revents)
            arrived |= take(err);
        if (arrived && status)
            quietUntil = std::min(drainEnd, Clock::now() + timings.quiet);
        if (fds[2].revents)
            giveSome(out);
        if (fds[3].revents)
            giveSome(err);

        if (!status && (fds[4].revents || tool.pidFd < 0)) {
            status = reapIfEnded(tool.pid);
            if (status) {
                const auto ended = Clock::now();
                quietUntil = ended + timings.quiet;
                drainEnd = ended + timings.drainLimit;
            }
        }
        if (!status && out.from < 0 && err.from < 0 && tool.pidFd < 0)
            status = waitForTool(tool.pid);
    }
    if (!status)
        status = waitForTool(tool.pid);
    // Whatever still holds the pipes (a daemon of the package's) is left alone; it meets a broken
    // pipe only if it writes, and that is between it and the package.
    closeIfOpen(out.from);
    closeIfOpen(err.from);
    closeIfOpen(tool.pidFd);
    return *status;
}

void exitAsTool(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // The tool's signal, not a core file of ours: RLIMIT_CORE alone does not stop a core that
        // the system pipes to a program.
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        setDefaultAction(signal);
        unblockAllSignals();
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1);
}

int relayMain(int argc, char** argv) {
    if (!ownStart())
        return 127;
    if (argc < 2) {
        writeAll(STDERR_FILENO, "usage: lindrel-relay TOOL [ARGUMENT...]\n");
        return 2;
    }
    std::vector<std::string> toolArgv(argv + 1, argv + argc);
    int error = 0;
    Tool tool = startTool(toolArgv, environ, Program{}, &error);
    if (tool.pid < 0) {
        writeAll(STDOUT_FILENO, std::string(CannotStartPrefix) + std::strerror(error) + "\n");
        return 127;
    }
    // Should the reader be gone already, the tool still runs to its end.
    writeAll(STDOUT_FILENO, StartedLine);
    exitAsTool(forward(tool, STDOUT_FILENO, STDERR_FILENO));
}

} // namespace lindrel::relay
