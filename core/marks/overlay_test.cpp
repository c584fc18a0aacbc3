#include "core/marks/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cutter/registration/registration.hpp"
#include "core/marks/text.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::marks {
namespace {

namespace fs = std::filesystem;
namespace reg = cutter::registration;
using config::InkKind;

const fs::path kSource = VASK_SOURCE_DIR;

config::PrinterConfig printer() { return config::PrinterConfig::load(kSource / "printers/rezura-dtf-60.toml"); }

struct Piece {
  double x, y, w, h;
  unsigned quarters = 0;
};

layout::Layout sheet(std::vector<Piece> pieces, double length = 300) {
  layout::Layout l;
  l.name = "sheet";
  l.sheet_width_mm = 300;
  l.sheet_length_mm = length;
  for (const Piece& p : pieces) {
    layout::JobItem item;
    item.id = "item" + std::to_string(l.items.size());
    item.source = item.id + ".png";
    item.width_mm = p.w;
    item.height_mm = p.h;
    l.placements.push_back({l.items.size(), p.x, p.y, layout::Rotation::quarters(p.quarters)});
    l.items.push_back(item);
  }
  return l;
}

template <class F>
std::string error_of(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return e.display();
  }
}

bool row_has(const Layer& l, int64_t row, Span s) {
  const auto& r = l.rows.at(static_cast<size_t>(row));
  return std::find(r.begin(), r.end(), s) != r.end();
}

const cutter::filter::FilterSettings kFilters;
constexpr uint32_t kW = 8504, kRows = 8504;  // 300 mm at 720 dpi

TEST(Overlay, NothingWhenEveryMarkIsOff) {
  layout::Layout l = sheet({{10, 10, 20, 20}});
  EXPECT_FALSE(build(l, printer(), std::nullopt, kW, kRows, 0));
  l.marks.qr_off = true;
  EXPECT_FALSE(build(l, printer(), std::nullopt, kW, kRows, 0));
}

TEST(Overlay, CropMarksAt720Dpi) {
  layout::Layout l = sheet({{10, 10, 20, 40, 1}});  // turned: 40 mm across, 20 along
  l.marks.crop_marks = true;
  const auto ov = build(l, printer(), std::nullopt, kW, kRows, 100);
  ASSERT_TRUE(ov);
  ASSERT_EQ(ov->layers.size(), 1u);
  const Layer& k = ov->layers[0];
  EXPECT_EQ(k.ink, InkKind::Black);
  EXPECT_EQ(k.level, 1.0f);
  EXPECT_EQ(k.rows.size(), kRows);
  // Edges: x 283 + 100 and 1417 + 100 (50 mm), y 283 and 850. Strokes 9 px, 28 px off the
  // edge, 85 px long, centred on the edge lines.
  const int64_t x0 = 383, x1 = 1517, y0 = 283, y1 = 850;
  for (int64_t r = y0 - 4; r < y0 + 5; ++r) {
    EXPECT_TRUE(row_has(k, r, {x0 - 113, x0 - 28})) << r;
    EXPECT_TRUE(row_has(k, r, {x1 + 28, x1 + 113})) << r;
  }
  EXPECT_FALSE(row_has(k, y0 - 5, {x0 - 113, x0 - 28}));
  EXPECT_FALSE(row_has(k, y0 + 5, {x0 - 113, x0 - 28}));
  for (int64_t r = y0 - 113; r < y0 - 28; ++r) EXPECT_TRUE(row_has(k, r, {x0 - 4, x0 + 5})) << r;
  for (int64_t r = y1 + 28; r < y1 + 113; ++r) EXPECT_TRUE(row_has(k, r, {x1 - 4, x1 + 5})) << r;
  EXPECT_TRUE(k.rows[y0 - 114].empty());
  EXPECT_TRUE(k.rows[y0 - 27].empty() || !row_has(k, y0 - 27, {x0 - 4, x0 + 5}));
  // Rows are sorted.
  for (const auto& row : k.rows) EXPECT_TRUE(std::is_sorted(row.begin(), row.end()));
}

// Copies on the same spot, of one item or of another of the same footprint, share their
// ticks: the spans don't grow with the number of copies.
TEST(Overlay, CopiesOnOneSpotDrawTheirTicksOnce) {
  layout::Layout l = sheet({{10, 10, 20, 40, 1}, {10, 10, 40, 20}});
  l.marks.crop_marks = true;
  const auto once = build(l, printer(), std::nullopt, kW, kRows, 0);
  for (int k = 0; k < 500; ++k) l.placements.push_back(l.placements[k % 2]);
  const auto many = build(l, printer(), std::nullopt, kW, kRows, 0);
  ASSERT_TRUE(once && many);
  EXPECT_EQ(many->layers[0].rows, once->layers[0].rows);
  size_t spans = 0;
  for (const auto& row : once->layers[0].rows) spans += row.size();
  EXPECT_EQ(spans, 4u * (9 + 85));  // four corners of one footprint: 9 rows across, 85 along
}

// Pieces a little apart, each with its own ticks: a row keeps a bounded number of spans
// however many there are, and paints what every piece's ticks alone paint.
TEST(Overlay, TicksOfManyPiecesSideBySideStayBounded) {
  std::vector<Piece> pieces;
  for (int k = 0; k < 300; ++k) pieces.push_back({10 + 0.05 * k, 10, 20, 20});
  layout::Layout l = sheet(pieces, 60);
  l.marks.crop_marks = true;
  const uint32_t w = 2000, rows = 1000;
  const auto all = build(l, printer(), std::nullopt, w, rows, 0);
  ASSERT_TRUE(all);
  size_t widest = 0;
  for (const auto& row : all->layers[0].rows) widest = std::max(widest, row.size());
  EXPECT_LT(widest, 128u);
  const std::vector<InkKind> inks{InkKind::Black};
  std::vector<float> want(size_t{w} * rows, 0.0f), got(size_t{w} * rows, 0.0f);
  for (const Piece& p : pieces) {
    layout::Layout one = sheet({p}, 60);
    one.marks.crop_marks = true;
    const auto alone = build(one, printer(), std::nullopt, w, rows, 0);
    for (uint32_t r = 0; r < rows; ++r) alone->apply_row(r, std::span(want).subspan(size_t{r} * w, w), w, false, inks);
  }
  for (uint32_t r = 0; r < rows; ++r) all->apply_row(r, std::span(got).subspan(size_t{r} * w, w), w, false, inks);
  EXPECT_EQ(got, want);
}

TEST(Overlay, TicksLeftOfTheSheetAreClippedWhenPainted) {
  layout::Layout l = sheet({{0, 10, 20, 20}});
  l.marks.crop_marks = true;
  const uint32_t w = 1000;
  const auto ov = build(l, printer(), std::nullopt, w, 1000, 0);
  ASSERT_TRUE(ov);
  EXPECT_TRUE(row_has(ov->layers[0], 283, {-113, -28}));
  const std::vector<InkKind> inks{InkKind::Cyan, InkKind::Black};
  std::vector<float> planes(2 * w, 0.0f);
  ov->apply_row(283, planes, w, false, inks);
  // Only the right-hand tick of the row lands: columns 567 + 28 up to 567 + 113.
  for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(planes[w + x], (x >= 595 && x < 680) ? 1.0f : 0.0f) << x;
  for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(planes[x], 0.0f);
}

TEST(Overlay, ApplyRowMirrorsAndSkipsMissingInks) {
  Overlay ov;
  const size_t k = ov.layer(InkKind::Black, 2, 1.0f);
  const size_t w = ov.layer(InkKind::White, 2, 0.5f);
  EXPECT_EQ(ov.layer(InkKind::Black, 2, 1.0f), k);
  EXPECT_NE(ov.layer(InkKind::Black, 2, 0.5f), k);
  ov.layers[k].rows[0] = {{0, 3}};
  ov.layers[w].rows[0] = {{1, 2}};
  ov.layers[w].rows[1] = {{-5, 50}};
  const std::vector<InkKind> inks{InkKind::Black};
  std::vector<float> row(10, 0.0f);
  ov.apply_row(0, row, 10, true, inks);
  EXPECT_EQ(row, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  // White has no channel here; a row past the layers writes nothing.
  ov.apply_row(1, row, 10, false, inks);
  ov.apply_row(7, row, 10, false, inks);
  EXPECT_EQ(row, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  // Later layers overwrite earlier ones in a shared channel, spans clipped to the row.
  const std::vector<InkKind> both{InkKind::White, InkKind::Black};
  std::vector<float> two(20, 0.0f);
  ov.apply_row(1, two, 10, false, both);
  for (size_t x = 0; x < 10; ++x) EXPECT_EQ(two[x], 0.5f);
}

TEST(Overlay, RectExcept) {
  const std::vector<Span> spans{{0, 10}, {20, 30}, {4, 6}};
  EXPECT_EQ(Layer::rect_except(spans, 5, 25), (std::vector<Span>{{0, 5}, {25, 30}, {4, 5}}));
  EXPECT_EQ(Layer::rect_except(spans, -10, 40), (std::vector<Span>{}));
  EXPECT_EQ(Layer::rect_except(spans, 40, 50), spans);
}

TEST(Overlay, LabelStripAndFont) {
  layout::Layout l = sheet({{10, 20, 20, 20}});
  l.marks.label = true;
  l.marks.label_height_mm = 10;
  const auto ov = build(l, printer(), std::nullopt, kW, kRows, 0);
  ASSERT_TRUE(ov);
  // Strip 283 rows; font pixel round(0.857 mm) = 24 px; text of 168 rows from row 57; left
  // edge 1 mm in.
  const Layer& k = ov->layers[0];
  int64_t first = -1, last = -1, left = INT64_MAX;
  for (size_t r = 0; r < k.rows.size(); ++r)
    for (auto [s, e] : k.rows[r]) {
      if (first < 0) first = static_cast<int64_t>(r);
      last = static_cast<int64_t>(r);
      left = std::min(left, s);
      EXPECT_EQ(e - s, 24);  // every glyph pixel is its own span
    }
  EXPECT_EQ(first, 57);
  EXPECT_EQ(last, 57 + 168 - 1);
  EXPECT_EQ(left % 24, 28 % 24);
  EXPECT_GE(left, 28);
}

TEST(Overlay, LongLabelStopsAtTheLastWholeCell) {
  layout::Layout l = sheet({{10, 20, 20, 20}});
  l.name = "WWWWWWWWWWWWWWWWWWWW";
  l.marks.label = true;
  l.marks.label_height_mm = 10;
  // Too long even alone in half-size type: cells of 72 px from column 28, as many as fit
  // whole, and the first always.
  for (uint32_t width : {28u + 2 * 72u, 28u + 5 * 72u - 1u, 100u, 20u}) {
    const auto ov = build(l, printer(), std::nullopt, width, kRows, 0);
    ASSERT_TRUE(ov);
    const int64_t cells = std::max<int64_t>((static_cast<int64_t>(width) - 28) / 72, 1);
    int64_t right = 0;
    for (const auto& row : ov->layers[0].rows)
      for (auto [s, e] : row) {
        right = std::max(right, e);
        EXPECT_EQ(e - s, 12) << width;
      }
    EXPECT_GT(right, 28 + (cells - 1) * 72) << width;
    EXPECT_LE(right, 28 + cells * 72) << width;
  }
}

// The label as printed, read back from the black layer: the text in the strip, from the left
// edge of the text, and the font pixel it was drawn with.
struct ReadLabel {
  std::string text;
  int64_t px_x = 0, px_y = 0;
  int64_t right = 0;  // the last inked column + 1
};

ReadLabel read_label(const Layer& k, int64_t strip, int64_t left, int64_t width) {
  std::vector<std::vector<bool>> ink(static_cast<size_t>(strip), std::vector<bool>(static_cast<size_t>(width) + 1));
  ReadLabel out;
  int64_t top = -1, bottom = -1;
  for (int64_t r = 0; r < strip; ++r)
    for (auto [s, e] : k.rows[static_cast<size_t>(r)]) {
      if (top < 0) top = r;
      bottom = r;
      out.px_x = out.px_x == 0 ? e - s : std::min(out.px_x, e - s);
      out.right = std::max(out.right, e);
      for (int64_t x = std::max<int64_t>(s, 0); x < std::min(e, width + 1); ++x)
        ink[static_cast<size_t>(r)][static_cast<size_t>(x)] = true;
    }
  if (top < 0) return out;
  out.px_y = (bottom - top + 1) / 7;  // the text has inked top and bottom rows
  const int64_t cell = 6 * out.px_x;
  for (int64_t x0 = left; x0 + 5 * out.px_x <= width; x0 += cell) {
    uint64_t rows = 0;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (ink[static_cast<size_t>(top + r * out.px_y)][static_cast<size_t>(x0 + c * out.px_x)])
          rows |= uint64_t{0x10u >> c} << (8 * r);
    char found = '~';
    for (char ch = ' '; ch <= '_'; ++ch)
      if (glyph(static_cast<char32_t>(ch)) == rows && (ch == '?' || glyph(static_cast<char32_t>(ch)) != glyph(U'?'))) {
        found = ch;
        break;
      }
    out.text += found;
  }
  while (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
  return out;
}

// On a narrow sheet the label's type gets smaller, down to half size, and then the least
// important parts go (the sheet length, then the date); every character drawn is whole and
// within the sheet. A wide sheet prints it all at full size.
TEST(Overlay, TheLabelFitsTheSheetWidth) {
  cutter::caps::CutterCaps squares;
  squares.name = "Squares";
  squares.registration = reg::Registration::CornerSquares{5, 3};
  struct Case {
    const char* name;
    double width_mm;
    bool cut;
    int parts;
    int64_t px;
  };
  // 720 dpi, a 6 mm strip: full-size font pixels of 15 px, half size 8.
  const Case cases[] = {
      {"584 mm", 584, false, 3, 15},
      {"584 mm, corner squares", 584, true, 3, 15},
      {"48 mm: smaller type", 48, false, 3, 8},
      {"48 mm, corner squares: no length", 48, true, 2, 9},
      {"30 mm, corner squares: the name alone", 30, true, 1, 13},
  };
  for (const Case& c : cases) {
    layout::Layout l = sheet({{10, 20, 20, 20}}, 300.4);
    l.sheet_width_mm = c.width_mm;
    l.name = "Order-17";
    l.marks.label = true;
    l.marks.label_height_mm = 6;
    l.marks.cut = c.cut;
    const auto width = static_cast<uint32_t>(std::lround(c.width_mm / 25.4 * 720));
    const std::string date = today_utc();
    const auto ov = build(l, printer(), CutContext{squares, kFilters, std::nullopt, std::nullopt}, width, kRows, 0);
    ASSERT_TRUE(ov) << c.name;
    const int64_t left = std::lround((c.cut ? 7 : 1) / 25.4 * 720);
    const ReadLabel got = read_label(ov->layers[0], 170, left, width);
    const std::string parts[] = {"ORDER-17", "ORDER-17  " + date, "ORDER-17  " + date + "  300MM"};
    EXPECT_EQ(got.text, parts[c.parts - 1]) << c.name;
    EXPECT_EQ(got.px_x, c.px) << c.name;
    EXPECT_EQ(got.px_y, c.px) << c.name;
    EXPECT_LE(got.right, width) << c.name;
  }
}

TEST(Overlay, Messages) {
  layout::Layout overlap = sheet({{10, 5, 20, 20}});
  overlap.items[0].id = "logo";
  overlap.marks.label = true;
  overlap.marks.label_height_mm = 10;
  EXPECT_EQ(error_of([&] { build(overlap, printer(), std::nullopt, kW, kRows, 0); }),
            "item logo overlaps the label strip (top 10.0 mm); move it down or turn the label off");
  // A top that converts to exactly the strip's rows is accepted.
  overlap.placements[0].y_mm = 283 * 25.4 / 720;
  EXPECT_EQ(error_of([&] { build(overlap, printer(), std::nullopt, kW, kRows, 0); }), "ok");

  layout::Layout cut = sheet({{10, 20, 20, 20}});
  cut.marks.cut = true;
  EXPECT_EQ(error_of([&] { build(cut, printer(), std::nullopt, kW, kRows, 0); }),
            "contour cut needs the printer's cutter");

  config::PrinterConfig no_black = printer();
  std::erase_if(no_black.channels, [](const config::ChannelDef& c) { return c.ink == InkKind::Black; });
  layout::Layout crops = sheet({{10, 20, 20, 20}});
  crops.marks.crop_marks = true;
  EXPECT_EQ(error_of([&] { build(crops, no_black, std::nullopt, kW, kRows, 0); }), "marks need a black channel");

  cutter::caps::CutterCaps caps;
  caps.name = "Cutter X";
  caps.registration = reg::Registration::CornerSquares{5, 2};
  caps.mark_ink.default_ink = {reg::MarkChannel::White, 100};
  config::PrinterConfig no_white = printer();
  no_white.name = "Printer P";
  std::erase_if(no_white.channels, [](const config::ChannelDef& c) { return c.ink == InkKind::White; });
  EXPECT_EQ(error_of([&] { build(cut, no_white, CutContext{caps, kFilters, "dtf", "C1"}, kW, kRows, 0); }),
            "Cutter X prints its marks in white on dtf media, and Printer P has no white channel");
  EXPECT_EQ(error_of([&] { build(cut, no_white, CutContext{caps, kFilters, std::nullopt, "C1"}, kW, kRows, 0); }),
            "Cutter X prints its marks in white on this media, and Printer P has no white channel");
  // White-only marks need no black channel.
  config::PrinterConfig white_only = printer();
  std::erase_if(white_only.channels, [](const config::ChannelDef& c) { return c.ink == InkKind::Black; });
  EXPECT_EQ(error_of([&] { build(cut, white_only, CutContext{caps, kFilters, "dtf", "C1"}, kW, kRows, 0); }),
            "ok");
}

TEST(Overlay, WhiteUnderBlackMarks) {
  layout::Layout l = sheet({{20, 20, 100, 100}});
  l.marks.cut = true;
  l.marks.crop_marks = true;
  cutter::caps::CutterCaps caps;
  caps.name = "Squares";
  caps.registration = reg::Registration::CornerSquares{5, 2};
  caps.mark_ink.default_ink = {reg::MarkChannel::Black, 50};
  caps.mark_ink.media["dtf"] = {reg::MarkChannel::WhiteUnderBlack, 100};
  const auto ov = build(l, printer(), CutContext{caps, kFilters, "dtf", std::nullopt}, kW, kRows, 0);
  ASSERT_TRUE(ov);
  // The white layer is new; the black marks share layer 0 with the crop marks.
  ASSERT_EQ(ov->layers.size(), 2u);
  EXPECT_EQ(ov->layers[1].ink, InkKind::White);
  EXPECT_EQ(ov->layers[1].level, 1.0f);
  // Squares of 5 mm, 2 mm above the pieces: the top-left one at x 0 to 5 mm, y 13 to 18 mm.
  const Span sq{0, 142};
  EXPECT_TRUE(row_has(ov->layers[1], 400, sq));
  EXPECT_TRUE(row_has(ov->layers[0], 400, sq));
  // Another media kind takes the default ink: black at 50 %.
  const auto other = build(l, printer(), CutContext{caps, kFilters, "paper", std::nullopt}, kW, kRows, 0);
  ASSERT_EQ(other->layers.size(), 2u);
  EXPECT_EQ(other->layers[1].ink, InkKind::Black);
  EXPECT_EQ(other->layers[1].level, 0.5f);
}

TEST(Overlay, CropMarksStayOutOfTheQrCode) {
  layout::Layout l = sheet({{20, 20, 100, 100}});
  l.marks.cut = true;
  l.marks.crop_marks = true;
  cutter::caps::CutterCaps caps;
  caps.name = "Points";
  reg::Registration::PointsQr p;
  p.mark = {reg::MarkShape::Circle, 5, 10};
  p.code.size_mm = 12;
  p.code.gap_mm = 3;
  p.code.quiet_modules = 2;
  caps.registration = p;
  config::PrinterConfig unmirrored = printer();
  unmirrored.output.mirror = false;
  const auto ov = build(l, unmirrored, CutContext{caps, kFilters, "dtf", "ABC12"}, kW, kRows, 0);
  ASSERT_TRUE(ov);
  ASSERT_EQ(ov->codes.size(), 1u);
  const PlacedCode& c = ov->codes[0];
  EXPECT_EQ(c.payload, "ABC12");
  EXPECT_EQ(c.layers, (std::vector<size_t>{0}));
  EXPECT_EQ(c.quiet, 2u);
  ASSERT_GT(c.size, 0u);
  // module = ⌊340.16 / size⌋; centred on the code square's centre (21.5, 10) mm.
  EXPECT_EQ(c.module_w, static_cast<int64_t>(12 / 25.4 * 720 / c.size));
  EXPECT_EQ(c.x, static_cast<int64_t>(std::round(21.5 / 25.4 * 720 - c.size * c.module_w / 2.0)));
  const int64_t ex0 = c.x - 2 * c.module_w, ex1 = c.x + (c.size + 2) * c.module_w;
  const int64_t ey0 = c.y - 2 * c.module_h, ey1 = c.y + (c.size + 2) * c.module_h;
  // A crop tick crosses the code's rows: none of its pixels enters the exclusion, and the
  // code's own dark modules (in the same black layer) are all there is inside it.
  layout::Layout crops_only = l;
  crops_only.marks.cut = false;
  const auto plain = build(crops_only, unmirrored, std::nullopt, kW, kRows, 0);
  bool crossed = false;
  for (int64_t r = std::max<int64_t>(ey0, 0); r < ey1; ++r)
    for (auto [s, e] : plain->layers[0].rows[static_cast<size_t>(r)])
      if (s < ex1 && e > ex0) crossed = true;
  EXPECT_TRUE(crossed);
  size_t dark = 0;
  for (uint8_t m : c.matrix) dark += m != 0;
  size_t inside = 0;
  for (int64_t r = std::max<int64_t>(ey0, 0); r < ey1; ++r)
    for (auto [s, e] : ov->layers[0].rows[static_cast<size_t>(r)])
      if (s < ex1 && e > ex0) {
        EXPECT_GE(s, c.x);
        EXPECT_LE(e, c.x + int64_t{c.size} * c.module_w);
        EXPECT_EQ(e - s, c.module_w);
        ++inside;
      }
  EXPECT_EQ(inside, dark * static_cast<size_t>(c.module_h));
}

}  // namespace
}  // namespace corvel_core::marks
