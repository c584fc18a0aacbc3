/*
 * Names roles, resets and looks up accessibility nodes, and writes a whole tree as indented JSON.
 * to_json goes through the nodes in stored order and links them by numeric id, so parents and
 * children stay a flat list in the output.
 */
#include "vask/toolkit/a11y.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace vask_toolkit {

// The names come from the same macro list as the enum, so a role's value is its index here:
// Unknown is 0 and Window 1. A value past the end gives "Unknown".
std::string_view role_name(Role r) {
  static constexpr std::array kNames = {
#define VASK_TOOLKIT_ROLE_NAME(r) std::string_view(#r),
      VASK_TOOLKIT_ROLES(VASK_TOOLKIT_ROLE_NAME)
#undef VASK_TOOLKIT_ROLE_NAME
  };
  auto i = static_cast<size_t>(r);
  return i < kNames.size() ? kNames[i] : "Unknown";
}

// Fields are reset one by one because assigning a fresh Node could give up the text buffers. A
// field added to Node must be reset here too, or the next widget would inherit it.
void clear_keeping_room(Node& n) {
  n.role = Role::Unknown;
  n.label.clear();
  n.description.clear();
  n.value.reset();
  n.number.reset();
  n.toggled.reset();
  n.selected.reset();
  n.expanded.reset();
  n.orientation.reset();
  n.labelled_by.reset();
  n.disabled = false;
  n.actions = 0;
  n.bounds.reset();
  n.children.clear();
}

const Node* TreeUpdate::find(Id id) const {
  // A linear search; the pointer returned is into nodes and holds only until that vector changes.
  for (const auto& [nid, node] : nodes)
    if (nid == id) return &node;
  return nullptr;
}

std::string to_json(const TreeUpdate& tree) {
  using nlohmann::ordered_json;
  ordered_json doc;
  ordered_json roots = ordered_json::array();
  for (Id r : tree.roots) roots.push_back(r.value());
  doc["roots"] = roots;
  doc["focus"] = tree.focus.value();
  ordered_json nodes = ordered_json::array();
  for (const auto& [id, n] : tree.nodes) {
    ordered_json j;
    j["id"] = id.value();
    j["role"] = role_name(n.role);
    if (!n.label.empty()) j["label"] = n.label;
    if (!n.description.empty()) j["description"] = n.description;
    if (n.value) j["value"] = *n.value;
    if (n.number) j["number"] = *n.number;
    if (n.toggled) {
      j["toggled"] = *n.toggled == Toggled::True ? "true" : *n.toggled == Toggled::False ? "false"
                                                                                        : "mixed";
    }
    j["enabled"] = !n.disabled;
    if (n.selected) j["selected"] = *n.selected;
    if (n.expanded) j["expanded"] = *n.expanded;
    if (n.orientation) j["orientation"] = *n.orientation == Orientation::Horizontal ? "horizontal" : "vertical";
    if (n.labelled_by) j["labelled_by"] = n.labelled_by->value();
    ordered_json actions = ordered_json::array();
    static constexpr std::pair<uint32_t, const char*> kActions[] = {
        {kActionClick, "Click"},     {kActionFocus, "Focus"},   {kActionSetValue, "SetValue"},
        {kActionScrollIntoView, "ScrollIntoView"}, {kActionExpand, "Expand"},
        {kActionCollapse, "Collapse"}};
    // Names follow the table's order, so actions of 3 gives Click, then Focus; with no bits set
    // the array is written empty.
    for (auto [bit, name] : kActions)
      if (n.actions & bit) actions.push_back(name);
    j["actions"] = actions;
    if (n.bounds) j["bounds"] = {n.bounds->min.x, n.bounds->min.y, n.bounds->max.x, n.bounds->max.y};
    ordered_json children = ordered_json::array();
    for (Id c : n.children) children.push_back(c.value());
    j["children"] = children;
    nodes.push_back(std::move(j));
  }
  doc["nodes"] = nodes;
  return doc.dump(2);
}

}  // namespace vask_toolkit
