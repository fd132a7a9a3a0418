/*
 * Turns console bytes into text with two pieces of held-back state, a count of blanks and a
 * pending CR. Put adds to that state, discards it at a line feed, or has Release write it before
 * the next character.
 */
#include "platform/plain_text.h"

#include "platform/cp437.h"
#include "platform/shown_text.h"

namespace qkyt::platform {

void PlainTextEncoder::Release(std::string& out) {
  // Held blanks stood before the CR: a blank arriving after one releases both first.
  out.append(blanks_, ' ');
  blanks_ = 0;
  if (crPending_) out.push_back('\r');
  crPending_ = false;
}

void PlainTextEncoder::Put(std::uint8_t ch, std::string& out) {
  if (ch == '\n') {
    // The line ends here: the blanks before it (and a CR) go.
    blanks_ = 0;
    crPending_ = false;
    out.push_back('\n');
    return;
  }
  if (ch == '\r' && !crPending_) {
    crPending_ = true;  // with the blanks before it
    return;
  }
  if (ch == ' ' && !crPending_) {
    ++blanks_;
    return;
  }
  // A second CR lands here too and is held anew, so "\r\r\n" gives "\r\n".
  Release(out);
  switch (ch) {
    case ' ':
      ++blanks_;
      break;
    case '\r':
      crPending_ = true;
      break;
    case '\b':
      out.push_back('\b');
      break;
    default:
      AppendCp437Glyph(out, ch);
      break;
  }
}

void PlainTextEncoder::PutCodePoint(char32_t cp, std::string& out) {
  Release(out);
  AppendUtf8(out, ShowsAsItself(cp) ? cp : kReplacementCharacter);
}

void PlainTextEncoder::Finish(std::string& out) {
  if (crPending_) {
    Release(out);
  } else {
    blanks_ = 0;
  }
}

}  // namespace qkyt::platform
