#pragma once

// Everything a child writes, read until its output ends.
#include "platform/Task.h"

#include <QByteArray>

inline QByteArray readToEnd(lindrel::platform::Task& task) {
    QByteArray all;
    char buffer[4096];
    for (qint64 got; (got = task.readOutput(buffer, sizeof buffer)) > 0;)
        all.append(buffer, got);
    return all;
}
