#pragma once

#include <QString>
#include <functional>

namespace lindrel::platform {

// NSLog: one line on standard error, "date time Lindrel[pid] message"; a line feed is added only
// when the message does not already end with one. Safe from any thread.
void consoleLog(const QString& message);

// Tests watch the console through this; the sink gets each message as passed in.
void setConsoleObserver(std::function<void(const QString&)> observer);

} // namespace lindrel::platform
