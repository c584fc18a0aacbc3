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
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/testing/xvfb.hpp"

extern char** environ;

namespace {

using namespace vask_toolkit;

bool has_role(const TreeUpdate& t, Role role, std::string_view label = {}) {
  for (const auto& [id, n] : t.nodes)
    if (n.role == role && (label.empty() || n.label == label)) return true;
  return false;
}

// The number fields of the controls page with the texts they show at the start.
const std::map<std::string, std::string> kControlFields = {
    {"Width", "210 mm"}, {"Opacity", "0.75"}, {"Red", "200"}, {"Copies", "3"}, {"Bevelled", "12.5 pt"}, {"Locked", "4"},
};

const Node* spin_button(const TreeUpdate& t, std::string_view label) {
  for (const auto& [id, n] : t.nodes)
    if (n.role == Role::SpinButton && n.label == label) return &n;
  return nullptr;
}

TEST(Gallery, EveryPageDrawsHeadlessAndTheToolkitPagePublishesItsWidgets) {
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
      for (const auto& [label, value] : kControlFields) {
        const Node* n = spin_button(r.tree(), label);
        ASSERT_TRUE(n) << label;
        EXPECT_EQ(n->value, value) << label;
        EXPECT_EQ(n->disabled, label == "Locked") << label;
      }
    }
  }
  vask_gallery::Gallery g;
  EXPECT_TRUE(g.select("toolkit"));
  EXPECT_FALSE(g.select("no such page"));
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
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
  x->make_current();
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
  auto near = [](int v, double want) { return std::abs(v - want) <= 2; };
  const double keep = 1 - 60 / 255.0;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    colours.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
    blue = blue || (near(img.rgba[i], 0x26 * keep) && near(img.rgba[i + 1], 0x78 * keep) && near(img.rgba[i + 2], 0xda * keep));
  }
  EXPECT_GT(colours.size(), 50u);
  EXPECT_TRUE(blue);
  std::string tree = slurp(json);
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
  for (const auto& node : doc["nodes"])
    if (node["role"] == "SpinButton") fields[node.value("label", "")] = node.value("value", "");
  EXPECT_EQ(fields, kControlFields);
  std::filesystem::remove_all(dir);
}

// Feeds the window's frames events a test queues, a batch per frame.
class Script : public Plugin {
 public:
  std::string_view debug_name() const override { return "script"; }
  void input_hook(RawInput& raw) override {
    if (batches.empty()) return;
    for (auto& e : batches.front()) raw.events.push_back(std::move(e));
    batches.pop_front();
  }
  std::deque<std::vector<Event>> batches;
};

using Rgb = std::array<int, 3>;
Rgb px(const ColorImage& img, float x, float y) {
  const uint8_t* p = img.pixel(static_cast<int>(x), static_cast<int>(y));
  return {p[0], p[1], p[2]};
}
int distance(Rgb a, Rgb b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]); }

TEST(Gallery, AControlsFieldTakesATypedNumberInARealWindow) {
  auto x = vask_toolkit::testing::Xvfb::start();
  if (!x) GTEST_SKIP() << "Xvfb is not installed";
  x->make_current();
  WindowOptions o;
  o.inner_size = {1024, 720};
  o.position = Vec2{0, 0};
  o.pixels_per_point = 1;
  o.vsync = false;
  NativeWindow w(o);
  w.ctx().enable_a11y(true);
  auto script = std::make_shared<Script>();
  w.ctx().add_plugin(script);
  vask_gallery::Gallery g;
  ASSERT_TRUE(g.select("Controls"));
  auto ui = [&](Context& ctx) { g.ui(ctx); };
  TreeUpdate tree;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      FullOutput out = w.run_frame(ui);
      w.poll_events();
      if (out.platform.a11y) tree = *out.platform.a11y;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  frames(4);
  const Node* width = spin_button(tree, "Width");
  ASSERT_TRUE(width && width->bounds);
  const Vec2 at = width->bounds->center();
  script->batches.push_back({event::PointerMoved{at}, event::PointerButton{at, PointerButton::Primary, true, {}},
                             event::PointerButton{at, PointerButton::Primary, false, {}}});
  script->batches.push_back({event::Text{"12,5"}});
  script->batches.push_back({event::Key{Key::Enter, true, false, {}}, event::Key{Key::Enter, false, false, {}}});
  script->batches.push_back({event::PointerMoved{{1000, 700}}});
  frames(8);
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
  EXPECT_LE(distance(px(img, copies->bounds->min.x + 2, copies->bounds->center().y), {idle.r, idle.g, idle.b}), 3);
  const Rect b = *bevelled->bounds;
  const Rgb top = px(img, b.center().x, b.min.y + 1), bottom = px(img, b.center().x, b.max.y - 2);
  EXPECT_LE(distance(top, {120, 120, 120}), 24) << top[0];
  EXPECT_LE(distance(bottom, {255, 255, 255}), 24) << bottom[0];
}

TEST(Gallery, WithoutADisplayItFailsCleanly) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto png = std::filesystem::temp_directory_path() / ("gallery-nodisplay-" + std::to_string(getpid()) + ".png");
  EXPECT_EQ(run_program({GALLERY_PROGRAM, "--screenshot", png.string()}), 1);
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
