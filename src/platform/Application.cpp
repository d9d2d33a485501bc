#include "Application.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace lindrel::platform {

namespace {

std::atomic<bool> requested{false};
std::atomic<bool> preRoutineAdded{false};

// Queues the end of the loop on the application's thread: it runs once the loop (or one nested
// in it) processes events, so a request made before exec() holds until the loop starts. It does
// nothing when the request was cleared in the meantime.
void queueExit() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Any thread may ask: the hand-over is made visible to ThreadSanitizer too.
        performOnMainThread(app, [] {
            if (requested)
                QCoreApplication::exit(0);
        });
    }
}

// Runs inside the constructor of an application object made after the request.
void queueExitAtStartUp() {
    if (requested)
        queueExit();
}

} // namespace

void terminateApplication() {
    requested = true;
    if (QCoreApplication::instance())
        queueExit();
    else if (!preRoutineAdded.exchange(true))
        qAddPreRoutine(queueExitAtStartUp); // also runs for each later application object
}

bool terminationRequested() {
    return requested;
}

void clearTerminationRequest() {
    requested = false;
}

} // namespace lindrel::platform
