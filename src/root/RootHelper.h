#pragma once

// The root helper: the small program that pkexec starts as root after the user has proved to be an
// administrator. It reports that it is ready and waits on its standard output (a socket that the
// program holds) for one request: the installer's argument vector. It accepts that vector only in
// its one fixed shape, naming the installer of its root and the package beside its own bundle, and
// only when no one but root can have put either there. It then starts the installer, from the file
// it checked, through the relay (Relay.h): the tool's output flows back on the same socket, and the
// helper ends with the tool's status, which pkexec hands on as its own. Plain C++ without Qt: it
// runs as root. README.md beside this file gives the whole path for a reviewer.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lindrel::roothelper {

inline constexpr std::string_view ReadyLine = "lindrel-root-helper: ready\n";
inline constexpr std::string_view StartedLine = "lindrel-root-helper: started\n";
inline constexpr std::string_view RefusedPrefix = "lindrel-root-helper: refused: ";
inline constexpr size_t MaxLineBytes = 4096;     // of a ready, started or refused line
inline constexpr size_t MaxRequestBytes = 65536; // of a request
inline constexpr size_t MaxPathBytes = 4095;     // of the root and the package path
inline constexpr int RefusedExitStatus = 2;

// A request: each argument followed by a zero byte, the whole ended by one more zero byte.
std::string encodeRequest(const std::vector<std::string>& argv);
// The arguments once a whole request has arrived; nullopt while it is incomplete. Bytes after the
// end are ignored.
std::optional<std::vector<std::string>> decodeRequest(std::string_view bytes);

// "/usr/sbin/installer" under the root ("/" gives the machine's own).
std::string toolPathForRoot(const std::string& root);

// Empty when `path` is an absolute, plain path ("/" or "/a/b": no ".", "..", "//" or trailing "/")
// of at most MaxPathBytes bytes of UTF-8 without control characters; otherwise why not, with
// `what` ("the root", "the package path") as its subject. Only a printable path is named.
std::string checkPathForm(std::string_view what, const std::string& path);

// The package that the helper at `executable` may install: "Setup.pkg" in the folder that holds
// its application bundle (`executable` is BUNDLE/Contents/MacOS/NAME). Empty when `executable` does
// not lie in a bundle so.
std::string packageBesideBundle(const std::string& executable);

// Empty when argv is exactly {tool of the root, "-pkg", `package`, "-target", the root,
// "-verboseR"}; otherwise why not. A package path that differs is named beside `package`.
std::string checkRequest(const std::vector<std::string>& argv, const std::string& root,
                         const std::string& package);

// The calling user's id as pkexec gives it in PKEXEC_UID (nullptr: none); nullopt when absent or
// not a plain number.
std::optional<uid_t> callingUser(const char* pkexecUid);

// The helper's program: argv is {helper, root}.
int rootHelperMain(int argc, char** argv);

} // namespace lindrel::roothelper
