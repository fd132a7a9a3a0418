#include "platform/dos_path.h"

#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that a DOS name stands for, or the name itself (without
// a final '.').
std::string ResolveComponent(const std::string& dir, const std::string& given) {
  const std::string prefix = dir.empty() ? "" : (dir == "/" ? "/" : dir + "/");
  if (Exists(prefix + given)) return given;
  std::string name = given;
  // A final '.' only says "no extension"; a name of dots alone keeps them,
  // or "..." would come to name the directory itself.
  if (name.find_first_not_of('.') != std::string::npos) {
    while (name.back() == '.') name.pop_back();
  }
  if (name != given && Exists(prefix + name)) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string best;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (SameDosText(entry, name) && (!found || entry < best)) {
      best = entry;
      found = true;
    }
  }
  closedir(d);
  return found ? best : name;
}

}  // namespace

std::optional<HostNamesPath> SplitHostNames(std::string_view dosPath) {
  std::size_t at = 0;
  for (;; ++at) {
    at = dosPath.find(kHostNamesMark, at);
    if (at == std::string_view::npos) return std::nullopt;
    const bool starts = at == 0 || dosPath[at - 1] == '\\';
    const bool ends = at + 1 == dosPath.size() || dosPath[at + 1] == '\\';
    if (starts && ends) break;
  }
  HostNamesPath split;
  split.base = std::string(dosPath.substr(0, at));
  if (at + 2 <= dosPath.size()) split.names = std::string(dosPath.substr(at + 2));
  for (char& c : split.names)
    if (c == '\\') c = '/';
  while (!split.names.empty() && split.names.back() == '/') split.names.pop_back();
  return split;
}

bool SameDosText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string MapDosPath(std::string_view dosPath, const std::optional<std::string>& programDosPath,
                       std::string_view programHostPath) {
  if (const std::optional<HostNamesPath> split = SplitHostNames(dosPath)) {
    std::string host = split->base.empty() ? "." : MapDosPath(split->base, programDosPath, programHostPath);
    if (!split->names.empty()) host += "/" + split->names;
    return host;
  }
  if (programDosPath && !dosPath.empty() && SameDosText(dosPath, *programDosPath))
    return std::string(programHostPath);
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);
  std::string host;
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) host = "/";
  bool any = false;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
    std::string name(rest.substr(i, j - i));
    i = j + 1;
    if (name.empty()) continue;
    if (name != "." && name != "..") name = ResolveComponent(host, name);
    if (!host.empty() && host.back() != '/') host += '/';
    host += name;
    any = true;
  }
  if (!any && host.empty() && dosPath.size() >= 2 && dosPath[1] == ':') return ".";  // "C:" is here
  return host;
}

std::string DosFormOf(std::string_view hostPath) {
  std::string dos(hostPath);
  for (char& c : dos)
    if (c == '/') c = '\\';
  const std::size_t slash = dos.find_last_of('\\');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start < dos.size() && dos.find('.', start) == std::string::npos) dos += '.';
  return dos;
}

std::string HostPath(std::string_view dosPath) {
  // Never destroyed: exit routines still reach files.
  static const auto* const programDos = new std::optional<std::string>(ProgramPath());
  return MapDosPath(dosPath, *programDos, "/proc/self/exe");
}

}  // namespace qkyt::platform
