// vask/mac/menu_bar.hpp: the native menu bar, mirrored from the frame's MenuBar.
//
//   set_product, product    the once-set product record: the menu-target class prefix and
//                           the title of the menu merged into the application menu
//   class_prefix            the product name's ASCII letters and digits ("Vask" in front of
//                           an empty or digit-first name)
//   text_field_events       an edit pick turned into the text field's own events
//   mac::sync_menu_bar      mirrors the bar into the main menu, rebuilding only when its
//                           structure (titles, labels, key equivalents, kinds) changed
//   mac::picked             the queue of native picks the application drains each frame
//   mac::pick_menu_item …   automation by item title: choose, enabled, checked, find
//   mac::dump               the main menu as JSON: every item's fields and menu path, the
//                           help and windows marks, the rebuild count
//   mac::publish_a11y       the main menu as a second accessibility root
//
// Main thread only: off it the operations do nothing, or say "not on the main thread".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/commands/menu.hpp"
#include "vask/mac/native.hpp"
#include "vask/product/product.hpp"
#include "vask/toolkit/input.hpp"

namespace vask_toolkit {
class Context;
}

namespace vask_mac {

using vask_commands::menu::MenuBar;
using vask_commands::menu::Pick;

// Stores the product once; later calls change nothing and give false. Any thread.
bool set_product(vask_product::Product product);
// The stored product, or none while it is empty.
const vask_product::Product* product();

std::string class_prefix(const vask_product::Product& product);
// The prefix of the stored product; "Vask" while there is none.
std::string class_prefix();

// The events an edit pick gives a focused text field instead of running: cut, copy, a paste
// of the pasteboard's text (none when it holds no text), or the chord's key pressed and
// released. Nothing when the pick is no text edit.
std::optional<std::vector<vask_toolkit::Event>> text_field_events(const MenuBar& bar, const Pick& pick);

namespace mac {

// What the native side keeps of one command item.
struct ItemState {
  std::optional<std::string> reason;
  vask_base::Node params;
  std::string_view command;
  uint8_t check = 0;
  bool checked = false;
};

inline constexpr long kMovedTag = -5652819;

// False off the main thread or without a main menu; true otherwise.
bool sync_menu_bar(const MenuBar& bar, vask_toolkit::Context& ctx);
// The native picks not yet taken.
std::vector<Pick>& picked();
std::vector<Pick> take_picked();
// How often the native menus were rebuilt.
uint64_t rebuilds();
// The item states of the last sync, in tag order.
const std::vector<ItemState>& item_states();

// The menu target's methods.
void menu_picked(native::Object* sender);
bool validate_menu_item(native::Object* item);
// The one menu-target object, made on the first sync.
std::shared_ptr<native::Object> menu_target();

using ItemPair = std::pair<native::Menu*, native::MenuItem*>;
std::vector<ItemPair> menu_items(native::Menu& menu);
std::vector<ItemPair> all_items();
std::variant<ItemPair, std::string> find_item(std::string_view title);
// Nothing on success, else why.
std::optional<std::string> pick_menu_item(std::string_view title);
std::optional<bool> menu_item_enabled(std::string_view title);
std::optional<bool> menu_item(std::string_view title);

// The main menu after validation, as JSON.
std::string dump();
// Adds the main menu to this pass's accessibility tree as its own root (Role MenuBar).
void publish_a11y(vask_toolkit::Context& ctx);

// The main menu a windowing layer starts with: the product-named application menu with
// "About {name}", a separator and "Quit {name}" (Command+Q).
void install_app_menu(std::string_view name);
// Forgets the bar state and the picks (a fresh start, for tests).
void forget_bar();
// The bar stops asking `ctx` for repaints after a pick: its window is going away.
void forget_context(const vask_toolkit::Context& ctx);

}  // namespace mac
}  // namespace vask_mac
