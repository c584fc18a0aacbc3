/*
 * Runs segmented controls and chips in a test harness and checks layout, clicks, painted shapes
 * and published rectangles. Most segmented tests share a Rig, whose closure draws one "Sides" row
 * from the Rig's fields; a test changes a field, runs a frame and reads the results back. Controls
 * are found through the registry, which is emptied at the start of a Rig frame, so a rectangle
 * found there belongs to the latest one. The choice between segments and drop-down depends on
 * earlier frames too, so the order of widths within a test matters.
 */
#include "vask/ui/choice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"

namespace vask_ui::choice {
namespace {

using vask_theme::Tokens;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_ui::testing::latest_rect;
using vask_ui::testing::painted_by;
using vask_ui::testing::shapes_of;
using vask_ui::testing::tk;
using vask_ui::testing::TokensInForce;
namespace shape = vask_toolkit::shape;

// The last label is much the longest, so equal shares and shares in proportion to the content give
// clearly different widths.
const std::vector<std::string> kSides = {"Front", "Back", "Both sides of the sheet"};

// Without this, rectangles from earlier frames would remain, and a control that had changed to its
// drop-down would still seem to show segments.
void clear_rects() {
  registry::RECTS.with([](auto& v) { v.clear(); });
  registry::clear_handles();
}

// A "Sides" row whose control area is `width` wide.
struct Rig {
  // Declared before the harness, so the tokens are in force before its first frame and until after
  // it is destroyed.
  TokensInForce in_force{Tokens::light()};
  vask_toolkit::testing::Harness h{{900, 300}};
  float width = 600;
  size_t index = 0;
  bool enabled = true;
  bool result = false;
  SegmentedOptions options;
  std::vector<vask_toolkit::ClippedShape> shapes;
  float needed = 0;
  vask_toolkit::Id surface;
  // The closure keeps `this`, so a Rig must stay where it was built: a copy's frames would still
  // work on the original. The constructor runs one frame, which fills `needed` for the tests.
  Rig() {
    h.set_ui([this](Ui& ui) {
      clear_rects();
      auto area = ui.child(Rect({10, 10}, {10 + width, 200}), vask_toolkit::Direction::TopDown);
      if (!enabled) area.disable();
      layout::named_control(area, "Sides", [&](Ui& inner) {
        float widest = 0;
        for (const auto& l : kSides)
          widest = std::max(widest, inner.ctx().layout_no_wrap(l, {12.5f, "ui-semibold"}, {})->size().x);
        const auto natural = segment_widths(inner, kSides, options);
        // Repeats the width calculation of segmented() so that tests can set the row a point to
        // either side of the limit. It has to follow that formula, its padding and its font.
        needed = options.fit_content ? natural[0] + natural[1] + natural[2] : (widest + 12) * 3;
        shapes = painted_by(inner, [&] { result = segmented(inner, index, kSides, options); });
        surface = surface::current(inner);
      });
    });
    h.run();
  }
  // This name is published when segments are drawn; the drop-down path returns before reaching it.
  bool segments() const { return latest_rect("dialog:segments:Sides").has_value(); }
  void at(float w) {
    width = w;
    h.run();
  }
};

// At n - 1 the answer depends on the past: coming from n + 1 the segments stay, coming from n -
// 100 the drop-down stays.
TEST(Segmented, NarrowingFallsBackAndWideningBackNeedsTheWholeWidth) {
  Rig rig;
  const float n = rig.needed;
  rig.at(n + 1);
  EXPECT_TRUE(rig.segments());
  // Within the scroll bar's slack the segments stay.
  rig.at(n - 1);
  EXPECT_TRUE(rig.segments());
  rig.at(n - 100);
  EXPECT_FALSE(rig.segments());
  EXPECT_TRUE(latest_rect("dialog:widget:Sides").has_value());
  rig.at(n - 1);
  EXPECT_FALSE(rig.segments());
  // Exactly the needed width is enough to bring the segments back.
  rig.at(n);
  EXPECT_TRUE(rig.segments());
  // Equal mode: every segment an equal share of the row.
  const auto front = latest_rect("dialog:Sides:Front"), both = latest_rect("dialog:Sides:Both sides of the sheet");
  ASSERT_TRUE(front && both);
  EXPECT_FLOAT_EQ(front->width(), both->width());
}

// The two forms report differently: a segment click returns true whether or not the index moves,
// while the drop-down returns true when the index has changed.
TEST(Segmented, ReclickingTheChosenSegmentCountsTheDropDownsSamePickDoesNot) {
  Rig rig;
  rig.index = 1;
  rig.at(rig.needed + 20);
  const auto back = latest_rect("dialog:Sides:Back");
  ASSERT_TRUE(back);
  rig.h.click_at(back->center());
  rig.h.run();
  EXPECT_TRUE(rig.result);
  EXPECT_EQ(rig.index, 1u);
  const auto front = latest_rect("dialog:Sides:Front");
  rig.h.click_at(front->center());
  rig.h.run();
  EXPECT_TRUE(rig.result);
  EXPECT_EQ(rig.index, 0u);

  // 60 points is far below the needed width, so the same choices now stand in a drop-down.
  rig.at(60);
  ASSERT_FALSE(rig.segments());
  const auto button = latest_rect("dialog:widget:Sides");
  ASSERT_TRUE(button);
  rig.h.click_at(button->center());
  rig.h.run();
  rig.h.run();
  // The list's entry is published under the same name the segment had. As the registry was
  // cleared, this rectangle is the entry's.
  const auto same = latest_rect("dialog:Sides:Front");
  ASSERT_TRUE(same);
  rig.h.click_at(same->center());
  rig.h.run();
  EXPECT_FALSE(rig.result);
  EXPECT_EQ(rig.index, 0u);
}

TEST(Segmented, TheChosenSegmentIsNotedAsThePrimaryActionOfItsSurface) {
  Rig rig;
  rig.index = 1;
  rig.at(rig.needed + 20);
  auto noted = [&] {
    // The record is kept by the surface's id, which the closure stored while drawing. No record
    // reads as an empty list.
    const auto rec = rig.h.ctx().temp<surface::Primaries>(surface::primaries_key(rig.surface));
    return rec ? rec->names : std::vector<std::string>{};
  };
  EXPECT_EQ(noted(), std::vector<std::string>{"Back"});
  // The frame of the click notes the segment it chose.
  rig.h.click_at(latest_rect("dialog:Sides:Front")->center());
  // The name is noted after the loop over the segments, so it follows a click within the same
  // frame.
  rig.h.run();
  EXPECT_EQ(noted(), std::vector<std::string>{"Front"});
}

// Tries the chosen fill in the middle, first and last place: the middle has square corners, the
// ends are rounded on their outer side.
TEST(Segmented, OuterCornersRoundDividersAndTheChosenFill) {
  Rig rig;
  rig.index = 1;
  rig.at(rig.needed + 20);
  const Tokens t = Tokens::light();
  const auto rects = shapes_of<shape::RectShape>(rig.shapes);
  bool chosen_fill = false;
  for (const auto& r : rects)
    if (r.fill == tk(t.selected_bg)) {
      chosen_fill = true;
      EXPECT_EQ(r.radius.nw + r.radius.ne + r.radius.sw + r.radius.se, 0);  // the middle one
    }
  EXPECT_TRUE(chosen_fill);
  rig.index = 0;
  rig.at(rig.width);
  rig.index = 2;
  // No frame has run since the index became 2, so these shapes still show the first segment as
  // chosen. The next at() paints the last one.
  std::vector<shape::RectShape> first = shapes_of<shape::RectShape>(rig.shapes);
  rig.at(rig.width);
  const auto last = shapes_of<shape::RectShape>(rig.shapes);
  auto fill_of = [&](const std::vector<shape::RectShape>& v) {
    for (const auto& r : v)
      if (r.fill == tk(t.selected_bg)) return r.radius;
    // With no chosen fill the default radii come back, and the checks for 6 below fail.
    return vask_toolkit::CornerRadius{};
  };
  EXPECT_EQ(fill_of(first).nw, 6);
  EXPECT_EQ(fill_of(first).sw, 6);
  EXPECT_EQ(fill_of(first).ne, 0);
  EXPECT_EQ(fill_of(last).ne, 6);
  EXPECT_EQ(fill_of(last).nw, 0);
  const auto back = latest_rect("dialog:Sides:Back"), both = latest_rect("dialog:Sides:Both sides of the sheet");
  // A divider is a two-point path with both ends at the same x. Three segments give two, at the
  // left edges of the second and third.
  std::vector<float> dividers;
  for (const auto& p : shapes_of<shape::Path>(rig.shapes))
    if (p.points.size() == 2 && p.points[0].x == p.points[1].x) dividers.push_back(p.points[0].x);
  EXPECT_EQ(dividers, (std::vector<float>{back->min.x, both->min.x}));
}

TEST(Segmented, FitContentShrinksInProportionAndARowWithoutAWidthFallsBack) {
  Rig rig;
  rig.options.fit_content = true;
  // `needed` is worked out inside the closure, so the new option takes a frame before it can be
  // read.
  rig.h.run();
  // Two points short is within the slack, so the segments stay and have to shrink.
  rig.at(rig.needed - 2);
  ASSERT_TRUE(rig.segments());
  const auto control = latest_rect("dialog:segments:Sides");
  EXPECT_FLOAT_EQ(control->width(), rig.needed - 2);
  const auto front = latest_rect("dialog:Sides:Front"), both = latest_rect("dialog:Sides:Both sides of the sheet");
  // A second harness measures the natural widths apart from the row. The Rig's tokens are still in
  // force, so both use the same sizes.
  vask_toolkit::testing::Harness probe;
  std::vector<float> natural;
  probe.set_ui([&](Ui& ui) { natural = segment_widths(ui, kSides, rig.options); });
  probe.run();
  EXPECT_NEAR(front->width() / both->width(), natural[0] / natural[2], 1e-4);

  // A row whose width is unbounded or NaN has no room to measure: the drop-down stands in.
  for (const bool fit : {true, false}) {
    rig.options.fit_content = fit;
    for (const float w : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
      rig.at(w);
      EXPECT_FALSE(rig.segments()) << w << (fit ? " fitting the content" : " in equal segments");
      // One frame at a real width must bring the segments back; the width that could not be
      // measured leaves nothing behind.
      rig.at(rig.needed + 40);
      EXPECT_TRUE(rig.segments()) << "back in a row of a width";
    }
  }
}

// An icon id in the list gives its segment the icon's room, whatever the id (an empty or unknown
// one draws the missing-icon mark); a segment past the list's end has none.
TEST(Segmented, EverySegmentWithAnIdInTheListHasTheIconRoom) {
  TokensInForce in_force(Tokens::light());
  const std::vector<std::string> labels = {"Layout", "Proof", "Cut"};
  const struct {
    std::vector<std::string> icons;
    // Under the light tokens an icon adds 24 points. Having an entry in the list decides, not what
    // it says: {"", "cut"} widens the first two segments and leaves the third.
    std::vector<float> room;  // natural width beyond the plain label's
  } cases[] = {
      {{}, {0, 0, 0}},
      {{"cut"}, {24, 0, 0}},
      {{"", "cut"}, {24, 24, 0}},
      {{"no such icon", "", ""}, {24, 24, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icons.size());
    vask_toolkit::testing::Harness h;
    std::vector<float> plain, with;
    SegmentedOptions options;
    options.icons = c.icons;
    h.set_ui([&](Ui& ui) {
      // Both measurements come from the same frame, so their difference is the icon's room alone.
      plain = segment_widths(ui, labels, {});
      with = segment_widths(ui, labels, options);
    });
    h.run();
    ASSERT_EQ(with.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_FLOAT_EQ(with[i] - plain[i], c.room[i]) << labels[i];
  }
}

// The first segment is chosen and the click goes to the second, so a click that got through would
// change both the index and the result.
TEST(Segmented, ADisabledControlIgnoresClicks) {
  Rig rig;
  rig.enabled = false;
  rig.at(rig.needed + 20);
  const auto back = latest_rect("dialog:Sides:Back");
  ASSERT_TRUE(back);
  rig.h.click_at(back->center());
  rig.h.run();
  EXPECT_FALSE(rig.result);
  EXPECT_EQ(rig.index, 0u);
  // Every segment, the chosen one too, is written in the one dim ink.
  const auto texts = shapes_of<shape::Text>(rig.shapes);
  // One text per segment, in order. texts[0] belongs to the chosen segment, so the loop compares
  // its ink with the others'.
  ASSERT_EQ(texts.size(), kSides.size());
  for (const auto& text : texts)
    EXPECT_EQ(text.galley->job.sections.at(0).format.color, texts[0].galley->job.sections.at(0).format.color)
        << text.galley->text();
}

// A disabled control is drawn faded, not without its hover: the segment under the pointer
// is filled like an enabled one's (the toolkit reports it hovered).
TEST(Segmented, AHoveredSegmentIsFilledWhetherTheControlIsEnabledOrNot) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    Rig rig;
    rig.enabled = enabled;
    rig.at(rig.needed + 20);
    const auto back = latest_rect("dialog:Sides:Back");
    ASSERT_TRUE(back);
    auto filled = [&] {
      // "Back" is not the chosen segment, so a fill on exactly its rectangle comes from hovering.
      // The control's background covers the whole row and doesn't match.
      for (const auto& r : shapes_of<shape::RectShape>(rig.shapes))
        if (r.rect == *back && r.fill.a > 0) return true;
      return false;
    };
    EXPECT_FALSE(filled()) << "no fill before the pointer comes";
    // The frame before has already laid the segments out, so the pointer moves onto a known
    // rectangle.
    rig.h.move_to(back->center());
    rig.h.run();
    rig.h.run();
    EXPECT_TRUE(filled());
  }
}

TEST(ChoiceChip, SizeRadiusNameAndCutToTheRow) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({400, 200});
  Response small, cut;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](Ui& ui) {
    clear_rects();
    shapes = painted_by(ui, [&] { small = choice_chip(ui, "scale_100", "100 %", true); });
    auto narrow = ui.child(Rect({0, 100}, {60, 150}), vask_toolkit::Direction::TopDown);
    cut = choice_chip(narrow, "long", "A label far wider than the row", false);
  });
  h.run();
  // The height comes from the tokens, space[9] - space[0], and doesn't depend on the label.
  EXPECT_FLOAT_EQ(small.rect.height(), 22);
  EXPECT_LE(cut.rect.width(), 60);
  // Published under the `name` argument, not under the label "100 %".
  EXPECT_EQ(latest_rect("dialog:list:scale_100"), std::optional<Rect>(small.rect));
  bool chip = false;
  for (const auto& r : shapes_of<shape::RectShape>(shapes))
    chip |= r.radius.nw == 10 && r.fill == tk(t.selected_bg) && r.stroke.color == tk(t.form_primary);
  // Fill, outline and radius have to be on one and the same rectangle for the chip to count.
  EXPECT_TRUE(chip);
}

// A chip squeezed by its row keeps the start of its label and ends in "…"; one that fits is whole.
TEST(ChoiceChip, ALabelTooLongForTheRowIsCutAtItsEnd) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({400, 200});
  std::vector<std::string> whole, cut;
  h.set_ui([&](Ui& ui) {
    whole = vask_ui::testing::texts(painted_by(ui, [&] { choice_chip(ui, "wide", "Fits whole", false); }));
    // A child of 60 points squeezes the second chip, while the first has the full width of the
    // harness.
    auto narrow = ui.child(Rect({0, 100}, {60, 150}), vask_toolkit::Direction::TopDown);
    cut = vask_ui::testing::texts(
        painted_by(narrow, [&] { choice_chip(narrow, "long", "A label far wider than the row", false); }));
  });
  h.run();
  EXPECT_EQ(whole, std::vector<std::string>{"Fits whole"});
  // A cut label is still a single text shape, with the "…" as part of its text.
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].starts_with("A")) << cut[0];
  EXPECT_TRUE(cut[0].ends_with("\u2026")) << cut[0];
}

}  // namespace
}  // namespace vask_ui::choice
