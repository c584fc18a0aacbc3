/*
 * Draws the Appearance page, or its theme picker alone, in a headless harness and checks what it
 * publishes, paints and stores. The `Page` fixture keeps schema, values and state between frames
 * and builds a fresh host and context in each one, so a test alters a field and draws again to see
 * the effect. Clicks aim at handles the last frame put in the registry. What a frame reports, such
 * as `changed` and `action`, is overwritten by the next, so it has to be read straight after the
 * click, before any `settle`. Rules that need no drawing are called directly.
 */
#include "vask/ui/prefs_pages/appearance.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/theme_browser.hpp"

namespace vask_ui::prefs_pages {
namespace {

namespace pk = vask_product::prefs;
namespace tk = vask_toolkit;
namespace tp = vask_ui::theme_picker;
using tk::Rect;
using tk::Vec2;
using vask_theme::ColorVision;
using vask_theme::Tokens;
using vask_ui::testing::latest_rect;

// Twelve themes: t0–t5 light, t6–t11 dark, t10 and t11 high contrast (t11 imported), each
// sample in colours of its own.
std::vector<tp::ThemeChoice> twelve_themes() {
  std::vector<tp::ThemeChoice> out;
  for (uint8_t i = 0; i < 12; ++i) {
    tp::ThemeChoice c;
    c.id = "t" + std::to_string(i);
    c.name = "Theme " + std::to_string(i);
    c.sample = tp::SampleColours::of(i < 6 ? Tokens::light() : Tokens::dark());
    // Only the red part varies: 0 for t0, 140 for t7, 220 for t11. It fits a byte up to i = 12
    // (240); i = 13 would give 260 and wrap to 4.
    c.sample.app_bar = {static_cast<uint8_t>(20 * i), 40, 60, 255};
    c.dark = i >= 6;
    c.high_contrast = i >= 10;
    c.imported = i == 11;
    out.push_back(c);
  }
  return out;
}

// The stored accent is a position in this list, so the order matters to the tests: 2 is "Light
// blue", 4 is "Green", and 5 is the first index without a swatch.
std::vector<tp::AccentChoice> five_accents() {
  return {{"The app's own", {10, 90, 200}}, {"Grey", {120, 120, 120}}, {"Light blue", {80, 160, 230}},
          {"Teal", {20, 150, 140}},         {"Green", {40, 160, 60}}};
}

// The Appearance page (or one of its parts) drawn headless over the shipped schema.
struct Page {
  // These ids exist in `twelve_themes`. The picker tests count on "appearance.theme" starting as
  // t1.
  pk::Schema schema = pk::shared({"t1", "t1", "t7"});
  std::vector<tp::ThemeChoice> themes = twelve_themes();
  std::vector<tp::AccentChoice> accents = five_accents();
  bool allow_import = false;
  prefs::PrefsState state;
  // Initialised from `schema`, so it has to stay declared after it. A schema altered later does
  // not change these values.
  pk::Values values = schema.defaults();
  std::optional<std::vector<std::string>> hits;  // the search filter
  std::vector<std::string> changed;
  // What the last frame asked of the host, empty when it asked nothing.
  std::optional<prefs::PageAction> action;
  std::optional<PickerState> picker;  // when drawing the picker alone
  std::vector<tk::ClippedShape> shapes;  // what the last frame painted
  float bottom = 0;                      // and where it ended
  // The picker keeps its state under an id derived from this one, which lets a test wipe it.
  tk::Id root;                           // the page's drawing area
  tk::testing::Harness h{{1000, 1400}};
  vask_ui::testing::TokensInForce tokens{Tokens::light()};
  enum class Draw { Page, Picker } draw = Draw::Page;

  // The drawing callback holds `this` and runs on every later frame, so a `Page` has to stay where
  // it was built: a copy or a move would leave the callback pointing at the old object.
  Page() {
    h.ctx().set_fonts(vask_look::fonts::definitions());
    h.set_ui([this](tk::Ui& ui) {
      // Drops the handles of the frame before, so that `click` cannot aim at a control that is no
      // longer drawn.
      registry::clear_handles();
      const prefs::PrefsHost host{.schema = schema,
                                  .themes = themes,
                                  .accents = accents,
                                  .words = {"Tavelon", "RIP", "jobs"},
                                  .allow_theme_import = allow_import};
      prefs::Cx cx(state, values, host, 0);
      cx.begin_page("appearance");
      cx.hits = hits;
      // With no spacing from the toolkit between items, the heights come from the page itself,
      // which the sums in the gap test rely on.
      ui.spacing_mut().item_spacing.y = 0;
      shapes = vask_ui::testing::painted_by(ui, [&] {
        if (draw == Draw::Picker) {
          theme_picker(ui, cx);
          // Read after the picker has drawn in the same `ui`, so it already includes a click
          // handled in this frame. It stays unset while the whole page is drawn.
          picker = picker_state(ui);
        } else {
          appearance(ui, cx);
        }
      });
      bottom = ui.min_rect().max.y;
      root = ui.id();
      changed = cx.changed;
      action = cx.action;
    });
  }
  tk::testing::FrameResult run() { return h.run(); }
  // Draws until nothing moves any more, for layouts and scrolling that need several frames.
  // `changed` and `action` then describe the last of those frames, not the click before them.
  tk::testing::FrameResult settle() { return h.run_until_still(); }
  // Clicks where the control published its handle and draws one more frame, whose results the
  // caller then reads. An unknown name fails the expectation and clicks at (-1, -1), outside the
  // window, so no other control is hit by accident.
  tk::testing::FrameResult click(std::string_view name) {
    const auto at = registry::latest_handle(name);
    EXPECT_TRUE(at.has_value()) << name;
    h.click_at(at.value_or(Vec2{-1, -1}));
    return run();
  }
  // Gives "(none)" both for a key without a value and for a value that is not a string, so a wrong
  // type shows up as a failed comparison and not as an exception.
  std::string text(std::string_view key) const {
    const auto* v = values.get(key);
    const auto* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : "(none)";
  }
  bool shows(std::string_view name) const { return latest_rect(name).has_value(); }
  // The texts painted with their top-left inside `r`.
  std::vector<std::string> texts_in(const Rect& r) const {
    // Empty texts are left out, so a caption that names nothing gives an empty list and not a list
    // holding "".
    std::vector<std::string> out;
    for (const auto& t : vask_ui::testing::shapes_of<tk::shape::Text>(shapes))
      if (r.contains(t.pos) && !t.galley->text().empty()) out.push_back(t.galley->text());
    return out;
  }
};

using prefs::testing::node;

// False also when there is no such button, so a false result alone does not prove that the button
// was drawn.
bool selected(const tk::TreeUpdate& t, std::string_view label) {
  const tk::Node* n = node(t, tk::Role::Button, label);
  return n && n->selected == std::optional<bool>(true);
}

TEST(AppearanceRules, ScalePresetsVisionAndAccentIndex) {
  const pk::Schema shipped = pk::shared({});
  EXPECT_EQ(scale_presets(shipped.field("appearance.ui_scale")), (std::vector<double>{75, 100, 125, 150, 200}));
  EXPECT_EQ(scale_presets(nullptr), (std::vector<double>{75, 100, 125, 150, 200}));
  pk::Field narrow = *shipped.field("appearance.ui_scale");
  // Of the five presets, 75 and 200 lie outside 80 to 180, and 125 falls between the steps 120 and
  // 130. That leaves 100 and 150.
  narrow.kind = pk::kind::Number{.min = 80, .max = 180, .step = 10};
  EXPECT_EQ(scale_presets(&narrow), (std::vector<double>{100, 150}));
  narrow.kind = pk::kind::Number{.min = 80, .max = 180, .step = 0};  // no step: only the limits count
  EXPECT_EQ(scale_presets(&narrow), (std::vector<double>{100, 125, 150}));
  // Every ordered comparison with NaN is false, so a preset has to pass "at least min and at most
  // max" to be kept. A test written the other way round, dropping what is below min or above max,
  // would keep all five here.
  const double nan = std::nan("");
  narrow.kind = pk::kind::Number{.min = nan, .max = 250, .step = 5};  // no limit to lie within
  EXPECT_EQ(scale_presets(&narrow), std::vector<double>{});
  narrow.kind = pk::kind::Number{.min = 50, .max = nan, .step = 5};
  EXPECT_EQ(scale_presets(&narrow), std::vector<double>{});
  narrow.kind = pk::kind::Int{.min = 80, .max = 180};  // not a number field: all five
  EXPECT_EQ(scale_presets(&narrow).size(), 5u);

  // Only the exact lower-case names count. "Deutan", a number and a missing value all fall back to
  // Off.
  const struct {
    std::optional<pk::Value> value;
    ColorVision want;
  } visions[] = {{std::string("protan"), ColorVision::Protan}, {std::string("deutan"), ColorVision::Deutan},
                 {std::string("tritan"), ColorVision::Tritan}, {std::string("Deutan"), ColorVision::Off},
                 {std::string("off"), ColorVision::Off},       {int64_t{2}, ColorVision::Off},
                 {std::nullopt, ColorVision::Off}};
  for (const auto& c : visions) EXPECT_EQ(vision_of(c.value ? &*c.value : nullptr), c.want);

  // Numbers lose their fraction towards zero: 2.9 gives 2 and -0.5 gives 0. Text is not parsed, so
  // "2" gives 0, and true is not taken for 1.
  const struct {
    std::optional<pk::Value> value;
    int64_t want;
  } accents[] = {{int64_t{3}, 3}, {2.9, 2}, {-0.5, 0}, {std::string("2"), 0}, {true, 0}, {std::nullopt, 0}};
  for (const auto& c : accents) EXPECT_EQ(accent_index(c.value ? &*c.value : nullptr), c.want);

  const auto themes = twelve_themes();
  EXPECT_EQ(provenance(themes[0]), "Built in");
  EXPECT_EQ(provenance(themes[10]), "Built in \u00b7 High contrast");
  EXPECT_EQ(provenance(themes[11]), "Imported file \u00b7 High contrast");
  // The result holds positions in the list, not ids. The first filter is the tone (0 light, 1
  // dark), the second the contrast, and an unset one lets everything through. Dark with high
  // contrast leaves 10 and 11; light with high contrast leaves none, since both of those are dark.
  EXPECT_EQ(filtered(themes, 1, 1), (std::vector<size_t>{10, 11}));
  EXPECT_EQ(filtered(themes, 0, 1), std::vector<size_t>{});
  EXPECT_EQ(filtered(themes, std::nullopt, std::nullopt).size(), 12u);
}

TEST(AppearancePage, SectionsFollowTheirKeysAndLists) {
  // A section needs a key the search found and, for Theme and Accent, a list with something in it.
  // Emptying a list removes its section even when nothing is being searched.
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> hits;
    bool no_themes, no_accents;
    std::vector<std::string> want;
  } cases[] = {
      {"everything", std::nullopt, false, false, {"Theme", "Accent", "Scale", "Colour vision"}},
      {"no themes", std::nullopt, true, false, {"Accent", "Scale", "Colour vision"}},
      {"no accents", std::nullopt, false, true, {"Theme", "Scale", "Colour vision"}},
      {"only the night theme found", std::vector<std::string>{"appearance.theme_night"}, false, false, {"Theme"}},
      {"only the scale found", std::vector<std::string>{"appearance.ui_scale"}, false, false, {"Scale"}},
      {"no theme key found", std::vector<std::string>{"appearance.accent"}, false, false, {"Accent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case, so that no picker state or stored value carries over.
    Page p;
    p.hits = c.hits;
    if (c.no_themes) p.themes.clear();
    if (c.no_accents) p.accents.clear();
    p.settle();
    std::vector<std::string> got;
    // `got` follows the order of this list, so the comparison tells which sections show, not where
    // they stand.
    for (const char* title : {"Theme", "Accent", "Scale", "Colour vision"})
      if (p.shows(std::string("dialog:section:") + title)) got.push_back(title);
    EXPECT_EQ(got, c.want);
  }
}

TEST(AppearancePage, ANightThemeHitShowsTheWholePickerAndEveryThemeIsCounted) {
  Page p;
  p.hits = std::vector<std::string>{"appearance.theme_night"};
  const auto frame = p.settle();
  EXPECT_TRUE(p.shows("prefs:theme:t0"));
  EXPECT_TRUE(p.shows("prefs:theme_mode:1"));
  EXPECT_TRUE(p.shows("prefs:theme_tone:0"));
  EXPECT_TRUE(p.shows("prefs:theme_viewport"));
  EXPECT_TRUE(p.shows("prefs:field:appearance.theme_night"));
  EXPECT_FALSE(p.shows("prefs:field:appearance.theme"));  // not found by the search
  // The summary counts every theme, whatever the filters.
  bool counted = false;
  for (const auto& [id, n] : frame.tree().nodes) counted = counted || n.label == "Theme, 12 themes";
  EXPECT_TRUE(counted);
  // The dark filter leaves six cards, t6 to t11, and t0 goes. The label still has to say 12.
  p.click("prefs:theme_tone:1");
  const auto dark_only = p.settle();
  EXPECT_FALSE(p.shows("prefs:theme:t0"));
  counted = false;
  for (const auto& [id, n] : dark_only.tree().nodes) counted = counted || n.label == "Theme, 12 themes";
  EXPECT_TRUE(counted);
}

TEST(AppearancePage, OnlyTheSectionsAfterTheFirstGetTheGap) {
  // Scale alone starts at the page's top; Colour vision after it starts 26 points below its end.
  Page scale;
  scale.hits = std::vector<std::string>{"appearance.ui_scale"};
  scale.settle();
  // Read before `both` draws: the registry is shared by all harnesses, and the later page
  // publishes a rectangle under the same name.
  const float alone_top = latest_rect("dialog:section:Scale")->min.y;
  EXPECT_LT(alone_top, 3);  // no gap before the first section
  // Where the lone section ends, and so where the gap before a following section begins. If it
  // were 100 and `alone_top` 2, the next header would have to sit at 100 + 26 + 2 = 128.
  const float scale_bottom = scale.bottom;

  Page both;
  both.hits = std::vector<std::string>{"appearance.ui_scale", "appearance.color_vision"};
  both.settle();
  EXPECT_FLOAT_EQ(latest_rect("dialog:section:Scale")->min.y, alone_top);
  // The header sits as far into its section as Scale's does into the page.
  EXPECT_NEAR(latest_rect("dialog:section:Colour vision")->min.y, scale_bottom + 26 + alone_top, 0.01);
}

TEST(AppearancePage, AccentSwatchesStoreTheirIndex) {
  Page p;
  p.hits = std::vector<std::string>{"appearance.accent"};
  auto frame = p.settle();
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "accent_swatch:" + std::to_string(i);
    const auto rect = latest_rect(name);
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->size(), Vec2(32, 32));  // the swatch's 26-point square grown by 3
    EXPECT_EQ(rect->center(), registry::latest_handle(name));
  }
  EXPECT_FALSE(p.shows("accent_swatch:5"));
  EXPECT_TRUE(selected(frame.tree(), "The app's own"));  // the default, 0
  p.click("accent_swatch:2");
  EXPECT_EQ(p.changed, std::vector<std::string>{"appearance.accent"});
  // Stored as an integer, although a fractional number is also accepted when read back, as the
  // cases below show.
  EXPECT_EQ(*p.values.get("appearance.accent"), pk::Value(int64_t{2}));

  // 2.9 is cut to 2, the third swatch. 7 lies past the five accents: no swatch is selected and the
  // caption stays empty, instead of the nearest one being taken.
  const struct {
    pk::Value stored;
    const char* selected;  // none: no swatch
  } cases[] = {{2.9, "Light blue"}, {int64_t{4}, "Green"}, {int64_t{7}, nullptr}};
  for (const auto& c : cases) {
    p.values.put("appearance.accent", c.stored);
    frame = p.run();
    for (const auto& a : p.accents) EXPECT_EQ(selected(frame.tree(), a.label), c.selected && a.label == c.selected);
    // The caption under the row names the chosen accent, or nothing.
    const auto caption = latest_rect("dialog:caption:Accent colour");
    ASSERT_TRUE(caption.has_value());
    EXPECT_EQ(p.texts_in(caption->expand(1)), c.selected ? std::vector<std::string>{c.selected}
                                                          : std::vector<std::string>{});
  }
}

TEST(AppearancePage, ScaleChipsOfferThePresetsInsideTheLimits) {
  Page p;
  p.hits = std::vector<std::string>{"appearance.ui_scale"};
  auto frame = p.settle();
  for (const char* v : {"75", "100", "125", "150", "200"}) {
    EXPECT_TRUE(p.shows(std::string("dialog:list:scale_") + v)) << v;
    EXPECT_TRUE(node(frame.tree(), tk::Role::Button, std::string(v) + " %")) << v;
  }
  EXPECT_TRUE(selected(frame.tree(), "100 %"));

  // The stored scale is rounded to a whole percent before it is compared: 124.7 becomes 125 and
  // selects that chip, while 124.4 becomes 124, which no chip offers.
  const struct {
    double value;
    const char* chip;  // the one selected, or none
  } cases[] = {{124.7, "125 %"}, {124.4, nullptr}, {75.4, "75 %"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    p.values.put("appearance.ui_scale", c.value);
    frame = p.run();
    for (const char* chip : {"75 %", "100 %", "125 %", "150 %", "200 %"})
      EXPECT_EQ(selected(frame.tree(), chip), c.chip && std::string_view(chip) == c.chip) << chip;
  }
  p.click("dialog:list:scale_150");
  EXPECT_EQ(*p.values.get("appearance.ui_scale"), pk::Value(150.0));
  EXPECT_EQ(p.changed, std::vector<std::string>{"appearance.ui_scale"});

  // Limits of 80 to 180 in steps of 10: only 100 and 150.
  Page narrow;
  narrow.hits = std::vector<std::string>{"appearance.ui_scale"};
  pk::Field f = *narrow.schema.field("appearance.ui_scale");
  f.kind = pk::kind::Number{.min = 80, .max = 180, .step = 10, .unit = " %"};
  // The narrowed field has to take the place of the shipped one under the same key, or all five
  // chips would show. It is added before the first frame.
  narrow.schema.add_field(f);
  narrow.settle();
  std::vector<std::string> offered;
  for (const char* v : {"75", "100", "125", "150", "200"})
    if (narrow.shows(std::string("dialog:list:scale_") + v)) offered.push_back(v);
  EXPECT_EQ(offered, (std::vector<std::string>{"100", "150"}));
}

// The dot painted at each sample's published square, in order.
std::vector<tk::Color> sample_dots(ColorVision mode) {
  // Draws the samples alone, without a page. A dot counts only when its centre equals that of the
  // published square exactly, so one that is missing or shifted makes the list shorter and the
  // caller's comparison fails.
  tk::testing::Harness h;
  std::vector<tk::Color> out;
  h.set_ui([&](tk::Ui& ui) {
    registry::clear_handles();
    const auto shapes = vask_ui::testing::painted_by(ui, [&] { vision_samples(ui, mode); });
    // Starts over on each call of the callback, so that a repeated frame does not append four more
    // colours.
    out.clear();
    for (int i = 0; i < 4; ++i) {
      const auto at = latest_rect("vision_sample:" + std::to_string(i));
      if (!at) continue;
      for (const auto& c : vask_ui::testing::shapes_of<tk::shape::Circle>(shapes))
        if (c.center == at->center()) out.push_back(c.fill);
    }
  });
  h.run();
  return out;
}

TEST(AppearancePage, VisionSamplesShowTheModesStatusColours) {
  using vask_ui::testing::tk;
  // Custom and panel tokens would otherwise decide the colours, so both are cleared and only the
  // dark flag and the mode are left to choose them. The flag is global and is put back at the end
  // of the test.
  vask_theme::set_custom(std::nullopt);
  vask_theme::PANEL_TOKENS.reset();
  const bool was_dark = vask_theme::DARK;
  vask_theme::DARK = false;
  for (ColorVision mode : {ColorVision::Off, ColorVision::Deutan, ColorVision::Tritan}) {
    const Tokens t = Tokens::themed(vask_theme::DARK, mode);
    EXPECT_EQ(sample_dots(mode), (std::vector<tk::Color>{tk(t.error), tk(t.warning), tk(t.form_success), tk(t.accent)}))
        << int(mode);
  }
  // The mode matters: light deutan tokens have a success colour of their own.
  EXPECT_NE(sample_dots(ColorVision::Off)[2], sample_dots(ColorVision::Deutan)[2]);
  // Panel tokens in force are what the samples show.
  Tokens panel = Tokens::dark();
  panel.error = {1, 2, 3, 255};
  // From here the mode no longer decides: even with Deutan the first dot has to be the panel's own
  // error colour, 1, 2, 3.
  const vask_ui::testing::TokensInForce in_force(panel);
  EXPECT_EQ(sample_dots(ColorVision::Deutan)[0], tk(panel.error));

  const Rect first = [] {
    tk::testing::Harness h;
    Rect r;
    h.set_ui([&](tk::Ui& ui) {
      registry::clear_handles();
      vision_samples(ui, ColorVision::Off);
      r = *latest_rect("vision_sample:0");
    });
    h.run();
    return r;
  }();
  EXPECT_EQ(first.size(), Vec2(14, 14));
  vask_theme::DARK = was_dark;
}

// A sample label too long for its room keeps its start and ends in "…".
TEST(AppearancePage, AVisionSampleLabelTooLongIsCutAtItsEnd) {
  Tokens big = Tokens::light();
  // Large enough that at least one label outgrows its room, which the last check insists on.
  big.size[3] = 30;
  const vask_ui::testing::TokensInForce in_force(big);
  tk::testing::Harness h;
  h.ctx().set_fonts(vask_look::fonts::definitions());
  std::vector<std::string> painted;
  h.set_ui([&](tk::Ui& ui) {
    painted = vask_ui::testing::texts(vask_ui::testing::painted_by(ui, [&] { vision_samples(ui, ColorVision::Off); }));
  });
  h.run();
  const std::string whole[] = {"Error", "Warning", "Done", "Accent"};
  std::erase(painted, "");  // the row's empty label
  // Has to stop the test on a mismatch, because the loop indexes `whole` by the position in
  // `painted`.
  ASSERT_EQ(painted.size(), std::size(whole));
  size_t cut = 0;
  for (size_t i = 0; i < painted.size(); ++i) {
    if (painted[i] == whole[i]) continue;
    ++cut;
    // Only the first letter is required, since how many more fit depends on the font's widths.
    EXPECT_TRUE(painted[i].starts_with(whole[i].substr(0, 1))) << painted[i];
    EXPECT_TRUE(painted[i].ends_with("\u2026")) << painted[i];
  }
  // Without this the test would also pass when every label fitted and nothing was cut.
  EXPECT_GT(cut, 0u);
}

TEST(ThemePicker, ToneAndContrastFiltersToggle) {
  Page p;
  p.draw = Page::Draw::Picker;
  p.settle();
  // A second click on the same tone clears it, a click on the other tone replaces it, and the
  // contrast filter leaves the tone alone.
  const struct {
    std::vector<const char*> clicks;
    std::optional<uint8_t> tone, contrast;
  } cases[] = {
      {{"prefs:theme_tone:1", "prefs:theme_tone:1"}, std::nullopt, std::nullopt},
      {{"prefs:theme_tone:1", "prefs:theme_tone:0"}, 0, std::nullopt},
      {{"prefs:theme_contrast:1"}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    // Filters outlive a frame in the context's temporary memory. Removing the entry gives each
    // case the defaults, and the frame after it publishes handles to click.
    p.h.ctx().remove_temp(p.root.with("vask_theme_picker"));
    p.run();
    for (const char* name : c.clicks) p.click(name);
    EXPECT_EQ(p.picker->tone, c.tone);
    EXPECT_EQ(p.picker->contrast, c.contrast);
  }
}

TEST(ThemePicker, FiltersThatMatchNothingOfferEveryThemeAgain) {
  Page p;
  p.draw = Page::Draw::Picker;
  p.settle();
  p.click("prefs:theme_view:1");
  // Light and high contrast together match nothing, because t10 and t11 are both dark.
  p.click("prefs:theme_tone:0");
  auto frame = p.click("prefs:theme_contrast:1");
  frame = p.settle();
  EXPECT_FALSE(p.shows("prefs:theme_viewport"));
  EXPECT_TRUE(node(frame.tree(), tk::Role::Label, "No theme matches these filters."));
  p.click("dialog:action:Show every theme");
  // The button clears the two filters but keeps the grid view chosen above, the leading 1.
  EXPECT_EQ(p.picker, (PickerState{1, 0, std::nullopt, std::nullopt}));
  p.settle();
  EXPECT_TRUE(p.shows("prefs:theme:t0"));
}

TEST(ThemePicker, FollowSystemFillsTheDaySlotThenTheNightSlot) {
  Page p;
  p.draw = Page::Draw::Picker;
  p.settle();
  EXPECT_FALSE(p.shows("prefs:theme_slot:day"));
  p.click("prefs:theme_mode:1");
  // Both slots show in the frame of the click.
  EXPECT_TRUE(p.shows("prefs:theme_slot:day"));
  EXPECT_TRUE(p.shows("prefs:theme_slot:night"));
  EXPECT_EQ(p.changed, std::vector<std::string>{"appearance.follow_system"});
  p.settle();
  // The day slot is the one being filled at first, so the pick goes there and the single theme
  // stays t1.
  p.click("prefs:theme:t3");
  EXPECT_EQ(p.changed, std::vector<std::string>{"appearance.theme_day"});
  EXPECT_EQ(p.text("appearance.theme_day"), "t3");
  EXPECT_EQ(p.text("appearance.theme"), "t1");

  p.click("prefs:theme_slot:night");
  EXPECT_EQ(p.picker->slot, 1);
  p.settle();
  // t2 is a light theme: the night slot takes whatever is picked, without regard to its tone.
  p.click("prefs:theme:t2");
  EXPECT_EQ(p.changed, std::vector<std::string>{"appearance.theme_night"});
  EXPECT_EQ(p.text("appearance.theme_night"), "t2");
  EXPECT_EQ(p.text("appearance.theme_day"), "t3");
  EXPECT_EQ(p.text("appearance.theme"), "t1");

  // One theme again: a click picks "appearance.theme".
  p.click("prefs:theme_mode:0");
  p.settle();
  // The night slot was the last one chosen, yet with one theme in use the pick must not go into
  // it.
  p.click("prefs:theme:t4");
  EXPECT_EQ(p.changed, std::vector<std::string>{"appearance.theme"});
  EXPECT_EQ(p.text("appearance.theme"), "t4");
}

TEST(ThemePicker, AnUnknownDayThemeShowsItsIdInTheCurrentColours) {
  const auto themes = twelve_themes();
  const SlotShows known = slot_shows(themes, "t7");
  EXPECT_EQ(known.name, "Theme 7");
  EXPECT_EQ(known.sample, themes[7].sample);
  const vask_ui::testing::TokensInForce in_force(Tokens::dark());
  // An id missing from the list has no sample of its own, so its name is the id itself and its
  // colours come from the tokens in force, dark here.
  const SlotShows unknown = slot_shows(themes, "no-such-theme");
  EXPECT_EQ(unknown.name, "no-such-theme");
  EXPECT_EQ(unknown.sample, tp::SampleColours::of(Tokens::dark()));
}

TEST(ThemePicker, TheImportButtonAsksTheHost) {
  Page p;
  p.draw = Page::Draw::Picker;
  p.settle();
  EXPECT_FALSE(p.shows("prefs:theme_import"));
  p.allow_import = true;
  p.settle();
  ASSERT_TRUE(p.shows("prefs:theme_import"));
  // Showing the button must not ask for anything; only the click does.
  EXPECT_EQ(p.action, std::nullopt);
  p.click("prefs:theme_import");
  EXPECT_EQ(p.action, std::optional(prefs::PageAction::ImportTheme));
  // The page only passes the request on and stores no value for it.
  EXPECT_TRUE(p.changed.empty());
}

TEST(ThemePicker, TheSelectedCardIsBroughtIntoViewWhenTheFilterChanges) {
  Page p;
  p.draw = Page::Draw::Picker;
  // Set before the first frame, so the picker opens with its last card selected and has to scroll
  // to reach it.
  p.values.put("appearance.theme", std::string("t11"));
  p.settle();
  // The last card is brought into view; the arrows then move the view away from it.
  EXPECT_TRUE(p.shows("prefs:theme:t11"));
  EXPECT_FALSE(p.shows("prefs:theme:t0"));
  // A card outside the view publishes no rectangle, which is how `shows` can tell where the view
  // stands. Two presses bring it from the last card back to the first.
  p.click("prefs:theme_previous");
  p.click("prefs:theme_previous");
  p.settle();
  EXPECT_TRUE(p.shows("prefs:theme:t0"));
  EXPECT_FALSE(p.shows("prefs:theme:t11"));
  // A filter change brings it back.
  p.click("prefs:theme_tone:1");
  p.settle();
  EXPECT_TRUE(p.shows("prefs:theme:t11"));
}

}  // namespace
}  // namespace vask_ui::prefs_pages
