// The forms page: the kit's buttons, icon buttons, actions and form rows, in the day tokens
// on the left and the night tokens on the right.
#include <functional>
#include <initializer_list>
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

// One slot per column, indexed by `side`: 0 is the day column, 1 the night one. Editing one column
// leaves the other's values alone.
struct FormsPage {
  double width[2] = {210, 210};
  int clicks[2] = {};
};

// A row of buttons on one centre line, `height` high, `gap` apart.
void button_row(Ui& ui, float height, float gap, std::initializer_list<std::function<void(Ui&)>> items) {
  ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = gap;
    const Vec2 top = row.cursor();
    // A rectangle of no width claims the row's full height before any item is placed. In a row 40
    // high the centre line is 20 below the top, so a 24-point icon button spans 8 to 32.
    row.expand_to_include(Rect(top, {top.x, top.y + height}));
    for (const auto& item : items)
      row.scope([&](Ui& a) { layout::centred_in(a, layout::centred_key(a), top.y + height / 2, item); });
  });
}

// Reads the tokens in force, so page() has to set PANEL_TOKENS before the call. The fill is
// painted first and the widgets go over it.
void column(Ui& outer, FormsPage& st, int side) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  outer.painter().rect_filled(outer.max_rect(), {}, vask_theme::to_toolkit(t.dialog_body));
  // The panel's inner margin: nothing touches its edge.
  auto inner = outer.child(outer.max_rect().shrink(t.space[6]), Direction::TopDown, outer.make_id("inner"));
  Ui& ui = inner;
  // Set on the inner Ui before its widgets are added, since they take their look from it.
  layout::form_look(ui, t);
  using Kind = actions::ButtonKind;
  const float gap = t.space[4];
  button_row(ui, t.size[15], gap,
             {[&](Ui& r) {
                // Counts for this column alone. The "Clicks on OK" row is drawn further down in
                // the same pass, so it shows the new count at once. button_row runs its items
                // before it returns, which keeps the captures by reference valid.
                if (actions::primary_button(r, "OK").clicked()) ++st.clicks[side];
              },
              [&](Ui& r) { actions::button(r, "Cancel", Kind::Plain); },
              [&](Ui& r) { actions::button(r, "Delete", Kind::Danger); },
              [&](Ui& r) { actions::button(r, "Remove", Kind::DangerOutline); }});
  button_row(ui, t.size[15], gap,
             {[&](Ui& r) { actions::button(r, "Selected", Kind::Selected); },
              [&](Ui& r) { actions::button(r, "Small", Kind::Small); },
              [&](Ui& r) { actions::button(r, "Frameless", Kind::Frameless); },
              [&](Ui& r) { actions::button(r, "Disabled", Kind::enabled_if(false)); },
              [&](Ui& r) { actions::text_button(r, "Undo", true); }});
  button_row(ui, 40, gap,
             {[&](Ui& r) {
                // The icon button draws in a rectangle it is given, so the space is claimed from
                // the row first.
                const Rect at = r.allocate_space({24, 24});
                actions::icon_button_presentation(r, at, "cross", "Close", {}, actions::IconPresentation::Compact);
              },
              [&](Ui& r) {
                const Rect big = r.allocate_space({40, 40});
                // The id is made from this Ui and "pin", apart from the label "Pin" in the
                // options.
                actions::icon_button_with_id(r, big, r.make_id("pin"), {"pin", "Pin", {}, true});
              },
              [&](Ui& r) { actions::icon_label_action(r, "Export", "cross", true, false); },
              [&](Ui& r) { actions::icon_label_action_sized(r, "Print", {}, true, true, true); }});
  layout::row(ui, "Width", [&](Ui& area) {
    // The bounds 1 to 1000 are repeated by hand in the caption below, so the two change together.
    return vask_ui::fields::bounded_number_field(area, st.width[side], {1.0, 1000.0}, {{1}, "", " mm", 1, {}});
  });
  layout::caption_in(ui, "Width", "Between 1 and 1000 mm", vask_theme::to_toolkit(t.form_dim));
  layout::value_row(ui, "Clicks on OK", std::to_string(st.clicks[side]));
}

void page(Context& ctx, FormsPage& st) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    const Rect all = ui.max_rect();
    // Each column gets half: on a page from 0 to 1000, side 0 spans 0 to 500 and side 1 spans 500
    // to 1000.
    const float half = all.width() / 2;
    for (int side = 0; side < 2; ++side) {
      // Set before the column is drawn, because column() and the kit's widgets read the tokens as
      // they draw.
      vask_theme::PANEL_TOKENS = side == 0 ? vask_theme::Tokens::light() : vask_theme::Tokens::dark();
      // Both columns hold the same labels, so each child gets an id from its side number.
      auto col = ui.child(Rect({all.min.x + half * side, all.min.y}, {all.min.x + half * (side + 1), all.max.y}),
                          Direction::TopDown, ui.make_id(side));
      column(col, st, side);
    }
    // Clears the override, so what is drawn after this page doesn't come out in the night tokens.
    vask_theme::PANEL_TOKENS.reset();
  });
}

}  // namespace

// The state lives as long as the returned function, so widths and click counts carry over from
// frame to frame.
PageUi make_forms_page() {
  auto st = std::make_shared<FormsPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
