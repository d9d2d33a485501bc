#pragma once

#include "Task.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace lindrel::platform {

// The mirror of the system install log: the machine's own tail follows the log by name and copies
// what is appended to it into the mirrored install log, which lies in a shared folder.

// Opens the mirrored log for writing and empties it, only when it is, or is created as, a regular
// file of ours with no other name: a link is not followed, a FIFO does not block, and anything else
// planted there is left alone. -1 and the reason otherwise. The descriptor is close-on-exec.
int openMirrorFile(const QString& path, QString* reason = nullptr);

// The followed file's size now; nullopt when there is no regular file at the path.
std::optional<qint64> followedSize(const QString& followed);

// Where the follower starts in the followed file: at its end (only the lines appended from then
// on), or at its first line, for a file that does not exist yet and so is new in every line.
enum class FollowFrom { End, Start };

// Starts `tail -n0 -F -s0.1 --max-unchanged-stats=0 --pid=<our pid> <followed>` (-n+1 from the
// start) with its output into outputFd (the caller closes its own copy afterwards). --pid ends it
// should the program die without stopping it.
std::shared_ptr<Task> startFollower(const QString& followed, int outputFd, FollowFrom from = FollowFrom::End,
                                    QString* reason = nullptr,
                                    const QString& tail = QStringLiteral("/usr/bin/tail"));

// The waits below end at once, false, when cancelFd (if not -1) becomes readable.

// Waits until the follower holds the followed file, so that no line appended from then on can be
// missed: it has the file open at or past `sizeBefore` (its size before the follower started), or,
// while there is no such file, it watches for one. False when the limit passed or it ended first.
bool waitUntilFollowing(Task& follower, const QString& followed, std::optional<qint64> sizeBefore,
                        std::chrono::milliseconds limit, int cancelFd = -1);

// Waits until the followed file has stopped growing and the follower has copied all of it: it holds
// the file now at the path (after a rotation, the new one) and has read up to its end, and neither
// file has changed for `quiet`. False when the limit passed.
bool waitUntilCaughtUp(Task& follower, const QString& followed, const QString& mirror,
                       std::chrono::milliseconds limit, int cancelFd = -1,
                       std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

// SIGTERM, then reaps it (SIGKILL should it linger). Never signals what has already been reaped.
void stopFollower(Task& follower);

} // namespace lindrel::platform
