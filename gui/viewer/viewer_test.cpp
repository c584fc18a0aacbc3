#include "gui/viewer/viewer.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::viewer {
namespace {

namespace tk = vask_toolkit;

// A viewer shown each frame over `area`, with a picture of w × h pixels.
struct Shows {
  tk::testing::Harness h{{1400, 1000}};
  Viewer v;
  tk::Rect area{{0, 0}, {800, 600}};
  float w = 1000, ht = 500;
  Shown last;
  Shows() {
    h.set_ui([this](tk::Ui& ui) {
      auto child = ui.child(area, tk::Direction::TopDown);
      last = v.show(child, vask_canvas::nav::Navigation{}, tk::Sense::click_only(), w, ht);
    });
  }
  const Shown& run() {
    h.run();
    return last;
  }
  void pinch(float factor, tk::Vec2 at) {
    h.move_to(at);
    h.push(tk::event::Zoom{factor});
    run();
  }
};

TEST(Viewer, TheFirstShowingFitsWithSixteenPointsToSpare) {
  Shows s;
  const tk::Rect r = s.run().image;
  // Fit = min(768 / 1000, 568 / 500): the width is the tighter.
  EXPECT_FLOAT_EQ(r.min.x, 16);
  EXPECT_FLOAT_EQ(r.max.x, 784);
  EXPECT_FLOAT_EQ(r.height(), 384);
  EXPECT_FLOAT_EQ(r.min.y, 108);  // centred down
  EXPECT_FLOAT_EQ(s.v.zoom, 1);
  EXPECT_EQ(s.last.response.rect, s.area);
}

TEST(Viewer, ZoomAndOffsetSurviveAResize) {
  Shows s;
  s.run();
  s.pinch(2, {300, 250});
  const float zoom = s.v.zoom;
  EXPECT_NEAR(zoom, 2, 0.01);
  const tk::Vec2 offset = s.last.image.min - s.area.min;
  // The window widens and the area moves right with a panel that narrowed.
  s.area = {{100, 0}, {1200, 700}};
  const tk::Rect r = s.run().image;
  EXPECT_FLOAT_EQ(s.v.zoom, zoom);
  EXPECT_NEAR(r.min.x - s.area.min.x, offset.x, 0.05);
  EXPECT_NEAR(r.min.y - s.area.min.y, offset.y, 0.05);
  // The same multiple of the new fit, min(1068 / 1000, 668 / 500).
  EXPECT_NEAR(r.width(), 1000 * 1.068 * zoom, 0.1);
}

TEST(Viewer, ZoomStopsAtAQuarterAndSixteenTimesTheFit) {
  Shows s;
  s.run();
  const double fit = fit_scale(s.area, 1000, 500);
  for (int i = 0; i < 12; ++i) s.pinch(2, {400, 300});
  EXPECT_FLOAT_EQ(s.v.zoom, 16);
  EXPECT_NEAR(s.v.camera.scale, 16 * fit, 1e-9);
  for (int i = 0; i < 12; ++i) s.pinch(0.5f, {400, 300});
  EXPECT_FLOAT_EQ(s.v.zoom, 0.25f);
  EXPECT_NEAR(s.last.image.width(), 0.25 * fit * 1000, 0.05);

  // The commands' steps keep to the same range.
  Viewer v;
  for (int i = 0; i < 12; ++i) v.zoom_in();
  EXPECT_NEAR(v.zoom, 14.55, 0.01);
  v.zoom_in();
  EXPECT_FLOAT_EQ(v.zoom, 16);
  v.zoom_in();
  EXPECT_FLOAT_EQ(v.zoom, 16);
  v.fit();
  for (int i = 0; i < 7; ++i) v.zoom_out();
  EXPECT_FLOAT_EQ(v.zoom, 0.25f);
}

TEST(Viewer, AZoomAskedBetweenFramesIsShownAboutThePicturesCorner) {
  Shows s;
  const tk::Vec2 corner = s.run().image.min;
  s.v.zoom_in();
  const tk::Rect r = s.run().image;
  EXPECT_NEAR(r.width(), 768 * 1.25, 0.05);
  // Still larger than the area across: kept 16 points in at most.
  EXPECT_LE(r.min.x, corner.x);
  EXPECT_LE(r.min.x, 16.0f);
}

TEST(Viewer, AnotherPictureSizeIsPlacedAfreshAtTheKeptZoom) {
  Shows s;
  s.run();
  s.pinch(0.5f, {400, 300});
  ASSERT_NEAR(s.v.zoom, 0.5, 0.01);
  s.w = 600;
  s.ht = 300;
  const tk::Rect r = s.run().image;
  const double fit = fit_scale(s.area, 600, 300);  // 768 / 600
  EXPECT_NEAR(r.width(), 600 * fit * s.v.zoom, 0.05);
  EXPECT_NEAR(s.v.zoom, 0.5, 0.01);  // not fitted again
  EXPECT_NEAR(r.center().x, 400, 0.05);
  EXPECT_NEAR(r.center().y, 300, 0.05);
}

TEST(Viewer, AnAreaTooSmallToFitFallsToTheFloor) {
  EXPECT_DOUBLE_EQ(fit_scale({{0, 0}, {30, 400}}, 100, 100), 0.01);
  EXPECT_DOUBLE_EQ(fit_scale({{0, 0}, {232, 132}}, 100, 50), 2);
  Shows s;
  s.area = {{0, 0}, {20, 20}};
  const tk::Rect r = s.run().image;
  EXPECT_NEAR(r.width(), 10, 0.05);
  EXPECT_NEAR(s.v.camera.min_scale, 0.0025, 1e-12);
}

}  // namespace
}  // namespace corvel_gui::viewer
