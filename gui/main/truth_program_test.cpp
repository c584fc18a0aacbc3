// The built corvel-gui under Xvfb: what the window reports is what it wrote (the job label
// printed, damaged artwork named where it stands, paths that open nothing said).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/jobs/sidecar.hpp"
#include "core/marks/text.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "core/prn/reader.hpp"
#include "gui/testing/program.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/base/file.hpp"

namespace {

namespace fs = std::filesystem;
namespace fixture = corvel_core::pipeline::testing;
using corvel_gui::testing::OnXvfb;
using corvel_gui::testing::Outcome;
using corvel_gui::testing::ready;
using corvel_gui::testing::Scratch;

std::string truth_log(const Scratch& dir) {
  const fs::path log = dir / "user" / "logs" / "app.log";
  return fs::exists(log) ? vask_base::read_file(log) : std::string();
}

// One channel's first `rows` lines of a PRN, one byte a pixel (1 inked).
struct Plane {
  uint32_t width = 0, height = 0, xdpi = 0, ydpi = 0;
  std::vector<uint8_t> ink;
  bool at(uint32_t x, uint32_t y) const { return ink[size_t{y} * width + x] != 0; }
};

Plane read_plane(const fs::path& prn, uint32_t channel, double rows_mm) {
  auto reader = corvel_core::prn::open_file(prn);
  const auto& h = reader.header();
  Plane p;
  p.width = h.width;
  p.xdpi = h.xdpi;
  p.ydpi = h.ydpi;
  p.height = std::min<uint32_t>(h.lines, static_cast<uint32_t>(rows_mm / 25.4 * h.ydpi) + 1);
  p.ink.resize(size_t{p.width} * p.height);
  std::vector<uint8_t> line(reader.line_bytes());
  for (uint32_t y = 0; y < p.height && reader.read_line(line); ++y) {
    const uint8_t* row = line.data() + size_t{h.bytes_per_row} * channel;
    for (uint32_t x = 0; x < p.width; ++x) p.ink[size_t{y} * p.width + x] = corvel_core::prn::level_at(row, x) != 0;
  }
  return p;
}

// The built-in font read back from the plane: the ink's rows give the glyph height, each
// cell is six font pixels wide, and every cell's 5 × 7 samples must be a glyph of the font.
// Tried as printed and mirrored; the longest clean reading wins.
std::string read_label(const Plane& p) {
  uint32_t top = p.height, bottom = 0, left = p.width, right = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.at(x, y)) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  if (top > bottom) return {};
  const uint32_t py = (bottom - top + 1) / 7;
  if (py == 0) return {};
  std::map<uint64_t, char> font;
  for (char c = ' '; c <= 'Z'; ++c) font.emplace(corvel_core::marks::glyph(static_cast<char32_t>(c)), c);
  std::string best;
  const double ratio = static_cast<double>(p.xdpi) / p.ydpi;
  for (bool mirrored : {false, true}) {
    auto inked = [&](int64_t x, uint32_t y) {
      if (x < 0 || x >= static_cast<int64_t>(p.width)) return false;
      return p.at(mirrored ? p.width - 1 - static_cast<uint32_t>(x) : static_cast<uint32_t>(x), y);
    };
    const int64_t start = mirrored ? p.width - 1 - right : left;
    for (int64_t px : {static_cast<int64_t>(py * ratio), static_cast<int64_t>(py * ratio) + 1}) {
      if (px < 1) continue;
      // The first glyph may start with blank columns.
      for (int64_t shift = 0; shift < 5; ++shift) {
        std::string text;
        for (int64_t x0 = start - shift * px; x0 + 5 * px <= static_cast<int64_t>(p.width); x0 += 6 * px) {
          uint64_t bits = 0;
          for (uint32_t r = 0; r < 7; ++r)
            for (uint32_t c = 0; c < 5; ++c)
              if (inked(x0 + c * px + px / 2, top + r * py + py / 2)) bits |= uint64_t{1} << (r * 8 + (4 - c));
          const auto it = font.find(bits);
          if (it == font.end()) break;
          text += it->second;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.size() > best.size()) best = text;
      }
    }
  }
  return best;
}

void keep_truth_shot(const fs::path& png, std::string_view name) {
  fs::copy_file(png, corvel_gui::screenshots_dir() / name, fs::copy_options::overwrite_existing);
}

struct Truth : OnXvfb {};

// "Job label" ticked in the inspector on a hand-placed sheet: the label takes 6 mm, the
// piece moves below it, and the PRN's black channel carries the label text, readable.
TEST_F(Truth, TheJobLabelTickedInTheInspectorIsPrintedReadably) {
  Scratch dir;
  fixture::write_logo(dir / "logo.png", 236, 118);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 150, 40, 10, 0, 560, 40);
  sheet.name = "order 17";
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  std::ofstream(dir / "label.workflow") << "click \"Job label\"\n"
                                           "wait-idle\n"
                                           "click \"RIP sheet\"\n"
                                           "wait-idle\n";
  env["CORVEL_GUI_SCRIPT"] = "@" + (dir / "label.workflow").string();
  const Outcome r = shot(dir, dir / "label.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path prn = dir / "out" / "order-17.prn";
  ASSERT_TRUE(fs::exists(prn)) << truth_log(dir);
  const auto sidecar = corvel_core::jobs::Sidecar::deserialize(vask_base::read_file(dir / "out" / "order-17.json"));
  const auto& marks = sidecar.layout.marks;
  EXPECT_TRUE(marks.label);
  EXPECT_EQ(marks.label_height_mm, 6.0);
  ASSERT_EQ(sidecar.layout.placements.size(), 1u);
  EXPECT_GE(sidecar.layout.placements[0].y_mm, sidecar.layout.margin_top_mm + 6.0 - 1e-9);

  const Plane k = read_plane(prn, 3, 6.0);
  const std::string text = read_label(k);
  const std::string want = corvel_core::marks::label_text(sidecar.layout);
  EXPECT_EQ(text, want);
  EXPECT_TRUE(text.starts_with("ORDER-17  ")) << text;
  keep_truth_shot(dir / "label.png", "truth-job-label.png");
}

// A PNG whose header is sound and whose image data is cut short.
void write_truncated_png(const fs::path& p) {
  fixture::write_logo(p, 236, 118);
  fs::resize_file(p, fs::file_size(p) / 3);
}

// A damaged file is placed by its header's size, and then said to be unreadable on its card
// and by the RIP, which starts nothing; in both looks.
TEST_F(Truth, DamagedArtworkIsNamedOnItsCardAndByTheRip) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    Scratch dir;
    write_truncated_png(dir / "broken.png");
    auto env = ready(dir);
    env["CORVEL_GUI_THEME"] = theme;
    // Trimming off, the file measured by its header alone; nesting by rectangle, which
    // places it without reading its picture.
    std::ofstream(dir / "damaged.workflow")
        << "click \"Trim empty edges of new artwork\"\n"
           "expect unchecked \"Trim empty edges of new artwork\"\n"
           "menu \"Nest by shape\"\n"
           "expect unchecked \"Nest by shape\"\n"
           "drop " << (dir / "broken.png").string() << "\n"
        << "wait-idle\n"
           "expect contains \"broken can't be read: \"\n"
           "expect shown \"Could not read broken.png.\"\n"
           "click \"RIP sheet\"\n"
           "wait-idle\n"
           "expect contains \"Can't RIP the sheet: broken.png can't be read (\"\n";
    env["CORVEL_GUI_SCRIPT"] = "@" + (dir / "damaged.workflow").string();
    const Outcome r = shot(dir, dir / "damaged.png", env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(truth_log(dir).find("Added 1 file\n"), std::string::npos) << truth_log(dir);
    EXPECT_FALSE(fs::exists(dir / "out" / "gang.prn"));
    keep_truth_shot(dir / "damaged.png", std::string("truth-damaged-card-") + theme + ".png");
  }
}

// Paths given on the command line that name no file are said, each with its reason.
TEST_F(Truth, ACommandLinePathThatOpensNothingIsReported) {
  Scratch dir;
  fs::create_directories(dir / "folder.png");
  auto env = ready(dir);
  env["DISPLAY"] = x_->display();
  env["CORVEL_GUI_SCREENSHOT"] = (dir / "shot.png").string();
  env["CORVEL_GUI_SCRIPT"] = "wait-idle;expect contains \"Could not open /nonexistent/art.png.\";"
                             "expect contains \"folder.png.\"";
  const Outcome r = corvel_gui::testing::corvel_gui_args(dir, {"/nonexistent/art.png", (dir / "folder.png").string()}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// In the two-colour themes the menu row the keys highlight is inverted: the menu's text ink
// fills it, where every other row keeps the menu's paper.
TEST_F(Truth, TheOneBitThemesInvertTheHighlightedMenuRow) {
  for (const auto& [theme, ink] : {std::pair{"1-bit", 0x000000u}, {"1-bit-dark", 0xffffffu}}) {
    SCOPED_TRACE(theme);
    Scratch dir;
    auto env = ready(dir);
    env["CORVEL_GUI_THEME"] = std::string("id:") + theme;
    env["CORVEL_GUI_SCRIPT"] = "click Menu;wait-idle;key Down;key Down;wait-idle";
    const fs::path png = dir / "menu.png";
    const Outcome r = shot(dir, png, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto img = vask_toolkit::decode_png(vask_base::read_file(png));
    // A column inside the menu's rows, left of their texts.
    int inked = 0;
    for (int y = 60; y < 240; ++y) inked += corvel_gui::testing::rgb_at(img, 100, y) == ink;
    EXPECT_GE(inked, 15) << "the highlighted row's fill";
    EXPECT_LE(inked, 40) << "one row only";
    keep_truth_shot(png, std::string("truth-menu-") + theme + ".png");
  }
}

}  // namespace
