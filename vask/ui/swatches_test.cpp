/*
 * Checks the colour, chip and progress widgets against exact sizes, shapes and accessibility
 * nodes. Plain functions are called directly; drawn widgets go through draw_once, which runs two
 * frames and hands back the response, the shapes painted and the accessibility tree. The helpers
 * rects and texts then pick out one kind of shape in paint order, so a test can tell layers apart
 * by their position. Expected sizes such as 28, 18 and 48 rest on the values of the theme tokens,
 * so a change to those tokens can fail tests here without any change to the widgets.
 */
#include "vask/ui/swatches.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vask/look/text.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace {

using namespace vask_toolkit;
namespace sw = vask_ui::swatches;
using vask_theme::Tokens;

vask_theme::Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

TEST(ToneChipColours, DarkTonesKeepThemselvesPaleOnesMixTowardTheInk) {
  const Tokens t = Tokens::light();
  const vask_theme::Color dark = rgb(0x8a, 0x20, 0x10);
  const sw::ChipColours got = sw::tone_chip_colours(t, dark);
  // The dark tone already passes at the first strength tried, so neither the ink nor the fill
  // moves on from the first candidates.
  EXPECT_EQ(got.ink, dark);
  EXPECT_EQ(got.fill, (vask_theme::Color{22, 5, 3, 41}));  // each channel × 0.16
  // A pale tone falls through the mixes toward form_ink: its ink is neither itself nor
  // the ink, and it is legible over both backgrounds on the fill chosen.
  const vask_theme::Color pale = rgb(0xf0, 0xc8, 0x40);
  const sw::ChipColours mixed = sw::tone_chip_colours(t, pale);
  EXPECT_NE(mixed.ink, pale);
  for (vask_theme::Color bg : {t.panel, t.dialog_body})
    EXPECT_GE(vask_theme::contrast_ratio(mixed.ink, vask_theme::composite(mixed.fill, vask_theme::opaque(bg))), 4.5);
  // Works out the expected mix independently of the widget code. The difference b - a is taken as
  // an int, so it may be negative when the ink's channel is the darker one.
  const auto mix = [&](double k) {
    auto ch = [k](uint8_t a, uint8_t b) { return vask_theme::to_channel(a + (b - a) * k); };
    return vask_theme::Color{ch(pale.r, t.form_ink.r), ch(pale.g, t.form_ink.g), ch(pale.b, t.form_ink.b), 255};
  };
  // Which of the three mixes wins depends on the theme's ink and backgrounds, so any of them is
  // accepted; on failure the ink found is printed as hex.
  EXPECT_TRUE(mixed.ink == mix(0.25) || mixed.ink == mix(0.5) || mixed.ink == mix(0.75)) << vask_theme::hex::text(mixed.ink);
  // An ink legible nowhere: no fill and the ink.
  Tokens unreadable = t;
  // With the tone and form_ink both equal to the panel, every mix between them is that colour too,
  // so no candidate stands out from the panel and the search runs through to its fallback.
  unreadable.form_ink = t.panel;
  unreadable.dialog_body = t.panel;
  EXPECT_EQ(sw::tone_chip_colours(unreadable, t.panel), (sw::ChipColours{{}, t.panel}));
}

TEST(Progress, PercentIsClampedFlooredAndZeroForNonNumbers) {
  struct Case {
    float f;
    uint32_t want;
  };
  // Infinity is expected to give 0, unlike 1.7, which clamps to 100: only finite values reach the
  // clamp.
  const Case cases[] = {{-0.5f, 0}, {1.7f, 100}, {0.999f, 99}, {0.5f, 50}, {0, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
  for (const Case& c : cases) EXPECT_EQ(sw::progress_percent(c.f), c.want) << c.f;
}

// What one drawn widget left behind, all taken from the last frame run.
struct Drawn {
  Response r;
  std::vector<ClippedShape> shapes;
  TreeUpdate tree;
};

// Runs `draw` for a frame (twice, so hover is settled) in a scope `width` wide.
template <typename F>
Drawn draw_once(vask_toolkit::testing::Harness& h, float width, F draw) {
  Drawn d;
  // The closure refers to locals of this function, so a harness used again needs a new set_ui
  // before its next run. Both frames write the same d, and the second one's values stay.
  h.set_ui([&](Ui& ui) {
    // Drops the handles of the previous frame, so a lookup by name finds what this frame
    // published.
    vask_ui::registry::clear_handles();
    Ui in = ui.child(Rect::from_min_size({10, 10}, {width, 200}), Direction::TopDown);
    Painter p = in.painter();
    // Remembering the count first limits the result to shapes painted by the widget itself.
    const size_t before = p.shape_count();
    d.r = draw(in);
    d.shapes = p.shapes_since(before);
  });
  h.run();
  d.tree = h.run().tree();
  return d;
}

// Keeps the paint order, on which the front and back lookups in the progress test rely.
std::vector<shape::RectShape> rects(const Drawn& d) {
  std::vector<shape::RectShape> out;
  for (const auto& cs : d.shapes)
    if (const auto* r = std::get_if<shape::RectShape>(&cs.shape)) out.push_back(*r);
  return out;
}

TEST(Progress, TrackFillTextAndNode) {
  const Tokens t = Tokens::current();
  struct Case {
    float f;
    bool fill;
    float fill_fraction;
  };
  const Case cases[] = {{-0.5f, false, 0}, {0, false, 0}, {1.7f, true, 1}, {0.5f, true, 0.5f},
                        {std::numeric_limits<float>::quiet_NaN(), false, 0},
                        {std::numeric_limits<float>::infinity(), false, 0}};
  for (const Case& c : cases) {
    vask_toolkit::testing::Harness h;
    const Drawn d = draw_once(h, 300, [&](Ui& ui) { return sw::progress(ui, "Export", c.f); });
    const std::vector<shape::RectShape> rs = rects(d);
    // Fills are recognised by their colour, as the track and its outline are rectangles as well.
    const size_t fills = std::count_if(rs.begin(), rs.end(), [&](const shape::RectShape& r) {
      return r.fill == to_toolkit(t.form_primary_fill);
    });
    EXPECT_EQ(fills, c.fill ? 1u : 0u) << c.f;
    ASSERT_FALSE(rs.empty());
    // The track is painted first, so it is the front rectangle; the fill is painted last and
    // therefore found at the back.
    const Rect track = rs.front().rect;
    EXPECT_FLOAT_EQ(track.height(), 6);
    if (c.fill) {
      EXPECT_NEAR(rs.back().rect.width(), track.width() * c.fill_fraction, 0.01) << c.f;
    }
    EXPECT_FLOAT_EQ(d.r.rect.height(), 28);
    // The bar's rectangle is the last one published, and it has to equal the rectangle of the
    // response returned.
    EXPECT_EQ(vask_ui::registry::RECTS.with([&](auto& v) { return v.back().rect; }), d.r.rect);
  }
  vask_toolkit::testing::Harness h;
  const Drawn d = draw_once(h, 300, [&](Ui& ui) { return sw::progress(ui, "Export", 0.5f); });
  // The response's id finds the node, which shows that the accessibility info hangs on the bar and
  // not on the row around it.
  const Node* n = d.tree.find(d.r.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->role, Role::ProgressIndicator);
  EXPECT_EQ(n->label, "Export");
  EXPECT_EQ(n->number, 50);
  EXPECT_EQ(n->description, "Export, 50 percent");
  ASSERT_EQ(vask_ui::registry::RECTS.with([](auto& v) { return v.back().name; }), "progress:Export");
  // A narrow row keeps a 48-point bar and overflows.
  vask_toolkit::testing::Harness narrow;
  const Drawn n20 = draw_once(narrow, 20, [&](Ui& ui) { return sw::progress(ui, "Export", 0.5f); });
  EXPECT_FLOAT_EQ(n20.r.rect.width(), 48);
}

TEST(ToneChip, EighteenHighAndAnEmptyTextOnlyItsFill) {
  vask_toolkit::testing::Harness h;
  // With no text only the horizontal padding is left, which gives the width of 10 expected below.
  const Drawn empty = draw_once(h, 300, [&](Ui& ui) { return sw::tone_chip(ui, "", vask_theme::Color{0x8a, 0x20, 0x10, 255}); });
  EXPECT_FLOAT_EQ(empty.r.rect.height(), 18);
  EXPECT_FLOAT_EQ(empty.r.rect.width(), 10);
  ASSERT_EQ(empty.shapes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<shape::RectShape>(empty.shapes[0].shape));
  vask_toolkit::testing::Harness h2;
  const Drawn chip = draw_once(h2, 300, [&](Ui& ui) { return sw::tone_chip(ui, "Ready", vask_theme::Color{0x8a, 0x20, 0x10, 255}); });
  EXPECT_GT(chip.r.rect.width(), 10);
  // One shape for the fill and one for the text.
  EXPECT_EQ(chip.shapes.size(), 2u);
  const Node* n = chip.tree.find(chip.r.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->role, Role::Label);
  EXPECT_EQ(n->label, "Ready");
}

std::vector<shape::Text> texts(const Drawn& d) {
  std::vector<shape::Text> out;
  for (const auto& cs : d.shapes)
    if (const auto* t = std::get_if<shape::Text>(&cs.shape)) out.push_back(*t);
  return out;
}

TEST(Progress, BarTakesTheRowLessThePercentWhichSitsOnItsMiddleLine) {
  const Tokens t = Tokens::current();
  vask_toolkit::testing::Harness h;
  const Drawn d = draw_once(h, 300, [&](Ui& ui) { return sw::progress(ui, "Export", 0.57f); });
  const std::vector<shape::Text> ts = texts(d);
  ASSERT_EQ(ts.size(), 1u);
  const Galley& g = *ts[0].galley;
  EXPECT_EQ(g.text(), "57%");
  // The number and one gap are taken off the 300 of the row; the next check places the number one
  // gap after the bar.
  EXPECT_FLOAT_EQ(d.r.rect.width(), 300 - g.size().x - t.space[3]);
  EXPECT_FLOAT_EQ(ts[0].pos.x, d.r.rect.max.x + t.space[3]);
  EXPECT_FLOAT_EQ(ts[0].pos.y + g.size().y / 2, d.r.rect.center().y);
}

TEST(ToneChip, TextCentredOnItsCapitals) {
  vask_toolkit::testing::Harness h;
  const Drawn d = draw_once(h, 300, [&](Ui& ui) { return sw::tone_chip(ui, "Ready", vask_theme::Color{0x8a, 0x20, 0x10, 255}); });
  const std::vector<shape::Text> ts = texts(d);
  ASSERT_EQ(ts.size(), 1u);
  float rise = 0;
  // The rise needs a painter, so it is measured in a second small frame on the same harness, with
  // the very galley the chip drew.
  h.set_ui([&](Ui& ui) {
    Painter p = ui.painter();
    rise = vask_look::text::galley_cap_ink_rise(p, *ts[0].galley);
  });
  h.run();
  const Vec2 size = ts[0].galley->size();
  // Without this check the position test below would also pass for a text merely centred by its
  // line box.
  EXPECT_NE(rise, 0);
  EXPECT_FLOAT_EQ(ts[0].pos.x, d.r.rect.center().x - size.x / 2);
  EXPECT_FLOAT_EQ(ts[0].pos.y, d.r.rect.center().y - size.y / 2 - rise);
}

TEST(Swatch, RingsForSelectionAndFocus) {
  const Tokens t = Tokens::current();
  // Collects stroked circles only, in paint order: border, then the hover or selection ring, then
  // the focus ring. The disc itself has no stroke and is left out.
  auto rings = [&](const Drawn& d) {
    std::vector<std::pair<float, float>> out;  // radius, width of the strokes
    for (const auto& cs : d.shapes)
      if (const auto* c = std::get_if<shape::Circle>(&cs.shape); c && c->stroke.width > 0)
        out.push_back({c->radius, c->stroke.width});
    return out;
  };
  vask_toolkit::testing::Harness h;
  bool selected = false;
  Drawn d = draw_once(h, 300, [&](Ui& ui) { return sw::swatch(ui, Color::rgb(10, 20, 30), selected, "Blue", 20); });
  EXPECT_FLOAT_EQ(d.r.rect.width(), 26);
  EXPECT_FLOAT_EQ(d.r.rect.height(), 26);
  // Diameter 20 gives a border radius of 20 / 2 - 1 = 9.
  EXPECT_EQ(rings(d), (std::vector<std::pair<float, float>>{{9, 1}}));
  EXPECT_EQ(vask_ui::registry::latest_handle("swatch:Blue"), d.r.rect.center());
  const Node* n = d.tree.find(d.r.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->role, Role::Button);
  EXPECT_EQ(n->selected, false);
  selected = true;
  d = draw_once(h, 300, [&](Ui& ui) { return sw::swatch(ui, Color::rgb(10, 20, 30), selected, "Blue", 20); });
  // The selection ring lies 2.5 outside the border: 9 + 2.5 = 11.5.
  EXPECT_EQ(rings(d), (std::vector<std::pair<float, float>>{{9, 1}, {11.5f, 1.5f}}));
  EXPECT_EQ(d.tree.find(d.r.id)->selected, true);
  // Focus is requested by the id of the last response, which works because the widget keeps its id
  // from one draw to the next.
  h.ctx().request_focus(d.r.id);
  d = draw_once(h, 300, [&](Ui& ui) { return sw::swatch(ui, Color::rgb(10, 20, 30), selected, "Blue", 20); });
  EXPECT_EQ(rings(d), (std::vector<std::pair<float, float>>{{9, 1}, {11.5f, 1.5f}, {12, 2}}));
  // Focus shows only while the window itself has the keyboard.
  h.set_window_focused(false);
  d = draw_once(h, 300, [&](Ui& ui) { return sw::swatch(ui, Color::rgb(10, 20, 30), selected, "Blue", 20); });
  EXPECT_EQ(rings(d), (std::vector<std::pair<float, float>>{{9, 1}, {11.5f, 1.5f}}));
  h.set_window_focused(true);
  d = draw_once(h, 300, [&](Ui& ui) { return sw::swatch(ui, Color::rgb(10, 20, 30), selected, "Blue", 20); });
  // The fill is the colour, opaque.
  bool filled = false;
  for (const auto& cs : d.shapes)
    if (const auto* c = std::get_if<shape::Circle>(&cs.shape)) filled = filled || c->fill == Color::rgb(10, 20, 30);
  EXPECT_TRUE(filled);
  (void)t;
}

}  // namespace
