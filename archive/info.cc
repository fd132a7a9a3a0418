/*
 * Turns an opened archive's handle into the description shown to the user. ShowArchiveInfo formats
 * the handle's stored fields with the helpers above it and sends them to ShowInfo; the list of
 * excluded characters is derived from the translation table. ShowUnreadableArchive reports through
 * ShowWarning instead, and the host functions describe the running system.
 */
#include "archive/info.h"

#include <cstdio>
#include <string>

#include "archive/format.h"
#include "console/messages.h"
#include "platform/shown_text.h"
#include "platform/system.h"

namespace qkyt {

namespace {

constexpr int kTitleWidth = 8;
// Serves as the count of byte values, the offset of the table's half for bytes after the escape
// byte, and the lowest entry that marks the escape byte itself.
constexpr int kSecondHalf = 256;
const char* EncodingName(format::Encoding encoding) {
  switch (encoding) {
    case format::Encoding::kText: return "TEXT";
    case format::Encoding::kAscii: return "ASCII";
    case format::Encoding::kBinary: return "BINARY";
  }
  return "";
}

// The runtime's ctime text without its line end: "Mon Oct 10 17:07:31 1994".
std::string CtimeText(std::uint32_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const platform::LocalTime t = platform::ToLocalTime(seconds);
  const char* day = (t.weekday >= 0 && t.weekday < 7) ? kDays[t.weekday] : "???";
  const char* month = (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
  char buf[64];
  // "%3d" supplies the blank before the day and pads it, so day 4 gives "Mar  4" and a four-digit
  // year ends at 24 characters.
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month, t.day, t.hour,
                t.minute, t.second, t.year);
  return std::string(buf).substr(0, 24);
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // The first pass only measures. The second needs one byte more for the closing NUL, which the
  // resize then drops.
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The characters the archive's table keeps out of the symbol stream: every
// escaped definition but the escape byte's own, as its natural character.
std::string ExcludedCharacters(const ArchiveHandle& handle) {
  std::string out;
  if (!handle.bits.table) return out;
  const TranslationTable& table = *handle.bits.table;
  int escape = -1;
  for (int b = 0; b < kSecondHalf; ++b)
    if (table[static_cast<std::size_t>(b)] >= kSecondHalf) escape = b;
  if (escape < 0) return out;
  // Goes by follower byte, so the list is in follower order, not sorted by the characters shown.
  for (int c = 0; c < kSecondHalf; ++c) {
    const int symbol = table[static_cast<std::size_t>(kSecondHalf + c)];
    if (symbol < 0 || c == escape) continue;
    // Text symbols count up from the base: symbol 57 is 57 + 33 = 90, "Z".
    const int natural = handle.format == format::Encoding::kText ? symbol + format::kTextSymbolBase : symbol;
    // The blank (32) counts as unprintable and shows as \032, in decimal.
    if (natural >= 0x21 && natural <= 0x7E)
      out.push_back(static_cast<char>(natural));
    else
      out += Format("\\%03d", natural);
  }
  return out;
}

}  // namespace

std::string VersionText(std::uint16_t first, std::uint16_t second) {
  const int a = static_cast<std::int16_t>(first);
  const int b = static_cast<std::int16_t>(second);
  return Format("%d.%02d/%d.%02d", a / 100, a % 100, b / 100, b % 100);
}

std::string HostOsName() {
  return platform::GetDosVersion().major == 20 ? "OS/2 DOS" : "MS-DOS";
}

std::string HostOsVersion() {
  // Worked out once, at the first call; major 20 with minor 10 reads "2.10".
  static const std::string text = [] {
    const platform::DosVersion v = platform::GetDosVersion();
    if (v.major == 20) return Format("%d.%d", v.major / 10, v.minor);
    return Format("%d.%d", v.major, v.minor);
  }();
  return text;
}

void ShowArchiveInfo(std::string_view title, const ArchiveHandle& handle) {
  const std::string shortTitle(title.substr(0, kTitleWidth));
  // The archive's file name is the host's: shown as UTF-8.
  ShowInfo(shortTitle + ": ");
  ShowInfo(platform::ShownUtf8(handle.fileName), TextCode::kHost);
  // The temporaries behind c_str() last until this statement ends, after Format has used them.
  ShowInfo(Format("\n    Version: %s    Format: %s/%u\n    Created: %s under %s %s\n    eXCludechars: ",
                  VersionText(handle.version, handle.formatVersion).c_str(),
                  EncodingName(handle.format), static_cast<unsigned>(handle.lineLength),
                  CtimeText(handle.created).c_str(), handle.osName.c_str(),
                  handle.osVersion.c_str()));
  ShowInfo(ExcludedCharacters(handle));
  ShowInfo("\n");
}

void ShowUnreadableArchive(const UnreadableArchive& unreadable) {
  ShowWarning("KYT file '");
  ShowWarning(platform::ShownUtf8(unreadable.name), TextCode::kHost);
  ShowWarning("' cannot be opened: " + unreadable.reason + "\n");
}

}  // namespace qkyt
