// Every workspace at the smallest window and the default one, at 100 % and 150 %, day and
// night: no two texts overlap, no text is cut by its clip without an ellipsis, and the tab
// bar's items keep their places whichever tab is shown.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unordered_map>

#include "gui/app/frames.hpp"
#include "core/jobs/queue.hpp"

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/app_start.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;

struct LookCase {
  tk::Vec2 window;
  float zoom;
  const char* theme;
};

std::string describe(const tk::Context::PaintedText& t) {
  return fmt::format("\"{}\" at ({:.0f}, {:.0f})–({:.0f}, {:.0f}) in ({:.0f}, {:.0f})–({:.0f}, {:.0f})", t.text,
                     t.rect.min.x, t.rect.min.y, t.rect.max.x, t.rect.max.y, t.clip.min.x, t.clip.min.y, t.clip.max.x,
                     t.clip.max.y);
}

// What a person sees of a text: its box within its clip.
tk::Rect shown(const tk::Context::PaintedText& t) { return t.rect.intersect(t.clip); }

bool blank(std::string_view text) { return text.find_first_not_of(" \t\n") == std::string_view::npos; }

// Texts laid over each other in one layer, and texts their clip cuts without an ellipsis;
// a text scrolled wholly out of its clip is not shown and counts for neither.
std::vector<std::string> look_faults(const std::vector<tk::Context::PaintedText>& texts) {
  std::vector<std::string> faults;
  std::vector<const tk::Context::PaintedText*> seen;
  for (const auto& t : texts) {
    if (blank(t.text) || !shown(t).is_positive()) continue;
    seen.push_back(&t);
    constexpr float kSlack = 1.0f;  // a row's box may touch the next one's
    const tk::Rect inner = t.clip.expand(kSlack);
    const bool across = inner.min.x <= t.rect.min.x && t.rect.max.x <= inner.max.x;
    const bool down = inner.min.y <= t.rect.min.y && t.rect.max.y <= inner.max.y;
    // A row at a scroll area's foot may be cut there: the area's bar says there is more.
    if (!t.elided && (!across || (!down && !t.scrolled)))
      faults.push_back("cut without an ellipsis: " + describe(t));
  }
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) {
      if (!(seen[i]->layer == seen[j]->layer)) continue;
      const tk::Rect a = shown(*seen[i]).shrink(1.5f), b = shown(*seen[j]).shrink(1.5f);
      if (a.is_positive() && b.is_positive() && a.intersects(b))
        faults.push_back("overlap: " + describe(*seen[i]) + " and " + describe(*seen[j]));
    }
  return faults;
}

bool is_control(tk::Role r) {
  using R = tk::Role;
  for (const R c : {R::Button, R::Link, R::TextInput, R::SearchInput, R::ComboBox, R::CheckBox, R::RadioButton,
                    R::Slider, R::SpinButton, R::Tab, R::DisclosureTriangle, R::ColorWell})
    if (r == c) return true;
  return false;
}

// Controls that run past the side of the window's frame they stand in (a band, a side panel,
// the canvas), which cuts them off there. Up and down a panel scrolls, so only across counts.
std::vector<std::string> clipped_controls(const tk::TreeUpdate& tree) {
  std::unordered_map<tk::Id, const tk::Node*> by_id;
  std::unordered_map<tk::Id, tk::Id> parent;
  for (const auto& [id, n] : tree.nodes) {
    by_id[id] = &n;
    for (const tk::Id c : n.children) parent[c] = id;
  }
  std::vector<std::string> faults;
  for (const auto& [id, n] : tree.nodes) {
    if (!is_control(n.role) || !n.bounds || !n.bounds->is_positive()) continue;
    for (auto up = parent.find(id); up != parent.end(); up = parent.find(up->second)) {
      const tk::Node* frame = by_id[up->second];
      if (!frame || frame->role != tk::Role::Group || !frame->label.starts_with("tavelon-") || !frame->bounds) continue;
      constexpr float kMargin = 14;  // a frame's inner margins, inside its clip
      const tk::Rect f = frame->bounds->expand(kMargin);
      if (n.bounds->min.x < f.min.x - 0.5f || n.bounds->max.x > f.max.x + 0.5f)
        faults.push_back(fmt::format("\"{}\" at {:.0f}–{:.0f} runs out of {} ({:.0f}–{:.0f})", n.label,
                                     n.bounds->min.x, n.bounds->max.x, frame->label, frame->bounds->min.x,
                                     frame->bounds->max.x));
      break;
    }
  }
  return faults;
}

std::optional<tk::Rect> named_bounds(const tk::TreeUpdate& tree, std::string_view label) {
  for (const auto& [id, n] : tree.nodes)
    if (n.label == label && n.bounds) return n.bounds;
  return std::nullopt;
}

struct SizesDrive : tk::Plugin {
  App* app = nullptr;
  tk::Context* ctx = nullptr;
  std::string_view debug_name() const override { return "drive"; }
  void input_hook(tk::RawInput& raw) override {
    if (app) app->raw_input_hook(*ctx, raw);
  }
};

class LookAtEverySize : public AppStart {
 protected:
  void make(const LookCase& c) {
    app_.reset();
    h_ = std::make_unique<tk::testing::Harness>(c.window);
    h_->ctx().enable_a11y();
    h_->ctx().record_painted_texts();
    h_->ctx().set_zoom_factor(c.zoom);
    if (!fs::exists(dir() / "art")) {
      ship();
      fs::create_directories(dir() / "art");
      namespace fixture = corvel_core::pipeline::testing;
      fixture::write_logo(dir() / "art" / "Vereinsabzeichen-Sommerfest.png", 240, 240, 1);
      fixture::write_logo(dir() / "art" / "customer-order-4711-front.png", 360, 140, 4);
    }
    StartInput in;
    const std::string theme = c.theme;
    const std::string out = (dir() / "out").string();
    in.env = [theme, out](std::string_view name) -> std::optional<std::string> {
      if (name == "CORVEL_GUI_THEME") return theme;
      if (name == "CORVEL_GUI_OUT") return out;
      if (name == "CORVEL_GUI_PRINTER") return std::string("rezura-dtf-60");
      return std::nullopt;
    };
    app_ = std::make_unique<App>(h_->ctx(), Saved{}, Hooks{}, in);
    drive_ = std::make_shared<SizesDrive>();
    drive_->app = app_.get();
    drive_->ctx = &h_->ctx();
    h_->ctx().add_plugin(drive_);
    app_->setup.reset();
    h_->set_context_ui([this](tk::Context& ctx) { app_->frame_ui(ctx); });
  }
  void add_artwork() {
    app_->add_files({dir() / "art" / "Vereinsabzeichen-Sommerfest.png", dir() / "art" / "customer-order-4711-front.png"},
                    h_->ctx());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app_->layout.items.size() < 2 && std::chrono::steady_clock::now() < until) {
      h_->run();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(app_->layout.items.size(), 2u);
  }
  tk::testing::FrameResult settle() {
    h_->run_until_still(20);
    return h_->run_until_still(20);
  }
  // A click on the control of that name, over three frames as a person's.
  void click(std::string_view label) {
    const auto at = named_bounds(settle().tree(), label);
    ASSERT_TRUE(at) << label;
    const tk::Vec2 p = at->center() * h_->ctx().zoom_factor();  // the runner's points, at zoom 1
    h_->move_to(p);
    h_->run();
    h_->press(p);
    h_->run();
    h_->release(p);
    h_->run();
  }
  std::unique_ptr<tk::testing::Harness> h_;
  std::unique_ptr<App> app_;
  std::shared_ptr<SizesDrive> drive_;
};

const LookCase kLooks[] = {
    {{1000, 640}, 1.0f, "dark"},  {{1000, 640}, 1.0f, "light"}, {{1000, 640}, 1.5f, "dark"},
    {{1000, 640}, 1.5f, "light"}, {{1500, 940}, 1.0f, "dark"},  {{1500, 940}, 1.5f, "light"},
};

std::string label_of(const LookCase& c) {
  return fmt::format("{}x{} at {:.0f} %, {}", c.window.x, c.window.y, c.zoom * 100, c.theme);
}

TEST_F(LookAtEverySize, NoTextOverlapsOrIsCutWithoutAnEllipsis) {
  for (const LookCase& c : kLooks) {
    make(c);
    add_artwork();
    for (const Tab tab : {Tab::Layout, Tab::Proof, Tab::Cut, Tab::Inspect, Tab::Jobs}) {
      SCOPED_TRACE(label_of(c) + ", tab " + std::to_string(static_cast<int>(tab)));
      app_->tab = tab;
      settle();
      for (const std::string& f : look_faults(h_->ctx().painted_texts())) ADD_FAILURE() << f;
    }
    // The status strip with a long message and with an error and its dismiss button.
    app_->tab = Tab::Layout;
    app_->status = "Ready. Add artwork to start a sheet, or drop a saved layout here to open it again; the "
                  "hot folders and the output folder are at the right of this strip.";
    settle();
    for (const std::string& f : look_faults(h_->ctx().painted_texts())) ADD_FAILURE() << "status: " << f;
    app_->problem = "Could not read /srv/share/orders/2026/customer-order-4711/front-print-final-v3.png: the file "
                    "is damaged (IDAT: incorrect data check)";
    settle();
    for (const std::string& f : look_faults(h_->ctx().painted_texts())) ADD_FAILURE() << "error: " << f;
  }
}

// The Jobs rows keep their chips on screen at every size; where a row is short of room its
// cost and film go onto its time line.
TEST_F(LookAtEverySize, JobRowsKeepTheirChipsOnScreen) {
  const fs::path out = dir() / "out";
  fs::create_directories(out);
  for (const auto& [job, cut] : {std::pair{"customer-order-4711-front", true}, {"banner-01", false}}) {
    corvel_core::jobs::QueueEntry e;
    e.job = job;
    e.created_utc = "2024-03-05T14:03:12Z";
    e.source = std::string(job) + ".png";
    e.status = corvel_core::jobs::JobStatus::Done;
    e.total_cost = 1.5;
    e.film_length_mm = 1234;
    if (cut) e.cut_status = corvel_core::jobs::CutStatus::Written;
    std::ofstream(out / (std::string(job) + ".prn")) << "PRN";
    e.prn = (out / (std::string(job) + ".prn")).string();
    corvel_core::jobs::append_queue(out, e);
  }
  for (const LookCase& c : kLooks) {
    SCOPED_TRACE(label_of(c));
    make(c);
    app_->tab = Tab::Jobs;
    app_->refresh_queue_now();
    const auto r = settle();
    const tk::Rect screen = h_->ctx().screen_rect();
    size_t ripped = 0;
    for (const auto& [id, n] : r.tree().nodes) {
      if (n.label != "Ripped" && n.label != "Cut file ready") continue;
      ASSERT_TRUE(n.bounds) << n.label;
      EXPECT_LE(n.bounds->max.x, screen.max.x - 20) << n.label;
      ripped += n.label == "Ripped";
    }
    EXPECT_EQ(ripped, 2u);
    // The cost and film are there either way.
    bool cost = false;
    for (const auto& [id, n] : r.tree().nodes) cost |= n.label.find("$1.50") != std::string::npos;
    EXPECT_TRUE(cost);
    for (const std::string& f : look_faults(h_->ctx().painted_texts())) ADD_FAILURE() << f;
  }
}

// Every control stands wholly inside its frame, and the canvas keeps its least width: at the
// smallest window the side panels fold to strips before it gets narrower.
TEST_F(LookAtEverySize, NoControlIsClippedAndTheCanvasKeepsItsWidth) {
  const std::pair<Tab, const char*> canvases[] = {{Tab::Layout, "tavelon-layout"},
                                                  {Tab::Proof, "tavelon-proof"},
                                                  {Tab::Cut, "tavelon-cut"},
                                                  {Tab::Inspect, "tavelon-prn-view"},
                                                  {Tab::Jobs, nullptr}};
  for (const LookCase& c : kLooks) {
    make(c);
    add_artwork();
    for (const auto& [tab, canvas] : canvases) {
      SCOPED_TRACE(label_of(c) + ", tab " + std::to_string(static_cast<int>(tab)));
      app_->tab = tab;
      const auto r = settle();
      for (const std::string& f : clipped_controls(r.tree())) ADD_FAILURE() << f;
      if (!canvas) continue;
      const auto at = named_bounds(r.tree(), canvas);
      ASSERT_TRUE(at) << canvas;
      EXPECT_GE(at->width(), frames::kMinCanvas - 0.5f) << canvas;
    }
  }
}

// Which panels fold: none while both fit at their floors beside the least canvas, the one the
// user needs less first, the other when one strip is not enough, and a lone panel alone.
TEST(PanelFolds, TheLessNeededPanelFoldsFirstThenTheOther) {
  const frames::Side left{"l", "tavelon-l", 220, 210, 420, {}, "the left panel"};
  const frames::Side right{"r", "tavelon-r", 280, 270, 460, {}, "the right panel"};
  struct Case {
    const frames::Side *l, *r;
    float content;
    bool right_first;
    frames::Folds folds;
  };
  const Case cases[] = {
      {&left, &right, 900, true, {}},             // 210 + 270 + 420 fits exactly
      {&left, &right, 899, true, {false, true}},  // the inspector first
      {&left, &right, 899, false, {true, false}},
      {&left, &right, 660, true, {false, true}},  // 30 + 210 + 420: one strip is enough
      {&left, &right, 659, true, {true, true}},
      {&left, &right, 719, false, {true, true}},  // 30 + 270 + 420 is not
      {nullptr, &right, 690, true, {}},
      {nullptr, &right, 689, false, {false, true}},  // a lone panel folds whichever is first
      {&left, nullptr, 629, true, {true, false}},
      {nullptr, nullptr, 100, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frames::folds(c.l, c.r, c.content, frames::kMinCanvas, {210, 270}, c.right_first), c.folds)
        << c.content << (c.right_first ? " right first" : " left first");
}

// A folded panel opens from its strip over the canvas, which keeps its width, and folds
// again; the choice holds across tabs while the window keeps its size and is forgotten when
// the size changes.
TEST_F(LookAtEverySize, AFoldedPanelOpensFromItsStripOverTheCanvas) {
  make({{1000, 640}, 1.5f, "dark"});
  add_artwork();
  // Layout: the inspector folds, the artwork list stays.
  app_->tab = Tab::Layout;
  auto r = settle();
  EXPECT_TRUE(named_bounds(r.tree(), "tavelon-artwork"));
  EXPECT_FALSE(named_bounds(r.tree(), "tavelon-inspector"));
  EXPECT_FALSE(named_bounds(r.tree(), "Show the artwork list"));
  const auto canvas = named_bounds(r.tree(), "tavelon-layout");
  ASSERT_TRUE(canvas);
  click("Show the inspector");
  r = settle();
  const auto inspector = named_bounds(r.tree(), "tavelon-inspector");
  ASSERT_TRUE(inspector);
  EXPECT_TRUE(named_bounds(r.tree(), "Hide the inspector"));
  EXPECT_GT(inspector->max.x, canvas->min.x);  // over the canvas
  EXPECT_LT(inspector->min.x, canvas->max.x);
  EXPECT_EQ(named_bounds(r.tree(), "tavelon-layout"), canvas);
  // The inspector's own controls answer where they lie over the canvas.
  ASSERT_TRUE(named_bounds(r.tree(), "Crop marks"));
  const bool crop = app_->layout.marks.crop_marks;
  click("Crop marks");
  EXPECT_NE(app_->layout.marks.crop_marks, crop);
  // The Proof tab shares the inspector: open there too.
  app_->tab = Tab::Proof;
  EXPECT_TRUE(named_bounds(settle().tree(), "tavelon-inspector"));
  click("Hide the inspector");
  EXPECT_FALSE(named_bounds(settle().tree(), "tavelon-inspector"));
  // Opened again, then the window's size in points changes and back: folded as at first.
  click("Show the inspector");
  EXPECT_TRUE(named_bounds(settle().tree(), "tavelon-inspector"));
  h_->ctx().set_zoom_factor(1.0f);
  EXPECT_TRUE(named_bounds(settle().tree(), "tavelon-inspector"));
  h_->ctx().set_zoom_factor(1.5f);
  EXPECT_FALSE(named_bounds(settle().tree(), "tavelon-inspector"));
  // Cut: both panels fold, the cutter panel first; each opens on its own.
  app_->tab = Tab::Cut;
  r = settle();
  EXPECT_FALSE(named_bounds(r.tree(), "tavelon-cutter"));
  EXPECT_FALSE(named_bounds(r.tree(), "tavelon-cut-inspector"));
  click("Show the cutter panel");
  r = settle();
  EXPECT_TRUE(named_bounds(r.tree(), "tavelon-cutter"));
  EXPECT_FALSE(named_bounds(r.tree(), "tavelon-cut-inspector"));
}

// The Proof bar on a canvas at its least width (a 700-point window, the inspector beside it)
// takes two rows, and every control on them is whole and answers a click.
TEST_F(LookAtEverySize, TheProofBarTakesTwoRowsOnANarrowCanvas) {
  make({{700, 600}, 1.0f, "light"});
  add_artwork();
  app_->tab = Tab::Proof;
  // The proof starts 400 ms after the tab asks for it and shows a spinner in the bar while it
  // renders, which moves the controls after it: the bar is measured once it has rendered.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((app_->changed_at || app_->busy()) && std::chrono::steady_clock::now() < until) {
    h_->run();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app_->changed_at || app_->busy()) << "the proof never rendered";
  const auto r = settle();
  for (const std::string& f : clipped_controls(r.tree())) ADD_FAILURE() << f;
  const auto bar = named_bounds(r.tree(), "tavelon-proof-bar");
  ASSERT_TRUE(bar);
  EXPECT_GT(bar->height(), 60);
  const std::pair<const char*, const char*> buttons[] = {
      {"Zoom in", "proof.zoom_in"},
      {"Fit", "proof.fit"},
      {"Render again", "proof.render"},
      {"Red", "proof.garment.red"},
      {"Highlight where white ink goes", "proof.white"}};
  for (const auto& [name, id] : buttons) {
    const auto at = named_bounds(settle().tree(), name);
    ASSERT_TRUE(at) << name;
    EXPECT_TRUE(bar->min.x - 0.5f <= at->min.x && at->max.x <= bar->max.x + 0.5f) << name;
    app_->last_asked.reset();
    click(name);
    EXPECT_EQ(app_->last_asked, id) << name;
  }
}

// The workspace tabs and the main action keep their places whichever tab is shown (the
// action's label changes from "RIP sheet" to the Cut tab's).
TEST_F(LookAtEverySize, TheTabBarsItemsKeepTheirPlacesAcrossTabs) {
  for (const LookCase& c : kLooks) {
    SCOPED_TRACE(label_of(c));
    make(c);
    add_artwork();
    // The segments, or the drop-down they turn into where the bar has no room for them.
    std::optional<std::map<std::string, tk::Rect>> first;
    for (const Tab tab : {Tab::Layout, Tab::Proof, Tab::Cut, Tab::Inspect, Tab::Jobs, Tab::Layout}) {
      app_->tab = tab;
      const auto r = settle();
      std::map<std::string, tk::Rect> at;
      for (const auto& [id, n] : r.tree().nodes)
        for (const char* name : {"Workspace", "Layout", "Proof", "Cut", "Inspect PRN", "Jobs"})
          if (n.label == name && n.bounds && n.bounds->max.y < 80) at[name] = *n.bounds;
      ASSERT_TRUE(at.count("Workspace")) << "tab " << static_cast<int>(tab);
      if (!first) {
        first = at;
        continue;
      }
      ASSERT_EQ(at.size(), first->size()) << "tab " << static_cast<int>(tab);
      for (const auto& [name, rect] : at) {
        ASSERT_TRUE(first->count(name)) << name;
        EXPECT_NEAR(rect.min.x, first->at(name).min.x, 0.5f) << name << " on tab " << static_cast<int>(tab);
        EXPECT_NEAR(rect.max.x, first->at(name).max.x, 0.5f) << name << " on tab " << static_cast<int>(tab);
      }
    }
  }
}

// A main action that can't be used says why when the pointer rests on it: the sheet's cut
// is shown on the Cut tab, but "Write cut file" waits for the RIP.
TEST_F(LookAtEverySize, ADisabledMainActionSaysWhyOnHover) {
  make({{1500, 940}, 1.0f, "dark"});
  add_artwork();
  app_->layout.marks.cut = true;
  app_->tab = Tab::Cut;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::optional<tk::Rect> button;
  while (std::chrono::steady_clock::now() < until) {
    h_->advance(1.0 / 60);
    const auto r = h_->run();
    button.reset();
    for (const auto& [id, n] : r.tree().nodes)
      if (n.label == "Write cut file" && n.bounds && n.disabled) button = n.bounds;
    if (button && !app_->cut.working && std::holds_alternative<cut::Worked>(app_->cut.worked)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(std::holds_alternative<cut::Worked>(app_->cut.worked));
  ASSERT_TRUE(button);
  h_->move_to(button->center());
  std::string tip;
  for (int i = 0; i < 120 && tip.empty(); ++i) {
    h_->advance(0.05);
    const auto r = h_->run();
    for (const auto& [id, n] : r.tree().nodes)
      if (n.role == tk::Role::Tooltip) tip = n.label + n.description;
  }
  EXPECT_NE(tip.find("RIP the sheet first"), std::string::npos) << tip;
}

}  // namespace
}  // namespace corvel_gui::app
