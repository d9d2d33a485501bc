#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace lindrel::platform {

// performSelectorOnMainThread:withObject:waitUntilDone:NO — a queued call on the context's thread (the
// main thread for the controller); the calls one thread makes run in the order made. Qt's event
// queue synchronises inside Qt, where ThreadSanitizer cannot see it, so the hand-over is told to it:
// everything the calling thread did before the call happens before the call runs.
template <typename Functor> void performOnMainThread(QObject* context, Functor&& functor) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(context);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__); // Qt's own copy of the call, handed over by Qt
#endif
    QMetaObject::invokeMethod(
        context,
        [context, call = std::forward<Functor>(functor)]() mutable {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(context);
#else
            Q_UNUSED(context);
#endif
            call();
        },
        Qt::QueuedConnection);
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
}

} // namespace lindrel::platform
