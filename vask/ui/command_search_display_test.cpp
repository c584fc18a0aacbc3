// The command search palette in a real window under a virtual X server of the test's own,
// below the app bar: typed into and run by events handed to the frames as the window's own,
// read back from a screenshot and from the accessibility tree the window publishes.
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "vask/commands/registry.hpp"
#include "vask/commands/search.hpp"
#include "vask/look/fonts.hpp"
#include "vask/theme/color.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/command_search.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::command_search {
namespace {

namespace tk = vask_toolkit;
using tk::testing::distance;
using tk::testing::px;
using vask_commands::registry::Row;
using vask_theme::Tokens;
using vask_ui::testing::rgb;

class CommandSearchOnScreen : public testing::OnScreen {};

// Builds a row the palette will list and can run: `in_search` is set because rows without it are
// left out of the results, and `reason` stays unset because a row with one only leaves a notice
// when chosen.
Row row(std::string_view id, std::string label, std::string_view icon, std::string_view help) {
  Row r;
  r.id = id;
  r.label = std::move(label);
  r.icon = icon;
  r.help = help;
  r.in_search = true;
  return r;
}

TEST_F(CommandSearchOnScreen, TypedAndRunByEventsBelowTheBar) {
  const Tokens t = Tokens::light();
  // The expected spacing and colours below are read from this same `t`, so they hold only while
  // these tokens are in force for the frames.
  testing::TokensInForce in_force(t);
  tk::WindowOptions o;
  o.inner_size = {700, 420};
  o.position = tk::Vec2{40, 40};
  // At one pixel per point, the rectangles read from the registry index the screenshot's pixels
  // directly.
  o.pixels_per_point = 1;
  o.vsync = false;
  tk::NativeWindow w(o);
  w.ctx().set_fonts(vask_look::fonts::definitions());
  w.ctx().enable_a11y(true);
  // Shared with the context as a plugin, so the test can keep its own pointer and set `next`
  // between frames.
  auto inject = std::make_shared<testing::Injector>();
  w.ctx().add_plugin(inject);

  std::vector<Row> rows{row("file.open", "Open file", "open", "Opens a design"),
                        row("rip.preview", "Preview the rip", "", "Shows the separations"),
                        row("rip.start", "Start RIP", "play", "Rips the sheet"),
                        row("view.grid", "Show grid", "", "")};
  rows[2].keys = {*vask_commands::keys::parse_chord("Cmd+R")};
  rows[2].effect = vask_commands::registry::Effect::Machine;
  std::vector<vask_commands::search::Candidate> candidates;
  for (const Row& r : rows) candidates.push_back(vask_commands::registry::candidate(r));
  // The expected winner is computed with the palette's own ranking and no recent ids, matching the
  // empty `s.recent`. Two labels contain "rip", and this test doesn't fix which of them comes
  // first.
  const std::string_view top = rows[vask_commands::search::rank("rip", candidates, {}).at(0)].id;

  CommandSearch s;
  s.open = s.focus_query = true;
  // Holds a copy of the id and is never reset by a frame, so a choice made in one frame is still
  // there after the later ones.
  std::optional<std::string> chosen;
  tk::Rect bar;
  auto ui = [&](tk::Context& ctx) {
    // Handles are dropped before anything is drawn, so `latest_rect` finds what the newest frame
    // laid out.
    registry::clear_handles();
    ctx.show_root([&](tk::Ui& root) {
      root.painter().rect_filled(ctx.screen_rect(), {}, tk::Color::black());
      app_bar::AppBarSpec spec;
      spec.brand = "Tavelon";
      bar = tk::Rect({0, 0}, {root.max_rect().max.x, 40});
      app_bar::show_in(root, spec, bar);
    });
    if (auto out = command_search(ctx, s, rows, false)) chosen = std::string(out->id);
  };
  tk::FullOutput last;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      last = w.run_frame(ui);
      w.wait_events(0.01);
    }
  };
  frames(4);
  const auto window = testing::latest_rect("command_search:window");
  ASSERT_TRUE(window);
  EXPECT_FLOAT_EQ(window->min.y, bar.max.y + t.space[4]) << "the palette opens below the bar";

  inject->next = {tk::event::Text{"rip"}};
  frames(4);
  EXPECT_EQ(s.query, "rip");
  ASSERT_TRUE(last.platform.a11y);
  const tk::Node* field = nullptr;
  // `field` points into `last`, so it must be read before the next call to `frames` replaces that
  // output. The label check confirms that the input found is the palette's.
  for (const auto& [id, node] : last.platform.a11y->nodes)
    if (node.role == tk::Role::TextInput) field = &node;
  ASSERT_TRUE(field);
  EXPECT_EQ(field->value, "rip");
  EXPECT_EQ(field->label, "Search commands");

  const tk::ColorImage img = w.screenshot();
  std::ofstream(std::string(VASK_BINARY_DIR) + "/ui_command_search_screen.png", std::ios::binary) << encode_png(img);
  const auto selected = testing::latest_rect("command_search:" + std::string(top));
  const auto footer = testing::latest_rect("command_search:footer");
  ASSERT_TRUE(selected && footer);
  // Typing put the selection on the top row, whose fill is the soft accent laid over the dialog
  // body, so the expected colour is the blend of the two. Both samples are taken near a side edge
  // at mid-height, with a colour distance of up to 4 allowed.
  const vask_theme::Color soft = vask_theme::composite(t.accent_soft, t.dialog_body);
  EXPECT_LE(distance(px(img, static_cast<int>(selected->min.x) + 3, static_cast<int>(selected->center().y)), rgb(soft)),
            4);
  EXPECT_LE(distance(px(img, static_cast<int>(footer->max.x) - 10, static_cast<int>(footer->center().y)),
                     rgb(t.dialog_footer)),
            4);

  // A press and then its release, without modifiers, since only a plain Return belongs to the
  // palette.
  inject->next = {tk::event::Key{tk::Key::Enter, true, false, {}}, tk::event::Key{tk::Key::Enter, false, false, {}}};
  frames(3);
  EXPECT_EQ(chosen, std::string(top));
  EXPECT_FALSE(s.open);
  // The test never calls `used`, so this entry shows that `command_search` records the choice
  // itself.
  EXPECT_EQ(s.recent, std::vector<std::string>{std::string(top)});
  // The handles are shared beyond this test, so the last frame's are cleared rather than left for
  // the next one.
  registry::clear_handles();
}

}  // namespace
}  // namespace vask_ui::command_search
#endif
