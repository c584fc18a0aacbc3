// vask/toolkit/text.hpp: fonts and text layout.
//
//   FontData         font file bytes registered by name, with a weight setting: a variable
//                    font's named instance of that weight, else 600 and up drawn bold
//   FontDefinitions  the named font data and the families: each family an ordered list of
//                    font-data names, a glyph missing from the first coming from the next;
//                    characters a family's fonts hold from the first atlas on (an icon set).
//                    defaults() holds "Hack" (embedded) for "Proportional" and "Monospace"
//   LayoutJob        text in sections (font, colour, letter spacing), a wrap width, at most
//                    max_rows rows, breaking at spaces or anywhere, an overflow character,
//                    and the rows' horizontal anchor
//   Galley           the laid-out text: rows with their rectangles and glyphs, ink boxes
//
// Sizes are in points; the atlas holds each family × size × pixels per point (ImGui 1.86
// fonts have fixed sizes), preloaded for the style's text styles. Layout in a size not yet
// in the atlas scales the nearest one and adds the size from the next pass on.
//
// Any script the installed fonts cover is drawn: a character no face of the family has
// comes from a system face (fontconfig); the atlas holds Latin and what text asked for so
// far, growing between passes (the pass that asked is drawn again). Right-to-left runs are
// ordered (FriBidi), joining and reordering scripts shaped (HarfBuzz); a character no face
// has is a box.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/toolkit/style.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_toolkit {

struct FontData {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  float weight = 400;
  int index = 0;  // the face in a collection
  static FontData from_static(const uint8_t* data, size_t size, float weight = 400);
  // static data is not copied: the pointer must outlive the context
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::span<const uint8_t> span() const {
    return bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>(data, size);
  }
};

struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<std::string, std::vector<std::string>> families;
  // By family: characters its sizes always hold, so that the first text showing one doesn't
  // build the whole atlas again (about a tenth of a second with every size loaded).
  std::map<std::string, std::vector<uint32_t>> preload;
  static FontDefinitions defaults();
};

struct TextFormat {
  FontId font;
  Color color = Color::gray(200);
  float letter_spacing = 0;  // extra points after each character
};

struct LayoutSection {
  std::string text;
  TextFormat format;
};

// A section of text the caller keeps: Context::layout_sections finds the galley of such
// sections without copying them, and copies them only to lay out what no galley holds yet.
struct SectionView {
  std::string_view text;
  TextFormat format;
};

struct LayoutJob {
  std::vector<LayoutSection> sections;
  float wrap_width = std::numeric_limits<float>::infinity();
  size_t max_rows = std::numeric_limits<size_t>::max();
  bool break_anywhere = false;
  std::string overflow_character = "\u2026";  // put at the end of the last row when cut
  float halign = 0;  // 0 left, 0.5 centre, 1 right: each row within the widest

  static LayoutJob single(std::string text, TextFormat format);
  void append(std::string text, TextFormat format) { sections.push_back({std::move(text), format}); }
};

// Rows run in reading order left to right; a right-to-left run's glyphs stand in visual
// order, and shaped text may have a character of several glyphs (all but the first
// `continues`) or of none (a mark joined to the one before: no quad, no advance).
struct Glyph {
  uint32_t codepoint = 0;
  uint32_t index = 0;     // the character's place in the galley's text, in characters
  bool continues = false;
  bool rtl = false;       // in a right-to-left run
  Vec2 pos;        // the glyph cell's top-left in galley coordinates
  float advance = 0;
  Rect quad;       // the glyph's ink quad in galley coordinates (empty for blanks)
  Rect uv;         // in the font atlas
  Color color;
  size_t section = 0;
};

struct Row {
  std::vector<Glyph> glyphs;
  Rect rect;  // in galley coordinates
  bool ends_with_newline = false;
  Rect ink() const;  // the union of the row's glyph quads (Rect::nothing() when blank)
};

class Galley {
 public:
  LayoutJob job;
  std::vector<Row> rows;
  Rect rect;             // the galley's box, from (0, 0)
  bool elided = false;   // rows or text were cut by max_rows or the width

  Vec2 size() const { return rect.size(); }
  bool has_glyphs() const;  // whether text() is not empty, without making it
  Rect ink() const;      // the union of all glyph quads
  std::string text() const;  // the laid-out text in logical order (with the overflow character, if any)
};

}  // namespace vask_toolkit
