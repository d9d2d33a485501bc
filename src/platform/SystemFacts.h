#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace lindrel::platform {

// "hw.cputype": 7 on x86 and x86-64, 16777228 on 64-bit ARM; nullopt when the query fails
// (or the simulated host says so).
std::optional<int32_t> processorType();

// Free bytes of the file system that holds the start-up volume; nullopt when it cannot be read.
std::optional<uint64_t> startupVolumeFreeBytes();

// The start-up volume's name as the user sees it.
QString startupVolumeDisplayName();

// The user's home folder.
QString homeDirectory();

// The identifier of the current locale ("en_US") and its display name in that locale.
QString currentLocaleIdentifier();
QString localeDisplayName(const QString& identifier);

} // namespace lindrel::platform
