// vask/toolkit/a11y.hpp: the accessibility tree.
//
//   Role        what a node is (role_name gives the UpperCamel text: "Button", "CheckBox")
//   InfoText    a text of a WidgetInfo: borrowed from the caller, or owned when handed over
//   WidgetInfo  what a widget says about itself; Response::widget_info hands it over
//   Node        one node: role, label, value, number, toggled, flags, actions, bounds, children
//   TreeUpdate  the whole tree of one pass: nodes by id, the roots (the window first; the
//               native menu bar's stand-in adds its own), the focused node
//   to_json     the dump scripts and tests read
//
// Node ids are widget ids. Children are in draw order. A protected input never shows its value.
// The context keeps the trees of past passes and builds the next one in one nobody holds any
// more, so a steady frame's nodes reuse the room their texts had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  VASK_R(ProgressIndicator) VASK_R(Toolbar) VASK_R(GenericContainer) VASK_R(ColorWell) VASK_R(RadioGroup)

enum class Role : uint8_t {
#define VASK_TOOLKIT_ROLE_ENUM(r) r,
  VASK_TOOLKIT_ROLES(VASK_TOOLKIT_ROLE_ENUM)
#undef VASK_TOOLKIT_ROLE_ENUM
};
std::string_view role_name(Role r);

enum class Toggled : uint8_t { False, True, Mixed };
enum class Orientation : uint8_t { Horizontal, Vertical };

enum A11yActions : uint32_t {
  kActionClick = 1,
  kActionFocus = 2,
  kActionSetValue = 4,
  kActionScrollIntoView = 8,
  kActionExpand = 16,
  kActionCollapse = 32,
};

// A widget's text on its way into the tree, copied there once. Made from a view, a literal or
// a string lvalue it borrows (what it views must outlive the widget_info call, as a label
// shown in the same statement does); made from a string rvalue it keeps the string.
class InfoText {
 public:
  InfoText() = default;
  InfoText(const char* text) : view_(text) {}
  InfoText(std::string_view text) : view_(text) {}
  InfoText(const std::string& text) : view_(text) {}
  InfoText(std::string&& text) : owned_(std::move(text)), owns_(true) {}

  std::string_view view() const { return owns_ ? std::string_view(owned_) : view_; }
  operator std::string_view() const { return view(); }
  bool empty() const { return view().empty(); }
  std::string str() const { return std::string(view()); }
  friend bool operator==(const InfoText& a, std::string_view b) { return a.view() == b; }

 private:
  std::string_view view_;
  std::string owned_;
  bool owns_ = false;
};

struct WidgetInfo {
  Role role = Role::Unknown;
  InfoText label;
  InfoText description;
  bool enabled = true;
  std::optional<bool> selected;
  std::optional<InfoText> value;  // text value: a text input's text, a combo's choice
  std::optional<double> number;      // sliders, number fields
  std::optional<Toggled> toggled;    // check boxes, menu check items
  std::optional<bool> expanded;      // combos, disclosure triangles, menus
  std::optional<Id> labelled_by;
  bool is_protected = false;         // passwords: the value is never published

  static WidgetInfo labeled(Role role, bool enabled, InfoText label) {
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
  std::optional<Orientation> orientation;  // sliders
  std::optional<Id> labelled_by;
  bool disabled = false;
  uint32_t actions = 0;
  std::optional<Rect> bounds;
  std::vector<Id> children;
};

// Empties a node for another widget; its texts and children keep their room.
void clear_keeping_room(Node& node);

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
