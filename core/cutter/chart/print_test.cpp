/*
 * Runs print_chart against real temporary folders and checks what is left on disk, in the sidecar
 * and in the job queue. The success test prints twice into one folder to reach the naming rule.
 * The failure test stops the call at different stages and checks the error text and, in several
 * cases, what was left behind.
 */
#include "core/cutter/chart/print.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/cutter/chart/chart.hpp"
#include "core/cutter/config/config.hpp"
#include "core/jobs/queue.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::chart {
namespace {

namespace fs = std::filesystem;
namespace fixture = pipeline::testing;
using vask_product::internal::TempDir;

const pipeline::ProgressFn kQuiet = [](const pipeline::Progress&) {};

// The chart needs 248.6 mm: 250 fits and 240 doesn't, so the width alone picks success or a layout
// error.
pipeline::Engine engine_of_width(double width_mm) {
  corvel_core::config::PrinterConfig printer = fixture::shipped_printer();
  printer.roll.printable_width_mm = width_mm;
  auto c = std::make_shared<const cutter::config::CutterConfig>(cutter::config::CutterConfig::generic(printer.cut));
  return pipeline::Engine::with_cutter(printer, fixture::shipped_media(), c);
}

// The fallback text matches no expected message, so a call that doesn't throw fails the
// comparison; other exception types pass through to the test framework.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

TEST(CutterChartPrint, PrintsTheChartAsACutJob) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  const pipeline::Engine engine = engine_of_width(250);
  const std::string id = engine.cutter()->caps.id;
  const jobs::Sidecar s = print_chart(engine, out, true, kQuiet, nullptr);
  EXPECT_EQ(vask_base::read_file(out / "charts" / "cutter-chart.svg"), chart_svg());
  const std::string stem = "cutter-chart-" + id;
  EXPECT_EQ(s.job, stem);
  for (const std::string& f : {stem + ".prn", stem + ".json", stem + ".cut.json", stem + ".cut.svg"})
    EXPECT_TRUE(fs::exists(out / f)) << f;
  ASSERT_TRUE(s.cut_file);
  EXPECT_TRUE(fs::exists(*s.cut_file)) << *s.cut_file;
  EXPECT_EQ(s.layout.items.at(0).id, "cutter-chart");
  EXPECT_FALSE(s.layout.marks.qr_off);

  // The first job has taken the name, so this run gets the suffix -2; qr false shows up as qr_off
  // true.
  const jobs::Sidecar again = print_chart(engine, out, false, kQuiet, nullptr);
  EXPECT_EQ(again.job, stem + "-2");
  EXPECT_TRUE(again.layout.marks.qr_off);
  const auto q = jobs::read_queue(out);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].job, stem);
  EXPECT_EQ(q[1].job, stem + "-2");
}

TEST(CutterChartPrint, Failures) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  const pipeline::Engine no_cutter = fixture::engine_of(fixture::shipped_printer(), fixture::shipped_media());
  EXPECT_EQ(error_of([&] { print_chart(no_cutter, out, true, kQuiet, nullptr); }),
            "the printer's cutter couldn't be read: no cutter in the tests");
  // The cutter is asked for before the folders are made, so even the output folder must be absent.
  EXPECT_FALSE(fs::exists(out));

  EXPECT_EQ(error_of([&] { print_chart(engine_of_width(240), out, true, kQuiet, nullptr); }),
            "item cutter-chart reaches 248.6 mm, past the sheet width 240.0 mm");
  // The SVG is written before the layout's check, so it stays although no job was queued.
  EXPECT_TRUE(fs::exists(out / "charts" / "cutter-chart.svg"));
  EXPECT_TRUE(jobs::read_queue(out).empty());

  // "charts" taken by a file: the system's error, no job.
  const fs::path out2 = dir.path() / "out2";
  fs::create_directories(out2);
  { std::ofstream(out2 / "charts") << "x"; }
  EXPECT_EQ(error_of([&] { print_chart(engine_of_width(250), out2, true, kQuiet, nullptr); }),
            "File exists (os error 17)");
  EXPECT_TRUE(jobs::read_queue(out2).empty());
  // The output folder itself a file; missing parents are made.
  EXPECT_EQ(error_of([&] { print_chart(engine_of_width(250), out2 / "charts" / "o", true, kQuiet, nullptr); }),
            "Not a directory (os error 20)");
  // rfind with position 0 can match at the start alone, so a result of 0 means the job name has
  // that prefix.
  EXPECT_EQ(print_chart(engine_of_width(250), dir.path() / "a" / "b", true, kQuiet, nullptr).job.rfind("cutter-chart-", 0),
            0u);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "a" / "b" / "charts" / "cutter-chart.svg"));
}

}  // namespace
}  // namespace corvel_core::cutter::chart
