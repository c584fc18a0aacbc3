#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "vask/gallery/pages.hpp"
#include "vask/toolkit/image.hpp"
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

TEST(Gallery, WithoutADisplayItFailsCleanly) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto png = std::filesystem::temp_directory_path() / ("gallery-nodisplay-" + std::to_string(getpid()) + ".png");
  EXPECT_EQ(run_program({GALLERY_PROGRAM, "--screenshot", png.string()}), 1);
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
