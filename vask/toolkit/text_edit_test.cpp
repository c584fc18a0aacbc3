// The one-line text field's selection as the kit reads and sets it, and keys as scripts send them.
#include <gtest/gtest.h>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {
namespace {

using testing::Harness;

class Field {
 public:
  explicit Field(std::string text) : text_(std::move(text)) {
    h_.set_ui([this](Ui& ui) { r_ = text_edit_singleline(ui, text_, {}, Id::from("f")); });
    h_.run();
    h_.click_at({6, r_.rect.center().y});
    run(4);
  }
  Harness& h() { return h_; }
  const std::string& text() const { return text_; }
  std::optional<TextSelection> selection() { return text_edit_selection(h_.ctx(), Id::from("f")); }
  void run(int n) {
    for (int i = 0; i < n; ++i) h_.run();
  }
  const Response& response() const { return r_; }

 private:
  Harness h_{{400, 200}};
  std::string text_;
  Response r_;
};

TEST(TextEditSelection, CountsCharactersBothWays) {
  Field f("a\u00e9\u2713b");  // 1, 2 and 3 bytes: byte and character offsets differ
  ASSERT_TRUE(f.h().ctx().has_focus(Id::from("f")));
  // A key tapped within one frame (as scripts send it) moves the cursor.
  f.h().key(Key::End);
  f.run(2);
  EXPECT_EQ(f.selection(), (TextSelection{4, 4}));
  f.h().key(Key::ArrowLeft, Modifiers::shift_only());
  f.run(2);
  f.h().key(Key::ArrowLeft, Modifiers::shift_only());
  f.run(2);
  EXPECT_EQ(f.selection(), (TextSelection{2, 4}));

  set_text_edit_selection(f.h().ctx(), Id::from("f"), TextSelection{3, 1});
  f.run(2);
  EXPECT_EQ(f.selection(), (TextSelection{3, 1}));
  f.h().type("x");  // typing replaces the two selected characters
  f.run(3);
  EXPECT_EQ(f.text(), "axb");
  EXPECT_EQ(f.selection(), (TextSelection{2, 2}));
}

TEST(TextEditSelection, ASecondaryPressMovesTheCursorLikeAPrimaryOne) {
  Field f("hello world");
  f.h().key(Key::A, Modifiers::cmd());
  f.run(2);
  ASSERT_EQ(f.selection(), (TextSelection{11, 0}));
  const float hel = f.h().ctx().layout_no_wrap("hel", f.h().ctx().style().font(TextStyle::body()), Color::white())->size().x;
  const Vec2 at{f.response().rect.min.x + 4 + hel + 1, f.response().rect.center().y};
  f.h().move_to(at);
  f.run(1);
  f.h().press(at, PointerButton::Secondary);
  f.run(1);
  EXPECT_EQ(f.selection(), (TextSelection{3, 3}));
  f.h().release(at, PointerButton::Secondary);
  f.run(2);
  EXPECT_EQ(f.text(), "hello world");
}

}  // namespace
}  // namespace vask_toolkit
