#include "vask/canvas/ui/rulers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_canvas_ui {
namespace {

namespace tk = vask_toolkit;
namespace sh = vask_toolkit::shape;
using vask_canvas::Camera2d;

tk::Color ink(vask_theme::Color c) { return vask_theme::to_toolkit(c); }

// The shapes one frame of rulers paints over a canvas at scale 2 (the middle of the canvas
// shows world 0, 0), with the pointer at `pointer` when given.
struct Painted {
  std::vector<tk::ClippedShape> shapes;
  tk::Rect clip;

  template <typename S>
  std::vector<const S*> all() const {
    std::vector<const S*> out;
    for (const auto& c : shapes)
      if (auto* s = std::get_if<S>(&c.shape)) out.push_back(s);
    return out;
  }
  const sh::RectShape* rect(const tk::Rect& r) const {
    for (auto* s : all<sh::RectShape>())
      if (s->rect == r) return s;
    return nullptr;
  }
  const sh::Path* segment(tk::Vec2 a, tk::Vec2 b) const {
    for (auto* s : all<sh::Path>())
      if (s->points == std::vector<tk::Vec2>{a, b}) return s;
    return nullptr;
  }
  const sh::Text* text(std::string_view t) const {
    for (auto* s : all<sh::Text>())
      if (s->galley->text() == t) return s;
    return nullptr;
  }
};

const tk::Rect kCanvas{{50, 40}, {850, 640}};  // middle (450, 340)

Painted paint(const RulerOptions& options, std::optional<tk::Vec2> pointer = {}, tk::Rect canvas = kCanvas) {
  tk::testing::Harness h({900, 700});
  Camera2d cam;
  cam.scale = 2;
  Painted out;
  h.set_ui([&](tk::Ui& ui) {
    tk::Painter p = ui.painter();
    size_t first = p.shape_count();
    rulers(ui, cam, canvas, options);
    out.shapes = p.shapes_since(first);
    out.clip = canvas.intersect(ui.clip_rect());
  });
  if (pointer) h.move_to(*pointer);
  h.run();
  h.run();  // the second frame has the label font's size loaded
  return out;
}

// Nothing sets a theme here, so the rulers paint in the built-in light tokens.
const vask_theme::Tokens& light() {
  static const vask_theme::Tokens t = vask_theme::Tokens::light();
  return t;
}

TEST(Rulers, BandsCornerAndSeparatorsInTheTokensColours) {
  Painted p = paint({});
  for (const auto& c : p.shapes) EXPECT_EQ(c.clip, p.clip);
  const sh::RectShape* top = p.rect({{50, 40}, {850, 62}});
  const sh::RectShape* left = p.rect({{50, 62}, {72, 640}});
  const sh::RectShape* corner = p.rect({{50, 40}, {72, 62}});
  ASSERT_TRUE(top && left && corner);
  EXPECT_EQ(top->fill, ink(light().panel_header));
  EXPECT_EQ(left->fill, ink(light().panel_header));
  EXPECT_EQ(corner->fill, ink(light().panel));
  const sh::Text* unit = p.text("mm");
  ASSERT_TRUE(unit);
  tk::Vec2 centre = unit->pos + unit->galley->size() / 2;
  EXPECT_NEAR(centre.x, 61, 0.5);
  EXPECT_NEAR(centre.y, 51, 0.5);
  EXPECT_EQ(unit->galley->rows.at(0).glyphs.at(0).color, ink(light().text_dim));
  for (auto [a, b] : {std::pair<tk::Vec2, tk::Vec2>{{50, 62}, {850, 62}}, {{72, 62}, {72, 640}}}) {
    const sh::Path* line = p.segment(a, b);
    ASSERT_TRUE(line) << a.x << "," << a.y;
    EXPECT_EQ(line->stroke.width, 1);
    EXPECT_EQ(line->stroke.color, ink(light().border));
  }
  // The corner goes on top of the bands.
  EXPECT_TRUE(std::get_if<sh::RectShape>(&p.shapes[p.shapes.size() - 2].shape));
}

TEST(Rulers, TicksAndLabelsAtScaleTwo) {
  Painted p = paint({});
  // 50 mm: a major tick 8 points up from the band's edge, labelled to its right.
  const sh::Path* major = p.segment({550, 62}, {550, 54});
  ASSERT_TRUE(major);
  EXPECT_EQ(major->stroke.color, ink(light().text_dim));
  const sh::Text* fifty = p.text("50");
  ASSERT_TRUE(fifty);
  EXPECT_EQ(fifty->pos, (tk::Vec2{553, 42}));
  EXPECT_EQ(fifty->angle, 0);
  // 5 mm: a minor tick, 4 points, in control_border.
  const sh::Path* minor = p.segment({460, 62}, {460, 58});
  ASSERT_TRUE(minor);
  EXPECT_EQ(minor->stroke.color, ink(light().control_border));
  // Vertical: 50 mm down is y 440, a tick leftwards from the band's edge and a label that
  // reads upwards from y + 2 + its length.
  ASSERT_TRUE(p.segment({72, 440}, {64, 440}));
  ASSERT_TRUE(p.segment({72, 350}, {68, 350}));
  int vertical_fifties = 0;
  for (auto* t : p.all<sh::Text>()) {
    if (t->galley->text() != "50" || t->angle == 0) continue;
    ++vertical_fifties;
    EXPECT_FLOAT_EQ(t->angle, -std::numbers::pi_v<float> / 2);
    EXPECT_EQ(t->pos, (tk::Vec2{52, 442 + t->galley->size().x}));
  }
  EXPECT_EQ(vertical_fifties, 1);
}

TEST(Rulers, ALabelThatWouldCrossTheFarEdgeIsLeftOutButItsTickIsDrawn) {
  Painted p = paint({});
  // 200 mm sits on the right edge (x 850), 150 mm on the bottom edge (y 640).
  EXPECT_TRUE(p.segment({850, 62}, {850, 54}));
  EXPECT_TRUE(p.segment({72, 640}, {64, 640}));
  EXPECT_FALSE(p.text("200"));
  int hundred_fifties = 0;
  for (auto* t : p.all<sh::Text>()) hundred_fifties += t->galley->text() == "150";
  EXPECT_EQ(hundred_fifties, 1);  // the horizontal one at x 750; the vertical one is left out
  ASSERT_TRUE(p.text("150"));
  EXPECT_EQ(p.text("150")->angle, 0);
}

TEST(Rulers, ThicknessBelowOneOrUndefinedDrawsOnePointBands) {
  for (float thickness : {0.0f, -5.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    RulerOptions o;
    o.thickness = thickness;
    Painted p = paint(o);
    EXPECT_TRUE(p.rect({{50, 40}, {850, 41}})) << thickness;
    EXPECT_TRUE(p.rect({{50, 41}, {51, 640}})) << thickness;
    EXPECT_TRUE(p.rect({{50, 40}, {51, 41}})) << thickness;
  }
}

TEST(Rulers, ExtentStripsPointerMarkerAndMinorColour) {
  RulerOptions o;
  o.extent = vask_canvas::Rect2d{{-100, -50}, {500, 50}};  // x 250 … 1450 on screen, cut at 850
  o.minor_colour = vask_theme::Color{10, 20, 30, 255};
  Painted p = paint(o, tk::Vec2{300.5f, 400.5f});
  const tk::Color strip = ink(light().accent).gamma_multiply(0.55f);
  const sh::RectShape* top = p.rect({{250, 58}, {850, 62}});
  const sh::RectShape* left = p.rect({{68, 240}, {72, 440}});
  ASSERT_TRUE(top && left);
  EXPECT_EQ(top->fill, strip);
  EXPECT_EQ(left->fill, strip);
  const sh::Path* mx = p.segment({300.5f, 40}, {300.5f, 62});
  const sh::Path* my = p.segment({50, 400.5f}, {72, 400.5f});
  ASSERT_TRUE(mx && my);
  EXPECT_EQ(mx->stroke.color, ink(light().text));
  ASSERT_TRUE(p.segment({460, 62}, {460, 58}));
  EXPECT_EQ(p.segment({460, 62}, {460, 58})->stroke.color, (tk::Color{10, 20, 30, 255}));

  // An extent wholly in the corner's span, and a pointer outside, paint neither.
  o.extent = vask_canvas::Rect2d{{-500, -500}, {-400, -400}};
  Painted q = paint(o, tk::Vec2{860, 400});
  EXPECT_FALSE(q.rect({{250, 58}, {850, 62}}));
  for (auto* r : q.all<sh::RectShape>()) EXPECT_NE(r->fill, strip);
  for (auto* s : q.all<sh::Path>()) EXPECT_NE(s->stroke.color, ink(light().text));
}

TEST(Rulers, SeparatorsFollowTheThemesSecondaryLine) {
  vask_theme::Tokens dotted = light();
  dotted.borders.secondary = vask_theme::BorderRole{2, {1, 2, 3, 255}};
  dotted.borders.secondary_pattern = 1;
  vask_theme::PANEL_TOKENS = dotted;
  Painted p = paint({});
  vask_theme::PANEL_TOKENS.reset();
  std::vector<const sh::Dotted*> dots = p.all<sh::Dotted>();
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0]->points, (std::vector<tk::Vec2>{{50, 62}, {850, 62}}));
  EXPECT_EQ(dots[1]->points, (std::vector<tk::Vec2>{{72, 62}, {72, 640}}));
  for (auto* d : dots) {
    EXPECT_EQ(d->radius, 1);
    EXPECT_EQ(d->spacing, 6);
    EXPECT_EQ(d->color, (tk::Color{1, 2, 3, 255}));
  }
}

}  // namespace
}  // namespace vask_canvas_ui
