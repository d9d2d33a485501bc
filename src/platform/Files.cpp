#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindrel::platform {

namespace {

QByteArray native(const QString& path) {
    return path.toLocal8Bit();
}

// Opens the path with these flags and O_NONBLOCK, which keeps a FIFO planted there from hanging the
// open; -1 unless what opened is a regular file. `st` gets its status.
int openRegularFile(const QString& path, int flags, struct stat& st, mode_t mode = 0) {
    if (path.isEmpty())
        return -1;
    const int fd = ::open(native(path).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder open as dirFd has its mode set already; sets it on everything inside. Takes ownership
// of dirFd.
void setModeInside(int dirFd, mode_t mode) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        // A folder is opened without following a link and changed through its descriptor, so a link
        // swapped in for it is never entered.
        const int childFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd >= 0) {
            fchmod(childFd, mode);
            setModeInside(childFd, mode);
            continue;
        }
        // Anything else but a link: the no-follow change refuses a link (EOPNOTSUPP).
        fchmodat(dirFd, name, mode, AT_SYMLINK_NOFOLLOW);
    }
    closedir(dir);
}

} // namespace

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

PathKind pathKind(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || lstat(native(path).constData(), &st) != 0)
        return PathKind::None;
    if (S_ISLNK(st.st_mode))
        return PathKind::SymbolicLink;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    if (S_ISREG(st.st_mode))
        return PathKind::RegularFile;
    return PathKind::Other;
}

bool existsAtPath(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && stat(native(path).constData(), &st) == 0;
}

bool createFolder(const QString& path) {
    return !path.isEmpty() && mkdir(native(path).constData(), 0777) == 0;
}

void setModeRecursivelyNoFollow(const QString& path, mode_t mode) {
    if (path.isEmpty())
        return;
    mode &= 07777;
    const QByteArray name = native(path);
    const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, mode);
        setModeInside(fd, mode);
        return;
    }
    fchmodat(AT_FDCWD, name.constData(), mode, AT_SYMLINK_NOFOLLOW);
}

std::optional<uint64_t> itemSize(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool removeItem(const QString& path) {
    return !path.isEmpty() && unlink(native(path).constData()) == 0;
}

bool appendToFileNoFollow(const QString& path, const QByteArray& bytes) {
    struct stat st {};
    const int fd = openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, st, 0666);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

namespace {

// Reads a regular file whole, at most maxBytes of it: anything else at the path, or a larger file,
// gives nullopt. Read straight into a buffer of the file's size, with no copy between.
std::optional<QByteArray> readRegularFile(const QString& path, int extraFlags, qsizetype maxBytes) {
    struct stat st {};
    const int fd = openRegularFile(path, O_RDONLY | extraFlags, st);
    if (fd < 0)
        return std::nullopt;
    if (st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One more byte than the file holds, so that reaching its end needs no second buffer.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size()) {
            // The file grew while it was read; the cap holds all the same.
            if (size > maxBytes) {
                ::close(fd);
                return std::nullopt;
            }
            bytes.resize(size + std::min(size, maxBytes - size + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
        if (n > 0) {
            size += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    if (size > maxBytes)
        return std::nullopt;
    bytes.truncate(size);
    return bytes;
}

} // namespace

void adviseLargePages(void* data, qsizetype bytes) {
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the buffer; the kernel leaves the rest as it is.
    constexpr uintptr_t LargePage = 2 * 1024 * 1024;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + LargePage - 1) & ~(LargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + uintptr_t(bytes)) & ~(LargePage - 1);
    if (bytes > 0 && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

bool readFileNoFollowInPieces(const QString& path, const std::function<void(qint64)>& sized,
                              const std::function<void(QByteArrayView)>& take) {
    struct stat st {};
    const int fd = openRegularFile(path, O_RDONLY | O_NOFOLLOW, st);
    if (fd < 0)
        return false;
    sized(st.st_size);
    // Small enough to stay in the processor's cache from the read to its use.
    constexpr qsizetype PieceBytes = 128 * 1024;
    const auto buffer = std::make_unique<char[]>(PieceBytes);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), PieceBytes);
        if (n > 0) {
            take(QByteArrayView(buffer.get(), n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

std::optional<QByteArray> readRegularFileFollowingLinks(const QString& path, qsizetype maxBytes) {
    return readRegularFile(path, 0, maxBytes);
}

} // namespace lindrel::platform
