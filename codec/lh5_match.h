// The match finder of the LH5 compressor: a binary search tree of the
// strings starting at the last 8192 positions (newest at the root, so a
// search meets nearer candidates first), entered through a hash of their
// first three bytes. Every position is entered in increasing order, each by
// exactly one call; a search sees only the positions entered before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qkyt::tools {

struct Match {
  int length = 0;    // 0 when there is none of at least 3 bytes
  int distance = 0;  // 1..8192: the copy starts this many bytes back
};

struct MatchFinder {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  int depthLimit = 0;               // tree nodes examined per position
  std::vector<std::int32_t> head;   // the tree root of each hash value, -1 for none
  std::vector<std::int32_t> left;   // ring by position: subtree of smaller strings
  std::vector<std::int32_t> right;  // ring by position: subtree of larger strings
};

MatchFinder MakeMatchFinder(const std::vector<std::uint8_t>& data, int depthLimit);

// The matches of a stretch of positions [from, to), found once and kept
// for every parse of that stretch.
struct MatchTable {
  std::size_t from = 0;
  std::vector<std::uint32_t> first;  // matches of position from + i: first[i] .. first[i + 1] - 1
  std::vector<Match> matches;
};

// Enters the positions from .. to - 1 (the next ones the finder has not
// seen). For each position it keeps every match that is longer than all
// nearer ones found, in increasing length, so for each length L the
// nearest distance found reaching L is the first entry at least L long.
// Matches stop at `enough` bytes.
MatchTable FindAllMatches(MatchFinder& finder, std::size_t from, std::size_t to, int enough);

}  // namespace qkyt::tools
