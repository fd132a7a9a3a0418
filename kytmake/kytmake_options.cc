/*
 * Turns the argument list into a filled KytmakeOptions, or into false and one message for the
 * user. ParseKytmakeArgs walks the arguments once, writing option values straight into the struct
 * and setting plain names aside. Only after the walk does it decide which name is the archive and
 * whether the combination makes sense, so options and names may be mixed. The small text parsers
 * answer nullopt for bad text and leave the wording of the message to their caller. The help text
 * at the end is kept in step with the options by hand.
 */
#include "kytmake/kytmake_options.h"

#include <cctype>
#include <cstdlib>

#include "reclayout/record_layout.h"

namespace qkyt::tools {

namespace {

// The whole text must be a number, decimal or hex after 0x: empty text, a sign or a blank fails. A
// leading zero does not mean octal, so 010 is 10.
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  std::string digits = text;
  // The size test leaves a bare 0x in base 10, where its x is refused; taken as hex it would have
  // no digits and come out as 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    else return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Tested after each digit, so value is at most max before the next multiplication. The largest
    // max passed in is 0xFFFFFFFF, and 16 times that plus 15 fits easily in 64 bits, however long
    // the text is. With max 255, the text 256 goes 2, 25, 256 and fails on its last digit.
    if (value > max) return std::nullopt;
  }
  return value;
}

// The value of a hex digit in either case, or -1, so that both digits of a pair can be tested
// before they are combined.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Works on the digits without floating point, so 2.5 is exactly 25, and 5 is read as 5.0 and gives
// 50. A dot must have a whole part before it and exactly one digit after it: .5, 5. and 2.50 are
// refused.
std::optional<unsigned> ParseTenths(const std::string& text) {
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string tenth = dot == std::string::npos ? "0" : text.substr(dot + 1);
  // Three whole digits at most keep stoul in range, with 9999 as the largest result. In 1.2.3 the
  // text after the first dot is 2.3, three characters long, and fails here.
  if (whole.empty() || whole.size() > 3 || tenth.size() != 1) return std::nullopt;
  // stoul would skip blanks, accept a sign and throw on text without digits, so anything but
  // digits is turned away first.
  for (char c : whole + tenth)
    if (c < '0' || c > '9') return std::nullopt;
  return static_cast<unsigned>(std::stoul(whole) * 10 + static_cast<unsigned>(tenth[0] - '0'));
}

std::optional<std::uint8_t> ParseByte(const std::string& text) {
  // A single character stands for itself before a number is tried: 7 gives 55, the character's
  // ASCII code, while 07 or 0x7 gives the byte 7.
  if (text.size() == 1) return static_cast<std::uint8_t>(text[0]);
  auto v = ParseNumber(text, 255);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// Keeps the order and any duplicates. One bad escape discards the whole list, but empty text is an
// empty list and no failure.
std::optional<std::vector<std::uint8_t>> ParseCharList(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    // Moves on to the character after the backslash; a backslash that ends the text escapes
    // nothing and fails.
    if (++i >= text.size()) return std::nullopt;
    const char c = text[i];
    if (c == '\\') out.push_back('\\');
    else if (c == 'r') out.push_back(13);
    else if (c == 'n') out.push_back(10);
    else if (c == 't') out.push_back(9);
    else if (c == 'x') {
      // i stands on the x, so the two digits must lie at i + 1 and i + 2. The i += 2 below stops
      // on the second digit, and the loop's own ++i steps past it.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      i += 2;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      if (i + 2 >= text.size()) return std::nullopt;
      // i is already on the first of the three digits. They are read as decimal, not octal: \065
      // is the byte 65, and \256 is refused as above 255.
      auto v = ParseNumber(text.substr(i, 3), 255);
      if (!v) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(*v));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// On false, o may already hold values from the arguments before the bad one. A repeated option
// that sets one value takes the last, so -1 -9 gives level 9, while --exclude, --exclude-path and
// --lh5-stream add to their lists.
bool ParseKytmakeArgs(const std::vector<std::string>& args, KytmakeOptions& o, std::string& error) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A lone - counts as a name. After -- everything does, which is how an input whose own name
    // begins with a dash can be given.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" or "--name value".
    std::string name = arg, inlineValue;
    bool hasInline = false;
    // Only long options are split, and at the first =, so --lh5-stream=a=b leaves a=b as the
    // value. With -o=x the = stays in the name, which then matches no option.
    if (arg.rfind("--", 0) == 0) {
      auto eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
        hasInline = true;
      }
    }
    // Gives the text after = if there was one, even when it is empty, which is why hasInline is
    // kept apart from inlineValue. Otherwise it takes the next argument unexamined, so a value may
    // begin with a dash, and ++i keeps the loop from reading it again.
    auto value = [&](std::string& out) {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // Callers that fill 16-bit and 32-bit fields pass 0xFFFF and 0xFFFFFFFF as max, so their
    // narrowing casts lose nothing.
    auto number = [&](std::uint64_t max, std::uint64_t& out) {
      std::string v;
      if (!value(v)) return false;
      auto n = ParseNumber(v, max);
      if (!n) {
        error = name + ": '" + v + "' is not a number from 0 to " + std::to_string(max);
        return false;
      }
      out = *n;
      return true;
    };
    std::string v;
    std::uint64_t n = 0;
    if (name == "-h" || name == "--help") {
      o.help = true;
    } else if (name.size() == 2 && name[1] >= '1' && name[1] <= '9') {
      o.level = name[1] - '0';
    } else if (name == "--fast") {
      o.level = 1;
    } else if (name == "--best") {
      o.level = 9;
    } else if (name == "-j" || name == "--jobs" || (name.rfind("-j", 0) == 0 && name.size() > 2 && name[2] != '-')) {
      // In -j8 the number is attached. It is moved to inlineValue, and because the lambdas hold
      // these variables by reference, number() then finds 8 there instead of taking the next
      // argument. --jobs is also longer than two characters but has a dash at name[1], so it is
      // left alone.
      if (name.size() > 2 && name[1] == 'j') {
        hasInline = true;
        inlineValue = name.substr(2);
        name = "-j";
      }
      if (!number(1024, n)) return false;
      // Zero passes number(), but in KytmakeOptions it stands for one thread per processor, so it
      // is refused here instead of being mistaken for that default.
      if (n == 0) {
        error = name + ": at least one thread";
        return false;
      }
      o.threads = static_cast<int>(n);
    } else if (name == "--strict") {
      o.strict = true;
    } else if (name == "--no-verify") {
      o.verify = false;
    } else if (name == "-o" || name == "--output") {
      if (!value(o.output)) return false;
    } else if (name == "-C" || name == "--directory") {
      if (!value(o.changeDirectory)) return false;
    } else if (name == "--sfx") {
      if (!value(v)) return false;
      o.sfxBinary = v;
    } else if (name == "--self-extracting") {
      // An --sfx given earlier keeps its binary and one given later overwrites the empty path set
      // here, so --sfx wins in either order.
      if (!o.sfxBinary) o.sfxBinary = std::string();
    } else if (name == "--encoding" || name == "-e") {
      if (!value(o.encoding)) return false;
    } else if (name == "--line-length") {
      if (!number(0xFFFF, n)) return false;
      o.lineLength = static_cast<std::uint16_t>(n);
    } else if (name == "--escape") {
      if (!value(v)) return false;
      o.escape = ParseByte(v);
      if (!o.escape) {
        error = "--escape: '" + v + "' is not one character or a byte value 0-255";
        return false;
      }
    } else if (name == "--exclude") {
      if (!value(v)) return false;
      auto list = ParseCharList(v);
      if (!list) {
        error = "--exclude: '" + v + "' has a bad backslash sequence (use \\\\ \\r \\n \\t \\xHH or \\DDD)";
        return false;
      }
      o.excludeChars.insert(o.excludeChars.end(), list->begin(), list->end());
    } else if (name == "--shuffle") {
      if (!number(0xFFFFFFFFu, n)) return false;
      o.shuffleSeed = static_cast<std::uint32_t>(n);
    } else if (name == "--version") {
      o.showVersion = true;
    } else if (name == "--archive-version") {
      if (!number(0xFFFF, n)) return false;
      o.version = static_cast<std::uint16_t>(n);
    } else if (name == "--format-version") {
      if (!number(0xFFFF, n)) return false;
      o.formatVersion = static_cast<std::uint16_t>(n);
    } else if (name == "--created") {
      if (!number(0xFFFFFFFFu, n)) return false;
      o.created = static_cast<std::uint32_t>(n);
    } else if (name == "--os-name") {
      if (!value(v)) return false;
      o.osName = v;
    } else if (name == "--os-version") {
      if (!value(v)) return false;
      o.osVersion = v;
    } else if (name == "--info") {
      if (!value(v)) return false;
      o.infoFile = v;
    } else if (name == "-x" || name == "--exclude-path") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = name + ": an empty pattern matches nothing";
        return false;
      }
      o.excludePaths.push_back(v);
    } else if (name == "--exclude-vcs") {
      o.excludeVcs = true;
    } else if (name == "--recovery") {
      if (!value(v)) return false;
      const std::optional<unsigned> tenths = ParseTenths(v);
      // The limits are tenths of a percent like the parsed value, so 2.5 is compared as 25. The
      // range in the message is written out and does not follow the constants.
      if (!tenths || *tenths < recovery::kMinTenths || *tenths > recovery::kMaxTenths) {
        error = "--recovery: '" + v + "' is not a percentage from 1 to 20 (at most one decimal)";
        return false;
      }
      o.recoveryTenths = *tenths;
    } else if (name == "--repair" || name == "--check") {
      if (!value(v)) return false;
      // repairInput also marks that either option was seen, so a second --check fails just as
      // --repair followed by --check does.
      if (o.repairInput) {
        error = name + ": one archive at a time (--repair and --check exclude each other)";
        return false;
      }
      o.repairInput = v;
      o.checkOnly = name == "--check";
    } else if (name == "--store") {
      o.store = true;
    } else if (name == "--dos-names") {
      o.dosNames = true;
    } else if (name == "--list" || name == "-v" || name == "--verbose") {
      o.list = true;
    } else if (name == "--lh5-stream") {
      if (!value(v)) return false;
      auto eq = v.find('=');
      // Splits at the first = and wants text on both sides: in=a=b means the input in and the
      // stream file a=b, so the input path here cannot itself contain =.
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
        error = "--lh5-stream wants INPUT=STREAM, not '" + v + "'";
        return false;
      }
      o.lh5Streams.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      error = "unknown option " + name + " (see --help)";
      return false;
    }
  }
  // Neither needs an archive or inputs, so the checks below are skipped. This comes after the
  // whole walk: a bad option anywhere on the line still fails.
  if (o.help || o.showVersion) return true;
  if (o.repairInput) {
    if (!positional.empty()) {
      error = (o.checkOnly ? "--check" : "--repair") + std::string(" takes no inputs: '") + positional[0] + "'";
      return false;
    }
    // One comparison catches both wrong uses, since --check must have no output and --repair must
    // have one. --check with -o gives true != false, and --repair without it false != true.
    if (o.checkOnly != o.output.empty()) {
      error = o.checkOnly ? "--check writes nothing: leave out -o" : "--repair needs -o OUT, the repaired copy";
      return false;
    }
    if (o.recoveryTenths != 0) {
      error = "--recovery makes a record when writing an archive, not with --repair or --check";
      return false;
    }
    return true;
  }
  std::size_t first = 0;
  // Without -o the first name is the archive and the inputs start at index 1; with -o every name
  // is an input. So a.kyt x y and -o a.kyt x y give the same result.
  if (o.output.empty()) {
    if (positional.empty()) {
      error = "no archive to write (see --help)";
      return false;
    }
    o.output = positional[0];
    first = 1;
  }
  o.inputs.assign(positional.begin() + static_cast<std::ptrdiff_t>(first), positional.end());
  // The information file is stored too, so it is enough by itself to make an archive without
  // inputs.
  if (o.inputs.empty() && !o.infoFile) {
    error = "nothing to store: name files or directories after " + o.output;
    return false;
  }
  return true;
}

// The raw string is broken once to insert defaultJobs, and the second part begins with the
// parenthesis that closes the phrase. Backslashes print as typed, but a closing parenthesis
// followed by a double quote would end the literal. The defaults -5, 135 and 100 repeat the
// initial values in KytmakeOptions and must change with them.
std::string KytmakeHelp(unsigned defaultJobs) {
  return R"(Usage: kytmake [OPTIONS] ARCHIVE [FILE|DIRECTORY]...

Writes the files and directory trees into a KYT archive, or with --sfx into a
self-extracting program that qkyt reads. Directories are walked in sorted
order; names are stored as on disk, and the archive asks qkyt to extract them
as they are, with their permission bits (or as 8.3 names, when asked). With
stored names a tree is kept as it is: symbolic links that stay inside it as
links, its directories (empty ones too) with their modes and times, and the
further names of a file as hard links to the first.

Output:
  -o, --output FILE        the file to write (else the first name is the archive)
  --sfx QKYT               make a self-extracting file: QKYT, then the archive
  --self-extracting        the same with the reader installed with kytmake
                           (else the qkyt beside kytmake, as in a build tree)
  -C, --directory DIR      read the inputs relative to DIR
  --info FILE              store FILE first, as the archive's information file
  -v, --list, --verbose    list every subfile written (name, size, stored, method)

Contents:
  --store                  never compress (default: LH5 when it is smaller)
  -1 ... -9                LH5 effort: -1 fastest, -9 smallest (default -5)
  --fast, --best           the same as -1 and -9
  -j, --jobs N             compress on N threads (default: one per processor
                           kytmake may run on, here )" + std::to_string(defaultJobs) + R"(); the archive is the
                           same for every N
  --no-verify              do not expand every stream again and read the
                           finished archive back before writing it
  --lh5-stream IN=STREAM   store the ready LH5 stream in STREAM for the input IN
  --dos-names              leave out the long-name mark: qkyt extracts 8.3 names
                           (and kytmake warns about names that would collide)
  --recovery P             append a recovery record of P % (1 to 20, one
                           decimal allowed) from which damage to up to about
                           P % of the file's 4 KiB blocks can be rebuilt
  --strict                 refuse the whole run for a name that cannot be stored
                           (default: warn, pass it over, store the rest, exit 1)
  -x, --exclude-path PAT   leave out what PAT matches in a walked tree (again
                           for more): shell wildcards on the path inside the
                           tree, * ? [...] within a name, ** across
                           directories; without a '/' the last name at any
                           depth; a trailing '/' for directories only
  --exclude-vcs            leave out .git, .svn, .hg and CVS

Encoding:
  -e, --encoding E         binary (default), ascii, text, or a format letter
                           (A B C I J K Q R Y Z a; S cannot hold a table)
  --line-length N          break the symbol stream into lines of N symbols
  --escape B               the escape byte: one character, a number, or 0xHH
  --exclude CHARS          characters kept out of the stream (through the escape
                           byte); \\ \r \n \t \xHH and \DDD are understood
  --shuffle SEED           assign the table's bytes in a shuffled order

Archive header:
  --archive-version N      the version word (default 135, shown as 1.35)
  --format-version N       the format version (default 100; the reader takes 95-100)
  --created SECONDS        the creation time (default: now)
  --os-name TEXT           the system named as the maker (default: MS-DOS)
  --os-version TEXT        its version text

Recovery:
  --repair IN -o OUT       check IN against its recovery record and write a
                           repaired copy to OUT (never over IN)
  --check IN               check IN against its recovery record, write nothing

  -h, --help               this text
  --version                kytmake's own version

A file must be under 4 GiB, and its stored data (the compressed stream, or the
file itself when stored) under 512 MiB: a larger file is refused unless it
compresses below that.

Names with a control character or a backslash, and paths whose header
record would pass 1024 bytes, cannot be stored: such a file (or directory,
with all in it) is passed over with a warning.

With SOURCE_DATE_EPOCH set, the archive is made as at that time: it is the
creation time, and later file times are stored as it.

The archive is written beside the output under a temporary name and takes
the output's name only when it is whole and read back.

Exit status: 0 written, 1 an input or option could not be stored (nothing is
written), or a name was passed over (the rest is written), 2 a bad command
line, 3 an internal error: a stream or the archive did not read back as
written (nothing is written).
--repair and --check: 0 sound (or repaired and written), 1 a file cannot be
read or written, 2 a bad command line, 4 damaged but repairable (--check),
5 no recovery record, or more damage than it can rebuild (nothing is
written).
)";
}

}  // namespace qkyt::tools
