// Expansion of the open subfile and the sink of every expanded byte: the
// running CRC-32, then the output stream or the viewer page.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive.h"

namespace qkyt {

int ExpandSubfile(SubfileEntry& entry);
int PutExpandedByte(std::uint8_t byte, SubfileEntry& entry);

// The viewer page, created by SFopen mode 1 and shown/released by
// FreeSubfileEntry.
bool OpenViewerPage(const std::string& viewedName);
bool ViewerPageOpen();
void CloseViewerPage();

}  // namespace qkyt
