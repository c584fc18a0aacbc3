#include "vask/ui/text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>

#include "vask/look/text.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace vask_ui::text {
namespace {

using vask_toolkit::Color;
using vask_toolkit::FontId;
using vask_toolkit::Rect;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

// Hack at 10 points: every character, the ellipsis included, advances 5 points once the size
// is in the atlas (from the second frame on).
const FontId kFont{10, "Proportional"};
constexpr float kAdvance = 5;
// Hack at 14 points: 7-point advances, 14-point rows, a capital's ink 0.5 below the middle.
const FontId kRisen{14, "Proportional"};

// Runs `fn` in a frame after a warm-up frame.
template <typename F>
void in_frame(vask_toolkit::testing::Harness& h, F&& fn) {
  h.set_ui([](Ui& ui) {
    ui.ctx().layout_no_wrap("x", kFont, Color::white());
    ui.ctx().layout_no_wrap("x", kRisen, Color::white());
  });
  h.run();
  h.set_ui([&](Ui& ui) { fn(ui); });
  h.run();
  h.set_ui({});
}

// Captions and group titles are English words; the person's own locale must not change
// their capitals (a Turkish default would turn "i" into a dotted capital).
TEST(Text, UpperIsTheSameInEveryLocale) {
  // Puts the default back even when a case fails.
  struct Restore {
    icu::Locale before = icu::Locale::getDefault();
    ~Restore() {
      UErrorCode status = U_ZERO_ERROR;
      icu::Locale::setDefault(before, status);
    }
  } restore;
  struct Case {
    const char* locale;
    std::string_view in, out;
  } cases[] = {
      {"en_US", "printing", "PRINTING"}, {"tr_TR", "printing", "PRINTING"}, {"az", "liste", "LISTE"},
      {"lt", "i\u0307x", "I\u0307X"},   {"en_US", "straße", "STRASSE"},   {"tr_TR", "ılık", "ILIK"},
  };
  for (const Case& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(c.locale), status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.locale;
    EXPECT_EQ(upper(c.in), c.out) << c.locale << " " << c.in;
  }
}

TEST(Text, EllipsizeMiddle) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string text;
    float width;
    std::string out;
  } cases[] = {
      {"abc", 0, ""},
      {"abc", -5, ""},
      {"abc", NAN, ""},
      {"abc", -inf, ""},
      {"abcdefghij", inf, "abcdefghij"},  // unlimited room keeps the text
      {"abcdefghij", 49.5f, "abcdefghij"},  // 50 wide: half a point of slack
      {"abcdefghij", 49.4f, "abcd\u2026ghij"},  // 4 + 1 + 4 characters: 45
      {"abcdefghij", 39, "abc\u2026hij"},
      {"abc", 14, "\u2026"},                // three characters that don't fit
      {"abcd", 15, "a\u2026d"},
      {"abcd", 14, "\u2026"},               // not even one per side
      {"abc\tefg", 40, "abc\u2026efg"},    // the wide middle goes: 3 + 3 of seven
      {"ab cd ef", 35, "ab \u2026 ef"},     // spaces by the cut stay
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 20, "\u00e9\u2026\u00e9"},  // whole characters
      {"", 10, ""},
  };
  vask_toolkit::testing::Harness h;
  in_frame(h, [&](Ui& ui) {
    EXPECT_EQ(ui.ctx().layout_no_wrap("abcdefghij", kFont, Color::white())->size().x, 10 * kAdvance);
    for (const auto& c : cases) EXPECT_EQ(ellipsize_middle(ui, c.text, kFont, c.width), c.out) << c.text << " " << c.width;
  });
}

struct Painted {
  Rect clip;
  Vec2 pos;
  std::string text;
  float letter_spacing = 0;
};

// What the call painted into the scope's layer.
template <typename F>
std::vector<Painted> painted(Ui& ui, F&& fn) {
  vask_toolkit::Painter p = ui.painter();
  const size_t first = p.shape_count();
  fn();
  std::vector<Painted> out;
  for (const auto& cs : p.shapes_since(first)) {
    if (const auto* t = std::get_if<vask_toolkit::shape::Text>(&cs.shape)) {
      const auto& sec = t->galley->job.sections;
      out.push_back({cs.clip, t->pos, t->galley->text(), sec.empty() ? 0 : sec.front().format.letter_spacing});
    }
  }
  return out;
}

TEST(Text, AlignedElidedCentresOnCapitals) {
  const Rect rect({10.3f, 20}, {40.3f, 40});
  {
    // Two pixels per point: x on the half-point grid.
    vask_toolkit::testing::Harness fine({400, 300}, 2);
    in_frame(fine, [&](Ui& ui) {
      vask_toolkit::Painter p = ui.painter();
      const float rise = vask_look::text::cap_ink_rise(p, kRisen);
      auto shown = painted(ui, [&] { paint_text_aligned_elided(ui, rect, "Hi", kRisen, Color::white(), false, false); });
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].pos, Vec2(10.5f, std::round((30 - 7 - rise) * 2) / 2));
      EXPECT_EQ(shown[0].clip, Rect({9.5f, 20}, {41.5f, 40}));
    });
  }
  vask_toolkit::testing::Harness h({400, 300}, 1);
  in_frame(h, [&](Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    EXPECT_EQ(vask_look::text::cap_ink_rise(p, kRisen), 0.5f);
    // The capitals, not the 14-point row, on the middle 30.5: 30.5 − 7 − 0.5 = 23 (the row
    // box alone would round 23.5 away to 24).
    const Rect odd({10.3f, 20}, {40.3f, 41});
    auto plain = painted(ui, [&] { paint_text_aligned_elided(ui, odd, "Hi", kRisen, Color::white(), false, false); });
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].pos, Vec2(10, 23));
    EXPECT_EQ(plain[0].clip, Rect({9, 20}, {41, 41}));
    EXPECT_EQ(plain[0].letter_spacing, 0);
    auto tracked = painted(ui, [&] { paint_text_aligned_elided(ui, rect, "Hi", kRisen, Color::white(), true, false); });
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_FLOAT_EQ(tracked[0].letter_spacing, 14 * 0.04f);  // 0.04 em
    // Elided to the rectangle's 30 points: one character each side of the ellipsis (21).
    auto elided =
        painted(ui, [&] { paint_text_aligned_elided(ui, rect, "abcdefghij", kRisen, Color::white(), false, true); });
    ASSERT_EQ(elided.size(), 1u);
    EXPECT_EQ(elided[0].text, "a\u2026j");
    // Not elided, the one row is cut at its end by the layout.
    auto cut =
        painted(ui, [&] { paint_text_aligned_elided(ui, rect, "abcdefghij", kRisen, Color::white(), false, false); });
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, "abc\u2026");
    // A negative width lays out at width 0 and clips to the overhang; elided, nothing is left.
    const Rect negative({50, 20}, {40, 40});
    auto neg = painted(ui, [&] { paint_text_aligned_elided(ui, negative, "abc", kRisen, Color::white(), false, false); });
    ASSERT_EQ(neg.size(), 1u);
    EXPECT_EQ(neg[0].clip.min.x, 49);
    EXPECT_EQ(neg[0].clip.max.x, 41);  // empty: x + width + 1 lies left of x − 1
    EXPECT_TRUE(painted(ui, [&] {
                  paint_text_aligned_elided(ui, negative, "abc", kRisen, Color::white(), false, true);
                }).empty());
    EXPECT_TRUE(
        painted(ui, [&] { paint_text_aligned_elided(ui, rect, "", kRisen, Color::white(), false, false); }).empty());
  });
}

// What the middle ellipsis shortened to within its half point of slack is painted as it came
// back: the layout must not cut it a second time ("abcd…gh…").
TEST(Text, AnElidedTextInsideTheSlackIsPaintedAsShortened) {
  vask_toolkit::testing::Harness h({400, 300}, 1);
  in_frame(h, [&](Ui& ui) {
    const struct {
      float width;
      std::string shown;
    } cases[] = {
        {44.7f, "abcd\u2026ghij"},  // 45 wide
        {39.8f, "abc\u2026hij"},    // 35 wide: inside the room
        {60, "abcdefghij"},         // fits outright
    };
    for (const auto& c : cases) {
      const Rect rect({10, 20}, {10 + c.width, 40});
      ASSERT_EQ(ellipsize_middle(ui, "abcdefghij", kFont, c.width), c.shown) << c.width;
      auto shown =
          painted(ui, [&] { paint_text_aligned_elided(ui, rect, "abcdefghij", kFont, Color::white(), false, true); });
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.shown) << c.width;
    }
  });
}

TEST(Text, AnchoredBoxes) {
  vask_toolkit::testing::Harness h;
  in_frame(h, [&](Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    const Vec2 at{100, 50};
    // "Hello" is 35 × 14.
    EXPECT_EQ(paint_anchored(p, {Align::Min, Align::Min}, "Hello", kRisen, Color::white(), at),
              Rect({100, 50}, {135, 64}));
    EXPECT_EQ(paint_anchored(p, {Align::Max, Align::Max}, "Hello", kRisen, Color::white(), at),
              Rect({65, 36}, {100, 50}));
    // A vertical centre anchor lies higher than the plain centred box by the rise.
    const Rect centred = paint_anchored(p, {Align::Center, Align::Center}, "Hello", kRisen, Color::white(), at);
    EXPECT_EQ(centred, Rect({82.5f, 43 - 0.5f}, {117.5f, 57 - 0.5f}));
    EXPECT_EQ(paint_anchored(p, {Align::Center, Align::Min}, "Hello", kRisen, Color::white(), at).min.y, 50);
    // Two rows: no rise.
    EXPECT_EQ(paint_anchored(p, {Align::Min, Align::Center}, "a\nb", kRisen, Color::white(), at).min.y, 36);
    auto empty = painted(ui, [&] {
      EXPECT_EQ(paint_anchored(p, {Align::Min, Align::Min}, "", kRisen, Color::white(), at).min, at);
    });
    EXPECT_TRUE(empty.empty());
  });
}

TEST(Text, FitsSteadilyHoldsItsAnswer) {
  vask_toolkit::testing::Harness h;
  in_frame(h, [&](Ui& ui) {
    const float margin = ui.style().spacing.scroll_bar_width;
    const float avail = 200;
    const struct {
      const char* key;
      float needed;
      bool fits;
    } steps[] = {
        {"a", avail + margin - 0.1f, true},  // a new key gets the margin
        {"a", avail + margin, true},
        {"a", avail + margin + 0.1f, false},
        {"a", avail + margin - 0.1f, false},  // after a no: no margin
        {"a", avail + 0.1f, false},
        {"a", avail, true},
        {"a", avail + margin - 0.1f, true},
        {"b", avail + margin + 1, false},  // keys are apart
        {"a", avail + 1, true},
    };
    for (const auto& s : steps) EXPECT_EQ(fits_steadily(ui, s.key, s.needed, avail), s.fits) << s.key << " " << s.needed;
    // Containers are apart too: a new scope starts from yes.
    ui.scope([&](Ui& inner) { EXPECT_TRUE(fits_steadily(inner, "b", avail + margin - 0.1f, avail)); });
  });
}

}  // namespace
}  // namespace vask_ui::text
