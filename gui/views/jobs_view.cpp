// The Jobs tab: the header with the count, search and refresh, the empty state, and the
// queue newest first in a scroll list that lays out only the rows in view. Each row shows the
// job's thumbnail, name, time, printer and film, its action buttons, cost, film and chips;
// a click runs the row's command with the job's name.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "gui/app/app.hpp"
#include "gui/panels/display.hpp"
#include "gui/panels/job_list.hpp"
#include "gui/theme/theme.hpp"
#include "gui/views/jobs.hpp"
#include "vask/base/json.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/ui/tooltip.hpp"

namespace corvel_gui::views {

namespace tk = vask_toolkit;

panels::RowRange fixed_rows(tk::Ui& ui, tk::Id id, size_t rows, const std::function<void(panels::RowRange)>& ahead,
                            const std::function<void(tk::Ui&, size_t)>& row) {
  const float spacing = ui.style().spacing.item_spacing.y;
  const float pitch = panels::kJobRowHeight + spacing;
  const float height = panels::content_height(pitch, spacing, rows);
  panels::RowRange shown;
  // The area measures its content, which is exactly the rows' height: the bar covers every
  // row and the last one ends at the bottom.
  tk::ScrollArea(id).show(ui, [&](tk::Ui& content) {
    const tk::Vec2 top = content.cursor();
    const tk::Rect view = content.clip_rect();
    const float width = content.available_width();
    shown = panels::visible_rows(view.min.y - top.y, view.max.y - top.y, pitch, rows);
    if (ahead) ahead(shown);
    for (size_t i = shown.first; i < shown.last; ++i) {
      const tk::Rect r = tk::Rect::from_min_size({top.x, top.y + pitch * static_cast<float>(i)}, {width, panels::kJobRowHeight});
      auto one = content.child(r, tk::Direction::LeftToRight, id.with(i));
      row(one, i);
    }
    content.allocate_space({width, height});
  });
  return shown;
}

}  // namespace corvel_gui::views

namespace corvel_gui::app {

namespace tk = vask_toolkit;
using corvel_core::jobs::QueueEntry;
using views::Tone;

namespace {

vask_theme::Color tone_of(Tone tone, const vask_theme::Tokens& t) {
  switch (tone) {
    case Tone::Accent: return t.accent;
    case Tone::Success: return t.form_success;
    case Tone::Error: return t.error;
    case Tone::Muted: break;
  }
  return t.form_dim;
}

void chip(tk::Ui& ui, const views::Chip& c, const vask_theme::Tokens& t) {
  const tk::Response r = vask_ui::swatches::tone_chip(ui, c.label, tone_of(c.tone, t));
  if (!c.hover.empty()) vask_ui::container::backing_on_hover_text(r, c.hover);
}

// One line of text in a cell of its own size, on the middle line of the strip it stands in.
void cell(tk::Ui& ui, tk::Vec2 size, tk::LayoutJob job) {
  const tk::Rect strip = ui.allocate_space({size.x, ui.max_rect().height()});
  const tk::Rect r = tk::Rect::from_center_size(strip.center(), size);
  job.wrap_width = size.x;
  job.max_rows = 1;
  const auto g = ui.ctx().layout(std::move(job));
  ui.painter().galley({r.min.x, r.center().y - g->size().y / 2}, g);
  ui.interact(r, ui.id().with(g->text()), tk::Sense::hover())
      .widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, g->text()));
}

struct RowAction {
  std::string command, job;
};

// The widths of the columns after a row's text, the same for every row so that the cost, the
// film, the chips and the actions line up whatever a row offers.
struct Columns {
  float actions = 0;  // the most buttons a row may offer, each with its spacing
  float cut = 0;      // the widest cut chip and its gap; none when no job has a cut
  float state = 0;    // the widest state chip
  bool cuts = false;  // the rows have the cut buttons' slots
  static constexpr float kButton = 28, kGap = 4, kCell = 70;
  static constexpr float kText = 160, kNarrowText = 100;  // the least width of the text column
  float figures() const { return 12 + 2 * kCell; }          // the cost and the film
  float total() const { return actions + figures() + 8 + cut + state; }
};

Columns columns_of(tk::Context& ctx, bool cuts, std::chrono::year_month_day today) {
  Columns c;
  c.cuts = cuts;
  // Reopen, reprint, mark printed, show in folder and inspect; a cut adds mark cut and cut.
  c.actions = static_cast<float>(cuts ? 7 : 5) * (Columns::kButton + Columns::kGap);
  QueueEntry e;
  for (const auto status : {corvel_core::jobs::JobStatus::Queued, corvel_core::jobs::JobStatus::Done,
                            corvel_core::jobs::JobStatus::Sent, corvel_core::jobs::JobStatus::Printed,
                            corvel_core::jobs::JobStatus::Failed}) {
    e.status = status;
    c.state = std::max(c.state, vask_ui::swatches::tone_chip_width(ctx, views::state_chip(e, today).label));
  }
  if (cuts) {
    for (const auto cut : {corvel_core::jobs::CutStatus::Planned, corvel_core::jobs::CutStatus::Written,
                           corvel_core::jobs::CutStatus::Sent, corvel_core::jobs::CutStatus::Cut,
                           corvel_core::jobs::CutStatus::Failed}) {
      e.cut_status = cut;
      c.cut = std::max(c.cut, vask_ui::swatches::tone_chip_width(ctx, views::cut_chip(e, today).label) + 4);
    }
  }
  return c;
}

void job_row(tk::Ui& ui, const QueueEntry& e, const views::JobInfo* info, std::chrono::year_month_day today,
             const Columns& cols, std::optional<RowAction>& action) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const theme::Palette pal = theme::current();
  const tk::Rect all = ui.max_rect();
  const tk::Response hover = ui.interact(all, ui.id().with("row"), tk::Sense::hover());
  tk::Painter paint = ui.painter();
  if (hover.contains_pointer)
    paint.rect_filled(all, tk::CornerRadius::same(8), ui.visuals().widgets.hovered.bg_fill.gamma_multiply(0.5f));
  paint.rect_filled(tk::Rect({all.min.x, all.max.y - 1}, all.max), {}, ui.visuals().widgets.noninteractive.bg_stroke.color);

  auto inner = ui.child(tk::Rect(all.min + tk::Vec2{8, 6}, all.max - tk::Vec2{8, 6}), tk::Direction::LeftToRight,
                        ui.id().with("inner"));
  tk::Ui& in = inner;
  in.spacing_mut().item_spacing.x = 0;
  // The thumbnail on a checkerboard, fitted and centred.
  const tk::Rect thumb = in.allocate_space({72, 50});
  theme::paint_checker(paint, thumb, tk::Color::rgb(0xEC, 0xEC, 0xEC), tk::Color::rgb(0xD6, 0xD6, 0xD6), 5);
  if (info && info->thumb && info->thumb_pixels.x > 0 && info->thumb_pixels.y > 0) {
    const float s = std::min(72 / info->thumb_pixels.x, 50 / info->thumb_pixels.y);
    const tk::Rect at = tk::Rect::from_center_size(thumb.center(), info->thumb_pixels * s);
    paint.image(*info->thumb, at, tk::Rect({0, 0}, {1, 1}), tk::Color::white());
  }
  in.add_space(8);
  // The text column.
  const float rest = in.available_width();
  // A row short of room (a small window at a large text size) puts the cost and the film on
  // the time line, so that the chips stay on screen.
  const bool narrow = rest - cols.total() < Columns::kText;
  const float column = narrow ? std::max(rest - (cols.total() - cols.figures()), Columns::kNarrowText)
                              : rest - cols.total();
  auto text = in.child(tk::Rect::from_min_size(in.cursor(), {column, 50}), tk::Direction::TopDown, in.id().with("text"));
  text.spacing_mut().item_spacing.y = 2;
  {
    tk::LayoutJob name = theme::strong(e.job);
    name.max_rows = 1;
    theme::job_label(text, std::move(name));
    const auto when = views::local_time(e.created_utc, today);
    const std::string short_text = when ? when->short_text : e.created_utc;
    const std::string long_text = when ? when->long_text : e.created_utc;
    std::string line = short_text;
    if (info && !info->printer.empty()) line = fmt::format("{}, {}, {}", short_text, info->printer, info->media);
    if (narrow) line = fmt::format("{}, ${:.2f}, {:.2f} m", line, e.total_cost, e.film_length_mm / 1000);
    tk::LayoutJob job = tk::LayoutJob::single(line, {tk::FontId{11, "Proportional"}, pal.muted});
    job.max_rows = 1;
    vask_ui::container::backing_on_hover_text(theme::job_label(text, std::move(job)),
                                              fmt::format("{}\nfrom {}", long_text, e.source));
  }
  in.allocate_space({column, 50});
  // The actions (at their column's end), the cost, the film and the chips, on the row's
  // middle line.
  auto acts = in.child(tk::Rect({in.cursor().x, all.center().y - 14}, {all.max.x - 8, all.center().y + 14}),
                       tk::Direction::LeftToRight, in.id().with("actions"));
  acts.spacing_mut().item_spacing.x = Columns::kGap;
  std::error_code ec;
  const bool prn_exists = e.prn && std::filesystem::exists(*e.prn, ec);
  const std::vector<views::RowButton> buttons = views::row_buttons(e, info, prn_exists);
  // Every button in its slot's place: what a row doesn't offer leaves its place empty.
  const float left = acts.cursor().x;
  for (const views::RowButton& b : buttons) {
    const float x = left + static_cast<float>(views::slot_position(b.slot, cols.cuts)) * (Columns::kButton + Columns::kGap);
    acts.set_cursor({x, acts.cursor().y});
    acts.scope([&](tk::Ui& s) {
      s.set_enabled(b.enabled);
      const tk::Response r = theme::kit_icon_button(s, b.icon, b.name, b.hover, std::nullopt, Columns::kButton);
      if (b.deliberate ? r.clicked_deliberately() : r.clicked()) action = RowAction{b.command, e.job};
    });
  }
  acts.set_cursor({left + cols.actions, acts.cursor().y});
  if (!narrow) {
    acts.add_space(12);
    cell(acts, {Columns::kCell, 20}, theme::strong(fmt::format("${:.2f}", e.total_cost)));
    cell(acts, {Columns::kCell, 20},
         tk::LayoutJob::single(fmt::format("{:.2f} m", e.film_length_mm / 1000), {tk::FontId{t.size[6], "Proportional"}, pal.muted}));
  }
  acts.add_space(8);
  auto chips = acts.child(tk::Rect({acts.cursor().x, all.center().y - 10}, acts.max_rect().max), tk::Direction::LeftToRight,
                           acts.id().with("chips"));
  chips.spacing_mut().item_spacing.x = 0;
  const float chips_x = chips.cursor().x;
  if (e.cut_status) chip(chips, views::cut_chip(e, today), t);
  chips.add_space(chips_x + cols.cut - chips.cursor().x);
  chip(chips, views::state_chip(e, today), t);
}

}  // namespace

bool App::jobs_view(tk::Ui& ui) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  bool refresh = false;
  // The header.
  ui.horizontal([&](tk::Ui& row) {
    tk::LayoutJob title = theme::strong("Jobs");
    for (auto& s : title.sections) s.format.font.size = 15;
    theme::job_label(row, std::move(title));
    vask_ui::swatches::tone_chip(row, std::to_string(queue.size()), t.form_dim);
    row.add_space(12);
    theme::text_box(row, "Search jobs", jobs_search, "Search jobs", 220.0f);
    // At the right end: the refresh button, and the hint to its left.
    const std::string hint = fmt::format("Every RIP into {} is listed here", panels::short_path(out_dir, 48));
    const auto g = row.ctx().layout_no_wrap(hint, tk::FontId{t.size[3], "Proportional"}, vask_theme::to_toolkit(t.form_dim));
    const float right = row.max_rect().max.x;
    const float mid = row.min_rect().center().y;
    const float width = std::min(g->size().x + 8 + 28, std::max(right - row.cursor().x, 0.0f));
    auto end = row.child(tk::Rect({right - width, mid - 14}, {right, mid + 14}), tk::Direction::LeftToRight,
                         row.id().with("end"));
    end.spacing_mut().item_spacing.x = 8;
    const tk::Rect hr = end.allocate_space({std::max(width - 36, 0.0f), 28});
    // Where the row has no room for it, the hint ends in an ellipsis, whole on hover.
    auto shown = g;
    if (g->size().x > hr.width()) {
      tk::LayoutJob cut = tk::LayoutJob::single(hint, {tk::FontId{t.size[3], "Proportional"}, vask_theme::to_toolkit(t.form_dim)});
      cut.wrap_width = hr.width();
      cut.max_rows = 1;
      cut.break_anywhere = true;
      shown = row.ctx().layout(std::move(cut));
    }
    end.painter().galley({hr.min.x, hr.center().y - shown->size().y / 2}, shown);
    const tk::Response hover = end.interact(hr, end.id().with("hint"), tk::Sense::hover());
    hover.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, hint));
    if (shown != g) hover.on_hover_text(hint);
    refresh = theme::kit_icon_button(end, "refresh", "Read the job log again", "Read the job log again", std::nullopt).clicked();
  });
  ui.add_space(8);
  if (queue.empty()) {
    ui.add_space(vask_ui::layout::round32(std::max(0.3f * ui.available_size().y, 20.0f)));
    vask_ui::sections::empty_state(ui, "list_bullets", "No jobs yet",
                                   "Jobs appear here after a RIP from the app, a hot folder or the job API, as long as "
                                   "they write to this output folder.",
                                   {}, false);
    return refresh;
  }
  const std::vector<const QueueEntry*>& rows = shown_jobs.of(queue, queue_version, jobs_search);
  const auto today = views::local_today();
  std::optional<RowAction> action;
  const QueueEntry* base = queue.data();
  const Columns cols = columns_of(ui.ctx(), shown_jobs.any_cut(), today);
  // Facts for the rows in or near view are read before the rows are drawn; the rest wait for
  // a later frame.
  const auto load = [&](panels::RowRange in_view) {
    if (job_facts.update(rows, in_view, ui.ctx())) ui.ctx().request_repaint();
  };
  views::fixed_rows(ui, tk::Id::from("tavelon-jobs-list"), rows.size(), load, [&](tk::Ui& row, size_t i) {
    const QueueEntry& e = *rows[i];
    row.id_scope(tk::Id::from("job").with(static_cast<uint64_t>(&e - base)), [&](tk::Ui& in) {
      job_row(in, e, e.sidecar ? job_facts.find(*e.sidecar) : nullptr, today, cols, action);
    });
  });
  if (action) act_with(action->command, vask_base::Node::table({{"job", vask_base::Node::string(action->job)}}));
  return refresh;
}

}  // namespace corvel_gui::app
