/*
 * Tests the icon set, its painted drawings and the theme list. Ids are resolved through ICONS and
 * compared by kind or code point, and the glyphs among them are looked up in the embedded font.
 * Drawings run against a recording painter from a Harness, and the recorded shapes are compared as
 * text where exact points matter, or as geometry where only limits do. The expected numbers follow
 * from the fractions and step sizes in the drawing code, so changing a drawing means working them
 * out again.
 */
#include "gui/kit/icons.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "gui/kit/themes.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/look_test_util.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::kit {
namespace {

using ::testing::ElementsAre;
using vask_look::testing::describe_all;
using vask_look::testing::record;
using vask_toolkit::ClippedShape;
using vask_toolkit::testing::Harness;
namespace shape = vask_toolkit::shape;
namespace icons = vask_look::icons;

// An arbitrary ink. The mark is given it as well, and its expected fills show that it is ignored.
const Color kInk = Color::rgb(10, 20, 30);

// Keeps repeats, so that the caller can check for them, and skips painted icons, which have no
// code point.
std::vector<uint32_t> glyph_codepoints() {
  std::vector<uint32_t> out;
  for (std::string_view id : ICONS.master_ids())
    if (const auto r = ICONS.resolve(id); const auto* g = std::get_if<icons::Glyph>(&r.kind)) out.push_back(g->codepoint);
  return out;
}

TEST(KitIcons, TheSetKeepsTheFrameworkIdsAndAddsThreePaintedIcons) {
  EXPECT_EQ(ICONS.resolve("tavelon").kind, icons::IconKind{icons::Painted{mark}});
  EXPECT_EQ(ICONS.resolve("hot_folder").kind, icons::IconKind{icons::Painted{hot_folder}});
  EXPECT_EQ(ICONS.resolve("add_image").kind, icons::IconKind{icons::Painted{add_image}});
  // One of the framework's own painted icons, to show that the added ones leave it in place.
  EXPECT_EQ(ICONS.resolve("caption_close").kind, icons::IconKind{icons::Painted{icons::base::caption_close}});
  // search and zoom share a code point because an alias resolves to the glyph of the icon it
  // stands for.
  struct Case {
    const char* id;
    uint32_t cp;
  } cases[] = {{"search", 0xE30C}, {"zoom", 0xE30C},     {"menu", 0xE2F0},          {"open", 0xE256},
               {"restore", 0xE096}, {"update", 0xE094},  {"report", 0xE5F4},        {"prefs_general", 0xE434},
               {"chevron_down", 0xE136}, {"printer", 0xE3DC}, {"wrench", 0xE5D4}};
  for (const auto& c : cases) {
    const auto r = ICONS.resolve(c.id);
    const auto* g = std::get_if<icons::Glyph>(&r.kind);
    // Has to stop the test, as the next line reads through the pointer.
    ASSERT_NE(g, nullptr) << c.id;
    EXPECT_EQ(g->codepoint, c.cp) << c.id;
  }
  // 139 ids are glyphs, as the next test counts, and 3 are painted here; the other 16 come from
  // the framework and are not glyphs.
  EXPECT_EQ(ICONS.master_ids().size(), 139u + 16u + 3u);
}

TEST(KitIcons, NoCodePointTwiceAndTheEmbeddedIconFontHasEach) {
  const auto cps = glyph_codepoints();
  ASSERT_EQ(cps.size(), 139u);
  // A set drops repeats, so equal sizes mean that no code point occurs twice. icon_name depends on
  // this to lead each character back to a single id.
  EXPECT_EQ(std::set<uint32_t>(cps.begin(), cps.end()).size(), cps.size());

  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  const auto font = vask_look::fonts::phosphor();
  // FreeType reads the font from this memory without copying it, so the bytes must stay until the
  // face is done.
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  // Index 0 is FreeType's answer for a character the font lacks.
  for (uint32_t cp : cps) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << std::hex << cp;
  // The face goes first, since closing the library would free it too.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(KitIcons, IconNameOfTheTextsFirstCharacter) {
  struct Case {
    std::string text;
    std::string_view id;
  } cases[] = {
      {"\uE30C", "search"},
      {"x", "placeholder"},
      {"", "placeholder"},
      {"\uE3DC Print the sheet", "printer"},
      {"\uE136", "chevron"},           // the alias chevron_down is no name of its own
      {"\xEE\x8C", "placeholder"},     // a cut-off character
      {"\xE3\x8C\x8C", "placeholder"}, // a character the font has no icon for (U+330C)
      {"\xF0\x8E\x8C\x8C", "placeholder"},  // U+E30C written in four bytes: not UTF-8
      {"\uE24A\uE30C", "folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_name(c.text), c.id) << c.text;
}

TEST(KitIcons, LineAroundLeavesOutTheClearanceAndBreaksAtCorners) {
  Harness h;
  const Vec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Far from every segment: each side is a line of its own (the closed path gets its fourth).
  auto far = describe_all(record(h, [&](Painter& p) { line_around(p, square, true, 1, kInk, {100, 100}, 5); }));
  // Four points give three sides, and the closing point adds the fourth.
  EXPECT_EQ(far.size(), 4u);
  for (const auto& d : far) EXPECT_THAT(d, ::testing::StartsWith("line ")) << d;
  // A side of 10 is cut into 20 steps, so the second point is at 0.5.
  EXPECT_THAT(far[0], ::testing::StartsWith("line 0,0 0.5,0 "));
  EXPECT_THAT(far[0], ::testing::EndsWith("10,0 fill=0 stroke=1"));
  EXPECT_THAT(far[3], ::testing::EndsWith("0,0 fill=0 stroke=1"));

  // Open: no closing side.
  EXPECT_EQ(record(h, [&](Painter& p) { line_around(p, square, false, 1, kInk, {100, 100}, 5); }).size(), 3u);

  // A circle that holds the whole top side: nothing of it; the sides that touch it start
  // or end outside the circle.
  auto top = record(h, [&](Painter& p) { line_around(p, square, true, 1, kInk, {5, 0}, 6); });
  // Points of the top side are at most 5 from the centre, inside the radius of 6, so that side is
  // gone. The left and right sides keep their points from y = 3.5 on, where the distance first
  // exceeds 6.
  ASSERT_EQ(top.size(), 3u);
  for (const auto& cs : top)
    for (Vec2 v : std::get<shape::Path>(cs.shape).points) EXPECT_GT((v - Vec2{5, 0}).length(), 6) << v.x << "," << v.y;

  // A small circle on the middle of the bottom side splits it in two runs.
  auto split = record(h, [&](Painter& p) {
    const Vec2 line[] = {{0, 0}, {20, 0}};
    line_around(p, line, false, 2, kInk, {10, 0}, 2);
  });
  // The samples at 8 and 12 lie exactly 2 from the centre and are left out with those between
  // them, so the runs end at 7.5 and resume at 12.5.
  EXPECT_THAT(describe_all(split), ElementsAre("line 0,0 0.5,0 1,0 1.5,0 2,0 2.5,0 3,0 3.5,0 4,0 4.5,0 5,0 5.5,0 6,0 6.5,0 7,0 7.5,0 "
                                               "fill=0 stroke=2",
                                               "line 12.5,0 13,0 13.5,0 14,0 14.5,0 15,0 15.5,0 16,0 16.5,0 17,0 17.5,0 18,0 18.5,0 "
                                               "19,0 19.5,0 20,0 fill=0 stroke=2"));
}

TEST(KitIcons, ArrowArcEndsInAHeadAtItsLastPoint) {
  Harness h;
  // With y growing downwards, a quarter turn from 10,0 ends at 0,10.
  const float quarter = std::numbers::pi_v<float> / 2;
  auto shapes = describe_all(record(h, [&](Painter& p) { arrow_arc(p, {0, 0}, 10, 1, kInk, 0, quarter); }));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_THAT(shapes[0], ::testing::StartsWith("line 10,0 "));
  EXPECT_THAT(shapes[0], ::testing::EndsWith(" 0,10 fill=0 stroke=1"));
  EXPECT_EQ(shapes[1], "line 7.5,14.5 0,10 7.5,5.5 fill=0 stroke=1");
  // Backwards: the head turns the other way.
  auto back = describe_all(record(h, [&](Painter& p) { arrow_arc(p, {0, 0}, 10, 1, kInk, quarter, 0); }));
  ASSERT_EQ(back.size(), 2u);
  // The angle falls to 0, so the arc arrives at 10,0 moving up. The head's base is 7.5 below the
  // tip and its corners 4.5 to either side: x is 5.5 and 14.5.
  EXPECT_EQ(back[1], "line 5.5,7.5 10,0 14.5,7.5 fill=0 stroke=1");
}

TEST(KitIcons, PaintedIconsFillTheCentredSquare) {
  Harness h;
  // The centred square is 10 wide and spans y from 15 to 25; the check below allows 0.01 for
  // rounding.
  const Rect tall = Rect::from_min_size({0, 0}, {10, 40});
  for (auto paint : {hot_folder, add_image, mark}) {
    auto shapes = record(h, [&](Painter& p) { paint(p, tall, kInk); });
    ASSERT_FALSE(shapes.empty());
    for (const ClippedShape& cs : shapes) {
      auto inside = [](Vec2 v) { return v.x >= -0.01f && v.x <= 10.01f && v.y >= 14.99f && v.y <= 25.01f; };
      if (const auto* path = std::get_if<shape::Path>(&cs.shape)) {
        // A sixteenth of side 10 is 0.625, so this also checks the smallest stroke, 1.
        EXPECT_FLOAT_EQ(path->stroke.width, 1);
        for (Vec2 v : path->points) EXPECT_TRUE(inside(v)) << v.x << "," << v.y;
      } else if (const auto* c = std::get_if<shape::Circle>(&cs.shape)) {
        // Only the centre is held to the square, not the circle's edge.
        EXPECT_FLOAT_EQ(c->stroke.width, 1);
        EXPECT_TRUE(inside(c->center));
      } else if (const auto* r = std::get_if<shape::RectShape>(&cs.shape)) {
        EXPECT_TRUE(inside(r->rect.min) && inside(r->rect.max));
      }
    }
  }
  // The folder's outline keeps clear of the arrows' circle by two strokes.
  const Rect big = Rect::from_min_size({0, 0}, {160, 160});
  auto folder = record(h, [&](Painter& p) { hot_folder(p, big, kInk); });
  ASSERT_GE(folder.size(), 3u);
  const Vec2 centre{0.70f * 160, 0.68f * 160};
  // The last four shapes are the two arcs and their heads, which belong inside the circle, so the
  // loop stops before them. At side 160 the stroke is 10, hence the 20.
  for (size_t i = 0; i + 4 < folder.size(); ++i)
    for (Vec2 v : std::get<shape::Path>(folder[i].shape).points) EXPECT_GT((v - centre).length(), 0.2f * 160 + 20);
  EXPECT_EQ(std::get<shape::Path>(folder.back().shape).points.size(), 3u);  // the second arrow's head
}

TEST(KitIcons, TheMarksShapesColoursAndCornerRadius) {
  Harness h;
  auto shapes = record(h, [&](Painter& p) { mark(p, Rect::from_min_size({0, 0}, {100, 100}), kInk); });
  // The ground, the upper bar, five steps and the lower bar, in drawing order; the indices below
  // rely on it.
  ASSERT_EQ(shapes.size(), 8u);
  std::vector<std::string> fills;
  for (const auto& cs : shapes) {
    const auto& r = std::get<shape::RectShape>(cs.shape);
    fills.push_back(fmt::format("{:02X}{:02X}{:02X}", r.fill.r, r.fill.g, r.fill.b));
  }
  EXPECT_THAT(fills, ElementsAre("1A1D21", "1FA8D6", "E6007E", "E6007E", "E6007E", "E6007E", "E6007E", "C5F200"));
  EXPECT_THAT(describe_all(shapes)[2], ::testing::StartsWith("rect 58,39 74,43 "));
  // The fifth step: x is 58 - 4 * 8 = 26 and y is 39 + 4 * 5 = 59.
  EXPECT_THAT(describe_all(shapes)[6], ::testing::StartsWith("rect 26,59 42,63 "));
  EXPECT_FLOAT_EQ(std::get<shape::RectShape>(shapes[0].shape).radius.nw, 22);

  auto huge = record(h, [&](Painter& p) { mark(p, Rect::from_min_size({0, 0}, {2000, 2000}), kInk); });
  // 0.22 of 2000 would be 440; the radius stops at 255.
  EXPECT_FLOAT_EQ(std::get<shape::RectShape>(huge[0].shape).radius.se, 255);
}

TEST(KitThemes, TheListAndTheTokenAdjustment) {
  const auto& list = themes();
  ASSERT_GE(list.files.size(), 4u);
  EXPECT_EQ(list.files[0].id, "tavelon-process-dark");
  EXPECT_EQ(list.files[1].id, "tavelon-process-light");
  EXPECT_EQ(list.day_id, "tavelon-process-light");
  EXPECT_EQ(list.night_id, "tavelon-process-dark");
  // The same address on a second call shows that the list is not built again.
  EXPECT_EQ(&themes(), &list);
  // Reads the height through the list, which shows that tune reaches the tokens of each theme in
  // it.
  for (const auto& f : list.files) EXPECT_FLOAT_EQ(list.tokens(f.id, 0).size[15], 26) << f.id;

  vask_theme::Tokens t = vask_theme::Tokens::dark();
  const vask_theme::Tokens tuned = tune(t);
  EXPECT_FLOAT_EQ(tuned.size[15], 26);
  EXPECT_EQ(tuned.chosen, vask_theme::Chosen::neutral(t));
  // Gives the untouched tokens the two expected changes, so that comparing the whole shows up any
  // third one. This must follow the check above, which needs t as it was.
  t.chosen = tuned.chosen;
  t.size[15] = 26;
  EXPECT_EQ(tuned, t);  // nothing else changed
}

}  // namespace
}  // namespace corvel_gui::kit
