// The preferences window's shell: shown pages, the snapshot, the title bar, the footer,
// saving and closing.
#include <algorithm>

#include "vask/base/error.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/panel.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs/text.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/text_fields.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::prefs {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Response;
using tk::Ui;
using tk::Vec2;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {

// Pages with these ids are listed even without a visible field or facts from the host. An id still
// has to exist in the schema, because shown_pages walks the schema's pages and only tests against
// this list.
constexpr std::string_view kBuiltIn[] = {"appearance", "shortcuts", "updates", "privacy", "agents"};

tk::Id window_id() { return tk::Id::from("vask_preferences"); }

// Answers two questions that have to agree on what "shown" means: whether a page is listed, and
// whether Restore defaults has anything on it to act on.
bool page_has_shown_field(const PrefsHost& host, std::string_view page) {
  for (const Field& f : host.schema.fields())
    if (f.page == page && visible(f, host)) return true;
  return false;
}

// Drops repeats but keeps the order of first appearance: a, b, a becomes a, b. Repeats arise when
// a key edited in this frame is reported again by cancel_step or by restoring the page.
void keep_first(std::vector<std::string>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (std::string& k : keys)
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(std::move(k));
  keys = std::move(out);
}

// Compares with the values taken when the window opened or last applied. Without a snapshot
// nothing counts as changed.
bool dirty(const PrefsState& state, const Values& values) {
  return state.snapshot && !values.changed_from(*state.snapshot).empty();
}

// Return never reaches the footer here: presses without Command or Control go, whatever
// Shift and Alt say.
void swallow_return(tk::Context& ctx) {
  for (bool shift : {false, true})
    for (bool alt : {false, true}) {
      tk::Modifiers m;
      m.shift = shift;
      m.alt = alt;
      // Repeats until no matching press is left, since several can arrive in one frame and one
      // left over would reach the footer.
      while (ctx.input_mut().consume_key(m, tk::Key::Enter)) {
      }
    }
}

// Puts the values back to the snapshot and closes; the footer's Cancel and the title bar's cross
// both end here. The changed keys have to be collected before the values are overwritten, as
// afterwards there is no difference to find. If a field went from 3 to 5, its key is reported and
// the value is 3 again.
void cancel_step(PrefsState& state, Values& values, std::vector<std::string>& changed) {
  std::optional<Values> snapshot = std::move(state.snapshot);
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  state.snapshot.reset();
  if (snapshot) {
    for (const std::string& k : values.changed_from(*snapshot)) changed.push_back(k);
    values = std::move(*snapshot);
  }
  state.save_error.reset();
  close(state);
}

struct FooterPress {
  uint8_t action = panel::kNone;
  bool defaults = false;
};

FooterPress footer(Ui& ui, PrefsState& state, bool apply_on, bool defaults_on) {
  const Tokens t = Tokens::current();
  FooterPress out;
  panel::FooterArgs args;
  args.ok_text = ui_text::tr_by_id("ui.ok");
  args.cancel_text = ui_text::tr_by_id("ui.cancel");
  args.apply_text = ui_text::tr_by_id("ui.apply");
  args.offer_apply = true;
  args.apply_enabled = apply_on;
  out.action = panel::footer_with_left(ui, args, [&](Ui& left) {
    left.spacing_mut().item_spacing.x = t.space[4];
    // The button gets a scope of its own so that disabling it does not also dim the save error
    // drawn beside it.
    Response r = left.scope([&](Ui& in) {
      in.set_enabled(defaults_on);
      return actions::button(in, ui_text::tr_by_id("prefs.restore_page_defaults"), actions::ButtonKind::Plain);
    });
    const std::string_view hint = ui_text::tr_by_id("prefs.restore_page_defaults_hint");
    // A disabled widget does not answer to the ordinary hover text, so the same hint goes through
    // the variant for disabled ones.
    if (defaults_on)
      container::backing_on_hover_text(r, hint);
    else
      container::backing_on_disabled_hover_text(r, hint);
    registry::publish_both("prefs:defaults", r.rect);
    out.defaults = defaults_on && r.clicked();
    if (state.save_error) {
      left.vertical([&](Ui& col) {
        // Centres the message by pushing it down half the spare height: 40 high with a line of 16
        // gives 12. The clamp keeps a low footer from giving a negative gap.
        col.add_space(std::max((left.max_rect().height() - t.size[15]) / 2, 0.0f));
        text_label(col, *state.save_error, {t.size[6], vask_look::fonts::kProportional},
                   to_toolkit(actions::tone_ink(t, t.error)), false);
      });
    }
  });
  return out;
}

}  // namespace

// Lists the pages in schema order, which also decides the fallback page in preferences(). A page
// qualifies by its id, by facts from the host or by at least one visible field.
std::vector<const Page*> shown_pages(const PrefsHost& host) {
  std::vector<const Page*> out;
  for (const Page* p : host.schema.pages()) {
    const bool built_in = std::find(std::begin(kBuiltIn), std::end(kBuiltIn), p->id) != std::end(kBuiltIn);
    const bool facts =
        std::any_of(host.facts.begin(), host.facts.end(), [&](const PageFacts& f) { return f.page == p->id; });
    if (built_in || facts || page_has_shown_field(host, p->id)) out.push_back(p);
  }
  return out;
}

// Resets what belongs to one opening of the window. The page is kept, so the next opening starts
// there if it is still shown. Values are not touched: dropping the snapshot accepts them as they
// are, which is why cancel_step restores them first.
void close(PrefsState& state) {
  state.open = false;
  state.snapshot.reset();
  state.search.clear();
  state.page_before_search.reset();
  state.reveal_field.reset();
  state.pending_slider.reset();
  state.shortcuts = prefs_pages::ShortcutsState{};
}

UpdateSettings update_settings(const Values& values) {
  // Three booleans passed by position: swapping two would still compile, so the order has to
  // follow UpdateSettings.
  return {values.boolean("updates.auto_check"), values.boolean("updates.auto_download"),
          values.boolean("updates.install_on_quit")};
}

// Returns whether OK or Apply may go on. Without a save path there is nothing to write and that
// counts as success. A vask_base::Error becomes the footer's message and false, so the caller
// keeps the window open; other exceptions pass through.
bool press(PrefsState& state, const Values& values, const PrefsHost& host) {
  if (!host.save_path) return true;
  try {
    values.save(*host.save_path);
  } catch (const vask_base::Error& e) {
    state.save_error = "Couldn't save your preferences: " + e.display();
    return false;
  }
  state.save_error.reset();
  return true;
}

// Lays the bar out from both ends: the icon on the left, the cross on the right, the search field
// beside the cross, and the title in what remains between icon and field. Returns whether the
// cross was clicked and leaves closing to the caller.
bool title_bar(Ui& ui, PrefsState& state, bool mac) {
  const Tokens t = Tokens::current();
  const float width = std::max(ui.available_width(), 0.0f);
  const Rect bar = ui.allocate_space({width, t.metric[3]});
  tk::Painter p = ui.painter();
  const float cy = bar.center().y;

  const Rect icon = Rect::from_min_size({bar.min.x + t.space[6], cy - t.metric[5] / 2}, Vec2::splat(t.metric[5]));
  vask_look::icons::paint_icon(p, icon, "settings", 1);

  const float b = t.metric[6];
  const Rect close_rect = Rect::from_min_size({bar.max.x - t.space[4] - b, cy - b / 2}, {b, b});
  const Response close = actions::icon_button_presentation(ui, close_rect, "close", ui_text::tr_by_id("ui.close"),
                                                           std::nullopt, actions::IconPresentation::Inset);
  registry::publish_both("prefs:close", close_rect);

  const float field_w = 230, field_h = t.metric[6];
  // Places the field leftwards from the cross, but never over the icon. With the cross at 500 and
  // a gap of 8, a field 230 wide starts at 262.
  const float left = std::max(close_rect.min.x - t.space[4] - field_w, icon.max.x + t.space[4]);
  const Rect field = Rect::from_min_size({left, cy - field_h / 2}, {field_w, field_h});
  const tk::Id edit_id = window_id().with("search");
  // The frame marks the keyboard, which counts only while the window itself has it.
  const bool focused = tk::window_focused(ui.ctx()) && ui.ctx().has_focus(edit_id);
  const tk::CornerRadius radius = tk::CornerRadius::same(t.control_radius);
  p.rect_filled(field, radius, to_toolkit(t.control_fill));
  p.rect_stroke(field, radius, tk::Stroke{1, to_toolkit(focused ? t.form_primary : t.control_border)});

  const float glass = 14;
  const Rect glass_rect = Rect::from_min_size({field.min.x + t.space[4], cy - glass / 2}, Vec2::splat(glass));
  vask_look::icons::paint_ink(p, glass_rect, "search", to_toolkit(t.form_dim));

  float edit_right = field.max.x - t.space[1];
  // The right end of the field holds either the clear button, when there is a query, or the
  // shortcut's key cap, when there is none. Both branches set edit_right so that the text stops
  // before what they draw.
  if (!state.search.empty()) {
    const float s = 16 + t.space[0];
    // Handled before the edit below is shown, so a click empties the query in time for the field
    // to draw it empty in this frame.
    const Rect clear = Rect::from_min_size({field.max.x - t.space[1] - s, cy - s / 2}, {s, s});
    if (actions::icon_button_presentation(ui, clear, "close", "Clear the search", std::nullopt,
                                          actions::IconPresentation::Inset)
            .clicked())
      state.search.clear();
    edit_right = clear.min.x;
  } else {
    const tk::FontId font{t.size[3] - 1, vask_look::fonts::kProportional};
    const vask_look::icons::KeyText keys = vask_look::icons::key_glyphs(mac ? "\u2318F" : "Ctrl+F");
    auto galley = ui.ctx().layout_no_wrap(keys.text(), font, to_toolkit(t.form_dim));
    const Vec2 cap{galley->size().x + 2 * t.space[1], galley->size().y + t.space[0]};
    const Rect cap_rect = Rect::from_min_size({field.max.x - t.space[3] - cap.x, cy - cap.y / 2}, cap);
    p.rect_stroke(cap_rect, tk::CornerRadius::same(t.radius_sm), tk::Stroke{1, to_toolkit(t.control_border)});
    p.galley(cap_rect.center() - galley->size() / 2, galley);
    edit_right = cap_rect.min.x - t.space[1];
  }

  const Rect edit_rect({glass_rect.max.x + t.space[1], field.min.y}, {std::max(edit_right, glass_rect.max.x), field.max.y});
  auto edit_ui = ui.child(edit_rect, tk::Direction::LeftToRight, ui.id().with("vask_prefs_search_area"));
  // A chord being recorded owns the keyboard (the search lets go of it): no click into the field.
  if (state.shortcuts.recording) edit_ui.disable();
  fields::TextEdit edit;
  // The field edits the query in place, so body(), which runs after the title bar, already sees
  // what was typed in this frame.
  edit.text = &state.search;
  edit.hint = std::string(ui_text::tr_by_id("prefs.search"));
  edit.font = {t.size[6], vask_look::fonts::kProportional};
  edit.fill = tk::Color::transparent();
  edit.ink = to_toolkit(vask_theme::readability::typed_ink(t.control_fill, t.form_ink));
  edit.id = edit_id;
  edit.label = edit.hint;
  edit.margin = {t.space[1], t.space[1], 0, 0};
  const Response r = edit.show(edit_ui, edit_rect.size());
  // Tells the redirect that a text field has the keyboard. Without the note a letter could be
  // added by the redirect as well as by the field.
  if (r.has_focus) settings_search::note_key_sink(ui.ctx());
  registry::publish_both("prefs:search", field);

  const Rect title({icon.max.x + t.space[4], bar.min.y}, {std::max(field.min.x - t.space[4], icon.max.x), bar.max.y});
  text::paint_text_aligned_elided(ui, title, ui_text::tr_by_id("prefs.title"), {t.size[8], vask_look::fonts::kSemibold},
                                  to_toolkit(t.form_ink), false, false);  // cut at its end
  t.secondary_line(p, {bar.min.x, bar.max.y}, bar.max, t.dialog_rule);
  return close.clicked();
}

// Runs one frame of the window: fix the page, take the snapshot, draw, then act on what was
// pressed. Presses are only recorded while drawing and handled afterwards, so values and state are
// not reset under the widgets still being drawn.
PrefsResponse preferences(tk::Context& ctx, PrefsState& state, Values& values, const PrefsHost& host) {
  PrefsResponse response;
  // The host may close the window by clearing `open` itself. The old snapshot has to go then, or
  // the next opening would compare with outdated values and Cancel would bring them back.
  if (!state.open) {
    state.snapshot.reset();
    state.search.clear();
    state.page_before_search.reset();
    state.pending_slider.reset();
    return response;
  }
  const std::vector<const Page*> pages = shown_pages(host);
  // The stored page may have disappeared, for example when its last visible field became hidden.
  // The first shown page replaces it, or an empty id if there is none.
  if (std::none_of(pages.begin(), pages.end(), [&](const Page* p) { return p->id == state.page; }))
    state.page = pages.empty() ? std::string() : pages.front()->id;
  // Taken once per opening and before anything is drawn, so that the first edit already differs
  // from it.
  if (!state.snapshot) state.snapshot = values;
  const bool dirty_before = dirty(state, values);
  const bool defaults_on = page_has_shown_field(host, state.page);

  Cx cx(state, values, host, ctx.input().time());
  panel::Window w = panel::Window::make(window_id(), "settings", ui_text::tr_by_id("prefs.title"));
  w.width = Tokens::current().metric[4] * 10 / 3;
  w.close_on_backdrop = false;
  bool close_pressed = false;
  bool dirty_now = dirty_before;
  FooterPress pressed;
  const panel::WindowResponse shown = w.show_custom(ctx, [&](Ui& ui) {
    panel::WindowResponse out;
    layout::scope_inner(ui, std::nullopt, [&](Ui& in) {
      // Runs ahead of the title bar and body, so the query and selection they draw already include
      // this frame's keys.
      drive_search(in, cx, pages);
      close_pressed = title_bar(in, state, host.mac);
      if (host.strip) response.strip_button = strip(in, *host.strip);
      body(in, cx, pages);
      swallow_return(in.ctx());
      // An edit made above shows in this frame's footer already.
      dirty_now = dirty(state, values);
      pressed = footer(in, state, dirty_now, defaults_on);
    });
    return out;
  });

  response.action = cx.action;
  // These moves come before the presses are handled, because cancel_step and the page restore
  // append to response.changed; assigning it later would lose their keys.
  response.changed = std::move(cx.changed);
  response.facts_button = std::move(cx.pressed);

  // One chain, so a frame has at most one of these outcomes and the footer's buttons go before the
  // cross. When saving fails no outcome is set and the window stays open with its error.
  if (pressed.action == panel::kOk) {
    if (press(state, values, host)) {
      close(state);
      response.outcome = PrefsOutcome::Ok;
    }
  } else if (pressed.action == panel::kCancel) {
    cancel_step(state, values, response.changed);
    response.outcome = PrefsOutcome::Cancelled;
  } else if (pressed.action == panel::kApply) {
    if (press(state, values, host)) {
      // The applied values become the new baseline: a later Cancel goes back to them and not to
      // the values at opening.
      state.snapshot = values;
      response.outcome = PrefsOutcome::Applied;
    }
  } else if (pressed.defaults) {
    // Changes the values only. Nothing is saved and the snapshot stays, so Cancel still undoes the
    // restore and OK or Apply is needed to keep it.
    for (std::string& k : host.schema.restore_page(state.page, values)) response.changed.push_back(std::move(k));
    response.outcome = PrefsOutcome::PageDefaults;
  } else if (close_pressed) {
    cancel_step(state, values, response.changed);
    response.outcome = PrefsOutcome::Cancelled;
  }
  keep_first(response.changed);
  if (shown.shown) registry::publish_rect("prefs:window", shown.rect);
  // Compares again only if a press was handled, since that can change the values or the snapshot
  // after the footer was drawn; otherwise the result from drawing still holds.
  const bool dirty_after = pressed.action != panel::kNone || pressed.defaults || close_pressed ? dirty(state, values) : dirty_now;
  // After Apply, for example, the state goes from changed to unchanged while the footer on screen
  // still offers Apply. The extra frame redraws it, and a closed window needs none.
  if (state.open && dirty_after != dirty_before) ctx.request_repaint();
  return response;
}

}  // namespace vask_ui::prefs
