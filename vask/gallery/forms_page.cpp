// The forms page: the kit's buttons, icon buttons, actions and form rows, in the day tokens
// on the left and the night tokens on the right.
#include <memory>
#include <string>

#include "vask/gallery/pages.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/layout.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
namespace actions = vask_ui::actions;
namespace layout = vask_ui::layout;

namespace {

struct FormsPage {
  double width[2] = {210, 210};
  int clicks[2] = {};
};

void column(Ui& ui, FormsPage& st, int side) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  ui.painter().rect_filled(ui.max_rect(), {}, vask_theme::to_toolkit(t.dialog_body));
  layout::form_look(ui, t);
  using Kind = actions::ButtonKind;
  ui.horizontal([&](Ui& row) {
    if (actions::primary_button(row, "OK").clicked()) ++st.clicks[side];
    actions::button(row, "Cancel", Kind::Plain);
    actions::button(row, "Delete", Kind::Danger);
    actions::button(row, "Remove", Kind::DangerOutline);
  });
  ui.horizontal([&](Ui& row) {
    actions::button(row, "Selected", Kind::Selected);
    actions::button(row, "Small", Kind::Small);
    actions::button(row, "Frameless", Kind::Frameless);
    actions::button(row, "Disabled", Kind::enabled_if(false));
    actions::text_button(row, "Undo", true);
  });
  ui.horizontal([&](Ui& row) {
    const Rect at = row.allocate_space({24, 24});
    actions::icon_button_presentation(row, at, "cross", "Close", {}, actions::IconPresentation::Compact);
    const Rect big = row.allocate_space({40, 40});
    actions::icon_button_with_id(row, big, row.make_id("pin"), {"pin", "Pin", {}, true});
    actions::icon_label_action(row, "Export", "cross", true, false);
    actions::icon_label_action_sized(row, "Print", {}, true, true, true);
  });
  layout::row(ui, "Width", [&](Ui& area) {
    return vask_ui::fields::bounded_number_field(area, st.width[side], {1.0, 1000.0}, {{1}, "", " mm", 1});
  });
  layout::caption_in(ui, "Width", "Between 1 and 1000 mm", vask_theme::to_toolkit(t.form_dim));
  layout::value_row(ui, "Clicks on OK", std::to_string(st.clicks[side]));
}

void page(Context& ctx, FormsPage& st) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    const Rect all = ui.max_rect();
    const float half = all.width() / 2;
    for (int side = 0; side < 2; ++side) {
      vask_theme::PANEL_TOKENS = side == 0 ? vask_theme::Tokens::light() : vask_theme::Tokens::dark();
      auto col = ui.child(Rect({all.min.x + half * side, all.min.y}, {all.min.x + half * (side + 1), all.max.y}),
                          Direction::TopDown, ui.make_id(side));
      column(*col, st, side);
    }
    vask_theme::PANEL_TOKENS.reset();
  });
}

}  // namespace

PageUi make_forms_page() {
  auto st = std::make_shared<FormsPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
