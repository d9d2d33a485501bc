/*
 * Copies a folder tree into another, walking open directory descriptors rather than path strings.
 * installPayload opens the two roots and hands them to a Copier, which lists a folder, sends each
 * entry to the routine for its type and returns to copyContents for subfolders. Paths are carried
 * along only for messages. The first failure stops the walk and travels up as false, with its
 * reason in the shared error string; entries placed before it stay in the target.
 */
#include "Payload.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lindrel::installer {

namespace {

// Closes the descriptor when the scope ends.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Holds what the recursion shares: the caller's error string and the entry count. The count is
// never reset, so each run needs a new Copier.
class Copier {
public:
    explicit Copier(QString* error) : error_(error) {}

    qint64 copied() const { return copied_; }

    // Copies every entry of the open folder `from` into the open folder `to`; `where` names the
    // folder relative to the payload, for messages.
    bool copyContents(int from, int to, const QString& where) {
        // closedir() also closes the descriptor under the stream, while `from` belongs to the
        // caller and is still needed by copyEntry, so the stream gets a duplicate.
        Fd listing(::fcntl(from, F_DUPFD_CLOEXEC, 0));
        if (listing.get() < 0)
            return systemFailure(QStringLiteral("cannot read the payload folder %1").arg(shown(where)));
        DIR* dir = ::fdopendir(listing.get());
        if (!dir)
            return systemFailure(QStringLiteral("cannot read the payload folder %1").arg(shown(where)));
        // The stream owns the duplicate from here; if fdopendir() fails, Fd still closes it.
        listing.release();
        bool ok = true;
        // readdir() returns null both at the end and on an error; only errno tells them apart, so
        // it has to be zero beforehand.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QString path =
                where.isEmpty() ? QFile::decodeName(name) : where + u'/' + QFile::decodeName(name);
            if (!copyEntry(from, to, name, path)) {
                ok = false;
                break;
            }
            // copyEntry can succeed and still leave errno set, for instance to ENOENT from looking
            // up a new name; left there, the normal end of the listing would count as a read
            // error.
            errno = 0;
        }
        if (ok && errno != 0)
            ok = systemFailure(QStringLiteral("cannot read the payload folder %1").arg(shown(where)));
        ::closedir(dir);
        return ok;
    }

private:
    static QString shown(const QString& where) {
        return where.isEmpty() ? QStringLiteral("\"/\"") : QStringLiteral("\"/%1\"").arg(where);
    }

    bool failure(const QString& message) {
        if (error_)
            *error_ = message;
        return false;
    }

    // Reads errno, so it must run before another call changes it; callers that clean up first save
    // and restore the value.
    bool systemFailure(const QString& message) {
        return failure(QStringLiteral("%1: %2").arg(message, QString::fromLocal8Bit(std::strerror(errno))));
    }

    // Examines the entry itself, so a link to a folder goes to copyLink and not into the
    // recursion. Sockets, pipes and devices end the copy.
    bool copyEntry(int from, int to, const QByteArray& name, const QString& path) {
        struct stat status {};
        if (::fstatat(from, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return systemFailure(QStringLiteral("cannot read %1 in the payload").arg(shown(path)));
        bool ok = false;
        if (S_ISDIR(status.st_mode))
            ok = copyFolder(from, to, name, path, status.st_mode);
        else if (S_ISLNK(status.st_mode))
            ok = copyLink(from, to, name, path, status);
        else if (S_ISREG(status.st_mode))
            ok = copyFile(from, to, name, path, status.st_mode);
        else
            return failure(
                QStringLiteral("%1 in the payload is not a file, folder or link").arg(shown(path)));
        // A folder counts once itself, after its contents: a folder with two files adds 3.
        if (ok)
            ++copied_;
        return ok;
    }

    bool copyFolder(int from, int to, const QByteArray& name, const QString& path, mode_t mode) {
        struct stat existing {};
        bool created = false;
        // Without following links, a link here fails the folder test even when it leads to a
        // folder. Of the lookup errors, only ENOENT means that the name is free.
        if (::fstatat(to, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(existing.st_mode))
                return failure(QStringLiteral("%1 in the target is not a folder").arg(shown(path)));
        } else if (errno != ENOENT) {
            return systemFailure(QStringLiteral("cannot read %1 in the target").arg(shown(path)));
        } else if (::mkdirat(to, name.constData(), 0700) != 0) {
            return systemFailure(QStringLiteral("cannot create the folder %1").arg(shown(path)));
        } else {
            // The folder was made with 0700 so that its owner can fill it whatever the payload's
            // mode is; the final mode is due only for folders made here.
            created = true;
        }
        // O_NOFOLLOW: a link put in the folder's place since the check is refused, not followed.
        Fd source(::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            return systemFailure(QStringLiteral("cannot open the payload folder %1").arg(shown(path)));
        Fd destination(::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (destination.get() < 0)
            return systemFailure(QStringLiteral("cannot open the folder %1 in the target").arg(shown(path)));
        if (!copyContents(source.get(), destination.get(), path))
            return false;
        // Set last, so a read-only folder can be filled first; folders already there keep theirs.
        if (created && ::fchmod(destination.get(), mode & 07777) != 0)
            return systemFailure(QStringLiteral("cannot set the mode of %1").arg(shown(path)));
        return true;
    }

    // A new entry is made under a temporary name beside its place and renamed over it: whatever
    // stood there, a link included, is replaced and never written through.
    static QByteArray temporaryName(const QByteArray& name) { return '.' + name + ".installing"; }

    // Both names are in one folder, so the rename swaps the entry in one step. It cannot replace a
    // folder: where the target has one at a file's name, the copy fails and the temporary is
    // removed.
    bool moveIntoPlace(int to, const QByteArray& temporary, const QByteArray& name, const QString& path) {
        if (::renameat(to, temporary.constData(), to, name.constData()) == 0)
            return true;
        const int reason = errno;
        ::unlinkat(to, temporary.constData(), 0);
        errno = reason;
        return systemFailure(QStringLiteral("cannot put %1 in place").arg(shown(path)));
    }

    // Removes what an interrupted run may have left under the temporary name, since the creating
    // calls refuse an existing one. A missing name is the normal case.
    bool clearTemporary(int to, const QByteArray& temporary, const QString& path) {
        if (::unlinkat(to, temporary.constData(), 0) == 0 || errno == ENOENT)
            return true;
        return systemFailure(QStringLiteral("cannot remove a stale copy of %1").arg(shown(path)));
    }

    bool copyLink(int from, int to, const QByteArray& name, const QString& path, const struct stat& status) {
        // The spare byte shows whether the link grew since the lookup: for 11 bytes the buffer has
        // 12, so a result of 11 is complete, while 12 may be cut off and is refused.
        QByteArray target(qsizetype(status.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(from, name.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return failure(QStringLiteral("cannot read the link %1 in the payload").arg(shown(path)));
        target.truncate(length);
        const QByteArray temporary = temporaryName(name);
        if (!clearTemporary(to, temporary, path))
            return false;
        if (::symlinkat(target.constData(), to, temporary.constData()) != 0)
            return systemFailure(QStringLiteral("cannot create the link %1").arg(shown(path)));
        return moveIntoPlace(to, temporary, name, path);
    }

    bool copyFile(int from, int to, const QByteArray& name, const QString& path, mode_t mode) {
        Fd source(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            return systemFailure(QStringLiteral("cannot open %1 in the payload").arg(shown(path)));
        const QByteArray temporary = temporaryName(name);
        if (!clearTemporary(to, temporary, path))
            return false;
        // O_EXCL makes a name that reappeared since clearTemporary an error. Mode 0600 keeps the
        // half-written copy to its owner.
        Fd destination(
            ::openat(to, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (destination.get() < 0)
            return systemFailure(QStringLiteral("cannot create %1").arg(shown(path)));
        // The mode comes after the data, because writing can clear set-user-ID bits, and close()
        // is checked because some file systems report write errors only there. release() keeps the
        // destructor from closing again. The mask drops the file type: 0100755 becomes 0755.
        const bool written = copyBytes(source.get(), destination.get()) &&
                             ::fchmod(destination.get(), mode & 07777) == 0 &&
                             ::close(destination.release()) == 0;
        if (!written) {
            const int reason = errno;
            ::unlinkat(to, temporary.constData(), 0);
            errno = reason;
            return systemFailure(QStringLiteral("cannot write %1").arg(shown(path)));
        }
        return moveIntoPlace(to, temporary, name, path);
    }

    static bool copyBytes(int from, int to) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got == 0)
                return true;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // write() may take less than asked: if 40000 of 65536 bytes go out, the next round
            // sends the remaining 25536 from offset 40000.
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(to, buffer + done, size_t(got - done));
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                done += put;
            }
        }
    }

    QString* error_;
    qint64 copied_ = 0;
};

} // namespace

// Unlike the entries below them, the two roots may be links, since they are opened without
// O_NOFOLLOW. Both must exist. An empty payload gives 0, a success. `error` may be null.
qint64 installPayload(const QString& payloadDir, const QString& targetDir, QString* error) {
    Fd payload(::open(QFile::encodeName(payloadDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (payload.get() < 0) {
        if (error)
            *error = QStringLiteral("cannot open the payload %1: %2")
                         .arg(payloadDir, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    Fd target(::open(QFile::encodeName(targetDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.get() < 0) {
        if (error)
            *error = QStringLiteral("cannot open the target %1: %2")
                         .arg(targetDir, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    Copier copier(error);
    return copier.copyContents(payload.get(), target.get(), QString()) ? copier.copied() : -1;
}

} // namespace lindrel::installer
