/*
 * Compares both measurement templates with exact expected text, then reads the written files back
 * through the calibration parsers. Charts built by name cover the real patch lists, while a small
 * hand-made chart pins the number formatting.
 */
#include "core/charts/templates.hpp"

#include <gtest/gtest.h>

#include "core/calibrate/measure.hpp"
#include "core/calibrate/test_support.hpp"
#include "core/charts/test_printer.hpp"

namespace corvel_core::charts {
namespace {

using calibrate::testing::read_file;
using calibrate::testing::TempDir;

using testing::identity_shaper;

TEST(Templates, LinearizationSheet) {
  const auto printer = testing::printer_with(
      {{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}, {"Orange", "orange"}});
  const Chart chart = by_name("linearization", printer, identity_shaper());
  std::string want = "channel,percent,value\n";
  // Steps of 5 from 0 to 100 give 21 rows per channel, in the printer's channel order. Orange
  // appears under its channel name, not an ink letter.
  for (const char* ch : {"C", "M", "Y", "K", "Orange"})
    for (int p = 0; p <= 100; p += 5) want += fmt::format("{},{},\n", ch, p);
  TempDir dir;
  write_linearization_template(chart, dir / "linearization-measurements.csv");
  EXPECT_EQ(read_file(dir / "linearization-measurements.csv"), want);

  // Read back before anything is filled in: nothing yet.
  EXPECT_THROW(calibrate::read_linearization_csv(dir / "linearization-measurements.csv"), vask_base::Error);

  // Other charts: the first ink above 0, else the id's first character at 0; targets first.
  const std::string icc = linearization_template_text(by_name("icc-target", printer, identity_shaper()));
  // The first patch has no ink, so its id supplies the "A". 25.09804 is 64/255 as a percentage in
  // its shortest 32-bit form.
  EXPECT_EQ(icc.substr(0, 39), "channel,percent,value\nA,0,\nY,25.09804,\n");
  const std::string tac = linearization_template_text(by_name("ink-limits", printer, identity_shaper()));
  // Seven even steps from 20 to 100, each 80/6 or about 13.33 apart. The last digits, as in
  // 46.666664, show the 32-bit rounding.
  EXPECT_EQ(tac, "channel,percent,value\nC,20,\nC,33.333332,\nC,46.666664,\nC,60,\nC,73.33333,\nC,86.666664,\nC,100,\n");
  const std::string hue = linearization_template_text(by_name("hue-sectors", printer, identity_shaper()));
  // Orange has no CMYK column, so these rows can only come from the patches' targets. The 48
  // characters end in the middle of the third row.
  EXPECT_EQ(hue.substr(0, 48), "channel,percent,value\nOrange,25,\nOrange,50,\nOran");
  EXPECT_NE(hue.find("\nM,20,\nM,35,\n"), std::string::npos);
}

TEST(Templates, IccTargetCti1) {
  Chart chart("icc-target", "t", "", 10, 10);
  // The second patch exercises rounding to two decimals: 25.098038 becomes 25.10, 0.004 becomes
  // 0.00 and 49.996 becomes 50.00.
  chart.patches = {{"A1", std::nullopt, {0, 0, 0, 0}}, {"B12", std::nullopt, {25.098038f, 100, 0.004f, 49.996f}}};
  EXPECT_EQ(cgats_text(chart, "2026-12-15T06:00:00Z"),
            "CTI1\n\n"
            "DESCRIPTOR \"corvel icc-target\"\n"
            "ORIGINATOR \"corvel\"\n"
            "CREATED \"2026-12-15T06:00:00Z\"\n"
            "COLOR_REP \"CMYK\"\n\n"
            "NUMBER_OF_FIELDS 5\n"
            "BEGIN_DATA_FORMAT\n"
            "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\n"
            "END_DATA_FORMAT\n\n"
            "NUMBER_OF_SETS 2\n"
            "BEGIN_DATA\n"
            "A1 0.00 0.00 0.00 0.00\n"
            "B12 25.10 100.00 0.00 50.00\n"
            "END_DATA\n");

  // The written target of the real chart: 217 sets, readable by the CGATS parser.
  TempDir dir;
  const Chart target = by_name("icc-target", testing::cmyk(), identity_shaper());
  write_cgats(target, dir / "icc-target.ti1");
  const calibrate::Cgats parsed = calibrate::parse_cgats(read_file(dir / "icc-target.ti1"));
  EXPECT_EQ(parsed.fields.size(), 5u);
  ASSERT_EQ(parsed.rows.size(), 217u);
  // Ids run 25 to a letter: index 216 is 8 × 25 + 16, hence I17, and 124 is 4 × 25 + 24, hence
  // E25.
  EXPECT_EQ(parsed.rows[216], (std::vector<std::string>{"I17", "0.00", "0.00", "0.00", "0.00"}));
  EXPECT_EQ(parsed.rows[124], (std::vector<std::string>{"E25", "100.00", "100.00", "100.00", "0.00"}));
  // The template writer doesn't create missing folders, unlike render_file.
  EXPECT_THROW(write_cgats(target, dir / "no/such/folder/x.ti1"), vask_base::Error);
}

}  // namespace
}  // namespace corvel_core::charts
