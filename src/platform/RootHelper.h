#pragma once

// The root helper: the small program that pkexec starts as root after the user has proved to be an
// administrator. It reports that it is ready and waits on its standard output (a socket that the
// program holds) for one request: the installer's argument vector. It accepts that vector only in
// its one fixed shape, then starts the installer tool through the relay (Relay.h): the tool's output
// flows back on the same socket, and the helper ends with the tool's status, which pkexec hands on
// as its own. Plain C++ without Qt: it runs as root.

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
inline constexpr int RefusedExitStatus = 2;

// A request: each argument followed by a zero byte, the whole ended by one more zero byte.
std::string encodeRequest(const std::vector<std::string>& argv);
// The arguments once a whole request has arrived; nullopt while it is incomplete. Bytes after the
// end are ignored.
std::optional<std::vector<std::string>> decodeRequest(std::string_view bytes);

// "/usr/sbin/installer" under the root ("/" gives the machine's own).
std::string toolPathForRoot(const std::string& root);

// Empty when argv is exactly {tool of the root, "-pkg", an absolute path, "-target", the root,
// "-verboseR"}; otherwise why not.
std::string checkRequest(const std::vector<std::string>& argv, const std::string& root);

// Empty when the root is an absolute, plain path ("/" or "/a/b", no ".", "..", "//" or trailing
// "/"); otherwise why not.
std::string checkRoot(const std::string& root);

// Empty when the tool is a regular executable file and it and every folder from the root down to
// it are neither links nor writable by anyone but their owner, who must be root or `trusted`;
// otherwise why not. So no one else can have put another program in its place.
std::string checkToolFile(const std::string& root, const std::string& tool, uid_t trusted);

// The helper's program: argv is {helper, root}.
int rootHelperMain(int argc, char** argv);

} // namespace lindrel::roothelper
