#include "kytmake/kytmake_inputs.h"

#include <gtest/gtest.h>

namespace qkyt::tools {
namespace {

// A link's target is taken as text from the link's own directory: it may
// go up as far as the tree's root, never above it, and never start at the
// host's root.
TEST(LinkStaysInside, TakesTheTargetAsTextFromTheLinksDirectory) {
  struct Case {
    std::vector<std::string> directory;
    const char* target;
    bool inside;
  };
  const Case cases[] = {
      {{}, "a", true},
      {{}, ".", true},
      {{}, "./a/../b", true},
      {{}, "..", false},
      {{}, "../tree/a", false},  // leaves and comes back: the text leaves
      {{}, "/etc/passwd", false},
      {{}, "", false},
      {{"d"}, "..", true},
      {{"d"}, "../..", false},
      {{"d", "e"}, "../../x", true},
      {{"d", "e"}, "../../../x", false},
      {{"d"}, "e/../../x", true},
      {{"d"}, "e/../../../x", false},
      {{"d"}, "x/..//../../y", false},
      {{"d"}, "missing/dangling", true},
  };
  for (const Case& c : cases) {
    std::string where;
    for (const std::string& d : c.directory) where += d + "/";
    EXPECT_EQ(LinkStaysInside(c.directory, c.target), c.inside) << where << " -> " << c.target;
  }
}

}  // namespace
}  // namespace qkyt::tools
