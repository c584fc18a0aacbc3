/*
 * Checks the built-in tokens against a second copy of the colour tables, then the rules that
 * choose the tokens in force, then the hex colour functions and the colour-vision names.
 * Colour-vision modes are tested largely by which colours they change, using a helper that
 * compares two sets by field name. The per-thread settings outlive a test, so the tests that set
 * them put the defaults back before they end.
 */
#include "vask/theme/tokens.hpp"

#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vask_theme::testing {
// Inside vask_theme an unqualified testing:: finds this namespace, so gtest's own has to be
// written ::testing there.
void count_allocations(bool on);
size_t allocations();
}  // namespace vask_theme::testing

namespace vask_theme {
namespace {

// The built-in named colours as the look defines them: name, light, dark (straight).
constexpr const char* kNamedTable = R"(
nav_hover #e9edf2 #3a4150
nav_press #dce2ea #464e60
nav_dim #8895a7 #7c879a
nav_viewport #eef1f5 #262b35
nav_tip #1b2430 #eef1f5
nav_tip_ink #ffffff #1b2430
nav_tip_key_border #808ca099 #808ca099
nav_field #ffffff #2f343e
form_ink #1b2430 #dee2e8
form_dim #4a5868 #b4bbc8
form_primary #236ead #3a88ee
form_primary_fill #236ead #3a88ee
form_error #a1342c #f06460
form_error_fill #fcefed #6e3236
form_success #276b2c #8fdb9a
form_success_fill #e5f2e6 #2c4a33
app_bar #343840 #1c1f26
app_bar_separator #8891a0 #8891a0
toolbar #f6f7f9 #272b34
panel #fafbfc #272b34
panel_header #eceef2 #2f343e
border #d0d4dc #3f4552
text #262a32 #dee2e8
text_dim #6e7480 #949ba8
accent #2678da #3a88ee
accent_soft #d6e6fa #2a466e
sketch_accent #057f45 #128d45
sketch_ink #057f45 #46be78
sketch_soft #edf7f1 #1f3b2b
surface_fill #a45000 #b26a14
surface_ink #a45000 #e0914a
surface_soft #fbebd8 #45331e
mesh_fill #e0b200 #c6a800
mesh_ink #8a6d00 #d4b726
mesh_soft #fff8dc #41391a
form_fill #7349cd #8a6fcc
form_tab_ink #7349cd #b39bee
form_soft #eee8fa #372f4f
sheet_fill #1e6f96 #2a7fa8
sheet_ink #1e6f96 #4fb3d9
sheet_soft #e1f0f7 #1f3a47
render_fill #a8326e #c8588f
render_ink #a8326e #e074ae
render_soft #f8e6ef #402336
tab_on_fill_dark #000000 #000000
on_accent #ffffff #ffffff
agent_ok #4cc27a #4cc27a
agent_busy #6cb4f0 #6cb4f0
error #d63636 #f06460
warning #de961e #ecaa46
icon #464e5c #d0d6e2
timeline #e8ebf0 #21252d
hover #e2eaf6 #363d4a
viewport_top #f0f3f7 #2e3440
viewport_bottom #cbd2dd #2e3440
dialog_bg #fafbfc #272b34
dialog_border #d5dbe3 #3f4552
chip #2678da #3b65a8
overlay #ffffffeb #22262ef0
app_bar_text #e6eaf2 #e6eaf2
app_bar_hover #ffffff1c #ffffff1c
app_bar_hover_subtle #ffffff12 #ffffff12
app_bar_hover_button #ffffff1e #ffffff1e
app_bar_hover_strong #ffffff28 #ffffff28
app_bar_tab_active #353b47 #353b47
dialog_body #ffffff #272b34
dialog_footer #f4f6f9 #2f343e
dialog_rule #e6eaf0 #353b47
control_fill #ffffff #1c1f26
control_border #c3cbd6 #4a5262
dialog_label #3a4656 #dee2e8
selected_ink #1a507f #9cc7f5
selected_bg #e8f1fa #2a466e
card_fill #ffffff99 #ffffff0e
timeline_item #ffffff #343a46
timeline_item_error #fadcdc #6e3236
timeline_marker #464c58 #aab2c0
field #ffffff #1e2229
)";

// Words come in pairs, light then dark, so index k is words 2k and 2k + 1. The space that ends a
// piece matters: the literals are joined, and without it two codes would run into one word.
constexpr const char* kFixedTable =
    "#f7f8fa #1c1f26 #6f7c8f #a3aec2 #ffffff #ffffff #000000 #000000 #ffffff #6b7790 "
    "#e4e9f0 #515b72 #c9d2de #394256 #ffffff #2f343e #ffffff #ffffff #000000 #000000 "
    "#236ead #8cbef5 #8a5300 #e8c24a #d64545 #f27a7a #2e9e5b #62d48e #2f6fd0 #6ca8f7 "
    "#2f7d5b #7fd1ae #c98a00 #e8c24a #b84a00 #f0a27a #eef1f5 #2f343e #b74a00 #f0a27a "
    "#fbebdd #4a3326 #ffffff #0f1620 #276b2c #7fd1ae #e5f2e6 #1f3a31 #8a94a3 #8a94a3";

// A bad code fails the test and shows its text, but a default colour is returned so the remaining
// checks still run.
Color hexc(const std::string& s) {
  auto c = hex::parse(s);
  EXPECT_TRUE(c) << s;
  return c.value_or(Color{});
}

// The result points into t, so t must outlive it; an unknown name gives null.
const Color* field(const Tokens& t, std::string_view name) {
  for (const auto& f : color_fields())
    if (f.name == name) return &(t.*f.member);
  return nullptr;
}

// The names of the colours that differ between two token sets (named and fixed[i]).
std::set<std::string> differing(const Tokens& a, const Tokens& b) {
  // Scales, radii, border roles, chosen-item colours and control_accent aren't compared, so an
  // empty result doesn't prove the sets equal.
  std::set<std::string> out;
  for (const auto& f : color_fields())
    if (a.*f.member != b.*f.member) out.insert(std::string(f.name));
  for (size_t k = 0; k < a.fixed.size(); ++k)
    if (a.fixed[k] != b.fixed[k]) out.insert("fixed" + std::to_string(k));
  return out;
}

TEST(Tokens, BuiltinColoursMatchTheTables) {
  const Tokens light = Tokens::light(), dark = Tokens::dark();
  std::istringstream in(kNamedTable);
  std::string name, l, d;
  size_t rows = 0;
  while (in >> name >> l >> d) {
    ++rows;
    const Color* lc = field(light, name);
    const Color* dc = field(dark, name);
    // Stops the test before a null pointer is dereferenced when a row names no field.
    ASSERT_TRUE(lc && dc) << name;
    EXPECT_EQ(*lc, hexc(l)) << name;
    EXPECT_EQ(*dc, hexc(d)) << name;
  }
  // The loop catches a row without a field; this count catches a field without a row.
  EXPECT_EQ(rows, color_fields().size());
  // Fails when a colour is added to or dropped from both tables alike, which the count above can't
  // notice.
  EXPECT_EQ(rows, 78u);

  std::istringstream fixed(kFixedTable);
  for (size_t k = 0; k < 25; ++k) {
    ASSERT_TRUE(fixed >> l >> d);
    EXPECT_EQ(light.fixed[k], hexc(l)) << k;
    EXPECT_EQ(dark.fixed[k], hexc(d)) << k;
  }

  // Stored premultiplied.
  EXPECT_EQ(light.overlay, (Color{235, 235, 235, 235}));
  EXPECT_EQ(light.nav_tip_key_border, premultiplied(0x80, 0x8c, 0xa0, 0x99));
}

TEST(Tokens, ScalesRadiiAndAbsentRoles) {
  for (const Tokens& t : {Tokens::light(), Tokens::dark()}) {
    EXPECT_EQ(t.space, (std::array<float, 10>{2, 3, 4, 6, 8, 10, 12, 14, 16, 24}));
    EXPECT_EQ(t.size, (std::array<float, 16>{9.5f, 10, 10.5f, 11, 11.5f, 12, 12.5f, 13, 14, 15, 16, 20, 17, 22, 26, 28}));
    EXPECT_EQ(t.metric, (std::array<float, 13>{70, 5, 48, 40, 264, 19, 26, 9, 4.5f, 11, 22, 28, 0.04f}));
    EXPECT_EQ((std::array<int, 5>{t.radius_sm, t.radius_md, t.radius_lg, t.radius_xl, t.control_radius}),
              (std::array<int, 5>{4, 6, 8, 10, 6}));
    // Absent isn't the same as zero width: a role holding a width of 0 would not equal an empty
    // one.
    EXPECT_EQ(t.borders, Borders{});
    EXPECT_EQ(t.chosen, Chosen{});
  }
}

TEST(Tokens, ThemedFollowsCustomAndVision) {
  set_custom(std::nullopt);
  EXPECT_EQ(Tokens::themed(true, ColorVision::Off), Tokens::dark());
  EXPECT_EQ(Tokens::themed(false, ColorVision::Off), Tokens::light());

  // The light branch writes four named colours and fixed 12 to 17. An extra or a lost replacement
  // changes this set of ten.
  const std::set<std::string> deutan = {"form_success", "timeline_item_error", "sketch_accent", "form_success_fill",
                                        "fixed12", "fixed13", "fixed14", "fixed15", "fixed16", "fixed17"};
  EXPECT_EQ(differing(Tokens::themed(false, ColorVision::Deutan), Tokens::light()), deutan);
  EXPECT_EQ(differing(Tokens::themed(false, ColorVision::Protan), Tokens::light()), deutan);
  const Tokens tritan = Tokens::themed(false, ColorVision::Tritan);
  EXPECT_EQ(tritan.sketch_accent, Tokens::light().sketch_accent);
  EXPECT_EQ(tritan.form_success, Tokens::light().form_success);
  EXPECT_EQ(tritan.agent_busy, hexc("#e896be"));
  EXPECT_EQ(Tokens::themed(true, ColorVision::Deutan).sketch_accent, hexc("#1d7f89"));
  EXPECT_EQ(Tokens::themed(true, ColorVision::Tritan).fixed[15], hexc("#e8eaee"));

  // A custom theme resolved for light serves light only; its error colour reaches fixed[17].
  Tokens custom = Tokens::light();
  custom.error = hexc("#123456");
  custom.panel = hexc("#abcdef");
  set_custom(Custom{custom, false});
  EXPECT_EQ(Tokens::themed(true, ColorVision::Off), Tokens::dark());
  // The whole set must match: with Off even fixed[17] is left alone and stays #b84a00, though
  // error is #123456.
  EXPECT_EQ(Tokens::themed(false, ColorVision::Off), custom);
  for (ColorVision v : {ColorVision::Protan, ColorVision::Deutan, ColorVision::Tritan}) {
    const Tokens t = Tokens::themed(false, v);
    EXPECT_EQ(t.fixed[17], hexc("#123456"));
    EXPECT_EQ(t.panel, hexc("#abcdef"));
  }
  set_custom(std::nullopt);
}

TEST(Tokens, CurrentPrefersPanelTokensAndStateIsPerThread) {
  DARK = true;
  VISION = ColorVision::Tritan;
  EXPECT_EQ(Tokens::current(), Tokens::themed(true, ColorVision::Tritan));
  Tokens panel = Tokens::light();
  panel.text = hexc("#010203");
  PANEL_TOKENS = panel;
  // The panel set is light while DARK is true and the mode is Tritan, so equality shows that
  // neither is applied to it.
  EXPECT_EQ(Tokens::current(), panel);
  // With this, all four settings differ from their defaults on this thread, so the new thread
  // would notice if one were shared.
  set_custom(Custom{Tokens::dark(), true});

  bool other_clean = false;
  // The join comes before the check, so the thread has finished writing other_clean when it is
  // read.
  std::thread([&] { other_clean = !DARK && VISION == ColorVision::Off && !CUSTOM && !PANEL_TOKENS; }).join();
  EXPECT_TRUE(other_clean);

  PANEL_TOKENS.reset();
  DARK = false;
  VISION = ColorVision::Off;
  set_custom(std::nullopt);
}

TEST(Tokens, ThemedNeverAllocates) {
  // Set before counting starts. The dark rounds then copy the custom set and the light rounds the
  // built-in one, so both sources are covered.
  set_custom(Custom{Tokens::dark(), true});
  testing::count_allocations(true);
  Tokens sink;
  for (ColorVision v : {ColorVision::Off, ColorVision::Protan, ColorVision::Deutan, ColorVision::Tritan})
    for (bool dark : {false, true}) sink = Tokens::themed(dark, v);
  // Takes the themed path only while PANEL_TOKENS is empty, as the test before leaves it.
  sink = Tokens::current();
  // Counting stops before the assertion, so gtest's own allocations stay out of the total.
  testing::count_allocations(false);
  EXPECT_EQ(testing::allocations(), 0u);
  set_custom(std::nullopt);
}

TEST(Hex, ParsesOnlyTheTwoForms) {
  struct Case {
    const char* text;
    std::optional<Color> want;
  };
  // Expected colours are in stored form: "#ffffff00" loses its white, since 255 * 0 / 255 is 0,
  // while "#00000080" keeps its alpha. Upper case is accepted here, unlike in the built-in tables.
  const Case cases[] = {
      {"#AABBCC", Color{0xaa, 0xbb, 0xcc, 255}},
      {"#aabbccdd", premultiplied(0xaa, 0xbb, 0xcc, 0xdd)},
      {"#ffffff00", Color{0, 0, 0, 0}},
      {"#00000080", Color{0, 0, 0, 0x80}},
      {"aabbcc", std::nullopt},
      {"#abc", std::nullopt},
      {"#aabbccd", std::nullopt},
      {"#aabbccdde", std::nullopt},
      {"#gg0000", std::nullopt},
      {" #aabbcc", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hex::parse(c.text), c.want) << c.text;
  // parse_digits takes the digits alone, so the leading # that parse requires is an error here.
  EXPECT_FALSE(hex::parse_digits("#aabbcc"));
  EXPECT_TRUE(hex::parse_digits("aabbcc")->has_alpha == false);
  EXPECT_EQ(hex::parse_digits("AaBbCc80")->a, 0x80);
}

TEST(Hex, PremultiplyRoundsToNearest) {
  // c × a / 255 rounded, for every pair.
  for (int c = 0; c < 256; ++c)
    for (int a = 0; a < 256; ++a) {
      // Integer form of c * a / 255 + 0.5, rounded down. For 128 and 153 it is (39168 + 255) / 510
      // = 77, from 76.8. Exact halves can't occur because 255 is odd.
      const int want = (c * a * 2 + 255) / 510;
      ASSERT_EQ(premultiply(static_cast<uint8_t>(c), static_cast<uint8_t>(a)), want) << c << " " << a;
    }
  // Text goes back from the stored form: 0x80 at alpha 0x99 is stored as 77, and 77 * 255 / 153 =
  // 128.3 gives 0x80 again.
  EXPECT_EQ(hex::text(hexc("#808ca099")), "#808ca099");
  // An opaque colour is written without an alpha pair, and in lower case whatever the input used.
  EXPECT_EQ(hex::text(hexc("#1B2430")), "#1b2430");
}

TEST(Vision, TextForms) {
  // A listed mode without a name of its own would be written as "off", come back as Off and fail
  // here.
  for (ColorVision v : {ColorVision::Off, ColorVision::Protan, ColorVision::Deutan, ColorVision::Tritan})
    EXPECT_EQ(color_vision_named(color_vision_text(v)), v);
  EXPECT_FALSE(color_vision_named("Deutan"));
}

}  // namespace
}  // namespace vask_theme
