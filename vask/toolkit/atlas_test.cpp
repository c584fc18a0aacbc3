// The font atlas across builds: glyphs drawn once and kept while the atlas holds them, and
// every glyph as ImGui's own FreeType builder would have drawn it for the same faces.
#include <gtest/gtest.h>
#include <imgui_freetype.h>

#include <cmath>

#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {
namespace {

void show(testing::Harness& h, const std::vector<std::pair<std::string, FontId>>& texts) {
  h.set_ui([&](Ui& ui) {
    for (const auto& [text, font] : texts) (void)ui.ctx().layout_no_wrap(text, font, Color::black());
  });
  h.run_until_still();
}

const FontId kSmall{13, "Proportional"}, kLarge{21, "Proportional"}, kMono{13, "Monospace"};

// However many builds it takes to hold them, the glyphs of the sizes shown are drawn once
// each: a window that shows its sizes one after another draws no more than one that shows
// them all at once, and a rebuild for a character no face has draws nothing at all.
TEST(Atlas, AGlyphIsDrawnOnceHoweverManyBuildsHoldIt) {
  testing::Harness together;
  show(together, {{"Hamburg", kSmall}, {"Hamburg", kLarge}, {"Hamburg", kMono}});
  const uint64_t all_at_once = together.ctx().impl().glyphs_drawn;
  EXPECT_GT(all_at_once, 0u);

  testing::Harness one_by_one;
  show(one_by_one, {{"Hamburg", kSmall}});
  const uint64_t generation = one_by_one.ctx().font_atlas_generation();
  show(one_by_one, {{"Hamburg", kSmall}, {"Hamburg", kLarge}});
  show(one_by_one, {{"Hamburg", kSmall}, {"Hamburg", kLarge}, {"Hamburg", kMono}});
  EXPECT_GT(one_by_one.ctx().font_atlas_generation(), generation + 1) << "a build for each new size";
  EXPECT_EQ(one_by_one.ctx().impl().glyphs_drawn, all_at_once);

  const uint64_t before = one_by_one.ctx().impl().glyphs_drawn;
  const uint64_t built = one_by_one.ctx().font_atlas_generation();
  show(one_by_one, {{"Hamburg", kSmall}, {"Hamburg \uFFFE", kLarge}, {"Hamburg", kMono}});
  EXPECT_GT(one_by_one.ctx().font_atlas_generation(), built);
  EXPECT_EQ(one_by_one.ctx().impl().glyphs_drawn, before);
}

struct Texels {
  const uint8_t* rgba;
  int width, height;
  // The coverage under a glyph's rectangle and the texel round it.
  std::vector<int> under(const ImFontGlyph& g) const {
    std::vector<int> out;
    const int x0 = static_cast<int>(std::lround(g.U0 * width)), y0 = static_cast<int>(std::lround(g.V0 * height));
    const int x1 = static_cast<int>(std::lround(g.U1 * width)), y1 = static_cast<int>(std::lround(g.V1 * height));
    out.push_back(x1 - x0);
    out.push_back(y1 - y0);
    for (int y = y0 - 1; y <= y1; ++y)
      for (int x = x0 - 1; x <= x1; ++x)
        out.push_back(x < 0 || y < 0 || x >= width || y >= height ? 0
                                                                  : rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]);
    return out;
  }
};

// The font of a size and ImGui's builder's font of the same faces, characters and size hold
// the same glyphs: metrics, placement and coverage. Once for each set of faces in turn in
// one window, so that glyphs of the faces before cannot stand in for the new ones.
TEST(Atlas, GlyphsAreThoseImGuisBuilderDrawsForTheSameFaces) {
  struct Case {
    const char* name;
    float weight;  // Hack has no bold of its own: at 600 and up the builder thickens it
  };
  const Case kCases[] = {{"regular", 400}, {"thickened", 700}, {"regular again", 400}};
  testing::Harness h;
  const FontId font{15, "Proportional"};
  for (const Case& c : kCases) {
    FontDefinitions defs = FontDefinitions::defaults();
    defs.font_data["Hack"].weight = c.weight;
    h.ctx().set_fonts(defs);
    // Characters from a face of the system's too, merged into the font after Hack's.
    show(h, {{"Plain text, 中文", font}, {"Plain", kLarge}});
    Context::Impl& m = h.ctx().impl();
    float scale = 1;
    const std::vector<ImFont*>& chain = m.font_chain(font, &scale);
    ASSERT_FALSE(chain.empty()) << c.name;
    ASSERT_EQ(scale, 1) << c.name;
    const ImFont& ours = *chain.front();

    ImFontAtlas ref;
    ref.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    auto add = [&](std::span<const uint8_t> bytes, int flags, const ImWchar* ranges, bool merge) {
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      cfg.SizePixels = 15;
      cfg.FontBuilderFlags = flags;
      cfg.GlyphRanges = ranges;
      cfg.OversampleH = cfg.OversampleV = 1;
      cfg.MergeMode = merge;
      return ref.AddFontFromMemoryTTF(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 15, &cfg);
    };
    ImFont* theirs = add(defs.font_data["Hack"].span(), c.weight >= 600 ? ImGuiFreeTypeBuilderFlags_Bold : 0,
                         m.glyph_ranges.data(), false);
    for (uint32_t id : m.fallback_faces) add(m.faces->source(id).bytes, 0, m.fallback_ranges.data(), true);
    unsigned char* ref_rgba = nullptr;
    int ref_w = 0, ref_h = 0;
    ref.GetTexDataAsRGBA32(&ref_rgba, &ref_w, &ref_h);

    EXPECT_EQ(ours.FontSize, theirs->FontSize) << c.name;
    EXPECT_EQ(ours.Ascent, theirs->Ascent) << c.name;
    EXPECT_EQ(ours.Descent, theirs->Descent) << c.name;
    const Texels our_texels{m.atlas_pixels->rgba.data(), m.atlas_pixels->width, m.atlas_pixels->height};
    const Texels their_texels{ref_rgba, ref_w, ref_h};
    int compared = 0;
    for (uint32_t cp = 1; cp < 0xFFFF; ++cp) {  // U+FFFF: our box, ImGui has none
      const ImFontGlyph* a = ours.FindGlyphNoFallback(static_cast<ImWchar>(cp));
      const ImFontGlyph* b = theirs->FindGlyphNoFallback(static_cast<ImWchar>(cp));
      ASSERT_EQ(a == nullptr, b == nullptr) << c.name << " U+" << std::hex << cp;
      if (!a) continue;
      ++compared;
      EXPECT_EQ(a->AdvanceX, b->AdvanceX) << c.name << " U+" << std::hex << cp;
      EXPECT_EQ(a->Visible, b->Visible) << c.name << " U+" << std::hex << cp;
      EXPECT_EQ(a->X0, b->X0) << c.name << " U+" << std::hex << cp;
      EXPECT_EQ(a->Y0, b->Y0) << c.name << " U+" << std::hex << cp;
      EXPECT_EQ(a->X1, b->X1) << c.name << " U+" << std::hex << cp;
      EXPECT_EQ(a->Y1, b->Y1) << c.name << " U+" << std::hex << cp;
      if (a->Visible) {
        EXPECT_EQ(our_texels.under(*a), their_texels.under(*b)) << c.name << " U+" << std::hex << cp;
      }
    }
    EXPECT_GT(compared, 300) << c.name;
    EXPECT_NE(ours.FindGlyphNoFallback(0x4E2D), nullptr) << c.name << ": 中 from the system's face";
  }
}

// A text far larger than the atlas can hold a glyph of is laid out from a font it can hold,
// scaled up: the same shape as at a small size, the row as high as its size asks.
TEST(Atlas, TextTooLargeForTheAtlasIsDrawnScaled) {
  // Latin and CJK from the fonts' own glyphs, Arabic shaped into glyphs of its own.
  const std::string kTexts[] = {"Hamburg \u4E2D", "\u0645\u0631\u062D\u0628\u0627"};
  const float kSizes[] = {20, 600, 2000, 1e5f};
  for (float ppp : {1.0f, 2.0f}) {
    testing::Harness h({800, 600}, ppp);
    std::vector<std::shared_ptr<const Galley>> shown(std::size(kTexts) * std::size(kSizes));
    h.set_ui([&](Ui& ui) {
      for (size_t t = 0; t < std::size(kTexts); ++t)
        for (size_t i = 0; i < std::size(kSizes); ++i)
          shown[t * std::size(kSizes) + i] =
              ui.ctx().layout_no_wrap(kTexts[t], FontId{kSizes[i], "Proportional"}, Color::black());
    });
    h.run_until_still();
    for (size_t t = 0; t < std::size(kTexts); ++t) {
      const Galley& small = *shown[t * std::size(kSizes)];
      for (size_t i = 1; i < std::size(kSizes); ++i) {
        const Galley& big = *shown[t * std::size(kSizes) + i];
        const float k = kSizes[i] / kSizes[0];
        EXPECT_NEAR(big.size().y, small.size().y * k, small.size().y * k * 0.01f) << t << ": " << kSizes[i] << " at " << ppp;
        EXPECT_NEAR(big.size().x, small.size().x * k, small.size().x * k * 0.05f) << t << ": " << kSizes[i] << " at " << ppp;
        EXPECT_NEAR(big.ink().width(), small.ink().width() * k, small.ink().width() * k * 0.1f)
            << t << ": " << kSizes[i] << " at " << ppp;
      }
    }
  }
}

}  // namespace
}  // namespace vask_toolkit
