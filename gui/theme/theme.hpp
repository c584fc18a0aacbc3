// gui/theme/theme.hpp: the product's widget kit over the framework's look and controls.
//
//   Palette, current   the colours views paint with, from the tokens in force
//   on_accent_ink      the token on_accent when it reads at 4.5:1 on the accent, else the
//                      best of form_ink, on_accent and tab_on_fill_dark
//   install, apply_look, sync   the look at start, on every change, and once per frame
//   style              the product's sizes and text styles written into a toolkit style
//   widgets            row labels, hints, buttons, fields, dropdowns, swatches, cards and the
//                      transparency checkerboard; each returns what its control returned
//
// Icons are ids of the installed icon set ("printer", "folder_open").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/style.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/look.hpp"
#include "vask/ui/slider.hpp"
#include "vask/ui/text_fields.hpp"

namespace corvel_gui::theme {

using vask_toolkit::Color;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;

struct Palette {
  Color viewport, panel, field, hover, border, text, muted, faint, accent, on_accent, accent_soft;
  Color success, warning, error, success_ink, warning_ink, error_ink, accent_ink;
  Color fixed_fill, fixed_shade, fixed_edge;
  bool dark = false;
};

// The per-thread day and night pair: (dark-appearance tokens, light-appearance tokens).
extern thread_local std::optional<std::pair<vask_theme::Tokens, vask_theme::Tokens>> PAIR;

vask_theme::Color on_accent_ink(const vask_theme::Tokens& t);
Palette palette_of(const vask_theme::Tokens& t, bool dark);
Palette current();

void style(vask_toolkit::Style& s, const vask_theme::Tokens& t);
void install(vask_toolkit::Context& ctx);
void apply_look(vask_toolkit::Context& ctx, const vask_ui::look::Look& look);
void sync(vask_toolkit::Context& ctx);

// A swatch gets an outline when its colour would melt into the surface: R+G+B above 690,
// or below 120 on a dark theme.
bool swatch_outlined(Color c, bool dark);
// A swatch's outline on `surface`: nav_dim when the swatch or nav_dim stands out 3:1 from the
// surface, else the first of form_dim, text_dim and text that does, else the one that stands
// out most.
vask_theme::Color swatch_outline(const vask_theme::Tokens& t, vask_theme::Color fill, vask_theme::Color surface);
// The cells of colour B a checkerboard paints inside `clip`, each clipped to `rect`; empty
// when nothing is visible or the visible part needs more than kCheckerCells cells.
inline constexpr uint64_t kCheckerCells = 40000;
std::vector<Rect> checker_cells(const Rect& rect, const Rect& clip, float cell);
// A label's accessible name: the text before "  (" (a shortcut hint), else the whole label.
std::string_view icon_button_name(std::string_view label);

inline constexpr float kRowLabelWidth = 112;

Response row_label(Ui& ui, std::string_view text);
// Moves a line's cursor to where the controls of the rows above start: past the label's
// column and the gap after it, for a control on a line of its own (a check, a hint).
void to_field_column(Ui& line);
// A label cell `height` high, its text on the cell's centre line.
Response row_label(Ui& ui, std::string_view text, float height);
// A row's height: the interaction height, or the control's last height when taller.
float row_height(const Ui& line, vask_toolkit::Id key);
void hint(Ui& ui, std::string_view text);
void caption(Ui& ui, std::string_view text);
// A caption (a hint's look) before the control `control` draws, standing on the base line of
// the first text the control paints (its name, value or label).
Response caption_before(Ui& row, std::string_view text, const std::function<void(Ui&)>& control);
// The same caption after what `before` draws (a heading, a value).
Response caption_after(Ui& row, std::string_view text, const std::function<void(Ui&)>& before);
// A plain label in the muted ink after what `before` draws, on its base line as a caption.
Response muted_after(Ui& row, std::string_view text, const std::function<void(Ui&)>& before);
// The text in the semibold family, as a layout job the toolkit's labels take.
vask_toolkit::LayoutJob strong(std::string_view text);
Response strong_label(Ui& ui, std::string_view text);
Response mark(Ui& ui, float size);
// Three quarters of a ring turning once a second, `side` points square, named for the tree.
Response spinner(Ui& ui, Color ink, float side, std::string_view name);
Response swatch(Ui& ui, Color colour, float width, float height);
// The swatch painted into a rectangle laid out by the caller (a painted row).
void paint_swatch(vask_toolkit::Painter& painter, const Rect& rect, Color colour);
void paint_checker(vask_toolkit::Painter& painter, const Rect& rect, Color a, Color b, float cell);
Response kit_icon_button(Ui& ui, std::string_view icon, std::string_view label, std::string_view hover,
                         std::optional<bool> selected, float side = 28);
Response button(Ui& ui, std::string_view label, std::string_view icon);
Response primary_button(Ui& ui, std::string_view label, std::string_view icon, bool enabled);
Response main_action(Ui& ui, std::string_view label, std::string_view icon, bool enabled);
float main_action_width(Ui& ui, std::string_view label, std::string_view icon);  // as main_action lays it out
Response ghost_button(Ui& ui, std::string_view label);
// A ghost button centred in `box` (space already taken), cut at its edges when wider.
Response ghost_button_in(Ui& ui, const vask_toolkit::Rect& box, std::string_view label);
Response toggle_button(Ui& ui, std::string_view label, bool on);
Response checkbox(Ui& ui, std::string_view label, bool& flag);
Response checkbox_icon(Ui& ui, std::string_view label, std::string_view icon, bool& flag);
Response colour_well(Ui& ui, std::string_view name, std::array<uint8_t, 3>& colour);
Response number(Ui& ui, std::string_view name, double& value, vask_ui::fields::Range<double> range,
                const vask_ui::fields::NumberFieldOptions& options);
Response number(Ui& ui, std::string_view name, float& value, vask_ui::fields::Range<float> range,
                const vask_ui::fields::NumberFieldOptions& options);
Response number(Ui& ui, std::string_view name, uint32_t& value, vask_ui::fields::Range<uint32_t> range,
                const vask_ui::fields::NumberFieldOptions& options);
Response slider(Ui& ui, std::string_view name, float& value, float start, float end, const vask_ui::slider::Slider& options);
// No options: body size 12.5, no colours, the given width.
Response text_box(Ui& ui, std::string_view name, std::string& text, std::string_view hint_text,
                  std::optional<float> width);
// The index picked this frame.
std::optional<size_t> dropdown(Ui& ui, vask_toolkit::Id id, std::string_view name, std::string_view shown,
                               const std::vector<std::string>& items, float width, std::optional<size_t> selected);
std::optional<size_t> dropdown(Ui& ui, vask_toolkit::Id id, std::string_view name, std::string_view shown,
                               const std::vector<std::pair<std::string, int64_t>>& items, float width,
                               std::optional<size_t> selected);
struct Segment {
  std::string label;
  std::string icon;  // empty: none
  int tab = 0;
};
// Whether the tab changed; `tab` is updated in place.
bool segmented(Ui& ui, std::string_view name, int& tab, const std::vector<Segment>& items);
Response name(const Response& r, vask_toolkit::Role role, std::string_view name, std::optional<bool> selected);

// The label's row label, then the control under the label as its form name; label and
// control share the row's centre line.
template <typename F>
auto row(Ui& ui, std::string_view label, F&& control) {
  return ui.horizontal([&](Ui& line) {
    const vask_toolkit::Id key = vask_ui::layout::centred_key(line);
    const float h = row_height(line, key);
    const float centre = line.cursor().y + h / 2;
    row_label(line, label, h);
    return line.scope([&](Ui& area) {
      return vask_ui::layout::centred_in(area, key, centre, [&](Ui& c) {
        return vask_ui::layout::named_control(c, label, std::forward<F>(control));
      });
    });
  });
}
// Draws `contents` in a scope of the line whose middle lies on `centre_y` (the centre of the
// icon or text before it).
template <typename F>
auto on_centre(Ui& line, float centre_y, F&& contents) {
  return line.scope([&](Ui& area) {
    return vask_ui::layout::centred_in(area, vask_ui::layout::centred_key(area), centre_y, std::forward<F>(contents));
  });
}
// A row of a value with its hint: the hint beside the value on its centre line when both fit
// the control column, else on a line of its own under the value, in the control column.
void value_row_with_hint(Ui& ui, std::string_view label, std::string_view value, std::string_view hint_text);

// A collapsible section of the product, keyed ("section", key) so its open state is kept per
// key; `open` holds only while nothing is remembered. Its rows stand between 2 and 6 points of
// space; the caller leaves 2 points before it. Whether it is open.
bool section(Ui& ui, std::string_view key, std::string_view title, bool open, std::string_view summary,
             const std::function<void(Ui&)>& rows);
// The same with `name` painted in the header beside the title ("{title}: {name}" for assistive
// technology).
bool section_named(Ui& ui, std::string_view key, std::string_view title, bool open, std::string_view name,
                   const std::function<void(Ui&)>& rows);

// The card frame around the content; selected cards get a 1.5-point form_primary outline.
Response card(Ui& ui, bool selected, const std::function<void(Ui&)>& content);
// The same frame without a click of its own, for cards whose content takes the pointer.
Rect card_frame(Ui& ui, bool selected, const std::function<void(Ui&)>& content);

// A label of a laid-out text, as wide as it lays out in the scope's width.
Response job_label(Ui& ui, vask_toolkit::LayoutJob job);

}  // namespace corvel_gui::theme
