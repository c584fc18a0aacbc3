// The Cut tab's per-frame cost on a large sheet (the cut key, and a refresh that finds the
// cut current), and one cut work of a 500-placement contour sheet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/paths/paths.hpp"
#include "core/testkit/testkit.hpp"
#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace fs = std::filesystem;
using corvel_core::layout::JobItem;
using corvel_core::layout::Layout;

// The process id in the name keeps two runs at once apart. Within one process each call returns
// the same path, and create_directories accepts a directory that is already there, so a benchmark
// can call this again after an earlier one has removed it.
fs::path scratch() {
  const fs::path dir = fs::temp_directory_path() / ("corvel-cut-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

// `items` pieces of one logo, `per_item` copies each, in rows of 25 across a 600 mm film.
Layout sheet(const fs::path& logo, size_t items, size_t per_item) {
  Layout l;
  l.name = "bench";
  l.sheet_width_mm = 600;
  l.marks.cut = true;
  for (size_t i = 0; i < items; ++i) {
    JobItem it;
    it.id = "piece " + std::to_string(i);
    it.source = logo;
    it.width_mm = 20;
    it.height_mm = 10;
    it.copies = static_cast<uint32_t>(per_item);
    l.items.push_back(it);
    for (size_t c = 0; c < per_item; ++c) {
      // Read before the push, so k is the new placement's index across all items. Placement 27
      // falls in column 2 of row 1, at x = 4 + 46 = 50 and y = 4 + 13 = 17.
      const size_t k = l.placements.size();
      l.placements.push_back({i, 4 + 23.0 * static_cast<double>(k % 25), 4 + 13.0 * static_cast<double>(k / 25), {}});
    }
  }
  l.fit_length();
  return l;
}

// The members' order matters: dir and h are initialized before the constructor body, which builds
// the app from both.
struct Frame {
  Frame() {
    // Set before the App is built, so that whatever it looks up there during construction finds
    // the scratch directory; the 1 replaces a value inherited from the shell.
    setenv("CORVEL_USER_DIR", (dir / "user").c_str(), 1);
    corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(236, 118, 0), dir / "logo.png", 300);
    corvel_gui::app::StartInput in;
    in.env = [out = (dir / "out").string()](std::string_view name) -> std::optional<std::string> {
      if (name == "CORVEL_GUI_OUT") return out;
      return std::nullopt;
    };
    app = std::make_unique<corvel_gui::app::App>(h.ctx(), corvel_gui::app::Saved{}, corvel_gui::app::Hooks{}, in);
    app->layout = sheet(dir / "logo.png", 1000, 1);
  }
  ~Frame() {
    // The app goes first, while its files and the harness whose context it was given still exist.
    app.reset();
    fs::remove_all(dir);
  }
  fs::path dir = scratch();
  vask_toolkit::testing::Harness h{{800, 600}};
  std::unique_ptr<corvel_gui::app::App> app;
};

void BM_CutKey1000Items(benchmark::State& state) {
  Frame f;
  for (auto _ : state) benchmark::DoNotOptimize(f.app->cut_key());
}
BENCHMARK(BM_CutKey1000Items)->Unit(benchmark::kMicrosecond);

// The steady frame: the key is computed and found to be the one already asked for.
void BM_CutRefresh1000Items(benchmark::State& state) {
  Frame f;
  // Storing the key beforehand stands in for an earlier request, so the timed refreshes have
  // nothing new to ask for.
  f.app->cut.asked_key = f.app->cut_key();
  for (auto _ : state) f.app->cut_refresh(f.h.ctx());
  if (f.app->cut.working) state.SkipWithError("the refresh started work");
}
BENCHMARK(BM_CutRefresh1000Items)->Unit(benchmark::kMicrosecond);

void BM_Work500Placements(benchmark::State& state) {
  const fs::path dir = scratch();
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(236, 118, 0), dir / "logo.png", 300);
  const auto home = corvel_core::paths::home();
  if (!home) {
    state.SkipWithError("no data home");
    return;
  }
  corvel_gui::cut::WorkInput in;
  in.cutter = corvel_core::cutter::config::CutterConfig::load(*home / "cutters/plain-flatbed.toml");
  // One item with 500 copies, which makes 20 full rows.
  in.layout = sheet(dir / "logo.png", 1, 500);
  in.vector_dpi = 720;
  in.raster_dpi = 300;
  for (auto _ : state) benchmark::DoNotOptimize(corvel_gui::cut::work(in));
  fs::remove_all(dir);
}
BENCHMARK(BM_Work500Placements)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
