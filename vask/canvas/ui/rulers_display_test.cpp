// The rulers in a real window under a virtual X server of the test's own: probe pixels of
// the screenshot against the tokens' colours. Built once the toolkit has its window
// (native_window.hpp).
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "vask/canvas/ui/rulers.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"

namespace vask_canvas_ui {
namespace {

namespace tk = vask_toolkit;

using tk::testing::distance;
using tk::testing::px;
using tk::testing::Rgb;

Rgb rgb(vask_theme::Color c) { return {c.r, c.g, c.b}; }

class RulersOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
  }
  // Three frames of a white canvas with rulers at scale 2 (world 0 in the canvas's middle).
  static tk::ColorImage shot(const tk::Rect& canvas, const RulerOptions& options) {
    tk::WindowOptions o;
    o.inner_size = {900, 700};
    o.min_inner_size = {100, 100};
    o.position = tk::Vec2{0, 0};
    o.pixels_per_point = 1;
    o.vsync = false;
    tk::NativeWindow w(o);
    vask_canvas::Camera2d cam;
    cam.scale = 2;
    auto ui = [&](tk::Context& ctx) {
      ctx.show_root([&](tk::Ui& ui) {
        ui.painter().rect_filled(canvas, {}, tk::Color::white());
        rulers(ui, cam, canvas, options);
      });
    };
    for (int i = 0; i < 3; ++i) w.run_frame(ui);
    return w.screenshot();
  }
  std::unique_ptr<tk::testing::Xvfb> xvfb_;
};

TEST_F(RulersOnScreen, BandsCornerTicksAndLabels) {
  const vask_theme::Tokens t = vask_theme::Tokens::light();
  // Half-point edges put the ticks on pixel centres: the middle is x 455.5, y 340.5, and a
  // major tick falls every 100 points (50 mm).
  const tk::Rect canvas{{50.5f, 40.5f}, {860.5f, 640.5f}};
  tk::ColorImage img = shot(canvas, {});
  ASSERT_EQ(img.width, 900);
  // Bands between ticks and labels, and the corner.
  EXPECT_LE(distance(px(img, 410, 46), rgb(t.panel_header)), 3);
  EXPECT_LE(distance(px(img, 60, 310), rgb(t.panel_header)), 3);
  EXPECT_LE(distance(px(img, 51, 41), rgb(t.panel)), 3);
  // "mm" in the corner: some of its pixels are far darker than the corner's fill.
  int ink = 0;
  for (int y = 44; y < 60; ++y)
    for (int x = 52; x < 71; ++x) ink += distance(px(img, x, y), rgb(t.panel)) > 150;
  EXPECT_GT(ink, 5);
  // The 50 mm major tick at x 555.5: 8 points up from the band's edge, in text_dim.
  EXPECT_LE(distance(px(img, 555, 57), rgb(t.text_dim)), 40);
  EXPECT_LE(distance(px(img, 555, 52), rgb(t.panel_header)), 3);  // above its 8 points
  // 200 mm at x 855.5 keeps its tick; its label would pass the right edge and is left out.
  EXPECT_LE(distance(px(img, 855, 57), rgb(t.text_dim)), 40);
  for (int y = 42; y < 54; ++y)
    for (int x = 857; x < 860; ++x) EXPECT_LE(distance(px(img, x, y), rgb(t.panel_header)), 3) << x << "," << y;
  // The 150 mm label at x 758.5 is drawn.
  int label = 0;
  for (int y = 42; y < 56; ++y)
    for (int x = 759; x < 790; ++x) label += distance(px(img, x, y), rgb(t.panel_header)) > 150;
  EXPECT_GT(label, 5);
  // Beyond the bands: the canvas.
  EXPECT_EQ(px(img, 400, 300), (Rgb{255, 255, 255}));
}

TEST_F(RulersOnScreen, ThicknessZeroDrawsOnePointBands) {
  RulerOptions o;
  o.thickness = 0;
  tk::ColorImage img = shot(tk::Rect({50, 40}, {850, 640}), o);
  const Rgb white{255, 255, 255};
  // The band's row (with its separator along y 41, half on the rows beside it), then the
  // canvas from the next row on; the same across x for the vertical band.
  EXPECT_GT(distance(px(img, 405, 40), white), 20);
  EXPECT_EQ(px(img, 405, 42), white);
  EXPECT_GT(distance(px(img, 50, 305), white), 20);
  EXPECT_EQ(px(img, 52, 305), white);
}

}  // namespace
}  // namespace vask_canvas_ui
#endif
