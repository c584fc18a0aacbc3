// toolkit-gallery: a page per framework piece, for people, screenshots and scripts.
//
//   toolkit-gallery [--page NAME] [--size WxH] [--screenshot out.png] [--dump-a11y tree.json]
//                   [--script FILE]
//
// With --screenshot or --dump-a11y it draws until the UI is still, writes the files and exits.
// With --script it runs the workflow script against its own window and ends when the run
// does: 0 when it passed, 1 when it failed; the report is FILE.log.
#include <cstdio>
#include <cstring>
#include <string>

#include "vask/base/error.hpp"
#include "vask/gallery/host.hpp"
#include "vask/gallery/pages.hpp"
#include "vask/product/atomic.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"

using namespace vask_toolkit;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: toolkit-gallery [--page NAME] [--size WxH] [--screenshot out.png] [--dump-a11y tree.json] "
               "[--script FILE]\n");
  return 2;
}

int run(int argc, char** argv) {
  WindowOptions opts;
  opts.title = "Toolkit gallery";
  std::string screenshot, dump, page, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--screenshot") {
      screenshot = v;
    } else if (a == "--dump-a11y") {
      dump = v;
    } else if (a == "--script") {
      script = v;
    } else if (a == "--page") {
      page = v;
    } else if (a == "--size") {
      int w = 0, h = 0;
      if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 200 || h < 150 || w > 8192 || h > 8192) return usage();
      opts.inner_size = {static_cast<float>(w), static_cast<float>(h)};
    } else {
      return usage();
    }
  }
  vask_gallery::Gallery gallery;
  if (!page.empty() && !gallery.select(page)) throw vask_base::Error::format("there is no gallery page `{}`", page);
  if (screenshot.empty() && dump.empty()) {
    NativeWindow window(opts);
    vask_gallery::Host host(window, gallery);
    if (!script.empty()) host.start_script(script);
    window.run(host.hooks());
    return host.exit_status();
  }
  if (!script.empty()) return usage();
  auto ui = [&](Context& ctx) { gallery.ui(ctx); };

  opts.vsync = false;
  NativeWindow window(opts);
  window.ctx().enable_a11y(!dump.empty());
  // Until nothing more asks for a frame at once (fonts are loaded, popups placed).
  FullOutput out;
  for (int i = 0; i < 30; ++i) {
    out = window.run_frame(ui);
    window.poll_events();
    if (i >= 2 && out.repaint_delay > 0) break;
  }
  if (!screenshot.empty()) vask_product::write_atomic(screenshot, encode_png(window.screenshot()));
  if (!dump.empty()) {
    if (!out.platform.a11y) throw vask_base::Error("the frame gave no accessibility tree");
    vask_product::write_atomic(dump, to_json(*out.platform.a11y));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
