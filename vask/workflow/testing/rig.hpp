// vask/workflow/testing/rig.hpp: a workflow run on a headless context, with a fake clock,
// a fake platform and a small application, for the driver's tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/workflow/driver.hpp"

namespace vask_workflow::testing {

struct FakePlatform : Platform {
  std::map<std::string, std::pair<bool, bool>> menu;  // title -> (ticked, enabled)
  std::vector<std::string> picked;
  std::optional<std::string> clipboard;
  std::optional<int> exit_status;
  bool shots = true;
  std::optional<std::string> pick_menu_item(std::string_view t) override {
    if (!menu.count(std::string(t))) return Platform::pick_menu_item(t);
    picked.emplace_back(t);
    return std::nullopt;
  }
  std::optional<bool> menu_item(std::string_view t) override {
    auto it = menu.find(std::string(t));
    if (it == menu.end()) return std::nullopt;
    return it->second.first;
  }
  std::optional<bool> menu_item_enabled(std::string_view t) override {
    auto it = menu.find(std::string(t));
    if (it == menu.end()) return std::nullopt;
    return it->second.second;
  }
  std::optional<std::string> clipboard_text() override { return clipboard; }
  void screenshot(std::function<void(const Image&)> done, std::function<void(const std::string&)> failed) override {
    if (!shots) return failed("no window");
    Image img{4, 2, std::vector<uint8_t>(4 * 2 * 4, 200)};
    done(img);
  }
  void exit(int status) override {
    if (!exit_status) exit_status = status;
  }
};

struct FakeApp : App {
  std::function<StepOutcome(const std::any&, double, uint32_t)> own;
  std::function<std::variant<vask_base::Node, std::string>(std::string_view, const vask_base::Node&, Caller)> run;
  std::optional<vask_toolkit::Vec2> origin;  // where sheet (0, 0) is; 1 mm = 1 point
  uint64_t selected = 0, pieces = 0;
  ParseAnswer parse_step(const std::vector<std::string>& w) override {
    if (w[0] == "own") return std::any(w.size() > 1 ? w[1] : std::string());
    return NotMine{};
  }
  StepOutcome own_step(const std::any& s, double el, uint32_t frames) override { return own(s, el, frames); }
  std::variant<vask_base::Node, std::string> run_command(std::string_view id, const vask_base::Node& p,
                                                         Caller c) override {
    return run ? run(id, p, c) : vask_base::Node::table();
  }
  std::optional<vask_toolkit::Vec2> screen_at(double x, double y) override {
    if (!origin) return std::nullopt;
    return *origin + vask_toolkit::Vec2{static_cast<float>(x), static_cast<float>(y)};
  }
  uint64_t selected_count() override { return selected; }
  uint64_t piece_count() override { return pieces; }
};

// Frames of `ui` driven by a script. Each frame: drive, keep the events the driver sent,
// run the frame, advance the clock by dt.
class Rig {
 public:
  explicit Rig(std::string_view script, double dt = 0.1);
  ~Rig();
  vask_toolkit::Context ctx;
  FakePlatform platform;
  FakeApp app;
  double clock = 100, dt;
  std::function<void(vask_toolkit::Ui&)> ui;
  std::filesystem::path report;
  std::unique_ptr<driver::Workflow> run;
  std::vector<std::vector<vask_toolkit::Event>> sent;  // per frame
  std::vector<vask_toolkit::Modifiers> modifiers;      // per frame
  std::vector<vask_toolkit::Event> real;               // the user's events for the next frame

  void frame();
  // Frames until the run finishes or `seconds` of the fake clock pass.
  void until_done(double seconds = 60);
  std::string report_text() const;
};

}  // namespace vask_workflow::testing
