// The Cut tab's central area: the cut bar (playback, knife view, fit, busy) over the canvas
// that shows the worked cut.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/app/frames.hpp"
#include "gui/cut/draw.hpp"
#include "gui/views/inspect.hpp"
#include "vask/base/number.hpp"
#include "vask/canvas/ui/navigate.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/sections.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;

namespace {

// Each text has one {} for the blade's size and is formatted at run time. For the empty fallback
// fmt ignores the spare argument.
const char* blade_hint(cut::BladeMode mode) {
  switch (mode) {
    case cut::BladeMode::Host: return "Tavelon offsets a {} mm blade: holder dashed, tip solid";
    case cut::BladeMode::Firmware: return "The cutter offsets its blade (drawn {} mm)";
    case cut::BladeMode::None: return "No offset: a {} mm blade cuts inside the corners";
  }
  return "";
}

std::string percent(double v) { return fmt::format("{:.0f} %", v); }

// A hint line centred on the bar's 28-point controls (a row lays its items out from the top).
void bar_hint(tk::Ui& row, const std::string& text) {
  const float line = row.ctx()
                         .layout_no_wrap(text, tk::FontId{vask_theme::Tokens::current().size[3], "Proportional"},
                                         tk::Color::white())
                         ->size()
                         .y;
  // A 16-point line gets 6 points above it; a line taller than 28 gets none, as a negative space
  // would pull it up.
  row.vertical([&](tk::Ui& v) {
    v.add_space(std::max(0.0f, (28 - line) / 2));
    theme::hint(v, text);
  });
}

}  // namespace

// From 640 points up, room is kept for the hints, more of it with the knife view on. Below that
// the hints are dropped and only 90 is kept, so the slider jumps: with the knife, 640 gives 160
// and 639 gives 549.
float cut_slider_width(float available, bool knife) {
  const float room = available >= 640 ? (knife ? 560.0f : 330.0f) : 90.0f;
  if (available - room >= 160) return available - room;
  // A canvas narrower than the bar: the slider gives way to the buttons and drops its
  // readout (the buttons, the rule and their gaps take 104 points).
  return std::max(std::min(available - 104.0f, 160.0f), 48.0f);
}

// Play and knife only put a command's name in `pending` for the caller to run. The slider and Fit
// change `state` directly.
void App::cut_bar(tk::Ui& ui, cut::CutState& state, const theme::Palette& palette,
                  std::optional<std::string>& pending) {
  const auto* worked = std::get_if<cut::Worked>(&state.worked);
  const double total = worked ? worked->sim.total_s : 0.0;
  // Measured before the row places anything; inside it, the remaining width would shrink with each
  // item and the 640 limits would shift.
  const float available = ui.available_width();
  ui.horizontal([&](tk::Ui& row) {
    row.spacing_mut().item_spacing.x = 4;
    row.scope([&](tk::Ui& b) {
      // A cut that isn't worked yet, or takes no time, has a total of 0 and nothing to play.
      b.set_enabled(total > 0);
      const bool playing = state.playing;
      const char* label = playing ? "Pause the simulation" : "Play the simulation";
      if (theme::kit_icon_button(b, playing ? "pause" : "play", label, label, std::nullopt).clicked() && total > 0)
        pending = "cut.simulate";
    });
    const float width = cut_slider_width(available, state.knife);
    // The slider's 24-point area, centred on the 28-point buttons.
    const tk::Rect cell = row.allocate_space({width, 28});
    auto child = row.child(tk::Rect::from_min_size({cell.min.x, cell.center().y - 12}, {width, 24}),
                           tk::Direction::LeftToRight);
    // In percent, as its box shows and reads it: over 0..1 a typed 50 was the fraction 50 and
    // went to the end.
    float done = total > 0 ? static_cast<float>(state.position / total * 100) : 0.0f;
    // The value goes in as a percentage, so 9 s of 20 s shows as 45 %. A total of 0 shows 0 and
    // avoids the division.
    vask_ui::slider::Slider opts;
    opts.format = percent;
    // The readout takes 70 points, so 130 is the least width that leaves a 60-point track.
    // Narrower sliders use the whole width as track.
    opts.show_value = width >= 130;
    opts.track = opts.show_value ? std::max(width - 70, 60.0f) : width;
    // Moving the slider also stops playback, which would otherwise carry on from under the user's
    // hand.
    if (theme::slider(child, "Playback", done, 0, 100, opts).changed) {
      state.position = total * done / 100;
      state.playing = false;
    }
    if (available >= 640)
      bar_hint(row, fmt::format("{} of {}", cut::play_time(state.position), cut::play_time(total)));
    // The toolkit's separator runs across a column; a row needs a standing one.
    const tk::Rect rule = row.allocate_space({1, 18});
    row.painter().line_segment({rule.center().x, rule.min.y}, {rule.center().x, rule.max.y},
                               tk::Stroke{1, palette.border});
    if (theme::kit_icon_button(row, "eye", "Knife view: the holder and the blade's tip",
                               "Knife view: the holder and the blade's tip", state.knife)
            .clicked())
      pending = "cut.knife";
    if (available >= 640 && state.knife && worked)
      bar_hint(row, fmt::format(fmt::runtime(blade_hint(worked->blade)), vask_base::fmt_f64(worked->blade_mm)));
    if (theme::kit_icon_button(row, "fit", "Fit the cut", "Fit the cut", std::nullopt).clicked()) state.fit = true;
    if (state.working) views::spinner(row, 16);
  });
}

// Shows a message until a cut is worked, then the plan at the playback position. Returning early
// leaves `fit` and the viewport untouched, so a pending fit is kept for the cut.
void App::cut_view(tk::Ui& ui, cut::CutState& state, const vask_canvas::nav::Navigation& navigation,
                   const theme::Palette& palette, const corvel_core::cutter::config::CutterConfig* cutter) {
  if (std::holds_alternative<std::monostate>(state.worked) || std::holds_alternative<std::string>(state.worked)) {
    std::string title = "Working out the cut\u2026", text;
    if (const auto* why = std::get_if<std::string>(&state.worked)) {
      if (state.subject.is_sheet()) {
        title = "Nothing to cut on this sheet";
        text = fmt::format("{} Turn on Sheet \u25b8 Contour cut, open a job's cut from Jobs, or open a cut file.", *why);
      } else {
        title = "This can't be cut";
        text = *why;
      }
    }
    const float space = std::max(0.3f * ui.available_size().y, 20.0f);
    // Rounded to a 32nd of a point: 100.01 becomes 100.
    ui.add_space(std::round(space * 32) / 32);
    vask_ui::sections::empty_state(ui, "cut", title, text, {}, false);
    return;
  }
  const auto& worked = std::get<cut::Worked>(state.worked);
  const tk::Response canvas = ui.allocate_response(ui.available_size(), tk::Sense::click_and_drag());
  theme::name(canvas, tk::Role::Canvas, "Cut canvas", std::nullopt);
  vask_canvas_ui::navigate(ui, canvas, state.camera, vask_canvas::nav::NavOptions::viewer(navigation));
  const tk::Rect r = canvas.rect;
  const vask_canvas::Rect2d view = vask_canvas_ui::view_of(r);
  // True while no viewport with an area has been stored. Written as negated comparisons, it also
  // catches NaN edges, which compare false.
  const bool first = !(state.viewport.min.x < state.viewport.max.x) || !(state.viewport.min.y < state.viewport.max.y);
  // Stored only after `first` has been read from the old value.
  state.viewport = r;
  // Runs after navigation, so a fit wins over a pan or zoom from the same frame. With the knife
  // view on, knife_spot's result is given to the fit as well.
  if ((state.fit || first) && r.width() > 50) {
    const auto spot = state.knife ? cut::knife_spot(worked) : std::nullopt;
    cut::fit_camera(state.camera, view, worked, spot);
    state.fit = false;
  } else if (first) {
    state.fit = true;  // waits for a canvas wider than 50 points
  }
  // Clipped to the canvas, so a zoomed-in plan doesn't paint over the bar.
  tk::Painter painter = ui.painter().with_clip_rect(r);
  cut::draw_plan(painter, state.camera, view, worked, palette, state.position, state.knife, cutter);
}

void App::cut_canvas(tk::Context& ctx, cut::CutState& state, const vask_canvas::nav::Navigation& navigation,
                     const theme::Palette& palette, const corvel_core::cutter::config::CutterConfig* cutter,
                     std::optional<std::string>& pending) {
  // The bar is run before the centre, so a moved slider or a pressed Fit already shows in the
  // canvas drawn in the same frame.
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  frames::band(ctx, "cut-bar", "tavelon-cut-bar", true, 3, 36, vask_theme::to_toolkit(t.toolbar), {10, 10, 4, 4},
               [&](tk::Ui& ui) { cut_bar(ui, state, palette, pending); });
  frames::central(ctx, "tavelon-cut", vask_theme::to_toolkit(t.viewport_top), {},
                  [&](tk::Ui& ui) { cut_view(ui, state, navigation, palette, cutter); });
}

}  // namespace corvel_gui::app
