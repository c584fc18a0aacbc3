/*
 * Exercises reading, checking, path resolving and writing of media presets, for the most part by
 * comparing whole messages, warnings and TOML texts. Where the reader alone matters, text goes
 * straight to MediaPreset::parse; the MediaFiles tests write a file first and go through
 * MediaPreset::load, which adds the file context, the kind and number checks and the preset's
 * folder. media_error_of turns a thrown error into a string, so a case that succeeds compares
 * equal to "no error". The golden and shipped-preset tests read files below the source folder
 * instead of writing their own.
 */
#include "core/config/media.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/config/printer.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/toml.hpp"
#include "vask/base/warnings.hpp"

namespace corvel_core::config {
namespace {

namespace fs = std::filesystem;
using vask_base::Node;

const fs::path kMediaSource = VASK_SOURCE_DIR;
// Built from kMediaSource and so has to stay below it: the objects of one source file are
// initialised in the order they are written.
const fs::path kTestdata = kMediaSource / "core/config/testdata";

// Runs f and returns the display text of the vask_base::Error it throws, or "no error" when it
// returns normally. An exception of another type passes through to gtest, so a wrong type can't be
// mistaken for a wrong message.
template <class F>
std::string media_error_of(F&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// parse has no file to name, so these messages end in a line and a column, where those of load
// carry the path and the line.
std::string media_parse_error(const std::string& text) {
  return media_error_of([&] { (void)MediaPreset::parse(text); });
}

// A file in a folder of its own, removed with the fixture.
class MediaFiles : public ::testing::Test {
 protected:
  // The process id and the test's name go into the folder name, so that tests running side by side
  // in several processes don't write over each other's files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("media_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An existing folder of that name is not an error here, so leftovers of an interrupted run
    // don't stop the test.
    fs::create_directories(dir_);
  }
  // gtest calls this after failed expectations too, so the folder goes away either way.
  void TearDown() override { fs::remove_all(dir_); }
  // Writing the same name again replaces the content, which lets the table tests below reuse
  // film.toml for each case.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before load opens it. Binary mode keeps the bytes as given, which the
    // encoding cases need.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

// The comparison with a default-built preset shows that the reader adds nothing of its own. The
// single values are then pinned as well, because a changed default in the struct would alter both
// sides of that comparison and go unnoticed.
TEST(MediaPreset, NameOnlyGetsEveryDefault) {
  const MediaPreset m = MediaPreset::parse("name = \"Film\"\n");
  MediaPreset want;
  want.name = "Film";
  EXPECT_EQ(m, want);
  EXPECT_FALSE(m.kind);
  EXPECT_EQ(m.color.mode, ColorMode::Icc);
  EXPECT_EQ(m.color.output_profile, "builtin");
  EXPECT_EQ(m.color.intent, Intent::Perceptual);
  EXPECT_TRUE(m.color.black_point_compensation);
  EXPECT_FALSE(m.color.pure_colors);
  EXPECT_EQ(m.color.default_rgb_profile, "srgb");
  // The comparison is exact, so the literal needs its f: 0.8f and the double 0.8 are different
  // numbers.
  EXPECT_EQ(m.color.builtin_gcr, 0.8f);
  EXPECT_EQ(m.ink_limits.cmyk_percent, (std::array<float, 4>{100, 100, 100, 100}));
  EXPECT_EQ(m.ink_limits.total_percent, 400.0f);
  EXPECT_EQ(m.ink_limits.white_percent, 100.0f);
  EXPECT_TRUE(m.ink_limits.channel_percent.empty());
  EXPECT_EQ(m.linearization, "");
  EXPECT_FALSE(m.linearization_path());
  EXPECT_EQ(m.screen.algorithm, ScreenAlgorithm::Jarvis);
  EXPECT_TRUE(m.screen.serpentine);
  EXPECT_TRUE(m.screen.aspect_correct);
  EXPECT_EQ(m.white, WhiteSettings{});
  // Here the literal is a double on purpose: the chokes are held as doubles, and a float 0.18f
  // would not compare equal.
  EXPECT_EQ(m.white.choke_x_mm, 0.18);
  EXPECT_EQ(m.separation, SeparationSettings{});
  EXPECT_TRUE(m.dir.empty());
  // Reading the text directly and reading an already parsed table must end in the same preset.
  EXPECT_EQ(MediaPreset::from_table(vask_base::parse_toml("name = \"Film\"\n")), m);
  EXPECT_EQ(builtin(), "builtin");
  EXPECT_EQ(srgb(), "srgb");
  // The display names use the enumerator's spelling, not the snake_case word that a preset file
  // holds (`relative_colorimetric`).
  EXPECT_EQ(display_name(Intent::RelativeColorimetric), "RelativeColorimetric");
  EXPECT_EQ(display_name(Intent::AbsoluteColorimetric), "AbsoluteColorimetric");
}

// Each case holds one mistake and is compared with the whole message, position included. A section
// may be left out, but once it is there its required fields must be too: [ink_limits] needs
// cmyk_percent and total_percent, [white] needs choke_y_mm next to choke_x_mm.
TEST(MediaPreset, ReaderRules) {
  struct Case {
    std::string toml;
    std::string error;
  };
  const std::string n = "name = \"F\"\n";
  // Columns count from 1 and point at the last character of the value. `channel_percent = 5` is 15
  // + 3 + 1 = 19 characters long, hence column 19. For a field missing from a section it is the
  // closing bracket of the header, 12 for `[ink_limits]`. For the root it is the end of the text:
  // `kind = "dtf"` has 12 characters and its line break is column 13.
  const Case cases[] = {
      {"kind = \"dtf\"\n", "missing field `name` at line 1 column 13"},
      {n + "[ink_limits]\nwhite_percent = 90\n", "missing field `cmyk_percent` at line 2 column 12"},
      {n + "[ink_limits]\ncmyk_percent = [1, 2, 3, 4]\n", "missing field `total_percent` at line 2 column 12"},
      {n + "[ink_limits]\ncmyk_percent = [1, 2, 3]\ntotal_percent = 300\n", "invalid length 3, expected an array of length 4 at line 3 column 24"},
      {n + "[ink_limits]\ncmyk_percent = [1, 2, 3, 4]\ntotal_percent = 300\nchannel_percent = 5\n",
       "invalid type: integer `5`, expected a map at line 5 column 19"},
      {n + "[color]\nmode = \"ICC\"\n", "unknown variant `ICC`, expected `icc` or `linearization_only` at line 3 column 12"},
      {n + "[color]\nintent = \"Perceptual\"\n",
       "unknown variant `Perceptual`, expected one of `perceptual`, `relative_colorimetric`, `saturation`, "
       "`absolute_colorimetric` at line 3 column 21"},
      {n + "[screen]\nalgorithm = \"Jarvis\"\n",
       "unknown variant `Jarvis`, expected one of `floyd_steinberg`, `jarvis`, `stucki`, `blue_noise` at line 3 column 20"},
      {n + "color = 5\n", "invalid type: integer `5`, expected struct ColorSettings at line 2 column 9"},
      {n + "ink_limits = \"x\"\n", "invalid type: string \"x\", expected struct InkLimits at line 2 column 16"},
      {n + "screen = [1]\n", "invalid type: sequence, expected struct ScreenSettings at line 2 column 12"},
      {n + "white = true\n", "invalid type: boolean `true`, expected struct WhiteSettings at line 2 column 12"},
      {n + "[white]\nchoke_x_mm = 0.1\n", "missing field `choke_y_mm` at line 2 column 7"},
      {n + "[separation]\nmethod = \"CMYK\"\n", "unknown variant `CMYK`, expected `cmyk` or `cmyk-extended` at line 3 column 15"},
      {n + "kind = 7\n", "invalid type: integer `7`, expected a string at line 2 column 8"},
      {n + "linearization = false\n", "invalid type: boolean `false`, expected a string at line 2 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_parse_error(c.toml), c.error) << c.toml;

  // Misspelt sections and keys are ignored; integers read as floats; an empty name is a name.
  const MediaPreset m = MediaPreset::parse(
      "name = \"\"\n[colour]\nmode = \"linearization_only\"\n[screen]\nserpentin = false\n"
      "[ink_limits]\ncmyk_percent = [90, 90, 85, 95]\ntotal_percent = 300\n");
  // The mode was set under [colour], which is not the section [color], so the default stands.
  EXPECT_EQ(m.color.mode, ColorMode::Icc);
  EXPECT_TRUE(m.screen.serpentine);
  EXPECT_EQ(m.ink_limits.total_percent, 300.0f);
  // white_percent may be left out of a section that is there, unlike the two fields given above.
  EXPECT_EQ(m.ink_limits.white_percent, 100.0f);
  EXPECT_EQ(m.name, "");
}

// The rule is tested through load, which applies it, and for the refused kinds a second time
// through from_table and check_kind, which are separate steps.
TEST_F(MediaFiles, KindRule) {
  struct Case {
    const char* kind;  // nullptr: no kind key
    bool ok;
  };
  // A kind may start with a digit or consist of one, but an empty kind is refused, which differs
  // from having no kind key. The case with hex escapes is a word with one non-ASCII letter in its
  // two UTF-8 bytes; the second escape ends before the l because that is no hex digit.
  const Case cases[] = {
      {nullptr, true}, {"dtf", true},      {"dtf-2", true},     {"7", true},     {"", false},
      {"DTF", false},  {"dtf_roll", false}, {"dtf film", false}, {"f\xc3\xaflm", false}, {"dtf\n", false},
  };
  for (const auto& c : cases) {
    std::string text = "name = \"F\"\n";
    // toml_value writes the string with its escapes. The line break in "dtf\n" has to reach the
    // kind rule as part of the value; put into the text as it is, it would end the line inside the
    // quotes and fail as a syntax error.
    if (c.kind) text += "kind = " + vask_base::toml_value(Node::string(c.kind)) + "\n";
    const fs::path p = write("film.toml", text);
    const std::string got = media_error_of([&] { (void)MediaPreset::load(p); });
    if (c.ok) {
      EXPECT_EQ(got, "no error") << text;
    } else {
      EXPECT_EQ(got, "media preset " + p.string() + ": kind = " + vask_base::quoted(c.kind) +
                         ": use lower-case letters, digits and '-' (\"dtf\")")
          << text;
      // From a table the rule is not applied; check_kind then gives the message alone.
      const MediaPreset m = MediaPreset::from_table(vask_base::parse_toml(text));
      EXPECT_EQ(media_error_of([&] { m.check_kind(); }),
                "kind = " + vask_base::quoted(c.kind) + ": use lower-case letters, digits and '-' (\"dtf\")");
    }
  }
}

// The first words of the message tell the stage that failed: "reading" for a file that can't be
// opened or isn't UTF-8, "parsing" for bad syntax or a missing field. The second half covers the
// folder that load records in dir.
TEST_F(MediaFiles, LoadContextsAndDir) {
  const fs::path missing = dir_ / "none.toml";
  // The wording and the number 2 are those of the system error ENOENT.
  EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(missing); }),
            "reading media preset " + missing.string() + ": No such file or directory (os error 2)");
  const fs::path nameless = write("nameless.toml", "kind = \"dtf\"\n");
  // The path shows up twice: once from the context around parsing and once from the position of
  // the error, which names its file and line.
  EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(nameless); }),
            "parsing media preset " + nameless.string() + ": " + nameless.string() + " line 1: missing field `name`");
  const fs::path syntax = write("syntax.toml", "name = \"F\n");
  // rfind with start 0 can match at the very beginning or not at all, so this tests for a prefix.
  // The parser's own wording after it is left open.
  EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(syntax); }).rfind("parsing media preset " + syntax.string() + ": ", 0), 0u);
  // The byte E4 would open a three-byte UTF-8 sequence, but the letter u can't continue it. It
  // stands in a TOML comment, so the test also shows that the whole text is checked and not just
  // the values.
  const fs::path latin1 = write("latin1.toml", "name = \"F\"\n# Farbr\xe4ume\n");
  EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(latin1); }),
            "reading media preset " + latin1.string() + ": stream did not contain valid UTF-8");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  const fs::path odd = write("caf\xe9.toml", "kind = \"dtf\"\n");
  const std::string odd_shown = (dir_ / "caf\uFFFD.toml").string();
  EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(odd); }),
            "parsing media preset " + odd_shown + ": " + odd_shown + " line 1: missing field `name`");
  const MediaPreset m = MediaPreset::load(write("film.toml", "name = \"F\"\n"));
  // dir is the folder the file was loaded from, which relative paths in the preset are joined to.
  EXPECT_EQ(m.dir, dir_);
  // A bare file name gives an empty dir (the test runs in its build folder).
  const fs::path bare = "media_test_bare_" + std::to_string(::getpid()) + ".toml";
  // Written to the working directory, since a bare name has no folder part; the process id keeps
  // parallel runs apart.
  std::ofstream(bare) << "name = \"F\"\nlinearization = \"curves/film.json\"\n";
  const MediaPreset b = MediaPreset::load(bare);
  // Removed before the expectations, as this file lies outside the fixture's folder and TearDown
  // doesn't reach it.
  fs::remove(bare);
  EXPECT_TRUE(b.dir.empty());
  // With an empty dir nothing is put in front, and the path stays relative to the working
  // directory.
  EXPECT_EQ(b.linearization_path(), fs::path("curves/film.json"));
}

// The three path fields share the joining: a relative path goes below dir, an absolute one stays
// as it is. They differ in trimming and in the words that mean "no file", which give nullopt. The
// values are set on one preset in turn, so each loop must leave the others' fields alone.
TEST(MediaPreset, PathRule) {
  MediaPreset m;
  // The test creates nothing there; only the resulting paths are compared.
  m.dir = "/data/media";
  struct Case {
    const char* value;
    std::optional<fs::path> path;
  };
  // linearization has no reserved word. A value of nothing but white space counts as no file, yet
  // a value with other characters keeps its leading space.
  const Case linearization[] = {
      {"curves/film.json", fs::path("/data/media/curves/film.json")},
      {"/abs/c.json", fs::path("/abs/c.json")},
      {"   ", std::nullopt},
      {"\u00a0\u3000", std::nullopt},  // white space beyond ASCII is white space too
      {"", std::nullopt},
      {" c.json", fs::path("/data/media/ c.json")},  // taken untrimmed
  };
  for (const auto& c : linearization) {
    m.linearization = c.value;
    EXPECT_EQ(m.linearization_path(), c.path) << c.value;
  }
  // Here the value is trimmed first, white space beyond ASCII included, and `builtin` is
  // recognised in upper, lower or mixed case. Blank means the same as `builtin`.
  const Case output[] = {
      {" BuiltIn ", std::nullopt}, {"BUILTIN", std::nullopt}, {"", std::nullopt}, {"\u00a0builtin\u2003", std::nullopt},
      {"\u2003p.icc\u00a0", fs::path("/data/media/p.icc")},
      {"profiles/film.icc", fs::path("/data/media/profiles/film.icc")}, {"/p/film.icc", fs::path("/p/film.icc")},
  };
  for (const auto& c : output) {
    m.color.output_profile = c.value;
    EXPECT_EQ(m.output_profile_path(), c.path) << c.value;
  }
  // Trimmed like the output profile, but the reserved word is matched more narrowly: `srgb` and
  // `sRGB` are the built-in space, while `SRGB` is taken as a file name below dir.
  const Case rgb[] = {
      {"srgb", std::nullopt}, {" sRGB\t", std::nullopt}, {"", std::nullopt}, {"SRGB", fs::path("/data/media/SRGB")},
      {"\u3000srgb\u00a0", std::nullopt}, {"\u00a0in/a.icc\u2028", fs::path("/data/media/in/a.icc")},
      {"in/adobe.icc", fs::path("/data/media/in/adobe.icc")},
  };
  for (const auto& c : rgb) {
    m.color.default_rgb_profile = c.value;
    EXPECT_EQ(m.default_rgb_profile_path(), c.path) << c.value;
  }
  m.dir.clear();
  EXPECT_EQ(m.resolve("curves/film.json"), fs::path("curves/film.json"));
}

// load refuses NaN and the infinities, and a mask_dpi above 10000. Other finite values outside
// their ranges load without an error; the warnings they cause are the subject of the next test.
TEST_F(MediaFiles, NumbersMustBeFiniteAndWithinTheirRanges) {
  const std::string base = "name = \"F\"\n";
  struct Case {
    std::string toml;
    std::string error;  // empty: loads
  };
  // Left without total_percent on purpose: a case that uses it has to add that required field on
  // the line after.
  const std::string limits = "[ink_limits]\ncmyk_percent = [90, 90, 85, 95]\n";
  // The messages give the full key path. An array element is reported under the array's key
  // without an index, so -inf in second place reads `ink_limits.cmyk_percent`, and a map key with
  // a space keeps its quotes. TOML's `nan` is shown as NaN.
  const Case cases[] = {
      {base + "[color]\nbuiltin_gcr = nan\n", "color.builtin_gcr = NaN: use a finite number"},
      {base + limits + "total_percent = inf\n", "ink_limits.total_percent = inf: use a finite number"},
      {base + "[ink_limits]\ncmyk_percent = [90, -inf, 85, 95]\ntotal_percent = 300\n",
       "ink_limits.cmyk_percent = -inf: use a finite number"},
      {base + limits + "total_percent = 300\n[ink_limits.channel_percent]\nO = 80\n\"Light Cyan\" = nan\n",
       "ink_limits.channel_percent.\"Light Cyan\" = NaN: use a finite number"},
      {base + "[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = nan\n", "white.density = NaN: use a finite number"},
      {base + "[white]\nchoke_x_mm = inf\nchoke_y_mm = 0.1\ndensity = 1\n", "white.choke_x_mm = inf: use a finite number"},
      {base + "[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = 1\nbackground_tolerance = nan\n",
       "white.background_tolerance = NaN: use a finite number"},
      {base + "[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = 1\nmask_dpi = 10001\n",
       "white.mask_dpi = 10001: use at most 10000"},
      // The kind rule comes first.
      {base + "kind = \"DTF\"\n[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = nan\n",
       "kind = \"DTF\": use lower-case letters, digits and '-' (\"dtf\")"},
      // Out of range but finite: loads as written, the consumers clamp.
      {base + "[color]\nbuiltin_gcr = 2\n[ink_limits]\ncmyk_percent = [5, -150, 85, 95]\ntotal_percent = -1\n"
              "white_percent = -1\n[white]\nchoke_x_mm = -1\nchoke_y_mm = 19\ndensity = 1.5\nmask_dpi = 10000\n",
       ""},
      // At the edges of their ranges: loads.
      {base + "[color]\nbuiltin_gcr = 1\n[ink_limits]\ncmyk_percent = [0, 100, 85, 95]\ntotal_percent = 400\n"
              "white_percent = 0\n[white]\nchoke_x_mm = -1\nchoke_y_mm = 9\ndensity = 1\nmask_dpi = 10000\n",
       ""},
  };
  for (const auto& c : cases) {
    const fs::path p = write("film.toml", c.toml);
    // load puts the path in front of the bare message, so the table above can leave it out.
    const std::string want = c.error.empty() ? "no error" : "media preset " + p.string() + ": " + c.error;
    EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(p); }), want) << c.toml;
  }
  // validate() alone, as the engine calls it, without the file context.
  MediaPreset m = MediaPreset::parse(base);
  m.white.floor = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(media_error_of([&] { m.validate(); }), "white.floor = NaN: use a finite number");
}

// Numbers are not tested against ranges at load: a value the consumers clamp loads as written
// and is warned about with the file, the line, the key, the value and what it is clamped to.
TEST_F(MediaFiles, ValuesOutsideTheirRangesLoadAndAreWarned) {
  const std::string base = "name = \"F\"\n";
  const std::string white = "[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = 1\n";
  const std::string limits = "[ink_limits]\ncmyk_percent = [90, 90, 85, 95]\n";
  // An empty list means that the file must load without a warning, not that the case is unchecked.
  // The ceiling of the total follows the inks: four give 4 x 100 = 400, so 401 is clamped to 400,
  // while the rule for channel O under cmyk-extended makes it 5 x 100 = 500 and 500 passes. Array
  // warnings carry an index counted from 0. black_knockout_lightness = 1.5 draws no warning,
  // though the two thresholds after it do.
  struct Case {
    std::string toml;
    std::vector<std::string> warnings;  // each after "media P "
  } cases[] = {
      {base + limits + "total_percent = -5\n", {"line 4: `ink_limits.total_percent` = -5 is clamped to 0"}},
      {base + limits + "total_percent = 401\n", {"line 4: `ink_limits.total_percent` = 401 is clamped to 400"}},
      // The consumer holds the total to 100 for each ink.
      {base + limits + "total_percent = 500\n[separation]\nmethod = \"cmyk-extended\"\n[[separation.inks]]\n"
                       "channel = \"O\"\n",
       {}},
      {base + "[ink_limits]\ncmyk_percent = [90, -1e30, 85, 95]\ntotal_percent = 300\n",
       {"line 3: `ink_limits.cmyk_percent[1]` = -1e+30 is clamped to 0"}},
      {base + "[ink_limits]\ncmyk_percent = [90, 1e30, 120, 95]\ntotal_percent = 300\nwhite_percent = 150\n",
       {"line 3: `ink_limits.cmyk_percent[1]` = 1e+30 is clamped to 100",
        "line 3: `ink_limits.cmyk_percent[2]` = 120 is clamped to 100",
        "line 5: `ink_limits.white_percent` = 150 is clamped to 100"}},
      {base + limits + "total_percent = 300\n[ink_limits.channel_percent]\n\"Light Cyan\" = -0.5\n",
       {"line 6: `ink_limits.channel_percent.\"Light Cyan\"` = -0.5 is clamped to 0"}},
      {base + "[color]\nbuiltin_gcr = 2\n", {"line 3: `color.builtin_gcr` = 2 is clamped to 1"}},
      {base + "[white]\nchoke_x_mm = 1e9\nchoke_y_mm = 0.1\ndensity = 1\n", {}},  // no white left
      {base + "[white]\nchoke_x_mm = -25\nchoke_y_mm = 0.1\ndensity = 1\n", {}},  // no pull-in
      {base + white + "mask_dpi = 0\n", {"line 6: `white.mask_dpi` = 0 is clamped to 1"}},
      {base + "[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = 1.5\n", {"line 5: `white.density` = 1.5 is clamped to 1"}},
      {base + "[white]\nchoke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = -0.5\n",
       {"line 5: `white.density` = -0.5 is clamped to 0"}},
      {base + white + "black_knockout_lightness = 1.5\nalpha_threshold = 2\nwhite_highlight_threshold = 1.2\n",
       {"line 7: `white.alpha_threshold` = 2 is clamped to 1",
        "line 8: `white.white_highlight_threshold` = 1.2 is clamped to 1"}},
      {base + white + "background_tolerance = 500\n", {}},  // matches every colour
      // Rules are checked when an engine is built with them; any hue wraps, widths and strengths
      // are held to their ranges.
      {base + "[separation]\nmethod = \"cmyk-extended\"\n[[separation.inks]]\nchannel = \"O\"\nstrength = 1\n"
              "[[separation.inks]]\nchannel = \"G\"\nequivalent = [0, 1]\n",
       {}},
      {base + "[separation]\n[[separation.inks]]\nchannel = \"O\"\nhue = 390\nwidth = 360\n", {}},
      {base + "[separation]\nmethod = \"cmyk-extended\"\n[[separation.inks]]\nchannel = \"O\"\nhue = -1000\n"
              "width = 720\nstrength = 1.5\nequivalent = [4.5, 1]\n",
       {"line 7: `separation.inks[0].width` = 720 is clamped to 360",
        "line 8: `separation.inks[0].strength` = 1.5 is clamped to 1"}},
      // Method "cmyk" applies no rule, so none is held to anything.
      {base + "[separation]\n[[separation.inks]]\nchannel = \"O\"\nwidth = 720\nstrength = -1\n", {}},
  };
  for (const Case& c : cases) {
    const fs::path p = write("film.toml", c.toml);
    // Has to exist before load runs, as it collects the warnings raised meanwhile. A new one for
    // each case keeps an earlier case's warnings out of the comparison.
    const vask_base::WarningList warnings;
    EXPECT_EQ(media_error_of([&] { (void)MediaPreset::load(p); }), "no error") << c.toml;
    std::vector<std::string> want;
    // Warnings name the file as "media P", errors as "media preset P:".
    for (const auto& w : c.warnings) want.push_back("media " + p.string() + " " + w);
    // The order counts as well: in the case with three warnings, index 1 comes before index 2 and
    // white_percent last.
    EXPECT_EQ(warnings.texts(), want) << c.toml;
  }
}

// Percentages are floats but are written as doubles, so the text shows the float's exact
// neighbour.
TEST(InkLimits, SerializeWidensAndOmitsAnEmptyMap) {
  InkLimits l;
  // 72.5 can be held exactly in binary and stays short in the text; 85.3f can't and comes out as
  // 85.30000305175781.
  l.cmyk_percent = {85.3f, 100, 72.5f, 90};
  EXPECT_EQ(vask_base::toml_value(l.serialize()),
            "{ cmyk_percent = [85.30000305175781, 100.0, 72.5, 90.0], total_percent = 400.0, white_percent = 100.0 }");
  l.channel_percent = {{"O", 85.3f}, {"G", 72.5f}};
  // The entries come out sorted by key, G before O, whatever order they were given in. That keeps
  // the written text stable.
  EXPECT_EQ(vask_base::toml_value(*l.serialize().find("channel_percent")), "{ G = 72.5, O = 85.30000305175781 }");
  // Narrowing 85.30000305175781 back to float gives the same bits as 85.3f, so the long digits
  // lose nothing.
  EXPECT_EQ(vask_base::from_node<InkLimits>(l.serialize()), l);
}

// Sets values in each section of a preset for the golden file and the read-back tests. A change
// here changes the written text, so media-full.toml has to change with it.
MediaPreset full_preset() {
  MediaPreset m;
  // The quotes inside the name make the writer escape them and the reader undo it.
  m.name = "Film \"Pro\"";
  m.kind = "dtf";
  m.linearization = "curves/film.json";
  // Filled by position, so the values follow the order in which ColorSettings declares its fields.
  // Swapping its two neighbouring bools there would still compile and mix them up here.
  m.color = {ColorMode::LinearizationOnly, "profiles/film.icc", Intent::RelativeColorimetric, false, true, "sRGB", 0.65f};
  m.ink_limits.cmyk_percent = {85.3f, 90, 72.5f, 95};
  m.ink_limits.total_percent = 310;
  m.ink_limits.white_percent = 95;
  m.ink_limits.channel_percent = {{"O", 80}, {"G", 77.7f}};
  m.white.mode = PrintMode::WhiteOnly;
  m.white.alpha_mode = AlphaMode::Scaled;
  m.white.alpha_threshold = 0.35f;
  m.white.choke_x_mm = 0.25;
  m.white.choke_y_mm = 0.2;
  m.white.mask_dpi = 360;
  m.white.density = 0.9f;
  m.white.boost_enabled = true;
  m.white.boost = 0.4f;
  m.white.floor = 0.6f;
  m.white.black_knockout = true;
  m.white.black_knockout_lightness = 0.1f;
  m.white.black_knockout_remove_color = true;
  m.white.white_highlight_threshold = 0.95f;
  m.white.background_removal = BackgroundRemoval::Flood;
  m.white.background_key_rgb = {250, 250, 245};
  m.white.background_tolerance = 30.5f;
  // Also by position: the algorithm, then the two switches that are on by default, both turned
  // off.
  m.screen = {ScreenAlgorithm::BlueNoise, false, false};
  m.separation.method = SeparationMethod::CmykExtended;
  // The two inks complement each other: O sets a hue and leaves the width and strength alone, G
  // does the reverse. Their `equivalent` lists differ in length, two entries against one.
  ExtendedInk o("O");
  o.hue = 28.5f;
  o.equivalent = {0.55f, 1.0f};
  ExtendedInk g("G");
  g.width = 75;
  g.strength = 0.8f;
  g.replaces = {InkKind::Cyan};
  g.equivalent = {0.9f};
  m.separation.inks = {o, g};
  return m;
}

// Two checks for each preset: the text must equal the golden file byte for byte, which pins layout
// and key order, and parsing it must give the preset back, which shows that no field got lost on
// the way.
TEST(MediaPreset, SerializeGoldenFiles) {
  struct Case {
    const char* file;
    MediaPreset preset;
  };
  MediaPreset plain;
  plain.name = "Film";
  const Case cases[] = {{"media-full.toml", full_preset()}, {"media-default.toml", plain}};
  for (const auto& c : cases) {
    const std::string text = c.preset.serialize();
    EXPECT_EQ(text, vask_base::read_file(kTestdata / c.file)) << c.file;
    // This holds because neither preset has a dir; parse knows no folder and leaves it empty.
    EXPECT_EQ(MediaPreset::parse(text), c.preset) << c.file;
  }
  // dir is never written; ignored keys are dropped.
  MediaPreset loaded = MediaPreset::parse("name = \"Film\"\nnote = 1\n[screen]\nnote = 2\n");
  loaded.dir = "/data/media";
  EXPECT_EQ(loaded.serialize(), plain.serialize());
  // Method cmyk-extended without rules keeps its table, without `inks`.
  MediaPreset ext = plain;
  ext.separation.method = SeparationMethod::CmykExtended;
  // The line breaks in the searched text tie the header to the start of a line and `method` to the
  // line right after it.
  EXPECT_NE(ext.serialize().find("\n[separation]\nmethod = \"cmyk-extended\"\n"), std::string::npos);
  // The whole text can be searched, as `ink_limits` doesn't contain the word `inks`.
  EXPECT_EQ(ext.serialize().find("inks"), std::string::npos);
  EXPECT_EQ(MediaPreset::parse(ext.serialize()), ext);
  // Rules under method cmyk are kept and written.
  MediaPreset kept = plain;
  // `method` has to be written before the [[separation.inks]] header: in TOML a key after that
  // header would belong to the ink and no longer to [separation].
  kept.separation.inks = {ExtendedInk("X")};
  EXPECT_NE(kept.serialize().find("[separation]\nmethod = \"cmyk\"\n\n[[separation.inks]]\nchannel = \"X\"\n"),
            std::string::npos);
}

// Here a document is put together from the sections' own nodes, as opposed to the preset's
// serialize, and read back. Only the three sections that were added are compared, since color and
// screen are missing from the document and come back as defaults.
TEST(MediaPreset, ValueFormsReadBackEqual) {
  const MediaPreset m = full_preset();
  Node doc = Node::table();
  // parse refuses a document without a name, so it is needed even though the test doesn't compare
  // it.
  doc.set("name", Node::string(m.name));
  doc.set("ink_limits", m.ink_limits.serialize());
  doc.set("white", m.white.table_value());
  doc.set("separation", m.separation.table_value());
  const MediaPreset back = MediaPreset::parse(vask_base::write_toml(doc));
  EXPECT_EQ(back.ink_limits, m.ink_limits);
  EXPECT_EQ(back.white, m.white);
  EXPECT_EQ(back.separation, m.separation);
}

// Runs the presets and printer descriptions of the source tree through load and then resolves the
// extra inks against the printer's channels, so an edit to one file that no longer fits the other
// fails here.
TEST(ShippedMedia, BothPresetsLoadAndSeparateOnTheirPrinters) {
  const MediaPreset standard = MediaPreset::load(kMediaSource / "media/dtf-standard.toml");
  EXPECT_EQ(standard.kind, "dtf");
  EXPECT_EQ(standard.separation.method, SeparationMethod::Cmyk);
  const PrinterConfig cmykw = PrinterConfig::load(kMediaSource / "printers/rezura-dtf-60.toml");
  // Method `cmyk` uses no ink rules, so nothing is resolved.
  EXPECT_TRUE(resolve_extended_inks(standard.separation, cmykw.name, cmykw.channels).empty());

  const MediaPreset orange = MediaPreset::load(kMediaSource / "media/dtf-orange.toml");
  EXPECT_EQ(orange.dir, kMediaSource / "media");
  const PrinterConfig six = PrinterConfig::load(kMediaSource / "printers/rezura-dtf-60-orange.toml");
  // ASSERT rather than EXPECT: the test stops here if the count is wrong, instead of going on to
  // index into the list.
  ASSERT_EQ(six.channels.size(), 6u);
  const auto inks = resolve_extended_inks(orange.separation, six.name, six.channels);
  // Needed before inks[0] is read, which an empty list doesn't have.
  ASSERT_EQ(inks.size(), 1u);
  // A resolved ink holds an index into the printer's channels, not a name, so it is valid only
  // together with the list it was resolved against.
  EXPECT_EQ(six.channels[inks[0].channel].ink, InkKind::Orange);
  EXPECT_EQ(inks[0].hue, 30.0f);
  EXPECT_EQ(inks[0].replaces, (std::vector<InkKind>{InkKind::Magenta, InkKind::Yellow}));
  // at() throws when the preset has no entry for O, which fails the test as well.
  EXPECT_EQ(orange.ink_limits.channel_percent.at("O"), 85.0f);
  // The orange preset on the five-channel printer is refused when an engine is built.
  EXPECT_EQ(media_error_of([&] { (void)resolve_extended_inks(orange.separation, cmykw.name, cmykw.channels); }),
            "separation ink \"O\" is not a channel of printer \"Rezura DTF 60\" (channels: C, M, Y, K, W)");
}

}  // namespace
}  // namespace corvel_core::config
