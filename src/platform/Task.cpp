/*
 * Starts a child process with posix_spawn, reads its output and collects its exit status. A static
 * factory builds the descriptors and spawn settings, and the resulting object then holds the
 * process number, our end of the output and, where the system gives one, a descriptor that turns
 * readable when the child ends. Reads and waits poll that descriptor beside an optional cancel
 * descriptor. Waiting and signalling both go through one reaping step under a mutex, which stores
 * the status once, so that no signal goes to a number already given up.
 */
#include "Task.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lindrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A negative descriptor counts as closed already and gives 0.
int closeKeepingErrno(int fd) {
    const int saved = errno;
    const int result = fd >= 0 ? ::close(fd) : 0;
    errno = saved;
    return result;
}

// Milliseconds for poll(): -1 without a deadline, never negative with one.
int pollTimeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline)
        return -1;
    // Rounding up keeps 0 for a deadline that has passed: 0.4 ms left gives 1, not 0, which
    // waitForExit would take as expired. The cap only splits long waits, as the caller loops: 90 s
    // left polls for 60,000 ms, then for about 30,000.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60'000));
}

bool isReadable(int fd) {
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    // A hang-up or an error counts as readable too, since poll reports these unasked.
    return ::poll(&p, 1, 0) > 0;
}

// Owns what posix_spawn needs, so every return path frees it.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

QString ExitStatus::describe() const {
    switch (kind) {
    case Kind::Exited:
        return QStringLiteral("exited with status %1").arg(value);
    case Kind::Signalled: {
        // The abbreviation comes without its prefix, and is null for a number that has none, such
        // as a real-time signal.
        const char* name = sigabbrev_np(value);
        return name ? QStringLiteral("was ended by signal %1 (SIG%2)").arg(value).arg(QLatin1String(name))
                    : QStringLiteral("was ended by signal %1").arg(value);
    }
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("ended, but its exit status could not be collected");
}

Task::Task(pid_t pid, int outputFd) : pid_(pid), outputFd_(outputFd) {
    // A descriptor for the child lets a wait for its end be cancelled; without one, waits poll.
    pidFd_ = int(::syscall(SYS_pidfd_open, pid, 0));
}

Task::~Task() {
    closeOutput();
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

std::shared_ptr<Task> Task::launch(const Launch& launch, QString* error) {
    auto fail = [error](const QString& reason) -> std::shared_ptr<Task> {
        if (error)
            *error = reason;
        return nullptr;
    };
    // posix_spawn does not search PATH, so a bare name would be looked up in the current
    // directory.
    if (!launch.program.startsWith(u'/'))
        return fail(QStringLiteral("%1 is not an absolute path").arg(launch.program));

    int ours = -1;
    int theirs = -1;
    int ends[2];
    switch (launch.output) {
    case Output::Inherit:
        break;
    case Output::Pipe:
        // Close-on-exec keeps both ends out of other programs we start; the copy that dup2 makes
        // in the child does not carry the flag.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return fail(errorText(errno));
        ours = ends[0];
        theirs = ends[1];
        break;
    case Output::Socket:
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return fail(errorText(errno));
        ours = ends[0];
        theirs = ends[1];
        break;
    case Output::Descriptor:
        if (launch.outputDescriptor < 0)
            return fail(QStringLiteral("no descriptor for the output"));
        break;
    }
    // Stays -1 for Inherit, which leaves standard output untouched. The caller's own descriptor is
    // never put in `theirs`, so it is not closed below.
    const int childOutput = launch.output == Output::Descriptor ? launch.outputDescriptor : theirs;

    SpawnSetup setup;
    // The child performs these actions in the order they are added: closing everything from 3 up
    // must come after the dup2, or its source would be gone.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (childOutput >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, childOutput, STDOUT_FILENO);
    // Whatever another thread opened without close-on-exec stays ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
    // actions whatever the calling thread has set.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.ownSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&setup.attributes, flags);

    // Owns the bytes that argv points into, so it must stay unchanged until posix_spawn returns.
    std::vector<QByteArray> strings;
    strings.reserve(size_t(launch.arguments.size()) + 1);
    strings.push_back(QFile::encodeName(launch.program));
    for (const QString& argument : launch.arguments)
        strings.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // glibc reports a failed exec (missing, not executable) here rather than as an exit of the child.
    const int result = posix_spawn(&pid, strings.front().constData(), &setup.actions, &setup.attributes,
                                   argv.data(), environ);
    // Our copy of the child's end has to go, or reads would never see the end of the output.
    closeKeepingErrno(theirs);
    if (result != 0) {
        closeKeepingErrno(ours);
        return fail(errorText(result));
    }
    return std::shared_ptr<Task>(new Task(pid, ours));
}

qint64 Task::readOutput(char* data, qint64 maxSize, int cancelFd) {
    if (outputFd_ < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        // The child's end counts as the end of its output: whatever it started may hold the output
        // open long after it has gone.
        pollfd fds[3] = {{outputFd_, POLLIN, 0}, {cancelFd, POLLIN, 0}, {pidFd_, POLLIN, 0}};
        // poll skips negative descriptors, so a missing cancelFd or pidFd_ needs no case of its
        // own.
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (cancelFd >= 0 && (fds[1].revents & POLLIN))
            return ReadCancelled;
        // Checked before the child's end, so waiting output is read first. A hang-up also lands
        // here, and read then returns 0.
        if (fds[0].revents) {
            const ssize_t got = ::read(outputFd_, data, size_t(maxSize));
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return got;
        }
        if (fds[2].revents) {
            // Ended: what it wrote is all there already; take it without waiting for more.
            const ssize_t got = ::recv(outputFd_, data, size_t(maxSize), MSG_DONTWAIT);
            if (got >= 0)
                return got;
            // recv works on sockets only. A pipe is made non-blocking for one read and then
            // restored; the flag is on our read end, so the child's writes are unaffected.
            if (errno == ENOTSOCK) {
                const int flags = ::fcntl(outputFd_, F_GETFL);
                ::fcntl(outputFd_, F_SETFL, flags | O_NONBLOCK);
                const ssize_t piped = ::read(outputFd_, data, size_t(maxSize));
                const int error = errno;
                ::fcntl(outputFd_, F_SETFL, flags);
                errno = error;
                if (piped >= 0)
                    return piped;
            }
            if (errno == EINTR)
                continue;
            // EAGAIN means the pipe or socket is empty though someone still holds it open, which
            // is reported as the end.
            return errno == EAGAIN ? 0 : -1;
        }
    }
}

void Task::closeOutput() {
    if (outputFd_ >= 0)
        ::close(outputFd_);
    outputFd_ = -1;
}

// The caller must hold mutex_. The status is kept because waitpid hands it out only once.
std::optional<ExitStatus> Task::reapLocked(bool block) {
    if (status_)
        return status_;
    int raw = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return std::nullopt;
    // Storing Unknown also stops later waits and signals from using a number that is no longer
    // ours.
    if (reaped < 0)
        status_ = ExitStatus{ExitStatus::Kind::Unknown, 0};
    else if (WIFSIGNALED(raw))
        status_ = ExitStatus{ExitStatus::Kind::Signalled, WTERMSIG(raw)};
    else
        status_ = ExitStatus{ExitStatus::Kind::Exited, WEXITSTATUS(raw)};
    return status_;
}

std::optional<ExitStatus> Task::waitForExit(std::optional<std::chrono::milliseconds> limit, int cancelFd) {
    std::optional<Clock::time_point> deadline;
    if (limit)
        deadline = Clock::now() + *limit;
    // The child's end is checked before cancellation and the limit, so a limit of 0 still collects
    // a child that has ended. The lock is released before polling, letting other threads query or
    // signal meanwhile.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // With nothing to cancel and no limit, the plain blocking wait is the simplest.
            if (!deadline && cancelFd < 0 && pidFd_ < 0)
                return reapLocked(true);
            if (auto status = reapLocked(false))
                return status;
        }
        if (isReadable(cancelFd))
            return std::nullopt;
        const int timeout = pollTimeout(deadline);
        if (deadline && timeout == 0)
            return std::nullopt;
        pollfd fds[2] = {{cancelFd, POLLIN, 0}, {pidFd_, POLLIN, 0}};
        // The result of poll is not needed, as the next round checks everything again. Without
        // pidFd_ the sleep is at most 10 ms: 250 ms left sleeps 10, 4 ms left sleeps 4.
        if (pidFd_ >= 0) {
            ::poll(fds, 2, timeout);
        } else {
            // No descriptor for the child: look again shortly.
            ::poll(fds, 1, timeout < 0 ? 10 : std::min(timeout, 10));
        }
    }
}

// Does not reap: a child that has ended stays without a status here until waitForExit or
// sendSignal collects it.
std::optional<ExitStatus> Task::exitStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool Task::isRunning() const {
    {
        std::lock_guard lock(mutex_);
        if (status_)
            return false;
    }
    if (pidFd_ >= 0) {
        pollfd fd{pidFd_, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready == 0;
    }
    return ::kill(pid_, 0) == 0;
}

bool Task::terminate() {
    return sendSignal(SIGTERM);
}

// Holding mutex_ from the check to the kill keeps another thread from reaping the child in between
// and freeing its number.
bool Task::sendSignal(int signal) {
    std::lock_guard lock(mutex_);
    // Until it is reaped the number stays this child's, even after it has ended.
    if (status_ || reapLocked(false))
        return false;
    return ::kill(pid_, signal) == 0;
}

} // namespace lindrel::platform
