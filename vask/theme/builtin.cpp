/*
 * Picks a product's theme table by key, turns table rows into parsed themes sorted by order, and
 * keeps the one list a product installs for the process. install_builtin stores only a span, so
 * the sources must outlive every use of what installed() returns; before any installation that is
 * an empty span. Both functions take the same mutex.
 */
#include "vask/theme/builtin.hpp"

#include <algorithm>
#include <mutex>
#include <string>

namespace vask_theme::builtin {

using files::fail;
using files::ThemeFile;

std::span<const BuiltinTheme> product_pair(std::string_view key) {
  if (key == "tavelon") return tavelon_pair();
  if (key == "pelmo") return pelmo_pair();
  if (key == "quillet") return quillet_pair();
  return {};
}

std::vector<ThemeFile> read_builtin(std::span<const BuiltinTheme> table) {
  if (table.empty()) fail("no built-in themes");
  std::vector<ThemeFile> out;
  std::vector<uint64_t> orders;
  for (const auto& entry : table) {
    const bool repeated = std::any_of(out.begin(), out.end(), [&](const ThemeFile& f) { return f.id == entry.id; });
    if (entry.id.empty() || repeated) fail("empty or duplicate theme id: " + std::string(entry.id));
    // orders holds the numbers of the rows already read, so the reader can refuse a repeat; this
    // row's own number joins only after its read succeeds.
    ThemeFile file = files::read_theme_file(entry.id, entry.text, files::Names::DropUpstream, orders);
    orders.push_back(file.order);
    out.push_back(std::move(file));
  }
  std::stable_sort(out.begin(), out.end(), [](const ThemeFile& a, const ThemeFile& b) { return a.order < b.order; });
  return out;
}

namespace {
std::mutex installed_mutex;
bool installed_set = false;
std::span<const BuiltinTheme> installed_sources;
}  // namespace

void install_builtin(std::span<const BuiltinTheme> sources) {
  std::lock_guard lock(installed_mutex);
  // The flag decides, not the span's size, so installing an empty list first also blocks later
  // calls.
  if (installed_set) return;
  installed_set = true;
  installed_sources = sources;
}

std::span<const BuiltinTheme> installed() {
  std::lock_guard lock(installed_mutex);
  return installed_sources;
}

const ThemeFile* mode_file(std::string_view id) {
  // Built once on the first call, so the returned pointer stays valid across calls and must not be
  // freed.
  static const ThemeFile kLight = [] {
    ThemeFile f;
    f.id = "light";
    f.name = "Light";
    f.light = true;
    return f;
  }();
  static const ThemeFile kDark = [] {
    ThemeFile f;
    f.id = "dark";
    f.name = "Dark";
    return f;
  }();
  if (id == "light") return &kLight;
  if (id == "dark") return &kDark;
  return nullptr;
}

}  // namespace vask_theme::builtin
