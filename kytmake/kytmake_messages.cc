#include "kytmake/kytmake_messages.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "platform/shown_text.h"

namespace qkyt::tools {

std::string EscapedForMessage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // A character that shows as itself takes its bytes; anything else is
    // shown a byte at a time, each of which is escaped unless printing ASCII.
    const std::size_t n = platform::NextShownChar(text).bytes;
    const auto b = static_cast<std::uint8_t>(text[0]);
    if (n > 1 || (b >= 0x20 && b < 0x7F)) {
      out.append(text.substr(0, n));
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
    text.remove_prefix(n);
  }
  return out;
}

void SayError(std::ostream& err, std::string_view text) { err << "kytmake: " << EscapedForMessage(text) << "\n"; }

void SayWarning(std::ostream& err, std::string_view text) {
  err << "kytmake: warning: " << EscapedForMessage(text) << "\n";
}

}  // namespace qkyt::tools
