/*
 * Takes one request from an unprivileged caller and, if it matches what the helper worked out for
 * itself, runs the installer as root through the relay. rootHelperMain drives it all: it derives
 * the package from the helper's own location, announces itself, reads the request from the
 * descriptor it writes to, checks it, walks to the package and the tool, and starts the tool. The
 * checks answer with a string, where empty means accepted and other text is the reason sent back
 * on the refusal line. The order matters: nothing is started until the form of the request and
 * then the files themselves have passed.
 */
#include "RootHelper.h"

#include "Relay.h"
#include "TrustedWalk.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindrel::roothelper {

namespace {

// Begins with a slash, so it can be appended directly to a root, which checkPathForm allows no
// trailing slash.
constexpr const char* ToolPath = "/usr/sbin/installer";
constexpr std::string_view PackageName = "Setup.pkg";

// Strict UTF-8 with no control character (C0, DEL or C1): what may be shown on a line and written
// into a log.
bool printableUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7f)
                return false;
            ++at;
            continue;
        }
        size_t length;
        char32_t code;
        // The high bits of the first byte give the length, and the mask keeps its payload bits. A
        // continuation byte in first place, such as 0x80, matches no pattern and is refused.
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // Must precede the loop, which reads up to text[at + length - 1].
        if (at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            code = (code << 6) | (next & 0x3f);
        }
        // Indexed by length, so the first two entries are only padding. Overlong forms fail here:
        // C0 AF decodes to 0x2F, a slash, which is below the 0x80 that two bytes must reach.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
            (code >= 0x80 && code <= 0x9f))
            return false;
        at += length;
    }
    return true;
}

// A refusal goes out as one line: nothing in it may end the line early or make it too long.
std::string oneLine(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = '?';
    }
    // Leaves room for the prefix and the newline that refuse adds: 4096 - 30 - 1 = 4065 bytes.
    const size_t room = MaxLineBytes - RefusedPrefix.size() - 1;
    if (text.size() > room)
        text.resize(room);
    return text;
}

std::string ownProgram(std::string* reason) {
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, and a completely filled buffer may hold a cut path, so
    // that counts as failure too.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length < 0 || size_t(length) >= sizeof buffer) {
        *reason = std::string("cannot find the helper's own program: ") + std::strerror(errno);
        return {};
    }
    std::string path(buffer, size_t(length));
    // Linux appends this suffix once the running file has been unlinked. The path then no longer
    // leads to this program, so no package may be derived from it.
    if (path.ends_with(" (deleted)")) {
        *reason = "the helper's own program was removed";
        return {};
    }
    return path;
}

} // namespace

// {"a", "b"} becomes a, 0, b, 0, 0. An argument must not be empty, because decodeRequest would
// take it for the end.
std::string encodeRequest(const std::vector<std::string>& argv) {
    std::string request;
    for (const std::string& argument : argv) {
        request += argument;
        request += '\0';
    }
    request += '\0';
    return request;
}

// Keeps no state between calls: the caller passes the whole buffer again after each read. For a,
// 0, b, 0, 0 it finds zeros at 1 and 3, then one at 4 where the next argument would start, and
// returns two arguments. A lone zero byte gives an empty vector, which checkRequest refuses by its
// size.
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

std::string toolPathForRoot(const std::string& root) {
    return root == "/" ? std::string(ToolPath) : root + ToolPath;
}

std::string checkPathForm(std::string_view what, const std::string& path) {
    const std::string subject(what);
    // Length and printability come first because the later messages quote the path.
    if (path.size() > MaxPathBytes)
        return subject + " is longer than " + std::to_string(MaxPathBytes) + " bytes";
    if (!printableUtf8(path))
        return subject + " is not printable UTF-8";
    if (path.empty() || path.front() != '/')
        return subject + " \"" + path + "\" is not an absolute path";
    // Has to come before the next test, which would refuse "/" for its trailing slash.
    if (path == "/")
        return {};
    // The dots are matched together with their slashes, so names such as "/.config" or "/a..b"
    // still pass.
    if (path.back() == '/' || path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos || path.ends_with("/.") || path.ends_with("/.."))
        return subject + " \"" + path + "\" is not a plain path";
    return {};
}

// For "/opt/A.app/Contents/MacOS/h", `end` moves from 27 to 25, 19 and 10, and the last slash is
// at 4, which gives "/opt/Setup.pkg".
std::string packageBesideBundle(const std::string& executable) {
    // BUNDLE/Contents/MacOS/NAME: the bundle is three names up, the package beside it.
    size_t end = executable.size();
    // The empty entry accepts any name for the executable itself; the two folders above it must
    // match exactly.
    for (const std::string_view expected :
         {std::string_view(), std::string_view("MacOS"), std::string_view("Contents")}) {
        if (end == 0)
            return {};
        const size_t slash = executable.rfind('/', end - 1);
        if (slash == std::string::npos || slash + 1 == end)
            return {};
        if (!expected.empty() && std::string_view(executable).substr(slash + 1, end - slash - 1) != expected)
            return {};
        end = slash;
    }
    if (end == 0)
        return {};
    const size_t slash = executable.rfind('/', end - 1);
    if (slash == std::string::npos || slash + 1 == end)
        return {};
    // A bundle directly under "/" has its slash at 0, so the prefix is empty and the result is
    // "/Setup.pkg".
    return executable.substr(0, slash) + "/" + std::string(PackageName);
}

std::string checkRequest(const std::vector<std::string>& argv, const std::string& root,
                         const std::string& package) {
    const std::string tool = toolPathForRoot(root);
    if (argv.size() != 6)
        return "expected the installer and five arguments, got " + std::to_string(argv.size()) + " items";
    if (argv[0] != tool)
        return "the program must be " + tool;
    if (argv[1] != "-pkg" || argv[3] != "-target" || argv[5] != "-verboseR")
        return "the arguments must read -pkg PACKAGE -target " + root + " -verboseR";
    if (argv[4] != root)
        return "the target must be " + root;
    // The path comes from the caller and is quoted in the mismatch message below, so its form is
    // checked before the comparison.
    if (std::string reason = checkPathForm("the package path", argv[2]); !reason.empty())
        return reason;
    if (argv[2] != package)
        return "the package must be " + package + " (beside the helper's bundle), not " + argv[2];
    return {};
}

std::optional<uid_t> callingUser(const char* pkexecUid) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, hence
    // the demand for a digit first.
    if (!pkexecUid || *pkexecUid < '0' || *pkexecUid > '9')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(pkexecUid, &end, 10);
    // uid_t(-1) is reserved as "no user". The comparison is made before narrowing: with a 32-bit
    // uid_t, 4294967296 would otherwise become 0, which is root.
    if (errno != 0 || *end != '\0' || value >= static_cast<unsigned long long>(uid_t(-1)))
        return std::nullopt;
    return uid_t(value);
}

// Returns RefusedExitStatus for a refusal and 0 when the caller leaves before a whole request has
// arrived. Once the tool runs it does not return, but ends through exitAsTool.
int rootHelperMain(int argc, char** argv) {
    // Whatever state the caller left: SIGCHLD at its default, descriptors 0 to 2 open.
    if (!relay::ownStart())
        return RefusedExitStatus;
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
        relay::writeAll(STDOUT_FILENO, std::string(RefusedPrefix) + oneLine(reason) + "\n");
        return RefusedExitStatus;
    };
    if (std::string reason = checkPathForm("the root", root); !reason.empty())
        return refuse(reason);

    // The package comes from where this program lies, which is what the administrator approved,
    // never from the caller.
    std::string reason;
    const std::string self = ownProgram(&reason);
    if (self.empty())
        return refuse(reason);
    const std::string package = packageBesideBundle(self);
    if (package.empty())
        return refuse("the helper " + self + " does not lie in an application bundle");
    if (reason = checkPathForm("the package path beside the helper's bundle", package); !reason.empty())
        return refuse(reason);
    ::close_range(STDERR_FILENO + 1, ~0U, 0);

    // Sent only after the root and the helper's location have passed, so a caller may get a
    // refusal in place of this line.
    if (!relay::writeAll(STDOUT_FILENO, ReadyLine))
        return 0;

    std::string request;
    std::optional<std::vector<std::string>> arguments;
    while (!(arguments = decodeRequest(request))) {
        char buffer[4096];
        const ssize_t got = ::read(STDOUT_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0; // the caller gave the rights up without a request
        request.append(buffer, size_t(got));
        // Checked after appending, so the buffer can reach 65536 + 4096 bytes at most, and a
        // complete request above the limit is still refused.
        if (request.size() > MaxRequestBytes)
            return refuse("the request is too long");
    }
    if (reason = checkRequest(*arguments, root, package); !reason.empty())
        return refuse(reason);

    // The package: every folder from "/" down belongs to root, and the package to root or to the
    // user who asked (whom pkexec names).
    const uid_t self_uid = ::geteuid();
    WalkRules packageRules;
    packageRules.trusted = self_uid;
    // Without a usable PKEXEC_UID the list gets no entry, and the package must belong to root or
    // the effective user. The folders above it must do so in either case.
    if (const std::optional<uid_t> caller = callingUser(std::getenv("PKEXEC_UID")))
        packageRules.entryOwners.push_back(*caller);
    Walked walkedPackage;
    if (reason = walkTo(package, packageRules, &walkedPackage); !reason.empty())
        return refuse(reason);
    // walkTo judges owner and mode but not the kind of the last entry, so devices, sockets and
    // pipes are turned away here.
    if (!S_ISREG(walkedPackage.status.st_mode) && !S_ISDIR(walkedPackage.status.st_mode))
        return refuse(package + " is neither a file nor a folder");

    // The tool: found the same way, held open, and started from that descriptor.
    const std::string& tool = arguments->front();
    Runnable runnable;
    if (reason = openRunnable(tool, self_uid, &runnable); !reason.empty())
        return refuse(reason);

    // The tool inherits our standard input, so this replaces whatever the caller left there. Since
    // ownStart filled descriptors 0 to 2, devNull is at least 3 and closing it leaves the new
    // standard input open.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || ::dup2(devNull, STDIN_FILENO) < 0)
        return refuse(std::string("cannot open /dev/null: ") + std::strerror(errno));
    ::close(devNull);
    // The working directory survives fork and exec, so the tool would otherwise run in the
    // caller's.
    if (::chdir("/") != 0)
        return refuse(std::string("cannot change to /: ") + std::strerror(errno));

    // The tool runs beside us, so that it completes even when the caller goes away mid-run.
    char path[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    // The whole environment of the tool: no variable of the caller reaches it.
    char* environment[] = {path, nullptr};
    int error = 0;
    relay::Tool started = relay::startTool(*arguments, environment,
                                           relay::Program{runnable.file.get(), runnable.script}, &error);
    // Assigning an empty Descriptor closes our copy; the child has its own.
    runnable.file = Descriptor();
    if (started.pid < 0)
        return refuse("cannot start " + tool + ": " + std::strerror(error));
    // From here on the socket carries the tool's output, so every refusal has to come before this
    // line.
    relay::writeAll(STDOUT_FILENO, StartedLine);
    relay::exitAsTool(relay::forward(started, STDOUT_FILENO, STDERR_FILENO));
}

} // namespace lindrel::roothelper
