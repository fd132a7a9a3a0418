/*
 * Checks the path patterns against one table of pattern, path, directory flag and expected answer.
 * The rows are grouped by rule: patterns without and with a '/', "**", a trailing '/', then sets
 * and escapes, with matches and near misses side by side.
 */
#include "kytmake/path_pattern.h"

#include <gtest/gtest.h>

namespace qkyt::tools {
namespace {

TEST(PathPattern, MatchesAsTarAndZipUsersExpect) {
  struct Case {
    const char* pattern;
    const char* path;
    bool directory;
    bool matches;
  };
  const Case cases[] = {
      // No '/': the last element, at any depth.
      {"*.o", "a.o", false, true},
      {"*.o", "src/deep/x.o", false, true},
      {"*.o", "src/x.o/y", false, false},
      {"build", "a/build", true, true},
      {"?.c", "ab.c", false, false},
      {"?.c", "d/a.c", false, true},
      // With '/': the whole path; '*' and '?' stay inside one element.
      {"src/*.o", "src/a.o", false, true},
      {"src/*.o", "src/sub/a.o", false, false},
      {"src/*.o", "x/src/a.o", false, false},
      {"./src/*.o", "src/a.o", false, true},
      {"/src/*.o", "src/a.o", false, true},
      {"/build/", "build", true, true},
      {"/build/", "docs/build", true, false},
      {"./notes", "a/notes", false, false},
      {"s?c/a", "s/c/a", false, false},
      // "**" crosses directories, "**/" also stands for none.
      {"src/**.o", "src/sub/a.o", false, true},
      {"src/**/a.o", "src/a.o", false, true},
      {"src/**/a.o", "src/x/y/a.o", false, true},
      {"**/cache/*", "cache/f", false, true},
      {"**/cache/*", "a/b/cache/f", false, true},
      {"**/cache/*", "a/b/cache/d/f", false, false},
      {"docs/**", "docs/a/b", false, true},
      // A trailing '/': directories only.
      {"tmp/", "tmp", true, true},
      {"tmp/", "tmp", false, false},
      {"tmp/", "a/tmp", true, true},
      {"a/tmp/", "a/tmp", true, true},
      // Sets, negated sets, ranges, escapes.
      {"[ab].txt", "b.txt", false, true},
      {"[!ab].txt", "b.txt", false, false},
      {"[^ab].txt", "c.txt", false, true},
      {"f[0-9]", "f7", false, true},
      {"f[0-9]", "fx", false, false},
      {"[]x]", "]", false, true},
      {"a[", "a[", false, true},
      {"\\*.txt", "*.txt", false, true},
      {"\\*.txt", "a.txt", false, false},
      {"*", "anything", false, true},
      {"", "a", false, false},
  };
  for (const Case& c : cases) {
    // The rows carry no trace of their own, so the pattern, path and directory flag are printed
    // here to identify a failing one.
    EXPECT_EQ(PathPatternMatches(c.pattern, c.path, c.directory), c.matches)
        << "'" << c.pattern << "' on '" << c.path << "'" << (c.directory ? " (directory)" : "");
  }
}

}  // namespace
}  // namespace qkyt::tools
