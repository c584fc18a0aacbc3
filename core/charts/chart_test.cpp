/*
 * Pins down the chart builders by constructing charts in memory for small test printers and
 * inspecting the resulting shapes and patches. Most tests go through by_name, while ink slots, the
 * profiling values and the white chart are tested through their own functions. Captions are
 * recognised by rendering the expected text again and comparing bitmaps, other shapes by their
 * exact position or size in millimetres. Many checks index shapes or patches directly, so the
 * order in which a builder appends them is part of what is tested.
 */
#include "core/charts/chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/charts/test_printer.hpp"
#include "core/marks/text.hpp"

namespace corvel_core::charts {
namespace {

using testing::cmykw_orange;
using testing::printer_with;

using testing::identity_shaper;

// Renders the text afresh and looks for a shape with the same pixels and width. Equal pixel counts
// and widths imply equal heights, so height needs no check. Position is ignored, and the case must
// match what the builder drew.
bool has_caption(const Chart& chart, std::string_view text) {
  const marks::TextBitmap want = marks::text_bitmap(text);
  return std::any_of(chart.shapes.begin(), chart.shapes.end(), [&](const Shape& s) {
    return s.mask && *s.mask == want.pixels && s.mask_width == want.width;
  });
}

TEST(Charts, SizesAndPatchesOfEveryChart) {
  struct Case {
    std::string_view name;
    double width, height;
    size_t patches;
    std::string_view first, last;
  };
  // C, M, Y, K, White, Orange: n = 6 channels, E = 1 extra.
  const Case cases[] = {
      {"channel-id", 151, 49, 0, "", ""},
      {"orientation", 150, 96, 0, "", ""},
      {"drop-sizes", 138, 126, 0, "", ""},
      {"ink-limits", 224, 125, 7, "TAC160", "TAC400"},
      {"linearization", 245, 101, 105, "C0", "Orange100"},
      {"white-tests", 174, 96, 0, "", ""},
      {"icc-target", 243, 101, 217, "A1", "I17"},
      {"hue-sectors", 164, 60, 10, "Orange-INK25", "Orange-PAIR100"},
  };
  const auto printer = cmykw_orange();
  const auto shaper = identity_shaper();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Chart chart = by_name(c.name, printer, shaper);
    EXPECT_EQ(chart.name, c.name);
    EXPECT_DOUBLE_EQ(chart.width_mm, c.width);
    EXPECT_DOUBLE_EQ(chart.height_mm, c.height);
    // An ASSERT leaves the whole test, so a wrong count here also skips the remaining charts; it
    // keeps front() and back() below off an unexpectedly empty list.
    ASSERT_EQ(chart.patches.size(), c.patches);
    if (c.patches > 0) {
      EXPECT_EQ(chart.patches.front().id, c.first);
      EXPECT_EQ(chart.patches.back().id, c.last);
    }
    // The title caption comes first, upper-cased, at (3, 2), 3.5 mm high.
    ASSERT_FALSE(chart.shapes.empty());
    const Shape& title = chart.shapes.front();
    std::string upper = chart.title;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return std::toupper(ch); });
    EXPECT_EQ(*title.mask, marks::text_bitmap(upper).pixels);
    EXPECT_DOUBLE_EQ(title.x_mm, 3);
    EXPECT_DOUBLE_EQ(title.y_mm, 2);
    EXPECT_DOUBLE_EQ(title.h_mm, 3.5);
    // Caption bitmaps are 7 pixels high, so at 3.5 mm each pixel is 0.5 mm and a title 100 pixels
    // wide takes 50 mm.
    EXPECT_DOUBLE_EQ(title.w_mm, 3.5 * title.mask_width / 7);
    EXPECT_FALSE(chart.note.empty());
  }
}

TEST(Charts, UnknownNamesListTheCharts) {
  const auto printer = cmykw_orange();
  // Matching is exact: another letter case, an underscore for the hyphen and an empty name must
  // all be refused, with the name quoted back unchanged.
  for (std::string_view name : {"x", "Ink-Limits", "ink_limits", ""}) {
    try {
      by_name(name, printer, identity_shaper());
      ADD_FAILURE() << name;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), fmt::format("unknown chart \"{}\"; one of channel-id, orientation, drop-sizes, "
                                         "ink-limits, linearization, white-tests, icc-target, hue-sectors",
                                         name));
    }
  }
}

TEST(Charts, InkSlots) {
  std::vector<std::pair<std::string, std::string>> channels{
      {"C", "cyan"},  {"Or", "orange"}, {"M", "magenta"}, {"C2", "cyan"}, {"W", "white"},
      {"Lc", "light-cyan"}, {"K", "black"}, {"Y", "yellow"}, {"G", "spot:Gold"}};
  // A repeated process ink shares its slot (both cyans get 0), and white takes 4 without using up
  // an extra number. Orange, light cyan and gold therefore get 5, 6 and 7 in channel order.
  const std::vector<size_t> want{0, 5, 1, 0, 4, 6, 3, 2, 7};
  const auto printer = printer_with(channels);
  for (size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(ink_slot(printer, i), want[i]) << i;
  EXPECT_EQ(extra_channels(printer), (std::vector<std::pair<size_t, size_t>>{{1, 5}, {5, 6}, {8, 7}}));

  // Slots stop at 15: the twelfth extra ink and later ones share it.
  std::vector<std::pair<std::string, std::string>> many;
  // Repeating one extra kind still gives each channel its own slot until the cap: X9 gets 5 + 9 =
  // 14, X10 gets 15, and X13 would be 18 but stays at 15.
  for (int i = 0; i < 14; ++i) many.emplace_back(fmt::format("X{}", i), "varnish");
  const auto crowded = printer_with(many);
  EXPECT_EQ(ink_slot(crowded, 9), 14u);
  EXPECT_EQ(ink_slot(crowded, 10), 15u);
  EXPECT_EQ(ink_slot(crowded, 13), 15u);
}

TEST(Charts, InkLimitsRowsAndTacRow) {
  const Chart chart = by_name("ink-limits", cmykw_orange(), identity_shaper());
  // Five ramp rows of 21 patches at 9 × 9; the TAC row of 18 × 18 patches at y = 89.
  size_t ramp = 0, tac = 0;
  for (const Shape& s : chart.shapes) {
    // Captions are skipped first because their width depends on the text and could happen to equal
    // a patch size.
    if (s.mask) continue;
    if (s.w_mm == 9) ++ramp;
    if (s.w_mm == 18) {
      ++tac;
      EXPECT_DOUBLE_EQ(s.y_mm, 89);
    }
  }
  EXPECT_EQ(ramp, 5u * 21);
  EXPECT_EQ(tac, 7u);
  // The Orange row's 25 % step: white under it, process slots clear, slot 5 at 0.25.
  const auto it = std::find_if(chart.shapes.begin(), chart.shapes.end(), [](const Shape& s) {
    return !s.mask && s.x_mm == 60 && s.y_mm == 72;
  });
  ASSERT_NE(it, chart.shapes.end());
  const Tones& t = std::get<Tones>(it->fill);
  // Zero and unset differ: 0 overwrites what earlier shapes left in a process slot, while slot 6,
  // which no channel of this printer uses, must stay unset.
  EXPECT_EQ(t.slot[5], 0.25f);
  EXPECT_EQ(t.slot[4], 1.0f);
  EXPECT_EQ(t.slot[0], 0.0f);
  EXPECT_FALSE(t.slot[6].has_value());
  // C, M and Y at 33.33 each plus black at 100 make 200 %, one step of 40 above TAC160. The sum is
  // spelled out in float because the comparison is exact.
  EXPECT_EQ(chart.patches[1].cmyk_percent, (std::array<float, 4>{20 + 40.0f / 3, 20 + 40.0f / 3, 20 + 40.0f / 3, 100}));
  EXPECT_TRUE(has_caption(chart, "TAC % (C=M=Y, K)"));
}

TEST(Charts, LinearizationPatchesAndTargets) {
  const Chart chart = by_name("linearization", cmykw_orange(), identity_shaper());
  ASSERT_EQ(chart.patches.size(), 105u);
  // Ramps follow one another in blocks of 21 at 5 % steps: index 11 is 11 × 5 = 55 % cyan, and 21
  // × 3 + 20 = 83 is the end of the black ramp.
  EXPECT_EQ(chart.patches[11].id, "C55");
  EXPECT_EQ(chart.patches[11].cmyk_percent, (std::array<float, 4>{55, 0, 0, 0}));
  EXPECT_EQ(chart.patches[21 * 3 + 20].cmyk_percent, (std::array<float, 4>{0, 0, 0, 100}));
  for (size_t j = 0; j < 21; ++j) {
    const Patch& p = chart.patches[84 + j];
    EXPECT_EQ(p.id, fmt::format("Orange{}", 5 * j));
    ASSERT_TRUE(p.target.has_value());
    EXPECT_EQ(*p.target, std::make_pair(std::string("Orange"), static_cast<float>(5 * j)));
    // Orange has no place among the four process percentages, so they stay zero and the target
    // alone carries the requested amount.
    EXPECT_EQ(p.cmyk_percent, (std::array<float, 4>{}));
  }
  for (size_t j = 0; j < 84; ++j) EXPECT_FALSE(chart.patches[j].target.has_value());
  // Without a white channel the ramps carry no white.
  const Chart bare = by_name("linearization", testing::cmyk(), identity_shaper());
  EXPECT_EQ(bare.patches.size(), 84u);
  // White is written as an explicit 0, not left unset. std::get throws if shape 2 holds drop
  // levels, so a changed drawing order shows up here too.
  EXPECT_EQ(std::get<Tones>(bare.shapes[2].fill).slot[4], 0.0f);
  EXPECT_EQ(std::get<Tones>(chart.shapes[2].fill).slot[4], 1.0f);
}

TEST(Charts, WhiteTestsLabels) {
  const Chart chart = white_tests();
  EXPECT_DOUBLE_EQ(chart.width_mm, 174);
  // 0.6 × 100 in 32-bit arithmetic has six decimals in its shortest form.
  for (std::string_view label : {"20%", "40%", "60.000004%", "80%", "100%", "0.05", "0.00", "0.50", "OR"})
    EXPECT_TRUE(has_caption(chart, label)) << label;
  // Whole bitmaps are compared, so the longer label above cannot pass for this one.
  EXPECT_FALSE(has_caption(chart, "60%"));
}

TEST(Charts, ProfilingPatches) {
  const auto v = profiling_patches();
  // The list is a 5 × 5 × 5 grid in 25 % steps at index 25c + 5m + y (125), ten black steps (to
  // 134), then 26 mixes at each of black 25, 50 and 75 (to 212), and four blanks. Each 26 is 3 × 3
  // × 3 combinations of 0, 50 and 100 without the one that has no colour.
  ASSERT_EQ(v.size(), 217u);
  EXPECT_EQ(v[0], (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(v[1], (std::array<float, 4>{0, 0, 25, 0}));
  EXPECT_EQ(v[5], (std::array<float, 4>{0, 25, 0, 0}));
  EXPECT_EQ(v[124], (std::array<float, 4>{100, 100, 100, 0}));
  EXPECT_EQ(v[125], (std::array<float, 4>{0, 0, 0, 10}));
  EXPECT_EQ(v[134], (std::array<float, 4>{0, 0, 0, 100}));
  EXPECT_EQ(v[135], (std::array<float, 4>{0, 0, 50, 25}));
  EXPECT_EQ(v[135 + 25], (std::array<float, 4>{100, 100, 100, 25}));
  EXPECT_EQ(v[135 + 26], (std::array<float, 4>{0, 0, 50, 50}));
  EXPECT_EQ(v[135 + 26 * 3 - 1], (std::array<float, 4>{100, 100, 100, 75}));
  for (size_t i = 213; i < 217; ++i) EXPECT_EQ(v[i], (std::array<float, 4>{}));
}

TEST(Charts, IccTargetPassesPatchesThroughTheShaper) {
  const Chart plain = by_name("icc-target", testing::cmyk(), identity_shaper());
  ASSERT_EQ(plain.patches.size(), 217u);
  EXPECT_EQ(plain.patches[24].id, "A25");
  EXPECT_EQ(plain.patches[25].id, "B1");
  EXPECT_EQ(plain.patches[200].id, "I1");
  // 25 % is the byte 64, printed and recorded as 64 / 2.55 percent.
  EXPECT_EQ(plain.patches[1].cmyk_percent, (std::array<float, 4>{0, 0, 64 / 2.55f, 0}));
  EXPECT_EQ(plain.patches[124].cmyk_percent, (std::array<float, 4>{100, 100, 100, 0}));
  // Percentages whose byte is an exact half round up, though 2.55 has no exact binary form:
  // (patch, ink, byte) for 50 % yellow, then black 10, 30, 70 and 90 %.
  const std::tuple<size_t, size_t, int> halves[] = {{2, 2, 128}, {125, 3, 26}, {127, 3, 77}, {131, 3, 179}, {133, 3, 230}};
  for (const auto& [patch, ink, byte] : halves)
    EXPECT_EQ(plain.patches[patch].cmyk_percent[ink], static_cast<float>(byte) / 2.55f) << plain.patches[patch].id;
  EXPECT_TRUE(has_caption(plain, "I"));
  EXPECT_TRUE(has_caption(plain, "21"));
  // After the title: each patch, then the row or column label it begins.
  auto is_caption = [](const Shape& s, std::string_view text, double x, double y) {
    const marks::TextBitmap want = marks::text_bitmap(text);
    return s.mask && *s.mask == want.pixels && s.x_mm == x && s.y_mm == y;
  };
  auto is_patch = [](const Shape& s, double x, double y) { return !s.mask && s.x_mm == x && s.y_mm == y; };
  // Patches sit 9 mm apart from x = 10, so the sixth is at 10 + 5 × 9 = 55. Column labels come
  // every fifth patch, which puts "6" right after shape 8.
  ASSERT_GE(plain.shapes.size(), 10u);
  EXPECT_TRUE(is_patch(plain.shapes[1], 10, 12));
  EXPECT_TRUE(is_caption(plain.shapes[2], "A", 2, 14.5));
  EXPECT_TRUE(is_caption(plain.shapes[3], "1", 10, 8));
  EXPECT_TRUE(is_patch(plain.shapes[4], 19, 12));
  EXPECT_TRUE(is_patch(plain.shapes[8], 55, 12));
  EXPECT_TRUE(is_caption(plain.shapes[9], "6", 55, 8));

  config::InkLimits limits;
  limits.cmyk_percent = {50, 100, 100, 100};
  const auto limited = curves::InkShaper::with_extras(limits, nullptr, {});
  const Chart shaped = by_name("icc-target", testing::cmyk(), limited);
  // Full cyan prints as half: byte 128 (127.5 rounded), 50.196 %.
  EXPECT_NEAR(shaped.patches[100].cmyk_percent[0], 50.2, 0.1);
  EXPECT_EQ(shaped.patches[100].cmyk_percent[1], 0);
  // No white channel: patches carry white 0.
  const auto patch = std::find_if(shaped.shapes.begin(), shaped.shapes.end(), [](const Shape& s) {
    return !s.mask && s.w_mm == 8;
  });
  ASSERT_NE(patch, shaped.shapes.end());
  EXPECT_EQ(std::get<Tones>(patch->fill).slot[4], 0.0f);
}

TEST(Charts, HueSectors) {
  const Chart chart = by_name("hue-sectors", cmykw_orange(), identity_shaper());
  ASSERT_EQ(chart.patches.size(), 10u);
  EXPECT_EQ(chart.patches[0].target, std::make_pair(std::string("Orange"), 25.0f));
  EXPECT_EQ(chart.patches[5].id, "Orange-PAIR35");
  // Orange replaces magenta (first) and yellow (second).
  EXPECT_EQ(chart.patches[5].cmyk_percent, (std::array<float, 4>{0, 0.35f * 100.0f, 100, 0}));
  EXPECT_FALSE(chart.patches[5].target.has_value());
  EXPECT_TRUE(has_caption(chart, "0.35"));
  EXPECT_TRUE(has_caption(chart, "< PAIR AT NOMINAL EQUIVALENT"));
  // The substitution row at full strength: magenta 0.55, yellow 1.0.
  const auto sub = std::find_if(chart.shapes.begin(), chart.shapes.end(), [](const Shape& s) {
    return !s.mask && s.x_mm == 54 && s.y_mm == 31;
  });
  ASSERT_NE(sub, chart.shapes.end());
  EXPECT_EQ(std::get<Tones>(sub->fill).slot[1], 0.55f);
  EXPECT_EQ(std::get<Tones>(sub->fill).slot[2], 1.0f);

  // An extra ink without a nominal substitute makes no block.
  const Chart none = by_name("hue-sectors", printer_with({{"C", "cyan"}, {"Lc", "light-cyan"}}), identity_shaper());
  EXPECT_DOUBLE_EQ(none.height_mm, 60);
  EXPECT_TRUE(none.patches.empty());
  EXPECT_TRUE(has_caption(none, "THIS PRINTER HAS NO EXTENDED INKS"));
  EXPECT_EQ(none.shapes.size(), 2u);
}

TEST(Charts, ChannelIdStripesAndEmptyPrinter) {
  const Chart chart = by_name("channel-id", testing::cmyk(), identity_shaper());
  EXPECT_DOUBLE_EQ(chart.width_mm, 101);
  // Channel i has i + 1 clear stripes, level 0 on its own slot.
  size_t stripes = 0;
  // get_if yields null for tone fills, so only forced drop levels of stripe size are counted.
  for (const Shape& s : chart.shapes)
    if (const auto* l = std::get_if<Levels>(&s.fill); l && s.w_mm == 1 && s.h_mm == 30) ++stripes;
  EXPECT_EQ(stripes, 1u + 2 + 3 + 4);
  EXPECT_TRUE(has_caption(chart, "3 K"));
  auto bare = testing::cmyk();
  bare.channels.clear();
  const Chart empty = by_name("channel-id", bare, identity_shaper());
  // Widths elsewhere fit 25 mm per channel plus 1 (101 for four, 151 for six); without channels
  // that would be 1, yet 6 is expected.
  EXPECT_DOUBLE_EQ(empty.width_mm, 6);
  EXPECT_EQ(empty.shapes.size(), 1u);
}

}  // namespace
}  // namespace corvel_core::charts
