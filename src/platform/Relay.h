#pragma once

// The relay: our process that stands between the installer tool and the program that reads its
// output. It starts the tool in a session of its own with a pipe of the relay's as its output, and
// forwards what arrives to the reader. When the reader goes away the relay keeps reading and drops
// the bytes, so the tool never meets a broken pipe and finishes its work. The run ends when the tool
// ends, not when its output does: a daemon that a package script started may hold the output open
// for ever. The relay then ends as the tool ended, so its own parent sees the tool's status.
// Plain C++ without Qt: the root helper runs it as root.

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lindrel::relay {

// What lindrel-relay says on its output before the tool's output begins.
inline constexpr std::string_view StartedLine = "lindrel-relay: started\n";
inline constexpr std::string_view CannotStartPrefix = "lindrel-relay: cannot start: ";

struct Tool {
    pid_t pid = -1;
    int pidFd = -1;  // readable once the tool has ended (-1 where the system has none)
    int output = -1; // the read end of the tool's standard output
};

// Starts its own session (where it is not a session leader already), ignores SIGPIPE, and starts
// argv[0] with exactly argv and envp: standard input and error are ours, standard output a new
// pipe, every signal at its default and none blocked, and no other descriptor of ours. On failure
// pid is -1 and `error` holds the errno of the failed exec or set-up.
Tool startTool(const std::vector<std::string>& argv, char* const envp[], int* error);

struct Timings {
    // Once the tool has ended: output is still taken until this long passes without any, ...
    std::chrono::milliseconds quiet{1000};
    // ... and at most this long in all. Whatever still holds the pipe then is left alone.
    std::chrono::milliseconds drainLimit{5000};
};

// Forwards the tool's output to `reader` until the tool has ended and its output has settled (see
// Timings), and returns the tool's wait status. Once a write to the reader fails, the rest of the
// output is read and dropped. Closes tool.output and tool.pidFd.
int forward(Tool& tool, int reader, Timings timings = {});

// Ends this process as the tool ended: the same exit status, or the same signal (without a core
// dump).
[[noreturn]] void exitAsTool(int waitStatus);

// Writes all the bytes, again after an interruption; false on an error (errno set).
bool writeAll(int fd, std::string_view bytes);

// The lindrel-relay program: argv is {relay, tool, arguments...}; the output is ours.
int relayMain(int argc, char** argv);

} // namespace lindrel::relay
