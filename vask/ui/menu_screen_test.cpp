// A menu and its submenu in the real window under a virtual X server of the test's own,
// opened by pointer events handed to the frames as the window's own, read back from a
// screenshot; and the accessibility tree the window publishes for its rows.
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "vask/look/fonts.hpp"
#include "vask/theme/color.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"
#include <set>
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::menu {
namespace {

using namespace vask_toolkit;

// Each channel may differ by 4, so 100 matches 104 but not 105; alpha is not compared.
bool near(const uint8_t* px, vask_theme::Color want) {
  auto close = [](int a, int b) { return std::abs(a - b) <= 4; };
  return close(px[0], want.r) && close(px[1], want.g) && close(px[2], want.b);
}

class MenuScreen : public vask_ui::testing::OnScreen {};

// Clicks the button, moves onto the submenu entry, then compares two pixels of the screenshot with
// the theme and looks for the three row roles in the accessibility tree. At one pixel per point,
// rectangles in points serve directly as pixel positions.
TEST_F(MenuScreen, ALevelAndItsHighlightedRowShowTheirTokens) {
  WindowOptions o;
  o.inner_size = {600, 400};
  o.min_inner_size = {100, 100};
  o.position = Vec2{50, 50};
  o.pixels_per_point = 1;
  o.vsync = false;
  NativeWindow w(o);
  w.ctx().set_fonts(vask_look::fonts::definitions());
  w.ctx().enable_a11y(true);
  auto inject = std::make_shared<vask_ui::testing::Injector>();
  w.ctx().add_plugin(inject);

  Item check = Item::action("wrap", "Wrap lines");
  check.check = Check::Checked;
  // This radio entry sits inside the submenu, so its role reaches the tree only if the submenu
  // really opened.
  Item radio = Item::action("mm", "Millimetres");
  radio.radio = true;
  radio.check = Check::Unchecked;
  const std::vector<Item> items{
      Item::action("open", "Open"), Item::submenu("units", "Units", "", {radio, Item::action("in", "Inches")}),
      check};
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const Rect button({20, 20}, {120, 44});
  MenuOutput out;
  auto ui = [&](Context& ctx) {
    registry::clear_handles();
    ctx.show_root([&](Ui& root) {
      root.painter().rect_filled(ctx.screen_rect(), {}, Color::black());
      Response b = root.interact(button, Id::from("units_button"), Sense::click_only());
      out = Menu::button_items_output(b, items);
    });
  };
  FullOutput last;
  // Runs n frames, keeping the output of the last, with a short wait for window events after each.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      last = w.run_frame(ui);
      w.wait_events(0.01);
    }
  };
  // Frames before any input, so that the button has a rectangle for the pointer to hit.
  frames(2);
  // Press and release go into separate frames, as a real click would arrive.
  inject->next = {event::PointerMoved{button.center()}, event::PointerButton{button.center(), PointerButton::Primary, true, {}}};
  frames(1);
  inject->next = {event::PointerButton{button.center(), PointerButton::Primary, false, {}}};
  frames(3);
  ASSERT_TRUE(out.open);
  const auto units = vask_ui::testing::latest_rect("menu:units");
  ASSERT_TRUE(units);
  inject->next = {event::PointerMoved{units->center()}};
  frames(1);
  // A second, small move while the pointer is already on the row: hovering opens a submenu only in
  // a frame where the pointer moved.
  inject->next = {event::PointerMoved{units->center() + Vec2{2, 0}}};
  frames(3);
  const auto level0 = vask_ui::testing::latest_rect("menu:level:0");
  const auto level1 = vask_ui::testing::latest_rect("menu:level:1");
  ASSERT_TRUE(level0 && level1) << "the submenu did not open";
  EXPECT_GT(level1->min.x, level0->max.x);

  const ColorImage img = w.screenshot();
  std::ofstream(std::string(VASK_BINARY_DIR) + "/ui_menu_screen.png", std::ios::binary) << encode_png(img);
  // The level's body, inside its frame beside the rows; the open row's highlight, above its text.
  const uint8_t* body = img.pixel(static_cast<int>(level0->min.x + 3), static_cast<int>(level0->center().y));
  EXPECT_TRUE(near(body, t.dialog_body)) << int(body[0]) << "," << int(body[1]) << "," << int(body[2]);
  // 40 points in from the right and 3 down from the top, this pixel misses the label, the arrow
  // and the rounded corner.
  const uint8_t* row = img.pixel(static_cast<int>(units->max.x - 40), static_cast<int>(units->min.y + 3));
  // The highlight is laid over the level's body, so the expected colour is the blend of the two,
  // not the token itself.
  const vask_theme::Color soft = vask_theme::composite(t.accent_soft, t.dialog_body);
  EXPECT_TRUE(near(row, soft)) << int(row[0]) << "," << int(row[1]) << "," << int(row[2]);

  ASSERT_TRUE(last.platform.a11y);
  // A set, because several rows share a role and only its presence matters.
  std::set<Role> roles;
  for (const auto& [id, node] : last.platform.a11y->nodes) roles.insert(node.role);
  EXPECT_TRUE(roles.count(Role::MenuItem));
  EXPECT_TRUE(roles.count(Role::MenuItemCheckBox));
  EXPECT_TRUE(roles.count(Role::MenuItemRadio));
}

}  // namespace
}  // namespace vask_ui::menu
#endif
