/*
 * Shows popup menus with nested submenus, rebuilding them from the caller's items on each frame.
 * What persists between frames, such as the path of opened rows, the highlight of each level and
 * the anchor, is kept in the context's temporary store under the menu's id. The button and context
 * entry points create that state on a trigger and hand over to show, which applies keys, draws the
 * levels from the root down, acts on the pointer, and then stores or drops the state. Callers must
 * come back each frame, because a menu that misses one counts as closed.
 */
#include "vask/ui/menu.hpp"

#include <algorithm>

#include <memory>

#include "vask/toolkit/containers.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text_menu.hpp"

namespace vask_ui::menu {

using vask_toolkit::Context;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Vec2;
namespace event = vask_toolkit::event;

Item Item::action(std::string command, std::string label, std::string icon) {
  Item it;
  it.command = std::move(command);
  it.label = std::move(label);
  it.icon = std::move(icon);
  return it;
}

// note("Empty") gets the command "~Empty". The command is built first because the next line moves
// the text away.
Item Item::note(std::string text) {
  Item it;
  it.command = "~" + text;
  it.label = std::move(text);
  it.enabled = false;
  return it;
}

Item Item::submenu(std::string command, std::string label, std::string icon, std::vector<Item> children) {
  Item it = action(std::move(command), std::move(label), std::move(icon));
  // A submenu with no choosable child, or no children at all, is disabled, and levels will not
  // open it. This must be worked out before children is moved.
  it.enabled = std::any_of(children.begin(), children.end(), [](const Item& c) { return c.choosable(); });
  it.children = std::move(children);
  return it;
}

// Derived from the widget's id, so the same widget finds its menu again on the next frame.
Id menu_id(Id widget) { return widget.with("vask_menu"); }
Id level_id(Id menu, size_t level) { return menu.with("vask_menu_level", static_cast<uint64_t>(level)); }

namespace {
Id state_key(Id menu) { return menu.with("vask_menu_state"); }
// One key shared by all menus, which lets any_open answer without knowing a menu id.
Id open_frame_key() { return Id::from("vask_menu_open_frame"); }

std::optional<size_t> first_choosable(std::span<const Item> items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].choosable()) return i;
  return std::nullopt;
}

// Removes this frame's plain presses of `key`; true when there was one.
bool take_plain_press(Context& ctx, Key key) {
  // Removing the event keeps code that runs later in the frame from acting on the same key. A
  // press with a modifier stays in the input.
  return ctx.input_mut().remove_events([key](const vask_toolkit::Event& e) {
           const auto* k = std::get_if<event::Key>(&e);
           return k && k->key == key && k->pressed && !k->modifiers.any();
         }) > 0;
}

// Any press of `key`, with or without modifiers.
bool has_press(const Context& ctx, Key key) {
  for (const auto& e : ctx.input().events()) {
    const auto* k = std::get_if<event::Key>(&e);
    if (k && k->key == key && k->pressed) return true;
  }
  return false;
}

std::optional<Vec2> press_position(const Context& ctx) {
  for (const auto& e : ctx.input().events()) {
    const auto* b = std::get_if<event::PointerButton>(&e);
    if (b && b->pressed) return b->pos;
  }
  return std::nullopt;
}

// Inside with the edges included.
bool inside_closed(const Rect& r, Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

// The path is left empty, so a menu opens with its root level alone.
MenuState fresh_state(const Context& ctx, const MenuAnchor& anchor) {
  MenuState s;
  s.shown_frame = ctx.frame_nr();
  s.anchor = anchor;
  s.open = true;
  return s;
}
}  // namespace

// The caller gets a copy; changes to it take effect once store writes it back.
std::optional<MenuState> load(const Context& ctx, Id menu) { return ctx.temp<MenuState>(state_key(menu)); }
void store(Context& ctx, Id menu, MenuState state) { ctx.insert_temp(state_key(menu), std::move(state)); }

// Follows the path as far as it still leads to enabled entries with children, since items may have
// changed since the path was stored. The root is included even when empty, so callers may subtract
// one from the size. The spans view the caller's items and must not outlive them.
std::vector<std::span<const Item>> levels(std::span<const Item> items, std::span<const size_t> path) {
  std::vector<std::span<const Item>> out{items};
  for (size_t index : path) {
    // out counts the root too, so the result has at most kMaxSubmenus + 1 levels.
    if (out.size() > kMaxSubmenus) break;
    std::span<const Item> last = out.back();
    if (index >= last.size()) break;
    const Item& entry = last[index];
    if (!entry.enabled || entry.children.empty()) break;
    out.emplace_back(entry.children);
  }
  return out;
}

// "Ctrl+Shift+P" becomes "⌘⇧P". Each search resumes behind the inserted text, so a replacement is
// not scanned again.
std::string chord_label(std::string_view text) {
  std::string s(text);
  auto replace_all = [&s](std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  replace_all("Ctrl+", "\u2318");
  replace_all("Shift+", "\u21e7");
  replace_all("Alt+", "\u2325");
  return s;
}

// The one-frame slack covers a question asked before the menu is shown in the current frame: shown
// in frame 10, it is open in frames 10 and 11 and closed from 12.
bool Menu::is_open(const Context& ctx, Id menu) {
  auto s = load(ctx, menu);
  return s && s->open && s->shown_frame + 1 >= ctx.frame_nr();
}

// show stamps the frame while a menu stays open and closing does not clear it, so the answer can
// remain true for one frame after the last stamp.
bool Menu::any_open(const Context& ctx) {
  auto frame = ctx.temp<uint64_t>(open_frame_key());
  return frame && *frame + 1 >= ctx.frame_nr();
}

void Menu::dismiss(Context& ctx, Id menu) { ctx.remove_temp(state_key(menu)); }

// The five keys are consumed up front, even those that lose to another or find no enabled row.
// Home goes before End, and End before the arrows. The highlight moves before Enter is judged, so
// Down and Enter in one frame activate the new row.
bool Menu::navigate(Context& ctx, std::span<const bool> enabled, std::optional<size_t>& highlight) {
  const bool up = take_plain_press(ctx, Key::ArrowUp);
  const bool down = take_plain_press(ctx, Key::ArrowDown);
  const bool enter = take_plain_press(ctx, Key::Enter);
  const bool home = take_plain_press(ctx, Key::Home);
  const bool end = take_plain_press(ctx, Key::End);
  std::vector<size_t> candidates;
  for (size_t i = 0; i < enabled.size(); ++i)
    if (enabled[i]) candidates.push_back(i);
  auto first = [&]() -> std::optional<size_t> {
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
  };
  auto last = [&]() -> std::optional<size_t> {
    if (candidates.empty()) return std::nullopt;
    return candidates.back();
  };
  if (home) {
    highlight = first();
  } else if (end) {
    highlight = last();
  } else if (up || down) {
    auto at = highlight ? std::find(candidates.begin(), candidates.end(), *highlight) : candidates.end();
    if (candidates.empty()) {
      highlight.reset();
    } else if (at == candidates.end()) {
      // With no highlight, or one on a disabled row, Down enters at the top and Up at the bottom.
      highlight = down ? first() : last();
    } else {
      size_t p = static_cast<size_t>(at - candidates.begin());
      size_t n = candidates.size();
      // With rows 0, 2 and 5 enabled, Down from 5 gives (2 + 1) % 3 = 0, row 0, and Up from 0
      // gives (0 + 3 - 1) % 3 = 2, row 5. Adding n first keeps the unsigned value from going below
      // zero.
      highlight = candidates[down ? (p + 1) % n : (p + n - 1) % n];
    }
  }
  return enter && highlight && *highlight < enabled.size() && enabled[*highlight];
}

MenuOutput Menu::button_items_output(const vask_toolkit::Response& button, std::span<const Item> items) {
  Context& ctx = button.ctx();
  const Id menu = menu_id(button.id);
  bool just_opened = false;
  if (button.clicked()) {
    // A click on the button of an open menu closes it. State left over from a menu no longer shown
    // does not count as open and is replaced below.
    if (is_open(ctx, menu)) {
      dismiss(ctx, menu);
      ctx.request_repaint();
      MenuOutput out;
      out.closed = true;
      return out;
    }
    store(ctx, menu, fresh_state(ctx, MenuAnchor::below(button.rect)));
    ctx.request_repaint();
    just_opened = true;
  }
  if (!is_open(ctx, menu)) return {};
  return show(ctx, menu, items, just_opened, MenuAnchor::below(button.rect));
}

MenuOutput Menu::context_items_output(const vask_toolkit::Response& widget, std::span<const Item> items) {
  Context& ctx = widget.ctx();
  const Id menu = menu_id(widget.id);
  // A menu already open is closed when its widget becomes disabled or has nothing to offer.
  if (items.empty() || !widget.enabled) {
    if (is_open(ctx, menu)) {
      dismiss(ctx, menu);
      ctx.request_repaint();
    }
    return {};
  }
  const bool keyboard = widget.has_focus && text_menu::shift_f10(ctx);
  bool just_opened = false;
  // This also applies while the menu is open: a new trigger replaces the state, so the menu
  // restarts at the new place with no submenu open.
  if (widget.long_touch || widget.secondary_clicked() || keyboard) {
    // From the keyboard the menu opens at the widget's lower left corner; otherwise at the
    // pointer, or at the widget's centre if there is no pointer position.
    Vec2 at = keyboard ? Vec2{widget.rect.min.x, widget.rect.max.y}
                       : ctx.input().pointer().value_or(widget.rect.center());
    store(ctx, menu, fresh_state(ctx, MenuAnchor::at(at)));
    ctx.request_repaint();
    just_opened = true;
  }
  if (!is_open(ctx, menu)) return {};
  return show(ctx, menu, items, just_opened, load(ctx, menu)->anchor);
}

// Runs one frame of an open menu. The root is placed by the anchor stored at opening, while
// anchor_now serves to recognise presses on the button. Without stored state it does nothing.
MenuOutput Menu::show(Context& ctx, Id menu, std::span<const Item> items, bool just_opened,
                      const MenuAnchor& anchor_now) {
  MenuOutput out;
  auto loaded = load(ctx, menu);
  if (!loaded) return out;
  MenuState st = std::move(*loaded);
  st.shown_frame = ctx.frame_nr();

  auto lv = levels(items, st.path);
  // Drops the part of the path that no longer leads anywhere. From here highlight has one entry
  // per level, one more than path, and the indexing below relies on it.
  st.path.resize(std::min(st.path.size(), lv.size() - 1));
  st.highlight.resize(lv.size());
  const size_t d = lv.size() - 1;

  if (just_opened) {
    // The key that opened the menu must not choose an entry.
    take_plain_press(ctx, Key::Enter);
    take_plain_press(ctx, Key::Space);
  }
  const Vec2 moved = ctx.input().pointer_delta();
  if (moved.x != 0 || moved.y != 0) st.keyboard = false;
  // These are taken for the whole menu, whichever level is deepest, and before navigate sees the
  // input.
  const bool escape = take_plain_press(ctx, Key::Escape);
  const bool left = take_plain_press(ctx, Key::ArrowLeft);
  const bool right = take_plain_press(ctx, Key::ArrowRight);

  bool close = false;
  if (escape || left) {
    if (d > 0) {
      // Stepping back leaves the highlight on the row whose submenu was closed: path {1, 3}
      // becomes {1}, and level 1 highlights row 3. At the root there is nothing to step back to,
      // so the menu closes.
      const size_t popped = st.path.back();
      st.path.pop_back();
      st.highlight.resize(d);
      st.highlight.back() = popped;
      st.keyboard = true;
    } else {
      close = true;
    }
  } else if (!just_opened) {
    std::span<const Item> deepest = lv[d];
    // A plain array, because std::vector<bool> packs its values and cannot be viewed as a span of
    // bool.
    std::unique_ptr<bool[]> flags(new bool[deepest.size()]);
    for (size_t i = 0; i < deepest.size(); ++i) flags[i] = deepest[i].choosable();
    // A modified arrow moves nothing here but still hands the menu to the keyboard.
    const bool nav_key = has_press(ctx, Key::ArrowUp) || has_press(ctx, Key::ArrowDown) ||
                         has_press(ctx, Key::Home) || has_press(ctx, Key::End);
    // Must follow the has_press checks above, since navigate removes the plain presses they look
    // for.
    const bool activate = navigate(ctx, std::span<const bool>(flags.get(), deepest.size()), st.highlight[d]);
    if (activate || nav_key || right) st.keyboard = true;
    // Right with nothing highlighted picks the first choosable row, and the code below opens it in
    // the same frame if it has children.
    if (!st.highlight[d] && right) st.highlight[d] = first_choosable(deepest);
    if (auto r = st.highlight[d]; r && *r < deepest.size() && deepest[*r].choosable()) {
      const Item& row = deepest[*r];
      if (row.children.empty()) {
        // Right does nothing on a row without children; choosing one by key takes Enter.
        if (activate) out.chosen = row;
      } else if ((right || activate) && st.path.size() < kMaxSubmenus) {
        st.path.push_back(*r);
        st.highlight.push_back(first_choosable(row.children));
      }
    }
  }

  // Draw the levels, root first; each submenu is placed beside its parent row.
  lv = levels(items, st.path);
  // The keys may have changed the path, so the highlights are fitted to the levels again before
  // drawing indexes them.
  st.highlight.resize(lv.size());
  const Rect screen = ctx.screen_rect();
  std::vector<Rect> rects;
  std::optional<std::pair<size_t, size_t>> to_open;  // (row, level)
  std::optional<size_t> rest_level;
  Rect parent_row;
  bool flipped = false;
  for (size_t i = 0; i < lv.size(); ++i) {
    const Vec2 size = level_size(ctx, lv[i], screen);
    Vec2 pos;
    if (i == 0) {
      pos = place_root(st.anchor, size, screen);
    } else {
      // flipped is carried from level to level, so each submenu is placed knowing which way its
      // parent went.
      SubmenuPlace sp = place_submenu(parent_row, size, screen, flipped);
      pos = sp.pos;
      flipped = sp.flipped;
    }
    const Id lid = level_id(menu, i);
    const bool last_level = i + 1 == lv.size();
    const std::optional<size_t> open_child = i < st.path.size() ? std::optional<size_t>(st.path[i]) : std::nullopt;
    Seen seen;
    vask_toolkit::Frame frame = container::Container::menu_frame();
    // The stroke lies inside the level's rectangle, so the rows start inside it.
    frame.inner_margin.left += frame.stroke.width;
    frame.inner_margin.right += frame.stroke.width;
    frame.inner_margin.top += frame.stroke.width;
    frame.inner_margin.bottom += frame.stroke.width;
    Rect area = vask_toolkit::Area(lid)
                    .order(vask_toolkit::Order::Foreground)
                    .fixed_pos(pos)
                    .default_size(size)
                    .frame_shadow(frame.shadow)
                    .show(ctx, [&](vask_toolkit::Ui& ui) {
                      frame.show(ui, [&](vask_toolkit::Ui& inner) {
                        surface::surface_scope(inner, lid, [&](vask_toolkit::Ui& rows) {
                          rows.spacing_mut().item_spacing.y = 0;
                          seen = draw_level(rows, lv[i], st.highlight[i], open_child, st.keyboard, last_level);
                        });
                      });
                    });
    registry::publish_rect("menu:level:" + std::to_string(i), area);
    rects.push_back(area);
    if (seen.hovered) out.hovered = seen.hovered;
    // A click replaces an entry chosen by Enter in the same frame, and with several levels
    // reporting, the deepest wins.
    if (seen.clicked) out.chosen = seen.clicked;
    if (!seen.open_now && seen.hovered_row) st.highlight[i] = seen.hovered_row;
    if (seen.open_now) to_open = {seen.open_now->row, i};
    if (seen.off_open_row && !last_level) rest_level = i;
    // Remembers where the next level attaches. If the open row has no rectangle, an empty one at
    // the screen's centre is used instead.
    if (open_child && *open_child < seen.row_rects.size()) {
      parent_row = seen.row_rects[*open_child];
    } else {
      parent_row = Rect::from_center_size(screen.center(), {0, 0});
    }
  }

  const double now = ctx.input().time();
  if (to_open) {
    auto [row, k] = *to_open;
    // Opening row 3 at level 0 while the path is {1, 4} cuts the path to nothing and leaves {3}.
    // The min keeps resize from lengthening the path. The levels are already drawn, so the new
    // submenu needs the repaint to appear.
    st.path.resize(std::min(st.path.size(), k));
    st.path.push_back(row);
    st.highlight.resize(k + 1);
    st.hover_since.reset();
    ctx.request_repaint();
  } else if (rest_level) {
    // The pointer is off the open row of level k. Its submenu stays until kCloseDelay has passed,
    // which leaves time to cross other rows on the way to it.
    const size_t k = *rest_level;
    if (!st.hover_since) st.hover_since = now;
    const double remaining = *st.hover_since + kCloseDelay - now;
    if (remaining > 0) {
      // A resting pointer may cause no further frame, so one is requested for when the delay runs
      // out.
      ctx.request_repaint_after(remaining);
    } else {
      st.path.resize(std::min(st.path.size(), k));
      st.highlight.resize(k + 1);
      st.hover_since.reset();
    }
  } else {
    // Once the pointer no longer rests off the open row the wait is forgotten, and the next one
    // starts from zero.
    st.hover_since.reset();
  }

  // The press that opened the menu lies outside its levels and would otherwise close it at once.
  if (!just_opened) {
    if (auto p = press_position(ctx)) {
      bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return inside_closed(r, *p); });
      // A press on the button counts as inside and is left to button_items_output. If it closed
      // the menu here, the click that follows would find it closed and open it again.
      if (anchor_now.kind == MenuAnchor::Kind::Below && inside_closed(anchor_now.rect, *p)) inside = true;
      if (!inside) close = true;
    }
  }
  if (out.chosen && !out.chosen->keep_open) close = true;

  if (!rects.empty()) out.rect = rects.front();
  st.level_rects = rects;
  // Closing removes the state instead of storing it, so the changes made to st in this frame are
  // dropped with it.
  if (close) {
    out.open = false;
    out.closed = true;
    dismiss(ctx, menu);
    ctx.request_repaint();
  } else {
    out.open = true;
    st.open = true;
    store(ctx, menu, std::move(st));
    ctx.insert_temp(open_frame_key(), ctx.frame_nr());
  }
  return out;
}

}  // namespace vask_ui::menu
