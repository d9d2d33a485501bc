#pragma once

// The relay: our process that stands between the installer tool and the program that reads its
// output. It starts the tool in a session of its own, in a clean process, with pipes of the relay's
// as its standard output and standard error, and forwards what arrives: the output to the reader,
// the errors to the relay's own standard error. When a reader goes away or stops reading, the relay
// keeps reading and drops the bytes, so the tool never meets a broken pipe and finishes its work.
// The run ends when the tool ends, not when its output does: a daemon that a package script started
// may hold the output open for ever. The relay then ends as the tool ended, so its own parent sees
// the tool's status. Plain C++ without Qt: the root helper runs it as root.

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace lindrel::relay {

// What lindrel-relay says on its output before the tool's output begins.
inline constexpr std::string_view StartedLine = "lindrel-relay: started\n";
inline constexpr std::string_view CannotStartPrefix = "lindrel-relay: cannot start: ";

// Puts the process into a known state whatever its starter left: SIGCHLD at its default (an
// ignored one would take the tool's status away) and /dev/null on any of descriptors 0 to 2 that is
// closed (so that no pipe of ours lands there). False when /dev/null cannot be opened.
bool ownStart();

struct Tool {
    pid_t pid = -1;
    int pidFd = -1;  // readable once the tool has ended (-1 where the system has none)
    int output = -1; // the read end of the tool's standard output
    int errors = -1; // the read end of the tool's standard error
};

// How to find the program to run.
struct Program {
    // A descriptor of the file to run (it is started from this descriptor, so the file started is
    // the file the caller checked), or -1 to run argv[0] by its path.
    int descriptor = -1;
    // A "#!" script reads itself through the descriptor: it stays open in the tool.
    bool script = false;
};

// Starts its own session (where it is not a session leader already), ignores SIGPIPE, and starts
// the program with exactly argv and envp in a clean process: standard input ours, standard output
// and error new pipes, no other descriptor of ours, umask 022, the resource limits of PID 1 with no
// core file, nice value 0, the normal scheduling policy and I/O priority, and all 64 signals at
// their defaults and unblocked. On failure pid is -1 and `error` holds the errno of the failed exec
// or set-up. Only for a single-threaded process: the child is set up between fork and exec.
Tool startTool(const std::vector<std::string>& argv, char* const envp[], Program program, int* error);

struct Timings {
    // Once the tool has ended: output is still taken until this long passes without any, ...
    std::chrono::milliseconds quiet{1000};
    // ... and at most this long in all. Whatever still holds the pipes then is left alone.
    std::chrono::milliseconds drainLimit{5000};
    // How long a write to our standard error may wait before the tool's errors are dropped.
    std::chrono::milliseconds errorWriteLimit{1000};
};

// Forwards the tool's output to `reader` and its errors to `errorsTo` until the tool has ended and
// both have settled (see Timings), and returns the tool's wait status. Each write waits for room
// first (poll) and is at most PIPE_BUF bytes; after the tool's end no wait outlasts the limits.
// Once a write to either fails (or, for the errors, times out), the rest of that stream is read
// and dropped. Closes the tool's descriptors.
int forward(Tool& tool, int reader, int errorsTo, Timings timings = {});

// Ends this process as the tool ended: the same exit status, or the same signal (without a core
// dump).
[[noreturn]] void exitAsTool(int waitStatus);

// Writes all the bytes, again after an interruption; false on an error (errno set).
bool writeAll(int fd, std::string_view bytes);

// The lindrel-relay program: argv is {relay, tool, arguments...}; the output is ours.
int relayMain(int argc, char** argv);

} // namespace lindrel::relay
