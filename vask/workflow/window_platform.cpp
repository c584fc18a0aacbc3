/*
 * Passes menu, window, clipboard and key requests straight to the native layer, and handles
 * screenshots and process exit itself. A screenshot request only queues its two callbacks in
 * pending_ and asks for a repaint. A later take_screenshots call empties that queue and answers
 * the requests in the order they came.
 */
#include "vask/workflow/window_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "vask/mac/menu_bar.hpp"
#include "vask/mac/window.hpp"

namespace vask_workflow {

namespace mac = vask_mac::mac;

std::optional<std::string> WindowPlatform::pick_menu_item(std::string_view title) { return mac::pick_menu_item(title); }
std::optional<bool> WindowPlatform::menu_item(std::string_view title) { return mac::menu_item(title); }
std::optional<bool> WindowPlatform::menu_item_enabled(std::string_view title) { return mac::menu_item_enabled(title); }
std::optional<std::string> WindowPlatform::close_button() { return mac::close_button(); }
void WindowPlatform::terminate() { mac::terminate(); }
std::optional<std::string> WindowPlatform::send_open_documents(const std::vector<std::string>& paths) {
  return mac::send_open_documents(paths);
}
std::optional<std::string> WindowPlatform::clipboard_text() { return mac::clipboard_text(); }
bool WindowPlatform::key_equivalent(vask_toolkit::Key key, const vask_toolkit::Modifiers& modifiers) {
  return mac::perform_key_equivalent(key, modifiers);
}

void WindowPlatform::screenshot(std::function<void(const Image&)> done, std::function<void(const std::string&)> failed) {
  pending_.push_back({std::move(done), std::move(failed)});
  // A finished run asks for no more frames; the picture still needs the next one.
  ctx_.request_repaint();
}

void WindowPlatform::take_screenshots() {
  // A callback may ask for another picture (or end the process): take this frame's only.
  std::vector<Shot> shots = std::move(pending_);
  // Must come before the callbacks run: a request they push then lands in pending_ and waits for
  // the next call.
  pending_.clear();
  // Captures once per request, so two queued requests mean two ctx_.screenshot() calls.
  for (Shot& shot : shots) {
    Image image;
    std::string error;
    try {
      vask_toolkit::ColorImage pixels = ctx_.screenshot();
      image = Image{pixels.width, pixels.height, std::move(pixels.rgba)};
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty()) shot.done(image);
    else shot.failed(error);
  }
}

// With a hook set, this returns whenever the hook does, so callers can't count on the process
// being gone.
void WindowPlatform::exit(int status) {
  if (exit_) return exit_(status);
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace vask_workflow
