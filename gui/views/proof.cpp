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
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/sections.hpp"

namespace corvel_gui::views {

std::string zoom_label(float relative) { return fmt::format("{:.0f} %", double{relative} * 100); }

std::string_view profile_hint(bool white) {
  return white ? "Colour through the output profile, white underneath" : "Colour through the output profile";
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
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, std::string(text)));
  ui.painter().galley({r.rect.min.x, r.rect.center().y - g->size().y / 2}, g);
}

// The bar's row; the command it asked for, and whether the colour or the detail changed.
void proof_bar(tk::Ui& b, App& app, std::optional<std::string>& asked, bool& edited) {
  auto ask = [&](bool clicked, std::string_view id) {
    if (clicked) asked = std::string(id);
  };
  const bool white = app.has_white();
  // The right end first, so the left group knows where to stop.
  const auto hint = views::profile_hint(white);
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const float hint_width =
      b.ctx().layout_no_wrap(hint, tk::FontId{t.size[3], "Proportional"}, tk::Color{})->size().x;
  const tk::Rect all = b.max_rect();
  // The controls' width in the last pass: the hint takes only what they leave, ending in an
  // ellipsis (whole on hover), and gives way altogether below a word's width.
  const tk::Id used_id = b.make_id("controls width");
  const float used = b.ctx().temp<float>(used_id).value_or(0);
  const float room = std::min(hint_width, all.width() - used - 8);
  const float right_start = room >= 48 ? all.max.x - room : all.max.x;
  if (room >= 48) {
    auto right = b.child(tk::Rect({right_start, all.min.y}, all.max), tk::Direction::LeftToRight, b.make_id("right"));
    if (room >= hint_width) {
      bar_hint(*right, hint);
    } else {
      tk::LayoutJob cut = tk::LayoutJob::single(std::string(hint), {tk::FontId{t.size[3], "Proportional"},
                                                                    vask_theme::to_toolkit(t.form_dim)});
      cut.wrap_width = room;
      cut.max_rows = 1;
      cut.break_anywhere = true;
      const auto g = right->ctx().layout(std::move(cut));
      const tk::Response r = right->allocate_response({g->size().x, 28}, tk::Sense::hover());
      r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, std::string(hint)));
      right->painter().galley({r.rect.min.x, r.rect.center().y - g->size().y / 2}, g);
      r.on_hover_text(hint);
    }
  }
  const float left_start = b.cursor().x;
  b.set_clip_rect(b.clip_rect().intersect(tk::Rect(all.min, {right_start - 8, all.max.y})));

  bar_hint(b, "Garment");
  for (const views::Garment& g : kGarments)
    b.vertical([&](tk::Ui& dot) {
      dot.add_space(2);  // the 24-point dots in the middle of the 28-point row
      ask(panels::garment_dot(dot, bgr(g.rgb), app.backdrop == g.rgb, g.name).clicked(), g.command);
    });
  std::array<uint8_t, 3> colour = app.backdrop;
  theme::colour_well(b, "Any garment colour", colour);
  if (colour != app.backdrop) {
    app.backdrop = colour;
    edited = true;
  }
  separator(b);
  if (white)
    ask(theme::kit_icon_button(b, "eye", "Highlight where white ink goes", "Highlight where white ink goes",
                               app.show_white)
            .clicked(),
        "proof.white");
  bar_hint(b, "Detail");
  double detail = app.proof_detail;
  theme::number(b, "Detail", detail, {10.0, 150.0}, settings::number_options(0, "", " dpi", 1))
      .on_hover_text("Higher is sharper and slower");
  if (detail != app.proof_detail) {
    app.proof_detail = detail;
    edited = true;
  }
  ask(theme::kit_icon_button(b, "refresh", "Render again", "Render again", std::nullopt).clicked(), "proof.render");
  if (app.proof_task) views::spinner(b, 16);
  separator(b);
  ask(theme::kit_icon_button(b, "zoom_out", "Zoom out", "Zoom out", std::nullopt).clicked(), "proof.zoom_out");
  {
    // A frameless button reading the zoom, named by what it does.
    const std::string zoom = views::zoom_label(app.proof_viewer.zoom);
    const theme::Palette p = theme::current();
    const auto text = b.ctx().layout_no_wrap(zoom, tk::FontId{12.5f, "Proportional"}, p.text);
    tk::Response fit = b.allocate_response({std::max(text->size().x + 16, 52.0f), 26}, tk::Sense::click_only());
    if (fit.hovered) b.painter().rect_filled(fit.rect, tk::CornerRadius::same(4), p.hover);
    b.painter().galley(fit.rect.center() - text->size() / 2, text);
    tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, b.is_enabled(), "Fit");
    info.value = zoom;
    fit.widget_info(info);
    ask(fit.on_hover_text("Fit").clicked(), "proof.fit");
  }
  ask(theme::kit_icon_button(b, "zoom_in", "Zoom in", "Zoom in", std::nullopt).clicked(), "proof.zoom_in");
  const float now = b.cursor().x - left_start;
  if (std::abs(now - used) > 0.5f) {
    b.ctx().insert_temp(used_id, now);
    b.ctx().request_repaint();
  }
}

}  // namespace

void App::proof_view(tk::Context& ctx) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  std::optional<std::string> asked;
  bool edited = false;
  frames::central(ctx, "tavelon-proof", vask_theme::to_toolkit(t.viewport_top), {}, [&](tk::Ui& ui) {
    const tk::Rect band(ui.cursor(), {ui.max_rect().max.x, ui.cursor().y + kBarHeight});
    ui.painter().rect_filled(band, {}, vask_theme::to_toolkit(t.toolbar));
    auto bar = ui.child(tk::Rect(band.min + tk::Vec2{10, 4}, band.max - tk::Vec2{10, 4}), tk::Direction::LeftToRight,
                        tk::Id::from("tavelon-proof-bar"));
    frames::named(*bar, "tavelon-proof-bar", [&](tk::Ui& b) {
      b.spacing_mut().item_spacing.x = 4;
      proof_bar(b, *this, asked, edited);
    });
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
    p.rect_filled(shown.image.expand(1), {}, tk::Color::premultiplied(0, 0, 0, 80));
    p.image(*proof_texture, shown.image, tk::Rect({0, 0}, {1, 1}), tk::Color::white());
  });
  if (edited) proof_later();
  if (asked) act(*asked);
}

}  // namespace corvel_gui::app
