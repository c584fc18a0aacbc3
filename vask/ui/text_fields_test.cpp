/*
 * Runs the fields in a test harness with fixed light tokens, feeds them clicks, typing and keys,
 * and checks the responses, the notes in the context and the accessibility tree. The closure given
 * to set_ui copies the latest response into a local of the test, so the checks after a run see its
 * last result. Input is queued first and takes effect in a following run; the tests run more than
 * once after a click so that the focus has settled before they look at it. The margin test is
 * plain arithmetic and needs no harness.
 */
#include "vask/ui/text_fields.hpp"

#include <gtest/gtest.h>

#include "vask/look/fonts.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/expr.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"

namespace vask_ui::fields {
namespace {

using vask_theme::Tokens;
using vask_toolkit::Key;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_ui::testing::painted_by;
using vask_ui::testing::TokensInForce;

// The rise is doubled, rounded and held within 24 either way: 15 gives 30, cut to 24 at the
// bottom, and -40 gives -80, cut to 24 at the top. The sides stay at 9 throughout.
TEST(TextInput, MarginsCentreCapitalsAndReservesWidenTheRight) {
  struct Case {
    float rise, top, bottom;
  } cases[] = {{4.3f, 0, 9}, {0, 0, 0}, {15, 0, 24}, {-3, 6, 0}, {-40, 24, 0}};
  for (const Case& c : cases) {
    const auto m = text_margins(9, c.rise);
    EXPECT_FLOAT_EQ(m.top, c.top) << c.rise;
    EXPECT_FLOAT_EQ(m.bottom, c.bottom) << c.rise;
    EXPECT_FLOAT_EQ(m.left, 9);
    EXPECT_FLOAT_EQ(m.right, 9);
  }
  // A negative reserve counts as none. 17.6 rounds to 18 and gives 27 with the margin of 9; 500
  // stops at 127.
  struct Reserve {
    float r, right;
  } reserves[] = {{0, 9}, {-4, 9}, {20, 29}, {17.6f, 27}, {500, 127}};
  for (const Reserve& r : reserves) EXPECT_FLOAT_EQ(reserved_right_margin(9, r.r), r.right) << r.r;
}

TEST(TextBox, WidthIsCutToTheRoomAndTheHeightIsTheControlHeight) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({300, 200});
  std::string a = "x", b = "y", c = "z";
  Response wide, fill, narrow;
  float room = 0;
  h.set_ui([&](Ui& ui) {
    // Measured before the first box is added, as the width the wide and the unset box are expected
    // to fill.
    room = ui.available_width();
    wide = text_box(ui, a, TextBox{{12.5f, "Proportional"}, 1000.0f, "Name"});
    fill = text_box(ui, b, TextBox{{12.5f, "Proportional"}, std::nullopt, ""});
    narrow = text_box(ui, c, TextBox{{12.5f, "Proportional"}, 80.0f, ""});
  });
  h.run();
  EXPECT_FLOAT_EQ(wide.rect.width(), room);
  EXPECT_FLOAT_EQ(fill.rect.width(), room);
  EXPECT_FLOAT_EQ(narrow.rect.width(), 80);
  // 28 is the light tokens' control height.
  EXPECT_FLOAT_EQ(wide.rect.height(), 28);
}

TEST(TextRow, ReturnSubmitsTabDoesNotChangedFollowsTheText) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({400, 200});
  std::string text;
  layout::TextRow last;
  vask_toolkit::testing::FrameResult f;
  h.set_ui([&](Ui& ui) {
    last = layout::text_row(ui, "Job name", text, "Untitled");
  });
  h.run();
  // The rectangle is looked up by the row's label, so the label here and in text_row have to
  // agree.
  const auto field = testing::latest_rect("dialog:widget:Job name");
  ASSERT_TRUE(field);
  h.click_at(field->center());
  h.run();
  h.run();
  const auto sink = settings_search::key_sink_key();
  // The note holds a pass number, so equality shows that it was written in the latest pass and is
  // not a leftover.
  EXPECT_EQ(h.ctx().temp<uint64_t>(sink), h.ctx().cumulative_pass_nr());
  h.type("ab");
  h.run();
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(last.changed);
  // A run without new input: changed must fall back to false although the text stays.
  h.run();
  EXPECT_FALSE(last.changed);
  // Tab also takes the focus away, which shows that leaving the field is not enough to commit.
  h.key(Key::Tab);
  h.run();
  EXPECT_FALSE(last.committed);
  // Tab moved the keyboard elsewhere, so the field is clicked again before Return is tried.
  h.click_at(field->center());
  h.run();
  h.run();
  h.key(Key::Enter);
  f = h.run();
  EXPECT_TRUE(last.committed);
  // committed holds for the one frame of the key press and is gone in the next.
  f = h.run();
  EXPECT_FALSE(last.committed);
  bool described = false;
  // The node's id is not known here, so the tree is searched for one node that matches role, label
  // and value together.
  for (const auto& [id, node] : f.tree().nodes)
    described |= node.role == vask_toolkit::Role::TextInput && node.label == "Job name" && node.value == "ab";
  EXPECT_TRUE(described);
}

// A field in a window in the background keeps its focus record but takes no keys: the
// preferences search may have them then.
TEST(TextBox, NotesTheKeySinkOnlyWhileTheWindowIsFocused) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({300, 100});
  std::string text = "x";
  Response r;
  h.set_ui([&](Ui& ui) { r = text_box(ui, text, TextBox{}); });
  h.run();
  h.click_at(r.rect.center());
  h.run();
  h.run();
  const auto sink = settings_search::key_sink_key();
  EXPECT_EQ(h.ctx().temp<uint64_t>(sink), h.ctx().cumulative_pass_nr());
  // The note outlives the frame that wrote it; without removing it the last check would find the
  // old one.
  h.ctx().remove_temp(sink);
  h.set_window_focused(false);
  h.run();
  h.run();
  // Without this check a field that had simply lost its focus would pass the next line for the
  // wrong reason.
  ASSERT_TRUE(r.has_focus);
  EXPECT_FALSE(h.ctx().temp<uint64_t>(sink));
}

TEST(TextBox, BevelThemesPaintASunkenBevel) {
  for (bool bevel : {false, true}) {
    const Tokens light = Tokens::light();
    TokensInForce in_force(bevel ? vask_ui::testing::with_bevel(light) : light);
    vask_toolkit::testing::Harness h({300, 100});
    std::string text = "x";
    std::vector<vask_toolkit::ClippedShape> shapes;
    h.set_ui([&](Ui& ui) { shapes = painted_by(ui, [&] { text_box(ui, text, TextBox{}); }); });
    h.run();
    const auto pressed = vask_ui::testing::bevel_pressed(shapes);
    // No value means that no bevel was found among the shapes; a value tells whether it is drawn
    // pressed in.
    EXPECT_EQ(pressed.has_value(), bevel);
    if (bevel) {
      EXPECT_TRUE(*pressed);
    }
  }
}

}  // namespace
}  // namespace vask_ui::fields

namespace vask_ui::fields {
namespace {

// The character boundary a press lands on shows where the painted text starts.
TEST(EditorReserving, ARightReserveKeepsTheTextStart) {
  TokensInForce in_force(Tokens::light());
  // Both reserves must put the cursor at the same character; a reserve that moved the start of the
  // text would shift the second result.
  for (float reserve : {0.0f, 40.0f}) {
    SCOPED_TRACE(reserve);
    vask_toolkit::testing::Harness h({400, 200});
    std::string text = "hello world";
    Response r;
    h.set_ui([&](Ui& ui) { r = editor_reserving(ui, text, "", false, reserve).response; });
    h.run();
    h.run();
    vask_toolkit::Context& ctx = h.ctx();
    const float hel =
        ctx.layout_no_wrap("hel", ctx.style().font(vask_toolkit::TextStyle::body()), vask_toolkit::Color::white())->size().x;
    // 9 is the left margin, and one point past the end of "hel" keeps the press nearest to the
    // boundary after the third character.
    const vask_toolkit::Vec2 at{r.rect.min.x + 9 + hel + 1, r.rect.center().y};
    h.click_at(at);
    for (int i = 0; i < 4; ++i) h.run();
    ASSERT_TRUE(r.has_focus);
    EXPECT_EQ(vask_toolkit::text_edit_selection(ctx, r.id), (vask_toolkit::TextSelection{3, 3}));
    EXPECT_EQ(text, "hello world");
  }
}

// A number reader that offers a completion for whatever is typed.
struct Completing : expr::Language {
  // Answers true whatever the text is, so a numeric editor with this reader holds back each
  // Return.
  bool complete(Ui&, const Response&, std::string_view) const override { return true; }
};

// Return submits unless the editor is numeric and the installed reader holds the text back;
// a plain editor never asks the reader.
TEST(EditorReserving, ReturnSubmitsUnlessANumericEditorsReaderHoldsIt) {
  TokensInForce in_force(Tokens::light());
  const struct {
    bool numeric, completing, submitted;
  } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  // The first case has a reader but a plain editor, the second a numeric editor without a reader;
  // both submit. The third has both and does not. Each case gets a harness of its own, so an
  // installed reader does not carry over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.numeric << c.completing);
    vask_toolkit::testing::Harness h({400, 200});
    if (c.completing) install_expressions(h.ctx(), std::make_shared<Completing>());
    std::string text = "12";
    Reserving out;
    h.set_ui([&](Ui& ui) { out = editor_reserving(ui, text, "", c.numeric, 0); });
    h.run();
    h.click_at(out.response.rect.center());
    h.run();
    h.run();
    ASSERT_TRUE(out.response.has_focus);
    h.key(Key::Enter);
    h.run();
    EXPECT_EQ(out.submitted, c.submitted);
  }
}

TEST(EditorReserving, NotesItselfAsTheFocusedTextWhileItHasTheKeyboard) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({400, 200});
  std::string text = "\u00e4rmel";  // five characters, six bytes
  Response r;
  h.set_ui([&](Ui& ui) { r = editor_reserving(ui, text, "", false, 0).response; });
  h.run();
  auto noted = [&] { return h.ctx().temp<keyboard_focus::FocusedText>(keyboard_focus::focused_text_key()); };
  // Nothing may be noted before the click, or the checks below would prove little.
  EXPECT_FALSE(noted());
  h.click_at(r.rect.center());
  h.run();
  h.run();
  ASSERT_TRUE(r.has_focus);
  ASSERT_TRUE(noted());
  EXPECT_EQ(noted()->widget, r.id);
  EXPECT_EQ(noted()->pass, h.ctx().cumulative_pass_nr());
  EXPECT_EQ(noted()->chars, 5u);
  // The added letter takes two bytes, so the text is now eight bytes long but six characters; a
  // count of bytes would fail here.
  h.type("\u00df");
  h.run();
  EXPECT_EQ(noted()->chars, 6u);
}

TEST(EditorReserving, TheEditRunsInTheMonospaceFont) {
  // With the look's fonts sans and mono widths differ: a click placed by the mono widths
  // finds its character only when the edit itself runs in the mono font.
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({400, 200});
  h.ctx().set_fonts(vask_look::fonts::definitions());
  std::string text = "iiiiiiWWWW";
  Response r;
  h.set_ui([&](Ui& ui) { r = editor_reserving(ui, text, "", false, 0).response; });
  for (int i = 0; i < 3; ++i) h.run();
  vask_toolkit::Context& ctx = h.ctx();
  const vask_toolkit::FontId mono{Tokens::light().size[6], vask_look::fonts::kMonospace};
  auto width = [&](std::string_view s, const vask_toolkit::FontId& f) {
    return ctx.layout_no_wrap(s, f, vask_toolkit::Color::white())->size().x;
  };
  // Guards the test itself: over six narrow letters the two fonts must drift apart by more than
  // one wide letter, or a click placed by mono widths could hit the right character in the sans
  // font too.
  ASSERT_GT(width("iiiiii", mono) - width("iiiiii", ctx.style().font(vask_toolkit::TextStyle::body())),
            width("W", mono));
  // Boundaries among the narrow letters, at the seam and among the wide ones, so that one lucky
  // match is not enough.
  for (size_t at : {size_t{2}, size_t{6}, size_t{8}}) {
    SCOPED_TRACE(at);
    const float x = r.rect.min.x + 9 + width(std::string_view(text).substr(0, at), mono) + 1;
    h.click_at({x, r.rect.center().y});
    for (int i = 0; i < 4; ++i) h.run();
    ASSERT_TRUE(r.has_focus);
    EXPECT_EQ(vask_toolkit::text_edit_selection(ctx, r.id), (vask_toolkit::TextSelection{at, at}));
  }
}

}  // namespace
}  // namespace vask_ui::fields
