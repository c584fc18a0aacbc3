/*
 * Colours, sizes and shows the clickable controls: text buttons, icon buttons painted into a
 * caller's rectangle, and icon-label actions. A text button chooses its colours before it exists:
 * styled_button takes the next automatic id, reads the response recorded for it, and has
 * button_colors turn theme tokens and state into fill, ink and outline. The button must therefore
 * be shown in the same scope before anything else takes an id. Icon and icon-label controls work
 * the other way round, interacting first and painting from the response they just got. Text
 * buttons and icon-label actions also publish their rectangles to the registry under keys built
 * from their text.
 */
#include "vask/ui/actions.hpp"

#include <cmath>

#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::actions {

using vask_theme::Color;
using vask_theme::contrast_ratio;
using vask_theme::to_toolkit;
using vask_theme::Tokens;
using vask_toolkit::CornerRadius;
using vask_toolkit::Id;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

namespace {

// What a disabled scope's contents are faded to, as the toolkit's own widgets do.
constexpr float kDisabledOpacity = 0.5f;

// Lets the keyboard give the pressed look; read_interaction asks this only for the control that
// has the focus, as the keys themselves belong to no control.
bool keyed_down(const vask_toolkit::Context& ctx) {
  const auto& input = ctx.input();
  return input.key_down(vask_toolkit::Key::Space) || input.key_down(vask_toolkit::Key::Enter);
}

// The candidates in order; a later one only when strictly more readable on `fill`.
Color most_readable(Color fill, std::initializer_list<Color> inks) {
  // The list must hold at least one colour, because the first is read before the loop. On a tie
  // the earlier candidate stays, so callers put their preferred ink first.
  Color best = *inks.begin();
  double best_ratio = contrast_ratio(best, fill);
  for (Color c : inks) {
    const double r = contrast_ratio(c, fill);
    if (r > best_ratio) {
      best = c;
      best_ratio = r;
    }
  }
  return best;
}

// The sRGB decoding curve, from 0..255 to 0..1. Dark values take the straight segment: 10 gives
// 0.039, below 0.04045, so it becomes 0.039 / 12.92, about 0.003.
double to_linear(uint8_t c) {
  const double s = c / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The inverse of to_linear. The clamp comes first because opaque_linear divides by alpha and can
// pass 1, which would not fit a channel.
uint8_t from_linear(double l) {
  l = std::fmin(std::fmax(l, 0.0), 1.0);
  const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return vask_theme::to_channel(s * 255);
}

// The colour with its alpha taken out in linear light and set to full.
Color opaque_linear(Color c) {
  // Alpha 0 would divide by zero below, so the channels are kept as they are and only the alpha
  // becomes full.
  if (c.a == 0) return {c.r, c.g, c.b, 255};
  const double a = c.a / 255.0;
  // Treats the channels as already multiplied by alpha in linear light. A channel of 100 at alpha
  // 128 is about 0.127 linear; divided by 0.502 that is 0.254, which encodes to about 138.
  auto un = [a](uint8_t x) { return from_linear(to_linear(x) / a); };
  return {un(c.r), un(c.g), un(c.b), 255};
}

// Fades after the conversion, because gamma_multiply belongs to the toolkit's colour type and not
// to the theme's.
vask_toolkit::Color faded(Color c, bool enabled) {
  const vask_toolkit::Color k = to_toolkit(c);
  return enabled ? k : k.gamma_multiply(kDisabledOpacity);
}

// Alpha is scaled along with the channels, so a factor below 1 makes the colour more transparent
// as well as lowering its channels.
Color scaled(Color c, double f) {
  auto s = [f](uint8_t x) { return vask_theme::to_channel(x * f); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

}  // namespace

// Blends the stored channel values directly, alpha included, with no conversion to linear light. t
// = 0 gives a and t = 1 gives b; 100 towards 200 at 0.24 gives 76 + 48 = 124. t is not clamped
// here.
Color mix(Color a, Color b, double t) {
  auto m = [t](uint8_t x, uint8_t y) { return vask_theme::to_channel(x * (1 - t) + y * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// Folds the kinds into the fewer looks that button_colors knows. Small and Enabled look Plain and
// SmallSelected looks Selected; what sets them apart is applied later, in button_widget and
// kind_button.
ButtonLook ButtonKind::look() const {
  switch (value_) {
    case DangerOutline: return ButtonLook::DangerOutline;
    case Danger: return ButtonLook::Danger;
    case Primary: return ButtonLook::Primary;
    case Frameless: return ButtonLook::Frameless;
    case SmallSelected:
    case Selected: return ButtonLook::Selected;
    case Plain:
    case Small:
    case Enabled: break;
  }
  return ButtonLook::Plain;
}

// Works in layers whose order matters: plain colours, then the look, then the state's change of
// fill, then the ink checked against that final fill, then the outline. Callers pass an empty
// state for a disabled button, as read_interaction does, since the outline step tests the state
// alone.
ButtonColors button_colors(const Tokens& t, ButtonLook look, Interaction state, bool enabled) {
  const bool bevel = t.borders.bevel.has_value();
  ButtonColors c{t.control_fill, t.form_ink, t.control_border, 1, false};
  switch (look) {
    case ButtonLook::Danger:
      c.fill = t.form_error;
      c.text = t.on_accent;
      c.tinted = true;
      break;
    case ButtonLook::Primary:
      // Under a bevel theme Primary, like Selected below, keeps the plain fill and stays untinted,
      // so hover and press then follow the plain branch. Danger is tinted in either case.
      if (!bevel) {
        c.fill = t.form_primary_fill;
        c.text = t.on_accent;
        c.tinted = true;
      }
      break;
    case ButtonLook::Selected:
      if (!bevel) {
        c.fill = t.chosen.fill.value_or(t.selected_bg);
        c.text = t.chosen.ink.value_or(t.selected_ink);
        c.tinted = true;
      }
      break;
    case ButtonLook::DangerOutline: c.text = t.form_error; break;
    case ButtonLook::Plain:
    case ButtonLook::Frameless: break;
  }
  if (!enabled) {
    // A disabled button keeps its look's fill and takes the dim ink without the contrast check.
    c.text = t.form_dim;
  } else {
    if (c.tinted) {
      // Pressed wins over hovered. A tinted fill moves towards the form ink rather than to the
      // hover colour, so the button keeps its own hue family.
      const double k = state.pressed ? 0.24 : state.hovered ? 0.12 : 0.0;
      c.fill = mix(c.fill, t.form_ink, k);
    } else if (state.pressed) {
      c.fill = t.selected_bg;
      c.text = t.selected_ink;
      // A selection colour that is also the hover or rest fill would show no press.
      if (t.selected_bg == t.hover || t.selected_bg == t.control_fill) c.fill = mix(t.selected_bg, t.form_ink, 0.24);
    } else if (state.hovered) {
      // When the hover colour equals the resting fill, hovering would change nothing visible, so
      // it is blended 12% towards the ink.
      c.fill = t.hover == t.control_fill ? mix(t.hover, t.form_ink, 0.12) : t.hover;
    }
    // A frameless button is drawn without a fill, so its ink has to carry the state. These two
    // cases skip the contrast check, which would measure against a fill that is not painted.
    if (look == ButtonLook::Frameless && state.pressed) {
      c.text = mix(t.form_primary, t.form_ink, 0.24);
    } else if (look == ButtonLook::Frameless && (state.hovered || state.focused)) {
      c.text = t.form_primary;
    } else if (contrast_ratio(c.text, c.fill) < 4.5) {
      // The current ink goes first, so it is replaced only by a strictly more readable one. The
      // winner can still be under 4.5 when no candidate reaches it.
      c.text = most_readable(c.fill, {c.text, t.form_ink, t.on_accent, t.tab_on_fill_dark});
    }
  }
  if (state.hovered || state.focused || state.pressed) {
    c.outline = t.form_primary;
  } else {
    switch (look) {
      case ButtonLook::Primary:
      // Uses the computed fill and not a token, because under a bevel theme Primary's fill is the
      // plain control fill and the outline has to match that.
      case ButtonLook::Danger: c.outline = c.fill; break;
      case ButtonLook::DangerOutline: c.outline = t.form_error; break;
      case ButtonLook::Selected: c.outline = t.chosen.border.value_or(t.form_primary); break;
      case ButtonLook::Plain:
      case ButtonLook::Frameless: c.outline = t.control_border; break;
    }
  }
  // Comes last on purpose: a theme with its own control border replaces the outline of every look
  // and state, focus included.
  if (t.borders.control) {
    c.outline = t.borders.control->color;
    c.outline_width = t.borders.control->width;
  }
  return c;
}

// Reads the response the context holds for an id, so a widget's state is known before it is shown.
// A disabled scope, or an id with no recorded response, gives the empty state and thus the resting
// look.
Interaction read_interaction(const Ui& ui, Id id) {
  if (!ui.is_enabled()) return {};
  const std::optional<Response> rec = ui.ctx().read_response(id);
  if (!rec) return {};
  Interaction s;
  s.hovered = rec->hovered;
  // The keyboard counts only while the window itself has it.
  s.focused = vask_toolkit::window_focused(ui.ctx()) && ui.ctx().has_focus(id);
  // A held pointer counts only while it is over the widget, so dragging off drops the pressed look
  // even before the button is released.
  s.pressed = (rec->contains_pointer && rec->is_pointer_button_down_on()) || (s.focused && keyed_down(ui.ctx()));
  return s;
}

// Returns a button that is not yet shown. Showing another widget in this scope first would take
// the id, and the colours would then reflect the wrong widget's state.
vask_toolkit::Button styled_button(Ui& ui, vask_toolkit::ButtonText text, ButtonLook look) {
  const Tokens t = Tokens::current();
  const Id id = ui.next_auto_id();
  const Interaction state = read_interaction(ui, id);
  const ButtonColors c = button_colors(t, look, state, ui.is_enabled());
  float width = c.outline_width;
  if (!t.borders.bevel && look != ButtonLook::Selected) {
    // The toolkit's outline width for the widget's state (the form look's inside a form).
    const vask_toolkit::Widgets& w = ui.visuals().widgets;
    const std::optional<Response> rec = ui.ctx().read_response(id);
    // An id with no recorded response uses the inactive width. The tests run by priority: a widget
    // that cannot be clicked, then press, focus or click, then hover, so a focused button under
    // the pointer takes the active width.
    const vask_toolkit::WidgetVisuals* v = &w.inactive;
    if (rec && !rec->sense.click) {
      v = &w.noninteractive;
    } else if (rec && (rec->is_pointer_button_down_on() || rec->has_focus || rec->clicked())) {
      v = &w.active;
    } else if (rec && rec->hovered) {
      v = &w.hovered;
    }
    width = v->bg_stroke.width;
  }
  vask_toolkit::Button b(std::move(text));
  b.text_color(to_toolkit(c.text));
  // Only the text colour is passed on here; the fill and outline worked out above are dropped.
  if (look == ButtonLook::Frameless) return b.frame(false);
  return b.frame(true).fill(to_toolkit(c.fill)).stroke({width, to_toolkit(c.outline)});
}

Response button_widget(Ui& ui, vask_toolkit::ButtonText text, ButtonKind kind) {
  vask_toolkit::Button b = styled_button(ui, std::move(text), kind.look());
  // Smallness is a matter of size only; the colours already came from the shared look.
  if (kind.value() == ButtonKind::Small || kind.value() == ButtonKind::SmallSelected) b.small();
  if (kind.value() == ButtonKind::DangerOutline) {
    const Tokens t = Tokens::current();
    // The zero width sets no minimum, so only the height is held to at least the token's size.
    b.corner_radius(CornerRadius::same(t.control_radius)).min_size({0, t.size[15]});
  }
  return b.show(ui);
}

namespace {

Response kind_button(Ui& ui, vask_toolkit::ButtonText text, ButtonKind kind) {
  // Taken from a copy of the text before the original is moved into the button, as it is needed
  // afterwards for the registry key and the primary note.
  const std::string plain = vask_toolkit::Button(text).plain_text();
  // An Enabled kind gets a scope of its own, so that switching it off affects this one button and
  // not the widgets after it. The id and state are then read from that inner scope.
  Response r = kind.value() == ButtonKind::Enabled ? ui.scope([&](Ui& inner) {
    inner.set_enabled(kind.is_enabled());
    return button_widget(inner, std::move(text), kind);
  })
                                                   : button_widget(ui, std::move(text), kind);
  const Tokens t = Tokens::current();
  if (kind.value() != ButtonKind::Frameless) {
    const bool selected = kind.value() == ButtonKind::Selected || kind.value() == ButtonKind::SmallSelected;
    // Drawn once the button has been shown, because it needs the response's rectangle.
    t.button_bevel_with_radius(ui, r, selected, t.control_radius);
  }
  if (r.enabled && r.hovered) ui.ctx().set_cursor(vask_toolkit::CursorIcon::PointingHand);
  if (kind.value() == ButtonKind::Primary) surface::note_primary(ui, plain);
  publish_button(ui, r, plain);
  return r;
}

}  // namespace

Response button(Ui& ui, std::string_view text, ButtonKind kind) { return kind_button(ui, std::string(text), kind); }
Response button(Ui& ui, const vask_toolkit::LayoutJob& text, ButtonKind kind) { return kind_button(ui, text, kind); }

// Publishes a second key without the layout label: "Save" is found under "dialog:button:Save" as
// well as under the labelled key that kind_button has already published.
Response primary_button(Ui& ui, std::string_view text) {
  Response r = button(ui, text, ButtonKind::Primary);
  registry::publish_both("dialog:button:" + std::string(text), r.rect);
  return r;
}

// The layout label is part of the key, so equal texts under different labels do not share an
// entry.
void publish_button(const Ui& ui, const Response& response, std::string_view text) {
  registry::publish_both("dialog:button:" + layout::label(ui) + ":" + std::string(text), response.rect);
}

// Does not go through styled_button, so the ink is the same form ink whether resting, hovered or
// pressed. The inner scope limits the disabling to this button.
Response text_button(Ui& ui, std::string_view text, bool enabled) {
  const Tokens t = Tokens::current();
  Response r = ui.scope([&](Ui& inner) {
    inner.set_enabled(enabled);
    vask_toolkit::TextFormat f;
    f.font = {t.size[6], vask_look::fonts::kProportional};
    f.color = to_toolkit(t.form_ink);
    return vask_toolkit::Button(vask_toolkit::LayoutJob::single(std::string(text), f))
        .frame(false)
        .text_color(to_toolkit(t.form_ink))
        .min_size({0, t.size[15]})
        .show(inner);
  });
  registry::publish_both("dialog:action:" + std::string(text), r.rect);
  return r;
}

// Moves a tone towards the form ink in quarters until it reaches 4.5 on both the panel and the
// dialog body, which are made opaque before measuring. With a tone channel of 200 and an ink
// channel of 40 it tries 200, 160, 120 and 80, then returns the ink itself, unmeasured.
Color tone_ink(const Tokens& t, Color tone) {
  const Color panel = opaque_linear(t.panel), body = opaque_linear(t.dialog_body);
  for (double k : {0.0, 0.25, 0.5, 0.75}) {
    const Color c = k == 0 ? tone : mix(tone, t.form_ink, k);
    if (contrast_ratio(c, panel) >= 4.5 && contrast_ratio(c, body) >= 4.5) return c;
  }
  return t.form_ink;
}

// Icon buttons

Rect icon_square(const Tokens& t, const Rect& rect, IconPresentation p) {
  switch (p) {
    case IconPresentation::Inset:
    case IconPresentation::Mirrored: return rect.shrink(t.metric[8]);
    case IconPresentation::Compact: return Rect::from_center_size(rect.center(), Vec2::splat(t.space[6]));
    case IconPresentation::Bare: {
      // The side is the smallest of the width, the height and 22: a 30 by 18 rectangle gives 18, a
      // 40 by 40 one gives 22.
      const float side = std::fmin(std::fmin(rect.width(), 22.0f), rect.height());
      return Rect::from_center_size(rect.center(), Vec2::splat(side));
    }
  }
  return rect;
}

// Takes the inset off both ends of the shorter side, then caps the result. The floor of 0 keeps a
// rectangle smaller than its insets from giving a negative side.
Rect icon_square_with_id(const Tokens& t, const Rect& rect) {
  const float inner = std::fmin(rect.width(), rect.height()) - 2 * t.metric[8];
  const float side = std::fmax(std::fmin(inner, t.metric[5]), 0.0f);
  return Rect::from_center_size(rect.center(), Vec2::splat(side));
}

Response icon_button_presentation(Ui& ui, const Rect& rect, std::string_view icon, std::string_view tooltip,
                                  std::optional<Color> tint, IconPresentation p) {
  const Tokens t = Tokens::current();
  // The id comes from the scope, icon and tooltip, so two buttons alike in all three would share
  // hover, focus and clicks. Changing the tooltip also changes the id, which loses the focus.
  const Id id = ui.id().with("icon_button", icon, tooltip);
  Response r = ui.interact(rect, id, vask_toolkit::Sense::click_only());
  if (r.clicked()) r.request_focus();
  vask_toolkit::Painter painter = ui.painter();
  if (r.hovered && p != IconPresentation::Bare) {
    painter.rect_filled(rect, CornerRadius::same(t.control_radius), to_toolkit(t.hover));
  }
  const bool focused = vask_toolkit::window_focused(ui.ctx()) && ui.ctx().has_focus(id);
  Color ink = p == IconPresentation::Compact ? mix(t.form_dim, t.control_fill, 0.35) : t.form_dim;
  // A given tint stays fixed; hover and focus brighten the ink only when there is none.
  if (tint) {
    ink = *tint;
  } else if (r.hovered || focused) {
    ink = t.form_ink;
  }
  const Rect square = icon_square(t, rect, p);
  if (p == IconPresentation::Mirrored) {
    vask_look::icons::paint_ink_mirrored(painter, square, icon, to_toolkit(ink));
  } else {
    vask_look::icons::paint_ink(painter, square, icon, to_toolkit(ink));
  }
  r.widget_info(vask_toolkit::WidgetInfo::labeled(Role::Button, ui.is_enabled(), tooltip));
  if (r.enabled && r.hovered) ui.ctx().set_cursor(vask_toolkit::CursorIcon::PointingHand);
  return container::backing_on_hover_text(r, tooltip);
}

Response icon_button_with_id(Ui& ui, const Rect& rect, Id id, const IconButtonSpec& spec) {
  const Tokens t = Tokens::current();
  // Only the part inside the clip rectangle reacts to the pointer, while the painting and the
  // published rectangle use the full one.
  Response r = ui.interact(rect.intersect(ui.clip_rect()), id, vask_toolkit::Sense::click_only());
  const bool enabled = ui.is_enabled();
  const bool focused = vask_toolkit::window_focused(ui.ctx()) && ui.ctx().has_focus(id);
  vask_toolkit::Painter painter = ui.painter();
  const CornerRadius radius = CornerRadius::same(t.control_radius);
  Color ink = t.form_dim;
  // Selection wins over hover for both fill and ink, so a selected button does not change under
  // the pointer.
  if (spec.selected) {
    painter.rect_filled(rect, radius, to_toolkit(t.chosen.fill.value_or(t.selected_bg)));
    ink = t.chosen.ink.value_or(t.selected_ink);
  } else if (enabled) {
    if (r.hovered) painter.rect_filled(rect, radius, to_toolkit(t.hover));
    ink = r.hovered || focused ? t.form_ink : t.form_dim;
  }
  // Runs after the choices above, so a disabled button gets the weak ink even when selected,
  // though it keeps its selected fill.
  if (!enabled) ink = scaled(t.form_dim, 0.45);
  const auto& set = vask_look::icons::current(ui.ctx());
  vask_look::icons::draw(painter, icon_square_with_id(t, rect), set.resolve(spec.icon), to_toolkit(ink),
                         vask_look::icons::Mirror::None);
  // The focus ring lies outside the button's rectangle, so it does not cover the fill, and needs
  // that much room around it.
  if (focused) painter.rect_stroke(rect.expand(t.space[0]), radius, {1, to_toolkit(t.form_primary)});
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(Role::Button, enabled, spec.label);
  info.selected = spec.selected;
  r.widget_info(info);
  if (enabled && r.hovered) ui.ctx().set_cursor(vask_toolkit::CursorIcon::PointingHand);
  registry::publish_both("dialog:icon:" + spec.label, rect);
  const std::string_view tip = spec.tooltip ? std::string_view(*spec.tooltip) : std::string_view(spec.label);
  // The same tip is attached twice, for the enabled and the disabled hover, so a disabled button
  // can still say what it is.
  container::backing_on_hover_text(r, tip);
  return container::backing_on_disabled_hover_text(r, tip);
}

// Icon-label actions

vask_toolkit::FontId icon_label_font(const Tokens& t, bool primary) {
  // Both the measuring in icon_label_width and the painting take their font from here; if they
  // differed, the text would not fit the width reserved for it.
  if (primary) return {t.size[7], vask_look::fonts::kSemibold};
  return {t.size[6], vask_look::fonts::kProportional};
}

// Gives the width with the icon, the width without it, and the padding of both sides together. A
// text of 40.2 rounds up to 41; with 8 a side, an icon of 16 and a gap of 4 the results are 77, 57
// and 16.
IconLabelWidth icon_label_metrics(const Tokens& t, float text_width, bool icon, bool primary) {
  const float w = std::ceil(text_width);
  const float p = primary ? t.space[8] : icon ? t.space[5] : t.space[6];
  return {w + 2 * p + (icon ? t.space[7] + t.space[3] : 0.0f), w + 2 * p, 2 * p};
}

IconLabelWidth icon_label_width(Ui& ui, std::string_view label, std::optional<std::string_view> icon, bool primary) {
  const Tokens t = Tokens::current();
  const auto g = ui.ctx().layout_no_wrap(label, icon_label_font(t, primary), to_toolkit(t.form_ink));
  return icon_label_metrics(t, g->size().x, icon.has_value(), primary);
}

Response icon_label_presentation(Ui& ui, std::string_view label, std::optional<std::string_view> icon, bool enabled,
                                 bool primary, float height, float icon_size, bool danger) {
  const Tokens t = Tokens::current();
  const IconLabelWidth m = icon_label_width(ui, label, icon, primary);
  // The metrics count the icon at its standard size, so the difference to the size asked for is
  // added here; for the standard size it is zero.
  float w = m.total + (icon ? icon_size - t.space[7] : 0.0f);
  // In a truncating scope the button shrinks to the room left, and the label is elided when
  // painted.
  if (ui.style().truncate_text) w = std::fmin(w, layout::sane_width(ui.available_width()));
  Response r = ui.scope([&](Ui& inner) {
    if (!enabled) inner.disable();
    Response r = inner.allocate_response({w, height}, vask_toolkit::Sense::click_only());
    // Read back from the scope rather than from the argument, as an enclosing disabled scope also
    // turns the button off.
    const bool on = inner.is_enabled();
    Color ink = t.form_ink;
    if (danger) {
      ink = t.form_error;
    } else if (primary && on) {
      ink = contrast_ratio(t.on_accent, t.form_primary) < 4.5
                ? most_readable(t.form_primary, {t.on_accent, t.form_ink, t.tab_on_fill_dark})
                : t.on_accent;
    }
    vask_toolkit::Painter painter = inner.painter();
    const CornerRadius radius = CornerRadius::same(t.control_radius);
    // A disabled primary action loses its accent fill and is drawn as a faded ordinary button.
    if (primary && on) {
      painter.rect_filled(r.rect, radius, to_toolkit(t.form_primary));
    } else {
      const vask_toolkit::Stroke outline = t.borders.control
                                               ? vask_toolkit::Stroke{t.borders.control->width,
                                                                      faded(t.borders.control->color, on)}
                                               : vask_toolkit::Stroke{1, faded(t.control_border, on)};
      painter.rect(r.rect, radius, faded(r.hovered ? t.hover : t.control_fill, on), outline);
    }
    // The padding covers both sides, so half of it is the left inset.
    const float x0 = r.rect.min.x + m.padding / 2;
    float text_x = x0;
    if (icon) {
      const Rect square = Rect::from_min_size({x0, r.rect.center().y - icon_size / 2}, Vec2::splat(icon_size));
      const auto& set = vask_look::icons::current(inner.ctx());
      vask_look::icons::draw(painter, square, set.resolve(*icon), faded(ink, on), vask_look::icons::Mirror::None);
      text_x = x0 + icon_size + t.space[3];
    }
    const Rect text_rect({text_x, r.rect.min.y}, r.rect.max);
    text::paint_text_aligned_elided(inner, text_rect, label, icon_label_font(t, primary), faded(ink, on), false,
                                    false);
    r.widget_info(vask_toolkit::WidgetInfo::labeled(Role::Button, on, label));
    if (on && r.hovered) inner.ctx().set_cursor(vask_toolkit::CursorIcon::PointingHand);
    return r;
  });
  // Noted whenever the action is primary, even if it is disabled.
  if (primary) surface::note_primary(ui, label);
  publish_button(ui, r, label);
  return r;
}

Response icon_label_action(Ui& ui, std::string_view label, std::optional<std::string_view> icon, bool enabled,
                           bool primary) {
  const Tokens t = Tokens::current();
  return icon_label_presentation(ui, label, icon, enabled, primary, t.size[15], t.space[7], false);
}

// The large form is 34 high with a bigger icon, and its width grows by the difference between the
// two icon sizes; the font and padding stay the same.
Response icon_label_action_sized(Ui& ui, std::string_view label, std::optional<std::string_view> icon, bool enabled,
                                 bool primary, bool large) {
  if (!large) return icon_label_action(ui, label, icon, enabled, primary);
  const Tokens t = Tokens::current();
  return icon_label_presentation(ui, label, icon, enabled, primary, 34, t.space[8], false);
}

}  // namespace vask_ui::actions
