// The Commands page: the demo application's commands as buttons, its state, a number field
// and the canvas, beside the native menu bar's stand-in that mirrors the same commands.
#include <string>

#include <fmt/format.h>

#include "vask/gallery/demo.hpp"
#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/fields.hpp"

namespace vask_gallery {

using namespace vask_toolkit;

namespace {

void page(Context& ctx, Demo& demo) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    heading(ui, "Commands");
    ui.horizontal([&](Ui& row) {
      // The outer loop fixes the order of the buttons whatever the registry's order. An identifier
      // that the registry lacks simply gets no button.
      for (std::string_view id : {"demo.press", "demo.reset", "view.grid", "demo.cut"})
        for (const auto& spec : demo.registry().specs())
          if (spec.id == id && button(row, spec.label_for(demo.state)).clicked()) demo.act(id);
    });
    // A reference, not a copy, taken after the buttons: what demo.act changes in the state shows
    // in the same frame.
    const DemoState& s = demo.state;
    label(ui, fmt::format("Presses: {}", s.presses));
    label(ui, fmt::format("Grid: {}", s.grid ? "on" : "off"));
    label(ui, fmt::format("Cuts: {}", s.cuts));
    ui.horizontal([&](Ui& row) {
      label(row, "Width");
      row.scope([&](Ui& field) {
        // The tag is set inside the field's own scope and before the field is drawn.
        field.set_tag("vask_form_label", std::string("Width"));
        vask_ui::fields::bounded_number_field(field, demo.state.width, {1, 1000}, {.decimals = 2, .prefix = "", .suffix = " mm", .speed = 1, .least_decimals = {}});
      });
    });
    std::string dropped;
    for (const auto& d : s.dropped) dropped += (dropped.empty() ? "" : ", ") + d;
    label(ui, "Dropped: " + (dropped.empty() ? std::string("nothing") : dropped));
    label(ui, s.clicked_mm ? fmt::format("Clicked at {:.1f}, {:.1f} mm", s.clicked_mm->first, s.clicked_mm->second)
                           : std::string("Clicked at nothing yet"));
    // Measured after the other widgets are laid out, so the canvas gets what is left, but at least
    // 100 each way even when the window is too small.
    const Vec2 room = ui.available_size();
    demo.canvas(ui, {std::max(room.x, 100.0f), std::max(room.y, 100.0f)});
  });
}

}  // namespace

PageUi make_commands_page() {
  return [](Context& ctx) {
    // The pointer is looked up on each frame and not owned here. If it is missing or null, the
    // page draws nothing.
    if (Demo* demo = ctx.temp<Demo*>(demo_key()).value_or(nullptr)) page(ctx, *demo);
  };
}

}  // namespace vask_gallery
