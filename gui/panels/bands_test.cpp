// The window's three bands and the last-RIP card, drawn by the App without a window: what the
// toolbar shows by width, what a click asks for, what the strip reads, the card's colours.
#include <gtest/gtest.h>

#include <atomic>

#include "gui/panels/display.hpp"
#include "gui/panels/last_rip.hpp"
#include "gui/panels/toolbar.hpp"
#include "gui/testing/app_start.hpp"
#include "vask/mac/native.hpp"
#include "vask/mac/window.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using vask_ui::testing::texts;

// The node so labelled, one that takes a click first (a control before its hint).
const tk::Node* node(const tk::TreeUpdate& tree, std::string_view label) {
  const tk::Node* found = nullptr;
  for (const auto& [id, n] : tree.nodes)
    if (n.label == label && (!found || (n.actions & tk::kActionClick && !(found->actions & tk::kActionClick))))
      found = &n;
  return found;
}

std::optional<tk::Rect> bounds(const tk::TreeUpdate& tree, std::string_view label) {
  const tk::Node* n = node(tree, label);
  return n && n->bounds ? n->bounds : std::nullopt;
}

std::vector<std::string> tooltips(const tk::TreeUpdate& tree) {
  std::vector<std::string> out;
  for (const auto& [id, n] : tree.nodes)
    if (n.role == tk::Role::Tooltip) out.push_back(n.label);
  return out;
}

bool published(std::string_view name) {
  return vask_ui::registry::RECTS.with([&](const auto& items) {
    for (const auto& e : items)
      if (e.name == name) return true;
    return false;
  });
}

bool has_text(const std::vector<tk::ClippedShape>& shapes, std::string_view text) {
  const auto all = texts(shapes);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// Icons of the icon font are galleys of one glyph; only those drawn within `band` count.
bool has_glyph(const std::vector<tk::ClippedShape>& shapes, uint32_t codepoint, tk::Rect band) {
  for (const auto& s : shapes)
    if (const auto* t = std::get_if<tk::shape::Text>(&s.shape); t && band.contains(t->pos))
      for (const auto& row : t->galley->rows)
        for (const auto& g : row.glyphs)
          if (g.codepoint == codepoint) return true;
  return false;
}

corvel_core::layout::JobItem item(const char* id, double w, double h) {
  corvel_core::layout::JobItem i;
  i.id = id;
  i.source = std::string(id) + ".png";
  i.width_mm = w;
  i.height_mm = h;
  return i;
}

// The App with the shipped printer and film over a sheet of two pieces, at a window width.
struct Bands : AppStart {
  std::unique_ptr<tk::testing::Harness> h;
  std::unique_ptr<App> app;
  std::vector<tk::ClippedShape> shapes;  // the background layer's, of the last frame

  void open(float width, float height = 940, float pixels_per_point = 1) {
    if (!fs::exists(home() / "printers/rezura-dtf-60.toml")) ship();
    h = std::make_unique<tk::testing::Harness>(tk::Vec2{width, height}, pixels_per_point);
    h->ctx().enable_a11y();
    const Vars vars = {{"CORVEL_GUI_PRINTER", "rezura-dtf-60"},
                       {"CORVEL_GUI_MEDIA", "dtf-standard"},
                       {"CORVEL_GUI_OUT", (dir() / "out").string()}};
    StartInput in;
    in.env = [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    app = std::make_unique<App>(h->ctx(), Saved{}, Hooks{}, in);
    app->setup.reset();
    auto& l = app->layout;
    l.sheet_width_mm = 560;
    l.sheet_length_mm = 100;
    l.items = {item("logo", 100, 50), item("badge", 100, 50)};
    l.placements = {{0, 10, 10, {}}, {1, 200, 10, {}}};
    app->auto_nest = false;
    h->set_context_ui([this](tk::Context& ctx) {
      vask_ui::registry::clear_handles();
      app->frame_ui(ctx);
      shapes = tk::Painter(ctx, tk::LayerId::background(), ctx.screen_rect()).shapes_since(0);
    });
  }
  void TearDown() override {
    if (app && app->rip_task) {
      app->rip_task->request_cancel();
      app->rip_task->join();
    }
    app.reset();
    AppStart::TearDown();
  }
  tk::testing::FrameResult frame() {
    h->run();
    return h->run();
  }
  void click(std::string_view label) {
    const auto tree = frame().tree();
    const tk::Node* n = node(tree, label);
    ASSERT_TRUE(n && n->bounds) << label;
    h->click_at(n->bounds->center());
    h->run();
  }
  // A RIP that reports once and runs until it is cancelled.
  void rip_running(float fraction, std::string message) {
    app->rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
        nullptr, [fraction, message](const tasks::Report& report, const tasks::Cancel& cancel) -> corvel_core::jobs::Sidecar {
          report(fraction, message);
          while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          throw std::runtime_error("cancelled");
        });
    for (int k = 0; k < 2000 && app->rip_task->fraction().message != message; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST_F(Bands, TheBandsHaveTheirHeightsAndTheTreeItsNames) {
  open(1500);
  const auto tree = frame().tree();
  const tk::Node* bar = node(tree, "tavelon-app-bar");
  const tk::Node* top = node(tree, "tavelon-toolbar");
  ASSERT_TRUE(bar && bar->bounds && top && top->bounds);
  EXPECT_NEAR(bar->bounds->height(), 34, 0.5);
  EXPECT_NEAR(top->bounds->height(), 42, 0.5);
  EXPECT_NEAR(top->bounds->min.y, 34, 0.5);
  for (const char* name : {"Search commands", "Settings", "Help and support", "0.3.0", "Printer", "Media",
                           "Workspace", "RIP sheet", "Layout", "Proof", "Cut", "Inspect PRN", "Jobs"})
    EXPECT_TRUE(node(tree, name)) << name;
}

TEST_F(Bands, TheToolbarIsFullFrom1180PointsOfWindow) {
  // The band's margins take 24 of the window's points: 1180 leaves 1156 for the toolbar.
  for (const auto& [width, full] : {std::pair{1180.0f, true}, std::pair{1179.0f, false}}) {
    open(width);
    const auto tree = frame().tree();
    EXPECT_EQ(published("toolbar:film"), full) << width;
    EXPECT_EQ(has_text(shapes, panels::film_readout(100, app->printer->roll.film_price_per_m)), full) << width;
    const tk::Node* toolbar = node(tree, "tavelon-toolbar");
    ASSERT_TRUE(toolbar && toolbar->bounds);
    EXPECT_EQ(has_glyph(shapes, 0xE464, *toolbar->bounds), full) << width;  // the Layout segment's icon
    EXPECT_TRUE(node(tree, "Workspace")) << width;
    // Five segments side by side, not the narrow fallback list.
    for (const char* segment : {"Layout", "Proof", "Cut", "Inspect PRN", "Jobs"}) {
      const tk::Node* n = node(tree, segment);
      ASSERT_TRUE(n) << width << segment;
      EXPECT_EQ(n->role, tk::Role::RadioButton) << width << segment;
    }
    app.reset();
  }
}

TEST_F(Bands, APrinterNameOf30CharactersIsClippedTo24) {
  open(1500);
  app->printer->name = "Rezura DTF 60 with white inks";
  ASSERT_EQ(app->printer->name.size(), 29u);
  app->printer->name += "!";
  frame();
  EXPECT_TRUE(has_text(shapes, "Rezura DTF 60 with whit…")) << ::testing::PrintToString(texts(shapes));
  EXPECT_FALSE(has_text(shapes, app->printer->name));
}

TEST_F(Bands, WithoutAPrinterThePickerAsksForOneAndMarksNoEntry) {
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded);
    open(1500);
    if (!loaded) {
      app->printer.reset();
      app->printer_path.reset();
    }
    frame();
    EXPECT_EQ(has_text(shapes, "Choose a printer"), !loaded);
    click("Printer");
    const tk::Node* entry = nullptr;
    const auto tree = frame().tree();
    for (const auto& [id, n] : tree.nodes)
      if (n.label == "Rezura DTF 60" && n.selected) entry = &n;
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->selected, loaded);
  }
}

TEST_F(Bands, TheSearchItemNamesItsChordOnlyWhileOneIsBound) {
  open(1500);
  const auto bound = frame().tree();
  const tk::Node* search = node(bound, "Search commands");
  ASSERT_TRUE(search);
  EXPECT_NE(search->description.find("  ("), std::string::npos) << search->description;
  app->keymap.set("app.command_search", {});
  const auto unbound = frame().tree();
  search = node(unbound, "Search commands");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->description, "Search commands");
}

TEST_F(Bands, TheUnverifiedPillAsksForCalibration) {
  open(1500);
  app->pending = {"P2"};
  click("Unverified printer");
  EXPECT_EQ(app->last_asked, "printer.calibrate");
  app->pending.clear();
  EXPECT_FALSE(node(frame().tree(), "Unverified printer"));
}

TEST_F(Bands, APrinterPickedInTheToolbarReloadsTheMedia) {
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60-orange.toml",
                home() / "printers/rezura-dtf-60-orange.toml");
  open(1500);
  const std::string film = app->media.name;
  app->media.name = "changed in memory";
  click("Printer");
  const auto tree = frame().tree();
  const tk::Node* other = nullptr;
  for (const auto& [id, n] : tree.nodes)
    if (n.label == "Rezura DTF 60 Orange" && n.actions & tk::kActionClick) other = &n;
  ASSERT_TRUE(other && other->bounds);
  h->click_at(other->bounds->center());
  frame();
  EXPECT_EQ(app->printer_path, home() / "printers/rezura-dtf-60-orange.toml");
  EXPECT_EQ(app->media.name, film);  // read again for the new printer
}

TEST_F(Bands, TheVersionItemShowsTheBareVersionAndNamesTheProductOnHover) {
  open(1500);
  const auto tree = frame().tree();
  const tk::Node* version = node(tree, "0.3.0");
  ASSERT_TRUE(version && version->bounds);
  EXPECT_TRUE(has_text(shapes, "0.3.0"));
  EXPECT_FALSE(has_text(shapes, "Tavelon 0.3.0"));
  h->move_to(version->bounds->center());
  h->run();
  h->advance(2);
  h->run();
  EXPECT_EQ(tooltips(h->run().tree()), std::vector<std::string>{"Tavelon 0.3.0"});
}

TEST_F(Bands, TheDisabledCutActionSaysWhy) {
  open(1500);
  app->tab = Tab::Cut;
  frame();
  // The printer's own cut settings write a file.
  const auto refusal = app->cut_can_send(true);
  ASSERT_TRUE(refusal);
  const auto tree = frame().tree();
  const tk::Node* send = node(tree, "Write cut file");
  ASSERT_TRUE(send && send->bounds);
  EXPECT_TRUE(send->disabled);
  EXPECT_FALSE(node(tree, "RIP sheet"));
  h->move_to(send->bounds->center());
  h->run();
  h->advance(2);
  h->run();
  EXPECT_EQ(tooltips(h->run().tree()), std::vector<std::string>{*refusal});
}

TEST_F(Bands, ARipRunningOnTheCutTabShowsItsProgress) {
  open(1500);
  app->tab = Tab::Cut;
  rip_running(0.999f, "dithering");
  app->status = "Ripping";
  const auto tree = frame().tree();
  EXPECT_TRUE(node(tree, "Cancel the RIP"));
  EXPECT_TRUE(node(tree, "RIP"));
  EXPECT_FALSE(node(tree, "Write cut file"));
  EXPECT_TRUE(node(tree, "Ripping  dithering  99 %"));  // the strip, rounded down
  // A message takes the strip's place; the toolbar still shows the running RIP.
  app->problem = "Hot folders didn't start: no folder";
  const auto told = frame().tree();
  EXPECT_TRUE(node(told, "Hot folders didn't start: no folder"));
  EXPECT_FALSE(node(told, "Ripping  dithering  99 %"));
  EXPECT_TRUE(node(told, "Cancel the RIP"));
}

// A task's cancel button never stands where the main action comes back when the task ends,
// and a click pressed as the action appears under the pointer (aimed at the cancel) does
// nothing; a click on it after a pause starts the RIP.
TEST_F(Bands, CancelAndTheMainActionNeverShareAPlace) {
  open(1500);
  const auto settled = [&] {
    h->run();
    h->run();
    return h->run();
  };
  rip_running(0.5f, "dithering");
  const auto cancel_rip = bounds(settled().tree(), "Cancel the RIP");
  ASSERT_TRUE(cancel_rip);
  app->rip_task->request_cancel();
  app->rip_task->join();
  h->run();  // the result is taken and "RIP sheet" comes back
  const auto first = h->run();
  const auto rip = bounds(first.tree(), "RIP sheet");
  ASSERT_TRUE(rip);
  EXPECT_FALSE(rip->intersects(*cancel_rip)) << "the cancel button stood where RIP sheet is now";
  h->click_at(rip->center());
  h->run();
  EXPECT_FALSE(app->rip_task) << "a click on the button that just came back started a RIP";
  h->advance(1);
  h->click_at(rip->center());
  h->run();
  EXPECT_TRUE(app->rip_task);

  // The cut's cancel and its main action likewise, on the Cut tab.
  if (app->rip_task) {
    app->rip_task->request_cancel();
    app->rip_task->join();
  }
  app->tab = Tab::Cut;
  auto release = std::make_shared<std::atomic<bool>>(false);
  app->cut.sending.emplace(cut::Sending{std::nullopt,
                                        tasks::Task<corvel_core::cutter::transport::Receipt>::spawn(
                                            {}, [release](const tasks::Report&, const tasks::Cancel&) {
                                              while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                              return corvel_core::cutter::transport::Receipt{};
                                            }),
                                        nullptr, 2});
  const auto cancel_cut = bounds(settled().tree(), "Cancel the cut");
  ASSERT_TRUE(cancel_cut);
  *release = true;
  app->cut.sending->task.join();
  const auto after = settled();
  std::optional<tk::Rect> action;
  for (const char* label : {"Write cut file", "Send cut", "Simulate cut"})
    if (!action) action = bounds(after.tree(), label);
  ASSERT_TRUE(action);
  EXPECT_FALSE(action->intersects(*cancel_cut)) << "the cut's cancel stood where its main action is now";
}

TEST_F(Bands, TheStripSaysWhatTheAppDoes) {
  open(1500);
  app->status = "Ripped card.prn";
  auto tree = frame().tree();
  EXPECT_TRUE(node(tree, "Ripped card.prn"));
  EXPECT_TRUE(node(tree, "2 pieces, 560 × 100 mm sheet, 18 % of the film used"));
  EXPECT_TRUE(node(tree, "Hot folders off"));
  EXPECT_TRUE(node(tree, "Start the hot folders in hotfolder.toml"));

  // Three pieces overlapping two by two: the warning counts pieces, not pairs.
  app->layout.items.push_back(item("tag", 100, 50));
  app->layout.placements = {{0, 10, 10, {}}, {1, 90, 10, {}}, {2, 170, 10, {}}};
  tree = frame().tree();
  // One label, the warning glyph first, as the card's warnings are named.
  EXPECT_TRUE(node(tree, "\uE4E0  3 pieces overlap. Move them apart or press Nest now."));

  // A message hides the status until dismissed.
  app->problem = "Hot folders didn't start: no folder";
  tree = frame().tree();
  EXPECT_TRUE(node(tree, "Hot folders didn't start: no folder"));
  EXPECT_FALSE(node(tree, "Ripped card.prn"));
  // A file that can't be read: one plain sentence, the chain and path on hover.
  app->problem = "Could not read front.png: /srv/orders/front.png: IDAT: incorrect data check";
  tree = frame().tree();
  const tk::Node* said = node(tree, "Could not read front.png.");
  ASSERT_TRUE(said);
  EXPECT_EQ(said->description, *app->problem);
  app->problem = "Hot folders didn't start: no folder";
  click("Dismiss");
  EXPECT_EQ(app->last_asked, "app.dismiss");

  // No summary on the other tabs.
  app->tab = Tab::Proof;
  EXPECT_FALSE(node(frame().tree(), "\uE4E0  3 pieces overlap. Move them apart or press Nest now."));
}

// The painted one-row text that reads `text`: its galley's box and the foot of its letters that
// stand on the base line (no descender, no overshoot below it).
struct Painted {
  tk::Rect box;
  std::optional<float> base;
};
std::optional<Painted> painted(const std::vector<tk::ClippedShape>& shapes, std::string_view text,
                               tk::Rect within = tk::Rect::everything()) {
  for (const auto& s : shapes) {
    const auto* t = std::get_if<tk::shape::Text>(&s.shape);
    if (!t || t->galley->rows.size() != 1 || t->galley->text() != text || !within.contains(t->pos)) continue;
    Painted out{tk::Rect::from_min_size(t->pos, t->galley->size()), std::nullopt};
    for (const auto& g : t->galley->rows.front().glyphs)
      if (g.codepoint < 128 && std::string_view("ABDEFHIKLMNPRTXZhiklmnrux1").find(static_cast<char>(g.codepoint)) !=
                                   std::string_view::npos)
        out.base = std::max(out.base.value_or(-1e9f), t->pos.y + g.quad.max.y);
    return out;
  }
  return std::nullopt;
}

// The toolbar's and the strip's captions stand on the base line of the text beside them, in
// the full toolbar and the compact one; so does the media's name beside its heading.
TEST_F(Bands, CaptionsStandOnTheBaseLineOfTheTextBesideThem) {
  for (const float width : {1500.0f, 1100.0f}) {
    SCOPED_TRACE(width);
    open(width);
    const auto shown = frame();  // kept: the node points into its tree
    const tk::Node* inspector = node(shown.tree(), "tavelon-inspector");
    ASSERT_TRUE(inspector && inspector->bounds);
    const auto heading = painted(shapes, "Media", *inspector->bounds), name = painted(shapes, app->media.name, *inspector->bounds);
    ASSERT_TRUE(heading && heading->base && name && name->base);
    EXPECT_NEAR(*heading->base, *name->base, 0.75);
    std::vector<std::pair<std::string, std::string>> pairs = {{"Printer", app->printer->name},
                                                              {"Media", app->media.name},
                                                              {"Output", panels::short_path(app->out_dir, 42)}};
    if (width == 1500) pairs.emplace_back("Film", panels::film_readout(100, app->printer->roll.film_price_per_m));
    for (const auto& [caption, beside] : pairs) {
      const auto a = painted(shapes, caption), b = painted(shapes, beside);
      ASSERT_TRUE(a && a->base && b && b->base) << caption << " / " << beside;
      EXPECT_NEAR(*a->base, *b->base, 0.75) << caption << " / " << beside;
    }
    app.reset();
  }
}

// The strip's icons, its buttons' among them, stand centred on its text's line: the ink of
// each icon (a glyph of the icon font) centred on the middle of the text beside it.
TEST_F(Bands, TheStripsIconsStandOnItsTextLine) {
  open(1500);
  for (const bool trouble : {false, true}) {
    SCOPED_TRACE(trouble);
    app->problem.reset();
    if (trouble) app->problem = "Hot folders didn't start: no folder";
    const auto tree = frame().tree();
    const tk::Node* strip = node(tree, "tavelon-strip");
    ASSERT_TRUE(strip && strip->bounds);
    const auto text = painted(shapes, "Hot folders off");
    ASSERT_TRUE(text);
    const float line = text->box.center().y;
    size_t icons = 0;
    for (const auto& s : shapes) {
      const auto* t = std::get_if<tk::shape::Text>(&s.shape);
      if (!t || !strip->bounds->contains(t->pos) || t->galley->rows.size() != 1) continue;
      const auto& glyphs = t->galley->rows.front().glyphs;
      if (glyphs.size() != 1 || glyphs.front().codepoint < 0xE000 || glyphs.front().codepoint >= 0xF900) continue;
      ++icons;
      EXPECT_NEAR(t->pos.y + t->galley->size().y / 2, line, 1) << std::hex << glyphs.front().codepoint;
    }
    EXPECT_GE(icons, trouble ? 5u : 3u);  // start, output folder, theme; warning, dismiss
    if (trouble) {
      const auto said = painted(shapes, "Hot folders didn't start: no folder");
      ASSERT_TRUE(said);
      EXPECT_NEAR(said->box.center().y, line, 0.5);
    }
  }
}

TEST(StripProblem, OnePlainSentenceBeforeTheChain) {
  const std::pair<const char*, const char*> cases[] = {
      {"Could not read front.png: /srv/orders/front.png: IDAT: incorrect data check", "Could not read front.png."},
      {"Could not open /nonexistent/art.png: No such file or directory.", "Could not open /nonexistent/art.png."},
      {"Can't RIP the sheet: broken.png can't be read (IDAT)", "Can't RIP the sheet: broken.png can't be read (IDAT)"},
      {"Could not read a.png: ", "Could not read a.png: "},
      {"Could not open /n/art.png: No such file or directory. Could not open folder.png: it is a folder, not a file.",
       "Could not open /n/art.png. Could not open folder.png."},
  };
  for (const auto& [problem, sentence] : cases) EXPECT_EQ(panels::problem_sentence(problem), sentence) << problem;
}

// The standing controls stand against the strip's right edge (inside its margin), whatever the
// output folder's name, and the folder's name shows whole.
TEST_F(Bands, TheStripsStandingControlsEndAtItsRightEdge) {
  open(1500);
  for (const fs::path& out : {fs::path("/o"), dir() / "a-longer-output-folder" / "on-the-share"}) {
    SCOPED_TRACE(out.string());
    app->out_dir = out;
    frame();
    const auto shown = frame();
    const tk::Node* strip = node(shown.tree(), "tavelon-strip");
    const tk::Node* theme = node(shown.tree(), vask_theme::DARK ? "Light theme" : "Dark theme");
    ASSERT_TRUE(strip && strip->bounds && theme && theme->bounds);
    EXPECT_NEAR(theme->bounds->max.x, strip->bounds->max.x, 1.5);
    // The band is as high as its line of controls: they stand inside it, not over its margins.
    EXPECT_GE(theme->bounds->min.y, strip->bounds->min.y);
    EXPECT_LE(theme->bounds->max.y, strip->bounds->max.y);
    EXPECT_TRUE(has_text(shapes, panels::short_path(out, 42)));
  }
}

TEST_F(Bands, TheSheetSummaryNeedsRoomInTheStrip) {
  // Over 640 points must be left after the status, counted to the strip's right edge (its
  // standing controls included): a 1100-point window has them, a 660-point one doesn't.
  for (const auto& [width, shown] : {std::pair{1500.0f, true}, std::pair{1100.0f, true}, std::pair{660.0f, false}}) {
    open(width);
    app->status = "Ready";
    const auto tree = frame().tree();
    EXPECT_EQ(node(tree, "2 pieces, 560 × 100 mm sheet, 18 % of the film used") != nullptr, shown) << width;
    app.reset();
  }
}

// In the narrowest window, after a long status, the summary and the overlap warning are cut
// short before the standing controls rather than drawn over them.
TEST_F(Bands, TheSheetSummaryStaysLeftOfTheStandingControls) {
  open(1000);
  app->status = "Ripped club-order-1042-front-and-back.prn: 0.56 m of film, $1.23, 4.5 s";
  app->layout.placements = {{0, 10, 10, {}}, {1, 60, 10, {}}};
  const auto tree = frame().tree();
  const auto off = bounds(tree, "Hot folders off");
  const auto summary = bounds(tree, "2 pieces, 560 × 100 mm sheet, 18 % of the film used");
  const auto overlap = bounds(tree, "\uE4E0  2 pieces overlap. Move them apart or press Nest now.");
  const auto strip = bounds(tree, "tavelon-strip");
  ASSERT_TRUE(off && summary && overlap && strip);
  EXPECT_LT(summary->max.x, off->min.x);
  // Of the texts and glyphs that begin left of the hot folders, none shows past their start.
  for (const auto& s : shapes) {
    const auto* t = std::get_if<tk::shape::Text>(&s.shape);
    if (!t || !strip->contains(t->pos) || t->pos.x >= off->min.x) continue;
    const float shown = std::min(t->pos.x + t->galley->size().x, s.clip.max.x);
    EXPECT_LE(shown, off->min.x) << t->galley->text();
  }
}

TEST_F(Bands, WatchedFoldersAreCountedInTheStrip) {
  write_file(dir() / "hotfolder.toml",
             "output_dir = \"hot-out\"\npoll_seconds = 1\nsettle_seconds = 1\n"
             "[[folders]]\npath = \"a\"\nprinter = \"home/printers/rezura-dtf-60.toml\"\n"
             "media = \"home/media/dtf-standard.toml\"\n"
             "[[folders]]\npath = \"b\"\nprinter = \"home/printers/rezura-dtf-60.toml\"\n"
             "media = \"home/media/dtf-standard.toml\"\n");
  setenv("CORVEL_GUI_HOTFOLDER", (dir() / "hotfolder.toml").c_str(), 1);
  open(1500);
  click("Start the hot folders in hotfolder.toml");
  EXPECT_EQ(app->last_asked, "hot.start");
  unsetenv("CORVEL_GUI_HOTFOLDER");
  EXPECT_EQ(app->problem, std::nullopt);
  auto tree = frame().tree();
  EXPECT_TRUE(node(tree, "Watching 2 folders"));
  EXPECT_FALSE(node(tree, "Hot folders off"));
  click("Stop watching");
  EXPECT_EQ(app->last_asked, "hot.stop");
  EXPECT_FALSE(app->hot_stop);
  EXPECT_TRUE(node(frame().tree(), "Hot folders off"));
  if (app->hot_runner && app->hot_runner->joinable()) app->hot_runner->join();
}

TEST_F(Bands, ADoubleClickOnTheBarDoesWhatTheSystemSays) {
  open(1500);
  // A window of this App's own: earlier ones in the process would be found first.
  vask_mac::mac::detach_window();
  vask_mac::native::Application::shared().reset();
  vask_mac::native::UserDefaults::standard().clear();
  vask_mac::mac::attach_window(h->ctx());
  ASSERT_TRUE(vask_mac::mac::app_window());
  frame();
  // Empty bar between the menus and the items at the right. The tree is kept: the frame's
  // own goes with it at the end of the statement.
  const auto tree = frame().tree();
  const tk::Node* drag = node(tree, "Move the window");
  ASSERT_TRUE(drag && drag->bounds);
  const tk::Vec2 at{700, 17};
  ASSERT_TRUE(drag->bounds->contains(at)) << drag->bounds->min.x << "," << drag->bounds->max.x;
  h->click_at(at);
  h->run();
  h->click_at(at);
  bool zoomed = false;
  for (int k = 0; k < 3 && !zoomed; ++k) {
    const auto r = h->run();
    for (const auto& c : r.commands())
      if (const auto* m = std::get_if<tk::command::Maximized>(&c)) zoomed = m->on;
  }
  EXPECT_TRUE(zoomed);
  vask_mac::mac::detach_window();
}

TEST_F(Bands, WithoutTheSystemsTitleBarTheBarDrawsItsOwnWindowButtons) {
  open(1500);
  vask_mac::mac::detach_window();
  frame();
  ASSERT_FALSE(app->title_bar);
  for (const char* id : {"window:minimize", "window:maximize", "window:close"}) {
    const auto r = vask_ui::testing::latest_rect(id);
    ASSERT_TRUE(r) << id;
    EXPECT_GE(r->min.x, 1500 - 46 * 3 - 1) << id;  // at the bar's right end
  }
  const tk::Vec2 at = vask_ui::testing::latest_rect("window:close")->center();
  bool closed = false;
  const auto run = [&] {
    const auto r = h->run();
    for (const auto& c : r.commands()) closed = closed || std::holds_alternative<tk::command::Close>(c);
  };
  h->move_to(at);
  run();
  h->press(at);
  run();
  EXPECT_FALSE(closed);
  h->release(at);
  run();
  run();
  EXPECT_TRUE(closed);
}

// The system's title bar of a 1500 x 940 window with its three buttons, as the unification
// finds it.
vask_mac::native::TitleBarViews system_title_bar() {
  vask_mac::native::TitleBarViews v;
  v.window_height = 940;
  v.frame_view = vask_mac::native::View{{0, 0, 1500, 940}, {0, 0, 1500, 940}, false};
  v.container = vask_mac::native::View{{0, 912, 1500, 28}, {0, 0, 1500, 28}, false};
  v.title = vask_mac::native::View{{0, 0, 1500, 28}, {0, 0, 1500, 28}, false};
  for (int i = 0; i < 3; ++i) v.buttons[i] = vask_mac::native::View{{7.0 + 20 * i, 6, 14, 16}, {0, 0, 14, 16}, false};
  return v;
}

TEST_F(Bands, AFullScreenWindowHasNoWindowControlsInTheBar) {
  open(1500);
  vask_mac::mac::detach_window();
  vask_mac::native::Application::shared().reset();
  vask_mac::mac::attach_window(h->ctx());
  const vask_mac::native::TitleBarViews v = system_title_bar();
  for (const bool full : {false, true}) {
    vask_mac::mac::app_window()->title_bar = v;
    vask_mac::mac::app_window()->style_mask = full ? vask_mac::native::kFullScreenMask : 0;
    const auto tree = frame().tree();
    EXPECT_EQ(app->title_bar_full_screen, full);
    EXPECT_EQ(node(tree, "Move the window") != nullptr, !full) << full;
    const tk::Node* bar = node(tree, "tavelon-app-bar");
    ASSERT_TRUE(bar && bar->bounds);
    EXPECT_NEAR(bar->bounds->height(), 34, 0.5) << full;
  }
  vask_mac::mac::detach_window();
}

// The system's title bar is sized in window points: the UI zoom scales the bar, a display's
// own pixel density does not.
TEST_F(Bands, TheSystemsTitleBarFollowsTheZoomNotThePixelDensity) {
  struct Case {
    float pixels_per_point, zoom, container_height;
  };
  for (const Case c : {Case{1, 1, 34}, Case{2, 1, 34}, Case{2, 1.5f, 51}, Case{1, 2, 68}}) {
    SCOPED_TRACE(testing::Message() << c.pixels_per_point << " px/pt, zoom " << c.zoom);
    open(1500, 940, c.pixels_per_point);
    h->ctx().set_zoom_factor(c.zoom);
    vask_mac::mac::detach_window();
    vask_mac::native::Application::shared().reset();
    vask_mac::mac::attach_window(h->ctx());
    const vask_mac::native::TitleBarViews v = system_title_bar();
    vask_mac::mac::app_window()->title_bar = v;
    frame();
    ASSERT_TRUE(app->title_bar);
    EXPECT_FLOAT_EQ(app->title_bar->first, 34);
    ASSERT_TRUE(vask_mac::mac::app_window()->title_bar);
    EXPECT_NEAR(vask_mac::mac::app_window()->title_bar->container->frame.height, c.container_height, 0.01);
    vask_mac::mac::detach_window();
  }
}

// With the last RIP's card at the inspector's foot, at any window height the inspector shows
// each of its controls whole or not at all: the card never cuts one (the Mode drop-down, say)
// in two.
TEST_F(Bands, TheCardAtTheInspectorsFootCutsNoControl) {
  for (float height = 860; height <= 940; height += 8) {
    SCOPED_TRACE(height);
    open(1500, height);
    corvel_core::jobs::Sidecar s;
    s.prn = (dir() / "out" / "card.prn").string();
    s.result.ink.channels = {{"C", {}, 1, 0.1}, {"K", {}, 2, 0.2}};
    app->last_rip = s;
    for (int i = 0; i < 4; ++i) h->run();
    const std::string prefix = "dialog:widget:";
    const auto controls = vask_ui::registry::RECTS.with([&](const auto& items) {
      std::vector<std::pair<std::string, tk::Rect>> out;
      for (const auto& e : items)
        if (e.name.starts_with(prefix) && e.rect.min.x > 1500 - 320) out.emplace_back(e.name.substr(prefix.size()), e.rect);
      return out;
    });
    ASSERT_FALSE(controls.empty());
    bool mode = false;
    for (const auto& [name, rect] : controls) {
      mode = mode || name == "Mode";
      const auto at = vask_ui::registry::latest_handle("dialog:" + name);
      if (!at) continue;  // all of it hidden
      EXPECT_NEAR(at->y, rect.center().y, 0.5) << name << " is cut";
    }
    EXPECT_TRUE(mode);
  }
}

// A long job's file name ends in "…" inside the card instead of running over its frame (and
// past the panel's edge, which cut it); the card's line still names it whole.
TEST_F(Bands, ALongPrnNameEndsInsideTheCard) {
  for (const auto& [job, elided] : {std::pair{std::string("card"), false},
                                    std::pair{std::string("club-order-1042-home-and-away-kits-spring-season-2026"), true}}) {
    SCOPED_TRACE(job);
    open(1500);
    const std::string name = job + ".prn";
    corvel_core::jobs::Sidecar s;
    s.prn = (dir() / "out" / name).string();
    app->last_rip = s;
    h->run();
    const auto tree = frame().tree();
    const tk::Node* inspector = node(tree, "tavelon-inspector");
    const tk::Node* line = node(tree, name);
    ASSERT_TRUE(inspector && inspector->bounds && line && line->bounds);
    std::optional<tk::shape::Text> shown;
    for (const auto& t : vask_ui::testing::shapes_of<tk::shape::Text>(shapes))
      if (t.galley->text().starts_with(job.substr(0, 4))) shown = t;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->galley->text() == name, !elided) << shown->galley->text();
    EXPECT_EQ(shown->galley->text().ends_with("\u2026"), elided) << shown->galley->text();
    EXPECT_LE(shown->pos.x + shown->galley->size().x, line->bounds->max.x);
    app.reset();
  }
}

// The card alone, drawn into a region of the given size.
struct Card : AppStart {
  std::unique_ptr<App> app;
  std::vector<tk::ClippedShape> shapes;
  tk::Vec2 room{300, 600};

  void SetUp() override {
    AppStart::SetUp();
    ship();
    app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
    ASSERT_TRUE(app->printer);
    app->printer->channels.resize(2);
    app->printer->channels[0].name = "W";
    app->printer->channels[0].preview_rgb = panels::Rgb{255, 255, 255};
    app->printer->channels[1].name = "K";
    app->printer->channels[1].preview_rgb = panels::Rgb{0, 0, 0};
    corvel_core::jobs::Sidecar s;
    s.prn = (dir() / "out" / "card.prn").string();
    s.sheet_width_mm = 600;
    s.film_length_mm = 1000;
    s.pieces = 12;
    s.result.seconds = 38.46;
    s.result.ink.channels = {{"W", {}, 4, 0.5}, {"K", {}, 2, 0.25}, {"X", {}, 1, 0.125}};
    s.result.ink.film_m = 1;
    s.result.ink.film_cost = 2;
    s.result.ink.total_cost = 2.875;
    app->last_rip = s;
    h_.ctx().enable_a11y();
  }
  void TearDown() override {
    app.reset();
    AppStart::TearDown();
  }
  // At the foot, the card's height is kept under `key` from frame to frame.
  tk::testing::FrameResult draw(std::string key = "") {
    h_.set_ui([this, key](tk::Ui& ui) {
      auto region = ui.child(tk::Rect::from_min_size({0, 0}, room), tk::Direction::TopDown);
      const size_t first = region.painter().shape_count();
      if (!key.empty()) {
        const auto kept = ui.ctx().temp<float>(tk::Id::from(key));
        app->last_rip_at_foot(region, key, kept ? *kept + 8 : 8);
      } else {
        app->last_rip_card(region);
      }
      shapes = region.painter().shapes_since(first);
    });
    return h_.run();
  }
  // The bars' rectangles 6 points high, in drawing order: track, then its fill when any.
  std::vector<const tk::shape::RectShape*> bars() const {
    std::vector<const tk::shape::RectShape*> out;
    for (const auto& s : shapes)
      if (const auto* r = std::get_if<tk::shape::RectShape>(&s.shape); r && std::abs(r->rect.height() - 6) < 0.01f)
        out.push_back(r);
    return out;
  }
};

TEST_F(Card, TheTextLinesNameThePrnTheSheetEachChannelTheFilmAndTheTotal) {
  const auto tree = draw().tree();
  for (const char* line : {"card.prn", "600 × 1000 mm, 12 pieces, 38.5 s", "W  4.00 ml  $0.500", "K  2.00 ml  $0.250",
                           "X  1.00 ml  $0.125", "Film 1.00 m  $2.000", "Total  $2.88", "Inspect PRN", "Show in folder"})
    EXPECT_TRUE(node(tree, line)) << line;
}

// Each channel's swatch is the product's swatch: a white ink on any theme and a black one on
// the dark theme carry the outline that keeps them from melting into the card.
TEST_F(Card, SwatchesOutlineTheInksThatMeltIntoTheCard) {
  struct Case {
    bool dark;
    std::vector<bool> outlined;  // W, K, X
  };
  const bool was = vask_theme::DARK;
  for (const Case& c : {Case{false, {true, false, false}}, Case{true, {true, true, false}}}) {
    vask_theme::DARK = c.dark;
    draw();
    std::vector<const tk::shape::RectShape*> fills;
    std::vector<tk::Rect> outlines;
    for (const auto& s : shapes) {
      const auto* r = std::get_if<tk::shape::RectShape>(&s.shape);
      if (!r || std::abs(r->rect.width() - 8) > 0.01f || std::abs(r->rect.height() - 14) > 0.01f) continue;
      if (r->stroke.width > 0) {
        outlines.push_back(r->rect);
      } else {
        fills.push_back(r);
      }
    }
    ASSERT_EQ(fills.size(), 3u) << c.dark;
    for (size_t i = 0; i < fills.size(); ++i) {
      const bool ringed = std::any_of(outlines.begin(), outlines.end(), [&](const tk::Rect& o) { return o == fills[i]->rect; });
      EXPECT_EQ(ringed, c.outlined[i]) << "channel " << i << (c.dark ? " dark" : " light");
    }
  }
  vask_theme::DARK = was;
}

TEST_F(Card, BarsTakeTheChannelColourKeptVisibleOnTheirTrack) {
  struct Case {
    bool dark;
    tk::Color w, k;
  };
  const bool was = vask_theme::DARK;
  for (const Case& c : {Case{false, tk::Color::rgb(190, 190, 190), tk::Color::rgb(0, 0, 0)},
                        Case{true, tk::Color::rgb(255, 255, 255), tk::Color::rgb(15, 15, 15)}}) {
    vask_theme::DARK = c.dark;
    draw();
    const auto b = bars();
    ASSERT_EQ(b.size(), 6u) << c.dark;  // three tracks, each with its fill
    const tk::Color track = b[0]->fill;
    EXPECT_EQ(b[2]->fill, track);
    EXPECT_EQ(b[1]->fill, c.w) << c.dark;
    EXPECT_EQ(b[3]->fill, c.k) << c.dark;
    EXPECT_EQ(b[5]->fill, tk::Color::rgb(128, 128, 128)) << c.dark;  // no such channel on the printer
    // W has the most ink: its fill spans the track; K half of it, X a quarter.
    EXPECT_FLOAT_EQ(b[1]->rect.width(), b[0]->rect.width());
    EXPECT_FLOAT_EQ(b[3]->rect.width(), b[0]->rect.width() / 2);
    EXPECT_FLOAT_EQ(b[5]->rect.width(), b[0]->rect.width() / 4);
  }
  vask_theme::DARK = was;
}

TEST_F(Card, EmptyChannelsNarrowCardsAndWarnings) {
  for (auto& ch : app->last_rip->result.ink.channels) ch.ml = 0;
  app->last_rip->result.warnings = {"art prints at 120 dpi", "W is thin", "the sheet is long"};
  room = {120, 600};
  const auto tree = draw().tree();
  const auto b = bars();
  ASSERT_EQ(b.size(), 3u);  // tracks only: nothing is divided by zero
  for (const auto* r : b) EXPECT_FLOAT_EQ(r->rect.width(), 30);
  std::vector<std::string> warnings;
  for (const auto& t : texts(shapes))
    if (t == "art prints at 120 dpi" || t == "W is thin" || t == "the sheet is long") warnings.push_back(t);
  EXPECT_EQ(warnings, (std::vector<std::string>{"art prints at 120 dpi", "W is thin", "the sheet is long"}));
  EXPECT_TRUE(node(tree, "\uE4E0  W is thin"));
}

// A warning longer than the card is wide goes on over more lines: none of it is painted past
// the card's edge, where the panel would cut it off.
TEST_F(Card, ALongWarningWrapsInsideTheCard) {
  const std::string warning = "logo-final-approved.svg has a cut contour, printed as a line because this sheet isn't cut";
  app->last_rip->result.warnings = {warning, "W is thin"};
  const auto tree = draw().tree();
  std::vector<tk::shape::Text> lines;
  for (const auto& t : vask_ui::testing::shapes_of<tk::shape::Text>(shapes))
    if (t.galley->text().starts_with("logo-final") || t.galley->text() == "W is thin") lines.push_back(t);
  ASSERT_EQ(lines.size(), 2u);
  const tk::shape::Text& long_one = lines[0];
  EXPECT_GT(long_one.galley->rows.size(), 1u);
  EXPECT_LE(long_one.pos.x + long_one.galley->size().x, room.x);
  // The short one comes below every line of the long one.
  EXPECT_GE(lines[1].pos.y, long_one.pos.y + long_one.galley->size().y - 0.5f);
  EXPECT_TRUE(node(tree, "\uE4E0  " + warning));
}

TEST_F(Card, ACardTallerThanItsRoomScrolls) {
  const tk::ScrollArea area(tk::Id::from("tavelon-last-rip"));
  for (const auto& [height, scrolls] : {std::pair{600.0f, false}, std::pair{120.0f, true}}) {
    room = {300, height};
    const std::string key = "tavelon-last-rip-height-" + std::to_string(height);
    draw(key);  // measured below the foot
    draw(key);
    const auto tree = draw(key).tree();
    const tk::Node* total = node(tree, "Total  $2.88");
    ASSERT_TRUE(total && total->bounds) << height;
    h_.move_to({150, height - 20});
    h_.push(tk::event::Scroll{{0, -200}});
    draw(key);
    draw(key);
    EXPECT_EQ(area.offset(h_.ctx()) > 0, scrolls) << height;
    if (!scrolls) { EXPECT_NEAR(total->bounds->max.y, height, 60) << "the card sits at the foot"; }
  }
}

// Scrolled, the card keeps the gaps between its rows: it is the same card, and it measures the
// same, so the next frame scrolls it again rather than setting it unscrolled below the foot.
TEST_F(Card, AScrolledCardKeepsItsRowsAndItsHeight) {
  struct Seen {
    float kept, w_to_k, head_to_total;
  };
  const auto settle = [&](float height) {
    room = {300, height};
    const std::string key = "tavelon-last-rip-steady-" + std::to_string(height);
    std::vector<float> kept;
    tk::TreeUpdate tree;
    for (int f = 0; f < 6; ++f) {
      tree = draw(key).tree();
      kept.push_back(*h_.ctx().temp<float>(tk::Id::from(key)));
    }
    const tk::Node* head = node(tree, "card.prn");
    const tk::Node* w = node(tree, "W  4.00 ml  $0.500");
    const tk::Node* k = node(tree, "K  2.00 ml  $0.250");
    const tk::Node* total = node(tree, "Total  $2.88");
    EXPECT_TRUE(head && head->bounds && w && w->bounds && k && k->bounds && total && total->bounds) << height;
    if (!head || !head->bounds || !w || !w->bounds || !k || !k->bounds || !total || !total->bounds) return Seen{};
    // From the third frame on nothing changes.
    for (size_t f = 3; f < kept.size(); ++f) EXPECT_EQ(kept[f], kept[2]) << height << " frame " << f;
    return Seen{kept.back(), k->bounds->min.y - w->bounds->min.y, total->bounds->min.y - head->bounds->min.y};
  };
  const Seen plain = settle(600);
  for (const float height : {220.0f, 200.0f, 150.0f}) {
    const Seen scrolled = settle(height);
    EXPECT_FLOAT_EQ(scrolled.kept, plain.kept) << height;
    EXPECT_FLOAT_EQ(scrolled.w_to_k, plain.w_to_k) << height;
    EXPECT_FLOAT_EQ(scrolled.head_to_total, plain.head_to_total) << height;
  }
}

}  // namespace
}  // namespace corvel_gui::app
