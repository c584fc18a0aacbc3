#include "gui/panels/display.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/kit/themes.hpp"
#include "gui/testing/scratch.hpp"
#include "gui/theme/theme.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::panels {
namespace {

namespace fs = std::filesystem;


void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Sets (or unsets) variables for one scope and puts them back afterwards.
class Env {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Env() {
    for (auto& [name, old] : saved_) old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A view from 100 with 200 points of room: its foot moves up to the top of whatever it would
// cut, and only that far (rows that touch don't pull it further up).
TEST(WholeHeight, TheFootStopsAboveWhatItWouldCut) {
  using vask_toolkit::Rect;
  const auto row = [](float y, float h) { return Rect({0, y}, {50, y + h}); };
  const struct {
    const char* what;
    std::vector<Rect> drawn;
    float height;
  } cases[] = {
      {"nothing at the foot", {row(120, 26), row(280, 20)}, 200},
      {"a control across it", {row(120, 26), row(290, 26)}, 190},
      {"rows that touch", {row(238, 26), row(264, 26), row(290, 26)}, 190},
      {"one ending on it", {row(274, 26)}, 200},
      {"one inside another across it", {row(285, 20), row(292, 10)}, 185},
      {"a tall list is cut", {Rect({0, 150}, {50, 400})}, 200},
      {"never below half the room", {row(120, 26), row(140, 40), row(170, 40), row(205, 40), row(240, 40), row(275, 40)},
       100},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(whole_height(c.drawn, 100, 200), c.height) << c.what;
}

TEST(ShortPath, HomeAtAWholeComponentAndTheLengthInCharacters) {
  const std::string sixty = "/data/" + std::string(54, 'a');
  ASSERT_EQ(sixty.size(), 60u);
  struct Case {
    std::string path;
    std::optional<std::string> home;
    size_t max;
    std::string want;
  } cases[] = {
      {"/home/ann/out", "/home/ann", 48, "~/out"},
      {"/home/anna/out", "/home/ann", 48, "/home/anna/out"},  // another user's home stays as it is
      {"/home/ann", "/home/ann", 48, "~"},
      {"/home/ann/out", "/home/ann/", 48, "~/out"},
      {"/home/ann/out", std::nullopt, 48, "/home/ann/out"},
      {"/srv/out", "/", 48, "/srv/out"},
      {sixty, std::nullopt, 48, "…" + sixty.substr(13)},
      {sixty, std::nullopt, 60, sixty},
      {"/home/ann/" + std::string(44, 'b'), "/home/ann", 48, "~/" + std::string(44, 'b')},  // home first, then the length
      {"/home/ann/" + std::string(50, 'b'), "/home/ann", 48, "…" + std::string(47, 'b')},
      {"/m/ééééé", std::nullopt, 5, "…éééé"},  // characters, not bytes
      {std::string("/m/\xFF"), std::nullopt, 48, "/m/\uFFFD"},
      {"/m/abc", std::nullopt, 1, "…"},  // the ellipsis and none of the path's characters
      {"/m/abc", std::nullopt, 2, "…c"},
  };
  for (const auto& c : cases) {
    const std::string got = short_path(c.path, c.max, c.home);
    EXPECT_EQ(got, c.want) << c.path << " home " << c.home.value_or("(none)");
  }
  EXPECT_EQ(short_path(sixty, 48, std::nullopt), "…" + sixty.substr(13));
  EXPECT_EQ(sixty.substr(13).size(), 47u);
}

TEST(ShortPath, TheHomeFolderFromTheEnvironment) {
  struct Case {
    const char* home;
    const char* profile;
    std::optional<std::string> want;
  } cases[] = {
      {"/home/ann", "/u/p", "/home/ann"},
      {"", "/u/p", std::nullopt},  // an empty HOME is no home; USERPROFILE is not read
      {nullptr, "/u/p", "/u/p"},
      {"\xFF", "/u/p", "/u/p"},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.profile);
    EXPECT_EQ(home_folder(), c.want) << (c.home ? c.home : "(unset)");
  }
  Env env;
  env.set("HOME", "/home/ann");
  EXPECT_EQ(short_path("/home/ann/out", 48), "~/out");
}

TEST(Clip, CutsToCharactersAndTrimsBeforeTheEllipsis) {
  struct Case {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"Glossy  film", 9, "Glossy…"},
      {"Glossy film", 11, "Glossy film"},  // exactly max
      {"Glossy film", 12, "Glossy film"},
      {"DTF standard film", 8, "DTF sta…"},
      {"ééééé", 3, "éé…"},
      {"a\u00A0\u00A0bcdef", 4, "a…"},
      {"  ab  cd", 6, "  ab…"},        // white space in front stays
      {"\u3000 \u3000abc", 3, "…"},  // nothing but white space before the cut
      {"abc", 1, "…"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clip(c.text, c.max), c.want) << c.text << " at " << c.max;
}

TEST(ConfigName, ReadOncePerPathAndABrokenFileKeepsItsFallback) {
  Scratch dir("panels");
  const fs::path printer = dir / "printer.toml", media = dir / "film.toml", broken = dir / "broken.toml";
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml", printer);
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "media/dtf-standard.toml", media);
  put(broken, "name = \n");

  EXPECT_EQ(config_name(printer, "printer", false), "Rezura DTF 60");
  EXPECT_EQ(config_name(media, "film", true), "DTF standard film");
  EXPECT_EQ(config_name(broken, "broken", false), "broken");
  EXPECT_EQ(config_name(dir / "missing.toml", "missing", true), "missing");

  // Asked again: the first answers, whatever the files hold now.
  put(printer, "not toml at all [");
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml", broken, fs::copy_options::overwrite_existing);
  EXPECT_EQ(config_name(printer, "printer", false), "Rezura DTF 60");
  EXPECT_EQ(config_name(broken, "broken", false), "broken");
  // Paths compare component by component: a doubled separator is the same entry.
  EXPECT_EQ(config_name(dir.path().string() + "//printer.toml", "x", false), "Rezura DTF 60");
  EXPECT_EQ(config_names::lookup(dir.path() / "printer.toml"), "Rezura DTF 60");

  // The picker lists: one name per entry, in the listing's order, the stem as the fallback.
  const std::vector<corvel_core::paths::ConfigEntry> listing = {
      {"printer", printer}, {"broken", broken}, {"other", dir / "other.toml"}};
  EXPECT_EQ(picker_names(listing, false), (std::vector<std::string>{"Rezura DTF 60", "broken", "other"}));
  EXPECT_TRUE(picker_names({}, true).empty());

  // Each thread has its own cache.
  std::optional<std::string> seen_elsewhere = std::string("?");
  std::thread([&] { seen_elsewhere = config_names::lookup(printer); }).join();
  EXPECT_EQ(seen_elsewhere, std::nullopt);
  config_names::store(printer, "Renamed");
  EXPECT_EQ(config_name(printer, "printer", false), "Renamed");
}

struct Dot {
  std::vector<vask_toolkit::shape::Circle> circles;
  vask_toolkit::TreeUpdate tree;
};

Dot draw_dot(vask_toolkit::testing::Harness& h, bool selected, std::optional<vask_toolkit::Vec2> pointer) {
  Dot out;
  if (pointer) h.move_to(*pointer);
  h.set_ui([&](vask_toolkit::Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    const size_t first = p.shape_count();
    garment_dot(ui, 0x3322FF, selected, "Red shirt");
    out.circles.clear();
    for (const auto& cs : p.shapes_since(first))
      if (const auto* c = std::get_if<vask_toolkit::shape::Circle>(&cs.shape)) out.circles.push_back(*c);
  });
  h.run();
  out.tree = h.run().tree();  // hover comes from the pass before
  h.set_ui([](vask_toolkit::Ui&) {});
  return out;
}

TEST(GarmentDot, TheDotItsOutlineAndOneRing) {
  vask_toolkit::testing::Harness h({200, 100});
  struct Case {
    bool selected;
    std::optional<vask_toolkit::Vec2> pointer;
    std::optional<float> ring;  // the outer ring's width
  } cases[] = {
      {false, vask_toolkit::Vec2{150, 80}, std::nullopt},
      {false, vask_toolkit::Vec2{12, 12}, 1.0f},
      {true, vask_toolkit::Vec2{150, 80}, 1.5f},
      {true, vask_toolkit::Vec2{12, 12}, 1.5f},  // selected and hovered: the accent ring alone
  };
  for (const auto& c : cases) {
    const Dot d = draw_dot(h, c.selected, c.pointer);
    ASSERT_EQ(d.circles.size(), c.ring ? 3u : 2u) << c.selected;
    EXPECT_FLOAT_EQ(d.circles[0].radius, 8);
    EXPECT_EQ(d.circles[0].fill, vask_toolkit::Color::rgb(0xFF, 0x22, 0x33));  // red in the lowest byte
    EXPECT_FLOAT_EQ(d.circles[1].stroke.width, 1);
    if (c.ring) {
      EXPECT_FLOAT_EQ(d.circles[2].radius, 11);
      EXPECT_FLOAT_EQ(d.circles[2].stroke.width, *c.ring);
    }
    bool named = false;
    for (const auto& [id, n] : d.tree.nodes)
      if (n.label == "Red shirt") {
        named = true;
        EXPECT_EQ(n.selected, c.selected);
      }
    EXPECT_TRUE(named);
  }
}

// In every theme of the program, day and night: the drop zone's texts read at 4.5:1 on its
// surface, hovered or not, and black and white swatches alike stand out 3:1 from the bar or
// panel they stand on, by themselves or by their outline.
TEST(Contrast, TheDropZoneAndTheSwatchOutlinesInEveryTheme) {
  const vask_ui::look::Themes& all = kit::themes();
  ASSERT_FALSE(all.files.empty());
  for (const auto& file : all.files) {
    SCOPED_TRACE(file.id);
    const vask_theme::Tokens t = all.tokens(file.id, 0);
    for (const bool hovered : {false, true}) {
      const DropZoneInks ink = drop_zone_inks(t, hovered);
      EXPECT_GE(vask_theme::contrast_ratio(ink.title, ink.surface), 4.5) << hovered;
      EXPECT_GE(vask_theme::contrast_ratio(ink.lines, ink.surface), 4.5) << hovered;
    }
    // The garment dots on the canvas bar, the ink swatches on the panel.
    for (const vask_theme::Color surface : {t.toolbar, t.panel})
      for (const vask_theme::Color fill : {vask_theme::Color{0, 0, 0, 255}, vask_theme::Color{255, 255, 255, 255}}) {
        const vask_theme::Color outline = theme::swatch_outline(t, fill, surface);
        EXPECT_GE(std::max(vask_theme::contrast_ratio(fill, surface), vask_theme::contrast_ratio(outline, surface)), 3)
            << int{fill.r};
      }
  }
}

}  // namespace
}  // namespace corvel_gui::panels
