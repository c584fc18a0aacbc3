// A headless frame of 50 slider rows, each with its label, slider, typed field and reset.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/slider_row.hpp"

namespace {

// Each timed pass is one whole harness run, so filling in the 50 row descriptions counts too.
void BM_SliderRowsFrame(benchmark::State& state) {
  vask_toolkit::testing::Harness h({900, 2400}, 1);
  // 12.5 lies on a 0.5 step within 0 to 100 and differs from the default of 10.
  std::vector<double> values(50, 12.5);
  std::vector<std::string> labels;
  for (int i = 0; i < 50; ++i) labels.push_back("Setting " + std::to_string(i));
  // Captures values and labels by reference, so both must outlive the last run.
  h.set_ui([&](vask_toolkit::Ui& ui) {
    for (size_t i = 0; i < values.size(); ++i) {
      vask_ui::slider_row::SliderRow row;
      row.label = labels[i];
      row.slider_range = row.value_range = {0, 100};
      row.step = 0.5;
      row.decimals = 1;
      row.unit = "mm";
      row.default_value = 10;
      vask_ui::slider_row::slider_row(ui, values[i], row);
    }
  });
  // Keeps first-frame work out of the timing.
  h.run();
  for (auto _ : state) benchmark::DoNotOptimize(h.run());
}
BENCHMARK(BM_SliderRowsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
