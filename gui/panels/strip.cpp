// The queue strip: what the application is doing (message, RIP progress or status line and,
// on the Layout tab, the sheet summary), then hot folders, output folder and theme switch.
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/canvas/canvas.hpp"
#include "gui/panels/display.hpp"
#include "gui/panels/toolbar.hpp"
#include "gui/theme/theme.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/swatches.hpp"

namespace corvel_gui::panels {

std::string sheet_summary(const corvel_core::layout::Layout& layout) {
  const size_t n = layout.placements.size();
  double area = 0;
  for (const auto& p : layout.placements)
    if (p.item < layout.items.size()) area += layout.items[p.item].width_mm * layout.items[p.item].height_mm;
  const double sheet = layout.sheet_width_mm * layout.sheet_length_mm;
  const double used = layout.sheet_length_mm > 0 && sheet > 0 ? 100 * area / sheet : 0;
  return fmt::format("{} piece{}, {:.0f} × {:.0f} mm sheet, {:.0f} % of the film used", n, n == 1 ? "" : "s",
                     layout.sheet_width_mm, layout.sheet_length_mm, used);
}

std::string rip_line(std::string_view status, std::string_view message, float fraction) {
  return fmt::format("{}  {}  {:.0f} %", status, message, std::floor(fraction * 100));
}

std::string problem_sentence(std::string_view problem) {
  // A file that can't be read or opened: the decoder's or the system's words are the chain.
  // Several such failures come as one sentence each, one after the other.
  const auto starts = [](std::string_view s) { return s.starts_with("Could not read ") || s.starts_with("Could not open "); };
  if (!starts(problem)) return std::string(problem);
  std::string out;
  std::string_view rest = problem;
  while (!rest.empty()) {
    size_t next = std::string_view::npos;
    for (size_t at = rest.find(". Could not ", 1); at != std::string_view::npos; at = rest.find(". Could not ", at + 1))
      if (starts(rest.substr(at + 2))) {
        next = at + 2;
        break;
      }
    const std::string_view one = rest.substr(0, next);
    const size_t colon = one.find(": ");
    if (colon == std::string_view::npos || colon + 2 >= one.size()) return std::string(problem);
    out += (out.empty() ? "" : " ") + std::string(one.substr(0, colon)) + ".";
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
  }
  return out;
}

}  // namespace corvel_gui::panels

namespace corvel_gui::app {

namespace tk = vask_toolkit;

namespace {
// Every piece of the strip stands centred on one line as high as its icon buttons, so texts,
// icons and buttons share a centre line.
constexpr float kLine = 28;
const tk::FontId kStripFont{12, "Proportional"};

// An icon drawn in a cell one line high.
void icon(tk::Ui& ui, float side, std::string_view name, tk::Color ink) {
  const tk::Rect cell = ui.allocate_space({side, kLine});
  tk::Painter painter = ui.painter();
  vask_look::icons::paint_ink(painter, tk::Rect::from_center_size(cell.center(), {side, side}), name, ink);
}

// One line of status text; where the row has less room than it needs (less `keep` for what
// follows it) it ends in "…" and gives the whole text on hover; a `hover` text is given always.
// `name` is the accessible name when it differs from the text (a glyph painted before it).
tk::Response coloured(tk::Ui& ui, std::string_view text, tk::Color colour, float keep = 0, std::string_view hover = {},
                      std::string_view name = {}) {
  tk::TextFormat format;
  format.font = kStripFont;
  format.color = colour;
  tk::LayoutJob job = tk::LayoutJob::single(std::string(text), format);
  job.wrap_width = std::max(ui.available_width() - keep, 0.0f);
  job.max_rows = 1;
  job.break_anywhere = true;
  const auto galley = ui.ctx().layout(std::move(job));
  tk::Response r = ui.allocate_response({galley->size().x, std::max(galley->size().y, kLine)}, tk::Sense::hover());
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, name.empty() ? text : name));
  ui.painter().galley({r.rect.min.x, r.rect.center().y - galley->size().y / 2}, galley);
  if (!hover.empty()) {
    r.on_hover_text(hover);
    if (tk::Node* n = tk::a11y_node_mut(ui.ctx(), r.id)) n->description = std::string(hover);
  } else if (galley->elided) {
    r.on_hover_text(text);
  }
  return r;
}
// Three quarters of a ring turning once a second, while the RIP runs.
void spinner(tk::Ui& ui, tk::Color ink) {
  const tk::Rect r = ui.allocate_space({14, kLine});
  const float start = static_cast<float>(std::fmod(ui.ctx().input().time(), 1.0) * 2 * std::numbers::pi);
  std::vector<tk::Vec2> arc;
  for (int i = 0; i <= 18; ++i) {
    const float t = start + i * 1.5f * std::numbers::pi_v<float> / 18;
    arc.push_back(r.center() + tk::Vec2{std::cos(t), std::sin(t)} * 5.5f);
  }
  ui.painter().line(std::move(arc), tk::Stroke{2, ink});
  ui.ctx().request_repaint_after(1.0 / 30);
}
// A short upright rule between groups of the row (a separator would take the row's width).
void divider(tk::Ui& ui, tk::Color colour) {
  const tk::Rect r = ui.allocate_space({9, kLine});
  ui.painter().rect_filled(tk::Rect::from_center_size({r.center().x + 0.5f, r.center().y}, {1, 16}), {}, colour);
}
}  // namespace

void App::queue_strip(tk::Ui& ui) {
  const theme::Palette p = theme::current();
  std::optional<std::string> asked;
  // One line, whatever the band's height: the band is as high as this.
  const tk::Rect all = ui.allocate_space({ui.available_width(), kLine});
  // The standing controls end at the strip's right edge. They are laid out left to right with
  // 520 points of room, starting as far from the edge as they reached last frame (520 until
  // measured); a new width asks for another frame. The room stays the same wherever they
  // start, so a longer folder name is never cut to last frame's width.
  constexpr float kRightRoom = 520;
  const tk::Id right_key = ui.make_id("right-width");
  const float right_width = ui.ctx().temp<float>(right_key).value_or(kRightRoom);
  const float centre = all.center().y;
  const float right_from = all.max.x - right_width;
  auto right = ui.child(tk::Rect({right_from, all.min.y}, {right_from + kRightRoom, all.max.y}), tk::Direction::LeftToRight,
                        ui.make_id("right"));
  right.set_cursor({right_from, centre - kLine / 2});
  right.horizontal([&](tk::Ui& row) {
    icon(row, 16, "hot_folder", p.faint);
    if (hot_stop) {
      theme::on_centre(row, centre, [&](tk::Ui& at) {
        if (hot_note.empty()) {
          vask_ui::swatches::tone_chip(at, hot_line, vask_theme::Tokens::current().form_success);
          return;
        }
        // A source that couldn't be filed away: its sentence up to the reason, the whole on hover.
        const std::string shown = hot_line + " · " + hot_note.substr(0, hot_note.find(": "));
        tk::Response chip = vask_ui::swatches::tone_chip(at, shown, vask_theme::Tokens::current().warning);
        chip.on_hover_text(hot_note);
        if (tk::Node* n = tk::a11y_node_mut(at.ctx(), chip.id)) n->description = hot_note;
      });
      if (theme::kit_icon_button(row, "pause", "Stop watching", "Stop watching", std::nullopt).clicked()) asked = "hot.stop";
    } else {
      const char* start = "Start the hot folders in hotfolder.toml";
      coloured(row, "Hot folders off", p.muted);
      if (theme::kit_icon_button(row, "play", start, start, std::nullopt).clicked()) asked = "hot.start";
    }
    divider(row, p.faint);
    tk::Response out;
    theme::caption_before(row, "Output", [&](tk::Ui& at) { out = coloured(at, panels::short_path(out_dir, 42), p.muted); });
    out = row.interact(out.rect, row.make_id("output"), tk::Sense::click_only());
    out.on_hover_text(out_dir.string() + "\nClick to show in the file browser");
    if (out.clicked()) asked = "file.show_output";
    const char* choose = "Choose the output folder (for example the PrintExp PC's share)";
    if (theme::kit_icon_button(row, "folder_open", choose, choose, std::nullopt).clicked()) asked = "file.output_folder";
    divider(row, p.faint);
    const bool dark = vask_theme::DARK;
    const char* label = dark ? "Light theme" : "Dark theme";
    if (theme::kit_icon_button(row, dark ? "sun" : "moon", label, label, std::nullopt).clicked()) asked = "view.light_dark";
  });
  if (const float used = std::ceil(right.min_rect().max.x - right_from); std::abs(used - right_width) >= 0.5f) {
    ui.ctx().insert_temp(right_key, used);
    ui.ctx().request_repaint();
  }
  auto left = ui.child(tk::Rect(all.min, {all.max.x - right_width - 8, all.max.y}), tk::Direction::LeftToRight,
                       ui.make_id("left"));
  left.set_cursor({all.min.x, centre - kLine / 2});
  // What doesn't fit (a warning after a summary cut short) isn't drawn over the controls.
  left.set_clip_rect(left.max_rect().intersect(left.clip_rect()));
  left.horizontal([&](tk::Ui& row) {
    if (problem) {
      icon(row, 14, "warning", p.error_ink);
      // One plain sentence, room kept for the dismiss button after it; the whole chain (the
      // file's path, the decoder's words) on hover.
      const std::string sentence = panels::problem_sentence(*problem);
      coloured(row, sentence, p.error_ink, row.style().spacing.item_spacing.x + 30, *problem);
      if (theme::kit_icon_button(row, "close", "Dismiss", "Dismiss", std::nullopt).clicked()) asked = "app.dismiss";
    } else if (rip_task) {
      const tasks::Progress progress = rip_task->fraction();
      spinner(row, p.muted);
      coloured(row, panels::rip_line(status, progress.message, progress.fraction), p.text);
    } else {
      coloured(row, status, p.muted);
    }
    // The room counts to the strip's right edge: the standing controls are laid out first
    // here, but the summary asks for what the row has left after the status.
    const float free = row.available_width() + (all.max.x - row.max_rect().max.x);
    if (tab == Tab::Layout && !layout.placements.empty() && free > 640) {
      divider(row, p.faint);
      coloured(row, panels::sheet_summary(layout), p.muted);
      const auto overlap = canvas::overlapping(layout);
      if (!overlap.empty()) {
        icon(row, 14, "warning", p.warning_ink);
        const std::string said = fmt::format("{} pieces overlap. Move them apart or press Nest now.", overlap.size());
        coloured(row, said, p.warning_ink, 0, {}, "\uE4E0  " + said);
      }
    }
  });
  if (asked) act(*asked);
}

}  // namespace corvel_gui::app
