/*
 * Checks which calibration steps a printer and media file pair still needs, and what a step asks
 * for. The first test writes two TOML texts to a temporary folder, because steps() takes paths,
 * and compares the tags it returns in order. The other tests skip the markers and files: they
 * build a printer in memory, parse the media text and ask step() for one tag at a time. Titles,
 * charts, kinds of input, field values and bounds are compared literally, so a change of wording
 * or range in the steps has to be repeated here.
 */
#include "core/wizard/steps.hpp"

#include <gtest/gtest.h>

#include "core/calibrate/test_support.hpp"
#include "core/charts/test_printer.hpp"

namespace corvel_core::wizard {
namespace {

using calibrate::testing::TempDir;
using calibrate::testing::write_file;

// The trailing comments inside the text are test data: a PENDING_PRINTER mark is what makes its
// item open. P4, P1, P6, P2, P5 and P7 are marked here, and removing one changes the list the
// first test expects.
const char* kStepsPrinter = R"(name = "Fixture"
[prn]  # PENDING_PRINTER(P4)
magic = "FIXT"
xdpi = 720
ydpi = 1440
passes = 4
field_0x28 = 1
[[channels]]  # PENDING_PRINTER(P1)
name = "C"
ink = "cyan"
price_per_ml = 0.09
[[channels]]
name = "K"
ink = "black"
[roll]
roll_width_mm = 600.0
printable_width_mm = 584.0  # PENDING_PRINTER(P6)
left_offset_mm = 8.0
margin_top_mm = 10.0
margin_bottom_mm = 15.0
item_gap_mm = 4.0
[output]
mirror = true  # PENDING_PRINTER(P2)
[drops]
level_volume_pl = [3.5, 7.0, 12.0]
level_strength = [0.35, 0.6, 1.0]
medium_start = 0.3
large_start = 0.55
white_level = 3
# PENDING_PRINTER(P5) and PENDING_PRINTER(P7)
)";

// P7 is marked here as well as in the printer text, which tests that a shared tag is listed once.
// The limits, chokes and density are also the source of the numbers in FieldValuesAndBounds.
const char* kStepsMedia = R"(name = "Fixture film"
linearization = ""  # PENDING_PRINTER(P8)
[ink_limits]  # PENDING_PRINTER(P7)
cmyk_percent = [90.0, 80.0, 85.0, 95.0]
total_percent = 280.0
[white]
choke_x_mm = 0.18
choke_y_mm = 0.15
density = 0.9
)";

// Keeps the order of the steps, so comparing the result checks the display order as well as the
// set of tags.
std::vector<std::string> tags(const std::vector<Step>& s) {
  std::vector<std::string> out;
  for (const Step& x : s) out.push_back(x.tag);
  return out;
}

// Skipped and verified differ: P2 is verified and leaves the list, while P4 is skipped and still
// stands in its place between P1 and P6.
TEST(WizardSteps, OpenItemsInDisplayOrder) {
  TempDir dir;
  write_file(dir / "printer.toml", kStepsPrinter);
  write_file(dir / "film.toml", kStepsMedia);
  packs::Overrides o;
  o.verified = {"P2"};
  o.wizard.skipped = {"P4"};
  // P7 is marked in both files and listed once; P13 comes with any open P item.
  EXPECT_EQ(tags(steps(dir / "printer.toml", dir / "film.toml", o)),
            (std::vector<std::string>{"P13", "P1", "P4", "P6", "P7", "P8", "P5"}));
  // P13 has to be verified too, although neither text marks it.
  o.verified = {"P13", "P1", "P2", "P4", "P5", "P6", "P7", "P8"};
  EXPECT_TRUE(steps(dir / "printer.toml", dir / "film.toml", o).empty());

  // Values come from the files with the overrides merged over them.
  o.verified.clear();
  // The override starts as an empty table so that set_path can build prn.xdpi in it; 360 must then
  // win over the file's 720.
  o.printer = vask_base::Node::table();
  packs::set_path(o.printer, "prn.xdpi", vask_base::Node::integer(360));
  const auto s = steps(dir / "printer.toml", dir / "film.toml", o);
  // With nothing verified P2 is back between P1 and P4, which moves P4 from index 2 to 3. The
  // assertion stops the test before std::get could throw on another kind of input.
  ASSERT_EQ(s[3].tag, "P4");
  EXPECT_EQ(std::get<Numbers>(s[3].input).fields[0].value, 360);

  // A missing file must be an error, not an empty list, which would read as nothing left to
  // calibrate.
  EXPECT_THROW(steps(dir / "none.toml", dir / "film.toml", o), vask_base::Error);
  EXPECT_THROW(steps(dir / "printer.toml", dir / "none.toml", o), vask_base::Error);
}

// Parses afresh at each call, so a test can change its preset without touching another's.
config::MediaPreset media() { return config::MediaPreset::parse(kStepsMedia); }

TEST(WizardSteps, TitlesChartsAndInputs) {
  const auto printer = charts::testing::printer_with({{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"},
                                                      {"K", "black"}, {"W", "white"}});
  struct Case {
    std::string_view tag, title;
    std::optional<std::string> chart;
    // 0 is YesNo, 2 is Numbers and 3 is File, as the std::get calls in these tests show.
    // Reordering the variant's alternatives changes these numbers.
    size_t input;  // index into Input
    size_t fields;
  };
  // The field counts follow from the five channels: P7 has four non-white limits and the total,
  // P14 has five inks and the film. R3 joins the fields of P6 and P3 (4 + 4), R7 those of P7 and
  // P10 (5 + 3). R4 and R6 have none because no channel has an extended ink. The last row shows
  // that tags are case-sensitive: "p1" gets the fallback step.
  const Case cases[] = {
      {"P1", "Channel order", "channel-id", 1, 0},
      {"R1", "Channel order", "channel-id", 1, 0},
      {"P13", "Does PrintExp accept the file?", "channel-id", 0, 0},
      {"P2", "Mirror", "orientation", 0, 0},
      {"P4", "Resolution and passes", std::nullopt, 2, 3},
      {"R2", "Resolution and passes", std::nullopt, 2, 3},
      {"P6", "Printable width and margins", std::nullopt, 2, 4},
      {"P3", "Drop sizes", "drop-sizes", 2, 4},
      {"R3", "Roll and drops", "drop-sizes", 2, 8},
      {"P7", "Ink limits", "ink-limits", 2, 5},
      {"R7", "Ink limits and white", "ink-limits", 2, 8},
      {"P10", "White underbase", "white-tests", 2, 3},
      {"P8", "Linearization", "linearization", 3, 0},
      {"P9", "ICC profile", "icc-target", 3, 0},
      {"P11", "Drop breakpoints", std::nullopt, 2, 2},
      {"P14", "Ink and film prices", std::nullopt, 2, 6},
      {"R5", "Ink and film prices", std::nullopt, 2, 6},
      {"P16", "Print and cut", std::nullopt, 2, 2},
      {"R4", "Extended ink colours", "hue-sectors", 2, 0},
      {"R6", "Extended ink substitution", "hue-sectors", 2, 0},
      {"P5", "Check this item", std::nullopt, 4, 0},
      {"P12", "Check this item", std::nullopt, 4, 0},
      {"P15", "Check this item", std::nullopt, 4, 0},
      {"X9", "Check this item", std::nullopt, 4, 0},
      {"p1", "Check this item", std::nullopt, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const Step s = step(c.tag, printer, media());
    EXPECT_EQ(s.tag, c.tag);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.chart, c.chart);
    EXPECT_EQ(s.input.index(), c.input);
    // Steps whose input isn't Numbers count as having no fields.
    EXPECT_EQ(field_count(s), c.fields);
    EXPECT_FALSE(s.text.empty());
  }
  EXPECT_TRUE(step("P1", printer, media()).text.ends_with("Current order: C, M, Y, K, W."));
  EXPECT_EQ(step("X9", printer, media()).text, "Item X9 has no guided step. See PENDING_PRINTER.md, then mark it done.");
  EXPECT_EQ(std::get<YesNo>(step("P2", printer, media()).input), (YesNo{"Yes, backwards", "No, it reads normally"}));
  EXPECT_EQ(std::get<File>(step("P9", printer, media()).input),
            (File{"ICC target measurements (CGATS)", {"txt", "ti3", "cgats"}}));
  // The R twins differ from their P items only in the tag.
  for (auto [r, p] : {std::pair{"R1", "P1"}, {"R2", "P4"}, {"R5", "P14"}}) {
    // With the tag overwritten, whole steps can be compared, so a difference in text, chart or
    // input also fails.
    Step a = step(r, printer, media());
    a.tag = p;
    EXPECT_EQ(a, step(p, printer, media()));
  }
}

TEST(WizardSteps, FieldValuesAndBounds) {
  const auto printer = charts::testing::printer_with({{"C", "cyan"}, {"K", "black"}, {"W", "white"},
                                                      {"Orange", "orange"}, {"Gold", "spot:Gold"}, {"Lc", "light-cyan"}},
                                                     720, 1440);
  const auto m = media();
  EXPECT_EQ(std::get<Numbers>(step("P4", printer, m).input).fields,
            (std::vector<NumField>{{"Across (x)", "dpi", 720, 180, 2880}, {"Along (y)", "dpi", 1440, 180, 3600},
                                   {"Passes", "", 4, 1, 32}}));
  EXPECT_EQ(roll_fields(printer)[0], (NumField{"Printable width", "mm", 584, 50, 3300}));
  EXPECT_EQ(drop_volume_fields(printer)[3], (NumField{"White drop level", "", 3, 1, 3}));
  const auto white = white_fields(m);
  EXPECT_EQ(white[0], (NumField{"Choke across", "mm", 0.18, 0, 2}));
  // The density 0.9 is shown as a percentage, and the tolerance allows for rounding in that
  // conversion.
  EXPECT_NEAR(white[2].value, 90, 1e-5);
  EXPECT_EQ(white[2].min, 10);

  // Limits: the non-white channels in order, then the total up to 100 × every channel.
  const auto limits = limit_fields(printer.channels, m);
  // Five non-white channels and the total make six; W gets no limit of its own.
  ASSERT_EQ(limits.size(), 6u);
  EXPECT_EQ(limits[0], (NumField{"C limit", "%", 90, 10, 100}));
  // K is the second channel but takes the fourth percentage, 95 and not 80: limits follow the ink,
  // not the channel's position.
  EXPECT_EQ(limits[1], (NumField{"K limit", "%", 95, 10, 100}));
  EXPECT_EQ(limits[2].label, "Orange limit");
  // An ink outside CMYK has no entry in cmyk_percent and starts at 100.
  EXPECT_EQ(limits[2].value, 100);
  // The upper bound 600 is 100 for each of the six channels, white included, although white has no
  // limit field.
  EXPECT_EQ(limits[5], (NumField{"Total ink (TAC)", "%", 280, 100, 600}));

  // Ink colours: nominal L*a*b* without `lab`, spot inks 50/0/0.
  const auto colours = std::get<Numbers>(step("R4", printer, m).input).fields;
  // Orange, Gold and Lc give three fields apiece (L*, a*, b*), so Gold starts at index 3 and Lc at
  // 6. C, K and W give none.
  ASSERT_EQ(colours.size(), 9u);
  EXPECT_EQ(colours[0], (NumField{"Orange L*", "", 64, 0, 100}));
  EXPECT_EQ(colours[2], (NumField{"Orange b*", "", 78, -128, 127}));
  EXPECT_EQ(colours[3].value, 50);
  EXPECT_EQ(colours[4].value, 0);
  EXPECT_EQ(colours[6].label, "Lc L*");

  // Substitution: orange without a rule shows its nominal pair ratio at full strength.
  EXPECT_EQ(substitutes(printer.channels, m), (std::vector<Substitute>{{"Orange", 0.55f, 1.0f}}));
  const auto subs = std::get<Numbers>(step("R6", printer, m).input).fields;
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], (NumField{"Orange pair ratio", "", 0.55f, 0.05, 1}));
  EXPECT_EQ(subs[1], (NumField{"Orange strength", "%", 100, 0, 100}));
  auto ruled = m;
  config::ExtendedInk rule("Orange");
  rule.equivalent = {0.7f, 1.0f};
  rule.strength = 0.8f;
  ruled.separation.inks.push_back(rule);
  EXPECT_EQ(substitutes(printer.channels, ruled), (std::vector<Substitute>{{"Orange", 0.7f, 0.8f}}));
  // The two halves of a rule fall back separately: without its equivalent the ratio returns to the
  // nominal 0.55, while the strength stays 0.8.
  ruled.separation.inks[0].equivalent.clear();
  EXPECT_EQ(substitutes(printer.channels, ruled), (std::vector<Substitute>{{"Orange", 0.55f, 0.8f}}));

  const auto prices = std::get<Numbers>(step("P14", printer, m).input).fields;
  EXPECT_EQ(prices.back(), (NumField{"Film", "per m", 0, 0, 100}));
  // White is priced like the other inks, though it is left out of the limits.
  EXPECT_EQ(prices[2].label, "W ink");
  EXPECT_EQ(std::get<Numbers>(step("P16", printer, m).input).fields,
            (std::vector<NumField>{{"Mark size", "mm", 5, 2, 20}, {"Clear space", "mm", 3, 1, 20}}));
  EXPECT_NEAR(std::get<Numbers>(step("P11", printer, m).input).fields[1].value, 55, 1e-5);
}

}  // namespace
}  // namespace corvel_core::wizard
