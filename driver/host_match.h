// Matching a file specification against a stored host name (long-name
// mode). Both are paths with '\' between their elements; empty elements
// and, in the specification, "." elements are passed over. Matching is
// case-sensitive; '*' stands for any run of characters and '?' for one
// UTF-8 character, neither reaching across a separator; every other byte
// stands for itself. The element "*.*" matches every name, with or
// without a dot.
#pragma once

#include <string_view>

namespace qkyt {

// True when the specification holds a wildcard.
bool IsHostWildcard(std::string_view spec);

// True when the pattern matches the whole element.
bool HostElementMatches(std::string_view pattern, std::string_view element);

// True when spec selects the stored name. A specification without a
// wildcard names one file. A wildcard names files in its own directory,
// or with subdirectories set in that directory and any below it (so "*.md"
// reaches every directory and "docs\*" everything under docs).
bool HostNameMatches(std::string_view spec, std::string_view name, bool subdirectories);

}  // namespace qkyt
