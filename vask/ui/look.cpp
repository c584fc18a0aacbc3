/*
 * Turns stored appearance preferences into a Look, writes a Look back, and maps theme ids to the
 * tokens the toolkit draws with. Reading falls back on missing or mistyped values, while built-in
 * themes that do not read end the process through stop. The Themes constructor resolves the day
 * and night themes up front; tokens serves those two at accent 0 and resolves other known themes
 * on request. pair combines tokens with file, and the two must treat an unknown id alike.
 */
#include "vask/ui/look.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "vask/theme/builtin.hpp"
#include "vask/theme/files/resolve.hpp"

namespace vask_ui::look {

using vask_product::prefs::Value;
using vask_product::prefs::Values;
using vask_theme::Tokens;
using vask_theme::files::ThemeFile;

namespace {

// Being noreturn is what lets the find lambda in the constructor end in this call without
// returning a reference. The flush comes first because abort need not write out buffered output.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// A missing key and a value of another kind both give an empty string, so callers cannot tell them
// apart.
std::string text_of(const Values& values, std::string_view key) {
  const Value* v = values.get(key);
  const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
  return s ? *s : std::string();
}

// Integers are clamped before they are narrowed: 12 gives 7 and -3 gives 0, whereas narrowing 256
// first would give 0.
uint8_t accent_of(const Values& values) {
  const Value* v = values.get("appearance.accent");
  if (!v) return 0;
  if (const int64_t* i = std::get_if<int64_t>(v)) return static_cast<uint8_t>(std::clamp<int64_t>(*i, 0, 7));
  if (const double* d = std::get_if<double>(v)) {
    // NaN would pass through clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(*d)) return 0;
    // The fraction is cut towards zero, so 2.9 gives 2, and infinity is clamped to 7 before the
    // conversion.
    return static_cast<uint8_t>(std::clamp(std::trunc(*d), 0.0, 7.0));
  }
  return 0;
}

// An empty finish would throw when called, so without one the tokens are returned as resolved.
Tokens resolved(const ThemeFile& file, const vask_theme::files::Values& values, const Themes::Finish& finish) {
  Tokens t = vask_theme::files::resolve_for_tab(file, values, std::nullopt);
  return finish ? finish(std::move(t)) : t;
}

}  // namespace

Look Look::of(const Values& values) {
  Look look;
  look.theme = text_of(values, "appearance.theme");
  look.theme_day = text_of(values, "appearance.theme_day");
  look.theme_night = text_of(values, "appearance.theme_night");
  look.accent = accent_of(values);
  const Value* follow = values.get("appearance.follow_system");
  const bool* on = follow ? std::get_if<bool>(follow) : nullptr;
  // A stored integer 1 does not count as true here; the value must be a bool.
  look.follow_system = on && *on;
  look.color_vision = vask_theme::color_vision_named(text_of(values, "appearance.color_vision"))
                          .value_or(vask_theme::ColorVision::Off);
  return look;
}

Look Look::one(std::string theme, std::string day, std::string night) {
  Look look;
  look.theme = std::move(theme);
  look.theme_day = std::move(day);
  look.theme_night = std::move(night);
  return look;
}

void Look::put(const vask_product::prefs::Schema& schema, Values& values, const Warn& warn) const {
  // The array order is the order of the writes and so of the warnings. The accent is widened to
  // int64_t, the integer kind accent_of reads back.
  const std::pair<std::string_view, Value> writes[] = {
      {"appearance.follow_system", follow_system},
      {"appearance.theme", theme},
      {"appearance.theme_day", theme_day},
      {"appearance.theme_night", theme_night},
      {"appearance.accent", int64_t{accent}},
      {"appearance.color_vision", std::string(vask_theme::color_vision_text(color_vision))},
  };
  for (const auto& [key, value] : writes) {
    try {
      values.set(schema, key, value);
    } catch (const std::exception& e) {
      // One refused value must not cost the user the rest of the look; it is dropped quietly,
      // as the other preference writes are.
      if (warn) warn(std::string(key) + ": " + e.what());
    }
  }
}

Themes::Themes(std::string_view product_key, std::string day, std::string night, Finish finish_step)
    : day_id(std::move(day)), night_id(std::move(night)), finish(std::move(finish_step)) {
  namespace builtin = vask_theme::builtin;
  std::vector<ThemeFile> pair;
  // A key without a pair reads an empty table, which is a read failure like any other.
  try {
    pair = builtin::read_builtin(builtin::product_pair(product_key));
  } catch (const std::exception& e) {
    stop(std::string(product_key) + "'s Classic themes read: " + e.what());
  }
  // The reference returned points into pair, so both themes must be resolved before pair is moved
  // into files.
  auto find = [&](const std::string& id) -> const ThemeFile& {
    for (const ThemeFile& f : pair)
      if (f.id == id) return f;
    stop(std::string(product_key) + " has no Classic theme " + id);
  };
  // Both looked up before either is resolved: a missing night theme stops before any finishing.
  const ThemeFile& day_file = find(day_id);
  const ThemeFile& night_file = find(night_id);
  day_tokens = resolved(day_file, {}, finish);
  night_tokens = resolved(night_file, {}, finish);

  std::vector<ThemeFile> general;
  try {
    general = builtin::read_builtin(builtin::classic());
  } catch (const std::exception&) {
    stop("the built-in themes read");
  }
  // From here on day_file and night_file must not be used, as the push_backs may reallocate the
  // storage they refer to.
  files = std::move(pair);
  files.push_back(*builtin::mode_file("light"));
  files.push_back(*builtin::mode_file("dark"));
  files.insert(files.end(), std::make_move_iterator(general.begin()), std::make_move_iterator(general.end()));
  choices.reserve(files.size());
  // Built in the order of files, so choices[i] describes files[i].
  for (const ThemeFile& f : files) choices.push_back(theme_picker::ThemeChoice::from_file(f, false));
}

// The first match wins, so the product's pair goes before a later theme with the same id. The
// pointer refers into files and is good until that vector changes.
const ThemeFile* Themes::file(std::string_view id) const {
  for (const ThemeFile& f : files)
    if (f.id == id) return &f;
  return nullptr;
}

// Accent 0 on the product's two ids costs a copy; other known requests resolve and finish anew on
// each call. An unknown id ignores the accent.
Tokens Themes::tokens(std::string_view id, uint32_t accent) const {
  if (accent == 0 && id == day_id) return day_tokens;
  if (accent == 0 && id == night_id) return night_tokens;
  const ThemeFile* f = file(id);
  if (!f) return day_tokens;
  return resolved(*f, {{"accent", vask_theme::files::OptionValue{static_cast<float>(accent)}}}, finish);
}

// When not following the system, both slots carry the same tokens, so the result does not depend
// on which one the toolkit picks.
Pair Themes::pair(const Look& look) const {
  using vask_toolkit::ThemePreference;
  if (look.follow_system)
    return {tokens(look.theme_day, look.accent), tokens(look.theme_night, look.accent), ThemePreference::System};
  Tokens t = tokens(look.theme, look.accent);
  // An unknown id shows the day tokens: its style is the day theme's, not a dark one under
  // light colours.
  const ThemeFile* f = file(look.theme);
  if (!f) f = file(day_id);
  const bool light = f && f->light;
  return {t, t, light ? ThemePreference::Light : ThemePreference::Dark};
}

}  // namespace vask_ui::look
