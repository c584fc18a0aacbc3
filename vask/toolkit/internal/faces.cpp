/*
 * Keeps FreeType faces in two sets: one unsized face per source for character lookups, and one
 * sized face with its HarfBuzz font per source and pixel size, opened on first use. Rendering and
 * shaping share the sized set, so the glyph indices shaping gives can be drawn with the same id. A
 * character's fallback face is searched for through fontconfig and added as a source like any
 * other. Ids are indices into a source list that only grows, so an id holds for the life of the
 * object. The bidi function stands apart and needs only the text.
 */
#include "vask/toolkit/internal/faces.hpp"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>

#include <fstream>
#include <map>
#include <string>

namespace vask_toolkit::faces {

struct Faces::Impl {
  FT_Library library = nullptr;
  // The index is the id. cmaps gets an entry for each source, null when the face did not open, so
  // the two stay in step.
  std::vector<Source> sources;
  std::vector<FT_Face> cmaps;  // per source, unsized: the character lookups
  struct Sized {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
  };
  // By source id and pixel size. A face that failed to open keeps its entry with a null face, so
  // it is not tried again. Map entries don't move, so pointers from at_size survive later
  // insertions.
  std::map<std::pair<uint32_t, int>, Sized> sized;
  // By path, with null for a file that could not be read. Keeping the bytes gives a path the same
  // data pointer each time, which is what add compares.
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files;
  std::map<uint32_t, std::optional<uint32_t>> fallbacks;

  // FreeType reads from these bytes for as long as the face is open and makes no copy of them.
  FT_Face open(const Source& s) {
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(library, s.bytes.data(), static_cast<FT_Long>(s.bytes.size()), s.font_no, &f)) return nullptr;
    return f;
  }

  // The id must come from add, since sources[id] is not range checked. Null means the face did not
  // open or refused the size.
  Sized* at_size(uint32_t id, int pixels) {
    auto [it, fresh] = sized.try_emplace({id, pixels});
    if (fresh) {
      FT_Face f = open(sources[id]);
      if (f) {
        FT_Size_RequestRec req{};
        req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        // REAL_DIM fits ascent minus descent to this height, in 64ths of a pixel: 16 pixels is
        // 1024.
        req.height = static_cast<FT_Long>(pixels) * 64;
        if (FT_Request_Size(f, &req)) {
          FT_Done_Face(f);
          f = nullptr;
        }
      }
      it->second.face = f;
      // Made after the size is set, because HarfBuzz takes its scale from the face's current size.
      // It takes a reference of its own, so the font and the face are each released in the
      // destructor.
      if (f) it->second.hb = hb_ft_font_create_referenced(f);
    }
    return it->second.face ? &it->second : nullptr;
  }

  std::shared_ptr<const std::vector<uint8_t>> read(const std::string& path) {
    auto it = files.find(path);
    if (it != files.end()) return it->second;
    // In one read, not a character at a time: a fallback face's file can be tens of megabytes
    // (the CJK collection is 19 MB), read inside the frame that first needs it.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    // The stream opens at its end, so tellg is the size. A failed open gives -1 and leaves bytes
    // null, while an empty file gives an empty vector, which fallback_for turns away separately.
    if (const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1; size >= 0) {
      std::vector<uint8_t> data(static_cast<size_t>(size));
      in.seekg(0);
      if (in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    }
    files[path] = bytes;
    return bytes;
  }
};

Faces::Faces() : impl_(std::make_unique<Impl>()) { FT_Init_FreeType(&impl_->library); }

// Fonts and faces go before the library, which would otherwise free the faces itself. The sources
// go last, with impl_, so their bytes are still there while the faces close.
Faces::~Faces() {
  for (auto& [key, s] : impl_->sized) {
    if (s.hb) hb_font_destroy(s.hb);  // holds a reference to the face
    if (s.face) FT_Done_Face(s.face);
  }
  for (FT_Face f : impl_->cmaps)
    if (f) FT_Done_Face(f);
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

// Compares the data pointer, not the contents, so equal bytes at another address make a new
// source. The bold flag counts too: one face plain and bold has two ids. A source whose face does
// not open still gets an id, and glyph_of then gives 0 for it.
uint32_t Faces::add(const Source& source) {
  for (size_t i = 0; i < impl_->sources.size(); ++i) {
    const Source& s = impl_->sources[i];
    if (s.bytes.data() == source.bytes.data() && s.font_no == source.font_no && s.bold == source.bold)
      return static_cast<uint32_t>(i);
  }
  impl_->sources.push_back(source);
  impl_->cmaps.push_back(impl_->open(source));
  return static_cast<uint32_t>(impl_->sources.size() - 1);
}

const Source& Faces::source(uint32_t id) const { return impl_->sources.at(id); }

uint32_t Faces::glyph_of(uint32_t id, uint32_t cp) {
  FT_Face f = id < impl_->cmaps.size() ? impl_->cmaps[id] : nullptr;
  return f ? FT_Get_Char_Index(f, cp) : 0;
}

std::optional<uint32_t> Faces::fallback_for(uint32_t cp) {
  if (auto it = impl_->fallbacks.find(cp); it != impl_->fallbacks.end()) return it->second;
  std::optional<uint32_t> found;
  static const bool ready = FcInit() == FcTrue;
  if (ready) {
    FcPattern* pat = FcPatternCreate();
    FcCharSet* want = FcCharSetCreate();
    FcCharSetAddChar(want, cp);
    FcPatternAddCharSet(pat, FC_CHARSET, want);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // The configuration's rules and the defaults must be in the pattern before sorting, or the
    // order would not follow the system's settings.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    // Untrimmed (the FcFalse): trimming drops fonts whose characters earlier ones cover, which
    // could lose a one-colour face standing behind a colour one.
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
    // The best match that has the character, one colour before colour.
    for (int pass = 0; set && pass < 2 && !found; ++pass) {
      for (int i = 0; i < set->nfont && !found; ++i) {
        FcPattern* f = set->fonts[i];
        FcCharSet* cs = nullptr;
        FcBool scalable = FcFalse, color = FcFalse;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, cp)) continue;
        if (FcPatternGetBool(f, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        FcPatternGetBool(f, FC_COLOR, 0, &color);
        // Pass 0 skips colour faces and pass 1 skips the others. A face that doesn't state its
        // colour counts as one colour.
        if ((pass == 0) == (color == FcTrue)) continue;
        if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(f, FC_INDEX, 0, &index);
        auto bytes = impl_->read(reinterpret_cast<const char*>(file));
        if (!bytes || bytes->empty()) continue;
        Source s;
        s.bytes = std::span<const uint8_t>(*bytes);
        s.owned = bytes;
        s.font_no = index;
        const uint32_t id = add(s);
        // Asks the opened face itself, as fontconfig's character set may not agree with what
        // FreeType finds. On a miss the search goes on, and the added source keeps its id.
        if (has(id, cp)) found = id;
      }
    }
    // The file names and character sets read above belong to the set's patterns, so it goes only
    // after the loop.
    if (set) FcFontSetDestroy(set);
    FcCharSetDestroy(want);
    FcPatternDestroy(pat);
  }
  // A miss is stored too, so a character no font has costs one search.
  impl_->fallbacks[cp] = found;
  return found;
}

Bitmap Faces::render(uint32_t id, int pixels, uint32_t glyph, bool outline_only) {
  Bitmap b;
  Impl::Sized* s = impl_->at_size(id, pixels);
  if (!s) return b;
  FT_Face f = s->face;
  // The outline comes first, ignoring embedded bitmaps. Only when that fails, as in a face with
  // colour bitmaps alone, is the glyph loaded again with colour and bitmaps allowed.
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) &&
      (outline_only || FT_Load_Glyph(f, glyph, FT_LOAD_COLOR | FT_LOAD_TARGET_NORMAL)))
    return b;
  // Must come between loading and rendering, so that the outline is thickened before it becomes
  // pixels.
  if (impl_->sources[id].bold) FT_GlyphSlot_Embolden(f->glyph);
  if (f->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL)) return b;
  const FT_Bitmap& bm = f->glyph->bitmap;
  b.width = static_cast<int>(bm.width);
  b.height = static_cast<int>(bm.rows);
  b.left = f->glyph->bitmap_left;
  b.top = f->glyph->bitmap_top;
  // Rounds 64ths up to whole pixels: 650 (10.16 pixels) plus 63 is 713, masked to 704, which is
  // 11.
  b.advance = static_cast<float>(((f->glyph->advance.x + 63) & -64) / 64);
  // A space gets here too, with an empty bitmap and its advance.
  b.drawn = true;
  b.alpha.resize(static_cast<size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y) {
    // The pitch is the byte distance between rows and can exceed the width because of padding.
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int x = 0; x < b.width; ++x) {
      uint8_t a = 0;
      switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_GRAY: a = row[x]; break;
        // Eight pixels a byte, the leftmost in the highest bit: x = 10 reads bit 5 of byte 1.
        case FT_PIXEL_MODE_MONO: a = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; break;
        case FT_PIXEL_MODE_BGRA: a = row[x * 4 + 3]; break;  // one colour: the glyph's coverage
        default: break;
      }
      b.alpha[static_cast<size_t>(y) * b.width + x] = a;
    }
  }
  return b;
}

std::vector<ShapedGlyph> Faces::shape(uint32_t id, int pixels, std::span<const uint32_t> text, size_t start,
                                      size_t end, bool rtl) {
  std::vector<ShapedGlyph> out;
  Impl::Sized* s = impl_->at_size(id, pixels);
  if (!s || end <= start) return out;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf32(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(start),
                      static_cast<int>(end - start));
  hb_buffer_guess_segment_properties(buf);
  // Set after the guess, which fills in script and language but also a direction; the caller's has
  // to win.
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(s->hb, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  out.reserve(n);
  // Clusters count from the start of the whole text, not from `start`: shaping from 5 numbers its
  // first character 5. Glyphs come in drawing order, so clusters fall in a right-to-left run.
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance / 64.0f, pos[i].x_offset / 64.0f,
                   pos[i].y_offset / 64.0f});
  hb_buffer_destroy(buf);
  return out;
}

std::vector<uint8_t> bidi_levels(std::span<const uint32_t> paragraph) {
  const auto n = static_cast<FriBidiStrIndex>(paragraph.size());
  if (n == 0) return {};
  std::vector<FriBidiCharType> types(paragraph.size());
  fribidi_get_bidi_types(paragraph.data(), n, types.data());
  bool rtl = false;
  for (FriBidiCharType t : types) rtl |= FRIBIDI_IS_RTL(t) != 0;
  if (!rtl) return {};
  std::vector<FriBidiBracketType> brackets(paragraph.size());
  fribidi_get_bracket_types(paragraph.data(), n, types.data(), brackets.data());
  std::vector<FriBidiLevel> levels(paragraph.size());
  // Lets the first strong character decide the paragraph's direction, left to right when there is
  // none.
  FriBidiParType dir = FRIBIDI_PAR_ON;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data())) return {};
  return std::vector<uint8_t>(levels.begin(), levels.end());
}

}  // namespace vask_toolkit::faces
