#include "kytmake/kytmake_inputs.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kytmake/kytmake_subfile.h"
#include "kytmake/path_pattern.h"

namespace qkyt::tools {

namespace fs = std::filesystem;

namespace {

// The stored directory elements and name of a path as given: "." and empty
// elements are dropped, a leading "/" too; ".." cannot be stored.
bool SplitGiven(const std::string& given, std::vector<std::string>& elements, std::string& error) {
  elements.clear();
  std::size_t i = 0;
  while (i <= given.size()) {
    std::size_t j = given.find('/', i);
    if (j == std::string::npos) j = given.size();
    std::string part = given.substr(i, j - i);
    if (part == "..") {
      error = given + ": a path that climbs out with '..' cannot be stored (use -C)";
      return false;
    }
    if (!part.empty() && part != ".") elements.push_back(part);
    i = j + 1;
  }
  return true;
}

std::string HostPathOf(const KytmakeOptions& o, const std::string& given) {
  if (o.changeDirectory.empty() || (!given.empty() && given[0] == '/')) return given;
  return o.changeDirectory + "/" + given;
}

// Whether path lies inside root (both canonical): root itself or below it.
bool Inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root ending in '/'
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// A file or directory whose name cannot be stored: refused when strict,
// else passed over with a message.
bool PassOver(const KytmakeOptions& o, const std::string& path, const std::string& problem, bool directory,
              CollectedInputs& out, std::string& error) {
  if (o.strict) {
    error = path + ": " + problem;
    return false;
  }
  out.passedOver.push_back(path + ": " + problem + (directory ? "; passed over with everything in it" : "; passed over"));
  return true;
}

// Whether -x or --exclude-vcs leaves the entry name of the tree's
// directory inTree out (directory: the entry itself is one, not a link).
bool Excluded(const KytmakeOptions& o, const std::vector<std::string>& inTree, const std::string& name,
              bool directory) {
  if (o.excludeVcs) {
    const std::vector<std::string>& vcs = VersionControlNames();
    if (std::find(vcs.begin(), vcs.end(), name) != vcs.end()) return true;
  }
  if (o.excludePaths.empty()) return false;
  std::string path;
  for (const std::string& element : inTree) path += element + "/";
  path += name;
  for (const std::string& pattern : o.excludePaths)
    if (PathPatternMatches(pattern, path, directory)) return true;
  return false;
}

// A link inside a walked tree, with stored names: kept as a link when its
// target stays inside the tree.
bool AddLink(const KytmakeOptions& o, const fs::directory_entry& e, const fs::path& root,
             const std::vector<std::string>& stored, const std::vector<std::string>& inTree,
             const std::string& given, CollectedInputs& out, std::string& error) {
  std::error_code ec;
  const std::string target = fs::read_symlink(e.path(), ec).string();
  if (ec) {
    out.warnings.push_back(e.path().string() + ": the link cannot be read (" + ec.message() + "), passed over");
    return true;
  }
  if (!LinkStaysInside(inTree, target)) {
    out.warnings.push_back(e.path().string() + ": a link to " + target + ", outside " + root.string() +
                           ", is not stored");
    return true;
  }
  InputFile link{e.path().string(), stored, e.path().filename().string(), given};
  link.kind = InputKind::kLink;
  link.linkTarget = target;
  if (auto problem = StoredNameProblem(link)) return PassOver(o, link.hostPath, *problem, false, out, error);
  out.files.push_back(std::move(link));
  return true;
}

// root: the canonical directory named on the command line, whose tree is
// being walked; links are followed only to files inside it. inTree: the
// elements of dir below root.
bool Walk(const KytmakeOptions& o, const fs::path& dir, const fs::path& root, const std::vector<std::string>& stored,
          const std::vector<std::string>& inTree, const std::string& given, CollectedInputs& out,
          std::string& error) {
  std::vector<InputFile>& files = out.files;
  std::vector<std::string>& warnings = out.warnings;
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    error = dir.string() + ": cannot read the directory: " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    const fs::file_status link = e.symlink_status(ec);
    const fs::file_status target = e.status(ec);
    if (Excluded(o, inTree, name, fs::is_directory(link))) continue;
    if (!o.dosNames && fs::is_symlink(link)) {
      if (!AddLink(o, e, root, stored, inTree, given, out, error)) return false;
    } else if (fs::is_directory(target) && !fs::is_symlink(link)) {
      if (auto problem = NameProblem(name)) {
        if (!PassOver(o, e.path().string(), *problem, true, out, error)) return false;
        continue;
      }
      std::vector<std::string> inner = stored, innerInTree = inTree;
      inner.push_back(name);
      innerInTree.push_back(name);
      if (!Walk(o, e.path(), root, inner, innerInTree, given, out, error)) return false;
      if (o.dosNames) continue;
      // The directory itself, after everything below it.
      InputFile directory{e.path().string(), stored, name, given};
      directory.kind = InputKind::kDirectory;
      if (auto problem = StoredNameProblem(directory)) {
        if (!PassOver(o, directory.hostPath, *problem, false, out, error)) return false;
        continue;
      }
      files.push_back(std::move(directory));
    } else if (fs::is_symlink(link) && fs::is_regular_file(target) &&
               !Inside(fs::canonical(e.path(), ec), root)) {
      warnings.push_back(e.path().string() + ": a link to a file outside " + root.string() + " is not followed");
    } else if (fs::is_regular_file(target)) {
      InputFile file{e.path().string(), stored, name, given};
      if (auto problem = StoredNameProblem(file)) {
        if (!PassOver(o, file.hostPath, *problem, false, out, error)) return false;
        continue;
      }
      files.push_back(std::move(file));
    } else if (fs::is_directory(target)) {
      warnings.push_back(e.path().string() + ": a link to a directory is not followed");
    } else {
      warnings.push_back(e.path().string() + ": not a file or directory, passed over");
    }
  }
  return true;
}

bool AddGiven(const KytmakeOptions& o, const std::string& given, CollectedInputs& out, std::string& error) {
  std::vector<std::string> elements;
  if (!SplitGiven(given, elements, error)) return false;
  const std::string host = HostPathOf(o, given);
  std::error_code ec;
  const fs::file_status st = fs::status(host, ec);
  if (!fs::exists(st)) {
    error = given + (ec && st.type() != fs::file_type::not_found ? ": " + ec.message() : ": no such file or directory");
    return false;
  }
  if (fs::is_directory(st)) {
    const fs::path root = fs::canonical(host, ec);
    if (ec) {
      error = given + ": " + ec.message();
      return false;
    }
    for (const std::string& element : elements) {
      if (auto problem = NameProblem(element)) return PassOver(o, given, *problem, true, out, error);
    }
    return Walk(o, host, root, elements, {}, given, out, error);
  }
  if (!fs::is_regular_file(st)) {
    error = given + ": not a regular file or directory";
    return false;
  }
  if (elements.empty()) {
    error = given + ": no name to store";
    return false;
  }
  const std::string name = elements.back();
  elements.pop_back();
  InputFile file{host, elements, name, given, true};
  if (auto problem = StoredNameProblem(file)) return PassOver(o, given, *problem, false, out, error);
  out.files.push_back(std::move(file));
  return true;
}

}  // namespace

bool LinkStaysInside(const std::vector<std::string>& linkDirectory, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  std::size_t depth = linkDirectory.size();
  for (std::size_t i = 0; i <= target.size();) {
    std::size_t j = target.find('/', i);
    if (j == std::string::npos) j = target.size();
    const std::string_view part(target.data() + i, j - i);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return true;
}

bool CollectInputs(const KytmakeOptions& options, CollectedInputs& out, std::string& error) {
  out = CollectedInputs{};
  std::vector<InputFile>& files = out.files;
  if (!options.changeDirectory.empty()) {
    std::error_code ec;
    const fs::file_status st = fs::status(options.changeDirectory, ec);
    if (!fs::exists(st)) {
      error = options.changeDirectory + ": no such directory (given with -C)";
      return false;
    }
    if (!fs::is_directory(st)) {
      error = options.changeDirectory + ": not a directory (given with -C)";
      return false;
    }
  }
  if (options.infoFile) {
    if (!AddGiven(options, *options.infoFile, out, error)) return false;
    if (files.size() != 1) {
      error = *options.infoFile + ": the information file must be one file";
      return false;
    }
    // The information file is stored at the top, under its own name.
    files[0].directory.clear();
  }
  for (const std::string& given : options.inputs) {
    const std::size_t before = files.size();
    const std::size_t passedBefore = out.passedOver.size();
    if (!AddGiven(options, given, out, error)) return false;
    if (files.size() == before && out.passedOver.size() == passedBefore) out.warnings.push_back(given + ": holds no files");
  }
  // The information file is not stored a second time when a tree holds it.
  if (options.infoFile && files.size() > 1) {
    std::error_code ec;
    const fs::path info = fs::weakly_canonical(files[0].hostPath, ec);
    files.erase(std::remove_if(files.begin() + 1, files.end(),
                               [&](const InputFile& f) {
                                 if (f.kind != InputKind::kFile) return false;
                                 std::error_code e2;
                                 return fs::weakly_canonical(f.hostPath, e2) == info;
                               }),
                files.end());
  }
  return true;
}

}  // namespace qkyt::tools
