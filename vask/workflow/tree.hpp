// vask/workflow/tree.hpp: the accessibility tree as scripts see it.
//
//   TreeCapture  a shared slot with the last tree the toolkit produced; `install` adds the
//                plug-in that fills it at the end of every pass and turns the tree on
//   Control      one node, flattened: name, role, value, number, rectangle and state
//   controls     the window's tree in depth-first order, parents first; the other roots
//                (the native menu bar's stand-in) are left out
//   find         a control by name: exact names before prefixes, the top layer (menu over
//                dialog over window), clickable non-text controls first, then the N-th
//   field_after  the input field that belongs to a label
//   plain        a text without icon glyphs (private use), white space runs made one blank
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_workflow::tree {

using vask_toolkit::Rect;
using vask_toolkit::Role;

struct Control {
  std::optional<double> number;
  std::string name;
  std::optional<std::string> value;
  uint64_t id = 0;
  std::optional<Rect> rect;
  bool disabled = false;
  bool clickable = false;
  std::optional<bool> toggled;  // a mixed state counts as on
  Role role = Role::Unknown;
  uint8_t layer = 0;  // 0 the window, 1 inside a dialog, 2 inside a menu
};

std::string plain(std::string_view text);
std::vector<Control> controls(const vask_toolkit::TreeUpdate& tree);
// `index` counts from 1; 0 counts as 1.
std::optional<Control> find(const std::vector<Control>& controls, std::string_view name, size_t index = 1);
std::optional<Control> field_after(const std::vector<Control>& controls, std::string_view label);
// The control a `set` fills: as field_after, but a drop-down counts as a field too.
std::optional<Control> set_target(const std::vector<Control>& controls, std::string_view label);
// The box a slider shows its value in and takes typing into: the next control of its name that
// is a spin button or a text input.
std::optional<Control> value_box(const std::vector<Control>& controls, const Control& slider);
// The control whose value `expect value` reads: a control named `label` that holds a value (a
// field, drop-down, segmented control or check), else the field after the label.
std::optional<Control> value_holder(const std::vector<Control>& controls, std::string_view label);
// A value control's value as scripts compare it: a check's "on" or "off", else its value text.
std::optional<std::string> shown_value(const Control& control);
// Whether the control's area held the pointer in the last interaction snapshot, covered or not.
bool under_pointer(const vask_toolkit::Context& ctx, const Control& control);

bool is_text_role(Role r);
bool is_field_role(Role r);

// "Button \"Save\"", the way reports and messages name a control.
std::string describe(const Control& c);
// "Controls on screen" lines: named controls, at most `max`, with " (on)"/" (off)".
std::vector<std::string> named_on_screen(const std::vector<Control>& controls, size_t max);
// ["a", "b"]: texts as a debug list, the way messages list controls and paths.
std::string debug_list(const std::vector<std::string>& items);
// Whether a control's name equals the plain form of `name` (showing or not).
bool any_named(const std::vector<Control>& controls, std::string_view name);

class TreeCapture {
 public:
  // The capture of `ctx`: made, plugged in and the tree turned on at the first call.
  static TreeCapture install(vask_toolkit::Context& ctx);

  std::vector<Control> controls() const;
  // A copy of the last tree, none before the first.
  std::optional<vask_toolkit::TreeUpdate> tree() const;
  void store(const vask_toolkit::TreeUpdate& tree);

 private:
  struct Slot {
    mutable std::mutex mu;
    std::optional<vask_toolkit::TreeUpdate> tree;
  };
  explicit TreeCapture(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  friend class Capture;
  std::shared_ptr<Slot> slot_;
};

// The toolkit plug-in that fills the slot ("vask tree capture").
class Capture : public vask_toolkit::Plugin {
 public:
  explicit Capture(TreeCapture capture) : capture_(std::move(capture)) {}
  std::string_view debug_name() const override { return "vask tree capture"; }
  void output_hook(const vask_toolkit::PlatformOutput& out) override;

 private:
  TreeCapture capture_;
};

}  // namespace vask_workflow::tree
