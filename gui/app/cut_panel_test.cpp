// The cutter panel in a real window under a virtual X server of the test's own: what it shows
// for a points-and-QR cutter, a serial cutter without a port, a cutter file that didn't load
// and a printer with no cutter chosen (a screenshot each), and what its edit boxes store.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gui/app/cut_testing.hpp"
#include "gui/main/start.hpp"
#include "gui/theme/theme.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/tree.hpp"
#include "gui/testing/scratch.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using vask_base::Node;
using vask_workflow::tree::Control;

class CutterPanelOnScreen : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    CutWorkspace::SetUp();
    std::ofstream(home() / "cutters/broken.toml") << "name = \"Broken\"\nkind = \n";
    setenv("CORVEL_GUI_PORTS", "/dev/ttyCUT0;/dev/ttyCUT1", 1);
    window_ = std::make_unique<tk::NativeWindow>(testing::bare_window({300, 900}, {40, 40}));
    injector_ = std::make_shared<vask_ui::testing::Injector>();
    window_->ctx().add_plugin(injector_);
    tree_.emplace(vask_workflow::tree::TreeCapture::install(window_->ctx()));
    app_ptr_ = &start(window_->ctx(), {{"CORVEL_GUI_TAB", "cut"}});
  }
  void TearDown() override {
    unsetenv("CORVEL_GUI_PORTS");
    CutWorkspace::TearDown();
  }
  App& app() { return *app_ptr_; }

  // Frames of the panel alone; the slots of the last frame are kept.
  void frames(int n) {
    for (int i = 0; i < n; ++i)
      window_->run_frame([&](tk::Context& ctx) {
        theme::sync(ctx);  // the frame loop's day or night tokens, as the window's mode says
        vask_ui::registry::clear_handles();
        out_ = {};
        ctx.show_root([&](tk::Ui& root) {
          auto area = root.child(root.max_rect().shrink(12), tk::Direction::TopDown);
          app().cutter_panel(area, out_);
        });
        if (out_.picked_cutter || out_.pending_command || out_.transport_edit) kept_ = out_;
      });
  }
  // The last control of that name: a row's control comes after its label.
  std::optional<Control> find(std::string_view name) {
    std::optional<Control> found;
    for (const auto& c : tree_->controls())
      if (c.name == vask_workflow::tree::plain(name)) found = c;
    return found;
  }
  // Shown somewhere, line breaks aside (a wrapped text's name runs its lines together).
  bool shows(std::string_view name) {
    auto squeeze = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    const std::string want = squeeze(vask_workflow::tree::plain(name));
    for (const auto& c : tree_->controls())
      if (squeeze(c.name) == want) return true;
    return false;
  }
  void click(tk::Vec2 at) {
    injector_->next = {tk::event::PointerMoved{at}};
    frames(2);
    injector_->next = {tk::event::PointerButton{at, tk::PointerButton::Primary, true, {}}};
    frames(1);
    injector_->next = {tk::event::PointerButton{at, tk::PointerButton::Primary, false, {}}};
    frames(3);
  }
  // Clicks into a box, replaces its text with `text` (may be empty) and clicks away.
  void retype(std::string_view box, const std::string& text) {
    auto c = find(box);
    ASSERT_TRUE(c && c->rect) << box;
    click(c->rect->center());
    injector_->next = {tk::event::Key{tk::Key::A, true, false, tk::Modifiers::cmd()},
                       tk::event::Key{tk::Key::A, false, false, tk::Modifiers::cmd()}};
    frames(1);
    injector_->next = {tk::event::Key{tk::Key::Backspace, true, false, {}},
                       tk::event::Key{tk::Key::Backspace, false, false, {}}};
    frames(1);
    if (!text.empty()) injector_->next = {tk::event::Text{text}};
    frames(2);
    kept_ = {};
    click({150, 890});  // empty space at the panel's foot
  }
  void shot(std::string_view name) {
    injector_->next = {tk::event::PointerMoved{{295, 895}}};
    frames(3);
    const fs::path path = screenshots_dir() / (std::string(name) + ".png");
    main::save_screenshot(window_->screenshot(), path);
    EXPECT_TRUE(fs::exists(path));
  }
  std::optional<std::string> transport(const Node& t) {
    Node table = Node::table();
    table.set("transport", t);
    return app().save_cut_choice_removing(table, {"transport"});
  }

  std::unique_ptr<tk::testing::Xvfb> xvfb_;
  std::unique_ptr<tk::NativeWindow> window_;
  std::shared_ptr<vask_ui::testing::Injector> injector_;
  std::optional<vask_workflow::tree::TreeCapture> tree_;
  App* app_ptr_ = nullptr;
  App::CutterPanelOut out_, kept_;
};

TEST_F(CutterPanelOnScreen, ThePrintersOwnCutterAndAFileThatDidntLoad) {
  frames(4);
  EXPECT_TRUE(shows("The printer's own [cut] settings (generic HP-GL to a file). Pick a cutter to cut with it."));
  EXPECT_TRUE(shows("\ue4e0  broken.toml didn't load"));
  EXPECT_TRUE(shows("Sends by"));
  shot("cutter-panel-own-cut");
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  frames(3);
  EXPECT_FALSE(shows("The printer's own [cut] settings (generic HP-GL to a file). Pick a cutter to cut with it."));
  EXPECT_TRUE(shows("\ue4e0  broken.toml didn't load"));
  shot("cutter-panel-broken-file");
  // Picking from the drop-down only fills the slot.
  const auto pick = find("Cutter");
  ASSERT_TRUE(pick && pick->rect);
  click(pick->rect->center());
  auto velo = vask_ui::registry::latest_handle("dialog:Cutter:Velo QR 60");
  ASSERT_TRUE(velo);
  click(*velo);
  EXPECT_EQ(kept_.picked_cutter, "velo-qr-60");
  EXPECT_NE(std::get<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(app().cutter)->caps.id,
            "velo-qr-60");  // the frame stores it, not the panel
}

TEST_F(CutterPanelOnScreen, AFileThatDidntLoadHasItsErrorAsTooltip) {
  frames(4);
  const auto& problems = app().cut_library().problems;
  ASSERT_EQ(problems.size(), 1u);
  const std::string error = problems[0].second;
  ASSERT_FALSE(error.empty());
  const auto line = find("\ue4e0  broken.toml didn't load");
  ASSERT_TRUE(line && line->rect);
  // Its accessible description is the whole error, hovered or not.
  std::optional<std::string> description;
  if (const auto tree = tree_->tree())
    for (const auto& [id, n] : tree->nodes)
      if (n.label == "\ue4e0  broken.toml didn't load") description = n.description;
  EXPECT_EQ(description, error);
  EXPECT_FALSE(shows(error));
  // Resting the pointer on it shows the error in a tooltip.
  const tk::Vec2 at = line->rect->center();
  injector_->next = {tk::event::PointerMoved{at}};
  frames(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!shows(error) && std::chrono::steady_clock::now() < until) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(shows(error)) << error;
  frames(10);  // the tooltip fades in
  const fs::path path = screenshots_dir() / "cutter-panel-broken-file-tooltip.png";
  main::save_screenshot(window_->screenshot(), path);
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(CutterPanelOnScreen, PointsAndQrCutterAndItsInk) {
  ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
  frames(4);
  EXPECT_TRUE(shows("four points and a QR code"));
  EXPECT_TRUE(shows("Points"));
  EXPECT_TRUE(shows("QR code"));
  EXPECT_FALSE(shows("Squares"));
  // The cutter's ink for dtf film overrides its default.
  ASSERT_EQ(app().media.kind, "dtf");
  EXPECT_TRUE(shows("White under black 100 %"));
  EXPECT_TRUE(shows("on dtf film"));
  shot("cutter-panel-points-qr");
  app().media.kind = "pet";
  frames(2);
  EXPECT_TRUE(shows("Black 100 %"));
  EXPECT_TRUE(shows("on pet film"));
  app().media.kind.reset();
  frames(2);
  EXPECT_TRUE(shows("Black 100 %"));
  EXPECT_TRUE(shows("on this film"));
}

// Every row's label and its value or control share one centre line; a hint that doesn't fit
// beside its value goes under it, in the control column.
TEST_F(CutterPanelOnScreen, RowLabelsShareTheirControlsCentreLine) {
  ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
  frames(4);
  // The n-th control of that name (the panel's heading is the first "Cutter").
  auto nth = [&](std::string_view name, size_t n) -> std::optional<Control> {
    for (const auto& c : tree_->controls())
      if (c.name == vask_workflow::tree::plain(name) && n-- == 0) return c;
    return std::nullopt;
  };
  const struct {
    std::string_view label;
    size_t nth;
    std::string_view control;
  } rows[] = {{"Cutter", 1, "Cutter"},
              {"Sends by", 0, "Share"},
              {"Share folder", 0, "Share folder"},
              {"System", 0, "four points and a QR code"},
              {"Ink", 0, "White under black 100 %"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const auto label = nth(r.label, r.nth), control = find(r.control);
    ASSERT_TRUE(label && label->rect && control && control->rect);
    EXPECT_LT(label->rect->max.x, control->rect->min.x);
    EXPECT_NEAR(label->rect->center().y, control->rect->center().y, 1);
  }
  // Beside its value on its centre line, or under it in the control column.
  auto hint_placed = [&](std::string_view value_text) {
    const auto value = find(value_text), hint = find("on dtf film");
    ASSERT_TRUE(value && value->rect && hint && hint->rect);
    if (hint->rect->min.y >= value->rect->max.y) {
      EXPECT_EQ(hint->rect->min.x, value->rect->min.x);
    } else {
      EXPECT_GT(hint->rect->min.x, value->rect->max.x);
      EXPECT_NEAR(hint->rect->center().y, value->rect->center().y, 1);
    }
  };
  hint_placed("White under black 100 %");

  // The title row is one control high (a row's height) at the panel's top, the title and its
  // chip on its centre line; the Cutter row follows 6 points under it.
  const auto title = nth("Cutter", 0), pick = nth("Cutter", 1);
  ASSERT_TRUE(title && title->rect && pick && pick->rect);
  std::optional<Control> chip;  // what stands right of the title, above the Cutter row
  for (const auto& c : tree_->controls())
    if (c.rect && c.rect->min.x > title->rect->max.x && c.rect->max.y <= pick->rect->min.y) chip = c;
  ASSERT_TRUE(chip);
  const float foot = pick->rect->min.y - 6, top = foot - pick->rect->height();
  EXPECT_FLOAT_EQ(top, 12);
  EXPECT_NEAR(title->rect->center().y, (top + foot) / 2, 1);
  EXPECT_NEAR(chip->rect->center().y, (top + foot) / 2, 1);
  // The pick, in the control column, ends inside the content, as wide as the sections'
  // headers: short of the scroll bar's strip.
  const auto drop = find("Cutter"), header = find("Transport");
  ASSERT_TRUE(drop && drop->rect && header && header->rect);
  EXPECT_GT(drop->rect->min.x, pick->rect->max.x);
  EXPECT_LE(drop->rect->max.x, header->rect->max.x);
}

TEST_F(CutterPanelOnScreen, SerialCutterWithoutAPort) {
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  Node t = Node::table();
  t.set("kind", Node::string("serial"));
  t.set("port", Node::string(""));
  ASSERT_EQ(transport(t), std::nullopt);
  frames(4);
  const auto port = find("Serial port");
  ASSERT_TRUE(port);
  EXPECT_EQ(port->value, "Choose its port");
  EXPECT_TRUE(shows("No port chosen: sending waits for one."));
  EXPECT_TRUE(shows("Not set"));
  EXPECT_TRUE(shows("9600 baud, 8N1, no flow control"));
  shot("cutter-panel-serial");
  // "(choose)" stores nothing; a port stores its path.
  ASSERT_TRUE(port->rect);
  click(port->rect->center());
  const auto choose = vask_ui::registry::latest_handle("dialog:Serial port:(choose)");
  ASSERT_TRUE(choose);
  kept_ = {};
  click(*choose);
  EXPECT_FALSE(kept_.transport_edit);
  click(port->rect->center());
  const auto second = vask_ui::registry::latest_handle("dialog:Serial port:/dev/ttyCUT1");
  ASSERT_TRUE(second);
  click(*second);
  ASSERT_TRUE(kept_.transport_edit);
  ASSERT_EQ(kept_.transport_edit->size(), 1u);
  EXPECT_EQ(kept_.transport_edit->at(0).first, "port");
  EXPECT_EQ(kept_.transport_edit->at(0).second, Node::string("/dev/ttyCUT1"));
}

TEST_F(CutterPanelOnScreen, HostAndPortStoreOnlyWhatChanged) {
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  Node t = Node::table();
  t.set("kind", Node::string("tcp-raw"));
  t.set("host", Node::string("10.0.0.5"));
  t.set("port", Node::integer(9100));
  ASSERT_EQ(transport(t), std::nullopt);
  frames(4);
  EXPECT_EQ(app().cut.host_text, "10.0.0.5");

  retype("Host", "10.0.0.9");
  ASSERT_TRUE(kept_.transport_edit);
  EXPECT_EQ(kept_.transport_edit->at(0), (std::pair<std::string, Node>{"host", Node::string("10.0.0.9")}));
  // An emptied box is refilled from the stored host before it is compared: nothing stored.
  retype("Host", "");
  EXPECT_FALSE(kept_.transport_edit);
  EXPECT_EQ(app().cut.host_text, "10.0.0.5");
  // The same text as stored: nothing.
  retype("Host", "10.0.0.5");
  EXPECT_FALSE(kept_.transport_edit);

  retype("Port", "9100");
  EXPECT_FALSE(kept_.transport_edit);
  retype("Port", "9101");
  ASSERT_TRUE(kept_.transport_edit);
  EXPECT_EQ(kept_.transport_edit->at(0), (std::pair<std::string, Node>{"port", Node::integer(9101)}));
}

// The open port list marks the stored port at its place in the list: the first of two equal
// entries, none when the port isn't listed.
TEST_F(CutterPanelOnScreen, TheStoredPortIsCurrentAtItsFirstPlaceInTheList) {
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  const struct {
    const char* ports;
    const char* stored;
    std::vector<int> current;  // per listed port, in list order
  } cases[] = {
      {"/dev/ttyCUT0;/dev/ttyCUT1;/dev/ttyCUT0", "/dev/ttyCUT0", {1, 0, 0}},
      {"/dev/ttyCUT0;/dev/ttyCUT1;/dev/ttyCUT1", "/dev/ttyCUT1", {0, 1, 0}},
      {"/dev/ttyCUT0;/dev/ttyCUT1", "/dev/ttyGONE", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ports);
    setenv("CORVEL_GUI_PORTS", c.ports, 1);
    Node t = Node::table();
    t.set("kind", Node::string("serial"));
    t.set("port", Node::string(c.stored));
    ASSERT_EQ(transport(t), std::nullopt);
    frames(4);
    const auto port = find("Serial port");
    ASSERT_TRUE(port && port->rect);
    EXPECT_EQ(port->value, c.stored);
    click(port->rect->center());
    std::vector<std::pair<float, int>> listed;  // top edge, current
    if (const auto tree = tree_->tree())
      for (const auto& [id, n] : tree->nodes)
        if (n.label.starts_with("/dev/tty") && n.bounds)
          listed.emplace_back(n.bounds->min.y, n.selected.value_or(false) ? 1 : 0);
    std::sort(listed.begin(), listed.end());
    std::vector<int> current;
    for (const auto& [y, on] : listed) current.push_back(on);
    EXPECT_EQ(current, c.current);
    click({150, 890});  // closes the list
  }
}

}  // namespace
}  // namespace corvel_gui::app
