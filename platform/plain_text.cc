#include "platform/plain_text.h"

#include "platform/cp437.h"
#include "platform/shown_text.h"

namespace qkyt::platform {

void PlainTextEncoder::Put(std::uint8_t ch, std::string& out) {
  if (crPending_) {
    crPending_ = false;
    if (ch == '\n') {
      out.push_back('\n');
      return;
    }
    out.push_back('\r');
  }
  switch (ch) {
    case '\r':
      crPending_ = true;
      break;
    case '\n':
    case '\b':
      out.push_back(static_cast<char>(ch));
      break;
    default:
      AppendCp437Glyph(out, ch);
      break;
  }
}

void PlainTextEncoder::PutCodePoint(char32_t cp, std::string& out) {
  if (crPending_) {
    crPending_ = false;
    out.push_back('\r');
  }
  AppendUtf8(out, ShowsAsItself(cp) ? cp : kReplacementCharacter);
}

void PlainTextEncoder::Finish(std::string& out) {
  if (crPending_) out.push_back('\r');
  crPending_ = false;
}

}  // namespace qkyt::platform
