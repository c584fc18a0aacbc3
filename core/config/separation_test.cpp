/*
 * Tests separation settings from TOML text to resolved inks. The reading tests pin what loads
 * unchecked, the exact error texts and the round trip through written TOML; the resolving tests
 * pin the rule checks, their order and the values that come out. The helpers build settings in
 * memory, so most resolving tests need no parser, and they share one printer layout whose channel
 * order shows up both in expected indices and in error messages. Changing a message, a default or
 * the order of checks in the resolver therefore shows up here.
 */
#include "core/config/separation.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "vask/base/toml.hpp"

namespace corvel_core::config {
namespace {

using vask_base::Node;

// Gives the error text of a failed read. Success returns "no error", so a case that wrongly loads
// shows up as an ordinary text mismatch. Exceptions of other types are not caught and fail the
// test.
std::string read_error(std::string_view toml) {
  try {
    (void)vask_base::from_toml<SeparationSettings>(toml);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// One printer with process inks, an extended ink with a nominal substitute (O), two without (LC
// and S) and white. The order is part of the expectations: O must stay at index 4, and the "no
// such channel" messages list the names in this sequence.
std::vector<ChannelDef> channels() {
  std::vector<ChannelDef> out;
  for (auto [name, ink] : {std::pair{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}, {"O", "orange"},
                           {"LC", "light-cyan"}, {"S", "spot:gold"}, {"W", "white"}})
    out.push_back({name, InkKind::from_str(ink), {}, {}, 0});
  return out;
}

SeparationSettings extended(std::vector<ExtendedInk> inks) {
  return SeparationSettings{SeparationMethod::CmykExtended, std::move(inks)};
}

// Leaves hue, width and strength at their defaults; tests that need others set the fields
// themselves. An empty `replaces` or `equivalent` here means the same as a missing key in a file.
ExtendedInk rule(std::string channel, std::vector<const char*> replaces = {}, std::vector<float> equivalent = {}) {
  ExtendedInk r(std::move(channel));
  for (const char* k : replaces) r.replaces.push_back(InkKind::from_str(k));
  r.equivalent = std::move(equivalent);
  return r;
}

// Catches only SeparationError, so an error of another kind escapes and fails the test instead of
// passing as a rule message.
std::string check_error(const SeparationSettings& s) {
  const auto ch = channels();
  try {
    (void)resolve_extended_inks(s, "P6", ch);
  } catch (const SeparationError& e) {
    return e.display();
  }
  return "no error";
}

TEST(SeparationSettings, Reading) {
  EXPECT_EQ(vask_base::from_toml<SeparationSettings>(""), SeparationSettings{});
  // The `note` keys, at the top level and inside a rule, show that unknown keys do not stop a
  // read.
  const SeparationSettings s = vask_base::from_toml<SeparationSettings>(
      "method = \"cmyk-extended\"\nnote = 1\n[[inks]]\nchannel = \"O\"\nnote = 2\n[[inks]]\nchannel = \"G\"\nhue = -30\n"
      "width = 90\nstrength = 2\nreplaces = [\"cyan\", \"white\", \"spot:x\"]\nequivalent = [1, 0.8]\n");
  EXPECT_EQ(s.method, SeparationMethod::CmykExtended);
  ASSERT_EQ(s.inks.size(), 2u);
  EXPECT_EQ(s.inks[0], ExtendedInk("O"));  // only a channel: every other field as ExtendedInk's
  EXPECT_EQ(s.inks[1].hue, -30.0f);         // nothing is checked or wrapped when read
  // White and a spot ink load here, and so do three entries, though resolve_extended_inks would
  // refuse this list.
  EXPECT_EQ(s.inks[1].replaces.size(), 3u);
  EXPECT_EQ(s.inks[1].equivalent, (std::vector<float>{1.0f, 0.8f}));
  struct Case {
    const char* toml;
    std::string error;
  };
  // For a bad value, the expected position is that of its last character: in `method = "CMYK"` the
  // closing quote is column 15. A missing field is reported at the end of the table's header,
  // column 8 of `[[inks]]`.
  const Case cases[] = {
      {"method = \"CMYK\"\n", "unknown variant `CMYK`, expected `cmyk` or `cmyk-extended` at line 1 column 15"},
      {"method = 1\n", "wanted string or table at line 1 column 10"},
      {"[inks]\nchannel = \"O\"\n", "invalid type: map, expected a sequence at line 1 column 6"},
      {"inks = \"O\"\n", "invalid type: string \"O\", expected a sequence at line 1 column 10"},
      {"inks = [\"O\"]\n", "invalid type: string \"O\", expected struct ExtendedInk at line 1 column 11"},
      {"[[inks]]\nhue = 30\n", "missing field `channel` at line 1 column 8"},
      {"[[inks]]\nchannel = 4\n", "invalid type: integer `4`, expected a string at line 2 column 11"},
      {"[[inks]]\nchannel = \"O\"\nwidth = \"wide\"\n", "invalid type: string \"wide\", expected f32 at line 3 column 14"},
      {"[[inks]]\nchannel = \"O\"\nreplaces = [\"Magenta\"]\n",
       "unknown ink \"Magenta\"; one of cyan, magenta, yellow, black, white, red, orange, green, blue, violet, light-cyan, "
       "light-magenta, varnish, fluorescent-yellow, fluorescent-pink, fluorescent-orange, fluorescent-green, or spot:<name> at line 3 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.toml), c.error) << c.toml;
  // A node built in memory has no source text, so the message carries no line or column. FAIL
  // covers the case where nothing is thrown.
  try {
    (void)vask_base::from_node<SeparationSettings>(Node::integer(5));
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "invalid type: integer `5`, expected struct SeparationSettings");
  }
}

TEST(SeparationSettings, ValueFormAndWriting) {
  SeparationSettings s = extended({rule("O", {}, {0.55f, 1.0f}), ExtendedInk("G")});
  s.inks[0].hue = 28.5f;
  const Node t = s.table_value();
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.find("inks")->items()[0].entries()) keys.push_back(k);
  // Keys come out in alphabetical order, not in the order the record declares them. `replaces` is
  // absent because it is empty.
  EXPECT_EQ(keys, (std::vector<std::string>{"channel", "equivalent", "hue", "strength", "width"}));
  // 0.55 has no exact 32-bit form; widened to 64 bits, the stored float prints with these extra
  // digits. They are what lets the round trip below get the same float back.
  EXPECT_EQ(vask_base::toml_value(*t.find("inks")->items()[0].find("equivalent")), "[0.550000011920929, 1.0]");
  // Width and strength are written even at their defaults, while an unset hue and empty lists are
  // left out.
  EXPECT_EQ(vask_base::toml_value(t.find("inks")->items()[1]), "{ channel = \"G\", strength = 1.0, width = 60.0 }");
  EXPECT_EQ(vask_base::toml_value(*t.find("method")), "\"cmyk-extended\"");
  // Through a file and back, the 32-bit values are the same.
  const Node doc = vask_base::parse_toml(vask_base::write_toml(Node::table({{"separation", t}})));
  // Settings compare field by field with exact float equality, so a value changed by a single bit
  // on the way would fail.
  EXPECT_EQ(vask_base::from_node<SeparationSettings>(*doc.find("separation")), s);
  // No rules: no `inks` key.
  EXPECT_EQ(vask_base::toml_value(SeparationSettings{SeparationMethod::CmykExtended, {}}.table_value()),
            "{ method = \"cmyk-extended\" }");
}

TEST(NominalSubstitute, Table) {
  struct Case {
    const char* ink;
    float hue;
    // a goes with ea and b with eb. Swapping the inks without the values would change the
    // substitution, so the order is compared too.
    InkKind a, b;
    float ea, eb;
  };
  const Case cases[] = {
      {"red", 0, InkKind::Magenta, InkKind::Yellow, 1.0f, 1.0f},
      {"orange", 30, InkKind::Magenta, InkKind::Yellow, 0.55f, 1.0f},
      {"green", 135, InkKind::Cyan, InkKind::Yellow, 1.0f, 0.8f},
      {"blue", 225, InkKind::Cyan, InkKind::Magenta, 1.0f, 0.65f},
      {"violet", 270, InkKind::Cyan, InkKind::Magenta, 0.6f, 1.0f},
      {"fluorescent-pink", 325, InkKind::Magenta, InkKind::Yellow, 1.0f, 0.1f},
      {"fluorescent-orange", 30, InkKind::Magenta, InkKind::Yellow, 0.55f, 1.0f},
      {"fluorescent-green", 100, InkKind::Cyan, InkKind::Yellow, 0.4f, 1.0f},
  };
  for (const auto& c : cases) {
    const auto n = NominalSubstitute::of(InkKind::from_str(c.ink));
    // Stops the test on an empty result, since the lines after it dereference n.
    ASSERT_TRUE(n) << c.ink;
    EXPECT_EQ(n->hue, c.hue) << c.ink;
    EXPECT_EQ(n->replaces, (std::array<InkKind, 2>{c.a, c.b})) << c.ink;
    EXPECT_EQ(n->equivalent, (std::array<float, 2>{c.ea, c.eb})) << c.ink;
  }
  // `spot:orange` is here because a spot ink gets no default from its name, even when that name
  // matches a kind that has one.
  for (const char* none : {"cyan", "magenta", "yellow", "black", "white", "light-cyan", "light-magenta", "varnish",
                           "fluorescent-yellow", "spot:orange"})
    EXPECT_FALSE(NominalSubstitute::of(InkKind::from_str(none))) << none;
}

// Pins the full message for each check, and by the last cases which check speaks when a rule
// breaks several.
TEST(ResolveExtendedInks, Messages) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ExtendedInk nan_hue("O");
  nan_hue.hue = nan;
  ExtendedInk nan_width("O");
  nan_width.width = nan;
  ExtendedInk inf_hue("O");
  // Negative infinity is refused for hue, while for width and strength infinities are accepted and
  // clamped, as ValuesApplied shows.
  inf_hue.hue = -std::numeric_limits<float>::infinity();
  ExtendedInk nan_strength("O");
  nan_strength.strength = nan;
  struct Case {
    const char* why;
    SeparationSettings settings;
    std::string error;
  };
  // In the first case the rule for O is valid, so the error must come from the second rule. In
  // "listed twice" the two rules differ in `replaces`, which shows that the channel name alone
  // makes a duplicate.
  const Case cases[] = {
      {"no such channel", extended({ExtendedInk("O"), ExtendedInk("X")}),
       "separation ink \"X\" is not a channel of printer \"P6\" (channels: C, M, Y, K, O, LC, S, W)"},
      {"channel names match case", extended({ExtendedInk("o")}),
       "separation ink \"o\" is not a channel of printer \"P6\" (channels: C, M, Y, K, O, LC, S, W)"},
      {"listed twice", extended({ExtendedInk("O"), rule("O", {"magenta"})}), "separation ink \"O\" is listed twice"},
      {"white is a process ink", extended({ExtendedInk("W")}),
       "separation ink \"W\" is white, a process ink; list only extended inks"},
      {"black is a process ink", extended({rule("K", {"cyan"})}),
       "separation ink \"K\" is black, a process ink; list only extended inks"},
      {"no nominal substitution", extended({ExtendedInk("LC")}),
       "separation ink \"LC\" (light-cyan) has no default; set `replaces` and `equivalent`"},
      {"equivalent alone is no default", extended({rule("LC", {}, {0.55f, 1.0f})}),
       "separation ink \"LC\" (light-cyan) has no default; set `replaces` and `equivalent`"},
      {"spot ink without replaces", extended({ExtendedInk("S")}),
       "separation ink \"S\" (spot:gold) has no default; set `replaces` and `equivalent`"},
      {"three replaced inks", extended({rule("O", {"cyan", "magenta", "yellow"})}),
       "separation ink \"O\": `replaces` needs one or two process inks"},
      {"one value for the nominal pair", extended({rule("O", {}, {0.55f})}),
       "separation ink \"O\": `equivalent` needs one value in 0..4 per replaced ink"},
      {"two values for one ink", extended({rule("O", {"magenta"}, {1.0f, 1.0f})}),
       "separation ink \"O\": `equivalent` needs one value in 0..4 per replaced ink"},
      {"zero", extended({rule("O", {}, {0.0f, 1.0f})}),
       "separation ink \"O\": `equivalent` needs one value in 0..4 per replaced ink"},
      {"above 4", extended({rule("O", {}, {4.5f, 1.0f})}),
       "separation ink \"O\": `equivalent` needs one value in 0..4 per replaced ink"},
      {"NaN", extended({rule("O", {}, {nan, 1.0f})}),
       "separation ink \"O\": `equivalent` needs one value in 0..4 per replaced ink"},
      {"white is not replaceable", extended({rule("O", {"magenta", "white"})}),
       "separation ink \"O\": it can only replace cyan, magenta, yellow or black, not white"},
      {"a spot ink is not replaceable", extended({rule("S", {"spot:gold"})}),
       "separation ink \"S\": it can only replace cyan, magenta, yellow or black, not spot:gold"},
      // Checks after the seven.
      {"NaN hue", extended({nan_hue}), "separation ink \"O\": `hue` must be a finite number"},
      {"infinite hue", extended({inf_hue}), "separation ink \"O\": `hue` must be a finite number"},
      {"NaN width", extended({nan_width}), "separation ink \"O\": `width` must be a finite number"},
      {"NaN strength", extended({nan_strength}), "separation ink \"O\": `strength` must be a finite number"},
      // Order within one rule: the earlier check wins.
      {"process ink before no default", extended({rule("W", {"white", "cyan", "black"})}),
       "separation ink \"W\" is white, a process ink; list only extended inks"},
      {"count before equivalent", extended({rule("O", {"cyan", "magenta", "white"}, {9})}),
       "separation ink \"O\": `replaces` needs one or two process inks"},
      {"equivalent before the inks replaced", extended({rule("O", {"white"}, {9})}),
       "separation ink \"O\": `equivalent` needs one value in 0..4 per replaced ink"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_error(c.settings), c.error) << c.why;
}

TEST(ResolveExtendedInks, ValuesApplied) {
  const auto ch = channels();
  // Resolves a single rule and returns a copy, as the result vector ends with the call. EXPECT_EQ
  // does not stop on a wrong size, so at(0) is used: it throws on an empty vector rather than
  // reading past its end.
  auto one = [&](const ExtendedInk& r) {
    const auto out = resolve_extended_inks(extended({r}), "P6", ch);
    EXPECT_EQ(out.size(), 1u);
    return out.at(0);
  };
  // A rule with only a channel takes its inks, values and hue from orange's nominal substitute,
  // and the half width of 30 from the default width of 60.
  const ResolvedInk o = one(ExtendedInk("O"));
  EXPECT_EQ(o.channel, 4u);
  EXPECT_EQ(o.kind, InkKind::Orange);
  EXPECT_EQ(o.replaces, (std::vector<InkKind>{InkKind::Magenta, InkKind::Yellow}));
  EXPECT_EQ(o.equivalent, (std::vector<float>{0.55f, 1.0f}));
  EXPECT_EQ(o.hue, 30.0f);
  EXPECT_EQ(o.half_width, 30.0f);
  EXPECT_EQ(o.strength, 1.0f);
  // Replaced inks given, equivalent left out: 1.0 each, not the nominal values.
  EXPECT_EQ(one(rule("O", {"magenta", "yellow"})).equivalent, (std::vector<float>{1.0f, 1.0f}));
  // The reverse case: own values are paired with the nominal inks, here 0.7 for magenta and 0.9
  // for yellow.
  EXPECT_EQ(one(rule("O", {}, {0.7f, 0.9f})).equivalent, (std::vector<float>{0.7f, 0.9f}));
  // The upper limit of 4 is itself allowed, unlike the lower limit of 0, which Messages shows
  // being refused.
  EXPECT_EQ(one(rule("O", {}, {4.0f, 1.0f})).equivalent[0], 4.0f);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Wrap {
    float hue, width, strength;
    float want_hue, want_half, want_strength;
  };
  // Width is the full sector and want_half its clamped half: 1 halves to 0.5 and is raised to 1,
  // 400 halves to 200 and is cut to 180. Widths 2 and 360 land exactly on the limits. Hue 720 is
  // two full turns and gives 0.
  const Wrap wraps[] = {
      {-30, 60, 1.5f, 330, 30, 1},   {390, 1, -1, 30, 1, 0},   {720, 400, 0.5f, 0, 180, 0.5f},
      {-360, 2, 0, 0, 1, 0},         {359.5f, 360, 1, 359.5f, 180, 1},
      // Infinite widths and strengths are beyond the range like any other.
      {30, kInf, kInf, 30, 180, 1},  {30, -kInf, -kInf, 30, 1, 0},
  };
  for (const auto& w : wraps) {
    ExtendedInk r("O");
    r.hue = w.hue;
    r.width = w.width;
    r.strength = w.strength;
    const ResolvedInk v = one(r);
    EXPECT_EQ(v.hue, w.want_hue) << w.hue;
    // -0 compares equal to 0, so the equality above would miss it; hue -360 is the row that would
    // produce it without the guard in wrap_hue.
    EXPECT_FALSE(std::signbit(*v.hue)) << w.hue;
    EXPECT_EQ(v.half_width, w.want_half) << w.width;
    EXPECT_EQ(v.strength, w.want_strength) << w.strength;
  }
  // The same from a file's own `inf`.
  const auto read = vask_base::from_toml<SeparationSettings>(
      "method = \"cmyk-extended\"\n[[inks]]\nchannel = \"O\"\nwidth = inf\nstrength = -inf\n");
  // Also shows that the reader passes infinities through unchanged, leaving the clamping to the
  // resolver.
  const auto from_file = resolve_extended_inks(read, "P6", ch);
  ASSERT_EQ(from_file.size(), 1u);
  EXPECT_EQ(from_file[0].half_width, 180.0f);
  EXPECT_EQ(from_file[0].strength, 0.0f);
  // A spot ink with replaces and no hue has no sector: it acts at every hue.
  const ResolvedInk s = one(rule("S", {"black"}));
  // The hue is empty because the rule sets none and a spot ink has no nominal one. The single
  // replaced ink gets a single 1.0.
  EXPECT_FALSE(s.hue);
  EXPECT_EQ(s.equivalent, (std::vector<float>{1.0f}));
}

TEST(ResolveExtendedInks, PlainCmykChecksNothing) {
  const auto ch = channels();
  // Under "cmyk-extended" these rules would fail: X is not a channel and W is a process ink. An
  // empty result shows that the method is looked at before the rules.
  SeparationSettings s{SeparationMethod::Cmyk, {ExtendedInk("X"), ExtendedInk("X"), ExtendedInk("W")}};
  EXPECT_TRUE(resolve_extended_inks(s, "P6", ch).empty());
  // The extended method with no rules is valid too and gives the same empty result.
  EXPECT_TRUE(resolve_extended_inks(extended({}), "P6", ch).empty());
}

}  // namespace
}  // namespace corvel_core::config
