// The program entry and the run loop over the subfiles.
#pragma once

#include <cstdint>
#include <string>

namespace qkyt {

// The banner: four lines of 69 code page 437 characters.
std::string BannerText();

std::uint16_t RunArchive(int argc, char** argv);

}  // namespace qkyt
