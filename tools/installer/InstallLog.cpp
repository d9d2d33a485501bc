/*
 * Builds the text of install log lines, each opened by a timestamp with its UTC offset.
 */
#include "InstallLog.h"

#include <cstdlib>

namespace lindrel::installer {

QString installLogTime(const QDateTime& when) {
    const int offset = when.offsetFromUtc();
    // The sign is handled apart from the size: an offset of -12600 seconds gives 210 minutes and
    // the zone "-0330".
    const int minutes = std::abs(offset) / 60;
    QString zone = QStringLiteral("%1%2").arg(offset < 0 ? '-' : '+').arg(minutes / 60, 2, 10, QChar('0'));
    if (minutes % 60 != 0)
        zone += QStringLiteral("%1").arg(minutes % 60, 2, 10, QChar('0'));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + zone;
}

QString installLogLine(const QDateTime& when, const QString& process, const QString& message) {
    // One arg() call fills all four places, so a "%1" inside the message stays as it is.
    return QStringLiteral("%1 %2 %3: %4")
        .arg(installLogTime(when), QLatin1String(HostName), process, message);
}

} // namespace lindrel::installer
