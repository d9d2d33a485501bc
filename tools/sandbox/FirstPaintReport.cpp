/*
 * Prints one line of timing and memory figures once a window has painted, then ends the event loop
 * with code 0. An event filter on the window waits for its first paint event and queues the
 * report; the clock and the peak memory are read in that queued call, so both include the painting
 * itself.
 */
#include "FirstPaintReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace lindrel::sandbox {

namespace {

// VmHWM of /proc/self/status in kB: the peak resident set so far; -1 when unreadable.
long long peakResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A blank line still holds its newline, so an empty result means the end of the file or a read
    // error.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:")) {
            bool ok = false;
            // For "VmHWM:   5120 kB" the part after the colon is trimmed and split, and 5120 is
            // parsed.
            const long long kb = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb : -1;
        }
    }
    return -1;
}

class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            // The children paint and the frame is flushed within the same event: report after it.
            QMetaObject::invokeMethod(this, &FirstPaintWatcher::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
        std::printf("first-paint monotonic-ns=%lld peak-rss-kb=%lld\n", ns, peakResidentKilobytes());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    bool seen_ = false;
};

} // namespace

bool reportFirstPaintIfAsked(QWidget* window) {
    if (!window || qgetenv("LINDREL_REPORT_FIRST_PAINT") != "1")
        return false;
    // The window is the watcher's parent and deletes it, so no pointer is kept.
    new FirstPaintWatcher(window);
    return true;
}

} // namespace lindrel::sandbox
