/*
 * Drives the hover texts through a headless harness and reads the outcome from each frame's
 * accessibility tree, so no pixels are looked at. Most tests set a UI, let rest_on bring the
 * pointer to rest over the widget, and look for the tooltip's node and bounds. The last one needs
 * no pointer, because the widget's own node is described even while no tooltip is open.
 */
#include "vask/ui/tooltip.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_ui::container {
namespace {

using vask_toolkit::Id;
using vask_toolkit::Node;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
using vask_toolkit::WidgetInfo;

// The result points into the tree's nodes, so the frame has to outlive it; the tests keep the
// frame in a local before they read the node.
const Node* tooltip_node(const vask_toolkit::TreeUpdate& tree) {
  for (const auto& [id, node] : tree.nodes)
    if (node.role == Role::Tooltip) return &node;
  return nullptr;
}

// Rests the pointer on `at` long past the tooltip delay; returns the last frame.
vask_toolkit::testing::FrameResult rest_on(vask_toolkit::testing::Harness& h, Vec2 at) {
  // The widget is laid out once before the pointer moves, so there is something for it to land on.
  // After the clock moves on, two frames run and only the second is returned.
  h.run();
  h.move_to(at);
  h.run();
  h.advance(1);
  h.run();
  return h.run();
}

TEST(BackingTooltip, EachVariantShowsOnlyInItsOwnState) {
  // The tooltip is due exactly where `enabled` and `disabled_variant` differ; the four rows are
  // all the combinations of the two.
  const struct {
    bool enabled;
    bool disabled_variant;
    bool shows;
  } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "enabled " << c.enabled << ", disabled variant " << c.disabled_variant);
    vask_toolkit::testing::Harness h;
    Response r;
    h.set_ui([&](Ui& ui) {
      ui.set_enabled(c.enabled);
      r = ui.allocate_rect(Rect({20, 20}, {80, 40}), vask_toolkit::Sense::click_only());
      if (c.disabled_variant) {
        backing_on_disabled_hover_text(r, "Finish typing first");
      } else {
        backing_on_hover_text(r, "Save the job");
      }
    });
    const auto frame = rest_on(h, {50, 30});
    const Node* tip = tooltip_node(frame.tree());
    // An assertion, so a missing or unwanted tooltip ends the test here; the checks below are only
    // for the rows that show one.
    ASSERT_EQ(tip != nullptr, c.shows);
    if (tip) {
      EXPECT_EQ(tip->label, c.disabled_variant ? "Finish typing first" : "Save the job");
      // Below and right of the pointer, framed: 8 points of margin either side of the text.
      ASSERT_TRUE(tip->bounds);
      // The pointer rests at (50, 30), so the tooltip starts 12 to the right of it and 16 below.
      EXPECT_EQ(tip->bounds->min, Vec2(62, 46));
      // The two margins alone make 16, so a greater width means the text took up room as well.
      EXPECT_GT(tip->bounds->width(), 16);
    }
  }
}

// At each edge of the window the tooltip stays inside it: shifted left off the right edge,
// flipped above the pointer at the bottom, below the pointer elsewhere.
TEST(BackingTooltip, StaysInsideTheWindowAtItsFourEdges) {
  const std::string text = "Write the PRN to the printer's folder. Cut it in Tavelon when the print is done.";
  struct Case {
    const char* what;
    Rect widget;
    Vec2 pointer;
  };
  // Each pointer is close enough to its edge to matter. With the offset of 12 and 16 from the test
  // above, a pointer at x 795 would start the tooltip at 807 in a window 800 wide, and one at y
  // 595 would start it at 611 in a window 600 high.
  const Case cases[] = {
      {"right edge", Rect({700, 280}, {800, 320}), {795, 300}},
      {"bottom edge", Rect({300, 560}, {400, 600}), {350, 595}},
      {"bottom right corner", Rect({700, 560}, {800, 600}), {795, 595}},
      {"left edge", Rect({0, 280}, {100, 320}), {2, 300}},
      {"top edge", Rect({300, 0}, {400, 40}), {350, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vask_toolkit::testing::Harness h({800, 600});
    h.set_ui([&](Ui& ui) { backing_on_hover_text(ui.allocate_rect(c.widget, vask_toolkit::Sense::click_only()), text); });
    const auto frame = rest_on(h, c.pointer);
    const Node* tip = tooltip_node(frame.tree());
    ASSERT_TRUE(tip && tip->bounds);
    const Rect b = *tip->bounds;
    EXPECT_GE(b.min.x, 0);
    EXPECT_GE(b.min.y, 0);
    EXPECT_LE(b.max.x, 800);
    EXPECT_LE(b.max.y, 600);
    // Splits the cases cleanly: the two at the bottom have the pointer at 595, the others at 300
    // or 2.
    const bool bottom = c.pointer.y > 500;
    if (bottom) EXPECT_LE(b.max.y, c.pointer.y);
    else EXPECT_GT(b.min.y, c.pointer.y);
    // The same tooltip frame after frame: it settled where it is.
    const auto again = h.run();
    // Asserted first, since the next line reads through the pointer.
    ASSERT_TRUE(tooltip_node(again.tree()));
    EXPECT_EQ(*tooltip_node(again.tree())->bounds, b);
  }
}

// Two ways of not resting on the widget: the pointer has only just arrived, or it has left before
// the delay ran out. In the second the clock does move on, so time alone must not open the
// tooltip.
TEST(BackingTooltip, NothingShowsUntilThePointerRests) {
  vask_toolkit::testing::Harness h;
  h.set_ui([&](Ui& ui) {
    backing_on_hover_text(ui.allocate_rect(Rect({20, 20}, {80, 40}), vask_toolkit::Sense::click_only()), "Save");
  });
  h.run();
  h.move_to({50, 30});
  EXPECT_EQ(tooltip_node(h.run().tree()), nullptr);
  h.move_to({300, 300});  // away from the widget
  h.run();
  h.advance(1);
  EXPECT_EQ(tooltip_node(h.run().tree()), nullptr);
}

TEST(BackingTooltip, LongTextsWrapAtTheTooltipWidth) {
  // Much wider than the default text needs, so that the style's width, not the window's edge, is
  // what makes the text wrap.
  vask_toolkit::testing::Harness h({1600, 600});
  std::string words;
  for (int i = 0; i < 120; ++i) words += "word ";
  h.set_ui([&](Ui& ui) {
    backing_on_hover_text(ui.allocate_rect(Rect({20, 20}, {80, 40}), vask_toolkit::Sense::click_only()), words);
  });
  const auto frame = rest_on(h, {50, 30});
  const Node* tip = tooltip_node(frame.tree());
  ASSERT_TRUE(tip && tip->bounds);
  const float tooltip_width = h.ctx().style().spacing.tooltip_width;
  // 16 for the margins of 8 on both sides, and 1 of slack for rounding.
  EXPECT_LE(tip->bounds->width(), tooltip_width + 16 + 1);
  EXPECT_GT(tip->bounds->height(), 40);  // several rows
}

// Each case builds a widget with its own accessibility info and gives it the same tip. The tip
// becomes the description unless there is one, and the label only where the widget has neither a
// label, a labelling node nor the Label role.
TEST(BackingTooltip, AccessibleLabelAndDescription) {
  struct Case {
    const char* what;
    std::function<Response(Ui&)> widget;
    std::string label, description;
  };
  const Case cases[] = {
      {"icon-only button",
       [](Ui& ui) {
         // The empty label stands for a button that shows only an icon: the tip has to fill both
         // the label and the description.
         Response r = ui.allocate_rect(Rect({20, 20}, {40, 40}), vask_toolkit::Sense::click_only());
         r.widget_info(WidgetInfo::labeled(Role::Button, true, ""));
         return r;
       },
       "Close the sheet", "Close the sheet"},
      {"labelled button", [](Ui& ui) { return vask_toolkit::button(ui, "Close"); }, "Close", "Close the sheet"},
      {"a label keeps no label of the tip",
       [](Ui& ui) {
         Response r = ui.allocate_rect(Rect({20, 20}, {40, 40}), vask_toolkit::Sense::hover());
         r.widget_info(WidgetInfo::labeled(Role::Label, true, ""));
         return r;
       },
       "", "Close the sheet"},
      {"labelled by another node",
       [](Ui& ui) {
         Response r = ui.allocate_rect(Rect({20, 20}, {40, 40}), vask_toolkit::Sense::click_only());
         WidgetInfo info = WidgetInfo::labeled(Role::Button, true, "");
         // The label stays empty here although the button has none of its own, because another
         // node already names it.
         info.labelled_by = Id::from("row label");
         r.widget_info(info);
         return r;
       },
       "", "Close the sheet"},
      {"own description kept",
       [](Ui& ui) {
         Response r = ui.allocate_rect(Rect({20, 20}, {40, 40}), vask_toolkit::Sense::click_only());
         WidgetInfo info = WidgetInfo::labeled(Role::Button, true, "");
         // The two texts are settled separately: the description is kept, yet the missing label is
         // still taken from the tip.
         info.description = "Its own words";
         r.widget_info(info);
         return r;
       },
       "Close the sheet", "Its own words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vask_toolkit::testing::Harness h;
    Id id;
    // The id comes from the response that the hover function hands back, so finding the node by it
    // also shows that the response still belongs to the same widget.
    h.set_ui([&](Ui& ui) { id = backing_on_hover_text(c.widget(ui), "Close the sheet").id; });
    const auto frame = h.run();
    const Node* n = frame.tree().find(id);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->label, c.label);
    EXPECT_EQ(n->description, c.description);
  }
  // The disabled variant describes nothing.
  vask_toolkit::testing::Harness h;
  Id id;
  h.set_ui([&](Ui& ui) {
    ui.disable();
    id = backing_on_disabled_hover_text(vask_toolkit::button(ui, "Close"), "Finish typing first").id;
  });
  const auto frame = h.run();
  ASSERT_NE(frame.tree().find(id), nullptr);
  EXPECT_EQ(frame.tree().find(id)->description, "");
  // Without accessibility output nothing is described, and nothing breaks.
  h.ctx().enable_a11y(false);
  h.run();
}

}  // namespace
}  // namespace vask_ui::container
