/*
 * Checks how icon ids resolve, what gets drawn for them, and how shortcut symbols are substituted.
 * Resolution tests use the base set and small static sets whose entries and aliases collide on
 * purpose. Drawing tests record the shapes a paint call adds in a test harness and compare
 * coordinates, galleys or meshes with values worked out from the rectangle. Tests that look for
 * font characters first install the fonts and run a frame. The colour test changes the theme's
 * shared state and has to put it back.
 */
#include "vask/look/icons.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "vask/look/fonts.hpp"
#include "vask/look/look_test_util.hpp"
#include "vask/theme/tokens.hpp"

namespace vask_look::icons {
namespace {

using ::testing::ElementsAre;
using vask_look::testing::describe_all;
using vask_look::testing::record;
using vask_toolkit::testing::Harness;
using vask_toolkit::Vec2;
namespace shape = vask_toolkit::shape;

// Returns 0 for a painted icon, so comparing with a nonzero code point also proves that the icon
// comes from the font.
uint32_t codepoint(const Resolved& r) {
  const auto* g = std::get_if<Glyph>(&r.kind);
  return g ? g->codepoint : 0;
}
// Compares the function pointer, which is how an unknown id can be told from a painted entry.
bool is_placeholder(const Resolved& r) { return r.kind == IconKind{Painted{placeholder}}; }

TEST(IconSet, BaseSetResolvesEntriesAndAliases) {
  struct Case {
    std::string id;
    uint32_t cp;
    std::string source;
  } cases[] = {
      {"search", 0xE30C, "search"}, {"zoom", 0xE30C, "search"},        {"chevron_down", 0xE136, "chevron"},
      {"menu", 0xE2F0, "list"},     {"prefs_general", 0xE434, "sliders"}, {"wrench", 0xE5D4, "wrench"},
  };
  for (const auto& c : cases) {
    const Resolved r = base::SET.resolve(c.id);
    EXPECT_EQ(codepoint(r), c.cp) << c.id;
    EXPECT_EQ(r.source, c.source) << c.id;
  }
  EXPECT_EQ(base::SET.resolve("transport_play").kind, IconKind{Painted{base::transport_play}});
  // Ids match byte for byte, so a capital letter or a trailing space makes an id unknown.
  for (const char* unknown : {"nope", "", "Search", "search "}) EXPECT_TRUE(is_placeholder(base::SET.resolve(unknown))) << unknown;

  const auto ids = base::SET.master_ids();
  // The first number counts font characters and the second painted icons. Aliases are not
  // included, so a new alias leaves the sum alone and a new entry does not.
  EXPECT_EQ(ids.size(), 139u + 16u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "search"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "breadcrumb"), ids.end());
  for (const char* alias : {"zoom", "menu", "open", "restore", "update", "report", "prefs_general", "chevron_down"})
    EXPECT_EQ(std::find(ids.begin(), ids.end(), alias), ids.end()) << alias;
}

// Sets of the application's own: static lists, as an application keeps them.
const Entry kMaster[] = {{"search", Glyph{0xE30C}}, {"list", Glyph{0xE2F0}}};
// The last alias has no entry behind it and must resolve like an unknown id.
const Alias kMasterAliases[] = {{"zoom", "search"}, {"menu", "list"}, {"lost", "missing"}};
const Entry kExtraSearch[] = {{"search", Glyph{0xE001}}};
// Gives an entry the name of a master alias, to show that the entry wins.
const Entry kExtraZoom[] = {{"zoom", Glyph{0xE002}}};
// The first row points at a master alias and must be dropped, the second at a master entry, and
// the third redefines a master alias.
const Alias kAliasOfAlias[] = {{"find", "zoom"}, {"listing", "list"}, {"menu", "search"}};

TEST(IconSet, ExtraEntriesAndAliases) {
  const IconSet replaced(kMaster, kMasterAliases, kExtraSearch);
  EXPECT_EQ(codepoint(replaced.resolve("search")), 0xE001u);
  EXPECT_EQ(codepoint(replaced.resolve("zoom")), 0xE001u);  // the alias follows the extra entry
  EXPECT_EQ(replaced.resolve("zoom").source, "search");
  EXPECT_TRUE(is_placeholder(replaced.resolve("lost")));  // an alias of nothing is skipped

  const IconSet suppressed(kMaster, kMasterAliases, kExtraZoom);
  EXPECT_EQ(codepoint(suppressed.resolve("zoom")), 0xE002u);
  EXPECT_EQ(suppressed.resolve("zoom").source, "zoom");
  // "zoom" is listed now because it is an entry here, while "menu" is still an alias and stays
  // out.
  EXPECT_THAT(suppressed.master_ids(), ElementsAre("list", "search", "zoom"));

  const IconSet aliased(kMaster, kMasterAliases, {}, kAliasOfAlias);
  EXPECT_TRUE(is_placeholder(aliased.resolve("find")));  // an alias of an alias is not in the table
  EXPECT_EQ(codepoint(aliased.resolve("listing")), 0xE2F0u);
  EXPECT_EQ(codepoint(aliased.resolve("menu")), 0xE30Cu);  // an extra alias replaces a master one
  // Extra aliases add nothing to the listing, as their source differs from their own name.
  EXPECT_THAT(aliased.master_ids(), ElementsAre("list", "search"));
}

TEST(IconSet, TwoThreadsBuildingTheTableAtOnceSeeTheSameTable) {
  // The set is fresh, so neither thread finds the map already filled.
  const IconSet set(kMaster, kMasterAliases, kExtraSearch);
  Resolved a, b;
  std::thread t1([&] { a = set.resolve("zoom"); });
  std::thread t2([&] { b = set.resolve("zoom"); });
  // Both threads must have finished before their results are read; until then a and b belong to
  // them.
  t1.join();
  t2.join();
  EXPECT_EQ(codepoint(a), 0xE001u);
  EXPECT_EQ(codepoint(b), 0xE001u);
}

TEST(IconSet, InstalledSetIsUsedAndReplaced) {
  Harness h;
  EXPECT_EQ(installed(h.ctx()), nullptr);
  EXPECT_EQ(&current(h.ctx()), &base::SET);
  // The context keeps pointers to these sets, so they are static and outlast the harness.
  static const IconSet first(kMaster, kMasterAliases), second(kMaster, kMasterAliases, kExtraZoom);
  install(h.ctx(), first);
  EXPECT_EQ(installed(h.ctx()), &first);
  install(h.ctx(), second);
  EXPECT_EQ(&current(h.ctx()), &second);
  // Drawing resolves against it: "transport_play" is unknown there and draws the placeholder.
  auto shapes = record(h, [](Painter& p) { paint_ink(p, Rect({0, 0}, {32, 32}), "transport_play", Color::white()); });
  // The placeholder consists of two shapes, the square and then the diagonal. With a side of 32
  // the diagonal's ends lie 0.3 * 32 = 9.6 from the centre at 16, hence 6.4 and 25.6.
  EXPECT_EQ(shapes.size(), 2u);
  EXPECT_EQ(vask_look::testing::describe(shapes[1].shape), "line 6.4,25.6 25.6,6.4 fill=0 stroke=2");
}

TEST(IconDraw, PlaceholderAndPaintedIconsAtTheirCoordinates) {
  Harness h;
  const Rect r({0, 0}, {32, 48});  // smaller side 32: s = 2, centre (16, 24)
  auto draw_id = [&](const char* id) {
    return describe_all(record(h, [&](Painter& p) { paint_ink(p, r, id, Color::white()); }));
  };
  // The placeholder's square runs 6.4..25.6 across; the painter strokes inside its rectangle,
  // so the stroke centred on that outline is asked for on the square grown by s / 2.
  EXPECT_THAT(draw_id("no_such_icon"),
              ElementsAre("rect 5.4,13.4 26.6,34.6 r=2 fill=0 stroke=2", "line 6.4,33.6 25.6,14.4 fill=0 stroke=2"));
  // The arms reach 5 units, here 10, from the centre: 16 ± 10 across and 24 ± 10 down.
  EXPECT_THAT(draw_id("cross"), ElementsAre("line 6,14 26,34 fill=0 stroke=2", "line 26,14 6,34 fill=0 stroke=2"));
  // The tip lies 1.5 units right of the centre, at 19, and the ends 3 units above and below it, at
  // 18 and 30.
  EXPECT_THAT(draw_id("breadcrumb"), ElementsAre("line 13,18 19,24 fill=0 stroke=2", "line 19,24 13,30 fill=0 stroke=2"));
  EXPECT_THAT(draw_id("caption_close"), ElementsAre("line 6,14 26,34 fill=0 stroke=2", "line 26,14 6,34 fill=0 stroke=2"));
  EXPECT_THAT(draw_id("caption_minimize"), ElementsAre("line 6,24 26,24 fill=0 stroke=2"));
  // The base is 4.5 units left of the centre, at 7, and the tip 6.5 units right of it, at 29.
  EXPECT_THAT(draw_id("transport_play"), ElementsAre("poly 7,10 29,24 7,38 fill=255 stroke=0"));
  // Badges get the 10s by 12s box around the centre.
  EXPECT_THAT(draw_id("badge_pin"), ElementsAre("circle 20,20 r=6.4 fill=255", "line 20,20 9,34 fill=0 stroke=3.2"));
  EXPECT_EQ(draw_id("pin").size(), 3u);
  EXPECT_EQ(draw_id("unpin").size(), 3u);
}

TEST(IconDraw, DegenerateRectanglesDrawNothing) {
  Harness h;
  // With the fonts installed, "search" would draw in a usable rectangle, so an empty result comes
  // from the size check.
  h.ctx().set_fonts(fonts::definitions());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Rect cases[] = {Rect({0, 0}, {0, 10}),   Rect({0, 0}, {10, 0}),    Rect({5, 5}, {0, 10}),
                        Rect({0, 0}, {nan, 10}), Rect({0, 0}, {10, nan}), Rect({0, 0}, {inf, inf})};
  // The ids cover the three ways of drawing: the placeholder, a font character and a painted icon.
  // Mirroring must not add shapes either.
  for (const Rect& r : cases)
    for (const char* id : {"unknown_id", "search", "transport_play"})
      for (bool mirrored : {false, true}) {
        auto shapes = record(h, [&](Painter& p) {
          mirrored ? paint_ink_mirrored(p, r, id, Color::white()) : paint_ink(p, r, id, Color::white());
        });
        EXPECT_TRUE(shapes.empty()) << id << " " << r.min.x << "," << r.min.y << " " << r.max.x << "," << r.max.y;
      }
}

TEST(IconDraw, GlyphIconsNeedTheIconFont) {
  Harness h;
  const Rect r({10, 10}, {30, 30});
  // No fonts are installed yet, so the missing family makes the call draw nothing.
  EXPECT_TRUE(record(h, [&](Painter& p) { paint_ink(p, r, "search", Color::white()); }).empty());
  h.ctx().set_fonts(fonts::definitions());
  h.run();
  auto shapes = record(h, [&](Painter& p) { paint_ink(p, r, "search", Color::white()); });
  ASSERT_EQ(shapes.size(), 1u);
  const auto& t = std::get<shape::Text>(shapes[0].shape);
  EXPECT_EQ(t.galley->job.sections.at(0).text, "\uE30C");
  // The font size equals the side of the rectangle, 30 - 10 = 20.
  EXPECT_EQ(t.galley->job.sections[0].format.font, (vask_toolkit::FontId{20, "vask-icons"}));
  // Centred on the rectangle, the corner on whole pixels.
  EXPECT_NEAR(t.pos.x + t.galley->size().x / 2, 20, 0.5);
  // Rounding the corner can shift the glyph by up to half a pixel, which the tolerance allows.
  EXPECT_NEAR(t.pos.y + t.galley->size().y / 2, 20, 0.5);
  EXPECT_EQ(t.pos.x, std::round(t.pos.x));
  EXPECT_EQ(t.pos.y, std::round(t.pos.y));
}

// The glyph is laid out at the rectangle's smaller side in points, however large.
TEST(IconDraw, GlyphIconIsAsLargeAsItsRectangle) {
  for (float side : {0.5f, 24.0f, 1200.0f, 2000.0f}) {
    Harness h;
    h.ctx().set_fonts(fonts::definitions());
    h.run();
    // The rectangle is twice as high as wide, so a glyph sized by the height would come out at
    // double the expected size.
    const Rect r({10, 10}, {10 + side, 10 + 2 * side});
    record(h, [&](Painter& p) { paint_ink(p, r, "search", Color::white()); });  // loads the size
    auto shapes = record(h, [&](Painter& p) { paint_ink(p, r, "search", Color::white()); });
    ASSERT_EQ(shapes.size(), 1u) << side;
    const auto& t = std::get<shape::Text>(shapes[0].shape);
    EXPECT_NEAR(t.galley->size().y, side, side * 0.01f) << side;
    EXPECT_NEAR(t.pos.y + t.galley->size().y / 2, r.center().y, 0.5f) << side;
    EXPECT_GT(t.galley->ink().width(), side / 2) << side;
  }
}

TEST(IconDraw, GlyphCornerSnapsToPhysicalPixels) {
  // With two pixels per point, whole pixels fall on half points, so the position is doubled before
  // it is compared with its rounded value.
  Harness h({800, 600}, 2);
  h.ctx().set_fonts(fonts::definitions());
  h.run();
  auto shapes = record(h, [&](Painter& p) { paint_ink(p, Rect({10.3f, 10.3f}, {27.1f, 27.1f}), "search", Color::white()); });
  ASSERT_EQ(shapes.size(), 1u);
  const Vec2 pos = std::get<shape::Text>(shapes[0].shape).pos;
  EXPECT_EQ(pos.x * 2, std::round(pos.x * 2));
  EXPECT_EQ(pos.y * 2, std::round(pos.y * 2));
}

TEST(IconDraw, MirroredPaintedIconIsItsMeshReflected) {
  Harness h;
  const Rect r({0, 0}, {64, 64});  // s = 4, centre (32, 32)
  auto plain = record(h, [&](Painter& p) { paint_ink(p, r, "transport_play", Color::white()); });
  std::vector<vask_toolkit::ClippedShape> mirrored;
  vask_toolkit::Mesh straight;
  h.set_ui([&](vask_toolkit::Ui& ui) {
    // The clip is deliberately lopsided about the mirror axis at 32: reflected, its 0..50 would
    // become 14..64, so the check below shows that it is left alone.
    Painter p = ui.painter().with_clip_rect(Rect({0, 0}, {50, 60}));
    // Tessellates the unmirrored shape at the same pixel density that the mirroring uses, so the
    // two meshes can be compared vertex by vertex.
    straight = vask_toolkit::tessellate(plain.at(0).shape, p.ctx().pixels_per_point());
    const size_t first = p.shape_count();
    paint_ink_mirrored(p, r, "transport_play", Color::white());
    mirrored = p.shapes_since(first);
  });
  h.run();
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_EQ(mirrored[0].clip, Rect({0, 0}, {50, 60}));  // each shape keeps its clip
  const auto& mesh = *std::get<shape::MeshShape>(mirrored[0].shape).mesh;
  ASSERT_EQ(mesh.vertices.size(), straight.vertices.size());
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    // Reflection about the centre at 32 gives 2 * 32 - x.
    EXPECT_FLOAT_EQ(mesh.vertices[i].pos.x, 64 - straight.vertices[i].pos.x);
    EXPECT_FLOAT_EQ(mesh.vertices[i].pos.y, straight.vertices[i].pos.y);
  }
  EXPECT_EQ(mesh.indices, straight.indices);
  // The play triangle's tip (at cx + 6.5s unmirrored) now points left.
  const Rect b = mesh.bounds();
  // The tip lands at 32 - 26 = 6, and the base at 32 + 18 = 50.
  EXPECT_NEAR(b.min.x, 32 - 6.5f * 4, 1);
  EXPECT_NEAR(b.max.x, 32 + 4.5f * 4, 1);
}

TEST(IconDraw, MirroredGlyphIsTheSameGlyphReflected) {
  Harness h;
  h.ctx().set_fonts(fonts::definitions());
  h.run();
  const Rect r({0, 0}, {40, 40});
  record(h, [&](Painter& p) { paint_ink(p, r, "arrow_up", Color::white()); });  // loads the size
  auto plain = record(h, [&](Painter& p) { paint_ink(p, r, "arrow_up", Color::white()); });
  auto mirrored = record(h, [&](Painter& p) { paint_ink_mirrored(p, r, "arrow_up", Color::white()); });
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(mirrored.size(), 1u);
  const auto& a = std::get<shape::Text>(plain[0].shape);
  const auto& b = std::get<shape::Text>(mirrored[0].shape);
  // Both drawings share one corner, because the reflection takes place inside the galley's own
  // box.
  EXPECT_EQ(a.pos, b.pos);
  // Inside a box of width w the reflection maps x to w - x, so a left edge becomes the other's
  // right edge.
  const float w = a.galley->size().x;
  ASSERT_EQ(b.galley->rows.at(0).glyphs.size(), 1u);
  const auto& ga = a.galley->rows[0].glyphs[0];
  const auto& gb = b.galley->rows[0].glyphs[0];
  EXPECT_EQ(gb.codepoint, ga.codepoint);
  EXPECT_FLOAT_EQ(gb.quad.min.x, w - ga.quad.max.x);
  EXPECT_FLOAT_EQ(gb.quad.max.x, w - ga.quad.min.x);
  EXPECT_EQ(gb.quad.min.y, ga.quad.min.y);
  EXPECT_EQ(gb.uv.min.x, ga.uv.max.x);  // the same atlas cell, read right to left
  EXPECT_EQ(gb.uv.max.x, ga.uv.min.x);
  const Rect ink = b.galley->ink();
  EXPECT_FLOAT_EQ(ink.min.x, w - a.galley->ink().max.x);
  EXPECT_FLOAT_EQ(ink.max.x, w - a.galley->ink().min.x);
}

TEST(IconDraw, PaintIconUsesTheThemeIconColourFaded) {
  Harness h;
  vask_theme::Tokens tokens = vask_theme::Tokens::light();
  tokens.icon = vask_theme::Color{100, 150, 200, 200};
  // These tokens take the place of the themed ones in icon_color until they are reset at the end
  // of this test.
  vask_theme::PANEL_TOKENS = tokens;
  struct Case {
    // Values outside 0..1 are clamped. At 0.333 the channels 100, 150 and 200 become 33.3, 49.95
    // and 66.6, which round to 33, 50 and 67.
    float opacity;
    Color expected;
  } cases[] = {{2, Color::premultiplied(100, 150, 200, 200)},
               {1, Color::premultiplied(100, 150, 200, 200)},
               {0.5f, Color::premultiplied(50, 75, 100, 100)},
               {0.333f, Color::premultiplied(33, 50, 67, 67)},
               {0, Color::transparent()},
               {-1, Color::transparent()},
               {std::numeric_limits<float>::quiet_NaN(), Color::transparent()}};
  for (const auto& c : cases) {
    EXPECT_EQ(icon_color(c.opacity), c.expected) << c.opacity;
    auto shapes = record(h, [&](Painter& p) { paint_icon(p, Rect({0, 0}, {16, 16}), "cross", c.opacity); });
    // Full transparency does not suppress drawing: the cross still adds its two lines, in the
    // faded colour.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(std::get<shape::Path>(shapes[0].shape).stroke.color, c.expected) << c.opacity;
  }
  vask_theme::PANEL_TOKENS.reset();
  // Without panel tokens: the themed tokens of the thread's dark flag.
  vask_theme::DARK = true;
  const vask_theme::Color dark_icon = vask_theme::Tokens::themed(true, vask_theme::VISION).icon;
  EXPECT_EQ(icon_color(1), Color::premultiplied(dark_icon.r, dark_icon.g, dark_icon.b, dark_icon.a));
  // Puts the flag back so that later tests on this thread do not run with the dark theme.
  vask_theme::DARK = false;
}

TEST(KeyGlyphs, ModifierSymbolsBecomeIconFontCharacters) {
  struct Case {
    // The inputs place symbols side by side, before and after ordinary text, and at the very end.
    std::string in, out;
  } cases[] = {
      {"\u21E7\u2318S", "\uE52E\uE1C4S"},
      {"\u2325\u2303x", "\uE8A8\uECA6x"},
      {"a\u2318", "a\uE1C4"},
      {"\u2318\u2318K", "\uE1C4\uE1C4K"},
      {"\u2192\u2318", "\u2192\uE1C4"},  // another symbol of the same block stays
  };
  for (const auto& c : cases) {
    const KeyText k = key_glyphs(c.in);
    EXPECT_TRUE(k.copied()) << c.in;
    EXPECT_EQ(k.text(), c.out) << c.in;
  }
  // The last string holds the first two of the three bytes that encode ⌘; an incomplete symbol
  // must be neither replaced nor read past its end.
  for (std::string plain : {"Ctrl+S", "", "F5", "\u2192", "\xE2\x8C"}) {
    const KeyText k = key_glyphs(plain);
    EXPECT_FALSE(k.copied()) << plain;
    // Comparing addresses shows that nothing was copied. The loop's string is still alive here, as
    // a borrowed result requires.
    EXPECT_EQ(k.text().data(), plain.data()) << plain;  // the input itself
    EXPECT_EQ(k.text().size(), plain.size());
  }
}

}  // namespace
}  // namespace vask_look::icons
