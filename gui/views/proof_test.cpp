#include "gui/views/proof.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/views/inspect_fixture.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/toolkit/painter.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using std::chrono::steady_clock;

using views::testing::node_of;

// The picture, not the workspace switch's "Proof".
bool shows_proof(const tk::TreeUpdate& tree) {
  for (const auto& [id, node] : tree.nodes)
    if (node.role == tk::Role::Image && node.label == "Proof") return true;
  return false;
}

// The scripted steps reach the App through its own input hook, as in the window.
struct Drive : tk::Plugin {
  App* app = nullptr;
  tk::Context* ctx = nullptr;
  std::string_view debug_name() const override { return "drive"; }
  void input_hook(tk::RawInput& raw) override { app->raw_input_hook(*ctx, raw); }
};

// The shipped printer and film, one logo on the sheet, on the Proof tab.
struct ProofTab : AppStart {
  void SetUp() override { make(""); }
  void make(const std::string& script) {
    app.reset();
    AppStart::SetUp();
    ship();
    h = std::make_unique<tk::testing::Harness>(tk::Vec2{1500, 940});
    StartInput in;
    in.env = [script, look = look](std::string_view name) -> std::optional<std::string> {
      if (name == "CORVEL_GUI_SCRIPT" && !script.empty()) return script;
      if (name == "CORVEL_GUI_THEME" && !look.empty()) return look;
      return std::nullopt;
    };
    app = std::make_unique<App>(h->ctx(), Saved{}, Hooks{}, in);
    drive = std::make_shared<Drive>();
    drive->app = app.get();
    drive->ctx = &h->ctx();
    h->ctx().add_plugin(drive);
    app->setup.reset();
    ASSERT_TRUE(app->printer);
    namespace fixture = corvel_core::pipeline::testing;
    fixture::write_logo(dir() / "logo.png", 236, 118);
    app->layout = fixture::one_item_layout(dir() / "logo.png", 50, 25, 10, 10, 560, 45);
    h->set_context_ui([this](tk::Context& ctx) { app->frame_ui(ctx); });
    run();
  }
  tk::testing::FrameResult run() { return h->run(); }
  void enter() {
    app->show_workspace(Tab::Proof, h->ctx());
    settle();
  }
  // Frames until no proof renders or waits.
  void settle() {
    const auto until = steady_clock::now() + std::chrono::seconds(120);
    while ((app->proof_task || app->proof_next || app->changed_at) && steady_clock::now() < until) {
      run();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app->proof_task);
    run();
  }
  tk::Vec2 centre_of(std::string_view label) { return views::testing::Pointer{*h}.centre_of(label); }
  void click(tk::Vec2 at) { views::testing::Pointer{*h}.click(at); }
  // The background layer's shapes as the last frame drew them.
  std::vector<tk::ClippedShape> drawn() {
    std::vector<tk::ClippedShape> out;
    h->set_context_ui([this, &out](tk::Context& ctx) {
      app->frame_ui(ctx);
      out = tk::Painter(ctx, tk::LayerId::background(), ctx.screen_rect()).shapes_since(0);
    });
    run();
    h->set_context_ui([this](tk::Context& ctx) { app->frame_ui(ctx); });
    return out;
  }
  std::string look;  // CORVEL_GUI_THEME for the next make()
  std::unique_ptr<tk::testing::Harness> h;
  std::unique_ptr<App> app;
  std::shared_ptr<Drive> drive;
};

TEST_F(ProofTab, TheWhiteButtonAndTheHintFollowThePrintersInks) {
  enter();
  ASSERT_TRUE(app->proof_texture);
  auto r = run();
  EXPECT_TRUE(node_of(r.tree(), "Highlight where white ink goes"));
  EXPECT_TRUE(node_of(r.tree(), "Colour through the output profile, white underneath"));
  EXPECT_TRUE(shows_proof(r.tree()));
  std::erase_if(app->printer->channels, [](const auto& c) { return c.ink == corvel_core::config::InkKind::White; });
  r = run();
  EXPECT_FALSE(node_of(r.tree(), "Highlight where white ink goes"));
  EXPECT_TRUE(node_of(r.tree(), "Colour through the output profile"));
  EXPECT_FALSE(node_of(r.tree(), "Colour through the output profile, white underneath"));
}

TEST_F(ProofTab, WithoutAProofOnlyTheBarAndTheEmptyState) {
  app->layout.placements.clear();
  enter();
  const auto r = run();
  EXPECT_FALSE(app->proof_texture);
  EXPECT_TRUE(node_of(r.tree(), "Nothing to proof yet"));
  EXPECT_TRUE(node_of(r.tree(), "Render again"));
  EXPECT_FALSE(shows_proof(r.tree()));
}

TEST_F(ProofTab, TheBarsButtonsAskForTheirCommands) {
  enter();
  EXPECT_EQ(node_of(run().tree(), "Fit")->value, "100 %");
  app->proof_viewer.zoom_in();
  EXPECT_EQ(node_of(run().tree(), "Fit")->value, "125 %");
  app->proof_viewer.fit();
  EXPECT_EQ(node_of(run().tree(), "Fit")->value, "100 %");
  const std::pair<const char*, const char*> buttons[] = {
      {"Zoom in", "proof.zoom_in"},    {"Zoom out", "proof.zoom_out"},
      {"Fit", "proof.fit"},            {"Render again", "proof.render"},
      {"Red", "proof.garment.red"},    {"Heather grey", "proof.garment.heather_grey"},
      {"Highlight where white ink goes", "proof.white"}};
  for (const auto& [name, id] : buttons) {
    app->last_asked.reset();
    click(centre_of(name));
    EXPECT_EQ(app->last_asked, id) << name;
  }
  // Through the commands: one zoom in, then the fit.
  click(centre_of("Zoom in"));
  EXPECT_EQ(node_of(run().tree(), "Fit")->value, "125 %");
  click(centre_of("Fit"));
  EXPECT_EQ(node_of(run().tree(), "Fit")->value, "100 %");
  // A colour equal to a preset's shows that preset chosen.
  app->backdrop = {0x19, 0x23, 0x46};
  const auto r = run();
  EXPECT_EQ(node_of(r.tree(), "Navy")->selected, true);
  EXPECT_EQ(node_of(r.tree(), "Black")->selected, false);
}

TEST_F(ProofTab, DetailKeepsBetweenTenAndAHundredAndFifty) {
  // Typed as a person would: a set would fail, rightly, on a field that doesn't take its number.
  make("click Detail;key Cmd+A;type 500;key Enter;expect value Detail 150 within 0;"
       "click Detail;key Cmd+A;type 4;key Enter;expect value Detail 10 within 0;"
       "set Detail 72;expect value Detail 72 within 0");
  app->show_workspace(Tab::Proof, h->ctx());
  ::testing::internal::CaptureStdout();
  const auto until = steady_clock::now() + std::chrono::seconds(120);
  while (app->workflow->outcome() == vask_workflow::driver::Outcome::None && steady_clock::now() < until) {
    h->advance(1.0 / 60);
    run();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  fs::remove(app->workflow->report_path());
  EXPECT_EQ(app->workflow->outcome(), vask_workflow::driver::Outcome::Passed) << out;
  EXPECT_EQ(app->proof_detail, 72);
  // The change asked for a proof, drawn at 72 dpi across the 560 mm sheet.
  settle();
  ASSERT_TRUE(app->proof_texture);
  EXPECT_NEAR(h->ctx().texture_size(*app->proof_texture)->x, 560 / 25.4 * 72, 2);
}

// Two seconds of dragging in the garment colour's picker start no proof while the colour
// moves; once it rests, one proof renders the last colour.
TEST_F(ProofTab, AColourDragRendersOnceItRests) {
  enter();
  const uint32_t before = app->proof_count;
  click(centre_of("Any garment colour"));
  std::optional<tk::Rect> square;
  const auto shown = run();
  for (const auto& [id, node] : shown.tree().nodes)
    if (node.label == "Saturation and brightness") square = node.bounds;
  ASSERT_TRUE(square);
  const tk::Vec2 from = square->min + tk::Vec2{4, 4};
  h->move_to(from);
  run();
  h->press(from);
  run();
  // A proof may start only after the colour rested 400 ms; a frame that came that late (a
  // loaded machine) lets one start fairly.
  bool started = false, ran = false;
  tk::Vec2 at = from;
  auto last = steady_clock::now();
  const auto end = last + std::chrono::seconds(2);
  for (int i = 0; steady_clock::now() < end; ++i) {
    const float t = static_cast<float>(i % 100) / 100;
    at = from + tk::Vec2{t * (square->width() - 8), t * (square->height() - 8)};
    h->move_to(at);
    run();
    const auto now = steady_clock::now();
    const bool runs = app->proof_task.has_value();
    started = started || (runs && !ran && now - last < std::chrono::milliseconds(350));
    ran = runs;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(started);
  const std::array<uint8_t, 3> chosen = app->backdrop;
  h->release(at);
  run();
  settle();
  EXPECT_EQ(app->proof_count, before + 1);
  EXPECT_EQ(app->backdrop, chosen);
  EXPECT_NE(chosen, (std::array<uint8_t, 3>{25, 25, 25}));
}

// The garment fills the sheet to its edge, so the line around the sheet stands out from the
// garment in both looks, whatever the garment: the night look's black garment included.
TEST_F(ProofTab, TheSheetsEdgeStandsOutFromEveryGarment) {
  for (const char* chosen : {"dark", "light"}) {
    SCOPED_TRACE(chosen);
    look = chosen;
    make("");
    enter();
    ASSERT_TRUE(app->proof_texture);
    const vask_theme::Tokens t = vask_theme::Tokens::current();
    for (const auto& g : views::kGarments) {
      SCOPED_TRACE(g.name);
      app->backdrop = g.rgb;
      const auto shapes = drawn();
      std::optional<tk::Rect> sheet;
      for (const auto& s : shapes)
        if (const auto* m = std::get_if<tk::shape::MeshShape>(&s.shape); m && m->mesh->texture == *app->proof_texture)
          sheet = m->mesh->bounds();
      ASSERT_TRUE(sheet);
      std::optional<tk::Color> edge;
      for (const auto& s : shapes)
        if (const auto* r = std::get_if<tk::shape::RectShape>(&s.shape)) {
          const tk::Rect e = sheet->expand(1);
          if (std::abs(r->rect.min.x - e.min.x) < 0.01f && std::abs(r->rect.max.y - e.max.y) < 0.01f) edge = r->fill;
        }
      ASSERT_TRUE(edge);
      // What the eye sees: the line over the viewport behind it.
      const vask_theme::Color seen =
          vask_theme::composite({edge->r, edge->g, edge->b, edge->a}, vask_theme::opaque(t.viewport_top));
      const vask_theme::Color garment{g.rgb[0], g.rgb[1], g.rgb[2], 255};
      EXPECT_GE(vask_theme::contrast_ratio(seen, garment), 3.0) << vask_theme::hex::text(seen);
    }
  }
}

}  // namespace
}  // namespace corvel_gui::app
