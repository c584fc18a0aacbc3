// nest, rip and preview: the item syntax and progress bar in this process, the commands end to
// end as a child process on the shipped printer and media.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/test_support.hpp"
#include "core/icc/test_profiles.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/layout/layout.hpp"
#include "core/prn/test_util.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using corvel_core::prn::testing::TempDir;

const std::string kHome = std::string("CORVEL_HOME=") + VASK_SOURCE_DIR;

testing::Run rip_corvel(const std::vector<std::string>& args, const TempDir& dir) {
  return testing::spawn(CORVEL_EXE, args, dir.path(), {kHome});
}

// A 40 × 20 mm logo at 254 dpi (10 px a mm).
void logo(const fs::path& p, uint32_t w = 400, uint32_t h = 200) {
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(w, h, 0), p, 254);
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "ok";
}

TEST(NestItemSpecs, SuffixesAreReadFromTheEnd) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const std::string base = (dir.path() / "logo.png").string();
  struct Case {
    std::string spec;
    double width_mm;
    uint32_t copies;
  };
  const std::vector<Case> cases = {
      {"@120*5", 120, 5},  {"@120mm*5", 120, 5}, {"@120mmmm", 120, 2}, {"*+3", 40, 3},
      {"*0", 40, 0},       {"", 40, 2},          {"@+5e1*1", 50, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const auto items = item_specs({base + c.spec}, std::nullopt, 2, false, 300);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_DOUBLE_EQ(items[0].width_mm, c.width_mm);
    EXPECT_DOUBLE_EQ(items[0].height_mm, c.width_mm / 2);  // the aspect ratio is kept
    EXPECT_EQ(items[0].copies, c.copies);
    EXPECT_EQ(items[0].id, "logo");
    EXPECT_EQ(items[0].page, std::nullopt);
    EXPECT_TRUE(items[0].allow_rotate);
  }
  // --width-mm stands in for a missing @WIDTH, never over a given one.
  EXPECT_DOUBLE_EQ(item_specs({base}, 100.0, 1, false, 300)[0].width_mm, 100);
  EXPECT_DOUBLE_EQ(item_specs({base + "@30"}, 100.0, 1, false, 300)[0].width_mm, 30);

  // A suffix that reads as a number but no width is refused, naming the item as given.
  EXPECT_EQ(error_of([&] { item_specs({base + "@-5e1*1"}, std::nullopt, 1, false, 300); }),
            base + "@-5e1: invalid value '-5e1': a width must be a finite number of mm above 0");

  // A suffix that doesn't read stays in the path.
  for (const std::string bad : {"*5@120", "*-3", "*", "*x", "*4294967296"})
    EXPECT_EQ(error_of([&] { item_specs({base + bad}, std::nullopt, 1, false, 300); }).rfind("no such file " + base + bad.substr(0, bad.find('@')), 0), 0u)
        << bad;
  for (const std::string bad : {"@nan(1)", "@-nan()mm*2"})
    EXPECT_EQ(error_of([&] { item_specs({base + bad}, std::nullopt, 1, false, 300); }).rfind("no such file " + base + bad.substr(0, bad.find('*')), 0), 0u)
        << bad;
  std::ofstream(dir.path() / "notes.txt") << "x";
  EXPECT_EQ(error_of([&] { item_specs({(dir.path() / "notes.txt").string()}, std::nullopt, 1, false, 300); }),
            "unsupported file " + fs::canonical(dir.path() / "notes.txt").string());
}

TEST(RipProgressBar, DrawsOnEnteringEachFifthPercent) {
  ::testing::internal::CaptureStderr();
  const auto bar = progress_bar(true);
  for (float f : {0.0f, 0.03f, 0.05f, 0.07f, 1.0f}) bar({"ripping", f});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\r  5% ripping             \r100% ripping             \n");
  // The percentage is the 32-bit fraction times 100 in 32 bits: 0.35f enters the block of 35.
  ::testing::internal::CaptureStderr();
  const auto steps = progress_bar(true);
  for (float f : {0.30f, 0.35f, 0.7f, 0.95f}) steps({"ripping", f});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\r 30% ripping             \r 35% ripping             \r 70% ripping             \r 95% ripping             ");
  ::testing::internal::CaptureStderr();
  const auto quiet = progress_bar(false);
  quiet({"ripping", 1.0f});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RipSummary, InkLinesPadTheChannelNameToTwoCharacters) {
  corvel_core::pipeline::RipResult r;
  r.width_mm = 10;
  r.length_mm = 20;
  r.color = "none";
  // A one-letter name gets a blank; a two-column CJK letter is still one character.
  r.ink.channels = {{"W", {}, 0.0064, 0.001}, {"\u767D", {}, 12.5, 0.25}, {"Lc", {}, 0, 0}};
  ::testing::internal::CaptureStdout();
  print_summary(r);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "10 x 20 mm (0 x 0 px), 0.00 s, colour: none\n"
            "  W     0.006 ml  $0.0010\n"
            "  \u767D    12.500 ml  $0.2500\n"
            "  Lc    0.000 ml  $0.0000\n"
            "  ink $0.0000 + film 0.000 m $0.0000 = $0.0000\n");
}

TEST(CorvelRip, AJobWritesPrnSidecarPreviewAndQueueLine) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const auto r = rip_corvel({"rip", "logo.png", "--out", "out/job.prn", "--preview"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"out/job.prn", "out/job.json", "out/job.preview.png", "out/jobs.jsonl"})
    EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
  EXPECT_NE(r.out.find("colour: "), std::string::npos);
  EXPECT_NE(r.out.find("\n  ink $"), std::string::npos);
  EXPECT_NE(r.out.find("prn out/job.prn\npreview out/job.preview.png\nsidecar out/job.json\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(corvel_core::jobs::read_queue(dir.path() / "out").size(), 1u);
  EXPECT_EQ(r.err.find('%'), std::string::npos) << "no progress bar off a terminal";

  // No folder part: the job runs in ".".
  const auto here = rip_corvel({"rip", "logo.png", "--out", "here.prn"}, dir);
  ASSERT_EQ(here.status, 0) << here.err;
  EXPECT_TRUE(fs::exists(dir.path() / "here.prn"));
  EXPECT_TRUE(fs::exists(dir.path() / "here.json"));
  EXPECT_NE(here.out.find("prn ./here.prn\n"), std::string::npos) << here.out;

  // A trailing separator or "." names the component before it, as the folder part does.
  const struct {
    const char* out;
    const char* prn;
    const char* line;
  } named[] = {{"jobs/", "jobs.prn", "prn ./jobs.prn\n"}, {"out/sheet/.", "out/sheet.prn", "prn out/sheet.prn\n"}};
  for (const auto& c : named) {
    const auto r2 = rip_corvel({"rip", "logo.png", "--out", c.out}, dir);
    ASSERT_EQ(r2.status, 0) << c.out << ": " << r2.err;
    EXPECT_TRUE(fs::exists(dir.path() / c.prn)) << c.out;
    EXPECT_NE(r2.out.find(c.line), std::string::npos) << c.out << ": " << r2.out;
  }
}

// The program finds the PDF library built with it, with no CORVEL_PDFIUM in its environment.
TEST(CorvelRip, PdfArtworkNeedsNoLibraryFolderSet) {
  TempDir dir;
  cairo_surface_t* surface = cairo_pdf_surface_create((dir.path() / "art.pdf").c_str(), 72, 36);  // 1 x 0.5 in
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 72, 36);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  const auto r = rip_corvel({"rip", "art.pdf", "--out", "out/art.prn"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out/art.prn"));
  EXPECT_NE(r.out.find(" x 13 mm ("), std::string::npos) << r.out;
  const std::string log = testing::slurp(dir.path() / ".config" / "tavelon" / "logs" / "app.log");
  EXPECT_NE(log.find("PDFium library loaded from " + (fs::path(CORVEL_EXE).parent_path() / "libpdfium.so").string()),
            std::string::npos)
      << log;
}

// RIPped without a cut, a drawn cut contour prints with the art: the run and the sidecar say so.
TEST(CorvelRip, ACutContourPrintedOnASheetThatIsntCutIsSaid) {
  TempDir dir;
  std::ofstream(dir.path() / "logo.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='20mm' viewBox='0 0 40 20'>"
         "<rect width='40' height='20' fill='#0080ff'/>"
         "<path id='CutContour' d='M1 1 H39 V19 H1 Z' fill='none' stroke='#ff00ff' stroke-width='0.1'/></svg>";
  const auto r = rip_corvel({"rip", "logo.svg", "--out", "out/job.prn"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning = "logo.svg has a cut contour, printed as a line because this sheet isn't cut";
  EXPECT_NE(r.out.find("  warning: " + warning + "\n"), std::string::npos) << r.out;
  const auto sidecar = corvel_core::jobs::Sidecar::deserialize(testing::slurp(dir.path() / "out/job.json"));
  EXPECT_EQ(sidecar.result.warnings, std::vector<std::string>{warning});
}

// The direct TIFF reader giving way to the image decoders is a debug line of the input: off
// under the default filter, there when the filter asks for it.
TEST(CorvelRip, TheTiffFallbackIsADebugLine) {
  TempDir dir;
  logo(dir.path() / "logo.tif");  // PNG bytes under a TIFF name
  const std::string line = "DEBUG corvel_core::input: raw TIFF read failed (";
  struct Case {
    std::vector<std::string> env;
    bool shown;
  };
  const Case cases[] = {{{kHome}, false},
                        {{kHome, "CORVEL_LOG=warn,corvel_core::input=debug"}, true},
                        {{kHome, "CORVEL_LOG=debug,corvel_core::input=info"}, false}};
  for (const Case& c : cases) {
    const auto r = testing::spawn(CORVEL_EXE, {"rip", "logo.tif", "--out", "out/job.prn"}, dir.path(), c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(line) != std::string::npos, c.shown) << c.env.back() << "\n" << r.err;
    if (!c.shown) {
      EXPECT_EQ(r.err.find("raw TIFF read failed"), std::string::npos) << c.env.back() << "\n" << r.err;
    }
  }
}

TEST(CorvelRip, ABarePrnHasNoSidecarNorQueueLine) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const auto r = rip_corvel({"rip", "logo.png", "--out", "out/bare.prn", "--no-sidecar", "--preview"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"bare.preview.png", "bare.prn"}));
  EXPECT_EQ(r.out.find("prn out/"), std::string::npos);
  EXPECT_NE(r.out.find("preview out/bare.preview.png\n"), std::string::npos);
}

TEST(CorvelRip, TooWideForThePrinterFailsBeforeRipping) {
  TempDir dir;
  logo(dir.path() / "wide.png", 8000, 1000);  // 800 mm at 10 px a mm
  const auto r = rip_corvel({"rip", "wide.png", "--out", "out/w.prn"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("wide is 800 mm wide, wider than the printable "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  // A smaller width makes it fit, its height in proportion.
  const auto ok = rip_corvel({"rip", "wide.png", "--out", "out/w.prn", "--width-mm", "400"}, dir);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.rfind("408 x 50 mm", 0), 0u) << ok.out;  // the printer's left offset included
}

// A FIFO (or device) named as artwork, layout, printer, media or profile is refused at once with
// the file's name; none is read from, so none can hold the command.
TEST(CorvelRip, FilesThatAreNotRegularAreRefusedByName) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  ASSERT_EQ(::mkfifo((dir.path() / "art.png").c_str(), 0644), 0);
  std::ofstream(dir.path() / "layout.json")
      << R"({"name":"l","sheet_width_mm":100,"sheet_length_mm":50,"items":[{"id":"a","source":"art.png",)"
         R"("width_mm":20,"height_mm":20}],"placements":[{"item":0,"x_mm":0,"y_mm":0}]})";
  std::ofstream(dir.path() / "profiled.toml") << "name = \"p\"\n[color]\noutput_profile = \"/dev/zero\"\n";
  const std::string fifo = "not a regular file (a FIFO)";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"rip", "art.png"}, "error: loading art.png: " + fifo + "\n"},
      {{"rip", "layout.json"}, "error: loading art.png: " + fifo + "\n"},
      {{"rip", "art.json"}, "error: reading layout art.json: " + fifo + "\n"},
      {{"rip", "logo.png", "--printer", "art.png"}, "error: reading printer config art.png: " + fifo + "\n"},
      {{"rip", "logo.png", "--media", "art.png"}, "error: reading media preset art.png: " + fifo + "\n"},
      {{"rip", "logo.png", "--media", "profiled.toml"},
       "error: reading output profile /dev/zero: not a regular file (a character device)\n"},
  };
  fs::create_symlink("art.png", dir.path() / "art.json");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", "out/x.prn"});
    const testing::Run r = testing::finish_or_kill(testing::start(CORVEL_EXE, args, dir.path(), {kHome}));
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.error) << c.args[1];
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out/x.prn"));
}

// A preset or description whose numbers the RIP can't work with (a mask or bands of millions of
// lines) is refused before anything is written; numbers the RIP clamps load and are warned
// about, naming the file, the line, the key, the value and what it is clamped to.
TEST(CorvelRip, NumbersOutOfRangeAreRefusedOrClampedNamingTheFile) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const std::string media = testing::slurp(fs::path(VASK_SOURCE_DIR) / "media/dtf-standard.toml");
  const std::string printer = testing::slurp(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml");
  const auto with = [](std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string("(no ") + std::string(from) + ")" : text.replace(at, from.size(), to);
  };
  const auto line_of = [](const std::string& text, std::string_view what) {
    return std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(text.find(what)), '\n') + 1;
  };
  struct Case {
    std::string option, file, text, error;  // error: empty when the RIP runs
    std::string warning;                    // %L: the line of the changed value
  } cases[] = {
      {"--media", "total.toml", with(media, "total_percent = 280.0", "total_percent = -5"), "",
       "warning: media total.toml line %L: `ink_limits.total_percent` = -5 is clamped to 0\n"},
      {"--media", "choke.toml", with(media, "choke_x_mm = 0.18", "choke_x_mm = 1e9"), "", ""},
      {"--media", "cmyk.toml", with(media, "[90.0, 90.0, 85.0, 95.0]", "[90.0, -1e30, 85.0, 95.0]"), "",
       "warning: media cmyk.toml line %L: `ink_limits.cmyk_percent[1]` = -1e+30 is clamped to 0\n"},
      {"--media", "mask.toml", with(media, "mask_dpi = 720", "mask_dpi = 20000"),
       "media preset mask.toml: white.mask_dpi = 20000: use at most 10000", ""},
      {"--printer", "bands.toml", with(printer, "band_rows = 256", "band_rows = 70000"),
       "output.band_rows must be at most 65536", ""},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.path() / c.file) << c.text;
    fs::remove_all(dir.path() / "out");
    const auto r = rip_corvel({"rip", "logo.png", "--out", "out/x.prn", c.option, c.file}, dir);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.file << r.err;
      std::string want = c.warning;
      if (const size_t at = want.find("%L"); at != std::string::npos) {
        const std::string key = c.file == "total.toml" ? "total_percent = -5" : "-1e30";
        want.replace(at, 2, std::to_string(line_of(c.text, key)));
      }
      EXPECT_EQ(r.err, want) << c.file;
      EXPECT_TRUE(fs::exists(dir.path() / "out/x.prn")) << c.file;
    } else {
      EXPECT_EQ(r.status, 1) << c.file;
      EXPECT_EQ(r.err, "error: " + c.error + "\n") << c.file;
      EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.file;
    }
  }
}

// Ctrl-C, or a stop from the system, in the middle of a RIP: the part file goes, nothing else is
// written, and the exit status is the signal's.
TEST(CorvelRip, AStoppedRipLeavesNoPartFile) {
  for (const auto& [sig, bare] : {std::pair{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}}) {
    TempDir dir;
    logo(dir.path() / "long.png", 200, 400);
    // 500 × 1000 mm: seconds of work at the printer's resolution, however fast the machine.
    std::vector<std::string> args = {"rip", "long.png", "--out", "out/long.prn", "--width-mm", "500", "--preview"};
    if (bare) args.push_back("--no-sidecar");
    const testing::Child child = testing::start(CORVEL_EXE, args, dir.path(), {kHome});
    ASSERT_GT(child.pid, 0);
    const fs::path part = dir.path() / "out/long.prn.part";
    // The part file is claimed once the job starts; a guard, not a time bound.
    for (int k = 0; k < 12000 && !fs::exists(part); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(part)) << "signal " << sig;
    ::kill(child.pid, sig);
    const testing::Run r = testing::finish(child);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "signal " << sig << (bare ? " --no-sidecar" : "");
  }
}

// A RIP killed outright leaves its part file; the next RIP of that job sees that nobody holds it,
// removes it and takes the name again.
TEST(CorvelRip, AKilledRipsPartFileDoesNotKeepItsName) {
  TempDir dir;
  logo(dir.path() / "long.png", 200, 400);
  const testing::Child child =
      testing::start(CORVEL_EXE, {"rip", "long.png", "--out", "out/long.prn", "--width-mm", "500"}, dir.path(), {kHome});
  ASSERT_GT(child.pid, 0);
  const fs::path part = dir.path() / "out/long.prn.part";
  for (int k = 0; k < 12000 && !fs::exists(part); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child.pid, SIGKILL);
  EXPECT_EQ(testing::finish(child).status, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(part));
  const auto again = rip_corvel({"rip", "long.png", "--out", "out/long.prn", "--width-mm", "20"}, dir);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("prn out/long.prn\n"), std::string::npos) << again.out;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path() / "out")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"jobs.jsonl", "long.json", "long.prn"}));
}

// A picture is replaced whole through a temporary name, never written in place: a second name of
// the old file keeps the old bytes, and nothing is left beside it.
TEST(CorvelPreview, APictureReplacesTheOldFileWhole) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  std::ofstream(dir.path() / "proof.png") << "old";
  fs::create_hard_link(dir.path() / "proof.png", dir.path() / "kept.png");
  const auto r = rip_corvel({"preview", "logo.png", "-o", "proof.png"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::slurp(dir.path() / "kept.png"), "old");
  EXPECT_EQ(testing::slurp(dir.path() / "proof.png").substr(1, 3), "PNG");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().filename().string().front() != '.';
  EXPECT_EQ(files, 3u);  // logo, proof, kept
}

TEST(CorvelRip, OutputsNeverReplaceTheInputs) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  ASSERT_EQ(rip_corvel({"nest", "logo.png", "--out", "L.json"}, dir).status, 0);
  fs::copy_file(dir.path() / "logo.png", dir.path() / "art.preview.png");
  struct Case {
    std::vector<std::string> args;
    std::string input;  // the file that must survive
    std::string err;
  };
  const std::vector<Case> cases = {
      // The layout saved next to its PRN is the job's sidecar name.
      {{"rip", "L.json", "-o", "L.prn"}, "L.json",
       "error: ./L.json would replace the input L.json: choose another output name or folder\n"},
      {{"rip", "L.json", "-o", "./L.json", "--no-sidecar"}, "L.json",
       "error: ./L.json would replace the input L.json: choose another output name or folder\n"},
      {{"rip", "art.preview.png", "-o", "art.prn", "--no-sidecar", "--preview"}, "art.preview.png",
       "error: art.preview.png would replace the input art.preview.png: choose another output name or folder\n"},
      {{"preview", "L.json", "-o", "logo.png"}, "logo.png",
       "error: logo.png would replace the input " + fs::canonical(dir.path() / "logo.png").string() +
           ": choose another output name or folder\n"},
      // The layout nest saves is no artwork's place either, whichever spec names it.
      {{"nest", "logo.png", "-o", "logo.png"}, "logo.png",
       "error: logo.png would replace the input " + fs::canonical(dir.path() / "logo.png").string() +
           ": choose another output name or folder\n"},
      {{"nest", "art.preview.png", "logo.png@30*2", "-o", "./logo.png"}, "logo.png",
       "error: ./logo.png would replace the input " + fs::canonical(dir.path() / "logo.png").string() +
           ": choose another output name or folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[3]);
    const std::string before = testing::slurp(dir.path() / c.input);
    const auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (!e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());  // not the log
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> files_before = listing();
    const auto r = rip_corvel(c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(testing::slurp(dir.path() / c.input), before);
    EXPECT_EQ(listing(), files_before);
  }
  // Elsewhere the same layout RIPs.
  const auto ok = rip_corvel({"rip", "L.json", "-o", "out/L.prn"}, dir);
  EXPECT_EQ(ok.status, 0) << ok.err;
}

// A one-page PDF with the media box given, its cross-reference offsets true.
std::string pdf_with_media_box(const std::string& box) {
  const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " >>"};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objects.size(); ++i) {
    at.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (const size_t a : at) out += fmt::format("{:010} 00000 n \n", a);
  return out + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Artwork and layouts that would print something else than they say, or take memory without
// bound, end the command naming the file and the value; nothing is written.
TEST(CorvelRip, HostileInputsAreRefusedNamingTheFileAndTheValue) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const auto layout = [](const std::string& placements, uint64_t copies = 1) {
    return R"({"name": "n", "sheet_width_mm": 600, "sheet_length_mm": 100, "items": [{"id": "logo", "source": "logo.png", )"
           R"("width_mm": 40, "height_mm": 20, "copies": )" +
           std::to_string(copies) + R"(}], "placements": [)" + placements + "]}";
  };
  std::string many;
  for (uint64_t k = 0; k <= corvel_core::layout::kMaxPlacements; ++k) many += k ? ",[0,1,2,0]" : "[0,1,2,0]";
  const struct {
    std::string file, text;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"many.json", layout(many), {"rip", "many.json", "--out", "out/a.prn"},
       "error: parsing layout many.json: the layout has 100001 placements, more than the 100000 a sheet may hold at "},
      {"copies.json", layout("[0,1,2,0]", 4'000'000'000), {"rip", "copies.json", "--out", "out/a.prn"},
       "error: parsing layout copies.json: `copies` must be at most 100000, not 4000000000 at line 1 column 161"},
      {"", "", {"nest", "logo.png*4000000000", "--out", "out/a.json"},
       "error: item logo asks for 4000000000 copies, more than the 100000 a sheet may hold"},
      {"zero.pdf", pdf_with_media_box("[0 0 0 0]"), {"rip", "zero.pdf", "--out", "out/a.prn"},
       "error: loading zero.pdf: page 1's media box [0 0 0 0] has no area"},
      {"huge.pdf", pdf_with_media_box("[0 0 1e308 -5]"), {"rip", "huge.pdf", "--out", "out/a.prn"},
       "error: loading huge.pdf: page 1's media box [0 0 1e308 -5] isn't four numbers"},
      {"nan.svg",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="20mm"><path d="M0 0 L NaN 10 Z"/></svg>)",
       {"rip", "nan.svg", "--out", "out/a.prn"},
       "error: loading nan.svg: a path's data \"M0 0 L NaN 10 Z\" holds \"NaN\", which isn't a number the drawing can use"},
  };
  for (const auto& c : cases) {
    if (!c.file.empty()) std::ofstream(dir.path() / c.file, std::ios::binary) << c.text;
    const auto r = rip_corvel(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.message;
  }
}

// The ml of one ink in rip's summary ("  M     0.006 ml  $…"); -1 when the line isn't there.
double ink_ml(const std::string& out, char ink) {
  const size_t at = out.find(std::string("\n  ") + ink + " ");
  return at == std::string::npos ? -1 : std::stod(out.substr(at + 4));
}

// A print-ready JPEG: CMYK ink with the CMYK profile it was separated for (ImageMagick's form,
// inverted ink under an Adobe marker). Its ink goes through the CMYK path: red stays red.
TEST(CorvelRip, CmykJpegsCarryingTheirProfileRip) {
  TempDir dir;
  const auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
  };
  put("cmyk.icc", corvel_core::icc::testing::cmyk_output_profile("Test CMYK"));
  put("srgb.icc", corvel_core::icc::testing::save(cmsCreate_sRGBProfile()));
  const auto made = testing::spawn("/bin/sh",
                                   {"-c", "convert -size 400x200 'xc:#e01010' -density 254 -units PixelsPerInch "
                                          "-profile srgb.icc -profile cmyk.icc red.jpg"},
                                   dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  std::string media = testing::slurp(fs::path(VASK_SOURCE_DIR) / "media/dtf-standard.toml");
  const std::string builtin = "output_profile = \"builtin\"";
  ASSERT_NE(media.find(builtin), std::string::npos);
  media.replace(media.find(builtin), builtin.size(), "output_profile = \"" + (dir.path() / "cmyk.icc").string() + "\"");
  std::ofstream(dir.path() / "icc.toml") << media;

  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--media", "icc.toml"}}) {
    std::vector<std::string> args = {"rip", "red.jpg", "--out", "out/red.prn"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = rip_corvel(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("prn out/red.prn\n"), std::string::npos) << r.out;
    const double c = ink_ml(r.out, 'C'), m = ink_ml(r.out, 'M'), y = ink_ml(r.out, 'Y');
    EXPECT_GT(m, 0) << r.out;
    EXPECT_GT(y, 0) << r.out;
    EXPECT_LT(c, m / 4) << r.out;
  }
}

// The practice cutter prints four corner squares at the sheet's corners; with a page length
// (here a 50 mm page from the user's overlay) a longer sheet would be cut page by page against
// marks that were never printed: the job is refused before anything is written.
TEST(CorvelRip, APagedCutOnCornerSquaresIsRefused) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  fs::create_directories(dir.path() / "user/cutters");
  std::ofstream(dir.path() / "user/cutters/practice-sim.toml") << "tile_mm = 50\n";
  std::string printer = testing::slurp(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml");
  const size_t line = printer.find('\n', printer.find("\nname = ") + 1);
  ASSERT_NE(line, std::string::npos);
  printer.insert(line + 1, "default_cutter = \"practice-sim\"\n");
  std::ofstream(dir.path() / "p.toml") << printer;
  const std::vector<std::string> env = {kHome, "CORVEL_USER_DIR=" + (dir.path() / "user").string()};
  const auto run = [&](const std::vector<std::string>& args) { return testing::spawn(CORVEL_EXE, args, dir.path(), env); };

  // 40 mm of pieces and 8 mm of marks above and below: 56 mm, longer than the page.
  auto r = run({"nest", "logo.png@80", "--cut-offset-mm", "2", "--printer", "p.toml", "--out", "long.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"rip", "long.json", "--printer", "p.toml", "--out", "out/long.prn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("with the marks that's longer than this cutter's 50 mm page, and its corner squares are "
                       "printed at the sheet's corners only, not page by page. Nest a shorter sheet (at most 34.0 mm "
                       "of pieces), or cut it with a cutter whose marks are printed page by page"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out/long.prn"));
  if (fs::exists(dir.path() / "out"))
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) ADD_FAILURE() << "left " << e.path();

  // A sheet within the page cuts as one page.
  r = run({"nest", "logo.png@40", "--cut-offset-mm", "2", "--printer", "p.toml", "--out", "short.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"rip", "short.json", "--printer", "p.toml", "--out", "out/short.prn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out/short.plt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/short-2.plt"));
}

TEST(CorvelNest, NestsSavesAndSummarises) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  // The layout goes into a folder that is there: a save makes no folder.
  const auto missing = rip_corvel({"nest", "logo.png", "--out", "layouts/tee.json"}, dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: writing layouts/tee.json: No such file or directory (os error 2)\n");
  EXPECT_FALSE(fs::exists(dir.path() / "layouts"));
  fs::create_directories(dir.path() / "layouts");
  const auto r = rip_corvel({"nest", "logo.png@120*3", "logo.png", "--out", "layouts/tee.json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = corvel_core::layout::Layout::load(dir.path() / "layouts/tee.json");
  EXPECT_EQ(l.name, "tee");
  EXPECT_EQ(l.placements.size(), 4u);
  EXPECT_EQ(r.out.rfind("4 pieces on ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("% used) -> layouts/tee.json\n"), std::string::npos) << r.out;

  // The saved layout RIPs and proofs.
  const auto p = rip_corvel({"preview", "layouts/tee.json", "--out", "tee.png"}, dir);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out.rfind("wrote tee.png (", 0), 0u) << p.out;
  EXPECT_TRUE(fs::exists(dir.path() / "tee.png"));
}

// A name taken from a file name is text: a byte that isn't UTF-8 becomes U+FFFD, so the layout
// written is one the next command can read.
TEST(CorvelNest, ANameFromAFileNameIsText) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const std::string out = "sh\xff" "eet.json";
  const auto r = rip_corvel({"nest", "logo.png", "--out", out}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(corvel_core::layout::Layout::load(dir.path() / out).name, "sh\uFFFD" "eet");
  const auto p = rip_corvel({"preview", out, "--out", "sheet.png"}, dir);
  EXPECT_EQ(p.status, 0) << p.err;
}

// Every writer names a folder or file that isn't UTF-8 as text, each ill-formed byte one U+FFFD:
// in the lines that say what was written and in its failures (the folder is a file there).
TEST(CorvelWriters, NamesThatArentUtf8AreShownAsText) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  fs::create_directories(dir.path() / "d\xE9" / "blocked.prn.part");
  std::ofstream(dir.path() / "f\xE9") << "a file, not a folder";
  std::ofstream(dir.path() / "m.csv") << "C,0,0.05\nC,50,0.85\nC,100,1.35\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;  // in standard output when the write succeeds, else in the error
    bool said_on_stderr = false;  // a success that reports on standard error
  };
  const std::vector<Case> cases = {
      {{"rip", "logo.png", "--no-sidecar", "--preview", "--out", "d\xE9/bare.prn"}, 0,
       "preview d\uFFFD/bare.preview.png\n"},
      {{"view-prn", "d\xE9/bare.prn", "--out", "d\xE9/views"}, 0, "wrote previews to d\uFFFD/views\n"},
      {{"view-prn", "d\xE9/bare.prn", "--out", "f\xE9/views"}, 1, "creating f\uFFFD/views: Not a directory"},
      {{"round-trip", "d\xE9/bare.prn", "d\xE9/again.prn"}, 0, "rebuilt d\uFFFD/again.prn sha256 "},
      {{"round-trip", "d\xE9/bare.prn", "d\xE9/./bare.prn"}, 1, "the output d\uFFFD/./bare.prn is the input file"},
      {{"round-trip", "d\xE9/bare.prn", "f\xE9/b.prn"}, 1, "writing f\uFFFD/b.prn: Not a directory"},
      {{"preview", "logo.png", "--out", "d\xE9/a.png"}, 0, "wrote d\uFFFD/a.png ("},
      {{"nest", "logo.png", "--out", "d\xE9/a.json"}, 0, "-> d\uFFFD/a.json\n"},
      {{"synth", "d\xE9/s.png"}, 0, "wrote d\uFFFD/s.png ("},
      {{"calibrate", "linearize", "-i", "m.csv", "-o", "d\xE9/c.json"}, 0, "wrote d\uFFFD/c.json; point"},
      {{"rip", "logo.png", "--out", "f\xE9/job.prn"}, 1, "f\uFFFD"},
      {{"rip", "logo.png", "--no-sidecar", "--out", "d\xE9/blocked.prn"}, 1, "creating d\uFFFD/blocked.prn.part: "},
      {{"preview", "logo.png", "--out", "f\xE9/a.png"}, 1, "f\uFFFD/a.png"},
      {{"preview", "logo.png", "--out", "p\xE9.jpg"}, 1, "writing p\uFFFD.jpg: only PNG images"},
      {{"nest", "logo.png", "--out", "f\xE9/a.json"}, 1, "f\uFFFD/a.json"},
      {{"synth", "f\xE9/s.png"}, 1, "writing f\uFFFD/s.png"},
      {{"chart", "all", "-o", "f\xE9/charts"}, 1, "creating f\uFFFD/charts: Not a directory"},
      {{"support-bundle", "-o", "f\xE9/s.zip"}, 1, "writing f\uFFFD/s.zip"},
      {{"printer", "import", "d\xE9/bare.prn", "-o", "d\xE9/draft.toml"}, 0, "Draft written to d\uFFFD/draft.toml\n", true},
      {{"printer", "import", "d\xE9/bare.prn", "-o", "f\xE9/draft.toml"}, 1, "writing f\uFFFD/draft.toml: Not a directory"},
  };
  for (const Case& c : cases) {
    const auto r = rip_corvel(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.shown << "\n" << r.err;
    const std::string& said = c.status == 0 && !c.said_on_stderr ? r.out : r.err;
    EXPECT_NE(said.find(c.shown), std::string::npos) << said;
    EXPECT_TRUE(vask_product::text::valid_utf8(said)) << said;
  }
}

TEST(CorvelNest, RefusalsEndTheCommandWithoutALayout) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"nest", "--out", "a.json"}, "error: no artwork given"},
      {{"nest", "logo.png", "missing.png", "--out", "a.json"}, "error: no such file missing.png: No such file"},
      {{"preview", "logo.png", "--out", "a.png", "--background", "12345"}, "error: colour must be 6 hex digits"},
  };
  for (const Case& c : cases) {
    const auto r = rip_corvel(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "a.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "a.png"));
}

// A width that isn't a finite number above 0 is refused with one message, in an item's @ suffix
// as in --width-mm, before anything is laid out.
TEST(CorvelNest, WidthsThatArentWidthsAreRefusedAlike) {
  TempDir dir;
  logo(dir.path() / "logo.png");
  const std::string why = "a width must be a finite number of mm above 0";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"nest", "logo.png@nan", "--out", "a.json"}, 1, "error: logo.png@nan: invalid value 'nan': " + why},
      {{"nest", "logo.png@-5mm*2", "--out", "a.json"}, 1, "error: logo.png@-5mm: invalid value '-5': " + why},
      {{"nest", "logo.png@inf", "--out", "a.json"}, 1, "error: logo.png@inf: invalid value 'inf': " + why},
      {{"nest", "logo.png@0", "--out", "a.json"}, 1, "error: logo.png@0: invalid value '0': " + why},
      {{"nest", "logo.png", "--width-mm", "nan", "--out", "a.json"}, 2, "--width-mm: invalid value 'nan': " + why},
      {{"rip", "logo.png", "--width-mm", "-1", "--out", "a.prn"}, 2, "--width-mm: invalid value '-1': " + why},
  };
  for (const Case& c : cases) {
    const auto r = rip_corvel(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "a.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "a.prn"));
}

// A phone photo stored on its side, its EXIF saying it is shown a quarter turn clockwise: it
// is measured, nested and printed as the 300 × 200 px landscape every viewer shows.
TEST(CorvelNest, PhotosStoredOnTheirSideAreMeasuredAsShown) {
  TempDir dir;
  const auto made = testing::spawn("/bin/sh",
                                   {"-c", "convert -size 200x300 xc:'#2050d0' -fill '#d02020' -draw 'rectangle 0,0 99,299' "
                                          "-density 300 -units PixelsPerInch stored.jpg"},
                                   dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  // An APP1 EXIF segment after the start of image: big-endian, Orientation 6.
  const std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
  std::string jpeg = testing::slurp(dir.path() / "stored.jpg");
  jpeg.insert(2, std::string("\xFF\xE1\0", 3) + static_cast<char>(exif.size() + 2) + exif);
  std::ofstream(dir.path() / "photo.jpg", std::ios::binary) << jpeg;

  const auto r = rip_corvel({"nest", "photo.jpg", "--out", "photo.json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = corvel_core::layout::Layout::load(dir.path() / "photo.json");
  ASSERT_EQ(l.items.size(), 1u);
  EXPECT_NEAR(l.items[0].width_mm, 25.4, 1e-6);
  EXPECT_NEAR(l.items[0].height_mm, 200 / 300.0 * 25.4, 1e-6);
  // The proof shows it landscape, the red half (the stored left) on top.
  const auto p = rip_corvel({"preview", "photo.json", "--out", "photo.png"}, dir);
  ASSERT_EQ(p.status, 0) << p.err;
  const auto look = testing::spawn("/bin/sh",
                                   {"-c", "convert photo.png -trim +repage -resize '2x2!' -depth 8 rgb:- | od -An -tu1"},
                                   dir.path());
  ASSERT_EQ(look.status, 0) << look.err;
  unsigned px[12] = {};
  ASSERT_EQ(std::sscanf(look.out.c_str(), "%u %u %u %u %u %u %u %u %u %u %u %u", &px[0], &px[1], &px[2], &px[3], &px[4],
                        &px[5], &px[6], &px[7], &px[8], &px[9], &px[10], &px[11]),
            12)
      << look.out;
  for (int i : {0, 1}) EXPECT_GT(px[3 * i], px[3 * i + 2]) << "top is red: " << look.out;
  for (int i : {2, 3}) EXPECT_LT(px[3 * i], px[3 * i + 2]) << "bottom is blue: " << look.out;
}

}  // namespace
}  // namespace corvel
