#pragma once

#include <QDateTime>
#include <QString>

namespace lindrel::installer {

// The name a simulated host gives itself in its install log.
inline constexpr const char* HostName = "Simulated-Mac";

// "2023-10-02 09:14:07+02": the date and time that starts each line of the system install log; the
// zone's minutes follow only when they are not whole hours ("+0530").
QString installLogTime(const QDateTime& when);

// One line of the system install log, without its line end:
// "2023-10-02 09:14:07+02 Simulated-Mac installer[911]: message".
QString installLogLine(const QDateTime& when, const QString& process, const QString& message);

} // namespace lindrel::installer
