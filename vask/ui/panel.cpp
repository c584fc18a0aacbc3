/*
 * Draws dialogs, either modal over a darkened backdrop or as a movable toolkit window, and the
 * header and footer bands inside them. Window::surface places the frame by the size measured in
 * the last pass, runs the caller's contents in it and passes on the close and action they report.
 * What must outlive a pass (that size, the widget focused before opening, a pending return of
 * focus, the footer's buttons) lies in the context's temporary data. While a footer draws, a
 * thread-local pointer gathers its action buttons, which are then sorted and walked with Tab.
 */
#include "vask/ui/panel.hpp"

#include <algorithm>
#include <cmath>

#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/derive.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/input.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::panel {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Response;
using tk::Ui;
using tk::Vec2;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {

// A NaN or negative width becomes 0, so the bands never allocate a width that is no number.
float room(const Ui& ui) {
  const float w = ui.available_width();
  return std::isnan(w) || w < 0 ? 0 : w;
}

// The footer whose action buttons are being drawn, so they join its Tab order.
thread_local FooterTabs* collecting = nullptr;

// A disabled scope's contents are drawn at half strength, as the toolkit's own widgets are:
// the shapes painted since `first` are faded in place.
void dim_since(const Ui& ui, size_t first) {
  tk::Painter p = ui.painter();
  std::vector<tk::ClippedShape> shapes = p.shapes_since(first);
  // The range is emptied before the copies go back in; otherwise the full-strength shapes would
  // stay under the faded ones. Each copy keeps its own clip and layer.
  p.replace_since(first, {});
  for (tk::ClippedShape& s : shapes) {
    tk::Painter q(ui.ctx(), p.layer(), s.clip);
    q.set_opacity(0.5f);
    q.add(std::move(s.shape));
  }
}

// Padding on each side of the label. A primary button is widened to at least 3 × space[9]: with
// space[9] at 24, a 20-wide label gets (72 - 20) / 2 = 26 a side, unless space[8] is larger. For
// labels past 72 the formula goes negative and space[8] takes over. The footer's slots and the
// buttons in them both use this, so they agree.
float padding_for(const Tokens& t, float label_w, bool primary) {
  return primary ? std::max(t.space[8], std::ceil((3 * t.space[9] - label_w) / 2)) : t.space[6];
}

tk::Id tabs_key(const Ui& ui) { return ui.id().with("vask_footer_tabs"); }

// Reading order: top to bottom, then left to right.
void sort_reading(FooterTabs& tabs) {
  // footer_with_left adds its buttons from the right, so OK, Apply, Cancel are turned round here.
  // Tops are compared exactly: a control slightly higher comes first whatever its x.
  std::stable_sort(tabs.controls.begin(), tabs.controls.end(), [](const auto& a, const auto& b) {
    if (a.second.min.y != b.second.min.y) return a.second.min.y < b.second.min.y;
    return a.second.min.x < b.second.min.x;
  });
}

// Tab from nowhere goes to the first control; within the footer it wraps at both ends.
void walk_footer_tabs(Ui& ui, const FooterTabs& tabs) {
  if (!ui.is_enabled() || tabs.controls.empty()) return;
  tk::Context& ctx = ui.ctx();
  const auto focused = ctx.focused();
  const auto& controls = tabs.controls;
  auto at = controls.end();
  if (focused)
    at = std::find_if(controls.begin(), controls.end(), [&](const auto& c) { return c.first == *focused; });
  // With the keyboard on a widget outside this footer, Tab is left in the input for others.
  if (focused && at == controls.end()) return;
  // Shift+Tab is tried first, and plain Tab only when that was not pressed. Consuming the press
  // keeps a later reader from moving the focus a second time.
  const bool back = ctx.input_mut().consume_key({.shift = true}, tk::Key::Tab);
  if (!back && !ctx.input_mut().consume_key({}, tk::Key::Tab)) return;
  const size_t n = controls.size();
  size_t next = 0;
  if (at != controls.end()) {
    const size_t i = static_cast<size_t>(at - controls.begin());
    // Adding n - 1 steps back without going below zero in unsigned arithmetic: of 3 controls, back
    // from 0 gives 2 % 3 = 2, and forward from 2 gives 3 % 3 = 0.
    next = back ? (i + n - 1) % n : (i + 1) % n;
  }
  ctx.request_focus(controls[next].first);
}

}  // namespace

// The texts and the width come from the language and tokens in force at the call; the width
// replaces the struct's default.
Window Window::make(tk::Id id, std::string_view name, std::string_view title) {
  Window w;
  w.id = id;
  w.name = name;
  w.title = title;
  w.ok_text = ui_text::tr_by_id("ui.ok");
  w.cancel_text = ui_text::tr_by_id("ui.cancel");
  w.width = Tokens::current().metric[4] * 1.5f;
  return w;
}

// The bar has to be drawn before the sheet in the frame, or the sheet falls back to space[9].
float sheet_top(const tk::Context& ctx) {
  const Tokens t = Tokens::current();
  if (auto bar = app_bar::bar_rect_this_frame(ctx)) return bar->max.y + t.space[4];
  return t.space[9];
}

// Only reads the events and consumes none, so other widgets still see the same keys. Escape counts
// with any modifiers, Enter only without; releases are skipped.
Keyboard keyboard(const tk::Context& ctx) {
  Keyboard k;
  k.focused = ctx.focused();
  for (const auto& e : ctx.input().events()) {
    const auto* key = std::get_if<tk::event::Key>(&e);
    if (!key || !key->pressed) continue;
    if (key->key == tk::Key::Escape) k.escape = true;
    if (key->key == tk::Key::Enter && !key->modifiers.any()) k.enter = true;
  }
  return k;
}

namespace focus {

tk::Id shown_key(tk::Id dialog) { return tk::Id::from("vask_window_focus").with(dialog); }
// One record for the whole context: a later give_back replaces an earlier one, whichever dialog it
// came from.
tk::Id pending_key() { return tk::Id::from("vask_window_focus_pending"); }

// Runs in every pass that shows the dialog, before the contents can take the keyboard themselves.
void note_shown(tk::Context& ctx, tk::Id dialog) {
  const uint64_t now = ctx.frame_nr();
  Shown s{ctx.focused(), now};
  // A record from this frame or the one before means the dialog is still open, so the widget noted
  // at opening is kept. A record of frame 10 holds in frame 11; in frame 12 the dialog counts as
  // newly opened and the present focus is noted instead.
  if (auto old = ctx.temp<Shown>(shown_key(dialog)); old && old->frame + 1 >= now) s.widget = old->widget;
  ctx.insert_temp(shown_key(dialog), s);
  // The same dialog shown again before its pending return lapses cancels it, so the keyboard is
  // not pulled out of the reopened dialog.
  if (auto p = ctx.temp<Pending>(pending_key()); p && p->dialog == dialog && now < p->until)
    ctx.remove_temp(pending_key());
}

namespace {
// Hands a pending widget its keyboard back at the end of every pass.
class Restorer : public tk::Plugin {
 public:
  std::string_view debug_name() const override { return "vask dialog focus"; }
  void on_end_pass(tk::Context& ctx) override { restore_pending(ctx); }
};
}  // namespace

// Takes the opening record out, so a repeated call without a new showing does nothing. If no
// widget had the keyboard at opening, nothing becomes pending.
void give_back(tk::Context& ctx, tk::Id dialog, uint64_t frame) {
  auto s = ctx.temp<Shown>(shown_key(dialog));
  ctx.remove_temp(shown_key(dialog));
  if (!s || !s->widget) return;
  // Closed in frame 100, the widget can be given the keyboard up to and including frame 102; in
  // 103 the record is dropped.
  ctx.insert_temp(pending_key(), Pending{dialog, *s->widget, frame + 2});
  // One Restorer per context, added at the first need and looked up afterwards.
  if (!ctx.plugin<Restorer>()) ctx.add_plugin(std::make_shared<Restorer>());
}

void restore_pending(tk::Context& ctx) {
  auto p = ctx.temp<Pending>(pending_key());
  if (!p) return;
  if (ctx.frame_nr() > p->until) {
    ctx.remove_temp(pending_key());
    return;
  }
  // Given back only while the widget still exists; it may come back in the next frame.
  if (!ctx.read_response(p->widget)) return;
  // The record goes together with the request, so focus is handed over once and the user can move
  // on from the widget at once.
  ctx.request_focus(p->widget);
  ctx.remove_temp(pending_key());
}

}  // namespace focus

WindowResponse Window::show_custom(tk::Context& ctx, const Contents& contents) const {
  return surface(ctx, contents);
}

// One pass of the dialog: note the earlier focus, place and draw the frame, run the contents, then
// store the new size and settle the result.
WindowResponse Window::surface(tk::Context& ctx, const Contents& contents) const {
  const Tokens t = Tokens::current();
  focus::note_shown(ctx, id);
  container::Container c{container::current(ctx).value_or(container::LayoutMode::Floating), std::nullopt, 5};
  const tk::Frame frame = c.frame(ctx, to_toolkit(t.dialog_body));
  const Rect screen = ctx.screen_rect();
  // A width that is no number is no limit: the window's width stands (std::min kept the NaN).
  const float outer = std::max(std::isnan(width) ? screen.width() : std::min(width, screen.width()), 0.0f);
  const float inner = std::max(outer - frame.inner_margin.left - frame.inner_margin.right - 2 * frame.stroke.width -
                                   frame.outer_margin.left - frame.outer_margin.right,
                               0.0f);
  // The frame's width without its outer margin. For example, 396 outer with a stroke of 1, no
  // inner margin and outer margins of 4 leaves inner = 396 - 2 - 8 = 386 and full = 388.
  const float full = inner + frame.inner_margin.left + frame.inner_margin.right + 2 * frame.stroke.width;
  // Read before the contents run, so the backdrop test below sees an Escape even if they consume
  // it.
  const Keyboard keys = keyboard(ctx);

  WindowResponse out;
  // The area's top-left for a dialog `size` big, from the placement.
  auto place = [&](Vec2 size) -> Vec2 {
    switch (placement) {
      case 0: return {screen.center().x - size.x / 2, top.value_or(sheet_top(ctx))};
      // Centred, then lifted by 2.5 × size[15] so it stands above the middle.
      case 1: return {screen.center().x - size.x / 2, screen.center().y - 2.5f * t.size[15] - size.y / 2};
      default: {
        // A pivot byte past right/bottom stands for right/bottom.
        const float px = std::min<uint8_t>(pivot[0], 2), py = std::min<uint8_t>(pivot[1], 2);
        // `position` is where the pivot point lands. A pivot of {2, 0} with a 300 × 200 dialog at
        // (400, 50) puts the top-left at (100, 50).
        return {position.x - size.x * px / 2.0f, position.y - size.y * py / 2.0f};
      }
    }
  };
  const tk::Id size_key = id.with("vask_window_size");
  // At the first showing there is no measured height, so 0 stands in and a centred dialog would
  // start half its height too low; the discard request below corrects that.
  const Vec2 last_size = ctx.temp<Vec2>(size_key).value_or(Vec2{full, 0});
  // Kept inside the window at the size it took last pass: shifted up off the bottom edge.
  auto place_inside = [&](Vec2 size) { return tk::inside(screen, place(size), size); };
  // What the frame holds: the contents at the inner width.
  auto framed = [&](Ui& in) {
    in.set_clip_rect(in.clip_rect());
    // The tag makes primary actions noted by the contents count for this dialog rather than for
    // the layer.
    WindowResponse got = surface::surface_scope(in, id, [&](Ui& s) {
      // A line of no height reserves the inner width, so narrow contents do not shrink the dialog.
      s.expand_to_include(Rect(s.cursor(), {s.cursor().x + inner, s.cursor().y}));
      return contents(s);
    });
    // Only these two are taken from the contents; any `shown` or `rect` they set is ignored.
    out.closed = got.closed;
    out.action = got.action;
  };
  auto body = [&](Ui& ui) {
    out.rect = frame.show(ui, [&](Ui& in) {
      in.set_a11y_node(tk::WidgetInfo::labeled(tk::Role::Dialog, true, title));
      framed(in);
    });
  };
  if (modal) {
    // Whole-number arithmetic: a channel of 90 is 31.5 and rounds to 32 (in doubles 0.35 is a
    // shade under, and 90 × 0.35 came out 31).
    tk::Color back = to_toolkit(t.tab_on_fill_dark);
    auto scale = [](uint8_t v) { return static_cast<uint8_t>((v * 35 + 50) / 100); };
    // The colour is premultiplied, so alpha is scaled along with the channels; an alpha of 255
    // becomes 8975 / 100 = 89.
    back = tk::Color::premultiplied(scale(back.r), scale(back.g), scale(back.b), scale(back.a));
    bool backdrop_clicked = false;
    ctx.show_layer({tk::Order::Modal, id}, screen, [&](Ui& ui) {
      ui.painter().rect_filled(screen, {}, back);
      // Submitted first, so the dialog's widgets on it win.
      Response br = ui.interact(screen, id.with("vask_backdrop"), tk::Sense{true, false, false});
      backdrop_clicked = br.clicked();
      const Vec2 at = place_inside(last_size);
      auto child = ui.child(Rect(at, {at.x + full, screen.max.y}), tk::Direction::TopDown, id.with("vask_dialog"));
      // Catches clicks on bare parts of the dialog, which would otherwise reach the backdrop and
      // close it. It covers last pass's size and comes before the contents, so their widgets win
      // over it.
      child.interact(Rect(at, at + last_size), id.with("vask_dialog_body"), tk::Sense{true, false, false});
      body(child);
    });
    // Escape is the footer's (it turns into Cancel).
    if (backdrop_clicked && !keys.escape && close_on_backdrop) out.closed = true;
  } else {
    // A toolkit window in the dialog's frame, titled, moved by its title bar; its title bar
    // is as wide as the contents (the window takes 12 points off its width for it).
    tk::Window win(title);
    win.id(id).default_pos(place_inside(last_size)).default_size({inner + 12, 0}).frame(frame);
    // `framed` and not `body`: the window already draws the frame, which `body` would draw again.
    out.rect = win.show(ctx, framed);
  }
  ctx.insert_temp(size_key, out.rect.size());
  // A new size places it again before the frame is shown (its first showing too).
  if (std::abs(out.rect.width() - last_size.x) > 0.5f || std::abs(out.rect.height() - last_size.y) > 0.5f)
    ctx.request_discard("dialog size");
  // With keep_textless_cancel off, a dialog without a Cancel button cannot be left by Escape. This
  // stands before the give_back test, so a dropped cancel does not hand the keyboard away.
  if (!keep_textless_cancel && cancel_text.empty() && out.action == kCancel) out.action = kNone;
  out.shown = true;
  registry::publish_rect("dialog:window", out.rect);
  // Apply is not among these, so the record of the earlier widget stays while the dialog goes on.
  if (out.closed || out.action == kOk || out.action == kCancel) focus::give_back(ctx, id, ctx.frame_nr());
  return out;
}

// The title is part of the scope's id, so headers with different titles in one Ui do not share
// widget ids.
bool header_band(Ui& ui, std::string_view icon, std::string_view title, bool* collapsed, bool show_close) {
  return ui.id_scope(ui.id().with("vask_header_band", title),
                     [&](Ui& in) { return header_band_in(in, icon, title, collapsed, show_close); });
}

// Fills the band from both ends: the icon on the left, then close and collapse from the right,
// each moving `limit` leftwards, and the title in what remains. Returns whether close was clicked;
// a null `collapsed` means no collapse button.
bool header_band_in(Ui& ui, std::string_view icon, std::string_view title, bool* collapsed, bool show_close) {
  const Tokens t = Tokens::current();
  const Rect band = ui.allocate_space({room(ui), t.metric[3]});
  tk::Painter p = ui.painter();
  const float box = t.metric[5];
  const Vec2 box_c{band.min.x + t.space[6] + box / 2, band.center().y};
  const Rect icon_box = Rect::from_center_size(box_c, {box, box});
  if (!icon.empty())
    vask_look::icons::paint_icon(p, icon_box, icon, 1);
  else
    p.circle_filled(box_c, t.space[1], to_toolkit(vask_theme::TabAccent::current(ui.ctx()).ink));
  const float b = t.metric[6];
  bool clicked = false;
  float limit = band.max.x - t.space[4];
  if (show_close) {
    // In a very narrow band the button's centre stops at the left edge instead of passing it.
    const float cx = std::max(band.max.x - t.space[4] - b / 2, band.min.x);
    const Rect r = Rect::from_center_size({cx, band.center().y}, {b, b});
    Response close = actions::icon_button_presentation(ui, r, "close", ui_text::tr_by_id("ui.close"), std::nullopt,
                                                       actions::IconPresentation::Inset);
    registry::publish_both("dialog:close", r);
    clicked = close.clicked();
    limit = r.min.x;
  }
  if (collapsed) {
    const Rect r({limit - t.space[2] - b, band.center().y - b / 2}, {limit - t.space[2], band.center().y + b / 2});
    const std::string_view label = ui_text::tr_by_id(*collapsed ? "ui.expand" : "ui.collapse");
    // The flag flips during this call, so contents drawn after the header can follow it in the
    // same pass.
    if (disclosure::disclosure_button_with_hover(ui, r, !*collapsed, label, false).clicked()) *collapsed = !*collapsed;
    registry::publish_both("dialog:collapse", r);
    limit = r.min.x;
  }
  const float left = icon_box.max.x + t.space[4];
  // The rectangle's width is 0, not negative, when the buttons reach past the icon.
  const Rect title_rect({left, band.min.y}, {std::max(limit, left), band.max.y});
  const tk::FontId font{icon.empty() ? t.size[6] : t.size[8], vask_look::fonts::kSemibold};
  text::paint_text_aligned_elided(ui, title_rect, title, font, to_toolkit(t.form_ink), false, true);
  // Painted text is no widget, so this hover area carries the full title as a label, even where
  // the paint is elided.
  Response tr = ui.interact(title_rect.intersect(ui.clip_rect()), ui.id().with("vask_header_title"), tk::Sense::hover());
  tr.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, ui.is_enabled(), title));
  registry::publish_rect("dialog:header", band);
  t.secondary_line(p, {band.min.x, band.max.y}, band.max, t.dialog_rule);
  return clicked;
}

namespace {
Rect footer_band_only(Ui& ui) {
  const Tokens t = Tokens::current();
  const Rect band = ui.allocate_space({room(ui), t.metric[2]});
  tk::Painter p = ui.painter();
  // A radius of 0 stays 0 instead of turning into -1.
  const float r = t.radius_xl > 0 ? t.radius_xl - 1.0f : 0.0f;
  p.rect_filled(band, tk::CornerRadius{0, 0, r, r}, to_toolkit(t.dialog_footer));
  t.secondary_line(p, band.min, {band.max.x, band.min.y}, t.dialog_rule);
  registry::publish_rect("dialog:footer", band);
  toast::note_footer(ui.ctx(), ui.ctx().frame_nr(), band);
  return band;
}
}  // namespace

// Returns the control rectangle, inset like the one footer_with_left works out for itself; change
// both together.
Rect footer_band(Ui& ui) {
  const Tokens t = Tokens::current();
  const Rect band = footer_band_only(ui);
  return Rect({band.min.x + t.space[6], band.min.y + t.space[5]}, {band.max.x - t.space[6], band.max.y - t.space[5]});
}

Response action_button(Ui& ui, std::string_view label, uint8_t kind, bool primary, bool enabled, bool danger) {
  const Tokens t = Tokens::current();
  const tk::FontId font{t.size[6], primary ? vask_look::fonts::kBold : vask_look::fonts::kProportional};
  const float w = ui.ctx().layout_no_wrap(label, font, to_toolkit(t.form_ink))->size().x;
  const float pad = padding_for(t, w, primary);
  // Marks where this button's shapes begin, so dimming touches no earlier ones.
  const size_t first = ui.painter().shape_count();
  Response r = ui.scope([&](Ui& in) {
    in.spacing_mut().button_padding = {pad, 0};
    in.spacing_mut().interact_size.y = t.metric[11];
    in.set_enabled(enabled);
    tk::TextFormat format;
    format.font = font;
    format.color = to_toolkit(t.form_ink);
    const tk::LayoutJob job = tk::LayoutJob::single(std::string(label), format);
    // `danger` has an effect only on a primary button.
    const actions::ButtonKind k = primary ? (danger ? actions::ButtonKind::Danger : actions::ButtonKind::Primary)
                                          : actions::ButtonKind::Plain;
    return actions::button(in, job, k);
  });
  if (!r.enabled) dim_since(ui, first);
  // Any kind other than OK and Apply is published as "dialog:cancel".
  registry::publish_both(kind == kOk ? "dialog:ok" : kind == kApply ? "dialog:apply" : "dialog:cancel", r.rect);
  if (collecting) collecting->controls.emplace_back(r.id, r.rect);
  return r;
}

uint8_t footer_with_left(Ui& ui, const FooterArgs& args, const std::function<void(Ui&)>& left) {
  const Tokens t = Tokens::current();
  const Rect band = footer_band_only(ui);
  const Rect inner({band.min.x + t.space[6], band.min.y + t.space[5]},
                   {band.max.x - t.space[6], band.max.y - t.space[5]});
  // An empty text removes the OK button and also stops Return from giving OK.
  const bool ok_on = !args.ok_text.empty() && args.ok_enabled;
  registry::publish_count("dialog:ok:enabled", ok_on && ui.is_enabled() ? 1 : 0);
  uint8_t action = kNone;
  if (ui.is_enabled()) {
    const Keyboard k = keyboard(ui.ctx());
    // Escape wins over Return in the same pass. Return means OK only while no widget has the
    // keyboard, since a focused field or button may want it. A click handled below overrides
    // either.
    if (k.escape)
      action = kCancel;
    else if (k.enter && ok_on && !k.focused)
      action = kOk;
  }
  FooterTabs tabs;
  // Points at a local, so it must be cleared before this function returns. It is set before `left`
  // runs, so action buttons drawn there join the Tab order too.
  collecting = &tabs;
  if (left) {
    auto row = ui.child(inner, tk::Direction::LeftToRight, ui.id().with("vask_footer_left"));
    left(row);
  }
  // From the right: each button in a slot as wide as it will be.
  float right = inner.max.x;
  auto add = [&](std::string_view label, uint8_t kind, bool primary, bool enabled, bool danger) {
    const tk::FontId font{t.size[6], primary ? vask_look::fonts::kBold : vask_look::fonts::kProportional};
    const float w = ui.ctx().layout_no_wrap(label, font, to_toolkit(t.form_ink))->size().x;
    // Must match the width action_button gives itself. From right = 400, a 20-wide label with
    // padding 26 takes 328 to 400, and with a gap of 8 the next slot ends at 320.
    const float width = w + 2 * padding_for(t, w, primary);
    const Rect slot({right - width, inner.min.y}, {right, inner.max.y});
    // The kind in the id keeps a button's identity when the others come or go.
    auto in = ui.child(slot, tk::Direction::LeftToRight, ui.id().with("vask_footer_button", kind));
    Response r = action_button(in, label, kind, primary, enabled, danger);
    if (r.clicked()) action = kind;
    right = slot.min.x - t.space[4];
  };
  if (!args.ok_text.empty()) add(args.ok_text, kOk, args.ok_primary, ok_on, args.danger);
  if (args.offer_apply) add(args.apply_text, kApply, false, args.apply_enabled, false);
  if (!args.cancel_text.empty()) add(args.cancel_text, kCancel, false, true, false);
  collecting = nullptr;
  // The walk has to follow the drawing, because the ids and rectangles are known only then.
  sort_reading(tabs);
  walk_footer_tabs(ui, tabs);
  ui.ctx().insert_temp(tabs_key(ui), tabs);
  return action;
}

// Escape and Return are not read here: the result is just what `buttons` returns. Only controls
// drawn through action_button join the Tab order.
uint8_t sheet_footer_ui(Ui& ui, const std::function<uint8_t(Ui&)>& buttons) {
  const Rect inner = footer_band(ui);
  auto row = ui.child(inner, tk::Direction::LeftToRight, ui.id().with("vask_footer_buttons"));
  FooterTabs tabs;
  collecting = &tabs;
  const uint8_t action = buttons(row);
  collecting = nullptr;
  sort_reading(tabs);
  walk_footer_tabs(ui, tabs);
  ui.ctx().insert_temp(tabs_key(ui), tabs);
  return action;
}

}  // namespace vask_ui::panel
