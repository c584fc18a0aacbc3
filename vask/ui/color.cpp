#include "vask/ui/color.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "vask/theme/contrast.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text_fields.hpp"
#include "vask/ui/text_menu.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::color {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using namespace vask_toolkit;

float srgb_decode(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

Hsv hsv_of(Rgb rgb) {
  const float r = srgb_decode(rgb[0] / 255.0f), g = srgb_decode(rgb[1] / 255.0f), b = srgb_decode(rgb[2] / 255.0f);
  const float max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
  Hsv out;
  out.v = srgb_encode(max);
  out.s = max > 0 ? d / max : 0;
  if (d > 0) {
    float h;
    if (max == r) {
      h = (g - b) / d;
      if (h < 0) h += 6;
    } else if (max == g) {
      h = (b - r) / d + 2;
    } else {
      h = (r - g) / d + 4;
    }
    out.h = h / 6;
  }
  return out;
}

Rgb rgb_of(Hsv hsv) {
  const float v = srgb_decode(std::clamp(hsv.v, 0.0f, 1.0f));
  const float s = std::clamp(hsv.s, 0.0f, 1.0f);
  float h = hsv.h - std::floor(hsv.h);
  if (!std::isfinite(h)) h = 0;
  const float h6 = h * 6;
  const int sector = static_cast<int>(h6) % 6;
  const float f = h6 - std::floor(h6);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float r = v, g = v, b = v;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  auto byte = [](float lin) {
    return static_cast<uint8_t>(std::clamp(std::lround(srgb_encode(lin) * 255), 0L, 255L));
  };
  return {byte(r), byte(g), byte(b)};
}

std::optional<Rgb> parse_hex(std::string_view text) {
  // Any Unicode white space at either end: a pasted code often brings a no-break space.
  text = trim(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Rgb out{};
  for (size_t i = 0; i < 3; ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

std::string hex_text(Rgb rgb) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "#";
  for (uint8_t b : rgb) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

Vec2 arrows(const Context& ctx) {
  const InputState& in = ctx.input();
  auto pressed = [&](Key k) { return static_cast<float>(in.key_pressed(k)); };
  return {pressed(Key::ArrowRight) - pressed(Key::ArrowLeft), pressed(Key::ArrowDown) - pressed(Key::ArrowUp)};
}

Id well_popup_id(std::string_view name) { return Id::from("vask_colour_well").with(name); }

Id hex_field_id(const Ui& ui, std::string_view name) { return ui.id().with("vask_colour_hex").with(name); }

namespace {

// The picker's markers ring in the theme's fixed white and black.
Color marker_light(const Tokens& t) { return to_toolkit(t.fixed[8]); }
Color marker_dark(const Tokens& t) { return to_toolkit(t.fixed[9]); }

float control_height(const Tokens& t) { return t.size[15]; }
float content_width(const Tokens& t) { return t.metric[4] - 2 * t.space[6]; }

Color opaque(Rgb c) { return Color::rgb(c[0], c[1], c[2]); }

Color scaled(Color c, float k) {
  auto ch = [k](uint8_t v) { return static_cast<uint8_t>(std::clamp(std::lround(v * k), 0L, 255L)); };
  return Color::premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

void marker(Painter& p, const Tokens& t, Vec2 at, float radius) {
  p.circle_stroke(at, radius, Stroke{3, scaled(marker_dark(t), 0.42f)});
  p.circle_stroke(at, radius, Stroke{1.5f, marker_light(t)});
}

// The painter strokes inside the rectangle it is given: the outline takes the rectangle itself.
void outline(Painter& p, const Tokens& t, const Response& r) {
  p.rect_stroke(r.rect, CornerRadius{}, Stroke{1, to_toolkit(t.control_border)});
}

// The ring, outside the rectangle grown by 2: that grown once more by its width. Painted after
// the marker, so a marker at the edge stays under it. The keyboard counts only while the
// window itself has it.
void focus_ring(Painter& p, const Tokens& t, const Response& r) {
  if (r.has_focus && window_focused(r.ctx()))
    p.rect_stroke(r.rect.expand(2 + 2), CornerRadius::same(2 + 1), Stroke{2, to_toolkit(t.form_primary)});
}

// The point of a press or drag on `r` this frame, when there is one. A click from the keyboard
// (Space or Enter on the focused part) or the accessibility tree has no point of its own: the
// pointer may be anywhere, and its clamped position would jump the colour.
std::optional<Vec2> interaction(const Response& r) {
  if (!(r.is_pointer_button_down_on() || r.clicked_by(PointerButton::Primary) || r.dragged || r.drag_started))
    return std::nullopt;
  return r.ctx().input().pointer();
}

// Arrow keys of a focused slider part, kept from focus moves and chords; Tab and Escape
// still move focus on.
Vec2 focused_arrows(const Response& r) {
  if (!r.has_focus) return {};
  r.ctx().lock_focus_arrows(r.id);
  return arrows(r.ctx());
}

void describe(const Response& r, Role role, std::string label, std::optional<std::string> value = {}) {
  WidgetInfo info = WidgetInfo::labeled(role, r.enabled, std::move(label));
  info.value = std::move(value);
  r.widget_info(info);
}

// One channel's whole-number field, labelled and named by the channel's name.
Response channel_field(Ui& ui, std::string_view label, uint32_t& value) {
  return layout::named_control(ui, label, [&](Ui& inner) {
    return fields::bounded_number_field(inner, value, {0u, 255u}, fields::NumberFieldOptions{});
  });
}

}  // namespace

bool hex_field(Ui& ui, Rgb& rgb, std::string_view name, std::string_view label, float width) {
  const Tokens t = Tokens::current();
  Context& ctx = ui.ctx();
  // The editor keeps its own memory under a salt of the id: the kept text has the id itself.
  const Id id = hex_field_id(ui, name);
  std::string text = ctx.temp<std::string>(id).value_or(hex_text(rgb));
  const float height = control_height(t);
  const vask_theme::Color fill = t.borders.bevel ? t.field : t.control_fill;
  fields::TextEdit edit;
  edit.text = &text;
  edit.hint = "#RRGGBB";
  edit.id = id;
  edit.label = std::string(label);
  edit = fields::text_input(ui, edit, FontId{t.size[6], "Monospace"});
  edit.fill = to_toolkit(fill);
  edit.ink = to_toolkit(vask_theme::readability::typed_ink(fill, t.text));
  Response r = edit.show(ui, {width, height});
  text_menu::StringBuffer buffer(text, true);
  text_menu::menu(ui, r, buffer, false);
  layout::paint_sunken_bevel(ui, r);
  if (r.has_focus) settings_search::note_key_sink(ctx);
  const std::string reg = "colour:" + std::string(name) + ":hex";
  registry::publish_both(reg, r.rect);
  bool changed = false;
  if (r.has_focus && window_focused(ctx)) {
    if (r.changed) {
      if (auto read = parse_hex(text); read && *read != rgb) {
        rgb = *read;
        changed = true;
      }
    }
    ctx.insert_temp(id, text);
  } else {
    ctx.remove_temp(id);
  }
  return changed;
}

bool colour_picker(Ui& ui, Id id, Rgb& rgb) {
  const Tokens t = Tokens::current();
  Context& ctx = ui.ctx();
  const Rgb entry = rgb;
  const float w = content_width(t);
  const Id state_id = id.with("hsv");
  Hsv hsv = hsv_of(rgb);
  if (auto kept = ctx.temp<Hsv>(state_id); kept && rgb_of(*kept) == rgb) hsv = *kept;
  ui.spacing_mut().item_spacing.y = t.space[3];
  bool recompute = false;

  // Saturation across, brightness up.
  Response square = ui.allocate_response({w, w * 0.66f}, Sense::click_and_drag());
  {
    const Rect& rc = square.rect;
    if (auto at = interaction(square)) {
      hsv.s = std::clamp((at->x - rc.min.x) / rc.width(), 0.0f, 1.0f);
      hsv.v = 1 - std::clamp((at->y - rc.min.y) / rc.height(), 0.0f, 1.0f);
      recompute = true;
    }
    const Vec2 d = focused_arrows(square);
    if (d.x != 0 || d.y != 0) {
      hsv.s = std::clamp(hsv.s + 0.02f * d.x, 0.0f, 1.0f);
      hsv.v = std::clamp(hsv.v - 0.02f * d.y, 0.0f, 1.0f);
      recompute = true;
    }
    Painter p = ui.painter();
    Mesh mesh;
    mesh.texture = kNoTexture;
    constexpr int kN = 24;
    for (int i = 0; i <= kN; ++i) {
      for (int j = 0; j <= kN; ++j) {
        const float fx = static_cast<float>(j) / kN, fy = static_cast<float>(i) / kN;
        const Vec2 pos{rc.min.x + fx * rc.width(), rc.min.y + fy * rc.height()};
        mesh.vertices.push_back({pos, {}, opaque(rgb_of({hsv.h, fx, 1 - fy}))});
      }
    }
    for (uint32_t i = 0; i < kN; ++i) {
      for (uint32_t j = 0; j < kN; ++j) {
        const uint32_t k = i * (kN + 1) + j;
        mesh.add_triangle(k, k + 1, k + kN + 1);
        mesh.add_triangle(k + 1, k + kN + 1, k + kN + 2);
      }
    }
    p.mesh(std::move(mesh));
    outline(p, t, square);
    marker(p, t, {rc.min.x + hsv.s * rc.width(), rc.max.y - hsv.v * rc.height()}, 6);
    focus_ring(p, t, square);
    describe(square, Role::Slider, std::string(ui_text::tr_by_id("ui.saturation_brightness")));
    registry::publish_rect("colour:square", rc);
  }

  Response bar = ui.allocate_response({w, t.space[7]}, Sense::click_and_drag());
  {
    const Rect& rc = bar.rect;
    if (auto at = interaction(bar)) {
      hsv.h = std::clamp((at->x - rc.min.x) / rc.width(), 0.0f, 1.0f);
      recompute = true;
    }
    const Vec2 d = focused_arrows(bar);
    if (d.x != 0 || d.y != 0) {
      hsv.h += d.x / 120;
      hsv.h -= std::floor(hsv.h);
      recompute = true;
    }
    Painter p = ui.painter();
    Mesh mesh;
    mesh.texture = kNoTexture;
    constexpr uint32_t kN = 72;
    for (int row = 0; row < 2; ++row) {
      for (uint32_t k = 0; k <= kN; ++k) {
        const float f = static_cast<float>(k) / kN;
        mesh.vertices.push_back({{rc.min.x + f * rc.width(), row ? rc.max.y : rc.min.y}, {}, opaque(rgb_of({f, 1, 1}))});
      }
    }
    for (uint32_t k = 0; k < kN; ++k) {
      mesh.add_triangle(k, k + 1, k + kN + 1);
      mesh.add_triangle(k + 1, k + kN + 1, k + kN + 2);
    }
    p.mesh(std::move(mesh));
    outline(p, t, bar);
    marker(p, t, {rc.min.x + hsv.h * rc.width(), rc.center().y}, 5);
    focus_ring(p, t, bar);
    describe(bar, Role::Slider, std::string(ui_text::tr_by_id("ui.hue")));
    registry::publish_rect("colour:hue", rc);
  }

  Rgb working = recompute ? rgb_of(hsv) : rgb;
  bool typed = false;

  ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = t.space[3];
    const float cell = (w - 2 * t.space[3]) / 3;
    const float height = control_height(t);
    static constexpr std::string_view kLetters[] = {"R", "G", "B"};
    static constexpr std::string_view kLabels[] = {"ui.red", "ui.green", "ui.blue"};
    for (size_t c = 0; c < 3; ++c) {
      const Rect rc = row.allocate_space({cell, height});
      Ui in = row.child(rc, Direction::LeftToRight, row.id().with("channel", c));
      in.spacing_mut().item_spacing.x = t.space[2];
      auto g = ctx.layout_no_wrap(kLetters[c], FontId{t.size[6], "Monospace"}, to_toolkit(t.form_dim));
      // A label of its own, centred on the cell's height, so readers of the tree find it too.
      const Rect letter = Rect::from_min_size({rc.min.x, rc.center().y - g->size().y / 2}, g->size());
      const Response lr = in.allocate_rect(letter, Sense::hover());
      in.painter().galley(letter.min, g);
      describe(lr, Role::Label, std::string(kLetters[c]));
      in.spacing_mut().interact_size = {std::max(cell - g->size().x - t.space[2], height), height};
      uint32_t value = working[c];
      const Response r = channel_field(in, ui_text::tr_by_id(kLabels[c]), value);
      if (r.changed) {
        working[c] = static_cast<uint8_t>(std::min<uint32_t>(value, 255));
        typed = true;
      }
    }
  });

  Rgb copy = working;
  if (hex_field(ui, copy, "picker", ui_text::tr_by_id("ui.hex_colour"), w)) {
    working = copy;
    typed = true;
  }

  if (typed) {
    Hsv next = hsv_of(working);
    if (next.s == 0 || next.v == 0) next.h = hsv.h;
    hsv = next;
  }
  ctx.insert_temp(state_id, hsv);
  rgb = working;
  return rgb != entry;
}

Response well(Ui& ui, Rgb& rgb, std::string_view name, bool show_hex) {
  const Tokens t = Tokens::current();
  Context& ctx = ui.ctx();
  bool changed = false;
  Response swatch = ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = t.space[3];
    const float h = control_height(t);
    Response r = row.allocate_response({t.space[3] + h, h}, Sense::click_only());
    Painter p = row.painter();
    const CornerRadius radius = CornerRadius::same(t.control_radius);
    const bool focused = r.has_focus && window_focused(ctx);
    Stroke stroke{1, to_toolkit((r.hovered || focused) ? t.form_primary : t.control_border)};
    if (t.borders.control) stroke = Stroke{t.borders.control->width, to_toolkit(t.borders.control->color)};
    p.rect_filled(r.rect, radius, opaque(rgb));
    p.rect_stroke(r.rect, radius, stroke);
    // Outside the swatch grown by 1: the painter strokes inside the rectangle it is given.
    if (focused)
      p.rect_stroke(r.rect.expand(1 + 1), CornerRadius::same(t.control_radius + 1.5f),
                    Stroke{1, to_toolkit(t.form_primary)});
    describe(r, Role::ColorWell, std::string(name), hex_text(rgb));
    const std::string reg = "colour:" + std::string(name);
    registry::publish_both(reg, r.rect);
    if (r.hovered) ctx.set_cursor(CursorIcon::PointingHand);

    const Id popup = well_popup_id(name);
    // Wells of one name share the popup; it shows at the one that opened it only, so a second
    // well (the proof's garment under the preferences' one) doesn't show a picker of its own.
    const Id opener = popup.with("opener");
    auto mine = [&] { return is_popup_open(ctx, popup) && ctx.temp<Id>(opener).value_or(r.id) == r.id; };
    // Taken, so the press doesn't also click the focused well.
    const bool keyed = vask_toolkit::focused_press(ui, r, Key::Space) || vask_toolkit::focused_press(ui, r, Key::Enter);
    if (r.clicked() || keyed) {
      if (mine()) {
        close_popup(ctx);
      } else {
        open_popup(ctx, popup);
        ctx.insert_temp(opener, r.id);
      }
    }
    if (mine()) {
      const Frame frame = container::Container::popover_frame(t);
      const Rect shown = Area(popup)
                             .order(Order::Foreground)
                             .fixed_pos({r.rect.min.x, r.rect.max.y + t.space[2]})
                             .flip_above(r.rect.min.y - t.space[2])
                             .default_size({t.metric[4], 100})
                             .show(ctx, [&](Ui& area) {
                               frame.show(area, [&](Ui& body) {
                                 body.spacing_mut().item_spacing = {t.space[2], 5};
                                 layout::form_look(body, t);
                                 if (colour_picker(body, popup, rgb)) changed = true;
                               });
                             });
      registry::publish_rect("kit:popup", shown);
      // The hex field's text menu lies outside the body: a press on it is the menu's.
      bool close = container::Container::pressed_outside(ctx, shown, r.rect);
      // The Escape that closes the picker is taken: a dialog around the well (the preferences
      // window) would otherwise cancel on it too.
      InputState& in = ctx.input_mut();
      for (size_t i = in.events().size(); i-- > 0;) {
        const auto* k = std::get_if<event::Key>(&in.events()[i]);
        if (k && k->pressed && k->key == Key::Escape) close = in.consume_key_at(i) || close;
      }
      if (close) close_popup(ctx);
    }

    if (show_hex) {
      const std::string label = ui_text::interpolate(ui_text::tr_by_id("ui.hex_named"), {{"name", name}});
      if (hex_field(row, rgb, name, label, 96)) changed = true;
    }
    return r;
  });
  if (changed) swatch.mark_changed();
  return container::backing_on_hover_text(swatch, hex_text(rgb));
}

}  // namespace vask_ui::color
