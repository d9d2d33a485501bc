#include "FontConfiguration.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace lindrel::platform {

FontConfigurationPreload::FontConfigurationPreload() {
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt reads the configuration when it first needs it.
    }
}

FontConfigurationPreload::~FontConfigurationPreload() {
    wait();
}

void FontConfigurationPreload::wait() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace lindrel::platform
