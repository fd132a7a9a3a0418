/*
 * Keeps the grid in one flat array whose starting row moves on a scroll. Bytes that print and code
 * points both end in Store, which writes at the cursor, advances it and calls LineFeed past the
 * last column; the returned effect reports a wrap or scroll. Cell access by shown row goes through
 * IndexOf, so callers never see the stored order.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <cstddef>

#include "platform/cp437.h"

namespace qkyt::platform {

ScreenModel::ScreenModel(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)) {}

void ScreenModel::MoveTo(int row, int col) {
  row_ = std::clamp(row, 1, rows_);
  col_ = std::clamp(col, 1, cols_);
}

std::size_t ScreenModel::IndexOf(int row, int col) const {
  // Expects row and col on the screen. With 25 rows and top_ at 3, row 23 gives 25, which wraps to
  // stored row 0; one subtraction is enough as top_ stays below rows_.
  int stored = top_ + row - 1;
  if (stored >= rows_) stored -= rows_;
  return static_cast<std::size_t>(stored) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col - 1);
}

Cell& ScreenModel::CellAt(int row, int col) { return cells_[IndexOf(row, col)]; }

const Cell& ScreenModel::At(int row, int col) const { return cells_[IndexOf(row, col)]; }

void ScreenModel::LineFeed(PutEffect& effect) {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  // The top row's cells become the new bottom row.
  const auto blank = cells_.begin() + static_cast<std::ptrdiff_t>(IndexOf(1, 1));
  // Must come before top_ moves, while shown row 1 still names the outgoing row.
  std::fill(blank, blank + cols_, Cell{' ', attr_});
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
  effect.scrolled = true;
}

ScreenModel::PutEffect ScreenModel::Put(std::uint8_t ch) {
  PutEffect effect;
  switch (ch) {
    case '\r':
      col_ = 1;
      break;
    case '\n':
      LineFeed(effect);
      break;
    case '\b':
      if (col_ > 1) --col_;
      break;
    default:
      return Store(Cell{ch, attr_});
  }
  return effect;
}

ScreenModel::PutEffect ScreenModel::PutCodePoint(char32_t cp) { return Store(Cell{0, attr_, cp}); }

ScreenModel::PutEffect ScreenModel::Store(const Cell& cell) {
  PutEffect effect;
  CellAt(row_, col_) = cell;
  if (col_ < cols_) {
    ++col_;
  } else {
    col_ = 1;
    // Wrapping is immediate: filling the bottom right cell scrolls at once and sets both flags.
    effect.wrapped = true;
    LineFeed(effect);
  }
  return effect;
}

void ScreenModel::ClearToEol() {
  for (int c = col_; c <= cols_; ++c) CellAt(row_, c) = Cell{' ', attr_};
}

bool ScreenModel::Fits(int top, int left, int bottom, int right) const {
  return top >= 1 && left >= 1 && top <= bottom && left <= right && bottom <= rows_ && right <= cols_;
}

bool ScreenModel::Save(int top, int left, int bottom, int right, std::vector<Cell>& out) const {
  if (!Fits(top, left, bottom, right)) return false;
  // Emptied only after the check, so a refused Save leaves the caller's cells as they were.
  out.clear();
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) out.push_back(At(r, c));
  return true;
}

bool ScreenModel::Restore(int top, int left, int bottom, int right, const std::vector<Cell>& cells) {
  if (!Fits(top, left, bottom, right)) return false;
  // Rows 2 to 3 and columns 1 to 3 need 2 * 3 = 6 cells.
  const auto need = static_cast<std::size_t>(bottom - top + 1) * static_cast<std::size_t>(right - left + 1);
  if (cells.size() != need) return false;
  std::size_t i = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) CellAt(r, c) = cells[i++];
  return true;
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  // Each cell is compared with a blank of its own attribute, so coloured blanks are trimmed too.
  int last = cols_;
  while (last >= 1 && At(row, last) == Cell{' ', At(row, last).attr}) --last;
  for (int c = 1; c <= last; ++c) AppendCellGlyph(text, At(row, c));
  return text;
}

void AppendCellGlyph(std::string& out, const Cell& cell) {
  // Zero marks a cell stored as a byte by Put.
  if (cell.codePoint != 0) {
    AppendUtf8(out, cell.codePoint);
  } else {
    AppendCp437Glyph(out, cell.ch);
  }
}

}  // namespace qkyt::platform
