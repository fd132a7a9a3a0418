// The description shown when an archive has been opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive.h"

namespace qkyt {

void ShowArchiveInfo(std::string_view title, const ArchiveHandle& handle);
// "%d.%02d/%d.%02d" of the two version words.
std::string VersionText(std::uint16_t first, std::uint16_t second);
std::string HostOsName();
std::string HostOsVersion();

}  // namespace qkyt
