#pragma once

#include "Thread.h"

namespace lindrel::platform {

// Work of Qt's that start-up needs and that a thread of its own can do while the windows are being
// built, so that the main thread finds it done. The object waits for its thread when it goes.
class Preload {
public:
    // The system's font configuration (fontconfig: its files and its font list), which Qt's font
    // database reads when the first text is laid out; fontconfig keeps one for the process. It
    // needs nothing of Qt's: start it before the application object. Wait for it before any font
    // is used: meeting a read in progress, fontconfig does not wait but reads it a second time.
    static Preload fontConfiguration();

    // Qt's font database, filled from that configuration once it is read, and the fallback fonts
    // of the application's font, both kept by Qt for the process. Start it once the application
    // object exists; waiting for it, the main thread waits for the configuration too. Until it is
    // done, the main thread's first use of a font waits on Qt's font lock.
    static Preload fontDatabase(Preload* configuration);

    // Qt's image format plugins, which the first picture read by its content (the menu bar's own
    // icons) loads, every one with the libraries it needs. Qt loads them under a lock and keeps
    // them for the process, so a reader on the main thread waits for this rather than load them
    // again. Start it once the application object exists: they are found through its paths.
    // With fewer than three processors nothing is preloaded, and the main thread loads them.
    static Preload imagePlugins();

    void wait() { thread_.join(); }

private:
    template <typename Work> explicit Preload(Work work) : thread_(std::move(work)) {}

    Thread thread_;
};

} // namespace lindrel::platform
