// The chart and support-bundle handlers, run in this process.
#include <gtest/gtest.h>

#include "cli/commands.hpp"
#include "cli/test_support.hpp"
#include "core/pipeline/engine.hpp"
#include "core/prn/test_util.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using corvel_core::prn::testing::TempDir;

// Calls the handlers directly on the shipped printer and media files, each test in its own
// temporary folder with the user folder placed inside it. Calls that should succeed have their
// standard output captured and the files they leave checked; calls that should fail are caught as
// vask_base::Error and compared by full message. The chart test loads one engine and uses it for
// every call, with a different output path each time.
const fs::path kSource = VASK_SOURCE_DIR;

TEST(ChartCommand, AllForCmykWhiteAndTheExactKeyword) {
  TempDir dir;
  vask_product::internal::ScopedEnv env;
  // Set before the engine loads, so overrides in the user folder of whoever runs the test can't
  // change the printer.
  env.set("CORVEL_USER_DIR", (dir / "user").string());
  const auto eng = corvel_core::pipeline::Engine::load(kSource / "printers/rezura-dtf-60.toml",
                                                       kSource / "media/dtf-standard.toml");
  const fs::path out = dir / "charts";
  ::testing::internal::CaptureStdout();
  chart("all", out, eng);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const char* kinds[] = {"channel-id", "orientation", "drop-sizes", "ink-limits", "linearization", "white-tests",
                         "icc-target"};
  size_t lines = 0;
  // Each comparison adds 0 or 1, so this counts newlines: one line for each chart, seven in all.
  for (char ch : printed) lines += ch == '\n';
  EXPECT_EQ(lines, 7u) << printed;
  for (const char* k : kinds) {
    for (const char* ext : {".prn", ".preview.png", ".txt"})
      EXPECT_TRUE(fs::exists(out / (std::string(k) + ext))) << k << ext;
    // A leftover .part file would mean the rename to the final name never took place.
    EXPECT_FALSE(fs::exists(out / (std::string(k) + ".prn.part"))) << k;
  }
  EXPECT_FALSE(fs::exists(out / "hue-sectors.prn"));
  EXPECT_TRUE(fs::exists(out / "icc-target.ti1"));
  EXPECT_TRUE(fs::exists(out / "linearization-measurements.csv"));
  const std::string txt = testing::slurp(out / "channel-id.txt");
  EXPECT_NE(txt.find("\n\nPrinter: Rezura DTF 60\nSize: "), std::string::npos) << txt;
  EXPECT_NE(txt.find("\nPRN sha256: "), std::string::npos);
  // The name is padded to 14 columns and followed by a space: 10 letters and 5 spaces here, 11 and
  // 4 for hue-sectors below.
  EXPECT_TRUE(printed.starts_with("channel-id     ")) << printed;
  EXPECT_NE(printed.find(" mm  " + (out / "channel-id.prn").string() + "\n"), std::string::npos) << printed;

  try {
    chart("ALL", dir / "charts2", eng);
    // Reached only if the call returns without throwing, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(),
              "unknown chart \"ALL\"; one of channel-id, orientation, drop-sizes, ink-limits, linearization, "
              "white-tests, icc-target, hue-sectors");
  }
  // Asked for by name, the hue chart is made for a printer without hue inks too: only "all" leaves it out.
  ::testing::internal::CaptureStdout();
  chart("hue-sectors", dir / "hue", eng);
  EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("hue-sectors    "));
  EXPECT_TRUE(fs::exists(dir / "hue" / "hue-sectors.prn"));
  EXPECT_FALSE(fs::exists(dir / "hue" / "channel-id.prn"));

  // The output folder is made before the kind is read: a folder that can't be made is said first.
  vask_product::internal::write_file(dir / "file", "x");
  try {
    chart("ALL", dir / "file" / "charts", eng);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    // 20 is ENOTDIR on Linux: a regular file stands in the middle of the path. Below, the file is
    // the last component, which gives EEXIST, 17.
    EXPECT_EQ(e.display(), "creating " + (dir / "file" / "charts").string() + ": Not a directory (os error 20)");
  }
  // A file where the folder goes: mkdir's own word for it, not the library's "Not a directory".
  try {
    chart("orientation", dir / "file", eng);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "creating " + (dir / "file").string() + ": File exists (os error 17)");
  }
}

TEST(SupportBundleCommand, WritesTheZipAndNamesTheContact) {
  TempDir dir;
  vask_product::internal::ScopedEnv env;
  env.set("CORVEL_USER_DIR", (dir / "user").string());
  const fs::path zip = dir / "bundle.zip";
  ::testing::internal::CaptureStdout();
  // The test never creates the jobs folder, so the bundle has to be written without one.
  support_bundle(zip, kSource / "printers/rezura-dtf-60.toml", kSource / "media/dtf-standard.toml", dir / "jobs",
                 false);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Only the start and end of the line are compared, which leaves the number of files free to
  // change.
  EXPECT_TRUE(printed.starts_with("wrote " + zip.string() + " (")) << printed;
  EXPECT_TRUE(printed.ends_with(" files): send it to support@tavelon.app\n")) << printed;
  EXPECT_TRUE(fs::exists(zip));
}

}  // namespace
}  // namespace corvel
