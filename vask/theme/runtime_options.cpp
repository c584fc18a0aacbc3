/*
 * Decides which of a theme's options the runtime can serve and turns their values into token
 * changes or tab settings. offered() and apply() both rest on walk(), which checks an option
 * together with its chain of parents, and tab_settings() starts from what offered() returns.
 * Values are used as passed in: defaults are not filled in here.
 */
#include "vask/theme/runtime_options.hpp"

#include <algorithm>
#include <cmath>

#include "vask/theme/files/theme_file.hpp"

namespace vask_theme::options {

using files::OptionDef;
using files::OptionValue;

void apply_opacity(Tokens& tokens, const OptionValue& value) {
  if (const float* percent = std::get_if<float>(&value)) tokens.apply_panel_opacity(*percent);
}

// Changes no token; the options that use it are read by tab_settings() instead.
void apply_runtime_setting(Tokens&, const OptionValue&) {}

namespace {

bool always() { return true; }

}  // namespace

// "blur" counts as runtime-served but has no entry here, so servable() refuses it and everything
// below it.
const std::array<Provider, 3> PROVIDERS = {{
    {"opacity", always, apply_opacity},
    {"tab_colours", always, apply_runtime_setting},
    {"tab_fade_ms", always, apply_runtime_setting},
}};

namespace {

constexpr int kMaxWalk = 16;

const Provider* provider(std::string_view id) {
  for (const auto& p : PROVIDERS)
    if (p.id == id) return &p;
  return nullptr;
}

const OptionDef* find(const std::vector<OptionDef>& options, std::string_view id) { return files::find_option(options, id); }

// Walks from `start` up its parents (at most 16 steps), calling visit(option) for the start
// and every parent found; false when the chain is longer or visit says no.
template <class F>
bool walk(const std::vector<OptionDef>& options, const OptionDef& start, F&& visit) {
  const OptionDef* at = &start;
  for (int step = 0; at; ++step) {
    // Step 0 is the start itself, so 16 parents pass and a 17th fails. The limit also ends a chain
    // that loops. A parent id that is not found simply ends the walk with success.
    if (step > kMaxWalk || !visit(*at)) return false;
    at = at->parent ? find(options, *at->parent) : nullptr;
  }
  return true;
}

bool servable(const OptionDef& o) {
  if (!is_runtime_served(o.id)) return true;
  const Provider* p = provider(o.id);
  return p && p->available();
}

}  // namespace


bool is_runtime_served(std::string_view id) {
  return id == "opacity" || id == "tab_colours" || id == "tab_fade_ms" || id == "blur";
}

std::vector<OptionDef> offered(const std::vector<OptionDef>& declarations) {
  std::vector<OptionDef> out;
  for (const auto& o : declarations)
    if (walk(declarations, o, servable)) out.push_back(o);
  return out;
}

void apply(Tokens& tokens, const files::ThemeFile& theme, const Values& values) {
  for (const auto& o : theme.options) {
    const Provider* p = provider(o.id);
    if (!p || !walk(theme.options, o, servable)) continue;
    // In force: every parent on the walk switched on, every runtime-served option available.
    const bool in_force = walk(theme.options, o, [&](const OptionDef& at) {
      if (!servable(at)) return false;
      // The option itself need not be a switch that is on; opacity, for one, holds a number.
      if (&at == &o) return true;
      const auto v = values.find(at.id);
      // A parent with no value counts as off, whatever its declared default.
      return v != values.end() && std::holds_alternative<bool>(v->second) && std::get<bool>(v->second);
    });
    const auto v = values.find(o.id);
    if (in_force && v != values.end()) p->apply(tokens, v->second);
  }
}

TabSettings tab_settings(const files::ThemeFile& theme, const Values& values) {
  const auto shown = offered(theme.options);
  if (!find(shown, "tab_colours")) return {};
  const auto on = values.find("tab_colours");
  if (on == values.end() || !std::holds_alternative<bool>(on->second) || !std::get<bool>(on->second)) return {};
  TabSettings s{true, 0};
  const auto fade = values.find("tab_fade_ms");
  // std::clamp would hand NaN back unchanged, so values that are not finite are skipped and the
  // fade stays 0.
  if (fade != values.end())
    if (const float* ms = std::get_if<float>(&fade->second); ms && std::isfinite(*ms)) s.fade_ms = std::clamp(*ms, 0.0f, 600.0f);
  return s;
}

}  // namespace vask_theme::options
