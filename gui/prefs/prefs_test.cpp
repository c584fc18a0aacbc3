/*
 * Tests the preferences from the schema up to the open window. The first group calls the glue
 * functions directly, the Hook tests draw one custom control in a small harness, and the AppStart
 * tests start an application and follow a value from its state into the window and back. Windows
 * are inspected through the accessibility tree, so it has to be enabled before a frame is run, and
 * a click takes effect in the run after it. The choice lists and the environment variables outlive
 * a single test, so tests that change them clear them again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gui/app/app.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::prefs {
namespace {

namespace fs = std::filesystem;
namespace vp = vask_product::prefs;
using corvel_core::paths::ConfigEntry;
using vask_ui::look::Look;

// The label must be equal, not merely contain the text. The result is null without a match and
// otherwise points into the given tree.
const vask_toolkit::Node* node_labelled(const vask_toolkit::TreeUpdate& tree, std::string_view label) {
  for (const auto& [id, node] : tree.nodes)
    if (node.label == label) return &node;
  return nullptr;
}

// Looks for a part of the label or the value, so a negative check with it also rules out longer
// texts that contain the words.
bool shows_text(const vask_toolkit::TreeUpdate& tree, std::string_view text) {
  for (const auto& [id, node] : tree.nodes)
    if (node.label.find(text) != std::string::npos || node.value.value_or("").find(text) != std::string::npos)
      return true;
  return false;
}

TEST(Schema, TheProductsPagesAndFieldsOverTheFrameworks) {
  const Schema& s = schema();
  EXPECT_EQ(&s, &schema());  // built once
  // The framework's update page is kept, but its channel field must not be in this product's
  // schema.
  EXPECT_FALSE(s.field("updates.channel"));

  const vp::Field* scale = s.field("appearance.ui_scale");
  ASSERT_TRUE(scale);
  const auto& n = std::get<vp::kind::Number>(scale->kind);
  EXPECT_EQ(n.min, 50);
  EXPECT_EQ(n.max, 250);
  EXPECT_EQ(n.step, 10);
  EXPECT_EQ(n.unit, " %");
  EXPECT_EQ(scale->default_value, Value(100.0));
  EXPECT_TRUE(scale->on_release);
  EXPECT_EQ(scale->control, vp::Control::Slider);
  EXPECT_EQ(scale->label, "Interface scale");
  EXPECT_EQ(scale->help, "Everything bigger or smaller, as ⌘= and ⌘− make it. It changes when you let go.");

  // The sidebar: the product's pages after the framework's of the same group.
  std::vector<std::pair<std::string, vp::Group>> order;
  for (const vp::Page* p : s.pages()) order.emplace_back(p->id, p->group);
  // A page that isn't there gives the size of the list, which is past every real position; that is
  // why the first check below compares with the size.
  auto at = [&](std::string_view id) {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i].first == id) return i;
    return order.size();
  };
  ASSERT_LT(at("hot_folders"), order.size());
  EXPECT_EQ(order[at("printer")].second, vp::Group::Work);
  EXPECT_EQ(order[at("media")].second, vp::Group::Work);
  EXPECT_EQ(order[at("hot_folders")].second, vp::Group::Extend);
  // Adjacent, not just later: nothing may come between the two product pages.
  EXPECT_EQ(at("media"), at("printer") + 1);
  EXPECT_GT(at("hot_folders"), at("updates"));
  EXPECT_GT(at("hot_folders"), at("privacy"));
  // The hot-folder page has no stored settings, so no key of it can reach apply_prefs.
  EXPECT_TRUE(s.fields_on("hot_folders").empty());

  // Paths get room for 4096 characters, while a colour has exactly the seven of "#rrggbb".
  const struct {
    std::string_view key, page, section;
    size_t max;
  } fields[] = {{"printer.printer", "printer", "Printer", 4096},
                {"printer.output", "printer", "Output", 4096},
                {"media.preset", "media", "Media", 4096},
                {"media.garment", "media", "Proof", 7}};
  for (const auto& f : fields) {
    const vp::Field* got = s.field(f.key);
    ASSERT_TRUE(got) << f.key;
    EXPECT_EQ(got->page, f.page) << f.key;
    EXPECT_EQ(got->section, f.section) << f.key;
    // std::get throws if the field is of another kind, so this also checks that all four are text.
    EXPECT_EQ(std::get<vp::kind::Text>(got->kind).max_chars, f.max) << f.key;
    EXPECT_EQ(got->control, vp::Control::Custom) << f.key;
    EXPECT_FALSE(got->on_release) << f.key;
  }
  // The default is the same colour as the Black dot, 0x19 in all three channels.
  EXPECT_EQ(s.field("media.garment")->default_value, Value(std::string("#191919")));
  EXPECT_EQ(s.field("printer.printer")->default_value, Value(defaults().printer));

  Values v = s.defaults();
  // Text that is too long is shortened, not refused, and what remains here is still a readable
  // colour.
  v.set(s, "media.garment", Value(std::string("#1e462d99")));
  EXPECT_EQ(*v.get("media.garment"), Value(std::string("#1e462d")));  // cut to its seven characters
}

// The rows go from the preferred stem, which wins although it isn't first, through the first entry
// when no stem matches, to empty text when nothing is listed.
TEST(Schema, DefaultPrinterAndMediaByStemElseTheFirstElseNothing) {
  const auto entry = [](std::string stem) { return ConfigEntry{stem, fs::path("/d") / (stem + ".toml")}; };
  const struct {
    std::vector<ConfigEntry> printers, media;
    std::string printer, media_path;
  } cases[] = {
      {{entry("a"), entry("rezura-dtf-60"), entry("z")}, {entry("b"), entry("dtf-standard")},
       "/d/rezura-dtf-60.toml", "/d/dtf-standard.toml"},
      {{entry("a"), entry("z")}, {entry("m")}, "/d/a.toml", "/d/m.toml"},
      {{entry("a\xff")}, {entry("\xfe")}, "/d/a\xff.toml", "/d/\xfe.toml"},  // the files' own bytes
      {{}, {}, "", ""},
  };
  for (const auto& c : cases) {
    const Defaults d = make_defaults(c.printers, c.media, "/out");
    EXPECT_EQ(d.printer, c.printer);
    EXPECT_EQ(d.media, c.media_path);
    EXPECT_EQ(d.output, "/out");
    // The schema must carry the path unchanged, because the choice row finds its entry by
    // comparing that text with the listed paths.
    EXPECT_EQ(make_schema(d).field("media.preset")->default_value, Value(c.media_path));
  }
  // A byte that isn't UTF-8 must come through in the output folder as well, or the text would name
  // a different folder.
  EXPECT_EQ(make_defaults({}, {}, "/o\xff").output, "/o\xff");
}

// The refused rows fail at different checks: "00FF7f0" has seven characters but no '#', "#0x12345"
// has eight, and "#+12345" passes both of those and fails on the plus sign.
TEST(Garment, SevenCharactersInEitherCase) {
  const struct {
    std::string_view text;
    std::optional<std::array<uint8_t, 3>> rgb;
  } cases[] = {
      {"#00FF7f", std::array<uint8_t, 3>{0, 255, 127}},
      {"#1E462D", std::array<uint8_t, 3>{30, 70, 45}},
      {"#00FF7", std::nullopt},
      {"#00FF7f0", std::nullopt},
      {"00FF7f0", std::nullopt},
      {"00FF7f", std::nullopt},
      {"#0x12345", std::nullopt},
      {"#+12345", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_garment(c.text), c.rgb) << c.text;
  // The writer gives lower case although the same colour was read from upper case above.
  EXPECT_EQ(garment_text({30, 70, 45}), "#1e462d");
}

TEST(Chosen, OnlyWhatDiffersFromTheDefault) {
  Values v = schema().defaults();
  // The argument equals the default here, yet it is the stored value that is compared.
  EXPECT_EQ(chosen(v, "navigation.wheel", std::string("pan")), std::nullopt);
  v.set(schema(), "navigation.wheel", Value(std::string("zoom")));
  EXPECT_EQ(chosen(v, "navigation.wheel", std::string("zoom")), "zoom");
  // A key outside the schema has no default to differ from, so nothing is kept for it.
  EXPECT_EQ(chosen(v, "no.such_key", std::string("x")), std::nullopt);
  EXPECT_EQ(chosen(v, "layout.system_title_bar", false), std::nullopt);
  v.set(schema(), "navigation.zoom_speed", Value(int64_t{1}));  // a whole 1 is the default too
  EXPECT_EQ(chosen(v, "navigation.zoom_speed", 1.0), std::nullopt);
  v.set(schema(), "navigation.zoom_speed", Value(2.0));
  EXPECT_EQ(chosen(v, "navigation.zoom_speed", 2.0), 2.0);
  // An empty set differs from the defaults: a known key without a value passes the argument on,
  // even when that argument equals the default.
  Values empty;
  EXPECT_EQ(chosen(empty, "navigation.wheel", std::string("pan")), "pan");  // missing: the value
}

TEST(LookOf, DefaultsThemesOfTheListAccentAndVision) {
  const std::string dark(app::kDarkTheme), light(app::kLightTheme);
  const Look fresh = look_of(app::Saved{});
  // An empty record means light mode without following the system, with one theme for day and one
  // for night.
  EXPECT_EQ(fresh, Look::one(light, light, dark));
  app::Saved s;
  s.dark = true;
  EXPECT_EQ(look_of(s).theme, dark);

  s.theme = light;  // a light theme saved while dark: not followed, so the dark default
  EXPECT_EQ(look_of(s).theme, dark);
  // While the system is followed, a theme's lightness is no longer compared with the saved mode,
  // so the same record now gives the light theme.
  s.follow_system = true;
  EXPECT_EQ(look_of(s).theme, light);
  // Following doesn't help a theme that isn't listed; the saved dark mode then picks the default.
  s.theme = "no-such-theme";
  EXPECT_EQ(look_of(s).theme, dark);

  s.theme_day = "no-such-theme";
  // A light theme is accepted for the night: these two entries have to be listed, but their
  // lightness isn't checked.
  s.theme_night = light;
  EXPECT_EQ(look_of(s).theme_day, light);
  EXPECT_EQ(look_of(s).theme_night, light);

  // Both ends of the range 0 to 7 are covered, with a value inside it that must stay as it is.
  for (const auto& [saved, read] : std::vector<std::pair<int64_t, int>>{{9, 7}, {-1, 0}, {3, 3}}) {
    s.accent = saved;
    EXPECT_EQ(look_of(s).accent, read) << saved;
  }
  // The capital letter in the second row must not be forgiven; such a name reads as off.
  for (const auto& [text, mode] : std::vector<std::pair<std::string, vask_theme::ColorVision>>{
           {"deutan", vask_theme::ColorVision::Deutan}, {"Deutan", vask_theme::ColorVision::Off},
           {"off", vask_theme::ColorVision::Off}}) {
    s.color_vision = text;
    EXPECT_EQ(look_of(s).color_vision, mode) << text;
  }
}

TEST(StoreLook, DefaultsLeftOutAndTheModeFromTheTheme) {
  const std::string dark(app::kDarkTheme), light(app::kLightTheme);
  app::Saved s;
  // The system is said to be dark, yet the record must become light, since the light theme is what
  // decides here.
  store_look(s, Look::one(light, light, dark), true);  // not following: the theme decides
  EXPECT_EQ(s.dark, false);
  EXPECT_FALSE(s.theme || s.theme_day || s.theme_night || s.accent || s.follow_system || s.color_vision);

  // Day and night are swapped on purpose, so that neither equals its default and both must be
  // written.
  Look l = Look::one(light, dark, light);
  l.follow_system = true;
  l.accent = 4;
  l.color_vision = vask_theme::ColorVision::Tritan;
  store_look(s, l, true);
  // Now the system's mode is taken although the theme itself is light.
  EXPECT_EQ(s.dark, true);
  EXPECT_EQ(s.theme, light);  // differs from the dark mode's default
  EXPECT_EQ(s.theme_day, dark);
  EXPECT_EQ(s.theme_night, light);
  EXPECT_EQ(s.accent, 4);
  EXPECT_EQ(s.follow_system, true);
  EXPECT_EQ(s.color_vision, "tritan");
  // Reading back what was stored gives an equal look, which holds just when both functions agree
  // on the defaults they leave out.
  EXPECT_EQ(look_of(s), l);

  // Reusing the same record also shows that old entries don't decide the new mode. The unknown
  // name is kept in the record, even though look_of would pass over it.
  store_look(s, Look::one("no-such-theme", light, dark), false);  // unknown counts as dark
  EXPECT_EQ(s.dark, true);
  EXPECT_EQ(s.theme, "no-such-theme");
}

TEST(NavChoice, KeptAsSavedAndReadThroughTheSchema) {
  app::Saved s;
  s.wheel = "zoom";
  s.zoom_speed = 2.5;
  const NavChoice c = NavChoice::of(s);
  EXPECT_EQ(c.wheel, "zoom");
  // A choice that was never saved stays empty instead of being filled with its default, so storing
  // it again adds nothing to the record.
  EXPECT_FALSE(c.zoom_direction);
  app::Saved back;
  c.store(back);
  EXPECT_EQ(back.wheel, "zoom");
  EXPECT_EQ(back.zoom_speed, 2.5);
  EXPECT_FALSE(back.zoom_direction);

  // The speed and the wheel come from the choice; the direction wasn't set, so zooming in on an
  // upward turn is the fallback's.
  const vask_canvas::nav::Navigation n = c.navigation();
  EXPECT_FALSE(n.wheel_pans);
  EXPECT_TRUE(n.up_zooms_in);
  EXPECT_EQ(n.zoom_speed, 2.5);
  EXPECT_EQ(NavChoice{}.navigation(), vask_canvas::nav::Navigation{});
  // The schema refuses the word, so the wheel keeps panning as if nothing had been saved.
  EXPECT_TRUE((NavChoice{std::nullopt, std::string("sideways"), std::nullopt}).navigation().wheel_pans);
}

// Sets the variable for one scope and removes it at the end, also when an ASSERT leaves the test
// early. It removes the variable instead of restoring an earlier value, so two of these must not
// be nested.
struct HotVariable {
  explicit HotVariable(const fs::path& p) { setenv("CORVEL_GUI_HOTFOLDER", p.c_str(), 1); }
  ~HotVariable() { unsetenv("CORVEL_GUI_HOTFOLDER"); }
};

TEST(HotPage, TheVariablesFileReadOrItsProblem) {
  Scratch dir("prefs-hot");
  {
    // The file is never created: the variable is taken at its word and the failure comes from
    // loading.
    HotVariable v(dir / "missing.toml");
    const HotPage page = HotPage::read();
    // The path survives the failure, which is what lets the page name the file it couldn't read.
    EXPECT_EQ(page.path, dir / "missing.toml");
    const auto* why = std::get_if<std::string>(&page.config);
    ASSERT_TRUE(why);
    // The beginning alone is compared, because what follows depends on the path and the system's
    // own message.
    EXPECT_TRUE(why->starts_with("reading hot folder config")) << *why;
    const auto rows = app::hot_rows(page);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].first, "Problem");
  }
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read below.
    std::ofstream(dir / "hot.toml") << "output_dir = \"/srv/out\"\n"
                                       "[[folders]]\npath = \"/srv/in\"\nprinter = \"printers/p60.toml\"\n"
                                       "media = \"media/film.toml\"\nmode = \"gang\"\n";
    HotVariable v(dir / "hot.toml");
    const HotPage page = HotPage::read();
    ASSERT_TRUE(std::holds_alternative<corvel_core::hotfolder::HotFolderConfig>(page.config))
        << std::get<std::string>(page.config);
    const auto rows = app::hot_rows(page);
    ASSERT_EQ(rows.size(), 3u);
    // The row shows the stems: "printers/p60.toml" appears as p60 and "media/film.toml" as film.
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Folder 1", "/srv/in → p60, film, gang sheets"}));
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Output", "/srv/out"}));
  }
}

TEST(Status, ThePrinterPagesLine) {
  // Zero has a sentence of its own; for one and three the plural ending is what changes.
  EXPECT_EQ(app::printer_status(0), "Calibrated: nothing open for this printer and film.");
  EXPECT_EQ(app::printer_status(1),
            "1 calibration item still open: RIPs use the printer pack's settings until they're done.");
  EXPECT_EQ(app::printer_status(3),
            "3 calibration items still open: RIPs use the printer pack's settings until they're done.");
}

// The hook drawn alone over the values given.
struct Hook {
  // The lambda given to the harness below holds this object's address, so a Hook has to stay where
  // it was made.
  vask_toolkit::testing::Harness h{{900, 200}};
  Values values = schema().defaults();
  bool changed = false;
  explicit Hook(std::string_view key) {
    h.ctx().enable_a11y();
    const vp::Field* f = schema().field(key);
    // The hook stands on the left of the "or" so that it is called on every frame. The other way
    // round, the first change would stop the control from being drawn. Once true, the flag stays
    // true.
    h.set_ui([this, f](vask_toolkit::Ui& ui) { changed = custom(ui, *f, values) || changed; });
  }
};

TEST(Fields, GarmentDotsSelectedInEitherCaseAndClickedOneStored) {
  for (const char* stored : {"#1e462d", "#1E462D"}) {
    Hook hook("media.garment");
    // Put directly, without the schema, so the control meets the text exactly as written.
    hook.values.put("media.garment", std::string(stored));
    const auto r = hook.h.run();
    const auto* forest = node_labelled(r.tree(), "Forest");
    ASSERT_TRUE(forest) << stored;
    EXPECT_EQ(forest->selected, true) << stored;
    EXPECT_EQ(node_labelled(r.tree(), "Black")->selected, false) << stored;
    EXPECT_TRUE(node_labelled(r.tree(), "Any garment colour")) << stored;
    // Drawing the upper-case form must not count as a change, though the hook itself would write
    // it in lower case.
    EXPECT_FALSE(hook.changed);
  }
  Hook hook("media.garment");
  // The text doesn't parse, so the row falls back to the application's backdrop and the Black dot
  // is the one selected.
  hook.values.put("media.garment", std::string("nonsense"));  // shows black
  auto r = hook.h.run();
  EXPECT_EQ(node_labelled(r.tree(), "Black")->selected, true);
  hook.h.click_at(node_labelled(r.tree(), "Navy")->bounds->center());
  hook.h.run();
  EXPECT_TRUE(hook.changed);
  // Navy's 0x19, 0x23 and 0x46 written one after the other.
  EXPECT_EQ(*hook.values.get("media.garment"), Value(std::string("#192346")));
}

TEST(Fields, PrinterChoicesNoneFoundAndOnlyADifferentPickStored) {
  // The lists belong to the thread, so entries left by an earlier test would still be offered
  // here.
  LISTS() = {};
  {
    Hook hook("printer.printer");
    const auto r = hook.h.run();
    EXPECT_TRUE(node_labelled(r.tree(), "None found"));
    EXPECT_FALSE(hook.changed);
  }
  LISTS().printers = {{"Printer A", "/d/a.toml"}, {"Printer B", "/d/b.toml"}};
  Hook hook("printer.printer");
  // A path that neither entry has, so the row must fall back to showing the first one.
  hook.values.put("printer.printer", std::string("/d/elsewhere.toml"));
  const auto r = hook.h.run();
  EXPECT_FALSE(node_labelled(r.tree(), "None found"));
  EXPECT_FALSE(hook.changed);  // the first shown, nothing stored
  EXPECT_EQ(*hook.values.get("printer.printer"), Value(std::string("/d/elsewhere.toml")));
  // Two printers are listed at this point and no media, so a mix-up of the two lists would show
  // choices here.
  Hook other("media.preset");
  EXPECT_TRUE(node_labelled(other.h.run().tree(), "None found"));  // the media list is its own
  // Emptied again so that later tests on this thread don't see the made-up printers.
  LISTS() = {};
}

TEST(Fields, TheOutputRowShortensAndItsButtonAsksForTheFolder) {
  Hook hook("printer.output");
  // 69 characters, well over the 40 the row allows, so the start has to be cut away.
  const std::string deep = "/srv/" + std::string(60, 'x') + "/out";
  hook.values.put("printer.output", deep);
  hook.h.run();  // the button's size is known from the second frame on
  auto r = hook.h.run();
  const auto* choose = node_labelled(r.tree(), "Choose the output folder…");
  ASSERT_TRUE(choose);
  bool shortened = false;
  // Both ends are checked: the ellipsis in front shows that something was cut, and the folder's
  // own name must still be readable.
  for (const auto& [id, node] : r.tree().nodes)
    if (node.label.starts_with("…") && node.label.ends_with("/out")) shortened = true;
  EXPECT_TRUE(shortened);
  // Drawing alone asks for nothing, so the request found later must come from the click.
  EXPECT_FALSE(take_folder_request());
  hook.h.click_at(choose->bounds->center());
  hook.h.run();
  EXPECT_EQ(take_folder_request(), fs::path(deep));
  EXPECT_FALSE(take_folder_request());  // taken once
  // The request isn't a new value: nothing is stored until a folder has been picked.
  EXPECT_FALSE(hook.changed);
}

}  // namespace
}  // namespace corvel_gui::prefs

namespace corvel_gui::app {
namespace {

// The preferences window alone in the harness: no setup sheet stands over it.
void show_preferences_alone(App& app, vask_toolkit::testing::Harness& h) {
  app.setup.reset();
  h.ctx().enable_a11y();
  // The application is captured by reference, so it has to outlive the harness's last run.
  h.set_context_ui([&app](vask_toolkit::Context& ctx) { app.preferences(ctx); });
}

using vask_product::prefs::Value;

TEST_F(AppStart, ValuesOfTheAppAndTheScaleHeldWithinItsRange) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  app->backdrop = {30, 70, 45};
  app->nav_wheel = "zoom";
  // Traced: 1.25 is 12.5 tenths, rounds to 13 and gives 130; 0.3 gives 30, lifted to 50; 3 gives
  // 300, held at 250.
  for (const auto& [zoom, scale] : std::vector<std::pair<double, double>>{{1.25, 130}, {0.3, 50}, {3, 250}, {1, 100}}) {
    const auto v = prefs::values_of(*app, zoom);
    EXPECT_EQ(*v.get("appearance.ui_scale"), Value(scale)) << zoom;
  }
  const auto v = prefs::values_of(*app, 1);
  EXPECT_EQ(*v.get("media.garment"), Value(std::string("#1e462d")));
  EXPECT_EQ(*v.get("navigation.wheel"), Value(std::string("zoom")));
  // This choice was never set, so the application's own fallback has to appear.
  EXPECT_EQ(*v.get("navigation.zoom_direction"), Value(std::string("up_in")));
  EXPECT_EQ(*v.get("printer.printer"), Value(app->printer_path->string()));
  EXPECT_EQ(*v.get("printer.output"), Value(app->out_dir.string()));
  // The look must come back equal from the keyed values, so none of its parts is lost on the way
  // into the window.
  EXPECT_EQ(vask_ui::look::Look::of(v), app->look);
}

// A description whose file name isn't UTF-8 is offered under its own path: chosen, it shows
// selected; picked, it loads.
TEST_F(AppStart, APrinterNamedInBytesThatArentUtf8ShowsSelectedAndLoadsWhenPicked) {
  ship();
  // The byte 0xff can't occur in UTF-8, so any detour through cleaned-up text would change this
  // path and miss the file.
  const fs::path odd = home() / "printers" / "zz\xff.toml";
  {
    std::ifstream in(home() / "printers/rezura-dtf-60.toml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The copy differs from the original in its name line alone, which is replaced up to the line
    // end, so it stays a valid description with a label of its own.
    const size_t at = text.find("name = ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "name = \"Odd printer\"");
    write_file(odd, text);
  }
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  // The shipped printer and the odd one; the checks below rely on this order.
  ASSERT_EQ(app->printers.size(), 2u);
  ASSERT_EQ(app->printers[1].path, odd);
  vask_toolkit::testing::Harness h({1500, 940});
  show_preferences_alone(*app, h);
  const auto printer_row = [&](const vask_toolkit::TreeUpdate& tree) -> const vask_toolkit::Node* {
    // The role is compared as well, because "Printer" is also the title of a section on this page.
    for (const auto& [id, node] : tree.nodes)
      if (node.role == vask_toolkit::Role::ComboBox && node.label == "Printer") return &node;
    return nullptr;
  };

  // Set directly, without loading anything: the window takes its values from this path when it
  // opens.
  app->printer_path = odd;
  app->open_preferences(h.ctx(), std::string("printer"));
  h.run();
  auto r = h.run();
  ASSERT_TRUE(printer_row(r.tree()));
  // Had the path been altered on its way, no entry would match and the first printer's name would
  // be shown instead.
  EXPECT_EQ(printer_row(r.tree())->value, "Odd printer");
  // Opening a window that is already open keeps its old values, so it is closed before the second
  // half.
  vask_ui::prefs::close(app->prefs_state);

  app->printer_path = app->printers[0].path;
  app->open_preferences(h.ctx(), std::string("printer"));
  h.run();
  r = h.run();
  ASSERT_TRUE(printer_row(r.tree()));
  EXPECT_EQ(printer_row(r.tree())->value, "Rezura DTF 60");
  vask_product::prefs::Values& v = *app->prefs_values;
  v.put("printer.printer", std::string(app->printers[1].path.string()));  // as the hook stores a pick
  // Emptied first, so that a printer present afterwards can only have been loaded by apply_prefs.
  app->printer.reset();
  app->apply_prefs({"printer.printer"}, h.ctx());
  EXPECT_EQ(app->printer_path, odd);
  ASSERT_TRUE(app->printer);
  EXPECT_EQ(app->printer->name, "Odd printer");
}

// Cancel puts back the output folder the window opened with, a name that isn't UTF-8 included.
TEST_F(AppStart, CancelPutsBackAnOutputFolderNamedInBytesThatArentUtf8) {
  ship();
  const fs::path out = dir() / "out\xff";
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"},
                    {"CORVEL_GUI_MEDIA", "dtf-standard"},
                    {"CORVEL_GUI_OUT", out.string()}});
  ASSERT_EQ(app->out_dir, out);
  vask_toolkit::testing::Harness h({1500, 940});
  show_preferences_alone(*app, h);
  app->open_preferences(h.ctx(), std::string("printer"));
  h.run();
  auto r = h.run();
  // The display replaces the stray byte with the three bytes of U+FFFD; this is text for reading
  // and must not end up as the folder.
  EXPECT_TRUE(prefs::shows_text(r.tree(), "out\xef\xbf\xbd"));  // shown as text
  // A folder picked, as the picker's answer stores it.
  app->prefs_values->set(prefs::schema(), "printer.output", Value((dir() / "elsewhere").string()));
  app->apply_prefs({"printer.output"}, h.ctx());
  // The change is live before the window is confirmed, so Cancel has real work to do.
  ASSERT_EQ(app->out_dir, dir() / "elsewhere");
  const auto* cancel = prefs::node_labelled(h.run().tree(), "Cancel");
  ASSERT_TRUE(cancel);
  h.click_at(cancel->bounds->center());
  h.run();
  EXPECT_FALSE(app->prefs_state.open);
  // Equal to the byte: the value put back is the path itself, not the text the row displayed.
  EXPECT_EQ(app->out_dir, out);
}

TEST_F(AppStart, ChangedKeysReachTheApp) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  app->open_preferences(h_.ctx(), std::string("media"));
  ASSERT_TRUE(app->prefs_values);
  auto& v = *app->prefs_values;
  const auto& s = prefs::schema();

  // 100.05 % is a zoom of 1.0005, half a thousandth away from the present 1.
  v.set(s, "appearance.ui_scale", Value(100.05));  // within a thousandth: the zoom stays
  app->apply_prefs({"appearance.ui_scale"}, h_.ctx());
  EXPECT_EQ(app->ui_zoom, 1);
  EXPECT_EQ(h_.ctx().zoom_factor(), 1);
  // A whole number is accepted for the scale and gives the same kind of zoom as a fractional one.
  v.set(s, "appearance.ui_scale", Value(int64_t{150}));
  app->apply_prefs({"appearance.ui_scale"}, h_.ctx());
  EXPECT_EQ(app->ui_zoom, 1.5);
  EXPECT_EQ(h_.ctx().zoom_factor(), 1.5f);
  // The new zoom is set at once, but the pixel density follows when a frame is run.
  h_.run();
  EXPECT_EQ(h_.ctx().pixels_per_point(), 1.5f) << "the window draws at the new scale";

  v.set(s, "media.garment", Value(std::string("#00FF7f")));
  app->apply_prefs({"media.garment"}, h_.ctx());
  EXPECT_EQ(app->backdrop, (std::array<uint8_t, 3>{0, 255, 127}));
  // Six characters, one too few, put in without the schema so that the application has to deal
  // with it.
  v.put("media.garment", std::string("#00FF7"));
  app->apply_prefs({"media.garment"}, h_.ctx());
  EXPECT_EQ(app->backdrop, (std::array<uint8_t, 3>{0, 255, 127}));  // ignored

  v.set(s, "navigation.wheel", Value(std::string("pan")));
  // Sent together with a default, so one call has to keep one choice and drop the other.
  v.set(s, "navigation.zoom_speed", Value(2.0));
  app->apply_prefs({"navigation.wheel", "navigation.zoom_speed"}, h_.ctx());
  EXPECT_FALSE(app->nav_wheel);  // the default isn't kept
  EXPECT_EQ(app->nav_zoom_speed, 2.0);
  EXPECT_EQ(app->navigation.zoom_speed, 2.0);
  EXPECT_FALSE(app->saved(false).wheel);

  const fs::path printer = *app->printer_path;
  // Three spellings of one file: a trailing slash, a "." in the middle and a doubled slash.
  for (const fs::path& same : {fs::path(printer.string() + "/"), printer.parent_path() / "." / printer.filename(),
                                fs::path(printer.parent_path().string() + "//" + printer.filename().string())}) {
    // Emptied as a marker: if the path were taken for a new one, the printer would be loaded and
    // the check below would fail.
    app->printer.reset();
    v.set(s, "printer.printer", Value(same.string()));  // the same parts: no reload
    app->apply_prefs({"printer.printer"}, h_.ctx());
    EXPECT_FALSE(app->printer) << same;
  }

  v.set(s, "printer.output", Value((dir() / "elsewhere").string()));
  // Set to now so that the next check can tell a forced reread from a time that was old anyway.
  app->queue_read_at = std::chrono::steady_clock::now();
  app->apply_prefs({"printer.output"}, h_.ctx());
  EXPECT_EQ(app->out_dir, dir() / "elsewhere");
  // A new output folder pushes the last reading more than 50 seconds back, so what was read from
  // the old folder no longer counts as fresh.
  EXPECT_LT(app->queue_read_at, std::chrono::steady_clock::now() - std::chrono::seconds(50));

  v.set(s, "appearance.theme", Value(std::string(kDarkTheme)));
  // The accent is named although its value didn't change; listing an unchanged key must do no harm
  // to the theme.
  app->apply_prefs({"appearance.theme", "appearance.accent"}, h_.ctx());
  EXPECT_EQ(app->look.theme, kDarkTheme);
  EXPECT_EQ(h_.ctx().theme(), vask_toolkit::Theme::Dark);
}

TEST_F(AppStart, TheHotFolderPageSaysItIsOffAndTheOutputButtonReveals) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  vask_toolkit::testing::Harness h({1500, 940});
  show_preferences_alone(*app, h);
  app->open_preferences(h.ctx(), std::string("hot_folders"));
  auto r = h.run();
  EXPECT_TRUE(prefs::shows_text(r.tree(), "Off: nothing is watched."));
  EXPECT_TRUE(app->prefs_open);

  // With this variable set the path is printed instead of a file manager being opened, which is
  // what the captured output relies on.
  setenv("CORVEL_GUI_NO_REVEAL", "1", 1);
  // Switching the page in the open window is enough; the next run draws it.
  app->prefs_state.page = "printer";
  r = h.run();
  const auto* show = prefs::node_labelled(r.tree(), "Show in folder");
  ASSERT_TRUE(show);
  ::testing::internal::CaptureStdout();
  h.click_at(show->bounds->center());
  h.run();
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("CORVEL_GUI_NO_REVEAL");
  EXPECT_EQ(out, "reveal: " + app->out_dir.string() + "\n");
  // The folder has to exist by the time it is shown, so this is checked after the click.
  EXPECT_TRUE(fs::is_directory(app->out_dir));
}

// The window draws its own frame on every host, so the system title-bar switch would change
// nothing: neither its page nor its field is listed, whatever the page asked for or the search.
TEST_F(AppStart, TheFrameChoiceIsNeverListed) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  vask_toolkit::testing::Harness h({1500, 940});
  show_preferences_alone(*app, h);
  // The hidden page is asked for by name, which is the most direct way to reach it.
  app->open_preferences(h.ctx(), std::string("layout"));
  auto r = h.run();
  r = h.run();
  // The window must land on a listed page instead of staying blank.
  EXPECT_TRUE(prefs::shows_text(r.tree(), "Appearance"));
  EXPECT_FALSE(prefs::shows_text(r.tree(), "Layout"));
  EXPECT_FALSE(prefs::shows_text(r.tree(), "Use the system title bar"));
  // The search is a second way in: these words match the hidden field's own label.
  app->prefs_state.search = "title bar";
  r = h.run();
  r = h.run();
  EXPECT_FALSE(prefs::shows_text(r.tree(), "Use the system title bar"));
}

}  // namespace
}  // namespace corvel_gui::app

namespace corvel_gui::app {
namespace {

TEST_F(AppStart, TheTwoCommandsOpenTheWindowWithTheAppsValues) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  app->backdrop = {170, 20, 30};
  // The command goes through the same dispatch as any other, and it picks the page itself.
  app->act("view.appearance");
  ASSERT_TRUE(app->prefs_state.open);
  EXPECT_EQ(app->prefs_state.page, "appearance");
  EXPECT_EQ(*app->prefs_values->get("media.garment"), vask_product::prefs::Value(std::string("#aa141e")));
  app->prefs_state.page = "media";
  // Changed behind the open window, so values read a second time would show "#000000" below.
  app->backdrop = {0, 0, 0};
  app->act("app.preferences");  // already open: the page and values stay
  EXPECT_EQ(app->prefs_state.page, "media");
  EXPECT_EQ(*app->prefs_values->get("media.garment"), vask_product::prefs::Value(std::string("#aa141e")));
  // While the window is open the application has to report a modal.
  EXPECT_TRUE(app->modal_open());
}

// The hot-folder page's buttons follow what was found and read: a settings file that can't
// be read can be shown but not started; without one neither button works.
TEST_F(AppStart, TheHotFolderButtonsFollowTheSettingsFileFoundAndRead) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
  vask_toolkit::testing::Harness h({1500, 940});
  show_preferences_alone(*app, h);
  const fs::path broken = dir() / "hot.toml";
  // This is valid TOML, but a number where the folders should be, so the file is found and then
  // fails to load.
  write_file(broken, "folders = 3\n");
  const fs::path readable = dir() / "good.toml";
  write_file(readable, "output_dir = \"/srv/out\"\n[[folders]]\npath = \"/srv/in\"\nprinter = \"p60\"\n"
                       "media = \"film\"\nmode = \"gang\"\n");
  struct Case {
    std::optional<fs::path> file;
    bool start, show;
  };
  // Found but unreadable, found and readable, not found: the three states the page can be in.
  for (const Case& c : {Case{broken, false, true}, Case{readable, true, true}, Case{std::nullopt, false, false}}) {
    SCOPED_TRACE(c.file ? c.file->string() : "none");
    if (c.file)
      setenv("CORVEL_GUI_HOTFOLDER", c.file->c_str(), 1);
    else
      unsetenv("CORVEL_GUI_HOTFOLDER");
    // Closed on every turn, since an open window would keep the page made for the previous file.
    vask_ui::prefs::close(app->prefs_state);
    app->open_preferences(h.ctx(), std::string("hot_folders"));
    h.run();
    const auto r = h.run();
    const auto* start_button = prefs::node_labelled(r.tree(), "Start the hot folders");
    const auto* show_button = prefs::node_labelled(r.tree(), "Show hotfolder.toml");
    // Both buttons are there in all three states; they are disabled, not hidden.
    ASSERT_TRUE(start_button && show_button);
    EXPECT_EQ(!start_button->disabled, c.start);
    EXPECT_EQ(!show_button->disabled, c.show);
  }
  unsetenv("CORVEL_GUI_HOTFOLDER");
}

}  // namespace
}  // namespace corvel_gui::app
