/*
 * Checks the saved record from both sides: the exact text write_saved produces, and what
 * read_saved makes of good, bad and odd text. Reading goes through the read helper, which pairs
 * the record with the warnings raised, so a test can tell a key skipped silently from one dropped
 * with a reason. Inputs are raw JSON literals, and no test touches a file or a window.
 */
#include "gui/app/saved.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel_gui::app {
namespace {

struct Read {
  Saved saved;
  std::vector<std::string> warnings;
};
Read read(std::string_view text) {
  Read r;
  // The warning arrives as a view, so its text is copied into a string that outlasts the callback.
  r.saved = read_saved(text, [&](std::string_view m) { r.warnings.emplace_back(m); });
  return r;
}

TEST(SavedRecord, UntouchedRecordIsTheFiveFirstKeysExactly) {
  Saved s;
  s.out_dir = "/home/u/Tavelon Output";
  s.backdrop = std::array<uint8_t, 3>{25, 25, 25};
  s.dark = true;
  // Comparing the whole string pins the key order, the nulls for empty paths, the lack of spaces
  // and the absence of the optional keys.
  EXPECT_EQ(write_saved(s),
            R"({"out_dir":"/home/u/Tavelon Output","printer":null,"media":null,"backdrop":[25,25,25],"dark":true})");
}

// A field added to Saved must be given a value here as well; left empty on both sides it would
// compare equal without being tested.
TEST(SavedRecord, EveryFieldSurvivesAWriteAndARead) {
  Saved s;
  s.out_dir = "/o";
  s.printer = "/p/rezura.toml";
  s.media = "/m/film.toml";
  s.backdrop = std::array<uint8_t, 3>{255, 0, 7};
  // False rather than true, to show that a saved false is kept apart from nothing saved.
  s.dark = false;
  s.follow_system = true;
  s.theme = "a";
  s.theme_day = "b";
  s.theme_night = "c";
  s.accent = 3;
  s.color_vision = "protan";
  s.wheel = "zoom";
  s.zoom_direction = "natural";
  s.zoom_speed = 1.25;
  s.shortcut_keys = R"({"rip.start":"Cmd+R"})";
  s.system_title_bar = true;
  const std::string text = write_saved(s);
  // Position 1 is right after the opening brace, so out_dir is the first key.
  EXPECT_EQ(text.find("\"out_dir\""), 1u);
  EXPECT_LT(text.find("\"appearance.accent\""), text.find("\"navigation.wheel\""));
  EXPECT_LT(text.find("\"shortcuts.keys\""), text.find("\"layout.system_title_bar\""));
  const Read r = read(text);
  EXPECT_EQ(r.saved, s);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(SavedRecord, PathThatIsNotUtf8IsWrittenAsNullAndTheRestKept) {
  Saved s;
  // The bytes ff and fe can't occur in UTF-8, so the path has no JSON text form.
  s.out_dir = std::string("/o/\xff\xfe");
  s.printer = "/p.toml";
  s.backdrop = std::array<uint8_t, 3>{1, 2, 3};
  s.dark = true;
  s.shortcut_keys = "{}";
  EXPECT_EQ(write_saved(s),
            R"({"out_dir":null,"printer":"/p.toml","media":null,"backdrop":[1,2,3],"dark":true,"shortcuts.keys":"{}"})");
}

// One bad key is left out alone; everything else of the record is read.
TEST(SavedRecord, BadKeyDropsThatKeyOnly) {
  // Good entries placed after the bad one, so they also show that reading goes on past it.
  const std::string keep = R"("printer":"/p.toml","shortcuts.keys":"{\"a\":\"Cmd+A\"}")";
  const struct {
    const char* bad;
    const char* key;
  } cases[] = {
      {R"("dark":"yes")", "dark"},
      {R"("backdrop":[256,0,0])", "backdrop"},
      {R"("backdrop":[255,255])", "backdrop"},
      {R"("backdrop":[-1,0,0])", "backdrop"},
      {R"("backdrop":[1.0,0,0])", "backdrop"},
      {R"("appearance.accent":1.0)", "appearance.accent"},
      {R"("appearance.accent":1e2)", "appearance.accent"},
      {R"("appearance.theme":3)", "appearance.theme"},
      {R"("navigation.zoom_speed":"fast")", "navigation.zoom_speed"},
      {R"("out_dir":["x"])", "out_dir"},
      {R"("dark":true,"dark":false)", "dark"},
      {R"("navigation.zoom_speed":1e400)", "navigation.zoom_speed"},
      {R"("appearance.theme":"\udc00")", "appearance.theme"},
      {R"("out_dir":"\ud800")", "out_dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    const Read r = read(std::string("{") + c.bad + "," + keep + "}");
    EXPECT_EQ(r.saved.printer, std::filesystem::path("/p.toml"));
    EXPECT_EQ(r.saved.shortcut_keys, R"({"a":"Cmd+A"})");
    // None of the good entries sets these six fields, so they must be empty in each case,
    // whichever key was the bad one.
    EXPECT_FALSE(r.saved.dark);
    EXPECT_FALSE(r.saved.backdrop);
    EXPECT_FALSE(r.saved.accent);
    EXPECT_FALSE(r.saved.theme);
    EXPECT_FALSE(r.saved.zoom_speed);
    EXPECT_FALSE(r.saved.out_dir);
    // Fatal on failure, because the next line reads warnings[0].
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_TRUE(r.warnings[0].starts_with(std::string(c.key) + ":")) << r.warnings[0];
  }
}

TEST(SavedRecord, UnreadableTextNullAndUnknownKeysReadAsEmpty) {
  // Broken text, roots that aren't objects, null values and unknown keys all give the empty record
  // silently. In the last text the unreadable key belongs to the root itself, so even its good
  // "dark" is given up.
  for (const char* text : {"", "{", "[1,2]", "null", "{} {}", "{\"dark\":tru}", "{}",
                           R"({"printer":null,"zoom":{"deep":[1,2]}})", R"({"later.key":1e400,"other":"\ud800"})",
                           R"({"dark":true,"\ud800":1})"}) {
    SCOPED_TRACE(text);
    const Read r = read(text);
    EXPECT_EQ(r.saved, Saved{});
    EXPECT_TRUE(r.warnings.empty());
  }
  // A later key whose object has keys that aren't text is skipped with it.
  const Read later = read(R"({"dark":true,"later.key":{"\ud800":[1e400]}})");
  EXPECT_EQ(later.saved.dark, true);
  EXPECT_TRUE(later.warnings.empty());
}

TEST(SavedRecord, WhiteBackdropReads) {
  const Read r = read(R"( {"backdrop":[255,255,255],"appearance.theme":"x","appearance.accent":9} )");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // template brackets.
  EXPECT_EQ(r.saved.backdrop, (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(r.saved.theme, "x");
  EXPECT_EQ(r.saved.accent, 9);  // held within range where it is read as a look
}

TEST(SavedRecord, ZoomSpeedIsAnyNumber) {
  // The last two lie just outside the signed 64-bit range and are compared as the nearest double.
  // The "-0" case matches 0 because the two zeros compare equal.
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"2", 2}, {"2.5", 2.5}, {"1e2", 100}, {"-0", 0},
      {"18446744073709551615", 18446744073709551615.0},
      {"-9223372036854775809", -9223372036854775809.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = read(std::string(R"({"navigation.zoom_speed":)") + c.text + "}");
    EXPECT_EQ(r.saved.zoom_speed, c.want);
    EXPECT_TRUE(r.warnings.empty());
  }
}

}  // namespace
}  // namespace corvel_gui::app
