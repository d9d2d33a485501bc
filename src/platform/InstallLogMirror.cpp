#include "InstallLogMirror.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace lindrel::platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto PollInterval = 2ms;

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
};

std::optional<FileIdentity> regularFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, qint64(st.st_size)};
}

// What the follower's descriptors show: where it reads the file, and whether it watches for changes.
struct FollowerView {
    bool seen = false;              // its descriptors could be read
    std::optional<qint64> position; // of its descriptor on the file, when it has one
    bool watching = false;          // it has an inotify descriptor
};

std::optional<qint64> descriptorPosition(const QByteArray& fdinfoPath) {
    QFile info(QString::fromLatin1(fdinfoPath));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("pos:")) {
            bool ok = false;
            const qint64 position = line.mid(4).trimmed().toLongLong(&ok);
            if (ok)
                return position;
        }
    }
    return std::nullopt;
}

FollowerView inspectFollower(pid_t pid, const std::optional<FileIdentity>& file) {
    FollowerView view;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return view;
    view.seen = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray link = folder + '/' + entry->d_name;
        char target[64] = {};
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length > 0 && std::strncmp(target, "anon_inode:inotify", size_t(length)) == 0) {
            view.watching = true;
            continue;
        }
        struct stat st {};
        if (file && ::stat(link.constData(), &st) == 0 && st.st_dev == file->device &&
            st.st_ino == file->inode) {
            const QByteArray info = "/proc/" + QByteArray::number(pid) + "/fdinfo/" + entry->d_name;
            if (const auto position = descriptorPosition(info))
                view.position = std::max(view.position.value_or(0), *position);
        }
    }
    ::closedir(dir);
    return view;
}

bool hasEnded(Task& task) {
    return task.waitForExit(0ms).has_value();
}

// Pauses for `pause`, or less should cancelFd become readable: true then. Polled rather than slept, so
// that a wait the program no longer needs ends at once.
bool cancelledWithin(int cancelFd, std::chrono::milliseconds pause) {
    if (cancelFd < 0) {
        std::this_thread::sleep_for(pause);
        return false;
    }
    pollfd p{cancelFd, POLLIN, 0};
    return ::poll(&p, 1, int(pause.count())) > 0 && (p.revents & POLLIN);
}

} // namespace

int openMirrorFile(const QString& path, QString* reason) {
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return -1;
    };
    // O_NONBLOCK: opening a planted FIFO must not wait for a reader.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return fail(QStringLiteral("%1 is a symbolic link").arg(path));
        if (error == ENXIO)
            return fail(QStringLiteral("%1 is a FIFO").arg(path));
        return fail(QStringLiteral("cannot open %1: %2").arg(path, errorText(error)));
    }
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QStringLiteral("cannot examine %1: %2").arg(path, errorText(errno));
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("%1 is not a regular file").arg(path);
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("%1 belongs to another user").arg(path);
    else if (st.st_nlink != 1)
        why = QStringLiteral("%1 has other names (hard links)").arg(path);
    else if (::ftruncate(fd, 0) != 0)
        why = QStringLiteral("cannot empty %1: %2").arg(path, errorText(errno));
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<qint64> followedSize(const QString& followed) {
    const auto file = regularFile(followed);
    return file ? std::optional<qint64>(file->size) : std::nullopt;
}

std::shared_ptr<Task> startFollower(const QString& followed, int outputFd, FollowFrom from, QString* reason,
                                    const QString& tail) {
    Task::Launch launch;
    launch.program = tail;
    // Without a file to open at its start (or on a network file system) tail checks the name now and
    // then instead of being told of changes. Every 0.1 s, and looking again at the name at every check
    // that finds the file unchanged rather than every fifth, a log that appears or is turned over
    // is found well within the catch-up's limit.
    launch.arguments = {from == FollowFrom::Start ? QStringLiteral("-n+1") : QStringLiteral("-n0"),
                        QStringLiteral("-F"),
                        QStringLiteral("-s0.1"),
                        QStringLiteral("--max-unchanged-stats=0"),
                        QStringLiteral("--pid=%1").arg(::getpid()),
                        followed};
    launch.output = Task::Output::Descriptor;
    launch.outputDescriptor = outputFd;
    return Task::launch(launch, reason);
}

bool waitUntilFollowing(Task& follower, const QString& followed, std::optional<qint64> sizeBefore,
                        std::chrono::milliseconds limit, int cancelFd) {
    const auto deadline = Clock::now() + limit;
    if (cancelledWithin(cancelFd, 0ms))
        return false;
    for (;;) {
        const auto file = regularFile(followed);
        const FollowerView view = inspectFollower(follower.processIdentifier(), file);
        if (file && view.position) {
            // A file replaced by a shorter one is read from its start: nothing to wait for then.
            if (*view.position >= std::min(sizeBefore.value_or(0), file->size))
                return true;
        } else if (!file && view.watching) {
            return true; // a file that appears later is read from its start
        }
        if (hasEnded(follower) || Clock::now() >= deadline)
            return false;
        if (cancelledWithin(cancelFd, PollInterval))
            return false;
    }
}

bool waitUntilCaughtUp(Task& follower, const QString& followed, const QString& mirror,
                       std::chrono::milliseconds limit, int cancelFd, std::chrono::milliseconds quiet) {
    const auto deadline = Clock::now() + limit;
    if (cancelledWithin(cancelFd, 0ms))
        return false;
    // The log now at the path is the one to catch up with: once the system has turned it over, the
    // lines still to come go to the new file, which the follower reads from its start.
    using State = std::tuple<dev_t, ino_t, qint64, qint64>; // the log's identity and size, the copy's size
    std::optional<State> lastState;
    auto stableSince = Clock::now();
    for (;;) {
        const auto file = regularFile(followed);
        const auto copy = regularFile(mirror);
        const State state{file ? file->device : 0, file ? file->inode : 0, file ? file->size : -1,
                          copy ? copy->size : -1};
        const auto now = Clock::now();
        if (state != lastState) {
            lastState = state;
            stableSince = now;
        }
        bool readAll = true;
        if (file) {
            const FollowerView view = inspectFollower(follower.processIdentifier(), file);
            // It holds this file, not the one renamed away, and has read exactly to its end: a position
            // past the end is in a file emptied since, which it has yet to read again. Where the
            // descriptors cannot be seen, the quiet period alone has to do.
            if (view.seen)
                readAll = view.position && *view.position == file->size;
        }
        if (readAll && now - stableSince >= quiet)
            return true;
        if (hasEnded(follower) || now >= deadline)
            return false;
        if (cancelledWithin(cancelFd, PollInterval))
            return false;
    }
}

void stopFollower(Task& follower) {
    follower.terminate();
    if (!follower.waitForExit(2s)) {
        follower.sendSignal(SIGKILL);
        follower.waitForExit();
    }
}

} // namespace lindrel::platform
