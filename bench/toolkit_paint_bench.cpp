// Painting and text: a headless frame of 2,000 labelled buttons in shadowed frames and 200
// wrapped paragraphs (time and heap allocations per frame, tessellation included); building
// the font atlas at 1 and 2 pixels per point (time and size); and the gallery's frame drawn
// in a real window under a virtual X server (skipped without Xvfb).
#include <benchmark/benchmark.h>

#include "bench/alloc_count.hpp"

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace {

using namespace vask_toolkit;

const char* kParagraph =
    "The film passes under the print head in bands; each band is laid down twice, "
    "white first and colour over it, so the layout must leave room for the choke.";

void BM_PaintFrame(benchmark::State& state) {
  testing::Harness h({1600, 20000}, 1);
  int clicks = 0;
  h.set_ui([&](Ui& ui) {
    Frame f = Frame::group(ui.style());
    f.shadow = Shadow{{2, 3}, 8, 0, Color::premultiplied(0, 0, 0, 100)};
    for (int g = 0; g < 200; ++g) {
      f.show(ui, [&](Ui& inner) {
        inner.horizontal([&](Ui& row) {
          for (int b = 0; b < 10; ++b)
            if (button(row, "Button " + std::to_string(g * 10 + b)).clicked()) ++clicks;
        });
        label(inner, kParagraph);
      });
    }
  });
  h.run();
  h.run();
  run_counting_allocations(state, [&] { return h.run(); });
}
BENCHMARK(BM_PaintFrame)->Unit(benchmark::kMicrosecond);

// One paragraph laid out anew (no galley cache) per script: the Latin path draws from
// ImGui's glyphs, the others are ordered and shaped.
void BM_LayoutUncached(benchmark::State& state) {
  static const char* kTexts[] = {
      kParagraph,
      "胶片在打印头下分段通过；每段打印两次，先白后彩，因此排版必须为收缩留出空间。",
      "הסרט עובר מתחת לראש ההדפסה ברצועות; כל רצועה מודפסת פעמיים, לבן תחילה וצבע מעליו.",
      "يمر الفيلم تحت رأس الطباعة على شكل شرائط؛ تطبع كل شريحة مرتين، الأبيض أولاً ثم اللون فوقه.",
      "फ़िल्म प्रिंट हेड के नीचे पट्टियों में गुजरती है; हर पट्टी दो बार छपती है, पहले सफ़ेद फिर रंग।",
  };
  static const char* kNames[] = {"latin", "cjk", "hebrew", "arabic", "devanagari"};
  const char* text = kTexts[state.range(0)];
  testing::Harness h({800, 600}, 1);
  const FontId font{14, "Proportional"};
  h.set_ui([&](Ui& ui) { ui.ctx().layout_no_wrap(text, font, Color::white()); });
  h.run_until_still();
  LayoutJob job = LayoutJob::single(text, TextFormat{font});
  job.wrap_width = 400;
  for (auto _ : state) benchmark::DoNotOptimize(h.ctx().layout_uncached(job));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_LayoutUncached)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_FontAtlasBuild(benchmark::State& state) {
  const float ppp = static_cast<float>(state.range(0));
  testing::Harness h({800, 600}, ppp);
  h.run();
  double seconds = 0;
  for (auto _ : state) {
    h.ctx().set_fonts(FontDefinitions::defaults());
    h.run();
    seconds += h.ctx().font_atlas_build_seconds();
  }
  Vec2 size = h.ctx().font_atlas_size();
  state.counters["build_ms"] = benchmark::Counter(seconds * 1000 / state.iterations());
  state.counters["atlas_w"] = size.x;
  state.counters["atlas_h"] = size.y;
}
BENCHMARK(BM_FontAtlasBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GalleryFrameUnderXvfb(benchmark::State& state) {
  auto x = testing::Xvfb::start();
  if (!x) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  x->make_current();
  WindowOptions o;
  o.vsync = false;
  o.pixels_per_point = 1;
  NativeWindow w(o);
  vask_gallery::Gallery gallery;
  auto ui = [&](Context& ctx) { gallery.ui(ctx); };
  for (int i = 0; i < 5; ++i) w.run_frame(ui);
  for (auto _ : state) {
    w.poll_events();
    benchmark::DoNotOptimize(w.run_frame(ui));
  }
}
BENCHMARK(BM_GalleryFrameUnderXvfb)->Unit(benchmark::kMicrosecond);

}  // namespace
