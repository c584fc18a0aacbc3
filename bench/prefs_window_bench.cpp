// One headless frame of the open preferences window, 1,000 frames per run: the shared schema
// with a product page of 16 fields (every kind and control, four sections, a facts block),
// shown as a generated page, and the same window while a search for "speed" is typed (the
// sidebar without a selection, the title bar's clear button and the results list). The
// window is rebuilt every frame it is open. Reports time and allocations per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/alloc_count.hpp"
#include "vask/look/fonts.hpp"
#include "vask/product/prefs.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/registry.hpp"

namespace {

namespace pk = vask_product::prefs;
namespace prefs = vask_ui::prefs;

pk::Schema schema() {
  pk::Schema s = pk::shared({"tavelon", "tavelon-process-light", "tavelon-process-dark"});
  s.add_page({"printer", "Printer", "printer", "The printer, its speed and its passes.", {"device"}, pk::Group::Work});
  const char* sections[] = {"Printer", "Motion", "Output", "Ink"};
  for (int i = 0; i < 16; ++i) {
    pk::Field f;
    f.key = "printer.f" + std::to_string(i);
    f.label = "Setting " + std::to_string(i) + (i % 5 == 0 ? " speed" : "");
    f.help = "What setting " + std::to_string(i) + " changes.";
    f.page = "printer";
    f.section = sections[i / 4];
    switch (i % 6) {
      case 0: f.kind = pk::kind::Bool{}; f.default_value = i % 2 == 0; f.control = static_cast<pk::Control>(i % 12 ? 0 : 1); break;
      case 1: f.kind = pk::kind::Int{0, 100, 1, " %"}; f.default_value = int64_t{40}; break;
      case 2: f.kind = pk::kind::Number{0, 10, 0.1, " mm", 1}; f.default_value = 2.5; f.control = pk::Control::Slider; break;
      case 3: f.kind = pk::kind::Choice{{{"a", "Draft"}, {"b", "Normal"}, {"c", "Fine"}}}; f.default_value = std::string("b"); break;
      case 4: f.kind = pk::kind::Choice{{{"l", "Left"}, {"r", "Right"}}}; f.default_value = std::string("l"); f.control = pk::Control::Segmented; break;
      default: f.kind = pk::kind::Text{40}; f.default_value = std::string("Studio"); break;
    }
    s.add_field(std::move(f));
  }
  return s;
}

void frames(benchmark::State& state, std::string_view search) {
  const pk::Schema s = schema();
  const std::pair<std::string_view, std::string_view> rows[] = {{"Model", "Studio 64"}, {"Heads", "2"}};
  const prefs::PageButton buttons[] = {{"printer.setup", "Set up…", "", true, 2}};
  const prefs::PageFacts facts[] = {
      {.page = "printer", .section = "Printer", .rows = rows, .note = "Found on the network.", .buttons = buttons,
       .status = "Ready", .tone = uint8_t{3}}};
  const prefs::PrefsHost host{.schema = s, .facts = facts, .words = {"Tavelon", "RIP", "jobs"}};
  prefs::PrefsState st;
  pk::Values values = s.defaults();
  st.open = true;
  st.page = "printer";
  vask_toolkit::testing::Harness h({1200, 900}, 1);
  h.ctx().set_fonts(vask_look::fonts::definitions());
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    vask_ui::registry::clear_handles();
    st.search = search;
    benchmark::DoNotOptimize(prefs::preferences(ctx, st, values, host));
  });
  for (int i = 0; i < 5; ++i) h.run();  // fonts, measured scroll areas
  run_counting_allocations(state, [&] { return h.run().output.repaint_delay; });
}

void BM_PrefsGeneratedPage(benchmark::State& state) { frames(state, ""); }
void BM_PrefsSearch(benchmark::State& state) { frames(state, "speed"); }

BENCHMARK(BM_PrefsGeneratedPage)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefsSearch)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
