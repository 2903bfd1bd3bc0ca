/*
 * Predicts which DLLs an image brings in by walking import tables recursively. Build resets all
 * state and builds the search path (the image's directory, the system directory, then each PATH
 * entry). It marks the image, and for executables NTDLL, as loaded, then hands the image's imports
 * to Process. Process resolves each name through Resolve and FindInDirectory, which lists each
 * directory once and caches the listing in directories_. It reads the module's own imports with
 * ReadImports and recurses. loaded_ holds lowercased canonical paths, so each module is expanded
 * once and import cycles end. Rows are appended in pre-order for load order or post-order for
 * initialization order; CopyText flattens them.
 */
#include "analysis/ModuleOrder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "image/ImageHeaders.h"
#include "image/ImportTables.h"
#include "platform/MappedFile.h"

namespace tarvex::analysis {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "a.dll" gives ".", "/x.dll" gives "/", "/w/a.dll" gives "/w".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// One spelling per file: the real path, so that two names of one file load it once.
std::string Canonical(const std::string& path) {
  // With a null buffer realpath allocates with malloc, hence the free below; when the path cannot
  // be resolved (for example a missing file) the input is returned unchanged.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

// Matches anywhere in the text, so "a.exe.bak" also counts as containing ".EXE".
bool ContainsNoCase(const std::string& text, const char* part) { return strcasestr(text.c_str(), part) != nullptr; }

}  // namespace

std::string ModuleOrder::DefaultSystemDirectory(bool pe32plus) {
  std::string prefix;
  // WINEPREFIX wins over ~/.wine; with neither variable set the result is empty.
  if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine) prefix = wine;
  else if (const char* home = std::getenv("HOME"); home && *home) prefix = std::string(home) + "/.wine";
  if (prefix.empty()) return {};
  const std::string dir = prefix + "/drive_c/windows/" + (pe32plus ? "system32" : "syswow64");
  return IsDirectory(dir) ? dir : std::string();
}

std::optional<std::string> ModuleOrder::FindInDirectory(const std::string& directory, const std::string& name) {
  auto it = directories_.find(directory);
  // Only the first lookup in a directory reads it. A directory that cannot be opened is cached as
  // empty, so it is not read again during this build.
  if (it == directories_.end()) {
    // Listed once per build: the lookups compare names without case, as Windows does.
    std::map<std::string, std::string> names;
    if (DIR* d = ::opendir(directory.c_str())) {
      while (dirent* e = ::readdir(d)) names.emplace(Lower(e->d_name), e->d_name);
      ::closedir(d);
    }
    it = directories_.emplace(directory, std::move(names)).first;
  }
  auto n = it->second.find(Lower(name));
  if (n == it->second.end()) return std::nullopt;
  // The root directory gets no extra slash, so the result is "/x.dll" rather than "//x.dll".
  const std::string path = (directory == "/" ? "" : directory) + "/" + n->second;
  // The matched entry may be a subdirectory, so only regular files count.
  return IsFile(path) ? std::optional<std::string>(path) : std::nullopt;
}

std::optional<std::string> ModuleOrder::Resolve(const std::string& name) {
  // A name with an embedded NUL would be cut short when passed to stat as a C string.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  // A name holding a slash is first tried as a path; if that is not a file, it is still searched
  // for along the search path.
  if (name.find('/') != std::string::npos && IsFile(name)) return Canonical(name);
  for (const std::string& dir : searchPath_)
    if (auto found = FindInDirectory(dir, name)) return Canonical(*found);
  return std::nullopt;
}

// mapped stays false for files that cannot be mapped or are not PE images; Process skips such
// modules. Imports with an empty or missing name are dropped.
ModuleOrder::Imports ModuleOrder::ReadImports(const std::string& path) const {
  Imports out;
  platform::MappedFile file = platform::MapFileReadOnly(path);
  if (!file.view) {
    platform::UnmapFile(file);
    return out;
  }
  const image::ByteView view(file.view, file.size);
  if (image::IsPeImage(view)) {
    out.mapped = true;
    for (const image::ImportDescriptorInfo& d : image::ReadImportDescriptors(view, true, image::ImportWalk::OftOrName))
      if (d.name && !d.name->empty()) out.names.push_back(*d.name);
    for (const image::DelayDescriptorInfo& d : image::ReadDelayDescriptors(view)) out.delayed.push_back(d.name);
  }
  platform::UnmapFile(file);
  return out;
}

// Paths that differ only in case count as one module.
bool ModuleOrder::Loaded(const std::string& path) const { return loaded_.count(Lower(path)) != 0; }

void ModuleOrder::Process(const std::string& importer, const std::vector<std::string>& names, int level) {
  const bool init = options_.initializationOrder;
  for (const std::string& name : names) {
    const std::optional<std::string> path = Resolve(name);
    if (!path) {
      // In initialization order only the opened file's own imports have a place to show it.
      if (!init || level == 0) Add(level, name + " not found!");
      continue;
    }
    if (Loaded(*path)) {
      if (!init && !options_.suppressMultipleLoads) Add(level, *path + " loaded already.");
      continue;
    }
    Imports imports = ReadImports(*path);
    if (!imports.mapped) continue;  // files that cannot be mapped are skipped silently
    // Inserted before recursing, so when A imports B and B imports A, B finds A already loaded and
    // stops.
    loaded_.insert(Lower(*path));
    // Load order is pre-order: the module's row, then its imports one level deeper. Initialization
    // order is post-order: dependencies first, each at level 0 with "Loaded by" under it. Example:
    // an exe imports A and A imports B. Load order gives EXE, A at 1, B at 2. Initialization order
    // gives B, "Loaded by A", A, "Loaded by EXE".
    if (!init) {
      Add(level, *path);
      Process(*path, imports.names, level + 1);
    } else {
      Process(*path, imports.names, level + 1);
      Add(0, *path);
      Add(1, "Loaded by " + importer);
    }
  }
}

// Clearing directories_ makes every build reread the directories.
void ModuleOrder::Build(const std::string& filePath, const Options& options) {
  options_ = options;
  rows_.clear();
  loaded_.clear();
  directories_.clear();
  const std::string self = Canonical(filePath);
  const bool init = options_.initializationOrder;
  caption_ = (init ? "Predicted Initialization Order for " : "Predicted Load/Map Order for ") + BaseName(filePath);
  // The image's directory, the system directory, then PATH.
  searchPath_ = {DirectoryOf(self)};
  if (!options_.systemDirectory.empty()) searchPath_.push_back(options_.systemDirectory);
  // The loop ends once from passes the end; empty segments are skipped. Example: "/a::/b" pushes
  // "/a", skips the empty segment and pushes "/b", then from becomes 7 > 6 and the loop stops.
  for (size_t from = 0; from <= options_.path.size();) {
    size_t colon = options_.path.find(':', from);
    if (colon == std::string::npos) colon = options_.path.size();
    if (colon > from) searchPath_.push_back(options_.path.substr(from, colon - from));
    from = colon + 1;
  }
  // In load order the imports sit under the image's own level-0 row; in initialization order every
  // module row is at level 0.
  const int top = init ? 0 : 1;
  if (!init) Add(0, Upper(self));
  loaded_.insert(Lower(self));
  // For an executable, NTDLL is listed first and marked loaded, so later imports of it are
  // reported as loaded already or suppressed. It falls back to the bare name or the system
  // directory path when it is not found.
  if (ContainsNoCase(BaseName(filePath), ".EXE")) {
    std::optional<std::string> ntdll;
    if (!options_.systemDirectory.empty()) ntdll = FindInDirectory(options_.systemDirectory, "NTDLL.DLL");
    const std::string path = ntdll                               ? Canonical(*ntdll)
                             : options_.systemDirectory.empty() ? std::string("NTDLL.DLL")
                                                                : options_.systemDirectory + "/NTDLL.DLL";
    Add(top, path);
    loaded_.insert(Lower(path));
  }
  const Imports imports = ReadImports(self);
  Process(self, imports.names, top);
  // Delay-loaded names are listed but neither resolved nor followed, and only those of the image
  // itself.
  if (!imports.delayed.empty()) {
    Add(0, "DelayLoaded");
    for (const std::string& name : imports.delayed) Add(1, name);
  }
  // In initialization order a DLL lists itself last, after all its dependencies; an executable is
  // left out.
  if (init && !ContainsNoCase(BaseName(filePath), ".EXE")) Add(0, self);
}

std::string ModuleOrder::CopyText() const {
  std::string out = caption_;
  for (const ModuleOrderRow& r : rows_) {
    out += "\r\n";
    for (int i = 0; i < r.level; ++i) out += "---";
    out += r.text;
  }
  return out;
}

}  // namespace tarvex::analysis
