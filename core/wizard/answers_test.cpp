/*
 * Runs the wizard's answers against a small printer and media written to a temporary folder, then
 * checks the message returned, the stored overrides and the files left on disk. Every test builds
 * a Fixture, which computes a step from the two files under the current overrides and hands it to
 * apply together with a check function. The overrides are the shared state: an accepted answer
 * changes them in place, so later answers in the same test build on earlier ones. A refused answer
 * must leave them untouched, and Fixture::error asserts this. The last test calls apply without a
 * check argument, so that its default runs instead of the stub.
 */
#include "core/wizard/answers.hpp"

#include <gtest/gtest.h>

#include "core/calibrate/test_support.hpp"
#include "core/curves/curves.hpp"

namespace corvel_core::wizard {
namespace {

using calibrate::testing::read_file;
using calibrate::testing::ScopedEnv;
using calibrate::testing::TempDir;
using calibrate::testing::write_file;
using calibrate::testing::write_program;

// The four channels fix how many numbers the tests must enter: C and M are process inks, W is left
// out of the ink limits, and Orange is the only extended ink. So P14 takes 4 prices plus film, and
// R4 takes one L*, a*, b* triple. The first level_strength, 0.35, is the ceiling that the P11
// cases run against.
const char* kPrinter = R"(name = "Fixture"
[prn]
magic = "FIXT"
xdpi = 720
ydpi = 720
passes = 4
field_0x28 = 1
resolutions = [[720, 720]]
[[channels]]
name = "C"
ink = "cyan"
[[channels]]
name = "M"
ink = "magenta"
[[channels]]
name = "W"
ink = "white"
[[channels]]
name = "Orange"
ink = "orange"
[roll]
roll_width_mm = 600.0
printable_width_mm = 584.0
left_offset_mm = 8.0
margin_top_mm = 10.0
margin_bottom_mm = 15.0
item_gap_mm = 4.0
[output]
mirror = true
[drops]
level_volume_pl = [3.5, 7.0, 12.0]
level_strength = [0.35, 0.6, 1.0]
medium_start = 0.3
large_start = 0.55
white_level = 3
)";

// The third and fourth cmyk_percent values, 85 and 95, have no channel on the fixture printer. The
// P7 case relies on them to show that limits nobody was asked for are kept.
const char* kMedia = R"(name = "Fixture film"
[ink_limits]
cmyk_percent = [90.0, 80.0, 85.0, 95.0]
total_percent = 280.0
[white]
choke_x_mm = 0.18
choke_y_mm = 0.15
density = 0.9
)";

// Stands in for building a RIP engine: reads the media's curves file when it names one, as
// the engine does, so a broken curves file makes the settings unusable.
void engine_check(const config::PrinterConfig&, const config::MediaPreset& m) {
  // A media without a curves file passes at once. The loaded curves are dropped, since only an
  // exception from load matters here.
  if (auto p = m.linearization_path()) curves::CurvesFile::load(*p);
}

// dir must stay the first member: the paths below are built from it in declaration order, and it
// is destroyed after them. The user folder is only named here, not created, so a test that puts
// files in it has to make it first.
struct Fixture {
  TempDir dir;
  std::filesystem::path printer = dir / "fixture.toml";
  std::filesystem::path media = dir / "film.toml";
  std::filesystem::path user = dir / "user";
  packs::Overrides o;

  Fixture() {
    write_file(printer, kPrinter);
    write_file(media, kMedia);
  }
  // Merges the overrides afresh on each call, so the step shows what earlier answers stored.
  // Overrides that don't load throw from here, before apply is reached.
  Step step_of(std::string_view tag) const {
    return step(tag, o.apply_printer(printer), o.apply_media(media));
  }
  Applied answer(std::string_view tag, const Answer& a, const EngineCheck& check = engine_check) {
    return apply(step_of(tag), a, printer, media, o, user, check);
  }
  // Returns the text of the refusal. An accepted answer gives "(no error)", which fails the
  // caller's comparison with a readable value. Other exception types aren't caught and fail the
  // test by themselves.
  std::string error(std::string_view tag, const Answer& a, const EngineCheck& check = engine_check) {
    const packs::Overrides before = o;
    try {
      answer(tag, a, check);
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(o, before) << "a refused answer changed the overrides";
      return e.display();
    }
    return "(no error)";
  }
};

// These are the entered values, matched to the step's fields by position; the Numbers of a step
// holds the fields themselves.
answer::Numbers nums(std::vector<double> v) { return {std::move(v)}; }

TEST(WizardAnswers, RefusedAnswers) {
  struct Case {
    std::string_view tag;
    Answer answer;
    // Only the start of the message is compared, so a case needn't spell out what follows it.
    std::string want;
  };
  // P4 rounds its resolution, so 0.4 is refused although it is above 0, and NAN is refused with
  // the same text. The three P1 orders cover a duplicate, a missing channel and index 4 where only
  // 0 to 3 exist. P3 fails because 6 is larger than 5, and P11 because 40 % is 0.4, above the
  // small-drop strength of 0.35. R7 wants 7 numbers: limits for C, M and Orange, the total, and
  // three white fields.
  const Case cases[] = {
      {"P4", answer::Done{}, "P4 needs 3 numbers"},
      {"P4", nums({720, 720}), "P4 needs 3 numbers"},
      {"P4", nums({720, 0.4, 4}), "resolution and passes must be numbers above 0"},
      {"P4", nums({720, 720, NAN}), "resolution and passes must be numbers above 0"},
      {"P1", answer::Yes{}, "that answer doesn't fit step P1"},
      {"P8", answer::Yes{}, "that answer doesn't fit step P8"},
      {"P5", answer::Yes{}, "that answer doesn't fit step P5"},
      {"P1", answer::Order{{0, 0, 2, 3}}, "each ink must be picked exactly once"},
      {"P1", answer::Order{{0, 1, 2}}, "each ink must be picked exactly once"},
      {"P1", answer::Order{{0, 1, 2, 4}}, "each ink must be picked exactly once"},
      {"P3", nums({6, 5, 12, 3}), "drop volumes must grow small \u2192 medium \u2192 large"},
      {"P11", nums({40, 55}), "drops: medium_start must not exceed the small-drop strength"},
      {"R7", nums({90, 80, 100, 280, 0.2, 0.2}), "R7 needs 7 numbers"},
      {"P14", nums({0.1, 0.1, 0.1, 0.1}), "P14 needs 5 numbers"},
      {"R4", nums({60, 50, 70, 1, 2, 3}), "R4 needs 3 numbers"},
      {"P6", nums({700, 8, 10, 15, 1}), "P6 needs 4 numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // A fresh fixture for each case keeps one answer from affecting the next.
    Fixture f;
    const std::string got = f.error(c.tag, c.answer);
    EXPECT_TRUE(got.starts_with(c.want)) << got;
  }
}

TEST(WizardAnswers, StoredSectionsAndMessages) {
  struct Case {
    std::string_view tag;
    Answer answer;
    std::string message;
    // Left empty where the message and the verified tag are all there is to look at; the loop
    // tests for that before calling it.
    std::function<void(const config::PrinterConfig&, const config::MediaPreset&)> check;
  };
  // The two P3 cases show the white level being held within 1 to 3: 0.4 is stored as 1 and 7 as 3.
  // The second also shows that equal small and medium volumes are accepted. The P10 message rounds
  // 0.123 to two decimals.
  const Case cases[] = {
      {"P5", answer::Done{}, "Marked as done.", {}},
      {"P2", answer::Done{}, "Marked as done.", {}},
      {"P13", answer::Yes{}, "PrintExp accepts Tavelon files.", {}},
      {"P2", answer::Yes{}, "Mirror setting confirmed.", {}},
      {"P2", answer::No{}, "Mirror is now off.", [](auto& p, auto&) { EXPECT_FALSE(p.output.mirror); }},
      {"P1", answer::Order{{1, 0, 2, 3}}, "Channel order is now M, C, W, Orange.",
       [](auto& p, auto&) {
         // Each entry of the order is an index into the old channel list, so {1, 0, 2, 3} puts old
         // channel 1 first. The ink has to move along with the name.
         EXPECT_EQ(p.channels[0].name, "M");
         EXPECT_EQ(p.channels[0].ink, config::InkKind::Magenta);
         EXPECT_EQ(p.channels[1].name, "C");
       }},
      {"P4", nums({720.4, 1440.5, 4}), "720 \u00d7 1441 dpi, 4 passes.",
       [](auto& p, auto&) {
         // Resolutions are rounded to whole dpi: 720.4 becomes 720 and 1440.5 becomes 1441. The
         // new pair is added after the existing one, while the next case enters a pair already
         // listed and the list keeps its single entry.
         EXPECT_EQ(p.prn.xdpi, 720u);
         EXPECT_EQ(p.prn.ydpi, 1441u);
         EXPECT_EQ(p.prn.resolutions, (std::vector<std::pair<uint32_t, uint32_t>>{{720, 720}, {720, 1441}}));
       }},
      {"P4", nums({720, 720, 2}), "720 \u00d7 720 dpi, 2 passes.",
       [](auto& p, auto&) { EXPECT_EQ(p.prn.resolutions.size(), 1u); }},
      {"P6", nums({700, 8, 10, 15}), "Printable width 700 mm.",
       [](auto& p, auto&) {
         // The fixture's roll is 600 mm wide, so a printable width of 700 mm has to raise the roll
         // width with it.
         EXPECT_EQ(p.roll.printable_width_mm, 700);
         EXPECT_EQ(p.roll.roll_width_mm, 700);
       }},
      {"P3", nums({4, 8, 12, 0.4}), "Drop volumes saved.", [](auto& p, auto&) { EXPECT_EQ(p.drops.white_level, 1); }},
      {"P3", nums({4, 4, 12, 7}), "Drop volumes saved.", [](auto& p, auto&) { EXPECT_EQ(p.drops.white_level, 3); }},
      {"R3", nums({500, 5, 6, 7, 3, 6, 9, 2}), "Roll and drops saved.",
       [](auto& p, auto&) {
         // The first four numbers belong to the roll and the last four to the drops, in the order
         // in which the step joins its two field groups.
         EXPECT_EQ(p.roll.margin_bottom_mm, 7);
         EXPECT_EQ(p.drops.level_volume_pl, (std::array<double, 3>{3, 6, 9}));
       }},
      {"P7", nums({80, 70, 60, 250}), "Total ink limit 250 %.",
       [](auto&, auto& m) {
         // 80 and 70 replace the entries for C and M, while 85 and 95 stay because this printer
         // has no such channels. The third number goes to Orange, which is stored by channel name
         // instead of by position.
         EXPECT_EQ(m.ink_limits.cmyk_percent, (std::array<float, 4>{80, 70, 85, 95}));
         EXPECT_EQ(m.ink_limits.channel_percent.at("Orange"), 60.0f);
       }},
      {"R7", nums({80, 70, 60, 250, 0.2, 0.1, 95}), "Ink limits and white saved.",
       [](auto&, auto& m) {
         // The fourth number is the total. The last three are the white fields, with the density
         // entered as 95 % and stored as 0.95.
         EXPECT_EQ(m.ink_limits.total_percent, 250);
         EXPECT_EQ(m.white.choke_y_mm, 0.1);
         EXPECT_EQ(m.white.density, 0.95f);
       }},
      {"P10", nums({0.123, 0.2, 80}), "Choke 0.12 \u00d7 0.20 mm.",
       [](auto&, auto& m) { EXPECT_EQ(m.white.density, 0.8f); }},
      {"P11", nums({20, 50}), "Breakpoints saved.", [](auto& p, auto&) { EXPECT_EQ(p.drops.medium_start, 0.2f); }},
      {"P14", nums({0.1, 0.2, 0.3, 0.4, 2.5}), "Prices saved.",
       [](auto& p, auto&) {
         // Prices follow the channel order, so the fourth goes to channel 3, Orange, and the
         // number after the last channel is the film price.
         EXPECT_EQ(p.channels[3].price_per_ml, 0.4);
         EXPECT_EQ(p.roll.film_price_per_m, 2.5);
       }},
      {"P16", nums({6.5, 4}), "Marks 6.5 mm with 4 mm clear.",
       [](auto& p, auto&) { EXPECT_EQ(p.cut.mark_size_mm, 6.5); }},
      {"R4", nums({62, 50, 76}), "Ink colours saved.",
       [](auto& p, auto&) {
         // The only triple belongs to Orange, the one extended ink. A process ink such as C must
         // not gain a colour from it.
         EXPECT_EQ(p.channels[3].lab, (std::array<float, 3>{62, 50, 76}));
         EXPECT_FALSE(p.channels[0].lab.has_value());
       }},
      {"R6", nums({0.6, 90}), "Substitution saved.",
       [](auto&, auto& m) {
         // Stops this check when the list is empty, since the next line indexes it. The 0.6 sets
         // the first ink of the pair while the second stays at 1.0, and 90 % becomes a strength of
         // 0.9. The width comes from neither entered number.
         ASSERT_EQ(m.separation.inks.size(), 1u);
         const auto& r = m.separation.inks[0];
         EXPECT_EQ(r.channel, "Orange");
         EXPECT_EQ(r.replaces, (std::vector<config::InkKind>{config::InkKind::Magenta, config::InkKind::Yellow}));
         EXPECT_EQ(r.equivalent, (std::vector<float>{0.6f, 1.0f}));
         EXPECT_EQ(r.strength, 0.9f);
         EXPECT_EQ(r.width, 60.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Fixture f;
    // Answering must take the step's own tag off the skipped list and leave other tags alone; P99
    // is there to prove the second half.
    f.o.wizard.skipped = {std::string(c.tag), "P99"};
    EXPECT_EQ(f.answer(c.tag, c.answer), (Applied{c.message, true}));
    EXPECT_TRUE(f.o.verified.contains(std::string(c.tag)));
    EXPECT_EQ(f.o.wizard.skipped, (std::set<std::string>{"P99"}));
    // What was stored reads back through the overrides.
    if (c.check) c.check(f.o.apply_printer(f.printer), f.o.apply_media(f.media));
    // It survives being written and read again.
    EXPECT_EQ(packs::Overrides::parse(f.o.toml()), f.o);
  }
}

// Pins the exact text of the stored overrides. The tags come out in text order, so P10 stands
// before P2 although P2 was answered first. The media table is keyed by the stem of film.toml, not
// by the name inside that file.
TEST(WizardAnswers, GoldenOverrides) {
  Fixture f;
  f.answer("P2", answer::No{});
  f.answer("P10", nums({0.25, 0.2, 85}));
  // Whole sections replace earlier values; 32-bit floats are stored widened.
  EXPECT_EQ(f.o.toml(),
            "verified = [\n    \"P10\",\n    \"P2\",\n]\n\n"
            "[printer.output]\nband_rows = 256\ndefault_raster_dpi = 300.0\nfull_width = false\nmirror = false\n"
            "vector_dpi = 600.0\nwarn_below_dpi = 150.0\n\n"
            "[media.film.white]\nalpha_mode = \"threshold\"\nalpha_threshold = 0.5\n"
            "background_key_rgb = [\n    255,\n    255,\n    255,\n]\nbackground_removal = \"off\"\n"
            "background_tolerance = 24.0\nblack_knockout = false\nblack_knockout_lightness = 0.11999999731779099\n"
            "black_knockout_remove_color = false\nboost = 0.0\nboost_enabled = false\nchoke_x_mm = 0.25\n"
            "choke_y_mm = 0.2\ndensity = 0.8500000238418579\nfloor = 1.0\nmask_dpi = 720\n"
            "mode = \"color_and_white\"\nwhite_highlight_threshold = 0.9800000190734863\n\n[wizard]\n");
}

// Answering No to P13 is an accepted answer, not an error: it returns with verified false and
// leaves a note under the tag. A later Done still verifies the same step, even though the step
// asks a yes or no question.
TEST(WizardAnswers, PrintExpRefusedTheFile) {
  Fixture f;
  EXPECT_EQ(f.answer("P13", answer::No{}),
            (Applied{"Not verified. See \"PrintExp refuses the file\" in TROUBLESHOOTING.md and send a support bundle.",
                     false}));
  EXPECT_FALSE(f.o.verified.contains("P13"));
  EXPECT_EQ(f.o.wizard.notes.at("P13"), "PrintExp did not accept the file");
  EXPECT_TRUE(f.answer("P13", answer::Done{}).verified);
}

TEST(WizardAnswers, UnusableSettingsAreRefused) {
  Fixture f;
  // Plays an engine that rejects the merged settings. Its text must reach the user behind the
  // "these settings can't be used" prefix.
  const auto fail = [](const config::PrinterConfig&, const config::MediaPreset&) {
    throw vask_base::Error("the curves file is broken");
  };
  EXPECT_EQ(f.error("P10", nums({0.2, 0.2, 90}), fail), "these settings can't be used: the curves file is broken");
  // Overrides that don't load before the answer: the loader's error, unchanged.
  f.o.printer = vask_base::Node::table();
  // Written straight into the overrides, past any answer, because P3 would bring a 9 down to 3.
  // The error comes from merging the overrides for the step, so it carries no prefix.
  packs::set_path(f.o.printer, "drops.white_level", vask_base::Node::integer(9));
  EXPECT_EQ(f.error("P5", answer::Done{}), "drops.white_level must be 1, 2 or 3");
}

TEST(WizardAnswers, LinearizationCurves) {
  Fixture f;
  // Three rows for each channel is the smallest set that builds a curve; the last part of this
  // test shows two rows being refused.
  write_file(f.dir / "m.csv", "channel,percent,value\nC,0,0.05\nC,50,0.85\nC,100,1.35\nM,0,0.1\nM,50,0.5\nM,100,1\n");
  EXPECT_EQ(f.answer("P8", answer::File{f.dir / "m.csv"}), (Applied{"Curves for 2 channels saved.", true}));
  // The override holds an absolute path, so the expected path is made absolute before the two are
  // compared.
  const auto final_path = std::filesystem::absolute(f.user / "curves/fixture-film.json");
  EXPECT_EQ(f.o.apply_media(f.media).linearization, final_path.string());
  EXPECT_EQ(curves::CurvesFile::load(final_path).channels.size(), 2u);
  // The pending name belongs to the time before acceptance. It must be gone after a success here
  // and after a refusal further down.
  EXPECT_FALSE(std::filesystem::exists(f.user / "curves/fixture-film.pending.json"));

  // A refused answer leaves the stored curves, their bytes and the overrides as they were.
  const std::string before = read_file(final_path);
  // These measurements are good enough to build a curve, so the refusal comes from the check and
  // not from reading the file.
  write_file(f.dir / "k.csv", "K,0,0.05\nK,50,0.85\nK,100,1.35\n");
  const auto fail = [](const config::PrinterConfig&, const config::MediaPreset&) { throw vask_base::Error("no"); };
  EXPECT_EQ(f.error("P8", answer::File{f.dir / "k.csv"}, fail), "these settings can't be used: no");
  EXPECT_EQ(read_file(final_path), before);
  EXPECT_FALSE(std::filesystem::exists(f.user / "curves/fixture-film.pending.json"));
  // Rows under a name the printer has no channel of are saved, and the answer says they aren't applied.
  write_file(f.dir / "named.csv", "cyan,0,0.05\ncyan,50,0.85\ncyan,100,1.35\norange,0,0\norange,50,1\norange,100,2\n");
  // Curves are matched to channels by name without regard to case, so orange finds Orange. Cyan is
  // the ink of channel C but not its name, so it counts as unknown.
  EXPECT_EQ(f.answer("P8", answer::File{f.dir / "named.csv"}),
            (Applied{"Curves for 2 channels saved. This printer has no channel CYAN, so that curve isn't applied (its "
                     "channels: C, M, W, Orange).",
                     true}));
  // Measurements that build no curve are refused with their own message.
  write_file(f.dir / "bad.csv", "K,0,0.05\nK,100,1.35\n");
  // The message names the channel and has no "these settings can't be used" prefix, because the
  // settings never get as far as the check.
  EXPECT_EQ(f.error("P8", answer::File{f.dir / "bad.csv"}), "channel K: need at least 3 measurements");
}

// The answer's files name a user folder that isn't UTF-8 as text, each ill-formed byte one U+FFFD.
TEST(WizardAnswers, AUserFolderThatIsntUtf8IsShownAsText) {
  Fixture f;
  // A lone E9 byte starts a longer UTF-8 sequence that never follows, so the folder name is
  // ill-formed.
  f.user = f.dir / "u\xe9";
  std::filesystem::create_directories(f.user);
  // A plain file where the curves folder belongs makes creating that folder fail, which gives an
  // error message containing the path.
  write_file(f.user / "curves", "a file, not a folder");
  write_file(f.dir / "m.csv", "C,0,0.05\nC,50,0.85\nC,100,1.35\n");
  EXPECT_EQ(f.error("P8", answer::File{f.dir / "m.csv"}),
            "creating " + (f.dir / "u\uFFFD/curves").string() + ": Not a directory (os error 20)");
}

TEST(WizardAnswers, IccProfile) {
  Fixture f;
  std::filesystem::create_directories(f.dir / "bin");
  std::filesystem::create_directories(f.dir / "empty");
  // Points PATH at an empty folder so that a colprof installed on the test machine can't be found.
  // The stub scripts still run, because they name /bin/sh in full and use only what the shell has
  // built in.
  ScopedEnv path("PATH", (f.dir / "empty").string());
  write_file(f.dir / "m.txt",
             "BEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
             "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\nEND_DATA\n");
  {
    // Removes the variable for this block only. The block ends before the same variable is set to
    // the stub's folder.
    ScopedEnv argyll("CORVEL_ARGYLL", std::nullopt);
    EXPECT_EQ(f.error("P9", answer::File{f.dir / "m.txt"}),
              "ArgyllCMS isn't installed (colprof not found). Install it from https://www.argyllcms.com/ (or set "
              "CORVEL_ARGYLL to its bin folder), then choose the file again.");
  }
  ScopedEnv argyll("CORVEL_ARGYLL", (f.dir / "bin").string());
  // A stand-in colprof: the profile is its description (after -D) and the .ti3 it was given.
  write_program(f.dir / "bin/colprof", "#!/bin/sh\nprintf '%s' \"$4\" > \"$6\"\n");
  // One patch is enough for a profile here, since the stub never reads the measurements.
  EXPECT_EQ(f.answer("P9", answer::File{f.dir / "m.txt"}), (Applied{"Profile built and selected.", true}));
  const auto icc = std::filesystem::absolute(f.user / "profiles/fixture-film.icc");
  const auto media = f.o.apply_media(f.media);
  EXPECT_EQ(media.color.output_profile, icc.string());
  EXPECT_EQ(media.color.mode, config::ColorMode::Icc);
  EXPECT_EQ(read_file(icc), "Tavelon Fixture Fixture film");
  EXPECT_FALSE(std::filesystem::exists(f.user / "profiles/fixture-film.ti3"));  // no work file beside it
  EXPECT_FALSE(std::filesystem::exists(f.user / "profiles/fixture-film.pending.icc"));

  // colprof failing, or the engine refusing the profile: the old profile stays.
  write_program(f.dir / "bin/colprof", "#!/bin/sh\necho broken > \"$6\"\nexit 2\n");
  // This stub writes its output file before exiting with 2, so a file being there must not count
  // as success.
  EXPECT_EQ(f.error("P9", answer::File{f.dir / "m.txt"}), "colprof failed (exit status: 2)");
  // Now colprof succeeds and the check refuses, which is the other way a finished profile can be
  // turned down.
  write_program(f.dir / "bin/colprof", "#!/bin/sh\necho other > \"$6\"\n");
  const auto fail = [](const config::PrinterConfig&, const config::MediaPreset&) { throw vask_base::Error("no"); };
  EXPECT_EQ(f.error("P9", answer::File{f.dir / "m.txt"}, fail), "these settings can't be used: no");
  EXPECT_EQ(read_file(icc), "Tavelon Fixture Fixture film");
  EXPECT_FALSE(std::filesystem::exists(f.user / "profiles/fixture-film.pending.icc"));
  EXPECT_FALSE(std::filesystem::exists(f.user / "profiles/fixture-film.pending.ti3"));
}

}  // namespace
}  // namespace corvel_core::wizard

namespace corvel_core::wizard {
namespace {

// Completion with the RIP engine itself: it reads curves and profiles, so broken ones are
// refused and leave nothing behind.
TEST(WizardAnswers, TheEngineChecksTheSettings) {
  Fixture f;
  // Calls apply directly because Fixture::answer would pass the stub check.
  EXPECT_EQ(apply(f.step_of("P10"), nums({0.2, 0.2, 90}), f.printer, f.media, f.o, f.user).message,
            "Choke 0.20 \u00d7 0.20 mm.");
  write_file(f.dir / "m.csv", "C,0,0.05\nC,50,0.85\nC,100,1.35\n");
  EXPECT_TRUE(apply(f.step_of("P8"), answer::File{f.dir / "m.csv"}, f.printer, f.media, f.o, f.user).verified);

  // A profile the engine can't open.
  std::filesystem::create_directories(f.dir / "bin");
  ScopedEnv argyll("CORVEL_ARGYLL", (f.dir / "bin").string());
  write_program(f.dir / "bin/colprof", "#!/bin/sh\necho 'not a profile' > \"$6\"\n");
  write_file(f.dir / "m.txt",
             "BEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
             "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\nEND_DATA\n");
  const packs::Overrides before = f.o;
  try {
    apply(f.step_of("P9"), answer::File{f.dir / "m.txt"}, f.printer, f.media, f.o, f.user);
    // Reached only if apply accepts the profile. It records a failure without throwing, so the
    // checks below still run.
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    // Compares only the prefix, as the rest is the engine's own wording.
    EXPECT_TRUE(std::string_view(e.display()).starts_with("these settings can't be used: ")) << e.display();
  }
  EXPECT_EQ(f.o, before);
  EXPECT_FALSE(std::filesystem::exists(f.user / "profiles/fixture-film.icc"));
  EXPECT_FALSE(std::filesystem::exists(f.user / "profiles/fixture-film.pending.icc"));

  // A curves file that can't be read any more makes every answer unusable.
  f.o.set_media("film", "linearization", (f.dir / "gone.json").string());
  try {
    // Done enters no new value, yet the merged settings are still checked, so a step unrelated to
    // curves is refused too.
    apply(f.step_of("P5"), answer::Done{}, f.printer, f.media, f.o, f.user);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_TRUE(std::string_view(e.display()).starts_with("these settings can't be used: ")) << e.display();
  }
}

}  // namespace
}  // namespace corvel_core::wizard
