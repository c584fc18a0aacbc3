/*
 * Tests the choke and the background removal against answers worked out another way. Small masks
 * are drawn as text and turned into BitMask and back, so a failed comparison prints as a picture;
 * larger random masks go through a slow pixel-by-pixel choke whose result the banded and the
 * row-by-row versions must equal. The random masks come from fixed seeds, so a failure repeats.
 * The removal tests build RGBA bytes from pixels or drawings and compare the alpha left behind.
 */
#include "core/white/white.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <random>

#include "vask/base/error.hpp"

namespace corvel_core::white {
namespace {

using config::BackgroundRemoval;

// The first row sets the width, so there must be at least one row and none may be shorter than the
// first.
BitMask mask_from(const std::vector<std::string>& rows) {
  BitMask m(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()));
  for (uint32_t y = 0; y < m.height; ++y)
    for (uint32_t x = 0; x < m.width; ++x) m.set(x, y, rows[y][x] == '#');
  return m;
}

std::vector<std::string> rows_of(const BitMask& m) {
  std::vector<std::string> out(m.height, std::string(m.width, '.'));
  for (uint32_t y = 0; y < m.height; ++y)
    for (uint32_t x = 0; x < m.width; ++x)
      if (m.get(x, y)) out[y][x] = '#';
  return out;
}

// Goes through set() instead of filling whole words, because BitMask equality also compares the
// bits past the width, which must stay 0.
BitMask full(uint32_t w, uint32_t h) {
  BitMask m(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) m.set(x, y, true);
  return m;
}

// The rule pixel by pixel: for every row offset whose F is at most 1, the row's distance from
// the pixel to its nearest unset pixel (or to just past the row's end), capped.
BitMask plain_choke(const BitMask& m, double rx, double ry) {
  if (rx <= 0 && ry <= 0) return m;
  // Radii here stay small enough for plain casts, except rx, whose distance cap is 255.
  const int64_t ky = ry > 0 ? static_cast<int64_t>(std::floor(ry)) : 0;
  // One past floor(rx) is the first distance that cannot erode even in the pixel's own row: rx 2.5
  // gives cap 3, and 9 / 6.25 = 1.44 > 1. From rx 254 on, longer runs count as 255, so at rx 300
  // every set pixel goes, since 255² / 300² ≈ 0.72.
  const int64_t cap = rx >= 254 ? 255 : (rx > 0 ? static_cast<int64_t>(std::floor(rx)) : 0) + 1;
  const double ax = rx > 0 ? 1 / (rx * rx) : INFINITY, ay = ry > 0 ? 1 / (ry * ry) : INFINITY;
  BitMask out(m.width, m.height);
  const int64_t w = m.width, h = m.height;
  for (int64_t i = 0; i < h; ++i)
    for (int64_t x = 0; x < w; ++x) {
      if (!m.get(uint32_t(x), uint32_t(i))) continue;
      bool eroded = false;
      for (int64_t k = -ky; k <= ky && !eroded; ++k) {
        // Offset 0 is handled apart because ay is infinite when ry ≤ 0, and infinity times 0 is
        // NaN, which would fail the f + g ≤ 1 test and erode nothing.
        const double f = k == 0 ? 0 : ay * double(k * k);
        if (f > 1) continue;
        const int64_t r = i + k;
        // G stays 0 when the row lies outside the mask or its pixel at x is unset, so the mask's
        // edge erodes just as a hole does.
        double g = 0;
        if (r >= 0 && r < h && m.get(uint32_t(x), uint32_t(r))) {
          // d ends as the first distance at which either side is unset or outside the row. In a
          // full row, x = 2 gives 3 because x − 3 is negative.
          int64_t d = 1;
          while (x - d >= 0 && x + d < w && m.get(uint32_t(x - d), uint32_t(r)) && m.get(uint32_t(x + d), uint32_t(r))) ++d;
          g = ax * double(std::min(d, cap) * std::min(d, cap));
        }
        eroded = f + g <= 1;
      }
      out.set(uint32_t(x), uint32_t(i), !eroded);
    }
  return out;
}

TEST(WhiteChoke, ErodesByTheEllipse) {
  struct Case {
    const char* what;
    double rx, ry;
    std::vector<std::string> in, out;
  };
  // In the last case an offset of (±1, ±1) gives 1/4 + 1/4 and erodes, while (±2, ±1) gives 4/4 +
  // 1/4 = 1.25 and does not. With rx 0.5 the nearest neighbour already gives 1 / 0.25 = 4, so
  // nothing set is lost.
  const Case cases[] = {
      {"rx 1: pixels beside an unset one or at either end",
       1, 0,
       {"#####.###", "##.######", "#########"},
       {".###...#.", "....####.", ".#######."}},
      {"rx 0.5 removes nothing", 0.5, 0, {"##.##", "#####"}, {"##.##", "#####"}},
      {"ry 1 only: vertical", 0, 1, {"###", "#.#", "###", "###"}, {"...", "#.#", "#.#", "..."}},
      {"nothing to do", 0, -1, {"#.#"}, {"#.#"}},
      // rx = ry = 2 around one hole: (±1, ±1), (0, ±2) and (±2, 0) go; (±2, ±1) and (±1, ±2) stay.
      // Two rows and columns at each edge go too.
      {"rx = ry = 2",
       2, 2,
       {"#########", "#########", "#########", "#########", "####.####", "#########", "#########", "#########",
        "#########"},
       {".........", ".........", "..##.##..", "..#...#..", ".........", "..#...#..", "..##.##..", ".........",
        "........."}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_of(choke(mask_from(c.in), c.rx, c.ry)), c.out) << c.what;
}

TEST(WhiteChoke, FullMaskLosesBandsAtItsEdges) {
  // Column 2 is 3 away from the row's end, and 9 / 6.25 > 1 keeps it; column 1 is 2 away, and 4 /
  // 6.25 erodes it. Downwards floor(3.7) = 3 rows count, so row 2 reaches row −1 and goes while
  // row 3 stays.
  const BitMask out = choke(full(100, 150), 2.5, 3.7);
  for (uint32_t y = 0; y < 150; ++y)
    for (uint32_t x = 0; x < 100; ++x)
      ASSERT_EQ(out.get(x, y), x >= 2 && x < 98 && y >= 3 && y < 147) << x << ", " << y;
  // Reaching further than the mask is tall clears it, and so does an endless radius across.
  EXPECT_EQ(choke(full(10, 5), 0, 6), BitMask(10, 5));
  // A radius too large for any integer type must still come out of the conversion as taller than
  // the mask.
  EXPECT_EQ(choke(full(10, 5), 0, 1e300), BitMask(10, 5));
  // Pixels in the middle of 600 columns have runs longer than the distance cap of 255. The square
  // of 1e300 overflows to infinity, so both sides work with 1 / rx² = 0.
  EXPECT_EQ(choke(full(600, 3), INFINITY, 0), plain_choke(full(600, 3), 1e300, 0));
}

TEST(WhiteChoke, MatchesThePlainRuleAndKeepsPaddingClear) {
  std::mt19937 rng(11);
  // One pixel, either side of a full 64-bit word, and two words plus two bits, so that shifts
  // carry between words and end inside one.
  for (uint32_t w : {1u, 63u, 64u, 65u, 130u}) {
    BitMask m(w, 150);  // three bands of rows
    for (uint32_t y = 0; y < m.height; ++y)
      for (uint32_t x = 0; x < w; ++x) m.set(x, y, rng() % 10 != 0);
    for (auto [rx, ry] : {std::pair{1.0, 0.0}, {3.0, 3.0}, {2.5, 7.2}, {0.0, 2.0}, {9.99, 1.0}, {300.0, 0.5}}) {
      const BitMask got = choke(m, rx, ry);
      ASSERT_EQ(got, plain_choke(m, rx, ry)) << "width " << w << " rx " << rx << " ry " << ry;
      ASSERT_EQ(got.words_per_row, (w + 63) / 64);
      // Shifting the row's last word by w mod 64 leaves just the bits past the width. A width of
      // 64 has none, and the shift by 0 would test real pixels.
      if (w % 64) {
        for (uint32_t y = 0; y < got.height; ++y)
          ASSERT_EQ(got.words[size_t{y} * got.words_per_row + got.words_per_row - 1] >> (w % 64), 0u) << y;
      }
    }
  }
}

// Tall enough that the in-place choke runs several bands per group and reaches across bands
// and groups: rows it has already written must not be read as the mask's.
TEST(WhiteChoke, InPlaceAcrossBandsAndGroupsMatchesThePlainRule) {
  std::mt19937 rng(17);
  // 4000 rows make 63 bands. With ry 3 they split into 32 groups of one or two bands; with ry 70
  // the limit 4000 / 281 gives 14 groups of four or five, and each band reaches past a whole
  // neighbouring band.
  BitMask m(130, 4000);
  for (uint32_t y = 0; y < m.height; ++y)
    for (uint32_t x = 0; x < m.width; ++x) m.set(x, y, rng() % 10 != 0);
  for (auto [rx, ry] : {std::pair{2.0, 3.0}, {1.5, 70.0}}) {
    const BitMask want = plain_choke(m, rx, ry);
    BitMask moved = m;
    // The moved copy is choked in its own storage, while m stays intact for the next pair of
    // radii.
    ASSERT_EQ(choke(std::move(moved), rx, ry), want) << "ry " << ry;
  }
}

// Rows arrive in uneven pieces; the rows below the filled ones hold junk until they are
// filled, so a choke that reads them, or chokes a row too early, gives a different mask.
TEST(WhiteChoke, RowByRowMatchesTheWholeChoke) {
  std::mt19937 rng(23);
  for (auto [w, h] : {std::pair{130u, 300u}, {64u, 5u}, {7u, 1u}}) {
    BitMask m(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) m.set(x, y, rng() % 10 != 0);
    // The pairs cover each kind of plan: (0, 0) keeps the mask, (0, 400) and (300, 0.5) clear it,
    // and the others erode. With ry 70 and 300 rows the first band has to wait for 64 + 70 = 134
    // filled rows.
    for (auto [rx, ry] : {std::pair{2.0, 3.0}, {1.5, 70.0}, {0.0, 0.0}, {0.0, 400.0}, {300.0, 0.5}, {1.0, 0.0}}) {
      const BitMask want = choke(m, rx, ry);
      BitMask grown(w, h);
      // Set bits never erode, so a band that read an unfilled row would leave pixels standing that
      // the real row removes.
      std::fill(grown.words.begin(), grown.words.end(), ~uint64_t{0});
      white::RowChoke rows(grown, rx, ry);
      uint32_t filled = 0, choked = 0;
      while (filled < h) {
        // Pieces of 1 to 90 rows fall on both sides of the 64-row band, so one advance may choke
        // nothing, one band or several.
        const uint32_t more = std::min<uint32_t>(h - filled, 1 + rng() % 90);
        std::copy_n(m.words.begin() + static_cast<ptrdiff_t>(size_t{filled} * m.words_per_row),
                    size_t{more} * m.words_per_row,
                    grown.words.begin() + static_cast<ptrdiff_t>(size_t{filled} * m.words_per_row));
        filled += more;
        const uint32_t now = rows.advance(filled);
        // The count of choked rows may stand still but not go back, and it cannot pass the rows
        // filled.
        ASSERT_GE(now, choked);
        ASSERT_LE(now, filled);
        for (uint32_t y = choked; y < now; ++y)
          for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(grown.get(x, y), want.get(x, y)) << "rx " << rx << " ry " << ry << " at " << x << "," << y;
        choked = now;
      }
      // Once every row is filled, the last band no longer waits for rows below it, so nothing may
      // be left over.
      ASSERT_EQ(choked, h) << "rx " << rx << " ry " << ry;
      ASSERT_EQ(grown, want) << "rx " << rx << " ry " << ry;
    }
  }
}

TEST(WhiteChoke, SameMaskOnOneThreadAndOnEight) {
  std::mt19937 rng(5);
  BitMask m(300, 700);
  // ORing two random words sets about three bits in four.
  for (auto& word : m.words) word = (uint64_t{rng()} << 32 | rng()) | (uint64_t{rng()} << 32 | rng());
  // Whole words were written without set(), so the padding has to be cleared by hand: 300 = 4 × 64
  // + 44 leaves 44 pixels in word 4.
  for (uint32_t y = 0; y < m.height; ++y) m.words[size_t{y} * m.words_per_row + 4] &= (uint64_t{1} << 44) - 1;
  BitMask one, eight;
  // The arena caps how many threads the parallel loop inside choke can use. The 700 rows form 11
  // groups of one band in both runs, so only the scheduling differs.
  tbb::task_arena(1).execute([&] { one = choke(m, 4, 6); });
  tbb::task_arena(8).execute([&] { eight = choke(m, 4, 6); });
  EXPECT_EQ(one, eight);
}

struct Px {
  uint8_t r, g, b, a;
};

std::vector<uint8_t> rgba_of(const std::vector<Px>& px) {
  std::vector<uint8_t> out;
  for (const Px& p : px) out.insert(out.end(), {p.r, p.g, p.b, p.a});
  return out;
}

TEST(WhiteBackground, GlobalByTolerance) {
  struct Case {
    Px in;
    float tolerance;
    uint8_t alpha;
  };
  // Distances are compared squared: black lies 3 × 255² = 195075 from white, within 500² = 250000,
  // and one step in red already exceeds a tolerance of 0.
  const Case cases[] = {
      {{255, 255, 255, 255}, 0, 0},  {{254, 255, 255, 255}, 0, 255}, {{250, 250, 250, 200}, 10, 0},  // 75 ≤ 100
      {{245, 250, 250, 255}, 10, 255},                                                              // 150 > 100
      {{255, 255, 255, 0}, 10, 0},  // transparent: no match, untouched
      {{0, 0, 0, 255}, 500, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buf = rgba_of({c.in});
    remove_background(buf, 1, 1, BackgroundRemoval::Global, {255, 255, 255}, c.tolerance);
    EXPECT_EQ(buf, rgba_of({{c.in.r, c.in.g, c.in.b, c.alpha}})) << int(c.in.r) << " tolerance " << c.tolerance;
  }
  // A trailing partial pixel is left alone, and off changes nothing.
  std::vector<uint8_t> odd = {255, 255, 255, 255, 255, 255, 255};
  // Seven bytes hold 7 / 4 = 1 whole pixel, so the last three bytes are never looked at.
  remove_background(odd, 1, 1, BackgroundRemoval::Global, {255, 255, 255}, 0);
  EXPECT_EQ(odd, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255}));
  std::vector<uint8_t> same = rgba_of({{255, 255, 255, 255}});
  remove_background(same, 1, 1, BackgroundRemoval::Off, {255, 255, 255}, 100);
  EXPECT_EQ(same, rgba_of({{255, 255, 255, 255}}));
}

// '.' white, 'O' black, ' ' transparent white.
std::vector<uint8_t> picture(const std::vector<std::string>& rows) {
  // The transparent pixel has the key's own RGB, so its alpha alone keeps it from matching.
  std::vector<Px> px;
  for (const auto& r : rows)
    for (char c : r) px.push_back(c == 'O' ? Px{0, 0, 0, 255} : c == ' ' ? Px{255, 255, 255, 0} : Px{255, 255, 255, 255});
  return rgba_of(px);
}

std::vector<std::string> alpha_map(const std::vector<uint8_t>& buf, size_t w) {
  std::vector<std::string> out;
  // Any alpha other than 0 shows as '#', so the map tells removed from kept, not how opaque a
  // pixel is.
  for (size_t i = 0; i < buf.size() / 4; ++i) {
    if (i % w == 0) out.emplace_back();
    out.back() += buf[4 * i + 3] ? '#' : '-';
  }
  return out;
}

TEST(WhiteBackground, FloodKeepsEnclosedAreas) {
  struct Case {
    const char* what;
    std::vector<std::string> image;
    BackgroundRemoval mode;
    std::vector<std::string> alpha;
  };
  // In the third case the gap in the wall is transparent, so it shows '-' without being flooded,
  // and the white behind it is never reached.
  const Case cases[] = {
      {"the inside of an O stays",
       {".......", ".OOOOO.", ".O...O.", ".O...O.", ".OOOOO.", "......."},
       BackgroundRemoval::Flood,
       {"-------", "-#####-", "-#####-", "-#####-", "-#####-", "-------"}},
      {"global clears it",
       {".......", ".OOOOO.", ".O...O.", ".O...O.", ".OOOOO.", "......."},
       BackgroundRemoval::Global,
       {"-------", "-#####-", "-#---#-", "-#---#-", "-#####-", "-------"}},
      {"a transparent pixel stops the flood",
       {"OOOOO", "O...O", "O...O", "OO OO", "....."},
       BackgroundRemoval::Flood,
       {"#####", "#...#", "#...#", "##-##", "-----"}},
      {"one pixel", {"."}, BackgroundRemoval::Flood, {"-"}},
      {"no match", {"O"}, BackgroundRemoval::Flood, {"#"}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buf = picture(c.image);
    remove_background(buf, static_cast<uint32_t>(c.image[0].size()), static_cast<uint32_t>(c.image.size()), c.mode,
                      {255, 255, 255}, 0);
    std::vector<std::string> want = c.alpha;
    // In the transparent-pixel case the enclosed white shows as kept ('.' → '#').
    for (auto& r : want)
      for (auto& ch : r) ch = ch == '.' ? '#' : ch;
    EXPECT_EQ(alpha_map(buf, c.image[0].size()), want) << c.what;
    // Only alpha changes.
    const std::vector<uint8_t> before = picture(c.image);
    for (size_t i = 0; i < buf.size(); ++i)
      if (i % 4 != 3) {
        ASSERT_EQ(buf[i], before[i]) << c.what;
      }
  }
}

TEST(WhiteBackground, FloodOfALargeImageAndItsLimits) {
  // Iterative, so a large open background cannot exhaust the stack.
  std::vector<uint8_t> big(size_t{1500} * 1500 * 4, 255);
  // Every pixel matches, yet each is pushed once at most because it is marked visited before it
  // goes on the stack.
  remove_background(big, 1500, 1500, BackgroundRemoval::Flood, {255, 255, 255}, 0);
  for (size_t i = 3; i < big.size(); i += 4) ASSERT_EQ(big[i], 0) << i;

  // An image without pixels is left unchanged, whether its size says so or its buffer.
  std::vector<uint8_t> empty;
  remove_background(empty, 0, 5, BackgroundRemoval::Flood, {255, 255, 255}, 0);
  // 3 x 2 pixels would need 24 bytes, but the check for an empty buffer comes before the size
  // check that throws.
  EXPECT_NO_THROW(remove_background(empty, 3, 2, BackgroundRemoval::Flood, {255, 255, 255}, 0));
  EXPECT_TRUE(empty.empty());
  std::vector<uint8_t> short_buf(4 * 5, 255);
  try {
    remove_background(short_buf, 3, 2, BackgroundRemoval::Flood, {255, 255, 255}, 0);
    ADD_FAILURE() << "a short buffer was flooded";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "an RGBA buffer of 20 bytes is too short for 3 x 2 pixels");
  }
  // The size is checked before any alpha is written, so a refused buffer comes back unchanged.
  EXPECT_EQ(short_buf, std::vector<uint8_t>(4 * 5, 255));
}

}  // namespace
}  // namespace corvel_core::white
