#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace lindrel::platform {

// How a child process ended.
struct ExitStatus {
    enum class Kind { Exited, Signalled, Unknown }; // Unknown: someone else collected it
    Kind kind = Kind::Exited;
    int value = 0; // the exit code, or the number of the signal that ended it

    bool succeeded() const { return kind == Kind::Exited && value == 0; }
    // "exited with status 1", "was ended by signal 9 (KILL)"
    QString describe() const;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// NSTask: a child process started from an argument vector, never through a shell. Its standard
// input is /dev/null and its standard error is ours; its standard output is chosen at launch. It
// inherits no other descriptor of ours. One object may be used from several threads.
class Task {
public:
    enum class Output {
        Inherit,    // our own standard output
        Pipe,       // a pipe whose read end is outputDescriptor()
        Socket,     // one end of a socket pair; the other, outputDescriptor(), reads and writes
        Descriptor, // the given descriptor (duplicated into the child)
    };

    struct Launch {
        QString program;       // an absolute path, run as it stands (no search)
        QStringList arguments; // the vector after the program's own name
        Output output = Output::Pipe;
        int outputDescriptor = -1; // with Output::Descriptor
        bool ownSession = false;   // in a session of its own: a terminal's Ctrl-C does not reach it
    };

    // Starts the child; nullptr and the reason ("No such file or directory") when it cannot be.
    static std::shared_ptr<Task> launch(const Launch& launch, QString* error = nullptr);

    ~Task(); // closes our end of the output; leaves the child alone

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    pid_t processIdentifier() const { return pid_; }

    // Our end of the child's output (Pipe and Socket), -1 otherwise or once closed.
    int outputDescriptor() const { return outputFd_; }

    static constexpr qint64 ReadCancelled = -2;
    // Reads what the child wrote: the number of bytes, 0 at the end of its output or once the child
    // has ended and all it wrote has been read (whatever it started may still hold the output), -1
    // on an error (errno set), ReadCancelled when cancelFd (if not -1) became readable first.
    qint64 readOutput(char* data, qint64 maxSize, int cancelFd = -1);
    void closeOutput();

    // Reaps the child once it has ended and gives its status; waits at most `limit` (forever when
    // none). nullopt while it still runs, or when cancelFd became readable first.
    std::optional<ExitStatus> waitForExit(std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                          int cancelFd = -1);
    std::optional<ExitStatus> exitStatus() const; // once reaped

    // Whether the child still runs, asked without waiting and without reaping it: from its process
    // descriptor where the system has one, else from whether its number is still taken (an ended
    // child that is not reaped yet then counts as running).
    bool isRunning() const;

    // Sends SIGTERM while the child has not been reaped; a reaped child's number may already be
    // someone else's, so it is never signalled. False when no signal was sent.
    bool terminate();
    bool sendSignal(int signal); // the same for any signal

private:
    Task(pid_t pid, int outputFd);
    std::optional<ExitStatus> reapLocked(bool block);

    const pid_t pid_;
    int outputFd_;
    int pidFd_ = -1; // readable once the child has ended (-1 where the system has none)
    mutable std::mutex mutex_;
    std::optional<ExitStatus> status_; // set once reaped, under mutex_
};

} // namespace lindrel::platform
