// vask/ui/field_test_util.hpp: drives one control per frame in a headless harness, with the
// pointer and the keys a person would use.
#pragma once

#include <functional>
#include <string>

#include "vask/toolkit/testing/harness.hpp"

namespace vask_ui::testing {

class FieldRig {
 public:
  explicit FieldRig(std::function<vask_toolkit::Response(vask_toolkit::Ui&)> draw) : draw_(std::move(draw)) {
    h_.set_ui([this](vask_toolkit::Ui& ui) { last_ = draw_(ui); });
    frame();
  }
  vask_toolkit::testing::Harness& harness() { return h_; }
  vask_toolkit::Context& ctx() { return h_.ctx(); }
  const vask_toolkit::Response& last() const { return last_; }
  const vask_toolkit::Node* node() const { return tree_.find(last_.id); }
  vask_toolkit::testing::FrameResult frame() {
    auto r = h_.run();
    tree_ = r.tree();
    return r;
  }
  // A click on the field starts typing with its text selected.
  void click_field() {
    h_.click_at(last_.rect.center());
    frame();
  }
  // A press on nothing takes the keyboard away.
  void click_away() {
    h_.click_at({h_.ctx().screen_rect().max.x - 2, h_.ctx().screen_rect().max.y - 2});
    frame();
  }
  void key(vask_toolkit::Key k) {
    h_.key(k);
    frame();
  }
  // Clicks the field, replaces its text by `text` and presses Enter.
  void type_in(const std::string& text) {
    click_field();
    h_.key(vask_toolkit::Key::Backspace);
    h_.type(text);
    h_.key(vask_toolkit::Key::Enter);
    frame();
  }
  void drag_by(float dx) {
    vask_toolkit::Vec2 c = last_.rect.center();
    h_.move_to(c);
    h_.press(c);
    frame();
    for (int i = 1; i <= 4; ++i) {
      h_.move_to({c.x + dx * static_cast<float>(i) / 4, c.y});
      frame();
    }
    h_.release({c.x + dx, c.y});
    frame();
  }

 private:
  vask_toolkit::testing::Harness h_{{400, 200}};
  std::function<vask_toolkit::Response(vask_toolkit::Ui&)> draw_;
  vask_toolkit::Response last_;
  vask_toolkit::TreeUpdate tree_;
};

}  // namespace vask_ui::testing
