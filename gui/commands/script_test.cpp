// The commands driven from a workflow script in the built program, and the in-window menu
// opened for a screenshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/program.hpp"
#include "vask/base/file.hpp"
#include "vask/toolkit/image.hpp"

namespace corvel_gui::testing {
namespace {

namespace fixture = corvel_core::pipeline::testing;

// The tests start the built program through shot() with the environment from ready(), and judge
// each run from outside: by its exit status, what it printed and the files it left. Every test has
// a Scratch folder of its own.
struct CommandsOnXvfb : OnXvfb {};

TEST_F(CommandsOnXvfb, AScriptRunsTheSheetCommandsFromKeysAndRunSteps) {
  Scratch dir;
  fixture::write_logo(dir / "logo.png", 236, 118);
  fixture::write_logo(dir / "badge.png", 120, 120, 7);
  // The script names this folder as $OUT and gets its value from the environment set below, while
  // the PRN's path is pasted into the script text.
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path prn = fs::path(VASK_SOURCE_DIR) / "core/prn/fuzz/prn_fuzz/small.prn";
  // The layout is saved, checked for on disk and opened again from the same file, so the
  // screenshots that follow show a sheet that has been through a save and a load.
  std::ofstream(dir / "script.txt") << "key Cmd+O\n"
                                       "wait 3\n"
                                       "run sheet.nest\n"
                                       "run artwork.select {\"item\": 0}\n"
                                       "run piece.rotate\n"
                                       "run piece.nudge.right_far\n"
                                       "run edit.undo\n"
                                       "run file.save_layout {\"path\": \"$OUT/shirts.dtfjob\"}\n"
                                       "expect file $OUT/shirts.dtfjob\n"
                                       "run file.open_layout {\"path\": \"$OUT/shirts.dtfjob\"}\n"
                                       "screenshot $OUT/layout.png\n"
                                       "run view.workspace.proof\n"
                                       "run proof.garment.navy\n"
                                       "screenshot $OUT/proof.png\n"
                                       "run file.open_prn {\"path\": \"" +
                                           prn.string() + "\"}\n"
                                                          "screenshot $OUT/inspect.png\n";
  auto env = ready(dir);
  env["OUT"] = out.string();
  // The two files are joined by a semicolon and stand in for the choice in the file dialog that
  // Cmd+O opens. They are the two items expected in the saved layout.
  env["CORVEL_GUI_PICK"] = (dir / "logo.png").string() + ";" + (dir / "badge.png").string();
  env["CORVEL_GUI_SCRIPT"] = "@" + (dir / "script.txt").string();
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The line end is part of the match, so a line that goes on after "done" doesn't count as
  // success.
  EXPECT_NE(r.out.find("driver: done\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("with failures"), std::string::npos) << r.out;

  // The saved layout holds both pieces as nested, the turn undone.
  const auto saved = corvel_core::layout::Layout::load(out / "shirts.dtfjob");
  ASSERT_EQ(saved.items.size(), 2u);
  ASSERT_EQ(saved.placements.size(), 2u);
  for (const char* name : {"layout.png", "proof.png", "inspect.png"}) {
    ASSERT_TRUE(fs::exists(out / name)) << name;
    // The copy gets a prefix, as in script-layout.png. Without overwrite_existing, copy_file would
    // throw as soon as a copy from an earlier run was there.
    fs::copy_file(out / name, corvel_gui::screenshots_dir() / (std::string("script-") + name),
                  fs::copy_options::overwrite_existing);
  }
}

// Steps that do what they report: a control below the fold is scrolled to and clicked, a
// drop-down picks its item, a made-up after-update state shows its notice, a ';' in a file's
// quoted text is text, and the scripted Quit chord quits.
TEST_F(CommandsOnXvfb, ScriptedStepsDoWhatTheyReport) {
  Scratch dir;
  // expect-exit stands before the Quit chord because no later step can run once the app has quit.
  // The last wait is for the case where the chord did nothing.
  std::ofstream(dir / "script.txt") << "menu \"Preferences…\"\n"
                                       "click Appearance\n"
                                       "click Protan\n"
                                       "expect value \"Colour vision\" Protan\n"
                                       "key Escape\n"
                                       "wait-gone Appearance\n"
                                       "set Print \"Colour only\"\n"
                                       "expect value Print \"Colour only\"\n"
                                       "expect lacks \"a;b\"\n"
                                       "update fake whatsnew\n"
                                       "wait \"Updated to 0.3.0\"\n"
                                       "click OK\n"
                                       "wait-gone \"Updated to 0.3.0\"\n"
                                       "expect-exit\n"
                                       "key Cmd+Q\n"
                                       "wait Nothing 30\n";
  auto env = ready(dir);
  env["CORVEL_GUI_SCRIPT"] = "@" + (dir / "script.txt").string();
  // With a screenshot asked for, a failed run ends the program.
  const Outcome r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The exit status alone doesn't show that the chord ended the run, so the driver's own line
  // about the expected quit is looked for too.
  EXPECT_NE(r.out.find("driver: ok         the app quit, as expected"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

// Two runs differ only in CORVEL_GUI_MENU, so the pixels that differ between their screenshots are
// put down to the open menu.
TEST_F(CommandsOnXvfb, TheFileMenuOpensForTheScreenshot) {
  Scratch dir;
  const fs::path plain = dir / "plain.png", open = dir / "menu.png";
  ASSERT_EQ(shot(dir, plain, ready(dir)).status, 0);
  auto env = ready(dir);
  env["CORVEL_GUI_MENU"] = "File";
  const Outcome r = shot(dir, open, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto a = vask_toolkit::decode_png(vask_base::read_file(plain));
  const auto b = vask_toolkit::decode_png(vask_base::read_file(open));
  // The loop below reads both images at the same coordinates, so a difference in size has to end
  // the test here.
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  // The open menu hangs below the app bar at the window's left.
  size_t changed = 0;
  // Every second pixel in both directions is compared, by its first three bytes: 180 rows of 200
  // make 36000 samples.
  for (int y = 40; y < 400; y += 2)
    for (int x = 0; x < 400; x += 2) changed += std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0;
  // 2000 of the 36000 samples is about one in eighteen, more than a small change such as a
  // highlighted menu title would give.
  EXPECT_GT(changed, 2000u);
  fs::copy_file(open, corvel_gui::screenshots_dir() / "menu-file.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace corvel_gui::testing
