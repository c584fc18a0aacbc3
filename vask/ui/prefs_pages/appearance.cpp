// The Appearance page: the Theme, Accent, Scale and Colour vision sections.
#include "vask/ui/prefs_pages/appearance.hpp"

#include <cmath>
#include <string>

#include "vask/base/number.hpp"
#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/choice.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/text.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
namespace kind = vask_product::prefs::kind;
using tk::Rect;
using tk::Ui;
using tk::Vec2;
using vask_product::prefs::Value;
using vask_theme::ColorVision;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

namespace {

constexpr std::string_view kAccent = "appearance.accent";
constexpr std::string_view kScale = "appearance.ui_scale";
constexpr std::string_view kVision = "appearance.color_vision";
constexpr std::string_view kThemeKeys[] = {"appearance.follow_system", "appearance.theme", "appearance.theme_day",
                                           "appearance.theme_night"};
constexpr double kPresets[] = {75, 100, 125, 150, 200};

// Runs fn in a scope of its own; the rectangle it used.
Rect scoped(Ui& ui, const std::function<void(Ui&)>& fn) {
  return ui.scope([&](Ui& in) {
    fn(in);
    return in.min_rect();
  });
}

// Draws the field's ordinary row and the preset chips below it. Both work on the same key, and a
// chip click is written after the chips are laid out.
void scale_block(Ui& ui, prefs::Cx& cx) {
  const auto* field = cx.host.schema.field(kScale);
  if (field) prefs::field_row(ui, cx, *field);
  const double current = prefs::stored_float(cx.values, kScale);
  std::optional<double> clicked;
  layout::row(ui, "", [&](Ui& body) {
    body.horizontal([&](Ui& chips) {
      for (double p : scale_presets(field)) {
        const std::string text = vask_base::fmt_f64(p);
        // Half a percent of tolerance: a stored 100.4 marks the 100 chip, while 100.5 or 87.5
        // marks none.
        if (choice::choice_chip(chips, "scale_" + text, text + " %", std::abs(current - p) < 0.5).clicked())
          clicked = p;
      }
    });
  });
  if (clicked) cx.set(kScale, *clicked);
}

void vision_block(Ui& ui, prefs::Cx& cx) {
  if (const auto* field = cx.host.schema.field(kVision)) prefs::field_row(ui, cx, *field);
  // The samples are drawn even when the schema lacks the field; a missing value then shows them
  // with the mode off.
  vision_samples(ui, vision_of(cx.values.get(kVision)));
}

}  // namespace

// With limits 50 to 150 and step 25, the presets 75, 100, 125 and 150 stay and 200 goes. With step
// 50 they are 100 and 150, since 75 lies half a step from the minimum.
std::vector<double> scale_presets(const vask_product::prefs::Field* field) {
  const auto* number = field ? std::get_if<kind::Number>(&field->kind) : nullptr;
  std::vector<double> out;
  for (double p : kPresets) {
    if (number) {
      // Written as the range test so a limit that is not a number offers nothing.
      if (!(number->min <= p && p <= number->max)) continue;
      // A step of zero or less means no grid, which also avoids dividing by zero.
      if (number->step > 0) {
        const double steps = (p - number->min) / number->step;
        // Fractional steps rarely divide evenly in floating point, so a count within a millionth
        // of a whole step passes. The grid starts at the minimum, not at zero.
        if (!(std::abs(steps - std::round(steps)) < 0.000001)) continue;
      }
    }
    out.push_back(p);
  }
  return out;
}

ColorVision vision_of(const Value* value) {
  // get_if gives null for a value of another type, so a missing value and one that is not text end
  // the same way.
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  if (!text) return ColorVision::Off;
  if (*text == "protan") return ColorVision::Protan;
  if (*text == "deutan") return ColorVision::Deutan;
  if (*text == "tritan") return ColorVision::Tritan;
  return ColorVision::Off;
}

// The result may be negative or past the end of a list, so a caller has to check it before
// indexing, as accents does.
int64_t accent_index(const Value* value) {
  if (!value) return 0;
  if (const auto* i = std::get_if<int64_t>(value)) return *i;
  // 2.9 becomes 2 and -0.5 becomes 0. A plain cast of a double outside the range of int64_t is
  // undefined, hence the saturating one.
  if (const auto* d = std::get_if<double>(value)) return vask_base::saturating_cast<int64_t>(std::trunc(*d));
  return 0;
}

void accents(Ui& ui, prefs::Cx& cx) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  const auto choices = cx.host.accents;
  const int64_t index = accent_index(cx.values.get(kAccent));
  const float size = s[8] + s[2];
  std::optional<size_t> clicked;
  layout::row(ui, "Accent colour", [&](Ui& body) {
    body.horizontal([&](Ui& line) {
      line.spacing_mut().item_spacing.x = s[3];
      for (size_t i = 0; i < choices.size(); ++i) {
        const auto& c = choices[i].colour;
        const tk::Response r = swatches::swatch(line, tk::Color::rgb(c[0], c[1], c[2]),
                                                static_cast<int64_t>(i) == index, choices[i].label, size);
        const std::string name = "accent_swatch:" + std::to_string(i);
        const Vec2 centre = r.rect.center();
        registry::publish_handle(name, centre);
        // The published rectangle reaches 3 beyond the swatch on each side.
        registry::publish_rect(name, r.rect.expand(3));
        if (r.clicked()) clicked = i;
      }
    });
  });
  // The sign is tested before the cast to unsigned. With four choices, an index of -1 or 4 marks
  // no swatch and leaves the caption empty.
  const bool inside = index >= 0 && static_cast<uint64_t>(index) < choices.size();
  layout::caption_in(ui, "Accent colour", inside ? std::string_view(choices[static_cast<size_t>(index)].label) : "",
                     to_toolkit(t.form_dim));
  // Written after the row and the caption are drawn, so both show the same old choice in the frame
  // of the click.
  if (clicked) cx.set(kAccent, static_cast<int64_t>(*clicked));
}

void vision_samples(Ui& ui, ColorVision mode) {
  const Tokens t = Tokens::current();
  // Panel tokens, when set, win and the mode has no effect; otherwise the dark theme is built for
  // the mode. These tokens give the dots their colours, while sizes and label colour come from the
  // current ones.
  const Tokens shown = vask_theme::PANEL_TOKENS ? *vask_theme::PANEL_TOKENS : Tokens::themed(vask_theme::DARK, mode);
  const auto& s = t.space;
  const struct {
    std::string_view label;
    vask_theme::Color colour;
  } samples[] = {{"Error", shown.error}, {"Warning", shown.warning}, {"Done", shown.form_success},
                 {"Accent", shown.accent}};
  layout::row(ui, "", [&](Ui& body) {
    body.horizontal([&](Ui& line) {
      line.spacing_mut().item_spacing.x = s[5];
      for (size_t i = 0; i < std::size(samples); ++i) {
        const tk::Response r = line.allocate_response({3 * s[9], t.size[15]}, tk::Sense::hover());
        const float radius = s[3];
        const Vec2 dot{r.rect.min.x + radius, r.rect.center().y};
        line.painter().circle_filled(dot, radius, to_toolkit(samples[i].colour));
        // The label starts half a gap after the dot's right edge: centre plus radius s[3] plus
        // s[5] / 2.
        const float from = dot.x + s[3] + s[5] / 2;
        // Cut at its end: the start of a status word is what names it.
        text::paint_text_aligned_elided(line, Rect({from, r.rect.min.y}, r.rect.max), samples[i].label,
                                        {t.size[3], vask_look::fonts::kProportional}, to_toolkit(t.form_dim), false,
                                        false);
        registry::publish_rect("vision_sample:" + std::to_string(i),
                               Rect::from_center_size(dot, Vec2::splat(2 * (s[5] / 2 + s[0]))));
        // Dot and word are painted by hand, so this is what tells assistive technology that there
        // is a label here and what it says.
        r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, std::string(samples[i].label)));
      }
    });
  });
}

void appearance(Ui& ui, prefs::Cx& cx) {
  const auto& host = cx.host;
  // One visible key is enough for the Theme section, since the picker serves all four. A host
  // without themes gets no section even then.
  const bool theme_keys = std::any_of(std::begin(kThemeKeys), std::end(kThemeKeys),
                                      [&](std::string_view key) { return cx.shows(key); });
  if (theme_keys && !host.themes.empty()) {
    const std::string summary = std::to_string(host.themes.size()) + " themes";
    prefs::section(ui, cx, "Theme", summary, [&](Ui& in) {
      const Rect area = scoped(in, [&](Ui& picker) { theme_picker(picker, cx); });
      // The four keys share one control, so they are published with the same area.
      publish_fields(cx, kThemeKeys, area);
    });
  }
  if (cx.shows(kAccent) && !host.accents.empty()) {
    prefs::section(ui, cx, "Accent", std::nullopt, [&](Ui& in) {
      const Rect area = scoped(in, [&](Ui& row) { accents(row, cx); });
      const std::string_view keys[] = {kAccent};
      publish_fields(cx, keys, area);
    });
  }
  // Unlike the sections above, these two need no list from the host, just a key that is shown.
  if (cx.shows(kScale)) prefs::section(ui, cx, "Scale", std::nullopt, [&](Ui& in) { scale_block(in, cx); });
  if (cx.shows(kVision)) prefs::section(ui, cx, "Colour vision", std::nullopt, [&](Ui& in) { vision_block(in, cx); });
}

}  // namespace vask_ui::prefs_pages
