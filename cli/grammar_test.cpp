/*
 * Runs command lines through the corvel parser inside the test process and checks what comes back:
 * the record filled in, the exit status and the text written to either stream. A test is mostly a
 * table of cases and a loop over it; the loop feeds a row's words to the parser, with the program
 * name put in front, and prints the same words when the row fails. Rows that should parse are
 * compared as whole records, while rows that should not are judged by status and by the wording on
 * standard output or standard error. The same pattern covers the number, boolean and UTF-8
 * readers, colour and crop texts, the lookup of default files, and the log filter and line
 * formats. Tests keep no state between them, so they can run in any order.
 */
#include "cli/grammar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/log.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/error.hpp"

namespace corvel {
namespace {

// The arguments come by value so that the program name, which parse expects at args[0], can be put
// in front without touching the caller's table. Standard output is dropped here; tests that look
// at help or version text call parse themselves with their own streams. When err is given it is
// overwritten, not appended to, so one string can serve several calls.
Parsed parse_args(std::vector<std::string> args, std::string* err = nullptr) {
  args.insert(args.begin(), "corvel");
  std::ostringstream o, e;
  Parsed p = parse(args, o, e);
  if (err) *err = e.str();
  return p;
}

// Rebuilds the command line for failure messages, and for the expected "Usage: " texts, where
// {"job", "list"} becomes "corvel job list". Nothing is quoted, so an empty argument shows up as a
// trailing or doubled space.
std::string join(const std::vector<std::string>& words) {
  std::string s = "corvel";
  for (const auto& w : words) s += " " + w;
  return s;
}

// Expected records are aggregates filled by position, so reordering the fields of a record in the
// header changes what these rows mean. The defaults tested are the parser's, not the member
// initializers: ViewPrn starts with max_size 0 and an empty background, yet a bare view-prn must
// give 1600 and "c8c8c8".
TEST(CorvelGrammar, RecordsWithTheirDefaults) {
  // The global flag has a column of its own because it lives in Cli, beside the subcommand's
  // record and not in it.
  struct Case {
    std::vector<std::string> args;
    bool json_logs;
    Cmd cmd;
  };
  // An explicit "--max-size 0" and an empty "--background" must stay as given and not fall back to
  // 1600 and "c8c8c8". "-ov" is -o with its value joined, so out is "v", and 4294967295 is the
  // largest value the u32 field can hold. After "--" the word "-a.prn" is a file name, not
  // options.
  const Case cases[] = {
      {{"view-prn", "job.prn"}, false, ViewPrn{"job.prn", "out/view", std::nullopt, 1600, "c8c8c8", false, std::nullopt}},
      {{"view-prn", "job.prn", "--max-size", "0", "-p", "p.toml", "--unmirror", "--crop=1,2,3,4,5", "-ov",
        "--background", ""},
       false,
       ViewPrn{"job.prn", "v", std::filesystem::path("p.toml"), 0, "", true, std::string("1,2,3,4,5")}},
      {{"view-prn", "j.prn", "--max-size", "4294967295"}, false,
       ViewPrn{"j.prn", "out/view", std::nullopt, 4294967295u, "c8c8c8", false, std::nullopt}},
      {{"synth", "logo.png"}, false, Synth{"logo.png", 100, 100, 300, 0}},
      {{"synth", "logo.png", "--json-logs", "--dpi", "+72.5", "--width-mm", "1e2", "--seed", "7"}, true,
       Synth{"logo.png", 100, 100, 72.5, 7}},
      {{"--json-logs", "inspect-prn", "a.prn", "--drops"}, true, InspectPrn{"a.prn", true}},
      {{"inspect-prn", "--", "-a.prn"}, false, InspectPrn{"-a.prn", false}},
      {{"round-trip", "a.prn", "b.prn"}, false, RoundTrip{"a.prn", "b.prn"}},
  };
  for (const Case& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    // Has to be an ASSERT, since the lines below dereference p.cli. It leaves the test at once, so
    // rows after a refused one are not run.
    ASSERT_TRUE(p.cli) << c.args[0] << " " << err;
    EXPECT_EQ(p.cli->json_logs, c.json_logs) << c.args[0];
    // Two variants are equal only when they hold the same alternative with equal contents, so this
    // checks which subcommand was chosen as well as its fields. The argument count in the message
    // tells apart rows of the same command.
    EXPECT_TRUE(p.cli->cmd == c.cmd) << c.args[0] << " " << c.args.size();
  }
}

// The commands that build an engine and the services: their records, the --printer/--media pair
// among their own fields, and the values a command line leaves to its defaults.
TEST(CorvelGrammar, EngineAndServiceCommandRecords) {
  using P = std::filesystem::path;
  // Same shape as the table above; json_logs is stated per row so that a flag placed after the
  // subcommand's own options is seen to reach Cli.
  struct Case {
    std::vector<std::string> args;
    bool json_logs;
    Cmd cmd;
  };
  // Nest items are kept as typed: "b.png@120*5" arrives as one string, and splitting off width and
  // copies is not the grammar's work. Files before and after the options land in one list in
  // order, x.png then y.png, and an empty list is accepted. "-ch.toml" is -c with the value
  // h.toml, and a repeated --allow-dir adds to the list instead of replacing it. Chart's "ALL"
  // keeps its capitals because the grammar does not interpret the kind.
  const Case cases[] = {
      {{"nest", "a.png", "b.png@120*5", "-o", "sheet.json", "--json-logs"}, true,
       Nest{{"a.png", "b.png@120*5"}, "sheet.json", {}, std::nullopt, std::nullopt, 1, false, false, false, false,
            std::nullopt, false}},
      {{"nest", "-o", "sheet.json"}, false,
       Nest{{}, "sheet.json", {}, std::nullopt, std::nullopt, 1, false, false, false, false, std::nullopt, false}},
      {{"nest", "x.png", "-o", "s.json", "-m", "m.toml", "--name", "Job 1", "--width-mm", "120", "--copies", "3",
        "--no-rotate", "--crop-marks", "--label", "--trim", "--cut-offset-mm", "2.5", "--shapes", "y.png"},
       false,
       Nest{{"x.png", "y.png"}, "s.json", {std::nullopt, P("m.toml")}, std::string("Job 1"), 120.0, 3, true, true, true,
            true, 2.5, true}},
      // "--name=" is the empty name; the file after it stays a file.
      {{"nest", "-o", "s.json", "--name=", "a.png"}, false,
       Nest{{"a.png"}, "s.json", {}, std::string(), std::nullopt, 1, false, false, false, false, std::nullopt, false}},
      // Values in brackets are file names like any other, not lists.
      {{"nest", "[draft]", "[]", "-o", "[s].json", "[a,b]", "--name", "[x]"}, false,
       Nest{{"[draft]", "[]", "[a,b]"}, "[s].json", {}, std::string("[x]"), std::nullopt, 1, false, false, false, false,
            std::nullopt, false}},
      {{"preview", "l.json", "-o", "p.png"}, false, Preview{"l.json", "p.png", {}, 40, "282828", false}},
      {{"preview", "l.json", "-o", "p.png", "-p", "p.toml", "--dpi", "72", "--background", "ffffff", "--white-mask"},
       false, Preview{"l.json", "p.png", {P("p.toml"), std::nullopt}, 72, "ffffff", true}},
      {{"chart", "all"}, false, Chart{"all", "test-prints", {}}},
      {{"chart", "ALL", "-o", "c", "-p", "p.toml", "-m", "m.toml"}, false, Chart{"ALL", "c", {P("p.toml"), P("m.toml")}}},
      {{"rip", "art.png", "-o", "a.prn"}, false, Rip{"art.png", "a.prn", {}, std::nullopt, false, false, false}},
      {{"rip", "art.png", "--out=a.prn", "--width-mm", "150", "--preview", "--no-sidecar", "--trim"}, false,
       Rip{"art.png", "a.prn", {}, 150.0, true, true, true}},
      {{"hotfolder"}, false, Hotfolder{"hotfolder.toml", false}},
      {{"hotfolder", "-ch.toml", "--once"}, false, Hotfolder{"h.toml", true}},
      {{"serve"}, false, Serve{"127.0.0.1:8790", "out/prn", {}, {}}},
      {{"serve", "--allow-dir", "/a", "--listen", "0.0.0.0:8790", "--allow-dir=/b", "-o", "o"}, false,
       Serve{"0.0.0.0:8790", "o", {"/a", "/b"}, {}}},
      {{"estimate", "a.prn"}, false, Estimate{"a.prn", std::nullopt}},
      {{"estimate", "a.prn", "-p", "p.toml"}, false, Estimate{"a.prn", P("p.toml")}},
      {{"support-bundle"}, false, SupportBundle{"tavelon-support.zip", {}, std::nullopt, false}},
      {{"support-bundle", "--jobs", "out/prn", "--include-artwork", "-o", "s.zip"}, false,
       SupportBundle{"s.zip", {}, P("out/prn"), true}},
  };
  for (const Case& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    ASSERT_TRUE(p.cli) << join(c.args) << ": " << err;
    EXPECT_EQ(p.cli->json_logs, c.json_logs) << join(c.args);
    EXPECT_TRUE(p.cli->cmd == c.cmd) << join(c.args);
  }
  // Refusals at the edges of the same arguments: a required --out left out, empty paths, -1 and
  // 4294967296 on either side of the u32 range, and texts that are no number of the wanted type.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"nest", "a.png"},
           {"rip", "art.png", "--out", ""},
           {"serve", "--allow-dir", ""},
           {"view-prn", "job.prn", "--max-size", "-1"},
           {"view-prn", "job.prn", "--max-size", "4294967296"},
           {"preview", "l.json", "-o", "p.png", "--dpi", "forty"},
           {"synth", "logo.png", "--seed", "1.5"}}) {
    std::string err;
    EXPECT_EQ(parse_args(bad, &err).status, 2) << join(bad);
    // Status 2 alone would not be enough, because a command with subcommands given no arguments
    // also returns 2 while printing its help. The "error: " start shows that a mistake was
    // reported.
    EXPECT_TRUE(err.starts_with("error: ")) << join(bad) << ": " << err;
  }
}

// The nested braces follow the nesting of the types: the outer record, its Cmd struct, then the
// variant's alternative. The settings are optional booleans so that "not given" differs from
// false: "--auto-check false" must give an engaged false while auto_download stays empty.
TEST(CorvelGrammar, UpdateAndSelfUpdateRecords) {
  using S = UpdateCmd::Settings;
  // This table has no column for the global flag. The row with both --json and --json-logs is
  // there to show that the two names are kept apart, with the command's own json set by the first.
  struct Case {
    std::vector<std::string> args;
    Cmd cmd;
  } cases[] = {
      {{"update", "check"}, Update{{UpdateCmd::Check{false}}}},
      {{"update", "check", "--json", "--json-logs"}, Update{{UpdateCmd::Check{true}}}},
      {{"update", "download", "--json"}, Update{{UpdateCmd::Download{true}}}},
      {{"update", "apply"}, Update{{UpdateCmd::Apply{}}}},
      {{"update", "rollback"}, Update{{UpdateCmd::Rollback{}}}},
      {{"update", "settings"}, Update{{S{std::nullopt, std::nullopt, std::nullopt, false}}}},
      {{"update", "settings", "--auto-check", "false", "--install-on-quit=true", "--json"},
       Update{{S{false, std::nullopt, true, true}}}},
      {{"self-update", "apply", "--staged", "s.zip", "--sha256", "ab", "--version", "0.4.0", "--from", "0.3.0",
        "--target", "/A/Tavelon.app"},
       SelfUpdate{{SelfUpdateCmd::Apply{"s.zip", "ab", "0.4.0", "0.3.0", "", "/A/Tavelon.app", std::nullopt, false}}}},
      {{"self-update", "apply", "--staged", "s.zip", "--sha256", "ab", "--version", "0.4.0", "--from", "0.3.0",
        "--notes", "n", "--target", "t.app", "--pid", "42", "--relaunch"},
       SelfUpdate{{SelfUpdateCmd::Apply{"s.zip", "ab", "0.4.0", "0.3.0", "n", "t.app", 42u, true}}}},
      {{"self-update", "apply", "--staged", "s.zip", "--sha256=", "--version", "0.4.0", "--from", "0.3.0", "--notes=",
        "--target", "t.app"},
       SelfUpdate{{SelfUpdateCmd::Apply{"s.zip", "", "0.4.0", "0.3.0", "", "t.app", std::nullopt, false}}}},
      {{"self-update", "rollback"}, SelfUpdate{{SelfUpdateCmd::Rollback{}}}},
  };
  // Index 1 in the messages is the inner subcommand's name, so each row needs at least two words.
  for (const Case& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    ASSERT_TRUE(p.cli) << c.args[1] << " " << err;
    EXPECT_TRUE(p.cli->cmd == c.cmd) << c.args[1] << " " << c.args.size();
  }
  // The two bare commands are answered with their help and the remaining rows with an error line,
  // so the loop asks just for status 2 and some text on standard error. The last two rows are
  // complete self-update lines but for one fault: no --staged, and a negative --pid.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"update"}, {"self-update"}, {"update", "settings", "--auto-check", "yes"}, {"update", "--json-logs"},
           {"self-update", "apply", "--sha256", "ab", "--version", "1", "--from", "0", "--target", "t.app"},
           {"self-update", "apply", "--staged", "s", "--sha256", "ab", "--version", "1", "--from", "0", "--target",
            "t.app", "--pid", "-1"}}) {
    std::string err;
    EXPECT_EQ(parse_args(bad, &err).status, 2) << bad.back();
    EXPECT_FALSE(err.empty());
  }
  // "settings" is one of update's subcommands and was not typed here, so finding it in the text
  // shows that the help with the list of subcommands was printed.
  std::string err;
  parse_args({"update"}, &err);
  EXPECT_NE(err.find("settings"), std::string::npos) << "corvel update alone shows its help";
}

// The readers are called directly, without a command line, so the limits of a value can be tested
// apart from the messages the parser builds around them.
TEST(CorvelGrammar, ValueTypes) {
  EXPECT_EQ(read_u32("0"), 0u);
  EXPECT_EQ(read_u32("4294967295"), 4294967295u);
  EXPECT_EQ(read_u32("0004294967295"), 4294967295u);  // leading zeros are still a decimal integer in range
  EXPECT_EQ(read_u32("00000000000000000000007"), 7u);
  // 4294967296 is one past the range, with and without leading zeros, so zeros must neither cause
  // a refusal nor hide an overflow. 184467440737095516161 is ten times 2^64 plus 1: an accumulator
  // that wrapped around at 64 bits would end at 1 and pass it as a valid number.
  for (const char* bad : {"", "-1", "4294967296", "99999999999", "00004294967296", "184467440737095516161", "1.0",
                          " 1", "0x1", "1e3", "+"})
    EXPECT_EQ(read_u32(bad), std::nullopt) << bad;
  EXPECT_EQ(read_f64("2.5"), 2.5);
  EXPECT_EQ(read_f64("+1e-3"), 1e-3);
  // Negative zero compares equal to 0.0, so this line accepts either sign; the sign of a zero is
  // checked in the table of out-of-range values further down.
  EXPECT_EQ(read_f64("-0"), 0.0);
  // The reader itself accepts infinity, so an argument that needs a finite number has to check for
  // that after reading.
  EXPECT_TRUE(std::isinf(*read_f64("inf")));
  for (const char* bad : {"", "abc", "1,5", "1.5x", "0x1p3", "+-1", "--1", "nan()", "-nan(1)", "NAN(x_1)"}) EXPECT_EQ(read_f64(bad), std::nullopt) << bad;
  // Beyond the double range: infinity or zero, told by the digits rather than the exponent's sign.
  const std::string zeros(400, '0');
  // Going by the exponent's sign would get several of these wrong. A 1 with 400 zeros and "e-1" is
  // 10^399, above the largest double (about 1.8e308), so it is infinity despite the negative
  // exponent. With "e-800" the same digits make 10^-400, which is too small and gives zero. "0.",
  // 400 zeros and a 1 is 10^-401, zero with no exponent written at all.
  const std::pair<std::string, double> beyond[] = {
      {"1e400", INFINITY},       {"-1e400", -INFINITY},         {"+1e-400", 0.0},
      {"-1e-400", -0.0},         {"0." + zeros + "1", 0.0},     {"1" + zeros + "e-1", INFINITY},
      {"-1" + zeros, -INFINITY}, {"1" + zeros + "e-800", 0.0},
  };
  for (const auto& [text, want] : beyond) {
    // The long texts run to more than 400 characters, so the trace shows the first 12 and the last
    // 4, enough to see the leading digits and the exponent.
    SCOPED_TRACE(text.size() > 16 ? text.substr(0, 12) + "…" + text.substr(text.size() - 4) : text);
    const auto got = read_f64(text);
    // The value is dereferenced next, so an empty result must stop the test here. Out of range is
    // not a refusal: nullopt is kept for texts that are not numbers.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
    // 0.0 and -0.0 compare equal, so the line above cannot tell "-1e-400" from "+1e-400"; the sign
    // bit can.
    EXPECT_EQ(std::signbit(*got), std::signbit(want));
  }
  // An empty optional is not equal to false, so the checks for true and false also prove that a
  // value was returned.
  EXPECT_EQ(read_bool("true"), true);
  EXPECT_EQ(read_bool("false"), false);
  for (const char* bad : {"yes", "True", "1", ""}) EXPECT_EQ(read_bool(bad), std::nullopt) << bad;
  // The accepted text mixes characters of one to four bytes. Among the refused ones are sequences
  // whose lead and continuation bits look right: UTF-8 also rules out overlong forms, surrogates
  // and code points above U+10FFFF, so a check of bit patterns alone would let some through.
  EXPECT_TRUE(valid_utf8("h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  for (const char* bad : {"\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_FALSE(valid_utf8(bad)) << bad;
}

// Both parsers report a bad text by throwing vask_base::Error, and display() is compared in full,
// so a changed word in a message fails here.
TEST(CorvelTexts, HexColoursAndCrops) {
  // Any number of leading "#" in these rows is dropped before the digits are counted, so two of
  // them still leave six.
  for (const char* black : {"#000000", "000000", "##000000"}) EXPECT_EQ(parse_hex_rgb(black), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(parse_hex_rgb("1FA8d6"), (std::array<uint8_t, 3>{0x1F, 0xA8, 0xD6}));
  // A refused text and the message expected for it, used for the colours and again for the crops
  // below.
  struct Bad {
    const char* text;
    const char* display;
  };
  // A wrong count and a wrong digit have different messages. "+fffff" has the right length of six,
  // so it gets past the count and must be refused as a digit, even though many integer parsers
  // take a leading plus.
  for (const Bad b : {Bad{"c8c8c", "colour must be 6 hex digits"}, Bad{"c8c8c8c8", "colour must be 6 hex digits"},
                      Bad{"", "colour must be 6 hex digits"}, Bad{"zz0000", "bad hex colour: invalid digit found in string"},
                      Bad{"+fffff", "bad hex colour: invalid digit found in string"}}) {
    try {
      parse_hex_rgb(b.text);
      // Reached when nothing was thrown. It records the failure without leaving the test, so the
      // remaining rows still run.
      ADD_FAILURE() << b.text;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), b.display) << b.text;
    }
  }
  EXPECT_EQ(parse_crop("1, 10, 20, 64, 64"), (CropRequest{1, 10, 20, 64, 64}));
  // No-break, ideographic and line-separator spaces around the pieces are white space too.
  EXPECT_EQ(parse_crop("1,\u00A010,\u300020\u3000,64\u2028,\t64 "), (CropRequest{1, 10, 20, 64, 64}));
  // A wrong number of pieces gives the bare message, while a piece that is no number gives the
  // same text followed by the reason. The reasons differ for an empty piece, a bad character and a
  // value past the u32 range such as 4294967296. The soft hyphen in the last row is not white
  // space, so it is not trimmed and counts as a bad character.
  for (const Bad b : {Bad{"1,10,20,64", "--crop must be CH,X,Y,W,H"},
                      Bad{"1,10,20,64,64,1", "--crop must be CH,X,Y,W,H"},
                      Bad{"1,10,20,64,x", "--crop must be CH,X,Y,W,H: invalid digit found in string"},
                      Bad{"1,,20,64,4", "--crop must be CH,X,Y,W,H: cannot parse integer from empty string"},
                      Bad{"1,10,20,64,4294967296", "--crop must be CH,X,Y,W,H: number too large to fit in target type"},
                      Bad{"+1,10,20,64,4", "--crop must be CH,X,Y,W,H: invalid digit found in string"},
                      Bad{"1,10,20,64,4\u00AD", "--crop must be CH,X,Y,W,H: invalid digit found in string"}}) {
    try {
      parse_crop(b.text);
      ADD_FAILURE() << b.text;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), b.display) << b.text;
    }
  }
}

// Depends on the machine in two ways: the first folder must not exist, and the source tree named
// by VASK_SOURCE_DIR must contain the default printer file.
TEST(CorvelDefaults, MissingDefaultNamesTheFile) {
  corvel_core::paths::Places nowhere;
  nowhere.corvel_home = "/nonexistent-corvel-home";
  try {
    find_default(kDefaultPrinter, nowhere);
    // Leaves the test when the lookup returns instead of throwing, so the second half runs only
    // after the error has been seen.
    FAIL();
  } catch (const vask_base::Error& e) {
    // The message names the default by its relative path and not by the folder that was searched,
    // so it stays the same whatever corvel_home holds.
    EXPECT_EQ(e.display(), "could not find printers/rezura-dtf-60.toml; pass it explicitly or set CORVEL_HOME");
  }
  // The same Places object with just the home changed, so the lookup now succeeds because of
  // corvel_home. The result is the home joined with the relative default path.
  nowhere.corvel_home = VASK_SOURCE_DIR;
  EXPECT_EQ(find_default(kDefaultPrinter, nowhere), std::filesystem::path(VASK_SOURCE_DIR) / kDefaultPrinter);
}

// Each row asks one question of one filter: does an event of this level from this target pass? The
// directives are a comma-separated list in which a bare level is the fallback and target=level
// sets one target and those below it.
TEST(CorvelLog, FilterDirectives) {
  using log::Level;
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
  };
  // Targets match at "::" borders, not by plain prefix: "corvel::inspector" is not below
  // "corvel::inspect", so its debug event meets the fallback warn and is dropped. The most
  // specific directive wins: for "corvel::x::y" the error level of corvel::x beats the trace level
  // of corvel, so a warning is dropped. Level names may be in capitals, and a target without a
  // level lets even trace through.
  const Case cases[] = {
      {"info", Level::Info, "corvel", true},
      {"info", Level::Debug, "corvel", false},
      {"warn,corvel::inspect=debug", Level::Debug, "corvel::inspect", true},
      {"warn,corvel::inspect=debug", Level::Debug, "corvel::inspector", false},
      {"warn,corvel::inspect=debug", Level::Info, "corvel", false},
      {"warn,corvel=trace,corvel::x=error", Level::Warn, "corvel::x::y", false},
      {"off", Level::Error, "corvel", false},
      {"ERROR", Level::Error, "corvel", true},
      {"corvel", Level::Trace, "corvel", true},
  };
  for (const Case& c : cases) {
    const auto f = log::Filter::parse(c.directives);
    ASSERT_TRUE(f) << c.directives;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.directives << " " << c.target;
  }
  // A filter text is refused as a whole when it is empty, names an unknown level, lacks a target
  // before "=", contains a space or has a second "=".
  for (const char* bad : {"", "a=loud", "=info", "a b", "a=b=c"}) EXPECT_FALSE(log::Filter::parse(bad)) << bad;
}

// The time is passed in as "T", so the expected lines are fixed and do not depend on a clock.
TEST(CorvelLog, LineForms) {
  const log::Field fields[] = {{"path", "a\tb"}};
  // The message holds a line break and quotes and the field value a tab, the characters on which
  // the two formats differ.
  const log::Event e{log::Level::Warn, "corvel::x", "two\nlines \"q\"", fields};
  // In the text form the line break becomes a backslash and "n" and the tab becomes \x09, so one
  // event stays on one line; quotes are left alone. Two spaces stand before WARN.
  EXPECT_EQ(log::format_text(e, "T"), "T  WARN corvel::x: two\\nlines \"q\" path=a\\x09b\n");
  // JSON has its own escapes, so the tab is \t here and the quotes get backslashes. The message
  // sits inside "fields" next to the event's own fields, and the line break at the very end closes
  // the record.
  EXPECT_EQ(log::format_json(e, "T"),
            "{\"timestamp\":\"T\",\"level\":\"WARN\",\"fields\":{\"message\":\"two\\nlines \\\"q\\\"\",\"path\":"
            "\"a\\tb\"},\"target\":\"corvel::x\"}\n");
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

TEST(CorvelGrammar, OperatorCommandRecords) {
  // Positionals are filled purely by order: "job mark printed 12" gives the job "printed" and the
  // state "12", as the grammar does not judge the state. "--note=" gives an engaged empty string,
  // which differs from no note at all. Calibrate's --kind falls back to "density" when left out.
  struct Case {
    std::vector<std::string> args;
    Cmd cmd;
  } cases[] = {
      {{"job", "mark", "12", "printed", "--note", "roll-2"}, Job{{JobCmd::Mark{"12", "printed", std::nullopt, "roll-2"}}}},
      {{"job", "mark", "12", "printed", "--note="}, Job{{JobCmd::Mark{"12", "printed", std::nullopt, ""}}}},
      {{"job", "mark", "printed", "12", "-o", "o"}, Job{{JobCmd::Mark{"printed", "12", std::filesystem::path("o"), std::nullopt}}}},
      // A value that begins with "-" but names no option is a value.
      {{"job", "mark", "1", "failed", "--note", "-x"}, Job{{JobCmd::Mark{"1", "failed", std::nullopt, "-x"}}}},
      {{"job", "mark", "1", "failed", "--note=--help"}, Job{{JobCmd::Mark{"1", "failed", std::nullopt, "--help"}}}},
      {{"job", "list"}, Job{{JobCmd::List{std::nullopt}}}},
      {{"job", "reprint", "a", "--out", "o"}, Job{{JobCmd::Reprint{"a", std::filesystem::path("o")}}}},
      {{"printer", "list"}, Printer{{PrinterCmd::List{}}}},
      {{"printer", "status", "-p", "p.toml"}, Printer{{PrinterCmd::Status{std::filesystem::path("p.toml")}}}},
      {{"printer", "import", "r.prn", "--like", "x", "-o", "d.toml"},
       Printer{{PrinterCmd::Import{"r.prn", std::string("x"), std::filesystem::path("d.toml")}}}},
      {{"printer", "import", "r.prn"}, Printer{{PrinterCmd::Import{"r.prn", std::nullopt, std::nullopt}}}},
      {{"calibrate", "linearize", "-i", "m.csv", "-o", "c.json"},
       Calibrate{{CalibrateCmd::Linearize{"m.csv", "c.json", "density"}}}},
      {{"calibrate", "linearize", "-i", "m.csv", "-o", "c.json", "--kind", "lab-l"},
       Calibrate{{CalibrateCmd::Linearize{"m.csv", "c.json", "lab-l"}}}},
      {{"calibrate", "icc", "-i", "m.txt", "-o", "p.icc"}, Calibrate{{CalibrateCmd::Icc{"m.txt", "p.icc", "DTF film (corvel)"}}}},
      {{"profile-info", "p.icc"}, ProfileInfo{"p.icc"}},
  };
  for (const auto& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    ASSERT_TRUE(p.cli) << c.args[0] << " " << err;
    EXPECT_TRUE(p.cli->cmd == c.cmd) << c.args[0] << " " << c.args[1];
  }
  // "lab" is the start of the valid kind "lab-l", but a choice must be written in full. The other
  // rows lack a required option, a subcommand or a positional.
  const std::vector<std::vector<std::string>> refused = {
      {"calibrate", "linearize", "-i", "m.csv", "-o", "c.json", "--kind", "lab"},
      {"calibrate", "linearize", "-i", "m.csv"},
      {"calibrate"},
      {"printer"},
      {"job"},
      {"job", "mark", "12"},
      {"printer", "import"},
  };
  for (const auto& args : refused) {
    const Parsed p = parse_args(args);
    // A refusal has two signs that must agree: no Cli to run, and the status for a usage error.
    EXPECT_FALSE(p.cli) << args[0];
    EXPECT_EQ(p.status, 2) << args[0];
  }
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

// Walks the grammar's own list of arguments, so a newly declared argument is covered without a
// change here.
TEST(CorvelHelp, EveryArgumentHasAHelpLineWithItsDefault) {
  const auto all = argument_help();
  // Keeps the loop below from passing on an empty or cut-short list. It is a lower bound, so
  // adding arguments does not break it.
  ASSERT_GT(all.size(), 50u);
  for (const ArgumentHelp& a : all) {
    EXPECT_FALSE(a.help.empty()) << a.command << " " << a.name << " has no help line";
    // The default is stated twice in the grammar, as a value and inside the help line, and this
    // ties the two together: a default text of 40 calls for "[default: 40]" in the help. Changing
    // one without the other fails here.
    if (a.default_text) {
      EXPECT_NE(a.help.find("[default: " + *a.default_text + "]"), std::string::npos)
          << a.command << " " << a.name << ": " << a.help;
    }
  }
  // Values the parser checks are listed; so are the words a command reads itself.
  struct Lists {
    const char* command;
    const char* name;
    const char* values;
  };
  // The command is written with the program name in front. Options are looked up with their dashes
  // and positionals by the bare name, as in "kind" and "state". The values need only occur
  // somewhere in the help line, so one word is enough for the longer lists.
  for (const Lists& l : {Lists{"corvel update settings", "--auto-check", "true, false"},
                         Lists{"corvel update settings", "--install-on-quit", "true, false"},
                         Lists{"corvel calibrate linearize", "--kind", "density, lab-l"},
                         Lists{"corvel chart", "kind", "hue-sectors"},
                         Lists{"corvel job mark", "state", "printed"}}) {
    // Looked up by command and name together, because an argument name can occur in several
    // commands.
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const ArgumentHelp& a) { return a.command == l.command && a.name == l.name; });
    // Must stop the test when nothing was found, since the end iterator cannot be dereferenced
    // below.
    ASSERT_NE(it, all.end()) << l.command << " " << l.name;
    EXPECT_NE(it->help.find(l.values), std::string::npos) << it->help;
  }
}

// For a path such as {"job", "list"} the ways are "help job list", the same with --json-logs, "job
// list --help" and "job help list". They must print the same page to the byte, with status 0 and
// no Cli.
TEST(CorvelHelp, EveryCommandsHelpThreeWays) {
  size_t nested = 0;
  for (const auto& path : command_paths()) {
    // The empty path is the top level, which has no command word to put "help" in front of.
    if (path.empty()) continue;
    std::vector<std::vector<std::string>> ways;
    auto help_first = path;
    help_first.insert(help_first.begin(), "help");
    ways.push_back(help_first);
    auto global = help_first;  // the global flag is taken after `help` too
    global.push_back("--json-logs");
    ways.push_back(global);
    auto flag = path;
    flag.push_back("--help");
    ways.push_back(flag);
    // The help word goes in before the last word of the path. With a single word that would give
    // "help job" again, the first way, so just the paths of two or more words get this one.
    if (path.size() >= 2) {
      ++nested;
      auto inner = path;
      inner.insert(inner.end() - 1, "help");
      ways.push_back(inner);
    }
    std::string first;
    for (const auto& args : ways) {
      std::vector<std::string> full = args;
      full.insert(full.begin(), "corvel");
      std::ostringstream o, e;
      const Parsed p = parse(full, o, e);
      EXPECT_EQ(p.status, 0) << join(args) << ": " << e.str();
      EXPECT_FALSE(p.cli) << join(args);
      // The usage is expected for the path, not for the words typed: "help job list" must show
      // "Usage: corvel job list".
      EXPECT_NE(o.str().find("Usage: " + join(path)), std::string::npos) << join(args) << ":\n" << o.str();
      // A default is said once, in the help line, never again after the value name.
      EXPECT_EQ(o.str().find(">="), std::string::npos) << join(args) << ":\n" << o.str();
      // So are the values a choice accepts.
      EXPECT_EQ(o.str().find(">:"), std::string::npos) << join(args) << ":\n" << o.str();
      EXPECT_NE(o.str().find("--json-logs"), std::string::npos) << join(args) << ":\n" << o.str();
      // The first way's page becomes the reference and is compared with itself; the later ways are
      // held against it.
      if (first.empty()) first = o.str();
      EXPECT_EQ(o.str(), first) << join(args);
    }
  }
  // The floor is the sum of the alternatives in the header: calibrate 2, printer 3, job 3, update
  // 5 and self-update 2 make 15. It also shows that the loop did visit nested commands.
  EXPECT_GE(nested, 15u);  // every subcommand of calibrate, printer, job, update, self-update
}

TEST(CorvelHelp, UsageLinesNamePositionalsByTheirValueNames) {
  struct Case {
    std::vector<std::string> args;
    int status;  // 0: the help asked for, on standard output; 2: a mistake, on standard error
    const char* usage;
  };
  // Several commands appear twice, once with the help asked for and once with a mistake, and must
  // show the same usage line either way. Required positionals stand in angle brackets, and
  // optional repeated ones in square brackets with dots. The line break at the end of the expected
  // text proves that nothing follows on that line.
  const Case cases[] = {
      {{"inspect-prn", "--help"}, 0, "Usage: corvel inspect-prn [OPTIONS] <FILE>\n"},
      {{"inspect-prn"}, 2, "Usage: corvel inspect-prn [OPTIONS] <FILE>\n"},
      {{"round-trip", "a.prn"}, 2, "Usage: corvel round-trip [OPTIONS] <FILE> <OUT>\n"},
      {{"nest", "--help"}, 0, "Usage: corvel nest [OPTIONS] [<FILES>...]\n"},
      {{"nest", "--bogus"}, 2, "Usage: corvel nest [OPTIONS] [<FILES>...]\n"},
      {{"job", "mark", "--help"}, 0, "Usage: corvel job mark [OPTIONS] <JOB> <STATE>\n"},
      {{"job", "mark", "j"}, 2, "Usage: corvel job mark [OPTIONS] <JOB> <STATE>\n"},
      {{"help", "--help"}, 0, "Usage: corvel help [OPTIONS] [<COMMAND>...]\n"},
      {{"help", "help"}, 0, "Usage: corvel help [OPTIONS] [<COMMAND>...]\n"},  // listed, so it has a page
      {{"job", "help", "help"}, 0, "Usage: corvel job help [OPTIONS] [<COMMAND>...]\n"},
      {{"job", "help", "--json-logs", "help"}, 0, "Usage: corvel job help [OPTIONS] [<COMMAND>...]\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> full = c.args;
    full.insert(full.begin(), "corvel");
    std::ostringstream o, e;
    const Parsed p = parse(full, o, e);
    EXPECT_EQ(p.status, c.status) << join(c.args);
    // Reads the stream that belongs to the expected status, so usage text written to the wrong
    // stream is not found and the row fails.
    const std::string said = c.status == 0 ? o.str() : e.str();
    EXPECT_NE(said.find(c.usage), std::string::npos) << join(c.args) << ":\n" << said;
  }
}

// A command with subcommands given no arguments of its own shows its help on standard error
// (status 2), the global flag before it or not; given arguments but no subcommand, a mistake.
TEST(CorvelHelp, CommandWithoutItsSubcommand) {
  struct Case {
    std::vector<std::string> args;
    const char* starts;  // the start of standard error
  };
  // Position decides: "--json-logs job" shows the help of job, while in "job --json-logs" the flag
  // counts as an argument given to job and the answer is an error. A repeated global flag in front
  // changes nothing, but one with a value attached is a mistake.
  const Case cases[] = {
      {{"job"}, "The job list in an output folder"},
      {{"--json-logs", "job"}, "The job list in an output folder"},
      {{"--json-logs", "--json-logs", "calibrate"}, "Turn measurements into calibration files"},
      {{"--json-logs", "self-update"}, "Installs a downloaded update"},
      {{"--json-logs", "update"}, "Tavelon's own updates"},
      {{"job", "--json-logs"}, "error: "},
      {{"--json-logs"}, "error: "},
      {{"--json-logs=true", "job"}, "error: "},
      {{"--json-logs", "help", "job"}, ""},  // asked for: standard output, status 0
  };
  for (const Case& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    EXPECT_FALSE(p.cli) << join(c.args);
    // An empty expected start marks the row whose help was asked for, and so status 0. The
    // starts_with below holds for any text in that row.
    EXPECT_EQ(p.status, *c.starts ? 2 : 0) << join(c.args);
    EXPECT_TRUE(err.starts_with(c.starts)) << join(c.args) << ":\n" << err;
    // Comparing with a string_view compares the characters; two plain char pointers would be
    // compared by address. In the rows that get past this test the last word is the command
    // itself, so {"--json-logs", "job"} looks for "Usage: corvel job".
    if (*c.starts && c.starts != std::string_view("error: ")) {
      EXPECT_NE(err.find("Usage: " + join({c.args.back()})), std::string::npos) << join(c.args) << ":\n" << err;
    }
  }
}

// -h/--help anywhere shows the help of the command reached, even beside a value the command
// would refuse.
TEST(CorvelHelp, HelpWinsOverTheMistakesAroundIt) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  };
  // The page is that of the deepest subcommand recognised, even when the help option comes first,
  // as in "--help update settings". An unknown word stops the descent: "job lst --help" gives the
  // page of job, and "frob -h" that of the top level.
  const Case cases[] = {
      {{"nest", "--copies", "x", "--help"}, "Usage: corvel nest "},
      {{"nest", "--help", "--copies", "x"}, "Usage: corvel nest "},
      {{"view-prn", "job.prn", "--max-size", "-1", "-h"}, "Usage: corvel view-prn "},
      {{"calibrate", "linearize", "--kind", "lab", "--help"}, "Usage: corvel calibrate linearize "},
      {{"--help", "update", "settings", "--auto-check", "yes"}, "Usage: corvel update settings "},
      // Where a value is due: the help is asked for, not a note "--help" or a layout named "-h".
      {{"job", "mark", "1", "printed", "--note", "--help"}, "Usage: corvel job mark "},
      {{"nest", "a.png", "-o", "-h"}, "Usage: corvel nest "},
      {{"serve", "--allow-dir", "--help", "--allow-dir", "/b"}, "Usage: corvel serve "},
      // Beside a name that is no subcommand, or an option before its subcommand.
      {{"frob", "-h"}, "Usage: corvel [OPTIONS] SUBCOMMAND"},
      {{"-h", "frob"}, "Usage: corvel [OPTIONS] SUBCOMMAND"},
      {{"job", "lst", "--help"}, "Usage: corvel job [OPTIONS] SUBCOMMAND"},
      {{"-p", "x.toml", "nest", "a.png", "-h"}, "Usage: corvel nest "},
      {{"--drops", "job", "list", "-h"}, "Usage: corvel job list "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> full = c.args;
    full.insert(full.begin(), "corvel");
    std::ostringstream o, e;
    const Parsed p = parse(full, o, e);
    EXPECT_EQ(p.status, 0) << join(c.args) << ": " << e.str();
    EXPECT_FALSE(p.cli) << join(c.args);
    EXPECT_NE(o.str().find(c.usage), std::string::npos) << join(c.args) << ":\n" << o.str();
    // The mistakes around the help option must not be mentioned at all, so standard error has to
    // be empty.
    EXPECT_EQ(e.str(), "") << join(c.args);
  }
  // The counterpart of the first row: without --help the same words are refused for their value,
  // so it was the help option that made the difference.
  std::string err;
  EXPECT_EQ(parse_args({"nest", "--copies", "x"}, &err).status, 2);
  EXPECT_NE(err.find("--copies: invalid value 'x'"), std::string::npos) << err;
  // The top level's version, likewise; a subcommand has none, and after "--" -h is a value.
  using Args = std::vector<std::string>;
  for (const Args& v : {Args{"-V", "frob"}, Args{"--version", "-p", "x.toml", "nest"}, Args{"-V", "nest", "-o"}}) {
    std::vector<std::string> full = v;
    full.insert(full.begin(), "corvel");
    std::ostringstream o, e;
    EXPECT_EQ(parse(full, o, e).status, 0) << join(v) << ": " << e.str();
    // The whole output is compared, so this line has to change together with kVersion.
    EXPECT_EQ(o.str(), "corvel 0.3.0\n") << join(v);
  }
  for (const Args& v : {Args{"job", "-V", "list"}, Args{"frob", "--", "-h"}})
    EXPECT_EQ(parse_args(v).status, 2) << join(v);
}

// Whoever finds the mistake, the parser or the look ahead of it, the answer has one shape: the
// error line, the usage of the command concerned, the pointer to --help.
TEST(CorvelHelp, EveryMistakeShowsTheUsageOfItsCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  };
  // A misplaced option shows the usage of the subcommand after it if that one takes the option:
  // "-p x.toml nest" shows nest, and "job -o x list" shows job list. "--drops job list" stays at
  // the top level, because job list has no --drops.
  const Case cases[] = {
      {{"frobnicate"}, "Usage: corvel [OPTIONS] SUBCOMMAND"},
      {{"--frob"}, "Usage: corvel [OPTIONS] SUBCOMMAND"},
      {{"--drops", "job", "list"}, "Usage: corvel [OPTIONS] SUBCOMMAND"},
      {{"help", "jb"}, "Usage: corvel [OPTIONS] SUBCOMMAND"},
      {{"job", "lst"}, "Usage: corvel job [OPTIONS] SUBCOMMAND"},
      {{"job", "help", "marc"}, "Usage: corvel job [OPTIONS] SUBCOMMAND"},
      {{"-p", "x.toml", "nest", "a.png", "-o", "s.json"}, "Usage: corvel nest [OPTIONS] [<FILES>...]"},
      {{"job", "-o", "x", "list"}, "Usage: corvel job list [OPTIONS]"},
      {{"inspect-prn", "--frob"}, "Usage: corvel inspect-prn [OPTIONS] <FILE>"},
  };
  for (const Case& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    EXPECT_EQ(p.status, 2) << join(c.args);
    ASSERT_TRUE(err.starts_with("error: ")) << join(c.args) << ":\n" << err;
    // The error must fit on one line. Everything from the first line break on is compared exactly:
    // a blank line, the usage, a blank line and the pointer to --help, with nothing after it.
    const size_t line_end = err.find('\n');
    EXPECT_EQ(err.substr(line_end), std::string("\n\n") + c.usage + "\n\nFor more information, try '--help'.\n")
        << join(c.args) << ":\n" << err;
  }
}

TEST(CorvelHelp, MistakesSayWhatWentWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Texts that begin with "error: " and end in a line break fix the whole error line; the others
  // fix a part of it. The first row stops right after the opening quote because which name is
  // closest to "frobnicate" is left open. Whether a word is taken as a value depends on the
  // command's own options: "-oo" is refused as a note because job mark has -o.
  const Case cases[] = {
      {{"frobnicate"}, "unrecognized subcommand 'frobnicate' of corvel; the closest is '"},
      {{"nst", "a.png", "-o", "s.json"}, "unrecognized subcommand 'nst' of corvel; the closest is 'nest'"},
      {{"help", "jb"}, "unrecognized subcommand 'jb' of corvel; the closest is 'job'"},
      {{"job", "lst"}, "unrecognized subcommand 'lst' of corvel job; the closest is 'list'"},
      {{"job", "help", "marc"}, "unrecognized subcommand 'marc' of corvel job; the closest is 'mark'"},
      {{"update", "chek", "--json"}, "the closest is 'check'"},
      {{"-p", "x.toml", "nest", "a.png", "-o", "s.json"}, "'-p' goes after the subcommand it belongs to: corvel nest -p"},
      {{"--printer=x.toml", "rip", "a.png", "-o", "a.prn"}, "'--printer' goes after the subcommand it belongs to: corvel rip"},
      {{"job", "-o", "x", "list"}, "'-o' goes after the subcommand it belongs to: corvel job list -o"},
      {{"--drops", "job", "list"}, "'--drops' is not an option of corvel"},
      {{"--frob"}, "unexpected argument '--frob' of corvel"},
      // What the command doesn't take comes before what is missing, in the order given.
      {{"rip", "art.png", "--ouput", "x.prn"}, "error: The following arguments were not expected: --ouput x.prn\n"},
      {{"inspect-prn", "--frob"}, "error: The following argument was not expected: --frob\n"},
      {{"nest", "--version"}, "error: The following argument was not expected: --version\n"},
      {{"inspect-prn", "a.prn", "b.prn", "c.prn"}, "error: The following arguments were not expected: b.prn c.prn\n"},
      {{"inspect-prn", "a.prn", "[b]"}, "error: The following argument was not expected: [b]\n"},
      {{"synth", "a.png", "--seed", "[5]"}, "error: --seed: invalid value '[5]': not a decimal integer from 0 to 4294967295\n"},
      {{"inspect-prn"}, "error: file is required\n"},
      {{"self-update", "apply", "--sha256", "ab"}, "error: --staged is required\n"},
      // "--" only ends the options: it is neither an extra argument nor what is wrong.
      {{"inspect-prn", "--"}, "error: file is required\n"},
      {{"nest", "--", "a.png"}, "error: --out is required\n"},
      {{"round-trip", "--", "a", "b", "c"}, "error: The following argument was not expected: c\n"},
      {{"round-trip", "--", "a", "b", "--"}, "error: The following argument was not expected: --\n"},
      {{"round-trip", "a", "b", "--", "--"}, "error: The following argument was not expected: --\n"},
      {{"inspect-prn", "a.prn", "--", "--"}, "error: The following argument was not expected: --\n"},
      // A flag takes no value, wherever it stands.
      {{"inspect-prn", "a.prn", "--drops=false"}, "error: --drops: invalid value 'false': the flag takes no value\n"},
      {{"--json-logs=true", "job", "list"}, "error: --json-logs: invalid value 'true': the flag takes no value\n"},
      {{"update", "check", "--json="}, "error: --json: invalid value '': the flag takes no value\n"},
      // An option where a value is due: the value is missing, the option isn't taken for it.
      {{"job", "mark", "1", "printed", "--note", "--out", "o"},
       "error: a value is required for '--note <NOTE>' but none was supplied\n"},
      {{"nest", "a.png", "-o", "--shapes"}, "error: a value is required for '-o <OUT>' but none was supplied\n"},
      {{"nest", "a.png", "-o", "s.json", "--name", "--json-logs"},
       "error: a value is required for '--name <NAME>' but none was supplied\n"},
      {{"self-update", "apply", "--staged", "s", "--sha256", "ab", "--version", "--from", "0.3.0", "--target", "t"},
       "error: a value is required for '--version <VERSION>' but none was supplied\n"},
      // An empty value after "=" is that option's value, not the argument after it.
      {{"self-update", "apply", "--staged=", "--sha256", "ab", "--version", "1", "--from", "0", "--target", "t"},
       "error: --staged: a value is required (an empty path is not one)\n"},
      {{"rip", "art.png", "--out="}, "error: --out: a value is required (an empty path is not one)\n"},
      {{"update", "settings", "--auto-check="}, "error: --auto-check: invalid value '': expected true or false\n"},
      // A short option with its value joined is an option too: no layout named "-pp.toml".
      {{"nest", "a.png", "-o", "-pp.toml"}, "error: a value is required for '-o <OUT>' but none was supplied\n"},
      {{"nest", "a.png", "--name", "-os.json"}, "error: a value is required for '--name <NAME>' but none was supplied\n"},
      {{"job", "mark", "1", "printed", "--note", "-oo"},
       "error: a value is required for '--note <NOTE>' but none was supplied\n"},
      // "--" ends the options, so it is no option's value either.
      {{"rip", "-o", "--", "art.png"}, "error: a value is required for '-o <OUT>' but none was supplied\n"},
      {{"job", "mark", "1", "printed", "--note", "--"},
       "error: a value is required for '--note <NOTE>' but none was supplied\n"},
      {{"nest", "a.png", "-o", "s.json", "--name", "--", "b.png"},
       "error: a value is required for '--name <NAME>' but none was supplied\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    const Parsed p = parse_args(c.args, &err);
    EXPECT_EQ(p.status, 2) << join(c.args);
    // Searched for instead of compared, because the usage and the pointer to --help follow the
    // error line.
    EXPECT_NE(err.find(c.says), std::string::npos) << join(c.args) << ":\n" << err;
  }
  // What stays valid around those checks.
  for (const std::vector<std::string>& ok : std::vector<std::vector<std::string>>{
           {"--json-logs", "job", "list"}, {"job", "--json-logs", "list"}, {"inspect-prn", "--", "help"},
           {"nest", "-o", "s.json", "--", "--label=x"}, {"job", "mark", "1", "printed", "--note=--label=x"},
           {"nest", "-o", "s.json", "--cut-offset-mm", "-2"}, {"synth", "a.png", "--width-mm", "-5"},
           {"nest", "-o", "s.json", "--cut-offset-mm", "-2.5"}, {"job", "mark", "1", "printed", "--note", "-pp"},
           {"job", "mark", "1", "printed", "--note=--"}, {"rip", "-o--", "art.png"},
           {"round-trip", "a", "--", "--"}, {"nest", "-o", "s.json", "--", "a.png", "--", "--"},
           {"self-update", "apply", "--staged=s", "--sha256=ab", "--version=0.4.0", "--from=0.3.0", "--target=t"}}) {
    // These guard against refusing too much. "-pp" is a fine note because job mark has no -p, and
    // "-2" and "-5" are values because no option bears those names. A value joined with "=" or
    // directly to a short option may even be "--", and after the first "--" another one is a plain
    // positional, so "round-trip a -- --" has both its files.
    std::string err;
    EXPECT_TRUE(parse_args(ok, &err).cli) << join(ok) << ": " << err;
  }
}

}  // namespace
}  // namespace corvel
