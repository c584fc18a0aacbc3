// The App bar page: a bar with a brand, a menu, document tabs (one edited, one working, a
// new-tab button), end items of every kind and drawn window buttons, so the buttons act on
// the gallery's own window. The tabs follow what the user does; the last action is shown.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/app_bar.hpp"

namespace vask_gallery {

using namespace vask_toolkit;
namespace bar = vask_ui::app_bar;
namespace tabs = vask_ui::tabs;

namespace {

// Lives as long as the page's callback, so tabs, pill and last action persist from frame to frame
// while the bar itself is described anew each time.
struct AppBarPage {
  tabs::TabStrip strip;
  // Only ever goes up, so closing "Untitled 1" does not free its number for the next new tab.
  int opened = 0;
  bool pill = true;
  std::string last = "nothing yet";
  AppBarPage() {
    strip.tabs = {{"Banner 1200 × 600", {}, {}, false},
                  {"Poster A1", {}, {}, true},
                  {"Stickers sheet", 0.42f, std::string("Cutting, 42 % done"), false},
                  {"Window decal with a very long name that will not fit", {}, {}, false}};
    strip.new_button = true;
    strip.context_items = std::vector<vask_ui::menu::Item>{vask_ui::menu::Item::action("tab.duplicate", "Duplicate")};
  }
};

// Visits with one overload for each kind of action, so adding a kind to BarAction without one here
// should stop the build.
std::string describe(const bar::BarAction& a) {
  struct V {
    std::string operator()(const bar::ItemClicked& c) { return "item " + c.id; }
    std::string operator()(const bar::HidePill& c) { return "hide " + c.id; }
    std::string operator()(const bar::SearchActivated& c) { return "search " + c.id; }
    std::string operator()(const bar::MenuCommand& c) { return "menu " + c.command; }
    std::string operator()(const bar::Chrome& c) { return "window " + std::to_string(int(c.action.value())); }
    std::string operator()(const bar::Tab&) { return "tab"; }
  };
  return std::visit(V{}, a);
}

// An action holds exactly one alternative, so at most one of these branches runs. Indexes for
// closing and moving are checked against the list before use.
void apply(AppBarPage& st, const tabs::TabAction& a) {
  auto& list = st.strip.tabs;
  if (auto* s = std::get_if<tabs::Select>(&a)) st.strip.active = s->index;
  if (auto* c = std::get_if<tabs::Close>(&a); c && c->index < list.size()) {
    list.erase(list.begin() + static_cast<long>(c->index));
    // Closing the last of four tabs while it is active leaves three, and active goes from 3 to 2.
    // The test for an empty list keeps size() - 1 from wrapping.
    if (st.strip.active >= list.size() && !list.empty()) st.strip.active = list.size() - 1;
  }
  if (std::holds_alternative<tabs::New>(a)) {
    list.push_back({"Untitled " + std::to_string(++st.opened), {}, {}, false});
    st.strip.active = list.size() - 1;
  }
  if (auto* m = std::get_if<tabs::Move>(&a); m && m->from < list.size() && m->to < list.size()) {
    // Copied first because erase destroys the element. The target index refers to the list after
    // removal: moving A from 0 to 2 in A B C D gives B C D, then B C A D, with A at 2.
    tabs::DocTab moved = list[m->from];
    list.erase(list.begin() + static_cast<long>(m->from));
    list.insert(list.begin() + static_cast<long>(m->to), moved);
    st.strip.active = m->to;
  }
}

void page(Context& ctx, AppBarPage& st) {
  CentralPanel().show(ctx, [&](Ui& ui) {
    const Rect area = ui.max_rect();
    const Rect bar_rect({area.min.x, area.min.y}, {area.max.x, area.min.y + 40});
    std::vector<bar::BarItem> end{bar::BarItem::search("find", "Search commands", "Ctrl+K")};
    // Left out once the pill is hidden; the button at the bottom of the page brings it back.
    if (st.pill) end.push_back(bar::BarItem::pill("update", "download", "Update ready", bar::PillTone::Warning, true));
    end.push_back(bar::BarItem::separator());
    end.push_back(bar::BarItem::icon("help", "help", "Help", true, true, "F1"));
    end.push_back(bar::BarItem::text("version", "1.0", true, "Version"));
    const std::vector<vask_ui::menu::Item> menu{vask_ui::menu::Item::action("file.open", "Open…"),
                                                vask_ui::menu::Item::action("file.quit", "Quit")};
    bar::AppBarSpec spec;
    spec.brand = "Tavelon";
    spec.mark = "settings";
    spec.menu = menu;
    spec.end = end;
    // Passed by address, so the strip must outlive the call below. Changes to its list wait until
    // the bar has returned its actions.
    spec.tabs = &st.strip;
    spec.chrome = bar::ChromeMode::DrawnButtons;
    const bar::BarOutput out = bar::show_in(ui, spec, bar_rect);
    if (auto b = bar::brand_button(ui, "About Tavelon"); b && b->clicked()) st.last = "brand";
    // Runs after the brand check, so an action in the same frame replaces "brand" as the last one.
    for (const auto& a : out.actions) {
      st.last = describe(a);
      if (auto* t = std::get_if<bar::Tab>(&a)) apply(st, t->action);
      if (auto* h = std::get_if<bar::HidePill>(&a); h && h->id == "update") st.pill = false;
    }
    // Drawn after the actions are applied, so the text already names this frame's action.
    auto below = ui.child(Rect({area.min.x + 12, bar_rect.max.y + 12}, area.max), Direction::TopDown);
    heading(below, "App bar");
    label(below, "Last action: " + st.last);
    if (!st.pill && button(below, "Show the update pill again").clicked()) st.pill = true;
  });
}

}  // namespace

PageUi make_app_bar_page() {
  // Shared ownership lets copies of the returned callback work on one state, while each call of
  // this function starts a fresh page.
  auto st = std::make_shared<AppBarPage>();
  return [st](Context& ctx) { page(ctx, *st); };
}

}  // namespace vask_gallery
