// vask/workflow/window_platform.hpp: the platform a real window gives a workflow run.
//
//   WindowPlatform  menus, window glue and the clipboard through vask_mac (the native menu
//                   bar and window glue), and screenshots of the context's window. A picture
//                   asked for during a frame is taken once that frame is drawn: the runner
//                   calls take_screenshots at the start of the next frame, before driving
//                   the run. The end of the process goes to the runner's own hook, so it
//                   can close its window and return the status.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/toolkit/context.hpp"
#include "vask/workflow/app.hpp"

namespace vask_workflow {

class WindowPlatform : public Platform {
 public:
  // `exit` ends the process with a status; empty, the process exits at once.
  explicit WindowPlatform(vask_toolkit::Context& ctx, std::function<void(int status)> exit = {})
      : ctx_(ctx), exit_(std::move(exit)) {}

  std::optional<std::string> pick_menu_item(std::string_view title) override;
  std::optional<bool> menu_item(std::string_view title) override;
  std::optional<bool> menu_item_enabled(std::string_view title) override;
  std::optional<std::string> close_button() override;
  void terminate() override;
  std::optional<std::string> send_open_documents(const std::vector<std::string>& paths) override;
  std::optional<std::string> clipboard_text() override;
  bool key_equivalent(vask_toolkit::Key key, const vask_toolkit::Modifiers& modifiers) override;
  void screenshot(std::function<void(const Image&)> done, std::function<void(const std::string&)> failed) override;
  void exit(int status) override;

  // Takes the pictures asked for in the frame before and hands them over.
  void take_screenshots();
  bool screenshots_pending() const { return !pending_.empty(); }

 private:
  struct Shot {
    std::function<void(const Image&)> done;
    std::function<void(const std::string&)> failed;
  };
  vask_toolkit::Context& ctx_;
  std::function<void(int)> exit_;
  std::vector<Shot> pending_;
};

}  // namespace vask_workflow
