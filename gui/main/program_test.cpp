// The built corvel-gui, run as a child with an environment of the test's own.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "cli/test_support.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/kit/themes.hpp"
#include "vask/theme/tokens.hpp"
#include "gui/main/start.hpp"
#include "gui/testing/packs.hpp"
#include "gui/testing/program.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/base/file.hpp"
#include "vask/base/json.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using corvel_gui::testing::corvel_gui;
using corvel_gui::testing::corvel_gui_at;
using corvel_gui::testing::OnXvfb;
using corvel_gui::testing::Outcome;
using corvel_gui::testing::ready;
using corvel_gui::testing::rgb_at;
using corvel_gui::testing::Scratch;
using vask_toolkit::ColorImage;

// The expected text is built from the theme list linked into the test, one id and a newline per
// file in that list's order. A new theme then needs no change here, while a change of order or
// format in the program's output fails.
TEST(Program, ThemesListedWithoutAWindow) {
  Scratch dir;
  const Outcome r = corvel_gui(dir, {{"CORVEL_GUI_THEMES", ""}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (const auto& f : corvel_gui::kit::themes().files) want += f.id + "\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  // Listing themes must leave no trace: neither a store nor a log may appear in the user's folder.
  EXPECT_TRUE(fs::is_empty(dir / "user"));
}

TEST(Program, NoDisplayIsStatusOne) {
  Scratch dir;
  // One run for each value of DISPLAY. The wording of the error is left open; what counts is the
  // status and that stderr says something.
  for (const char* display : {"", ":4097"}) {
    const Outcome r = corvel_gui(dir, {{"DISPLAY", display}, {"CORVEL_GUI_SIZE", "1280x800"}});
    EXPECT_EQ(r.status, 1) << display;
    EXPECT_NE(r.err, "") << display;
  }
}

// A program that can't be started (not there, or being linked by a build) says why, so a
// status of 127 isn't taken for one the program returned.
TEST(Program, OneThatCantBeStartedIsStatus127WithTheReason) {
  Scratch dir;
  const fs::path missing = dir / "missing";
  const Outcome r = corvel_gui_at(dir, missing, {});
  EXPECT_EQ(r.status, 127);
  // The reason comes from strerror at run time instead of being spelled out, so the check holds
  // whatever words the C library has for a file that isn't there.
  EXPECT_EQ(r.err, "(could not start " + missing.string() + ": " + std::strerror(ENOENT) + ")\n");
}

// A log that was not written reads as empty text. A test that looks for a line then fails as it
// should, but a test that a line is absent passes, so absence alone doesn't show that the program
// logged anything.
std::string app_log(const Scratch& dir) {
  const fs::path log = dir / "user" / "logs" / "app.log";
  return fs::exists(log) ? vask_base::read_file(log) : std::string();
}

// Compares a grid of pixels, every seventh in both directions, with the top left one and stops at
// the first that differs. A 1500 × 940 picture gives 215 columns by 135 rows. A detail thinner
// than seven pixels can fall between the grid's points, and a picture with no pixels counts as
// blank.
bool blank(const ColorImage& img) {
  for (int y = 0; y < img.height; y += 7)
    for (int x = 0; x < img.width; x += 7)
      if (rgb_at(img, x, y) != rgb_at(img, 0, 0)) return false;
  return true;
}

TEST_F(OnXvfb, TheScreenshotShowsThePanelsAndLeavesTheUsersStoreAlone) {
  Scratch dir;
  const std::string store = "{\"format\":\"vask-toolkit-store/1\",\"texts\":{\"k\":\"v\"}}";
  // The stream is a temporary that closes at the end of this statement, so the text is written out
  // before the program starts. It creates no folders: `user` has to exist once Scratch is built.
  std::ofstream(dir / "user" / "corvel") << store;
  const fs::path png = dir / "shot.png";
  auto env = ready(dir);
  env["CORVEL_GUI_SCRIPT"] =
      "expect shown tavelon-app-bar;expect shown tavelon-toolbar;expect shown tavelon-strip;"
      "expect shown tavelon-artwork;expect shown tavelon-layout";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver: done\n"), std::string::npos) << r.out;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
  // The test asks for no size, and 1500 × 940 is what the window falls back to, as most rows of
  // kSizeCases below expect too. A new default has to be changed in both places.
  ASSERT_EQ(img.width, 1500);
  ASSERT_EQ(img.height, 940);
  EXPECT_FALSE(blank(img));
  // The whole file is compared, so even a rewrite that means the same, with other spacing or key
  // order, fails.
  EXPECT_EQ(vask_base::read_file(dir / "user" / "corvel"), store);
}

// A step that fails while the script plays still lets the picture be saved, so there is something
// to look at afterwards. A script that can't be read is different:
// AScriptThatCantBeReadEndsTheStartWithThree expects no picture at all.
TEST_F(OnXvfb, AScriptThatFailsEndsTheScreenshotRunWithThree) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_SCRIPT"] = "expect shown tavelon-no-such-panel";
  const Outcome r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("driver: done (with failures)\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

// A window closed under a running script fails it on the way out (status 3) unless the script
// said it expected the exit.
TEST_F(OnXvfb, AScriptTheWindowQuitsUnderEndsWithThree) {
  const struct {
    const char* script;
    int status;
    // Searched for in stdout as one piece, newlines included, so the lines have to follow each
    // other directly. The driver numbers the steps of a script given in the variable from 2:
    // close-window is 2 and `wait 100` is 3.
    const char* says;
  } cases[] = {
      {"close-window;wait 100", 3, "driver: FAIL    3  wait 100\ndriver:       the app quit before the script expected it to\n"},
      {"expect-exit;close-window;wait 100", 0, "driver: ok         the app quit, as expected\ndriver: done\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Scratch dir;
    auto env = ready(dir);
    env["CORVEL_GUI_SCRIPT"] = c.script;
    // These runs go through corvel_gui and not shot(), because the script closes the window itself
    // and no picture is wanted. The display then has to be named here.
    env["DISPLAY"] = x_->display();
    const Outcome r = corvel_gui(dir, env);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST_F(OnXvfb, ARipFromTheWindowIsWaitedForAndLogged) {
  Scratch dir;
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 118);
  // One piece of 50 × 25 mm at (10, 10) on film 560 mm wide. The logo's 236 × 118 has the same
  // ratio of two to one, so the artwork isn't stretched.
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 50, 25, 10, 10, 560, 45);
  // The sheet's name becomes the name of the job's files, which is why the checks below look for
  // window.prn and window.json.
  sheet.name = "window";
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  env["CORVEL_GUI_RIP"] = "1";
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "window.prn"));
  EXPECT_TRUE(fs::exists(dir / "out" / "window.json"));
  // The queue is a log with one line for each thing that happens to a job, so a RIP with no cut
  // after it leaves exactly one. Counting newlines also requires the last line to be ended.
  const std::string queue = vask_base::read_file(dir / "out" / "jobs.jsonl");
  EXPECT_EQ(std::count(queue.begin(), queue.end(), '\n'), 1) << queue;
  const std::string log = app_log(dir);
  // The metres, cost and seconds depend on the sheet and the machine, so only the fixed words
  // around them are checked. The text is cut from this point to the end of its line, which keeps
  // later log lines out of the ends_with check.
  const size_t at = log.find("Ripped window.prn: ");
  ASSERT_NE(at, std::string::npos) << log;
  // "{:.2} m of film, ${:.2}, {:.1} s"
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find(" m of film, $"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" s")) << line;
}

// The picture taken when a RIP started from the environment ends shows the labels as a
// picture of the same sheet without the RIP does: the text is not drawn from an atlas it
// was not laid out in.
TEST_F(OnXvfb, ARipFromTheEnvironmentLeavesTheLabelsReadable) {
  Scratch dir;
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 118);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 50, 25, 10, 10, 560, 45);
  sheet.name = "window";
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  env["CORVEL_GUI_SIZE"] = "1280x800";
  // Both runs use the same folder, sheet and window size, and the RIP is the one setting added
  // between them. A pixel that differs inside the boxes is then down to the RIP.
  const Outcome still = shot(dir, dir / "before.png", env);
  ASSERT_EQ(still.status, 0) << still.out << still.err;
  env["CORVEL_GUI_RIP"] = "1";
  const Outcome ripped = shot(dir, dir / "after.png", env);
  ASSERT_EQ(ripped.status, 0) << ripped.out << ripped.err;
  ASSERT_TRUE(fs::exists(dir / "out" / "window.prn"));
  const ColorImage before = vask_toolkit::decode_png(vask_base::read_file(dir / "before.png"));
  const ColorImage after = vask_toolkit::decode_png(vask_base::read_file(dir / "after.png"));
  ASSERT_EQ(before.width, after.width);
  ASSERT_EQ(before.height, after.height);
  // The Artwork heading, the Job name label and field, and the printer's name at the top.
  struct Box {
    // Pixel bounds, with x1 and y1 just outside the box: the artwork box covers columns 8 to 119
    // and rows 80 to 159, which is 8,960 pixels. They fit the 1280 × 800 window set above and have
    // to move with the layout.
    int x0, y0, x1, y1;
    const char* what;
  } boxes[] = {{8, 80, 120, 160, "artwork panel"}, {0, 36, 240, 70, "printer"}};
  for (const Box& b : boxes) {
    // `differ` counts pixels that changed between the two pictures, `ink` those in the first
    // picture that are not the colour of the box's own corner. Without `ink`, two empty boxes
    // would compare as equal and the test would pass with no text in sight.
    int differ = 0, ink = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        differ += rgb_at(before, x, y) != rgb_at(after, x, y);
        ink += rgb_at(before, x, y) != rgb_at(before, b.x0, b.y0);
      }
    EXPECT_GT(ink, 50) << b.what << ": the box holds text";
    EXPECT_EQ(differ, 0) << b.what;
  }
}

// A sheet of two pieces RIPped at start, in the day theme at 1500 × 940: the three bands on
// their surfaces at their heights, the app bar's and toolbar's controls by name, and the
// last-RIP card's lines at the inspector's foot.
TEST_F(OnXvfb, TheBandsAndTheLastRipCardAfterARipOfTwoPieces) {
  Scratch dir;
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 118);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 50, 25, 10, 10, 560, 45);
  // Both placements share the one item, so the card should report two pieces of a single artwork.
  // The first covers 10 to 60 mm across, and moving the second to 80 leaves 20 mm between them.
  sheet.placements.push_back(sheet.placements[0]);
  sheet.placements[1].x_mm = 80;
  sheet.name = "card";
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  env["CORVEL_GUI_RIP"] = "1";
  // The size and theme are pinned because the probes below name pixels and day colours directly;
  // at another size they would land on other parts of the window.
  env["CORVEL_GUI_SIZE"] = "1500x940";
  env["CORVEL_GUI_THEME"] = "light";
  // The RIP's end first (the card's button): until then the main action is its cancel, and a
  // RIP under the sanitizers on a loaded machine takes minutes.
  env["CORVEL_GUI_SCRIPT"] =
      "wait \"Show in folder\" 240;"
      "expect shown \"RIP sheet\";expect shown Workspace;expect shown Layout;expect shown Proof;expect shown Cut;"
      "expect shown \"Inspect PRN\";expect shown Jobs;expect shown Printer;expect shown Media;"
      "expect shown \"Search commands\";expect shown Settings;expect shown \"Help and support\";"
      "expect shown \"0.3.0\";"
      "expect shown card.prn;expect contains \" mm, 2 pieces, \";"
      "expect contains \"C  \";expect contains \"M  \";expect contains \"Y  \";expect contains \"K  \";"
      "expect contains \"W  \";expect contains \"Film \";expect contains \"Total  $\"";
  const fs::path png = dir / "shot.png";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver: done\n"), std::string::npos) << r.out;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
  ASSERT_EQ(img.width, 1500);
  ASSERT_EQ(img.height, 940);
  // The picture is also kept under a fixed name outside the scratch folder for people to look at.
  // Each run replaces the last one's copy, and copy_file throws if the picture is missing.
  const fs::path shots = corvel_gui::screenshots_dir();
  fs::copy_file(png, shots / "print-bands-and-card.png", fs::copy_options::overwrite_existing);

  // Each band is its surface over its height, its last row a rule: the app bar rows 0 to 33,
  // the toolbar 34 to 75 under it, the strip at the foot (its empty middle).
  const vask_theme::Tokens t = corvel_gui::kit::themes().day_tokens;
  // Packs a theme colour the way rgb_at returns a pixel, as 0xRRGGBB, so the two compare as plain
  // numbers: red 251, green 252, blue 253 gives 0xFBFCFD.
  auto rgb = [](vask_theme::Color c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; };
  // The probes hold only while nothing is drawn at these points. A control that grows into column
  // 700 of the bars, or column 800 of the strip, fails them although the surfaces are right.
  struct Probe {
    float x, y;
    uint32_t want;
    const char* what;
  } probes[] = {{700, 0, rgb(t.app_bar), "app bar top"}, {700, 32, rgb(t.app_bar), "app bar foot"},
                {700, 34, rgb(t.toolbar), "toolbar top"}, {700, 74, rgb(t.toolbar), "toolbar foot"},
                {800, 924, rgb(t.panel), "strip"}};
  for (const Probe& p : probes)
    EXPECT_EQ(rgb_at(img, p.x, p.y), p.want) << p.what << std::hex << " " << rgb_at(img, p.x, p.y) << " " << p.want;
  // The rules are only required to differ from the surface above them, so their own colour can
  // change freely. Together with the probes at rows 32 and 74 this fixes where each band ends.
  EXPECT_NE(rgb_at(img, 700, 33), rgb(t.app_bar));  // the app bar's rule
  EXPECT_NE(rgb_at(img, 700, 75), rgb(t.toolbar));  // the toolbar's
}

// `cmake --install` lays out a tree that works on its own, with no CORVEL_HOME: the shipped
// update settings beside the data (the installed corvel's check reads their keys), a desktop
// entry that names the installed program and icon, and a corvel-gui that opens its window.
TEST_F(OnXvfb, TheInstalledTreeRunsOnItsOwn) {
  Scratch dir;
  namespace vt = vask_update::testing;
  // The prefix lies inside the scratch folder, so the install touches nothing on the machine and
  // the paths expected in the desktop entry are known exactly.
  const fs::path prefix = dir / "opt" / "tavelon";
  const corvel::testing::Run installed =
      corvel::testing::spawn(CMAKE_EXE, {"--install", VASK_BINARY_DIR, "--prefix", prefix.string()}, dir.path());
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* f : {"bin/corvel", "bin/corvel-gui", "bin/libpdfium.so", "update.toml",
                        "printers/rezura-dtf-60.toml", "media/dtf-standard.toml", "cutters",
                        "share/icons/hicolor/256x256/apps/app.tavelon.png"})
    EXPECT_TRUE(fs::exists(prefix / f)) << f;

  const fs::path entry = prefix / "share/applications/app.tavelon.desktop";
  const std::string text = vask_base::read_file(entry);
  // The newlines on both sides make this match a whole line and not the tail of another key. The
  // path is absolute and contains this test's prefix, so the entry has to be written for the place
  // it is installed to.
  EXPECT_NE(text.find("\nExec=\"" + (prefix / "bin/corvel-gui").string() + "\" %F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + (prefix / "share/icons/hicolor/256x256/apps/app.tavelon.png").string() + "\n"),
            std::string::npos)
      << text;
  const corvel::testing::Run valid =
      corvel::testing::spawn("/usr/bin/desktop-file-validate", {entry.string()}, dir.path());
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  // The validator can report warnings and still return 0, so its output has to be empty as well.
  EXPECT_EQ(valid.out + valid.err, "");

  // The shipped settings list the older feed's key "k1" with no public key yet: a feed signed
  // with it is refused as such, which only a corvel that read them can say.
  const std::string feed =
      vt::env().signer.entry(R"({"kid":"k1","v":1,"kind":"feed","iat":1700000000,"app":{"version":"0.9.0",)"
                             R"("url":"https://tavelon.app/download/","files":{}}})");
  // This server answers each request with the same feed, whatever path is asked for. The handler
  // holds its own copy of the text and doesn't depend on the local variable.
  vt::env().server.set_handler([feed](const vt::Request&, vt::Conn& c) { c.write(vt::answer(200, feed)); });
  // What both programs of the installed tree need: a user folder and a temporary folder inside the
  // scratch one. The check adds its feed to a copy, and the window's run later starts again from
  // this list, so the feed address of the check doesn't carry over.
  const std::vector<std::string> user = {"CORVEL_USER_DIR=" + (dir / "user").string(),
                                         "TMPDIR=" + (dir / "tmp").string()};
  std::vector<std::string> env = user;
  env.push_back("CORVEL_UPDATE_FEED=" + vt::env().server.url("/updates.json"));
  const corvel::testing::Run check =
      corvel::testing::spawn((prefix / "bin/corvel").string(), {"update", "check"}, dir.path(), env);
  // The server is shared with the other tests in this process, so the handler is taken off as soon
  // as the check is done, before the expectations.
  vt::env().server.set_handler({});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err,
            "error: Couldn't check for updates: the feed is signed with key \"k1\", which is not configured.\n");

  // The window's run is about opening, not updating. Both update addresses are set to a loopback
  // port that this test doesn't serve, and the printer is named up front.
  env = user;
  for (const char* v : {"CORVEL_UPDATE_SERVER=http://127.0.0.1:9", "CORVEL_UPDATE_FEED=http://127.0.0.1:9/updates.json",
                        "CORVEL_GUI_PRINTER=rezura-dtf-60"})
    env.emplace_back(v);
  env.push_back("DISPLAY=" + x_->display());
  env.push_back("CORVEL_GUI_SCREENSHOT=" + (dir / "installed.png").string());
  const corvel::testing::Run gui = corvel::testing::spawn((prefix / "bin/corvel-gui").string(), {}, dir.path(), env);
  ASSERT_EQ(gui.status, 0) << gui.out << gui.err;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(dir / "installed.png"));
  EXPECT_EQ(img.width, 1500);
  EXPECT_FALSE(blank(img));
}

// Installed as an app (a bundle tree around a copy of the program and a stand-in for its
// command-line helper, which writes the arguments it was given beside itself), with a signed
// feed on loopback offering 0.4.0 whose file is already staged.
struct InstalledWithUpdate {
  // `macos` is the folder that holds the program and its helper, `staged` the downloaded archive.
  // The tests compare these paths with what the helper was told.
  fs::path macos, staged;
  std::string sha;

  // The order matters: the feed quotes the staged file's hash and size, so the file is written
  // first. The user's settings come last and trust the key the feed was signed with; all of it has
  // to be in place before the program starts.
  explicit InstalledWithUpdate(const Scratch& dir) {
    namespace vt = vask_update::testing;
    macos = dir / "Applications" / "Tavelon.app" / "Contents" / "MacOS";
    fs::create_directories(macos);
    std::error_code linked;
    // A hard link costs no space and, unlike a symbolic one, doesn't lead back to the build folder
    // when the program's path is resolved. It can't cross file systems, so a failure is caught in
    // `linked` and a copy is made instead.
    fs::create_hard_link(CORVEL_GUI_EXE, macos / "corvel-gui", linked);
    if (linked) fs::copy_file(CORVEL_GUI_EXE, macos / "corvel-gui");
    // `$0` is the path the script was started by, so a copy of it writes beside the copy: run as
    // `helper/corvel`, it leaves `helper/corvel.args`. Each argument gets a line of its own, which
    // keeps their order and their borders visible.
    std::ofstream(macos / "corvel") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
    // A file made by a stream isn't executable, so the owner's rights are set or the helper
    // couldn't be started.
    fs::permissions(macos / "corvel", fs::perms::owner_all);

    // The release's file, staged where a finished download leaves it.
    const std::string file = "the 0.4.0 archive\n";
    staged = dir / "user" / "updates" / "0.4.0" / "Tavelon.zip";
    fs::create_directories(staged.parent_path());
    std::ofstream(staged, std::ios::binary) << file;
    // Hashed from the file on disk and not written down as a constant, so the archive's text can
    // change without touching the feed. The size comes from the same text, 18 bytes here.
    sha = vask_update::fetch::sha256_file(staged);
    const std::string feed = vt::env().signer.entry(
        R"({"kid":"k1","v":1,"kind":"feed","iat":1700000000,"app":{"version":"0.4.0","url":"https://tavelon.app/download/",)"
        R"("files":{"macos-aarch64":{"url":"https://tavelon.app/download/0.4.0/Tavelon.zip","sha256":")" +
        sha + R"(","size":)" + std::to_string(file.size()) + "}}}}");
    // Only the feed's own path gets the feed; another request is told 404. The captured copy
    // matters because the handler outlives this constructor.
    vt::env().server.set_handler([feed](const vt::Request& r, vt::Conn& c) {
      c.write(r.target == "/updates.json" ? vt::answer(200, feed) : vt::answer(404, ""));
    });
    std::string key;
    // Two digits for each byte, with a leading zero where needed: 10 becomes `0a`. Without the
    // padding the key would come out short and its bytes would run into each other.
    for (uint8_t b : vt::env().signer.public_key()) key += fmt::format("{:02x}", b);
    std::ofstream(dir / "user" / "update.toml") << "[older_feed]\nkeys = [{ id = \"k1\", public_key = \"" << key << "\" }]\n";
  }
  // The server outlives this object, so the feed is withdrawn here and the next test doesn't meet
  // an update it never asked for. The object has to live until the program under test has ended.
  ~InstalledWithUpdate() { vask_update::testing::env().server.set_handler({}); }

  // What the helper was started with, once it has written it.
  std::optional<std::string> helper_args() const {
    // Two steps up from `updates/0.4.0/Tavelon.zip` is `updates`, and the helper's copy runs from
    // the `helper` folder in there. The arguments turning up at this path also show that a copy
    // was started, not the one in the bundle.
    const fs::path args = staged.parent_path().parent_path() / "helper" / "corvel.args";
    // The helper is a process of its own and may still be starting when the program has ended, so
    // this polls for up to 500 × 20 ms, ten seconds. If nothing appears the result is empty, and
    // the caller decides whether that is a failure.
    for (int k = 0; k < 500 && !fs::exists(args); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(args)) return std::nullopt;
    return vask_base::read_file(args);
  }
};

// The app bar offers the restart, and a click hands the update to a copy of the helper and
// closes the window.
TEST_F(OnXvfb, RestartToUpdateStartsTheHelperOfTheInstalledApp) {
  Scratch dir;
  const InstalledWithUpdate app(dir);
  auto env = ready(dir);
  env["CORVEL_UPDATE_FEED"] = vask_update::testing::env().server.url("/updates.json");
  const std::string offer = "Version 0.4.0 is ready · Restart to update";
  // The last step waits for a panel that doesn't exist, which keeps the script busy for up to 30
  // seconds after the click. If the window closes in that time, the restart did it and not the end
  // of the script.
  env["CORVEL_GUI_SCRIPT"] = "wait \"" + offer + "\" 60;click \"" + offer + "\";wait tavelon-no-such-panel 30";
  env["DISPLAY"] = x_->display();
  // Started from inside the bundle, not from the build folder, because the update's target is the
  // bundle the program runs in.
  const Outcome r = corvel_gui_at(dir, app.macos / "corvel-gui", env);
  EXPECT_NE(app_log(dir).find("self-update: restarting to install 0.4.0\n"), std::string::npos) << app_log(dir) << r.out;
  // The window closed before the script's last wait ended.
  EXPECT_EQ(r.out.find("tavelon-no-such-panel"), std::string::npos) << r.out;
  const auto given = app.helper_args();
  ASSERT_TRUE(given);
  // The helper writes one argument to a line, so this prefix fixes the first arguments and their
  // order. The target and relaunch arguments are looked for anywhere after that.
  EXPECT_TRUE(given->starts_with("self-update\napply\n--staged\n" + app.staged.string() + "\n--sha256\n" + app.sha +
                                 "\n--version\n0.4.0\n"))
      << *given;
  EXPECT_NE(given->find("--target\n" + (dir / "Applications" / "Tavelon.app").string() + "\n"), std::string::npos) << *given;
  EXPECT_NE(given->find("--relaunch"), std::string::npos) << *given;
}

// Closing the window with an update downloaded: with install-on-quit on, the update is handed
// over without a relaunch and nothing says a restart is coming; with it off, nothing is.
TEST_F(OnXvfb, InstallOnQuitHandsTheUpdateOverWithoutARestart) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    Scratch dir;
    const InstalledWithUpdate app(dir);
    // Written before the start, so the program finds the choice among its own settings. The folder
    // is new for each round, and the first choice can't leak into the second.
    std::ofstream(dir / "user" / "update-settings.json") << (on ? R"({"install_on_quit":true})" : R"({"install_on_quit":false})");
    auto env = ready(dir);
    env["CORVEL_UPDATE_FEED"] = vask_update::testing::env().server.url("/updates.json");
    env["CORVEL_GUI_NO_REVEAL"] = "1";
    // Waiting for the offer makes sure the update is known to be ready before the window closes.
    // expect-exit has to come before close-window, or the exit would count as a failed script with
    // status 3.
    env["CORVEL_GUI_SCRIPT"] = "wait \"Version 0.4.0 is ready · Restart to update\" 60;expect-exit;close-window";
    env["DISPLAY"] = x_->display();
    const Outcome r = corvel_gui_at(dir, app.macos / "corvel-gui", env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto given = app.helper_args();
    EXPECT_EQ(app_log(dir).find("restarting"), std::string::npos) << app_log(dir);
    EXPECT_EQ(r.out.find("update: restarting"), std::string::npos) << r.out;
    // With the setting off, helper_args has already waited its full ten seconds, so an empty
    // result means no helper came and not that the test looked too early. The message's `*given`
    // is evaluated only when the check fails, which is when there is a value.
    if (!on) {
      EXPECT_FALSE(given) << *given;
      continue;
    }
    ASSERT_TRUE(given) << r.out << app_log(dir);
    EXPECT_TRUE(given->starts_with("self-update\napply\n--staged\n" + app.staged.string() + "\n")) << *given;
    EXPECT_EQ(given->find("--relaunch"), std::string::npos) << *given;
  }
}

TEST_F(OnXvfb, AScriptedDropAddsTheArtwork) {
  Scratch dir;
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 118);
  auto env = ready(dir);
  // The script can use variables from the program's environment: `$FIX` below stands for the
  // folder with the logo. The log line then confirms that the drop was taken as one file.
  env["FIX"] = (dir / "logo.png").parent_path().string();
  env["CORVEL_GUI_SCRIPT"] = "drop $FIX/logo.png";
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(app_log(dir).find("Added 1 file\n"), std::string::npos) << app_log(dir);
}

// One entry per value: each is a program run of its own.
struct SizeCase {
  // `name` becomes the last part of the test's name, so it has to be unique and made of letters,
  // digits and underscores. `w` and `h` are the size of the picture expected for `value`.
  const char* name;
  std::string value;
  int w, h;
};
// Only two whole numbers joined by a small x count as a size; the other forms are ignored as a
// whole, so a width given alone isn't used either. A valid size is then raised to the least size
// one side at a time: 1200x600 keeps its width and becomes 1200 × 640.
const SizeCase kSizeCases[] = {{"WidthByHeight", "1280x800", 1280, 800},
                               {"CapitalX", "1280X800", 1500, 940},
                               {"WidthAlone", "1280", 1500, 940},
                               {"HeightAlone", "x800", 1500, 940},
                               {"NoHeight", "1280x", 1500, 940},
                               {"ThreeNumbers", "1280x800x2", 1500, 940},
                               {"NotUtf8", "1280x80\xFF", 1500, 940},
                               // Below the least size the window keeps its least size.
                               {"BelowTheLeastSize", "800x500", 1000, 640},
                               {"BelowTheLeastHeight", "1200x600", 1200, 640}};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// SizeCase. A failure then names the value, with a byte that isn't text shown as an escape, and
// not the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }

class TheSizeVariable : public OnXvfb, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TheSizeVariable, SizesTheWindow) {
  const SizeCase& c = GetParam();
  Scratch dir;
  const fs::path png = dir / "shot.png";
  const Outcome r = shot(dir, png, {{"CORVEL_GUI_SIZE", c.value}});
  ASSERT_EQ(r.status, 0) << c.value << ": " << r.err;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
  EXPECT_EQ(img.width, c.w) << c.value;
  EXPECT_EQ(img.height, c.h) << c.value;
}

// Gives the tests readable names, such as OnXvfb/TheSizeVariable.SizesTheWindow/CapitalX, so one
// value can be run by a filter without counting its place in the list.
INSTANTIATE_TEST_SUITE_P(OnXvfb, TheSizeVariable, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnXvfb, AShotThatCantBeSavedIsStatusOne) {
  Scratch dir;
  std::ofstream(dir / "file") << "x";
  // Two different failures: the first path goes through a plain file as if it were a folder, the
  // second has an extension other than png. Both have to end in the same message, naming the path
  // and then a reason.
  for (const fs::path& png : {dir / "file" / "shot.png", dir / "shot.bmp"}) {
    const Outcome r = shot(dir, png);
    EXPECT_EQ(r.status, 1) << png;
    EXPECT_TRUE(r.err.starts_with("could not save the screenshot " + png.string() + ": ")) << r.err;
    // Exactly one newline, so the reason is given once and no other complaint follows it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(png));
  }
}

TEST_F(OnXvfb, ThePreferencesVariableOpensTheWindowAtItsPage) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_PREFS"] = "appearance";
  env["CORVEL_GUI_SCRIPT"] = "expect shown Preferences;expect shown \"Tavelon Process Light\";expect shown \"Accent colour\"";
  const Outcome r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver: done\n"), std::string::npos) << r.out;
}

TEST_F(OnXvfb, PickingTheLightThemeRepaintsTheAppBar) {
  // Both runs start dark; only one picks the light theme before the window closes.
  std::optional<uint32_t> probes[2];
  // Both scripts close the preferences with the same click, so the theme is the one thing that
  // differs between the two pictures.
  const char* scripts[2] = {"click OK", "click \"Tavelon Process Light\";click OK"};
  for (int i = 0; i < 2; ++i) {
    Scratch dir;
    auto env = ready(dir);
    env["CORVEL_GUI_THEME"] = "dark";
    env["CORVEL_GUI_PREFS"] = "appearance";
    env["CORVEL_GUI_SCRIPT"] = scripts[i];
    const fs::path png = dir / "shot.png";
    const Outcome r = shot(dir, png, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
    probes[i] = rgb_at(img, 750, 50);  // the middle of the app bar
  }
  EXPECT_NE(probes[0], probes[1]);
  // Both values are set by now: a failed run leaves the test at the ASSERT in the loop and never
  // gets here.
  const uint32_t dark = *probes[0], light = *probes[1];
  // Adds the three channels of 0xRRGGBB, giving 0 for black to 765 for white; 0xFBFCFD is 251 +
  // 252 + 253 = 756. The shift binds tighter than the mask, so each channel is moved down first
  // and masked after.
  auto brightness = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); };
  EXPECT_GT(brightness(light), brightness(dark));
}

// A modal sheet dims the window behind it, day and night: away from the sheet, every probe
// is darker than in the same window without it, yet not black.
TEST_F(OnXvfb, AModalSheetDimsTheWindowBehindItInBothAppearances) {
  const std::pair<float, float> probes[] = {{60, 800}, {750, 880}, {1440, 800}};
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    // The first index is without or with the sheet, the second the probe. The window without the
    // sheet is always run first, in a folder of its own.
    uint32_t seen[2][3] = {};
    for (int with_sheet = 0; with_sheet < 2; ++with_sheet) {
      Scratch dir;
      auto env = ready(dir);
      env["CORVEL_GUI_THEME"] = theme;
      env["CORVEL_GUI_SCRIPT"] = with_sheet ? "click \"About Tavelon\";wait-idle" : "wait-idle";
      const fs::path png = dir / "shot.png";
      const Outcome r = shot(dir, png, env);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
      for (size_t i = 0; i < std::size(probes); ++i) seen[with_sheet][i] = rgb_at(img, probes[i].first, probes[i].second);
    }
    for (size_t i = 0; i < std::size(probes); ++i)
      for (const int shift : {16, 8, 0}) {
        const int bare = seen[0][i] >> shift & 0xFF, dimmed = seen[1][i] >> shift & 0xFF;
        // Each channel has to fall to between 0.5 and 0.8 of its bare value, with 2 either way for
        // rounding: a bare 200 may end anywhere from 98 to 162. In dark colours the slack weighs
        // more, and a channel of 10 or less passes the upper bound undimmed.
        EXPECT_LE(dimmed, bare * 0.8 + 2) << "probe " << i << " channel " << shift;
        EXPECT_GE(dimmed, bare * 0.5 - 2) << "probe " << i << " channel " << shift;
      }
  }
}

// The record a scripted run saved in its own store when its window closed.
vask_base::Node saved_record(const Scratch& dir) {
  // The store lies somewhere below the temporary folder, so it is looked for by file name; if
  // there were several, the last one met would be used. A missing file, table or record gives an
  // empty node and not an error, which entry() turns into "(none)".
  std::optional<fs::path> store;
  for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
    if (e.path().filename() == "corvel-gui-test") store = e.path();
  if (!store) return vask_base::Node();
  // JSON inside JSON: the store's `texts` table maps names to strings, and the string under
  // `corvel-gui` is itself a document. It is parsed a second time to reach values such as
  // `backdrop`.
  const vask_base::Node doc = vask_base::parse_json(vask_base::read_file(*store));
  const vask_base::Node* record = doc.find("texts") ? doc.find("texts")->find("corvel-gui") : nullptr;
  return record && record->is_string() ? vask_base::parse_json(record->as_string()) : vask_base::Node();
}

// Gives the value as compact JSON, so strings keep their quotes and lists have no spaces, as in
// `[30,70,45]`. A missing key reads "(none)", which makes a failed comparison say what is wrong.
std::string entry(const vask_base::Node& record, std::string_view key) {
  const vask_base::Node* n = record.is_table() ? record.find(key) : nullptr;
  return n ? vask_base::write_json(*n, vask_base::JsonStyle::Compact) : std::string("(none)");
}

TEST_F(OnXvfb, WhatThePreferencesChangeIsSavedWhenTheWindowCloses) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_PREFS"] = "media";
  // The answer is given ahead of the click that opens the folder question, so it is ready when the
  // question comes. The record is read only after the program has ended, since closing the window
  // is what saves it.
  env["CORVEL_GUI_SCRIPT"] = "click Forest;click Printer;answer " + (dir / "picked").string() +
                             ";click \"Choose the output folder…\";click OK;expect-exit;close-window";
  env["DISPLAY"] = x_->display();
  const Outcome r = corvel_gui(dir, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const vask_base::Node saved = saved_record(dir);
  EXPECT_EQ(entry(saved, "backdrop"), "[30,70,45]");
  EXPECT_EQ(entry(saved, "out_dir"), "\"" + (dir / "picked").string() + "\"");
}

// How far down the app bar's own colour reaches in the column at `x`.
int bar_bottom(const ColorImage& img, int x) {
  // Takes the colour at row 4 and walks down until it changes, returning the first row past it. A
  // bar on rows 0 to 32 with its rule on row 33 gives 33. The column has to be free of text and
  // buttons, or the walk stops early.
  const uint32_t bar = rgb_at(img, x, 4);
  int y = 4;
  while (y + 1 < img.height && rgb_at(img, x, y + 1) == bar) ++y;
  return y + 1;
}

// A scale chosen in the preferences is kept, and the next run opens at it.
TEST_F(OnXvfb, AnInterfaceScaleOfAHundredAndFiftyOpensTheNextRunScaled) {
  // The choice is saved in `scaled` only. Both are then opened with a new environment that has no
  // preferences page and no script, so a difference in scale can come only from what the first run
  // kept.
  Scratch plain, scaled;
  auto env = ready(scaled);
  env["CORVEL_GUI_PREFS"] = "appearance";
  env["CORVEL_GUI_SCRIPT"] = "click \"150 %\";click OK;expect-exit;close-window";
  env["DISPLAY"] = x_->display();
  const Outcome chose = corvel_gui(scaled, env);
  ASSERT_EQ(chose.status, 0) << chose.out << chose.err;

  int bottoms[2] = {0, 0};
  const Scratch* dirs[2] = {&plain, &scaled};
  for (int i = 0; i < 2; ++i) {
    const fs::path png = *dirs[i] / "shot.png";
    const Outcome r = shot(*dirs[i], png, ready(*dirs[i]));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
    ASSERT_EQ(img.width, 1500) << "the window keeps its size in pixels";
    bottoms[i] = bar_bottom(img, 750);
  }
  // Guards the comparison below: a walk that stopped after a few rows would give two small numbers
  // that fit the tolerance of 2 by chance. With a bar of 33 rows, the scaled one has to end
  // between 48 and 51.
  EXPECT_GT(bottoms[0], 20) << "the app bar is found";
  EXPECT_NEAR(bottoms[1], bottoms[0] * 1.5, 2) << bottoms[0] << " then " << bottoms[1];
}

// A first run with two packs: the required setup sheet, then calibrating the second pack.
TEST_F(OnXvfb, TheFirstRunSetupSheetWithTwoPacks) {
  Scratch dir;
  corvel_gui::testing::write_two_packs(dir / "data");
  // Built by hand and not with ready(), so that no printer is chosen by the test and the setup
  // sheet has a reason to appear. The data folder holds just the two packs written above.
  std::map<std::string, std::string> env{{"CORVEL_HOME", (dir / "data").string()},
                                         {"CORVEL_GUI_OUT", (dir / "out").string()}};
  env["CORVEL_GUI_SCRIPT"] =
      "expect shown \"Use this printer\";expect shown \"Use it and calibrate\";expect hidden Cancel;"
      "expect shown Example;expect shown \"3 to calibrate\";expect shown Calibrated";
  // With CORVEL_GUI_SHOTS set for the test itself, the pictures go to that folder and stay;
  // otherwise they land in the scratch folder. The second picture below goes to the same place.
  const fs::path png = fs::path(std::getenv("CORVEL_GUI_SHOTS") ? std::getenv("CORVEL_GUI_SHOTS") : (dir / "").string()) /
                       "setup-sheet.png";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver: done\n"), std::string::npos) << r.out;
  EXPECT_FALSE(blank(vask_toolkit::decode_png(vask_base::read_file(png))));

  // A second scratch folder makes this a first run again; in the old one something could have been
  // kept. The environment is used again, so both paths that point into the old folder have to be
  // replaced.
  Scratch next;
  corvel_gui::testing::write_two_packs(next / "data");
  env["CORVEL_HOME"] = (next / "data").string();
  env["CORVEL_GUI_OUT"] = (next / "out").string();
  env["CORVEL_GUI_SCRIPT"] = "click \"Jet B\";click \"Use it and calibrate\";expect shown \"Skip for now\";"
                             "expect hidden \"Use this printer\"";
  const fs::path wizard_png = png.parent_path() / "setup-calibrate.png";
  const Outcome c = shot(next, wizard_png, env);
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_NE(app_log(next).find("Printer: Jet B"), std::string::npos) << app_log(next);
}

}  // namespace

namespace layout_tab {

// Counts exact matches only: a pixel blended at an edge or shifted by a single step in one channel
// isn't counted.
size_t count_of(const ColorImage& img, uint32_t rgb) {
  size_t n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) n += rgb_at(img, x, y) == rgb;
  return n;
}

// Two artworks on a 560 mm sheet, the first one placed twice.
fs::path two_artworks(const Scratch& dir) {
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "art.png", 236, 118);
  fixture::write_logo(dir / "badge.png", 120, 120, 3);
  // Written beside the others but not put on the sheet. A script drops it later to add a third
  // artwork.
  fixture::write_logo(dir / "third.png", 200, 100, 5);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "art.png", 100, 50, 10, 10, 560, 200);
  // Starts as a copy of the first item, so settings not changed below are the same for both. It
  // needs an id and a source of its own, and its square picture gets a square size, 60 × 60 mm.
  corvel_core::layout::JobItem badge = sheet.items[0];
  badge.id = "badge";
  badge.source = dir / "badge.png";
  badge.width_mm = badge.height_mm = 60;
  sheet.items.push_back(badge);
  sheet.placements.push_back({1, 200, 10, {}});
  sheet.name = "two";
  sheet.save(dir / "two.dtfjob");
  return dir / "two.dtfjob";
}

TEST_F(OnXvfb, TheEmptySheetShowsTheDropZoneOnTheCheckerboard) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_THEME"] = "light";
  env["CORVEL_GUI_SCRIPT"] = "expect shown \"Gang sheet\";expect shown \"Add artwork…\";expect shown tavelon-inspector";
  const fs::path png = dir / "empty.png";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ColorImage img = vask_toolkit::decode_png(vask_base::read_file(png));
  // The two shades of the checkerboard in the light theme, written as numbers. They hold only with
  // the theme set above and have to follow if the theme's colours change. More than 1000 pixels of
  // each rules out a few stray matches in text or icons.
  EXPECT_GT(count_of(img, 0xFBFCFD), 1000u);
  EXPECT_GT(count_of(img, 0xECEFF2), 1000u);
}

TEST_F(OnXvfb, TypedRowsMoveAndResizeTheSelectedPiece) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = two_artworks(dir).string();
  env["CORVEL_GUI_SELECT"] = "0";
  env["FIX"] = dir.path().string();
  // The first picture is taken after the drop and before the first edit, so the comparison below
  // shows what the typed values did and not the arrival of the third artwork. Each value is read
  // back from its field, with a tolerance because it is held as a number.
  env["CORVEL_GUI_SCRIPT"] =
      "expect shown \"Gang sheet\";expect shown \"Select art\";expect shown \"art width\";"
      "expect shown \"badge copies\";expect shown \"Real size\";"
      "drop $FIX/third.png;screenshot $FIX/before.png;"
      "set \"Position x\" 300;expect value \"Position x\" 300 within 0.01;"
      "set \"Width, all copies\" 80;expect value \"Width, all copies\" 80 within 0.01;"
      "set Gap 6;expect value Gap 6 within 0.01";
  const fs::path png = dir / "after.png";
  const Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ColorImage before = vask_toolkit::decode_png(vask_base::read_file(dir / "before.png"));
  const ColorImage after = vask_toolkit::decode_png(vask_base::read_file(png));
  ASSERT_EQ(before.width, after.width);
  // The sheet canvas lies between the panels: its pixels changed where the piece left.
  size_t changed = 0;
  // Every second pixel of the canvas in both directions, 410 × 150 or 61,500 samples. The bounds
  // keep the panels out, where the typed numbers themselves would change pixels.
  for (int y = 200; y < 500; y += 2)
    for (int x = 320; x < 1140; x += 2) changed += rgb_at(before, x, y) != rgb_at(after, x, y);
  EXPECT_GT(changed, 200u);
}

TEST_F(OnXvfb, AScriptEditsTheMediaInspector) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_SCRIPT"] =
      "expect shown \"White underbase\";set Density 35;expect value Density 35 within 0.01;"
      "click \"Ink limits\";set \"Total (TAC)\" 280;expect value \"Total (TAC)\" 280 within 0.01";
  const fs::path png = dir / "media.png";
  const Outcome r = shot(dir, png, env);
  // The script does the checking: a value that doesn't read back as typed ends the run with status
  // 3, so status 0 is the whole result.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace layout_tab

// A sheet with its contour cut, RIPped at start and opened on the Cut tab with the printer's
// own file cutter: the canvas shows the job's paths, and half way through the playback the
// knife stands on them.
TEST_F(OnXvfb, TheCutTabPlaysTheRippedJobsCut) {
  Scratch dir;
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 118);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 50, 25, 10, 10, 560, 45);
  sheet.name = "cutjob";
  // Without this the RIP makes no contour cut, and the Cut tab would have no paths to show or
  // play.
  sheet.marks.cut = true;
  sheet.save(dir / "fixture.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "fixture.dtfjob").string();
  env["CORVEL_GUI_RIP"] = "1";
  env["CORVEL_GUI_TAB"] = "cut";
  const fs::path start = dir / "cut-0.png", half = dir / "cut-50.png";
  // The first drag goes far beyond the left end of the playback control and so returns it to the
  // start. The second presses the control without moving, which puts it at its middle, half way
  // through the job.
  env["CORVEL_GUI_SCRIPT"] = "wait \"Cut canvas\" 60;screenshot " + start.string() +
                             ";drag-control Playback by -1000,0;drag-control Playback by 0,0;screenshot " + half.string();
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ColorImage a = vask_toolkit::decode_png(vask_base::read_file(start));
  const ColorImage b = vask_toolkit::decode_png(vask_base::read_file(half));
  ASSERT_EQ(a.width, b.width);
  // The canvas between the panels: the job's paths drawn in full, then the knife and the
  // dimmed paths still to cut.
  size_t changed = 0;
  for (int y = 120; y < a.height - 60; y += 2)
    for (int x = 300; x < a.width - 310; x += 2) changed += rgb_at(a, x, y) != rgb_at(b, x, y);
  // A low bar on purpose: the knife and the dimmed lines are thin, and only every second pixel is
  // sampled in each direction.
  EXPECT_GT(changed, 20u);
  const fs::path shots = corvel_gui::screenshots_dir();
  fs::copy_file(start, shots / "cut-canvas-0.png", fs::copy_options::overwrite_existing);
  fs::copy_file(half, shots / "cut-canvas-50.png", fs::copy_options::overwrite_existing);
}

namespace jobs_tab {

// An output folder of RIPped jobs, each with its sidecar and preview, one also cut.
void jobs_folder(const fs::path& out) {
  namespace fixture = corvel_core::pipeline::testing;
  fs::create_directories(out);
  // Job name and source artwork. The names are chosen for the search test: tee-front comes from
  // banner.png, so a search for "banner" that also looked at the source would wrongly keep it.
  const std::pair<const char*, const char*> jobs[] = {
      {"banner-01", "banner-01.png"}, {"tee-front", "banner.png"}, {"logo-sheet", "logo.png"}, {"banner-02", "b2.png"}};
  // Counts the jobs and makes each one different: job 0 is 412.5 mm long and costs 3.25, job 2 is
  // 612.5 mm and 5.25. The third job (2) also gets a written cut file, the fourth (3) is marked
  // printed.
  uint32_t seed = 0;
  for (const auto& [name, source] : jobs) {
    const std::string job = name;
    fixture::write_logo(out / (job + ".preview.png"), 320, 160 + 40 * seed, seed);
    corvel_core::jobs::Sidecar car;
    car.job = job;
    car.printer = "Rezura DTF 60";
    car.media = "DTF standard";
    car.preview = (out / (job + ".preview.png")).string();
    std::ofstream(out / (job + ".json"), std::ios::binary) << car.serialize();
    std::ofstream(out / (job + ".prn"), std::ios::binary) << "PRN";
    corvel_core::jobs::QueueEntry e;
    e.job = job;
    e.created_utc = "2024-03-05T14:03:12Z";
    e.source = source;
    e.prn = (out / (job + ".prn")).string();
    e.sidecar = (out / (job + ".json")).string();
    e.film_length_mm = 412.5 + 100 * seed;
    e.total_cost = 3.25 + seed;
    if (seed == 2) {
      e.cut_status = corvel_core::jobs::CutStatus::Written;
      e.cut_code = "K7Q2";
    }
    if (seed == 3) e.status = corvel_core::jobs::JobStatus::Printed;
    // Added after the job's preview, sidecar and PRN are written, so the queue names files that
    // exist. The order of these calls is the order of the lines in the queue.
    corvel_core::jobs::append_queue(out, e);
    ++seed;
  }
}

TEST_F(OnXvfb, TheJobsTabSearchesItsQueue) {
  Scratch dir;
  jobs_folder(dir / "out");
  auto env = ready(dir);
  env["CORVEL_GUI_TAB"] = "jobs";
  const fs::path all = dir / "jobs-all.png", found = dir / "jobs-banner.png";
  // The whole list is checked and photographed before the search text is set, which shows that the
  // jobs hidden later were there to begin with. "Cut file ready" can come only from logo-sheet,
  // the one job given a cut status.
  env["CORVEL_GUI_SCRIPT"] = "expect shown \"Search jobs\";expect shown logo-sheet;expect shown \"Cut file ready\";screenshot " +
                             all.string() +
                             ";set \"Search jobs\" banner;expect shown banner-01;expect shown banner-02;expect hidden "
                             "tee-front;expect hidden logo-sheet;screenshot " +
                             found.string();
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path shots = corvel_gui::screenshots_dir();
  for (const fs::path& p : {all, found}) {
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_FALSE(blank(vask_toolkit::decode_png(vask_base::read_file(p))));
    fs::copy_file(p, shots / p.filename(), fs::copy_options::overwrite_existing);
  }
}

}  // namespace jobs_tab

// The main road through the program as a script walks it: artwork picked, nested and cut on
// its contour, RIPped, inspected, proofed, its cut simulated (the job log untouched) and then
// written by the printer's own file cutter, and the cut marked done.
TEST_F(OnXvfb, TheMainRoadFromArtworkToAMarkedCut) {
  Scratch dir;
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "a.png", 236, 118);
  fixture::write_logo(dir / "b.png", 118, 118, 1);
  const fs::path shots = corvel_gui::screenshots_dir();
  const fs::path out = dir / "out";
  auto env = ready(dir);
  // The two files that the open command in the script's first line picks, joined by a semicolon.
  env["CORVEL_GUI_PICK"] = (dir / "a.png").string() + ";" + (dir / "b.png").string();
  env["CORVEL_GUI_NO_REVEAL"] = "1";
  env["SHOTS"] = shots.string();
  env["OUT"] = out.string();
  // The last RIP's card shows its folder button once the RIP has ended.
  const std::string script = R"(key Cmd+O
run sheet.nest
run sheet.contour_cut
key Cmd+R
wait "Inspect PRN" 60
wait "Show in folder" 60
screenshot $SHOTS/main-road-ripped.png
run rip.inspect_last
run view.workspace.proof
run view.workspace.cut
run cut.simulator {"pace": 0}
click "Simulate cut"
wait-gone "Cancel the cut"
screenshot $SHOTS/main-road-simulated.png
run cut.simulator
click "Write cut file"
wait-gone "Cancel the cut"
run jobs.mark_cut {"job": "gang"}
screenshot $SHOTS/main-road-cut.png
)";
  // A longer script is kept in a file, one step to a line, and the variable names it after an `@`.
  // It is complete on disk before the program starts, because the stream closes with this
  // statement.
  std::ofstream(dir / "road.workflow") << script;
  env["CORVEL_GUI_SCRIPT"] = "@" + (dir / "road.workflow").string();
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver: done\n"), std::string::npos) << r.out;
  for (const char* name : {"main-road-ripped.png", "main-road-simulated.png", "main-road-cut.png"})
    EXPECT_TRUE(fs::exists(shots / name)) << name;
  // The script never names the sheet, so the job is called `gang`; the mark_cut step in the script
  // relies on that same name.
  EXPECT_TRUE(fs::exists(out / "gang.prn"));
  EXPECT_TRUE(fs::exists(out / "gang.plt"));
  // One line each for the RIP, the simulated cut (marked cut), the written cut and the mark.
  const std::string queue = vask_base::read_file(out / "jobs.jsonl");
  EXPECT_EQ(std::count(queue.begin(), queue.end(), '\n'), 4) << queue;
  EXPECT_NE(queue.find("\"cut_status\":\"cut\""), std::string::npos) << queue;
}

namespace scripts {

// Two logos, 60 and 40 mm square, clear of the lead margin and a cutter's marks.
std::map<std::string, std::string> demo_sheet(const Scratch& dir) {
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir / "logo.png", 236, 236);
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir / "logo.png", 60, 60, 20, 30, 560, 100);
  sheet.items.push_back(sheet.items[0]);
  sheet.items[1].id = "badge";
  sheet.items[1].width_mm = sheet.items[1].height_mm = 40;
  // The second item (index 1) at 100 mm across and 30 mm down. The first covers 20 to 80 mm, so 20
  // mm lie between them.
  sheet.placements.push_back({1, 100, 30, {}});
  sheet.name = "DEMO";
  sheet.gap_mm = 4;
  sheet.margin_top_mm = 20;
  // The sheet ends this far below its lowest piece, and the expected length of 134 in the layout
  // test is built on it. Changing this margin, the first piece's size or its place means working
  // that number out again.
  sheet.margin_bottom_mm = 12;
  sheet.save(dir / "demo.dtfjob");
  auto env = ready(dir);
  env["CORVEL_GUI_LAYOUT"] = (dir / "demo.dtfjob").string();
  env["CORVEL_GUI_SIZE"] = "1500x940";
  return env;
}

void keep_shot(const fs::path& png, std::string_view name) {
  const fs::path shots = corvel_gui::screenshots_dir();
  fs::copy_file(png, shots / name, fs::copy_options::overwrite_existing);
}

// The script is read to its end before the first step is played. The second case shows it: a valid
// `wait 1` stands before the bad step, yet the failure is the only line of output and no picture
// is saved.
TEST_F(OnXvfb, AScriptThatCantBeReadEndsTheStartWithThree) {
  Scratch dir;
  auto env = ready(dir);
  env["CORVEL_GUI_SCRIPT"] = "frobnicate;wait 1";
  Outcome r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_EQ(r.out, "driver: FAIL line 2: unknown step frobnicate\n");
  env["CORVEL_GUI_SCRIPT"] = "wait 1;drag-piece 0 x 1";
  r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_EQ(r.out, "driver: FAIL line 3: drag-piece: \"x\" isn't a number\n");
  env["CORVEL_GUI_SCRIPT"] = "@" + (dir / "none.workflow").string();
  r = shot(dir, dir / "shot.png", env);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("driver: FAIL " + (dir / "none.workflow").string() + ": ")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

TEST_F(OnXvfb, ALayoutScriptMovesResizesMarksAndProofs) {
  Scratch dir;
  auto env = demo_sheet(dir);
  // The first piece moves to (50, 42) and grows to 80 mm: the sheet ends 12 mm below 122.
  env["CORVEL_GUI_SCRIPT"] =
      "expect-fit;snapshot a;drag-piece 0 30 12;expect-moved a 0 30 12;resize-piece 0 20;marks cut on;"
      "expect-length 134;shot " + (dir / "layout.png").string() + ";tab proof;mark-proofs;media - colour-only;"
      "wait-idle;expect-new-proof;mark-inspector;expect-inspector-same";
  const fs::path png = dir / "proof.png";
  Outcome r = shot(dir, png, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver:   placement 0 moved by (30.0, 12.0) mm\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ndriver: done\ndriver: report " + (dir / "proof.workflow.log").string() + "\n"),
            std::string::npos) << r.out;
  // With no log named in the environment, the report goes beside the picture under its name:
  // proof.png gives proof.workflow.log.
  const std::string report = vask_base::read_file(dir / "proof.workflow.log");
  EXPECT_TRUE(report.starts_with("Tavelon workflow " + (dir / "proof.workflow").string() + "\nPASSED")) << report;
  keep_shot(dir / "layout.png", "workflow-layout.png");

  // The same sheet with one right and one wrong count. The first step passes, so the failure and
  // status 3 come from the second alone.
  env["CORVEL_GUI_SCRIPT"] = "expect-pieces 2;expect-pieces 3";
  r = shot(dir, png, env);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("driver:       wrong piece count (2 pieces)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("driver: done (with failures)\n"), std::string::npos) << r.out;
}

TEST_F(OnXvfb, JobsTheWizardUpdatesAndARunOnlyOnce) {
  Scratch dir;
  auto env = demo_sheet(dir);
  const fs::path marker = dir / "m";
  env["CORVEL_WORKFLOW_LOG"] = (dir / "jobs.log").string();
  // The shipped printer's wizard opens at P13, then P1 and P2; P4 takes numbers.
  env["CORVEL_GUI_SCRIPT"] =
      "click \"RIP sheet\";wait-idle;reopen 0;expect-jobs 1;expect-job DEMO ripped;setup;expect-setup open;wizard;"
      "answer skip;answer skip;expect-step P2;update fake ready;expect-update ready;once " + marker.string() +
      ";answer skip;expect-step P4;answer yes";
  Outcome r = shot(dir, dir / "jobs.png", env);
  // Status 3 is wanted here: the last step answers yes where the wizard takes numbers. The step
  // numbers in the report start at 2, so the fifth step, expect-job, is 6 and the last one, the
  // seventeenth, is 18.
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  const std::string report = vask_base::read_file(dir / "jobs.log");
  EXPECT_NE(report.find("ok      6  expect-job DEMO ripped  (job DEMO is Some(\"Ripped\"))"), std::string::npos) << report;
  EXPECT_NE(report.find("ok     14  expect-update ready  (update ready)"), std::string::npos) << report;
  EXPECT_NE(report.find("FAIL   18  answer yes\n      answer Yes doesn't fit step P4"),
            std::string::npos) << report;
  EXPECT_NE(r.out.find("driver: report " + (dir / "jobs.log").string() + "\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(marker));

  // The first run passed the `once` step because the marker didn't exist, and created it. Now it
  // exists, so the script stops there, leaves its two remaining steps unplayed and still counts as
  // a success.
  env["CORVEL_GUI_SCRIPT"] = "once " + marker.string() + ";wizard;answer yes";
  r = shot(dir, dir / "jobs.png", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver:   once: " + marker.string() + " exists, stopping here\n"), std::string::npos) << r.out;
  EXPECT_NE(vask_base::read_file(dir / "jobs.log").find("(once: " + marker.string() + " exists; 2 steps left unplayed)"),
            std::string::npos);
}

TEST_F(OnXvfb, TheCutPathSimulatesWritesToTheShareAndPlays) {
  Scratch dir;
  auto env = demo_sheet(dir);
  const fs::path share = dir / "share", png = dir / "cut.png";
  // The same send-cut step is played twice, first to the simulator and then to the share, and the
  // job's state goes from `cut` to `written`. This cutter takes the sheet in 2 operations; the
  // last test expects 3 for the same sheet with another cutter.
  env["CORVEL_GUI_SCRIPT"] =
      "marks cut on;cutter velo-qr-60;cutter share " + share.string() + ";click \"RIP sheet\";wait-idle;tab cut;"
      "expect-cut-ops 2;cutter sim 0;send-cut;expect-cut DEMO cut;cutter real;send-cut;expect-cut-file;"
      "expect-cut DEMO written;cut-at 5;knife on;knife on;cut-job DEMO;shot " + png.string();
  const Outcome r = shot(dir, dir / "end.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("driver:   send-cut \u2192 Simulate cut\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("driver:   send-cut \u2192 Write cut file\n"), std::string::npos) << r.out;
  // The cut file carries the job's code, which the queue records.
  const std::string queue = vask_base::read_file(dir / "out" / "jobs.jsonl");
  const size_t at = queue.find("\"cut_code\":\"");
  ASSERT_NE(at, std::string::npos) << queue;
  // 12 is the length of `"cut_code":"` with its quotes and colon, so the text starts right after
  // the opening quote and runs to the next one: `"cut_code":"K7Q2"` gives K7Q2. The file on the
  // share is named by this code and not by the job.
  const std::string code = queue.substr(at + 12, queue.find('"', at + 12) - at - 12);
  EXPECT_TRUE(fs::exists(share / (code + ".plt"))) << code;
  keep_shot(png, "workflow-cut.png");
}

// A job name typed in any script is stored whole in the sheet; the RIP names the job and its
// files by the name's safe form.
TEST_F(OnXvfb, AJobNameInEveryScriptIsKeptWhole) {
  Scratch dir;
  auto env = demo_sheet(dir);
  // Emoji with a skin tone and with joiners, an accent as one character and as a separate mark,
  // and Chinese, Hebrew, Arabic and Devanagari text. Cutting or normalising the name anywhere on
  // its way into the field would make the value step fail.
  const std::string name = "\U0001F44D\U0001F3FD Caf\u00e9 \U0001F469\u200D\U0001F469\u200D\U0001F467 e\u0301 "
                           "\u6F22\u5B57 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 "
                           "\u0928\u092E\u0938\u094D\u0924\u0947";
  const fs::path png = dir / "named.png";
  env["CORVEL_GUI_SCRIPT"] = "set \"Job name\" \"" + name + "\";expect value \"Job name\" \"" + name +
                             "\";shot " + png.string() + ";click \"RIP sheet\";wait-idle";
  const Outcome r = shot(dir, dir / "end.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path sidecar = dir / "out" / (corvel_core::jobs::safe_name(name) + ".json");
  ASSERT_TRUE(fs::exists(sidecar)) << sidecar;
  const vask_base::Node doc = vask_base::parse_json(vask_base::read_file(sidecar));
  const vask_base::Node* job = doc.find("job");
  ASSERT_TRUE(job && job->is_string());
  // Written out in full, since the path above comes from safe_name itself and would follow a
  // change in it. Between `Caf` and the plain `e` stand eight characters: the accented letter, a
  // space, the five of the joined emoji and a space. Each became a dash, and what lies before and
  // after was dropped without one.
  EXPECT_EQ(job->as_string(), "Caf--------e");
  EXPECT_TRUE(fs::exists(dir / "out" / (corvel_core::jobs::safe_name(name) + ".prn")));
  keep_shot(png, "job-name-scripts.png");
}

TEST_F(OnXvfb, ACutGoesOnlyWhereItCanAndACancelledOneFails) {
  Scratch dir;
  auto env = demo_sheet(dir);
  env["CORVEL_WORKFLOW_LOG"] = (dir / "cut.log").string();
  env["CORVEL_GUI_SCRIPT"] =
      "marks cut on;cutter dmx-120;click \"RIP sheet\";wait-idle;tab cut;expect-cut-ops 3;send-cut";
  Outcome r = shot(dir, dir / "end.png", env);
  // This cutter is reached by a serial line, and a script's send-cut refuses to drive one. The RIP
  // and the steps before it pass, so the failure is at step 8.
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(vask_base::read_file(dir / "cut.log")
                .find("FAIL    8  send-cut\n      send-cut goes only to the simulator, a file or a share, not "
                      "Some(Serial): `cutter sim` first\n"),
            std::string::npos)
      << vask_base::read_file(dir / "cut.log");

  // At ten seconds a second the simulation is still going when it is cancelled.
  fs::remove_all(dir / "out");
  // The output folder was emptied first, so the job of the first run isn't in the queue. A
  // cancelled cut counts as a failed one: the clicks pass, and wait-cut, step 10, is what ends the
  // script with 3.
  env["CORVEL_GUI_SCRIPT"] =
      "marks cut on;click \"RIP sheet\";wait-idle;tab cut;expect-cut-ops 3;cutter sim 10;click \"Simulate cut\";"
      "click \"Cancel the cut\";wait-cut";
  r = shot(dir, dir / "end.png", env);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(vask_base::read_file(dir / "cut.log").find("FAIL   10  wait-cut\n      the cut failed: cancelled\n"),
            std::string::npos)
      << vask_base::read_file(dir / "cut.log");
}

}  // namespace scripts
