// The directory listing texts.
#include "driver/listing.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "driver/startup.h"
#include "platform/shown_text.h"

namespace qkyt {

namespace {

// Code page 437 single-line box characters.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTeeDown = '\xC2';
constexpr char kTeeUp = '\xC1';

// Only the static assertions at the end use this width; the edges get their length from the cell
// widths passed to them.
constexpr std::size_t kHeaderWidth = 79;
// Four leading blanks, these 12 and one more blank put the size at column 17, right below the
// "Original" cell.
constexpr std::size_t kNameWidth = 12;

// Draws one run per width with a tee between runs. Widths 15, 8, 17, 28 and 5 make 73, and four
// tees and two corners bring the line to 79.
std::string Edge(char left, char tee, char right, std::initializer_list<int> widths) {
  std::string line(1, left);
  bool first = true;
  for (const int w : widths) {
    if (!first) line += tee;
    first = false;
    line.append(static_cast<std::size_t>(w), kHorizontal);
  }
  line += right;
  line += '\n';
  return line;
}

// Cell texts are not padded here, so each must already have the width of its run in the edge.
std::string Cells(std::initializer_list<const char*> cells) {
  std::string line(1, kVertical);
  for (const char* c : cells) {
    line += c;
    line += kVertical;
  }
  line += '\n';
  return line;
}

// Indexed by the method number; the padding keeps the columns after it aligned.
constexpr std::array<const char*, 2> kMethodNames = {"STORE", "LH5  "};

}  // namespace

// The upper cells span several lower ones including their bars: 17 = 8 + 2 + 5 + 2 and 28 = 17 + 1
// + 8 + 2.
std::string ListingHeader() {
  std::string text = Edge(kTopLeft, kTeeDown, kTopRight, {15, 8, 17, 28, 5});
  text += Cells({"               ", "Original", "      Compress   ", "             File           ", " Max "});
  text += Cells({"     Name      ", "  Size  ", "  Size  ", "% ", "Mode ", "  Date / Time    ", "T", " CRC32  ",
                 " Line"});
  text += Edge(kBottomLeft, kTeeUp, kBottomRight, {15, 8, 8, 2, 5, 17, 1, 8, 5});
  return text;
}

int SavingPercent(std::uint64_t size, std::uint64_t storedBytes) {
  // Both tests come first because the division needs a nonzero size and the unsigned subtraction
  // would wrap.
  if (size == 0 || storedBytes > size) return 0;
  // Sums of 16-bit counts of 32-bit sizes: 100 times one fits 64 bits.
  return static_cast<int>((size - storedBytes) * 100 / size);
}

const char* MethodName(std::uint8_t method) {
  return method < kMethodNames.size() ? kMethodNames[method] : "?????";
}

std::string ListingLine(const std::string& namePart, const SubfileInfo& info, TextCode code) {
  constexpr const char* kFormat = "    %s %8" PRIu32 " %8" PRIu32 " %2d %s %s %c %08" PRIx32 " %5u\n";
  const std::string time = FormatTime(info.time);
  const int percent = SavingPercent(info.size, info.storedBytes);
  const unsigned maxLine = info.maxLine;
  // Padding is done by hand since printf widths count bytes, not characters. Five shown characters
  // get seven blanks; a longer name gets none and moves the columns right.
  const std::size_t shown = code == TextCode::kHost ? platform::ShownLength(namePart) : namePart.size();
  std::string name = namePart;
  if (shown < kNameWidth) name.append(kNameWidth - shown, ' ');
  const auto print = [&](char* out, std::size_t room) {
    return std::snprintf(out, room, kFormat, name.c_str(), info.size, info.storedBytes, percent,
                         MethodName(info.method), time.c_str(), info.type, info.crc, maxLine);
  };
  // The first call only measures. The second may write one byte more, the terminator, which falls
  // on the string's own.
  std::string line(static_cast<std::size_t>(print(nullptr, 0)), '\0');
  print(line.data(), line.size() + 1);
  return line;
}

std::string TotalsText(const ListingTotals& totals) {
  // Even the widest numbers need only about 70 bytes.
  char line[96];
  std::snprintf(line, sizeof line, "%4d files       %8" PRIu64 " %8" PRIu64 " %2d\n", totals.files, totals.size,
                totals.storedBytes, SavingPercent(totals.size, totals.storedBytes));
  return std::string("                 -------- -------- --\n") + line;
}

// These sums repeat the widths given in ListingHeader and don't read them, so a changed cell has
// to be changed here too.
static_assert(kHeaderWidth == 1 + 15 + 8 + 17 + 28 + 5 + 4 + 1, "top edge cells fill the header width");
static_assert(kHeaderWidth == 1 + 15 + 8 + 8 + 2 + 5 + 17 + 1 + 8 + 5 + 9, "bottom edge cells fill the width");

}  // namespace qkyt
