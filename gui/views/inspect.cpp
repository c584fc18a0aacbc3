// The Inspect tab: the PRN's facts and channel list on the left, the picture in the middle,
// the drops at 1:1 on the right. The panels only collect what was asked; the tab acts on it
// after each panel, so a crop asked for shows from the next frame.
#include "gui/views/inspect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "core/view/view.hpp"
#include "gui/app/app.hpp"
#include "gui/app/frames.hpp"
#include "gui/cut/draw.hpp"
#include "gui/theme/theme.hpp"
#include "vask/look/fonts.hpp"
#include "vask/product/text.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/tooltip.hpp"

namespace corvel_gui::views {

namespace tk = vask_toolkit;
namespace fs = std::filesystem;
using corvel_core::config::ChannelDef;
using corvel_core::config::InkKind;

// Units are decimal, and the limits are tested on the whole byte count before rounding: 1'000'000
// bytes read "1.0 MB", 999'999 still read "1000 kB", and anything under half a kilobyte reads "0
// kB".
std::string file_size(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes > 999'999'999) return fmt::format("{:.2f} GB", b / 1e9);
  if (bytes > 999'999) return fmt::format("{:.1f} MB", b / 1e6);
  return fmt::format("{:.0f} kB", b / 1000);
}

std::vector<std::pair<std::string, std::string>> facts(const corvel_core::prn::PrnHeader& h, uint64_t bytes) {
  // Pixels over dots per inch gives inches, and 25.4 turns them into millimetres: 1500 pixels at
  // 300 dpi are 5 inches, shown as 127 mm. The cast keeps the division from being done in
  // integers.
  const double w_mm = static_cast<double>(h.width) / h.xdpi * 25.4;
  const double h_mm = static_cast<double>(h.lines) / h.ydpi * 25.4;
  // Halves away from zero: the format alone rounds them to even (190.5 mm read 190).
  return {{"Size", fmt::format("{:.0f} \u00d7 {:.0f} mm", std::round(w_mm), std::round(h_mm))},
          {"Pixels", fmt::format("{} \u00d7 {}", h.width, h.lines)},
          {"Resolution", fmt::format("{} \u00d7 {} dpi", h.xdpi, h.ydpi)},
          {"Passes", fmt::format("{}", h.passes)},
          {"Channels", fmt::format("{}", h.channels)},
          {"File size", file_size(bytes)}};
}

void facts_card(tk::Ui& ui, const fs::path& path, const corvel_core::prn::PrnHeader& header, tk::Color muted) {
  std::error_code ec;
  // The error_code overload doesn't throw, so a file deleted or moved since it was opened still
  // gets its card.
  const uintmax_t length = fs::file_size(path, ec);
  // Text, as every name the window shows: a byte that isn't UTF-8 is U+FFFD, not the
  // start of a character that swallows the next ones.
  const std::string whole = vask_product::text::utf8_lossy(path.native());
  // Only the frame: a clickable card would take the pointer from the name and its tooltip.
  theme::card_frame(ui, false, [&](tk::Ui& in) {
    tk::Response name = theme::strong_label(in, app::file_name(path));
    tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Label, true, app::file_name(path));
    name.widget_info(info);
    vask_ui::container::backing_on_hover_text(name, whole);
    in.add_space(4);
    const vask_theme::Tokens t = vask_theme::Tokens::current();
    const tk::FontId font{t.size[4], vask_look::fonts::kProportional};
    const tk::Color ink = vask_theme::to_toolkit(t.text);
    // On failure file_size returns the largest uintmax_t, which would read as billions of GB, so
    // the error is checked and 0 is shown instead.
    const auto rows = facts(header, ec ? 0 : uint64_t{length});
    std::vector<std::shared_ptr<const tk::Galley>> names, values;
    float column = 0;
    // All texts are laid out before any row is placed, because the value column starts after the
    // widest name and that is known only at the end of this loop.
    for (const auto& [k, v] : rows) {
      names.push_back(in.ctx().layout_no_wrap(k, font, muted));
      values.push_back(in.ctx().layout_no_wrap(v, font, ink));
      column = std::max(column, names.back()->size().x);
    }
    // Two columns, 12 points apart and 4 between rows, every other row striped.
    tk::Painter p = in.painter();
    const float left = in.cursor().x, width = in.available_width();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) in.add_space(4);
      const float h = std::max(names[i]->size().y, values[i]->size().y);
      const tk::Rect row = in.allocate_space({width, h});
      // The stripe reaches 2 points past the row on each side, which is half of the 4-point gap
      // above and below it.
      if (i % 2 == 1) p.rect_filled(row.expand(2), tk::CornerRadius::same(2), theme::current().faint.gamma_multiply(0.12f));
      p.galley({left, row.min.y}, names[i]);
      p.galley({left + column + 12, row.min.y}, values[i]);
      // The row is only painted, so this hover area gives it a response that can carry the fact's
      // name and value as widget info. The index keeps the ids of the rows apart.
      const tk::Response cell = in.interact(row, in.make_id("prn-facts").with(i), tk::Sense::hover());
      tk::WidgetInfo fact = tk::WidgetInfo::labeled(tk::Role::Label, true, rows[i].first);
      fact.value = rows[i].second;
      cell.widget_info(fact);
    }
  });
}

std::vector<ChannelDef> channel_defs(const std::optional<corvel_core::config::PrinterConfig>& printer,
                                     uint32_t file_channels) {
  // The printer's channels are used whole or not at all. With a printer of 6 channels and a file
  // of 8, all rows come from the defaults, so configured names are never mixed with default ones
  // in the list.
  if (printer && printer->channels.size() == file_channels) return printer->channels;
  return corvel_core::view::default_channels(file_channels);
}

std::string channel_label(const ChannelDef& def) {
  return def.ink == InkKind::White ? def.name + "  white" : def.name;
}

std::string crop_caption(const std::optional<corvel_core::config::PrinterConfig>& printer, size_t channel, uint32_t x0,
                         uint32_t y0) {
  const std::string name = printer && channel < printer->channels.size() ? printer->channels[channel].name
                                                                         : fmt::format("channel {}", channel);
  return fmt::format("{}, from pixel {}, line {}", name, x0, y0);
}

// Turns a screen point into fractions of the picture's width and height, or nothing when the point
// lies outside it. The edges count as inside, so a fraction can be exactly 1. When the picture is
// shown mirrored, x is turned back: on a picture from 100 to 500, a click at 200 gives 0.25, or
// 0.75 mirrored.
std::optional<std::pair<float, float>> click_request(const tk::Rect& picture, tk::Vec2 at, bool mirrored) {
  // Written as the negation of "inside" so that a NaN coordinate, for which every comparison is
  // false, is turned away too.
  if (!(at.x >= picture.min.x && at.x <= picture.max.x && at.y >= picture.min.y && at.y <= picture.max.y))
    return std::nullopt;
  float fx = std::clamp((at.x - picture.min.x) / picture.width(), 0.0f, 1.0f);
  const float fy = std::clamp((at.y - picture.min.y) / picture.height(), 0.0f, 1.0f);
  if (mirrored) fx = 1 - fx;
  return std::pair{fx, fy};
}

tk::Rect crop_marker(const tk::Rect& picture, uint32_t width, uint32_t lines, uint32_t x0, uint32_t y0,
                     bool mirrored) {
  const float W = picture.width(), H = picture.height();
  const float fw = static_cast<float>(width), fl = static_cast<float>(lines);
  // Mirrored, the crop's far edge becomes its left edge on screen, so its width comes off as well.
  // For a file 1000 pixels wide, a crop 100 wide starting at 200 would begin at 1 - 0.2 - 0.1 =
  // 0.7 of the picture.
  const float fx = mirrored ? 1 - x0 / fw - kCropWidth / fw : x0 / fw;
  const tk::Vec2 min{picture.min.x + fx * W, picture.min.y + y0 / fl * H};
  // At least 4 points each way, so the marker of a tiny crop in a large file can still be seen.
  // The extra size grows right and down, since the corner stays put.
  return tk::Rect::from_min_size(min, {std::max(kCropWidth / fw * W, 4.0f), std::max(kCropLines / fl * H, 4.0f)});
}

// Draws one row of the channel list and returns its response; the caller decides what a click
// means. An empty colour stands for the composite. Selection takes precedence over hover, so a
// selected row doesn't change under the pointer.
tk::Response channel_row(tk::Ui& ui, const std::optional<std::array<uint8_t, 3>>& colour, std::string_view name,
                         bool selected) {
  const theme::Palette p = theme::current();
  tk::Response r = ui.allocate_response({ui.available_width(), 30}, tk::Sense::click_only());
  theme::name(r, tk::Role::Button, name, selected);
  tk::Painter paint = ui.painter();
  if (selected) {
    paint.rect_filled(r.rect, tk::CornerRadius::same(6), p.accent_soft);
  } else if (r.hovered) {
    paint.rect_filled(r.rect, tk::CornerRadius::same(6), cut::strength(p.hover, 0.6));
  }
  const tk::Rect sw = tk::Rect::from_min_size({r.rect.min.x + 8, r.rect.center().y - 8}, {16, 16});
  if (colour) {
    const auto [red, green, blue] = *colour;
    paint.rect_filled(sw, tk::CornerRadius::same(2), tk::Color::rgb(red, green, blue));
    const int sum = red + green + blue;
    // The painter strokes inside the rectangle: the outline lies along the swatch's own edge.
    if (sum > 690 || (sum <= 119 && p.dark)) paint.rect_stroke(sw, tk::CornerRadius::same(2), {1, p.faint});
  } else {
    // The composite: the four process inks in quadrants.
    const tk::Vec2 m = sw.center();
    // Each quadrant rounds only its outer corner, so the four together have the same outline as a
    // plain swatch.
    paint.rect_filled({sw.min, m}, tk::CornerRadius{2, 0, 0, 0}, tk::Color::rgb(0x00, 0xAE, 0xEF));
    paint.rect_filled({{m.x, sw.min.y}, {sw.max.x, m.y}}, tk::CornerRadius{0, 2, 0, 0}, tk::Color::rgb(0xEC, 0x00, 0x8C));
    paint.rect_filled({{sw.min.x, m.y}, {m.x, sw.max.y}}, tk::CornerRadius{0, 0, 2, 0}, tk::Color::rgb(0xFF, 0xF2, 0x00));
    paint.rect_filled({m, sw.max}, tk::CornerRadius{0, 0, 0, 2}, tk::Color::rgb(0x23, 0x1F, 0x20));
  }
  const tk::FontId font{12.5f, selected ? vask_look::fonts::kSemibold : vask_look::fonts::kProportional};
  // The text starts at 34: 8 points of inset, the 16 of the swatch and a gap of 10. The anchor
  // centres it on the row's height.
  paint.text({r.rect.min.x + 34, r.rect.center().y}, {0, 0.5f}, name, font, selected ? p.text : p.muted);
  return r;
}

void spinner(tk::Ui& ui, float size) {
  const theme::Palette palette = theme::current();
  const tk::Rect r = ui.allocate_space({size, size});
  tk::Painter p = ui.painter();
  const tk::Vec2 c = r.center();
  // The track's radius and the dot's radius, 0.375 and 0.125 of the size, add up to half of it, so
  // the dot just touches the edge of the allotted square. At size 28 that is 10.5 + 3.5 = 14.
  const float radius = size * 0.375f;
  p.circle_stroke(c, radius, tk::Stroke{size / 8, cut::strength(palette.muted, 0.35)});
  // Six radians a second, a little over one second per turn. The angle is wrapped in double and
  // only then narrowed, so the motion stays smooth after a long run.
  const double a = std::fmod(ui.ctx().input().time() * 6, 2 * std::numbers::pi);
  p.circle_filled({c.x + radius * static_cast<float>(std::cos(a)), c.y + radius * static_cast<float>(std::sin(a))},
                  size / 8, palette.accent);
  // Asks for the next frame; without it the dot would stand still until something else caused a
  // repaint.
  ui.ctx().request_repaint();
}

}  // namespace corvel_gui::views

namespace corvel_gui::app {

namespace tk = vask_toolkit;
namespace views = corvel_gui::views;

namespace {

// What the panels asked for this frame.
struct Asked {
  std::optional<std::optional<size_t>> channel;  // the list's choice; none inside: the composite
  // A request to toggle, not the new state: inspect_view inverts prn_flip when it is set.
  bool flipped = false;
  std::optional<std::pair<float, float>> click;
  std::optional<std::string> command;
};

tk::FontId title_font() { return {15, vask_look::fonts::kSemibold}; }

void title(tk::Ui& ui, std::string_view text) {
  theme::job_label(ui, tk::LayoutJob::single(std::string(text), {title_font(), theme::current().text}));
}

void file_panel(tk::Ui& ui, const App& app, Asked& asked) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  // Header: the title, and the open button at the row's right end.
  ui.horizontal([&](tk::Ui& row) {
    title(row, "PRN file");
    const float right = row.max_rect().max.x;
    // The button is 28 points square, so this puts it against the right edge and centres it on the
    // title's height.
    row.set_cursor({right - 28, row.min_rect().center().y - 14});
    if (theme::kit_icon_button(row, "folder_open", "Open a PRN (ours or RIIN's)\u2026",
                               "Open a PRN (ours or RIIN's)\u2026", std::nullopt)
            .clicked())
      asked.command = "file.open_prn";
  });
  ui.add_space(6);
  // The rest scrolls where the window is short, its bar the cue that more follows.
  tk::ScrollArea(ui.id().with("prn-file-scroll")).show(ui, [&](tk::Ui& in) {
    if (!app.prn_view) {
      theme::hint(in, "Open a PRN to check what will print: the composite, each ink, and the drops at 1:1.");
      in.add_space(8);
      if (theme::button(in, "Open PRN\u2026", "folder_open").clicked()) asked.command = "file.open_prn";
      return;
    }
    const auto& decoded = app.prn_view->decoded;
    const auto& header = decoded.view.header;
    views::facts_card(in, decoded.path, header, vask_theme::to_toolkit(t.form_dim));
    in.add_space(10);
    theme::strong_label(in, "Show");
    // The typed empty value fills the outer optional and leaves the inner one empty, which means
    // "show the composite". A bare nullopt would empty the outer one, and the click would be lost.
    if (views::channel_row(in, std::nullopt, "Composite", !app.channel).clicked()) asked.channel = std::optional<size_t>{};
    const auto defs = views::channel_defs(app.printer, header.channels);
    // The index is both the row and the channel asked for. Comparing the optional with it is false
    // while no channel is chosen, so only the Composite row is then selected.
    for (size_t i = 0; i < defs.size(); ++i)
      if (views::channel_row(in, defs[i].rgb(), views::channel_label(defs[i]), app.channel == i).clicked())
        asked.channel = std::optional<size_t>{i};
    in.add_space(8);
    // The app is const here, so the checkbox edits a copy and only the fact that it changed is
    // passed on.
    bool flip = app.prn_flip;
    if (theme::checkbox_icon(in, "As on the garment", "flip_horizontal", flip)
            .on_hover_text("Undo the file's mirror so the image reads the right way round")
            .changed)
      asked.flipped = true;
    in.add_space(8);
    theme::hint(in, "Click the image to see the drops at 1:1.");
    if (theme::button(in, "Show in folder", "folder").clicked()) asked.command = "prn.show_in_folder";
  });
}

void crop_panel(tk::Ui& ui, const App& app) {
  title(ui, "Drops at 1:1");
  ui.add_space(4);
  if (!app.crop || !app.crop_spot || !app.prn_view) {
    theme::hint(ui, "Click anywhere on the image to look at the drops there, one square per printed pixel.");
    return;
  }
  theme::hint(ui, views::crop_caption(app.printer, app.crop_spot->channel, app.crop_spot->x0, app.crop_spot->y0));
  const theme::Palette p = theme::current();
  // Without a known texture size the picture is left out, but the caption and the legend are still
  // drawn.
  if (const auto size = ui.ctx().texture_size(*app.crop)) {
    const tk::Vec2 room = ui.available_size();
    // The largest scale that fits the width and the height less 130 points, with the legend to
    // follow below, and never over 4 points per pixel. A crop of 200 × 200 in a room of 360 × 700
    // gets min(1.8, 2.85, 4) = 1.8. In a panel shorter than 130 points the scale is negative and
    // the picture is skipped.
    const float s = std::min({room.x / size->x, (room.y - 130) / size->y, 4.0f});
    if (s > 0) {
      const tk::Rect at = ui.allocate_space({s * size->x, s * size->y});
      tk::Painter paint = ui.painter();
      paint.image(*app.crop, at, tk::Rect({0, 0}, {1, 1}), tk::Color::white());
      // Around the picture, not over its edge: each pixel is a drop to read.
      paint.rect_stroke(at.expand(1), {}, tk::Stroke{1, p.border});
    }
  }
  ui.add_space(8);
  constexpr std::pair<uint8_t, const char*> kLegend[] = {
      {255, "No drop"}, {170, "Small drop"}, {85, "Medium drop"}, {0, "Large drop"}};
  for (const auto& entry : kLegend) {
    const auto [grey, name] = entry;
    // The init captures make plain copies, since some compilers refuse to capture structured
    // bindings directly.
    ui.horizontal([&, grey = grey, name = name](tk::Ui& row) {
      theme::swatch(row, tk::Color::gray(grey), 12, 12);
      theme::job_label(row, tk::LayoutJob::single(name, {tk::FontId{11, vask_look::fonts::kProportional}, p.muted}));
    });
  }
}

void picture(tk::Ui& ui, App& app, Asked& asked) {
  if (!app.prn_view) {
    // The task matters only while there is no picture: with one held, it is drawn and no spinner
    // appears here.
    if (app.prn_task) {
      const tk::Vec2 room = ui.available_size();
      ui.set_cursor(ui.cursor() + tk::Vec2{room.x / 2 - 14, room.y / 2 - 14});
      views::spinner(ui, 28);
      return;
    }
    ui.add_space(vask_ui::layout::round32(std::max(0.3f * ui.available_size().y, 20.0f)));
    vask_ui::sections::empty_state(ui, "inspect", "No PRN open",
                                   "Open one here, from Jobs, or after a RIP. Dropping a .prn on the window works too.",
                                   {}, false);
    return;
  }
  const App::PrnView& v = *app.prn_view;
  // A chosen channel that this file doesn't have falls back to the composite instead of indexing
  // past the end.
  const uint64_t texture = app.channel && *app.channel < v.channels.size() ? v.channels[*app.channel] : v.composite;
  const auto& composite = v.decoded.view.composite;
  const tk::Vec2 size =
      ui.ctx().texture_size(texture).value_or(tk::Vec2{float(composite.width), float(composite.height)});
  // The viewer starts afresh only when the size changes, so switching between channels of equal
  // size keeps the zoom and position, and the same spot can be compared ink by ink.
  const viewer::Shown shown = app.prn_viewer.show(ui, app.navigation, tk::Sense::click_only(), size.x, size.y);
  theme::name(shown.response, tk::Role::Image, "Look at the drops here, at 1:1", std::nullopt);
  tk::Painter p = ui.painter();
  p.rect_filled(shown.image.expand(1), {}, tk::Color::premultiplied(0, 0, 0, 80));
  p.image(texture, shown.image, tk::Rect({0, 0}, {1, 1}), tk::Color::white());
  const std::optional<tk::Vec2> pointer = ui.ctx().input().pointer();
  // The response covers the whole area, margins included, so the picture's own rectangle is tested
  // as well. During a pan the cursor is left alone.
  if (pointer && shown.image.contains(*pointer) && shown.response.hovered && !shown.panning)
    ui.ctx().set_cursor(tk::CursorIcon::ZoomIn);
  if (shown.response.clicked()) {
    // A click from a script or assistive technology has no pointer of its own: the middle.
    const bool real = !shown.response.fake_primary_click && pointer;
    // A click beside the picture gives nothing here, so no crop is asked for. The flip is passed
    // on so that the fractions refer to the file's own left and right.
    asked.click = views::click_request(shown.image, real ? *pointer : shown.response.rect.center(), app.prn_flip);
  }
  if (app.crop && app.crop_spot) {
    const auto& h = v.decoded.view.header;
    // The crop's corner counts the file's pixels and lines, so it is scaled by the header's size
    // and not by the texture's. The same flip as in click_request puts the marker back where the
    // click was.
    const tk::Rect marker = views::crop_marker(shown.image, h.width, h.lines, app.crop_spot->x0, app.crop_spot->y0,
                                               app.prn_flip);
    // The reader trims the crop at the file's edges; so does the marker's outline.
    p.with_clip_rect(p.clip_rect().intersect(shown.image.expand(1)))
        .rect_stroke(marker, {}, tk::Stroke{1.5f, theme::current().accent});
  }
}

}  // namespace

// Runs the tab for one frame. The order matters: the file panel comes first and its channel and
// flip are applied at once, so the panels after it draw from the new state. Clicks and commands
// wait until the picture is done, because it holds references into prn_view while it draws.
void App::inspect_view(tk::Context& ctx) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const tk::Color panel = vask_theme::to_toolkit(t.panel), surface = vask_theme::to_toolkit(t.viewport_top);
  Asked asked;
  // The drops panel folds first: it waits for a click on the picture, the file panel names
  // what is open and picks the channel.
  const frames::Side file{"prn-file", "tavelon-prn-file", 270, 240, 380, tk::Margin::same(12), "the file panel"};
  const frames::Side crop{"prn-crop", "tavelon-prn-crop", 270, 220, 420, tk::Margin::same(12), "the drops panel"};
  const frames::Room room =
      frames::make_room(ctx, file, crop, ctx.screen_rect().width(), frames::kMinCanvas, {240, 220}, true, panel);
  // Either side may be missing from the room; it is then not drawn and asks for nothing this
  // frame.
  if (room.left) frames::side(ctx, *room.left, true, panel, [&](tk::Ui& ui) { file_panel(ui, *this, asked); });
  if (asked.channel) choose_channel(*asked.channel);
  if (asked.flipped) {
    // Toggled before the file is opened again, so the new value is in place when open_prn runs.
    // The channel choice above has already been applied by then.
    prn_flip = !prn_flip;
    if (prn_view) open_prn(prn_view->decoded.path, ctx);
  }
  if (room.right) frames::side(ctx, *room.right, false, panel, [&](tk::Ui& ui) { crop_panel(ui, *this); });
  frames::central(ctx, "tavelon-prn-view", surface, {}, [&](tk::Ui& ui) { picture(ui, *this, asked); });
  if (asked.click) crop_at(ctx, asked.click->first, asked.click->second);
  // Only one command is kept per frame, and a later one would replace an earlier one. It runs
  // last, when no panel is still drawing from the state it may change.
  if (asked.command) act(*asked.command);
}

}  // namespace corvel_gui::app
