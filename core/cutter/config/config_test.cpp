/*
 * Writes cutter descriptions as TOML text, reads them back through CutterConfig, and compares
 * either the resulting value or the exact text of the error. Most tests fill in a Parts, turn it
 * into a full description with text_of, and pass that to error_of when a message is wanted or to
 * the local load when the config is. Expected messages quote line and column numbers, so they
 * depend on how text_of lays its text out. Where required keys, the cutting language or files on
 * disk are the subject, the tests write their own text.
 */
#include "core/cutter/config/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::config {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;

// An aggregate filled by position, so the order of the fields is part of every case below: a case
// that changes only the tables still has to spell out the transport and registration before them.
// Inserting a field in the middle would silently shift text into the wrong section.
struct Parts {
  std::string top{};  // top-level keys after the required ones
  std::string transport = "kind = \"file\"";
  std::string registration = "system = \"none\"";
  std::string tables{};  // further tables at the end
  // Text rather than a number, and last because few cases change it.
  std::string units = "40";
};

// Gives a description with every required key present, so a case fails only for what it put in.
std::string text_of(const Parts& p) {
  return "name = \"Test cutter\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = " + p.units + "\n" + p.top +
         "\n[transport]\n" + p.transport + "\n\n[registration]\n" + p.registration + "\n\n" + p.tables;
}

// Turns both outcomes into a string, so one comparison covers refusals and successes. Only
// vask_base::Error is caught; another exception type leaves the function and fails the test that
// called it.
std::string error_of(std::string_view id, const std::string& text) {
  try {
    CutterConfig::from_toml(id, text);
  } catch (const vask_base::Error& e) {
    // The whole message with its context, so expected texts start with "cutter <id>: ".
    return e.display();
  }
  // Reached when from_toml returned; the config itself is dropped.
  return "loaded";
}

// Reads from memory under the id "x", unlike CutterConfig::load, which takes a path. An error
// isn't caught here, so a description that should load and doesn't fails the calling test.
CutterConfig load(const Parts& p) { return CutterConfig::from_toml("x", text_of(p)); }

TEST(CutterDescription, Refusals) {
  // The inner braces of a case fill the Parts and the string after them is the message. The cases
  // down to the [motion] ones are values that were read and then refused; those after them stop in
  // the reader and so carry a line and column, the column being the last character of the
  // offending key or value: `colour` ends at 6, `bed_mm = [600]` at 14.
  struct Case {
    Parts parts;
    std::string expected;
  } cases[] = {
      {{"bed_mm = [600, 0]"}, "cutter x: the bed's length must be above 0"},
      {{"bed_mm = [0, 0]\nwidth_mm = -1"}, "cutter x: give bed_mm = [width, length] or width_mm, not both"},
      {{"bed_mm = [-5, 100]"}, "cutter x: the bed's width must be above 0"},
      {{"width_mm = nan"}, "cutter x: the bed's width must be above 0"},
      {{"tile_mm = 0"}, "cutter x: tile_mm must be above 0"},
      {{"speed_cm_s = inf"}, "cutter x: speed_cm_s must be above 0"},
      {{"force_g = 0\ntile_mm = 0"}, "cutter x: tile_mm must be above 0"},
      {{"force_g = 0"}, "cutter x: force_g must be above 0"},
      {{"page_gap_mm = -0.5"}, "cutter x: page_gap_mm can't be negative"},
      {{"page_gap_mm = nan"}, "cutter x: page_gap_mm can't be negative"},
      {{"overcut_mm = -1"}, "cutter x: overcut_mm can't be negative"},
      {{"", "kind = \"file\"", "system = \"none\"", "[filters]\nmin_segment_mm = -0.1"},
       "cutter x: min_segment_mm can't be negative"},
      {{"offset = { mode = \"host\", blade_mm = 0 }"}, "cutter x: the blade offset must be above 0"},
      {{"", "kind = \"file\"", "system = \"none\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 5 }"},
       "cutter x: registration \"none\" has no marks or code"},
      {{"", "kind = \"file\"", "system = \"corner-squares\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 5 }"},
       "cutter x: corner-squares marks are squares"},
      {{"", "kind = \"file\"", "system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 2 }"},
       "cutter x: a corner square's outset (2 mm) is from its centre, so at least half its size (2.5 mm)"},
      {{"", "kind = \"file\"", "system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 5 }"},
       "cutter x: points-qr registration needs a mark and a code"},
      {{"", "kind = \"file\"", "system = \"points-qr\""}, "cutter x: points-qr registration needs a mark and a code"},
      {{"", "kind = \"file\"", "system = \"graphtec-arms\"\ncode = { size_mm = 10, gap_mm = 2 }"},
       "cutter x: Graphtec ARMS marks have no code beside them"},
      {{"", "kind = \"file\"", "system = \"summa-opos-x\"\nmark = { shape = \"square\", size_mm = 0, outset_mm = 5 }"},
       "cutter x: the marks need a size above 0"},
      {{"", "kind = \"file\"", "system = \"none\"\nink = { default = { channel = \"black\", percent = 120 } }"},
       "cutter x: the marks' default ink is 120 %: it must be above 0 and at most 100"},
      {{"", "kind = \"file\"", "system = \"none\"", "", "0"}, "cutter x: cutter x: units_per_mm must be above 0"},
      {{"[axes]\nx = \"along-feed-reversed\"\ny = \"along-feed\""},
       "cutter x: the cutter's X and Y both run along the feed"},
      {{"", "kind = \"share\"\nname = \"cut.plt\""},
       "cutter x: a share's file name needs {code}, the page's job code (the cutter finds the file by it)"},
      {{"", "kind = \"serial\"\nbaud = 14400\ndata_bits = 9"},
       "cutter x: 14400 baud isn't a speed Tavelon can set (it can set [1200, 2400, 4800, 9600, 19200, 38400, 57600, "
       "115200, 230400])"},
      {{"", "kind = \"serial\"\ndata_bits = 9"}, "cutter x: a serial port has 5 to 8 data bits, not 9"},
      {{"", "kind = \"serial\"\nstop_bits = 0"}, "cutter x: a serial port has 1 or 2 stop bits, not 0"},
      {{"", "kind = \"file\"", "system = \"none\"", "[motion]\naccel_mm_s2 = 0"},
       "cutter x: the simulator's accel_mm_s2 must be above 0"},
      {{"", "kind = \"file\"", "system = \"none\"", "[motion]\npen_up_s = -1"},
       "cutter x: the simulator's pen_up_s can't be negative"},
      // The reader's own refusals.
      {{"colour = \"red\""},
       "cutter x: unknown field `colour`, expected one of `name`, `kind`, `bed_mm`, `width_mm`, `tile_mm`, "
       "`page_gap_mm`, `dialect`, `park`, `units_per_mm`, `pens`, `send_speed_force`, `speed_cm_s`, `force_g`, "
       "`offset`, `overcut_mm`, `axes`, `transport`, `registration`, `filters`, `motion` at line 5 column 6"},
      {{"bed_mm = [600]"}, "cutter x: invalid length 1, expected an array of two numbers, width then length at line 5 column 14"},
      {{"bed_mm = [600, \"long\"]"}, "cutter x: invalid type: string \"long\", expected f64 at line 5 column 21"},
      {{"park = \"Origin\""}, "cutter x: unknown variant `Origin`, expected `origin` or `in-place` at line 5 column 15"},
      {{"[pens]\ncut = 1.5"}, "cutter x: invalid type: floating point `1.5`, expected u32 at line 6 column 9"},
      {{"[pens]\ncut = -1"}, "cutter x: invalid value: integer `-1`, expected u32 at line 6 column 8"},
      {{"[pens]\nknife = 1"},
       "cutter x: unknown field `knife`, expected one of `cut`, `perf`, `through`, `weed`, `draw`, `score` at line 6 column 5"},
      {{"[axes]\nmirror = \"twice\""}, "cutter x: unknown variant `twice`, expected `once` at line 6 column 16"},
      {{"[axes]\norigin = \"centre\""}, "cutter x: unknown variant `centre`, expected `mark-1-centre` at line 6 column 17"},
      {{"", "kind = \"file\"", "system = \"none\"", "[filters]\nweed = true"},
       "cutter x: unknown field `weed`, expected one of `clip_to_bed`, `weed_border`, `weed_lines`, `perforate`, "
       "`order`, `pull_cut`, `min_segment_mm`, `scale` at line 13 column 4"},
      {{"", "kind = \"file\"", "system = \"none\"", "[filters.order]\ninner_first = true"},
       "cutter x: missing field `by_pass` at line 12 column 15"},
      {{"", "kind = \"file\"", "system = \"none\"\nreading = \"Device-on-load\""},
       "cutter x: unknown variant `Device-on-load`, expected one of `device-on-load`, `operator-then-send`, `none` at line 11 column 26"},
      {{"motion = 3"},
       "cutter x: invalid type: integer `3`, expected struct Motion at line 5 column 10"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the printed text
  // makes it possible to count lines and columns by hand.
  for (const auto& c : cases) EXPECT_EQ(error_of("x", text_of(c.parts)), c.expected) << text_of(c.parts);

  // The dialect's encoder decides which coordinate steps it takes.
  auto dmpl = [](std::string_view units) {
    // Written out here because text_of fixes the dialect to hpgl.
    return "name = \"n\"\nkind = \"roll\"\ndialect = \"dmpl\"\nunits_per_mm = " + std::string(units) +
           "\n[transport]\nkind = \"file\"\n[registration]\nsystem = \"none\"\n";
  };
  EXPECT_EQ(error_of("x", dmpl("25")),
            "cutter x: DM/PL has no coordinate step for 25 units per mm (it has 39.37, 7.874, 10 and 40)");
  // The message lists 39.37, yet 39.3701 is taken: a value need not match the printed figure digit
  // for digit.
  EXPECT_EQ(error_of("x", dmpl("39.3701")), "loaded");
}

// Two faults in one file: the check that runs first is the one reported.
TEST(CutterDescription, TheFirstCheckInOrderIsReported) {
  // A size of 5 needs an outset of at least 2.5, so the outset of 1 is this mark's one fault.
  const std::string square = "system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 1 }";
  // The mark is sound in itself, with outset 5 against half-size 2.5; it is refused because system
  // "none" takes no mark.
  const std::string none_with_mark = "system = \"none\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 5 }";
  // Taken together the cases pin this order: bed, tile_mm, speed_cm_s, force_g, page_gap_mm,
  // overcut_mm, min_segment_mm, blade offset, registration, transport, motion, with the axes also
  // ahead of the transport. Moving a check in into_config changes which message a user sees and
  // breaks a case here.
  struct Case {
    Parts parts;
    // The message without its "cutter x: " prefix, which the loop adds. The speed of 1e308 is the
    // odd case: it is finite and passes its own check, but 1e308 cm/s times 10 overflows a double
    // to infinity, so the simulator's cut_mm_s is what gets refused.
    std::string first;
  } cases[] = {
      {{"bed_mm = [0, 900]\ntile_mm = 0"}, "the bed's width must be above 0"},
      {{"width_mm = -1\nspeed_cm_s = 0"}, "the bed's width must be above 0"},
      {{"tile_mm = 0\nspeed_cm_s = 0"}, "tile_mm must be above 0"},
      {{"speed_cm_s = 0\nforce_g = 0\npage_gap_mm = -1"}, "speed_cm_s must be above 0"},
      {{"force_g = nan\npage_gap_mm = -1"}, "force_g must be above 0"},
      {{"overcut_mm = -1\npage_gap_mm = -1"}, "page_gap_mm can't be negative"},
      {{"overcut_mm = -1", "kind = \"file\"", "system = \"none\"", "[filters]\nmin_segment_mm = -1"},
       "overcut_mm can't be negative"},
      {{"offset = { mode = \"host\", blade_mm = 0 }", "kind = \"file\"", "system = \"none\"",
        "[filters]\nmin_segment_mm = -1"},
       "min_segment_mm can't be negative"},
      {{"offset = { mode = \"host\", blade_mm = -2 }", "kind = \"file\"", none_with_mark},
       "the blade offset must be above 0"},
      {{"", "kind = \"file\"", none_with_mark + "\nink = { default = { channel = \"black\", percent = 0 } }"},
       "registration \"none\" has no marks or code"},
      {{"[axes]\nx = \"across-width\"\ny = \"across-width\"", "kind = \"share\"\nname = \"cut.plt\""},
       "the cutter's X and Y both run across the film"},
      {{"", "kind = \"share\"\nname = \"cut.plt\"", square},
       "a corner square's outset (1 mm) is from its centre, so at least half its size (2.5 mm)"},
      {{"", "kind = \"serial\"\nstop_bits = 3", "system = \"none\"", "[motion]\ncut_mm_s = 0"},
       "a serial port has 1 or 2 stop bits, not 3"},
      {{"speed_cm_s = 1e308"}, "the simulator's cut_mm_s must be above 0"},
      {{"", "kind = \"file\"", "system = \"none\"", "[motion]\npen_down_s = -1\ntravel_mm_s = 0"},
       "the simulator's travel_mm_s must be above 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("x", text_of(c.parts)), "cutter x: " + c.first) << text_of(c.parts);
  // The blade offset comes before the language's coordinate step, and that before the marks.
  auto dmpl = [&](std::string_view offset) {
    // Every text from here has two faults, the step of 25 and a mark under system "none"; the
    // argument can add a third.
    return "name = \"n\"\nkind = \"roll\"\ndialect = \"dmpl\"\nunits_per_mm = 25\n" + std::string(offset) +
           "\n[transport]\nkind = \"file\"\n[registration]\n" + none_with_mark;
  };
  // Three faults, and the blade offset wins.
  EXPECT_EQ(error_of("x", dmpl("offset = { mode = \"host\", blade_mm = 0 }")),
            "cutter x: the blade offset must be above 0");
  // With no offset given, the coordinate step is reported and the mark is not.
  EXPECT_EQ(error_of("x", dmpl("")),
            "cutter x: DM/PL has no coordinate step for 25 units per mm (it has 39.37, 7.874, 10 and 40)");
  // A pen number past 32 bits is the reader's refusal.
  EXPECT_EQ(error_of("x", text_of({"pens = { cut = 4294967296 }"})),
            "cutter x: invalid value: integer `4294967296`, expected u32 at line 5 column 25");
}

// Numbers the checks above let through load: the filters check their own ranges when a cut is
// prepared, and the rest is what the cutter is told.
TEST(CutterDescription, NumbersPastTheChecksLoad) {
  // Plain Parts, since the one expected outcome is "loaded". The pen 4294967295 is the largest
  // value 32 bits hold, one below the number refused in the test above, and 20_000 is TOML's digit
  // grouping for 20000.
  const Parts cases[] = {
      {"width_mm = 1e9"},
      {"bed_mm = [600, 20_000]"},
      {"force_g = 1e6"},
      {"offset = { mode = \"host\", blade_mm = 25 }"},
      {"", "kind = \"file\"", "system = \"none\"", "[motion]\npen_up_s = 3600"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\nperforate = { cut_mm = 0, gap_mm = 2 }"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\nscale = { x = 1, y = 1e9 }"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\nweed_lines = { margin_mm = -5, min_gap_mm = 20 }"},
      {"width_mm = 10000\nforce_g = 10000"},
      {"pens = { cut = 5000, draw = 4294967295 }"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\npull_cut = { towards = [10, 20] }"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\npull_cut = { towards = [-600, 1e4] }"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\nperforate = { cut_mm = 5, gap_mm = 0 }"},
      {"", "kind = \"file\"", "system = \"none\"", "[filters]\npull_cut = { towards = [1e300, 1] }"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("x", text_of(c)), "loaded") << text_of(c);
}

// These texts are written by hand because text_of always supplies the required keys. When several
// are missing, the first in the order name, kind, dialect, units_per_mm, transport, registration
// is named, at the position where the text ends.
TEST(CutterDescription, MissingKeysInOrder) {
  EXPECT_EQ(error_of("x", "kind = \"roll\""), "cutter x: missing field `name` at line 1 column 13");
  // The text ends in a line break, which counts as a column: `units_per_mm = 4` is 16 characters,
  // so the end is column 17.
  EXPECT_EQ(error_of("x", "name = \"n\"\nunits_per_mm = 4\n"), "cutter x: missing field `kind` at line 2 column 17");
  EXPECT_EQ(error_of("x", "name = \"n\"\nkind = \"roll\"\nunits_per_mm = 4\n"), "cutter x: missing field `dialect` at line 3 column 17");
  // Both units_per_mm and transport are missing; the order of the fields decides, not which tables
  // the text already has.
  EXPECT_EQ(error_of("x", "name = \"n\"\nkind = \"roll\"\ndialect = \"hpgl\"\n[registration]\nsystem = \"none\""),
            "cutter x: missing field `units_per_mm` at line 5 column 15");
  EXPECT_EQ(error_of("x", "name = \"n\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 4\n[registration]\n"
                          "system = \"none\""),
            "cutter x: missing field `transport` at line 6 column 15");
  EXPECT_EQ(error_of("x", "name = \"n\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 4\n[transport]\n"
                          "kind = \"file\""),
            "cutter x: missing field `registration` at line 6 column 13");
  // A bad value is reported ahead of the keys that are missing, as it is met while the text is
  // still being read.
  EXPECT_EQ(error_of("x", "name = \"n\"\nkind = \"Roll\""),
            "cutter x: unknown variant `Roll`, expected one of `roll`, `flatbed`, `sheet` at line 2 column 13");
}

TEST(CutterDescription, Ids) {
  const std::string good = text_of({});
  EXPECT_EQ(error_of("roll-60", good), "loaded");
  // The empty id leaves nothing between "cutter " and the colon.
  EXPECT_EQ(error_of("", good), "cutter : \"\" can't be a cutter's id: letters, digits, '-' and '_'");
  EXPECT_EQ(error_of("my.cutter", good),
            "cutter my.cutter: \"my.cutter\" can't be a cutter's id: letters, digits, '-' and '_'");
  // An accented letter doesn't count as a letter for an id; its two UTF-8 bytes come back
  // unchanged in the message.
  EXPECT_EQ(error_of("caf\xc3\xa9", good),
            "cutter caf\xc3\xa9: \"caf\xc3\xa9\" can't be a cutter's id: letters, digits, '-' and '_'");
  // The id rule comes before everything else.
  EXPECT_EQ(error_of("a b", text_of({"page_gap_mm = -1"})),
            "cutter a b: \"a b\" can't be a cutter's id: letters, digits, '-' and '_'");

  TempDir dir;
  // The stream is a temporary, so the file is flushed and closed before the path is returned and
  // can be read at once. Binary mode keeps the bytes exactly as given, which the non-UTF-8 case
  // below relies on.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  // The id comes from the file's name without its extension.
  EXPECT_EQ(CutterConfig::load(write("roll-60.toml", good)).caps.id, "roll-60");
  for (const char* name : {"my.cutter.toml", "My Cutter.toml", "caf\xc3\xa9.toml"}) {
    const fs::path p = write(name, good);
    // stem() removes only the last extension: "my.cutter.toml" gives "my.cutter", whose remaining
    // dot is what the id rule refuses.
    const std::string stem = fs::path(name).stem().string();
    try {
      CutterConfig::load(p);
      // Without this, a load that wrongly succeeds would skip the check in the handler and the
      // test would pass.
      ADD_FAILURE() << name;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(),
                "cutter " + stem + ": \"" + stem + "\" can't be a cutter's id: letters, digits, '-' and '_'");
    }
  }
  try {
    // A file that can't be read is reported with its path, not its id. The wording after it is the
    // system's own for error 2, no such file.
    CutterConfig::load(dir / "missing.toml");
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "reading cutter " + (dir / "missing.toml").string() + ": No such file or directory (os error 2)");
  }
  // Bytes that aren't UTF-8 can't be read as text at all.
  try {
    // 0xE9 followed by a line break is not valid UTF-8. It sits in a TOML comment, which shows
    // that the file is refused as a whole before its content is parsed.
    CutterConfig::load(write("latin.toml", "# caf\xe9\n" + good));
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "reading cutter " + (dir / "latin.toml").string() + ": stream did not contain valid UTF-8");
  }
  // The expected text takes the syntax error from parse_toml on the same input, so this pins the
  // prefix and leaves the parser free to change its wording.
  EXPECT_EQ(error_of("x", "name = ="), "cutter x: " + [] {
    try {
      vask_base::parse_toml("name = =");
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    // Reached only if the parser accepts the text; the expectation is then a bare prefix.
    return std::string();
  }());
}

TEST(CutterDescription, BedAndDefaults) {
  // Default Parts: only the required keys, so everything compared below is a default.
  const CutterConfig plain = load({});
  EXPECT_EQ(plain.caps.bed, (caps::Bed{}));
  EXPECT_EQ(plain.caps.passes, (std::vector<caps::PassSettings>{{plan::Pass::Kiss, 1, std::nullopt, std::nullopt}}));
  EXPECT_EQ(plain.caps.dialect, (dialect::DialectSpec{dialect::DialectKind::Hpgl, dialect::Park::Origin}));
  EXPECT_EQ(plain.caps.offset, caps::OffsetMode::firmware());
  EXPECT_EQ(plain.caps.axes, (caps::Axes{caps::FilmAxis::AlongFeed, caps::FilmAxis::AcrossWidth}));
  EXPECT_EQ(plain.caps.transports, (std::vector<transport::TransportKind>{transport::TransportKind::FileOut}));
  EXPECT_EQ(plain.caps.mark_ink, registration::MarkInks{});
  // The reading follows from registration system "none".
  EXPECT_EQ(plain.caps.reading, caps::MarkReading::of(caps::MarkReading::Kind::None));
  EXPECT_EQ(plain.motion, sim::Motion{});
  EXPECT_EQ(plain.filters, filter::FilterSettings{});
  EXPECT_EQ(plain.clone(), plain);

  // A width alone leaves the length empty, unlike bed_mm, which sets both.
  EXPECT_EQ(load({"width_mm = 600"}).caps.bed, (caps::Bed{600.0, std::nullopt}));
  // The third element isn't looked at, so even a string passes there, while a string as the second
  // element is refused.
  EXPECT_EQ(load({"bed_mm = [600, 900, \"ignored\"]"}).caps.bed, (caps::Bed{600.0, 900.0}));
  // Zero is allowed for these two, whose rule is "not negative"; tile_mm, speed_cm_s and force_g
  // have to be above 0.
  EXPECT_EQ(load({"page_gap_mm = 0\novercut_mm = 0"}).filters.page_gap_mm, 0);

  // An origin and a mirror of their one value keep the default axes.
  EXPECT_EQ(load({"[axes]\norigin = \"mark-1-centre\"\nmirror = \"once\""}).caps.axes, plain.caps.axes);
  // Accepted because one axis runs across the film and the other along it. A reversed axis still
  // counts as along the feed, so pairing it with "along-feed" is refused.
  EXPECT_EQ(load({"[axes]\nx = \"across-width\"\ny = \"along-feed-reversed\""}).caps.axes,
            (caps::Axes{caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeedReversed}));
}

TEST(CutterDescription, PassesSpeedsAndMotion) {
  using caps::PassSettings;
  using plan::Pass;
  // The kiss pass comes first although draw is written first and has the lower pen number.
  EXPECT_EQ(load({"[pens]\ndraw = 1\ncut = 2"}).caps.passes,
            (std::vector<PassSettings>{{Pass::Kiss, 2, std::nullopt, std::nullopt},
                                       {Pass::Draw, 1, std::nullopt, std::nullopt}}));

  // Without send_speed_force the passes carry no speed or force, but the speed still reaches the
  // simulator: 30 cm/s is 300 mm/s.
  const CutterConfig quiet = load({"speed_cm_s = 30\nforce_g = 120\n[pens]\ncut = 1\ndraw = 2"});
  for (const auto& p : quiet.caps.passes) EXPECT_TRUE(!p.speed && !p.force);
  EXPECT_EQ(quiet.motion.cut_mm_s, 300);

  // The pens are listed in reverse to show that the passes come out in a fixed order. The draw
  // pass gets neither speed nor force even when sending them is on.
  const CutterConfig loud = load(
      {"send_speed_force = true\nspeed_cm_s = 30\nforce_g = 120\n[pens]\nscore = 6\ndraw = 5\nweed = 4\nthrough = "
       "3\nperf = 2\ncut = 1"});
  EXPECT_EQ(loud.caps.passes, (std::vector<PassSettings>{{Pass::Kiss, 1, 30.0, 120.0},
                                                         {Pass::Perforate, 2, 30.0, 120.0},
                                                         {Pass::Through, 3, 30.0, 120.0},
                                                         {Pass::Weed, 4, 30.0, 120.0},
                                                         {Pass::Draw, 5, std::nullopt, std::nullopt},
                                                         {Pass::Score, 6, 30.0, 120.0}}));
  // Force and speed are filled in separately, so giving one leaves the other empty.
  EXPECT_EQ(load({"send_speed_force = true\nforce_g = 50"}).caps.passes,
            (std::vector<PassSettings>{{Pass::Kiss, 1, std::nullopt, 50.0}}));

  // A cut speed of 0 in the table passes: speed_cm_s replaces it before the check.
  EXPECT_EQ(load({"speed_cm_s = 12.5", "kind = \"file\"", "system = \"none\"", "[motion]\ncut_mm_s = 0"}).motion,
            (sim::Motion{125, 600, 2000, 0.05, 0.05}));
  // A partial motion table changes only the keys it names; the other figures stay at their
  // defaults.
  EXPECT_EQ(load({"", "kind = \"file\"", "system = \"none\"", "[motion]\ntravel_mm_s = 800"}).motion,
            (sim::Motion{300, 800, 2000, 0.05, 0.05}));
}

TEST(CutterDescription, RegistrationAndReading) {
  using Kind = caps::MarkReading::Kind;
  const std::string square = "mark = { shape = \"square\", size_mm = 5, outset_mm = 3 }";
  const std::string points = "mark = { shape = \"circle\", size_mm = 5, outset_mm = 8 }\ncode = { size_mm = 20, gap_mm = 2 }";
  const CutterConfig sq = load({"", "kind = \"file\"", "system = \"corner-squares\"\n" + square});
  // The second figure is derived: the outset of 3 is measured from the square's centre, and taking
  // off half its size, 2.5, leaves 0.5.
  EXPECT_EQ(sq.caps.registration, (registration::Registration::CornerSquares{5, 0.5}));
  // No reading was given, so this is the system's own default; points-qr below gets a different
  // one.
  EXPECT_EQ(sq.caps.reading.kind, Kind::OperatorThenSend);
  const CutterConfig qr = load({"", "kind = \"file\"", "system = \"points-qr\"\nper_page = true\n" + points});
  EXPECT_EQ(qr.caps.reading.kind, Kind::DeviceOnLoad);
  // ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(qr.caps.registration.get<registration::Registration::PointsQr>(), nullptr);
  EXPECT_TRUE(qr.caps.registration.get<registration::Registration::PointsQr>()->per_page);
  // A reading that is given replaces the one the system would choose.
  EXPECT_EQ(load({"", "kind = \"file\"", "system = \"points-qr\"\nreading = \"none\"\n" + points}).caps.reading.kind,
            Kind::None);
  const CutterConfig arms = load({"", "kind = \"file\"", "system = \"graphtec-arms\""});
  // Neither mark nor code is given, and this system accepts that with an empty value.
  EXPECT_EQ(arms.caps.registration, (registration::Registration::GraphtecArms{std::nullopt}));
  EXPECT_EQ(arms.caps.reading.kind, Kind::OperatorThenSend);
  // per_page is read and ignored by the other systems.
  EXPECT_EQ(load({"", "kind = \"file\"", "system = \"corner-squares\"\nper_page = true\n" + square}).caps.registration,
            sq.caps.registration);

  // The ink table's header can sit in the registration part because that part is the end of its
  // section. The last piece of the header, "dtf", becomes the key in the media map.
  const CutterConfig inks = load({"", "kind = \"file\"",
                                  "system = \"none\"\n[registration.ink.dtf]\nchannel = \"white\"\npercent = 80"});
  // An ink for one medium leaves the default ink as it was.
  EXPECT_EQ(inks.caps.mark_ink.default_ink, registration::MarkInk{});
  EXPECT_EQ(inks.caps.mark_ink.media.at("dtf"), (registration::MarkInk{registration::MarkChannel::White, 80}));
}

TEST(CutterDescription, TransportAndFilters) {
  const CutterConfig share = load({"", "kind = \"share\"\npath = \"/srv/qrplt\"\nname = \"{code}.plt\""});
  // The capabilities' list of transports is filled from the transport table.
  EXPECT_EQ(share.caps.transports, (std::vector<transport::TransportKind>{transport::TransportKind::Share}));
  ASSERT_NE(share.transport.get<transport::TransportSpec::Share>(), nullptr);
  EXPECT_EQ(share.transport.get<transport::TransportSpec::Share>()->path, "/srv/qrplt");

  // tile_mm, page_gap_mm and overcut_mm are top-level keys, yet they end up in the filter settings
  // beside those of the filters table.
  const CutterConfig f = load({"tile_mm = 800\npage_gap_mm = 10\novercut_mm = 0.5", "kind = \"file\"",
                               "system = \"none\"",
                               "[filters]\nclip_to_bed = false\nmin_segment_mm = 0.1\n"
                               "weed_lines = { margin_mm = 2, min_gap_mm = 8, acros = false }\n"
                               "scale = { x = 1.01, y = 0.99 }"});
  EXPECT_FALSE(f.filters.clip_to_bed);
  EXPECT_EQ(f.filters.tile_mm, 800.0);
  EXPECT_EQ(f.filters.page_gap_mm, 10);
  EXPECT_EQ(f.filters.overcut_mm, 0.5);
  EXPECT_EQ(f.filters.min_segment_mm, 0.1);
  // A misspelt key inside a filter table is skipped; the key it meant keeps its default.
  EXPECT_EQ(f.filters.weed_lines, (filter::weed::WeedLines{2, 8, true, true}));
  EXPECT_EQ(f.filters.scale, (filter::scale::ScaleCalibration{1.01, 0.99}));
  // A filter whose table is absent stays off.
  EXPECT_FALSE(f.filters.weed_border || f.filters.order || f.filters.perforate || f.filters.pull_cut);
}


// A user's file read located: every error names the key path down to the ink entry it is in.
TEST(CutterDescription, LocatedErrorsNameTheMarkInkEntry) {
  struct Case {
    std::string registration;
    std::string expected;
  } cases[] = {
      {"system = \"none\"\n[registration.ink.film]\nchannel = 5\npercent = 50",
       "cutter x: /u/x.toml line 12: `registration.ink.film.channel`: wanted string or table"},
      {"system = \"none\"\nink = { default = { channel = \"black\" } }",
       "cutter x: /u/x.toml line 11: `registration.ink.default`: missing field `percent`"},
      {"system = \"none\"\n[registration.ink.film]\nchannel = \"white\"\npercent = 50\nlevel = 1",
       "cutter x: /u/x.toml line 14: `registration.ink.film`: unknown field `level`, expected `channel` or `percent`"},
      {"system = \"none\"\n[registration.ink.\"dtf film\"]\nchannel = \"white\"",
       "cutter x: /u/x.toml line 11: `registration.ink.\"dtf film\"`: missing field `percent`"},
      {"system = \"none\"\nink = 5", "cutter x: /u/x.toml line 11: `registration.ink`: invalid type: integer `5`, "
                                      "expected struct MarkInks"},
  };
  for (const auto& c : cases) {
    // Only the registration part is set; text in `top` with a line break would move every expected
    // line number.
    Parts p;
    p.registration = c.registration;
    std::string got = "loaded";
    try {
      // The third argument is only the name to show in messages; the text still comes from memory
      // and no such file has to exist. Giving it switches errors from "at line L column C" to the
      // file, line and key path.
      CutterConfig::from_toml("x", text_of(p), "/u/x.toml");
    } catch (const vask_base::Error& e) {
      got = e.display();
    }
    EXPECT_EQ(got, c.expected) << c.registration;
  }
}

}  // namespace
}  // namespace corvel_core::cutter::config
