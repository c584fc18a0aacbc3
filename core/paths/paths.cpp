/*
 * Finds the folder with the shipped printers and media by trying candidate roots in order.
 * search_roots builds the candidates from a Places value, home and find walk them until one fits,
 * and list_configs and default_output_dir start from home. The forms without a Places argument
 * take a new snapshot of the process on each call, so a changed environment or working folder
 * counts from the next call on. File-system checks use the error_code forms, so a folder that
 * can't be examined counts as absent instead of throwing.
 */
#include "core/paths/paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "vask/product/product.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::paths {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // With no buffer this call just stores the needed size, and the second call fills a string of
  // that size.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
  // Cuts the string at its terminating zero, which would otherwise become part of the path.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return fs::path(buf);
#else
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
#endif
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

Places Places::current() {
  Places at;
  const std::string var = vask_product::tavelon().env_prefix + "HOME";
  if (const char* v = std::getenv(var.c_str())) at.corvel_home = v;
  at.exe = executable_path();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // The working folder may have been deleted; cwd then stays unset and search_roots leaves it out.
  if (!ec) at.cwd = cwd;
  at.home_var = vask_product::env_set_nonempty("HOME");
  return at;
}

// For example, X.app/Contents/MacOS/tool gives X.app/Contents/Resources. The name of the folder
// that holds the executable isn't checked, just that its parent is called Contents.
std::optional<fs::path> bundle_resources(const Places& at) {
  if (!at.exe || !at.exe->has_parent_path()) return std::nullopt;
  const fs::path program = at.exe->parent_path();
  if (!program.has_relative_path()) return std::nullopt;  // the executable sits in the root
  const fs::path contents = program.parent_path();
  if (contents.filename() != "Contents") return std::nullopt;
  fs::path resources = contents / "Resources";
  if (!is_dir(resources / "printers")) return std::nullopt;
  return resources;
}

std::vector<fs::path> search_roots(const Places& at) {
  std::vector<fs::path> roots;
  // An empty value gives an empty path, and joining "printers" to it gives a relative path, which
  // is looked up in the working folder.
  if (at.corvel_home) roots.emplace_back(*at.corvel_home);
  if (auto r = bundle_resources(at)) roots.push_back(*r);
  if (at.exe && at.exe->has_parent_path()) {
    fs::path dir = at.exe->parent_path();
    // For /a/b/c/d/tool this adds /a/b/c/d, /a/b/c, /a/b and /a. For /a/tool it adds /a and / and
    // then stops, since the parent of / is / again and would be added repeatedly.
    for (int k = 0; k < 4; ++k) {
      roots.push_back(dir);
      if (!dir.has_relative_path()) break;  // the file-system root has no parent
      dir = dir.parent_path();
    }
  }
  if (at.cwd) roots.push_back(*at.cwd);
  return roots;
}

std::optional<fs::path> home(const Places& at) {
  for (const auto& root : search_roots(at))
    if (is_dir(root / "printers") && is_dir(root / "media")) return root;
  return std::nullopt;
}

// Roots aren't required to hold printers/ and media/ here, so the result can come from another
// root than the one home returns.
std::optional<fs::path> find(const Places& at, const fs::path& relative) {
  for (const auto& root : search_roots(at)) {
    fs::path p = root / relative;
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
  }
  return std::nullopt;
}

std::vector<ConfigEntry> list_configs(const Places& at, std::string_view sub) {
  std::vector<ConfigEntry> out;
  auto root = home(at);
  if (!root) return out;
  std::error_code ec;
  fs::directory_iterator it(*root / fs::path(std::string(sub)), ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") continue;
    // The last dot counts, so "a.b.toml" has the stem "a.b".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;  // ".toml" has no extension
    if (std::string_view(name).substr(dot + 1) != "toml") continue;
    out.push_back({vask_product::text::utf8_lossy(std::string_view(name).substr(0, dot)), p});
  }
  // Stems can be equal for different files, because different ill-formed bytes are all replaced by
  // U+FFFD; the path then decides, which keeps the order independent of the directory listing.
  std::stable_sort(out.begin(), out.end(), [](const ConfigEntry& a, const ConfigEntry& b) {
    if (a.stem != b.stem) return a.stem < b.stem;
    return a.path < b.path;
  });
  return out;
}

fs::path default_output_dir(const Places& at) {
  auto root = home(at);
  bool source_tree = false;
  if (root) {
    std::error_code ec;
    source_tree = fs::is_regular_file(*root / kSourceTreeMarker, ec);
  }
  // An installed program writes below the user's Documents folder. In a source tree, or without
  // HOME, the output goes to out/prn in the data home, or in the working folder when there is no
  // data home.
  if (!source_tree && at.home_var) return fs::path(*at.home_var) / "Documents" / "corvel" / "prn";
  return (root ? *root : fs::path(".")) / "out" / "prn";
}

std::vector<fs::path> search_roots() { return search_roots(Places::current()); }
std::optional<fs::path> bundle_resources() { return bundle_resources(Places::current()); }
std::optional<fs::path> home() { return home(Places::current()); }
std::optional<fs::path> find(const fs::path& relative) { return find(Places::current(), relative); }
std::vector<ConfigEntry> list_configs(std::string_view sub) { return list_configs(Places::current(), sub); }
fs::path default_output_dir() { return default_output_dir(Places::current()); }

}  // namespace corvel_core::paths
