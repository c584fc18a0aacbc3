/*
 * Moves settings between three forms: the application's live state, the keyed values the
 * preferences window edits, and the saved record. values_of fills the window from the application,
 * custom draws the product's own controls and writes picks back into the values, and chosen,
 * look_of and store_look keep defaults out of the record. The controls share two per-thread
 * variables, the choice lists and the pending folder request, so they must be filled and read on
 * the thread that draws. Text that can't be used falls back to a default instead of failing.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/paths/paths.hpp"
#include "gui/app/app.hpp"
#include "gui/kit/themes.hpp"
#include "gui/panels/display.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/theme/theme.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/layout.hpp"

namespace corvel_gui::prefs {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using vask_ui::look::Look;

namespace {

std::string path_text(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// A refused value leaves what was there.
bool try_set(Values& values, std::string_view key, const Value& value) {
  try {
    return values.set(schema(), key, value);
  } catch (const std::exception&) {
    return false;
  }
}

// A missing key and a value of another kind both read as empty text, so callers need no separate
// check.
std::string text_of(const Values& values, std::string_view key) {
  const Value* v = values.get(key);
  const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
  return s ? *s : std::string();
}

// Set by the output row's button and emptied by take_folder_request. Being per thread, a request
// is seen just by the thread that drew the button.
thread_local std::optional<fs::path> folder_request;

// Shows the labels but stores the path text of the picked entry. The result tells the caller
// whether a value was stored, so drawing without a pick gives false.
bool choose_path(tk::Ui& ui, const Field& field, Values& values, bool media) {
  const Lists& lists = LISTS();
  const std::vector<std::pair<std::string, std::string>> list = media ? lists.media : lists.printers;
  if (list.empty()) {
    (void)vask_ui::layout::value_row(ui, field.label, "None found");
    return false;
  }
  const std::string stored = text_of(values, field.key);
  // A stored path that is in no entry leaves this at 0: the first entry is displayed while the
  // stored path stays as it was.
  size_t first = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].second == stored) {
      first = i;
      break;
    }
  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (const auto& [label, path] : list) labels.push_back(label);
  size_t index = first;
  (void)vask_ui::layout::choice_row(ui, field.label, field.key, index, labels);
  // Compared with the index displayed, not with the stored text, so an unlisted path isn't
  // overwritten merely by being drawn. The range check guards the lookup below.
  if (index == first || index >= list.size()) return false;
  return try_set(values, field.key, Value(list[index].second));
}

// A widget drawn centred on the row's height, at the size it took last frame (`guess` in
// the first).
template <typename F>
tk::Response centred(tk::Ui& row, std::string_view salt, tk::Vec2 guess, F&& draw) {
  const tk::Id key = row.make_id(salt);
  // The size is needed before drawing but known after it, so the one remembered from the previous
  // frame is used.
  const tk::Vec2 size = row.ctx().temp<tk::Vec2>(key).value_or(guess);
  const tk::Rect box = row.max_rect();
  const tk::Rect at = row.allocate_space(size);
  // Rounded so that the widget starts on a whole point: a row centre of 20.5 and a height of 16
  // give 12.5, placed at 13.
  const float top = std::round(box.center().y - size.y / 2);
  tk::Ui cell = row.child(tk::Rect::from_min_size({at.min.x, top}, size), tk::Direction::LeftToRight);
  const tk::Response r = draw(cell);
  // A different size means this frame was placed by a stale one. The new size is kept and another
  // frame requested; once both agree no more repaints are asked for.
  if (r.rect.size() != size) {
    row.ctx().insert_temp(key, r.rect.size());
    row.ctx().request_repaint();
  }
  return r;
}

bool choose_output(tk::Ui& ui, const Field& field, Values& values) {
  const std::string stored = text_of(values, field.key);
  vask_ui::layout::row(ui, field.label, [&](tk::Ui& in) {
    in.horizontal([&](tk::Ui& h) {
      centred(h, "output_text", {200, 16}, [&](tk::Ui& cell) {
        // The row shows a shortened path; the tooltip has the full one, with bytes that aren't
        // UTF-8 replaced for display.
        const tk::Response shown = tk::label(cell, panels::short_path(fs::path(stored), 40));
        shown.on_hover_text(path_text(fs::path(stored)));
        return shown;
      });
      // The button's accessible name says more than its text. A widget's node is the first
      // one given for its id, so it is given here, ahead of the button's own.
      constexpr std::string_view kName = "Choose the output folder…";
      const tk::Response choose = centred(h, "output_choose", {72, 22}, [&](tk::Ui& cell) {
        // The id must be read before the button is drawn, since drawing takes it; afterwards
        // next_auto_id would name a different widget.
        if (tk::Node* n = cell.ctx().a11y_node(cell.next_auto_id(), cell.a11y_parent())) {
          n->role = tk::Role::Button;
          n->label = kName;
          n->disabled = !cell.is_enabled();
          n->bounds = cell.max_rect();
          n->actions = tk::kActionClick | tk::kActionFocus;
        }
        const tk::Response r = vask_ui::actions::button(cell, "Choose…", vask_ui::actions::ButtonKind::Small);
        vask_ui::actions::publish_button(cell, r, kName);
        return r;
      });
      // The stored folder travels with the request as the place where the picker starts.
      if (choose.clicked()) folder_request = fs::path(stored);
    });
  });
  // The picker answers later; the application stores what it gives.
  return false;
}

struct Garment {
  std::string_view name;
  std::array<uint8_t, 3> rgb;
};
constexpr Garment kGarments[] = {
    {"Black", {0x19, 0x19, 0x19}},     {"White", {0xF5, 0xF5, 0xF5}}, {"Heather grey", {0x96, 0x98, 0x9C}},
    {"Navy", {0x19, 0x23, 0x46}},      {"Red", {0xAA, 0x14, 0x1E}},   {"Forest", {0x1E, 0x46, 0x2D}},
};

bool choose_garment(tk::Ui& ui, const Field& field, Values& values) {
  // Text that doesn't parse is shown as the application's backdrop, and stays stored until another
  // colour is chosen.
  std::array<uint8_t, 3> colour = parse_garment(text_of(values, field.key)).value_or(app::kBackdrop);
  const std::array<uint8_t, 3> before = colour;
  vask_ui::layout::row(ui, field.label, [&](tk::Ui& in) {
    in.horizontal([&](tk::Ui& h) {
      h.spacing_mut().item_spacing.x = 2;
      for (const Garment& g : kGarments) {
        // Red goes in the lowest byte: Navy's 0x19, 0x23, 0x46 become 0x462319.
        const uint32_t bgr = g.rgb[0] | (g.rgb[1] << 8) | (g.rgb[2] << 16);
        if (panels::garment_dot(h, bgr, colour == g.rgb, g.name).clicked()) colour = g.rgb;
      }
      // The well starts from the colour after the dots, so a dot clicked in this frame isn't
      // undone by the well's older value.
      std::array<uint8_t, 3> well = colour;
      (void)theme::colour_well(h, "Any garment colour", well);
      if (well != colour) colour = well;
    });
  });
  // Compared as colours, not as text, so "#1E462D" isn't rewritten in lower case just because its
  // row was drawn.
  if (colour == before) return false;
  return try_set(values, field.key, Value(garment_text(colour)));
}

}  // namespace

// The reference stays valid for the life of the thread, and an assignment through it is what the
// choice rows draw next.
Lists& LISTS() {
  thread_local Lists lists;
  return lists;
}

// Reading empties the request in the same step, so one click can't open the picker twice.
std::optional<fs::path> take_folder_request() { return std::exchange(folder_request, std::nullopt); }

// Starts from the schema's defaults and lays the application's state over them; whatever the
// schema refuses keeps its default.
Values values_of(const app::App& a, double zoom) {
  const Schema& s = schema();
  Values v = s.defaults();
  // Rounded to steps of ten before the limits apply: a zoom of 1.25 gives 12.5, then 13, then 130;
  // 0.3 gives 30, raised to 50.
  const double scale = std::clamp(std::round(zoom * 10) * 10, 50.0, 250.0);
  (void)try_set(v, "appearance.ui_scale", Value(scale));
  (void)try_set(v, "navigation.wheel", Value(a.nav_wheel.value_or("pan")));
  (void)try_set(v, "navigation.zoom_direction", Value(a.nav_zoom_direction.value_or("up_in")));
  (void)try_set(v, "navigation.zoom_speed", Value(a.nav_zoom_speed.value_or(1.0)));
  (void)try_set(v, "shortcuts.keys", Value(a.shortcut_text));
  (void)try_set(v, "layout.system_title_bar", Value(a.system_title_bar.value_or(false)));
  // A path's own bytes, as the choice lists and the folder picker give them: a name that isn't
  // UTF-8 still finds its entry, and Cancel puts back the very file or folder.
  if (a.printer_path) (void)try_set(v, "printer.printer", Value(a.printer_path->string()));
  if (a.media_path) (void)try_set(v, "media.preset", Value(a.media_path->string()));
  (void)try_set(v, "printer.output", Value(a.out_dir.string()));
  (void)try_set(v, "media.garment", Value(garment_text(a.backdrop)));
  a.look.put(s, v);
  return v;
}

// True means a value was stored during this frame. The output row gives false even when clicked,
// and so does a key without a control here.
bool custom(tk::Ui& ui, const Field& field, Values& values) {
  if (field.key == "printer.printer") return choose_path(ui, field, values, false);
  if (field.key == "media.preset") return choose_path(ui, field, values, true);
  if (field.key == "printer.output") return choose_output(ui, field, values);
  if (field.key == "media.garment") return choose_garment(ui, field, values);
  return false;
}

namespace {

// The stored value equals the field's default: same kind, equal content.
std::optional<bool> at_default(const Values& values, std::string_view key) {
  const Field* f = schema().field(key);
  // Three answers: none for a key the schema doesn't know, false for a known key with no value,
  // otherwise the comparison.
  if (!f) return std::nullopt;
  const Value* v = values.get(key);
  if (!v) return false;
  return v->index() == f->default_value.index() && *v == f->default_value;
}

// The stored value decides whether there is a result, and the argument decides what it is. An
// unknown key gives none, so it isn't saved; a missing value counts as differing.
template <typename T>
std::optional<T> chosen_as(const Values& values, std::string_view key, const T& value) {
  const std::optional<bool> same = at_default(values, key);
  if (!same || *same) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> chosen(const Values& values, std::string_view key, const std::string& value) {
  return chosen_as(values, key, value);
}
std::optional<bool> chosen(const Values& values, std::string_view key, bool value) {
  return chosen_as(values, key, value);
}
std::optional<double> chosen(const Values& values, std::string_view key, double value) {
  return chosen_as(values, key, value);
}

namespace {

// Null when the id isn't in the theme list; callers take that as "not usable".
const vask_theme::files::ThemeFile* listed(std::string_view id) { return kit::themes().file(id); }

}  // namespace

// Begins with the built-in themes and replaces an entry when the saved one is usable, so a record
// naming a removed theme still gives a complete look.
Look look_of(const app::Saved& s) {
  const bool dark = s.dark.value_or(false);
  Look look = Look::one(std::string(dark ? app::kDarkTheme : app::kLightTheme), std::string(app::kLightTheme),
                        std::string(app::kDarkTheme));
  const bool follow = s.follow_system.value_or(false);
  // Without following the system, the theme's own lightness must agree with the saved mode: a
  // light theme saved with dark set is passed over for the dark default.
  if (s.theme)
    if (const auto* f = listed(*s.theme); f && (follow || f->light == !dark)) look.theme = *s.theme;
  if (s.theme_day && listed(*s.theme_day)) look.theme_day = *s.theme_day;
  if (s.theme_night && listed(*s.theme_night)) look.theme_night = *s.theme_night;
  // Limited while still 64 bits wide; narrowing first would turn 256 into 0 instead of 7.
  look.accent = static_cast<uint8_t>(std::clamp<int64_t>(s.accent.value_or(0), 0, 7));
  look.follow_system = follow;
  look.color_vision = vask_theme::ColorVision::Off;
  // The names must match exactly, so "Deutan" leaves the correction off.
  if (s.color_vision && (*s.color_vision == "protan" || *s.color_vision == "deutan" || *s.color_vision == "tritan"))
    look.color_vision = vask_theme::color_vision_named(*s.color_vision).value_or(vask_theme::ColorVision::Off);
  return look;
}

// The reverse of look_of. The mode has to be settled first, because it decides which theme counts
// as the default and is left out.
void store_look(app::Saved& s, const Look& look, bool system_dark) {
  bool dark = system_dark;
  if (!look.follow_system) {
    const auto* f = listed(look.theme);
    // A theme that isn't listed counts as dark.
    dark = !(f && f->light);
  }
  // Written even at its default, unlike the entries below.
  s.dark = dark;
  s.follow_system = look.follow_system ? std::optional<bool>(true) : std::nullopt;
  auto unless = [](const std::string& v, std::string_view fallback) {
    return v == fallback ? std::nullopt : std::optional<std::string>(v);
  };
  s.theme = unless(look.theme, dark ? app::kDarkTheme : app::kLightTheme);
  s.theme_day = unless(look.theme_day, app::kLightTheme);
  s.theme_night = unless(look.theme_night, app::kDarkTheme);
  s.accent = look.accent == 0 ? std::nullopt : std::optional<int64_t>(look.accent);
  s.color_vision = look.color_vision == vask_theme::ColorVision::Off
                       ? std::nullopt
                       : std::optional<std::string>(std::string(vask_theme::color_vision_text(look.color_vision)));
}

NavChoice NavChoice::of(const app::Saved& s) { return NavChoice{s.zoom_speed, s.wheel, s.zoom_direction}; }

// Empty choices are copied too, which clears what the record held before.
void NavChoice::store(app::Saved& s) const {
  s.zoom_speed = zoom_speed;
  s.wheel = wheel;
  s.zoom_direction = zoom_direction;
}

vask_canvas::nav::Navigation NavChoice::navigation() const {
  // Starts empty, not from the schema's defaults: a choice that is absent or refused stays
  // missing, and the plain Navigation passed below stands in for it.
  Values v;
  if (wheel) (void)try_set(v, "navigation.wheel", Value(*wheel));
  if (zoom_direction) (void)try_set(v, "navigation.zoom_direction", Value(*zoom_direction));
  if (zoom_speed) (void)try_set(v, "navigation.zoom_speed", Value(*zoom_speed));
  return vask_canvas::nav::Navigation::from_values(v, vask_canvas::nav::Navigation{});
}

// Failures become text in config instead of leaving as exceptions. The path is kept when loading
// fails, so the page can still point to the file.
HotPage HotPage::read() {
  HotPage page;
  // When the variable is set it wins without a check that the file exists; a wrong path shows up
  // as a loading problem, with no search elsewhere.
  if (const char* env = std::getenv("CORVEL_GUI_HOTFOLDER")) {
    page.path = fs::path(env);
  } else {
    page.path = corvel_core::paths::find("hotfolder.toml");
  }
  if (!page.path) {
    page.config = std::string("No hotfolder.toml found. Copy hotfolder.example.toml next to the app and edit it.");
    return page;
  }
  try {
    page.config = corvel_core::hotfolder::HotFolderConfig::load(*page.path);
  } catch (const std::exception& e) {
    page.config = app::chain(e);
  }
  return page;
}

std::string stem(const fs::path& path) { return app::stem(path); }

std::optional<std::array<uint8_t, 3>> parse_garment(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t n = 0;
  const char* first = text.data() + 1;
  const char* last = text.data() + 7;
  // from_chars may stop early, so each character is checked first. The cast matters because
  // isxdigit is undefined for negative values.
  for (const char* c = first; c != last; ++c)
    if (!std::isxdigit(static_cast<unsigned char>(*c))) return std::nullopt;
  if (std::from_chars(first, last, n, 16).ptr != last) return std::nullopt;
  // The casts keep the low byte: 0x1E462D shifted by 8 is 0x1E46, of which 0x46 is green.
  return std::array<uint8_t, 3>{static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// Two lower-case digits per channel, padded with zero, which is a form parse_garment reads back.
std::string garment_text(const std::array<uint8_t, 3>& rgb) {
  return fmt::format("#{:02x}{:02x}{:02x}", rgb[0], rgb[1], rgb[2]);
}

}  // namespace corvel_gui::prefs
