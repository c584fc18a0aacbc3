/*
 * Saves calibration answers as TOML, loads them again and merges them over the shipped printer and
 * media files, checking results and error texts. Tables of cases cover the helpers for stems,
 * merging and dotted paths, which need no disk. The OverridesTest fixture covers the rest: a test
 * saves an Overrides or writes raw text into a temporary user folder, runs a loader, and compares
 * the result or the message that error_of returns. Saved text is compared exactly, and the line
 * numbers in several messages follow from that layout, so a change to what save writes moves both.
 */
#include "core/packs/overrides.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "vask/base/file.hpp"
#include "vask/base/toml.hpp"
#include "vask/base/warnings.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::packs {
namespace {

namespace fs = std::filesystem;
using vask_base::Node;
using vask_base::parse_toml;
using vask_product::internal::read_file;
using vask_product::internal::ScopedEnv;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

const fs::path kSource = VASK_SOURCE_DIR;
// Both shipped files are read from the source tree, so editing them changes what these tests load.
// Their stems matter too: rezura-dtf-60 names the overrides file and dtf-standard the table under
// `media`.
const fs::path kPrinter = kSource / "printers" / "rezura-dtf-60.toml";
const fs::path kMedia = kSource / "media" / "dtf-standard.toml";

const std::string kHeader =
    "# Calibration answers for rezura-dtf-60 (written by the calibration wizard).\n"
    "# Merged over the shipped printer and media files; delete this file to start over.\n\n";

// Turns success and failure into strings that can be compared in one expectation. Just
// vask_base::Error is caught; another exception type leaves the function and fails the test.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

// The last extension alone is cut, and a dot that opens the name starts none: archive.tar.gz gives
// archive.tar, .hidden stays whole, and "..." loses its third dot. Trailing slashes and a final
// "." are passed over, so x/y//. gives y, while a path ending in ".." has no stem.
TEST(FileStem, Cases) {
  struct Case {
    fs::path path;
    std::string want;
  };
  const Case cases[] = {
      {"roll-60.toml", "roll-60"},
      {"/data/printers/roll-60.toml", "roll-60"},
      {"archive.tar.gz", "archive.tar"},
      {".hidden", ".hidden"},
      {"name.", "name"},
      {"x/y/", "y"},
      {"x/y//.", "y"},
      {"a//b.toml", "b"},
      {"...", ".."},
      {"/", ""},
      {"", ""},
      {".", ""},
      {"a/..", ""},
      {"bad\xff.toml", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_stem(c.path), c.want) << c.path;
  EXPECT_EQ(Overrides::path_in("/u", "/"), fs::path("/u/overrides/.toml"));
  // The stem here is rezura.v2, which itself looks like a name with an extension. The ".toml" must
  // be appended; replacing an extension would give rezura.toml and mix up two printers.
  EXPECT_EQ(Overrides::path_in("/u", "/a/rezura.v2.toml"), fs::path("/u/overrides/rezura.v2.toml"));
}

TEST(Merge, Cases) {
  struct Case {
    const char* why;
    const char* base;
    const char* overlay;
    const char* want;
  };
  // The merge goes inward just where both sides hold a table; otherwise the overlay's value
  // replaces the old one whole. In the first case t keeps x = 1, takes y = 3 and gains z = 4,
  // while the array of tables loses its second entry and also the x of its first.
  const Case cases[] = {
      {"tables merge key by key", "a = 1\nt = { x = 1, y = 2 }", "b = [1]\nt = { y = 3, z = 4 }",
       "a = 1\nb = [1]\nt = { x = 1, y = 3, z = 4 }"},
      {"an array is replaced whole", "a = [1, 2, 3]", "a = [9]", "a = [9]"},
      {"a table replaces an integer", "a = 5", "a = { b = 1 }", "a = { b = 1 }"},
      {"an integer replaces a table with its keys", "a = { b = 1, c = { d = 2 } }", "a = 7", "a = 7"},
      {"arrays of tables are replaced, not merged", "c = [{ n = 1, x = 2 }, { n = 2 }]", "c = [{ n = 9 }]",
       "c = [{ n = 9 }]"},
      {"deep tables", "p = { q = { r = 1, s = 2 } }\nz = 0", "p = { q = { s = 3 } }",
       "p = { q = { r = 1, s = 3 } }\nz = 0"},
      {"an empty overlay changes nothing", "a = 1", "", "a = 1"},
  };
  for (const auto& c : cases) {
    Node base = parse_toml(c.base);
    const Node overlay = parse_toml(c.overlay);
    // merge changes its first argument in place. This copy is what shows that the overlay came
    // through unchanged.
    const Node before = overlay;
    merge(base, overlay);
    // Node equality sees key order too: merged keys must sit in byte order.
    EXPECT_EQ(base, parse_toml(c.want)) << c.why << "\n" << vask_base::write_toml(base);
    EXPECT_EQ(overlay, before) << c.why;
  }
}

TEST(SetPath, Cases) {
  struct Case {
    const char* why;
    const char* start;
    const char* path;
    const char* want;
  };
  // The path is split at each dot and no segment is refused, so a..b has three segments, the
  // middle one an empty key. A missing segment becomes a table, and a plain value in the way is
  // dropped for one: a = 5 with the path a.b ends as a = { b = "v" }.
  const Case cases[] = {
      {"tables made on the way", "", "a.b.c", "a = { b = { c = \"v\" } }"},
      {"a value on the way becomes a table", "a = 5", "a.b", "a = { b = \"v\" }"},
      {"a table at the end is replaced", "t = { x = 1 }", "t", "t = \"v\""},
      {"empty segments are keys", "", "a..b", "a = { \"\" = { b = \"v\" } }"},
      {"the empty path is the empty key", "x = 1", "", "\"\" = \"v\"\nx = 1"},
      {"other keys stay, new ones in byte order", "m = { z = 1, a = 2 }\nz = 0", "m.k", "m = { a = 2, k = \"v\", z = 1 }\nz = 0"},
  };
  for (const auto& c : cases) {
    Node t = parse_toml(c.start);
    set_path(t, c.path, Node::string("v"));
    EXPECT_EQ(t, parse_toml(c.want)) << c.why << "\n" << vask_base::write_toml(t);
  }
}

TEST(SetMedia, StoresTextUnderTheStem) {
  Overrides o;
  // The first two calls share a stem and must add to one table, the dots in the key giving nested
  // tables. The third opens a table of its own, hence the size of 2.
  o.set_media("dtf-standard", "color.mode", "linearization_only");
  o.set_media("dtf-standard", "linearization", "5");
  o.set_media("other", "color.output_profile", "a.icc");
  ASSERT_EQ(o.media.size(), 2u);
  EXPECT_EQ(o.media.at("dtf-standard"), parse_toml("color = { mode = \"linearization_only\" }\nlinearization = \"5\""));
  EXPECT_TRUE(o.media.at("dtf-standard").find("linearization")->is_string()) << "text stays text";
  EXPECT_EQ(o.media.at("other"), parse_toml("color = { output_profile = \"a.icc\" }"));
}

// Gives each test a user folder of its own, so that answers on the machine or from another test
// play no part.
class OverridesTest : public ::testing::Test {
 protected:
  // Runs before the test body, so a test can still change the variable afterwards, as NoUserFolder
  // does.
  void SetUp() override { env_.set("CORVEL_USER_DIR", user_.path().string()); }
  fs::path file() const { return user_ / "overrides" / "rezura-dtf-60.toml"; }
  // Goes round Overrides::save, so that broken or hand-written text can be put in place. The
  // overrides folder doesn't exist in a fresh user folder and has to be made first.
  void write_overrides(const std::string& text) {
    fs::create_directories(file().parent_path());
    write_file(file(), text);
  }
  ScopedEnv env_;
  TempDir user_;
  // Holds printer and media files that a test makes itself, apart from the answers. Some tests
  // also pass it to save_in and load_in as the user folder.
  TempDir other_;
};

TEST_F(OverridesTest, EmptyRecordText) {
  // The overrides folder is not there yet, so save has to create it. `verified` and the [wizard]
  // header are written even for an empty record, while empty printer and media tables leave no
  // section.
  const fs::path written = Overrides{}.save(kPrinter);
  EXPECT_EQ(written, file());
  EXPECT_EQ(read_file(written), kHeader + "verified = []\n\n[wizard]\n");
}

TEST_F(OverridesTest, SavedLayout) {
  Overrides o;
  // The tags are kept as a sorted set of strings, so P13 is written before P4: the bytes are
  // compared, and '1' comes before '4'.
  o.verified = {"P4", "P13"};
  set_path(o.printer, "drops.white_level", Node::integer(2));
  // The float nearest to 0.35 is written with the digits of its value as a double,
  // 0.3499999940395355. The elements given as doubles keep their short form, 0.6 and 1.0.
  set_path(o.printer, "drops.level_strength", Node::array({Node::f32(0.35f), Node::f64(0.6), Node::f64(1.0)}));
  o.set_media("dtf-standard", "color.output_profile", "film.icc");
  o.set_media("dtf-orange", "linearization", "curve.csv");
  // A list of one entry stays on its line, while the longer lists above are broken into one entry
  // a line with a trailing comma.
  o.wizard.skipped = {"P9"};
  o.wizard.notes = {{"P3", "weighed"}};
  o.save(kPrinter);
  EXPECT_EQ(read_file(file()), kHeader +
                                   "verified = [\n"
                                   "    \"P13\",\n"
                                   "    \"P4\",\n"
                                   "]\n"
                                   "\n"
                                   "[printer.drops]\n"
                                   "level_strength = [\n"
                                   "    0.3499999940395355,\n"
                                   "    0.6,\n"
                                   "    1.0,\n"
                                   "]\n"
                                   "white_level = 2\n"
                                   "\n"
                                   "[media.dtf-orange]\n"
                                   "linearization = \"curve.csv\"\n"
                                   "\n"
                                   "[media.dtf-standard.color]\n"
                                   "output_profile = \"film.icc\"\n"
                                   "\n"
                                   "[wizard]\n"
                                   "skipped = [\"P9\"]\n"
                                   "\n"
                                   "[wizard.notes]\n"
                                   "P3 = \"weighed\"\n");
  // The record must come back equal, including the f32 element, which by now has been through its
  // decimal text.
  EXPECT_EQ(Overrides::load(kPrinter), o);
}

TEST_F(OverridesTest, InlineTablesAreWrittenAsSections) {
  write_overrides("printer = { name = \"Mine\", roll = { item_gap_mm = 2.0 } }\n");
  // Save writes from the parsed record, so the way the file was typed is not kept. The gap is
  // still written as 2.0, not 2, which keeps it a float for the next load.
  Overrides::load(kPrinter).save(kPrinter);
  EXPECT_EQ(read_file(file()), kHeader +
                                   "verified = []\n\n"
                                   "[printer]\nname = \"Mine\"\n\n"
                                   "[printer.roll]\nitem_gap_mm = 2.0\n\n"
                                   "[wizard]\n");
}

// Dates, times and date-times stay what they are through a save, not quoted text.
TEST_F(OverridesTest, DateTimesAreSavedAsDateTimes) {
  // The keys are already in byte order (ldt before lt), so the same text serves as input and as
  // the expected output.
  const std::string values =
      "d = 1979-05-27\n"
      "ldt = 1979-05-27T07:32:00.5\n"
      "lt = 07:32:00\n"
      "odt = 1979-05-27T07:32:00+01:00\n"
      "utc = 1979-05-27T07:32:00Z\n";
  write_overrides("[printer]\n" + values + "[media.film]\n" + values);
  Overrides::load(kPrinter).save(kPrinter);
  EXPECT_EQ(read_file(file()), kHeader + "verified = []\n\n[printer]\n" + values + "\n[media.film]\n" + values + "\n[wizard]\n");
  // And a date is no text: a printer name given as one is refused.
  write_overrides("[printer]\nname = 1979-05-27\n");
  const std::string e = error_of([] { (void)load_printer(kPrinter); });
  EXPECT_TRUE(e.ends_with("`printer.name`: invalid type: datetime `1979-05-27`, expected a string")) << e;
}

TEST_F(OverridesTest, RepeatsFoldAndUnknownKeysGo) {
  write_overrides(
      "# my own note\n"
      "verified = [\"P2\", \"P1\", \"P2\"]\n"
      "colour = \"blue\"\n"
      "[wizard]\n"
      "step = 4\n");
  const Overrides o = Overrides::load(kPrinter);
  EXPECT_EQ(o.verified, (std::set<std::string>{"P1", "P2"}));
  // Save writes just what the record holds. The user's own comment, `colour` and `wizard.step` are
  // not part of it, so one load and save removes them from the file.
  o.save(kPrinter);
  EXPECT_EQ(read_file(file()), kHeader + "verified = [\n    \"P1\",\n    \"P2\",\n]\n\n[wizard]\n");
}

// What a save writes loads again, also numbers whose plain digits run too long for a TOML
// reader; a file that no longer parses would stop every load of the printer.
TEST_F(OverridesTest, SavedNumbersLoadAgain) {
  // 1e300 would take 301 digits written plainly, and -5e-324 is the negative double closest to
  // zero, so rounding it away to 0 would break the comparison.
  write_overrides("[printer]\nhuge = 1e300\n[media.dtf-standard]\ntiny = -5e-324\n");
  const Overrides o = Overrides::load(kPrinter);
  o.save(kPrinter);
  EXPECT_EQ(Overrides::load(kPrinter), o) << read_file(file());
  EXPECT_NO_THROW((void)load_printer(kPrinter));
}

// A printer file name holding a control character still gives a file that loads: the header
// comment shows U+FFFD in its place (a tab stays, as comments take it).
TEST_F(OverridesTest, ControlCharactersOfTheStemStayOutOfTheHeader) {
  struct Case {
    std::string stem;
    std::string shown;
  };
  // A raw newline would end the comment and leave the rest of the stem standing as TOML. Each
  // control character is replaced by itself, so \r\n gives two marks, and DEL (\x7f) counts as
  // one. The literal is split before "b" because b is a hex digit and would be read as part of the
  // \x7f escape.
  const Case cases[] = {
      {"a\nb", "a\uFFFDb"},
      {"a\r\nb", "a\uFFFD\uFFFDb"},
      {"a\x01\x1f\x7f" "b", "a\uFFFD\uFFFD\uFFFDb"},
      {"a\tb", "a\tb"},
      {"caf\xc3\xa9\xc2\x85", "caf\xc3\xa9\xc2\x85"},  // other characters, NEL too, are allowed
  };
  for (const auto& c : cases) {
    const fs::path printer = other_ / (c.stem + ".toml");
    Overrides o;
    o.verified = {"P1"};
    // The printer file is never created here: save_in and load_in need its path for the stem, not
    // its content.
    const fs::path written = o.save_in(other_.path(), printer);
    const std::string text = read_file(written);
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Calibration answers for " + c.shown + " (written by the calibration wizard).");
    // The inner check reports a record that differs, the outer one a load that throws; both are
    // needed to tell the two failures apart.
    EXPECT_EQ(error_of([&] { EXPECT_EQ(Overrides::load_in(other_.path(), printer), o); }), "(no error)") << text;
  }
}

// A crash while saving must leave the old file or the new one; the file is never rewritten in
// place, which a second name of the old file shows.
TEST_F(OverridesTest, SaveReplacesTheFileWhole) {
  write_overrides("verified = [\"P1\"]\n");
  const fs::path alias = user_ / "alias.toml";
  // The alias shares its data with the old file. Writing in place would show P2 through it, while
  // putting a new file under the old name leaves it with P1. It lies outside the overrides folder,
  // so the listing below doesn't see it.
  fs::create_hard_link(file(), alias);
  Overrides o;
  o.verified = {"P2"};
  o.save(kPrinter);
  EXPECT_EQ(read_file(alias), "verified = [\"P1\"]\n");
  EXPECT_EQ(Overrides::load(kPrinter).verified, std::set<std::string>{"P2"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"rezura-dtf-60.toml"}) << "no temporary file left";
}

TEST_F(OverridesTest, LoadInFailures) {
  struct Case {
    const char* why;
    std::string text;
    std::string want;  // after "<context> <path>: "
  };
  const Case cases[] = {
      {"TOML syntax", "verified = [", "parsing"},
      {"wrong kind at the top", "verified = 5", "parsing"},
      {"wrong kind for the wizard", "wizard = 5", "parsing"},
      {"a media entry that isn't a table", "media = { x = 1 }", "parsing"},
      {"a printer that isn't a table", "printer = []", "parsing"},
      {"bytes that are not UTF-8", "verified = [\"\xff\"]", "reading"},
  };
  for (const auto& c : cases) {
    write_overrides(c.text);
    const std::string e = error_of([] { Overrides::load_in(fs::path(::getenv("CORVEL_USER_DIR")), kPrinter); });
    // rfind from position 0 tests for a prefix. What follows is the cause's own wording, which
    // these cases leave open.
    EXPECT_EQ(e.rfind(c.want + " " + file().string() + ": ", 0), 0u) << c.why << ": " << e;
  }
  write_overrides("wizard = 5");
  // The path appears twice: first from the "parsing" context, then from the cause, which adds the
  // line and the key.
  EXPECT_EQ(error_of([] { Overrides::load(kPrinter); }),
            "parsing " + file().string() + ": " + file().string() + " line 1: `wizard`: invalid type: integer `5`, expected "
            "struct WizardProgress");

  fs::remove(file());
  // A folder in the file's place makes the read itself fail. Unlike a missing file, which means no
  // answers, this has to be reported.
  fs::create_directories(file());
  EXPECT_EQ(error_of([] { Overrides::load(kPrinter); }),
            "reading " + file().string() + ": Is a directory (os error 21)");
  // An overrides file that can't be read is reported by load_printer in the same words, with no
  // printer context put around it.
  EXPECT_EQ(error_of([] { load_printer(kPrinter); }), error_of([] { Overrides::load(kPrinter); }));
}

TEST_F(OverridesTest, MissingFileIsTheEmptyRecord) {
  EXPECT_EQ(Overrides::load(kPrinter), Overrides{});
  // The user folder itself may be missing as well; that also counts as no answers.
  EXPECT_EQ(Overrides::load_in(user_ / "nowhere", kPrinter), Overrides{});
}

TEST_F(OverridesTest, WithoutOverridesLoadPrinterIsLoadAndValidate) {
  EXPECT_EQ(load_printer(kPrinter), config::PrinterConfig::load(kPrinter));
  EXPECT_EQ(load_media(kMedia, kPrinter), config::MediaPreset::load(kMedia));
}

TEST_F(OverridesTest, PrinterOverridesApplied) {
  Overrides o;
  set_path(o.printer, "roll.item_gap_mm", Node::f64(2.5));
  // Arrays are replaced whole, so this single pair stands in place of the shipped list and is not
  // added to it.
  set_path(o.printer, "prn.resolutions", Node::array({Node::array({Node::integer(720), Node::integer(720)})}));
  set_path(o.printer, "default_cutter", Node::string("plotter-1"));
  o.save(kPrinter);
  const config::PrinterConfig p = load_printer(kPrinter);
  // The expected value is the shipped config with the three fields set by hand, so the comparison
  // also shows that no other field has moved.
  config::PrinterConfig want = config::PrinterConfig::load(kPrinter);
  want.roll.item_gap_mm = 2.5;
  want.prn.resolutions = {{720, 720}};
  want.default_cutter = "plotter-1";
  EXPECT_EQ(p, want);
}

TEST_F(OverridesTest, PrinterErrorContexts) {
  const fs::path bare = other_ / "bare.toml";
  write_file(bare, "name = \"Bare\"\n");
  // No overrides exist for this stem, yet the message speaks of applying them: a missing field
  // shows up when the merged table is turned into a config. Syntax and read errors come earlier
  // and carry the "printer config" contexts checked below.
  EXPECT_EQ(error_of([&] { load_printer(bare); }),
            "applying calibration overrides to " + bare.string() + ": " + bare.string() + " line 1: missing field `prn`");

  const fs::path broken = other_ / "broken.toml";
  write_file(broken, "name = ");
  EXPECT_EQ(error_of([&] { load_printer(broken); }).rfind("parsing printer config " + broken.string() + ": ", 0), 0u);
  EXPECT_EQ(error_of([&] { load_printer(other_ / "missing.toml"); }),
            "reading printer config " + (other_ / "missing.toml").string() + ": No such file or directory (os error 2)");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  const fs::path odd = other_ / "caf\xe9.toml";
  const std::string odd_shown = (other_ / "caf\uFFFD.toml").string();
  write_file(odd, "name = \"Bare\"\n");
  EXPECT_EQ(error_of([&] { load_printer(odd); }),
            "applying calibration overrides to " + odd_shown + ": " + odd_shown + " line 1: missing field `prn`");
  // A folder named like the overrides file forces a read error, which shows that a user folder
  // that isn't UTF-8 is also named with U+FFFD.
  fs::create_directories(other_ / "caf\xe9" / "overrides" / "bare.toml");
  EXPECT_EQ(error_of([&] { Overrides::load_in(other_ / "caf\xe9", bare); }),
            "reading " + (other_ / "caf\uFFFD" / "overrides" / "bare.toml").string() + ": Is a directory (os error 21)");

  struct Case {
    const char* why;
    const char* path;
    Node value;
    std::string want;
  };
  // A value of the wrong kind is reported with the printer file in the context and the overrides
  // file as the place. Range checks look at the finished config and name no file: 70000 rows
  // exceed 65536, and level 7 is outside 1 to 3. An empty `drops` table has no keys to merge, so
  // the shipped values stay.
  const Case cases[] = {
      // Named where they stand in the overrides file: its header, verified, then the table.
      {"a value of the wrong kind", "prn.xdpi", Node::string("x"),
       "applying calibration overrides to " + kPrinter.string() + ": " + file().string() +
           " line 7: `printer.prn.xdpi`: invalid type: string \"x\", expected u32"},
      {"a value in place of a table", "drops", Node::integer(5),
       "applying calibration overrides to " + kPrinter.string() + ": " + file().string() +
           " line 7: `printer.drops`: invalid type: integer `5`, expected struct DropModel"},
      {"an empty table merges to nothing", "drops", Node::table(), "(no error)"},
      {"validation stays bare", "drops.white_level", Node::integer(7), "drops.white_level must be 1, 2 or 3"},
      {"a band the RIP can't hold", "output.band_rows", Node::integer(70000), "output.band_rows must be at most 65536"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new record, and since save replaces the whole file, the value of the
    // case before is gone.
    Overrides o;
    set_path(o.printer, c.path, c.value);
    o.save(kPrinter);
    EXPECT_EQ(error_of([] { load_printer(kPrinter); }), c.want) << c.why;
  }
}

TEST_F(OverridesTest, BrokenOverridesStopBothLoaders) {
  write_overrides("verified = [\"P1\"");
  const std::string want = "parsing " + file().string() + ": ";
  EXPECT_EQ(error_of([] { load_printer(kPrinter); }).rfind(want, 0), 0u);
  EXPECT_EQ(error_of([] { load_media(kMedia, kPrinter); }).rfind(want, 0), 0u);
  const fs::path other_printer = other_ / "another.toml";
  // The overrides are chosen by the printer's stem, so the broken file stops media loads for its
  // own printer and leaves those for `another` alone.
  EXPECT_EQ(load_media(kMedia, other_printer), config::MediaPreset::load(kMedia));
}

// An override the ink shaper clamps loads, and the warning names it in the overrides file.
TEST_F(OverridesTest, MediaNumbersOutOfRangeLoadAndAreWarned) {
  Overrides o;
  // Indexing the map creates the table for this stem. A number needs set_path, because set_media
  // stores text.
  set_path(o.media["dtf-standard"], "ink_limits.total_percent", Node::f64(-5));
  set_path(o.media["dtf-standard"], "ink_limits.totl_percent", Node::f64(5));
  o.save(kPrinter);
  const vask_base::WarningList warnings;
  // Loading keeps -5 as it was given; the clamping to 0 that the warning speaks of is not applied
  // to the preset.
  EXPECT_EQ(load_media(kMedia, kPrinter).ink_limits.total_percent, -5.0f);
  const std::string at = "overrides " + file().string() + " line ";
  EXPECT_EQ(warnings.texts(),
            (std::vector<std::string>{
                at + "8: unknown key `media.dtf-standard.ink_limits.totl_percent` (did you mean `total_percent`?)",
                at + "7: `media.dtf-standard.ink_limits.total_percent` = -5 is clamped to 0"}))
      << vask_base::read_file(file());
}

TEST_F(OverridesTest, MediaValueRoundTrip) {
  Overrides o;
  o.set_media("dtf-standard", "color.output_profile", "film.icc");
  o.set_media("dtf-standard", "color.mode", "linearization_only");
  o.save(kPrinter);
  const config::MediaPreset m = load_media(kMedia, kPrinter);
  EXPECT_EQ(m.color.output_profile, "film.icc");
  EXPECT_EQ(m.color.mode, config::ColorMode::LinearizationOnly);
  // The preset's folder stays that of the media file, though the override lies in the user folder.
  // A relative profile name is therefore looked up beside the preset: film.icc becomes film.icc in
  // the shipped media folder.
  EXPECT_EQ(m.dir, kMedia.parent_path());
  config::MediaPreset want = config::MediaPreset::load(kMedia);
  want.color.output_profile = "film.icc";
  want.color.mode = config::ColorMode::LinearizationOnly;
  EXPECT_EQ(m, want);
  EXPECT_EQ(m.output_profile_path(), kMedia.parent_path() / "film.icc");
}

TEST_F(OverridesTest, MediaErrors) {
  Overrides o;
  // Neither set_media nor save checks the value, so a bad mode comes to light when the preset is
  // loaded.
  o.set_media("dtf-standard", "color.mode", "5");
  o.save(kPrinter);
  const std::string e = error_of([] { load_media(kMedia, kPrinter); });
  EXPECT_EQ(e, "applying calibration overrides to " + kMedia.string() + ": " + file().string() +
                   " line 7: `media.dtf-standard.color.mode`: unknown variant `5`, expected `icc` or `linearization_only`");
  // The shipped preset's own errors come first and unchanged.
  const fs::path missing = other_ / "dtf-standard.toml";
  // This file shares the stem of the bad entry saved above, and still the error is the one for the
  // missing preset.
  EXPECT_EQ(error_of([&] { load_media(missing, kPrinter); }), error_of([&] { config::MediaPreset::load(missing); }));
}

TEST_F(OverridesTest, StemsAreShared) {
  // Two printer files with one stem share one overrides file; two media files with one stem
  // share one partial table.
  const fs::path printer_copy = other_ / "rezura-dtf-60.toml";
  fs::copy_file(kPrinter, printer_copy);
  const fs::path media_copy = other_ / "media" / "dtf-standard.toml";
  fs::create_directories(media_copy.parent_path());
  fs::copy_file(kMedia, media_copy);
  Overrides o;
  set_path(o.printer, "name", Node::string("Shop printer"));
  o.set_media("dtf-standard", "linearization", "curve.csv");
  // Saved through the copy's path and read through the shipped one, and the other way round for
  // the media below: the folder of a printer file has no say in which overrides apply.
  o.save(printer_copy);
  EXPECT_EQ(load_printer(kPrinter).name, "Shop printer");
  // The shared entry holds a relative name, so each media file resolves curve.csv against its own
  // folder.
  EXPECT_EQ(load_media(media_copy, kPrinter).linearization_path(), media_copy.parent_path() / "curve.csv");
  EXPECT_EQ(load_media(kMedia, printer_copy).linearization_path(), kMedia.parent_path() / "curve.csv");
  EXPECT_EQ(load_media(kMedia, other_ / "someone-else.toml").linearization, "");
}

TEST_F(OverridesTest, NoUserFolder) {
  // SetUp has set the first variable, so it must be cleared here along with the other two. Without
  // a user folder reading counts as no answers, while save has nowhere to write and must fail.
  env_.set("CORVEL_USER_DIR", std::nullopt).set("XDG_CONFIG_HOME", std::nullopt).set("HOME", std::nullopt);
  EXPECT_EQ(Overrides::load(kPrinter), Overrides{});
  EXPECT_EQ(load_printer(kPrinter), config::PrinterConfig::load(kPrinter));
  EXPECT_EQ(load_media(kMedia, kPrinter), config::MediaPreset::load(kMedia));
  EXPECT_EQ(error_of([] { Overrides{}.save(kPrinter); }), "no user config folder on this system");
}

}  // namespace
}  // namespace corvel_core::packs
