#include "vask/toolkit/internal/font_instances.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <cmath>
#include <string_view>

namespace vask_toolkit {

std::optional<int> weight_instance(std::span<const uint8_t> font, int index, float weight) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
  std::optional<int> found;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), index, &face) == 0) {
    FT_MM_Var* mm = nullptr;
    if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &mm) == 0) {
      const FT_ULong wght = FT_MAKE_TAG('w', 'g', 'h', 't');
      for (FT_UInt n = 0; n < mm->num_namedstyles && !found; ++n) {
        bool match = false, others_default = true;
        for (FT_UInt a = 0; a < mm->num_axis; ++a) {
          const FT_Fixed v = mm->namedstyle[n].coords[a];
          if (mm->axis[a].tag == wght) match = std::abs(v / 65536.0 - weight) < 0.5;
          else if (v != mm->axis[a].def) others_default = false;
        }
        // Named instances are numbered from 1 in the upper 16 bits of the face index.
        if (match && others_default) found = static_cast<int>(((n + 1) << 16) | static_cast<FT_UInt>(index));
      }
      FT_Done_MM_Var(lib, mm);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return found;
}

std::optional<std::vector<uint8_t>> unpacked_font(std::span<const uint8_t> font) {
  if (font.size() < 4) return std::nullopt;
  const std::string_view tag(reinterpret_cast<const char*>(font.data()), 4);
  if (tag != "wOFF" && tag != "wOF2") return std::nullopt;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> out;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face) == 0) {
    // The face reads the unpacked file from memory of its own. A collection stays packed:
    // FreeType unpacks just the face asked for.
    const FT_Stream s = face->stream;
    if (face->num_faces == 1 && s && s->base && s->size > 0 && s->base != font.data())
      out.emplace(s->base, s->base + s->size);
    FT_Done_Face(face);
  }
  if (out) {
    // Kept only if it opens on its own.
    FT_Face check = nullptr;
    if (FT_New_Memory_Face(lib, out->data(), static_cast<FT_Long>(out->size()), 0, &check) == 0) FT_Done_Face(check);
    else out.reset();
  }
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace vask_toolkit
