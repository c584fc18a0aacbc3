/*
 * Starts the desktop app and maps environment variables to startup choices. The run function sets
 * up logging and updates, then either prints the theme ids and returns or builds the window
 * options, opens the window and hands control to the toolkit's loop. The App lives inside that
 * loop and reaches the outside through hooks for opening links, making an updater and ending a
 * screenshot run. The other functions are the pieces run assembles: size parsing, the choice of
 * store path, log formatting and picture saving.
 */
#include "gui/main/start.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "core/paths/paths.hpp"
#include "gui/app/app.hpp"
#include "gui/kit/themes.hpp"
#include "gui/main/icon.hpp"
#include "vask/base/error.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/mac/window.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/update/tavelon.hpp"
#include "vask/workflow/driver.hpp"
#include "gui/updater/updater.hpp"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the opener
// inherits our environment.
extern char** environ;

namespace corvel_gui::main {
namespace {

std::optional<float> parse_length(std::string_view s) {
  // std::from_chars rejects a leading plus, so one is dropped here; "+800" gives 800, while
  // "++800" still fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be consumed: "800px" stops at the p and counts as no number. A value out
  // of double's range fails through ec.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  // A size the window can't have (NaN, infinite, not above zero) is as good as none.
  if (!std::isfinite(v) || v <= 0 || v > 1e6) return std::nullopt;
  return static_cast<float>(v);
}

// The App's input hook, run by the toolkit before every frame.
class InputHook : public vask_toolkit::Plugin {
 public:
  InputHook(vask_toolkit::Context& ctx, app::App& app) : ctx_(ctx), app_(&app) {}
  std::string_view debug_name() const override { return "corvel-gui input"; }
  void input_hook(vask_toolkit::RawInput& raw) override {
    if (app_) app_->raw_input_hook(ctx_, raw);
  }
  // Cuts the link to the App, after which input_hook does nothing. The plugin is shared with the
  // toolkit's context and may outlive the App it points to.
  void detach() { app_ = nullptr; }

 private:
  vask_toolkit::Context& ctx_;
  app::App* app_;
};

}  // namespace

// Only presence counts: a variable set to nothing, or to "0", is still set.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Copies the value, since the storage getenv returns may change when the environment does. A
// variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

Flags Flags::from_env() {
  Flags f;
  f.list_themes = env_set("CORVEL_GUI_THEMES");
  f.background = env_set("CORVEL_GUI_BACKGROUND");
  // Any one of the three makes the run scripted, so merely giving a size also switches the store
  // path and stops the geometry being remembered.
  f.scripted = env_set("CORVEL_GUI_SCREENSHOT") || env_set("CORVEL_GUI_SIZE") || env_set("CORVEL_GUI_SCRIPT");
  return f;
}

// Reads "WIDTHxHEIGHT", so "1280x800" gives 1280 by 800. Both halves must parse or the whole value
// is dropped for the default; "1280x" never yields a width alone.
vask_toolkit::Vec2 inner_size(const std::optional<std::string>& value) {
  if (!value || !vask_product::text::valid_utf8(*value)) return kDefaultSize;
  // Splits at the first x. In "800x600x2" the height text is "600x2", which fails to parse, so the
  // default is used.
  const size_t x = value->find('x');
  if (x == std::string::npos) return kDefaultSize;
  const auto w = parse_length(std::string_view(*value).substr(0, x));
  const auto h = parse_length(std::string_view(*value).substr(x + 1));
  if (!w || !h) return kDefaultSize;
  return {*w, *h};
}

// Picks where the window keeps its state, with scripted runs kept apart from the user's own data.
// On failure it logs the reason and returns an empty path instead of throwing, so startup goes on.
std::filesystem::path store_path(bool scripted) {
  const vask_product::Product& product = vask_product::tavelon();
  try {
    if (scripted) {
      // Our own folder, never the shared temporary one, where anybody could plant the file.
      return vask_product::private_temp_dir(std::filesystem::temp_directory_path(), product.id) / "corvel-gui-test";
    }
    return product.data_dir_or_temp() / "corvel";
  } catch (const std::exception& e) {
    product.log(fmt::format("the window keeps no state: {}", e.what()));
    return {};
  }
}

// An opener may run as long as the browser it started: the ones still running are left to
// end on their own.
Links::~Links() { reap(); }

void Links::reap() {
  // With WNOHANG, waitpid returns 0 only for a child still running, and that pid stays listed. The
  // pid of an ended child, or -1 for one that can't be waited for, drops the entry, so nothing
  // blocks here.
  std::erase_if(openers_, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
}

// Collects ended openers first, so finished children don't pile up between calls. Each link is
// handled by itself: a refused or failed one is reported and the rest still go ahead.
void Links::open(const std::vector<std::string>& links) {
  reap();
  for (const std::string& link : links) {
    if (!link.starts_with("https://") && !link.starts_with("mailto:")) {
      fmt::print(err_, "not opening {}: only https and mailto links are opened\n", link);
      continue;
    }
    if (print_only_) {
      fmt::print(out_, "open-url: {}\n", link);
      std::fflush(out_);
      continue;
    }
    // The link is the opener's one argument: no shell ever sees it.
    std::string prog = "xdg-open";
    // The argv array needs writable char pointers, hence the local copies; they only have to last
    // until posix_spawnp returns.
    std::string arg = link;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno, so rc is what gets
    // turned into text.
    if (const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); rc == 0) {
      openers_.push_back(pid);
    } else {
      fmt::print(err_, "could not open {}: {}\n", link, vask_base::io_error(rc));
    }
  }
  std::fflush(err_);
}

void save_screenshot(const vask_toolkit::ColorImage& image, const std::filesystem::path& path) {
  // In the format the extension names, as a script's screenshot step writes it.
  const vask_workflow::Image picture{image.width, image.height, image.rgba};
  std::string bytes;
  // A returned value is the reason encoding failed. Throwing before the write leaves any earlier
  // file at this path as it was.
  if (auto why = vask_workflow::driver::encode_picture(picture, path, bytes)) throw vask_base::Error(*why);
  vask_product::write_atomic(path, bytes);
}

// Debug events give nullopt and are not logged. Others become one line: level Warn, target "hot",
// message "skipped" and a field n=2 give "WARN hot: skipped n=2". Any level besides Error and Warn
// is labelled INFO.
std::optional<std::string> core_log_line(const corvel_core::jobs::LogEvent& e) {
  using corvel_core::jobs::LogLevel;
  if (e.level == LogLevel::Debug) return std::nullopt;
  const char* level = e.level == LogLevel::Error ? "ERROR" : e.level == LogLevel::Warn ? "WARN" : "INFO";
  std::string line = fmt::format("{} {}: {}", level, e.target, e.message);
  for (const auto& f : e.fields) line += fmt::format(" {}={}", f.key, f.value);
  return line;
}

int run(int argc, char** argv) {
  const vask_product::Product& product = vask_product::tavelon();
  product.install_crash_log("corvel-gui");
  vask_update::install(vask_update::tavelon(corvel_core::paths::home()));
  // The core's warnings and the hot folders' events go to the app log; without a receiver
  // they would be dropped.
  corvel_core::jobs::set_log_sink([&product](const corvel_core::jobs::LogEvent& e) {
    // The sink is set before the flags are read, so events raised during the rest of startup reach
    // the log as well.
    if (const auto line = core_log_line(e)) product.log(*line);
  });
  vask_mac::set_product(product);

  const Flags flags = Flags::from_env();
  // Answered before any window exists, so listing themes doesn't open one.
  if (flags.list_themes) {
    for (const auto& file : kit::themes().files) fmt::print("{}\n", file.id);
    std::fflush(stdout);
    return 0;
  }
  if (flags.scripted) vask_mac::mac::keep_awake_for_a_script();
  if (flags.background) vask_mac::mac::open_in_background();

  vask_toolkit::WindowOptions opts;
  opts.title = "Tavelon";
  opts.inner_size = inner_size(env_value("CORVEL_GUI_SIZE"));
  opts.min_inner_size = kMinimumSize;
  // The app bar draws the window buttons; there is no system title bar.
  opts.decorated = false;
  opts.focused_on_open = vask_mac::mac::activate_on_open();
  try {
    opts.icon = vask_toolkit::decode_png(app_icon_png());
  } catch (const std::exception&) {
    opts.icon = {};  // an empty icon; the window still opens
  }
  opts.store_path = store_path(flags.scripted);
  opts.remember_geometry = !flags.scripted;
  std::optional<std::filesystem::path> shot;
  if (auto v = env_value("CORVEL_GUI_SCREENSHOT")) shot = std::filesystem::path(*v);
  if (shot) opts.vsync = false;

  // Declared outside the try block, ahead of the window and the App, because the open_links hook
  // holds a reference to it and must not outlive it.
  Links links(stdout, stderr, env_set("CORVEL_GUI_NO_REVEAL"));
  try {
    vask_toolkit::NativeWindow window(opts);
    app::Hooks hooks;
    hooks.open_links = [&](const std::vector<std::string>& l) { links.open(l); };
    hooks.make_updater = [] { return std::make_unique<updater::Updater>(); };
    hooks.screenshot = [&](vask_toolkit::Context& ctx, bool passed) {
      // Exit status of a screenshot run: 0 when it passed, 3 when it did not, 1 when it passed but
      // the picture could not be saved. A failed run keeps its 3 even if saving fails too.
      int status = passed ? 0 : 3;
      try {
        save_screenshot(ctx.screenshot(), *shot);
      } catch (const std::exception& e) {
        fmt::print(stderr, "could not save the screenshot {}: {}\n", vask_product::text::utf8_lossy(shot->native()),
                   e.what());
        if (passed) status = 1;
      }
      // std::_Exit runs no destructors and need not flush stdio, so buffered output is written out
      // first.
      std::fflush(nullptr);
      std::_Exit(status);  // at once: nothing more is drawn or saved
    };
    app::StartInput input;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc; ++i) input.args.emplace_back(argv[i]);
    vask_mac::mac::attach_window(window.ctx(), vask_mac::mac::WindowHost{
                                                   .maximized = [&window] { return window.state().maximized; },
                                                   .clipboard = [&window]() -> std::optional<std::string> {
                                                     return window.clipboard();
                                                   },
                                               });
    // Created after the window, so it is destroyed before it; the App is built on the window's
    // context.
    auto app = std::make_unique<app::App>(window.ctx(), std::move(hooks), std::move(input));
    auto input_hook = std::make_shared<InputHook>(window.ctx(), *app);
    window.ctx().add_plugin(input_hook);
    vask_toolkit::AppHooks run_hooks;
    run_hooks.ui = [&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); };
    run_hooks.save = [&](vask_toolkit::Context& ctx) { app->save(ctx); };
    run_hooks.on_exit = [&](vask_toolkit::Context&) { app->on_exit(); };
    window.run(run_hooks);
    // Must come before the App is destroyed at the end of this block, as the context may still
    // hold the plugin then.
    input_hook->detach();
    vask_mac::mac::detach_window();
  } catch (const std::exception& e) {
    fmt::print(stderr, "{}\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace corvel_gui::main
