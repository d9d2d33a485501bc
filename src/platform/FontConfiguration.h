#pragma once

#include <thread>

namespace lindrel::platform {

// Reads the system's font configuration (fontconfig: its files and its font list) on a thread of
// its own while the windows are being built, so that the first text laid out does not wait for it.
// fontconfig keeps one configuration for the process, which Qt's font database then uses.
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

} // namespace lindrel::platform
