#pragma once

#include <thread>

namespace lindrel::platform {

// Work of Qt's that start-up needs and that a thread of its own can do while the windows are being
// built, so that the main thread finds it done.

// The system's font configuration (fontconfig: its files and its font list), which Qt's font
// database reads when the first text is laid out. fontconfig keeps one configuration for the
// process. Start it before the application object: it needs nothing of Qt's.
class FontConfigurationPreload {
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload(); // waits for the thread
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

    // Returns once the configuration is read. Call it before any font is used: meeting a read in
    // progress, fontconfig does not wait for it but reads the configuration a second time.
    void wait();

private:
    std::thread thread_;
};

// Qt's image format plugins, which the first picture read by content (the menu bar's own icons)
// loads, every one of them with the libraries it needs. Qt loads them under a lock and keeps them
// for the process, so a reader on the main thread waits for this one rather than load them again.
// Start it once the application object exists: the plugins are found through its library paths.
class ImagePluginPreload {
public:
    ImagePluginPreload();
    ~ImagePluginPreload(); // waits for the thread
    ImagePluginPreload(const ImagePluginPreload&) = delete;
    ImagePluginPreload& operator=(const ImagePluginPreload&) = delete;

    void wait();

private:
    std::thread thread_;
};

} // namespace lindrel::platform
