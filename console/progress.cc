// The progress window: its image, the cells it covers and their restoration.
#include "console/progress.h"

#include <array>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/system.h"
#include "runstate/settings.h"

namespace qkyt {

namespace {

using platform::Cell;

// Both edges are 1-based screen columns that belong to the window, hence the + 1: 68 - 15 + 1 = 54
// cells.
constexpr int kLeft = 15;
constexpr int kRight = 68;
constexpr int kWidth = kRight - kLeft + 1;
constexpr int kHeight = 4;
constexpr std::uint8_t kAttr = 31;  // white on blue
constexpr int kPercentLeft = 44;
constexpr int kPercentCells = 3;
constexpr int kBarLeft = 17;
constexpr int kBarCells = 50;
constexpr std::uint8_t kBarFull = 219;
constexpr std::uint8_t kBarEmpty = 254;
constexpr std::uint32_t kSmallestTotal = 8192;
static_assert(kWidth == 54);
static_assert(kBarLeft + kBarCells - 1 == kRight - 2, "the bar ends one blank before the right edge");
static_assert(kPercentLeft + kPercentCells == 47, "the percentage stands just before the % sign");

using WindowImage = std::array<Cell, kWidth * kHeight>;

// Builds the window as it looks before the first update. at() takes a window row counted from 1
// and a screen column, so the % sign at (2, 47) lands on index 1 * 54 + 32 = 86. The percentage
// cells stay blank until UpdateProgress writes them.
constexpr WindowImage MakeImage() {
  WindowImage image{};
  auto at = [&image](int row, int col) -> Cell& { return image[(row - 1) * kWidth + (col - kLeft)]; };
  for (Cell& c : image) c = Cell{' ', kAttr};
  for (int col = kLeft + 1; col < kRight; ++col) {
    at(1, col).ch = 205;
    at(4, col).ch = 205;
  }
  at(1, kLeft).ch = 201;
  at(1, kRight).ch = 187;
  at(4, kLeft).ch = 200;
  at(4, kRight).ch = 188;
  for (int row = 2; row <= 3; ++row) {
    at(row, kLeft).ch = 186;
    at(row, kRight).ch = 186;
  }
  constexpr char kTitle[] = "Progress";
  for (int i = 0; i < 8; ++i) at(2, 35 + i).ch = static_cast<std::uint8_t>(kTitle[i]);
  at(2, 47).ch = '%';
  for (int col = kBarLeft; col < kBarLeft + kBarCells; ++col) at(3, col).ch = kBarEmpty;
  return image;
}

constexpr WindowImage kImage = MakeImage();

// The screen cells beneath the window while it is shown.
std::vector<Cell>& SaveArea() {
  static std::vector<Cell> cells;
  return cells;
}

}  // namespace

void OpenProgress(std::uint32_t total) {
  if (Settings.messageLevel != kLevelAll) return;
  const platform::BreaksHeld held;
  // Closing comes before the size test, so that a small total still takes an older window away,
  // and before SaveRect, which would replace the cells the older window needs for its restoration.
  if (ProgressTotal != 0) CloseProgress();
  if (total < kSmallestTotal) return;
  platform::Console& con = platform::Con();
  if (!con.HasScreen() || con.Cols() < kRight) return;
  const int y = con.Row();
  // The window takes four rows: with the cursor on row 19 it covers rows 21 to 24, with the cursor
  // on row 20 it covers rows 15 to 18.
  const int top = y < 20 ? y + 2 : y - 5;
  std::vector<Cell>& save = SaveArea();
  if (top < 1 || !con.SaveRect(top, kLeft, top + kHeight - 1, kRight, save)) return;
  const std::vector<Cell> image(kImage.begin(), kImage.end());
  // A failed drawing is undone from the saved cells, and ProgressTotal stays 0, so later updates
  // do nothing.
  if (!con.RestoreRect(top, kLeft, top + kHeight - 1, kRight, image)) {
    con.RestoreRect(top, kLeft, top + kHeight - 1, kRight, save);
    return;
  }
  // Set only once the window stands: a nonzero total tells the other two functions that SaveArea
  // and ProgressTop belong to a shown window.
  ProgressTotal = total;
  ProgressTop = static_cast<std::uint16_t>(top);
}

void UpdateProgress(std::uint32_t position) {
  // This also keeps a zero divisor out of the percentage below.
  if (ProgressTotal == 0) return;
  // A break's warning closes the window: it waits until the window is whole.
  const platform::BreaksHeld held;
  // Wide arithmetic: position * 100 does not fit 32 bits beyond 42 MB.
  std::uint64_t p = std::uint64_t{position} * 100 / ProgressTotal;
  if (p > 100) p = 100;
  char digits[kPercentCells + 1];
  std::snprintf(digits, sizeof digits, "%3d", static_cast<int>(p));
  std::vector<Cell> percent(kPercentCells);
  for (int i = 0; i < kPercentCells; ++i) percent[i] = Cell{static_cast<std::uint8_t>(digits[i]), kAttr};
  std::vector<Cell> bar(kBarCells);
  // A cell stands for two percent and fills as soon as its share begins: 1 % fills one cell, 50 %
  // fills 25, and 99 % already fills all 50.
  for (int k = 0; k < kBarCells; ++k) bar[k] = Cell{2u * k < p ? kBarFull : kBarEmpty, kAttr};
  platform::Console& con = platform::Con();
  con.RestoreRect(ProgressTop + 1, kPercentLeft, ProgressTop + 1, kPercentLeft + kPercentCells - 1, percent);
  con.RestoreRect(ProgressTop + 2, kBarLeft, ProgressTop + 2, kBarLeft + kBarCells - 1, bar);
}

void CloseProgress() {
  if (ProgressTotal == 0) return;
  const platform::BreaksHeld held;
  platform::Con().RestoreRect(ProgressTop, kLeft, ProgressTop + kHeight - 1, kRight, SaveArea());
  ProgressTotal = 0;
}

}  // namespace qkyt
