// vask/toolkit/internal/faces.hpp: font faces as FreeType and HarfBuzz see them, beside
// ImGui's atlas.
//
//   Faces         the faces text is drawn from, by id: which characters each has, fallback
//                 faces of the system's for characters no family has (fontconfig), glyphs
//                 drawn by index (shaped text, characters past U+FFFF), and shaping
//   bidi_levels   a paragraph's embedding levels (FriBidi)
//   needs_shaping whether a character takes the shaped path (right to left, joining or
//                 reordering scripts, marks, characters past U+FFFF)
//
// Pixel sizes follow ImGui's FreeType builder: the size is the face's ascent minus descent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vask_toolkit::faces {

struct Source {
  std::span<const uint8_t> bytes;  // outlive the Faces (or are `owned`)
  std::shared_ptr<const std::vector<uint8_t>> owned;
  int font_no = 0;  // as ImGui's builder takes it: named instance << 16 | face index
  bool bold = false;
};

struct Bitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;  // from the pen on the baseline, y up
  float advance = 0;      // whole pixels, rounded up as ImGui's builder rounds them
  bool drawn = false;     // false: the face could not draw the glyph
  std::vector<uint8_t> alpha;
};

struct ShapedGlyph {
  uint32_t index = 0;    // the glyph in its face
  uint32_t cluster = 0;  // the first character it stands for, as an index into the text shaped
  float advance = 0, dx = 0, dy = 0;  // pixels, y up
};

class Faces {
 public:
  Faces();
  ~Faces();
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  // The same bytes and face number give the same id.
  uint32_t add(const Source& source);
  const Source& source(uint32_t id) const;
  bool has(uint32_t id, uint32_t cp) { return glyph_of(id, cp) != 0; }
  uint32_t glyph_of(uint32_t id, uint32_t cp);  // 0: the face lacks it
  // A system face that has `cp`, found through fontconfig (one colour faces before colour
  // ones); none when no installed face has it. Asked once per character.
  std::optional<uint32_t> fallback_for(uint32_t cp);
  // The glyph drawn at `pixels` (its coverage; colour glyphs by their alpha). `outline_only`
  // draws it as ImGui's builder does, from its outline or not at all.
  Bitmap render(uint32_t id, int pixels, uint32_t glyph, bool outline_only = false);
  // text[start, end) shaped in one direction, with the whole text as context.
  std::vector<ShapedGlyph> shape(uint32_t id, int pixels, std::span<const uint32_t> text, size_t start, size_t end,
                                 bool rtl);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Empty when nothing in the paragraph runs right to left (all levels 0).
std::vector<uint8_t> bidi_levels(std::span<const uint32_t> paragraph);

inline bool needs_shaping(uint32_t cp) {
  if (cp < 0x0300) return false;
  return cp <= 0x036F ||                     // combining marks
         (cp >= 0x0590 && cp <= 0x08FF) ||   // Hebrew, Arabic, Syriac, Thaana, N'Ko
         (cp >= 0x0900 && cp <= 0x0DFF) ||   // Indic scripts
         (cp >= 0x0E00 && cp <= 0x0EFF) ||   // Thai, Lao
         (cp >= 0x0F00 && cp <= 0x109F) ||   // Tibetan, Myanmar
         (cp >= 0x1780 && cp <= 0x17FF) ||   // Khmer
         (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||  // more marks
         (cp >= 0x200C && cp <= 0x200F) ||   // joiners, direction marks
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFB1D && cp <= 0xFDFF) ||   // presentation forms
         (cp >= 0xFE00 && cp <= 0xFE0F) ||   // variation selectors
         (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
         cp == 0xFFFD ||                      // drawn from its face, never ImGui's stand-in
         cp > 0xFFFF;
}

}  // namespace vask_toolkit::faces
