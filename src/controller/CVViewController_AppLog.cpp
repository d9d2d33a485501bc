// The application log: a dated file that lives from one start to the next, the in-memory copy
// that the log window shows, and the console.
#include "CVViewController.h"

#include "platform/Bundle.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Foundation.h"
#include "platform/Host.h"
#include "platform/HostPaths.h"

#include <QMutexLocker>

using namespace lindrel;

namespace {

constexpr uint64_t kLogSizeLimit = 10485760; // 10 MiB, applied once per start

QString hostPath(const char* fixedPath) {
    return platform::Host::path(QString::fromLatin1(fixedPath));
}

} // namespace

void CVViewController::initLogFile() {
    {
        QMutexLocker lock(&logMutex_);
        internalLog.clear();
    }

    const QString folder = hostPath(paths::AppLogFolder);
    if (!platform::existsAtPath(folder) && !platform::createFolder(folder))
        WriteLog(QStringLiteral("Error: Create folder failed /var/tmp/corvane"));

    // Other users' runs write here too, so everyone may write; links planted inside are left alone.
    platform::setModeRecursivelyNoFollow(folder, 0777);

    const QString file = hostPath(paths::AppLogFile);
    const uint64_t size = platform::itemSize(file).value_or(0);
    platform::consoleLog(QStringLiteral("Existing Log file size: %1").arg(size));
    if (size > kLogSizeLimit) {
        platform::removeItem(file);
        WriteLog(QStringLiteral("Deleted existing log file as it exceeded size limit!"));
    }

    const QString rule(33, QLatin1Char('/'));
    const QString version =
        platform::Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
    WriteLog(QStringLiteral("\n%1\nLindrel %2 is initialized at %3\n%1")
                 .arg(rule, version, platform::shortDateTimeNow()));
}

void CVViewController::WriteLog(const QString& message) {
    // The run thread logs too: one writer at a time keeps the three outputs in the same order.
    QMutexLocker lock(&logMutex_);
    platform::consoleLog(message + QLatin1Char('\n'));
    internalLog += message;
    internalLog += QLatin1Char('\n');
    const QString entry = platform::shortDateTimeNow() + QStringLiteral(" : ") + message + QLatin1Char('\n');
    platform::appendToFileNoFollow(hostPath(paths::AppLogFile), entry.toUtf8());
}

QString CVViewController::internalLogSnapshot() const {
    QMutexLocker lock(&logMutex_);
    return internalLog;
}
