#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace lindrel::platform {

// File operations for shared folders such as /var/tmp, where someone else may plant a link.

enum class PathKind { None, Directory, RegularFile, SymbolicLink, Other };
PathKind pathKind(const QString& path); // does not follow a final symbolic link

// fileExistsAtPath: anything at the path (a link counts when its target exists).
bool existsAtPath(const QString& path);

// Creates one folder (no intermediate folders); false on failure.
bool createFolder(const QString& path);

// chmod -R without a shell: sets mode on the folder and everything below it, never following a
// symbolic link (links are left alone, a linked folder is not entered).
void setModeRecursivelyNoFollow(const QString& path, mode_t mode);

// Size of the item at path (the link itself, not its target); nullopt when nothing is there.
std::optional<uint64_t> itemSize(const QString& path);

// Removes a file or link (never its target); false on failure.
bool removeItem(const QString& path);

// Appends bytes to a regular file, creating it (mode 0666 less the umask) if absent. A symbolic
// link or anything but a regular file at the path counts as a file that cannot be opened.
bool appendToFileNoFollow(const QString& path, const QByteArray& bytes);

// Writes all the bytes to an open descriptor, going on after partial writes and interruptions;
// false on an error.
bool writeAll(int fd, const QByteArray& bytes);

// Asks for large pages behind a fresh buffer of many megabytes, before it is first written: each
// small page costs a fault when first touched, which for a buffer of a hundred megabytes adds up
// to a large part of a second on some machines. A hint only; nothing changes in what the buffer holds.
void adviseLargePages(void* data, qsizetype bytes);

// Reads a whole regular file without following a symbolic link at the path, a piece at a time
// through one small buffer: `sized` gets the size the file reports, then `take` each piece in turn,
// valid only for that call. A file that grows while it is read is read to its end. False when it is
// missing, unreadable, a link or not a regular file.
bool readFileNoFollowInPieces(const QString& path, const std::function<void(qint64)>& sized,
                              const std::function<void(QByteArrayView)>& take);

// Reads a whole regular file, following links, without blocking on a FIFO or a device; nullopt
// when it is missing, unreadable, not a regular file or larger than maxBytes.
std::optional<QByteArray> readRegularFileFollowingLinks(const QString& path, qsizetype maxBytes);

} // namespace lindrel::platform
