// The kit's per-frame work: a headless frame that publishes 500 widget names to the registry
// and middle-elides 200 labels of 200 characters. Reports time and heap allocations per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/alloc_count.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"

namespace {

using vask_toolkit::Rect;
using vask_toolkit::Ui;

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < 500; ++i) out.push_back("dialog:label:Row " + std::to_string(i));
  return out;
}

// Each label is filled past 200 characters and then cut to exactly 200, usually in mid-phrase: for
// i = 0 the phrase has 16 characters, so 13 repeats make 208 and the last 8 go.
std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (int i = 0; i < 200; ++i) {
    std::string s;
    while (s.size() < 200) s += "Media profile " + std::to_string(i) + " ";
    s.resize(200);
    out.push_back(std::move(s));
  }
  return out;
}

// Clears the handles before publishing, so a repeated call starts over instead of adding to the
// last frame's. Rows stack 20 points apart: row 499 spans y 9980 to 10000, its handle at (60,
// 9990).
void publish(const std::vector<std::string>& all) {
  vask_ui::registry::clear_handles();
  float y = 0;
  for (const std::string& n : all) {
    const Rect r({10, y}, {110, y + 20});
    vask_ui::registry::publish_rect(n, r);
    vask_ui::registry::publish_handle(n, r.center());
    y += 20;
  }
}

void BM_PublishFrame(benchmark::State& state) {
  const auto all = names();
  // One call before the counted ones, so first-use growth stays out of the figures.
  publish(all);
  run_counting_allocations(state, [&] {
    publish(all);
    return all.size();
  });
}
BENCHMARK(BM_PublishFrame)->Unit(benchmark::kMicrosecond);

void BM_KitFrame(benchmark::State& state) {
  const auto all = names();
  const auto long_labels = labels();
  const vask_toolkit::FontId font{12.5f, "Proportional"};
  vask_toolkit::testing::Harness h({1600, 1200}, 1);
  h.ctx().enable_a11y(false);
  size_t kept = 0;
  h.set_ui([&](Ui& ui) {
    publish(all);
    // 200 characters at 12.5 points far exceed the 150 given, so every label takes the shortening
    // path; summing the sizes into kept gives the results a use.
    for (const std::string& l : long_labels) kept += vask_ui::text::ellipsize_middle(ui, l, font, 150).size();
  });
  h.run();
  h.run();  // the font size is in the atlas from here on
  run_counting_allocations(state, [&] { return h.run(); });
  benchmark::DoNotOptimize(kept);
}
BENCHMARK(BM_KitFrame)->Unit(benchmark::kMillisecond);

}  // namespace
