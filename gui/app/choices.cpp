/*
 * Settles the start-up values by trying sources in order of rank, where a value that cannot be
 * used falls through to the next source instead of raising an error. `choose_start` reads the
 * variables through the `Env` it is given and passes them to `theme_look` and `choose_config`,
 * with the saved record and the facts as fallbacks. The parsers for the selection, the tab and the
 * command line stand apart from it and keep no state.
 */
#include "gui/app/choices.hpp"

#include <charconv>
#include <cstdlib>

#include "gui/prefs/prefs.hpp"
#include "vask/product/text.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;

Env process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    // A variable set to nothing comes back as an empty string, not as none; the CORVEL_GUI_SETUP
    // test relies on that difference.
    return std::string(v);
  };
}

std::optional<fs::path> config_named(const std::optional<std::string>& value, const Entries& list) {
  if (!value || !vask_product::text::valid_utf8(*value)) return std::nullopt;
  for (const auto& e : list)
    if (e.stem == *value) return e.path;
  return std::nullopt;
}

std::optional<fs::path> choose_config(const std::optional<std::string>& value, const std::optional<fs::path>& saved,
                                      std::string_view fallback, const Entries& list, const Exists& exists) {
  if (auto p = config_named(value, list)) return p;
  // The saved path need not be in `list`; it only has to exist.
  if (saved && !saved->empty() && exists(*saved)) return saved;
  for (const auto& e : list)
    if (e.stem == fallback) return e.path;
  if (!list.empty()) return list.front().path;
  return std::nullopt;
}

std::optional<vask_ui::look::Look> theme_look(const std::optional<std::string>& value,
                                              const std::function<bool(std::string_view)>& is_builtin) {
  if (!value || !vask_product::text::valid_utf8(*value)) return std::nullopt;
  auto one = [](std::string_view id) {
    return vask_ui::look::Look::one(std::string(id), std::string(kLightTheme), std::string(kDarkTheme));
  };
  if (*value == "dark") return one(kDarkTheme);
  if (*value == "light") return one(kLightTheme);
  if (value->starts_with("id:")) {
    const std::string_view id = std::string_view(*value).substr(3);
    if (is_builtin(id)) return one(id);
  }
  return std::nullopt;
}

StartChoice choose_start(const Env& env, const Saved& saved, const StartFacts& facts) {
  StartChoice c;
  c.look = theme_look(env("CORVEL_GUI_THEME"), facts.is_builtin).value_or(prefs::look_of(saved));
  // Kept because the set-up rule below asks whether the variable was set, even if it named no
  // entry.
  const auto printer_var = env("CORVEL_GUI_PRINTER");
  c.printer = choose_config(printer_var, saved.printer, kDefaultPrinter, facts.printers, facts.exists);
  c.media = choose_config(env("CORVEL_GUI_MEDIA"), saved.media, kDefaultMedia, facts.media, facts.exists);
  if (auto out = env("CORVEL_GUI_OUT")) {
    c.out_dir = fs::path(*out);
  } else if (saved.out_dir) {
    c.out_dir = *saved.out_dir;
  } else {
    c.out_dir = facts.default_out();
  }
  const bool saved_gone = !saved.printer || saved.printer->empty() || !facts.exists(*saved.printer);
  // Having no printer outranks CORVEL_GUI_SETUP. With the saved file gone, an unset variable gives
  // FirstRun, while "nope" takes the fallback printer and leaves the sheet closed.
  if (!c.printer || (saved_gone && !printer_var)) {
    c.setup = SetupOpen::FirstRun;
  } else if (env("CORVEL_GUI_SETUP")) {
    c.setup = SetupOpen::Asked;
  }
  return c;
}

std::optional<size_t> select_index(const std::optional<std::string>& value, size_t count) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  // `from_chars` takes no leading plus, so "+2" is cut to "2"; a lone "+" ends up empty and is
  // refused next.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  size_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 10);
  // Overflow shows in `ec`, trailing text in `end`: "2x" parses 2 but stops before the "x".
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (n >= count) return std::nullopt;
  return n;
}

Tab tab_named(const std::optional<std::string>& value) {
  if (!value) return Tab::Layout;
  if (*value == "proof") return Tab::Proof;
  if (*value == "cut") return Tab::Cut;
  if (*value == "inspect" || *value == "viewer") return Tab::Inspect;
  if (*value == "jobs" || *value == "queue") return Tab::Jobs;
  return Tab::Layout;
}

std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().native();
  // Without this, the dot found at index 1 would give ".." an empty extension instead of none.
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return vask_product::text::lower(name.substr(dot + 1));
}

Arguments arguments(const std::vector<std::string>& args, const std::function<bool(const fs::path&)>& is_regular_file) {
  Arguments out;
  for (const std::string& a : args) {
    const fs::path p(a);
    if (!is_regular_file(p)) {
      out.skipped.push_back(p);
      continue;
    }
    // None equals neither literal, so a file without an extension goes to artwork.
    const auto ext = extension_of(p);
    if (ext == "prn") {
      out.open.push_back({Opening::Kind::Prn, p});
    } else if (ext == "json" || ext == "dtfjob") {
      out.open.push_back({Opening::Kind::Layout, p});
    } else {
      out.artwork.push_back(p);
    }
  }
  return out;
}

}  // namespace corvel_gui::app
