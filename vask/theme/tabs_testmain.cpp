// The per-tab colours, with the app's tab list set (once per process, so in a program of its
// own: the other theme tests need the list empty).
#include <gtest/gtest.h>

#include "vask/theme/accent_option.hpp"
#include "vask/theme/builtin.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/layer.hpp"
#include "vask/theme/files/resolve.hpp"

namespace vask_theme {
namespace {

using files::ThemeFile;
using files::Values;

class Tabs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { files::set_tabs({"layout", "print", "cut", "queue"}); }
  void SetUp() override { accent_option::PRODUCT_ACCENT.reset(); }
  static ThemeFile onyx() {
    for (auto& f : builtin::read_builtin(builtin::classic()))
      if (f.id == "onyx") return f;
    throw std::runtime_error("no onyx");
  }
};

TEST_F(Tabs, OnyxKeepsItsTabColoursOnceTheTabsAreKnown) {
  const ThemeFile f = onyx();
  EXPECT_EQ(f.tabs.size(), 3u);
  EXPECT_TRUE(f.tabs.count("layout") && f.tabs.count("print") && f.tabs.count("cut"));
}

TEST_F(Tabs, TabColoursApplyOnlyWhenSwitchedOn) {
  const ThemeFile f = onyx();
  const Tokens plain = files::resolve_for_tab(f, {});
  struct Case {
    Values values;
    const char* tab;
    bool coloured;
  } cases[] = {
      {{}, "layout", false},                                           // off by default
      {{{"tab_colours", false}}, "layout", false},
      {{{"tab_colours", 1.0f}}, "layout", false},                      // not a switch
      {{{"tab_colours", true}}, "layout", true},
      {{{"tab_colours", true}}, "print", true},
      {{{"tab_colours", true}}, "queue", false},                       // no colours of its own
  };
  for (const auto& c : cases) {
    const Tokens t = files::resolve_for_tab(f, c.values, c.tab);
    const auto& table = f.tabs.find(c.tab);
    if (!c.coloured) {
      EXPECT_EQ(t.panel, plain.panel) << c.tab;
      EXPECT_EQ(t.viewport_top, plain.viewport_top) << c.tab;
      continue;
    }
    ASSERT_NE(table, f.tabs.end());
    EXPECT_EQ(hex::text(t.viewport_top), table->second.at("viewport_top").as_string()) << c.tab;
    // The tab's panel, at the theme's opacity, keeps its inks readable over black and white.
    EXPECT_NE(t.panel, plain.panel) << c.tab;
    const Color inks[] = {t.text, t.text_dim, t.form_ink, t.dialog_label};
    EXPECT_EQ(readable_fill(t.panel, inks, 1.0f), t.panel) << c.tab;
  }
  // Without a tab the switch changes nothing.
  EXPECT_EQ(files::resolve_for_tab(f, {{"tab_colours", true}}), plain);
}

TEST_F(Tabs, ATooClearPanelIsMadeDenser) {
  const std::string text = R"({"order": 1, "provenance": "p", "format": "vask-theme/1", "name": "T", "base": "dark",
    "options": [{"id": "tab_colours", "type": "bool", "default": true}],
    "tabs": {"cut": {"panel": "#20202040"}}})";
  const ThemeFile f = files::read_theme_file("t", text);
  const Tokens t = files::resolve_for_tab(f, {}, "cut");
  EXPECT_GT(t.panel.a, 0x40);  // over white, light text needs a denser panel
  for (Color ink : {t.text, t.text_dim, t.form_ink, t.dialog_label})
    EXPECT_GE(contrast_ratio(ink, composite(t.panel, kWhite)), 4.5);
}

TEST_F(Tabs, ReadingKeepsOnlyTheAppsTabs) {
  const std::string text = R"({"order": 1, "provenance": "p", "format": "vask-theme/1", "name": "T", "base": "dark",
    "tabs": {"sketch": {"panel": "#101010"}, "cut": {"panel": "#202020"}}})";
  const ThemeFile f = files::read_theme_file("t", text);
  ASSERT_EQ(f.tabs.size(), 1u);
  EXPECT_TRUE(f.tabs.count("cut"));
}

}  // namespace
}  // namespace vask_theme
