// vask/ui/menu.hpp: the kit's own pop-up menus, drawn inside the window.
//
//   Item        one entry, rebuilt by the caller every frame: its command (or a marker: "-" a
//               separator, "#…" a heading, "~…" a note), label, shortcut, icon, children (a
//               submenu), help, flags and check state
//   MenuState   what outlives a frame, in the context's temporary data under the menu's id
//               and "vask_menu_state": the open submenu path, each level's highlight, the
//               anchor, the level rectangles, the keyboard flag and the hover delay
//   MenuOutput  what one frame of a menu gives back: the chosen and hovered entries, the root
//               level's rectangle, open and closed
//   Menu        button_items_output (drops from a button), context_items_output (secondary
//               click, long touch, Shift+F10), show (one frame of an open menu), navigate
//               (Up, Down, Home, End, Enter over one level), is_open, any_open, dismiss
//   levels      the item lists of the open levels, root first (16 submenus at most)
//   level_width, draw_level, place_root, place_submenu   measuring, placing and painting
//               one level and its rows (menu_level.cpp)
//
// A menu's id is the opening widget's id with "vask_menu"; level i's is the menu's id with
// ("vask_menu_level", i). Rows publish "menu:" + command; level i publishes "menu:level:" + i.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::menu {

enum class Check : uint8_t { None, Unchecked, Checked };

struct Item {
  std::string command;
  std::string label;
  std::string shortcut;
  std::string icon;
  std::vector<Item> children;
  std::optional<std::string> help;
  bool enabled = true;
  bool radio = false;
  bool danger = false;
  bool keep_open = false;
  Check check = Check::None;

  static Item action(std::string command, std::string label, std::string icon = {});
  static Item note(std::string text);
  // Enabled when at least one child can be chosen.
  static Item submenu(std::string command, std::string label, std::string icon, std::vector<Item> children);

  bool is_separator() const { return command == "-"; }
  bool is_heading() const { return !is_separator() && command.starts_with('#'); }
  bool is_note() const { return !is_separator() && !is_heading() && command.starts_with('~'); }
  bool is_entry() const { return !is_separator() && !is_heading() && !is_note(); }
  bool choosable() const { return enabled && is_entry(); }
};

struct MenuAnchor {
  enum class Kind : uint8_t { Point, Below };
  Kind kind = Kind::Point;
  vask_toolkit::Vec2 point;  // Point: the root level's top-left corner when it fits
  vask_toolkit::Rect rect;   // Below: the button the menu drops from
  static MenuAnchor at(vask_toolkit::Vec2 p) { return {Kind::Point, p, {}}; }
  static MenuAnchor below(const vask_toolkit::Rect& r) { return {Kind::Below, {}, r}; }
};

inline constexpr size_t kMaxSubmenus = 16;
inline constexpr double kCloseDelay = 0.3;  // seconds the pointer rests on a parent row

struct MenuState {
  std::optional<double> hover_since;
  std::vector<size_t> path;
  std::vector<std::optional<size_t>> highlight;
  std::vector<vask_toolkit::Rect> level_rects;
  uint64_t shown_frame = 0;
  MenuAnchor anchor;
  bool open = false;
  bool keyboard = false;
};

struct MenuOutput {
  std::optional<Item> chosen;
  std::optional<Item> hovered;
  std::optional<vask_toolkit::Rect> rect;
  bool open = false;
  bool closed = false;
};

// What drawing one level saw of the pointer.
struct Seen {
  struct OpenNow {
    size_t row = 0;
    vask_toolkit::Rect rect;
  };
  std::optional<OpenNow> open_now;
  std::optional<size_t> hovered_row;
  std::vector<vask_toolkit::Rect> row_rects;
  std::optional<Item> clicked;
  std::optional<Item> hovered;
  bool off_open_row = false;
};

vask_toolkit::Id menu_id(vask_toolkit::Id widget);
vask_toolkit::Id level_id(vask_toolkit::Id menu, size_t level);

std::optional<MenuState> load(const vask_toolkit::Context& ctx, vask_toolkit::Id menu);
void store(vask_toolkit::Context& ctx, vask_toolkit::Id menu, MenuState state);

std::vector<std::span<const Item>> levels(std::span<const Item> items, std::span<const size_t> path);

// "Ctrl+" → "⌘", then "Shift+" → "⇧", then "Alt+" → "⌥".
std::string chord_label(std::string_view text);
// Chords read plainly ("Ctrl+X") on every host but macOS, which writes them with its symbols.
#ifdef __APPLE__
inline constexpr bool kPlainChords = false;
#else
inline constexpr bool kPlainChords = true;
#endif

class Menu {
 public:
  static MenuOutput button_items_output(const vask_toolkit::Response& button, std::span<const Item> items);
  static MenuOutput context_items_output(const vask_toolkit::Response& widget, std::span<const Item> items);
  static MenuOutput show(vask_toolkit::Context& ctx, vask_toolkit::Id menu, std::span<const Item> items,
                         bool just_opened, const MenuAnchor& anchor_now);
  static bool is_open(const vask_toolkit::Context& ctx, vask_toolkit::Id menu);
  // Whether some menu was left open by the previous frame or so far by this one: its Escape
  // is the menu's, even where it is read before the menu is drawn.
  static bool any_open(const vask_toolkit::Context& ctx);
  static void dismiss(vask_toolkit::Context& ctx, vask_toolkit::Id menu);
  // Takes this frame's plain Up, Down, Home, End and Enter presses and moves `highlight`
  // over the rows whose flag is set; true when Enter activates a highlighted row.
  static bool navigate(vask_toolkit::Context& ctx, std::span<const bool> enabled,
                       std::optional<size_t>& highlight);
  static void separator(vask_toolkit::Ui& ui);
  static void heading(vask_toolkit::Ui& ui, std::string_view text);
};

// Measuring, placing and painting levels.
struct FrameExtras {
  float horizontal = 0, vertical = 0;
  float stroke = 0;
  float inner_top = 0, outer_top = 0, inner_right = 0, outer_right = 0;
};
FrameExtras frame_extras();
float row_height(const Item& item);
// The content width of a level: 190 points at least.
float level_width(vask_toolkit::Context& ctx, std::span<const Item> items);
vask_toolkit::Vec2 level_size(vask_toolkit::Context& ctx, std::span<const Item> items,
                              const vask_toolkit::Rect& screen);
vask_toolkit::Vec2 place_root(const MenuAnchor& anchor, vask_toolkit::Vec2 size, const vask_toolkit::Rect& screen);
struct SubmenuPlace {
  vask_toolkit::Vec2 pos;
  bool flipped = false;
};
SubmenuPlace place_submenu(const vask_toolkit::Rect& parent_row, vask_toolkit::Vec2 size,
                           const vask_toolkit::Rect& screen, bool parent_flipped);
// What an entry row (effectively enabled or not) and a note row tell the accessibility tree.
vask_toolkit::WidgetInfo paint_row(const Item& item, bool enabled);
vask_toolkit::WidgetInfo note_row(const Item& item);
Seen draw_level(vask_toolkit::Ui& ui, std::span<const Item> items, std::optional<size_t> highlight,
                std::optional<size_t> open_child, bool keyboard, bool deepest);

}  // namespace vask_ui::menu
