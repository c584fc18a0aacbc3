// vask/commands/menu.hpp: the menu bar model.
//
// The application describes its menus once as a static layout of MenuDefs whose items name
// commands by identifier. Every frame the registry resolves the layout against the commands,
// the keymap and the application's state into a MenuBar of concrete entries (see
// Registry::menus). The bar holds no references into the registry beyond static texts, so it
// can be kept, compared and handed on freely; choosing an entry turns its key back into a
// Pick that runs through the registry like any other call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/commands/keys.hpp"

namespace vask_commands::menu {

struct Def;

struct MenuDef {
  std::string_view title;
  std::vector<Def> items;
};

struct Def {
  struct Command {
    std::string_view id;
    std::optional<std::string_view> label;  // replaces the command's own label
    std::optional<vask_base::Node> arg;     // the call's parameters
  };
  struct Separator {};
  struct Note {
    std::string_view text;
  };
  std::variant<Command, MenuDef, Separator, Note> item;

  static Def command(std::string_view id) { return {Command{id, {}, {}}}; }
  static Def command(std::string_view id, std::string_view label) { return {Command{id, label, {}}}; }
  static Def command_with(std::string_view id, vask_base::Node arg, std::optional<std::string_view> label = {}) {
    return {Command{id, label, std::move(arg)}};
  }
  static Def submenu(MenuDef menu) { return {std::move(menu)}; }
  static Def separator() { return {Separator{}}; }
  static Def note(std::string_view text) { return {Note{text}}; }
};

struct MenuItem {
  std::string key;                    // unique within the bar: the id, or "id#n"
  std::string label;
  std::optional<std::string> reason;  // present when the entry is disabled
  std::optional<keys::Chord> chord;
  std::optional<vask_base::Node> arg;
  std::string_view command;
  std::string_view icon;
  uint8_t check = 0;  // 0: no check item; else 1 plus the command's check style
  bool checked = false;
  bool edits_text = false;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Entry;

struct Menu {
  std::string title;
  std::vector<Entry> entries;
  friend bool operator==(const Menu&, const Menu&);
};

struct Entry {
  struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
  };
  struct Note {
    std::string text;
    friend bool operator==(const Note&, const Note&) = default;
  };
  std::variant<MenuItem, Menu, Separator, Note> item;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Pick {
  std::string_view command;
  vask_base::Node params;
};

struct MenuBar {
  std::vector<Menu> menus;

  // Every item of every menu, depth first in display order.
  std::vector<const MenuItem*> items() const;
  const MenuItem* find(std::string_view key) const;
  // Nothing for an unknown key or a disabled item.
  std::optional<Pick> pick(std::string_view key) const;
  // Disables every item but the allowed commands (and, while typing, those that edit text)
  // with `reason`.
  void block_because(bool typing, const std::vector<std::string_view>& allowed, std::string_view reason);

  friend bool operator==(const MenuBar&, const MenuBar&) = default;
};

inline constexpr std::string_view kFinishTyping = "Finish typing first";
inline constexpr std::string_view kFinishDialog = "Finish the open dialog first";

}  // namespace vask_commands::menu
