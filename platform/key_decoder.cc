#include "platform/key_decoder.h"

#include <string>

namespace qkyt::platform {
namespace {

constexpr int kEsc = 27;
constexpr std::size_t kMaxSequence = 16;

// The first number of a parameter text such as "1;5" or "15".
int FirstNumber(const std::string& params) {
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    any = true;
    if (n > 1000) return -1;
  }
  return any ? n : -1;
}

DecodedKey Extended(int scan) {
  if (scan == 0) return {};
  return {{0, scan}, std::nullopt};
}

}  // namespace

int ScanCodeOfFinal(char final) {
  switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    default: return 0;
  }
}

int ScanCodeOfTilde(int n) {
  switch (n) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Ins
    case 3: return 83;          // Del
    case 4: case 8: return 79;  // End
    case 5: return 73;          // PgUp
    case 6: return 81;          // PgDn
    case 11: case 12: case 13: case 14: case 15: return 59 + (n - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + (n - 17);  // F6-F10
    case 23: return 133;  // F11
    case 24: return 134;  // F12
    default: return 0;
  }
}

DecodedKey DecodeTerminalKey(int first, const ByteReader& next) {
  if (first == '\n' || first == '\r') return {{13}, std::nullopt};
  if (first == 127) return {{8}, std::nullopt};
  if (first != kEsc) return {{first}, std::nullopt};

  const int introducer = next(kEscapeFollowerMs);
  if (introducer < 0) return {{kEsc}, std::nullopt};
  if (introducer != '[' && introducer != 'O') return {{kEsc}, introducer};

  std::string params;
  int b = next(kEscapeFollowerMs);
  if (b < 0) return {};
  if (introducer == '[' && b == '[') {
    // The Linux console's F1-F5: ESC [ [ A-E.
    const int f = next(kEscapeFollowerMs);
    if (f >= 'A' && f <= 'E') return Extended(59 + (f - 'A'));
    return {};
  }
  // Parameter and intermediate bytes, then a final byte 0x40-0x7E.
  while (b >= 0x20 && b <= 0x3F) {
    params.push_back(static_cast<char>(b));
    if (params.size() > kMaxSequence) return {};
    b = next(kEscapeFollowerMs);
  }
  if (b < 0x40 || b > 0x7E) return {};
  if (b == '~') return Extended(ScanCodeOfTilde(FirstNumber(params)));
  return Extended(ScanCodeOfFinal(static_cast<char>(b)));
}

}  // namespace qkyt::platform
