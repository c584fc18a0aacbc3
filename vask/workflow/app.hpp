// vask/workflow/app.hpp: what a workflow run asks of the application, and of the platform.
//
//   App          the application's side: its own script steps (parsed, timed, run), its
//                commands, the sheet-to-screen mapping and the counts the checks read.
//                The defaults are an application without own steps, canvas or pieces.
//   StepOutcome  what the application answers for one of its own steps
//   Platform     the native menu bar, window glue, screenshots and the process's end, as
//                the driver uses them; the defaults are a platform without a menu bar
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/toolkit/keys.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_workflow {

namespace outcome {
struct Done { std::string note; };
struct Wait {};
struct Expand { std::vector<std::string> lines; };
struct End { std::string note; };
struct Fail { std::string message; };
}  // namespace outcome
using StepOutcome =
    std::variant<outcome::Done, outcome::Wait, outcome::Expand, outcome::End, outcome::Fail>;

// Set on the UI thread while a workflow script runs.
inline thread_local bool RUNNING = false;

// The answer of the application's parser for one line.
struct NotMine {};
using ParseAnswer = std::variant<NotMine, std::any, std::string>;  // own step, or an error

}  // namespace vask_workflow

// The command registry's caller kinds (vask/commands/registry.hpp), declared here without
// the registry's heavy header; the driver calls as an agent.
namespace vask_commands::registry {
enum class Caller : uint8_t;
}

namespace vask_workflow {

using vask_commands::registry::Caller;
inline constexpr Caller kAgent = static_cast<Caller>(2);

class App {
 public:
  virtual ~App() = default;
  // The expanded words of one line.
  virtual ParseAnswer parse_step(const std::vector<std::string>& words) {
    (void)words;
    return NotMine{};
  }
  // Seconds an own step may run.
  virtual double step_limit(const std::any& step) {
    (void)step;
    return 20;
  }
  virtual StepOutcome own_step(const std::any& step, double elapsed_seconds, uint32_t frames) {
    (void)step, (void)elapsed_seconds, (void)frames;
    return outcome::Fail{"this app has no steps of its own"};
  }
  // The JSON reply, or the error's display text.
  virtual std::variant<vask_base::Node, std::string> run_command(std::string_view id,
                                                                 const vask_base::Node& params,
                                                                 Caller caller) = 0;
  // A sheet point (mm) on screen, none while the canvas isn't showing.
  virtual std::optional<vask_toolkit::Vec2> screen_at(double x_mm, double y_mm) {
    (void)x_mm, (void)y_mm;
    return std::nullopt;
  }
  virtual uint64_t selected_count() { return 0; }
  virtual uint64_t piece_count() { return 0; }
};

// Straight-alpha RGBA8 pixels, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Native menu items by title: pick (an error text on failure), whether one is ticked
  // (none: no such item), whether one can be chosen.
  virtual std::optional<std::string> pick_menu_item(std::string_view title);
  virtual std::optional<bool> menu_item(std::string_view title);
  virtual std::optional<bool> menu_item_enabled(std::string_view title);
  // Window glue: the close button (an error text on failure), termination, documents sent
  // to the program, the clipboard's text.
  virtual std::optional<std::string> close_button();
  virtual void terminate() {}
  virtual std::optional<std::string> send_open_documents(const std::vector<std::string>& paths);
  virtual std::optional<std::string> clipboard_text() { return std::nullopt; }
  // Offers a key press to the native menus first, as the system does with real keys: true
  // when a menu item took it.
  virtual bool key_equivalent(vask_toolkit::Key key, const vask_toolkit::Modifiers& modifiers) {
    (void)key;
    (void)modifiers;
    return false;
  }
  // Takes a picture of the window once the frame is drawn and hands it to `done`; an
  // error text when the window can give none.
  virtual void screenshot(std::function<void(const Image&)> done,
                          std::function<void(const std::string&)> failed) {
    (void)done;
    failed("this window takes no screenshots");
  }
  // Ends the process.
  virtual void exit(int status);
};

}  // namespace vask_workflow
