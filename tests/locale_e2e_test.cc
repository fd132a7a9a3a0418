// The console and the redirected listing follow the locale's character set,
// through the real binary: UTF-8 under a UTF-8 locale, ASCII stand-ins
// under any other (boxes of '+', '-' and '|', '?' for other characters),
// with LC_ALL before LC_CTYPE before LANG, as the host's programs read them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

// An archive whose stored names are host names, one of them with an accent.
std::vector<std::uint8_t> Archive() {
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  SubfileSpec s;
  s.fileName = tools::StoredName("caf\xC3\xA9", "txt");
  s.type = '8';
  s.data = {'x', '\n'};
  s.time = 781808851;
  spec.subfiles = {s};
  return tools::WriteArchive(spec);
}

struct LocaleCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> env;
  bool utf8;
};

class LocaleE2e : public ::testing::TestWithParam<LocaleCase> {
 protected:
  TempDir dir_;
};

TEST_P(LocaleE2e, TheConsoleAndTheListingFollowTheLocalesCharacterSet) {
  const LocaleCase& c = GetParam();
  WriteSelfExtractor(dir_ / "sfx", Archive());
  RunOptions options;
  options.args = {"l"};
  options.cwd = dir_.path();
  options.env = c.env;
  const RunResult r = qkyt::testing::Run(dir_ / "sfx", options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The banner on the console, the listing's box and the name on standard output.
  const std::string corner = c.utf8 ? "\u250C\u2500\u2500" : "+--";
  const std::string name = c.utf8 ? "caf\u00e9.txt" : "caf?.txt";
  EXPECT_EQ(r.err.find(corner), 0u) << r.err;
  EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  if (!c.utf8) {
    for (const std::string* text : {&r.err, &r.out})
      for (const char ch : *text) ASSERT_LT(static_cast<unsigned char>(ch), 0x80u) << *text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleE2e,
    ::testing::Values(LocaleCase{"Utf8", {{"LANG", "C.UTF-8"}}, true},
                      LocaleCase{"NoLocale", {{"LANG", ""}}, false},
                      LocaleCase{"Posix", {{"LANG", "C"}}, false},
                      LocaleCase{"Latin1", {{"LANG", "de_DE.ISO-8859-1"}}, false},
                      LocaleCase{"LcAllFirst", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, false},
                      LocaleCase{"LcCtypeBeforeLang", {{"LANG", "C"}, {"LC_CTYPE", "en_US.utf8"}}, true}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qkyt::testing
