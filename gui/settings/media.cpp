/*
 * Draws the rows that edit a media preset and writes the edits straight into it. The entry point
 * looks at the printer's channels to decide which sections to show, and runs one row function for
 * each section shown. A row is drawn from the current value, changes it through a reference, and
 * reports a bool that is gathered up to the caller. In that gathering the widget call stands left
 * of ||, because the other way round an earlier change would skip drawing the later rows for that
 * pass. One edit can arrive outside this path: a chosen ICC profile, which the picker may deliver
 * after the call has returned.
 */
#include "gui/settings/media.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gui/theme/theme.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/checks.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/slider.hpp"
#include "vask/ui/text.hpp"

namespace corvel_gui::settings {

namespace tk = vask_toolkit;
using namespace corvel_core::config;
using vask_ui::fields::NumberFieldOptions;

namespace {

NumberFieldOptions opts(std::optional<size_t> decimals, std::string prefix, std::string suffix, double speed) {
  return number_options(decimals, std::move(prefix), std::move(suffix), speed);
}

// The result of rows travels out through the captured flag, which stays false if theme::section
// doesn't run the body.
template <typename F>
bool section(tk::Ui& ui, std::string_view key, std::string_view title, bool open, F&& rows) {
  bool changed = false;
  ui.add_space(2);
  theme::section(ui, key, title, open, "", [&](tk::Ui& in) { changed = rows(in); });
  return changed;
}

tk::Color colour(const std::array<uint8_t, 3>& rgb) { return tk::Color::rgb(rgb[0], rgb[1], rgb[2]); }

// A name painted left-aligned and centred in a cell one control high.
void name_cell(tk::Ui& ui, std::string_view name, float width, tk::Color ink) {
  const tk::Rect r = ui.allocate_response({width, ui.style().spacing.interact_size.y}, tk::Sense::hover()).rect;
  ui.painter().text({r.min.x, r.center().y}, {0, 0.5f}, name, tk::FontId{12.5f, "Proportional"}, ink);
}

std::string whole_percent(double v) { return fmt::format("{:.0f} %", v); }
// Drops a trailing ".0" after rounding: 12.5 gives "12.5 %", 50 gives "50 %", and 99.96 rounds to
// "100.0" and so gives "100 %".
std::string one_decimal_percent(double v) {
  std::string s = fmt::format("{:.1f}", v);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s + " %";
}

// Rows that depend on a choice test it after its own control has run, so they appear or go in the
// same pass as the click. Hiding a row leaves its stored value untouched, and it returns with the
// choice.
bool white_rows(tk::Ui& ui, WhiteSettings& w) {
  bool changed = combo<PrintMode>(ui, "Print", "pmode",
                                  {{PrintMode::ColorAndWhite, "Colour + white"},
                                   {PrintMode::ColorOnly, "Colour only"},
                                   {PrintMode::WhiteOnly, "White only"}},
                                  w.mode);
  theme::row(ui, "Choke", [&](tk::Ui& c) {
    // Side by side when both fields fit the column, else one under the other (as the margins).
    auto fields = [&](tk::Ui& line) {
      line.spacing_mut().item_spacing.x = 4;
      changed = theme::number(line, "Choke x", w.choke_x_mm, {0.0, 2.0}, opts(2, "x ", " mm", 0.01))
                    .on_hover_text("Pull the white in from the left and right edges")
                    .changed ||
                changed;
      changed = theme::number(line, "Choke y", w.choke_y_mm, {0.0, 2.0}, opts(2, "y ", " mm", 0.01))
                    .on_hover_text("Pull the white in from the top and bottom edges")
                    .changed ||
                changed;
    };
    // Both layouts run the same lambda, so the labels, ranges and change reporting can't differ
    // between them.
    if (vask_ui::fits_steadily(c, "choke side by side", 150, c.available_width())) {
      c.horizontal(fields);
    } else {
      c.vertical(fields);
    }
    return 0;
  });
  // Shows a stored fraction as a percentage and takes the edit back: 0.85 is shown as 85, and
  // typing 90 stores 0.9. The value is written only after an edit, so drawing alone never adds
  // rounding error. The max is in percent too.
  auto fraction = [&](std::string_view label, float& value, float max) {
    float shown = value * 100;
    if (!pct(ui, label, shown, max)) return false;
    value = shown / 100;
    return true;
  };
  changed = fraction("Density", w.density, 100) || changed;
  changed = check(ui, "Knock out black (dark garments)", w.black_knockout) || changed;
  if (w.black_knockout) {
    // The limit of 60 means the stored lightness can be set no higher than 0.6 here.
    changed = fraction("Black below", w.black_knockout_lightness, 60) || changed;
    changed = check(ui, "Drop the colour there too", w.black_knockout_remove_color) || changed;
  }
  changed = check(ui, "Vary white with lightness", w.boost_enabled) || changed;
  if (w.boost_enabled) {
    theme::row(ui, "Floor / boost", [&](tk::Ui& c) {
      c.horizontal([&](tk::Ui& line) {
        line.spacing_mut().item_spacing.x = 4;
        // Floor and boost are edited as plain factors, not through the percent helper; boost may
        // go up to 2, floor only to 1.
        changed = theme::number(line, "White floor", w.floor, {0.0f, 1.0f}, opts(2, "", "", 0.01)).changed || changed;
        changed = theme::number(line, "White boost", w.boost, {0.0f, 2.0f}, opts(2, "", "", 0.01)).changed || changed;
      });
      return 0;
    });
  }
  changed = combo<AlphaMode>(ui, "Transparency", "amode",
                             {{AlphaMode::Threshold, "Cut at threshold"}, {AlphaMode::Scaled, "Fade (dither)"}},
                             w.alpha_mode) ||
            changed;
  if (w.alpha_mode == AlphaMode::Threshold) changed = fraction("Opaque from", w.alpha_threshold, 100) || changed;
  changed = combo<BackgroundRemoval>(ui, "Background", "bg",
                                     {{BackgroundRemoval::Off, "Keep"},
                                      {BackgroundRemoval::Flood, "Remove from the edges"},
                                      {BackgroundRemoval::Global, "Remove everywhere"}},
                                     w.background_removal) ||
            changed;
  // The key colour and tolerance are shared by both ways of removing the background, so switching
  // between them keeps the two values.
  if (w.background_removal != BackgroundRemoval::Off) {
    theme::row(ui, "Key colour", [&](tk::Ui& c) {
      c.horizontal([&](tk::Ui& line) {
        line.spacing_mut().item_spacing.x = 4;
        changed = theme::colour_well(line, "Key colour", w.background_key_rgb).changed || changed;
        changed = theme::number(line, "Key colour tolerance", w.background_tolerance, {0.0f, 200.0f},
                                opts(std::nullopt, "± ", "", 1.0))
                      .on_hover_text("Tolerance")
                      .changed ||
                  changed;
      });
      return 0;
    });
  }
  return changed;
}

// Returns true for edits made during this call. A profile that the picker delivers later is
// written to the preset but can't show in this result.
bool colour_rows(tk::Ui& ui, ColorSettings& c, const ProfilePicker& pick) {
  bool changed = combo<ColorMode>(ui, "Mode", "cmode",
                                  {{ColorMode::Icc, "ICC profile"}, {ColorMode::LinearizationOnly, "Curves only"}}, c.mode);
  theme::row(ui, "Output profile", [&](tk::Ui& cell) {
    cell.horizontal([&](tk::Ui& line) {
      line.spacing_mut().item_spacing.x = 4;
      std::string shown = profile_text(c.output_profile);
      // The button keeps to one line in what the row leaves beside the reset button: a long
      // file name is cut short rather than widening the panel.
      constexpr float kResetSide = 28;  // kit_icon_button's square
      // Room is kept for the reset button only when it will be drawn: 28 plus the spacing of 4 set
      // above makes 32, and 0 for the built-in model.
      const float reset = c.output_profile != builtin() ? kResetSide + line.spacing_mut().item_spacing.x : 0;
      const tk::Vec2 at = line.cursor();
      // Where the built-in model's whole name can't be shown, its state word is.
      if (c.output_profile == builtin() &&
          vask_ui::actions::icon_label_width(line, shown, "folder_open", false).total > line.max_rect().max.x - reset - at.x)
        shown = "Uncalibrated";
      // The max with at.x keeps the width from going negative when the line is narrower than the
      // reserved space. The button then gets a room of zero width.
      auto room = line.child(tk::Rect(at, {std::max(at.x, line.max_rect().max.x - reset), line.max_rect().max.y}),
                             tk::Direction::LeftToRight);
      room.style_mut().truncate_text = true;
      // The button's own text would name it first; it is named after the row instead.
      const bool a11y = line.ctx().a11y_enabled();
      // The earlier setting is saved and put back rather than forced on, so a context that had
      // accessibility off stays that way.
      line.ctx().enable_a11y(false);
      const tk::Response b = theme::button(room, shown, "folder_open");
      line.ctx().enable_a11y(a11y);
      // The button was laid out in a child, so its size is claimed on the line itself; what
      // follows is then placed after it.
      line.allocate_space(b.rect.size());
      theme::name(b, tk::Role::Button, "Output profile, " + shown, std::nullopt);
      const std::string hover = c.output_profile == builtin() ? "Built-in (uncalibrated): choose an ICC output profile"
                                                              : "Choose an ICC output profile";
      // The hover text is attached first, whatever the click. With an empty picker a click does
      // nothing.
      if (b.on_hover_text(hover).clicked() && pick) {
        // The answer may come later, from the dialog sheet; it then writes the preset itself.
        std::string* profile = &c.output_profile;
        // The old value is kept to catch a picker that answers before returning. Choosing the same
        // file again then counts as no change.
        const std::string before = *profile;
        // The callback holds a raw pointer into the preset, so these settings must stay alive at
        // the same address until the answer has come.
        pick([profile](std::string path) { *profile = std::move(path); });
        changed = *profile != before || changed;
      }
      if (c.output_profile != builtin() &&
          theme::kit_icon_button(line, "close", "Use the built-in model", "Use the built-in model", std::nullopt)
              .clicked()) {
        c.output_profile = builtin();
        changed = true;
      }
    });
    return 0;
  });
  changed = combo<Intent>(ui, "Intent", "intent",
                          {{Intent::Perceptual, "Perceptual"},
                           {Intent::RelativeColorimetric, "Relative colorimetric"},
                           {Intent::Saturation, "Saturation"},
                           {Intent::AbsoluteColorimetric, "Absolute colorimetric"}},
                          c.intent) ||
            changed;
  changed = check(ui, "Black point compensation", c.black_point_compensation) || changed;
  changed = check(ui, "Pure greys (K only)", c.pure_colors) || changed;
  return changed;
}

// An extended ink is in use when s.inks has an entry with the channel's name; there is no separate
// flag. Unticking it erases the entry, so a later tick starts again from the defaults below and
// not from the earlier strength.
bool ink_rows(tk::Ui& ui, SeparationSettings& s, const std::vector<ChannelDef>& channels) {
  bool changed = combo<SeparationMethod>(
      ui, "Separation", "sepm",
      {{SeparationMethod::Cmyk, "CMYK only"}, {SeparationMethod::CmykExtended, "CMYK + extended inks"}}, s.method);
  // The entries stay in s.inks while only CMYK is chosen, and show again when the extended method
  // is picked.
  if (s.method != SeparationMethod::CmykExtended) return changed;
  const theme::Palette p = theme::current();
  for (const ChannelDef& ch : channels) {
    if (!extended(ch.ink)) continue;
    // Looked up afresh for each channel, because adding or erasing an entry on an earlier turn can
    // invalidate iterators into the vector.
    auto entry = std::find_if(s.inks.begin(), s.inks.end(), [&](const ExtendedInk& e) { return e.channel == ch.name; });
    bool used = entry != s.inks.end();
    float percent = used ? entry->strength * 100 : 100;
    bool row_changed = false;
    ui.id_scope(tk::Id::from("ext-ink").with(ch.name), [&](tk::Ui& scope) {
      scope.horizontal([&](tk::Ui& line) {
        const float h = line.style().spacing.interact_size.y;
        const tk::Rect square = line.allocate_response({h, h}, tk::Sense::hover()).rect;
        const tk::Rect box = tk::Rect::from_center_size(square.center(), {14, 14});
        // The checkbox may flip used, while entry still tells how things stood before the click.
        // The cases after the row compare the two.
        row_changed = vask_ui::checks::checkbox_at(line, box, "Use " + ch.name + " ink", used).changed;
        theme::swatch(line, colour(ch.rgb()), 10, 18);
        name_cell(line, ch.name, 64, p.muted);
        line.scope([&](tk::Ui& s_ui) {
          // Follows the checkbox, so the slider comes alive in the same pass as the tick.
          s_ui.set_enabled(used);
          vask_ui::slider::Slider o;
          o.show_value = true;
          o.format = whole_percent;
          row_changed = theme::slider(s_ui, ch.name + " strength", percent, 0, 100, o)
                            .on_hover_text("How much of the process-ink pair this ink takes over")
                            .changed ||
                        row_changed;
        });
      });
    });
    if (!row_changed) continue;
    changed = true;
    // Still in use: only the strength is rewritten, 75 on the slider becoming 0.75, and the
    // entry's other values are kept. Newly ticked: an entry is added, at strength 1 unless the
    // slider moved too. Newly unticked: the entry goes.
    if (used && entry != s.inks.end()) {
      entry->strength = percent / 100;
    } else if (used) {
      ExtendedInk e;
      e.channel = ch.name;
      e.width = 60;
      e.strength = percent / 100;
      s.inks.push_back(std::move(e));
    } else if (entry != s.inks.end()) {
      s.inks.erase(entry);
    }
  }
  theme::hint(ui, "Tune hue and pair amounts from the hue-sectors chart (calibration).");
  return changed;
}

// Limits live in three places: process inks in an array, white in one value, other inks in a map
// by channel name. White is only noted in the loop and gets its row after the total.
bool limit_rows(tk::Ui& ui, InkLimits& l, const std::vector<ChannelDef>& channels) {
  bool changed = false;
  const ChannelDef* white = nullptr;
  for (const ChannelDef& ch : channels) {
    ui.id_scope(tk::Id::from("limit").with(ch.name), [&](tk::Ui& scope) {
      if (ch.ink.is_process()) {
        // The process ink's enum value is the index into cmyk_percent, so the order of those enum
        // members and of the array must agree.
        changed = ink_row(scope, ch.rgb(), ch.name, l.cmyk_percent[ch.ink.member()]) || changed;
      } else if (ch.ink == InkKind::White) {
        // One white_percent serves for white, so only the first white channel gets a row. The
        // pointer holds because channels isn't changed here.
        if (!white) white = &ch;
      } else {
        const auto it = l.channel_percent.find(ch.name);
        // An ink without an entry is shown at 100. Using find instead of operator[] keeps drawing
        // from adding entries; one is stored only once the row is edited.
        float v = it == l.channel_percent.end() ? 100 : it->second;
        if (ink_row(scope, ch.rgb(), ch.name, v)) {
          l.channel_percent[ch.name] = v;
          changed = true;
        }
      }
    });
  }
  theme::row(ui, "Total (TAC)", [&](tk::Ui& c) {
    changed = theme::number(c, "Total (TAC)", l.total_percent, {50.0f, 400.0f}, opts(std::nullopt, "", " %", 1.0)).changed ||
              changed;
    return 0;
  });
  if (white) {
    ui.id_scope(tk::Id::from("limit-white"), [&](tk::Ui& scope) {
      changed = ink_row(scope, white->rgb(), white->name, l.white_percent) || changed;
    });
  }
  return changed;
}

// Both checkboxes stay on show whichever method is chosen.
bool screen_rows(tk::Ui& ui, ScreenSettings& s) {
  bool changed = combo<ScreenAlgorithm>(ui, "Method", "alg",
                                        {{ScreenAlgorithm::Jarvis, "Jarvis (smooth)"},
                                         {ScreenAlgorithm::Stucki, "Stucki"},
                                         {ScreenAlgorithm::FloydSteinberg, "Floyd–Steinberg (fast)"},
                                         {ScreenAlgorithm::BlueNoise, "Blue noise"}},
                                        s.algorithm);
  changed = check(ui, "Serpentine", s.serpentine) || changed;
  changed = check(ui, "Correct for non-square pixels", s.aspect_correct) || changed;
  return changed;
}

}  // namespace

// Decides which channels get a row under the extended inks, and whether that section appears.
// Process inks, white and any kind not listed give false, so a new extended ink must be added here
// to be offered; until then it gets only a limit row.
bool extended(const InkKind& ink) {
  switch (ink.member()) {
    case InkKind::Red:
    case InkKind::Orange:
    case InkKind::Green:
    case InkKind::Blue:
    case InkKind::Violet:
    case InkKind::FluorescentPink:
    case InkKind::FluorescentOrange:
    case InkKind::FluorescentGreen:
      return true;
    default:
      return false;
  }
}

// Edits media in place and returns true if a section reported a change. White and extended inks
// are offered only when the printer has such a channel; the preset's values for a hidden section
// are left alone.
bool media_sections(tk::Ui& ui, MediaPreset& media, const std::vector<ChannelDef>& channels, const ProfilePicker& pick) {
  const bool has_white = std::any_of(channels.begin(), channels.end(), [](const ChannelDef& c) { return c.ink == InkKind::White; });
  const bool has_extended = std::any_of(channels.begin(), channels.end(), [](const ChannelDef& c) { return extended(c.ink); });
  bool changed = false;
  if (has_white) changed = section(ui, "white", "White underbase", true, [&](tk::Ui& in) { return white_rows(in, media.white); });
  changed = section(ui, "colour", "Colour", true, [&](tk::Ui& in) { return colour_rows(in, media.color, pick); }) || changed;
  if (has_extended)
    changed = section(ui, "separation", "Extended inks", true,
                      [&](tk::Ui& in) { return ink_rows(in, media.separation, channels); }) ||
              changed;
  changed = section(ui, "limits", "Ink limits", false, [&](tk::Ui& in) { return limit_rows(in, media.ink_limits, channels); }) ||
            changed;
  changed = section(ui, "screen", "Screening", false, [&](tk::Ui& in) { return screen_rows(in, media.screen); }) || changed;
  return changed;
}

// Returns true only when an entry was chosen, and picked is written only then, so the caller
// should read it only after true. A current index must be below texts.size(), as it is used
// unchecked; no index shows "?".
bool combo_index(tk::Ui& ui, std::string_view label, std::string_view id, const std::vector<std::string>& texts,
                 std::optional<size_t> current, size_t& picked) {
  bool changed = false;
  theme::row(ui, label, [&](tk::Ui& c) {
    const float width = std::min(190.0f, c.available_width());
    const std::string shown = current ? texts[*current] : "?";
    if (auto p = theme::dropdown(c, tk::Id::from(id), label, shown, texts, width, current)) {
      picked = *p;
      changed = true;
    }
    return 0;
  });
  return changed;
}

bool check(tk::Ui& ui, std::string_view label, bool& value) {
  return ui.horizontal([&](tk::Ui& line) {
    theme::to_field_column(line);
    return theme::checkbox(line, label, value).changed;
  });
}

// The value is in percent, from 0 to max, not a fraction; callers that store fractions convert
// around it.
bool pct(tk::Ui& ui, std::string_view label, float& percent, float max) {
  bool changed = false;
  theme::row(ui, label, [&](tk::Ui& c) {
    changed = theme::number(c, label, percent, {0.0f, max}, opts(1, "", " %", 0.5)).changed;
    return 0;
  });
  return changed;
}

// The name cell has a fixed width, so the sliders of neighbouring rows line up. Percent is edited
// directly from 0 to 100. In limit_rows the caller opens an id scope per channel around it.
bool ink_row(tk::Ui& ui, const std::array<uint8_t, 3>& rgb, std::string_view name, float& percent) {
  return ui.horizontal([&](tk::Ui& line) {
    theme::swatch(line, colour(rgb), 10, 18);
    name_cell(line, name, 94, theme::current().text);
    vask_ui::slider::Slider o;
    o.show_value = true;
    o.format = one_decimal_percent;
    return theme::slider(line, name, percent, 0, 100, o).changed;
  });
}

// Gives the last part of a path for display, taking both slashes as separators on any platform:
// "a/b/film.icc" gives "film.icc" and "a/b//" gives "b". Stripping stops at one character, so "/"
// survives, and an empty path comes back empty.
std::string short_name(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const size_t cut = p.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? p : p.substr(cut + 1);
  // Where the last part says nothing, the whole path is returned as given: "/" stays "/", and
  // "a/.." stays "a/..".
  if (last.empty() || last == "." || last == "..") return std::string(path);
  return std::string(last);
}

NumberFieldOptions number_options(std::optional<size_t> decimals, std::string prefix, std::string suffix, double speed) {
  NumberFieldOptions o;
  o.decimals = decimals;
  o.prefix = std::move(prefix);
  o.suffix = std::move(suffix);
  o.speed = speed;
  return o;
}

// The built-in model is a marker value and not a file, so it is tested before the path is
// shortened.
std::string profile_text(std::string_view profile) {
  return profile == builtin() ? "Built-in (uncalibrated)" : short_name(profile);
}

}  // namespace corvel_gui::settings
