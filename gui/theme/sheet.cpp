// The sheet frame over the framework's dialog window.
#include "gui/theme/sheet.hpp"

#include <algorithm>
#include <cmath>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/panel.hpp"

namespace corvel_gui::theme {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Ui;

float sheet_width(float factor, float unit) {
  if (!(factor > 0) || !std::isfinite(factor)) return unit * 1.5f;
  return std::min(factor, 16.0f) * unit;
}

float sheet_body_limit(float screen_height) { return std::max(screen_height - 40 - 48 - 4 * 24, 28.0f); }

bool sheet(tk::Context& ctx, std::string_view id, std::string_view icon, std::string_view title, SheetMode mode,
           float factor, const SheetContent& content) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const tk::Id sid = tk::Id::from("tavelon-sheet").with(id);
  // The header band carries the title; the window itself is given no name or title.
  vask_ui::panel::Window w = vask_ui::panel::Window::make(sid, "", "");
  w.width = sheet_width(factor, t.metric[4]);
  w.close_on_backdrop = mode != SheetMode::required;
  // Escape is the topmost modal's: not ours while another one (a file dialog) stands over us,
  // nor while a list or a menu of ours is open (that Escape closes the list or the menu).
  const std::optional<tk::LayerId> top = ctx.layer_at(ctx.screen_rect().center());
  const bool on_top = !top || top->order != tk::Order::Modal || top->id == sid;
  const bool escape = mode != SheetMode::required && on_top && !tk::any_popup_open(ctx) &&
                      !vask_ui::menu::Menu::any_open(ctx) && vask_ui::panel::keyboard(ctx).escape;
  bool header_close = false;
  const vask_ui::panel::WindowResponse shown = w.show_custom(ctx, [&](Ui& ui) {
    ui.spacing_mut().item_spacing = {t.space[2], t.space[1] + 2};
    vask_ui::layout::form_look(ui, t);
    ui.style_mut().truncate_text = true;
    ui.spacing_mut().item_spacing.y = 0;
    header_close = vask_ui::panel::header_band(ui, icon, title, nullptr, mode == SheetMode::closable);
    const float limit = sheet_body_limit(ctx.screen_rect().height());
    ui.scope([&](Ui& body) {
      const float m = t.space[6];
      const Rect outer = body.max_rect();
      auto inner = body.child(Rect({outer.min.x + m, body.cursor().y + m}, {outer.max.x - m, outer.max.y}),
                              tk::Direction::TopDown, body.id().with("vask_window_body"));
      inner.spacing_mut().item_spacing.y = 5;
      tk::ScrollArea(inner.id().with("scroll")).max_height(limit).shrink_to_content(true).show(inner, [&](Ui& in) {
        in.spacing_mut().item_spacing.y = 5;
        // The title keeps its one-line cut; the body's texts wrap, each line of them shown.
        in.style_mut().truncate_text = false;
        in.style_mut().wrap = true;
        if (content.body) content.body(in);
      });
      body.expand_to_include(Rect(inner.min_rect().min, inner.min_rect().max + tk::Vec2{m, m}));
    });
    vask_ui::panel::sheet_footer_ui(ui, [&](Ui& row) -> uint8_t {
      row.spacing_mut().item_spacing.x = t.space[3];
      const Rect band = row.max_rect();
      // The right group sits against the right edge at the width it took last frame.
      const tk::Id width_key = sid.with("tavelon-footer-right");
      const float last = ctx.temp<float>(width_key).value_or(0);
      const float start = std::max(band.max.x - last, band.min.x);
      // As wide as the band, so its buttons keep their own width while it is measured.
      auto right = row.child(Rect({start, band.min.y}, {start + band.width(), band.max.y}),
                             tk::Direction::LeftToRight, sid.with("footer-right"));
      right.spacing_mut().item_spacing.x = t.space[3];
      if (content.footer_right) content.footer_right(right);
      const float used = right.min_rect().width();
      ctx.insert_temp(width_key, used);
      if (std::abs(used - last) > 0.5f) ctx.request_repaint();
      auto left = row.child(Rect(band.min, {std::max(band.max.x - used - t.space[3], band.min.x), band.max.y}),
                            tk::Direction::LeftToRight, sid.with("footer-left"));
      left.spacing_mut().item_spacing.x = t.space[3];
      if (content.footer_left) content.footer_left(left);
      row.expand_to_include(Rect(band.min, {band.max.x, std::max(right.min_rect().max.y, left.min_rect().max.y)}));
      return vask_ui::panel::kNone;
    });
    vask_ui::panel::WindowResponse out;
    out.closed = header_close;
    return out;
  });
  bool closing = header_close && mode == SheetMode::closable;
  if (mode != SheetMode::required) closing = closing || shown.closed || escape;
  if (closing && !shown.closed) vask_ui::panel::focus::give_back(ctx, sid, ctx.frame_nr());
  return closing;
}

}  // namespace corvel_gui::theme
