// Icons drawn in the real window under a virtual X server of the test's own (Mesa's
// software GL): the placeholder, a mirrored painted icon and the restore caption glyph, read
// back from a screenshot.
// Built once the toolkit has its window (native_window.hpp).
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <fstream>

#include "vask/look/icons.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_look::icons {
namespace {

using namespace vask_toolkit;

bool lit(const ColorImage& img, int x, int y) {
  const uint8_t* p = img.pixel(x, y);
  return p[0] > 200 && p[1] > 200 && p[2] > 200;
}
bool dark(const ColorImage& img, int x, int y) {
  const uint8_t* p = img.pixel(x, y);
  return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

TEST(IconScreen, PlaceholderDiagonalAndMirroredPlayPointingLeft) {
  auto xvfb = vask_toolkit::testing::Xvfb::start();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  xvfb->make_current();
  WindowOptions o;
  o.inner_size = {300, 100};
  o.min_inner_size = {100, 100};
  o.position = Vec2{100, 100};
  o.pixels_per_point = 1;
  o.vsync = false;
  NativeWindow w(o);
  auto ui = [](Context& ctx) {
    ctx.show_root([](Ui& ui) {
      Painter p = ui.painter();
      p.rect_filled(Rect({0, 0}, {300, 100}), {}, Color::black());
      paint_ink(p, Rect({0, 0}, {100, 100}), "no_such_icon", Color::white());
      paint_ink_mirrored(p, Rect({100, 0}, {200, 100}), "transport_play", Color::white());
      paint_ink(p, Rect({200, 0}, {300, 100}), "caption_restore", Color::white());
    });
  };
  for (int i = 0; i < 3; ++i) {
    w.run_frame(ui);
    w.wait_events(0.02);
  }
  const ColorImage img = w.screenshot();
  ASSERT_GE(img.width, 300);
  ASSERT_GE(img.height, 100);
  std::ofstream(std::string(VASK_BINARY_DIR) + "/look_icons_screen.png", std::ios::binary) << encode_png(img);

  // The placeholder (s = 6.25, half side 30 around (50, 50)): its outline, and the diagonal
  // from bottom-left to top-right, not the other one.
  EXPECT_TRUE(lit(img, 20, 50));  // left side
  EXPECT_TRUE(lit(img, 50, 20));  // top side
  EXPECT_TRUE(lit(img, 50, 50));
  EXPECT_TRUE(lit(img, 62, 38));
  EXPECT_TRUE(lit(img, 35, 65));
  EXPECT_TRUE(dark(img, 38, 38));
  EXPECT_TRUE(dark(img, 65, 65));
  EXPECT_TRUE(dark(img, 50, 5));  // outside the square
  // The outline's stroke (width s) is centred on the square's side at x = 20: it runs from
  // about 16.9 to 23.1, not from 20 to 26.25 inside the square.
  EXPECT_TRUE(lit(img, 18, 50));
  EXPECT_TRUE(dark(img, 25, 50));

  // The play triangle mirrored about x = 150: its tip at 150 − 6.5s ≈ 109, its base at
  // 150 + 4.5s ≈ 178. Unmirrored it would span 122 to 191.
  EXPECT_TRUE(lit(img, 114, 50));
  EXPECT_TRUE(lit(img, 175, 20));
  EXPECT_TRUE(lit(img, 175, 80));
  EXPECT_TRUE(dark(img, 186, 50));
  EXPECT_TRUE(dark(img, 105, 50));

  // The restore glyph's front window: its left side at x = 250 − 5s = 218.75, the stroke
  // (width s) centred on it from about 215.6 to 221.9, not inside from 218.75 to 225.
  EXPECT_TRUE(lit(img, 216, 60));
  EXPECT_TRUE(dark(img, 223, 60));
}

}  // namespace
}  // namespace vask_look::icons
#endif
