// Placeholder until this unit lands; replaced by its implementation.
#include "fileio/stream.h"
namespace qkyt {
void StreamCloser::operator()(Stream* s) const { CloseStream(s); }
StreamPtr OpenStream(std::string_view, std::string_view, std::uint16_t) { return nullptr; }
int CloseStream(Stream* s) { delete s; return 0; }
int FillStream(Stream&) { return 0; }
int FlushStream(Stream&) { return 0; }
int WriteStreamByteFolding(std::uint8_t b, Stream&) { return b; }
std::optional<std::string> ReadStreamLine(int, Stream&) { return std::nullopt; }
std::int64_t SeekStream(Stream&, std::int64_t) { return -1; }
std::int64_t TellStream(Stream&) { return -1; }
void SetStreamTime(Stream& s, std::uint32_t t) { s.closeTime = t; }
int ProbePath(std::string_view, char) { return 0; }
std::uint32_t CurrentTime(std::uint32_t*) { return 0; }
}  // namespace qkyt
