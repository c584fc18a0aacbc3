/*
 * Tests the gallery in three ways: headless in a harness, as a spawned program whose screenshot
 * and accessibility dump are read back, and in a real window under an X server with scripted
 * input. A window test calls open(), sets `ui` to draw its page, queues event batches in `script`
 * and calls frames(), which feeds one batch per frame and stores the latest tree. It then checks
 * tree nodes, rectangles from the kit's registry or pixels of a screenshot. Node pointers point
 * into `tree`, so they have to be looked up again after frames(). The tests that need Xvfb are
 * skipped where it can't be started.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "vask/gallery/pages.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/color.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/registry.hpp"

// run_program hands this to the child, so changes a test makes to its own environment, such as
// unsetting DISPLAY, reach the gallery program.
extern char** environ;

namespace {

using namespace vask_toolkit;

// An empty label matches any node of the role, so has_role(t, Role::Button) asks whether there is
// a button at all.
bool has_role(const TreeUpdate& t, Role role, std::string_view label = {}) {
  for (const auto& [id, n] : t.nodes)
    if (n.role == role && (label.empty() || n.label == label)) return true;
  return false;
}

// The number fields of the controls page with the texts they show at the start.
const std::map<std::string, std::string> kControlFields = {
    {"Width", "210 mm"}, {"Opacity", "0.75"}, {"Red", "200"}, {"Copies", "3"}, {"Bevelled", "12.5 pt"}, {"Locked", "4"},
    {"Softness", "35.0 %"}, {"Strength", "25.00"},  // the slider's value box
};

// Returns the first match, or null. The pointer is into `t`, so it is good for as long as that
// tree is neither replaced nor destroyed.
const Node* node_with(const TreeUpdate& t, Role role, std::string_view label) {
  for (const auto& [id, n] : t.nodes)
    if (n.role == role && n.label == label) return &n;
  return nullptr;
}

const Node* spin_button(const TreeUpdate& t, std::string_view label) { return node_with(t, Role::SpinButton, label); }


TEST(Gallery, EveryPageDrawsHeadlessAndTheToolkitPagePublishesItsWidgets) {
  // Each page gets a harness and a gallery of its own, so no state carries over from the page
  // before; the trace names the page in a failure.
  for (const auto& entry : vask_gallery::page_table()) {
    SCOPED_TRACE(std::string(entry.name));
    vask_toolkit::testing::Harness h({1024, 720});
    vask_gallery::Gallery g;
    ASSERT_TRUE(g.select(entry.name));
    h.set_context_ui([&](Context& ctx) { g.ui(ctx); });
    auto r = h.run_until_still();
    EXPECT_TRUE(has_role(r.tree(), Role::Button));
    if (entry.name == "Toolkit") {
      EXPECT_TRUE(has_role(r.tree(), Role::Dialog, "Modal dialog"));
      EXPECT_TRUE(has_role(r.tree(), Role::Dialog, "Tool window"));
      EXPECT_TRUE(has_role(r.tree(), Role::TextInput));
      EXPECT_TRUE(has_role(r.tree(), Role::ComboBox));
    }
    if (entry.name == "Controls") {
      // Looks up each expected field by its label. A missing one ends the test, because the next
      // lines read through the pointer.
      for (const auto& [label, value] : kControlFields) {
        const Node* n = spin_button(r.tree(), label);
        ASSERT_TRUE(n) << label;
        EXPECT_EQ(n->value, value) << label;
        // Compares both ways: Locked has to be disabled and the other fields have to be enabled.
        EXPECT_EQ(n->disabled, label == "Locked") << label;
      }
    }
  }
  vask_gallery::Gallery g;
  // Names are matched without regard to case: "toolkit" finds the page listed as "Toolkit". An
  // unknown name returns false.
  EXPECT_TRUE(g.select("toolkit"));
  EXPECT_FALSE(g.select("no such page"));
}

// The toolkit page's tool window and floating area stay inside the window above its status band,
// down to the smallest window the programs allow.
TEST(Gallery, TheToolkitPagesFloatingPiecesStayAboveTheStatusBand) {
  for (const Vec2 size : {Vec2{1000, 640}, Vec2{1024, 720}, Vec2{1500, 940}}) {
    SCOPED_TRACE(size.x);
    vask_toolkit::testing::Harness h(size);
    vask_gallery::Gallery g;
    ASSERT_TRUE(g.select("Toolkit"));
    h.set_context_ui([&](Context& ctx) { g.ui(ctx); });
    const auto r = h.run_until_still();
    for (const char* piece : {"A floating area", "Window button"}) {
      // Stays empty when no node with bounds carries the label, which the assertion below reports
      // by name. If several match, the last one counts.
      std::optional<Rect> at;
      for (const auto& [id, n] : r.tree().nodes)
        if (n.label == piece && n.bounds) at = n.bounds;
      ASSERT_TRUE(at) << piece;
      EXPECT_GE(at->min.x, 0) << piece;
      EXPECT_LE(at->max.x, size.x) << piece;
      // In the 640-high window the piece has to end at 616 or above.
      EXPECT_LE(at->max.y, size.y - 24) << piece;  // the status band's height
    }
  }
}

// Binary mode keeps the bytes of a PNG as they are. A file that can't be opened gives an empty
// string, so the failure shows up in the decode or search that follows.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs args[0] as a path, without a search of PATH, and waits for it to end. The result is the
// exit code, or -1 when the program couldn't be started or was ended by a signal, so a crash can't
// pass for the exit code 1 that some tests expect.
int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers go into the strings of `args`, which is the function's own copy and isn't changed
  // after this, so they hold through the spawn.
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null.
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Gallery, ScreenshotAndTreeUnderXvfb) {
  auto x = vask_toolkit::testing::Xvfb::start();
  if (!x) GTEST_SKIP() << "Xvfb is not installed";
  // Done before the program is started, so that the child opens its window on the test's own
  // server.
  x->make_current();
  // The process id keeps test runs at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("gallery-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto png = dir / "out.png", json = dir / "a11y.json";
  ASSERT_EQ(run_program({GALLERY_PROGRAM, "--screenshot", png.string(), "--dump-a11y", json.string()}), 0);
  ColorImage img = decode_png(slurp(png));
  EXPECT_EQ(img.width, 1024);
  EXPECT_EQ(img.height, 720);
  // Not blank: many colours, the shapes' blue among them under the modal's backdrop
  // (black at 60/255 over #2678da).
  std::set<uint32_t> colours;
  bool blue = false;
  // Two levels of slack per channel for rounding. The backdrop leaves 1 - 60/255, about 0.765, of
  // each channel, so 0x26, 0x78 and 0xda (38, 120 and 218) are looked for near 29, 92 and 167.
  auto near = [](int v, double want) { return std::abs(v - want) <= 2; };
  const double keep = 1 - 60 / 255.0;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    // Packs red, green and blue into one number, so the set counts distinct colours; alpha is left
    // out.
    colours.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
    blue = blue || (near(img.rgba[i], 0x26 * keep) && near(img.rgba[i + 1], 0x78 * keep) && near(img.rgba[i + 2], 0xda * keep));
  }
  EXPECT_GT(colours.size(), 50u);
  EXPECT_TRUE(blue);
  std::string tree = slurp(json);
  // The quotes belong to the search: "Button" with them doesn't match inside "RadioButton".
  for (const char* role : {"\"Dialog\"", "\"Button\"", "\"TextInput\"", "\"ComboBox\""})
    EXPECT_NE(tree.find(role), std::string::npos) << role;
  // Asking for a page that does not exist is an error, not a window.
  EXPECT_EQ(run_program({GALLERY_PROGRAM, "--page", "Nothing", "--screenshot", png.string()}), 1);
  std::filesystem::remove_all(dir);
}

TEST(Gallery, ControlsPageScreenshotAndTreeUnderXvfb) {
  auto x = vask_toolkit::testing::Xvfb::start();
  if (!x) GTEST_SKIP() << "Xvfb is not installed";
  x->make_current();
  auto dir = std::filesystem::temp_directory_path() / ("gallery-controls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto png = dir / "controls.png", json = dir / "a11y.json";
  ASSERT_EQ(run_program({GALLERY_PROGRAM, "--page", "Controls", "--screenshot", png.string(), "--dump-a11y", json.string()}), 0);
  ColorImage img = decode_png(slurp(png));
  ASSERT_EQ(img.width, 1024);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) colours.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
  EXPECT_GT(colours.size(), 10u) << "not blank";
  std::map<std::string, std::string> fields;
  const nlohmann::json doc = nlohmann::json::parse(slurp(json));
  // A node without a label or value key reads as an empty string, so it shows up as a difference
  // in the map and not as an exception.
  for (const auto& node : doc["nodes"])
    if (node["role"] == "SpinButton") fields[node.value("label", "")] = node.value("value", "");
  // Compares whole maps, so a spin button that isn't in the list fails as well as a missing or
  // wrong one. The headless test checks just the listed ones.
  EXPECT_EQ(fields, kControlFields);
  std::map<std::string, double> sliders;
  // A slider without a number reads as -1, outside the 0 to 100 of both rows, and fails the
  // comparison.
  for (const auto& node : doc["nodes"])
    if (node["role"] == "Slider") sliders[node.value("label", "")] = node.value("number", -1.0);
  EXPECT_EQ(sliders, (std::map<std::string, double>{{"Strength", 25}, {"Softness", 35}}));
  std::filesystem::remove_all(dir);
}

// Feeds the window's frames events a test queues, a batch per frame.
class Script : public Plugin {
 public:
  std::string_view debug_name() const override { return "script"; }
  // Takes one batch off the queue and adds its events after those the window already has. Events
  // in one batch arrive in the same frame; a press and a release in separate batches arrive in
  // separate frames. With an empty queue the frame's input is left as it is.
  void input_hook(RawInput& raw) override {
    if (batches.empty()) return;
    for (auto& e : batches.front()) raw.events.push_back(std::move(e));
    batches.pop_front();
  }
  std::deque<std::vector<Event>> batches;
};

using Rgb = std::array<int, 3>;
// Takes window points and cuts them to whole pixels. That works because open() sets one pixel per
// point; at another scale the probes would read the wrong place. The point has to lie inside the
// image.
Rgb px(const ColorImage& img, float x, float y) {
  const uint8_t* p = img.pixel(static_cast<int>(x), static_cast<int>(y));
  return {p[0], p[1], p[2]};
}
// The sum over the three channels, not the largest one: (128, 128, 128) is 24 away from (120, 120,
// 120), so a limit of 24 allows 8 levels on each.
int distance(Rgb a, Rgb b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

// A real window under an X server of the test's own: `open` makes it, `frames` runs the
// test's `ui` and keeps the last accessibility tree; `script` queues input batches.
class GalleryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = vask_toolkit::testing::Xvfb::start();
    // A skip returns from here, so make_current isn't reached with a null server, and the test's
    // body doesn't run.
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
  }
  NativeWindow& open(Vec2 size = {1024, 720}) {
    WindowOptions o;
    o.inner_size = size;
    o.position = Vec2{0, 0};
    // Keeps points and pixels equal, so bounds from the tree can be used directly as places in a
    // screenshot.
    o.pixels_per_point = 1;
    o.vsync = false;
    window_ = std::make_unique<NativeWindow>(o);
    // Without this the frames carry no tree, and `tree` would stay empty.
    window_->ctx().enable_a11y(true);
    // The plugin is shared with the fixture, so a batch a test pushes later still reaches the
    // window.
    window_->ctx().add_plugin(script);
    return *window_;
  }
  // Runs n frames, each with at most one batch of the script, so n has to be at least the number
  // of queued batches. The tests ask for more, to let the page settle after the last event.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      FullOutput out = window_->run_frame(ui);
      window_->poll_events();
      // Replaced just when the frame brings a tree; otherwise the last one stays. The replacement
      // leaves earlier Node pointers dangling.
      if (out.platform.a11y) tree = *out.platform.a11y;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Tests set this to a lambda that holds their local gallery by reference, so frames() is to be
  // called while those locals exist.
  std::function<void(Context&)> ui = [](Context&) {};
  std::shared_ptr<Script> script = std::make_shared<Script>();
  TreeUpdate tree;

 private:
  // Declared before window_ and so destroyed after it: the window closes while its X server is
  // still running.
  std::unique_ptr<vask_toolkit::testing::Xvfb> xvfb_;
  std::unique_ptr<NativeWindow> window_;
};

TEST_F(GalleryWindow, AControlsFieldTakesATypedNumberInARealWindow) {
  NativeWindow& w = open();
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Controls"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(4);
  const Node* width = spin_button(tree, "Width");
  ASSERT_TRUE(width && width->bounds);
  const Vec2 at = width->bounds->center();
  // A press and a release in one frame at the field's centre put the keyboard in it.
  script->batches.push_back({event::PointerMoved{at}, event::PointerButton{at, PointerButton::Primary, true, {}},
                             event::PointerButton{at, PointerButton::Primary, false, {}}});
  // Typed a frame after the click. The result below is 12.5 and not a mix with the old 210, so the
  // click has the whole text selected, and the comma is read as a decimal point.
  script->batches.push_back({event::Text{"12,5"}});
  // Enter commits the typed text to the value.
  script->batches.push_back({event::Key{Key::Enter, true, false, {}}, event::Key{Key::Enter, false, false, {}}});
  // Moves the pointer off the field, so the pixels probed later show idle controls and not hovered
  // ones.
  script->batches.push_back({event::PointerMoved{{1000, 700}}});
  // Four frames for the four batches and four more to settle.
  frames(8);
  // Looked up again, since the frames have replaced the tree the old pointer was into.
  width = spin_button(tree, "Width");
  ASSERT_TRUE(width);
  EXPECT_EQ(width->value, "12.5 mm");
  EXPECT_EQ(width->number, 12.5);

  // Probe pixels: an idle field's fill beside its text, and the sunken bevel of the
  // bevelled one just inside its edge (dark along the top, light along the bottom).
  const ColorImage img = w.screenshot();
  const Node* copies = spin_button(tree, "Copies");
  const Node* bevelled = spin_button(tree, "Bevelled");
  ASSERT_TRUE(copies && copies->bounds && bevelled && bevelled->bounds);
  const Color idle = w.ctx().style().visuals.widgets.inactive.bg_fill;
  // Two points in from the left edge is past the border and short of the text, so this reads the
  // plain fill.
  EXPECT_LE(distance(px(img, copies->bounds->min.x + 2, copies->bounds->center().y), {idle.r, idle.g, idle.b}), 3);
  const Rect b = *bevelled->bounds;
  // One row in from either edge: the bottom bound lies just past the last row, so max.y - 1 is
  // that row and max.y - 2 the one inside it. The expected 120 and 255 are bevel colours of
  // bevelled_tokens() in the controls page.
  const Rgb top = px(img, b.center().x, b.min.y + 1), bottom = px(img, b.center().x, b.max.y - 2);
  EXPECT_LE(distance(top, {120, 120, 120}), 24) << top[0];
  EXPECT_LE(distance(bottom, {255, 255, 255}), 24) << bottom[0];
}

// Searches from the end, so the latest entry wins when a name is there more than once. The
// rectangle is returned by value and can be kept after later frames. The callback spells out its
// return type because its two returns differ in type.
std::optional<Rect> published(std::string_view name) {
  return vask_ui::registry::RECTS.with([&](auto& items) -> std::optional<Rect> {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (it->name == name) return it->rect;
    return std::nullopt;
  });
}

TEST_F(GalleryWindow, ThePreferencesWindowShowsItsSidebarAndFooterInARealWindow) {
  NativeWindow& w = open({1100, 820});
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Preferences"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(6);
  const auto window = published("prefs:window");
  const auto pages = published("prefs:pages");
  ASSERT_TRUE(window && pages);
  // The dialog keeps a width of its own, 880, inside the 1100-point window.
  EXPECT_FLOAT_EQ(window->width(), 880);
  EXPECT_TRUE(published("dialog:ok"));
  EXPECT_TRUE(has_role(tree, Role::Dialog, "Preferences"));
  EXPECT_TRUE(has_role(tree, Role::Button, "OK"));
  EXPECT_TRUE(has_role(tree, Role::ListBoxOption, "Hot folders"));

  const ColorImage img = w.screenshot();
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) colours.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
  EXPECT_GT(colours.size(), 30u) << "not blank";
  // Below the last page row the sidebar is its plain fill.
  const vask_theme::Color fill = vask_theme::Tokens::current().dialog_footer;
  // Six points in from the left and twelve up from the bottom, clear of the rows' text.
  EXPECT_LE(distance(px(img, pages->min.x + 6, pages->max.y - 12), {fill.r, fill.g, fill.b}), 3);

  // The facts-only page: its status, rows and buttons.
  const auto row = published("prefs:page:hotfolder");
  ASSERT_TRUE(row);
  const Vec2 at = row->center();
  // Move, press and release each get a frame of their own, so the row is hovered before it is
  // pressed; three of the six frames below are used for them.
  script->batches.push_back({event::PointerMoved{at}});
  script->batches.push_back({event::PointerButton{at, PointerButton::Primary, true, {}}});
  script->batches.push_back({event::PointerButton{at, PointerButton::Primary, false, {}}});
  frames(6);
  // The button belongs to the page just chosen, so its rectangle shows that the click changed the
  // page and not just the sidebar.
  EXPECT_TRUE(published("prefs:button:hot.stop"));
  EXPECT_TRUE(has_role(tree, Role::Heading, "Hot folders"));
}

// Clicks the centre of a published rectangle and runs a few frames.
void click_published(std::shared_ptr<Script>& script, std::string_view name) {
  const auto r = published(name);
  // Leaves this helper alone and not the calling test. Nothing is queued then, and the caller's
  // next checks fail in turn.
  ASSERT_TRUE(r) << name;
  const Vec2 at = r->center();
  // These three batches are just queued here; the click happens when the caller runs frames(), at
  // least three of them.
  script->batches.push_back({event::PointerMoved{at}});
  script->batches.push_back({event::PointerButton{at, PointerButton::Primary, true, {}}});
  script->batches.push_back({event::PointerButton{at, PointerButton::Primary, false, {}}});
}

TEST_F(GalleryWindow, TheShortcutsPageRecordsAChordAndTakesItOverInARealWindow) {
  NativeWindow& w = open({1100, 820});
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Preferences"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(6);
  click_published(script, "prefs:page:shortcuts");
  frames(6);
  click_published(script, "shortcuts:add:demo.press");
  frames(6);
  // While a chord is being recorded the button's label carries the prompt, so finding this label
  // proves that the click on "add" started the recording.
  const Node* cap = node_with(tree, Role::Button, "Count a Press: Press a key\u2026 (Esc to stop)");
  ASSERT_TRUE(cap && cap->bounds);
  const ColorImage img = w.screenshot();
  // Saves the picture for a look by eye when the variable names a file; the checks don't depend on
  // it.
  if (const char* keep = std::getenv("VASK_KEEP_SCREENSHOT")) std::ofstream(keep, std::ios::binary) << encode_png(img);
  // Inside the frame, left of the prompt's text: the soft accent fill.
  const vask_theme::Color soft = vask_theme::Tokens::current().accent_soft;
  const Rgb fill = px(img, cap->bounds->min.x + 3, cap->bounds->center().y);
  EXPECT_LE(distance(fill, {soft.r, soft.g, soft.b}), 6) << fill[0] << " " << fill[1] << " " << fill[2];

  // The grid's Cmd+G (the facade's Ctrl) is recorded, and asks to be taken over.
  const Modifiers cmd = Modifiers::cmd();
  // The press and the release both carry the modifier, as a real chord does.
  script->batches.push_back({event::Key{Key::G, true, false, cmd}, event::Key{Key::G, false, false, cmd}});
  frames(6);
  // The chord may be written with the key's sign or in words, and either text will do.
  EXPECT_TRUE(published("dialog:status:\u2318G runs Show Grid now. Use it here instead?") ||
              published("dialog:status:Command-G runs Show Grid now. Use it here instead?"));
  if (const char* keep = std::getenv("VASK_KEEP_SCREENSHOT_PROMPT"))
    std::ofstream(keep, std::ios::binary) << encode_png(w.screenshot());
  click_published(script, "shortcuts:take_over");
  frames(6);
  // After the takeover the question is gone, the chord is on Count a Press and Show Grid has lost
  // it, so one chord doesn't end up on two commands.
  EXPECT_FALSE(published("shortcuts:take_over"));
  EXPECT_TRUE(has_role(tree, Role::Button, "Count a Press: \u2318G"));
  EXPECT_FALSE(has_role(tree, Role::Button, "Show Grid: \u2318G"));
}

TEST_F(GalleryWindow, TypingIntoThePreferencesWithNothingFocusedSearchesThem) {
  NativeWindow& w = open({1100, 820});
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Preferences"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(6);
  // Checked before typing, so the result found later has to come from the search.
  ASSERT_FALSE(published("prefs:result:printer"));
  // Sent without any click before it: no field has the keyboard, and the text has to find its own
  // way to the search box.
  script->batches.push_back({event::Text{"print"}});
  frames(8);
  const auto header = published("prefs:result:printer");
  ASSERT_TRUE(header) << "no results";
  EXPECT_TRUE(has_role(tree, Role::Button, "Work \u203A Printer"));
  // The whole word has to be there, the letter that started the search included.
  const Node* search = node_with(tree, Role::TextInput, "Search preferences");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->value, "print");
  // The page's own fields show under its header: the page matched by its title.
  EXPECT_TRUE(published("prefs:field:printer.passes"));

  const ColorImage img = w.screenshot();
  if (const char* keep = std::getenv("VASK_KEEP_SCREENSHOT")) std::ofstream(keep, std::ios::binary) << encode_png(img);
  // The header's text is painted: its box holds the ink as well as the page's ground.
  std::set<uint32_t> colours;
  // Reads each pixel of the header's box. A box with just its ground would give one colour;
  // painted text adds its ink and the blends at the letters' edges.
  for (float y = header->min.y; y < header->max.y; ++y)
    for (float x = header->min.x; x < header->max.x; ++x) {
      const Rgb c = px(img, x, y);
      colours.insert(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16);
    }
  EXPECT_GT(colours.size(), 3u);

  // A click on the sidebar ends the search: the Updates page with its own section.
  const auto row = published("prefs:page:updates");
  ASSERT_TRUE(row);
  const Vec2 at = row->center();
  script->batches.push_back({event::PointerMoved{at}});
  script->batches.push_back({event::PointerButton{at, PointerButton::Primary, true, {}}});
  script->batches.push_back({event::PointerButton{at, PointerButton::Primary, false, {}}});
  frames(8);
  // The results are gone and the page's own button is there, so the click both ended the search
  // and changed the page.
  EXPECT_FALSE(published("prefs:result:printer"));
  EXPECT_TRUE(published("prefs:check_updates"));
  EXPECT_TRUE(has_role(tree, Role::Label, "Tavelon 0.3.0"));
  EXPECT_TRUE(has_role(tree, Role::Label, "Not checked yet."));
  if (const char* keep = std::getenv("VASK_KEEP_SCREENSHOT_UPDATES"))
    std::ofstream(keep, std::ios::binary) << encode_png(w.screenshot());
}

TEST_F(GalleryWindow, TheControlsSliderPaintsItsRailAndFollowsADrag) {
  NativeWindow& w = open();
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Controls"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(4);
  const Node* s = node_with(tree, Role::Slider, "Strength");
  ASSERT_TRUE(s && s->bounds);
  // The page's start value. On a range of 0 to 100 it puts the handle at 0.25 of the rail, which
  // the probes and the drag below count on.
  EXPECT_EQ(s->number, 25);
  EXPECT_TRUE(node_with(tree, Role::Slider, "Softness"));

  // The handle sits a quarter along the kit's rail: primary left of it, the rule right of it.
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const Rect track = *s->bounds;
  const float cy = track.center().y;
  const float rail = track.width();
  const ColorImage img = w.screenshot();
  const Rgb primary{t.form_primary.r, t.form_primary.g, t.form_primary.b};
  const Rgb rule{t.dialog_rule.r, t.dialog_rule.g, t.dialog_rule.b};
  // 0.12 lies left of the handle at 0.25 and 0.7 well to the right of it, so neither probe touches
  // the handle.
  EXPECT_LE(distance(px(img, track.min.x + 0.12f * rail, cy), primary), 24);
  EXPECT_LE(distance(px(img, track.min.x + 0.7f * rail, cy), rule), 24);

  // A drag along the track moves the value.
  const Vec2 from{track.min.x + 0.25f * rail, cy}, to{track.min.x + 0.6f * rail, cy};
  script->batches.push_back({event::PointerMoved{from}, event::PointerButton{from, PointerButton::Primary, true, {}}});
  // A stop halfway, so the drag is spread over several frames as a hand's would be.
  script->batches.push_back({event::PointerMoved{{(from.x + to.x) / 2, cy}}});
  script->batches.push_back({event::PointerMoved{to}});
  script->batches.push_back({event::PointerButton{to, PointerButton::Primary, false, {}}});
  frames(8);
  s = node_with(tree, Role::Slider, "Strength");
  ASSERT_TRUE(s && s->number);
  // Well above the start value 25 and below the 60 aimed at, so the test doesn't depend on the
  // exact place of the handle.
  EXPECT_GT(*s->number, 40);
}

TEST_F(GalleryWindow, AColourWellOpensItsPickerInARealWindow) {
  NativeWindow& w = open();
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Controls"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(4);
  const Node* well = node_with(tree, Role::ColorWell, "Accent");
  ASSERT_TRUE(well && well->bounds);
  EXPECT_EQ(well->value, "#E65A14");
  // Copied out of the node, because it is used again after frames() has replaced the tree.
  const Rect swatch = *well->bounds;
  const Vec2 at = swatch.center();
  script->batches.push_back({event::PointerMoved{at}, event::PointerButton{at, PointerButton::Primary, true, {}},
                             event::PointerButton{at, PointerButton::Primary, false, {}}});
  // Takes the pointer away from the well and the picker before the screenshot.
  script->batches.push_back({event::PointerMoved{{1000, 700}}});
  frames(8);
  const Node* square = node_with(tree, Role::Slider, "Saturation and brightness");
  ASSERT_TRUE(square && square->bounds) << "the picker did not open";
  const Rect sq = *square->bounds;
  const ColorImage img = w.screenshot();
  // The pure colour of the accent's hue. For (230, 90, 20) the hue is 60 * (90 - 20) / (230 - 20)
  // = 20 degrees, which at full saturation and value is about (255, 85, 0).
  const vask_ui::color::Rgb full = vask_ui::color::rgb_of({vask_ui::color::hsv_of({230, 90, 20}).h, 1, 1});
  // A limit per channel, unlike distance(), which adds the channels up.
  auto within = [](Rgb got, Rgb want, int levels = 8) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[i] - want[i]) > levels) return false;
    return true;
  };
  // The square runs from white at the top left to the pure hue at the top right and to black along
  // the bottom. Three points in keeps the probes off its border.
  const Rgb top_left = px(img, sq.min.x + 3, sq.min.y + 3), bottom_left = px(img, sq.min.x + 3, sq.max.y - 3),
            top_right = px(img, sq.max.x - 3, sq.min.y + 3);
  EXPECT_TRUE(within(top_left, {255, 255, 255})) << top_left[0] << " " << top_left[1] << " " << top_left[2];
  EXPECT_TRUE(within(bottom_left, {0, 0, 0})) << bottom_left[0] << " " << bottom_left[1] << " " << bottom_left[2];
  // The mesh blends its vertex colours in encoded sRGB: 3 points in from the corner the
  // weakest channel already holds about 14 levels of the next vertex's (s = 23/24).
  EXPECT_TRUE(within(top_right, {full[0], full[1], full[2]}, 16))
      << top_right[0] << " " << top_right[1] << " " << top_right[2] << " want " << int(full[0]) << " " << int(full[1])
      << " " << int(full[2]);
  // The well still shows the accent itself: opening the picker must not change the value.
  const Rgb fill = px(img, swatch.center().x, swatch.center().y);
  EXPECT_TRUE(within(fill, {230, 90, 20})) << fill[0] << " " << fill[1] << " " << fill[2];
  if (const char* keep = std::getenv("VASK_KEEP_SCREENSHOT")) {
    std::ofstream(keep, std::ios::binary) << encode_png(img);
  }
}

TEST_F(GalleryWindow, ChecksAndChoicesInBothTonesInARealWindow) {
  NativeWindow& w = open();
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Controls"));
  ui = [&](Context& ctx) { g.ui(ctx); };
  frames(4);
  const ColorImage img = w.screenshot();
  if (const char* keep = std::getenv("VASK_KEEP_SCREENSHOT")) std::ofstream(keep, std::ios::binary) << encode_png(img);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) colours.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
  EXPECT_GT(colours.size(), 10u) << "not blank";
  // Compares with a token colour; the limit of 12 is the sum over the three channels.
  auto near = [](Rgb got, vask_theme::Color want) { return distance(got, {want.r, want.g, want.b}) <= 12; };
  for (int tone = 0; tone < 2; ++tone) {
    SCOPED_TRACE(tone);
    const std::string suffix = tone == 0 ? "" : " (dark)";
    const vask_theme::Tokens t = tone == 0 ? vask_theme::Tokens::light() : vask_theme::Tokens::dark();
    const Node* mirror = node_with(tree, Role::CheckBox, "Mirror" + suffix);
    ASSERT_TRUE(mirror && mirror->bounds);
    EXPECT_EQ(mirror->selected, std::optional<bool>(true));
    const Node* nest = node_with(tree, Role::CheckBox, "Nest" + suffix);
    ASSERT_TRUE(nest);
    // Nest starts as false, which the page shows as the mixed state and not as an empty box.
    EXPECT_EQ(nest->toggled, std::optional(Toggled::Mixed));
    const Node* snap = node_with(tree, Role::CheckBox, "Snap" + suffix);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->selected, std::optional<bool>(true));
    const Node* paper = node_with(tree, Role::ComboBox, "Paper" + suffix);
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->value, std::optional<std::string>("A4"));
    const Node* job = node_with(tree, Role::TextInput, "Job name" + suffix);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->value, std::optional<std::string>("Poster"));
    // The segments carry no tone suffix, so this finds the first "Front" of either tone. The loop
    // after this one checks both.
    const Node* front = node_with(tree, Role::RadioButton, "Front");
    ASSERT_TRUE(front);
    // The checked box's fill, inside its border and clear of the mark.
    const Rect row = *mirror->bounds;
    // The box is centred on the row and starts 7 above its middle, rounded to a whole pixel: a
    // centre at 100.5 gives 93.5, rounded to 94, and the probe reads row 98.
    const float box_top = std::round(row.center().y - 7);
    const Rgb box = px(img, row.min.x + 4, box_top + 4);
    EXPECT_TRUE(near(box, t.form_primary_fill)) << box[0] << " " << box[1] << " " << box[2];
  }
  // The chosen segments of both tones, found by their names in the tree.
  int chosen = 0;
  for (const auto& [id, node] : tree.nodes) {
    if (node.role != Role::RadioButton || node.label != "Front" || !node.bounds) continue;
    // Near the segment's top left corner, inside its border and away from the text.
    const Rgb seg = px(img, node.bounds->min.x + 6, node.bounds->min.y + 4);
    // The tree doesn't say which tone a "Front" belongs to, so the selected colour of either tone
    // is accepted.
    const bool dark = near(seg, vask_theme::Tokens::dark().selected_bg), light = near(seg, vask_theme::Tokens::light().selected_bg);
    EXPECT_TRUE(dark || light) << seg[0] << " " << seg[1] << " " << seg[2];
    ++chosen;
  }
  // One per tone. Without the count the loop would pass even if it found no segment.
  EXPECT_EQ(chosen, 2);
}

TEST_F(GalleryWindow, EscapeInAnOpenListLeavesItsDialogOpenInARealWindow) {
  open({640, 480});
  size_t paper = 1;
  bool dialog_open = true;
  // A small dialog of the test's own in place of a gallery page. The window is shown before the
  // Escape check, so an open list in it gets the key first; with the order turned round the dialog
  // would close together with the list.
  ui = [&](Context& ctx) {
    if (!dialog_open) return;
    vask_toolkit::Window("Print").default_size({400, 300}).show(ctx, [&](Ui& dialog) {
      vask_ui::layout::choice_row(dialog, "Paper", "paper", paper, {"A3", "A4", "Letter"});
    });
    // The dialog closes on an Escape that nothing before it took.
    if (ctx.input_mut().consume_key({}, Key::Escape)) dialog_open = false;
  };
  frames(4);
  const Node* combo = node_with(tree, Role::ComboBox, "Paper");
  ASSERT_TRUE(combo && combo->bounds);
  const Vec2 at = combo->bounds->center();
  script->batches.push_back({event::PointerMoved{at}, event::PointerButton{at, PointerButton::Primary, true, {}},
                             event::PointerButton{at, PointerButton::Primary, false, {}}});
  frames(4);
  combo = node_with(tree, Role::ComboBox, "Paper");
  ASSERT_TRUE(combo);
  // The list has to be open here, or the first Escape would go to the dialog and prove nothing
  // about the list.
  EXPECT_EQ(combo->expanded, std::optional<bool>(true));
  // The first Escape: the open list takes it, so consume_key finds nothing and dialog_open stays
  // true.
  script->batches.push_back({event::Key{Key::Escape, true, false, {}}, event::Key{Key::Escape, false, false, {}}});
  frames(4);
  EXPECT_TRUE(dialog_open);
  combo = node_with(tree, Role::ComboBox, "Paper");
  ASSERT_TRUE(combo);
  // Written as "not true" because a closed list may publish false or leave the value out.
  EXPECT_NE(combo->expanded, std::optional<bool>(true));
  // The second Escape finds no open list and reaches the dialog's own check.
  script->batches.push_back({event::Key{Key::Escape, true, false, {}}, event::Key{Key::Escape, false, false, {}}});
  frames(3);
  EXPECT_FALSE(dialog_open);
}

TEST(Gallery, WithoutADisplayItFailsCleanly) {
  // Both are removed, so the program finds neither an X server nor a Wayland one. The change stays
  // in this process, but the tests that need a display start a server and make it current
  // themselves.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto png = std::filesystem::temp_directory_path() / ("gallery-nodisplay-" + std::to_string(getpid()) + ".png");
  // Exactly 1, the program's own error exit; a crash would come back as -1.
  EXPECT_EQ(run_program({GALLERY_PROGRAM, "--screenshot", png.string()}), 1);
  // The failed run must not leave a picture behind, not even an empty file.
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
