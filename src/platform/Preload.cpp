#include "Preload.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>

#include <fontconfig/fontconfig.h>

namespace lindrel::platform {

Preload Preload::fontConfiguration() {
    return Preload([] { FcInit(); });
}

Preload Preload::fontDatabase(Preload* configuration) {
    return Preload([configuration] {
        configuration->wait();
        QFontDatabase::families();
        // Finding the font's engine looks up its fallbacks; the engine itself stays this thread's.
        QFontMetrics(QGuiApplication::font()).height();
    });
}

Preload Preload::imagePlugins() {
    // A third processor's work: with two, the font configuration's thread has the other one, and
    // this thread would only slow both, where the main thread loads the plugins sooner itself.
    if (Thread::processors() < 3)
        return Preload(std::function<void()>());
    return Preload([] {
        // Telling the format of a few bytes by their content asks every plugin, which loads it.
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader::imageFormat(&buffer);
    });
}

} // namespace lindrel::platform
