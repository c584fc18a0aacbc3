// What the preferences window's tests share: a small schema with two groups, every kind and
// control byte, fields of visibility 1 and 2 and a page known only by its facts; and a rig
// that runs the window headless frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/look/fonts.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::prefs::testing {

namespace pk = vask_product::prefs;
namespace tk = vask_toolkit;

inline pk::Field field(std::string key, std::string label, std::string section, pk::Kind kind, pk::Value def,
                       uint8_t control = 0, uint8_t visibility = 0) {
  pk::Field f;
  f.page = key.substr(0, key.find('.'));
  f.key = std::move(key);
  f.label = std::move(label);
  f.section = std::move(section);
  f.kind = std::move(kind);
  f.default_value = std::move(def);
  f.control = static_cast<pk::Control>(control);
  f.visibility = static_cast<pk::Visibility>(visibility);
  return f;
}

// Pages: "general" (no group), "printer" and "hot" (Work; "hot" has facts only), "hidden"
// (Input; only fields of visibility 1 and 2), "privacy" (Extend).
inline pk::Schema sample_schema() {
  pk::Schema s;
  s.add_page({"general", "General", "settings", "Everyday choices.", {}, pk::Group::Ungrouped});
  s.add_page({"printer", "Printer", "printer", "How the printer runs.", {}, pk::Group::Work});
  s.add_page({"hot", "Hot folders", "folder", "Folders that print.", {}, pk::Group::Work});
  s.add_page({"hidden", "Hidden", "gear", "Only for some hosts.", {}, pk::Group::Input});
  s.add_page({"privacy", "Privacy", "lock", "What goes over the network.", {}, pk::Group::Extend});
  s.add_field(field("general.flag", "Flag", "Basics", pk::kind::Bool{}, false));
  s.add_field(field("general.check", "Check", "Basics", pk::kind::Bool{}, true, 1));
  s.add_field(field("general.count", "Count", "Numbers", pk::kind::Int{0, 10, 1, " copies"}, int64_t{2}));
  pk::Field level = field("general.level", "Level", "Numbers", pk::kind::Int{0, 100, 1, "%"}, int64_t{50}, 4);
  level.on_release = true;
  s.add_field(level);
  s.add_field(field("general.gap", "Gap", "Numbers", pk::kind::Number{0, 50, 0.5, "mm", 1}, 5.0));
  pk::Field soft = field("general.soft", "Softness", "Numbers", pk::kind::Number{0, 1, 0.01, {}, 2}, 0.5, 4);
  soft.on_release = true;
  s.add_field(soft);
  s.add_field(field("general.mode", "Mode", "Choices",
                    pk::kind::Choice{{{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}}}, std::string("a")));
  s.add_field(field("general.side", "Side", "Choices", pk::kind::Choice{{{"l", "Left"}, {"r", "Right"}}},
                    std::string("l"), 2));
  s.add_field(field("general.name", "Name", "Texts", pk::kind::Text{5}, std::string("abc")));
  s.add_field(field("general.own", "Own", "Texts", pk::kind::Text{100}, std::string(""), 6));
  s.add_field(field("printer.speed", "Speed", "Motion", pk::kind::Number{1, 9, 1, " m/s", 0}, 3.0, 4));
  s.add_field(field("printer.internal", "Internal", "Motion", pk::kind::Bool{}, false, 0, 1));
  s.add_field(field("printer.frame", "Frame", "Motion", pk::kind::Bool{}, false, 0, 2));
  s.add_field(field("hidden.a", "Opt-in", "Only", pk::kind::Bool{}, false, 0, 1));
  s.add_field(field("hidden.b", "Not on the Mac", "Only", pk::kind::Bool{}, false, 0, 2));
  return s;
}

// The window over the sample schema, one headless frame per run().
struct Rig {
  pk::Schema schema = sample_schema();
  PrefsHost host{.schema = schema, .words = {"Tavelon", "RIP", "jobs"}};
  PrefsState state;
  Values values = schema.defaults();
  PrefsResponse last;
  tk::testing::Harness h;
  vask_ui::testing::TokensInForce tokens{vask_theme::Tokens::light()};
  std::function<void()> before;  // runs in each frame before the window

  explicit Rig(tk::Vec2 size = {1100, 820}) : h(size) {
    h.ctx().set_fonts(vask_look::fonts::definitions());
    state.open = true;
    h.set_context_ui([this](tk::Context& ctx) {
      registry::clear_handles();
      if (before) before();
      last = preferences(ctx, state, values, host);
    });
  }
  tk::testing::FrameResult run() { return h.run(); }
  // Settles layout (fonts, measured scroll areas) before a test acts.
  tk::testing::FrameResult settle() { return h.run_until_still(); }

  tk::Vec2 handle(std::string_view name) const {
    const auto at = registry::latest_handle(name);
    EXPECT_TRUE(at) << name;
    return at.value_or(tk::Vec2{-1, -1});
  }
  tk::testing::FrameResult click(std::string_view name) {
    h.click_at(handle(name));
    return run();
  }
};

// Parts of the window drawn straight into a root scope, with a fresh working context per frame.
struct Direct {
  pk::Schema schema = sample_schema();
  PrefsHost host{.schema = schema, .words = {"Tavelon", "RIP", "jobs"}};
  PrefsState state;
  Values values = schema.defaults();
  std::vector<std::string> changed;
  std::optional<std::string> pressed;
  std::vector<tk::ClippedShape> shapes;
  tk::testing::Harness h;
  vask_ui::testing::TokensInForce tokens{vask_theme::Tokens::light()};
  std::function<void(tk::Ui&, Cx&)> draw;
  std::function<void(Cx&)> prepare;  // before draw, each frame

  explicit Direct(tk::Vec2 size = {900, 800}) : h(size) {
    h.ctx().set_fonts(vask_look::fonts::definitions());
    h.set_ui([this](tk::Ui& ui) {
      registry::clear_handles();
      Cx cx(state, values, host, ui.ctx().input().time());
      cx.begin_page("general");
      if (prepare) prepare(cx);
      shapes = vask_ui::testing::painted_by(ui, [&] {
        if (draw) draw(ui, cx);
      });
      // What the host applied over the frame: a re-run pass adds its own.
      if (ui.ctx().pass_in_frame() == 0) changed.clear();
      changed.insert(changed.end(), cx.changed.begin(), cx.changed.end());
      pressed = cx.pressed;
    });
  }
  tk::testing::FrameResult frame(std::function<void(tk::Ui&, Cx&)> fn) {
    draw = std::move(fn);
    return h.run();
  }
  tk::testing::FrameResult run() { return h.run(); }
};

inline const tk::Node* node(const tk::TreeUpdate& t, tk::Role role, std::string_view label) {
  for (const auto& [id, n] : t.nodes)
    if (n.role == role && n.label == label) return &n;
  return nullptr;
}

inline std::optional<tk::Id> node_id(const tk::TreeUpdate& t, tk::Role role, std::string_view label) {
  for (const auto& [id, n] : t.nodes)
    if (n.role == role && n.label == label) return id;
  return std::nullopt;
}

// Whether the tree's button with this label is enabled; false when there is none.
inline bool enabled(const tk::TreeUpdate& t, std::string_view label) {
  const tk::Node* n = node(t, tk::Role::Button, label);
  return n && !n->disabled;
}

}  // namespace vask_ui::prefs::testing
