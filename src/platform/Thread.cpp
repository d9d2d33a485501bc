/*
 * Passes the work to a new pthread in a heap-allocated Work, along with the creator's processor
 * mask. The constructor takes the creator's current processor out of the starting mask, and
 * runWork restores the full mask before calling the function.
 */
#include "Thread.h"

#include <algorithm>
#include <memory>

#include <sched.h>

namespace lindrel::platform {

namespace {

struct Work {
    std::function<void()> run;
    cpu_set_t allowed; // the creator's processors, which the thread gets back once it runs
    bool placed = false;
};

void* runWork(void* work) {
    const std::unique_ptr<Work> owned(static_cast<Work*>(work));
    // Running elsewhere by now, the thread stays where it is unless the scheduler moves it.
    if (owned->placed)
        pthread_setaffinity_np(pthread_self(), sizeof owned->allowed, &owned->allowed);
    owned->run();
    return nullptr;
}

} // namespace

int Thread::processors() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

Thread::Thread(std::function<void()> work) {
    if (!work)
        return;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    auto* owned = new Work{std::move(work), {}};
    const int here = sched_getcpu();
    // With processors {0, 2, 3} allowed and the creator on 2, the thread starts on {0, 3}. A lone
    // processor is kept, since removing it would leave an empty mask.
    if (here >= 0 && sched_getaffinity(0, sizeof owned->allowed, &owned->allowed) == 0 &&
        CPU_ISSET(here, &owned->allowed) && CPU_COUNT(&owned->allowed) > 1) {
        cpu_set_t elsewhere = owned->allowed;
        CPU_CLR(here, &elsewhere);
        owned->placed = pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
    }
    // From here a started thread owns the Work and may already have freed it.
    started_ = running_ = pthread_create(&thread_, &attributes, runWork, owned) == 0;
    if (!started_)
        delete owned;
    pthread_attr_destroy(&attributes);
}

Thread::~Thread() {
    join();
}

void Thread::join() {
    // Held through pthread_join, so a second caller waits, then finds running_ false; joining a
    // pthread twice is undefined.
    const std::lock_guard lock(joining_);
    if (running_)
        pthread_join(thread_, nullptr);
    running_ = false;
}

} // namespace lindrel::platform
