// Large buffers that are filled once, in one pass: the host is asked to
// back them with huge pages where it offers them (on request), so that
// touching them for the first time costs a fault per 2 MiB instead of one
// per 4 KiB. Where the host does not offer them nothing changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qkyt::tools {

// Asks for huge pages under the whole 2 MiB steps of [at, at + bytes).
void PreferHugePages(void* at, std::size_t bytes);

// Gives v room for `bytes` bytes, asks for huge pages under them, then
// makes it that long (zeros after what it held).
void ResizeLarge(std::vector<std::uint8_t>& v, std::size_t bytes);

}  // namespace qkyt::tools
