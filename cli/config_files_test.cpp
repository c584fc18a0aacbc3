// The user's own printer, media, overrides, cutter and hot-folder files as corvel reads them:
// what a file holds but doesn't say is warned about on standard error, values the RIP clamps
// load, and every reading error names the file, the line and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/test_support.hpp"
#include "core/prn/test_util.hpp"
#include "core/testkit/testkit.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using corvel_core::prn::testing::TempDir;

// Runs the corvel executable as a child process and judges it by exit status, standard error and
// the files it leaves. Each test writes its configuration into a temporary folder with cf_put or
// cf_printer_with, starts the program there through cf_corvel, and picks lines out of the messages
// with cf_line_of. CORVEL_HOME points at the source tree and CORVEL_USER_DIR into the temporary
// folder, so shipped files are real and user files are the test's own. Some expected messages hold
// line numbers of the shipped printer file, so moving lines there means changing them here.
const fs::path kCfSource = VASK_SOURCE_DIR;
const std::string kCfPrinter = (kCfSource / "printers/rezura-dtf-60.toml").string();
const std::string kCfMedia = (kCfSource / "media/dtf-standard.toml").string();

// Replaces a file that already exists, which tests use to change a configuration between two runs.
// The folders are made first because ofstream doesn't create them, and the temporary stream closes
// at the end of its statement, so the text is on disk before a child process reads it.
void cf_put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The temporary folder is also the working directory, so a relative name such as "m.toml" is found
// there and shows up unchanged in the messages.
testing::Run cf_corvel(const std::vector<std::string>& args, const TempDir& dir) {
  return testing::spawn(CORVEL_EXE, args, dir.path(),
                        {"CORVEL_HOME=" + kCfSource.string(), "CORVEL_USER_DIR=" + (dir / "user").string()});
}

// The shipped printer's overrides in the test's user folder.
fs::path cf_overrides(const TempDir& dir) { return dir / "user/overrides/rezura-dtf-60.toml"; }

// The shipped printer with one line replaced, as a file of the test's own.
std::string cf_printer_with(const TempDir& dir, const std::string& line, const std::string& by) {
  std::string text = testing::slurp(kCfPrinter);
  const size_t at = text.find(line);
  // If the shipped file no longer holds the line, the test stops here instead of running on an
  // unchanged printer. Only the first match is replaced.
  if (at == std::string::npos) throw std::runtime_error("no line " + line);
  text.replace(at, line.size(), by);
  cf_put(dir / "p.toml", text);
  return "p.toml";
}

// A 10 × 10 mm logo at 254 dpi.
void cf_art(const TempDir& dir) {
  // 254 dpi is 10 pixels per mm, so 100 pixels come to 10 mm.
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(100, 100, 0), dir / "art.png", 254);
}

// Gives the first line that contains `part`, without its newline. In "a\nerror: x\n" with
// "error:", the match is at 2, the newline before it at 1 and the one after it at 10, so 8
// characters from position 2 are returned. A last line without a newline works too, as substr cuts
// an overlong count to the end of the text. A missing part gives a placeholder, which a failed
// comparison then prints.
std::string cf_line_of(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return "(no line with " + part + ")";
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

// Each case runs one command on a file with a misspelt name and expects success plus one exact
// warning: an unknown key here is reported, not refused.
TEST(CorvelConfigFiles, MisspeltKeysAndTablesAreNamedWithTheNearestKey) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // under the test folder
    // For the commands that take a printer first, args[3] is the printer's path; the loop below
    // looks there for "p.toml".
    std::vector<std::string> args;
    std::string warning;  // the whole line, %D for the test folder
  };
  // Kept relative, so the expected warnings can say "media m.toml" without the temporary folder's
  // path.
  const std::string rip_media = "m.toml";
  const std::vector<Case> cases = {
      {"a misspelt key of the overrides' printer table",
       {{"user/overrides/rezura-dtf-60.toml", "[printer.roll]\nleft_ofset_mm = 20\n"}},
       {"printer", "status", "-p", kCfPrinter},
       "warning: overrides %D/user/overrides/rezura-dtf-60.toml line 2: unknown key "
       "`printer.roll.left_ofset_mm` (did you mean `left_offset_mm`?)"},
      {"a misspelt table of the overrides",
       {{"user/overrides/rezura-dtf-60.toml", "[printr.roll]\nleft_offset_mm = 20\n"}},
       {"printer", "status", "-p", kCfPrinter},
       "warning: overrides %D/user/overrides/rezura-dtf-60.toml line 1: unknown table `printr` (did you mean "
       "`printer`?)"},
      {"a misspelt table of a media preset",
       {{"m.toml", "name = \"X\"\n[inklimits]\ncmyk_percent = [50, 50, 50, 50]\ntotal_percent = 200\n"}},
       {"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter, "-m", rip_media},
       "warning: media m.toml line 2: unknown table `inklimits` (did you mean `ink_limits`?)"},
      {"a misspelt key of the white table",
       {{"m.toml", "name = \"X\"\n[white]\nchoke_x_mm = 0.2\nchoke_y_mm = 0.2\ndensity = 1\nmod = \"white_only\"\n"}},
       {"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter, "-m", rip_media},
       "warning: media m.toml line 6: unknown key `white.mod` (did you mean `mode`?)"},
      {"a misspelt key of the separation table and one of an ink rule",
       {{"m.toml", "name = \"X\"\n[separation]\nmethd = \"cmyk\"\n[[separation.inks]]\nchanel = \"O\"\nchannel = \"O\"\n"}},
       {"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter, "-m", rip_media},
       "warning: media m.toml line 3: unknown key `separation.methd` (did you mean `method`?)"},
      {"the ink rule's key, with its index",
       {{"m.toml", "name = \"X\"\n[separation]\nmethod = \"cmyk\"\n[[separation.inks]]\nchanel = \"O\"\nchannel = \"O\"\n"}},
       {"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter, "-m", rip_media},
       "warning: media m.toml line 5: unknown key `separation.inks[0].chanel` (did you mean `channel`?)"},
      {"a misspelt key of a printer file",
       {},
       {"printer", "status", "-p", "p.toml"},
       "warning: printer p.toml line 56: unknown key `output.band_row` (did you mean `band_rows`?)"},
      {"a misspelt key of a hot folder",
       {{"hotfolder.toml", "output_dir = \"out\"\n[[folders]]\npath = \"hot\"\nprinter = \"" + kCfPrinter +
                               "\"\nmedia = \"" + kCfMedia + "\"\ncutt = true\n"}},
       {"hotfolder", "--once", "-c", "hotfolder.toml"},
       "warning: hot folder config hotfolder.toml line 6: unknown key `folders[0].cutt` (did you mean `cut`?)"},
      {"a misspelt key of a user's cutter file, in its filter tables",
       {{"user/overrides/rezura-dtf-60.toml", "[printer]\ndefault_cutter = \"kappa-gp-60\"\n"},
        {"user/cutters/kappa-gp-60.toml", "[filters.weed_border]\noffset_mm = 3\nradius_m = 1\n"}},
       {"nest", "art.png", "-o", "l.json", "-p", kCfPrinter, "--cut-offset-mm", "1"},
       "warning: cutter %D/user/cutters/kappa-gp-60.toml line 3: unknown key `filters.weed_border.radius_m` (did you "
       "mean `radius_mm`?)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    cf_art(dir);
    // Only the hot-folder case needs this, as the path its configuration watches; the other cases
    // ignore it.
    fs::create_directories(dir / "hot");
    for (const auto& [name, text] : c.files) cf_put(dir / name, text);
    // This case has no text of its own in `files`: its printer is the shipped one with band_rows
    // renamed. As status 0 is expected, a printer without band_rows must still load.
    if (c.args.size() > 3 && c.args[3] == "p.toml") cf_printer_with(dir, "band_rows = 256", "band_row = 8");
    const testing::Run r = cf_corvel(c.args, dir);
    EXPECT_EQ(r.status, 0) << c.why << "\n" << r.err;
    std::string want = c.warning;
    // The folder's name is known only at run time, so it is filled in here. Only the first %D is
    // replaced; no case has more than one.
    if (const size_t at = want.find("%D"); at != std::string::npos) want.replace(at, 2, dir.path().string());
    EXPECT_EQ(cf_line_of(r.err, want.substr(0, want.find(": unknown"))), want) << c.why << "\n" << r.err;
    // Said once, though the file is read more than once.
    EXPECT_EQ(r.err.find(want), r.err.rfind(want)) << c.why << "\n" << r.err;
  }
}

// Values the Parts load as written and the RIP clamps: the file loads, the warning says what
// the value is taken as, and the print is the one of the clamped value.
TEST(CorvelConfigFiles, ClampedValuesLoadPrintClampedAndAreSaid) {
  TempDir dir;
  cf_art(dir);
  // Values inside and outside the clamped ranges are mixed: in cmyk_percent, entries 0 and 2 are
  // out of range and must be named by index, while the two at 100 are not expected in a warning.
  const std::string media =
      "name = \"X\"\n"
      "[ink_limits]\n"
      "cmyk_percent = [-5, 100, 120, 100]\n"
      "total_percent = 500\n"
      "white_percent = -1\n"
      "[white]\n"
      "choke_x_mm = 12\n"
      "choke_y_mm = -1\n"
      "density = -0.5\n"
      "background_tolerance = 500\n";
  cf_put(dir / "m.toml", media);
  cf_put(cf_overrides(dir), "[printer.prn]\npasses = 0\n[printer.roll]\nmargin_top_mm = -5\nitem_gap_mm = -2\n");
  const testing::Run r = cf_corvel({"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter, "-m", "m.toml"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string over = cf_overrides(dir).string();
  // Each warning is searched for with a newline after it, so extra text at the end of the line
  // would fail; their order is left open.
  for (const std::string& want : {
           std::string("warning: media m.toml line 3: `ink_limits.cmyk_percent[0]` = -5 is clamped to 0"),
           std::string("warning: media m.toml line 3: `ink_limits.cmyk_percent[2]` = 120 is clamped to 100"),
           std::string("warning: media m.toml line 4: `ink_limits.total_percent` = 500 is clamped to 400"),
           std::string("warning: media m.toml line 5: `ink_limits.white_percent` = -1 is clamped to 0"),
           std::string("warning: media m.toml line 9: `white.density` = -0.5 is clamped to 0"),
           "warning: overrides " + over + " line 4: `printer.roll.margin_top_mm` = -5 is clamped to 0",
           "warning: overrides " + over + " line 5: `printer.roll.item_gap_mm` = -2 is clamped to 0",
       })
    EXPECT_NE(r.err.find(want + "\n"), std::string::npos) << want << "\n" << r.err;
  EXPECT_EQ(r.err.find("passes"), std::string::npos) << "0 passes is a header value, taken as written\n" << r.err;

  // The same job with the clamped values written out prints the same PRN.
  cf_put(dir / "m.toml",
         "name = \"X\"\n[ink_limits]\ncmyk_percent = [0, 100, 100, 100]\ntotal_percent = 400\nwhite_percent = 0\n"
         "[white]\nchoke_x_mm = 12\nchoke_y_mm = -1\ndensity = 0\nbackground_tolerance = 500\n");
  // Only the values warned about are changed. The chokes, background_tolerance and passes stay as
  // they were, so the absence of warnings below also shows that those are accepted without one.
  cf_put(cf_overrides(dir), "[printer.prn]\npasses = 0\n[printer.roll]\nmargin_top_mm = 0\nitem_gap_mm = 0\n");
  const testing::Run again = cf_corvel({"rip", "art.png", "-o", "out/b.prn", "-p", kCfPrinter, "-m", "m.toml"}, dir);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("warning:"), std::string::npos) << again.err;
  // Compares the whole files byte by byte. The two runs write to different names so that both PRNs
  // are still there.
  EXPECT_EQ(testing::slurp(dir / "out/a.prn"), testing::slurp(dir / "out/b.prn"));
}

TEST(CorvelConfigFiles, ReadingErrorsNameTheFileTheLineAndTheKey) {
  struct Case {
    const char* why;
    // `by` takes the place of `line`; with both empty, the printer is copied unchanged and the
    // fault lies in the overrides alone.
    std::string line, by;  // in the shipped printer, copied
    std::string overrides;  // empty: none
    std::string error;      // %O for the overrides file
  };
  // Indexes count from 0, so `channels[2]` is the third channel. 300 is refused because a u8 ends
  // at 255. The context "applying calibration overrides to" is expected even in the cases that
  // write no overrides file.
  const std::vector<Case> cases = {
      {"a number written as text", "xdpi = 720  #", "xdpi = \"720\"  #", "",
       "error: applying calibration overrides to p.toml: p.toml line 12: `prn.xdpi`: invalid type: string \"720\", "
       "expected u32"},
      {"a drop volume short", "level_volume_pl = [3.5, 7.0, 12.0]", "level_volume_pl = [3.5, 7.0]", "",
       "error: applying calibration overrides to p.toml: p.toml line 63: `drops.level_volume_pl`: invalid length 2, "
       "expected an array of length 3"},
      {"a channel's key, with its index", "ink = \"yellow\"", "ink = 3", "",
       "error: applying calibration overrides to p.toml: p.toml line 31: `channels[2].ink`: invalid type: integer "
       "`3`, expected a string"},
      {"a value of the overrides, in the overrides file", "", "", "[printer.drops]\nwhite_level = 300\n",
       "error: applying calibration overrides to p.toml: %O line 2: `printer.drops.white_level`: invalid value: "
       "integer `300`, expected u8"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.line.empty()) cf_put(dir / "p.toml", testing::slurp(kCfPrinter));
    else cf_printer_with(dir, c.line, c.by);
    // An overrides file goes with a printer by file name: the copy is p.toml, so its overrides are
    // p.toml too, not rezura-dtf-60.toml.
    const fs::path over = dir / "user/overrides/p.toml";
    if (!c.overrides.empty()) cf_put(over, c.overrides);
    const testing::Run r = cf_corvel({"printer", "status", "-p", "p.toml"}, dir);
    EXPECT_EQ(r.status, 1) << c.why;
    std::string want = c.error;
    if (const size_t at = want.find("%O"); at != std::string::npos) want.replace(at, 2, over.string());
    // The error line is compared whole, so the context, file, line, key and reason must all match.
    EXPECT_EQ(cf_line_of(r.err, "error:"), want) << c.why;
  }
  // A media preset's, and a hot folder's.
  TempDir dir;
  cf_art(dir);
  // 720.0 is a whole number but written as a float, and it isn't converted for an integer key.
  cf_put(dir / "m.toml", "name = \"X\"\n[white]\nchoke_x_mm = 0.2\nchoke_y_mm = 0.2\ndensity = 1\nmask_dpi = 720.0\n");
  testing::Run r = cf_corvel({"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter, "-m", "m.toml"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(cf_line_of(r.err, "error:"),
            "error: parsing media preset m.toml: m.toml line 6: `white.mask_dpi`: invalid type: floating point "
            "`720.0`, expected u32");
  // -1 is outside u32, whose range starts at 0. The printer and media names here match no files;
  // the expected error comes from parsing, before either would matter.
  cf_put(dir / "hotfolder.toml", "output_dir = \"out\"\n[[folders]]\npath = \"hot\"\nprinter = \"p\"\nmedia = \"m\"\n"
                                 "default_copies = -1\n");
  r = cf_corvel({"hotfolder", "--once", "-c", "hotfolder.toml"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(cf_line_of(r.err, "error:"),
            "error: parsing hotfolder.toml: hotfolder.toml line 6: `folders[0].default_copies`: invalid value: integer "
            "`-1`, expected u32");
}

// A user's cutter file merged over the shipped one, and the overrides merged over the shipped
// printer: what is wrong in the user's file is at its place in that file.
TEST(CorvelConfigFiles, PositionsAreInTheFileTheUserWrote) {
  TempDir dir;
  cf_art(dir);
  // Makes kappa-gp-60 the cutter of the shipped printer, so the nest command below reads the
  // user's file of that name.
  cf_put(cf_overrides(dir), "[printer]\ndefault_cutter = \"kappa-gp-60\"\n");
  const fs::path user = dir / "user/cutters/kappa-gp-60.toml";
  struct Case {
    std::string file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[transport]\nhots = \"10.0.0.5\"\n", "line 2: `transport`: unknown field `hots`"},
      {"[filters.pull_cut]\ntowards = [1e300]\n",
       "line 2: `filters.pull_cut.towards`: invalid length 1, expected a tuple of size 2"},
  };
  // The cases share one folder, each overwriting the cutter file of the one before.
  for (const Case& c : cases) {
    cf_put(user, c.file);
    const testing::Run r = cf_corvel({"nest", "art.png", "-o", "l.json", "-p", kCfPrinter, "--cut-offset-mm", "1"}, dir);
    EXPECT_EQ(r.status, 1) << c.file;
    const std::string want = user.string() + " " + c.error;
    // Only the path and what follows it are looked for, so any context in front of them is left
    // open.
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }
  // A far point to pull towards is a direction like any other: the cutter loads and cuts; a
  // pull towards no direction is refused when the cut is prepared.
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(400, 300, 0), dir / "big.png", 254);
  // Moves to another cutter, which leaves the broken kappa-gp-60 file from the last case out of
  // the runs that follow.
  cf_put(cf_overrides(dir), "[printer]\ndefault_cutter = \"velo-qr-60\"\n");
  const fs::path velo = dir / "user/cutters/velo-qr-60.toml";
  // The square of 1e300 is beyond the largest double, about 1.8e308, so a length worked out from
  // plain squares would be infinite and the direction lost. The rip must still succeed.
  cf_put(velo, "[filters.pull_cut]\ntowards = [1e300, 1]\n");
  testing::Run r = cf_corvel({"nest", "big.png", "-o", "l.json", "-p", kCfPrinter, "--cut-offset-mm", "1"}, dir);
  // An ASSERT, because both rips below read the l.json this run writes.
  ASSERT_EQ(r.status, 0) << r.err;
  r = cf_corvel({"rip", "l.json", "-o", "out/a.prn", "-p", kCfPrinter}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The cut file lands beside the PRN under the same stem.
  EXPECT_TRUE(fs::exists(dir / "out/a.plt"));
  // The layout isn't nested again: only the cutter file changes, so the refusal shows that rip
  // reads it afresh. From [0, 0] no direction can be formed.
  cf_put(velo, "[filters.pull_cut]\ntowards = [0, 0]\n");
  r = cf_corvel({"rip", "l.json", "-o", "out/b.prn", "-p", kCfPrinter}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pull cut needs a direction"), std::string::npos) << r.err;
}

// [cut] is read without checks: a units_per_mm that isn't a finite number above 0 loads the
// printer, and is refused only when the generic cutter prepares a plan.
TEST(CorvelConfigFiles, AnUnusableCutUnitLoadsThePrinter) {
  // TOML has nan and inf as float values, so all four get past the parser; none is a finite number
  // above 0.
  for (const char* units : {"0", "nan", "inf", "-inf"}) {
    SCOPED_TRACE(units);
    TempDir dir;
    cf_art(dir);
    cf_put(cf_overrides(dir), std::string("[printer.cut]\nunits_per_mm = ") + units + "\n");
    testing::Run r = cf_corvel({"printer", "status", "-p", kCfPrinter}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Plain artwork brings no cut with it, so no plan is prepared and the unit is never needed.
    r = cf_corvel({"rip", "art.png", "-o", "out/a.prn", "-p", kCfPrinter}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Even nesting with a cut offset succeeds: the layout is written without using the unit.
    r = cf_corvel({"nest", "art.png", "-o", "l.json", "-p", kCfPrinter, "--cut-offset-mm", "1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first command here that prepares a cut plan, and so the first to fail. The overrides
    // name no default cutter, and the message shows that generic-hpgl is the one used.
    r = cf_corvel({"rip", "l.json", "-o", "out/b.prn", "-p", kCfPrinter}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cutter generic-hpgl: units_per_mm must be above 0"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace corvel
