#include "vask/look/text.hpp"

#include <gtest/gtest.h>

#include "vask/look/fonts.hpp"
#include "vask/look/look_test_util.hpp"

namespace vask_look::text {
namespace {

using vask_toolkit::Color;
using vask_toolkit::Context;
using vask_toolkit::FontDefinitions;
using vask_toolkit::FontId;
using vask_toolkit::Galley;
using vask_toolkit::Painter;
using vask_toolkit::Ui;
using vask_toolkit::testing::Harness;

const FontId kBody{16, "Proportional"};

// Runs `fn` with a painter in one pass of `h`.
void in_pass(Harness& h, const std::function<void(Painter&)>& fn) {
  h.set_ui([&](Ui& ui) {
    Painter p = ui.painter();
    fn(p);
  });
  h.run();
  h.set_ui([](Ui&) {});
}

// The rise worked out by hand from the laid-out "H".
float expected_rise(Context& ctx, const FontId& font) {
  auto g = ctx.layout_no_wrap("H", font, Color::white());
  const auto ink = g->rows[0].ink();
  return (ink.min.y + ink.max.y) / 2 - g->rows[0].rect.height() / 2;
}

TEST(CapInkRise, MeasuresTheMiddleOfTheInkBelowTheRowsMiddle) {
  Harness h;
  h.ctx().set_fonts(fonts::definitions());
  in_pass(h, [](Painter& p) { p.ctx().layout_no_wrap("H", kBody, Color::white()); });  // loads the size
  for (const FontId& font : {kBody, FontId{16, "Monospace"}, FontId{24, "ui-bold"}}) {
    in_pass(h, [&](Painter& p) { p.ctx().layout_no_wrap("H", font, Color::white()); });
    float rise = 0, expected = 0;
    in_pass(h, [&](Painter& p) {
      rise = cap_ink_rise(p, font);
      expected = expected_rise(p.ctx(), font);
    });
    EXPECT_FLOAT_EQ(rise, expected) << font.family;
    // The row has more room above the capitals than below them: the ink's middle is lower.
    EXPECT_GT(rise, 0) << font.family;
  }
}

TEST(CapInkRise, MemoisedPerGenerationFontAndPixelsPerPoint) {
  for (float ppp : {1.0f, 2.0f}) {
    Harness h({400, 300}, ppp);
    float first = 0, second = 0;
    in_pass(h, [&](Painter& p) { first = cap_ink_rise(p, kBody); });
    // A stored value is read back, not measured again.
    h.ctx().insert_temp(rise_key(0, kBody, ppp), 42.0f);
    in_pass(h, [&](Painter& p) { second = cap_ink_rise(p, kBody); });
    EXPECT_EQ(second, 42.0f);
    EXPECT_NE(first, 42.0f);
    // The other density and another size are keys of their own.
    EXPECT_FALSE(h.ctx().temp<float>(rise_key(0, kBody, ppp == 1 ? 2.0f : 1.0f)));
    EXPECT_FALSE(h.ctx().temp<float>(rise_key(0, FontId{17, "Proportional"}, ppp)));
    EXPECT_FALSE(h.ctx().temp<float>(rise_key(0, FontId{16, "Monospace"}, ppp)));
  }
}

TEST(CapInkRise, TheChangePassStoresNothingAndTheNextPassStoresUnderTheNewGeneration) {
  Harness h;
  in_pass(h, [](Painter& p) { p.ctx().layout_no_wrap("H", kBody, Color::white()); });  // loads the size
  in_pass(h, [](Painter& p) { cap_ink_rise(p, kBody); });
  ASSERT_TRUE(h.ctx().temp<float>(rise_key(0, kBody, 1)));
  h.ctx().insert_temp(rise_key(0, kBody, 1), 42.0f);

  float in_change_pass[2] = {0, 0};
  in_pass(h, [&](Painter& p) {
    fonts_changed(p.ctx(), p.ctx().cumulative_pass_nr());
    // Measured afresh on every call: a value planted under the new key is not read.
    p.ctx().insert_temp(rise_key(1, kBody, 1), 42.0f);
    in_change_pass[0] = cap_ink_rise(p, kBody);
    p.ctx().remove_temp(rise_key(1, kBody, 1));
    in_change_pass[1] = cap_ink_rise(p, kBody);
  });
  EXPECT_NE(in_change_pass[0], 42.0f);
  EXPECT_EQ(in_change_pass[0], in_change_pass[1]);
  EXPECT_FALSE(h.ctx().temp<float>(rise_key(1, kBody, 1)));
  auto cache = h.ctx().temp<Cache>(vask_toolkit::Id::from("vask_cap_ink_rise_cache"));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->generation, 1u);

  float next = 0;
  in_pass(h, [&](Painter& p) { next = cap_ink_rise(p, kBody); });
  ASSERT_TRUE(h.ctx().temp<float>(rise_key(1, kBody, 1)));
  EXPECT_EQ(*h.ctx().temp<float>(rise_key(1, kBody, 1)), next);
  EXPECT_NE(next, 42.0f);  // the old generation's value is never returned again
}

TEST(CapInkRise, FontsChangedCountsGenerations) {
  Harness h;
  const auto key = vask_toolkit::Id::from("vask_cap_ink_rise_cache");
  EXPECT_FALSE(h.ctx().temp<Cache>(key));
  fonts_changed(h.ctx(), 7);
  fonts_changed(h.ctx(), 9);
  const auto c = h.ctx().temp<Cache>(key);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->changed_at, 9u);
  EXPECT_EQ(c->generation, 2u);
}

TEST(CapInkRise, NoInkForHIsAMemoisedZero) {
  Harness h;
  h.ctx().set_fonts(fonts::definitions());
  const FontId icons{16, "vask-icons"};  // the icon font has no letters
  in_pass(h, [&](Painter& p) { p.ctx().layout_no_wrap("H", icons, Color::white()); });
  float rise = 1;
  in_pass(h, [&](Painter& p) { rise = cap_ink_rise(p, icons); });
  EXPECT_EQ(rise, 0);
  ASSERT_TRUE(h.ctx().temp<float>(rise_key(0, icons, 1)));
  EXPECT_EQ(*h.ctx().temp<float>(rise_key(0, icons, 1)), 0);
}

TEST(CapInkRise, AFontNotYetInTheAtlasIsMemoisedOnceItIs) {
  // A size first asked for is laid out with the nearest loaded one until the next pass; the
  // rise memoised must be the font's own.
  Harness h;
  h.ctx().set_fonts(fonts::definitions());
  in_pass(h, [](Painter& p) { p.ctx().layout_no_wrap("H", kBody, Color::white()); });
  for (const FontId& font : {FontId{16, "Monospace"}, FontId{24, "ui-bold"}, FontId{31, "Proportional"}}) {
    in_pass(h, [&](Painter& p) { cap_ink_rise(p, font); });
    EXPECT_FALSE(h.ctx().temp<float>(rise_key(0, font, 1))) << font.family << " " << font.size;
    float rise = 0, expected = 0;
    in_pass(h, [&](Painter& p) {
      rise = cap_ink_rise(p, font);
      expected = expected_rise(p.ctx(), font);
    });
    EXPECT_FLOAT_EQ(rise, expected) << font.family << " " << font.size;
    ASSERT_TRUE(h.ctx().temp<float>(rise_key(0, font, 1)));
    EXPECT_EQ(*h.ctx().temp<float>(rise_key(0, font, 1)), rise);
  }
}

TEST(GalleyCapInkRise, OneRowOnlyAndTheFontOfItsFirstSection) {
  Harness h;
  float one = 0, body = 0, two = 1, none = 1, no_sections = 0, mixed = 0, bold = 0;
  in_pass(h, [](Painter& p) {  // loads the sizes and letters
    for (const FontId& font : {FontId{20, "Monospace"}, kBody, p.ctx().style().font(vask_toolkit::TextStyle::body()),
                               FontId{13, "Monospace"}, FontId{30, "Proportional"}})
      p.ctx().layout_no_wrap("HQueuetworowsAb", font, Color::white());
  });
  in_pass(h, [&](Painter& p) {
    Context& ctx = p.ctx();
    one = galley_cap_ink_rise(p, *ctx.layout_no_wrap("Queue", FontId{20, "Monospace"}, Color::white()));
    body = cap_ink_rise(p, FontId{20, "Monospace"});
    two = galley_cap_ink_rise(p, *ctx.layout_no_wrap("two\nrows", kBody, Color::white()));
    Galley empty;  // no rows at all
    none = galley_cap_ink_rise(p, empty);
    Galley blank;
    blank.rows.emplace_back();
    no_sections = galley_cap_ink_rise(p, blank);  // the body text style's font
    vask_toolkit::LayoutJob job = vask_toolkit::LayoutJob::single("A", {FontId{13, "Monospace"}});
    job.append("b", {FontId{30, "Proportional"}});
    mixed = galley_cap_ink_rise(p, *ctx.layout(job));
    bold = cap_ink_rise(p, FontId{13, "Monospace"});
  });
  EXPECT_EQ(one, body);
  EXPECT_EQ(two, 0);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(mixed, bold);
  const FontId body_font = h.ctx().style().font(vask_toolkit::TextStyle::body());
  EXPECT_EQ(no_sections, *h.ctx().temp<float>(rise_key(0, body_font, 1)));
}

}  // namespace
}  // namespace vask_look::text
