#pragma once

#include <functional>
#include <mutex>

#include <pthread.h>

namespace lindrel::platform {

// A thread for work beside the main thread's. The kernel often places a new thread on the
// processor of the thread that starts it, where it takes over at once and leaves its creator
// waiting for milliseconds while other processors idle; so it starts on another of the process's
// processors (when there is one) and is free to go anywhere once it runs. The object waits for the
// thread when it goes.
class Thread {
public:
    // Starts `work`; without a thread to be had, or without work, started() is false and nothing
    // runs.
    explicit Thread(std::function<void()> work);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // How many processors the calling thread may run on (at least one).
    static int processors();

    bool started() const { return started_; }
    // Waits until the work has ended; at once when it has, or when none was started. Any thread
    // but this one may wait, several at a time.
    void join();

private:
    std::mutex joining_;
    pthread_t thread_{};
    bool started_ = false;
    bool running_ = false; // started and not joined yet
};

} // namespace lindrel::platform
