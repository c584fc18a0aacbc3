// The last-RIP card at the foot of the inspector: the PRN written, the sheet, the ink per
// channel, film and total cost, the warnings, and open-in-Inspect / show-in-folder.
#include <cmath>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/panels/last_rip.hpp"
#include "gui/theme/theme.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/widgets.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;

namespace {

tk::Color toolkit(panels::Rgb c) { return tk::Color::rgb(c[0], c[1], c[2]); }

const tk::FontId kBody{12.5f, "Proportional"};
const tk::FontId kStrong{12.5f, vask_look::fonts::kSemibold};

// A row of fixed height the painter fills; texts sit on its vertical middle. The row carries
// what it reads as its accessible name, so scripts and readers find the painted text.
tk::Rect line(tk::Ui& ui, float height, std::string name) {
  const tk::Response r = ui.allocate_response({ui.available_width(), height}, tk::Sense::hover());
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, std::move(name)));
  return r.rect;
}

}  // namespace

void App::last_rip_at_foot(tk::Ui& ui, std::string_view key, float reserve) {
  if (!last_rip) return;
  const tk::Id id = tk::Id::from(key);
  const float r = ui.ctx().temp<float>(id) ? reserve : 8;
  ui.add_space(std::round((std::max(ui.available_size().y - r, 0.0f) + 8) * 32) / 32);
  const float left = ui.available_size().y;
  float height = 0;
  if (r - 8 > left + 0.5f) {
    const float row_gap = ui.style().spacing.item_spacing.y;
    tk::ScrollArea(tk::Id::from("tavelon-last-rip")).max_height(left).show(ui, [&](tk::Ui& body) {
      // The area lays its content out without gaps between rows; the card keeps its own, so
      // it looks and measures as it does unscrolled (measured shorter, it would sit unscrolled
      // the next frame and scroll again the one after).
      body.spacing_mut().item_spacing.y = row_gap;
      const float top = body.cursor().y;
      last_rip_card(body);
      height = body.min_rect().max.y - top;
    });
  } else {
    const float top = ui.cursor().y;
    ui.vertical([&](tk::Ui& g) { last_rip_card(g); });
    height = ui.min_rect().max.y - top;
  }
  ui.ctx().insert_temp(id, height);
}

void App::last_rip_card(tk::Ui& ui) {
  if (!last_rip) return;
  const corvel_core::jobs::Sidecar s = *last_rip;
  const theme::Palette p = theme::current();
  const auto& ink = s.result.ink;
  std::optional<std::string> picked;
  theme::card(ui, false, [&](tk::Ui& c) {
    {
      const std::string name = file_name(s.prn);
      const tk::Rect row = line(c, 18, name);
      tk::Painter painter = c.painter();
      vask_look::icons::paint_ink(painter, tk::Rect::from_min_size({row.min.x, row.center().y - 7}, {14, 14}),
                                  "check_circle", p.success_ink);
      // A long job's name ends in "…" at the card's edge instead of running over its frame
      // (the line's accessible name keeps it whole).
      tk::LayoutJob job = tk::LayoutJob::single(name, {kStrong, p.text});
      job.wrap_width = std::max(row.max.x - row.min.x - 20, 1.0f);
      job.max_rows = 1;
      const auto text = c.ctx().layout(std::move(job));
      painter.galley({row.min.x + 20, row.center().y - text->size().y / 2}, text);
    }
    theme::hint(c, fmt::format("{:.0f} × {:.0f} mm, {} pieces, {:.1f} s", s.sheet_width_mm, s.film_length_mm, s.pieces,
                               s.result.seconds));
    c.add_space(4);
    double largest = 0;
    for (const auto& ch : ink.channels) largest = std::max(largest, ch.ml);
    const auto* channels = printer ? &printer->channels : nullptr;
    for (const auto& ch : ink.channels) {
      const std::string ml = fmt::format("{:.2f} ml", ch.ml), cost_text = fmt::format("${:.3f}", ch.cost);
      const tk::Rect row = line(c, 16, fmt::format("{}  {}  {}", ch.name, ml, cost_text));
      tk::Painter painter = c.painter();
      const panels::Rgb colour = panels::channel_colour(channels, ch.name);
      theme::paint_swatch(painter, tk::Rect::from_min_size({row.min.x, row.center().y - 7}, {8, 14}), toolkit(colour));
      painter.text({row.min.x + 14, row.center().y}, {0, 0.5f}, ch.name, kBody, p.muted);
      const float x = row.min.x + 14 + 28 + 6;
      const float track = std::max(row.max.x - x - 110, 30.0f);
      const tk::Rect bar = tk::Rect::from_min_size({x, row.center().y - 3}, {track, 6});
      painter.rect_filled(bar, tk::CornerRadius::same(3), p.hover);
      const float fill = static_cast<float>(panels::fill_fraction(ch.ml, largest)) * track;
      if (fill > 0)
        painter.rect_filled(tk::Rect::from_min_size(bar.min, {fill, 6}), tk::CornerRadius::same(3),
                            toolkit(panels::bar_colour(colour, p.dark)));
      const tk::Rect cost = painter.text({row.max.x, row.center().y}, {1, 0.5f}, cost_text, kBody, p.muted);
      painter.text({cost.min.x - 8, row.center().y}, {1, 0.5f}, ml, kBody, p.text);
    }
    {
      const std::string film = fmt::format("Film {:.2f} m", ink.film_m), cost = fmt::format("${:.3f}", ink.film_cost);
      const tk::Rect row = line(c, 16, film + "  " + cost);
      tk::Painter painter = c.painter();
      painter.text({row.min.x, row.center().y}, {0, 0.5f}, film, kBody, p.muted);
      painter.text({row.max.x, row.center().y}, {1, 0.5f}, cost, kBody, p.muted);
    }
    tk::separator(c);
    {
      const std::string total = fmt::format("${:.2f}", ink.total_cost);
      const tk::Rect row = line(c, 22, "Total  " + total);
      tk::Painter painter = c.painter();
      painter.text({row.min.x, row.center().y}, {0, 0.5f}, "Total", kStrong, p.text);
      painter.text({row.max.x, row.center().y}, {1, 0.5f}, total, tk::FontId{17, vask_look::fonts::kSemibold}, p.text);
    }
    for (const auto& w : s.result.warnings) {
      // Wrapped to the card, as a label is: a long warning is read whole, not cut at the edge.
      tk::LayoutJob job = tk::LayoutJob::single(w, {tk::FontId{11, "Proportional"}, p.warning_ink});
      job.wrap_width = std::max(c.available_width() - 15, 1.0f);
      const auto text = c.ctx().layout(std::move(job));
      const float first = text->rows.empty() ? text->size().y : text->rows.front().rect.height();
      const float top = std::max((15 - first) / 2, 0.0f);
      const tk::Rect row = line(c, std::max(15.0f, top + text->size().y), "\uE4E0  " + w);
      tk::Painter painter = c.painter();
      const float middle = row.min.y + top + first / 2;
      vask_look::icons::paint_ink(painter, tk::Rect::from_min_size({row.min.x, middle - 5.5f}, {11, 11}), "warning",
                                  p.warning_ink);
      painter.galley({row.min.x + 15, row.min.y + top}, text);
    }
    c.horizontal([&](tk::Ui& row) {
      if (theme::button(row, "Inspect PRN", "inspect").clicked()) picked = "rip.inspect_last";
      if (theme::kit_icon_button(row, "folder", "Show in folder", "Show in folder", std::nullopt).clicked())
        picked = "rip.show_last";
    });
  });
  if (picked) act(*picked);
}

}  // namespace corvel_gui::app
