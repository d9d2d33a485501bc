#pragma once

#include <thread>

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

    // Qt's image format plugins, which the first picture read by its content (the menu bar's own
    // icons) loads, every one with the libraries it needs. Qt loads them under a lock and keeps
    // them for the process, so a reader on the main thread waits for this rather than load them
    // again. Start it once the application object exists: they are found through its paths.
    static Preload imagePlugins();

    ~Preload();
    Preload(const Preload&) = delete;
    Preload& operator=(const Preload&) = delete;

    void wait();

private:
    explicit Preload(std::thread thread) : thread_(std::move(thread)) {}

    std::thread thread_;
};

} // namespace lindrel::platform
