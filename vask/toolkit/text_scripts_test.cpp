// Text in every script the installed fonts cover: fallback faces, glyphs added to the atlas
// as text asks for them, right-to-left order, shaping, and the box for what no face has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "vask/base/utf8.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {
namespace {

const FontId kBody{16, "Proportional"};

struct Sample {
  const char* script;
  const char* text;
};
const Sample kSamples[] = {
    {"Latin", "Crème brûlée, Ångström, cafe\u0301"},
    {"CJK", "中文 日本語 한국어"},
    {"Hebrew", "שלום עולם"},
    {"Arabic", "مرحبا بالعالم"},
    {"Thai", "สวัสดีชาวโลก"},
    {"Devanagari", "नमस्ते दुनिया"},
    {"Emoji", "😀 👍"},
    {"Skin tones", "👍\U0001F3FB 👍\U0001F3FC 👍\U0001F3FD 👍\U0001F3FE 👍\U0001F3FF"},  // each modifier a swatch
};

// Laid out after the passes that bring its glyphs into the atlas.
std::shared_ptr<const Galley> laid_out(testing::Harness& h, const std::string& text, FontId font = kBody) {
  std::shared_ptr<const Galley> g;
  h.set_ui([&](Ui& ui) { g = ui.ctx().layout_no_wrap(text, font, Color::black()); });
  h.run_until_still();
  return g;
}

std::vector<const Glyph*> inked(const Galley& g) {
  std::vector<const Glyph*> out;
  for (const Row& r : g.rows)
    for (const Glyph& gl : r.glyphs)
      if (gl.quad.is_positive()) out.push_back(&gl);
  return out;
}

// The boxes: a character past U+FFFF no face has (drawn by index) and one below (ImGui's
// stand-in in its own font).
struct Boxes {
  Rect own, imgui;
};
Boxes boxes(testing::Harness& h, FontId font = kBody) {
  auto a = laid_out(h, "\U0010FFFD", font);
  auto b = laid_out(h, "\uFFFE", font);
  return {inked(*a).at(0)->uv, inked(*b).at(0)->uv};
}

TEST(TextScripts, EveryScriptIsDrawnFromAFaceThatHasIt) {
  testing::Harness h;
  const Boxes box = boxes(h);
  auto question = laid_out(h, "?");
  for (const Sample& s : kSamples) {
    auto g = laid_out(h, s.text);
    const auto glyphs = inked(*g);
    EXPECT_GE(glyphs.size(), 2u) << s.script;
    for (const Glyph* gl : glyphs) {
      EXPECT_FALSE(gl->uv == box.own) << s.script << " U+" << std::hex << gl->codepoint;
      EXPECT_FALSE(gl->uv == box.imgui) << s.script << " U+" << std::hex << gl->codepoint;
      EXPECT_FALSE(gl->uv == inked(*question)[0]->uv) << s.script << " U+" << std::hex << gl->codepoint;
    }
    EXPECT_EQ(g->text(), s.text) << s.script;
  }
}

// A skin-tone modifier after an emoji is drawn as the swatch a face has for it, never as the
// missing glyph of the emoji's face when that face has no such modifier.
TEST(TextScripts, SkinToneModifiersAreDrawnFromAFaceThatHasThem) {
  testing::Harness h;
  const Boxes box = boxes(h);
  for (const char* base : {"\u261D", "\U0001F44D", "\U0001F44B"}) {  // faces with and without the modifiers
    for (uint32_t mod = 0x1F3FB; mod <= 0x1F3FF; ++mod) {
      std::string alone;
      vask_base::append_utf8(alone, mod);
      SCOPED_TRACE(std::string(base) + alone);
      auto swatch = laid_out(h, alone);
      ASSERT_EQ(inked(*swatch).size(), 1u);
      EXPECT_FALSE(inked(*swatch)[0]->uv == box.own);
      auto g = laid_out(h, base + alone);
      const auto glyphs = inked(*g);
      ASSERT_EQ(glyphs.size(), 2u);
      const Glyph* last = glyphs[0]->pos.x > glyphs[1]->pos.x ? glyphs[0] : glyphs[1];
      EXPECT_EQ(last->uv, inked(*swatch)[0]->uv);
      EXPECT_EQ(g->text(), base + alone);
    }
  }
}

TEST(TextScripts, ACharacterNoFaceHasIsAVisibleBox) {
  testing::Harness h;
  auto question = laid_out(h, "?");
  for (const char* text : {"\U0010FFFD", "\uFFFE", "a\U0010FFFDb"}) {
    auto g = laid_out(h, text);
    const auto glyphs = inked(*g);
    ASSERT_FALSE(glyphs.empty()) << text;
    for (const Glyph* gl : glyphs) {
      EXPECT_FALSE(gl->uv == inked(*question)[0]->uv) << text;
      EXPECT_GT(gl->quad.width(), 3) << text;
      EXPECT_GT(gl->quad.height(), 6) << text;
    }
    EXPECT_EQ(g->text(), text);
  }
}

// Glyph x of the character at `index` (its first glyph).
float x_of(const Galley& g, uint32_t index) {
  for (const Row& r : g.rows)
    for (const Glyph& gl : r.glyphs)
      if (gl.index == index && !gl.continues) return gl.pos.x;
  ADD_FAILURE() << "no character " << index;
  return 0;
}

TEST(TextScripts, RightToLeftRunsAreShownInReadingOrder) {
  testing::Harness h;
  struct Case {
    const char* text;
    std::vector<uint32_t> left_to_right;  // character indices, as seen from the left
  } cases[] = {
      {"ab שלום cd", {0, 1, 6, 5, 4, 3, 8, 9}},        // Hebrew inside Latin
      {"שלום ab", {5, 6, 3, 2, 1, 0}},                 // Latin inside Hebrew: the row reads from the right
      {"مرحبا 12", {6, 7, 4, 3, 2, 1, 0}},             // digits keep their order
  };
  for (const Case& c : cases) {
    auto g = laid_out(h, c.text);
    for (size_t i = 1; i < c.left_to_right.size(); ++i)
      EXPECT_LT(x_of(*g, c.left_to_right[i - 1]), x_of(*g, c.left_to_right[i]))
          << c.text << ": " << c.left_to_right[i - 1] << " before " << c.left_to_right[i];
    EXPECT_EQ(g->text(), c.text);
  }
}

TEST(TextScripts, JoiningAndReorderingScriptsAreShaped) {
  testing::Harness h;
  // Beh alone and beh starting a word are different glyphs.
  auto alone = laid_out(h, "ب");
  auto joined = laid_out(h, "بب");
  ASSERT_EQ(inked(*alone).size(), 1u);
  ASSERT_EQ(inked(*joined).size(), 2u);
  const Glyph* first = inked(*joined)[1];  // the rightmost: the word's first letter
  EXPECT_EQ(first->index, 0u);
  EXPECT_FALSE(first->uv == inked(*alone)[0]->uv);
  // Ka with the vowel sign i: the sign is drawn before the consonant it follows.
  auto ki = laid_out(h, "कि");
  const auto glyphs = inked(*ki);
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_LT(glyphs[0]->quad.min.x, glyphs[1]->quad.min.x);
  EXPECT_EQ(ki->text(), "कि");
  // A combining accent no face has composed sits over its letter, with no advance of its own.
  auto accented = laid_out(h, "q\u0301");
  auto plain = laid_out(h, "q");
  EXPECT_NEAR(accented->rect.width(), plain->rect.width(), 1);
  const auto marks = inked(*accented);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_LT(marks[1]->quad.max.y, marks[0]->quad.center().y) << "above the letter";
  EXPECT_GT(marks[1]->quad.max.x, accented->rect.min.x);
  EXPECT_LT(marks[1]->quad.min.x, accented->rect.max.x);
  EXPECT_EQ(accented->text(), "q\u0301");
}

// The atlas holds what text asked for: a Latin window keeps it small, and a script added
// later grows it between frames.
TEST(TextScripts, TheAtlasGrowsOnlyForTheTextShown) {
  testing::Harness h;
  laid_out(h, "Plain Latin text, the window's usual.");
  const Vec2 latin = h.ctx().font_atlas_size();
  const uint64_t generation = h.ctx().font_atlas_generation();
  laid_out(h, "Plain Latin text, said again: nothing new.");
  EXPECT_EQ(h.ctx().font_atlas_generation(), generation);
  laid_out(h, "中文 日本語 한국어 العربية");
  EXPECT_GT(h.ctx().font_atlas_generation(), generation);
  const Vec2 more = h.ctx().font_atlas_size();
  EXPECT_GE(more.x * more.y, latin.x * latin.y);
}

// A family's preloaded characters are in its fonts from the first atlas on: the first text
// that shows one draws it at once, with no rebuild. Other families don't get them.
TEST(TextScripts, AFamilysPreloadedCharactersNeedNoRebuild) {
  testing::Harness h;
  FontDefinitions defs = FontDefinitions::defaults();
  defs.families["Set"] = {"Hack"};
  defs.preload["Set"] = {0x0416, 0x2192};  // Ж →: past the base set and in it
  h.ctx().set_fonts(defs);
  const FontId set{16, "Set"};
  laid_out(h, "Latin");
  const Boxes box = boxes(h, set);
  const uint64_t generation = h.ctx().font_atlas_generation();

  std::shared_ptr<const Galley> g;
  h.set_ui([&](Ui& ui) { g = ui.ctx().layout_no_wrap("\u0416\u2192", set, Color::black()); });
  h.run();
  EXPECT_FALSE(h.ctx().font_glyphs_pending());
  EXPECT_EQ(h.ctx().font_atlas_generation(), generation);
  ASSERT_EQ(inked(*g).size(), 2u);
  for (const Glyph* gl : inked(*g)) EXPECT_FALSE(gl->uv == box.imgui || gl->uv == box.own);

  laid_out(h, "\u0416");  // Proportional: asked for, so the atlas is built again
  EXPECT_GT(h.ctx().font_atlas_generation(), generation);
}

// A family's first text at a size not loaded yet shows in the nearest font, maybe another
// family's, which lacks the preloaded character: that asks for nothing, and the character
// comes with the family's own font alone.
TEST(TextScripts, APreloadedCharacterShownBeforeItsSizeIsLoadedJoinsNoOtherFamily) {
  testing::Harness h;
  FontDefinitions defs = FontDefinitions::defaults();
  defs.families["Set"] = {"Hack"};
  defs.preload["Set"] = {0x0416};  // Ж, past the base set
  h.ctx().set_fonts(defs);
  laid_out(h, "Latin");
  const uint64_t generation = h.ctx().font_atlas_generation();

  const FontId set{17, "Set"};
  auto g = laid_out(h, "\u0416", set);
  EXPECT_EQ(h.ctx().font_atlas_generation(), generation + 1) << "one build, for the new size";
  const Boxes box = boxes(h, set);
  ASSERT_EQ(inked(*g).size(), 1u);
  EXPECT_FALSE(inked(*g)[0]->uv == box.imgui || inked(*g)[0]->uv == box.own);
  EXPECT_EQ(h.ctx().impl().wanted.count(0x0416), 0u);
  float scale = 1;
  const auto& body = h.ctx().impl().font_chain(kBody, &scale);
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.front()->FindGlyphNoFallback(0x0416), nullptr) << "Proportional holds Ж";
}

// The frame after the one that first shows a script has its glyphs: the atlas grows in
// between, asked for by a repaint.
TEST(TextScripts, TheFrameAfterTheOneThatFirstShowsAScriptHasItsGlyphs) {
  testing::Harness h;
  const Boxes box = boxes(h);
  std::shared_ptr<const Galley> g;
  h.set_ui([&](Ui& ui) { g = ui.ctx().layout_no_wrap("日本", kBody, Color::black()); });
  const testing::FrameResult first = h.run();
  EXPECT_EQ(first.output.repaint_delay, 0);
  h.run();
  EXPECT_EQ(inked(*g).size(), 2u);
  for (const Glyph* gl : inked(*g)) EXPECT_FALSE(gl->uv == box.imgui || gl->uv == box.own);
}

// A frame that asked for glyphs says so (a picture of it would show their boxes); the frame
// after, which has them, doesn't.
TEST(TextScripts, AFrameThatAskedForGlyphsSaysSo) {
  testing::Harness h;
  std::string text = "Latin";
  h.set_ui([&](Ui& ui) { (void)ui.ctx().layout_no_wrap(text, kBody, Color::black()); });
  h.run_until_still();
  EXPECT_FALSE(h.ctx().font_glyphs_pending());
  text = "한국어";
  h.run();
  EXPECT_TRUE(h.ctx().font_glyphs_pending());
  h.run();
  EXPECT_FALSE(h.ctx().font_glyphs_pending());
}

// A text field's characters, which ImGui draws from its font, are in that font.
TEST(TextScripts, ATextFieldsCharactersJoinItsFont) {
  testing::Harness h;
  std::string text = "中文 עברית ไทย";
  h.set_ui([&](Ui& ui) { text_edit_singleline(ui, text, {}, Id::from("field")); });
  h.run_until_still();
  float scale = 1;
  const auto& chain = h.ctx().impl().font_chain(h.ctx().style().font(TextStyle::body()), &scale);
  ASSERT_FALSE(chain.empty());
  for (uint32_t cp : {0x4E2Du, 0x05E2u, 0x0E44u})
    EXPECT_NE(chain.front()->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
}

class TextScriptsOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
  }
  std::unique_ptr<testing::Xvfb> xvfb_;
};

// A label and a text field per script, on screen: each label's ink is its own, not boxes.
TEST_F(TextScriptsOnDisplay, ALabelAndAFieldInEachScript) {
  WindowOptions o;
  o.inner_size = {720, 40.0f * std::size(kSamples) + 20};
  o.position = Vec2{100, 100};
  o.pixels_per_point = 1;
  o.vsync = false;
  NativeWindow w(o);
  std::vector<std::string> fields;
  for (const Sample& s : kSamples) fields.emplace_back(s.text);
  std::vector<Rect> labels;
  auto ui = [&](Context& ctx) {
    labels.clear();
    ctx.show_root([&](Ui& ui) {
      ui.painter().rect_filled(ui.max_rect(), {}, Color::white());
      for (size_t i = 0; i < fields.size(); ++i) {
        const float y = 10 + 40.0f * static_cast<float>(i);
        auto g = ctx.layout_no_wrap(kSamples[i].text, kBody, Color::black());
        ui.painter().galley({10, y + 6}, g);
        labels.push_back(g->rect.translate({10, y + 6}));
        ui.set_cursor({360, y});
        text_edit_singleline(ui, fields[i], {}, Id::from(kSamples[i].script));
      }
    });
  };
  for (int i = 0; i < 4; ++i) w.run_frame(ui);
  const ColorImage img = w.screenshot();
  if (const char* dir = std::getenv("VASK_TOOLKIT_SCREENSHOTS"))
    std::ofstream(std::string(dir) + "/text-scripts.png", std::ios::binary) << encode_png(img);
  for (size_t i = 0; i < labels.size(); ++i) {
    int ink = 0;
    for (int y = static_cast<int>(labels[i].min.y); y < static_cast<int>(labels[i].max.y); ++y)
      for (int x = static_cast<int>(labels[i].min.x); x < static_cast<int>(labels[i].max.x); ++x)
        ink += img.pixel(x, y)[0] < 128;
    EXPECT_GT(ink, 40) << kSamples[i].script;
  }
}

// A frame drawn while the atlas lacked glyphs its text asked for (their boxes) stays off the
// screen; the next, drawn at once with them, is shown.
TEST_F(TextScriptsOnDisplay, AFrameStillLackingGlyphsStaysOffTheScreen) {
  WindowOptions o;
  o.inner_size = {400, 60};
  o.position = Vec2{100, 100};
  o.pixels_per_point = 1;
  o.vsync = false;
  NativeWindow w(o);
  std::string text = "Latin";
  auto ui = [&](Context& ctx) {
    ctx.show_root([&](Ui& ui) { ui.painter().galley({10, 10}, ctx.layout_no_wrap(text, kBody, Color::black())); });
  };
  for (int i = 0; i < 4; ++i) w.run_frame(ui);
  ASSERT_FALSE(w.ctx().font_glyphs_pending());
  uint64_t shown = w.frames_shown();
  w.run_frame(ui);
  EXPECT_EQ(w.frames_shown(), shown + 1) << "a frame with every glyph is shown";
  shown = w.frames_shown();
  text = "\ud55c\uad6d\uc5b4 \u0e44\u0e17\u0e22";
  const FullOutput out = w.run_frame(ui);
  ASSERT_TRUE(w.ctx().font_glyphs_pending());
  EXPECT_EQ(w.frames_shown(), shown);
  EXPECT_EQ(out.repaint_delay, 0) << "the next frame comes at once";
  w.run_frame(ui);
  EXPECT_EQ(w.frames_shown(), shown + 1) << "never two frames in a row kept off";
  for (int i = 0; i < 4; ++i) w.run_frame(ui);
  EXPECT_FALSE(w.ctx().font_glyphs_pending());
}

}  // namespace
}  // namespace vask_toolkit
