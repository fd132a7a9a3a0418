// The PC text screen as a grid of character + attribute cells with a
// cursor, shared by the terminal console and the test console.
//
// Put acts like the PC's teletype output: CR goes to column 1, LF one row
// down (scrolling at the bottom row, the new row blank in the current
// attribute), BS one column left (never past column 1, nothing erased);
// every other byte, BEL among them, is stored at the cursor, which then
// advances and wraps to the next row after the last column. Cells never
// written hold a blank in attribute 7. Rows and columns are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

namespace qkyt::platform {

class ScreenModel {
 public:
  ScreenModel(int rows = 25, int cols = 80);

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  std::uint8_t Attr() const { return attr_; }
  void SetAttr(std::uint8_t attr) { attr_ = attr; }
  // Places the cursor, clamped to the screen.
  void MoveTo(int row, int col);

  // What happened to the cursor on a Put, for a renderer that must mirror it.
  struct PutEffect {
    bool wrapped = false;   // a character in the last column moved the cursor to the next row
    bool scrolled = false;  // the screen scrolled up by one row
  };
  PutEffect Put(std::uint8_t ch);
  // Stores a character code page 437 lacks at the cursor and advances as
  // Put does for a printing byte.
  PutEffect PutCodePoint(char32_t cp);
  // Blanks the cursor's cell and the rest of its row in the current attribute.
  void ClearToEol();

  // True when the 1-based inclusive rectangle lies on the screen.
  bool Fits(int top, int left, int bottom, int right) const;
  bool Save(int top, int left, int bottom, int right, std::vector<Cell>& out) const;
  // Needs exactly (bottom-top+1)*(right-left+1) cells; the cursor stays.
  bool Restore(int top, int left, int bottom, int right, const std::vector<Cell>& cells);

  const Cell& At(int row, int col) const;
  // The characters of a row as UTF-8 glyphs, trailing blanks removed.
  std::string RowText(int row) const;

 private:
  PutEffect Store(const Cell& cell);
  void LineFeed(PutEffect& effect);
  Cell& CellAt(int row, int col);
  // Where a cell is kept: the rows form a ring, so that a scroll moves no cells.
  std::size_t IndexOf(int row, int col) const;

  int rows_;
  int cols_;
  int row_ = 1;
  int col_ = 1;
  std::uint8_t attr_ = 7;
  int top_ = 0;  // the stored row shown as row 1
  std::vector<Cell> cells_;
};

// Appends the glyph a cell shows, encoded as UTF-8.
void AppendCellGlyph(std::string& out, const Cell& cell);

}  // namespace qkyt::platform
