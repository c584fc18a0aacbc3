// The levels of a menu: their size, where they go, and the painting of their rows.
#include <algorithm>

#include "vask/look/icons.hpp"
#include "vask/look/text.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/checks.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::menu {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Color;
using vask_toolkit::FontId;
using vask_toolkit::Id;
using vask_toolkit::Painter;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Sense;
using vask_toolkit::Stroke;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

namespace {

// Both widths are in points but measure different things: kMinContent is a level's content without
// its frame, kMaxOuter the whole level with it. An ordinary short menu is therefore 190 plus the
// frame's two sides.
constexpr float kMinContent = 190;
constexpr float kMaxOuter = 375;

FontId proportional(float size) { return {size, "Proportional"}; }
FontId monospace(float size) { return {size, "Monospace"}; }

// Lays text out as a single row no wider than `width`; text that doesn't fit is cut with "…"
// instead of wrapping into the row below. A negative width, which a crowded row can produce, is
// raised to 0 before layout.
std::shared_ptr<const vask_toolkit::Galley> one_line(vask_toolkit::Context& ctx, std::string text, const FontId& font,
                                                     Color color, float width) {
  vask_toolkit::TextFormat format;
  format.font = font;
  format.color = color;
  vask_toolkit::LayoutJob job = vask_toolkit::LayoutJob::single(std::move(text), format);
  job.wrap_width = std::max(width, 0.0f);
  job.max_rows = 1;
  job.break_anywhere = true;
  return ctx.layout(std::move(job));
}

float entry_height(const Tokens& t) { return t.size[15] + t.space[0]; }

// Must agree with what separator_row, heading_row, note_row_at and entry_row allocate. level_size
// adds these heights up before anything is painted, so a change on one side alone leaves the level
// too tall or too short for its rows.
float height_of(const Item& item, const Tokens& t) {
  if (item.is_separator()) return t.space[5] + 1;
  if (item.is_heading()) return t.space[9];
  return entry_height(t);
}

// One point more than the spacing step leaves room for the line itself, drawn through the middle
// of the row. No interaction is registered, so a pointer resting here reports no hovered item and
// doesn't count as leaving an open submenu.
void separator_row(Ui& ui, const Tokens& t) {
  Rect row = ui.allocate_space({ui.available_width(), t.space[5] + 1});
  const float y = row.center().y;
  ui.painter().line_segment({row.min.x, y}, {row.max.x, y}, container::separator_stroke(t));
}

void heading_row(Ui& ui, const Tokens& t, std::string_view text) {
  Rect row = ui.allocate_space({ui.available_width(), t.space[9]});
  Rect inset({row.min.x + t.space[4], row.min.y}, {row.max.x - t.space[4], row.max.y});
  // One row at most: a longer heading is cut at its end with "…".
  text::paint_text_aligned_elided(ui, inset, text::upper(text), FontId{t.size[3], "ui-semibold"}, to_toolkit(t.form_dim),
                                  true, false);
}

// What the rows of one level share while it is drawn. It holds a reference to the tokens, which
// belong to draw_level, so it must not outlive that call.
struct RowContext {
  const Tokens& t;
  std::optional<size_t> highlight, open_child;
  bool keyboard = false, deepest = false;
  bool pointer_moved = false;
};

// A note can be hovered and is reported as such, but it never sets hovered_row or a row rectangle,
// so it gets no highlight and opens nothing. Resting on it while a submenu is open counts as being
// off the open row.
void note_row_at(Ui& ui, const RowContext& rc, const Item& item, size_t index, Seen& seen) {
  const Tokens& t = rc.t;
  Rect row = ui.allocate_space({ui.available_width(), entry_height(t)});
  // The index is part of the id because commands may repeat within a level; without it two rows
  // with the same command would share one interaction.
  Response r = ui.interact(row, ui.id().with("vask_menu_row", item.command, static_cast<uint64_t>(index)),
                           Sense::hover());
  // The same offset as an entry's label, past the mark box, so that notes and labels line up.
  const float x = row.min.x + t.size[15] + t.space[0];
  text::paint_text_aligned_elided(ui, Rect({x, row.min.y}, row.max), item.label, proportional(t.size[3]),
                                  to_toolkit(t.form_dim), false, false);
  r.widget_info(note_row(item));
  if (r.hovered) {
    seen.hovered = item;
    if (rc.open_child) seen.off_open_row = true;
  }
}

// Draws one choosable or disabled entry and records the pointer in `seen`. The steps run from the
// outside in: fill, mark at the left, then check, arrow and shortcut from the right, and last the
// label in the width that remains.
void entry_row(Ui& ui, const RowContext& rc, const Item& item, size_t index, Seen& seen) {
  const Tokens& t = rc.t;
  Rect row = ui.allocate_space({ui.available_width(), entry_height(t)});
  // draw_level has just appended an empty rectangle for this item; filling the last one keeps
  // row_rects indexed like the items.
  seen.row_rects.back() = row;
  Response r = ui.interact(row, ui.id().with("vask_menu_row", item.command, static_cast<uint64_t>(index)),
                           item.enabled ? Sense::click_only() : Sense::hover());
  // In keyboard mode the pointer is ignored and just the deepest level shows its highlight;
  // otherwise the hovered row is lit. The row whose submenu is open stays lit in both modes, which
  // keeps the path to the submenu visible.
  const bool highlighted = (rc.keyboard ? (rc.deepest && rc.highlight == index) : r.hovered) || rc.open_child == index;
  const bool live = item.enabled && ui.is_enabled();
  Painter p = ui.painter();
  if (!live) p.set_opacity(0.4f);
  const vask_theme::RowInks lit = vask_theme::highlighted_row(t, t.dialog_bg, t.form_ink);
  if (highlighted && live) p.rect_filled(row, vask_toolkit::CornerRadius::same(t.control_radius), to_toolkit(lit.fill));
  Color text_ink, mark_ink;
  // Inverted (a two-colour theme), every ink of the row takes the inverted ink.
  const bool inverted = highlighted && live && !(lit.fill == t.accent_soft);
  const Color primary_ink = inverted ? to_toolkit(lit.ink) : to_toolkit(t.form_primary);
  // A danger entry keeps the error ink on a soft highlight but gives it up on an inverted one,
  // where the row's fill calls for the inverted ink.
  if (item.danger && !inverted) {
    text_ink = mark_ink = to_toolkit(t.form_error);
  } else if (highlighted && live) {
    text_ink = mark_ink = to_toolkit(lit.ink);
  } else {
    text_ink = to_toolkit(t.form_ink);
    mark_ink = to_toolkit(t.form_dim);
  }
  const float cy = row.center().y;
  const Rect box = Rect::from_center_size({row.min.x + t.size[15] / 2, cy}, Vec2::splat(t.space[8]));
  const bool checked = item.check == Check::Checked;
  // A check entry with an icon keeps its icon in the mark box; its check goes to the row's end.
  const bool check_at_end = item.check != Check::None && !item.radio && !item.icon.empty();
  // The mark box holds one thing at a time: an icon, a radio ring with its dot when checked, or a
  // tick. An unchecked entry that is neither radio nor has an icon leaves it empty.
  if (item.check == Check::None || check_at_end) {
    if (!item.icon.empty()) vask_look::icons::paint_ink(p, box, item.icon, mark_ink);
  } else if (item.radio) {
    p.circle_stroke(box.center(), t.space[2], Stroke{1, mark_ink});
    if (checked) p.circle_filled(box.center(), t.space[0], primary_ink);
  } else if (checked) {
    checks::paint_check_glyph(p, box, false, primary_ink);
  }

  // `e` is the right edge still free. Each part drawn from here on moves it left, so their order
  // decides where they stand. The check's room is taken even when unchecked, so toggling it
  // doesn't shift the shortcut or the label.
  float e = row.max.x - t.space[4];
  if (check_at_end) {
    const Rect end_box = Rect::from_center_size({e - t.space[8] / 2, cy}, Vec2::splat(t.space[8]));
    if (checked) checks::paint_check_glyph(p, end_box, false, primary_ink);
    e -= t.space[8] + t.space[4];
  }
  if (!item.children.empty()) {
    // The arrow's three points, open to the left. With spacings of 2 and 4 and e at 182, its arms
    // start at x 176 and its tip is at 180, reaching 4 above and below the row's middle.
    const float a = e - t.space[2] - t.space[0], b = e - t.space[2] + t.space[0], half = t.space[2];
    p.line({Vec2{a, cy - half}, Vec2{b, cy}, Vec2{a, cy + half}}, Stroke{mark_ink.a == 0 ? 0.0f : 1.0f, mark_ink});
    e -= t.space[8];
  }
  if (!item.shortcut.empty()) {
    auto keys = vask_look::icons::key_glyphs(item.shortcut);
    // Half the row is the most a shortcut may take, so a long one is cut instead of pushing the
    // label out. On a 190-point row that is 95 points.
    auto g = one_line(ui.ctx(), std::string(keys.text()), monospace(t.size[3]), mark_ink, row.width() / 2);
    p.galley({e - g->size().x, cy - g->size().y / 2}, g);
    e -= t.space[4] + g->size().x;
  }
  const float x = row.min.x + t.size[15] + t.space[0];
  // The label gets what is left between the mark box and `e`, and is cut there. When nothing is
  // left the width is 0, not negative.
  auto label = one_line(ui.ctx(), item.label, proportional(t.size[6]), text_ink, std::max(e - x, 0.0f));
  const float rise = vask_look::text::galley_cap_ink_rise(p, *label);
  p.galley({x, cy - label->size().y / 2 - rise}, label);

  r.widget_info(paint_row(item, live));
  if (live && r.hovered) ui.ctx().set_cursor(vask_toolkit::CursorIcon::PointingHand);
  const std::string name = "menu:" + item.command;
  registry::publish_both(name, row);
  if (item.help) container::backing_on_hover_text(r, *item.help);

  // A disabled entry is still reported as hovered, but not as hovered_row, so it can't become the
  // highlight. Hovering a row other than the open one sets off_open_row.
  if (r.hovered) {
    seen.hovered = item;
    if (item.enabled) seen.hovered_row = index;
    if (rc.open_child && *rc.open_child != index) seen.off_open_row = true;
  }
  // An entry with children never counts as clicked: its click asks for the submenu below instead.
  if (item.enabled && item.children.empty() && r.clicked()) seen.clicked = item;
  // Hover opens a submenu only while the pointer moves. A pointer lying still on the row would
  // otherwise ask for it again each frame, even after a key had closed it.
  if (item.enabled && !item.children.empty() && (r.clicked() || (r.hovered && rc.pointer_moved)))
    seen.open_now = Seen::OpenNow{index, row};
}

}  // namespace

// Paints nothing; it builds the row's accessibility entry. The check state decides first: with
// Check::None the item is a plain menu item even if `radio` is set, and its selected and toggled
// fields are left alone.
vask_toolkit::WidgetInfo paint_row(const Item& item, bool enabled) {
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(Role::MenuItem, enabled, item.label);
  if (item.check != Check::None) {
    const bool checked = item.check == Check::Checked;
    info.role = item.radio ? Role::MenuItemRadio : Role::MenuItemCheckBox;
    info.selected = checked;
    info.toggled = checked ? vask_toolkit::Toggled::True : vask_toolkit::Toggled::False;
  }
  return info;
}

// A note is always announced as an enabled label, whatever the item's own flag says.
vask_toolkit::WidgetInfo note_row(const Item& item) {
  return vask_toolkit::WidgetInfo::labeled(Role::Label, true, item.label);
}

// Adds up stroke, inner and outer margin on both sides, since level sizes include the frame while
// rows do not. The top and right parts are also kept singly, for place_submenu to line a child up
// with its parent row.
FrameExtras frame_extras() {
  const vask_toolkit::Frame f = container::Container::menu_frame();
  const float s = f.stroke.width;
  FrameExtras x;
  x.stroke = s;
  x.horizontal = s + f.inner_margin.left + f.outer_margin.left + s + f.inner_margin.right + f.outer_margin.right;
  x.vertical = s + f.inner_margin.top + f.outer_margin.top + s + f.inner_margin.bottom + f.outer_margin.bottom;
  x.inner_top = f.inner_margin.top;
  x.outer_top = f.outer_margin.top;
  x.inner_right = f.inner_margin.right;
  x.outer_right = f.outer_margin.right;
  return x;
}

float row_height(const Item& item) { return height_of(item, Tokens::current()); }

// Measures whole, uncut texts, so the result may exceed what level_size allows. The fixed part
// mirrors entry_row's layout: with spacings of 24, 28 and 2, a 60-point label and a 20-point
// shortcut need 134, which the minimum raises to 190. Room for an arrow or an end check is added
// under the same conditions as entry_row takes it.
float level_width(vask_toolkit::Context& ctx, std::span<const Item> items) {
  const Tokens t = Tokens::current();
  float width = kMinContent;
  for (const Item& item : items) {
    if (item.is_separator()) continue;
    const float label_size = item.is_note() ? t.size[3] : t.size[6];
    float w = ctx.layout_no_wrap(item.label, proportional(label_size), Color::white())->size().x;
    if (!item.shortcut.empty()) {
      auto keys = vask_look::icons::key_glyphs(item.shortcut);
      w += ctx.layout_no_wrap(keys.text(), monospace(t.size[3]), Color::white())->size().x;
    }
    float candidate = t.space[9] + t.size[15] + t.space[0] + w;
    if (!item.children.empty()) candidate += t.space[8];
    if (item.check != Check::None && !item.radio && !item.icon.empty()) candidate += t.space[8] + t.space[4];
    width = std::max(width, candidate);
  }
  return width;
}

Vec2 level_size(vask_toolkit::Context& ctx, std::span<const Item> items, const Rect& screen) {
  const Tokens t = Tokens::current();
  const FrameExtras ex = frame_extras();
  // The smallest of the wanted width, the cap and the screen less one frame. The inner floor of 1
  // keeps the width positive on a screen narrower than the frame.
  const float w = std::min({level_width(ctx, items) + ex.horizontal, kMaxOuter,
                            std::max(screen.width() - ex.horizontal, 1.0f)});
  float h = ex.vertical;
  for (const Item& item : items) h += height_of(item, t);
  return {w, h};
}

Vec2 place_root(const MenuAnchor& anchor, Vec2 size, const Rect& screen) {
  if (anchor.kind == MenuAnchor::Kind::Below) {
    const Rect& r = anchor.rect;
    const float gap = Tokens::current().space[2];
    const float below = r.max.y + gap, above = r.min.y - gap - size.y;
    // Below the button if it fits, else above if that fits, else below again for the next line to
    // push up. A 400-tall menu under a button spanning 300 to 324 on a 600-tall screen fits
    // neither way: 328 becomes 200.
    float y = below + size.y <= screen.max.y ? below : (above >= screen.min.y ? above : below);
    // The top edge is applied last, so a level taller than the screen starts at its top and
    // overflows at the bottom.
    y = std::max(std::min(y, screen.max.y - size.y), screen.min.y);
    const float x = std::max(std::min(r.min.x, screen.max.x - size.x), screen.min.x);
    return {x, y};
  }
  // Works on one axis: start at the point if the level fits, else end at the point, else press
  // against the far edge without passing the near one. For p 700, extent 204 and a limit of 800,
  // the start is 496.
  auto along = [](float p, float extent, float lo, float hi) {
    if (p + extent <= hi) return p;
    if (p - extent >= lo) return p - extent;
    return std::max(hi - extent, lo);
  };
  return {along(anchor.point.x, size.x, screen.min.x, screen.max.x),
          along(anchor.point.y, size.y, screen.min.y, screen.max.y)};
}

// Goes right of the parent row unless that would cross the screen's edge, or the parent already
// went left and there is room to continue. This keeps a chain of submenus from swinging back over
// its own ancestors.
SubmenuPlace place_submenu(const Rect& parent_row, Vec2 size, const Rect& screen, bool parent_flipped) {
  const FrameExtras ex = frame_extras();
  const float side_gap = ex.stroke + ex.inner_right + ex.outer_right + 2;
  const float right = parent_row.max.x + side_gap;
  const float left = parent_row.min.x - side_gap - size.x;
  SubmenuPlace out;
  out.flipped = right + size.x > screen.max.x || (parent_flipped && left >= screen.min.x);
  // When neither side has room the level is pinned to the screen's left edge, and may then cover
  // its parent.
  out.pos.x = out.flipped ? std::max(left, screen.min.x) : right;
  // Raised by the top of the frame, so the child's first row stands level with the parent row.
  out.pos.y = std::max(std::min(parent_row.min.y - (ex.stroke + ex.inner_top + ex.outer_top), screen.max.y - size.y),
                       screen.min.y);
  return out;
}

// Walks the items in order, allocating rows from top to bottom, and returns what the pointer did.
// row_rects gets one rectangle per item, left empty for separators, headings and notes, so an
// item's index can be used on it directly.
Seen draw_level(Ui& ui, std::span<const Item> items, std::optional<size_t> highlight,
                std::optional<size_t> open_child, bool keyboard, bool deepest) {
  const Tokens t = Tokens::current();
  const Vec2 moved = ui.ctx().input().pointer_delta();
  RowContext rc{t, highlight, open_child, keyboard, deepest, moved.x != 0 || moved.y != 0};
  Seen seen;
  seen.row_rects.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    seen.row_rects.emplace_back();
    if (item.is_separator()) {
      separator_row(ui, t);
    } else if (item.is_heading()) {
      heading_row(ui, t, item.label);
    } else if (item.is_note()) {
      note_row_at(ui, rc, item, i, seen);
    } else {
      entry_row(ui, rc, item, i, seen);
    }
  }
  return seen;
}

void Menu::separator(Ui& ui) { separator_row(ui, Tokens::current()); }
void Menu::heading(Ui& ui, std::string_view text) { heading_row(ui, Tokens::current(), text); }

}  // namespace vask_ui::menu
