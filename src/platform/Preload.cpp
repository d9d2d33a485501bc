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

void join(std::thread& thread) {
    if (thread.joinable())
        thread.join();
}

} // namespace

FontConfigurationPreload::FontConfigurationPreload() : thread_(startThread([] { FcInit(); })) {}

FontConfigurationPreload::~FontConfigurationPreload() {
    wait();
}

void FontConfigurationPreload::wait() {
    join(thread_);
}

ImagePluginPreload::ImagePluginPreload()
    : thread_(startThread([] {
          // Telling the format of a few bytes by their content asks every plugin, which loads it.
          QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
          QBuffer buffer(&bytes);
          buffer.open(QIODevice::ReadOnly);
          QImageReader::imageFormat(&buffer);
      })) {}

ImagePluginPreload::~ImagePluginPreload() {
    wait();
}

void ImagePluginPreload::wait() {
    join(thread_);
}

} // namespace lindrel::platform
