// The Proof tab: the bar (garment colour, white highlight, detail, render, zoom) over the soft
// proof in the viewer. Edits in the colour well and the Detail field ask for a proof 400 ms
// after the last change, so a drag renders once it rests rather than every frame.
#include "gui/views/proof.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "gui/app/app.hpp"
#include "gui/app/frames.hpp"
#include "gui/panels/display.hpp"
#include "gui/settings/media.hpp"
#include "gui/theme/theme.hpp"
#include "gui/views/inspect.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/sections.hpp"

namespace corvel_gui::views {

std::string zoom_label(float relative) { return fmt::format("{:.0f} %", double{relative} * 100); }

std::string_view profile_hint(bool white) {
  return white ? "Colour through the output profile, white underneath" : "Colour through the output profile";
}

vask_theme::Color sheet_edge(const vask_theme::Tokens& t, const std::array<uint8_t, 3>& garment) {
  const vask_theme::Color g{garment[0], garment[1], garment[2], 255};
  vask_theme::Color best = t.border;
  double most = 0;
  // The garment fills the sheet to its edge: the line must stand out from the garment, not
  // merely from the viewport around it.
  for (const vask_theme::Color c : {t.border, t.nav_dim, t.form_dim, t.text, t.viewport_top}) {
    const double seen = vask_theme::contrast_ratio(vask_theme::opaque(c), g);
    if (seen >= 3) return vask_theme::opaque(c);
    if (seen > most) best = vask_theme::opaque(c), most = seen;
  }
  return best;
}

}  // namespace corvel_gui::views

namespace corvel_gui::app {

namespace tk = vask_toolkit;
using views::kGarments;

namespace {

constexpr float kBarHeight = 36;

uint32_t bgr(const std::array<uint8_t, 3>& c) { return c[0] | (c[1] << 8) | (c[2] << 16); }

void separator(tk::Ui& ui) {
  const tk::Response r = ui.allocate_response({1, 20}, tk::Sense::hover());
  ui.painter().line_segment({r.rect.center().x, r.rect.min.y}, {r.rect.center().x, r.rect.max.y},
                            tk::Stroke{1, theme::current().border});
}

// A hint standing in the middle of the bar's height, as the buttons beside it do.
void bar_hint(tk::Ui& ui, std::string_view text) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const auto g = ui.ctx().layout_no_wrap(text, tk::FontId{t.size[3], "Proportional"},
                                         vask_theme::to_toolkit(t.form_dim));
  const tk::Response r = ui.allocate_response({g->size().x, 28}, tk::Sense::hover());
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, text));
  ui.painter().galley({r.rect.min.x, r.rect.center().y - g->size().y / 2}, g);
}

// The bar's two groups (the garment, then the detail and the view) stand on one row where
// both fit and on two rows where the canvas is narrower; their widths as last drawn. On one
// row a separator stands between them.
constexpr float kRowGap = 8, kBetween = 4 + 1 + 4;
struct BarGroups {
  float garment = 0, view = 0;
};
tk::Id groups_key() { return tk::Id::from("tavelon-proof-bar").with("groups"); }
bool two_rows(tk::Context& ctx, float width) {
  const BarGroups g = ctx.temp<BarGroups>(groups_key()).value_or(BarGroups{});
  return g.garment > 0 && g.view > 0 && g.garment + kBetween + g.view > width;
}

// The bar's rows; the command it asked for, and whether the colour or the detail changed.
void proof_bar(tk::Ui& b, App& app, bool rows, std::optional<std::string>& asked, bool& edited) {
  auto ask = [&](bool clicked, std::string_view id) {
    if (clicked) asked = std::string(id);
  };
  const bool white = app.has_white();
  const tk::Rect all = b.max_rect();
  const float row = (all.height() - (rows ? kRowGap : 0)) / (rows ? 2 : 1);
  const tk::Rect first(all.min, {all.max.x, all.min.y + row});
  const tk::Rect last = rows ? tk::Rect({all.min.x, all.max.y - row}, all.max) : all;
  const BarGroups before = b.ctx().temp<BarGroups>(groups_key()).value_or(BarGroups{});
  // The right end of the last row first, so the controls know where to stop.
  const auto hint = views::profile_hint(white);
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const float hint_width =
      b.ctx().layout_no_wrap(hint, tk::FontId{t.size[3], "Proportional"}, tk::Color{})->size().x;
  // The controls' width in the last pass: the hint takes only what they leave, ending in an
  // ellipsis (whole on hover), and gives way altogether below a word's width.
  const float used = (rows ? before.view : before.garment + kBetween + before.view) + 4;
  const float room = std::min(hint_width, last.width() - used - 8);
  const float right_start = room >= 48 ? last.max.x - room : last.max.x;
  if (room >= 48) {
    auto right = b.child(tk::Rect({right_start, last.min.y}, last.max), tk::Direction::LeftToRight, b.make_id("right"));
    if (room >= hint_width) {
      bar_hint(right, hint);
    } else {
      tk::LayoutJob cut = tk::LayoutJob::single(std::string(hint), {tk::FontId{t.size[3], "Proportional"},
                                                                    vask_theme::to_toolkit(t.form_dim)});
      cut.wrap_width = room;
      cut.max_rows = 1;
      cut.break_anywhere = true;
      const auto g = right.ctx().layout(std::move(cut));
      const tk::Response r = right.allocate_response({g->size().x, 28}, tk::Sense::hover());
      r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, hint));
      right.painter().galley({r.rect.min.x, r.rect.center().y - g->size().y / 2}, g);
      r.on_hover_text(hint);
    }
  }

  auto garment_row = b.child(first, tk::Direction::LeftToRight, b.make_id("garment"));
  tk::Ui& g_ui = garment_row;
  g_ui.spacing_mut().item_spacing.x = 4;
  if (!rows) g_ui.set_clip_rect(g_ui.clip_rect().intersect(tk::Rect(all.min, {right_start - 8, all.max.y})));
  bar_hint(g_ui, "Garment");
  for (const views::Garment& g : kGarments)
    g_ui.vertical([&](tk::Ui& dot) {
      dot.add_space(2);  // the 24-point dots in the middle of the 28-point row
      ask(panels::garment_dot(dot, bgr(g.rgb), app.backdrop == g.rgb, g.name).clicked(), g.command);
    });
  std::array<uint8_t, 3> colour = app.backdrop;
  theme::colour_well(g_ui, "Any garment colour", colour);
  if (colour != app.backdrop) {
    app.backdrop = colour;
    edited = true;
  }
  const float garment_width = g_ui.min_rect().width();

  const float view_start = rows ? last.min.x : g_ui.min_rect().max.x + 4;
  auto view_row = b.child(tk::Rect({view_start, last.min.y}, last.max), tk::Direction::LeftToRight, b.make_id("view"));
  tk::Ui& v = view_row;
  v.spacing_mut().item_spacing.x = 4;
  v.set_clip_rect(v.clip_rect().intersect(tk::Rect(all.min, {right_start - 8, all.max.y})));
  if (!rows) separator(v);
  const float view_from = v.cursor().x;
  if (white)
    ask(theme::kit_icon_button(v, "eye", "Highlight where white ink goes", "Highlight where white ink goes",
                               app.show_white)
            .clicked(),
        "proof.white");
  bar_hint(v, "Detail");
  double detail = app.proof_detail;
  theme::number(v, "Detail", detail, {10.0, 150.0}, settings::number_options(0, "", " dpi", 1))
      .on_hover_text("Higher is sharper and slower");
  if (detail != app.proof_detail) {
    app.proof_detail = detail;
    edited = true;
  }
  ask(theme::kit_icon_button(v, "refresh", "Render again", "Render again", std::nullopt).clicked(), "proof.render");
  if (app.proof_task) views::spinner(v, 16);
  separator(v);
  ask(theme::kit_icon_button(v, "zoom_out", "Zoom out", "Zoom out", std::nullopt).clicked(), "proof.zoom_out");
  {
    // A ghost button reading the zoom, named by what it does.
    const std::string zoom = views::zoom_label(app.proof_viewer.zoom);
    const tk::Response fit = theme::ghost_button(v, zoom);
    tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, fit.enabled, "Fit");
    info.value = zoom;
    fit.describe_again(info);
    ask(fit.on_hover_text("Fit").clicked(), "proof.fit");
  }
  ask(theme::kit_icon_button(v, "zoom_in", "Zoom in", "Zoom in", std::nullopt).clicked(), "proof.zoom_in");
  const BarGroups now{garment_width, v.min_rect().max.x - view_from};
  if (std::abs(now.garment - before.garment) > 0.5f || std::abs(now.view - before.view) > 0.5f) {
    b.ctx().insert_temp(groups_key(), now);
    b.ctx().request_repaint();
  }
}

}  // namespace

void App::proof_view(tk::Context& ctx) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  std::optional<std::string> asked;
  bool edited = false;
  frames::central(ctx, "tavelon-proof", vask_theme::to_toolkit(t.viewport_top), {}, [&](tk::Ui& ui) {
    const bool rows = two_rows(ctx, ui.max_rect().width() - 20);
    const float height = rows ? 2 * kBarHeight : kBarHeight;
    const tk::Rect band(ui.cursor(), {ui.max_rect().max.x, ui.cursor().y + height});
    frames::paint_band(ui, band, 3, vask_theme::to_toolkit(t.toolbar));
    auto bar = ui.child(tk::Rect(band.min + tk::Vec2{10, 4}, band.max - tk::Vec2{10, 4}), tk::Direction::LeftToRight,
                        tk::Id::from("tavelon-proof-bar"));
    frames::named(bar, "tavelon-proof-bar", [&](tk::Ui& b) { proof_bar(b, *this, rows, asked, edited); });
    ui.allocate_rect(band, tk::Sense::hover());
    if (!proof_texture) {
      ui.add_space(vask_ui::layout::round32(std::max(0.3f * ui.available_size().y, 20.0f)));
      vask_ui::sections::empty_state(ui, "t_shirt", "Nothing to proof yet",
                                     "Place artwork on the Layout tab, then come back here.", {}, false);
      return;
    }
    const auto size = ctx.texture_size(*proof_texture);
    if (!size) return;
    const viewer::Shown shown = proof_viewer.show(ui, navigation, tk::Sense::hover(), size->x, size->y);
    theme::name(shown.response, tk::Role::Image, "Proof", std::nullopt);
    tk::Painter p = ui.painter();
    p.rect_filled(shown.image.expand(1), {}, vask_theme::to_toolkit(views::sheet_edge(t, backdrop)));
    p.image(*proof_texture, shown.image, tk::Rect({0, 0}, {1, 1}), tk::Color::white());
  });
  if (edited) proof_later();
  if (asked) act(*asked);
}

}  // namespace corvel_gui::app
