// vask/gallery/demo.hpp: the small application the gallery's Commands page shows and that
// workflow scripts drive.
//
//   DemoState  what the demo commands change: presses, the grid, the width, the cuts, the
//              files dropped on the window and where the sheet was last clicked
//   Demo       the state, its command registry and menu layout, and the workflow's view of
//              it (vask_workflow::App): commands run through the registry, the canvas
//              ("Gang sheet") maps sheet millimetres to the screen. It has no steps of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/commands/registry.hpp"
#include "vask/workflow/app.hpp"

namespace vask_toolkit {
class Ui;
}

namespace vask_gallery {

struct DemoState {
  uint32_t presses = 0;
  bool grid = false;
  double width = 100;
  uint32_t cuts = 0;
  std::vector<std::string> dropped;
  std::optional<std::pair<double, double>> clicked_mm;
};

class Demo : public vask_workflow::App {
 public:
  // The sheet the canvas shows, in millimetres.
  static constexpr double kSheetWidth = 200, kSheetHeight = 100;

  Demo();
  DemoState state;

  const vask_commands::registry::Registry<DemoState>& registry() const { return registry_; }
  const vask_commands::keymap::Keymap& keymap() const { return keymap_; }
  std::vector<vask_commands::menu::MenuDef> layout() const;
  vask_commands::menu::MenuBar menus(bool typing) const;
  // Runs a command as the person at the window would.
  void act(std::string_view id);

  std::variant<vask_base::Node, std::string> run_command(std::string_view id, const vask_base::Node& params,
                                                         vask_workflow::Caller caller) override;
  std::optional<vask_toolkit::Vec2> screen_at(double x_mm, double y_mm) override;

  // The canvas: draws the sheet, takes clicks, and is remembered for screen_at until the
  // next frame that doesn't show it.
  void canvas(vask_toolkit::Ui& ui, vask_toolkit::Vec2 size);
  void begin_frame(uint64_t frame);

 private:
  vask_commands::registry::Registry<DemoState> registry_;
  vask_commands::keymap::Keymap keymap_;
  std::optional<vask_toolkit::Rect> canvas_rect_;
  uint64_t canvas_frame_ = 0, frame_ = 0;
};

}  // namespace vask_gallery
