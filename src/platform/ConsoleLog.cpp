#include "ConsoleLog.h"

#include <QDateTime>

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace lindrel::platform {

namespace {

// Recursive, so that an observer that logs does not deadlock; held while the line is written and
// observed, so that lines never interleave and observers see them in the order they were written.
std::recursive_mutex& consoleMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::function<void(const QString&)>& observerSlot() {
    static std::function<void(const QString&)> observer;
    return observer;
}

void writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace

void consoleLog(const QString& message) {
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    line += QStringLiteral(" Lindrel[%1] ").arg(getpid()); // the program's name, in the sandbox too
    line += message;
    if (!message.endsWith(u'\n'))
        line += u'\n';
    const QByteArray bytes = line.toUtf8();

    std::lock_guard lock(consoleMutex());
    writeAll(STDERR_FILENO, bytes);
    if (const auto& observer = observerSlot())
        observer(message);
}

void setConsoleObserver(std::function<void(const QString&)> observer) {
    std::lock_guard lock(consoleMutex());
    observerSlot() = std::move(observer);
}

} // namespace lindrel::platform
