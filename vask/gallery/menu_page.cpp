// The Menus page: a button that drops a menu with every kind of row (shortcuts, check and
// radio marks, a heading, a note, a disabled and a dangerous entry, a submenu two deep) and
// a text field with its Cut/Copy/Paste menu. The last choice is shown under the button.
#include <memory>
#include <string>
#include <vector>

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/text_menu.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
using vask_ui::menu::Check;
using vask_ui::menu::Item;

namespace {

// Rebuilds the whole menu from a small lasting state on each draw, so the check and radio marks
// are derived from that state and not stored in the rows. The rows go to the menu under a button,
// and a chosen row comes back with a command string that is turned into a change of state. Because
// the rows are built before the choice is applied, a changed mark shows from the next frame on.
struct MenuPage {
  bool rulers = true;
  bool millimetres = true;
  std::string last = "nothing yet";
  std::string field = "Select a word, then right-click it";
};

std::vector<Item> items(const MenuPage& st) {
  auto shortcut = [](Item it, std::string_view chord) {
    it.shortcut = vask_ui::menu::chord_label(chord);
    return it;
  };
  Item rulers = Item::action("view.rulers", "Show rulers");
  rulers.check = st.rulers ? Check::Checked : Check::Unchecked;
  rulers.keep_open = true;
  // One flag drives both unit rows: true checks Millimetres and unchecks Inches, false does the
  // reverse, so the two can't be marked together.
  Item mm = Item::action("units.mm", "Millimetres");
  mm.radio = true;
  mm.check = st.millimetres ? Check::Checked : Check::Unchecked;
  Item in = Item::action("units.in", "Inches");
  in.radio = true;
  in.check = st.millimetres ? Check::Unchecked : Check::Checked;
  Item locked = Item::action("job.lock", "Lock job");
  locked.enabled = false;
  Item remove = Item::action("job.delete", "Delete job", "cross");
  remove.danger = true;
  remove.help = "Removes the job from the queue";
  return {
      shortcut(Item::action("edit.undo", "Undo", "undo"), "Ctrl+Z"),
      shortcut(Item::action("edit.redo", "Redo", "redo"), "Ctrl+Shift+Z"),
      Item::action("-", ""),
      Item::action("#view", "View"),
      rulers,
      Item::submenu("units", "Units", "", {mm, in, Item::submenu("more", "More", "", {Item::action("units.pt", "Points")})}),
      Item::action("-", ""),
      Item::note("Two jobs in the queue"),
      locked,
      remove,
  };
}

void page(Context& ctx, MenuPage& st) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    heading(ui, "Menus");
    Response b = button(ui, "Job menu");
    auto out = vask_ui::menu::Menu::button_items_output(b, items(st));
    if (out.chosen) {
      // The label is recorded for whatever row was chosen, but only the three commands compared
      // below change a mark; "units.pt", for example, changes just the line under the button.
      // These strings must stay equal to the ones given in items().
      st.last = out.chosen->label;
      // Rulers flips on each choice, while the units set a fixed value, so choosing the unit that
      // is already marked leaves it marked.
      if (out.chosen->command == "view.rulers") st.rulers = !st.rulers;
      if (out.chosen->command == "units.mm") st.millimetres = true;
      if (out.chosen->command == "units.in") st.millimetres = false;
    }
    label(ui, "Chosen: " + st.last);
    ui.add_space(12);
    Response f = text_edit_singleline(ui, st.field, {}, Id::from("gallery-menu-field"));
    vask_ui::text_menu::StringBuffer buf(st.field);
    vask_ui::text_menu::menu(ui, f, buf, false);
  });
}

}  // namespace

PageUi make_menu_page() {
  auto st = std::make_shared<MenuPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
