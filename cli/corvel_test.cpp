// End to end: the built corvel run as a child process in temporary folders.
#include <gtest/gtest.h>
#include <png.h>

#include <random>

#include "cli/commands.hpp"
#include "cli/test_support.hpp"
#include "core/prn/header.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/test_util.hpp"
#include "core/prn/writer.hpp"
#include "vask/base/json.hpp"
#include "vask/base/record.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace prn = corvel_core::prn;
using prn::testing::TempDir;

// The relative file names in the tests resolve because the child starts in the temporary folder of
// the test. Entries of `env` are whole `NAME=value` strings, added for that one run.
testing::Run corvel(const std::vector<std::string>& args, const TempDir& dir, const std::vector<std::string>& env = {}) {
  return testing::spawn(CORVEL_EXE, args, dir.path(), env);
}

// The tests count on the child keeping its settings under the temporary folder, so each test reads
// a log holding just its own runs.
fs::path app_log(const TempDir& dir) { return dir.path() / ".config" / "tavelon" / "logs" / "app.log"; }

// A PRN of random levels through the writer.
prn::PrnSummary write_prn(const fs::path& path, const prn::PrnHeader& h, uint32_t seed = 1) {
  // The writer takes over the sink through the `unique_ptr`, so the file belongs to `w` from here
  // on.
  prn::PrnWriter w(std::make_unique<prn::FileSink>(path), h);
  // The C++ standard fixes the output of `mt19937` for a given seed, so the same header and seed
  // give the same levels on every run.
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> rows(h.channels, std::vector<uint8_t>(h.width));
  for (uint32_t y = 0; y < h.lines; ++y) {
    // A first draw leaves four of seven pixels empty and a second gives the rest a level from 0 to
    // 3. Level 0 thus comes up about 19 times in 28 (4/7 + 3/7 * 1/4) and levels 1, 2 and 3 about
    // 3 times in 28 each, so every drop size occurs in a file of moderate size.
    for (auto& r : rows)
      for (auto& v : r) v = static_cast<uint8_t>(rng() % 7 < 4 ? 0 : rng() % 4);
    // One call takes one line of the image: a row per channel, in channel order. The same rows are
    // refilled for the next line.
    w.write_line(std::span<const std::vector<uint8_t>>(rows));
  }
  // The summary holds the drop counts and the SHA-256 that the tests compare with what the program
  // reports.
  return w.finish();
}

// A decoded picture, four bytes to the pixel and no padding between rows. A width of 0 means that
// it couldn't be read.
struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Widening `y` first keeps the product out of 32-bit arithmetic. In a picture 1181 wide, pixel
  // (590, 590) starts at byte (590 * 1181 + 590) * 4 = 2789520. There is no range check, so assert
  // the size before calling this.
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t{y} * width + x) * 4]; }
};

// Uses libpng's simplified interface. Failure isn't thrown: it comes back as a picture of size 0 x
// 0, so a caller has to check the width or height.
Png read_png(const fs::path& p) {
  png_image img{};
  // libpng refuses the structure unless the version is filled in before the first call.
  img.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return out;
  // The format has to be chosen between the two calls: the buffer size on the next line depends on
  // it, and the second call converts any source picture to RGBA.
  img.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 asks for tightly packed rows, which `Png::at` relies on.
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) return {};
  // The size is copied only after the pixels have been decoded, so a file that breaks off halfway
  // doesn't pass for a picture.
  out.width = img.width;
  out.height = img.height;
  return out;
}

// Log lines can stand before the error on standard error, and this picks out the final one.
// Trailing newlines go first, so "a\nb\n" gives "b"; text without a newline comes back whole, and
// empty text stays empty.
std::string last_line(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(CorvelCommandLine, StatusesOfHelpVersionAndUsageErrors) {
  TempDir dir;
  // An empty file is enough: every case that names it is refused for its arguments, with status 2,
  // and not for what the file holds.
  prn::testing::write_bytes(dir / "f.prn", {});
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* in_out;  // expected in standard output (status 0) or standard error
  };
  // Status 2 is kept for mistakes in the command line itself. The `--max-size` rows probe the
  // edges of a 32-bit number: 4294967296 is one above the largest value, while a sign or a
  // hexadecimal prefix is refused because only decimal digits count. `--out ""` and `--out=` must
  // both be read as an empty path, and `-p` before the subcommand must be named as misplaced
  // instead of being reported as a missing subcommand.
  const Case cases[] = {
      {{"--version"}, 0, "corvel 0.3.0\n"},
      {{"-V"}, 0, "corvel 0.3.0\n"},
      {{"--help"}, 0, "inspect-prn"},
      {{"help"}, 0, "round-trip"},
      {{"help", "synth"}, 0, "--width-mm"},
      {{"synth", "--help"}, 0, "--seed"},
      {{}, 2, "inspect-prn"},
      {{"--json-logs"}, 2, "subcommand"},
      {{"inspect-prn", "f.prn", "--version"}, 2, "--version"},
      {{"nope"}, 2, "subcommand"},
      {{"help", "nope"}, 2, "nope"},
      {{"inspect-prn"}, 2, "file"},
      {{"view-prn", "f.prn", "--max-size", "-1"}, 2, "max-size"},
      {{"view-prn", "f.prn", "--max-size", "4294967296"}, 2, "max-size"},
      {{"view-prn", "f.prn", "--max-size", "0x10"}, 2, "max-size"},
      {{"view-prn", "f.prn", "--out", ""}, 2, "out"},
      {{"view-prn", "f.prn", "--out="}, 2, "out"},
      {{"round-trip", "", "b.prn"}, 2, "file"},
      {{"synth", "a.png", "--seed", "1.5"}, 2, "seed"},
      {{"synth", "a.png", "--dpi", "lots"}, 2, "dpi"},
      {{"-p", "x.toml", "inspect-prn", "f.prn"}, 2, "-p"},
      {{"view-prn", "f.prn", "--background", "\xff\xfe"}, 2, "background"},
  };
  for (const Case& c : cases) {
    const auto r = corvel(c.args, dir);
    std::string what;
    // Quotes around each argument keep an empty one visible in the failure message.
    for (const auto& a : c.args) what += " '" + a + "'";
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.in_out), std::string::npos) << what << "\nstdout: " << r.out << "\nstderr: " << r.err;
    // A script that pipes the result must not receive the text of a usage error, so standard
    // output has to stay empty.
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << what;
      // The case without arguments prints the full help page instead of an error, so the closing
      // pointer to `--help` isn't asked of it.
      if (!c.args.empty()) {
        EXPECT_NE(r.err.find("--help"), std::string::npos) << what;
      }
    }
  }
  EXPECT_FALSE(fs::exists(app_log(dir))) << "usage errors never reach the application log";
  // A bare corvel shows the whole help (every subcommand and the about text).
  const auto bare = corvel({}, dir);
  for (const char* s : {"Tavelon: the RIP", "inspect-prn", "view-prn", "round-trip", "synth", "--json-logs"})
    EXPECT_NE(bare.err.find(s), std::string::npos) << s;
}

TEST(CorvelInspectPrn, HeaderJsonAndPrintSize) {
  TempDir dir;
  // The size is chosen for round numbers at 720 dpi: 7200 / 720 = 10 inches = 254.0 mm across and
  // 14400 / 720 = 20 inches = 508.0 mm along, hence 0.508 m of film.
  prn::PrnHeader h = prn::testing::header_for(7200, 14400, 1);
  // Only the header is read without --drops: a sparse body of the right length will do.
  const auto path = dir / "big.prn";
  {
    const auto bytes = prn::to_bytes(h);
    prn::testing::write_bytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Growing the file fills the new part with zeros without writing it out. The cast comes first
    // so that the whole product is worked out in 64 bits.
    fs::resize_file(path, prn::kHeaderBytes + uint64_t{h.bytes_per_row} * h.lines * h.channels);
  }
  const auto r = corvel({"inspect-prn", "big.prn"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, vask_base::to_json(h) + "\nprint size: 254.0 x 508.0 mm, 0.508 m of film\n");
  // The comparison above has `to_json` on both sides and would miss a change in its layout; this
  // literal pins the indentation, the key order and the first values.
  EXPECT_NE(r.out.find("  \"magic\": \"ABCD\",\n  \"xdpi\": 720,"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// The counts are checked against the writer and the digest against a separate tool. The width of
// 301 is deliberate input: at 2 bits a pixel a row fills 75.25 bytes, so a count that took in the
// unused bits at the end of a row could be told apart.
TEST(CorvelInspectPrn, DropsMatchTheWriterAndSha256sum) {
  TempDir dir;
  const auto path = dir / "a.prn";
  const prn::PrnSummary s = write_prn(path, prn::testing::header_for(301, 40, 3));
  const auto r = corvel({"inspect-prn", "a.prn", "--drops"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (size_t c = 0; c < 3; ++c) {
    const auto& d = s.drops.per_channel[c];
    // Index 0 of the counts is the pixel without a drop and is left out. Coverage is the share of
    // pixels with a drop of any size: of 301 * 40 = 12040 pixels, 1204 drops would read 10.00%.
    want += fmt::format("ch{}: small {} medium {} large {} coverage {:.2f}%\n", c, d[1], d[2], d[3],
                        (d[1] + d[2] + d[3]) * 100.0 / (301.0 * 40));
  }
  const auto sum = testing::spawn("/usr/bin/sha256sum", {"a.prn"}, dir.path());
  ASSERT_EQ(sum.status, 0);
  // `sha256sum` prints the 64 hexadecimal digits first and then the file name, which is cut off
  // here.
  want += "sha256 " + sum.out.substr(0, 64) + "\n";
  EXPECT_EQ(s.sha256, sum.out.substr(0, 64));
  // The header and print size come first and have their own test, so the comparison starts at the
  // first channel line.
  const size_t at = r.out.find("ch0:");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at), want);
}

TEST(CorvelInspectPrn, EmptyImageAndZeroResolutionNeverPrintNanOrInf) {
  TempDir dir;
  // With no lines there are no pixels to divide by, which is what could turn the coverage into
  // "nan". The width still counts: 16 / 720 * 25.4 = 0.56 mm, shown as 0.6.
  write_prn(dir / "empty.prn", prn::testing::header_for(16, 0, 2));
  const auto r = corvel({"inspect-prn", "empty.prn", "--drops"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("print size: 0.6 x 0.0 mm, 0.000 m of film\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ch1: small 0 medium 0 large 0 coverage n/a (the image is empty)\n"), std::string::npos) << r.out;
  for (const char* bad : {"nan", "inf", "NaN"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << r.out;

  // Only the horizontal resolution is 0 here. Working out a print size from it would divide by
  // zero, so the header has to be refused before anything reaches standard output.
  const auto bytes = prn::to_bytes(prn::testing::header_for(16, 0, 1, 0, 720));
  prn::testing::write_bytes(dir / "zero.prn", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const auto z = corvel({"inspect-prn", "zero.prn"}, dir);
  EXPECT_EQ(z.status, 1);
  EXPECT_EQ(z.out, "");
  EXPECT_EQ(z.err, "error: reading zero.prn: header resolution 0x720 dpi must be non-zero\n");
  // A failure of the command itself is also written to the application log, unlike a usage error.
  // The leading space in the search text leaves room for whatever the log puts before the message.
  EXPECT_NE(testing::slurp(app_log(dir)).find(" corvel error: reading zero.prn: header resolution 0x720 dpi must be non-zero\n"),
            std::string::npos);
}

TEST(CorvelPrnCommands, RefuseLinesOfNoBytesNamingTheFile) {
  // 48 bytes whose header claims four billion lines: each command would walk them for minutes.
  TempDir dir;
  // The printer has as many channels as the file, so `estimate` can't refuse it for a mismatch and
  // has to reach the check on the lines.
  const std::string printer = std::string(VASK_SOURCE_DIR) + "/printers/rezura-dtf-60.toml";  // 5 channels
  // With a width of 0 a row takes 0 bytes, and 4294967295 such rows for 5 channels still make a
  // body of 0 bytes. The length of the file therefore agrees with its header, and a check of the
  // length alone wouldn't stop it.
  const auto bytes = prn::to_bytes(prn::testing::header_for(0, 0xFFFFFFFF, 5));
  prn::testing::write_bytes(dir / "h.prn", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const std::string want = "error: h.prn: the header describes 4294967295 lines of 0 bytes (width 0, 5 channels)\n";
  const std::vector<std::vector<std::string>> commands = {
      {"inspect-prn", "h.prn", "--drops"}, {"estimate", "h.prn", "--printer", printer}, {"round-trip", "h.prn", "o.prn"}};
  for (const auto& args : commands) {
    const auto r = corvel(args, dir);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, want) << args[0];
  }
  // The refusal has to come before the output is created, or `round-trip` would leave an empty
  // file behind.
  EXPECT_FALSE(fs::exists(dir / "o.prn"));
}

// A file is named by its error once: a short name found inside the error's words is not the
// file named, and the context says which file it was.
TEST(CorvelPrnCommands, AShortNameInsideTheErrorsWordsStillGetsItsContext) {
  TempDir dir;
  // Zeros give a header with 0 bits per pixel, which is refused with a message that contains the
  // letter "e" inside several words.
  prn::testing::write_bytes(dir / "e", std::vector<uint8_t>(96, 0));
  prn::testing::write_bytes(dir / "by", std::vector<uint8_t>(96, 0));
  for (const char* name : {"e", "by"}) {
    const auto r = corvel({"inspect-prn", name}, dir);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, fmt::format("error: reading {}: unsupported bits per pixel 0 (only 2 is supported)\n", name));
  }
  // The pairs show where a name ends. A colon, a space, a quote or a slash before it bounds it,
  // and so does a dot followed by a space; a dot or hyphen that runs on ("e.prn", "e-1") belongs
  // to a longer name. An empty name doesn't count as found in any text.
  const struct {
    std::string_view text, name;
    bool named;
  } cases[] = {
      {"e: bad magic", "e", true},         {"reading e", "e", true},          {"cannot open \"e\"", "e", true},
      {"e.prn: bad", "e", false},          {"the header", "e", false},        {"no e. at all", "e", true},
      {"out/e: gone", "e", true},          {"e-1 is bad", "e", false},        {"", "e", false},
      {"a b: x", "a b", true},             {"anything", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_whole(c.text, c.name), c.named) << c.text << " / " << c.name;
}

TEST(CorvelRoundTrip, IdenticalPatchedAndSelf) {
  TempDir dir;
  const auto path = dir / "a.prn";
  const prn::PrnSummary s = write_prn(path, prn::testing::header_for(77, 9, 4));
  auto r = corvel({"round-trip", "a.prn", "b.prn"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "rebuilt b.prn sha256 " + s.sha256 + "\nbyte-identical: yes\n");
  // `cmp` compares the bytes on disk, so the program's own "byte-identical" line isn't the sole
  // evidence.
  EXPECT_EQ(testing::spawn("/usr/bin/cmp", {"a.prn", "b.prn"}, dir.path()).status, 0);

  auto bytes = prn::testing::read_bytes(path);
  // The changed byte lies inside the 48-byte header, and the pixels stay as they were. The rebuilt
  // file gets the digest of the unpatched one, which shows that its header is written afresh and
  // this byte isn't carried over.
  bytes[0x2c] = 1;
  prn::testing::write_bytes(dir / "p.prn", bytes);
  r = corvel({"round-trip", "p.prn", "q.prn"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "rebuilt q.prn sha256 " + s.sha256 + "\n");
  EXPECT_EQ(last_line(r.err), "error: rebuilt file differs from the original");
  // The rebuilt file stays on disk after a mismatch, so that the two can be compared.
  EXPECT_TRUE(fs::exists(dir / "q.prn"));

  // The output may not be the input (also through another name): creating it would empty it.
  fs::create_hard_link(path, dir / "link.prn");
  // The last two names differ from "a.prn" as text. The hard link has no path in common with it
  // that could be resolved, so the check must compare the files themselves.
  for (const char* out : {"a.prn", "./a.prn", "link.prn"}) {
    r = corvel({"round-trip", "a.prn", out}, dir);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
  }
  // None of the three refused runs may have changed the input, so it still equals the copy made at
  // the start.
  EXPECT_EQ(prn::testing::read_bytes(path), prn::testing::read_bytes(dir / "b.prn"));

  // A missing output folder is an error here and isn't created, unlike the folder given to
  // `view-prn -o`.
  r = corvel({"round-trip", "a.prn", "nofolder/b.prn"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: writing nofolder/b.prn: No such file or directory (os error 2)\n");
}

TEST(CorvelViewPrn, PreviewsCropsAndRefusals) {
  TempDir dir;
  write_prn(dir / "a.prn", prn::testing::header_for(200, 120, 4));
  // The source is 200 pixels wide, so a limit of 50 forces the previews to shrink.
  auto r = corvel({"view-prn", "a.prn", "-o", "v", "--max-size", "50"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote previews to v\n");
  const Png comp = read_png(dir / "v/composite.png");
  EXPECT_EQ(std::max(comp.width, comp.height), 50u);
  // Without a printer config a channel is called "ch" plus its number, which gives names such as
  // ch0_ch0.png. The maps must have the size of the composite so that they can be laid over each
  // other.
  for (int i = 0; i < 4; ++i) {
    const Png ch = read_png(dir / fmt::format("v/ch{}_ch{}.png", i, i));
    EXPECT_EQ(ch.width, comp.width) << i;
    EXPECT_EQ(ch.height, comp.height) << i;
  }
  EXPECT_FALSE(fs::exists(dir / "v/ch4_ch4.png"));

  // Spaces after the commas are accepted. The file name is made of the channel and the corner,
  // here 1, 10 and 20, without the size of the crop.
  r = corvel({"view-prn", "a.prn", "-o", "c", "--crop", "1, 10, 20, 64, 64"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote c/crop_ch1_10_20.png\n");
  EXPECT_GT(read_png(dir / "c/crop_ch1_10_20.png").width, 0u);
  // A crop replaces the usual previews; it isn't written in addition to them.
  EXPECT_FALSE(fs::exists(dir / "c/composite.png"));

  struct Bad {
    std::vector<std::string> args;
    const char* err;
  };
  // These values get past the argument parser, which checks only that they are text or a 32-bit
  // number, and are refused by the command: hence status 1 and no usage text. The crop at x = 500
  // starts beyond the width of 200, channel 9 doesn't exist among four, "c8c8c" is one digit
  // short, and "zz0000" has the right length but isn't hexadecimal.
  const Bad bad[] = {
      {{"--crop", "1,10,20,64"}, "error: --crop must be CH,X,Y,W,H\n"},
      {{"--crop", "1,10,20,64,x"}, "error: --crop must be CH,X,Y,W,H: invalid digit found in string\n"},
      {{"--crop", "1,500,20,64,64"}, "error: crop is outside the file\n"},
      {{"--crop", "9,0,0,4,4"}, "error: no channel 9\n"},
      {{"--background", "c8c8c"}, "error: colour must be 6 hex digits\n"},
      {{"--background", "zz0000"}, "error: bad hex colour: invalid digit found in string\n"},
      {{"--max-size", "0"}, "error: --max-size must be at least 1\n"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args = {"view-prn", "a.prn", "-o", "bad"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    r = corvel(args, dir);
    EXPECT_EQ(r.status, 1) << b.args.back();
    EXPECT_EQ(r.err, b.err);
  }
}

// The printer description names the maps and must match the file only when rendering; the
// colour and the description are read before a crop too.
TEST(CorvelViewPrn, APrinterAndABackgroundAreReadInBothModes) {
  TempDir dir;
  const std::string printer = std::string(VASK_SOURCE_DIR) + "/printers/rezura-dtf-60.toml";  // C, M, Y, K, W
  write_prn(dir / "five.prn", prn::testing::header_for(40, 30, 5));
  write_prn(dir / "four.prn", prn::testing::header_for(40, 30, 4));
  auto r = corvel({"view-prn", "five.prn", "-o", "v", "-p", printer}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"ch0_C.png", "ch1_M.png", "ch2_Y.png", "ch3_K.png", "ch4_W.png"})
    EXPECT_TRUE(fs::exists(dir / "v" / name)) << name;
  // The names from the printer config replace the numbered ones; both sets must not appear
  // together.
  EXPECT_FALSE(fs::exists(dir / "v/ch0_ch0.png"));

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out_or_err;  // standard output on success, else the start of standard error
  };
  // All four files have one channel fewer than the printer. The mismatch stops a rendering (first
  // row) but not a crop (second row), while a bad colour or a missing config stops a crop as well.
  const Case cases[] = {
      {{"four.prn", "-o", "a", "-p", printer}, 1, "error: file has 4 channels but 5 channel definitions were given\n"},
      {{"four.prn", "-o", "b", "-p", printer, "--crop", "3,0,0,8,8"}, 0, "wrote b/crop_ch3_0_0.png\n"},
      {{"four.prn", "-o", "c", "--background", "c8c8c", "--crop", "3,0,0,8,8"}, 1, "error: colour must be 6 hex digits\n"},
      {{"four.prn", "-o", "d", "-p", "missing.toml", "--crop", "3,0,0,8,8"}, 1, "error: reading printer config missing.toml"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"view-prn"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = corvel(args, dir);
    // Each case lists the file, "-o" and then the folder, so the folder is at index 2. Keep that
    // order when adding a case.
    const std::string folder = c.args[2];
    EXPECT_EQ(r.status, c.status) << folder << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out_or_err);
    } else {
      // `rfind` with position 0 can match only at the start, so this tests for a prefix. That
      // leaves room for the further text after the name of a missing config.
      EXPECT_EQ(r.err.rfind(c.out_or_err, 0), 0u) << folder << ": " << r.err;
      EXPECT_TRUE(fs::is_empty(dir / folder)) << folder;  // created, nothing written
    }
  }
}

TEST(CorvelViewPrn, DefaultChannelsDrawCmyk) {
  TempDir dir;
  const prn::PrnHeader h = prn::testing::header_for(32, 32, 4);
  // One file per ink: only that channel carries large drops.
  const std::array<std::array<bool, 3>, 4> darker = {{{true, false, false},   // cyan takes red
                                                      {false, true, false},   // magenta takes green
                                                      {false, false, true},   // yellow takes blue
                                                      {true, true, true}}};   // black takes all
  for (uint32_t ink = 0; ink < 4; ++ink) {
    const auto name = fmt::format("ink{}.prn", ink);
    prn::PrnWriter w(std::make_unique<prn::FileSink>(dir / name), h);
    std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(32, 0));
    // Level 3 is the large drop; filling the whole row makes the sampled pixel independent of its
    // position.
    rows[ink].assign(32, 3);
    for (uint32_t y = 0; y < 32; ++y) w.write_line(std::span<const std::vector<uint8_t>>(rows));
    w.finish();
    // A white background starts every component at 255, so a dark one can only come from the ink.
    // The folder is the same for each ink, and each run replaces the composite of the one before.
    const auto r = corvel({"view-prn", name, "-o", "v", "--background", "ffffff"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Png comp = read_png(dir / "v/composite.png");
    ASSERT_GT(comp.width, 0u);
    const uint8_t* px = comp.at(comp.width / 2, comp.height / 2);
    // The loop stops before the alpha byte. For ink 0 the red component must fall below 128 while
    // green and blue stay at or above it.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[c] < 128, darker[ink][c]) << "ink " << ink << " component " << c;
  }
}

TEST(CorvelSynth, WritesTheLogoWithItsResolution) {
  TempDir dir;
  auto r = corvel({"synth", "out.png"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The default side is 100 mm: 100 / 25.4 * 300 = 1181.1, so 1181 pixels.
  EXPECT_EQ(r.out, "wrote out.png (1181x1181 px at 300 dpi)\n");
  const auto bytes = prn::testing::read_bytes(dir / "out.png");
  // A complete pHYs chunk: a length of 9, the type, both resolutions, the unit byte 1 for metres
  // and the checksum. 300 dpi is 300 / 0.0254 = 11811 pixels per metre, which is 0x2E23.
  const std::vector<uint8_t> phys = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1,
                                     0x78, 0xA5, 0x3F, 0x76};  // 11811 px/m; CRC from zlib
  ASSERT_GT(bytes.size(), 60u);
  // The PNG signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33; with
  // its 21 bytes it ends at 54. The size check above keeps both iterators inside the file.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 33, bytes.begin() + 54), phys);
  const Png img = read_png(dir / "out.png");
  ASSERT_EQ(img.width, 1181u);
  ASSERT_EQ(img.height, 1181u);
  // Pixel 590 is the exact middle of 0 to 1180. The middle must be opaque white and the corners
  // transparent.
  EXPECT_EQ(std::vector<uint8_t>(img.at(590, 590), img.at(590, 590) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  for (auto [x, y] : {std::pair{0u, 0u}, {1180u, 0u}, {0u, 1180u}, {1180u, 1180u}}) EXPECT_EQ(img.at(x, y)[3], 0);

  // 200 mm gives 200 / 25.4 * 300 = 2362.2, so 2362 pixels, and the height keeps its default.
  // "300.0" is printed as 300.
  r = corvel({"synth", "wide.png", "--width-mm", "200", "--dpi", "300.0", "--seed", "3"}, dir);
  EXPECT_EQ(r.out, "wrote wide.png (2362x1181 px at 300 dpi)\n");

  // All of these parse as numbers, "inf" and "nan" too, so the command itself has to refuse them
  // and the status is 1, not 2. "-0" compares equal to 0 and is therefore not positive.
  for (const char* bad : {"0", "-5", "inf", "nan", "-0"}) {
    r = corvel({"synth", "x.png", "--dpi", bad}, dir);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err.rfind("error: --dpi must be a positive number, got ", 0), 0u) << r.err;
  }
  // 1e300 is finite and above 0, so it passes the check for a positive number and has to be caught
  // by the size of the picture.
  r = corvel({"synth", "x.png", "--height-mm", "1e300"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST(CorvelLogging, JsonLinesFilterFromTheEnvironmentAndTheErrorLineLast) {
  TempDir dir;
  write_prn(dir / "a.prn", prn::testing::header_for(20, 4, 1));
  auto r = corvel({"inspect-prn", "--json-logs", "a.prn", "--drops"}, dir, {"CORVEL_LOG=debug"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without this an empty log would pass, since the loop below would have no lines to check.
  ASSERT_FALSE(r.err.empty());
  std::istringstream lines(r.err);
  for (std::string l; std::getline(lines, l);) {
    EXPECT_EQ(l.front(), '{') << l;
    EXPECT_EQ(l.back(), '}') << l;
    EXPECT_NE(l.find("\"level\":\"DEBUG\""), std::string::npos) << l;
  }
  // A file name that isn't UTF-8 still leaves each line one JSON text, the bad byte as U+FFFD.
  write_prn(dir / "\xff.prn", prn::testing::header_for(20, 4, 1));
  r = corvel({"inspect-prn", "--json-logs", "\xff.prn", "--drops"}, dir, {"CORVEL_LOG=debug"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.err, "");
  std::istringstream odd(r.err);
  for (std::string l; std::getline(odd, l);) {
    vask_base::Node line;
    // A full parse is needed here: a line with a raw bad byte could still start and end with a
    // brace.
    EXPECT_NO_THROW(line = vask_base::parse_json(l)) << l;
    // The three escaped bytes are U+FFFD in UTF-8, standing where the byte 0xFF was.
    EXPECT_NE(l.find("\"file\":\"\xef\xbf\xbd.prn\""), std::string::npos) << l;
  }
  // Text that isn't a directive list counts as unset: INFO, so the debug line goes.
  for (const char* env : {"CORVEL_LOG=de bug=", "CORVEL_LOG=", "CORVEL_LOG=a=b=c"}) {
    r = corvel({"inspect-prn", "a.prn", "--drops"}, dir, {env});
    EXPECT_EQ(r.err, "") << env;
  }
  // A directive for one target overrides the general level: everything is held at "warn" except
  // `corvel::inspect`, whose debug line must still appear.
  r = corvel({"inspect-prn", "a.prn", "--drops"}, dir, {"CORVEL_LOG=warn,corvel::inspect=debug"});
  EXPECT_NE(r.err.find("DEBUG corvel::inspect: recounting drops file=a.prn"), std::string::npos) << r.err;

  r = corvel({"inspect-prn", "missing.prn", "--drops"}, dir, {"CORVEL_LOG=trace"});
  EXPECT_EQ(r.status, 1);
  // Even at the most detailed level this failure gives nothing but the error line, because the
  // file can't be opened and no drops are recounted.
  EXPECT_EQ(r.err, "error: reading missing.prn: No such file or directory (os error 2)\n");
  EXPECT_NE(testing::slurp(app_log(dir)).find("corvel error: reading missing.prn: No such file or directory (os error 2)\n"),
            std::string::npos);
}

TEST(CorvelEstimate, PricesTheDropsAndRefusesAMismatchedPrinter) {
  TempDir dir;
  const std::string printer = std::string(VASK_SOURCE_DIR) + "/printers/rezura-dtf-60.toml";  // 5 channels
  write_prn(dir / "five.prn", prn::testing::header_for(64, 30, 5));
  auto r = corvel({"estimate", "five.prn", "--printer", printer}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the keys and one channel name are checked, so a change of prices in the printer config
  // doesn't break this test.
  for (const char* key : {"\"channels\": [", "\"name\": \"W\"", "\"total_ml\"", "\"film_m\"", "\"total_cost\""})
    EXPECT_NE(r.out.find(key), std::string::npos) << key << "\n" << r.out;
  EXPECT_EQ(r.out.back(), '\n');

  write_prn(dir / "six.prn", prn::testing::header_for(64, 30, 6));
  r = corvel({"estimate", "six.prn", "-p", printer}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: file has 6 channels, printer config has 5\n");
}

TEST(CorvelEstimate, NoDefaultPrinterWithoutDataRoots) {
  // A copy of the program outside the source tree, run where no data home is: the default
  // printer can't be found.
  TempDir dir;
  const fs::path exe = dir / "corvel";
  fs::copy_file(CORVEL_EXE, exe);
  // Five channels match the default printer, so if it were found after all, the run would succeed
  // and the test would fail.
  write_prn(dir / "a.prn", prn::testing::header_for(8, 2, 5));
  // `spawn` is called directly because the `corvel` helper runs the built program in its own
  // place, not this copy.
  const auto r = testing::spawn(exe.string(), {"estimate", "a.prn"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: could not find printers/rezura-dtf-60.toml; pass it explicitly or set CORVEL_HOME\n");
  EXPECT_NE(testing::slurp(app_log(dir)).find("corvel error: could not find printers/rezura-dtf-60.toml"),
            std::string::npos);
}

TEST(CorvelDefaults, EngineLooksForThePrinterFirstAndTakesGivenPathsAsTyped) {
  // A copy of the program outside the source tree; "media-only" holds the default media preset
  // and a printer named like the typed one, which must not be found by searching.
  TempDir dir;
  const fs::path exe = dir / "corvel";
  fs::copy_file(CORVEL_EXE, exe);
  const fs::path source = VASK_SOURCE_DIR, media_only = dir / "media-only";
  fs::create_directories(media_only / "media");
  fs::copy_file(source / kDefaultMedia, media_only / kDefaultMedia);
  // The copy is a valid printer config, so if the typed name were looked up under CORVEL_HOME, the
  // last case would get past the config and show another error.
  fs::copy_file(source / kDefaultPrinter, media_only / "typed.toml");
  const std::string printer = (source / kDefaultPrinter).string();
  const std::string no_printer =
      "error: could not find printers/rezura-dtf-60.toml; pass it explicitly or set CORVEL_HOME\n";
  // The second case can find the media preset but not the printer, and its error still names the
  // printer. The third gives the printer and so gets as far as the missing media. No art.png
  // exists in any of them: the configs are read before the artwork, or the errors would be about
  // that file.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{"rip", "art.png", "-o", "a.prn"}, {}, no_printer},
      {{"rip", "art.png", "-o", "a.prn"}, {"CORVEL_HOME=" + media_only.string()}, no_printer},
      {{"rip", "art.png", "-o", "a.prn", "-p", printer},
       {},
       "error: could not find media/dtf-standard.toml; pass it explicitly or set CORVEL_HOME\n"},
      {{"nest", "art.png", "-o", "l.json", "-p", "typed.toml"},
       {"CORVEL_HOME=" + media_only.string()},
       "error: reading printer config typed.toml: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    const auto r = testing::spawn(exe.string(), c.args, dir.path(), c.env);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace corvel
