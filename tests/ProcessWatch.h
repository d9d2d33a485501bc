#pragma once

// Which processes still run, read from /proc: for tests that check that nothing of a run is left.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QThread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace processwatch {

inline QByteArray readProcFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gone: no such process, or only its exit status is left to collect.
inline bool hasEnded(pid_t pid) {
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

// Processes other than this one whose command line names the folder: a tool on a host, its relay,
// the mirror's tail.
inline QList<pid_t> processesNaming(const QString& folder) {
    QList<pid_t> found;
    const QByteArray name = QFile::encodeName(folder);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && pid != ::getpid() && !hasEnded(pid) &&
            readProcFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains(name))
            found << pid;
    }
    return found;
}

// Waits, collecting the orphans that come to this process (a child subreaper), until nothing
// naming the folder runs. The limit only guards against a hang.
inline bool noneLeftNaming(const QString& folder, int limitMs = 30000) {
    QDeadlineTimer deadline(limitMs);
    while (!processesNaming(folder).isEmpty() && !deadline.hasExpired()) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return processesNaming(folder).isEmpty();
}

} // namespace processwatch
