// A backing tooltip in a real window under a virtual X server of the test's own: probe pixels
// inside its frame and on its edge against the tokens' colours, in the light and dark looks.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::container {
namespace {

namespace tk = vask_toolkit;

using Rgb = std::array<int, 3>;

Rgb rgb(vask_theme::Color c) { return {c.r, c.g, c.b}; }
Rgb px(const tk::ColorImage& img, float x, float y) {
  const uint8_t* p = img.pixel(static_cast<int>(x), static_cast<int>(y));
  return {p[0], p[1], p[2]};
}
int distance(Rgb a, Rgb b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

// The pointer rests where the test put it: one move, at the first frame.
class PointerAt : public tk::Plugin {
 public:
  explicit PointerAt(tk::Vec2 at) : at_(at) {}
  std::string_view debug_name() const override { return "pointer at"; }
  void input_hook(tk::RawInput& raw) override {
    if (moved_) return;
    raw.events.push_back(tk::event::PointerMoved{at_});
    moved_ = true;
  }

 private:
  tk::Vec2 at_;
  bool moved_ = false;
};

class TooltipOnScreen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    vask_theme::DARK = GetParam();
  }
  void TearDown() override { vask_theme::DARK = false; }
  std::unique_ptr<tk::testing::Xvfb> xvfb_;
};

TEST_P(TooltipOnScreen, BodyAndEdgeInTheDialogColours) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  tk::WindowOptions o;
  o.inner_size = {500, 300};
  o.position = tk::Vec2{0, 0};
  o.pixels_per_point = 1;
  o.vsync = false;
  tk::NativeWindow w(o);
  w.ctx().enable_a11y(true);
  w.ctx().add_plugin(std::make_shared<PointerAt>(tk::Vec2{100, 100}));
  tk::Response widget;
  auto ui = [&](tk::Context& ctx) {
    ctx.show_root([&](tk::Ui& ui) {
      widget = ui.allocate_rect(tk::Rect({80, 80}, {160, 120}), tk::Sense::click_only());
      backing_on_hover_text(widget, "Save the job");
    });
  };
  // The toolkit shows it once the pointer has rested for the tooltip delay.
  std::optional<tk::Rect> tip;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!tip && std::chrono::steady_clock::now() < give_up) {
    tk::FullOutput out = w.run_frame(ui);
    w.poll_events();
    if (out.platform.a11y)
      for (const auto& [id, node] : out.platform.a11y->nodes)
        if (node.role == tk::Role::Tooltip && node.bounds) tip = node.bounds;
    if (!tip) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(tip) << "no tooltip within 20 s";
  ASSERT_TRUE(widget.hovered);
  w.run_frame(ui);
  const tk::ColorImage img = w.screenshot();
  ASSERT_GE(img.width, 500);
  const tk::Vec2 c = tip->center();
  // Inside: the margins left and right of the text, and above and below it at the ends.
  for (tk::Vec2 at : {tk::Vec2{tip->min.x + 3, c.y}, tk::Vec2{tip->max.x - 4, c.y}, tk::Vec2{tip->min.x + 4, tip->min.y + 2}})
    EXPECT_LE(distance(px(img, at.x, at.y), rgb(t.dialog_body)), 3) << at.x << "," << at.y;
  // On the edge, away from the rounded corners.
  for (tk::Vec2 at : {tk::Vec2{c.x, tip->min.y}, tk::Vec2{c.x, tip->max.y - 1}, tk::Vec2{tip->min.x, c.y},
                      tk::Vec2{tip->max.x - 1, c.y}})
    EXPECT_LE(distance(px(img, at.x, at.y), rgb(t.dialog_border)), 12) << at.x << "," << at.y;
  // The text itself is drawn: some pixel of the middle row is far from the body.
  int ink = 0;
  for (float x = tip->min.x + 8; x < tip->max.x - 8; ++x) ink += distance(px(img, x, c.y), rgb(t.dialog_body)) > 120;
  EXPECT_GT(ink, 2);
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, TooltipOnScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace vask_ui::container
