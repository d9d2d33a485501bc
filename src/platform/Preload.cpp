#include "Preload.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace lindrel::platform {

namespace {

// Starts the work on a thread; without a thread to be had, Qt does it itself when it needs it.
template <typename Work> std::thread startThread(Work work) {
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error&) {
        return std::thread();
    }
}

} // namespace

Preload Preload::fontConfiguration() {
    return Preload(startThread([] { FcInit(); }));
}

Preload Preload::imagePlugins() {
    return Preload(startThread([] {
        // Telling the format of a few bytes by their content asks every plugin, which loads it.
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader::imageFormat(&buffer);
    }));
}

Preload::~Preload() {
    wait();
}

void Preload::wait() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace lindrel::platform
