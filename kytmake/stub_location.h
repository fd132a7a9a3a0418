// Where kytmake looks for the reader it puts in front of a self-extracting
// file when none is named: the installed stub relative to kytmake's own
// directory (so a moved installation still finds it), then the qkyt beside
// kytmake, as in a build tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qkyt::tools {

// The places to try, in order, for a kytmake whose program file is self.
std::vector<std::filesystem::path> StubCandidates(const std::filesystem::path& self);

// The first candidate that exists for the running kytmake; when none does,
// the first one, so that the message names where the stub was expected.
std::string DefaultStub();

}  // namespace qkyt::tools
