// vask/toolkit/a11y.hpp: the accessibility tree.
//
//   Role        what a node is (role_name gives the UpperCamel text: "Button", "CheckBox")
//   WidgetInfo  what a widget says about itself; Response::widget_info hands it over
//   Node        one node: role, label, value, number, toggled, flags, actions, bounds, children
//   TreeUpdate  the whole tree of one pass: nodes by id, the roots (the window first; the
//               native menu bar's stand-in adds its own), the focused node
//   to_json     the dump scripts and tests read
//
// Node ids are widget ids. Children are in draw order. A protected input never shows its value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vask/toolkit/id.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_toolkit {

#define VASK_TOOLKIT_ROLES(VASK_R)                                                                \
  VASK_R(Unknown) VASK_R(Window) VASK_R(Dialog) VASK_R(Menu) VASK_R(MenuBar) VASK_R(MenuItem) VASK_R(MenuItemCheckBox)          \
  VASK_R(MenuItemRadio) VASK_R(Button) VASK_R(Link) VASK_R(Label) VASK_R(Heading) VASK_R(TextRun) VASK_R(Paragraph)             \
  VASK_R(TextInput) VASK_R(MultilineTextInput) VASK_R(SearchInput) VASK_R(PasswordInput) VASK_R(ComboBox)             \
  VASK_R(CheckBox) VASK_R(RadioButton) VASK_R(Slider) VASK_R(SpinButton) VASK_R(TabList) VASK_R(Tab) VASK_R(DisclosureTriangle) \
  VASK_R(Canvas) VASK_R(Image) VASK_R(Group) VASK_R(ScrollView) VASK_R(Tooltip) VASK_R(ListBox) VASK_R(ListBoxOption)           \
  VASK_R(ProgressIndicator) VASK_R(Toolbar) VASK_R(GenericContainer) VASK_R(ColorWell)

enum class Role : uint8_t {
#define VASK_TOOLKIT_ROLE_ENUM(r) r,
  VASK_TOOLKIT_ROLES(VASK_TOOLKIT_ROLE_ENUM)
#undef VASK_TOOLKIT_ROLE_ENUM
};
std::string_view role_name(Role r);

enum class Toggled : uint8_t { False, True, Mixed };

enum A11yActions : uint32_t {
  kActionClick = 1,
  kActionFocus = 2,
  kActionSetValue = 4,
  kActionScrollIntoView = 8,
  kActionExpand = 16,
  kActionCollapse = 32,
};

struct WidgetInfo {
  Role role = Role::Unknown;
  std::string label;
  std::string description;
  bool enabled = true;
  std::optional<bool> selected;
  std::optional<std::string> value;  // text value: a text input's text, a combo's choice
  std::optional<double> number;      // sliders, number fields
  std::optional<Toggled> toggled;    // check boxes, menu check items
  std::optional<bool> expanded;      // combos, disclosure triangles, menus
  std::optional<Id> labelled_by;
  bool is_protected = false;         // passwords: the value is never published

  static WidgetInfo labeled(Role role, bool enabled, std::string label) {
    WidgetInfo w;
    w.role = role;
    w.enabled = enabled;
    w.label = std::move(label);
    return w;
  }
};

struct Node {
  Role role = Role::Unknown;
  std::string label, description;
  std::optional<std::string> value;
  std::optional<double> number;
  std::optional<Toggled> toggled;
  std::optional<bool> selected, expanded;
  std::optional<Id> labelled_by;
  bool disabled = false;
  uint32_t actions = 0;
  std::optional<Rect> bounds;
  std::vector<Id> children;
};

struct TreeUpdate {
  std::vector<std::pair<Id, Node>> nodes;
  std::vector<Id> roots;  // tree information: the window's root first
  Id focus;               // the focused node, the root when nothing has the keyboard

  const Node* find(Id id) const;
};

// {"roots": [...], "focus": id, "nodes": [{"id", "role", "label", ...}]}; ids as numbers,
// bounds as [left, top, right, bottom] in points; absent properties are left out.
std::string to_json(const TreeUpdate& tree);

}  // namespace vask_toolkit
