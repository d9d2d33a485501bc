/*
 * Opens a path name by name, each on the descriptor of the folder before it, and checks owner and
 * mode on what was opened, not on the path. walkTo does this with a stack of names still to walk
 * and a stack of folders already passed. checkProgram builds on it: it walks to a program, reopens
 * it for reading and, for a "#!" script, repeats the check on the interpreter. Success is an empty
 * string, and only then is the caller's result filled in, with a descriptor of the very file that
 * was checked.
 */
#include "TrustedWalk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace lindrel::roothelper {

namespace {

// As many links as the kernel follows in one lookup, and as many interpreters in a row.
constexpr int MaxLinks = 40;
// Compared with a depth that starts at 0: scripts at depths 0 to 3 pass, and a fifth script in the
// chain is refused.
constexpr int MaxInterpreters = 4;
// The kernel reads at most this much of a "#!" line.
constexpr size_t ScriptHeadBytes = 256;

// Reads errno, so call it before anything else can change that.
std::string errnoText(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

// The names of a path, the first one last (so that the next to walk is at the back).
std::vector<std::string> namesReversed(const std::string& path) {
    // Empty names and "." are dropped, while ".." is kept for walkTo to resolve: "/a//./b/" gives
    // {"b", "a"}.
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at && path.compare(at, end - at, ".") != 0)
            names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    std::reverse(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    if (names.empty())
        return "/";
    std::string path;
    for (const std::string& name : names)
        path += "/" + name;
    return path;
}

// `entry` is true only for the last name of a walk, and only there do the entryOwners count.
std::string checkOwnerAndMode(const std::string& path, const struct stat& status, const WalkRules& rules,
                              bool entry) {
    const uid_t owner = status.st_uid;
    const bool ownerTrusted = owner == 0 || owner == rules.trusted ||
                              (entry && std::find(rules.entryOwners.begin(), rules.entryOwners.end(),
                                                  owner) != rules.entryOwners.end());
    if (!ownerTrusted)
        return path + " belongs to another user";
    // A sticky folder lets others add entries but not rename or remove ours: the walk goes on only
    // to an entry that passes by itself.
    const bool stickyFolder = !entry && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
    // A folder of mode 1777, such as /tmp usually is, passes on the way but not as the last entry.
    // Group write is refused whatever the group is.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !stickyFolder)
        return path + " may be changed by other users";
    return {};
}

// The target of the link that `link` holds (opened with O_PATH | O_NOFOLLOW).
bool readLink(int link, std::string* target) {
    // The empty name makes readlinkat read the link behind the descriptor itself, with no second
    // lookup. A full buffer may hold a cut target and counts as failure.
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(link, "", buffer, sizeof buffer);
    if (length < 0 || size_t(length) >= sizeof buffer)
        return false;
    target->assign(buffer, size_t(length));
    return true;
}

// openRunnable calls this without following links. The recursion for an interpreter follows them,
// since paths like /bin/sh often lead through links.
std::string checkProgram(const std::string& path, uid_t trusted, bool followLinks, int depth,
                         Runnable* runnable) {
    Walked walked;
    WalkRules rules;
    rules.trusted = trusted;
    rules.followLinks = followLinks;
    if (std::string reason = walkTo(path, rules, &walked); !reason.empty())
        return reason;
    if (!S_ISREG(walked.status.st_mode))
        return walked.path + " is not a regular file";
    // One execute bit of any class is enough, which is also what the kernel asks of root.
    if (!(walked.status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return walked.path + " is not executable";
    // The same file opened again for reading, through the descriptor rather than the path.
    const std::string self = "/proc/self/fd/" + std::to_string(walked.entry.get());
    // The walk's descriptor was opened with O_PATH and cannot be read from, hence this second one.
    Descriptor file(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return errnoText(walked.path);

    char head[ScriptHeadBytes];
    const ssize_t got = ::pread(file.get(), head, sizeof head, 0);
    if (got < 0)
        return errnoText(walked.path);
    bool script = false;
    if (got >= 2 && head[0] == '#' && head[1] == '!') {
        if (depth >= MaxInterpreters)
            return walked.path + " is one interpreter too many";
        const std::string_view line(head + 2, size_t(got) - 2);
        const size_t start = line.find_first_not_of(" \t");
        // For "#! /bin/sh -e" the view starts after "#!", so start is 1, end is 8 and the
        // interpreter is "/bin/sh".
        const size_t end = start == std::string_view::npos ? start : line.find_first_of(" \t\n", start);
        if (start == std::string_view::npos || line[start] == '\n')
            return walked.path + " names no interpreter";
        // With no delimiter in a full buffer the name may be cut short. In a shorter file the name
        // simply runs to the end of the file and is accepted.
        if (end == std::string_view::npos && size_t(got) == sizeof head)
            return walked.path + " has a \"#!\" line that is too long";
        const std::string interpreter(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (interpreter.find('\0') != std::string::npos || interpreter.front() != '/')
            return walked.path + " names an interpreter that is not an absolute path";
        // Only the verdict on the interpreter matters; its descriptor closes when this goes out of
        // scope.
        Runnable ignored;
        if (std::string reason = checkProgram(interpreter, trusted, true, depth + 1, &ignored);
            !reason.empty())
            return reason;
        script = true;
    }
    runnable->file = std::move(file);
    runnable->script = script;
    return {};
}

} // namespace

// The guard matters: moving onto itself would close the descriptor and then keep its number.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Leaves -1 behind, so the destructor closes nothing and the caller has to close the result.
int Descriptor::release() {
    return std::exchange(fd_, -1);
}

std::string walkTo(const std::string& path, const WalkRules& rules, Walked* walked) {
    if (path.empty() || path.front() != '/')
        return "\"" + path + "\" is not an absolute path";
    std::vector<std::string> pending = namesReversed(path);
    // At the top of each turn `folders` holds one more element than `names`, because "/" has no
    // name. Every branch below must change both together.
    std::vector<Descriptor> folders;
    std::vector<std::string> names; // of the folders after "/"
    struct stat status {};

    folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folders.back().get() < 0 || ::fstat(folders.back().get(), &status) != 0)
        return errnoText("/");
    if (std::string reason = checkOwnerAndMode("/", status, rules, pending.empty()); !reason.empty())
        return reason;
    if (pending.empty()) {
        walked->entry = std::move(folders.back());
        walked->status = status;
        walked->path = "/";
        return {};
    }

    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        // Steps back to the folder already opened and checked instead of opening "..". At "/" it
        // stays there, as the kernel does. As the last name it can only yield a folder and is
        // refused.
        if (name == "..") {
            if (folders.size() > 1) {
                folders.pop_back();
                names.pop_back();
            }
            if (pending.empty())
                return joined(names) + " is a folder, not a file";
            continue;
        }
        const bool last = pending.empty();
        names.push_back(name);
        const std::string shown = joined(names);
        // Opened on the folder that passed, without following a link: the step checked is the step
        // taken.
        Descriptor step(::openat(folders.back().get(), name.c_str(),
                                 O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY)));
        // O_DIRECTORY makes the open of a link fail with ENOTDIR. Opening again without it lets
        // the code below see the link, or report a plain file as not a folder.
        if (step.get() < 0 && errno == ENOTDIR)
            step = Descriptor(::openat(folders.back().get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (step.get() < 0 || ::fstat(step.get(), &status) != 0)
            return errnoText(shown);

        if (S_ISLNK(status.st_mode)) {
            if (!rules.followLinks)
                return shown + " is a symbolic link";
            std::string target;
            // Counts links over the whole walk, so a link that leads to itself ends at the 41st
            // step.
            if (++links > MaxLinks || !readLink(step.get(), &target) || target.empty())
                return shown + " is a symbolic link that cannot be followed";
            // The link's own name goes, so a relative target continues from the folder holding the
            // link. An absolute one keeps only "/".
            names.pop_back();
            if (target.front() == '/') {
                folders.resize(1);
                names.clear();
            }
            // Reversed like `pending`, so the target's first name is walked next. With /bin linked
            // to usr/bin, "/bin/sh" leaves {"sh", "bin", "usr"}, and each of these is checked in
            // turn.
            const std::vector<std::string> more = namesReversed(target);
            pending.insert(pending.end(), more.begin(), more.end());
            if (pending.empty())
                return shown + " is a symbolic link to a folder";
            continue;
        }
        if (!last && !S_ISDIR(status.st_mode))
            return shown + " is not a folder";
        if (std::string reason = checkOwnerAndMode(shown, status, rules, last); !reason.empty())
            return reason;
        // The last entry may be of any kind except a link; the callers test for the kind they
        // need.
        if (last) {
            walked->entry = std::move(step);
            walked->status = status;
            walked->path = shown;
            return {};
        }
        folders.push_back(std::move(step));
    }
    return joined(names) + " is a folder, not a file";
}

std::string openRunnable(const std::string& path, uid_t trusted, Runnable* runnable) {
    return checkProgram(path, trusted, false, 0, runnable);
}

} // namespace lindrel::roothelper
