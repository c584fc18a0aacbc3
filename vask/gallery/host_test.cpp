// The gallery as a workflow host and as the window glue's real window, under a virtual X
// server of each test's own: scripts drive the program itself, and the glue is tried on the
// gallery's window in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "vask/gallery/demo.hpp"
#include "vask/gallery/host.hpp"
#include "vask/gallery/pages.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/mac/window.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"

extern char** environ;

namespace {

using namespace vask_toolkit;
namespace fs = std::filesystem;
namespace mac = vask_mac::mac;

std::string host_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// Many colours: a picture of the window, not an empty frame.
size_t colours(const ColorImage& img) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) seen.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
  return seen.size();
}

// A virtual X server of the test's own; the test skips where Xvfb is not installed.
class WithDisplay : public ::testing::Test {
 protected:
  bool start_display() {
    xvfb_ = vask_toolkit::testing::Xvfb::start();
    if (xvfb_) xvfb_->make_current();
    return xvfb_ != nullptr;
  }
  std::unique_ptr<vask_toolkit::testing::Xvfb> xvfb_;
};

class Scripted : public WithDisplay {
 protected:
  void SetUp() override {
    if (!start_display()) GTEST_SKIP() << "Xvfb is not installed";
    dir_ = fs::temp_directory_path() / ("gallery-script-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  struct Ran {
    int status = -1;
    double seconds = 0;
    std::string report;
  };
  // Runs the gallery on the script; its standard output goes to a file beside it.
  Ran run(const std::string& name, const std::string& text) {
    const fs::path script = dir_ / name;
    std::ofstream(script) << text;
    std::vector<std::string> args = {GALLERY_PROGRAM, "--script", script.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    const std::string out = script.string() + ".out";
    posix_spawn_file_actions_addopen(&io, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    Ran r;
    if (posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&io);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.report = host_slurp(script.string() + ".log");
    return r;
  }

  fs::path dir_;
};

TEST_F(Scripted, AScriptDrivesTheGalleryWindowToTheEnd) {
  const fs::path shot = dir_ / "shot.png";
  const std::string script = R"(# The Toolkit page opens with its modal dialog
click Close
click "Press me"   # by its accessible name
expect contains "pressed 1 times"
set "Text edit:" "Order #5"
expect value "Text edit:" "Order #5"
click Commands
set Width 120.4
expect value Width 120 within 0.5
menu "Show Grid"
expect checked "Show Grid"
expect contains "Grid: on"
run demo.press
expect contains "Presses: 1"
click-at 50,25
expect contains "Clicked at 50"
hold 0.6
screenshot )" + shot.string() + R"(
expect file )" + shot.string() + "\n";
  const Ran r = run("pass.workflow", script);
  EXPECT_EQ(r.status, 0) << r.report;
  const auto lines = lines_of(r.report);
  ASSERT_GE(lines.size(), 3u) << r.report;
  EXPECT_TRUE(lines[0].starts_with("Tavelon workflow ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("PASSED after ")) << r.report;
  EXPECT_NE(r.report.find("ok     13  run demo.press  ({\"presses\":1})"), std::string::npos) << r.report;
  ColorImage img = decode_png(host_slurp(shot));
  EXPECT_EQ(img.width, 1024);
  EXPECT_EQ(img.height, 720);
  EXPECT_GT(colours(img), 50u);
}

TEST_F(Scripted, AWrongValueFailsAfterThreeSecondsWithTheControlsAndAPicture) {
  const Ran r = run("fail.workflow", "click Close\nclick Commands\n\nexpect value Width 999\nclick Close\n");
  EXPECT_EQ(r.status, 1) << r.report;
  const auto lines = lines_of(r.report);
  ASSERT_GE(lines.size(), 2u) << r.report;
  ASSERT_TRUE(lines[1].starts_with("FAILED at line 4 after ")) << r.report;
  EXPECT_NE(r.report.find("FAIL    4  expect value Width 999\n      the field after \"Width\" holds \"100\", not \"999\""),
            std::string::npos)
      << r.report;
  EXPECT_NE(r.report.find("Controls on screen:\n  "), std::string::npos);
  EXPECT_NE(r.report.find("Button \"Count a Press\""), std::string::npos) << r.report;
  EXPECT_EQ(r.report.find("MenuItem"), std::string::npos) << "the menu bar is not on screen";
  // The check is retried for 3 s before it fails; starting the window takes a while too.
  const double after = std::stod(lines[1].substr(std::string("FAILED at line 4 after ").size()));
  EXPECT_GE(after, 3.0);
  EXPECT_LT(after, 30.0);
  EXPECT_GT(r.seconds, 3);
  EXPECT_LT(r.seconds, 60);
  const fs::path picture = dir_ / "fail.workflow.log.fail.png";
  ASSERT_TRUE(fs::exists(picture));
  EXPECT_GT(colours(decode_png(host_slurp(picture))), 50u);
}

TEST_F(Scripted, QuittingEndsTheRunAsTheScriptExpects) {
  struct Case {
    const char* script;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"click Close\nclose-window\nwait Nothing 30\n", 1, "FAIL    3  wait Nothing 30\n      the app quit before the script expected it to"},
      {"expect-exit\nclose-window\nwait Nothing 30\n", 0, "ok         the app quit, as expected"},
      // Quit goes through the window's close once the application menu is redirected.
      {"expect-exit\nmenu \"Quit Tavelon\"\nwait Nothing 30\n", 0, "ok         the app quit, as expected"},
      {"terminate\nwait Nothing 30\n", 1, "the app quit before the script expected it to"},
      // The scripted chord quits as the real one does, through the application menu.
      {"expect-exit\nkey Cmd+Q\nwait Nothing 30\n", 0, "ok         the app quit, as expected"},
      {"expect-exit\nkey Ctrl+Q\nwait Nothing 30\n", 0, "ok         the app quit, as expected"},
      // Control held with Command is another chord than Quit's.
      {"key Cmd+Ctrl+Q\nwait Gallery\n", 0, "ok      2  wait Gallery"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Ran r = run("quit" + std::to_string(++n) + ".workflow", c.script);
    EXPECT_EQ(r.status, c.status) << r.report;
    EXPECT_NE(r.report.find(c.says), std::string::npos) << r.report;
    EXPECT_LT(r.seconds, 30);
  }
}

// The window glue on the gallery's own window, in this process.
class Glue : public WithDisplay {
 protected:
  void SetUp() override {
    if (!start_display()) GTEST_SKIP() << "Xvfb is not installed";
    // A fresh application for each window: only the windowing layer's application menu.
    mac::detach_window();
    vask_mac::native::Application::shared().reset();
    mac::forget_bar();
    WindowOptions o;
    o.inner_size = {640, 480};
    o.position = Vec2{50, 40};
    o.pixels_per_point = 1;
    o.vsync = false;
    window_ = std::make_unique<NativeWindow>(o);
    host_ = std::make_unique<vask_gallery::Host>(*window_, gallery_);
    hooks_ = host_->hooks();
    hooks_.on_exit = [this, inner = hooks_.on_exit](Context& ctx) {
      ++exits_;
      inner(ctx);
    };
  }
  void TearDown() override {
    host_.reset();
    window_.reset();
  }
  // Frames until `pred` holds (the X server answers in its own time), at most 50.
  template <typename Pred>
  bool frames_until(Pred pred) {
    for (int i = 0; i < 50; ++i) {
      window_->run_frame(hooks_.ui);
      window_->wait_events(0.02);
      if (pred()) return true;
    }
    return false;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) window_->run_frame(hooks_.ui);
  }

  vask_gallery::Gallery gallery_;
  std::unique_ptr<NativeWindow> window_;
  std::unique_ptr<vask_gallery::Host> host_;
  AppHooks hooks_;
  int exits_ = 0;
};

TEST_F(Glue, TheCloseButtonRunsTheCloseHandling) {
  auto ui = hooks_.ui;
  int frame = 0;
  hooks_.ui = [&](Context& ctx) {
    ui(ctx);
    if (++frame == 3) {
      EXPECT_EQ(mac::close_button(), std::nullopt);
    }
    ctx.request_repaint();
  };
  window_->run(hooks_);  // returns only once the window closes
  EXPECT_EQ(frame, 3);
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(window_->state().should_close);
}

TEST_F(Glue, ADoubleClickOnTheBarMaximisesAndTheNextRestores) {
  ASSERT_TRUE(frames_until([&] { return window_->state().position == Vec2(50, 40); }));
  mac::title_bar_double_click();
  EXPECT_TRUE(frames_until([&] { return window_->state().inner_size == Vec2(1280, 1024); }));
  EXPECT_TRUE(window_->state().maximized);
  mac::title_bar_double_click();
  EXPECT_TRUE(frames_until([&] { return window_->state().inner_size == Vec2(640, 480); }));
  EXPECT_FALSE(window_->state().maximized);
}

TEST_F(Glue, AfterTheRedirectQuitClosesTheWindow) {
  frames(1);
  auto quit = std::get<mac::ItemPair>(mac::find_item("Quit Tavelon"));
  EXPECT_EQ(quit.second->action, "terminate:");
  frames(1);  // the second frame redirects Quit
  EXPECT_EQ(quit.second->action, "performClose:");
  EXPECT_EQ(mac::pick_menu_item("Quit Tavelon"), std::nullopt);
  EXPECT_FALSE(window_->state().should_close);
  frames(1);
  EXPECT_TRUE(window_->state().should_close);
}

TEST_F(Glue, SentDocumentsArriveAsDrops) {
  const fs::path file = fs::temp_directory_path() / ("gallery sent " + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << "x";
  frames(1);
  EXPECT_EQ(mac::send_open_documents({file.string()}), std::nullopt);
  ASSERT_TRUE(frames_until([&] { return !gallery_.demo().state.dropped.empty(); }));
  EXPECT_EQ(gallery_.demo().state.dropped, std::vector<std::string>{file.filename().string()});
  fs::remove(file);
}

TEST_F(Glue, NativePicksRunAsTheWindowsCommands) {
  ASSERT_TRUE(gallery_.select("Commands"));
  frames(2);
  EXPECT_EQ(mac::menu_item("Show Grid"), false);
  EXPECT_EQ(mac::pick_menu_item("Show Grid"), std::nullopt);
  frames(2);
  EXPECT_TRUE(gallery_.demo().state.grid);
  EXPECT_EQ(mac::menu_item("Show Grid"), true);
  // The product's menu joins the application menu, after the system's About.
  const auto& app_menu = *vask_mac::native::Application::shared().main_menu->items().front()->submenu;
  ASSERT_GE(app_menu.count(), 2u);
  EXPECT_EQ(app_menu.items()[0]->title, "About Tavelon");
  EXPECT_EQ(app_menu.items()[1]->title, "Reset the Demo");
}

// The kit's pages under a script, as the program's own scripts will drive them.
TEST_F(Scripted, AScriptDrivesTheKitPages) {
  const fs::path shot = dir_ / "controls.png";
  const std::string script = R"(click Close
click Controls
click Mirror
set Width 300
expect value Width 300 within 0.5
set Red 12.9
expect value Red 12
screenshot )" + shot.string() + R"(
click Forms
click OK
expect contains "Clicks on OK"
click "App bar"
click "Poster A1"
expect contains "Last action: "
)";
  const Ran r = run("kit.workflow", script);
  EXPECT_EQ(r.status, 0) << r.report;
  const auto lines = lines_of(r.report);
  ASSERT_GE(lines.size(), 2u) << r.report;
  EXPECT_TRUE(lines[1].starts_with("PASSED after ")) << r.report;
  EXPECT_GT(decode_png(host_slurp(shot)).width, 0);
}

// Each kind of value control, set and read by its name as a script written apart from the kit
// would: a drop-down's list stays open for the pick, a slider ends at the typed value, text in
// any script is kept whole.
TEST_F(Scripted, AScriptSetsAndReadsEveryKindOfControl) {
  const std::string typed = "\U0001F44D\U0001F3FD \U0001F469\u200D\U0001F469\u200D\U0001F467 e\u0301 \u6F22\u5B57 "
                            "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u0928\u092E\u0938\u094D\u0924\u0947";
  const std::string script = R"(click Close
click Controls
click Paper
click Letter
expect value Paper Letter
set Strength 40
expect value Strength 40
set Softness 12.5
expect value Softness 12.5
expect value Mirror on
click Mirror
expect value Mirror off
expect value Sides Front
click Back
expect value Sides Back
set "Job name" ")" + typed + R"("
expect value "Job name" ")" + typed + R"("
)";
  const Ran r = run("values.workflow", script);
  EXPECT_EQ(r.status, 0) << r.report;
  EXPECT_EQ(r.report.find("clicked again"), std::string::npos) << r.report;

  const Ran over = run("over.workflow", "click Close\nclick Controls\nset Strength 400\n");
  EXPECT_EQ(over.status, 1) << over.report;
  EXPECT_NE(over.report.find("the field after \"Strength\" holds \"100\", not \"400\""), std::string::npos) << over.report;
}

// A `set` does what it says or fails: a drop-down picks its item, a number field takes what its
// number language makes of the text, an empty text empties a field, and every set is checked.
TEST_F(Scripted, SetPicksDropDownItemsReadsExpressionsAndChecksWhatItSet) {
  const Ran r = run("set.workflow", R"(click Close
click Controls
set Paper Letter
expect value Paper Letter
expect value "Job name" Poster
set Strength 10+5
expect value Strength 15
set Strength +5
expect value Strength 20
set Softness 10*2
expect value Softness 20
set "Job name" ""
expect value "Job name" ""
)");
  EXPECT_EQ(r.status, 0) << r.report;

  const Ran wrong = run("wrong.workflow", "click Close\nclick Controls\nset Paper Tabloid\n");
  EXPECT_EQ(wrong.status, 1) << wrong.report;
  EXPECT_NE(wrong.report.find("\"Paper\" offers no \"Tabloid\"; its items are [\"A3\", \"A4\", \"Letter\"]"),
            std::string::npos)
      << wrong.report;
}

// Every control the keyboard reaches, it works: Space toggles a check box or a switch, Enter or
// Space picks a segment, Space, Enter or Alt+Down opens a drop-down's list.
TEST_F(Scripted, TheKeyboardWorksFocusedChecksSwitchesSegmentsAndDropDowns) {
  const Ran r = run("keys.workflow", R"(click Close
click Controls
expect value Mirror on
focus Mirror
key Space
expect value Mirror off
expect value Snap on
focus Snap
key Space
expect value Snap off
focus Back
key Enter
expect value Sides Back
focus Both
key Space
expect value Sides Both
focus Paper
key Space
click Letter
expect value Paper Letter
focus Paper
key Enter
click A3
expect value Paper A3
focus Paper
key Alt+Down
click A4
expect value Paper A4
)");
  EXPECT_EQ(r.status, 0) << r.report;
}

// Edit ▸ Cut and Copy, and their scripted chords, work on a text field's selection as the real
// keys do.
TEST_F(Scripted, EditCutAndCopyWorkInATextField) {
  const Ran r = run("clipboard.workflow", R"(click Close
click Controls
click "Job name"
key Cmd+A
menu Copy
expect value "Job name" Poster
menu Cut
expect value "Job name" ""
menu Paste
menu Paste
expect value "Job name" PosterPoster
key Cmd+A
key Cmd+X
expect value "Job name" ""
key Cmd+V
expect value "Job name" PosterPoster
key Cmd+A
key Cmd+C
key End
key Cmd+V
expect value "Job name" PosterPosterPosterPoster
)");
  EXPECT_EQ(r.status, 0) << r.report;
}

}  // namespace
