#include "vask/workflow/tree.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_workflow::tree {
namespace {

using vask_toolkit::Id;
using vask_toolkit::Node;
using vask_toolkit::TreeUpdate;

// A small tree built in code: add(parent, id, role, label) with a 10x10 box at (x, 0).
struct TreeBuilder {
  TreeUpdate t;
  float x = 0;
  TreeBuilder() {
    t.roots.push_back(Id(1));
    t.nodes.push_back({Id(1), Node{}});
    t.nodes.back().second.role = Role::Window;
  }
  Node& add(uint64_t parent, uint64_t id, Role role, std::string label, bool clickable = true) {
    for (auto& [pid, n] : t.nodes)
      if (pid == Id(parent)) n.children.push_back(Id(id));
    Node n;
    n.role = role;
    n.label = std::move(label);
    n.bounds = Rect({x, 0}, {x + 10, 10});
    x += 10;
    if (clickable) n.actions = vask_toolkit::kActionClick;
    t.nodes.push_back({Id(id), n});
    return t.nodes.back().second;
  }
};

TEST(Tree, PlainForm) {
  EXPECT_EQ(plain("\uE001  Save   copy "), "Save copy");
  EXPECT_EQ(plain("\uF8FF\uE000"), "");
  EXPECT_EQ(plain("a\u00A0\tb\u3000"), "a b");
  EXPECT_EQ(plain("caf\u00E9 \uF900"), "caf\u00E9 \uF900");  // outside the private-use range
}

TEST(Tree, FlattensDepthFirstWithLayers) {
  TreeBuilder b;
  b.add(1, 2, Role::Button, "OK");
  b.add(1, 3, Role::Dialog, "Ask", false);
  b.add(3, 4, Role::Button, "OK");
  b.add(3, 5, Role::Menu, "", false);
  b.add(5, 6, Role::MenuItem, "Cut");
  b.t.nodes[0].second.children.push_back(Id(99));  // no such node: skipped
  auto& combo = b.add(1, 7, Role::ComboBox, "", true);
  combo.value = "  Metric ";
  auto& box = b.add(1, 8, Role::CheckBox, "Rulers");
  box.toggled = vask_toolkit::Toggled::Mixed;
  auto list = controls(b.t);
  std::vector<uint64_t> ids;
  std::vector<int> layers;
  for (auto& c : list) ids.push_back(c.id), layers.push_back(c.layer);
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(layers, (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0}));
  EXPECT_EQ(list[6].name, "Metric");
  EXPECT_EQ(list[6].value, "Metric");
  EXPECT_EQ(list[7].toggled, true);
  EXPECT_EQ(named_on_screen(list, 160),
            (std::vector<std::string>{"Button \"OK\"", "Dialog \"Ask\"", "Button \"OK\"", "MenuItem \"Cut\"",
                                      "ComboBox \"Metric\"", "CheckBox \"Rulers\" (on)"}));
  EXPECT_EQ(named_on_screen(list, 2).size(), 2u);
}

TEST(Tree, FindPrefersExactNamesTopLayerAndClickables) {
  TreeBuilder b;
  b.add(1, 2, Role::Button, "OK");
  b.add(1, 3, Role::Dialog, "", false);
  b.add(3, 4, Role::Button, "OK");
  b.add(1, 5, Role::Button, "Width");
  b.add(1, 6, Role::Label, "Save", true);
  b.add(1, 7, Role::Button, "Save");
  b.add(1, 8, Role::Button, "Hidden").bounds = Rect({0, 0}, {0.4f, 10});
  b.add(1, 9, Role::Button, "Off").disabled = true;
  auto list = controls(b.t);
  EXPECT_EQ(find(list, "OK")->id, 4u);
  EXPECT_FALSE(find(list, "OK", 2));
  EXPECT_EQ(find(list, "Wid")->id, 5u);
  EXPECT_EQ(find(list, "Save")->id, 7u);  // a clickable non-text control before the label
  EXPECT_EQ(find(list, "Save", 0)->id, 7u);
  EXPECT_FALSE(find(list, "Hidden"));
  EXPECT_FALSE(find(list, "Off"));
  EXPECT_FALSE(find({}, "OK"));
  // With an exact name present, a prefix never counts.
  b.add(1, 10, Role::Button, "Wid");
  EXPECT_EQ(find(controls(b.t), "Wid")->id, 10u);
}

TEST(Tree, FieldAfterALabel) {
  TreeBuilder b;
  b.add(1, 2, Role::Label, "Width", false).bounds = Rect({0, 0}, {0, 0});  // zero size
  b.add(1, 3, Role::Button, "Reset");
  b.add(1, 4, Role::Slider, "");
  b.add(1, 5, Role::Label, "Name", false);
  b.add(1, 6, Role::TextInput, "Name");
  auto list = controls(b.t);
  EXPECT_EQ(field_after(list, "Width")->id, 4u);
  EXPECT_EQ(field_after(list, "Name")->id, 6u);  // the anchor is the first named: the label
  EXPECT_FALSE(field_after(list, "Height"));
  EXPECT_EQ(field_after(list, "Reset")->id, 4u);  // any field after the anchor, whatever its name
}

TEST(Tree, OnlyTheWindowsRootIsWalked) {
  TreeBuilder b;
  b.add(1, 2, Role::Button, "Show Grid");
  // The native menu bar's stand-in: a second root with an item of the same name.
  b.t.roots.push_back(Id(10));
  b.t.nodes.push_back({Id(10), Node{}});
  b.t.nodes.back().second.role = Role::MenuBar;
  b.add(10, 11, Role::MenuItemCheckBox, "Show Grid");
  auto list = controls(b.t);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, 2u);
  EXPECT_EQ(find(list, "Show Grid")->id, 2u);
  // Without tree information the focused node is the root.
  b.t.roots.clear();
  b.t.focus = Id(10);
  EXPECT_EQ(controls(b.t).size(), 2u);
  EXPECT_EQ(controls(b.t)[1].id, 11u);
}

TEST(Tree, CaptureKeepsTheLastTree) {
  vask_toolkit::testing::Harness h;
  auto& ctx = h.ctx();
  ctx.enable_a11y(false);
  TreeCapture cap = TreeCapture::install(ctx);
  EXPECT_TRUE(cap.controls().empty());
  EXPECT_FALSE(find(cap.controls(), "Save"));
  EXPECT_TRUE(ctx.a11y_enabled());
  h.set_ui([](vask_toolkit::Ui& ui) { vask_toolkit::button(ui, "\uE002 Save"); });
  h.run();
  auto c = find(cap.controls(), "Save");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->role, Role::Button);
  EXPECT_TRUE(c->clickable);
  // A second install finds the same slot and adds no second plug-in.
  TreeCapture again = TreeCapture::install(ctx);
  EXPECT_TRUE(find(again.controls(), "Save"));
}

}  // namespace
}  // namespace vask_workflow::tree
