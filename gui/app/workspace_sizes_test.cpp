// Every workspace at the smallest window and the default one, at 100 % and 150 %, day and
// night: no two texts overlap, no text is cut by its clip without an ellipsis, and the tab
// bar's items keep their places whichever tab is shown.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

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

struct SizesDrive : tk::Plugin {
  App* app = nullptr;
  tk::Context* ctx = nullptr;
  std::string_view debug_name() const override { return "drive"; }
  void input_hook(tk::RawInput& raw) override {
    if (app) app->input_hook(*ctx, raw);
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
