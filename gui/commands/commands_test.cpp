// The File to Inspect PRN commands run headless on an App of the test's own: their arithmetic,
// their refusals, their keys and menus, and the surface every registered command offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/app/frame_rules.hpp"
#include "gui/canvas/canvas.hpp"
#include "gui/commands/catalogue.hpp"
#include "gui/testing/app_start.hpp"
#include "vask/base/json.hpp"
#include "vask/commands/search.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/mac/testing/shop.hpp"

namespace corvel_gui::app {
namespace {

namespace reg = vask_commands::registry;
using corvel_core::layout::JobItem;
using corvel_core::layout::Placement;
using corvel_core::layout::Rotation;
using vask_base::Node;
using vask_commands::keys::Chord;
using vask_commands::menu::MenuBar;
using vask_commands::menu::MenuItem;

// Dereferences the parsed chord without a check, so the text has to be one that parses.
Chord chord(std::string_view text) { return *vask_commands::keys::parse_chord(text); }
// Empty text stands for no parameters and becomes an empty table, since it isn't JSON that could
// be parsed.
Node json(std::string_view text) { return text.empty() ? Node::table() : vask_base::parse_json(text); }

// Zero copies gives artwork that is in the list without being on the sheet. Every item gets the
// same id and source, so tests tell items apart by index or size.
JobItem item_of(double w, double h, uint32_t copies = 1) {
  JobItem it;
  it.id = "art";
  it.source = "art.png";
  it.width_mm = w;
  it.height_mm = h;
  it.copies = copies;
  return it;
}

// Gives each test an App of its own, with auto-nest off so that coordinates set by hand stay until
// the command under test changes them. Tests call run as a script would, or go through act, the
// menus or the keys as the window does.
struct Commands : AppStart {
  void SetUp() override {
    AppStart::SetUp();
    app = start({});
    app->setup.reset();
    app->auto_nest = false;
  }

  // The script's way in: "" when the command replied, else its error text.
  std::string run(std::string_view id, std::string_view params = "") {
    // Calls as Agent, so a command that would have to ask something is refused instead of opening
    // a dialog. The result is either a reply or an error string, and a reply's content is dropped.
    auto r = app->run_command(id, json(params), vask_workflow::Caller::Agent);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "";
  }

  // One copy of a w × h artwork at (x, y) on a film `film` wide, selected.
  Placement& one_piece(double w, double h, double x, double y, double film) {
    // Replaces the items and placements outright, so references taken from an earlier call are no
    // longer valid. The reference returned here lasts only until the placements change again.
    auto& l = app->layout;
    l.sheet_width_mm = film;
    l.items = {item_of(w, h)};
    l.placements = {{0, x, y, {}}};
    canvas::sync_copies(l);
    // An index into placements, where the new copy is the only one.
    app->canvas.selection = 0;
    app->tab = Tab::Layout;
    return l.placements[0];
  }

  const MenuItem* entry(const MenuBar& bar, std::string_view id) {
    // Entries inside submenus are found too, which the Proofing checks rely on. The pointer leads
    // into the bar, so the bar has to outlive it, and it is null when no entry has the command.
    for (const MenuItem* it : bar.items())
      if (it->command == id) return it;
    return nullptr;
  }

  std::unique_ptr<App> app;
};

TEST_F(Commands, PieceGeometryOnTheFilm) {
  // Turned once, the 300 × 100 piece is 100 wide and ends at 250 + 100 = 350, so it stays. Turned
  // twice it is 300 wide again and would end at 550 on a film of 500, so x becomes 500 - 300 =
  // 200. At 600 wide it can't fit, and x is 0 instead of -100.
  struct Case {
    std::string_view what;
    double w, h, x, y, film;
    std::vector<std::string_view> ids;
    // Right far from 395 would give 405, but a piece 100 wide stops at 400. Left far and right
    // give 30 - 10 + 1 = 21. Down gives 3 + 10 + 1 = 14, with no lower edge to stop it. Centring a
    // width of 101 gives 399 / 2 = 199.5, which rounds to 200, and centring a width of 600 would
    // give -50, which becomes 0.
    double want_x, want_y;
  } cases[] = {
      {"turned once it fits where it is", 300, 100, 250, 20, 500, {"piece.rotate"}, 250, 20},
      {"turned twice it moves left", 300, 100, 250, 20, 500, {"piece.rotate", "piece.rotate"}, 200, 20},
      {"wider than the film goes to 0", 600, 100, 0, 20, 500, {"piece.rotate", "piece.rotate"}, 0, 20},
      {"left stops at the edge", 50, 50, 0.4, 20, 500, {"piece.nudge.left"}, 0, 20},
      {"up far stops at the top", 50, 50, 10, 3, 500, {"piece.nudge.up_far"}, 10, 0},
      {"right far stops at the right edge", 100, 50, 395, 3, 500, {"piece.nudge.right_far"}, 400, 3},
      {"down has no limit", 100, 50, 10, 3, 500, {"piece.nudge.down_far", "piece.nudge.down"}, 10, 14},
      {"left far and right", 100, 50, 30, 3, 500, {"piece.nudge.left_far", "piece.nudge.right"}, 21, 3},
      {"centre rounds half away from zero", 101, 50, 0, 3, 500, {"piece.align.centre"}, 200, 3},
      {"centre of a piece wider than the film", 600, 50, 7, 3, 500, {"piece.align.centre"}, 0, 3},
      {"right edge", 100, 50, 7, 3, 500, {"piece.align.right"}, 400, 3},
      {"left edge", 100, 50, 7, 3, 500, {"piece.align.left"}, 0, 3},
  };
  for (const Case& c : cases) {
    one_piece(c.w, c.h, c.x, c.y, c.film);
    // Switched on before each case, so that finding it off afterwards shows the command did it.
    app->auto_nest = true;
    // The commands of a case run in order on the same piece, each starting from where the last one
    // left it.
    for (std::string_view id : c.ids) EXPECT_EQ(run(id), "") << c.what << " " << id;
    const Placement& p = app->layout.placements.at(0);
    EXPECT_DOUBLE_EQ(p.x_mm, c.want_x) << c.what;
    EXPECT_DOUBLE_EQ(p.y_mm, c.want_y) << c.what;
    EXPECT_EQ(app->canvas.selection, 0u) << c.what;
    EXPECT_FALSE(app->auto_nest) << c.what;  // a hand-placed copy stays put
  }
  one_piece(100, 50, 10, 3, 500);
  run("piece.nudge.down_far");
  // The sheet grows with the piece: the top moves from 3 to 13, the bottom edge lies 50 further
  // on, and the margin follows.
  EXPECT_DOUBLE_EQ(app->layout.sheet_length_mm, 13 + 50 + app->layout.margin_bottom_mm);
}

TEST_F(Commands, DuplicateDeleteAndFitWidth) {
  one_piece(100, 50, 10, 10, 500);
  auto& l = app->layout;
  // The copy goes below the original with this gap between them: 10 + 50 + 4 puts its top at 64.
  l.gap_mm = 4;
  EXPECT_EQ(run("piece.duplicate"), "");
  ASSERT_EQ(l.placements.size(), 2u);
  EXPECT_EQ(app->canvas.selection, 1u);  // the new copy
  EXPECT_DOUBLE_EQ(l.placements[1].y_mm, 64);
  EXPECT_EQ(l.items[0].copies, 2u);
  // Removes the selected copy, which is the new one, and leaves nothing selected instead of moving
  // on to the copy that remains.
  EXPECT_EQ(run("piece.delete"), "");
  EXPECT_EQ(l.placements.size(), 1u);
  EXPECT_FALSE(app->canvas.selection);
  EXPECT_EQ(l.items.size(), 1u);  // the artwork stays in the list
  EXPECT_EQ(l.items[0].copies, 1u);

  // The delete above cleared the selection, and fitting to the width needs one.
  app->canvas.selection = 0;
  l.placements[0].rotation = Rotation::quarters(1);  // its 50 mm lie across
  EXPECT_EQ(run("piece.fit_width"), "");
  // After a quarter turn the height lies across the film, so the height is what grows to 500. That
  // is ten times 50, and the width follows in proportion from 100 to 1000.
  EXPECT_DOUBLE_EQ(l.items[0].height_mm, 500);
  EXPECT_DOUBLE_EQ(l.items[0].width_mm, 1000);
  // The piece now spans the whole film, so it can't stay at the x of 10 it had before.
  EXPECT_EQ(l.placements[0].x_mm, 0);
  EXPECT_EQ(app->canvas.selection, 0u);
}

TEST_F(Commands, ArtworkCommandsFindTheirItemOrSayWhy) {
  auto& l = app->layout;
  // The middle artwork has no copies, so list indexes and placement indexes part ways: artwork 2
  // owns placement 1.
  l.items = {item_of(10, 10), item_of(20, 10, 0), item_of(30, 10)};
  app->place_unplaced();
  // With three items, 3 is the first index past the end. The last two values pass the schema as
  // whole numbers but aren't taken as an index, and the refusal shows them as -1.
  struct Case {
    std::string_view params, error;
  } cases[] = {
      {R"({"item":5})", "There's no artwork 5 in the list (3 there)"},
      {R"({"item":3})", "There's no artwork 3 in the list (3 there)"},
      {R"({"item":1.0})", "There's no artwork -1 in the list (3 there)"},
      {R"({"item":18446744073709551615})", "There's no artwork -1 in the list (3 there)"},
  };
  // A copy of the whole layout, against which the checks below show that refused calls changed
  // nothing and which placements moved.
  const auto before = l;
  for (const Case& c : cases) EXPECT_EQ(run("artwork.select", c.params), c.error) << c.params;
  // Stopped by the schema's minimum before the command runs, hence the different wording from the
  // refusals above.
  EXPECT_EQ(run("artwork.select", R"({"item":-2})"), "the params don't fit: item: it must be at least 0");
  // Here item is left out altogether, and it is a required parameter.
  EXPECT_TRUE(run("artwork.more", "").starts_with("the params don't fit: "));
  EXPECT_EQ(l.placements, before.placements);

  EXPECT_EQ(run("artwork.select", R"({"item":2})"), "");
  // The second placement, because artwork 1 has no copy ahead of it.
  EXPECT_EQ(app->canvas.selection, 1u);
  EXPECT_EQ(run("artwork.select", R"({"item":1})"), "");  // no copy on the sheet
  // Selecting artwork that has no copy clears the old selection, so that a following piece command
  // can't act on some other artwork.
  EXPECT_FALSE(app->canvas.selection);

  EXPECT_EQ(run("artwork.fewer", R"({"item":1})"), "");  // at 0 nothing changes
  EXPECT_EQ(l.items[1].copies, 0u);
  EXPECT_EQ(run("artwork.more", R"({"item":1})"), "");
  EXPECT_EQ(l.items[1].copies, 1u);
  // Two copies were on the sheet and the new one makes three. The next check shows that the first
  // copy kept its place.
  EXPECT_EQ(l.placements.size(), 3u);  // placed without moving the others
  EXPECT_EQ(l.placements[0], before.placements[0]);
  EXPECT_EQ(run("artwork.fewer", R"({"item":0})"), "");
  EXPECT_EQ(l.placements.size(), 2u);
  EXPECT_EQ(run("artwork.allow_rotate", R"({"item":0})"), "");
  EXPECT_NE(l.items[0].allow_rotate, before.items[0].allow_rotate);

  // Each removal moves the rest of the list up, so removing index 0 three times empties it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run("artwork.remove", R"({"item":0})"), "");
  EXPECT_TRUE(l.items.empty());
  EXPECT_TRUE(l.placements.empty());
}

TEST_F(Commands, SavingAndOpeningLayoutsByPath) {
  one_piece(100, 50, 10, 10, 500);
  app->status = "before";
  // A folder that can't be made: a file of that name is in the way.
  write_file(dir() / "plain", "x");
  // The path runs through a plain file, so the folder in it can't be created. The wording of the
  // system's reason isn't fixed here: the checks ask for the prefix and for something after it.
  const std::string missing = (dir() / "plain" / "such" / "a.dtfjob").string();
  const std::string failed = run("file.save_layout", R"({"path":")" + missing + R"("})");
  EXPECT_TRUE(failed.starts_with("Could not save the layout: ")) << failed;
  EXPECT_GT(failed.size(), std::string_view("Could not save the layout: ").size());
  // A failed save goes back to the caller as its error and leaves the status line and the problem
  // notice alone.
  EXPECT_EQ(app->status, "before");
  EXPECT_FALSE(app->problem);
  // A folder that isn't there is not made.
  const std::string nowhere = (dir() / "nowhere" / "a.dtfjob").string();
  EXPECT_EQ(run("file.save_layout", R"({"path":")" + nowhere + R"("})"),
            "Could not save the layout: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir() / "nowhere"));
  EXPECT_EQ(app->status, "before");

  const std::string good = (dir() / "a.dtfjob").string();
  EXPECT_EQ(run("file.save_layout", R"({"path":")" + good + R"("})"), "");
  EXPECT_EQ(app->status, "Saved a.dtfjob");
  // Emptied, so that the one placement found after opening must have come from the file.
  app->layout.placements.clear();
  EXPECT_EQ(run("file.open_layout", R"({"path":")" + good + R"("})"), "");
  EXPECT_EQ(app->status, "Opened a.dtfjob") << app->problem.value_or("");
  EXPECT_EQ(app->layout.placements.size(), 1u);

  // The next reading of the job log is the new folder's; a folder without one lists nothing.
  corvel_core::jobs::QueueEntry job;
  job.job = "old";
  // The folder has to exist before the job log can be written to it.
  fs::create_directories(app->out_dir);
  corvel_core::jobs::append_queue(app->out_dir, job);
  app->refresh_queue_now();
  ASSERT_EQ(app->queue.size(), 1u);
  const std::string out = (dir() / "elsewhere").string();
  EXPECT_EQ(run("file.output_folder", R"({"path":")" + out + R"("})"), "");
  EXPECT_EQ(app->out_dir, out);
  // The last reading is dated at least 59 seconds back, so that a timed refresh treats the list as
  // stale and reads the new folder.
  EXPECT_LE(app->queue_read_at, std::chrono::steady_clock::now() - std::chrono::seconds(59));
  app->refresh_queue_now();
  // The job of the old folder must be gone. Keeping it would show jobs that the new folder's log
  // doesn't have.
  EXPECT_TRUE(app->queue.empty());
  fs::create_directories(out);
  job.job = "new";
  corvel_core::jobs::append_queue(out, job);
  app->refresh_queue_now();
  ASSERT_EQ(app->queue.size(), 1u);
  EXPECT_EQ(app->queue[0].job, "new");
}

TEST_F(Commands, RefusalsComeFromTheEnabledConditionsAndTheWindowRule) {
  // Two kinds of refusal: an enabled condition's reason follows "it can't run now: ", while the
  // window rule's sentence stands by itself. For proof.white the workspace is looked at first and
  // the printer's ink second, as its two rows show.
  struct Case {
    std::string_view id;
    Tab tab;
    std::string_view error;
  } cases[] = {
      {"file.open_layout", Tab::Layout, "file.open_layout opens a dialog: it runs from the window"},
      {"file.add_artwork", Tab::Layout, "file.add_artwork opens a dialog: it runs from the window"},
      {"file.save_layout", Tab::Layout, "file.save_layout opens a dialog: it runs from the window"},
      {"file.open_prn", Tab::Layout, "file.open_prn opens a dialog: it runs from the window"},
      {"file.output_folder", Tab::Layout, "file.output_folder opens a dialog: it runs from the window"},
      {"app.quit", Tab::Layout, "app.quit opens a dialog: it runs from the window"},
      {"view.appearance", Tab::Layout, "view.appearance opens a dialog: it runs from the window"},
      {"view.zoom_in", Tab::Proof, "it can't run now: Only on the Layout workspace"},
      {"view.fit", Tab::Jobs, "it can't run now: Only on the Layout workspace"},
      {"proof.white", Tab::Layout, "it can't run now: Only on the Proof workspace"},
      {"proof.white", Tab::Proof, "it can't run now: This printer has no white ink"},
      {"proof.render", Tab::Cut, "it can't run now: Only on the Proof workspace"},
      {"proof.zoom_in", Tab::Layout, "it can't run now: Only on the Proof workspace"},
      {"prn.show_in_folder", Tab::Inspect, "it can't run now: Open a PRN first"},
      {"piece.rotate", Tab::Layout, "it can't run now: Select a piece on the sheet first"},
      {"piece.nudge.left", Tab::Layout, "it can't run now: Select a piece on the sheet first"},
  };
  // The white ink row depends on this: no printer is chosen, so none with white ink is there.
  ASSERT_FALSE(app->printer);
  for (const Case& c : cases) {
    app->tab = c.tab;
    // No parameters are given, so the commands that take a path get as far as wanting to ask for
    // one.
    EXPECT_EQ(run(c.id), c.error) << c.id;
  }
  EXPECT_FALSE(app->dialogs.open());  // no dialog waits for a script that can't answer it
  EXPECT_FALSE(app->prefs_state.open);

  // A selection on another workspace, or of a copy gone, is no selection.
  one_piece(10, 10, 0, 0, 500);
  app->tab = Tab::Proof;
  EXPECT_EQ(run("piece.delete"), "it can't run now: Select a piece on the sheet first");
  app->tab = Tab::Layout;
  // There is one placement, so index 1 points past the end, as it would after the copy was
  // removed.
  app->canvas.selection = 1;
  EXPECT_EQ(run("piece.delete"), "it can't run now: Select a piece on the sheet first");

  // From the window the same command asks.
  app->tab = Tab::Layout;
  // act calls as the window does, so the command that was refused above opens its dialog.
  app->act("file.open_layout");
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_EQ(app->dialogs.question()->filters.at(0).extensions, (std::vector<std::string>{"dtfjob", "json"}));
  // Answering with nothing cancels the question and leaves the layout as it was.
  app->dialogs.answer(std::nullopt);

  // Undo with nothing to undo reads greyed, yet runs and changes nothing.
  app->status = "kept";
  // The reasons are worked out while the bar is built, so this bar shows the history as it is at
  // this point.
  const MenuBar bar = app->menu_bar(h_.ctx(), false);
  EXPECT_EQ(entry(bar, "edit.undo")->reason, "Nothing to undo");
  EXPECT_EQ(entry(bar, "edit.redo")->reason, "Nothing to redo");
  EXPECT_EQ(run("edit.undo"), "");
  EXPECT_EQ(app->status, "kept");
}

// Each step in multiplies the zoom by 1.25, starting from 1 and held between 0.25 and 16.
TEST_F(Commands, ProofZoomStepsStopAtTheirBounds) {
  app->tab = Tab::Proof;
  for (int i = 0; i < 12; ++i) run("proof.zoom_in");
  // 1.25 to the twelfth power is about 14.55. A thirteenth step would give 18.19, so the next one
  // stops at 16. The comparison allows for rounding, while the bounds are met exactly.
  EXPECT_NEAR(app->proof_viewer.zoom, 14.55, 0.01);
  run("proof.zoom_in");
  EXPECT_EQ(app->proof_viewer.zoom, 16);
  run("proof.zoom_in");
  EXPECT_EQ(app->proof_viewer.zoom, 16);
  run("proof.fit");
  EXPECT_EQ(app->proof_viewer.zoom, 1);
  // Six steps down by the same factor give 0.262, and a seventh would give 0.21, so it ends on the
  // lower bound.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(run("proof.zoom_out"), "");
  EXPECT_EQ(app->proof_viewer.zoom, 0.25f);
}

TEST_F(Commands, OneOfFamiliesShowTheirRadioMarks) {
  // Builds a fresh bar on each call, so the marks belong to the state at that moment. It also
  // checks that every entry of the family shows a radio mark, whether it is on or off.
  auto marked = [&](std::string_view prefix) {
    std::vector<std::string> on;
    const MenuBar bar = app->menu_bar(h_.ctx(), false);
    for (const MenuItem* it : bar.items())
      if (it->command.starts_with(prefix)) {
        EXPECT_EQ(it->check, 2) << it->command;  // a radio mark
        if (it->checked) on.emplace_back(it->command);
      }
    return on;
  };
  // No backdrop colour at all is what the film entry stands for.
  app->canvas.backdrop.reset();
  EXPECT_EQ(marked("view.backdrop."), std::vector<std::string>{"view.backdrop.film"});
  run("view.backdrop.navy");
  EXPECT_EQ(app->canvas.backdrop, (std::array<uint8_t, 3>{25, 35, 70}));
  EXPECT_EQ(marked("view.backdrop."), std::vector<std::string>{"view.backdrop.navy"});
  app->canvas.backdrop = std::array<uint8_t, 3>{1, 2, 3};
  // A colour that no entry has leaves the whole family unmarked, instead of showing the nearest
  // one or film.
  EXPECT_TRUE(marked("view.backdrop.").empty());

  run("view.workspace.jobs");
  EXPECT_EQ(app->tab, Tab::Jobs);
  EXPECT_EQ(marked("view.workspace."), std::vector<std::string>{"view.workspace.jobs"});

  // The garment changes on Layout without a proof render; the next proof uses it.
  app->tab = Tab::Layout;
  EXPECT_EQ(marked("proof.garment."), std::vector<std::string>{"proof.garment.black"});
  run("proof.garment.red");
  EXPECT_EQ(app->backdrop, (std::array<uint8_t, 3>{170, 20, 30}));
  // No proof task was started, since the proof isn't on screen here.
  EXPECT_FALSE(app->proof_task);
  EXPECT_EQ(marked("proof.garment."), std::vector<std::string>{"proof.garment.red"});
}

TEST_F(Commands, LightDarkTurnsTheLookOverAndStopsFollowingTheSystem) {
  const MenuItem* item = nullptr;
  // Reads the label from a newly built bar, because it is worked out from the look as the bar is
  // made.
  auto label = [&] {
    const MenuBar bar = app->menu_bar(h_.ctx(), false);
    item = entry(bar, "view.light_dark");
    return item ? item->label : std::string();
  };
  // Switched on first, so that finding it off after the command means something.
  app->look.follow_system = true;
  const std::string first_label = label();
  run("view.light_dark");
  EXPECT_FALSE(app->look.follow_system);
  const std::string first_theme = app->look.theme;
  // Compares labels and themes only with each other, so this part holds whichever theme the App
  // starts in.
  EXPECT_NE(label(), first_label);
  run("view.light_dark");
  EXPECT_NE(app->look.theme, first_theme);
  EXPECT_EQ(label(), first_label);
  EXPECT_FALSE(app->look.follow_system);

  // From a known start the words can be checked: the label names the theme the command leads to,
  // so it reads "Dark theme" while the day theme is on.
  app->look.theme = app->look.theme_day;
  EXPECT_EQ(label(), "Dark theme");
  run("view.light_dark");
  EXPECT_EQ(app->look.theme, app->look.theme_night);
  EXPECT_EQ(label(), "Light theme");
  run("view.light_dark");
  EXPECT_EQ(app->look.theme, app->look.theme_day);
}

TEST_F(Commands, SheetSwitches) {
  ship();
  // Replaces the App from SetUp with one that has a printer and a film, so setup has to be cleared
  // again.
  app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  app->setup.reset();
  ASSERT_TRUE(app->printer);
  auto& l = app->layout;
  l.items = {item_of(100, 50, 2)};
  // Placed wide apart on purpose, so that any nesting shows. The lower copy ends at 500 + 50 =
  // 550, which the length checks below build on.
  l.placements = {{0, 300, 200, {}}, {0, 10, 500, {}}};
  app->auto_nest = true;
  app->shapes = false;  // nested by rectangle
  EXPECT_EQ(run("sheet.auto_nest"), "");  // off: nothing moves
  EXPECT_FALSE(app->auto_nest);
  EXPECT_EQ(l.placements[0].x_mm, 300);
  EXPECT_EQ(run("sheet.crop_marks"), "");
  EXPECT_TRUE(l.marks.crop_marks);
  EXPECT_EQ(l.placements[0].x_mm, 300);
  // Switching crop marks works the length out again without moving a copy: the lowest edge at 550
  // plus the margin.
  EXPECT_DOUBLE_EQ(l.sheet_length_mm, 550 + l.margin_bottom_mm);
  EXPECT_EQ(run("sheet.auto_nest"), "");  // on: nested at once
  EXPECT_TRUE(app->auto_nest);
  EXPECT_NE(l.placements[0].x_mm, 300);
  // Packed by nesting, two pieces of 100 × 50 need far less than the 550 they took before.
  EXPECT_LT(l.sheet_length_mm, 550);

  app->auto_nest = false;
  l.placements.clear();
  EXPECT_EQ(run("sheet.job_label"), "");
  // With no copies on the sheet, the length comes down to the two margins.
  EXPECT_DOUBLE_EQ(l.sheet_length_mm, l.margin_top_mm + l.margin_bottom_mm);
  // The values are noted first and compared inverted, so the test doesn't depend on their
  // defaults.
  const bool trim = app->trim, rotate = app->allow_rotate, shapes = app->shapes;
  run("sheet.trim");
  run("sheet.allow_rotate");
  run("sheet.shapes");
  EXPECT_EQ(app->trim, !trim);
  EXPECT_EQ(app->allow_rotate, !rotate);
  EXPECT_EQ(app->shapes, !shapes);
  EXPECT_FALSE(l.marks.cut);
  run("sheet.contour_cut");
  EXPECT_TRUE(l.marks.cut);
  EXPECT_EQ(run("sheet.nest"), "");
  // It was switched off above, so nesting by hand is what switched it back on.
  EXPECT_TRUE(app->auto_nest);
}

TEST_F(Commands, ChordsRunTheirCommandsWithLooseModifiers) {
  one_piece(50, 50, 50, 10, 500);
  // Shift+Alt+Left is the far nudge with an extra Option, and Cmd+Left the near one with an extra
  // Command. Quit runs from neither form of its chord here. In the last row Control is the extra
  // key, and the order in which the modifiers are written makes no difference.
  struct Case {
    std::string_view pressed;
    std::vector<std::string> ran;
  } cases[] = {
      {"Shift+Alt+Left", {"piece.nudge.left_far"}},
      {"Cmd+Left", {"piece.nudge.left"}},
      {"Cmd+Shift+Z", {"edit.redo"}},
      {"Cmd+Ctrl+Q", {}},
      {"Cmd+Q", {}},
      {"Ctrl+Cmd+O", {"file.add_artwork"}},
  };
  for (const Case& c : cases) EXPECT_EQ(app->run_chords(h_.ctx(), {chord(c.pressed)}, {}), c.ran) << c.pressed;
  // The two nudges add up: 50 - 10 - 1 = 39.
  EXPECT_DOUBLE_EQ(app->layout.placements[0].x_mm, 39);

  // While a field has the keyboard: Command chords still run, but Undo and Redo and plain
  // keys are the field's.
  struct Typing {
    std::string_view pressed, id;
    bool typing, runs;
  } typing[] = {
      {"Cmd+Z", "edit.undo", false, true},          {"Cmd+Z", "edit.undo", true, false},
      {"Cmd+Shift+Z", "edit.redo", true, false},    {"Cmd+S", "file.save_layout", true, true},
      {"Left", "piece.nudge.left", true, false},    {"Left", "piece.nudge.left", false, true},
      {"Backspace", "piece.delete", true, false},   {"Cmd+O", "file.add_artwork", true, true},
  };
  // A value means the command may run from this key at this moment. The rows come in pairs where
  // it matters: Cmd+Z and Left each work on the sheet and are left to a field that has the
  // keyboard.
  for (const Typing& t : typing)
    EXPECT_EQ(app->key_command(chord(t.pressed), t.id, t.typing).has_value(), t.runs) << t.pressed << " " << t.typing;
  EXPECT_TRUE(app->dialogs.open());  // Cmd+O asks for artwork
  // Cancels the dialog, so that the key pressed below reaches the sheet.
  app->dialogs.answer(std::nullopt);

  // Through the frame: the keys as a person presses them.
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  // The third flag is Shift, so this is the far nudge: 39 + 10 = 49.
  h_.key(vask_toolkit::Key::ArrowRight, vask_toolkit::Modifiers{false, false, true, false, false});
  h_.run();
  EXPECT_DOUBLE_EQ(app->layout.placements[0].x_mm, 49);
}

TEST_F(Commands, MenuLayoutsOfBothBars) {
  auto titles = [](const std::vector<vask_commands::menu::Menu>& menus) {
    std::vector<std::string> t;
    for (const auto& m : menus) t.push_back(m.title);
    return t;
  };
  // Lists the direct entries of one menu. Separators and submenus are other alternatives of the
  // entry and are passed over, so commands in Backdrop and Proofing don't show up here.
  auto commands_of = [](const vask_commands::menu::Menu& m) {
    std::vector<std::string> ids;
    for (const auto& e : m.entries)
      if (const auto* it = std::get_if<MenuItem>(&e.item)) ids.emplace_back(it->command);
    return ids;
  };
  const MenuBar window = app->menu_bar(h_.ctx(), false), native = app->menu_bar(h_.ctx(), true);
  EXPECT_EQ(titles(window.menus), (std::vector<std::string>{"File", "Edit", "Sheet", "View", "RIP", "Cut", "Help"}));
  EXPECT_EQ(titles(native.menus),
            (std::vector<std::string>{"Tavelon", "File", "Edit", "Sheet", "View", "RIP", "Cut", "Help"}));
  EXPECT_EQ(commands_of(native.menus[0]), (std::vector<std::string>{"app.check_updates", "app.preferences"}));
  EXPECT_EQ(std::get<MenuItem>(native.menus[0].entries[0].item).label, "Check for Updates…");

  const auto file = commands_of(window.menus[0]);
  // Fatal, because the next check steps back two entries from the end.
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(file.end() - 2, file.end()),
            (std::vector<std::string>{"app.preferences", "app.quit"}));
  // The native bar has one more menu in front, so File is at index 1. It ends without Preferences
  // and Quit, and without a separator left behind them.
  EXPECT_EQ(commands_of(native.menus[1]).back(), "file.show_output");
  const auto help = commands_of(window.menus.back());
  EXPECT_NE(std::find(help.begin(), help.end(), "app.check_updates"), help.end());
  const auto native_help = commands_of(native.menus.back());
  EXPECT_EQ(std::find(native_help.begin(), native_help.end(), "app.check_updates"), native_help.end());

  // The View menu's two submenus, and what is in no menu at all.
  const auto& view = window.menus[3];
  std::vector<std::string> subs;
  for (const auto& e : view.entries)
    if (const auto* m = std::get_if<vask_commands::menu::Menu>(&e.item)) subs.push_back(m->title);
  EXPECT_EQ(subs, (std::vector<std::string>{"Backdrop", "Proofing"}));
  // The commands of both bars together, submenus included, so a command that sits in just one of
  // them still counts as listed.
  std::set<std::string> listed;
  for (const MenuBar* bar : {&window, &native})
    for (const MenuItem* it : bar->items()) listed.insert(std::string(it->command));
  for (const auto& spec : commands::REGISTRY().specs()) {
    const std::string id(spec.id);
    // Nudges are reached by their chords, and the artwork and job commands act on one item of a
    // list that a menu entry couldn't name. The rule is checked one way only: a command outside it
    // may be absent from the menus without failing.
    const bool unlisted = id.starts_with("piece.nudge.") || id.starts_with("artwork.") ||
                          (id.starts_with("jobs.") && id != "jobs.refresh");
    if (unlisted) { EXPECT_FALSE(listed.contains(id)) << id; }
  }
  EXPECT_FALSE(std::set<std::string>(file.begin(), file.end()).contains("app.quit") &&
               listed.count("app.quit") == 0);
  for (const auto& m : native.menus)
    for (const auto& id : commands_of(m)) EXPECT_NE(id, "app.quit");

  // On Layout the Proofing entries that need the Proof workspace say so.
  app->tab = Tab::Layout;
  // Built again after the change of workspace, since a bar keeps the reasons it was made with.
  const MenuBar now = app->menu_bar(h_.ctx(), false);
  for (std::string_view id : {"proof.render", "proof.zoom_in", "proof.zoom_out", "proof.fit", "proof.white"})
    EXPECT_EQ(entry(now, id)->reason, "Only on the Proof workspace") << id;
  app->tab = Tab::Proof;
  EXPECT_EQ(entry(app->menu_bar(h_.ctx(), false), "view.zoom_in")->reason, "Only on the Layout workspace");
}

// The native bar's stand-in holds what the input hook mirrored into it.
TEST_F(Commands, TheNativeBarIsMirroredFromTheLayout) {
  vask_mac::testing::fresh_start();
  vask_toolkit::RawInput raw;
  // The hook is what copies the layout into the native bar. The events themselves don't matter
  // here, so the input is empty.
  app->raw_input_hook(h_.ctx(), raw);
  auto titles = [](std::string_view menu) {
    std::vector<std::string> out;
    const Node dumped = vask_base::parse_json(vask_mac::mac::dump());
    for (const Node& n : dumped.find("items")->items()) {
      const auto& path = n.find("path")->items();
      // A path of one step means the entry lies directly in that menu. Entries of submenus have
      // longer paths and are left out, as are separators.
      if (path.size() == 1 && path[0].as_string() == menu && !n.find("separator")->as_bool())
        out.push_back(n.find("title")->as_string());
    }
    return out;
  };
  const auto first = titles("Tavelon");
  const auto updates = std::find(first.begin(), first.end(), "Check for Updates…");
  ASSERT_NE(updates, first.end());
  // Checks that an entry follows before the next line reads it.
  ASSERT_NE(updates + 1, first.end());
  EXPECT_EQ(*(updates + 1), "Preferences…");
  const auto file = titles("File");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.front(), "Add artwork…");
  EXPECT_EQ(file.back(), "Show the output folder");
  vask_mac::testing::fresh_start();
}

TEST_F(Commands, AnOpenDialogBlocksTheMenusButUndoStaysWithTheFocusedField) {
  app->prefs_open = true;
  for (bool native : {false, true}) {
    const MenuBar bar = app->menu_bar(h_.ctx(), native);
    for (const MenuItem* it : bar.items()) {
      // These two stay available while a dialog is open. Only the dialog's reason is ruled out for
      // them, so another reason to be greyed would pass.
      if (it->command == "app.check_updates" || it->command == "app.quit") {
        EXPECT_NE(it->reason, "Finish the open dialog first") << it->command;
      } else {
        EXPECT_EQ(it->reason, "Finish the open dialog first") << it->command;
      }
    }
  }
  app->prefs_open = false;

  // The command search's field has the keyboard: Undo and Redo stay with it.
  app->command_search.open = true;
  app->command_search.focus_query = true;
  app->command_search.query = "abc";
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  // The request for the keyboard is acted on during a frame, so the frames have to run before the
  // check that the field has it.
  h_.run();
  h_.run();
  ASSERT_TRUE(h_.ctx().text_field_has_keyboard());
  const MenuBar bar = app->menu_bar(h_.ctx(), true);
  // Neither the open search nor the empty history greys these two, because the focused field is
  // what they would act on. Add artwork, two lines on, is greyed as usual.
  EXPECT_EQ(entry(bar, "edit.undo")->reason, std::nullopt);
  EXPECT_EQ(entry(bar, "edit.redo")->reason, std::nullopt);
  EXPECT_EQ(entry(bar, "file.add_artwork")->reason, "Finish the open dialog first");

  // Undo picked from the native menu is the field's own Cmd+Z, not the sheet's undo.
  app->history.undo.push_back(app->layout);
  // Puts the pick in the queue that the hook reads, as choosing the entry in the menu bar would.
  vask_mac::mac::picked().push_back({"edit.undo", Node::table()});
  vask_toolkit::RawInput raw;
  app->raw_input_hook(h_.ctx(), raw);
  EXPECT_TRUE(app->picks.empty());
  // The pick turns into key events for the field instead of a command. The first of the two is
  // looked at: Z pressed with Command held.
  ASSERT_EQ(raw.events.size(), 2u);
  const auto& press = std::get<vask_toolkit::event::Key>(raw.events[0]);
  EXPECT_EQ(press.key, vask_toolkit::Key::Z);
  EXPECT_TRUE(press.pressed);
  EXPECT_TRUE(press.modifiers.command);
  EXPECT_EQ(app->history.undo.size(), 1u);
}

// Every registered command, whoever wrote it: its menu entries pick it, its chords reach
// it, the command search finds it by its label and runs it, and a script's `run` with its
// example replies or gives exactly the refusal its record predicts.
TEST_F(Commands, EveryCommandIsReachedThroughEachSurfaceItHas) {
  const fs::path work = dir() / "work";
  fs::create_directories(work);
  // The working directory belongs to the whole process, so it is noted here and set back at the
  // end.
  const fs::path before = fs::current_path();
  fs::current_path(work);  // example paths are relative
  setenv("CORVEL_GUI_NO_REVEAL", "1", 1);  // the file browser stays shut

  const auto& specs = commands::REGISTRY().specs();
  std::vector<KeyedCommand> keyed;
  // Takes the chords in force from the keymap and not the defaults in the spec, so the matching
  // below works on the same keys as the App.
  for (const auto& spec : specs) keyed.push_back({spec.id, commands::loose_for(spec.id), app->keymap.keys(spec.id)});
  // Lets every command through, so that the first check of a chord is about matching alone.
  const auto always = [](std::string_view) { return true; };
  // Whatever a command opened for a person is closed again before the next.
  const auto close_what_opened = [&] {
    // Brings the App back to a known state: dialogs and panels closed, one selected piece on
    // Layout. It matters after a command that deletes or changes workspace, since the next one
    // would otherwise be refused for its predecessor's doing.
    app->dialogs.answer(std::nullopt);
    app->prefs_state.open = app->prefs_open = app->about_open = app->updates_open = false;
    app->command_search.open = false;
    app->setup.reset();
    app->wizard.reset();
    if (app->layout.placements.empty()) one_piece(50, 50, 50, 10, 500);
    app->tab = Tab::Layout;
    app->canvas.selection = 0;
  };
  // Act failures that a command's example meets on a fresh App.
  constexpr std::string_view kNoDemo = "There's no job \"DEMO\" in the job log";
  // These commands pass their enabled condition and fail while running, so the spec alone can't
  // foretell the refusal. A new command whose example fails on a fresh App needs a row here.
  const std::map<std::string_view, std::string_view> act_fails = {
      {"jobs.reopen", kNoDemo}, {"jobs.mark_printed", kNoDemo}, {"jobs.show_in_folder", kNoDemo},
      {"jobs.inspect", kNoDemo}, {"jobs.cut", kNoDemo},         {"jobs.mark_cut", kNoDemo},
      {"jobs.cut_failed", kNoDemo}, {"cut.cutter", "Choose a printer first"},
      // The example's folder "jobs" isn't there, and a save makes no folder.
      {"file.save_layout", "Could not save the layout: No such file or directory (os error 2)"}};

  for (const auto& spec : specs) {
    const std::string id(spec.id);
    SCOPED_TRACE(id);
    // Every command starts with a selected piece on Layout, whatever the one before it did, so the
    // piece conditions are met.
    if (app->layout.placements.empty()) one_piece(50, 50, 50, 10, 500);
    app->tab = Tab::Layout;
    app->canvas.selection = 0;

    // Menus: each enabled entry picks the command as the window.
    for (bool native : {false, true}) {
      const MenuBar bar = app->menu_bar(h_.ctx(), native);
      for (const MenuItem* it : bar.items()) {
        // A command may have no entry in this bar, and then nothing is asked of it here.
        if (it->command != spec.id) continue;
        const auto pick = bar.pick(it->key);
        // A greyed entry can't be picked, so a pick comes back exactly when there is no reason.
        EXPECT_EQ(pick.has_value(), !it->reason);
        if (!pick) continue;
        EXPECT_EQ(pick->command, spec.id);
        // Cleared before the pick, so that an id left from an earlier command can't pass for this
        // one.
        app->last_asked.reset();
        app->pick(*pick);
        EXPECT_EQ(app->last_asked, id);
        close_what_opened();
      }
    }

    // Chords: each chord in force finds it, loosely or exactly; never app.quit.
    for (const Chord& c : app->keymap.keys(spec.id)) {
      const auto exact = app->keymap.command_in(c, false, "", {});
      // The exact match is handed in beside the table of loose ones. Quit has a chord, but this
      // way of dispatching must not find it even when everything is allowed.
      EXPECT_EQ(chord_command(c, exact, keyed, always), id == "app.quit" ? std::nullopt : std::optional(id))
          << c.text();
      // As the frame dispatches it: only when the command may run from a key now.
      const auto may = [&](std::string_view cmd) { return app->key_command(c, cmd, false).has_value(); };
      const auto found = chord_command(c, exact, keyed, may);
      if (may(spec.id) && id != "app.quit") {
        EXPECT_EQ(found, id) << c.text();
      } else {
        // With the command ruled out, the chord may still lead to another one that tolerates it,
        // so only this id is excluded.
        EXPECT_NE(found, id) << c.text();
      }
    }

    // The command search: found by its label when it needs no values.
    const auto rows = commands::REGISTRY().rows(*app, app->keymap);
    // The two lists grow in step: rank answers with indexes into the candidates, and the same
    // index in offered gives the id.
    std::vector<vask_commands::search::Candidate> candidates;
    std::vector<std::string_view> offered;
    for (const auto& r : rows)
      if (r.in_search) {
        candidates.push_back(reg::candidate(r));
        offered.push_back(r.id);
      }
    const auto it = std::find(offered.begin(), offered.end(), spec.id);
    // Offered exactly when the command can run without values and its spec lets the search show
    // it. Missing and unwanted rows both fail.
    EXPECT_EQ(it != offered.end(), spec.bare() && spec.palette);
    if (it != offered.end()) {
      const auto row = static_cast<size_t>(it - offered.begin());
      // Uses the label as it reads now, which for view.light_dark depends on the theme.
      const std::string label = spec.label_for(*app);
      const auto ranked = vask_commands::search::rank(label, candidates, {});
      // The command has to be among the results. Its rank isn't checked, so a better match
      // elsewhere doesn't fail this.
      EXPECT_NE(std::find(ranked.begin(), ranked.end(), row), ranked.end()) << label;
      const bool ready = candidates[row].ready;
      if (ready && id != "app.quit") {
        app->last_asked.reset();
        app->act(id);  // what the search does with the row chosen
        EXPECT_EQ(app->last_asked, id);
      }
    }
    close_what_opened();

    // A script's run with the example: a reply, or the refusal the record predicts.
    app->tab = Tab::Layout;
    app->canvas.selection = 0;
    if (app->layout.placements.empty()) one_piece(50, 50, 50, 10, 500);
    // A command without an example runs with an empty table.
    const Node example = spec.examples.empty() ? Node::table() : spec.examples[0];
    std::optional<std::string> predicted;
    // The refusal to agents comes first: a command not offered to them gives that error even when
    // its condition would refuse too.
    if (!spec.agents) {
      predicted = id + " isn't offered to agents";
    } else if (spec.enabled) {
      // Asked before the run, because the command may change the very state its condition reads.
      if (auto why = spec.enabled(*app)) predicted = "it can't run now: " + *why;
    }
    const std::string got = run(id, vask_base::write_json(example, vask_base::JsonStyle::Compact));
    if (predicted) {
      EXPECT_EQ(got, *predicted);
    } else if (!got.empty()) {
      const bool window = got == id + " opens a dialog: it runs from the window";
      const auto known = act_fails.find(spec.id);
      // An error that nothing predicted has to be the window rule or a listed failure, word for
      // word. Any other text fails and is printed.
      EXPECT_TRUE(window || (known != act_fails.end() && got == known->second)) << got;
      // Only a command asking without a path given may be window-only.
      if (window) {
        const bool has_path = example.is_table() && example.find("path");
        EXPECT_FALSE(has_path);
      }
    }
    close_what_opened();
  }
  // Later tests in the same process would otherwise start inside this test's folder.
  fs::current_path(before);
  unsetenv("CORVEL_GUI_NO_REVEAL");
}

}  // namespace
}  // namespace corvel_gui::app
