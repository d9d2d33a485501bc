#include "ConsoleLog.h"

#include "Files.h"

#include <QDateTime>

#include <mutex>
#include <unistd.h>

namespace lindrel::platform {

namespace {

// Recursive, so that an observer that logs does not deadlock; held while the line is made, written
// and observed, so that lines never interleave and observers see them in the order written.
std::recursive_mutex& consoleMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::function<void(const QString&)>& observerSlot() {
    static std::function<void(const QString&)> observer;
    return observer;
}

} // namespace

void consoleLog(const QString& message) {
    // Locked from the time stamp on, so that the lines' times follow their order.
    std::lock_guard lock(consoleMutex());
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += QStringLiteral(" Lindrel[%1] ").arg(getpid()); // the program's name, in the sandbox too
    line += message;
    if (!message.endsWith(u'\n'))
        line += u'\n';
    writeAll(STDERR_FILENO, line.toUtf8());
    if (const auto& observer = observerSlot())
        observer(message);
}

void setConsoleObserver(std::function<void(const QString&)> observer) {
    std::lock_guard lock(consoleMutex());
    observerSlot() = std::move(observer);
}

} // namespace lindrel::platform
