// The Jobs list's filter and visible range over 100,000 queue entries (made again, and kept
// from the frame before), and one headless frame of the media sections for a 16-channel
// printer with every section open.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/panels/job_list.hpp"
#include "gui/settings/media.hpp"
#include "gui/views/jobs.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace {

using corvel_core::config::ChannelDef;
using corvel_core::config::InkKind;

void BM_JobListFilterAndRange(benchmark::State& state) {
  std::vector<corvel_core::jobs::QueueEntry> queue(100000);
  for (size_t i = 0; i < queue.size(); ++i) queue[i].job = (i % 7 ? "Tee-" : "BANNER-") + std::to_string(i);
  // As a frame of the Jobs tab does: the list's room kept from the frame before.
  std::vector<const corvel_core::jobs::QueueEntry*> shown;
  for (auto _ : state) {
    corvel_gui::panels::shown_jobs(queue, state.range(0) ? "banner" : "", shown);
    const auto r = corvel_gui::panels::visible_rows(40000, 40900, 67, shown.size());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_JobListFilterAndRange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame of the Jobs tab once the list is made: the listed entries are kept while neither
// the queue nor the filter changed, and only the visible range is worked out.
void BM_JobListFrame(benchmark::State& state) {
  std::vector<corvel_core::jobs::QueueEntry> queue(100000);
  for (size_t i = 0; i < queue.size(); ++i) queue[i].job = (i % 7 ? "Tee-" : "BANNER-") + std::to_string(i);
  corvel_gui::views::ShownJobs shown;
  for (auto _ : state) {
    const auto& rows = shown.of(queue, 1, state.range(0) ? "banner" : "");
    const auto r = corvel_gui::panels::visible_rows(40000, 40900, 67, rows.size());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_JobListFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame in which the filter changed (typed into): one search over the folded names.
void BM_JobListTyping(benchmark::State& state) {
  std::vector<corvel_core::jobs::QueueEntry> queue(100000);
  for (size_t i = 0; i < queue.size(); ++i) queue[i].job = (i % 7 ? "Tee-" : "BANNER-") + std::to_string(i);
  corvel_gui::views::ShownJobs shown;
  (void)shown.of(queue, 1, "");
  bool longer = false;
  for (auto _ : state) {
    const auto& rows = shown.of(queue, 1, (longer = !longer) ? "banner" : "bann");
    const auto r = corvel_gui::panels::visible_rows(40000, 40900, 67, rows.size());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_JobListTyping)->Unit(benchmark::kMicrosecond);

void BM_MediaSections16Channels(benchmark::State& state) {
  const InkKind kinds[] = {InkKind::Cyan,    InkKind::Magenta,   InkKind::Yellow,       InkKind::Black,
                           InkKind::White,   InkKind::White,     InkKind::Red,          InkKind::Orange,
                           InkKind::Green,   InkKind::Blue,      InkKind::Violet,       InkKind::LightCyan,
                           InkKind::Varnish, InkKind::FluorescentPink, InkKind::FluorescentOrange,
                           InkKind::FluorescentGreen};
  std::vector<ChannelDef> channels;
  for (const InkKind& k : kinds)
    channels.push_back({"ch" + std::to_string(channels.size()), k, std::nullopt, std::nullopt, 0});
  corvel_core::config::MediaPreset media;
  media.separation.method = corvel_core::config::SeparationMethod::CmykExtended;
  media.white.black_knockout = media.white.boost_enabled = true;
  vask_toolkit::testing::Harness h({420, 3000});
  h.set_ui([&](vask_toolkit::Ui& ui) { corvel_gui::settings::media_sections(ui, media, channels); });
  h.run();
  // Open the two closed sections.
  for (const char* title : {"Ink limits", "Screening"}) {
    vask_ui::registry::clear_handles();
    h.run();
    if (auto at = vask_ui::registry::latest_handle(std::string("dialog:section:") + title)) h.click_at(*at);
    h.run();
    h.run();
  }
  for (auto _ : state) {
    vask_ui::registry::clear_handles();
    benchmark::DoNotOptimize(h.run());
  }
}
BENCHMARK(BM_MediaSections16Channels)->Unit(benchmark::kMicrosecond);

}  // namespace
