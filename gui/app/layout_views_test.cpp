#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "gui/testing/app_start.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/kit_test_util.hpp"

namespace corvel_gui::app {
namespace {

std::optional<vask_toolkit::Rect> layout_bounds_of(const vask_toolkit::TreeUpdate& tree, std::string_view label) {
  for (const auto& [id, node] : tree.nodes)
    if (node.label == label) return node.bounds;
  return std::nullopt;
}


bool has(const vask_toolkit::TreeUpdate& tree, std::string_view label) { return layout_bounds_of(tree, label).has_value(); }

// Two artworks, the first placed once with 5 copies asked for, the second once.
// The App's own input hook, as the window runs it before each frame.
struct Drive : vask_toolkit::Plugin {
  App* app = nullptr;
  vask_toolkit::Context* ctx = nullptr;
  std::string_view debug_name() const override { return "drive"; }
  void input_hook(vask_toolkit::RawInput& raw) override {
    if (app) app->raw_input_hook(*ctx, raw);
  }
};

struct LayoutTab : AppStart {
  void SetUp() override { make(""); }
  void make(std::string script) {
    app_.reset();
    AppStart::SetUp();
    if (shipped_) ship();
    h_ = std::make_unique<vask_toolkit::testing::Harness>(window_);
    h_->ctx().enable_a11y();
    StartInput in;
    in.env = [script](std::string_view name) -> std::optional<std::string> {
      if (name == "CORVEL_GUI_SCRIPT" && !script.empty()) return script;
      return std::nullopt;
    };
    app_ = std::make_unique<App>(h_->ctx(), saved_, Hooks{}, in);
    drive_ = std::make_shared<Drive>();
    drive_->app = app_.get();
    drive_->ctx = &h_->ctx();
    h_->ctx().add_plugin(drive_);
    app_->setup.reset();
    auto& l = app_->layout;
    l.sheet_width_mm = 560;
    for (const char* id : {"logo", "badge"}) {
      corvel_core::layout::JobItem item;
      item.id = id;
      item.source = std::string(id) + ".png";
      item.width_mm = 100;
      item.height_mm = 50;
      l.items.push_back(item);
    }
    l.items[0].copies = 5;
    l.placements = {{0, 10, 10, {}}, {1, 200, 10, {}}};
    app_->auto_nest = false;
    h_->set_context_ui([this](vask_toolkit::Context& ctx) { app_->frame_ui(ctx); });
  }
  vask_toolkit::testing::FrameResult run() { return h_->run(); }
  vask_toolkit::Vec2 window_{1500, 940};
  Saved saved_;             // the record the App starts from
  bool shipped_ = false;  // the shipped printer and media in the data home
  std::unique_ptr<vask_toolkit::testing::Harness> h_;
  std::unique_ptr<App> app_;
  std::shared_ptr<Drive> drive_;
};

// The rows typed into by a script, as a person would.
struct TypedRows : LayoutTab {
  void SetUp() override {}
  vask_workflow::driver::Outcome play(const std::string& script, bool lock = true) {
    make(script);
    app_->lock_aspect = lock;
    app_->canvas.selection = 0;
    app_->auto_nest = true;
    if (before_) before_(*app_);
    ::testing::internal::CaptureStdout();
    // The driver paces its steps by the clock; a generous limit for a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app_->workflow->outcome() == vask_workflow::driver::Outcome::None && std::chrono::steady_clock::now() < until) {
      h_->advance(1.0 / 60);
      run();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    out_ = ::testing::internal::GetCapturedStdout();
    fs::remove(app_->workflow->report_path());
    return app_->workflow->outcome();
  }
  std::string out_;
  std::function<void(App&)> before_;  // changes the app before the script runs
};

TEST_F(TypedRows, LockedSizesFollowAndAPositionTurnsAutoNestOff) {
  ASSERT_EQ(play("set \"Width, all copies\" 200;expect value \"Width, all copies\" 200 within 0.01;"
                 "expect value \"Height, all copies\" 100 within 0.01;"
                 "set \"Height, all copies\" 25;expect value \"Width, all copies\" 50 within 0.01"),
            vask_workflow::driver::Outcome::Passed)
      << out_;
  EXPECT_EQ(app_->layout.items[0].width_mm, 50);
  EXPECT_EQ(app_->layout.items[0].height_mm, 25);
  EXPECT_TRUE(app_->auto_nest);  // a resize re-nests
  ASSERT_EQ(play("set \"Position x\" 120;expect value \"Position x\" 120 within 0.01"),
            vask_workflow::driver::Outcome::Passed)
      << out_;
  EXPECT_FALSE(app_->auto_nest);
  EXPECT_EQ(app_->layout.placements[0].x_mm, 120);
}

TEST_F(TypedRows, UnlockedWidthLeavesTheHeightAndCopiesStopAt999) {
  ASSERT_EQ(play("set \"logo width\" 200;expect value \"logo width\" 200 within 0.01;"
                 "click \"logo copies\";key Cmd+A;type 5000;key Enter;expect value \"logo copies\" 999 within 0",
                 false),
            vask_workflow::driver::Outcome::Passed)
      << out_;
  EXPECT_EQ(app_->layout.items[0].width_mm, 200);
  EXPECT_EQ(app_->layout.items[0].height_mm, 50);
  EXPECT_EQ(app_->layout.items[0].copies, 999u);
}

// A card's width stops at 5000 mm and its height at 50000 mm, typed beyond them or pulled
// there by the kept proportions.
TEST_F(TypedRows, TheCardsSizeFieldsStopAtTheirRanges) {
  struct Case {
    const char* field;
    const char* typed;
    bool lock;
    double width, height;
  };
  const Case cases[] = {
      {"logo width", "6000", false, 5000, 50},
      {"logo height", "60000", false, 100, 50000},
      {"logo width", "2", false, 5, 50},
      {"logo width", "5000", true, 5000, 2500},
      {"logo height", "50000", true, 5000, 50000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(fmt::format("{} {}", k.field, k.typed));
    ASSERT_EQ(play(fmt::format("click \"{}\";key Cmd+A;type {};key Enter;wait-idle", k.field, k.typed), k.lock),
              vask_workflow::driver::Outcome::Passed)
        << out_;
    EXPECT_EQ(app_->layout.items[0].width_mm, k.width);
    EXPECT_EQ(app_->layout.items[0].height_mm, k.height);
  }
}

// The canvas's zoom keys (1, − and =) pressed while a card's field has the keyboard stay in
// the field: the zoom is the one the click left.
TEST_F(TypedRows, ZoomKeysPressedInACardsFieldLeaveTheCanvasAlone) {
  const char* keys = "key 1;key Minus;key Equals;wait-idle";
  ASSERT_EQ(play("wait-idle", false), vask_workflow::driver::Outcome::Passed) << out_;
  const double fitted = app_->canvas.camera.scale;
  ASSERT_EQ(play(keys, false), vask_workflow::driver::Outcome::Passed) << out_;
  ASSERT_NE(app_->canvas.camera.scale, fitted) << "the keys zoom the canvas when no field has them";
  for (const char* field : {"logo width", "logo height", "logo copies", "Job name"}) {
    SCOPED_TRACE(field);
    ASSERT_EQ(play(fmt::format("click \"{}\";wait-idle", field), false), vask_workflow::driver::Outcome::Passed) << out_;
    const double clicked = app_->canvas.camera.scale;
    ASSERT_EQ(play(fmt::format("click \"{}\";{}", field, keys), false), vask_workflow::driver::Outcome::Passed) << out_;
    EXPECT_EQ(app_->canvas.camera.scale, clicked);
    EXPECT_EQ(app_->layout.items[0].width_mm, 100);
    EXPECT_EQ(app_->layout.items[0].copies, 5u);
  }
}

// 100 more artworks of 999 copies each: the sheet asks for 99901 copies, 99 short of what it may hold.
void fill_to_the_limit(corvel_core::layout::Layout& l) {
  l.items[0].copies = 1;
  l.placements = {{0, 10, 10, {}}, {1, 200, 10, {}}};
  l.items.resize(101, l.items[1]);
  for (size_t i = 1; i < l.items.size(); ++i) {
    l.items[i].id = fmt::format("art{}", i);
    l.items[i].copies = 999;
  }
}

// A typed count past what a sheet holds is refused and named, the old count kept: later
// edits that measure the sheet again still work. Both with auto-nest on and off.
TEST_F(TypedRows, CopiesPastWhatASheetHoldsAreRefusedAndTheCountKept) {
  for (const bool nest : {true, false}) {
    SCOPED_TRACE(nest);
    before_ = [nest](App& a) {
      fill_to_the_limit(a.layout);
      a.auto_nest = nest;
    };
    ASSERT_EQ(play("click \"logo copies\";key Cmd+A;type 999;key Enter;expect value \"logo copies\" 1 within 0;"
                   "set \"Position x\" 120;expect value \"Position x\" 120 within 0.01"),
              vask_workflow::driver::Outcome::Passed)
        << out_;
    const auto& l = app_->layout;
    EXPECT_EQ(l.items[0].copies, 1u);
    EXPECT_EQ(l.placements.size(), 2u);
    EXPECT_EQ(l.placements[0].x_mm, 120);
    EXPECT_EQ(app_->problem, "Could not make 999 copies of logo: the items ask for 100899 copies in all, more than the "
                             "100000 a sheet may hold");
    EXPECT_NO_THROW(l.validate());
  }
}

TEST_F(LayoutTab, TheTreeNamesTheCanvasCardsAndRows) {
  EXPECT_FALSE(app_->screen_at(0, 0));  // no canvas drawn yet
  run();
  const auto origin = app_->screen_at(0, 0);
  ASSERT_TRUE(origin);
  const auto& v = app_->canvas.viewport;
  EXPECT_NEAR(origin->x, v[0] + 22 + 32, 0.01);  // the film fitted at the start
  EXPECT_NEAR(app_->screen_at(100, 0)->x - origin->x, 100 * app_->canvas.camera.scale, 0.01);
  app_->canvas.camera.scale = 3.7795277;
  app_->canvas.fitted = false;
  const auto r = run();
  for (const char* name : {"Gang sheet", "Select logo", "logo width", "logo height", "logo copies", "Select badge",
                           "Real size", "tavelon-inspector", "Job name", "Gap", "Lead margin"})
    EXPECT_TRUE(has(r.tree(), name)) << name;
  for (const auto& [id, node] : r.tree().nodes)
    if (node.label == "Real size") { EXPECT_EQ(node.value, "100 %"); }
  EXPECT_TRUE(has(r.tree(), "2"));  // the chip counts artworks, not their 6 copies
  EXPECT_FALSE(has(r.tree(), "6"));
  EXPECT_FALSE(has(r.tree(), "Position x"));  // nothing selected
  app_->canvas.selection = 1;
  const auto s = run();
  EXPECT_TRUE(has(s.tree(), "Position x"));
  EXPECT_TRUE(has(s.tree(), "Width, all copies"));
}

// The glyph drawn inside `box` on the window's background layer, when one is.
std::optional<uint32_t> glyph_in(const std::vector<vask_toolkit::ClippedShape>& shapes, const vask_toolkit::Rect& box) {
  for (const auto& s : shapes)
    if (const auto* t = std::get_if<vask_toolkit::shape::Text>(&s.shape); t && box.contains(t->pos))
      for (const auto& row : t->galley->rows)
        for (const auto& g : row.glyphs)
          if (g.codepoint >= 0xE000 && g.codepoint < 0xF900) return g.codepoint;
  return std::nullopt;
}

TEST_F(LayoutTab, TheLockShowsAClosedOrAnOpenLock) {
  std::vector<vask_toolkit::ClippedShape> shapes;
  h_->set_context_ui([this, &shapes](vask_toolkit::Context& ctx) {
    app_->frame_ui(ctx);
    shapes = vask_toolkit::Painter(ctx, vask_toolkit::LayerId::background(), ctx.screen_rect()).shapes_since(0);
  });
  app_->canvas.selection = 0;
  for (const auto& [locked, label, glyph] :
       {std::tuple{true, "Proportions locked", 0xE2FAu}, std::tuple{false, "Proportions free (artwork will stretch)", 0xE306u}}) {
    app_->lock_aspect = locked;
    run();
    const auto r = run();
    const auto at = layout_bounds_of(r.tree(), label);
    ASSERT_TRUE(at) << label;
    EXPECT_EQ(glyph_in(shapes, *at), glyph) << label;
  }
}

TEST_F(LayoutTab, FitToThePrintableWidthShowsItsOwnIcon) {
  std::vector<vask_toolkit::ClippedShape> shapes;
  h_->set_context_ui([this, &shapes](vask_toolkit::Context& ctx) {
    app_->frame_ui(ctx);
    shapes = vask_toolkit::Painter(ctx, vask_toolkit::LayerId::background(), ctx.screen_rect()).shapes_since(0);
  });
  app_->canvas.selection = 0;
  run();
  const auto r = run();
  const auto at = layout_bounds_of(r.tree(), "Fit to the printable width");
  ASSERT_TRUE(at);
  EXPECT_EQ(glyph_in(shapes, *at), 0xE534u);
  // The canvas bar's "fit the film" keeps the other one.
  const auto film = layout_bounds_of(r.tree(), "Fit the film width");
  ASSERT_TRUE(film);
  EXPECT_EQ(glyph_in(shapes, *film), 0xE0A2u);
}

// The About sheet's product name is in the semibold face at 21 points.
TEST_F(LayoutTab, TheAboutSheetNamesTheProductInTheSemiboldFace) {
  std::vector<vask_toolkit::ClippedShape> shapes;
  h_->set_context_ui([this, &shapes](vask_toolkit::Context& ctx) {
    app_->frame_ui(ctx);
    shapes.clear();
    if (const auto layer = ctx.layer_at(ctx.screen_rect().center()))
      shapes = vask_toolkit::Painter(ctx, *layer, ctx.screen_rect()).shapes_since(0);
  });
  app_->about_open = true;
  run();
  run();
  run();
  bool named = false;
  for (const auto& s : shapes)
    if (const auto* t = std::get_if<vask_toolkit::shape::Text>(&s.shape); t && t->galley->text() == "Tavelon") {
      named = true;
      for (const auto& section : t->galley->job.sections) {
        EXPECT_EQ(section.format.font.family, "ui-semibold");
        EXPECT_EQ(section.format.font.size, 21);
      }
    }
  EXPECT_TRUE(named);
}

// The About sheet's website and support address are links: named so to assistive tools, with
// the hand pointer over them.
TEST_F(LayoutTab, TheAboutSheetsAddressesAreLinks) {
  app_->about_open = true;
  run();
  run();
  std::map<std::string, vask_toolkit::Rect> links;
  for (const auto& [id, node] : h_->run_until_still(10).tree().nodes)
    if (node.role == vask_toolkit::Role::Link && node.bounds) links[node.label] = *node.bounds;
  ASSERT_TRUE(links.contains("tavelon.app") && links.contains("support@tavelon.app"));
  h_->move_to(links["support@tavelon.app"].center());
  run();
  EXPECT_EQ(run().cursor(), vask_toolkit::CursorIcon::PointingHand);
}

TEST_F(LayoutTab, AHandPlacedPieceTurnsAutoNestOff) {
  run();
  run();
  app_->auto_nest = true;
  const auto& v = app_->canvas.viewport;
  auto screen = [&](double x, double y) {
    const auto p = app_->canvas.camera.to_screen({{v[0], v[1]}, {v[2], v[3]}}, {x, y});
    return vask_toolkit::Vec2{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  const auto from = screen(50, 30), to = screen(80, 40);
  h_->move_to(from);
  run();
  h_->press(from);
  run();
  for (int i = 1; i <= 4; ++i) {
    h_->move_to(from + (to - from) * (i / 4.0f));
    run();
  }
  h_->release(to);
  run();
  EXPECT_EQ(app_->layout.placements[0].x_mm, 40);
  EXPECT_FALSE(app_->auto_nest);
  EXPECT_EQ(app_->layout.items[0].copies, 1u);  // recounted from the placements
  // The whole drag is one undo step.
  EXPECT_EQ(app_->history.undo.size(), 1u);
}

// A card's size row wraps its height under its width where the card is narrow: the "×"
// goes with the height, never left alone at the end of the width's line.
TEST_F(LayoutTab, TheSizeRowsTimesSignStaysWithTheHeight) {
  for (const vask_toolkit::Vec2 size : {vask_toolkit::Vec2{1000, 640}, vask_toolkit::Vec2{1500, 940}}) {
    SCOPED_TRACE(size.x);
    window_ = size;
    make("");
    h_->ctx().record_painted_texts();
    app_->layout.items[0].width_mm = 180;
    app_->layout.items[0].height_mm = 2500.5;
    h_->run_until_still(20);
    const auto height = vask_ui::testing::latest_rect("dialog:widget:" + app_->layout.items[0].id + " height");
    const auto width = vask_ui::testing::latest_rect("dialog:widget:" + app_->layout.items[0].id + " width");
    ASSERT_TRUE(height && width);
    bool found = false;
    for (const auto& t : h_->ctx().painted_texts())
      if (t.text == "×" && t.rect.center().y > width->min.y - 1 && t.rect.max.x <= height->min.x + 1 &&
          std::abs(t.rect.center().y - height->center().y) < height->height() / 2)
        found = true;
    EXPECT_TRUE(found) << "no \"×\" just before the height field";
  }
}

// A name too long for its card keeps its beginning and ends in "…" (names of a series differ
// at their end, but the start is what is read first and what the cut text must begin with).
TEST_F(LayoutTab, ALongArtworkNameIsCutAtItsEnd) {
  window_ = {1000, 640};
  make("");
  h_->ctx().record_painted_texts();
  const std::string id = "Vereinsfest-Rückenmotiv-mit-allen-Sponsoren-2026-final";
  app_->layout.items[0].id = id;
  h_->run_until_still(20);
  std::vector<std::string> cut;
  for (const auto& t : h_->ctx().painted_texts())
    if (t.text.ends_with("\u2026") && t.text.starts_with("Verein")) cut.push_back(t.text);
  ASSERT_EQ(cut.size(), 1u) << [&] {
    std::string all;
    for (const auto& t : h_->ctx().painted_texts())
      if (t.text.find("Sponsor") != std::string::npos || t.text.find("Verein") != std::string::npos) all += t.text + "|";
    return all;
  }();
  EXPECT_LT(cut[0].size(), id.size());
  EXPECT_TRUE(id.starts_with(cut[0].substr(0, cut[0].size() - 3))) << cut[0];
}

// A size reads with one precision on both sides, on the card and in the inspector: a whole
// width beside a height with a tenth to show gets its ".0" too.
TEST_F(LayoutTab, BothSidesOfASizeShowOnePrecision) {
  h_->ctx().record_painted_texts();
  app_->layout.items[0].width_mm = 80;
  app_->layout.items[0].height_mm = 60.02;
  app_->canvas.selection = 0;
  h_->run_until_still(20);
  std::vector<std::string> shown;
  for (const auto& t : h_->ctx().painted_texts()) shown.push_back(t.text);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "80.0 mm"), 2);  // the card, the inspector
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "60.0 mm"), 2);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "80 mm"), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "100 mm"), 1);  // the whole badge, its card
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "50 mm"), 1);
}

// At the smallest window the side panels are at their narrowest: every control in them still
// shows whole across (fields, buttons, checks), the long values and the cut offset included,
// and at the default size too.
TEST_F(LayoutTab, EveryControlOfTheSidePanelsShowsWholeAtTheSmallestWindow) {
  for (const vask_toolkit::Vec2 size : {vask_toolkit::Vec2{1000, 640}, vask_toolkit::Vec2{1500, 940}}) {
    SCOPED_TRACE(size.x);
    window_ = size;
    make("");
    auto& l = app_->layout;
    l.items[0].id = "club-crest@120x70";
    l.items[0].width_mm = 180;
    l.items[0].height_mm = 2500.5;
    l.items[0].copies = 70;
    l.items[1].width_mm = 120;
    l.items[1].height_mm = 70.04;
    l.marks.cut = true;
    app_->canvas.selection = 0;
    // The wrapped rows come to rest: nothing asks for another frame at once.
    const auto r = h_->run_until_still(20);
    EXPECT_GT(r.output.repaint_delay, 0);
    // The tree's bounds are cut to what shows; the published rectangles are whole.
    auto whole = [](const vask_toolkit::Node& n) {
      for (const char* area : {"dialog:icon:", "dialog:widget:"})
        if (const auto at = vask_ui::testing::latest_rect(area + n.label)) return *at;
      return *n.bounds;
    };
    for (const char* panel : {"tavelon-artwork", "tavelon-inspector"}) {
      const vask_toolkit::Node* top = nullptr;
      for (const auto& [id, n] : r.tree().nodes)
        if (n.label == panel) top = &n;
      ASSERT_TRUE(top && top->bounds) << panel;
      const vask_toolkit::Rect box = *top->bounds;  // the panel's room inside its margins
      size_t seen = 0;
      std::vector<vask_toolkit::Id> next = top->children;
      while (!next.empty()) {
        const vask_toolkit::Node* n = r.tree().find(next.back());
        next.pop_back();
        if (!n) continue;
        next.insert(next.end(), n->children.begin(), n->children.end());
        if (!n->bounds || !(n->actions & vask_toolkit::kActionClick)) continue;
        const vask_toolkit::Vec2 c = n->bounds->center();
        if (c.y < box.min.y || c.y > box.max.y) continue;  // scrolled out of the view
        ++seen;
        const vask_toolkit::Rect at = whole(*n);
        EXPECT_GE(at.min.x, box.min.x - 0.5f) << panel << ": " << n->label;
        EXPECT_LE(at.max.x, box.max.x + 0.5f) << panel << ": " << n->label;
      }
      EXPECT_GT(seen, 10u) << panel;
    }
    // At the default size the rows keep their one line: the arrange buttons, a card's copies
    // row with its turn button, the cut offset beside its check.
    if (size.x < 1500) continue;
    const auto y = [](const std::string& name) {
      for (const char* area : {"dialog:icon:", "dialog:widget:"})
        if (const auto at = vask_ui::testing::latest_rect(area + name)) return at->center().y;
      ADD_FAILURE() << name;
      return 0.0f;
    };
    for (const auto& [a, b] : {std::pair{"Rotate 90°", "Remove this copy"},
                               std::pair{"Width, all copies", "Proportions locked"},
                               std::pair{"badge copies", "Nesting may turn badge 90°"},
                               std::pair{"Contour cut", "Cut offset"}})
      EXPECT_NEAR(y(a), y(b), 1) << a << " / " << b;
  }
}

// The inspector's checks on lines of their own start where the fields of the rows above do.
TEST_F(LayoutTab, TheInspectorsChecksStartAtTheFieldColumn) {
  for (const vask_toolkit::Vec2 size : {vask_toolkit::Vec2{1000, 640}, vask_toolkit::Vec2{1500, 940}}) {
    SCOPED_TRACE(size.x);
    window_ = size;
    make("");
    app_->layout.marks.cut = true;
    const auto r = h_->run_until_still(20);
    const auto field = vask_ui::testing::latest_rect("dialog:widget:Gap");
    ASSERT_TRUE(field);
    size_t seen = 0;
    for (const char* check : {"Crop marks", "Contour cut", "Knock out black (dark garments)", "Vary white with lightness",
                              "Black point compensation", "Pure greys (K only)"}) {
      const auto at = layout_bounds_of(r.tree(), check);
      if (!at) continue;
      ++seen;
      EXPECT_NEAR(at->min.x, field->min.x, 0.5) << check;
    }
    EXPECT_GE(seen, 2u);
  }
}

// The media's name beside its heading and the inks' names beside their swatches are plain
// labels in the muted ink, as tall as the values of the rows around them, not smaller hints.
TEST_F(LayoutTab, TheMediaAndInkNamesAreLabelsNotHints) {
  shipped_ = true;
  make("");
  auto r = h_->run_until_still(20);
  ASSERT_TRUE(app_->printer);
  const auto printable = layout_bounds_of(r.tree(), "560 mm");
  const auto media = layout_bounds_of(r.tree(), app_->media.name);
  ASSERT_TRUE(printable && media);
  EXPECT_FLOAT_EQ(media->height(), printable->height());

  const auto header = layout_bounds_of(r.tree(), "Printer output");
  ASSERT_TRUE(header);
  h_->click_at(header->center());
  r = h_->run_until_still(20);
  std::string names;
  for (const auto& ch : app_->printer->channels) names += (names.empty() ? "" : " ") + ch.name;
  const auto& prn = app_->printer->prn;
  const auto inks = layout_bounds_of(r.tree(), names);
  const auto resolution = layout_bounds_of(r.tree(), fmt::format("{} \u00d7 {} dpi, {} passes", prn.xdpi, prn.ydpi, prn.passes));
  ASSERT_TRUE(inks) << names;
  ASSERT_TRUE(resolution);
  EXPECT_FLOAT_EQ(inks->height(), resolution->height());
}

// One 12 × 18 swatch per channel, in file order, and the names after them joined by single
// spaces: a channel with an empty name still takes its place in the line.
TEST_F(LayoutTab, TheInksRowHasASwatchAndANamePerChannel) {
  using corvel_core::config::InkKind;
  struct Case {
    std::vector<std::pair<const char*, InkKind>> channels;
    const char* names;
  };
  const Case cases[] = {
      {{{"C", InkKind::Cyan}, {"M", InkKind::Magenta}, {"Y", InkKind::Yellow}, {"K", InkKind::Black},
        {"W", InkKind::White}, {"Lc", InkKind::LightCyan}},
       "C M Y K W Lc"},
      {{{"", InkKind::White}, {"K", InkKind::Black}}, " K"},
      {{{"C", InkKind::Cyan}, {"", InkKind::White}, {"K", InkKind::Black}}, "C  K"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.names);
    shipped_ = true;
    make("");
    std::vector<vask_toolkit::ClippedShape> shapes;
    h_->set_context_ui([this, &shapes](vask_toolkit::Context& ctx) {
      app_->frame_ui(ctx);
      shapes = vask_toolkit::Painter(ctx, vask_toolkit::LayerId::background(), ctx.screen_rect()).shapes_since(0);
    });
    h_->run_until_still(20);
    ASSERT_TRUE(app_->printer);
    app_->printer->channels.clear();
    for (const auto& [name, ink] : k.channels) app_->printer->channels.push_back({name, ink, {}, {}, 0});
    const auto header = layout_bounds_of(h_->run().tree(), "Printer output");
    ASSERT_TRUE(header);
    h_->click_at(header->center());
    h_->ctx().record_painted_texts();
    h_->run_until_still(20);
    std::optional<vask_toolkit::Rect> names;
    for (const auto& t : h_->ctx().painted_texts())
      if (t.text == k.names) names = t.rect;
    ASSERT_TRUE(names);
    std::vector<float> lefts;  // the swatches on the names' line
    for (const auto& c : shapes)
      if (const auto* r = std::get_if<vask_toolkit::shape::RectShape>(&c.shape);
          r && r->fill.a == 255 && std::abs(r->rect.width() - 12) < 0.01f && std::abs(r->rect.height() - 18) < 0.01f &&
          std::abs(r->rect.center().y - names->center().y) < 9 && r->rect.max.x <= names->min.x)
        lefts.push_back(r->rect.min.x);
    ASSERT_EQ(lefts.size(), k.channels.size());
    for (size_t i = 1; i < lefts.size(); ++i) EXPECT_FLOAT_EQ(lefts[i] - lefts[i - 1], 15) << i;
  }
}

// The canvas bar keeps its one row and every control of it inside the canvas's room, the
// garment dots and the colour well at its end included, at the smallest window and the default.
TEST_F(LayoutTab, EveryControlOfTheCanvasBarShowsWholeAtTheSmallestWindow) {
  for (const vask_toolkit::Vec2 size : {vask_toolkit::Vec2{1000, 640}, vask_toolkit::Vec2{1500, 940}}) {
    SCOPED_TRACE(size.x);
    window_ = size;
    make("");
    const auto r = h_->run_until_still(20);
    const auto room = layout_bounds_of(r.tree(), "tavelon-layout");
    ASSERT_TRUE(room);
    const vask_toolkit::Node* bar = nullptr;
    for (const auto& [id, n] : r.tree().nodes)
      if (n.label == "tavelon-canvas-bar") bar = &n;
    ASSERT_TRUE(bar && bar->bounds);
    std::vector<std::string> seen;
    std::vector<vask_toolkit::Id> next = bar->children;
    while (!next.empty()) {
      const vask_toolkit::Node* n = r.tree().find(next.back());
      next.pop_back();
      if (!n) continue;
      next.insert(next.end(), n->children.begin(), n->children.end());
      if (!n->bounds || !(n->actions & vask_toolkit::kActionClick)) continue;
      seen.push_back(n->label);
      const vask_toolkit::Rect at = *n->bounds;
      EXPECT_GE(at.min.x, room->min.x - 0.5f) << n->label;
      EXPECT_LE(at.max.x, room->max.x + 0.5f) << n->label;
      EXPECT_GE(at.min.y, bar->bounds->min.y - 0.5f) << n->label;  // one row
      EXPECT_LE(at.max.y, bar->bounds->max.y + 0.5f) << n->label;
    }
    for (const char* name : {"Nest now", "Shapes", "Real size", "Preview on a black garment", "Preview on a navy garment",
                             "Preview on any garment colour"})
      EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
  }
}

// The artwork header's chip counts artworks, not copies; an empty sheet has no chip and no
// list, only the drop zone under the job name and the trim switch.
TEST_F(LayoutTab, TheHeaderCountsArtworksAndAnEmptySheetShowsTheDropZone) {
  // Texts of the header row: what lies between the panel's top and the job name.
  auto header = [](const vask_toolkit::TreeUpdate& tree) {
    std::vector<std::string> out;
    const auto panel = layout_bounds_of(tree, "tavelon-artwork");
    const auto name = layout_bounds_of(tree, "Job name");
    if (!panel || !name) return out;
    for (const auto& [id, n] : tree.nodes)
      if (n.role == vask_toolkit::Role::Label && n.bounds && n.bounds->min.y >= panel->min.y &&
          n.bounds->max.y <= name->min.y && n.bounds->min.x >= panel->min.x && n.bounds->max.x <= panel->max.x)
        out.push_back(n.label);
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* name;
    size_t items;
    std::vector<std::string> header;
    bool list;
  };
  const Case cases[] = {
      {"two artworks, one of them five copies", 2, {"2"}, true},
      {"one artwork of five copies", 1, {"1"}, true},
      {"an empty sheet", 0, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    make("");
    app_->layout.items.resize(k.items);
    std::erase_if(app_->layout.placements, [&](const auto& p) { return p.item >= k.items; });
    const auto r = h_->run_until_still(20);
    std::vector<std::string> seen = header(r.tree());
    std::erase(seen, "Artwork");
    EXPECT_EQ(seen, k.header);
    EXPECT_EQ(has(r.tree(), "Select logo"), k.list);
    bool zone = false;  // the header's plus button has the same name; the zone is 170 high
    for (const auto& [id, n] : r.tree().nodes)
      zone = zone || (n.label == "Add artwork…" && n.bounds && n.bounds->height() > 100);
    EXPECT_EQ(zone, !k.list);
    EXPECT_TRUE(has(r.tree(), "Trim empty edges of new artwork"));
  }
}

// The sheet canvas zooms at the speed the navigation settings hold, the one the viewers and
// the preferences use: a saved speed past the range is brought into it, not dropped.
TEST_F(LayoutTab, TheSheetCanvasZoomsAtTheSettingsSpeed) {
  struct Case {
    std::optional<double> saved;
    double speed;
  };
  const Case cases[] = {{std::nullopt, 1}, {2, 2}, {10, 4}, {0.1, 0.25}, {0, 0.25}, {-2, 0.25}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.saved ? fmt::format("{}", *k.saved) : "none saved");
    saved_.zoom_speed = k.saved;
    make("");
    h_->run_until_still(20);
    EXPECT_EQ(app_->navigation.zoom_speed, k.speed);
    const auto at = app_->screen_at(200, 20);
    ASSERT_TRUE(at);
    h_->move_to(*at);
    h_->run_until_still(20);
    const double before = app_->canvas.camera.scale;
    h_->push(vask_toolkit::event::Scroll({0, 100}, vask_toolkit::ScrollUnit::Point, vask_toolkit::Modifiers::cmd()));
    run();
    EXPECT_NEAR(app_->canvas.camera.scale / before, std::exp(k.speed * 0.005 * 100), 1e-6);
  }
}

// A garment backdrop in the table marks its dot; one that is only the custom colour rings the
// colour well instead (grown by 3 points, 1.5 points in the accent).
TEST_F(LayoutTab, TheCustomGarmentRingsTheWellOnlyWhenNoDotIsChosen) {
  using Rgb = std::array<uint8_t, 3>;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h_->set_context_ui([this, &shapes](vask_toolkit::Context& ctx) {
    app_->frame_ui(ctx);
    shapes = vask_toolkit::Painter(ctx, vask_toolkit::LayerId::background(), ctx.screen_rect()).shapes_since(0);
  });
  const Rgb red{0xC8, 0x32, 0x32}, blue{0x20, 0x40, 0xD0}, black{0x19, 0x19, 0x19}, navy{0x19, 0x23, 0x46};
  struct Case {
    const char* name;
    std::optional<Rgb> backdrop;
    Rgb custom;
    bool ring;
    const char* dot;  // the garment dot shown chosen, if any
  };
  const Case cases[] = {
      {"film", std::nullopt, red, false, nullptr},
      {"the custom colour", red, red, true, nullptr},
      {"a table colour", navy, red, false, "Preview on a navy garment"},
      {"a table colour that is the custom one too", black, black, false, "Preview on a black garment"},
      {"neither", blue, red, false, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    app_->canvas.backdrop = k.backdrop;
    app_->garment = k.custom;
    run();
    const auto r = run();
    const auto well = layout_bounds_of(r.tree(), "Preview on any garment colour");
    ASSERT_TRUE(well);
    const vask_toolkit::Rect around = well->expand(3);
    bool ringed = false;
    for (const auto& c : shapes)
      if (const auto* s = std::get_if<vask_toolkit::shape::RectShape>(&c.shape))
        ringed = ringed || (s->rect == around && s->stroke.width == 1.5f);
    EXPECT_EQ(ringed, k.ring);
    for (const char* name : {"Preview on a black garment", "Preview on a white garment",
                             "Preview on a heather grey garment", "Preview on a navy garment"}) {
      const vask_toolkit::Node* dot = nullptr;
      for (const auto& [id, n] : r.tree().nodes)
        if (n.label == name) dot = &n;
      ASSERT_TRUE(dot) << name;
      EXPECT_EQ(dot->selected.value_or(false), k.dot && std::string_view(k.dot) == name) << name;
    }
  }
}

// The artwork under the pointer is a card the pointer is over where the card shows: a card
// scrolled up behind the job name and the trim switch is not under the pointer there.
TEST_F(LayoutTab, OnlyAShownCardIsTheArtworkUnderThePointer) {
  auto& items = app_->layout.items;
  for (int i = 2; i < 14; ++i) {
    corvel_core::layout::JobItem item = items[1];
    item.id = fmt::format("art-{}", i);
    items.push_back(item);
  }
  auto r = h_->run_until_still(20);
  const auto first = layout_bounds_of(r.tree(), "Select logo");
  ASSERT_TRUE(first);
  h_->move_to(first->center());
  r = h_->run_until_still(20);
  EXPECT_EQ(app_->canvas.highlight, std::optional<size_t>(0));
  h_->push(vask_toolkit::event::Scroll({0, -1e6f}));
  r = h_->run_until_still(20);
  ASSERT_FALSE(has(r.tree(), "Select logo")) << "the list did not scroll";
  for (const char* above : {"Job name", "Trim empty edges of new artwork"}) {
    SCOPED_TRACE(above);
    const auto at = layout_bounds_of(r.tree(), above);
    ASSERT_TRUE(at);
    h_->move_to(at->center());
    r = h_->run_until_still(20);
    EXPECT_EQ(app_->canvas.highlight, std::nullopt);
  }
}

// The job name's hint stands in the box's row, left of it and on its middle line.
TEST_F(LayoutTab, TheJobNameHintStandsBesideItsBox) {
  const auto r = h_->run_until_still(20);
  std::optional<vask_toolkit::Rect> hint, box;
  for (const auto& [id, n] : r.tree().nodes)
    if (n.label == "Job name" && n.bounds) (n.role == vask_toolkit::Role::Label ? hint : box) = n.bounds;
  ASSERT_TRUE(hint && box);
  EXPECT_LE(hint->max.x, box->min.x);
  EXPECT_NEAR(hint->center().y, box->center().y, 1.0f);
}

// A modal sheet over the window: the drop zone behind it is neither lit by the pointer nor
// clicked; without the sheet it is both.
TEST_F(LayoutTab, TheDropZoneBehindASheetTakesNoHoverOrClick) {
  app_->layout.items.clear();
  app_->layout.placements.clear();
  std::vector<vask_toolkit::ClippedShape> shapes;
  h_->set_context_ui([this, &shapes](vask_toolkit::Context& ctx) {
    app_->frame_ui(ctx);
    shapes = vask_toolkit::Painter(ctx, vask_toolkit::LayerId::background(), ctx.screen_rect()).shapes_since(0);
  });
  auto r = h_->run_until_still(20);
  std::optional<vask_toolkit::Rect> zone;  // the header's plus button has the same name; the zone is 170 high
  for (const auto& [id, n] : r.tree().nodes)
    if (n.label == "Add artwork…" && n.bounds && n.bounds->height() > 100) zone = n.bounds;
  ASSERT_TRUE(zone);
  setenv("CORVEL_GUI_PICK", "", 1);  // the picker picks nothing
  for (const bool sheet : {false, true}) {
    SCOPED_TRACE(sheet ? "the about sheet open" : "no sheet");
    app_->about_open = sheet;
    h_->move_to(zone->center());
    h_->run_until_still(20);
    bool lit = false;
    for (const auto& c : shapes)
      if (const auto* s = std::get_if<vask_toolkit::shape::RectShape>(&c.shape))
        lit = lit || (s->rect == zone->shrink(1) && s->fill == theme::current().accent_soft);
    EXPECT_EQ(lit, !sheet);
    app_->last_asked.reset();
    h_->click_at(zone->center());
    h_->run_until_still(20);
    EXPECT_EQ(app_->last_asked, sheet ? std::nullopt : std::optional<std::string>("file.add_artwork"));
  }
  unsetenv("CORVEL_GUI_PICK");
}

}  // namespace
}  // namespace corvel_gui::app
