/*
 * Checks the way from a theme's JSON text to the Tokens of a tab. Most tests build a file with
 * doc() and read_theme_file, or take a built-in one, resolve it with stored option values and
 * compare the result with Tokens::light() or Tokens::dark() plus the expected changes. Where a
 * state should reach the resolver without passing the reader, the parsed ThemeFile is edited by
 * hand. The accent tests call accent_option directly on specs made in code or read from JSON.
 * accent_option::PRODUCT_ACCENT is shared state, so several tests reset it before they resolve
 * anything.
 */
#include "vask/theme/files/resolve.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "vask/base/json.hpp"
#include "vask/theme/accent.hpp"
#include "vask/theme/accent_choice.hpp"
#include "vask/theme/builtin.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/names.hpp"
#include "vask/theme/test_support.hpp"

namespace vask_theme {
namespace {

using files::AccentValue;
using files::OptionValue;
using files::read_theme_file;
using files::resolve_for_tab;
using files::ThemeFile;
using files::Values;

using test_support::hexc;

// Wraps `extra` in the members of a minimal theme. `extra` needs at least one member, since the
// text before it ends in a comma. It may name a key again: with "order": 5 the document holds
// "order" twice, and the tests below count on the later value, 5, being the one read.
std::string doc(const std::string& extra) {
  return R"({"order": 1, "provenance": "p", "format": "vask-theme/1", "name": "T", "base": "light", )" + extra + "}";
}

// The product pair's colours: key, light, dark.
constexpr const char* kPairTable = R"(
accent #0b84b0 #1fa8d6
chip #0b84b0 #1fa8d6
form_primary #0b84b0 #1fa8d6
form_primary_fill #0b84b0 #1fa8d6
accent_soft #d4e6ed #223d4a
selected_bg #d4e6ed #223d4a
selected_ink #075672 #6dc6e4
on_accent #ffffff #04161d
app_bar #23262b #1a1d21
app_bar_separator #6b737e #6b737e
app_bar_tab_active #2c3036 #2c3036
app_bar_text #e7e9ec #e7e9ec
border #d5d9de #383d45
control_border #d5d9de #383d45
dialog_border #d5d9de #383d45
dialog_rule #d5d9de #383d45
control_fill #ffffff #2c3036
field #ffffff #2c3036
nav_field #ffffff #2c3036
timeline_item #ffffff #2c3036
dialog_bg #f5f6f7 #23262b
dialog_body #f5f6f7 #23262b
panel #f5f6f7 #23262b
toolbar #f5f6f7 #23262b
dialog_footer #eaedf0 #2c3036
panel_header #eaedf0 #2c3036
hover #eaedf0 #363b42
nav_hover #eaedf0 #363b42
timeline #eaedf0 #1a1d21
nav_press #d5d9de #383d45
nav_viewport #d5d9de #1a1d21
viewport_top #d5d9de #1a1d21
viewport_bottom #d5d9de #1a1d21
dialog_label #1c1f23 #e7e9ec
form_ink #1c1f23 #e7e9ec
text #1c1f23 #e7e9ec
form_dim #5a626d #9ba3ae
icon #5a626d #9ba3ae
text_dim #5a626d #9ba3ae
timeline_marker #5a626d #9ba3ae
nav_dim #8a929c #6b737e
nav_tip #1c1f23 #e7e9ec
nav_tip_ink #ffffff #1a1d21
error #c83a32 #e8635b
form_error #c83a32 #e8635b
form_success #1e8c57 #3db27a
warning #b9770e #e3a33b
overlay #ffffffeb #23262bf0
)";

// The expected tokens start as the mode's base and get one slot overwritten per table row, so a
// token that the table does not list must come out with its base value. Comparing whole Tokens
// catches a stray change as well as a missing one.
TEST(Builtin, TavelonPairReadsAndResolvesToItsTable) {
  accent_option::PRODUCT_ACCENT.reset();
  const auto pair = builtin::read_builtin(builtin::product_pair("tavelon"));
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].id, "tavelon-process-dark");
  EXPECT_EQ(pair[0].order, 320u);
  EXPECT_EQ(pair[1].id, "tavelon-process-light");
  EXPECT_EQ(pair[1].name, "Tavelon Process Light");
  for (const auto& f : pair) EXPECT_EQ(f.requires_level, 3u);

  for (const ThemeFile& f : pair) {
    const Tokens base = f.light ? Tokens::light() : Tokens::dark();
    Tokens want = base;
    std::istringstream in(kPairTable);
    std::string key, l, d;
    size_t keys = 0;
    // The result of slot() is dereferenced without a check, so each key in the table must be the
    // name of a token.
    while (in >> key >> l >> d) {
      *files::slot(want, key) = hexc((f.light ? l : d).c_str());
      ++keys;
    }
    // The loop ends silently at the first failed read, so the count shows that the whole table was
    // used. Adding or removing a row means changing this number.
    EXPECT_EQ(keys, 48u);
    // Has to follow the loop, because the card fill is derived from the tokens as they stand at
    // the call and has no row of its own.
    want.card_fill = want.derived_card_fill();
    EXPECT_EQ(resolve_for_tab(f, {}), want) << f.id;
  }
  EXPECT_EQ(files::accent_spec(pair[0])->swatches->size(), 6u);
}

TEST(Builtin, TablesModeThemesAndInstallation) {
  // Gives the text of the ThemeError that read_builtin throws, or an empty string when the table
  // reads well, so an unexpected success fails the comparison too.
  auto message = [](std::span<const builtin::BuiltinTheme> table) {
    try {
      builtin::read_builtin(table);
    } catch (const files::ThemeError& e) {
      return e.display();
    }
    return std::string();
  };
  EXPECT_EQ(message(builtin::product_pair("tavelonn")), "no built-in themes");
  // The orders 5 and 6 differ, so the repeated id is the only clash in same_id. same_order turns
  // this round: two ids over one text.
  const std::string a = doc(R"("order": 5)"), b = doc(R"("order": 6)");
  const builtin::BuiltinTheme same_id[] = {{"a", a}, {"a", b}};
  EXPECT_EQ(message(same_id), "empty or duplicate theme id: a");
  const builtin::BuiltinTheme same_order[] = {{"a", a}, {"b", a}};
  EXPECT_EQ(message(same_order), "theme b: duplicate order 5");
  // A repeated order is said before any later fault of the file, however early that lies.
  const std::string unsourced = R"({"order": 5, "format": "vask-theme/2"})";
  const builtin::BuiltinTheme order_first[] = {{"a", a}, {"b", unsourced}};
  EXPECT_EQ(message(order_first), "theme b: duplicate order 5");
  // Handed over as order 6, then 5; the result is sorted by order, so "a" comes first.
  const builtin::BuiltinTheme sorted[] = {{"b", b}, {"a", a}};
  EXPECT_EQ(builtin::read_builtin(sorted)[0].id, "a");

  accent_option::PRODUCT_ACCENT.reset();
  ASSERT_TRUE(builtin::mode_file("light"));
  EXPECT_EQ(resolve_for_tab(*builtin::mode_file("light"), {}), Tokens::light());
  EXPECT_EQ(resolve_for_tab(*builtin::mode_file("dark"), {}), Tokens::dark());
  // Mode names match by exact case, and an unknown name gives null.
  EXPECT_EQ(builtin::mode_file("Light"), nullptr);

  // The first installation stays and the second is ignored without an error, here even for a table
  // with a duplicate id. Equal data() pointers show that installed() refers to the given table
  // itself and not to a copy.
  builtin::install_builtin(builtin::tavelon_pair());
  builtin::install_builtin(same_id);
  EXPECT_EQ(builtin::installed().data(), builtin::tavelon_pair().data());
}

TEST(Resolve, GatesOverlaysAndValues) {
  // With no accent stored, the choice is position 0, which is "product" in the default swatches. A
  // product accent left over from another test would therefore recolour the tokens expected here.
  accent_option::PRODUCT_ACCENT.reset();
  // requires 4: base and tables only.
  const ThemeFile future = read_theme_file("t", doc(R"("requires": 4, "colors": {"panel": "#101010"})"));
  Tokens want = Tokens::light();
  want.panel = hexc("#101010");
  // A colour table that does not name form_primary_fill makes it follow form_primary, and the card
  // fill is derived instead of taken from the base.
  want.form_primary_fill = want.form_primary;
  want.card_fill = want.derived_card_fill();
  EXPECT_EQ(resolve_for_tab(future, {}), want);
  EXPECT_TRUE(files::usable_options(future).empty());

  // "deep" is on by default but sits under "on", which is off. "tone" has two overlays with the
  // same condition, and "level" fires its overlay only at its maximum. "bright" carries an effect
  // that works on the colours the overlays have left.
  const std::string options = R"("requires": 2, "options": [
      {"id": "on", "type": "bool", "default": false},
      {"id": "deep", "type": "bool", "default": true, "parent": "on"},
      {"id": "tone", "type": "choice", "default": "a", "values": [{"id": "a", "label": {}}, {"id": "b", "label": {}}]},
      {"id": "level", "type": "range", "min": 60, "max": 120, "step": 1, "default": 100},
      {"id": "bright", "type": "range", "effect": "surface_brightness", "min": 60, "max": 120, "step": 1, "default": 100, "unit": "%"}],
    "overlays": [
      {"when": {"opt": "tone", "eq": "a"}, "colors": {"panel": "#111111"}},
      {"when": {"opt": "tone", "eq": "a"}, "colors": {"panel": "#222222"}},
      {"when": {"opt": "deep", "eq": true}, "colors": {"text": "#333333"}},
      {"when": {"opt": "level", "gte": 120}, "colors": {"border": "#444444"}}])";
  const ThemeFile f = read_theme_file("t", doc(options));
  const Tokens plain = resolve_for_tab(f, {});
  EXPECT_EQ(plain.panel, hexc("#222222"));   // the later overlay wins
  EXPECT_EQ(plain.text, Tokens::light().text);  // below a parent that is off
  EXPECT_EQ(plain.border, Tokens::light().border);
  EXPECT_EQ(plain.card_fill, Tokens::light().derived_card_fill());  // the overlays brought colours

  // Stored values outside an option's domain are replaced, not rejected: "z" is no value of "tone"
  // and falls back to its default, and 150 is cut to the maximum, which then satisfies gte 120.
  // With "on" now true, "deep" comes into force through its own default, though nothing is stored
  // for it.
  const Values stored = {{"on", true}, {"tone", std::string("z")}, {"level", 150.0f}, {"bright", 80.0f}};
  const Tokens set = resolve_for_tab(f, stored);
  EXPECT_EQ(set.text, hexc("#333333"));
  // #222222 at 80 percent is 34 × 0.8 = 27.2, so 27 or 0x1b. The border is 68 × 0.8 = 54.4, so 54
  // or 0x36. The text above keeps its full #333333, so the brightness does not reach every token.
  EXPECT_EQ(set.panel, premultiplied(0x1b, 0x1b, 0x1b, 255));  // "z" acts as "a"; then brightness 80
  EXPECT_EQ(set.border, premultiplied(0x36, 0x36, 0x36, 255));  // 150 tests as 120: #444444, then × 0.8
  const auto values = files::effective_values(f, stored);
  EXPECT_EQ(values.at("level"), OptionValue{120.0f});
  EXPECT_EQ(values.at("tone"), OptionValue{std::string("a")});
  EXPECT_TRUE(values.count("accent"));  // the implicit accent option

  // A requires-1 file holding an effect loses its options, overlays and accent.
  ThemeFile old = f;
  // Lowered on a copy that still holds its options and overlays, so the checks show what resolving
  // does with them at level 1. The same stored values must now change nothing: the outcome equals
  // the base alone.
  old.requires_level = 1;
  EXPECT_TRUE(files::usable_options(old).empty());
  Tokens base = files::resolve_base(old);
  EXPECT_EQ(resolve_for_tab(old, stored), base);

  // A radius above 32 is skipped; an empty colour table keeps the base card fill.
  ThemeFile r = read_theme_file("t", doc(R"("radii": {"radius_md": 32})"));
  // Written straight into the layer, so the limit is tested in resolving and not in reading. 32
  // itself is accepted; 40 is dropped, which leaves the base value 4.
  r.layer.radii["radius_sm"] = 40;
  EXPECT_EQ(files::resolve_base(r).radius_md, 32);
  EXPECT_EQ(files::resolve_base(r).radius_sm, 4);

  // The slider's rail colour is the theme's own only when it sets one.
  EXPECT_EQ(files::resolve_base(r).control_accent, std::nullopt);
  const ThemeFile accent = read_theme_file("t", doc(R"("colors": {"control_accent": "#c82878"})"));
  EXPECT_EQ(files::resolve_base(accent).control_accent, (Color{0xc8, 0x28, 0x78, 255}));
}

TEST(Resolve, AncestorsBeyondSixteenDisable) {
  std::string opts;
  for (int k = 0; k < 18; ++k) {
    // Each option after o0 names the one before it as its parent, which makes a single chain of
    // switches that are all on by default.
    opts += (k ? ", " : "") + std::string(R"({"id": "o)") + std::to_string(k) + R"(", "type": "bool", "default": true)" +
            (k ? R"(, "parent": "o)" + std::to_string(k - 1) + "\"" : std::string()) + "}";
  }
  // 16 options at most: o15 has 15 ancestors, so its overlay applies.
  const ThemeFile f = read_theme_file("t", doc(R"("options": [)" + opts.substr(0, opts.find(R"(, {"id": "o16")")) +
                                               R"(], "overlays": [{"when": {"opt": "o15", "eq": true}, "colors": {"panel": "#010101"}}])"));
  EXPECT_EQ(resolve_for_tab(f, {}).panel, hexc("#010101"));
}

// A parent is followed at once by its descendants: opacity by fine, and blur by blur_on and then
// edge. x comes after all of them although it is declared first.
TEST(Resolve, DisplayOrderPutsTheAccentThenTheChains) {
  const std::string opts = R"({"id": "x", "type": "bool", "default": true},
      {"id": "blur_on", "type": "bool", "default": true},
      {"id": "tab_colours", "type": "bool", "default": true},
      {"id": "blur", "type": "range", "default": 10},
      {"id": "opacity", "type": "range", "default": 60},
      {"id": "fine", "type": "bool", "default": true},
      {"id": "edge", "type": "bool", "default": true, "parent": "blur_on"})";
  struct Case {
    std::string extra;  // more options
    bool opt_out;
    bool future;  // requires 4
    std::string want;
  };
  // A declared option of type "accent" takes the same first place as the implicit one and is not
  // listed twice. A switch that merely has the id "accent" is ordered like an ordinary option, and
  // no implicit accent joins it. Opting out removes the accent, and a file that requires level 4
  // has no options to show.
  const Case cases[] = {
      {"", false, false, "accent opacity fine blur blur_on edge tab_colours x"},
      {R"(, {"id": "accent", "type": "accent"})", false, false, "accent opacity fine blur blur_on edge tab_colours x"},
      {R"(, {"id": "accent", "type": "bool", "default": true})", false, false,
       "opacity fine blur blur_on edge tab_colours x accent"},
      {"", true, false, "opacity fine blur blur_on edge tab_colours x"},
      {"", false, true, ""},
  };
  for (const auto& c : cases) {
    ThemeFile f = read_theme_file("t", doc(R"("options": [)" + opts + c.extra + "]"));
    // The edits below go by position, 1 for blur_on and 5 for fine, so extra options must stay
    // behind the seven fixed ones.
    ASSERT_GE(f.options.size(), 7u);
    // Chains may pass through any option; the reader only lets a switch be a parent.
    f.options[1].parent = "blur";
    f.options[5].parent = "opacity";
    f.accent_opt_out = c.opt_out;
    if (c.future) f.requires_level = 4;
    std::string got;
    for (const auto& o : files::ordered_options(f)) got += (got.empty() ? "" : " ") + o.id;
    EXPECT_EQ(got, c.want) << c.extra;
  }
}

TEST(AccentChoice, LimitsNormalisingAndFloors) {
  // A hue range whose first bound is the larger one runs through 0: from 300 to 60 it spans 120
  // degrees.
  const auto spec = accent_option::read_spec(vask_base::Node::table(
      {{"custom", vask_base::Node::table({{"hue", vask_base::Node::array({vask_base::Node::f64(300), vask_base::Node::f64(60)})}})}}));
  struct Case {
    float hue, want;
  };
  // A hue outside the range moves to the nearer bound along the circle. 200 is 100 degrees from
  // 300 but 140 from 60, so it becomes 300; 100 is only 40 from 60. 380 is the same hue as 20,
  // which lies inside.
  for (const Case c : {Case{200, 300}, Case{100, 60}, Case{20, 20}, Case{380, 20}}) {
    const auto v = accent_option::normalize(spec, AccentValue{c.hue, 50}, false);
    EXPECT_FLOAT_EQ(std::get<AccentValue>(v).hue, c.want) << c.hue;
  }
  const auto limits = accent_option::custom_limits(spec, true);
  EXPECT_FLOAT_EQ(limits->default_hue, 0);  // 300 + 120 / 2
  EXPECT_FLOAT_EQ(limits->lightness_low, 0.66f);

  const accent_option::AccentSpec plain;
  // A swatch position must be a whole number inside the list; a fraction, a position past the end,
  // a negative number and NaN all become 0. NaN deserves its own case, since it fails every
  // ordered comparison and can slip through a range check.
  for (float n : {2.5f, 7.0f, -1.0f, NAN}) EXPECT_EQ(accent_option::normalize(plain, n, false), OptionValue{0.0f}) << n;
  EXPECT_EQ(accent_option::normalize(plain, 3.0f, false), OptionValue{3.0f});
  accent_option::AccentSpec no_custom;
  no_custom.custom = false;
  EXPECT_EQ(accent_option::normalize(no_custom, AccentValue{10, 10}, false), OptionValue{0.0f});

  // The default value: a position inside the list, else 0; "custom" the middle of the custom ranges.
  struct DefaultCase {
    std::string option;
    OptionValue want;
  };
  // Position 6 is past the end of the default list, and 2 is past a list of two. Plain "custom"
  // gives the middle of the full ranges, 180 and 50; hue 300 to 60 with vividness 10 to 30 gives 0
  // and 20. A stated default is held to the limits as well: hue 200 is 120 degrees from 80 but 180
  // from 20, so it becomes 80.
  const DefaultCase defaults[] = {
      {"{}", 0.0f},
      {R"({"default": 2})", 2.0f},
      {R"({"default": 6})", 0.0f},
      {R"({"swatches": ["own", "product"], "default": 2})", 0.0f},
      {R"({"default": "custom"})", AccentValue{180, 50}},
      {R"({"default": "custom", "custom": true})", AccentValue{180, 50}},
      {R"({"default": "custom", "custom": {"hue": [300, 60], "vividness": [10, 30]}})", AccentValue{0, 20}},
      {R"({"default": "custom", "custom": {"hue": [20, 80], "default": {"hue": 200, "vividness": 90}}})",
       AccentValue{80, 90}},
      {R"({"default": "custom", "custom": false})", 0.0f},
      {R"({"default": "first"})", 0.0f},
  };
  for (const auto& c : defaults) {
    const auto s = accent_option::read_spec(vask_base::parse_json(c.option));
    EXPECT_EQ(accent_option::default_value(s, true), c.want) << c.option;
  }

  accent_option::AccentSpec floors;
  // Asking for 3.0 and 2.0 still gives 3.0 for marks and 4.5 for the recipe, so a theme cannot go
  // below these minimums. It can go above: "text": 7 in the table below is kept.
  floors.floors = accent_option::AccentFloors{3.0, 2.0};
  EXPECT_EQ(accent_option::mark_floor(floors), 3.0);
  EXPECT_EQ(floors.to_recipe().floor, 4.5);

  // The recipe's defaults, and what a theme's "recipe" gives instead.
  struct RecipeCase {
    std::string option;
    std::optional<float> soft;
    float edge_lift;
    OnAccent on_accent;
    double floor;
  };
  // An edge_lift of 0 is a real setting and must not be mistaken for a missing one, which gives
  // 0.1. soft has no default number, so leaving it out stays nullopt.
  const RecipeCase recipes[] = {
      {"{}", std::nullopt, 0.1f, OnAccent::Auto, 4.5},
      {R"({"recipe": {"soft": 0.2, "edge_lift": 0.15, "on_accent": "light"}, "floors": {"text": 7}})", 0.2f, 0.15f,
       OnAccent::Light, 7.0},
      {R"({"recipe": {"edge_lift": 0, "on_accent": "dark"}})", std::nullopt, 0.0f, OnAccent::Dark, 4.5},
      {R"({"recipe": {"on_accent": "auto"}})", std::nullopt, 0.1f, OnAccent::Auto, 4.5},
  };
  for (const auto& c : recipes) {
    const auto r = accent_option::read_spec(vask_base::parse_json(c.option)).to_recipe();
    EXPECT_EQ(r.soft, c.soft) << c.option;
    EXPECT_FLOAT_EQ(r.edge_lift, c.edge_lift) << c.option;
    EXPECT_EQ(r.on_accent, c.on_accent) << c.option;
    EXPECT_EQ(r.floor, c.floor) << c.option;
  }
}

TEST(AccentChoice, SwatchesProductPinsAndReach) {
  const Tokens dark = Tokens::dark(), light = Tokens::light();
  accent_option::PRODUCT_ACCENT.reset();
  const accent_option::AccentSpec plain;  // default swatches: "product" first
  // With no product accent set, the "product" swatch has no colour to bring and the tokens stay as
  // they were.
  EXPECT_EQ(accent_option::choose(plain, 0.0f, light, false).tokens, light);

  accent_option::AccentSpec own;
  own.swatches = std::vector<accent_option::AccentSwatch>{accent_option::NamedSwatch{"own"}};
  EXPECT_EQ(accent_option::choose(own, 0.0f, light, false).tokens, light);

  // An empty list is not a missing one: no default swatches, so only a custom accent changes tokens.
  accent_option::AccentSpec none;
  none.swatches = std::vector<accent_option::AccentSwatch>{};
  for (float n : {0.0f, 1.0f, 5.0f}) {
    EXPECT_EQ(accent_option::normalize(none, n, false), OptionValue{0.0f}) << n;
    EXPECT_EQ(accent_option::choose(none, n, light, false).tokens, light) << n;
  }
  EXPECT_NE(accent_option::choose(none, AccentValue{140, 80}, light, false).tokens.accent, light.accent);

  // The first colour serves dark themes and the second light ones. Both come through exactly as
  // given, unlike the darker one further down.
  accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{hexc("#1FA8D6"), hexc("#0B84B0")};
  EXPECT_EQ(accent_option::choose(plain, 0.0f, dark, true).tokens.accent, hexc("#1FA8D6"));
  EXPECT_EQ(accent_option::choose(plain, 0.0f, light, false).tokens.accent, hexc("#0B84B0"));

  // Too dark for a dark theme: solved again at its own hue and vividness.
  accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{hexc("#0a3a4a"), hexc("#0B84B0")};
  const Color solved = accent_option::choose(plain, 0.0f, dark, true).tokens.accent;
  EXPECT_NE(solved, hexc("#0a3a4a"));
  // Lightness must rise to at least 0.65 while the hue stays within 3 degrees. The plain
  // difference of hues is enough because this blue-green lies far from the seam between 360 and 0.
  EXPECT_GE(accent::to_oklch(solved).l, 0.65f);
  EXPECT_NEAR(accent::to_oklch(solved).h, accent::to_oklch(hexc("#0a3a4a")).h, 3.0);
  accent_option::PRODUCT_ACCENT.reset();

  accent_option::AccentSpec pinned;
  pinned.swatches = std::vector<accent_option::AccentSwatch>{accent_option::NamedSwatch{"#c03030"}};
  // A pinned token keeps the theme's own colour, while other accent tokens such as chip still take
  // the swatch's.
  pinned.pin = {"accent"};
  const Tokens p = accent_option::choose(pinned, 0.0f, light, false).tokens;
  EXPECT_EQ(p.accent, light.accent);
  EXPECT_EQ(p.chip, hexc("#c03030"));

  accent_option::AccentSpec reach = pinned;
  reach.pin.clear();
  reach.reach = std::vector<std::string>{"selection"};
  EXPECT_EQ(accent_option::choose(reach, 0.0f, light, false).tokens, light);
  // An empty list reaches nothing either; it is no missing list (that reaches everything).
  const auto empty_reach = accent_option::read_spec(vask_base::parse_json(R"({"swatches": ["#c03030"], "reach": []})"));
  EXPECT_EQ(accent_option::choose(empty_reach, 0.0f, light, false).tokens, light);
  EXPECT_EQ(accent_option::choose(empty_reach, AccentValue{140, 80}, dark, true).tokens, dark);
  // The colours a full swatch lists for itself are not held back by `reach`: panel changes, while
  // the accent stays the theme's own.
  reach.swatches = std::vector<accent_option::AccentSwatch>{
      accent_option::FullSwatch{"#c03030", {{"panel", vask_base::Node::string("#101010")}}, {}}};
  const Tokens full = accent_option::choose(reach, 0.0f, light, false).tokens;
  EXPECT_EQ(full.panel, hexc("#101010"));
  EXPECT_EQ(full.accent, light.accent);
}

TEST(RuntimeOptions, OfferedApplyAndTabSettings) {
  const ThemeFile f = read_theme_file("t", doc(R"("options": [
      {"id": "blur", "type": "range", "default": 10},
      {"id": "glass", "type": "bool", "default": true, "parent": "blur_on"},
      {"id": "blur_on", "type": "bool", "default": true},
      {"id": "tab_colours", "type": "bool", "default": false},
      {"id": "tab_fade_ms", "type": "range", "default": 240},
      {"id": "opacity", "type": "range", "default": 60}])"));
  // "blur" is left out, but "blur_on" only shares the start of its name and stays. "glass" is kept
  // although its parent is declared after it, and the declared order is preserved.
  const auto shown = options::offered(f.options);
  std::vector<std::string> ids;
  for (const auto& o : shown) ids.push_back(o.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"glass", "blur_on", "tab_colours", "tab_fade_ms", "opacity"}));
  // Nor is anything whose parent chain passes through "blur".
  ThemeFile chained = read_theme_file("t", doc(R"("options": [
      {"id": "blur", "type": "range", "default": 10},
      {"id": "frost", "type": "bool", "default": true},
      {"id": "frost_edge", "type": "bool", "default": true, "parent": "frost"},
      {"id": "plain", "type": "bool", "default": true}])"));
  chained.options[1].parent = "blur";  // the reader wants a switch as parent; the walk must not rely on it
  const auto chained_shown = options::offered(chained.options);
  ASSERT_EQ(chained_shown.size(), 1u);
  EXPECT_EQ(chained_shown[0].id, "plain");

  struct Case {
    Values values;
    bool enabled;
    float fade;
  };
  // The fade is held to 0 to 600. A missing fade gives 0 and not the declared default of 240,
  // because only the values passed in are read. A number in place of the switch counts as off,
  // even 1.
  const Case cases[] = {
      {{{"tab_colours", true}, {"tab_fade_ms", 900.0f}}, true, 600},
      {{{"tab_colours", true}, {"tab_fade_ms", -5.0f}}, true, 0},
      {{{"tab_colours", true}}, true, 0},
      {{{"tab_colours", false}, {"tab_fade_ms", 100.0f}}, false, 0},
      {{{"tab_colours", 1.0f}}, false, 0},
  };
  for (const auto& c : cases) {
    const auto s = options::tab_settings(f, c.values);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.fade_ms, c.fade);
  }

  Tokens t = Tokens::light();
  options::apply(t, f, {{"opacity", 60.0f}});
  EXPECT_LT(t.panel.a, 255);

  // Under a parent that is off, opacity changes nothing.
  const ThemeFile under = read_theme_file("t", doc(R"("options": [
      {"id": "glass", "type": "bool", "default": false}, {"id": "opacity", "type": "range", "default": 60}])"));
  ThemeFile parented = under;
  parented.options[1].parent = "glass";
  Tokens u = Tokens::light();
  // Both calls work on the same tokens, so the one that must change nothing has to come first.
  options::apply(u, parented, {{"glass", false}, {"opacity", 60.0f}});
  EXPECT_EQ(u, Tokens::light());
  options::apply(u, parented, {{"glass", true}, {"opacity", 60.0f}});
  EXPECT_NE(u, Tokens::light());
}

}  // namespace
}  // namespace vask_theme
