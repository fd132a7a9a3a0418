// The kytmake command line: what to pack, how the archive is encoded, and
// where it goes. Parsing only; nothing is read or written here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qkyt::tools {

struct KytmakeOptions {
  std::string output;                  // the archive or self-extracting file
  std::vector<std::string> inputs;     // files and directory trees
  std::optional<std::string> infoFile; // stored first
  std::string changeDirectory;         // -C: inputs are read relative to it
  // Self-extracting: the qkyt binary to put in front (empty: the installed one).
  std::optional<std::string> sfxBinary;
  // Encoding: a name ("binary", "ascii", "text") or a format letter.
  std::string encoding = "binary";
  std::uint16_t lineLength = 0;
  std::optional<std::uint8_t> escape;
  std::vector<std::uint8_t> excludeChars;
  std::optional<std::uint32_t> shuffleSeed;
  std::uint16_t version = 135;          // the archive's version field
  std::uint16_t formatVersion = 100;
  std::optional<std::uint32_t> created;   // none: now
  std::optional<std::string> osName;      // none: the running system's
  std::optional<std::string> osVersion;
  bool store = false;                     // never compress
  bool dosNames = false;                  // no long-name mark: the reader makes 8.3 names
  bool list = false;                      // list what was written
  // Ready LH5 streams: input path as given -> file holding the stream.
  std::vector<std::pair<std::string, std::string>> lh5Streams;
  int level = 5;                          // LH5 effort, 1 (fastest) .. 9 (smallest)
  int threads = 0;                        // 0: one per processor the process may run on
  bool verify = true;                     // expand every stream again and read the archive back
  bool strict = false;                    // a name that cannot be stored refuses the run
  // -x / --exclude-path: paths inside walked trees left out (path_pattern.h).
  std::vector<std::string> excludePaths;
  bool excludeVcs = false;                // --exclude-vcs: .git, .svn, .hg and CVS left out
  // Recovery record: parity in tenths of a percent (0: none).
  unsigned recoveryTenths = 0;
  // --repair IN (a repaired copy to -o) or --check IN (the record checked alone).
  std::optional<std::string> repairInput;
  bool checkOnly = false;
  bool help = false;
  bool showVersion = false;               // print kytmake's own version
};

// Fills options from the arguments after the program name; false with a
// message naming the argument and the reason.
bool ParseKytmakeArgs(const std::vector<std::string>& args, KytmakeOptions& options, std::string& error);

// The text of --help; defaultJobs: the threads -j takes when not given.
std::string KytmakeHelp(unsigned defaultJobs);

// A share in percent with at most one decimal ("5", "2.5") as tenths.
std::optional<unsigned> ParseTenths(const std::string& text);

// A byte given as one character, a decimal number or 0x and hex digits.
std::optional<std::uint8_t> ParseByte(const std::string& text);
// Characters with \\, \r, \n, \t, \xHH and \DDD (three decimal digits).
std::optional<std::vector<std::uint8_t>> ParseCharList(const std::string& text);

}  // namespace qkyt::tools
