/*
 * Checks the shape nester from the bottom up: mask operations on hand-written grids, masks read
 * from small PNG files, then whole nests. The PNGs are written to a temporary directory that must
 * outlive the calls reading them, because the nester loads artwork by path. Several nests are
 * compared with the rectangle nester's result for the same input, which is what the shape nester
 * falls back on. The last test rebuilds the masks at their returned places and looks for shared
 * cells.
 */
#include "core/nest/shape.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/input/testing/fixtures.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::nest {
namespace {

using input::testing::TempDir;

// An RGBA PNG, opaque where `on(x, y)` holds and fully transparent elsewhere.
std::filesystem::path png(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h,
                          const std::function<bool(uint32_t, uint32_t)>& on) {
  // Four samples a pixel, row by row from the top. The colours are arbitrary, as a mask depends on
  // alpha alone.
  std::vector<uint16_t> s;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.insert(s.end(), {10, 20, 30, static_cast<uint16_t>(on(x, y) ? 255 : 0)});
  const auto path = dir / (name + ".png");
  input::testing::write_file(path, input::testing::png_bytes(w, h, 4, 8, s));
  return path;
}

// Size in millimetres is independent of the PNG's pixel count; the ratio of the two decides how
// many mask cells a pixel covers.
JobItem item(std::string id, const std::filesystem::path& source, double w, double h, uint32_t copies = 1,
             bool rotate = true) {
  JobItem it;
  it.id = std::move(id);
  it.source = source;
  it.width_mm = w;
  it.height_mm = h;
  it.copies = copies;
  it.allow_rotate = rotate;
  return it;
}

Mask mask(uint32_t w, uint32_t h, std::vector<uint8_t> cells) { return Mask{std::move(cells), w, h}; }

TEST(Mask, RotationTable) {
  // Distinct cell values show where every source cell lands.
  const Mask m = mask(3, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(m.rotated(Rotation::quarters(0)), m);
  // A clockwise quarter turn brings the left column, 1 over 4, to the top row as 4, 1.
  EXPECT_EQ(m.rotated(Rotation::quarters(1)), mask(2, 3, {4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(m.rotated(Rotation::quarters(2)), mask(3, 2, {6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(m.rotated(Rotation::quarters(3)), mask(2, 3, {3, 6, 2, 5, 1, 4}));
  // One quarter turn and then three make a full circle, so this also catches two turns that err in
  // the same direction.
  EXPECT_EQ(m.rotated(Rotation::quarters(1)).rotated(Rotation::quarters(3)), m);
}

TEST(Mask, TopsAndGrownBottoms) {
  const Mask m = mask(3, 3, {0, 1, 0,  //
                             0, 1, 0,  //
                             1, 0, 0});
  using O = std::optional<uint32_t>;
  EXPECT_EQ(m.tops(), (std::vector<O>{2, 0, std::nullopt}));
  // A bottom is the row after the last occupied one. Column 0 is occupied in row 2 and gives 3;
  // column 1 ends in row 1 and gives 2.
  EXPECT_EQ(m.grown_bottoms(0), (std::vector<O>{3, 2, std::nullopt}));
  // Five entries, shifted by one. Column 0, bottom 3, spreads as 3, 4, 3 over entries 0 to 2;
  // column 1, bottom 2, spreads as 2, 3, 2 over entries 1 to 3. The larger value wins where they
  // meet, and the last entry is reached by neither.
  EXPECT_EQ(m.grown_bottoms(1), (std::vector<O>{3, 4, 3, 2, std::nullopt}));

  // A 3 mm gap is 6 cells; one cell grows by a disc of radius 6: 1 + ⌊√(36 − dx²)⌋.
  const auto g6 = mask(1, 1, {1}).grown_bottoms(6);
  // At dx = 5 the reach is ⌊√11⌋ = 3, giving 4; at dx = 0 it is 6, giving 7. The outermost entries
  // have reach 0 but still hold the cell's own bottom, 1.
  EXPECT_EQ(g6, (std::vector<O>{1, 4, 5, 6, 6, 6, 7, 6, 6, 6, 5, 4, 1}));
}

TEST(Mask, FromArtworkAlpha) {
  TempDir dir;
  const auto one_left = png(dir, "left", 4, 1, [](uint32_t x, uint32_t) { return x == 0; });
  const auto clear = png(dir, "clear", 4, 4, [](uint32_t, uint32_t) { return false; });
  // Spread over 4 × 4 cells, a pixel covers two cells each way, so the diagonal pair must come out
  // as two solid 2 × 2 blocks.
  const auto tiny = png(dir, "tiny", 2, 2, [](uint32_t x, uint32_t y) { return x == y; });
  struct Case {
    std::string why;
    JobItem it;
    Mask expected;
  } cases[] = {
      {"a pixel marks its cell", item("a", one_left, 2, 0.5), mask(4, 1, {1, 0, 0, 0})},
      {"sizes round up to whole cells", item("a", one_left, 1.6, 0.2), mask(4, 1, {1, 0, 0, 0})},
      {"no opaque pixel: the whole rectangle", item("c", clear, 1, 1), mask(2, 2, {1, 1, 1, 1})},
      {"a small raster leaves no holes", item("t", tiny, 2, 2),
       mask(4, 4, {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1})},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_of(c.it, 300), c.expected) << c.why;

  // A crop also takes the other loading path in mask_of, where the page is loaded whole instead of
  // row by row.
  JobItem cropped = item("a", one_left, 2, 0.5);
  cropped.crop = std::array<double, 4>{0, 0, 0.5, 1};  // two pixels over four cells
  EXPECT_EQ(mask_of(cropped, 300), mask(4, 1, {1, 1, 0, 0}));
  cropped.crop = std::array<double, 4>{0.5, 0, 1, 1};  // nothing opaque left
  // The test for a fully transparent artwork looks at the cropped page, so the opaque pixel
  // outside the crop does not count and the full rectangle is taken.
  EXPECT_EQ(mask_of(cropped, 300), mask(4, 1, {1, 1, 1, 1}));
}

// An upper-left triangle: turned by 180° it fills the gap under the first copy.
struct Triangles : ::testing::Test {
  // Must be declared before tri, whose initialiser writes into this directory.
  TempDir dir;
  // At 20 mm a side the 40 pixels match the 40 mask cells one to one, so the mask has the exact
  // staircase of the picture.
  std::filesystem::path tri = png(dir, "tri", 40, 40, [](uint32_t x, uint32_t y) { return x + y <= 39; });
};

TEST_F(Triangles, InterlockByTurning) {
  const std::vector<JobItem> items = {item("t", tri, 20, 20, 2)};
  const NestArea area{20, 0, 7, true};
  // The strip is as wide as one piece, so rectangles can only stack: 20 + 20.
  EXPECT_EQ(nested_height(items, RectNester().nest(items, area), 7), 40);
  const auto p = ShapeNester(300).nest(items, area);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (Placement{0, 0, 7, Rotation::quarters(0)}));
  // Both triangles include the diagonal. In column x the first ends at row 40 − x and the turned
  // one starts at 39 − x, so it has to drop by one cell, 0.5 mm. The pair is 20.5 mm long instead
  // of 40.
  EXPECT_EQ(p[1], (Placement{0, 0, 7.5, Rotation::quarters(2)}));
}

TEST_F(Triangles, ItemsThatMayNotTurnStayUpright) {
  // Turning is barred by the item in the first round and by the area in the second; either must be
  // enough.
  for (bool area_rotate : {true, false}) {
    const std::vector<JobItem> items = {item("t", tri, 20, 20, 2, area_rotate ? false : true)};
    const NestArea area{20, 0, 0, area_rotate};
    const auto p = ShapeNester(300).nest(items, area);
    // Upright, column 0 of the first copy is full down to row 40 and the second copy's starts at
    // row 0, so the shapes also need 40 mm. That is no shorter, and the rectangles are kept.
    EXPECT_EQ(p, RectNester().nest(items, area));
    for (const auto& q : p) EXPECT_EQ(q.rotation.degrees(), 0u);
  }
}

TEST(ShapeNester, KeepsTheRectanglesWhereMasksDoNotFit) {
  TempDir dir;
  const auto full = png(dir, "full", 8, 8, [](uint32_t, uint32_t) { return true; });
  // 100.1 mm needs 201 cells; a 100.2 mm strip has 200 columns.
  const std::vector<JobItem> items = {item("wide", full, 100.1, 30, 2, false)};
  // The rectangle check compares millimetres and accepts the item, while its mask is one column
  // too wide. Turning has to be off for the item, because the 30 mm side would give a mask of 60
  // cells, which fits.
  const NestArea area{100.2, 0, 0, true};
  EXPECT_EQ(ShapeNester(300).nest(items, area), RectNester().nest(items, area));
}

TEST(ShapeNester, TransparentPiecesTakeTheirRectangle) {
  TempDir dir;
  const auto clear = png(dir, "clear", 8, 8, [](uint32_t, uint32_t) { return false; });
  const std::vector<JobItem> items = {item("c", clear, 10, 10, 2)};
  const auto p = ShapeNester(300).nest(items, {10, 0, 0, true});
  ASSERT_EQ(p.size(), 2u);
  // The strip has room for one piece across, so the second must start below the first. Were the
  // empty masks left empty, both would land at the origin.
  EXPECT_GE(std::max(p[0].y_mm, p[1].y_mm), 10);
}

TEST(ShapeNester, ErrorsOfTheRectanglesComeFirstThenLoading) {
  TempDir dir;
  auto message = [](const std::vector<JobItem>& items) {
    try {
      ShapeNester(300).nest(items, {100, 0, 0, true});
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string();
  };
  // The file does not exist, yet the width is reported: the rectangle nest runs before any artwork
  // is loaded.
  EXPECT_EQ(message({item("gone", dir / "gone.png", 150, 120)}), "gone is 150 mm wide, wider than the 100 mm sheet");
  // Here the width passes, so loading is reached. Only the file name is looked for, not the exact
  // wording.
  EXPECT_NE(message({item("gone", dir / "gone.png", 50, 50)}).find("gone.png"), std::string::npos);
}

// Random shapes: whenever the shape result is used, no two pieces' turned masks share a cell,
// and it is never longer than the rectangle result.
TEST(ShapeNester, RandomShapesNeverOverlap) {
  TempDir dir;
  const std::vector<std::filesystem::path> shapes = {
      png(dir, "tri", 24, 24, [](uint32_t x, uint32_t y) { return x + y <= 23; }),
      png(dir, "disc", 24, 24, [](uint32_t x, uint32_t y) { return (x - 11.5) * (x - 11.5) + (y - 11.5) * (y - 11.5) <= 144; }),
      png(dir, "ell", 24, 24, [](uint32_t x, uint32_t y) { return x < 8 || y >= 16; }),
      png(dir, "ring", 24, 24, [](uint32_t x, uint32_t y) { return x < 4 || y < 4 || x >= 20 || y >= 20; }),
  };
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> side(3, 40);
  std::uniform_int_distribution<int> pick(0, 3), copies(1, 4), count(2, 8), coin(0, 1);
  int shaped = 0;
  for (int round = 0; round < 12; ++round) {
    std::vector<JobItem> items;
    for (int n = count(rng); n-- > 0;)
      items.push_back(item("s", shapes[static_cast<size_t>(pick(rng))], side(rng), side(rng), copies(rng), coin(rng)));
    // Sides stay below 40 and the strip is at least 45 wide, so the pieces fit either way round.
    // The start is 0, which lets y be used directly as a grid row.
    const NestArea area{std::uniform_real_distribution<double>(45, 120)(rng), coin(rng) * 1.5, 0, true};
    const auto rect = RectNester().nest(items, area);
    const auto p = ShapeNester(300).nest(items, area);
    ASSERT_EQ(p.size(), rect.size());
    EXPECT_LE(nested_height(items, p, 0), nested_height(items, rect, 0) + 1e-9);
    // The rectangle result need not lie on the half-millimetre grid, so the cell check below does
    // not apply to it.
    if (p == rect) continue;
    ++shaped;
    // Rounds down to whole cells as the nester does, so the width check below uses the same column
    // count.
    const auto cols = static_cast<size_t>(area.width_mm * 2);
    std::vector<int> grid;
    for (size_t k = 0; k < p.size(); ++k) {
      const Mask m = mask_of(items[p[k].item], 300).rotated(p[k].rotation);
      // Shape positions are multiples of 0.5 mm, so doubling gives whole numbers and the casts
      // lose nothing.
      const auto x0 = static_cast<size_t>(p[k].x_mm * 2), y0 = static_cast<size_t>(p[k].y_mm * 2);
      ASSERT_LE(x0 + m.width, cols);
      // Grows by whole rows as pieces reach further down; -1 marks a free cell, other values the
      // index of the piece in it.
      if (grid.size() < (y0 + m.height) * cols) grid.resize((y0 + m.height) * cols, -1);
      for (uint32_t y = 0; y < m.height; ++y)
        for (uint32_t x = 0; x < m.width; ++x) {
          if (!m.at(x, y)) continue;
          int& cell = grid[(y0 + y) * cols + x0 + x];
          // Looks at the bare masks, so it proves that pieces do not overlap but not that the gap
          // is kept.
          ASSERT_EQ(cell, -1) << "round " << round << ": pieces " << cell << " and " << k << " overlap";
          cell = static_cast<int>(k);
        }
    }
  }
  // Guards against a test that passes by skipping: at least four of the twelve rounds must have
  // reached the cell check.
  EXPECT_GT(shaped, 3) << "the shapes should beat the rectangles in most rounds";
}

}  // namespace
}  // namespace corvel_core::nest
