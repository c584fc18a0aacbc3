/*
 * Pins down how measurements are read back from the operator's sheet and from CGATS text, and the
 * exact CTI3 text written from them. Tables of cases hold the wanted values for good input and the
 * whole error message, line number included, for bad input. CSV cases pass through a file in a
 * temporary folder, while CGATS cases go straight from parse_cgats to cgats_cmyk_lab. The CTI3
 * writer's output is sent back through those same two functions, so a change of syntax on one side
 * shows up on the other.
 */
#include "core/calibrate/measure.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/calibrate/test_support.hpp"
#include "core/calibrate/text.hpp"

namespace corvel_core::calibrate {
namespace {

using testing::TempDir;
using testing::write_file;

// Turns the outcome of a call into text, so that a missing error fails the comparison as "(no
// error)". Exceptions of other types are not caught and fail the test by themselves.
std::string measure_error_of(const auto& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

TEST(LinearizationCsv, ReadsWhatTheOperatorFilledIn) {
  struct Case {
    std::string_view why;
    std::string text;
    Measurements want;
  };
  // In the half-filled template "C,5," has an empty value and is passed over without an error, the
  // fourth piece "note" is ignored, and "+1e2" reads as 100. The last two cases keep a byte-order
  // mark out of the key and show that a comma inside a note does not count as a decimal comma.
  const Case cases[] = {
      {"header, blank line, spaces, semicolons, lower case",
       "channel,percent,value\n\nc, 0 ,0.05\nC;100;1.4\n",
       {{"C", {{0, 0.05}, {100, 1.4}}}}},
      {"no header: a bad first line is skipped", "x,y,z\nK,50,0.7", {{"K", {{50, 0.7}}}}},
      {"half-filled template, CR LF, tabs, extra pieces",
       "channel,percent,value\r\nC,0,0.1\r\nC,5,\r\nM\t10\t0.3\tnote\r\nOrange,+1e2,.5\r\n",
       {{"C", {{0, 0.1}}}, {"M", {{10, 0.3}}}, {"ORANGE", {{100, 0.5}}}}},
      {"keys in byte order, pairs in file order", "Y,5,1\nC,9,2\nY,1,3\n", {{"C", {{9, 2}}}, {"Y", {{5, 1}, {1, 3}}}}},
      {"non-ASCII letters keep their case", "é,0,1\n", {{"é", {{0, 1}}}}},
      {"a spreadsheet's byte-order mark is no part of the first channel",
       "\xEF\xBB\xBF" "C,0,0.05\nC,100,1.4\n", {{"C", {{0, 0.05}, {100, 1.4}}}}},
      {"semicolons with points, and a comma-separated note that isn't a number",
       "C;50;0.85;seen twice, same\n", {{"C", {{50, 0.85}}}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The same file is overwritten for each case, so nothing carries over from the one before.
    write_file(dir / "m.csv", c.text);
    EXPECT_EQ(read_linearization_csv(dir / "m.csv"), c.want);
  }
}

TEST(LinearizationCsv, Failures) {
  struct Case {
    std::string text;
    std::string want;  // after the path, where the message names it
  };
  TempDir dir;
  const std::string p = (dir / "m.csv").string();
  const Case cases[] = {
      {"C,0,0.1\nfirst,line,here\n", "line 2: expected channel,percent,value"},
      {"channel,percent,value\n\nC,x,1\n", "line 3: expected channel,percent,value"},
      {"C,0,0.1\nC,50,nan\n", "line 2: percent and value must be finite numbers"},
      {"C,inf,0.1\n", "line 1: percent and value must be finite numbers"},
      {"channel,percent,value\nC,5,\n\n", "no measurements found in " + p},
      {"", "no measurements found in " + p},
      {"C,0,\xff\n", "reading " + p + ": stream did not contain valid UTF-8"},
      // A decimal comma would be split into two columns and its fraction dropped.
      {"channel;percent;value\nC;0;0,05\n", "line 2: 0,05 reads as a decimal comma: write 0.05, or separate the "
                                          "columns with commas"},
      {"C;0;0.05\nC;50;0,85\n", "line 2: 0,85 reads as a decimal comma: write 0.85, or separate the columns with "
                                "commas"},
      {"C\t12,5\t0.4\n", "line 1: 12,5 reads as a decimal comma: write 12.5, or separate the columns with commas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(dir / "m.csv", c.text);
    EXPECT_EQ(measure_error_of([&] { read_linearization_csv(dir / "m.csv"); }), c.want);
  }
  // The message carries the system's own error number, 2 for a missing file on Linux.
  EXPECT_EQ(measure_error_of([&] { read_linearization_csv(dir / "none.csv"); }),
            "reading " + (dir / "none.csv").string() + ": No such file or directory (os error 2)");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  EXPECT_EQ(measure_error_of([&] { read_linearization_csv(dir / "caf\xe9.csv"); }),
            "reading " + (dir / "caf\uFFFD.csv").string() + ": No such file or directory (os error 2)");
  // This file is created only after the check above, which needs it to be missing. Its name holds
  // the lone byte E9, so the test needs a file system that takes names that are not UTF-8.
  write_file(dir / "caf\xe9.csv", "");
  EXPECT_EQ(measure_error_of([&] { read_linearization_csv(dir / "caf\xe9.csv"); }),
            "no measurements found in " + (dir / "caf\uFFFD.csv").string());
}

TEST(Numbers, Syntax) {
  for (const char* ok : {"1", "-2.5", "+3.", ".5", "1e3", "1E-3", "2.5e+2", "inf", "-Infinity", "NaN"})
    EXPECT_TRUE(parse_number(ok).has_value()) << ok;
  // The whole text has to be a number: leading or trailing spaces, a second sign, a decimal comma
  // or letters after "nan" give no value, and an "e" needs digits on both sides.
  for (const char* bad : {"", ".", "e5", "1e", "1,5", "0x10", " 1", "1 ", "--1", "in", "nan1"})
    EXPECT_FALSE(parse_number(bad).has_value()) << bad;
  // Too large a number parses as infinity instead of failing, so refusing it is left to the
  // readers' check for finite values.
  EXPECT_EQ(*parse_number("1e400"), INFINITY);
  EXPECT_EQ(*parse_number("-1e-400"), 0.0);
  // Beyond the double range by its digits, whatever the exponent's sign says.
  const std::string zeros(400, '0');
  // The exponent alone can't decide these cases. A 1 with 400 zeros and "e-1" is 1e399, still
  // above the double range of about 1.8e308, while the same digits with "e-800" make 1e-400, which
  // is below it and becomes zero.
  const std::pair<std::string, double> beyond[] = {
      {"0." + zeros + "1", 0.0},       {"-0." + zeros + "1", -0.0}, {"0." + zeros + "1e5", 0.0},
      {"1" + zeros + "e-1", INFINITY}, {"-1" + zeros, -INFINITY},   {"1" + zeros + "e-800", 0.0},
  };
  for (const auto& [text, want] : beyond) {
    // The texts run to over 400 characters, so the trace shows just their two ends.
    SCOPED_TRACE(text.substr(0, 12) + "…" + text.substr(text.size() - 4));
    const auto got = parse_number(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
    // 0.0 and -0.0 compare equal, so the sign of a zero needs a check of its own.
    EXPECT_EQ(std::signbit(*got), std::signbit(want));
  }
}

TEST(Cgats, Tokens) {
  // The quote inside the first comment must not open a quoted value, or the lines after it would
  // be swallowed. With three fields, "A 1" 10 50 fills a row and A2 begins the next on the same
  // line; that row is cut short by the line end, which leaves 60 alone in a third.
  const Cgats c = parse_cgats(
      "CTI3 # comment \"with quote\n"
      "NUMBER_OF_FIELDS 3\n"
      "BEGIN_DATA_FORMAT\nSAMPLE_ID\tCMYK_C\n  LAB_L\nEND_DATA_FORMAT\n"
      "BEGIN_DATA\r\n\"A 1\" 10 50 A2 20\n 60\n#only a comment\nA3 \"\" 30 40 # tail\nEND_DATA\n");
  EXPECT_EQ(c.fields, (std::vector<std::string>{"SAMPLE_ID", "CMYK_C", "LAB_L"}));
  // A row closes when it holds one cell per field, or at a line end; empty tokens are dropped.
  EXPECT_EQ(c.rows, (std::vector<std::vector<std::string>>{
                        {"A 1", "10", "50"}, {"A2", "20"}, {"60"}, {"A3", "30", "40"}}));
  // Each text lacks something the parser needs: both sections, the data, the field names, or
  // keywords in upper case, since keywords, unlike column names, must match by case.
  for (std::string_view bad : {"", "BEGIN_DATA_FORMAT\nX\nEND_DATA_FORMAT\n", "BEGIN_DATA\n1 2\nEND_DATA\n",
                               "begin_data_format\nX\nend_data_format\nbegin_data\n1\nend_data\n"})
    EXPECT_EQ(measure_error_of([&] { parse_cgats(bad); }), "not a CGATS file (no BEGIN_DATA_FORMAT / BEGIN_DATA)") << bad;
  // Unicode white space separates tokens too (U+00A0, U+3000).
  EXPECT_EQ(parse_cgats("BEGIN_DATA_FORMAT\nA\xc2\xa0" "B\nEND_DATA_FORMAT\nBEGIN_DATA\n1\xe3\x80\x80" "2\nEND_DATA").rows,
            (std::vector<std::vector<std::string>>{{"1", "2"}}));
}

// Wraps column names and rows in the least CGATS text that parses. Both go in unchanged, so a line
// end inside `rows` starts a new data row.
std::string measurement_file(std::string_view fields, std::string_view rows) {
  return fmt::format("CTI3\nBEGIN_DATA_FORMAT\n{}\nEND_DATA_FORMAT\nBEGIN_DATA\n{}\nEND_DATA\n", fields, rows);
}

TEST(Cgats, MeasurementRows) {
  // Lab wins over XYZ; names match in any case.
  auto rows = cgats_cmyk_lab(parse_cgats(measurement_file(
      "sample_id cmyk_c cmyk_m cmyk_y cmyk_k XYZ_X XYZ_Y XYZ_Z lab_l lab_a lab_b",
      "A1 0 25 50.5 100 1 1 1 95 -1 2.5\n\"A 2\" 1 2 3 4 1 1 1 50 0 0")));
  // An assertion, since the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (MeasurementRow{"A1", {0, 25, 50.5, 100}, {95, -1, 2.5}}));
  EXPECT_EQ(rows[1].id, "A 2");

  // XYZ relative to D50: its white is L* 100, a* 0, b* 0; a dark grey uses the linear part.
  rows = cgats_cmyk_lab(parse_cgats(measurement_file(
      "SAMPLE_NAME CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z", "W 0 0 0 0 96.42 100 82.49\nD 0 0 0 100 0.5 0.5 0.5")));
  EXPECT_EQ(rows[0].id, "W");
  EXPECT_NEAR(rows[0].lab[0], 100, 1e-9);
  EXPECT_NEAR(rows[0].lab[1], 0, 1e-9);
  EXPECT_NEAR(rows[0].lab[2], 0, 1e-9);
  // Y is 0.5 of 100, a ratio of 0.005. That lies under the CIE limit of about 0.008856, so L* is
  // the ratio times 24389/27, about 4.52, with no cube root.
  EXPECT_NEAR(rows[1].lab[0], 0.005 * 903.2962962962963, 1e-9);

  // Without an id column, the row's number.
  rows = cgats_cmyk_lab(parse_cgats(measurement_file("CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B",
                                                     "1 2 3 4 5 6 7\n1 2 3 4 5 6 7")));
  // Numbering starts at 1, so the second row gets "2".
  EXPECT_EQ(rows[1].id, "2");
}

TEST(Cgats, MeasurementRowFailures) {
  struct Case {
    std::string fields, rows, want;
  };
  // With several ink columns missing, the first in C, M, Y, K order is named: the second case has
  // none of the four and reports CMYK_C. Two LAB and two XYZ columns together don't make up a full
  // set. A short row is refused even when the next line holds the rest of its values.
  const Case cases[] = {
      {"SAMPLE_ID CMYK_C CMYK_Y LAB_L LAB_A LAB_B", "A 1 2 3 4 5",
       "measurement file has no CMYK_M column, which gives the magenta percentage each patch was printed with (its "
       "columns: SAMPLE_ID, CMYK_C, CMYK_Y, LAB_L, LAB_A, LAB_B)"},
      {"SAMPLE_ID LAB_L LAB_A LAB_B", "A 1 2 3",
       "measurement file has no CMYK_C column, which gives the cyan percentage each patch was printed with (its "
       "columns: SAMPLE_ID, LAB_L, LAB_A, LAB_B)"},
      {"SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A XYZ_X XYZ_Y", "A 1 2 3 4 5 6 7 8",
       "measurement file needs LAB_L/LAB_A/LAB_B or XYZ_X/XYZ_Y/XYZ_Z columns, which give the colour measured on each "
       "patch (its columns: SAMPLE_ID, CMYK_C, CMYK_M, CMYK_Y, CMYK_K, LAB_L, LAB_A, XYZ_X, XYZ_Y)"},
      // A row broken over two lines gives two short rows.
      {"SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", "A1 0 0 0 0\n95 0 0",
       "short row: data row 1 has 5 values, fewer than the file's 8 columns"},
      {"SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", "A1 0 0 0 x1 95 0 0",
       "bad number \"x1\": invalid float literal"},
      {"SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B", "A1 0 0 0 0 nan 0 0",
       "bad number \"nan\": measurements must be finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(measure_error_of([&] { cgats_cmyk_lab(parse_cgats(measurement_file(c.fields, c.rows))); }), c.want);
  }
}

TEST(Ti3, ExactText) {
  const std::vector<MeasurementRow> rows{{"A 1", {0, 25.5, 100, 1.0 / 3}, {95.123456, -0.5, 2}},
                                         {"B\t2", {1, 2, 3, 4}, {50, 0, 0}}};
  // White space in an id becomes an underscore, whether a space or a tab, so that the id stays one
  // token without quotes. Numbers are rounded to four decimals: 1/3 gives 0.3333 and 95.123456
  // gives 95.1235.
  EXPECT_EQ(ti3_text(rows, "Rezura 24\" roll\nfilm", "2026-01-02T03:04:05Z"),
            "CTI3\n\n"
            "DESCRIPTOR \"Rezura 24' roll film\"\n"
            "ORIGINATOR \"corvel\"\n"
            "CREATED \"2026-01-02T03:04:05Z\"\n"
            "DEVICE_CLASS \"OUTPUT\"\n"
            "COLOR_REP \"CMYK_LAB\"\n\n"
            "NUMBER_OF_FIELDS 8\n"
            "BEGIN_DATA_FORMAT\n"
            "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
            "END_DATA_FORMAT\n\n"
            "NUMBER_OF_SETS 2\n"
            "BEGIN_DATA\n"
            "A_1 0.0000 25.5000 100.0000 0.3333 95.1235 -0.5000 2.0000\n"
            "B_2 1.0000 2.0000 3.0000 4.0000 50.0000 0.0000 0.0000\n"
            "END_DATA\n");
  // Written whole; the CREATED line carries the current time and reads back.
  TempDir dir;
  write_ti3(rows, "d", dir / "x.ti3");
  const std::string text = testing::read_file(dir / "x.ti3");
  const size_t at = text.find("CREATED \"");
  // Stops the test here if the line is missing, as the offset below would wrap round from npos and
  // look at unrelated text.
  ASSERT_NE(at, std::string::npos);
  // The opening CREATED " takes 9 characters and the time stamp 20, so the closing quote has to
  // follow at 29. The time itself changes from run to run and is not compared.
  EXPECT_EQ(text.substr(at + 9 + 20, 2), "\"\n");
  EXPECT_EQ(cgats_cmyk_lab(parse_cgats(text))[0].id, "A_1");
}

TEST(Ti3, KeywordsInValuesReadBack) {
  // A description or a sample id that spells a keyword stays a value: what is written reads
  // back to the same rows.
  for (std::string_view word : {"BEGIN_DATA_FORMAT", "END_DATA_FORMAT", "BEGIN_DATA", "END_DATA"}) {
    SCOPED_TRACE(word);
    // The numbers are whole and the ids hold no white space, so four decimals and the underscore
    // rule change nothing and the rows can be compared for equality.
    const std::vector<MeasurementRow> rows{{std::string(word), {1, 2, 3, 4}, {50, 1, -1}}, {"A2", {0, 0, 0, 0}, {95, 0, 0}}};
    EXPECT_EQ(cgats_cmyk_lab(parse_cgats(ti3_text(rows, word, "2026-01-02T03:04:05Z"))), rows);
  }
  // The line end before the opening quote shows that the quoted id begins its row.
  EXPECT_NE(ti3_text({{"END_DATA", {}, {}}}, "d", "t").find("\n\"END_DATA\" 0.0000"), std::string::npos);
  // Quoted keywords in a file from elsewhere are fields and cells.
  const Cgats c = parse_cgats("BEGIN_DATA_FORMAT\n\"END_DATA_FORMAT\" B\nEND_DATA_FORMAT\nBEGIN_DATA\n\"END_DATA\" 1\nEND_DATA\n");
  EXPECT_EQ(c.fields, (std::vector<std::string>{"END_DATA_FORMAT", "B"}));
  EXPECT_EQ(c.rows, (std::vector<std::vector<std::string>>{{"END_DATA", "1"}}));
}

}  // namespace
}  // namespace corvel_core::calibrate
