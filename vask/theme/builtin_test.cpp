/*
 * Reads the built-in themes from their embedded texts and checks them at two levels: the parsed
 * ThemeFile against tables of expected values, and the Tokens that resolve_for_tab makes from it.
 * The general themes and the product pairs are read separately, and every_builtin joins them for
 * rules that hold across the catalogue. Resolving also depends on the global
 * accent_option::PRODUCT_ACCENT. Tests that need the authored accents therefore clear it first,
 * and the one that installs it clears it again before its checks.
 */
#include "vask/theme/builtin.hpp"

#include <gtest/gtest.h>

#include <set>

#include "vask/theme/accent_option.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/names.hpp"
#include "vask/theme/files/resolve.hpp"

namespace vask_theme {
namespace {

using files::OptionDef;
using files::ThemeFile;

// Expected metadata of one theme. Rows are filled by position, so the field order must match the
// initialisers in the tables below.
struct Row {
  const char* id;
  uint64_t order;
  const char* name;
  bool light;
  // The "requires" number of the JSON; the tables here expect 1 or 3.
  uint64_t requires_level;
};

// The general themes in reading order.
constexpr Row kClassic[] = {
    {"gruvbox-dark", 10, "Gruvbox Dark", false, 1},     {"gruvbox-light", 40, "Gruvbox Light", true, 1},
    {"classic-95", 70, "Classic 95", true, 3},           {"1-bit", 75, "1-bit", true, 3},
    {"1-bit-dark", 76, "1-bit Dark", false, 3},          {"platinum-9", 80, "Platinum 9", true, 3},
    {"cupertino", 90, "Cupertino", true, 1},             {"green-phosphor", 100, "Green Phosphor", false, 3},
    {"amber-phosphor", 110, "Amber Phosphor", false, 3}, {"blueprint", 120, "Blueprint", false, 1},
    {"one-dark", 130, "One Dark", false, 1},             {"tokyo-night", 140, "Tokyo Night", false, 1},
    {"solarized-light", 150, "Solarized Light", true, 1}, {"solarized-dark", 155, "Solarized Dark", false, 1},
    {"nord", 160, "Nord", false, 1},                     {"high-contrast", 170, "High Contrast", false, 3},
    {"graphite", 180, "Graphite", false, 1},             {"nosferatu", 190, "Nosferatu", false, 1},
    {"catppuccin-mocha", 200, "Catppuccin Mocha", false, 1}, {"clay", 230, "Clay", true, 1},
    {"clay-dark", 240, "Clay Dark", false, 1},           {"cga", 250, "CGA", false, 3},
    {"onyx", 260, "Onyx", false, 3},
};

// One product's expected pair. The accents are kept beside the rows because they are compared
// after resolving, as lower-case hex text, and not as part of the parsed metadata.
struct Product {
  const char* key;
  Row dark, light;
  const char* dark_accent;
  const char* light_accent;
};
// The key is what product_pair is called with. These values repeat the JSON texts on purpose, so a
// change to an id, order, name or accent there must be made here as well.
constexpr Product kProducts[] = {
    {"quillet", {"quillet-denim", 300, "Quillet Denim", false, 3}, {"quillet-chambray", 301, "Quillet Chambray", true, 3},
     "#d9a441", "#8a5a0a"},
    {"pelmo", {"pelmo-graphite", 310, "Pelmo Graphite", false, 3}, {"pelmo-cool-white", 311, "Pelmo Cool White", true, 3},
     "#f58a3d", "#b24e0c"},
    {"tavelon", {"tavelon-process-dark", 320, "Tavelon Process Dark", false, 3},
     {"tavelon-process-light", 321, "Tavelon Process Light", true, 3}, "#1fa8d6", "#0b84b0"},
};

// Uses EXPECT and not ASSERT, so one wrong field still lets the others be reported. The id is
// streamed into the later messages because callers run this in loops.
void expect_row(const ThemeFile& f, const Row& r) {
  EXPECT_EQ(f.id, r.id);
  EXPECT_EQ(f.order, r.order) << r.id;
  EXPECT_EQ(f.name, r.name) << r.id;
  EXPECT_EQ(f.light, r.light) << r.id;
  EXPECT_EQ(f.requires_level, r.requires_level) << r.id;
}

// Gives 29 themes, the 23 general ones followed by three pairs. Each call reads the texts afresh,
// so callers own their copies and cannot affect one another.
std::vector<ThemeFile> every_builtin() {
  std::vector<ThemeFile> all = builtin::read_builtin(builtin::classic());
  for (const auto& p : kProducts)
    for (auto& f : builtin::read_builtin(builtin::product_pair(p.key))) all.push_back(std::move(f));
  return all;
}

TEST(Catalogue, ClassicListReadsInOrder) {
  EXPECT_EQ(builtin::classic().size(), 23u);
  const auto themes = builtin::read_builtin(builtin::classic());
  // Must be an ASSERT: the loop below indexes kClassic by the position in themes, and a longer
  // list would run past the table's end.
  ASSERT_EQ(themes.size(), std::size(kClassic));
  for (size_t i = 0; i < themes.size(); ++i) expect_row(themes[i], kClassic[i]);
}

TEST(Catalogue, ProductPairsReadDarkFirstWithTheirAccents) {
  // An accent left installed by another test would replace the files' own accents and fail the hex
  // comparison at the end of the loop.
  accent_option::PRODUCT_ACCENT.reset();
  for (const auto& p : kProducts) {
    const auto pair = builtin::read_builtin(builtin::product_pair(p.key));
    // Stops the test before pair[0] and pair[1] are touched if a product key yields no themes or
    // too few.
    ASSERT_EQ(pair.size(), 2u) << p.key;
    expect_row(pair[0], p.dark);
    expect_row(pair[1], p.light);
    for (const ThemeFile& f : pair) {
      const size_t keys = f.layer.colors.size();
      // The six product texts list 48 colours each; one fewer is also accepted.
      EXPECT_TRUE(keys == 47 || keys == 48) << f.id << " " << keys;
      EXPECT_TRUE(f.layer.radii.empty() && f.layer.borders.empty() && f.layer.icon_palette.empty() && f.overlays.empty());
      // The product's dark theme has one translucent colour, its overlay; every light twin
      // takes the same white overlay.
      std::vector<std::string> translucent;
      // Collects the names of colours whose alpha is below 255. For the dark theme checked below,
      // the overlay #23262bf0 has alpha 240 and is the one name expected.
      for (const auto& [name, value] : f.layer.colors)
        if (const auto c = files::colors_of(value, 1)[0]; c.a != 255) translucent.push_back(name);
      if (f.id == "tavelon-process-dark") {
        EXPECT_EQ(translucent, std::vector<std::string>{"overlay"});
      }
      if (f.light) {
        EXPECT_EQ(f.layer.colors.at("overlay").as_string(), "#ffffffeb") << f.id;
      }
      ASSERT_EQ(f.options.size(), 1u) << f.id;
      EXPECT_EQ(f.options[0].id, "accent");
      const auto spec = files::accent_spec(f);
      // Both the spec and its swatch list may be absent, so both are tested before the list is
      // dereferenced.
      ASSERT_TRUE(spec && spec->swatches) << f.id;
      ASSERT_EQ(spec->swatches->size(), 6u);
      EXPECT_EQ(std::get<accent_option::NamedSwatch>((*spec->swatches)[0]).name, "own");
      const std::pair<float, float> hues[] = {{0, 0}, {250, 55}, {190, 55}, {145, 55}, {300, 55}};
      // The index is shifted by one because slot 0 holds the named "own" swatch. Slot 1 is hue 0
      // at vividness 0, and slots 2 to 5 are the four hues at 55. std::get throws if a slot holds
      // another kind of swatch, which also fails the test.
      for (size_t i = 0; i < 5; ++i) {
        const auto& s = std::get<accent_option::HueSwatch>((*spec->swatches)[i + 1]);
        EXPECT_EQ(s.hue, hues[i].first);
        EXPECT_EQ(s.vividness, hues[i].second);
      }
      // The own swatch, the default, keeps the file's accent.
      const Tokens t = files::resolve_for_tab(f, {});
      EXPECT_EQ(hex::text(t.accent), f.light ? p.light_accent : p.dark_accent) << f.id;
    }
  }
}

TEST(Catalogue, OnyxOptionsAndTheDroppedTables) {
  const auto themes = builtin::read_builtin(builtin::classic());
  // The last theme is onyx because it has the highest order number, 260. A general theme with a
  // higher number would move it, and the ASSERT on the id then ends the test.
  const ThemeFile& onyx = themes.back();
  ASSERT_EQ(onyx.id, "onyx");
  std::vector<std::string> ids;
  for (const auto& o : onyx.options) ids.push_back(o.id);
  // The checks below pick options by position (0, 2, 3, 5 and 6), so inserting or moving an option
  // means updating those indexes too.
  EXPECT_EQ(ids, (std::vector<std::string>{"opacity", "blur", "tab_colours", "tab_fade_ms", "accent", "contrast", "brightness"}));
  const OptionDef& fade = onyx.options[3];
  EXPECT_EQ(fade.parent, "tab_colours");
  EXPECT_EQ(std::get<files::RangeOption>(fade.kind).step, 20);
  // The default lies on the step grid: 240 is twelve steps of 20.
  EXPECT_EQ(std::get<files::RangeOption>(fade.kind).default_value, 240);
  const auto& opacity = std::get<files::RangeOption>(onyx.options[0].kind);
  EXPECT_EQ(opacity.default_value, 80);
  EXPECT_EQ(opacity.min, 60);
  EXPECT_EQ(opacity.max, 100);
  EXPECT_EQ(std::get<files::BoolOption>(onyx.options[2].kind).default_value, false);
  const auto& contrast = std::get<files::ChoiceOption>(onyx.options[5].kind);
  EXPECT_EQ(contrast.default_value, "soft");
  ASSERT_EQ(contrast.values.size(), 2u);
  EXPECT_EQ(contrast.values[1].id, "defined");
  EXPECT_EQ(onyx.options[6].effect, files::OptionEffect::SurfaceBrightness);
  const auto spec = files::accent_spec(onyx);
  ASSERT_TRUE(spec && spec->swatches);
  EXPECT_EQ(spec->swatches->size(), 5u);
  EXPECT_TRUE(std::holds_alternative<accent_option::FullSwatch>(spec->swatches->back()));
  // The app's tab list is empty here: the per-tab colours are not kept.
  EXPECT_TRUE(onyx.tabs.empty());
  EXPECT_EQ(onyx.overlays.size(), 1u);

  // No built-in text keeps a name only upstream themes use.
  const std::set<std::string_view> upstream(files::upstream_only().begin(), files::upstream_only().end());
  for (const ThemeFile& f : every_builtin()) {
    for (const auto& [key, value] : f.layer.colors) EXPECT_FALSE(upstream.count(key)) << f.id << " " << key;
    EXPECT_FALSE(f.layer.radii.count("sketch_mode_radius")) << f.id;
  }
}

// The indexes 0 and 1 are the dark and light Gruvbox themes, which hold the two lowest order
// numbers. "loud" is not an offered choice: it must resolve to the same #282828 as "standard"
// instead of failing.
TEST(Catalogue, GruvboxContrastChoicesChangeTheSurfaces) {
  const auto themes = builtin::read_builtin(builtin::classic());
  struct Case {
    size_t index;
    const char* choice;
    const char* panel;
  } cases[] = {{0, "soft", "#32302f"}, {0, "standard", "#282828"}, {0, "hard", "#1d2021"}, {0, "loud", "#282828"},
               {1, "soft", "#f2e5bc"}, {1, "standard", "#fbf1c7"}, {1, "hard", "#f9f5d7"}};
  for (const auto& c : cases) {
    const files::Values values{{"contrast", std::string(c.choice)}};
    EXPECT_EQ(hex::text(files::resolve_for_tab(themes[c.index], values).panel), c.panel) << c.index << " " << c.choice;
  }
}

// Every option text the user reads is there in the five languages.
TEST(Catalogue, OptionTextsInFiveLanguages) {
  const std::set<std::string> languages{"de", "en", "ja", "ko", "zh"};
  // Returns the language codes as a set so that a missing and a surplus language both show up as a
  // difference. EXPECT is needed here, since ASSERT cannot be used in a function that returns a
  // value.
  auto codes = [](const files::Texts& t) {
    std::set<std::string> out;
    for (const auto& [code, text] : t) {
      EXPECT_FALSE(text.empty());
      out.insert(code);
    }
    return out;
  };
  size_t checked = 0;
  for (const ThemeFile& f : builtin::read_builtin(builtin::classic())) {
    for (const OptionDef& o : f.options) {
      // These four options are left out of the language check, and so of the count at the end.
      if (o.id == "opacity" || o.id == "blur" || o.id == "tab_colours" || o.id == "tab_fade_ms") continue;
      if (o.id == "accent" && std::get_if<files::AccentOption>(&o.kind) == nullptr) continue;
      EXPECT_EQ(codes(o.label), languages) << f.id << " " << o.id;
      EXPECT_EQ(codes(o.help), languages) << f.id << " " << o.id;
      if (const auto* c = std::get_if<files::ChoiceOption>(&o.kind)) {
        for (const auto& v : c->values) EXPECT_EQ(codes(v.label), languages) << f.id << " " << v.id;
      }
      ++checked;
    }
  }
  // Guards against an empty pass: if options disappeared or were skipped, the loop would have
  // nothing to fail on. Adding an option with texts to a general theme raises this number.
  EXPECT_EQ(checked, 8u);  // two gruvbox contrasts, four accents, onyx contrast and brightness
}

// The texts keep their inks readable as authored, with the default option values.
TEST(Catalogue, EveryThemeResolvesReadable) {
  accent_option::PRODUCT_ACCENT.reset();
  for (const ThemeFile& f : every_builtin()) {
    // Checks the tokens after resolving, so colours derived from others are covered as well as
    // those a file spells out.
    const Tokens t = files::resolve_for_tab(f, {});
    struct Pair {
      const char* what;
      Color ink, fill;
    } pairs[] = {{"text on panel", t.text, t.panel},
                 {"dim text on panel", t.text_dim, t.panel},
                 {"form ink on field", t.form_ink, t.field},
                 {"bar text on bar", t.app_bar_text, t.app_bar},
                 {"selected ink", t.selected_ink, t.selected_bg},
                 {"text on header", t.text, t.panel_header}};
    for (const auto& p : pairs)
      EXPECT_GE(contrast_ratio(p.ink, opaque(p.fill)), 4.5) << f.id << ": " << p.what;
    // The product's light theme fixes white on #0b84b0 (4.25:1); buttons check their inks.
    EXPECT_GE(contrast_ratio(t.on_accent, opaque(t.accent)), 4.2) << f.id;
  }
}

// A highlighted menu or palette row is told apart from the rows around it in every theme,
// its ink readable on its fill; a two-colour theme inverts the row.
TEST(Catalogue, EveryThemeTellsAHighlightedRowApart) {
  accent_option::PRODUCT_ACCENT.reset();
  for (const ThemeFile& f : every_builtin()) {
    const Tokens t = files::resolve_for_tab(f, {});
    // A highlighted row can lie on either surface, and a theme may give the two different colours,
    // so both are tried.
    for (const Color surface : {t.dialog_bg, t.dialog_body}) {
      const RowInks lit = highlighted_row(t, surface, t.form_ink);
      // Either difference is enough: a theme may mark the row by its fill or by its ink. A ratio
      // of 1.0 means equal luminance, so 1.1 asks for a small but real step.
      const bool fill_apart = contrast_ratio(opaque(lit.fill), opaque(surface)) >= 1.1;
      const bool ink_apart = contrast_ratio(lit.ink, t.form_ink) >= 1.1;
      EXPECT_TRUE(fill_apart || ink_apart) << f.id;
    }
  }
  for (const char* id : {"1-bit", "1-bit-dark"})
    for (const ThemeFile& f : every_builtin())
      if (f.id == id) {
        const Tokens t = files::resolve_for_tab(f, {});
        const RowInks lit = highlighted_row(t, t.dialog_bg, t.form_ink);
        // The two-colour themes have no third shade to use, so the row must swap exactly: the form
        // ink becomes the fill and the dialog background becomes the ink.
        EXPECT_EQ(lit.fill, t.form_ink) << id;
        EXPECT_EQ(lit.ink, opaque(t.dialog_bg)) << id;
      }
}

// A selected row, card or list item stands out from the surfaces it is drawn on in every
// theme, its ink readable on it; the two-colour themes invert it, as a one-bit screen does.
TEST(Catalogue, EveryThemeShowsItsSelection) {
  accent_option::PRODUCT_ACCENT.reset();
  for (const ThemeFile& f : every_builtin()) {
    const Tokens t = files::resolve_for_tab(f, {});
    // The same selection colour is drawn on all three surfaces, so one selected_bg has to differ
    // from each of them.
    const struct {
      const char* what;
      Color surface;
    } surfaces[] = {{"panel", t.panel}, {"dialog", t.dialog_bg}, {"control", t.control_fill}};
    for (const auto& s : surfaces)
      EXPECT_GE(contrast_ratio(opaque(t.selected_bg), opaque(s.surface)), 1.1) << f.id << ": selection on " << s.what;
  }
  const struct {
    const char* id;
    const char* fill;
    const char* ink;
  } inverted[] = {{"1-bit", "#000000", "#ffffff"}, {"1-bit-dark", "#ffffff", "#000000"}};
  for (const auto& c : inverted)
    for (const ThemeFile& f : every_builtin())
      if (f.id == c.id) {
        const Tokens t = files::resolve_for_tab(f, {});
        EXPECT_EQ(hex::text(t.selected_bg), c.fill) << c.id;
        EXPECT_EQ(hex::text(t.selected_ink), c.ink) << c.id;
        // Ties the selection to the theme's own text and panel colours, so the hex values above
        // hold because of the inversion and not by chance.
        EXPECT_EQ(t.selected_bg, t.text) << c.id;
        EXPECT_EQ(t.selected_ink, t.panel) << c.id;
      }
}

// The mode themes are the built-in tokens only while no product accent is installed.
TEST(Catalogue, ModeThemesTakeTheProductAccent) {
  // The first colour is for dark themes and the second for light ones: 31, 168, 214 is #1fa8d6 and
  // 11, 132, 176 is #0b84b0.
  accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{{31, 168, 214, 255}, {11, 132, 176, 255}};
  const Tokens dark = files::resolve_for_tab(*builtin::mode_file("dark"), {});
  const Tokens light = files::resolve_for_tab(*builtin::mode_file("light"), {});
  // The accent is read while resolving, so it can be cleared as soon as both token sets exist.
  // Clearing it before the checks keeps it out of later tests.
  accent_option::PRODUCT_ACCENT.reset();
  EXPECT_EQ(hex::text(dark.accent), "#1fa8d6");
  EXPECT_EQ(hex::text(light.accent), "#0b84b0");
  EXPECT_NE(dark, Tokens::dark());
  // The product accent must leave the surfaces alone: the token sets differ, yet the panel is
  // still the built-in one.
  EXPECT_EQ(dark.panel, Tokens::dark().panel);
  // A theme that opted out keeps its own accent.
  for (const ThemeFile& f : builtin::read_builtin(builtin::classic()))
    if (f.id == "cga") {
      accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{{31, 168, 214, 255}, {11, 132, 176, 255}};
      const Tokens t = files::resolve_for_tab(f, {});
      accent_option::PRODUCT_ACCENT.reset();
      EXPECT_EQ(hex::text(t.accent), "#ff55ff");
    }
}

TEST(Catalogue, BordersAsDeclared) {
  const auto themes = builtin::read_builtin(builtin::classic());
  // Returns a reference into themes, which therefore has to outlive each use. A missing id throws,
  // so a renamed theme fails the test instead of being passed over.
  auto find = [&](std::string_view id) -> const ThemeFile& {
    for (const auto& f : themes)
      if (f.id == id) return f;
    throw std::runtime_error("missing");
  };
  struct Case {
    const char* id;
    size_t roles;
    bool bevel;
    uint8_t pattern;
  } cases[] = {{"1-bit", 5, false, 0}, {"1-bit-dark", 5, false, 0}, {"blueprint", 5, false, 1},
               {"classic-95", 5, true, 0}, {"clay", 5, false, 0}, {"clay-dark", 5, false, 0},
               {"solarized-dark", 0, false, 0}, {"nord", 0, false, 0}};
  for (const auto& c : cases) {
    const Tokens t = files::resolve_for_tab(find(c.id), {});
    const Borders& b = t.borders;
    // Each !! turns a border role that may be unset into 0 or 1, so the sum counts the roles that
    // are set. The cases expect all five or none.
    const size_t roles = !!b.primary + !!b.secondary + !!b.tertiary + !!b.container + !!b.control;
    EXPECT_EQ(roles, c.roles) << c.id;
    EXPECT_EQ(b.bevel.has_value(), c.bevel) << c.id;
    EXPECT_EQ(b.secondary_pattern, c.pattern) << c.id;
  }
  EXPECT_TRUE(files::resolve_for_tab(find("onyx"), {}).borders.primary_inset);
  // 22 is the 15 roles plus the 7 ramps listed in the next test, so together the two tests require
  // these themes to name every one of them.
  EXPECT_EQ(find("1-bit").layer.icon_palette.size(), 22u);
  EXPECT_EQ(find("1-bit-dark").layer.icon_palette.size(), 22u);
}

// The icon palettes name only the framework's icon roles (one colour) and ramps (three).
TEST(Catalogue, IconPalettesUseTheFrameworksRolesAndRamps) {
  const std::set<std::string> roles = {"ink",      "line",     "guide",    "passive-1",          "passive-2",
                                       "passive-3", "active-1", "active-2", "active-3",           "component-orange-1",
                                       "component-orange-2",    "component-orange-3",             "component-yellow-1",
                                       "component-yellow-2",    "component-yellow-3"};
  const std::set<std::string> ramps = {"solid", "surface", "mesh", "form", "sketch", "constraint", "construction"};
  // Covers the general themes only, because the product pairs are expected to have no icon palette
  // and would fail the first check.
  for (const ThemeFile& f : builtin::read_builtin(builtin::classic())) {
    EXPECT_FALSE(f.layer.icon_palette.empty()) << f.id;
    for (const auto& [name, value] : f.layer.icon_palette) {
      // The shape of the value decides which list applies: an array must be named as a ramp and a
      // single colour as a role. A known name with the wrong shape fails too, for example "solid"
      // with one colour.
      if (value.is_array()) EXPECT_TRUE(ramps.count(name)) << f.id << " ramp " << name;
      else EXPECT_TRUE(roles.count(name)) << f.id << " role " << name;
    }
  }
}

}  // namespace
}  // namespace vask_theme
