// The Inspect and Proof tabs in the real window: a script works them as a person would and
// the screenshot is probed where the pictures stand.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/program.hpp"
#include "gui/views/inspect_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using corvel_gui::testing::OnXvfb;
using corvel_gui::testing::Outcome;
using corvel_gui::testing::ready;
using corvel_gui::testing::rgb_at;
using corvel_gui::testing::Scratch;
using vask_toolkit::ColorImage;

void keep(const fs::path& png, const char* name) {
  fs::copy_file(png, corvel_gui::screenshots_dir() / name, fs::copy_options::overwrite_existing);
}

// The runs of one grey, 10 to 13 pixels long, down a column, bottom first.
std::vector<uint32_t> squares_up(const ColorImage& img, int x, int top) {
  std::vector<uint32_t> out;
  int y = img.height - 1;
  while (y > top) {
    const uint32_t c = rgb_at(img, x, y);
    int n = 0;
    while (y - n > top && rgb_at(img, x, y - n) == c) ++n;
    const bool grey = (c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
    if (grey && n >= 10 && n <= 13) out.push_back(c);
    y -= n;
  }
  return out;
}

TEST_F(OnXvfb, InspectShowsTheDropsOfAClickedChannel) {
  Scratch dir("inspect");
  const fs::path prn = dir / "fixture.prn";
  corvel_gui::views::testing::write_prn(prn, 1001, 601, 5);
  auto env = ready(dir);
  env["CORVEL_GUI_PRN"] = prn.string();
  env["CORVEL_GUI_TAB"] = "inspect";
  env["CORVEL_GUI_SIZE"] = "1500x940";
  env["CORVEL_GUI_SCRIPT"] =
      "wait \"Look at the drops here, at 1:1\" 60;expect shown \"fixture.prn\";expect shown \"W  white\";"
      "click M;click \"Look at the drops here, at 1:1\";"
      "expect shown \"M, from pixel 420, line 100\";expect shown \"Large drop\"";
  const fs::path png = dir / "inspect.png";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
  ASSERT_EQ(img.width, 1500);
  keep(png, "inspect-crop.png");
  // The legend's swatches in the crop panel (270 points from the right, 12 in): from the
  // bottom up the large, medium, small and no-drop greys.
  const auto greys = squares_up(img, 1500 - 270 + 12 + 6, 120);
  ASSERT_GE(greys.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(greys.begin(), greys.begin() + 4),
            (std::vector<uint32_t>{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
}

TEST_F(OnXvfb, TheProofShowsOnTheBlackGarment) {
  Scratch dir("proof");
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 118);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 50, 25, 10, 10, 560, 45);
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  env["CORVEL_GUI_TAB"] = "proof";
  env["CORVEL_GUI_SIZE"] = "1500x940";
  env["CORVEL_GUI_SCRIPT"] = "wait Proof 60;expect shown Fit;expect shown \"Highlight where white ink goes\"";
  const fs::path png = dir / "proof.png";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
  ASSERT_EQ(img.width, 1500);
  keep(png, "proof.png");
  // The sheet right of the logo, in the middle of the picture's height: the garment itself.
  // The picture spans the central area (1500 less the 340-point inspector) less 16 a side.
  const int mid_y = (112 + (940 - 30)) / 2;
  EXPECT_EQ(rgb_at(img, 16 + 0.8f * (1500 - 340 - 32), mid_y), 0x191919u);
}

}  // namespace
