// The controls' outlines lie inside their edges and their focus rings outside: the painter
// already strokes inside the rectangle it is given, so an outline takes the control's own
// rectangle, and a ring outside a rectangle takes that rectangle grown by the ring's width.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/choice.hpp"
#include "vask/ui/color.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/swatches.hpp"

namespace vask_ui {
namespace {

namespace shape = vask_toolkit::shape;
using vask_toolkit::Color;
using vask_toolkit::Rect;
using vask_toolkit::Ui;

Color ink(const vask_theme::Color& c) { return Color::premultiplied(c.r, c.g, c.b, c.a); }

TEST(ControlOutlines, LieOnTheEdgeInsideAndRingsOutside) {
  vask_theme::Tokens t = vask_theme::Tokens::light();
  t.borders.bevel.reset();
  t.borders.control.reset();
  t.borders.container.reset();
  testing::TokensInForce in_force(t);
  size_t index = 0;
  color::Rgb rgb{10, 20, 30};
  const std::vector<std::string> items = {"One", "Two"};
  struct Case {
    const char* name;
    std::function<Rect(Ui&)> draw;  // the rectangle whose edge the outline lies inside
    Color colour;
  };
  const Case cases[] = {
      {"segments",
       [&](Ui& ui) {
         choice::segmented(ui, index, items, {});
         return *testing::latest_rect("dialog:segments:");
       },
       ink(t.control_border)},
      {"colour well", [&](Ui& ui) { return color::well(ui, rgb, "well", false).rect; }, ink(t.control_border)},
      {"progress track",
       [&](Ui& ui) {
         const Rect bar = swatches::progress(ui, "bar", 0.5f).rect;
         return Rect::from_center_size(bar.center(), {bar.width(), t.space[3]});
       },
       ink(t.control_border)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vask_toolkit::testing::Harness h({400, 200});
    Rect edge = Rect::nothing();
    std::vector<shape::RectShape> strokes;
    h.set_ui([&](Ui& ui) {
      ui.add_space(20);
      registry::clear_handles();
      strokes.clear();
      for (const auto& cs : testing::painted_by(ui, [&] { edge = c.draw(ui); }))
        if (const auto* r = std::get_if<shape::RectShape>(&cs.shape); r && r->stroke.width > 0) strokes.push_back(*r);
    });
    h.run();
    h.run();
    bool outline = false;
    for (const auto& s : strokes) outline |= s.rect == edge && s.stroke.width == 1 && s.stroke.color == c.colour;
    EXPECT_TRUE(outline);
  }
}

// The well's ring: the swatch grown by 1, a 1-point stroke outside that.
TEST(ControlOutlines, TheColourWellsRingStandsOutsideTheSwatchGrownByOne) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  vask_toolkit::testing::Harness h{{500, 500}};
  color::Rgb rgb{10, 127, 195};
  vask_toolkit::Response well;
  std::vector<shape::RectShape> strokes;
  h.set_ui([&](Ui& ui) {
    ui.add_space(20);
    strokes.clear();
    for (const auto& cs : testing::painted_by(ui, [&] { well = color::well(ui, rgb, "Accent", false); }))
      if (const auto* r = std::get_if<shape::RectShape>(&cs.shape); r && r->stroke.width > 0) strokes.push_back(*r);
  });
  h.run();
  h.ctx().request_focus(well.id);
  h.run();
  bool ring = false;
  for (const auto& s : strokes)
    ring |= s.rect == well.rect.expand(2) && s.stroke.width == 1 && s.stroke.color == ink(t.form_primary);
  EXPECT_TRUE(ring);
}

}  // namespace
}  // namespace vask_ui
