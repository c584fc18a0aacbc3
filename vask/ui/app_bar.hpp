// vask/ui/app_bar.hpp: the band across the top of the window.
//
//   BarItem        one item, borrowed texts: icon button, pill, separator, text, action, search
//   AppBarSpec     brand, mark, application menu, leading and end items, tabs, chrome mode
//   BarAction      what the user did in the bar, in the order it was drawn
//   show_in        paints the band ("app_bar"), the drag area, caption buttons, brand, menu,
//                  leading items, end items (fitted, the rest behind "More"), the tab strip
//                  and the resize edges; stores the bar rectangle and the brand slot
//   brand_button   makes this pass's brand clickable (nothing when no brand was drawn)
//   last_bar_rect  the rectangle of the latest show_in, also in later frames
//   fit_end        which end items fit the room, which move into More, which hide
//   more_items, more_action   the More menu of moved items and what a pick means
//   show_item, icon_item, pill, action, with_key   the items themselves
//
// Item widgets are identified by ("vask_app_bar", id) and publish "app_bar:" + id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/toolkit/ui.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/tabs.hpp"
#include "vask/ui/window_chrome.hpp"

namespace vask_ui::app_bar {

using window_chrome::ChromeMode;
using window_chrome::WindowAction;

enum class ItemKind : uint8_t { Icon = 0, Pill = 1, Separator = 2, Text = 3, Action = 4, Search = 5 };

enum class PillTone : uint8_t { Neutral = 0, Primary = 1, Warning = 2, Danger = 3, Success = 4 };

struct BarItem {
  ItemKind kind = ItemKind::Separator;
  uint8_t flag1 = 0, flag2 = 0;
  std::array<std::string_view, 5> texts{};

  static BarItem icon(std::string_view id, std::string_view icon, std::string_view label, bool enabled = true,
                      bool badge = false, std::string_view shortcut = {});
  static BarItem pill(std::string_view id, std::string_view icon, std::string_view label, PillTone tone,
                      bool hideable = false, std::string_view tooltip = {});
  static BarItem separator();
  static BarItem text(std::string_view id, std::string_view text, bool clickable = false,
                      std::string_view tooltip = {});
  static BarItem action(std::string_view id, std::string_view icon, std::string_view label, bool primary = false,
                        bool enabled = true, std::string_view tooltip = {}, std::string_view shortcut = {});
  static BarItem search(std::string_view id, std::string_view label, std::string_view shortcut = {});

  std::string_view id() const { return kind == ItemKind::Separator ? std::string_view{} : texts[0]; }
  // Tones 4 and above read as success.
  PillTone tone() const { return flag1 >= 4 ? PillTone::Success : static_cast<PillTone>(flag1); }
  float width(vask_toolkit::Context& ctx) const;
};

struct AppBarSpec {
  std::string_view brand;
  std::span<const BarItem> leading;
  std::span<const BarItem> end;
  std::string_view mark;
  std::span<const menu::Item> menu;
  const tabs::TabStrip* tabs = nullptr;
  ChromeMode chrome = ChromeMode::NoChrome;
};

struct ItemClicked {
  std::string id;
  friend bool operator==(const ItemClicked&, const ItemClicked&) = default;
};
struct HidePill {
  std::string id;
  friend bool operator==(const HidePill&, const HidePill&) = default;
};
struct SearchActivated {
  std::string id;
  friend bool operator==(const SearchActivated&, const SearchActivated&) = default;
};
struct MenuCommand {
  std::string command;
  friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};
struct Chrome {
  WindowAction action;
  friend bool operator==(const Chrome&, const Chrome&) = default;
};
struct Tab {
  tabs::TabAction action;
  friend bool operator==(const Tab&, const Tab&) = default;
};
using BarAction = std::variant<ItemClicked, HidePill, SearchActivated, MenuCommand, Chrome, Tab>;

struct BarOutput {
  std::vector<BarAction> actions;
  vask_toolkit::Rect rect;
  vask_toolkit::Rect tabs_rect = vask_toolkit::Rect::nothing();
};

struct EndFit {
  std::vector<float> widths;
  std::vector<size_t> hidden;
  size_t moved = 0;
  float total = 0;
  bool compact = false;
};

struct BrandSlot {
  vask_toolkit::Rect rect;
  uint64_t pass = 0;
  size_t shape = 0;
  vask_toolkit::LayerId layer;
};

BarOutput show_in(vask_toolkit::Ui& ui, const AppBarSpec& spec, const vask_toolkit::Rect& bar);
std::optional<vask_toolkit::Response> brand_button(vask_toolkit::Ui& ui, std::string_view tooltip);
std::optional<vask_toolkit::Rect> last_bar_rect(const vask_toolkit::Context& ctx);
// The same, only when a bar was shown in the current frame.
std::optional<vask_toolkit::Rect> bar_rect_this_frame(const vask_toolkit::Context& ctx);

// The fit over measured widths (what fit_end does after measuring).
EndFit fit_widths(std::span<const BarItem> items, std::vector<float> widths, float avail);
EndFit fit_end(vask_toolkit::Context& ctx, std::span<const BarItem> items, float avail);
std::vector<menu::Item> more_items(std::span<const BarItem> moved);
BarAction more_action(std::span<const BarItem> end, std::string_view command);

std::string with_key(std::string_view label, std::string_view shortcut);

std::optional<BarAction> show_item(vask_toolkit::Ui& ui, const BarItem& item, const vask_toolkit::Rect& rect);
std::optional<BarAction> pill(vask_toolkit::Ui& ui, const BarItem& item, const vask_toolkit::Rect& rect);
std::optional<BarAction> action(vask_toolkit::Ui& ui, const BarItem& item, const vask_toolkit::Rect& rect);
vask_toolkit::Response icon_item(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, std::string_view id,
                                 std::string_view icon, std::string_view label, bool enabled, bool badge,
                                 std::string_view shortcut);

}  // namespace vask_ui::app_bar
