/*
 * Lists, finds, picks and blocks the items of a resolved menu bar. Lookups go through one
 * flattened list, so an item in a submenu is found like any other.
 */
#include "vask/commands/menu.hpp"

#include <algorithm>

namespace vask_commands::menu {
namespace {

// The pointers lead into `menu` itself and dangle once its entries are moved or destroyed.
void collect(const Menu& menu, std::vector<const MenuItem*>& out) {
  for (const Entry& e : menu.entries) {
    if (const auto* item = std::get_if<MenuItem>(&e.item)) out.push_back(item);
    else if (const auto* sub = std::get_if<Menu>(&e.item)) collect(*sub, out);
  }
}

void block(Menu& menu, bool typing, const std::vector<std::string_view>& allowed, std::string_view reason) {
  for (Entry& e : menu.entries) {
    if (auto* sub = std::get_if<Menu>(&e.item)) {
      block(*sub, typing, allowed, reason);
      continue;
    }
    auto* item = std::get_if<MenuItem>(&e.item);
    if (!item) continue;
    if (std::find(allowed.begin(), allowed.end(), item->command) != allowed.end()) continue;
    if (typing && item->edits_text) continue;
    // Replaces any earlier reason; the items skipped above keep theirs, disabled or not.
    item->reason = std::string(reason);
  }
}

}  // namespace

// Written out here because Entry is still incomplete where the header declares Menu.
bool operator==(const Menu& a, const Menu& b) { return a.title == b.title && a.entries == b.entries; }

std::vector<const MenuItem*> MenuBar::items() const {
  std::vector<const MenuItem*> out;
  for (const Menu& m : menus) collect(m, out);
  return out;
}

const MenuItem* MenuBar::find(std::string_view key) const {
  // Builds the whole list on each call; the first match wins.
  for (const MenuItem* item : items())
    if (item->key == key) return item;
  return nullptr;
}

std::optional<Pick> MenuBar::pick(std::string_view key) const {
  const MenuItem* item = find(key);
  if (!item || item->reason) return std::nullopt;
  // An item without an argument yields an empty table, not a null node.
  return Pick{item->command, item->arg ? *item->arg : vask_base::Node::table()};
}

void MenuBar::block_because(bool typing, const std::vector<std::string_view>& allowed, std::string_view reason) {
  for (Menu& m : menus) block(m, typing, allowed, reason);
}

}  // namespace vask_commands::menu
