/*
 * Checks how a printer description goes from TOML text to a validated record and back to text.
 * Most cases start from one minimal document and change a single thing, either in the text before
 * parsing or in the parsed record before validate(), and then compare the exact message or value.
 * Errors are turned into strings by a shared helper, so success and failure are compared the same
 * way. The table of validation faults serves two tests, one taking each fault alone and one
 * stacking them to pin the order of the rules. Loading is tested through temporary files, because
 * the path, the warnings and the UTF-8 check belong to that step.
 */
#include "core/config/printer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "vask/base/file.hpp"
#include "vask/base/toml.hpp"
#include "vask/base/warnings.hpp"

namespace corvel_core::config {
namespace {

namespace fs = std::filesystem;
using vask_base::Node;

// The source root comes from the build as a macro, so the shipped printer and its golden text are
// found whatever the working directory.
const fs::path kPrinterSource = VASK_SOURCE_DIR;

// Only the required keys.
constexpr const char* kMinimal = R"(name = "T"

[prn]
magic = "ABCD"
xdpi = 720
ydpi = 720
passes = 4
field_0x28 = 0

[[channels]]
name = "C"
ink = "cyan"

[[channels]]
name = "W"
ink = "white"

[roll]
roll_width_mm = 600
printable_width_mm = 580
left_offset_mm = 5
margin_top_mm = 10
margin_bottom_mm = 10
item_gap_mm = 3

[output]
mirror = true

[drops]
level_volume_pl = [3.5, 7, 12]
level_strength = [0.35, 0.6, 1.0]
medium_start = 0.3
large_start = 0.5
)";

// Turns the outcome of a call into text: the error's display form, or "no error" when the call
// returns. Tests use that phrase as the expected value for success. An exception not derived from
// vask_base::Error passes through and fails the test.
template <class F>
std::string printer_error_of(F&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

// Parsing doesn't validate, so the messages seen here come from the TOML reader and the record
// fields, not from the rules of validate().
std::string printer_parse_error(const std::string& text) {
  return printer_error_of([&] { (void)PrinterConfig::parse(text); });
}

// The process id in the name keeps test processes running side by side from overwriting each
// other's files. Within one process the same name replaces the earlier file, and the caller
// removes it. Binary mode writes the bytes unchanged, which the ill-formed UTF-8 case needs.
fs::path temp_file(const std::string& name, const std::string& text) {
  const fs::path p = fs::temp_directory_path() / ("printer_test_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// Pins the default of the optional keys checked here, so changing a default in the header must be
// matched in this test. It also shows that a document with the required keys alone passes
// validation.
TEST(PrinterConfig, RequiredKeysOnlyGetEveryDefault) {
  const PrinterConfig p = PrinterConfig::parse(kMinimal);
  EXPECT_EQ(p.name, "T");
  EXPECT_TRUE(p.prn.resolutions.empty());
  EXPECT_EQ(p.roll.roll_width_mm, 600.0);  // an integer reads as a float
  EXPECT_EQ(p.roll.film_price_per_m, 0.0);
  EXPECT_EQ(p.output.band_rows, 256u);
  EXPECT_FALSE(p.output.full_width);
  EXPECT_EQ(p.output.vector_dpi, 600.0);
  EXPECT_EQ(p.output.default_raster_dpi, 300.0);
  EXPECT_EQ(p.output.warn_below_dpi, 150.0);
  EXPECT_EQ(p.drops.white_level, 3);
  EXPECT_EQ(p.drops.level_volume_pl, (std::array<double, 3>{3.5, 7, 12}));
  EXPECT_EQ(p.cut.mark_size_mm, 5.0);
  EXPECT_EQ(p.cut.mark_gap_mm, 3.0);
  EXPECT_EQ(p.cut.units_per_mm, 40.0);
  EXPECT_TRUE(p.cut.x_along_feed);
  EXPECT_FALSE(p.default_cutter);
  EXPECT_NO_THROW(p.validate());
  // The same content read from an in-memory table gives the same record.
  EXPECT_EQ(PrinterConfig::from_table(vask_base::parse_toml(kMinimal)), p);
}

TEST(PrinterConfig, ReaderRules) {
  const std::string base = kMinimal;
  // Edits a copy, so base stays intact for the next case, and changes the first match only. "xdpi
  // = 720", for instance, is found in [prn]. The check on the position catches a pattern that
  // kMinimal no longer contains.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // A misspelt optional key is ignored; a misspelt required key is missing.
  EXPECT_EQ(PrinterConfig::parse(replace("mirror = true", "mirror = true\nband_row = 9")).output.band_rows, 256u);
  // An empty error means that the exact wording isn't pinned; the message then just has to carry a
  // position.
  struct Case {
    std::string toml;
    std::string error;
  };
  // The expected position is the last character of the offending value: "passes = -1" is 11
  // characters long, hence column 11. A key missing from a table is reported at the end of that
  // table's header, so "[prn]" gives column 5, and one missing at the top level at the end of the
  // document. Adding or removing a line in kMinimal therefore shifts many of these figures.
  const Case cases[] = {
      {replace("xdpi = 720", "xdpii = 720"), "missing field `xdpi` at line 3 column 5"},
      {replace("name = \"T\"", ""), "missing field `name` at line 33 column 18"},
      {replace("[output]\nmirror = true\n", ""), "missing field `output` at line 31 column 18"},
      {replace("large_start = 0.5", "large_start = 0.5\nwhite_level = 256"), "invalid value: integer `256`, expected u8 at line 34 column 17"},
      {replace("passes = 4", "passes = -1"), "invalid value: integer `-1`, expected u32 at line 7 column 11"},
      {replace("passes = 4", "passes = 4294967296"), "invalid value: integer `4294967296`, expected u32 at line 7 column 19"},
      {replace("passes = 4", "passes = 4.0"), "invalid type: floating point `4.0`, expected u32 at line 7 column 12"},
      {replace("mirror = true", "mirror = 1"), "invalid type: integer `1`, expected a boolean at line 27 column 10"},
      {replace("magic = \"ABCD\"", "magic = 1234"), "invalid type: integer `1234`, expected a string at line 4 column 12"},
      {replace("level_volume_pl = [3.5, 7, 12]", "level_volume_pl = [3.5, 7]"),
       "invalid length 2, expected an array of length 3 at line 30 column 26"},
      {replace("field_0x28 = 0", "field_0x28 = 0\nresolutions = [[720]]"), "invalid length 1, expected a tuple of size 2 at line 9 column 20"},
      {replace("name = \"T\"", "name = \"T\"\nprn = 5"), ""},  // a TOML syntax error: prn given twice
      {replace("[[channels]]\nname = \"C\"\nink = \"cyan\"\n", "[[channels]]\nname = \"C\"\n"), "missing field `ink` at line 10 column 12"},
  };
  for (const auto& c : cases) {
    if (c.error.empty()) EXPECT_NE(printer_parse_error(c.toml).find(" at line "), std::string::npos);
    else EXPECT_EQ(printer_parse_error(c.toml), c.error) << c.toml;
  }
  // Tables of the wrong type name the record they expected.
  Node t = vask_base::parse_toml(kMinimal);
  // The second name is the record's name constant, which the message quotes. "cut" is absent from
  // kMinimal, so there the integer is added rather than replacing a table.
  const std::pair<const char*, const char*> tables[] = {
      {"prn", "PrnSettings"}, {"roll", "RollSettings"}, {"output", "OutputSettings"}, {"drops", "DropModel"}, {"cut", "CutSettings"}};
  for (const auto& [key, record] : tables) {
    // A fresh copy per key keeps the faults apart. The integer set here was built in memory and
    // has no source position, so the expected message ends without "at line".
    Node bad = t;
    bad.set(key, Node::integer(5));
    EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::from_table(bad); }),
              fmt::format("invalid type: integer `5`, expected struct {}", record));
  }
  EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::from_table(Node::string("x")); }),
            "invalid type: string \"x\", expected struct PrinterConfig");
  // Inline tables, TOML's inf and nan for floats.
  std::string inline_output = replace("[output]\nmirror = true\n", "");
  // The inline table goes to the very front because a bare key after a table header would belong
  // to that table. The [output] section was removed first, since giving the same table twice is a
  // syntax error.
  inline_output.insert(0, "output = { mirror = false, vector_dpi = inf }\n");
  const PrinterConfig inl = PrinterConfig::parse(inline_output);
  EXPECT_FALSE(inl.output.mirror);
  // The infinity survives parsing because the reader has no range rules; validate() is what
  // refuses it, as the "infinite vector dpi" fault shows.
  EXPECT_TRUE(std::isinf(inl.output.vector_dpi));
  // A band of 1 row is accepted and rendered as 8.
  PrinterConfig one = PrinterConfig::parse(replace("mirror = true", "mirror = true\nband_rows = 1"));
  // The stored value stays 1 and passes validation; raising it to 8 happens in
  // effective_band_rows(), at the point of use.
  EXPECT_NO_THROW(one.validate());
  EXPECT_EQ(one.output.effective_band_rows(), 8u);
}

// One way of breaking a valid record, with the exact message that validate() must then give.
struct Rule {
  const char* why;
  std::function<void(PrinterConfig&)> brk;
  std::string message;
  // Off for variants of a rule that already has an entry in the chain. Two entries for one rule
  // can't be told apart by order, and their changes would overwrite each other.
  bool in_chain = true;  // can be stacked with every later rule's fault
};

// A float NaN stays NaN when assigned to a double, so this one constant serves fields of both
// widths.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One fault per rule, in the order the rules are tested.
std::vector<Rule> rules() {
  // The order of the entries is part of the test: RulesFireInOrder takes it as the order in which
  // validate() checks. A new rule belongs at the place where it is tested. The faults mostly sit
  // just past a limit: medium_start 0.36 against 0.35 / 1.0, large_start 0.61 against 0.6 / 1.0,
  // band_rows 65537 against 65536.
  return {
      {"five-byte magic", [](PrinterConfig& p) { p.prn.magic = "ABCDE"; },
       "prn.magic must be exactly 4 ASCII characters, got \"ABCDE\""},
      {"four characters, one not ASCII", [](PrinterConfig& p) { p.prn.magic = "ABC\xc3\xa9"; },
       "prn.magic must be exactly 4 ASCII characters, got \"ABC\xc3\xa9\"", false},
      {"four bytes, not ASCII", [](PrinterConfig& p) { p.prn.magic = "AB\xc3\xa9"; },
       "prn.magic must be exactly 4 ASCII characters, got \"AB\xc3\xa9\"", false},
      {"escaped in the message", [](PrinterConfig& p) { p.prn.magic = "A\"\n"; },
       "prn.magic must be exactly 4 ASCII characters, got \"A\\\"\\n\"", false},
      {"no channels", [](PrinterConfig& p) { p.channels.clear(); }, "printer T has no channels"},
      {"white twice",
       [](PrinterConfig& p) {
         // Copies the white channel and renames it, so the clash is in the ink alone; differing
         // channel names don't excuse it.
         p.channels.push_back(p.channels[1]);
         p.channels.back().name = "W2";
       },
       "printer T: ink White appears twice in channels"},
      {"one spot name twice",
       [](PrinterConfig& p) {
         // The two gold channels are kept apart by silver, so comparing neighbours wouldn't find
         // the pair. Spot inks clash by spot name: gold and silver may stand together.
         p.channels = {{"G1", InkKind::from_str("spot:gold"), {}, {}, 0},
                       {"S", InkKind::from_str("spot:silver"), {}, {}, 0},
                       {"G2", InkKind::from_str("spot:gold"), {}, {}, 0}};
       },
       "printer T: ink Spot(\"gold\") appears twice in channels", false},
      {"cutter id with a blank", [](PrinterConfig& p) { p.default_cutter = "my cutter"; },
       "printer T: default_cutter \"my cutter\" isn't a cutter id"},
      {"empty cutter id", [](PrinterConfig& p) { p.default_cutter = ""; }, "printer T: default_cutter \"\" isn't a cutter id",
       false},
      {"zero across, even though listed",
       [](PrinterConfig& p) {
         // Listing the pair {0, 720} shows that the zero check doesn't give way to a match in the
         // resolutions list.
         p.prn.xdpi = 0;
         p.prn.resolutions = {{0, 720}};
       },
       "printer T: resolution must be non-zero"},
      {"zero along", [](PrinterConfig& p) { p.prn.ydpi = 0; }, "printer T: resolution must be non-zero", false},
      {"not in the list",
       [](PrinterConfig& p) {
         // Both values are valid by themselves; the pair is what the list lacks. The message
         // prints across before along, in the order of the stored pairs.
         p.prn.xdpi = 720;
         p.prn.ydpi = 1440;
         p.prn.resolutions = {{720, 720}};
       },
       "printer T: 720x1440 is not in the resolutions list [[720, 720]]"},
      {"swapped pair does not match",
       [](PrinterConfig& p) {
         // The list holds 720x1440, so a comparison that ignored the order of across and along
         // would wrongly accept 1440x720.
         p.prn.xdpi = 1440;
         p.prn.ydpi = 720;
         p.prn.resolutions = {{720, 1440}, {720, 720}};
       },
       "printer T: 1440x720 is not in the resolutions list [[720, 1440], [720, 720]]", false},
      {"decreasing strengths", [](PrinterConfig& p) { p.drops.level_strength = {0.6f, 0.5f, 1.0f}; },
       "drops.level_strength must be increasing and positive"},
      {"zero small strength", [](PrinterConfig& p) { p.drops.level_strength = {0.0f, 0.5f, 1.0f}; },
       "drops.level_strength must be increasing and positive", false},
      {"NaN strength", [](PrinterConfig& p) { p.drops.level_strength[1] = kNan; },
       "drops.level_strength must be increasing and positive", false},
      {"medium_start above small/large", [](PrinterConfig& p) { p.drops.medium_start = 0.36f; },
       "drops: medium_start must not exceed the small-drop strength and large_start the medium-drop strength (relative "
       "to large), or some tones can't be reached"},
      {"large_start above medium/large", [](PrinterConfig& p) { p.drops.large_start = 0.61f; },
       "drops: medium_start must not exceed the small-drop strength and large_start the medium-drop strength (relative "
       "to large), or some tones can't be reached",
       false},
      {"white level 0", [](PrinterConfig& p) { p.drops.white_level = 0; }, "drops.white_level must be 1, 2 or 3"},
      {"white level 4", [](PrinterConfig& p) { p.drops.white_level = 4; }, "drops.white_level must be 1, 2 or 3", false},
      {"printable wider than the roll", [](PrinterConfig& p) { p.roll.printable_width_mm = 600.5; },
       "roll.printable_width_mm is wider than the roll"},
      // Rules after the ten.
      {"NaN lab", [](PrinterConfig& p) { p.channels[1].lab = std::array<float, 3>{50, kNan, 0}; },
       "channels[1].lab must be a finite number"},
      {"infinite ink price", [](PrinterConfig& p) { p.channels[0].price_per_ml = kInf; },
       "channels[0].price_per_ml must be a finite number", false},
      {"NaN printable width", [](PrinterConfig& p) { p.roll.printable_width_mm = kNan; },
       "roll.printable_width_mm must be a finite number"},
      {"infinite film price", [](PrinterConfig& p) { p.roll.film_price_per_m = kInf; },
       "roll.film_price_per_m must be a finite number"},
      {"infinite vector dpi", [](PrinterConfig& p) { p.output.vector_dpi = kInf; },
       "output.vector_dpi must be a finite number"},
      {"NaN drop volume", [](PrinterConfig& p) { p.drops.level_volume_pl[2] = kNan; },
       "drops.level_volume_pl must be a finite number"},
      {"NaN medium_start", [](PrinterConfig& p) { p.drops.medium_start = kNan; },
       "drops.medium_start must be a finite number"},
      {"NaN mark size", [](PrinterConfig& p) { p.cut.mark_size_mm = kNan; }, "cut.mark_size_mm must be a finite number"},
      {"infinite mark gap", [](PrinterConfig& p) { p.cut.mark_gap_mm = -kInf; }, "cut.mark_gap_mm must be a finite number"},
      {"xdpi too high",
       [](PrinterConfig& p) {
         // An empty list admits any pair. With a list present, the membership rule, which comes
         // earlier, would answer instead of the upper bound.
         p.prn.xdpi = 20000;
         p.prn.resolutions.clear();
       },
       "prn.xdpi must be at most 10000"},
      {"ydpi too high",
       [](PrinterConfig& p) {
         // One above kMaxDpi, while BoundaryValuesPass accepts exactly 10000; together they fix
         // the limit as inclusive.
         p.prn.ydpi = 10001;
         p.prn.resolutions.clear();
       },
       "prn.ydpi must be at most 10000"},
      {"negative roll width",
       [](PrinterConfig& p) {
         // The printable width must be negative too. Left at 580 it would exceed a roll of -1, and
         // the earlier "wider than the roll" rule would fire first.
         p.roll.roll_width_mm = -1;
         p.roll.printable_width_mm = -2;
       },
       "roll.roll_width_mm must be greater than 0"},
      {"zero printable width", [](PrinterConfig& p) { p.roll.printable_width_mm = 0; },
       "roll.printable_width_mm must be greater than 0"},
      {"huge bands", [](PrinterConfig& p) { p.output.band_rows = 65537; }, "output.band_rows must be at most 65536"},
      {"zero vector dpi", [](PrinterConfig& p) { p.output.vector_dpi = 0; },
       "output.vector_dpi must be greater than 0 and at most 10000"},
      {"raster dpi too high", [](PrinterConfig& p) { p.output.default_raster_dpi = 10000.5; },
       "output.default_raster_dpi must be greater than 0 and at most 10000"},
  };
}

// Starting from a valid record with one fault shows that no earlier rule objects to that fault,
// even where a later rule is the one meant to catch it. A NaN printable width, for example, gets
// past the width comparison and is refused by the finite-number rule.
TEST(PrinterValidate, EachRuleGivesItsMessage) {
  const PrinterConfig base = PrinterConfig::parse(kMinimal);
  for (const auto& r : rules()) {
    PrinterConfig p = base;
    r.brk(p);
    EXPECT_EQ(printer_error_of([&] { p.validate(); }), r.message) << r.why;
  }
}

// Swapping two checks in validate() changes which message a user sees first, and this test fails
// when that happens for chained rules.
TEST(PrinterValidate, RulesFireInOrder) {
  // With every fault from rule i on present at once, rule i's message is the one given.
  const PrinterConfig base = PrinterConfig::parse(kMinimal);
  std::vector<Rule> chain;
  for (auto& r : rules())
    if (r.in_chain) chain.push_back(r);
  for (size_t i = 0; i < chain.size(); ++i) {
    PrinterConfig p = base;
    // Faults go in from the last rule back to rule i, so rule i's change is made last and a later
    // rule's change can't undo it. The order also matters for access: the "NaN lab" fault writes
    // to channels[1], which must happen before "no channels" empties the list. The condition
    // compares k before decrementing it, so the loop ends properly at i = 0 although k is
    // unsigned.
    for (size_t k = chain.size(); k-- > i;) chain[k].brk(p);
    EXPECT_EQ(printer_error_of([&] { p.validate(); }), chain[i].message) << chain[i].why;
  }
}

// The counterpart of the fault table: values exactly on a limit, and values that validate() leaves
// alone. A rule tightened from "at most" to "less than" fails here.
TEST(PrinterValidate, BoundaryValuesPass) {
  const PrinterConfig base = PrinterConfig::parse(kMinimal);
  const std::pair<const char*, std::function<void(PrinterConfig&)>> ok[] = {
      {"equal strengths",
       [](PrinterConfig& p) {
         // Equal neighbours count as increasing, but large_start has to come down as well: the
         // default 0.5 of kMinimal would exceed the medium strength of 0.4 and trip the breakpoint
         // rule.
         p.drops.level_strength = {0.4f, 0.4f, 1.0f};
         p.drops.large_start = 0.4f;
       }},
      {"medium_start equal to small/large",
       [](PrinterConfig& p) {
         // The breakpoints are measured against strengths divided by the large one. Here 0.3 / 0.9
         // is about 0.333, which is above the bare small strength of 0.3 and still passes, so the
         // division matters. The quotients are taken in float, so that they land on the limit
         // itself.
         p.drops.level_strength = {0.3f, 0.6f, 0.9f};
         p.drops.medium_start = 0.3f / 0.9f;
         p.drops.large_start = 0.6f / 0.9f;
       }},
      {"printable as wide as the roll", [](PrinterConfig& p) { p.roll.printable_width_mm = 600; }},
      {"cutter id of letters, digits, - and _", [](PrinterConfig& p) { p.default_cutter = "Graph-tec_CE7000-60"; }},
      {"listed resolution", [](PrinterConfig& p) { p.prn.resolutions = {{720, 1440}, {720, 720}}; }},
      {"zero offsets and gaps",
       [](PrinterConfig& p) {
         p.roll.left_offset_mm = p.roll.margin_top_mm = p.roll.margin_bottom_mm = p.roll.item_gap_mm = 0;
       }},
      // Counted as 0 where they are used.
      {"negative offsets and gaps",
       [](PrinterConfig& p) {
         // validate() accepts these silently; the warning about clamping comes from load(), which
         // knows the file and the position.
         p.roll.left_offset_mm = p.roll.margin_top_mm = p.roll.margin_bottom_mm = p.roll.item_gap_mm = -1;
       }},
      {"largest bounds",
       [](PrinterConfig& p) {
         // Uses the header's constants, so the accepted maximum follows them, whereas the messages
         // in the fault table spell the limits out as numbers.
         p.prn.xdpi = p.prn.ydpi = kMaxDpi;
         p.output.band_rows = kMaxBandRows;
         p.output.vector_dpi = kMaxDpi;
       }},
      {"cut and passes take any value",
       [](PrinterConfig& p) {
         p.cut.units_per_mm = -3;
         p.prn.passes = 0;
       }},
      {"a NaN cut unit", [](PrinterConfig& p) { p.cut.units_per_mm = kNan; }},
      {"an infinite cut unit", [](PrinterConfig& p) { p.cut.units_per_mm = kInf; }},
  };
  for (const auto& [why, change] : ok) {
    PrinterConfig p = base;
    change(p);
    EXPECT_EQ(printer_error_of([&] { p.validate(); }), "no error") << why;
  }
}

// Shows which stage failed by the prefix: "reading" for the file and its encoding, "parsing" for
// TOML and missing or wrong keys, and none for a broken rule, whose message already names the
// printer.
TEST(PrinterConfig, LoadContexts) {
  const fs::path missing = fs::temp_directory_path() / "printer_test_no_such_file.toml";
  EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::load(missing); }),
            "reading printer config " + missing.string() + ": No such file or directory (os error 2)");
  const fs::path broken = temp_file("broken.toml", std::string(kMinimal).substr(10));  // no name
  EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::load(broken); }),
            "parsing printer config " + broken.string() + ": " + broken.string() + " line 33: missing field `name`");
  const fs::path syntax = temp_file("syntax.toml", "name = \n");
  const std::string syntax_error = printer_error_of([&] { (void)PrinterConfig::load(syntax); });
  // Searching backwards from position 0 can match at the start only, so this is a prefix test. The
  // parser's own wording after the prefix is left open.
  EXPECT_EQ(syntax_error.rfind("parsing printer config " + syntax.string() + ": ", 0), 0u) << syntax_error;
  // Validation errors come without context.
  const fs::path invalid = temp_file("invalid.toml", "default_cutter = \"a b\"\n" + std::string(kMinimal));
  EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::load(invalid); }), "printer T: default_cutter \"a b\" isn't a cutter id");
  // Bytes that aren't UTF-8 fail the reading, as load_printer's do, not the TOML.
  const fs::path latin1 = temp_file("latin1.toml", "# Farbr\xe4ume\n" + std::string(kMinimal));
  EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::load(latin1); }),
            "reading printer config " + latin1.string() + ": stream did not contain valid UTF-8");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::load(fs::temp_directory_path() / "caf\xe9.toml"); }),
            "reading printer config " + (fs::temp_directory_path() / "caf\uFFFD.toml").string() +
                ": No such file or directory (os error 2)");
  const fs::path good = temp_file("good.toml", kMinimal);
  EXPECT_EQ(PrinterConfig::load(good), PrinterConfig::parse(kMinimal));
  for (const auto& p : {broken, syntax, invalid, latin1, good}) fs::remove(p);
}

// Past the ten rules only what the RIP can't work with is refused; values it clamps load and
// are warned about, naming the file, the line, the key, the value and what it is taken as.
TEST(PrinterConfig, LoadRefusesOnlyWhatTheRipCantUseAndWarnsOfClamps) {
  // Works on its own copy of the text. A pattern that isn't found makes std::string::replace throw
  // out_of_range, so a stale case fails instead of testing the unchanged document.
  const auto replace = [](std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    return text.replace(at, from.size(), to);
  };
  // An empty error means that the file must load, and an empty warning that nothing may be said.
  // %L stands for the line, which is worked out from the edited text. A roll width of 0 gives the
  // "wider than the roll" message, since 580 exceeds 0 and that rule comes before the one asking
  // for a positive width.
  struct Case {
    std::string from, to, error, warning;
  } cases[] = {
      {"mirror = true", "mirror = true\nband_rows = 70000", "output.band_rows must be at most 65536", ""},
      {"mirror = true", "mirror = true\nband_rows = 0", "", "line %L: `output.band_rows` = 0 is clamped to 8"},
      {"mirror = true", "mirror = true\nband_rows = 1", "", "line %L: `output.band_rows` = 1 is clamped to 8"},
      {"item_gap_mm = 3", "item_gap_mm = -0.5", "", "line %L: `roll.item_gap_mm` = -0.5 is clamped to 0"},
      {"left_offset_mm = 5", "left_offset_mm = -3", "", "line %L: `roll.left_offset_mm` = -3 is clamped to 0"},
      {"margin_top_mm = 10", "margin_top_mm = -5", "", "line %L: `roll.margin_top_mm` = -5 is clamped to 0"},
      {"roll_width_mm = 600", "roll_width_mm = 0", "roll.printable_width_mm is wider than the roll", ""},
      {"level_volume_pl = [3.5, 7, 12]", "level_volume_pl = [3.5, 7, 1.2e+6]", "", ""},
      {"large_start = 0.5", "large_start = -0.5", "", ""},
      {"passes = 4", "passes = 0", "", ""},
      {"ink = \"white\"", "ink = \"white\"\nprice_per_ml = -1", "", ""},
      {"xdpi = 720", "xdpi = 20000", "prn.xdpi must be at most 10000", ""},
  };
  for (const Case& c : cases) {
    const std::string text = replace(kMinimal, c.from, c.to);
    const fs::path p = temp_file("range.toml", text);
    // Must exist before load() runs in order to collect its warnings. A new list for each case
    // keeps one case's warnings out of the next.
    const vask_base::WarningList warnings;
    const std::string want = c.error.empty() ? "no error" : c.error;
    EXPECT_EQ(printer_error_of([&] { (void)PrinterConfig::load(p); }), want) << c.to;
    std::vector<std::string> said;
    if (!c.warning.empty()) {
      // The changed key is on the last line of the replacement, so anything up to its final
      // newline is dropped. For "mirror = true\nband_rows = 0" this leaves "band_rows = 0".
      const std::string last = c.to.substr(c.to.rfind('\n') == std::string::npos ? 0 : c.to.rfind('\n') + 1);
      const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + text.find(last), '\n')) + 1;
      std::string w = "printer " + p.string() + " " + c.warning;
      w.replace(w.find("%L"), 2, std::to_string(line));
      said.push_back(w);
    }
    // Compares the full list, so a surplus warning fails too. For cases without an expected
    // warning, said is empty and load() has to stay silent, also when it refuses the file.
    EXPECT_EQ(warnings.texts(), said) << c.to;
    fs::remove(p);
  }
}

TEST(PrinterConfig, TableValues) {
  PrinterConfig p = PrinterConfig::parse(kMinimal);
  // Collects the keys in the order the table holds them. The expected lists are sorted by byte,
  // unlike the order in the records, where magic comes before field_0x28.
  auto keys = [](const Node& t) {
    std::vector<std::string> out;
    for (const auto& [k, v] : t.entries()) out.push_back(k);
    return out;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys(p.prn.table_value()), (Keys{"field_0x28", "magic", "passes", "resolutions", "xdpi", "ydpi"}));
  EXPECT_EQ(keys(p.roll.table_value()), (Keys{"film_price_per_m", "item_gap_mm", "left_offset_mm", "margin_bottom_mm",
                                              "margin_top_mm", "printable_width_mm", "roll_width_mm"}));
  EXPECT_EQ(keys(p.output.table_value()),
            (Keys{"band_rows", "default_raster_dpi", "full_width", "mirror", "vector_dpi", "warn_below_dpi"}));
  EXPECT_EQ(keys(p.drops.table_value()), (Keys{"large_start", "level_strength", "level_volume_pl", "medium_start", "white_level"}));
  // Every key is written: the empty list and the zero price too.
  EXPECT_EQ(vask_base::toml_value(*p.prn.table_value().find("resolutions")), "[]");
  // A float keeps its decimal point even at zero, so a written price can't be taken for an
  // integer.
  EXPECT_EQ(vask_base::toml_value(*p.roll.table_value().find("film_price_per_m")), "0.0");
  // 32-bit values are widened.
  EXPECT_EQ(vask_base::toml_value(p.drops.table_value()),
            "{ large_start = 0.5, level_strength = [0.3499999940395355, 0.6000000238418579, 1.0], level_volume_pl = [3.5, "
            "7.0, 12.0], medium_start = 0.30000001192092896, white_level = 3 }");
  // And each reads back as the same record.
  EXPECT_EQ(vask_base::from_node<DropModel>(p.drops.table_value()), p.drops);
  // The list isn't sorted: the pairs come back in the order they were given, each with across
  // first.
  p.prn.resolutions = {{720, 720}, {720, 1440}};
  EXPECT_EQ(vask_base::from_node<PrnSettings>(p.prn.table_value()), p.prn);
  EXPECT_EQ(vask_base::toml_value(*p.prn.table_value().find("resolutions")), "[[720, 720], [720, 1440]]");
}

// Writing and parsing again must give an equal record, both with the optional parts left out and
// with them filled in.
TEST(PrinterConfig, DocumentWriter) {
  PrinterConfig p = PrinterConfig::parse(kMinimal);
  const std::string doc = p.serialize();
  EXPECT_EQ(doc.find("[cut]"), std::string::npos);
  EXPECT_EQ(doc.find("default_cutter"), std::string::npos);
  EXPECT_EQ(PrinterConfig::parse(doc), p);
  // One value off its default is enough to bring back the whole [cut] table, including the three
  // values that didn't change.
  p.cut.x_along_feed = false;
  p.default_cutter = "plotter-1";
  p.prn.resolutions = {{720, 720}};
  p.channels[0].lab = std::array<float, 3>{55.5f, -37, -50};
  const std::string changed = p.serialize();
  EXPECT_NE(changed.find("\n[cut]\nmark_size_mm = 5.0\nmark_gap_mm = 3.0\nunits_per_mm = 40.0\nx_along_feed = false\n"),
            std::string::npos)
      << changed;
  // default_cutter is the last field of the record but is written right after name. A bare key has
  // to come before the first table header, or it would be read as part of that table.
  EXPECT_EQ(changed.rfind("name = \"T\"\ndefault_cutter = \"plotter-1\"\n\n[prn]\n", 0), 0u) << changed;
  EXPECT_EQ(PrinterConfig::parse(changed), p);
}

// Runs the real shipped description through load(), so a change to that file, to a rule or to the
// writer shows up here.
TEST(ShippedPrinter, LoadsValidatesAndWritesItsGoldenText) {
  const fs::path path = kPrinterSource / "printers/rezura-dtf-60.toml";
  const PrinterConfig p = PrinterConfig::load(path);
  // Stops the test on a wrong count, because the loop below indexes five channels.
  ASSERT_EQ(p.channels.size(), 5u);
  const InkKind order[] = {InkKind::Cyan, InkKind::Magenta, InkKind::Yellow, InkKind::Black, InkKind::White};
  // Channel order is the PRN's order, so a reordering in the shipped file would send inks to the
  // wrong channels even though validation passes.
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(p.channels[k].ink, order[k]);
  EXPECT_EQ(p.prn.xdpi, 720u);
  EXPECT_EQ(p.roll.roll_width_mm, 600.0);
  const std::string golden = vask_base::read_file(kPrinterSource / "core/config/testdata/rezura-dtf-60.written.toml");
  // Compared byte for byte: a deliberate change in key order or number format needs the golden
  // text updated as well. Parsing that text then shows that nothing was lost in writing.
  EXPECT_EQ(p.serialize(), golden);
  EXPECT_EQ(PrinterConfig::parse(golden), p);
}

}  // namespace
}  // namespace corvel_core::config
