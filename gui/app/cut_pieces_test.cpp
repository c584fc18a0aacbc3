// The Cut tab's piece list in a real window under a virtual X server of the test's own:
// the rows' names, the choices each drop-down offers, a pick, and a screenshot.
#include <gtest/gtest.h>

#include <fstream>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/app/cut_testing.hpp"
#include "gui/main/start.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/tree.hpp"
#include "gui/testing/scratch.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using corvel_core::layout::CutSource;

// Fixture for the tests that need a NativeWindow. The display is up before the workspace is built,
// and each test opens its window in its own body, after both.
class PiecesOnScreen : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    // GTEST_SKIP leaves SetUp at once, so the workspace is not built and the test body does not
    // run: a machine without Xvfb reports a skip, not a failure.
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    CutWorkspace::SetUp();
  }
  // A member, so the server outlives the window, which is a local of the test body.
  std::unique_ptr<tk::testing::Xvfb> xvfb_;
};

TEST_F(PiecesOnScreen, EachPieceOffersTheSourcesItsFileCanGive) {
  tk::NativeWindow w(testing::bare_window({340, 420}, {40, 40}));
  auto injector = std::make_shared<vask_ui::testing::Injector>();
  w.ctx().add_plugin(injector);
  auto tree = vask_workflow::tree::TreeCapture::install(w.ctx());

  App& app = start(w.ctx(), {{"CORVEL_GUI_TAB", "cut"}});
  EXPECT_EQ(app.tab, Tab::Cut);
  corvel_core::pipeline::testing::write_logo(dir_ / "logo.png", 118, 59);
  // A filled circle as the art and a path whose id is CutContour: that path is why this file
  // offers three sources below where the PNG offers one.
  std::ofstream(dir_ / "badge.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                                       "<circle cx='10' cy='10' r='9' fill='teal'/>"
                                       "<path id='CutContour' d='M1 10 A9 9 0 1 0 19 10' stroke='#ff00ff'/></svg>";
  app.layout = corvel_core::pipeline::testing::one_item_layout(dir_ / "logo.png", 20, 10, 10, 10, 100, 40);
  // A copy, not a reference: the logo's own item must keep its source and size, while the badge
  // inherits every field not replaced here.
  corvel_core::layout::JobItem badge = app.layout.items[0];
  badge.source = dir_ / "badge.svg";
  badge.width_mm = badge.height_mm = 20;
  app.layout.items.push_back(badge);
  // With this one, both pieces have a place before any pick, so the count checked after the pick
  // starts at 2.
  app.layout.placements.push_back({1, 40, 10, {}});
  app.layout.marks.cut = true;
  app.auto_nest = false;

  auto ui = [&](tk::Context& ctx) {
    // Dropping the last frame's handles first means a lookup answers for what the newest frame
    // drew. Without it a closed drop-down's choices would still be found.
    vask_ui::registry::clear_handles();
    ctx.show_root([&](tk::Ui& root) { app.cut_pieces(root); });
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) w.run_frame(ui);
  };
  // Move, press and release go in as separate batches with frames run between them, so the widget
  // sees the pointer arrive, then go down, then come up. The last three frames let the result of
  // the click be drawn before anyone looks for it.
  auto click = [&](tk::Vec2 at) {
    injector->next = {tk::event::PointerMoved{at}};
    frames(2);
    injector->next = {tk::event::PointerButton{at, tk::PointerButton::Primary, true, {}}};
    frames(1);
    injector->next = {tk::event::PointerButton{at, tk::PointerButton::Primary, false, {}}};
    frames(3);
  };
  // Gives nullopt both for a control that is not in the tree and for one without a rectangle, so
  // callers assert on it before they click.
  auto centre = [&](std::string_view name) -> std::optional<tk::Vec2> {
    auto c = vask_workflow::tree::find(tree.controls(), name);
    if (!c || !c->rect) return std::nullopt;
    return c->rect->center();
  };
  frames(4);
  for (const char* name : {"Cuts on (logo.png)", "Cuts on (badge.svg)", "Cut file for logo.png (a DXF's CutContour layer)\u2026",
                           "Cut file for badge.svg (a DXF's CutContour layer)\u2026"})
    EXPECT_TRUE(centre(name)) << name;
  EXPECT_EQ(vask_workflow::tree::find(tree.controls(), "Cuts on (logo.png)")->value, "Traced outline");

  // Asks for each known label in turn, so the result is in the order of kSourceLabels, not in
  // screen order, and a choice with a label outside that list would go unnoticed.
  const auto offered = [&](std::string_view piece) {
    std::vector<std::string> out;
    for (const auto& label : cut::kSourceLabels)
      if (vask_ui::registry::latest_handle("dialog:Cuts on (" + std::string(piece) + "):" + std::string(label)))
        out.emplace_back(label);
    return out;
  };
  auto png = centre("Cuts on (logo.png)");
  ASSERT_TRUE(png);
  click(*png);
  EXPECT_EQ(offered("logo.png"), (std::vector<std::string>{"Traced outline"}));
  // The logo's list is dismissed before the badge's row is clicked; otherwise the open list could
  // take that click.
  injector->next = {tk::event::Key{tk::Key::Escape, true, false, {}}};
  frames(3);

  auto svg = centre("Cuts on (badge.svg)");
  ASSERT_TRUE(svg);
  click(*svg);
  EXPECT_EQ(offered("badge.svg"), (std::vector<std::string>{"Traced outline", "The file's CutContour", "Both"}));
  auto both = vask_ui::registry::latest_handle("dialog:Cuts on (badge.svg):Both");
  ASSERT_TRUE(both);
  click(*both);
  EXPECT_EQ(app.layout.items[1].cut_source, CutSource::Both);
  EXPECT_EQ(app.layout.placements.size(), 2u);  // placed as before: auto-nest is off
  frames(2);

  auto file = centre("Cut file for logo.png (a DXF's CutContour layer)\u2026");
  ASSERT_TRUE(file);
  click(*file);
  // The button leaves a command behind: its name and the piece's index as JSON. The logo is the
  // first item, hence 0.
  EXPECT_EQ(app.cut_command, (std::pair<std::string, std::string>{"cut.piece_file", R"({"item":0})"}));

  // The last cut work's note shows under its piece; a refusal sentence shows none.
  cut::Worked worked;
  // Notes are keyed by the item's index, so 1 puts this one under the badge.
  worked.notes[1] = "badge.svg: this SVG's CutContour line will print";
  app.cut.worked = worked;
  injector->next = {tk::event::PointerMoved{{330, 410}}};  // no hover text in the picture
  frames(3);
  // The captured control is looked up without the warning glyph but with the two spaces that
  // follow it; the raw node checked next holds the whole label.
  EXPECT_TRUE(vask_workflow::tree::find(tree.controls(), "  badge.svg: this SVG's CutContour line will print"));
  // As assistive technology reads it: one label, the warning glyph, two spaces and the note.
  const auto raw = tree.tree();
  ASSERT_TRUE(raw);
  // Exactly one node must match: a glyph and text exposed as separate labels would count 0, and a
  // note announced twice would count 2.
  size_t notes = 0;
  for (const auto& [id, node] : raw->nodes)
    notes += node.label == "\ue4e0  badge.svg: this SVG's CutContour line will print";
  EXPECT_EQ(notes, 1u);
  const fs::path shot = screenshots_dir() / "cut-pieces.png";
  main::save_screenshot(w.screenshot(), shot);
  EXPECT_TRUE(fs::exists(shot));
  vask_ui::registry::clear_handles();
}

// The drop-down reports a pick of the shown source too; it counts as a change, so the sheet
// is placed again (here: the copy that had no place gets one).
TEST_F(PiecesOnScreen, PickingTheShownSourceAgainStillPlacesTheSheet) {
  tk::NativeWindow w(testing::bare_window({340, 420}, {40, 40}));
  auto injector = std::make_shared<vask_ui::testing::Injector>();
  w.ctx().add_plugin(injector);
  auto tree = vask_workflow::tree::TreeCapture::install(w.ctx());
  App& app = start(w.ctx(), {{"CORVEL_GUI_TAB", "cut"}});
  corvel_core::pipeline::testing::write_logo(dir_ / "logo.png", 118, 59);
  app.layout = corvel_core::pipeline::testing::one_item_layout(dir_ / "logo.png", 20, 10, 10, 10, 100, 40);
  // Two copies wanted but one placement on the sheet, so one copy is waiting for a place.
  app.layout.items[0].copies = 2;
  app.layout.marks.cut = true;
  app.auto_nest = false;

  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i)
      w.run_frame([&](tk::Context& ctx) {
        vask_ui::registry::clear_handles();
        ctx.show_root([&](tk::Ui& root) { app.cut_pieces(root); });
      });
  };
  auto click = [&](tk::Vec2 at) {
    injector->next = {tk::event::PointerMoved{at}};
    frames(2);
    injector->next = {tk::event::PointerButton{at, tk::PointerButton::Primary, true, {}}};
    frames(1);
    injector->next = {tk::event::PointerButton{at, tk::PointerButton::Primary, false, {}}};
    frames(3);
  };
  frames(4);
  auto box = vask_workflow::tree::find(tree.controls(), "Cuts on (logo.png)");
  ASSERT_TRUE(box && box->rect);
  EXPECT_EQ(box->value, "Traced outline");
  click(box->rect->center());
  auto traced = vask_ui::registry::latest_handle("dialog:Cuts on (logo.png):Traced outline");
  ASSERT_TRUE(traced);
  // Opening the list has changed nothing yet; the second placement must come from the pick itself.
  EXPECT_EQ(app.layout.placements.size(), 1u);
  click(*traced);
  EXPECT_EQ(app.layout.items[0].cut_source, CutSource::Traced);
  EXPECT_EQ(app.layout.placements.size(), 2u);
  vask_ui::registry::clear_handles();
}

}  // namespace
}  // namespace corvel_gui::app
