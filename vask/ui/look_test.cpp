/*
 * Checks that Look reads, writes and reports preferences as promised, and that Themes lists,
 * resolves and pairs its themes. Apart from the death test, the Themes tests share one static
 * instance whose finishing step counts its calls and leaves a mark on the tokens. Its counter
 * therefore carries over between tests, and they compare it with a value taken beforehand instead
 * of a fixed number.
 */
#include "vask/ui/look.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "vask/theme/builtin.hpp"
#include "vask/theme/files/resolve.hpp"

namespace vask_ui::look {
namespace {

using vask_product::prefs::Value;
using vask_product::prefs::Values;
using vask_theme::ColorVision;
using vask_theme::Tokens;
using vask_toolkit::ThemePreference;

// Both ids must be in the built-in pair of "tavelon", or building the shared instance stops the
// test program.
constexpr const char* kDay = "tavelon-process-light";
constexpr const char* kNight = "tavelon-process-dark";

// Marks what went through the finishing step and counts the resolutions.
struct Finished {
  // Building a Themes adds two, one for the day theme and one for the night theme.
  int calls = 0;
  Themes::Finish fn() {
    // The lambda holds a pointer to this object, which must outlive each Themes given the
    // function.
    return [this](Tokens t) {
      ++calls;
      // Filling in chosen is the mark: a test that finds chosen.fill set knows the tokens were
      // finished.
      t.chosen = vask_theme::Chosen::neutral(t);
      return t;
    };
  }
};

// Statics are destroyed in reverse order, so declaring finished first keeps it alive for as long
// as themes can call into it.
const Themes& tavelon(Finished** counter = nullptr) {
  static Finished finished;
  static const Themes themes("tavelon", kDay, kNight, finished.fn());
  if (counter) *counter = &finished;
  return themes;
}

// Each row stores a few raw values and names the whole Look expected, so a value that spills into
// another field fails too.
TEST(Look, ReadsEachValueOrItsDefault) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, Value>> stored;
    Look want;
  } cases[] = {
      {"nothing stored", {}, Look{}},
      {"ids and switch",
       {{"appearance.theme", std::string("nord")},
        {"appearance.theme_day", std::string("light")},
        {"appearance.theme_night", std::string("dark")},
        {"appearance.follow_system", true}},
       {"nord", "light", "dark", 0, true, ColorVision::Off}},
      {"accent above the list", {{"appearance.accent", int64_t{12}}}, {"", "", "", 7, false, ColorVision::Off}},
      {"accent below zero", {{"appearance.accent", int64_t{-3}}}, {"", "", "", 0, false, ColorVision::Off}},
      {"accent as a real number is cut", {{"appearance.accent", 2.9}}, {"", "", "", 2, false, ColorVision::Off}},
      {"accent as text", {{"appearance.accent", std::string("3")}}, {"", "", "", 0, false, ColorVision::Off}},
      {"ids of another kind", {{"appearance.theme", int64_t{4}}, {"appearance.follow_system", int64_t{1}}}, Look{}},
      {"capitalised vision", {{"appearance.color_vision", std::string("Protan")}}, Look{}},
      {"vision", {{"appearance.color_vision", std::string("tritan")}}, {"", "", "", 0, false, ColorVision::Tritan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Values v;
    // No schema is passed, so values of the wrong kind, such as an integer theme id, get as far as
    // Look::of.
    for (const auto& [k, value] : c.stored) v.put(k, value);
    EXPECT_EQ(Look::of(v), c.want);
  }
}

TEST(Look, PutThenOfGivesTheLookBack) {
  const auto schema = vask_product::prefs::shared({});
  // Each field differs from its default, so one lost on the way shows up in the comparison.
  Look look{"nord", "light", "dark", 5, true, ColorVision::Deutan};
  Values v;
  std::vector<std::string> warned;
  look.put(schema, v, [&](std::string_view m) { warned.emplace_back(m); });
  EXPECT_TRUE(warned.empty());
  EXPECT_EQ(Look::of(v), look);
  EXPECT_EQ(Look::one("a", "b", "c"), (Look{"a", "b", "c", 0, false, ColorVision::Off}));
}

TEST(Look, RefusedWritesAreReportedByKeyInOrderAndTheOthersStillHappen) {
  // No schema at all: every write is refused, so the warnings show the order of the writes.
  Values v;
  std::vector<std::string> warned;
  // put builds its messages as key, colon, reason; cutting at the first colon leaves the key.
  Look{"nord", "light", "dark", 1, true, ColorVision::Protan}.put({}, v, [&](std::string_view m) {
    warned.emplace_back(m.substr(0, m.find(':')));
  });
  EXPECT_EQ(warned, (std::vector<std::string>{"appearance.follow_system", "appearance.theme", "appearance.theme_day",
                                              "appearance.theme_night", "appearance.accent",
                                              "appearance.color_vision"}));
  EXPECT_TRUE(v.typed().empty());

  // One field missing: its key is named and the five others are written.
  auto schema = vask_product::prefs::shared({});
  // Without this field in the schema the write of theme_day is refused.
  schema.remove_field("appearance.theme_day");
  warned.clear();
  const Look look{"nord", "light", "dark", 1, true, ColorVision::Protan};
  look.put(schema, v, [&](std::string_view m) { warned.emplace_back(m); });
  ASSERT_EQ(warned.size(), 1u);
  // rfind with position 0 is a starts-with test; the reason after the key is left open and printed
  // on failure.
  EXPECT_EQ(warned[0].rfind("appearance.theme_day: ", 0), 0u) << warned[0];
  // v was still empty before this put, so the refused theme_day reads back as an empty string
  // while the other fields match.
  Look want = look;
  want.theme_day.clear();
  EXPECT_EQ(Look::of(v), want);
}

TEST(Look, ARefusedWriteWithoutASinkSaysNothing) {
  Values v;
  ::testing::internal::CaptureStderr();
  // Leaving out the sink passes an empty function, which put must test before calling.
  Look{"nord", "light", "dark", 1, true, ColorVision::Protan}.put({}, v);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(v.typed().empty());
}

TEST(Themes, OffersThePairThenTheModeThemesThenTheGeneralOnes) {
  const Themes& t = tavelon();
  const auto general = vask_theme::builtin::read_builtin(vask_theme::builtin::classic());
  // The sum is 2 for the pair, 2 for the mode themes and 23 general ones, 27 in total. The sizes
  // are asserted, not just expected, because the lines below index by them.
  ASSERT_EQ(general.size(), 23u);
  ASSERT_EQ(t.files.size(), 27u);
  // The night theme comes first although the constructor was given the day id first: files keeps
  // the order of the built-in table.
  EXPECT_EQ(t.files[0].id, kNight);  // the pair by its order
  EXPECT_EQ(t.files[1].id, kDay);
  EXPECT_EQ(t.files[2].id, "light");
  EXPECT_EQ(t.files[3].id, "dark");
  for (size_t i = 0; i < general.size(); ++i) EXPECT_EQ(t.files[4 + i].id, general[i].id);
  ASSERT_EQ(t.choices.size(), t.files.size());
  for (size_t i = 0; i < t.files.size(); ++i) {
    EXPECT_EQ(t.choices[i].id, t.files[i].id);
    EXPECT_EQ(t.choices[i].dark, !t.files[i].light);
    EXPECT_FALSE(t.choices[i].imported);
  }
}

// Each statement runs in a child process, and the pattern is matched against what that process
// wrote to stderr.
TEST(ThemesDeathTest, AProductWithoutThePairStops) {
  // A key without a pair reads an empty table.
  EXPECT_DEATH(Themes("acme", kDay, kNight, {}), "acme's Classic themes read: no built-in themes");
  EXPECT_DEATH(Themes("tavelon", kDay, "tavelon-night", {}), "tavelon has no Classic theme tavelon-night");
  // Both ids are looked up before anything is finished.
  const Themes::Finish loud = [](Tokens t) {
    std::fputs("finished\n", stderr);
    return t;
  };
  // The leading ^ does the work: had a theme been finished first, the output would begin with
  // "finished" and not match.
  EXPECT_DEATH(Themes("tavelon", kDay, "tavelon-night", loud), "^tavelon has no Classic theme tavelon-night");
}

TEST(Themes, TheProductPairAtAccentZeroIsNotResolvedAgain) {
  Finished* f = nullptr;
  const Themes& t = tavelon(&f);
  const int before = f->calls;
  EXPECT_EQ(t.tokens(kDay, 0), t.day_tokens);
  EXPECT_EQ(t.tokens(kNight, 0), t.night_tokens);
  EXPECT_EQ(f->calls, before);
  // The same id at another accent misses the stored tokens, so exactly one more call is counted.
  const Tokens other = t.tokens(kDay, 1);
  EXPECT_EQ(f->calls, before + 1);
  EXPECT_NE(other.accent, t.day_tokens.accent);
  EXPECT_TRUE(other.chosen.fill.has_value());  // finished too
  // An id no theme has: the day tokens, resolving nothing.
  EXPECT_EQ(t.tokens("no-such-theme", 3), t.day_tokens);
  EXPECT_EQ(f->calls, before + 1);
}

TEST(Themes, PairByLook) {
  const Themes& t = tavelon();
  // The expected tokens are built without going through Themes::tokens, but with the same
  // finishing step. No accent is given here while pair passes accent 0, so equality also shows
  // that the two agree.
  const Tokens dark = t.finish(vask_theme::files::resolve_for_tab(*vask_theme::builtin::mode_file("dark"), {}));
  ASSERT_TRUE(dark.chosen.fill.has_value());

  // The single theme is left empty, as pair does not read it while following the system.
  Look follow = Look::one("", "dark", kNight);
  follow.follow_system = true;
  Pair p = t.pair(follow);
  EXPECT_EQ(p.day, dark);
  EXPECT_EQ(p.night, t.night_tokens);
  EXPECT_EQ(p.mode, ThemePreference::System);

  p = t.pair(Look::one("dark", "", ""));
  EXPECT_EQ(p.day, dark);
  EXPECT_EQ(p.night, dark);
  EXPECT_EQ(p.mode, ThemePreference::Dark);

  p = t.pair(Look::one(kDay, "", ""));
  EXPECT_EQ(p.mode, ThemePreference::Light);

  // Nothing stored: the day tokens twice, styled as the (light) day theme they are.
  p = t.pair(Look::of(Values{}));
  EXPECT_EQ(p.day, t.day_tokens);
  EXPECT_EQ(p.night, t.day_tokens);
  EXPECT_EQ(p.mode, ThemePreference::Light);
}

}  // namespace
}  // namespace vask_ui::look
