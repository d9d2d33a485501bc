#pragma once

// Finding a file that no one but root can have put there, and holding on to it. The path is walked
// one name at a time from "/", each step opened relative to the folder before it without following
// a link, and each folder checked on the descriptor that was opened, so that what is checked is what
// is used: swapping a folder or a link after the check changes nothing. Plain C++ without Qt.

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace lindrel::roothelper {

// One open descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

struct WalkRules {
    // Besides root, who may own the folders on the way (the helper's own effective user).
    uid_t trusted = 0;
    // Besides root and `trusted`, who may own the entry at the end.
    std::vector<uid_t> entryOwners;
    // Links on the way are followed, each found in a folder that passed. Only for what the kernel
    // looks up by path itself (a script's interpreter); otherwise a link is refused.
    bool followLinks = false;
};

struct Walked {
    Descriptor entry; // opened with O_PATH
    struct stat status {};
    std::string path; // the path that was walked, links resolved
};

// Walks from "/" to the absolute `path`. Every folder on the way belongs to root or `trusted` and
// is writable by no one else; a sticky folder that others may write (like /tmp) is passed only on to
// an entry that passes itself. The entry at the end belongs to root, `trusted` or one of
// `entryOwners`, is writable by no one else and is not a link. Empty when it passes, otherwise why
// not, naming the first path that fails.
std::string walkTo(const std::string& path, const WalkRules& rules, Walked* walked);

struct Runnable {
    Descriptor file;     // opened for reading, the descriptor to start
    bool script = false; // starts with "#!": its interpreter reads it through the descriptor
};

// A program that may be started as root: walked as above, a regular file with an execute bit. For a
// "#!" script the interpreter (and its own, up to the kernel's depth) is walked too, with links
// followed, since the kernel opens it by path.
std::string openRunnable(const std::string& path, uid_t trusted, Runnable* runnable);

} // namespace lindrel::roothelper
