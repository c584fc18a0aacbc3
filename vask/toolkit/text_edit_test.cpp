// The one-line text field's selection as the kit reads and sets it, and keys as scripts send them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <map>

#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/internal/edit_proxies.hpp"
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

// Right-to-left text is drawn in reading order, and the caret and selection go where its
// characters stand: the first Hebrew letter is the rightmost.
TEST(TextEditVisualOrder, APressAndTheSelectionFollowWhereTheCharactersStand) {
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";  // four letters
  Field f(hebrew);
  const FontId body = f.h().ctx().style().font(TextStyle::body());
  const float w = f.h().ctx().layout_no_wrap(hebrew, body, Color::white())->size().x;
  const float left = f.response().rect.min.x + 4;
  struct Case {
    float x;
    size_t at;
  } cases[] = {{left + w - 1, 0}, {left + 1, 4}};
  for (const Case& c : cases) {
    const Vec2 at{c.x, f.response().rect.center().y};
    f.h().move_to(at);
    f.run(1);
    f.h().press(at);
    f.run(1);
    f.h().release(at);
    f.run(2);
    EXPECT_EQ(f.selection(), (TextSelection{c.at, c.at})) << c.x - left << " of " << w;
  }
  // The first letter selected: its highlight is at the right end.
  set_text_edit_selection(f.h().ctx(), Id::from("f"), TextSelection{1, 0});
  f.run(2);
  const ImU32 sel = to_imgui_color(f.h().ctx().style().visuals.selection.bg_fill);
  Rect lit = Rect::nothing();
  const ImDrawData& dd = f.h().ctx().impl().draw_data();
  for (int i = 0; i < dd.CmdListsCount; ++i)
    for (const ImDrawVert& v : dd.CmdLists[i]->VtxBuffer)
      if (v.col == sel) lit = lit.union_with(Rect({v.pos.x, v.pos.y}, {v.pos.x, v.pos.y}));
  ASSERT_TRUE(lit.width() > 0) << "a highlight is drawn";
  EXPECT_GT(lit.min.x, left + w / 2);
  EXPECT_LE(lit.max.x, left + w + 1);
  EXPECT_EQ(f.text(), hebrew);
}

// Arrow keys move the caret one character as drawn, and Shift+arrows grow the selection that
// way: in right-to-left text Left goes towards the text's end.
TEST(TextEditVisualOrder, ArrowsAndShiftArrowsMoveAsTheCharactersStand) {
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";  // four letters, the first at the right
  const struct Case {
    std::string text;
    TextSelection from;
    Key key;
    bool shift;
    int presses;
    TextSelection to;
  } cases[] = {
      {hebrew, {0, 0}, Key::ArrowLeft, false, 1, {1, 1}},
      {hebrew, {0, 0}, Key::ArrowRight, false, 1, {0, 0}},  // already at the right end
      {hebrew, {4, 4}, Key::ArrowRight, false, 2, {2, 2}},
      {hebrew, {0, 0}, Key::ArrowLeft, true, 2, {2, 0}},
      {hebrew, {3, 3}, Key::ArrowRight, true, 3, {0, 3}},
      {hebrew, {2, 0}, Key::ArrowRight, false, 1, {0, 0}},  // a selection collapses to its side
      {hebrew, {2, 0}, Key::ArrowLeft, false, 1, {2, 2}},
      // Latin before Hebrew: the Hebrew word's start stands at its right end.
      {"ab " + hebrew, {3, 3}, Key::ArrowLeft, true, 1, {4, 3}},
      {"ab " + hebrew, {7, 7}, Key::ArrowRight, false, 1, {6, 6}},  // the end stands after the space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.primary) + " " + std::string(key_name(c.key)) + (c.shift ? " shift" : ""));
    Field f(c.text);
    set_text_edit_selection(f.h().ctx(), Id::from("f"), c.from);
    f.run(2);
    ASSERT_EQ(f.selection(), c.from);
    for (int i = 0; i < c.presses; ++i) {
      f.h().key(c.key, c.shift ? Modifiers::shift_only() : Modifiers::none());
      f.run(2);
    }
    EXPECT_EQ(f.selection(), c.to);
    EXPECT_EQ(f.text(), c.text);
  }
}

// A right-to-left text wider than its field scrolls so that the caret stays inside the field
// at either end, however ImGui measures the text.
TEST(TextEditVisualOrder, TheFieldScrollsToTheCaretWhereItIsDrawn) {
  std::string hebrew;
  for (int i = 0; i < 12; ++i) hebrew += "\u05e9\u05dc\u05d5\u05dd ";
  Field f(hebrew);
  const size_t n = vask_base::utf8_chars(hebrew);
  const ImU32 ink = to_imgui_color(f.h().ctx().style().visuals.text_color());
  for (const size_t at : {n, size_t{0}, n, size_t{5}}) {
    SCOPED_TRACE(at);
    set_text_edit_selection(f.h().ctx(), Id::from("f"), TextSelection{at, at});
    f.run(3);
    // The caret: the one-pixel-wide bar in the text's ink.
    std::optional<float> caret;
    const ImDrawData& dd = f.h().ctx().impl().draw_data();
    for (int i = 0; i < dd.CmdListsCount; ++i) {
      const ImDrawList& dl = *dd.CmdLists[i];
      for (int v = 0; v + 3 < dl.VtxBuffer.Size; v += 4)
        if (dl.VtxBuffer[v].col == ink && std::abs(dl.VtxBuffer[v + 1].pos.x - dl.VtxBuffer[v].pos.x) == 1 &&
            dl.VtxBuffer[v + 2].pos.y - dl.VtxBuffer[v].pos.y > 8)
          caret = dl.VtxBuffer[v].pos.x;
    }
    ASSERT_TRUE(caret) << "a caret is drawn";
    EXPECT_GE(*caret, f.response().rect.min.x);
    EXPECT_LE(*caret, f.response().rect.max.x);
  }
}

// Undo takes back what the field wrote itself as it takes back typing: characters it inserts
// (those ImGui can't hold) and what it cuts at the field's limit.
TEST(TextEditUndo, TakesBackWhatTheFieldWroteItself) {
  const struct Case {
    const char* name;
    size_t max_chars;
    std::vector<std::string> typed;  // a frame each
    int undos;
    std::string after;
    int redos = 0;
    std::string redone = {};
  } cases[] = {
      {"an emoji", SIZE_MAX, {"\U0001F600"}, 1, "ab"},
      {"an emoji after a letter", SIZE_MAX, {"x", "\U0001F600"}, 1, "abx"},
      {"both", SIZE_MAX, {"x", "\U0001F600"}, 2, "ab"},
      {"an emoji, then a letter", SIZE_MAX, {"\U0001F600", "y"}, 2, "ab"},
      {"past the limit", 3, {"c", "d"}, 1, "ab"},
      {"an emoji past the limit", 3, {"c", "\U0001F600"}, 1, "ab"},
      {"an emoji, undone and redone", SIZE_MAX, {"x", "\U0001F600"}, 2, "ab", 2, "abx\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Harness h({400, 200});
    std::string text = "ab";
    Response r;
    h.set_ui([&](Ui& ui) { r = text_edit_singleline(ui, text, {}, Id::from("f"), {}, c.max_chars); });
    h.run();
    h.click_at({r.rect.max.x - 4, r.rect.center().y});  // the caret at the end
    for (int i = 0; i < 4; ++i) h.run();
    for (const std::string& t : c.typed) {
      h.type(t);
      for (int i = 0; i < 3; ++i) h.run();
    }
    for (int i = 0; i < c.undos; ++i) {
      h.key(Key::Z, Modifiers::cmd());
      for (int k = 0; k < 3; ++k) h.run();
    }
    EXPECT_EQ(text, c.after);
    for (int i = 0; i < c.redos; ++i) {
      h.key(Key::Y, Modifiers::cmd());
      for (int k = 0; k < 3; ++k) h.run();
    }
    if (c.redos) {
      EXPECT_EQ(text, c.redone);
    }
  }
}

// A paste is one undo step, and Ctrl+Shift+Z (the redo the menus show) redoes as Ctrl+Y does.
TEST(TextEditUndo, APasteIsOneStepAndCtrlShiftZRedoes) {
  Modifiers cmd_shift = Modifiers::cmd();
  cmd_shift.shift = true;
  for (const Modifiers redo : {Modifiers::cmd(), cmd_shift}) {
    SCOPED_TRACE(redo.shift ? "Ctrl+Shift+Z" : "Ctrl+Y");
    testing::Harness h({400, 200});
    std::string text = "ab";
    Response r;
    h.set_ui([&](Ui& ui) { r = text_edit_singleline(ui, text, {}, Id::from("f")); });
    h.run();
    h.click_at({r.rect.max.x - 4, r.rect.center().y});
    for (int i = 0; i < 4; ++i) h.run();
    h.push(event::Paste{"cdef"});
    for (int i = 0; i < 3; ++i) h.run();
    EXPECT_EQ(text, "abcdef");
    h.key(Key::Z, Modifiers::cmd());
    for (int i = 0; i < 3; ++i) h.run();
    EXPECT_EQ(text, "ab");
    h.key(redo.shift ? Key::Z : Key::Y, redo);
    for (int i = 0; i < 3; ++i) h.run();
    EXPECT_EQ(text, "abcdef");
  }
}

}  // namespace
}  // namespace vask_toolkit

namespace vask_toolkit {
namespace {

constexpr Color kFill = Color::rgb(0, 0, 255), kInk = Color::rgb(255, 0, 0);

struct Drawn {
  Rect rect, glyphs = Rect::nothing(), fill = Rect::nothing();
  float text_width = 0, first_advance = 0;  // the text and its first character laid out in the field's font
};

// A field with these margins, unfocused: its rect, the bounds of its glyphs and of its fill.
// With a font, the field's scope asks for it as its body font.
Drawn draw_field(std::string text, Margin margin, std::optional<FontId> font = {}) {
  testing::Harness h({600, 200});
  Rect rect;
  h.set_ui([&](Ui& ui) {
    Style& s = ui.style_mut();
    if (font) s.text_styles[TextStyle::body()] = *font;
    s.visuals.extreme_bg_color = kFill;
    s.visuals.override_text_color = kInk;
    s.spacing.interact_size = {0, 0};
    s.spacing.text_edit_width = 300;
    s.spacing.text_edit_margin = margin;
    rect = text_edit_singleline(ui, text, {}, Id::from("f")).rect;
  });
  h.run();
  h.run();
  Drawn d{rect};
  const FontId laid = font.value_or(h.ctx().style().font(TextStyle::body()));
  d.text_width = h.ctx().layout_no_wrap(text, laid, Color::white())->size().x;
  d.first_advance = h.ctx().layout_no_wrap(text.substr(0, 1), laid, Color::white())->size().x;
  const Context::Impl& m = h.ctx().impl();
  const ImVec2 white = m.atlas->TexUvWhitePixel;
  const ImDrawData& dd = m.draw_data();
  for (int i = 0; i < dd.CmdListsCount; ++i)
    for (const ImDrawVert& v : dd.CmdLists[i]->VtxBuffer) {
      const Rect at{{v.pos.x, v.pos.y}, {v.pos.x, v.pos.y}};
      const bool textured = v.uv.x != white.x || v.uv.y != white.y;
      if (v.col == to_imgui_color(kInk) && textured) d.glyphs = d.glyphs.union_with(at);
      if (v.col == to_imgui_color(kFill)) d.fill = d.fill.union_with(at);
    }
  return d;
}

TEST(TextEditMargins, TheTextSitsAtTheLeftAndTopInsetsAndTheFillCoversTheField) {
  struct Case {
    Margin margin;
  } cases[] = {{{4, 4, 1, 1}}, {{12, 2, 0, 10}}, {{3, 40, 10, 0}}, {{20, 9, 6, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.margin.left << "," << c.margin.right << "," << c.margin.top << ","
                                    << c.margin.bottom);
    const Drawn d = draw_field("Hx", c.margin);
    ASSERT_TRUE(d.glyphs.is_positive());
    // 'H' starts within a point or two of the inset; its cap and the row stay inside the margins.
    EXPECT_GE(d.glyphs.min.x, d.rect.min.x + c.margin.left - 0.01f);
    EXPECT_LE(d.glyphs.min.x, d.rect.min.x + c.margin.left + 3);
    EXPECT_GE(d.glyphs.min.y, d.rect.min.y + c.margin.top - 1);
    EXPECT_LE(d.glyphs.max.y, d.rect.max.y - c.margin.bottom + 1);
    // Top and bottom are not one shift: the field is the row and both margins tall.
    const float row = d.rect.height() - c.margin.top - c.margin.bottom;
    EXPECT_GT(row, 10);
    EXPECT_GE(d.glyphs.min.y, d.rect.min.y + c.margin.top + row * 0.1f);
    EXPECT_NEAR(d.fill.min.x, d.rect.min.x, 1);
    EXPECT_NEAR(d.fill.max.x, d.rect.max.x, 1);
    EXPECT_NEAR(d.fill.min.y, d.rect.min.y, 1);
    EXPECT_NEAR(d.fill.max.y, d.rect.max.y, 1);
  }
}

TEST(TextEditMargins, ARightReserveCutsTheTextAtItsEdgeAndLeavesTheLeftAlone) {
  const std::string long_text(80, 'W');
  const Drawn plain = draw_field(long_text, {9, 9, 2, 2});
  const Drawn reserved = draw_field(long_text, {9, 9 + 40, 2, 2});
  EXPECT_EQ(reserved.glyphs.min.x, plain.glyphs.min.x);
  EXPECT_EQ(reserved.rect, plain.rect);
  // Equal sides: the text runs on to the field's edge; with the reserve it stops 40 short.
  EXPECT_GT(plain.glyphs.max.x, plain.rect.max.x - 40);
  EXPECT_LE(reserved.glyphs.max.x, reserved.rect.max.x - 40 + 0.01f);
  EXPECT_NEAR(reserved.fill.max.x, reserved.rect.max.x, 1);
}

TEST(TextEditFont, TheTextIsDrawnInTheScopesBodyFont) {
  // Hack is monospaced: four characters' glyphs span about three advances and a glyph.
  const std::string text = "HHHH";
  const FontId fonts[] = {{12.5f, "Proportional"}, {8, "Monospace"}, {24, "Monospace"}, {17.25f, "Proportional"}};
  for (const FontId& font : fonts) {
    SCOPED_TRACE(::testing::Message() << font.family << " " << font.size);
    const Drawn d = draw_field(text, {4, 4, 2, 2}, font);
    ASSERT_TRUE(d.glyphs.is_positive());
    EXPECT_GT(d.glyphs.width(), d.text_width - d.first_advance);
    EXPECT_LE(d.glyphs.width(), d.text_width + 1);
    // Hack's cap is about 0.63 of the size the atlas loads it at (ascent to descent).
    EXPECT_NEAR(d.glyphs.height(), 0.63f * font.size, 0.08f * font.size + 1);
  }
}

}  // namespace
// A hint too long for an empty field is cut with "…" and is whole in its description; one
// that fits adds no description.
TEST(TextEditHint, ALongHintIsDescribedWhole) {
  const struct {
    std::string hint;
    bool cut;
  } cases[] = {{"the knife missed the marks, the film slipped or the blade broke", true}, {"why", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    testing::Harness h({600, 200});
    std::string text;
    Response r;
    h.set_ui([&](Ui& ui) {
      ui.style_mut().spacing.text_edit_width = 120;
      r = text_edit_singleline(ui, text, c.hint, Id::from("why"));
    });
    h.run();
    const auto f = h.run();
    const Node* n = f.tree().find(r.id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->description, c.cut ? c.hint : std::string());
  }
}

// An empty field's hint in a right-to-left script reads as a label does: its first letter at
// the right, drawn from the glyphs the layout chose.
TEST(TextEditHint, ARightToLeftHintIsDrawnInReadingOrder) {
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";
  testing::Harness h({600, 200});
  std::string text;
  std::shared_ptr<const Galley> g;  // the hint as a label lays it out
  h.set_ui([&](Ui& ui) {
    text_edit_singleline(ui, text, hebrew, Id::from("f"));
    g = ui.ctx().layout_no_wrap(hebrew, ui.style().font(TextStyle::body()), Color::white());
  });
  h.run_until_still();
  const ImDrawData& dd = h.ctx().impl().draw_data();
  // A glyph's quad: its top-left corner, then (two on) its bottom-right, with the glyph's uv.
  auto drawn_at = [&](const Glyph& gl) -> std::optional<float> {
    for (int i = 0; i < dd.CmdListsCount; ++i) {
      const auto& vb = dd.CmdLists[i]->VtxBuffer;
      for (int v = 0; v + 2 < vb.Size; ++v)
        if (std::abs(vb[v].uv.x - gl.uv.min.x) < 1e-6f && std::abs(vb[v].uv.y - gl.uv.min.y) < 1e-6f &&
            std::abs(vb[v + 2].uv.x - gl.uv.max.x) < 1e-6f && std::abs(vb[v + 2].uv.y - gl.uv.max.y) < 1e-6f)
          return vb[v].pos.x;
    }
    return std::nullopt;
  };
  std::map<uint32_t, float> drawn_x;  // by the character's place
  for (const Row& row : g->rows)
    for (const Glyph& gl : row.glyphs)
      if (gl.quad.is_positive())
        if (auto x = drawn_at(gl)) drawn_x[gl.index] = *x;
  ASSERT_EQ(drawn_x.size(), 4u) << "every letter is drawn with the layout's glyph";
  EXPECT_GT(drawn_x[0], drawn_x[1]);
  EXPECT_GT(drawn_x[1], drawn_x[3]);
  // Typing hides it.
  text = "a";
  h.run_until_still();
  EXPECT_FALSE(drawn_at(g->rows[0].glyphs[0]));
}

}  // namespace vask_toolkit

namespace vask_toolkit {
namespace {

// One entry per text: each is typed, pasted and copied in fresh windows.
struct ScriptText {
  const char* name;
  std::string_view text;
};
void PrintTo(const ScriptText& t, std::ostream* os) { *os << t.name; }

class TextEditScripts : public ::testing::TestWithParam<ScriptText> {};

// Text in any script, typed a code point at a time (as the window sends it), typed at once (as
// scripts send it) or pasted, is stored exactly: ImGui's 16-bit text would turn code points above
// U+FFFF into U+FFFD.
TEST_P(TextEditScripts, EveryCodePointIsKeptThroughTypingPastingAndCopying) {
  const Modifiers cmd = modifiers_from_physical(true, false, false, false);
  const std::string_view c = GetParam().text;
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way == 0 ? "a code point at a time" : way == 1 ? "at once" : "pasted");
    testing::Harness h({400, 200});
    std::string text = "Job \U0001F4C4 ";  // held before the field is edited
    Response r;
    h.set_ui([&](Ui& ui) { r = text_edit_singleline(ui, text, {}, Id::from("f")); });
    h.run();
    h.click_at(r.rect.center());
    h.run_until_still();
    h.key(Key::End);
    h.run_until_still();
    if (way == 0) {
      for (size_t i = 0; i < c.size();) {
        const size_t start = i;
        EditProxies::next(c, i);
        h.type(std::string(c.substr(start, i - start)));
      }
    } else if (way == 1) {
      h.type(std::string(c));
    } else {
      h.push(event::Paste{std::string(c)});
    }
    h.type(" end");
    h.run_until_still();
    EXPECT_EQ(text, "Job \U0001F4C4 " + std::string(c) + " end");
    h.set_modifiers(cmd);
    h.key(Key::A, cmd);
    h.run_until_still();
    h.key(Key::C, cmd);
    std::optional<std::string> copied;
    for (int i = 0; i < 6; ++i)
      if (const auto f = h.run(); f.clipboard()) copied = f.clipboard();
    EXPECT_EQ(copied, text) << "copying gives the text, not its stand-ins";
    h.set_modifiers({});
    h.type(std::string(c));  // replaces the whole selection
    h.run_until_still();
    EXPECT_EQ(text, c);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextEditScripts,
    ::testing::Values(ScriptText{"EmojiAboveFFFF", "\U0001F600"}, ScriptText{"WithASkinTone", "\U0001F44D\U0001F3FD"},
                      ScriptText{"ZwjFamily", "\U0001F469\u200D\U0001F469\u200D\U0001F467"},
                      ScriptText{"CombiningAccents", "e\u0301 a\u0300"},
                      ScriptText{"Cjk", "\u6F22\u5B57\u30C6\u30B9\u30C8"}, ScriptText{"Hebrew", "\u05E9\u05DC\u05D5\u05DD"},
                      ScriptText{"Arabic", "\u0645\u0631\u062D\u0628\u0627"},
                      ScriptText{"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947"},
                      // The stand-ins' own range is among the private use code points.
                      ScriptText{"PrivateUse", "\uE001\uF000\uF8FF"},
                      ScriptText{"MixedWithAFlag", "a\U0001F600b\U0001F1EF\U0001F1F5c"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cut or copy that comes without its key (the Edit menu's, a script's) works on the field's
// selection as the keys do; the real keys, which bring the same event, cut only once.
TEST(TextEditClipboard, CutAndCopyEventsWorkOnTheSelectionWithOrWithoutTheirKey) {
  const Modifiers cmd = modifiers_from_physical(true, false, false, false);
  enum class How { EventAlone, KeyAndEvent };
  for (const How how : {How::EventAlone, How::KeyAndEvent}) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(cut ? "cut" : "copy") + (how == How::EventAlone ? ", the event alone" : ", key and event"));
      testing::Harness h({400, 200});
      std::string text = "alpha beta";
      Response r;
      h.set_ui([&](Ui& ui) { r = text_edit_singleline(ui, text, {}, Id::from("f")); });
      h.run();
      h.click_at(r.rect.center());
      h.run_until_still();
      h.key(Key::End);
      h.run_until_still();
      // "beta" selected: four characters back with Shift held.
      const Modifiers shift{false, false, true, false, false};
      h.set_modifiers(shift);
      for (int i = 0; i < 4; ++i) {
        h.key(Key::ArrowLeft, shift);
        h.run_until_still();
      }
      h.set_modifiers({});
      h.run_until_still();
      if (how == How::KeyAndEvent) h.push(event::Key{cut ? Key::X : Key::C, true, false, cmd});
      h.push(cut ? Event{event::Cut{}} : Event{event::Copy{}});
      if (how == How::KeyAndEvent) h.push(event::Key{cut ? Key::X : Key::C, false, false, cmd});
      std::optional<std::string> copied;
      for (int i = 0; i < 6; ++i)
        if (const auto f = h.run(); f.clipboard()) copied = f.clipboard();
      EXPECT_EQ(copied, "beta");
      EXPECT_EQ(text, cut ? "alpha " : "alpha beta");
    }
  }
}

TEST(TextEditScripts, TheStandInsDecodeToWhatTheyStandFor) {
  EditProxies p;
  const std::string real = "x\U0001F600\uF000\U0001F600\uE001\xFFz";
  const std::string edited = p.encode(real);
  EXPECT_EQ(edited.find("\xF0"), std::string::npos) << "nothing above U+FFFF reaches ImGui";
  EXPECT_EQ(p.decode(edited), "x\U0001F600\uF000\U0001F600\uE001\uFFFDz") << "a stray byte reads as U+FFFD";
  EXPECT_EQ(p.encode("\U0001F600"), p.encode("\U0001F600")) << "one stand-in per code point";
  EXPECT_EQ(p.decode("\uF8FE"), "\uF8FE") << "an unused stand-in is itself";
}

}  // namespace
}  // namespace vask_toolkit


namespace vask_toolkit {
namespace {

// A value too long for its field ends in "…" while nobody edits it: the whole value is the
// field's description and hover text; clicked, the field edits the whole value again.
TEST(TextEditValue, ALongValueIsDescribedWholeUntilTheFieldIsEdited) {
  const struct {
    std::string text;
    bool cut;
  } cases[] = {{"/Volumes/a rather long share name/for the flatbed cutter/qrplt", true}, {"/Volumes/q", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::Harness h({600, 200});
    std::string text = c.text;
    Response r;
    h.set_ui([&](Ui& ui) {
      ui.style_mut().spacing.text_edit_width = 120;
      r = text_edit_singleline(ui, text, "share", Id::from("share"));
    });
    h.run();
    auto f = h.run();
    const Node* n = f.tree().find(r.id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->description, c.cut ? c.text : std::string());
    EXPECT_EQ(n->value, c.text);
    h.click_at(r.rect.center());
    h.run();
    h.run();
    f = h.run();
    ASSERT_TRUE(h.ctx().has_focus(Id::from("share")));
    n = f.tree().find(r.id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->description, std::string()) << "edited, the field shows its whole value";
    h.key(Key::End);
    h.run();
    h.type("x");
    h.run();
    h.run();
    EXPECT_EQ(text, c.text + "x");
  }
}

}  // namespace
}  // namespace vask_toolkit
