// The match finder of the LH5 compressor: hash chains over three-byte
// prefixes, reaching back at most the 8192-byte window. Positions are
// inserted in increasing order; a search sees only positions inserted
// before it.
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
  int chainLimit = 0;          // candidates examined per search
  std::vector<std::int32_t> head;  // newest position of each hash value, -1 for none
  std::vector<std::int32_t> prev;  // ring: the previous position of the same hash
};

MatchFinder MakeMatchFinder(const std::vector<std::uint8_t>& data, int chainLimit);

// Adds pos to its chain (positions whose three bytes are not all present
// are ignored).
void InsertPosition(MatchFinder& finder, std::size_t pos);

// The longest match for pos among the inserted positions, the nearest
// one among equally long ones; stops early at `enough` bytes.
Match LongestMatch(const MatchFinder& finder, std::size_t pos, int enough);

// Every match that is longer than all nearer ones, in increasing length
// and distance (so for each length L the nearest distance reaching L is
// the first entry whose length is at least L). Stops at `enough` bytes.
void AllMatches(const MatchFinder& finder, std::size_t pos, int enough, std::vector<Match>& out);

}  // namespace qkyt::tools
