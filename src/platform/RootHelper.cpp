/*
 * Runs the installer tool with the helper's rights for a caller on the other end of a socket. The
 * helper checks its root argument, announces that it is ready, collects one request and compares
 * it with the single command form it accepts. It then inspects the tool and the folders leading to
 * it, starts it through the relay, forwards its output and ends with the tool's status. The check
 * functions return an empty string for a pass and otherwise the reason, which goes back to the
 * caller as a refusal.
 */
#include "RootHelper.h"

#include "Relay.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindrel::roothelper {

namespace {

constexpr const char* ToolPath = "/usr/sbin/installer";

// Expects data from lstat, since stat would follow a link and the first test could not match.
// Ownership by root or by `trusted` passes; mode 0755 passes, while 0775 is refused for its group
// write bit.
std::string describeMode(const std::string& path, const struct stat& st, uid_t trusted, bool folder) {
    if (S_ISLNK(st.st_mode))
        return path + " is a symbolic link";
    if (folder && !S_ISDIR(st.st_mode))
        return path + " is not a folder";
    if (!folder && !S_ISREG(st.st_mode))
        return path + " is not a regular file";
    if (st.st_uid != 0 && st.st_uid != trusted)
        return path + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return path + " may be changed by other users";
    return {};
}

} // namespace

// Ends each argument with a NUL and the request with one more: {"a", "bc"} becomes a, NUL, b, c,
// NUL, NUL. Arguments must not be empty or contain a NUL, as decodeRequest would split or end the
// request there.
std::string encodeRequest(const std::vector<std::string>& argv) {
    std::string request;
    for (const std::string& argument : argv) {
        request += argument;
        request += '\0';
    }
    request += '\0';
    return request;
}

// nullopt means that the closing empty argument has not arrived yet, so the caller should read
// more and try again. Bytes after the end mark are ignored.
std::optional<std::vector<std::string>> decodeRequest(std::string_view bytes) {
    std::vector<std::string> argv;
    size_t at = 0;
    for (;;) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        if (end == at)
            return argv; // the empty argument that ends the request
        argv.emplace_back(bytes.substr(at, end - at));
        at = end + 1;
    }
}

// ToolPath starts with a slash, so /mnt gives /mnt/usr/sbin/installer; "/" is handled apart to
// avoid a double slash.
std::string toolPathForRoot(const std::string& root) {
    return root == "/" ? std::string(ToolPath) : root + ToolPath;
}

std::string checkRoot(const std::string& root) {
    if (root == "/")
        return {};
    if (root.empty() || root.front() != '/')
        return "the root \"" + root + "\" is not an absolute path";
    // checkToolFile compares and walks the path as text, so a root such as /mnt/../srv, whose text
    // differs from the folder it leads to, is refused here.
    if (root.back() == '/' || root.find("//") != std::string::npos || root.find("/./") != std::string::npos ||
        root.find("/../") != std::string::npos || root.ends_with("/.") || root.ends_with("/.."))
        return "the root \"" + root + "\" is not a plain path";
    return {};
}

std::string checkRequest(const std::vector<std::string>& argv, const std::string& root) {
    const std::string tool = toolPathForRoot(root);
    // The count comes first because the tests below index up to argv[5].
    if (argv.size() != 6)
        return "expected the installer and five arguments, got " + std::to_string(argv.size()) + " items";
    if (argv[0] != tool)
        return "the program must be " + tool;
    if (argv[1] != "-pkg" || argv[3] != "-target" || argv[5] != "-verboseR")
        return "the arguments must read -pkg PACKAGE -target " + root + " -verboseR";
    if (argv[2].empty() || argv[2].front() != '/')
        return "the package must be an absolute path";
    if (argv[4] != root)
        return "the target must be " + root;
    return {};
}

std::string checkToolFile(const std::string& root, const std::string& tool, uid_t trusted) {
    if (std::string reason = checkRoot(root); !reason.empty())
        return reason;
    const std::string prefix = root == "/" ? std::string() : root;
    // The character after the prefix must be a slash; otherwise root /mnt would also accept a tool
    // under /mnt2.
    if (tool.compare(0, prefix.size(), prefix) != 0 || tool.size() <= prefix.size() ||
        tool[prefix.size()] != '/')
        return tool + " does not lie under " + root;

    // Every folder from the root down to the tool's own, then the tool.
    std::string path = prefix.empty() ? "/" : prefix;
    // `at` is the end of the current path within `tool`. For root /mnt the loop visits /mnt,
    // /mnt/usr, /mnt/usr/sbin and then the tool; with root "/" the prefix is empty and the walk
    // starts at "/" itself.
    size_t at = prefix.size();
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return path + ": " + std::strerror(errno);
        const bool isTool = at == std::string::npos;
        if (std::string reason = describeMode(path, st, trusted, !isTool); !reason.empty())
            return reason;
        if (isTool) {
            if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
                return path + " is not executable";
            return {};
        }
        // When no slash is left, find gives npos and substr returns the full path, which the next
        // round treats as the tool.
        at = tool.find('/', at + 1);
        path = tool.substr(0, at);
    }
}

int rootHelperMain(int argc, char** argv) {
    // Standard output is the caller's socket: requests arrive on it, answers and the tool's output
    // leave on it. A caller that goes away before the tool starts ends the helper quietly.
    std::signal(SIGPIPE, SIG_DFL);
    if (argc != 2) {
        const char usage[] = "usage: lindrel-root-helper ROOT\n";
        relay::writeAll(STDERR_FILENO, usage);
        return RefusedExitStatus;
    }
    const std::string root = argv[1];
    auto refuse = [](const std::string& reason) {
        relay::writeAll(STDOUT_FILENO, std::string(RefusedPrefix) + reason + "\n");
        return RefusedExitStatus;
    };
    if (std::string reason = checkRoot(root); !reason.empty())
        return refuse(reason);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);

    if (!relay::writeAll(STDOUT_FILENO, ReadyLine))
        return 0;

    std::string request;
    std::optional<std::vector<std::string>> arguments;
    // A request may arrive in pieces, so all bytes so far are decoded again after each read. The
    // empty string decodes to nullopt, which forces the first read.
    while (!(arguments = decodeRequest(request))) {
        char buffer[4096];
        const ssize_t got = ::read(STDOUT_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0; // the caller gave the rights up without a request
        request.append(buffer, size_t(got));
        // Tested before the next decoding, so an overlong request is refused even if it is
        // complete.
        if (request.size() > MaxRequestBytes)
            return refuse("the request is too long");
    }

    if (std::string reason = checkRequest(*arguments, root); !reason.empty())
        return refuse(reason);
    const std::string& tool = arguments->front();
    // As root, only root's files pass; under another effective user, that user's own files pass
    // too.
    if (std::string reason = checkToolFile(root, tool, ::geteuid()); !reason.empty())
        return refuse(reason);

    // The tool inherits standard input, so it gets an immediate end of file instead of the
    // helper's own input. dup2 clears close-on-exec on the copy.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0)
        return refuse(std::string("cannot open /dev/null: ") + std::strerror(errno));
    ::close(devNull);

    // The tool runs beside us, so that it completes even when the caller goes away mid-run.
    char path[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* environment[] = {path, nullptr};
    int error = 0;
    // startTool sets SIGPIPE to ignored, so from here on a vanished caller no longer ends the
    // helper.
    relay::Tool started = relay::startTool(*arguments, environment, &error);
    if (started.pid < 0)
        return refuse("cannot start " + tool + ": " + std::strerror(error));
    relay::writeAll(STDOUT_FILENO, StartedLine);
    // exitAsTool does not return: the process ends here with the tool's exit status or signal.
    relay::exitAsTool(relay::forward(started, STDOUT_FILENO));
}

} // namespace lindrel::roothelper
