/*
 * Runs the gallery's per-frame work around a shared State that is both a toolkit plugin and the
 * target of the window's hooks. In each frame input_hook mirrors the menus, advances a scripted
 * run and queues native menu picks; frame then runs the queued picks, draws the gallery and sends
 * Close if an end was asked for. A run ends the program through the platform's callback, which
 * records a status and sets the close flag. The hooks hold State weakly, so they do nothing once
 * it is gone.
 */
#include "vask/gallery/host.hpp"

#include <cstdio>
#include <variant>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/gallery/demo.hpp"
#include "vask/gallery/pages.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/mac/window.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/workflow/driver.hpp"
#include "vask/workflow/script.hpp"
#include "vask/workflow/window_platform.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
namespace mac = vask_mac::mac;
using vask_commands::menu::Pick;
using vask_workflow::driver::Outcome;
using vask_workflow::driver::Workflow;

struct Host::State : Plugin {
  State(NativeWindow& w, Gallery& g) : window(w), gallery(g), platform(w.ctx(), [this](int status) { exit(status); }) {}

  std::string_view debug_name() const override { return "gallery host"; }

  void input_hook(RawInput& raw) override {
    Context& ctx = window.ctx();
    // Once the windowing layer's application menu exists.
    if (++frames == 2) mac::quit_through_close();
    Demo& demo = gallery.demo();
    const bool typing = ctx.text_field_has_keyboard();
    const auto bar = demo.menus(typing);
    mac::sync_menu_bar(bar, ctx);
    if (run) {
      platform.take_screenshots();
      run->drive(ctx, raw, demo);
      echo();
    }
    // Taken after the run is driven, so a pick made during its step is handled in this same frame.
    for (Pick& pick : mac::take_picked()) {
      if (typing)
        if (auto events = vask_mac::text_field_events(bar, pick)) {
          for (auto& e : *events) raw.events.push_back(std::move(e));
          continue;
        }
      picks.push_back(std::move(pick));
    }
  }

  void frame(Context& ctx) {
    Demo& demo = gallery.demo();
    // The queue is emptied before the loop, so each pick runs once and a command that queues
    // another can't disturb the iteration.
    for (const Pick& pick : std::exchange(picks, {}))
      (void)demo.registry().run_inner(demo.state, pick.command, pick.params,
                                      vask_commands::registry::Caller::Window, false);
    gallery.ui(ctx);
    if (close) ctx.send_command(command::Close{});
  }

  void on_exit() {
    if (!run) return;
    run->on_exit();
    echo();
  }

  // The process's end as the run asks for it: the window closes after this frame.
  void exit(int status) {
    // The first status wins: exit(1) followed by exit(0) still ends with 1.
    if (!status_) status_ = status;
    end_loop();
  }
  void end_loop() {
    close = true;
    // Close is sent only from frame(), so an idle window needs another frame to act on the flag.
    window.ctx().request_repaint();
  }

  void echo() {
    const auto& report = run->report();
    // echoed counts the lines already printed: at 3, with 5 in the report, this prints indexes 3
    // and 4.
    for (; echoed < report.size(); ++echoed) std::printf("driver: %s\n", report[echoed].c_str());
    if (run->outcome() != Outcome::None && !done_echoed) {
      done_echoed = true;
      std::printf("driver: done%s\n", run->outcome() == Outcome::Failed ? " (with failures)" : "");
      std::printf("driver: report %s\n", run->report_path().c_str());
    }
    std::fflush(stdout);
  }

  NativeWindow& window;
  Gallery& gallery;
  vask_workflow::WindowPlatform platform;
  // Declared after platform, which it is given, so that it is destroyed first.
  std::unique_ptr<Workflow> run;
  std::vector<Pick> picks;
  uint64_t frames = 0;
  size_t echoed = 0;
  bool done_echoed = false;
  bool close = false;
  std::optional<int> status_;
};

Host::Host(NativeWindow& window, Gallery& gallery) : state_(std::make_shared<State>(window, gallery)) {
  if (!vask_mac::product()) vask_mac::set_product(vask_product::tavelon());
  mac::attach_window(window.ctx(), mac::WindowHost{
                                       .maximized = [&window] { return window.state().maximized; },
                                       .clipboard = [&window]() -> std::optional<std::string> { return window.clipboard(); },
                                       .end_loop = [s = std::weak_ptr(state_)] {
                                         if (auto st = s.lock()) st->end_loop();
                                       },
                                   });
  window.ctx().add_plugin(state_);
}

Host::~Host() {
  // A hold thread asks the context for repaints: it ends while the context is whole.
  state_->run.reset();
  mac::detach_window();
}

void Host::start_script(const std::filesystem::path& script) {
  State& s = *state_;
  const std::string text = vask_base::read_file(script);
  auto parsed = vask_workflow::script::parse(text, &s.gallery.demo());
  // Thrown before anything in State changes, so a bad script leaves no new run behind.
  if (auto* e = std::get_if<std::string>(&parsed)) throw vask_base::Error::format("{}: {}", script.string(), *e);
  Context& ctx = s.window.ctx();
  auto capture = vask_workflow::tree::TreeCapture::install(ctx);
  std::filesystem::path report = script;
  // Appends without replacing the extension: pass.workflow gives pass.workflow.log.
  report += ".log";
  s.run = std::make_unique<Workflow>(script.string(), report, std::get<0>(std::move(parsed)), vask_mac::product()->name,
                                     capture, s.platform);
  s.run->quit_when_done = true;
  mac::keep_awake_for_a_script();
  // The run advances only in input_hook, so a frame must be requested to start it.
  ctx.request_repaint();
}

AppHooks Host::hooks() {
  std::weak_ptr<State> s = state_;
  return AppHooks{
      .ui = [s](Context& ctx) {
        if (auto st = s.lock()) st->frame(ctx);
      },
      .save = {},
      .on_exit = [s](Context&) {
        if (auto st = s.lock()) st->on_exit();
      },
  };
}

int Host::exit_status() const { return state_->status_.value_or(0); }

const Workflow* Host::run() const { return state_->run.get(); }

}  // namespace vask_gallery
