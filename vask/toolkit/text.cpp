// [SECTION] Index: font data, the atlas, layout, galley queries.
#include "vask/toolkit/text.hpp"

#include <imgui_freetype.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/internal/faces.hpp"
#include "vask/toolkit/internal/font_instances.hpp"

extern "C" const uint8_t vask_toolkit_hack_ttf[];
extern "C" const uint8_t vask_toolkit_hack_ttf_end[];

namespace vask_toolkit {

// [SECTION] Font data

FontData FontData::from_static(const uint8_t* data, size_t size, float weight) {
  FontData f;
  f.data = data;
  f.size = size;
  f.weight = weight;
  return f;
}

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions d;
  d.font_data["Hack"] = FontData::from_static(
      vask_toolkit_hack_ttf, static_cast<size_t>(vask_toolkit_hack_ttf_end - vask_toolkit_hack_ttf));
  d.families["Proportional"] = {"Hack"};
  d.families["Monospace"] = {"Hack"};
  return d;
}

LayoutJob LayoutJob::single(std::string text, TextFormat format) {
  LayoutJob j;
  j.sections.push_back({std::move(text), std::move(format)});
  return j;
}

// [SECTION] The atlas

namespace {
// Latin with Latin-1 and Extended-A, punctuation (… ’ “), currency: what most text needs.
// Every other character joins when text asks for it.
constexpr std::pair<uint32_t, uint32_t> kBase[] = {{0x0020, 0x017F}, {0x2000, 0x206F}, {0x20A0, 0x20CF}};
constexpr ImWchar kBoxChar = 0xFFFF;  // ImGui's stand-in for what its font lacks: our box

bool in_base(uint32_t cp) {
  for (auto [a, b] : kBase)
    if (cp >= a && cp <= b) return true;
  return false;
}

// ImGui's ranges (pairs, 0 at the end) of the base set if asked, and the extra characters
// ImGui can hold (its characters are 16-bit; U+FFFD stays out so that a field's character
// past U+FFFF reads as the box).
std::vector<ImWchar> ranges_of(bool base, const std::set<uint32_t>& extra) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  if (base) runs.assign(std::begin(kBase), std::end(kBase));
  for (uint32_t cp : extra)
    if (cp >= 0x20 && cp < 0xFFFD && !(base && in_base(cp))) runs.push_back({cp, cp});
  std::sort(runs.begin(), runs.end());
  std::vector<ImWchar> out;
  for (auto [a, b] : runs) {
    if (!out.empty() && a <= static_cast<uint32_t>(out.back()) + 1) {
      out.back() = static_cast<ImWchar>(std::max<uint32_t>(out.back(), b));
    } else {
      out.push_back(static_cast<ImWchar>(a));
      out.push_back(static_cast<ImWchar>(b));
    }
  }
  out.push_back(0);
  return out;
}

// The atlas holds glyphs up to this many pixels: ImGui aborts on a glyph it cannot place, and a
// few hundred characters of every family at a larger size need more than a texture has.
constexpr float kMaxFontPixels = 256;

// The size whose font draws text of `size` points: itself, or the font of kMaxFontPixels
// scaled up, or below a pixel the font of one pixel scaled down.
float loaded_size(float size, float ppp) {
  if (size * ppp > kMaxFontPixels) return kMaxFontPixels / ppp;
  if (size > 0 && size * ppp < 1) return 1 / ppp;
  return size;
}
int font_pixels(float size, float ppp) {
  return static_cast<int>(std::min(kMaxFontPixels, std::max(1.0f, std::round(size * ppp))));  // NaN: 1
}

// The box: an outline about a capital's height, standing on the baseline.
struct BoxMetrics {
  int width, height, stroke, left;
  float advance;
};
BoxMetrics box_metrics(int pixels) {
  BoxMetrics m{};
  m.height = std::max(4, static_cast<int>(std::lround(pixels * 0.62)));
  m.width = std::max(3, static_cast<int>(std::lround(pixels * 0.42)));
  m.stroke = std::max(1, static_cast<int>(std::lround(pixels / 16.0)));
  m.left = std::max(1, static_cast<int>(std::lround(pixels * 0.08)));
  m.advance = static_cast<float>(m.width + 2 * m.left);
  return m;
}
faces::Bitmap box_bitmap(int pixels) {
  const BoxMetrics m = box_metrics(pixels);
  faces::Bitmap b;
  b.width = m.width;
  b.height = m.height;
  b.left = m.left;
  b.top = m.height;
  b.alpha.assign(static_cast<size_t>(b.width) * b.height, 0);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (x < m.stroke || y < m.stroke || x >= b.width - m.stroke || y >= b.height - m.stroke)
        b.alpha[static_cast<size_t>(y) * b.width + x] = 255;
  return b;
}

// Coverage into the atlas's white RGBA texels.
void blit(unsigned char* pixels, int tex_w, const ImFontAtlasCustomRect& r, const faces::Bitmap& b) {
  for (int y = 0; y < b.height && y < r.Height; ++y)
    for (int x = 0; x < b.width && x < r.Width; ++x) {
      unsigned char* p = pixels + (static_cast<size_t>(r.Y + y) * tex_w + r.X + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = b.alpha[static_cast<size_t>(y) * b.width + x];
    }
}
}  // namespace

void Context::Impl::want(uint32_t cp) {
  if (cp < 0x20 || !wanted.insert(cp).second) return;
  fonts_dirty = true;
  self->request_repaint();
}

const Context::Impl::OwnGlyph* Context::Impl::own_glyph(const OwnKey& key) {
  if (auto it = own_glyphs.find(key); it != own_glyphs.end()) return &it->second;
  if (own_wanted.insert(key).second) {
    fonts_dirty = true;
    self->request_repaint();
  }
  return nullptr;
}

void Context::Impl::rebuild_fonts_if_needed() {
  float ppp = input.pixels_per_point();
  for (const auto* st : {dark.get(), light.get()}) {
    for (const auto& [name, f] : st->text_styles) {
      if (const float size = loaded_size(f.size, ppp); !font_sizes.count({f.family, size})) {
        font_sizes.insert({f.family, size});
        fonts_dirty = true;
      }
    }
  }
  if (!fonts_dirty && ppp == atlas_ppp) return;
  auto t0 = std::chrono::steady_clock::now();
  if (!faces) faces = std::make_shared<faces::Faces>();
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  font_chains.clear();

  // Each family's faces. A variable font shows a weight through its named instance, a
  // static one through bold.
  struct Face {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const std::vector<uint8_t>> owned;  // kept while a face reads them
    int font_no;
    bool bold;
    std::string name;
  };
  std::map<std::string, std::vector<Face>> family_list;
  family_faces.clear();
  for (const auto& [family, names] : font_defs.families) {
    for (const std::string& data_name : names) {
      auto fd = font_defs.font_data.find(data_name);
      if (fd == font_defs.font_data.end() || fd->second.span().empty()) continue;
      auto loaded = loaded_fonts.find(data_name);
      if (loaded == loaded_fonts.end()) {
        LoadedFont l{fd->second.span(), fd->second.bytes};
        if (auto plain = unpacked_font(l.bytes)) {
          l.owned = std::make_shared<const std::vector<uint8_t>>(std::move(*plain));
          l.bytes = *l.owned;
        }
        const std::optional<int> inst = weight_instance(l.bytes, fd->second.index, fd->second.weight);
        l.font_no = inst.value_or(fd->second.index);
        l.bold = !inst && fd->second.weight >= 600;
        loaded = loaded_fonts.emplace(data_name, std::move(l)).first;
      }
      const LoadedFont& l = loaded->second;
      Face f{l.bytes, l.owned, l.font_no, l.bold, data_name};
      family_list[family].push_back(f);
      family_faces[family].push_back(faces->add({f.bytes, f.owned, f.font_no, f.bold}));
    }
  }
  // A character some family lacks: the system's face for it, once.
  for (uint32_t cp : wanted) {
    if (!looked_up.insert(cp).second) continue;
    bool lacking = false;
    for (const auto& [family, ids] : family_faces)
      lacking |= std::none_of(ids.begin(), ids.end(), [&](uint32_t id) { return faces->has(id, cp); });
    if (!lacking) continue;
    if (std::any_of(fallback_faces.begin(), fallback_faces.end(), [&](uint32_t id) { return faces->has(id, cp); }))
      continue;
    if (auto id = faces->fallback_for(cp)) fallback_faces.push_back(*id);
  }
  glyph_ranges = ranges_of(true, wanted);
  fallback_ranges = ranges_of(false, wanted);
  preload_ranges.clear();
  for (const auto& [family, cps] : font_defs.preload) {
    std::set<uint32_t> held = wanted;
    held.insert(cps.begin(), cps.end());
    preload_ranges[family] = ranges_of(true, held);
  }

  // One ImGui font per family and size, its faces merged in order (ImGui's own items, the
  // text fields, see them all), the box for what none has.
  struct BoxRect {
    ImFont* font;
    int rect;
    int pixels;
  };
  std::vector<BoxRect> boxes;
  struct OurGlyph {
    ImFont* font;
    ImWchar cp;
    OwnKey key;
  };
  std::vector<OurGlyph> ours;
  metric_ranges.clear();
  metric_ranges.reserve(font_sizes.size());  // ImGui keeps pointers into it
  for (const auto& [family, size] : font_sizes) {
    auto fam = family_list.find(family);
    if (fam == family_list.end()) continue;
    std::vector<ImFont*>& chain = font_chains[{family, size}];
    const auto pixels = static_cast<float>(font_pixels(size, ppp));
    ImFont* font = nullptr;
    auto add = [&, size = size](std::span<const uint8_t> bytes, int font_no, bool bold, const ImWchar* ranges,
                                const std::string& name) {
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      cfg.FontNo = font_no;
      cfg.SizePixels = pixels;
      cfg.FontBuilderFlags = bold ? ImGuiFreeTypeBuilderFlags_Bold : 0;
      cfg.GlyphRanges = ranges;
      cfg.OversampleH = cfg.OversampleV = 1;
      cfg.MergeMode = font != nullptr;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", name.c_str(), size);
      ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                              cfg.SizePixels, &cfg);
      if (!font) font = f;
    };
    const auto preloaded = preload_ranges.find(family);
    const ImWchar* ranges = preloaded != preload_ranges.end() ? preloaded->second.data() : glyph_ranges.data();
    // Each character from the first face that has it, as ImGui merges faces; all but one
    // of the first face's drawn by us, or found drawn by an earlier build.
    std::vector<std::pair<uint32_t, const ImWchar*>> sources;  // face id, characters
    for (uint32_t id : family_faces[family]) sources.push_back({id, ranges});
    if (fallback_ranges.size() > 1)
      for (uint32_t id : fallback_faces) sources.push_back({id, fallback_ranges.data()});
    std::vector<bool> taken(0x10000);
    ImWchar metric_cp = 0;
    const size_t ours_from = ours.size();
    for (size_t k = 0; k < sources.size(); ++k)
      for (const ImWchar* r = sources[k].second; r[0] && r[1]; r += 2)
        for (uint32_t cp = r[0]; cp <= r[1]; ++cp) {
          if (taken[cp]) continue;
          const uint32_t glyph = faces->glyph_of(sources[k].first, cp);
          if (glyph == 0) continue;
          taken[cp] = true;
          if (k == 0 && metric_cp == 0) {
            metric_cp = static_cast<ImWchar>(cp);
          } else {
            ours.push_back({nullptr, static_cast<ImWchar>(cp), {sources[k].first, static_cast<int>(pixels), glyph}});
          }
        }
    if (metric_cp != 0 && !fam->second.empty()) {
      const Face& f = fam->second.front();
      add(f.bytes, f.font_no, f.bold, metric_ranges.emplace_back(std::array<ImWchar, 3>{metric_cp, metric_cp, 0}).data(),
          f.name);
      if (!font) ours.resize(ours_from);
      for (size_t i = ours_from; i < ours.size(); ++i) ours[i].font = font;
    } else {
      // The first face has none of them: ImGui builds the chain whole, as it sets the font's
      // metrics only from a face that gives it glyphs.
      ours.resize(ours_from);
      for (const Face& f : fam->second) add(f.bytes, f.font_no, f.bold, ranges, f.name);
      if (fallback_ranges.size() > 1)
        for (uint32_t id : fallback_faces) {
          const faces::Source& src = faces->source(id);
          add(src.bytes, src.font_no, false, fallback_ranges.data(), "fallback");
        }
    }
    if (!font) continue;
    const BoxMetrics bm = box_metrics(static_cast<int>(pixels));
    font->FallbackChar = kBoxChar;
    boxes.push_back({font, atlas->AddCustomRectFontGlyph(font, kBoxChar, bm.width, bm.height, bm.advance,
                                                         ImVec2(static_cast<float>(bm.left), 0)),
                     static_cast<int>(pixels)});
    chain.push_back(font);
  }
  if (atlas->Fonts.empty()) atlas->AddFontDefault();

  // Our glyphs of the chains, one rectangle each however many fonts show it, a clear texel
  // all round as ImGui leaves one (the texture is sampled between texels).
  const uint64_t generation = atlas_generation + 1;
  const int pad = atlas->TexGlyphPadding;
  std::map<OwnKey, int> drawn_rects;
  long surface = 0;
  for (const OurGlyph& m : ours) {
    auto [it, fresh] = drawn_glyphs.try_emplace(m.key);
    if (fresh) {
      it->second.bitmap = faces->render(m.key.face, m.key.pixels, m.key.glyph, true);
      ++glyphs_drawn;
    }
    it->second.generation = generation;
    const faces::Bitmap& b = it->second.bitmap;
    if (b.width > 0 && b.height > 0 && !drawn_rects.count(m.key)) {
      drawn_rects[m.key] = atlas->AddCustomRectRegular(b.width + 2 * pad, b.height + 2 * pad);
      surface += static_cast<long>(b.width + 2 * pad) * (b.height + 2 * pad);
    }
  }
  std::erase_if(drawn_glyphs, [&](const auto& e) { return e.second.generation != generation; });
  // ImGui sizes the texture by its own glyphs alone: its rule, for ours.
  const int side = static_cast<int>(std::sqrt(static_cast<double>(surface))) + 1;
  atlas->TexDesiredWidth = side >= 4096 * 0.7 ? 4096 : side >= 2048 * 0.7 ? 2048 : side >= 1024 * 0.7 ? 1024 : 0;

  // Glyphs by index, in rectangles of their own.
  struct Own {
    OwnKey key;
    faces::Bitmap bitmap;
    int rect = -1;
  };
  std::vector<Own> own;
  for (const OwnKey& key : own_wanted) {
    Own o{key, key.face == kBoxFace ? box_bitmap(key.pixels) : faces->render(key.face, key.pixels, key.glyph)};
    if (o.bitmap.width > 0 && o.bitmap.height > 0) o.rect = atlas->AddCustomRectRegular(o.bitmap.width, o.bitmap.height);
    own.push_back(std::move(o));
  }

  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  atlas->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{kFontTexture}));
  for (const auto& [key, rect] : drawn_rects) {
    ImFontAtlasCustomRect r = *atlas->GetCustomRectByIndex(rect);
    r.X = static_cast<unsigned short>(r.X + pad);
    r.Y = static_cast<unsigned short>(r.Y + pad);
    blit(pixels, w, r, drawn_glyphs.at(key).bitmap);
  }
  for (const OurGlyph& m : ours) {
    const faces::Bitmap& b = drawn_glyphs.at(m.key).bitmap;
    if (!b.drawn) continue;  // a character the face has but cannot draw: none, as with ImGui
    // Placed as ImGui's builder places a merged face's glyph: on the first face's baseline.
    const float x0 = static_cast<float>(b.left);
    const float y0 = static_cast<float>(-b.top) + static_cast<float>(static_cast<int>(m.font->Ascent + 0.5f));
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    if (auto it = drawn_rects.find(m.key); it != drawn_rects.end()) {
      const ImFontAtlasCustomRect& r = *atlas->GetCustomRectByIndex(it->second);
      const int tx = r.X + pad, ty = r.Y + pad;
      u0 = static_cast<float>(tx) / static_cast<float>(w);
      v0 = static_cast<float>(ty) / static_cast<float>(h);
      u1 = static_cast<float>(tx + b.width) / static_cast<float>(w);
      v1 = static_cast<float>(ty + b.height) / static_cast<float>(h);
    }
    m.font->AddGlyph(nullptr, m.cp, x0, y0, x0 + static_cast<float>(b.width), y0 + static_cast<float>(b.height), u0, v0,
                     u1, v1, b.advance);
  }
  for (ImFont* f : atlas->Fonts)
    if (f->DirtyLookupTables) f->BuildLookupTable();
  own_glyphs.clear();
  for (const Own& o : own) {
    OwnGlyph g;
    if (o.rect >= 0) {
      const ImFontAtlasCustomRect& r = *atlas->GetCustomRectByIndex(o.rect);
      blit(pixels, w, r, o.bitmap);
      g.uv = Rect({static_cast<float>(r.X) / w, static_cast<float>(r.Y) / h},
                  {static_cast<float>(r.X + r.Width) / w, static_cast<float>(r.Y + r.Height) / h});
      g.x0 = static_cast<float>(o.bitmap.left);
      g.y0 = static_cast<float>(-o.bitmap.top);
      g.x1 = g.x0 + static_cast<float>(o.bitmap.width);
      g.y1 = g.y0 + static_cast<float>(o.bitmap.height);
    }
    own_glyphs[o.key] = g;
  }
  // ImGui's box stands on its font's baseline, known only now.
  for (const BoxRect& b : boxes) {
    const ImFontAtlasCustomRect& r = *atlas->GetCustomRectByIndex(b.rect);
    blit(pixels, w, r, box_bitmap(b.pixels));
    for (ImFontGlyph& g : b.font->Glyphs) {
      if (g.Codepoint != kBoxChar) continue;
      g.Y0 = std::round(b.font->Ascent) - static_cast<float>(r.Height);
      g.Y1 = g.Y0 + static_cast<float>(r.Height);
    }
  }
  // ImGui's own items use the body font.
  FontId body = self->style().font(TextStyle::body());
  if (auto it = font_chains.find({body.family, body.size}); it != font_chains.end() && !it->second.empty()) {
    ImGui::GetIO().FontDefault = it->second.front();
    ImGui::GetIO().FontGlobalScale = 1.0f / ppp;
  }
  atlas_ppp = ppp;
  fonts_dirty = false;
  ++atlas_generation;
  auto image = std::make_shared<AtlasPixels>();
  image->generation = atlas_generation;
  image->width = w;
  image->height = h;
  image->rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  atlas_pixels = std::move(image);
  atlas_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}


const std::vector<ImFont*>& Context::Impl::font_chain(const FontId& font, float* scale) {
  static const std::vector<ImFont*> kNone;
  const float size = loaded_size(font.size, input.pixels_per_point());
  *scale = size == font.size ? 1 : font.size / size;
  if (auto it = font_chains.find({font.family, size}); it != font_chains.end()) return it->second;
  // Not loaded yet: loaded from the next pass on; until then the nearest size, scaled.
  if (font_defs.families.count(font.family) && !font_sizes.count({font.family, size})) {
    font_sizes.insert({font.family, size});
    fonts_dirty = true;
    self->request_repaint();
  }
  const std::vector<ImFont*>* best = nullptr;
  float best_d = 0, best_size = 0;
  for (const auto& [key, chain] : font_chains) {
    if (chain.empty()) continue;
    float d = std::abs(key.second - font.size) + (key.first == font.family ? 0 : 1000);
    if (!best || d < best_d) {
      best = &chain;
      best_d = d;
      best_size = key.second;
    }
  }
  if (!best) return kNone;
  *scale = font.size / best_size;
  return *best;
}

void Context::set_fonts(FontDefinitions defs) {
  impl_->font_defs = std::move(defs);
  impl_->fonts_dirty = true;
  impl_->own_wanted.clear();  // glyphs of the faces before; text asks again for what it shows
  impl_->loaded_fonts.clear();
  impl_->looked_up.clear();
}
const FontDefinitions& Context::fonts() const { return impl_->font_defs; }
uint64_t Context::font_atlas_generation() const { return impl_->atlas_generation; }
bool Context::font_glyphs_pending() const { return impl_->fonts_dirty; }
Vec2 Context::font_atlas_size() const {
  return {static_cast<float>(impl_->atlas->TexWidth), static_cast<float>(impl_->atlas->TexHeight)};
}
double Context::font_atlas_build_seconds() const { return impl_->atlas_seconds; }

// [SECTION] Layout

namespace {

struct Shaped {
  uint32_t cp;
  const ImFontGlyph* glyph;
  float advance;  // points, letter spacing included
  float scale;    // pixels → points for this glyph's font
  const ImFont* font;
  size_t section;
  uint32_t index = 0;  // the character's place in the text
  // Shaped text: glyphs [first, first + count) of the layout's own list, and the bidi level.
  bool own = false;
  uint32_t first = 0, count = 0;
  uint8_t level = 0;
};

// A glyph drawn by index, its offsets in points (y down).
struct OwnPlaced {
  Context::Impl::OwnKey key;
  float advance, dx, dy;
  float scale = 1;  // of the glyph's pixels, above the largest size the atlas holds
};

// The visual order of a row's characters: from the highest level down to the lowest odd
// one, every run at that level or above is reversed.
std::vector<size_t> visual_order(const std::vector<Shaped>& row) {
  std::vector<size_t> order(row.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  uint8_t hi = 0, lo = 255;
  for (const Shaped& c : row) {
    hi = std::max(hi, c.level);
    lo = std::min(lo, c.level);
  }
  if (hi == 0) return order;
  const uint8_t lowest_odd = lo % 2 ? lo : static_cast<uint8_t>(lo + 1);
  for (int lvl = hi; lvl >= lowest_odd; --lvl) {
    size_t i = 0;
    while (i < order.size()) {
      if (row[order[i]].level < lvl) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && row[order[j]].level >= lvl) ++j;
      std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
      i = j;
    }
  }
  return order;
}

// Marks, joiners, variation selectors and skin tones stay with the face of the character
// they belong to.
bool joins_previous(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
         cp == 0x200C || cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// The code point at s[i], moving i past it; a sequence cut short is U+FFFD.
uint32_t next_code_point(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  uint32_t cp = c;
  size_t n = 1;
  if (c >= 0xF0 && i + 3 < s.size() + 0) { cp = c & 7; n = 4; }
  else if (c >= 0xE0) { cp = c & 15; n = 3; }
  else if (c >= 0xC0) { cp = c & 31; n = 2; }
  if (i + n > s.size()) { n = 1; cp = 0xFFFD; }
  else for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 63);
  i += n;
  return cp;
}

std::vector<uint32_t> decode(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

void encode(uint32_t cp, std::string& out) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 63)); }
  else if (cp < 0x10000) { out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 63)); out += static_cast<char>(0x80 | (cp & 63)); }
  else { out += static_cast<char>(0xF0 | (cp >> 18)); out += static_cast<char>(0x80 | ((cp >> 12) & 63)); out += static_cast<char>(0x80 | ((cp >> 6) & 63)); out += static_cast<char>(0x80 | (cp & 63)); }
}

}  // namespace

void Context::Impl::want_text(const FontId& font, std::string_view text) {
  float scale = 1;
  const std::vector<ImFont*>& chain = font_chain(font, &scale);
  if (chain.empty()) return;
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = next_code_point(text, i);
    if (cp >= 0x20 && cp < 0xFFFD && !chain.front()->FindGlyphNoFallback(static_cast<ImWchar>(cp))) want(cp);
  }
}

// [SECTION] The galley cache: a job laid out again in the next frame is not laid out anew.

namespace {

// FNV-1a over a job's fields, section by section, then the job's own settings.
struct JobHash {
  uint64_t h = 1469598103934665603ull;
  void mix(const void* data, size_t n) {
    auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void mix_v(const auto& v) { mix(&v, sizeof v); }
  void section(std::string_view text, const TextFormat& format) {
    mix(text.data(), text.size());
    mix_v(text.size());
    mix(format.font.family.data(), format.font.family.size());
    mix_v(format.font.size);
    mix_v(format.color);
    mix_v(format.letter_spacing);
  }
  uint64_t settings(const LayoutJob& job, float ppp, uint64_t generation) {
    mix_v(job.wrap_width);
    mix_v(job.max_rows);
    mix_v(job.break_anywhere);
    mix(job.overflow_character.data(), job.overflow_character.size());
    mix_v(job.halign);
    mix_v(ppp);
    mix_v(generation);
    return h;
  }
};

uint64_t job_hash(const LayoutJob& job, float ppp, uint64_t generation) {
  JobHash hash;
  for (const LayoutSection& s : job.sections) hash.section(s.text, s.format);
  return hash.settings(job, ppp, generation);
}

bool same_settings(const LayoutJob& a, const LayoutJob& b) {
  return a.wrap_width == b.wrap_width && a.max_rows == b.max_rows && a.break_anywhere == b.break_anywhere &&
         a.overflow_character == b.overflow_character && a.halign == b.halign;
}

bool same_format(const TextFormat& a, const TextFormat& b) {
  return a.font == b.font && a.color == b.color && a.letter_spacing == b.letter_spacing;
}

bool same_job(const LayoutJob& a, const LayoutJob& b) {
  if (a.sections.size() != b.sections.size() || !same_settings(a, b)) return false;
  for (size_t i = 0; i < a.sections.size(); ++i) {
    const auto &x = a.sections[i], &y = b.sections[i];
    if (x.text != y.text || !same_format(x.format, y.format)) return false;
  }
  return true;
}

}  // namespace

void Context::Impl::evict_galleys() {
  std::erase_if(galleys, [&](const auto& kv) { return kv.second.frame + 1 < frame_nr; });
}

std::shared_ptr<const Galley> Context::layout(LayoutJob job) {
  Impl& m = *impl_;
  const uint64_t key = job_hash(job, m.input.pixels_per_point(), m.atlas_generation);
  if (auto it = m.galleys.find(key); it != m.galleys.end() && same_job(it->second.galley->job, job)) {
    it->second.frame = m.frame_nr;
    return it->second.galley;
  }
  std::shared_ptr<const Galley> g = layout_uncached(std::move(job));
  m.galleys[key] = {g, m.frame_nr};
  return g;
}

std::shared_ptr<const Galley> Context::layout_single(std::string_view text, const TextFormat& format,
                                                    float wrap_width, size_t max_rows) {
  return layout_single(text, format.font, format.color, format.letter_spacing, wrap_width, max_rows);
}

std::shared_ptr<const Galley> Context::layout_single(std::string_view text, const FontId& font, Color color,
                                                    float letter_spacing, float wrap_width, size_t max_rows) {
  LayoutJob settings;
  settings.wrap_width = wrap_width;
  settings.max_rows = max_rows;
  const SectionView section{text, TextFormat{font, color, letter_spacing}};
  return layout_sections({&section, 1}, settings);
}

std::shared_ptr<const Galley> Context::layout_sections(std::span<const SectionView> sections, const LayoutJob& settings) {
  // Found by its fields, as layout() would find the job: most texts were laid out in the
  // frame before, and building their job would copy the texts and the fonts' names.
  Impl& m = *impl_;
  JobHash hash;
  for (const SectionView& s : sections) hash.section(s.text, s.format);
  const uint64_t key = hash.settings(settings, m.input.pixels_per_point(), m.atlas_generation);
  if (auto it = m.galleys.find(key); it != m.galleys.end()) {
    const LayoutJob& had = it->second.galley->job;
    bool same = had.sections.size() == sections.size() && same_settings(had, settings);
    for (size_t i = 0; same && i < sections.size(); ++i)
      same = had.sections[i].text == sections[i].text && same_format(had.sections[i].format, sections[i].format);
    if (same) {
      it->second.frame = m.frame_nr;
      return it->second.galley;
    }
  }
  LayoutJob job;
  job.wrap_width = settings.wrap_width;
  job.max_rows = settings.max_rows;
  job.break_anywhere = settings.break_anywhere;
  job.overflow_character = settings.overflow_character;
  job.halign = settings.halign;
  for (const SectionView& s : sections) job.sections.push_back({std::string(s.text), s.format});
  std::shared_ptr<const Galley> g = layout_uncached(std::move(job));
  m.galleys[key] = {g, m.frame_nr};
  return g;
}

std::shared_ptr<const Galley> Context::layout_uncached(LayoutJob job) {
  Impl& m = *impl_;
  const float ppp = m.input.pixels_per_point();
  auto g = std::make_shared<Galley>();
  // Shape every character with the first font of its family that has it.
  std::vector<Shaped> chars;
  std::vector<OwnPlaced> own;
  float line_h = 0, ascent_max = 0;
  std::vector<float> section_height(job.sections.size(), 0);
  auto shape_cp = [&](uint32_t cp, size_t si) -> Shaped {
    const TextFormat& f = job.sections[si].format;
    float scale = 1;
    const std::vector<ImFont*>& chain = m.font_chain(f.font, &scale);
    const ImFontGlyph* glyph = nullptr;
    const ImFont* font = chain.empty() ? nullptr : chain.front();
    for (ImFont* cand : chain) {
      if (const ImFontGlyph* gl = cand->FindGlyphNoFallback(static_cast<ImWchar>(cp))) {
        glyph = gl;
        font = cand;
        break;
      }
    }
    if (!glyph && font) {
      if (in_base(cp)) {
        glyph = font->FindGlyphNoFallback(' ');  // a family without letters (icons) leaves them blank
      } else {
        // A size not loaded yet is shown in the nearest font, of another family maybe: what
        // its own family preloads comes with its own fonts, and asked for it would join
        // every family's.
        const bool stand_in = !m.font_chains.count({f.font.family, loaded_size(f.font.size, ppp)});
        const auto pre = m.font_defs.preload.find(f.font.family);
        const bool preloaded = pre != m.font_defs.preload.end() &&
                               std::find(pre->second.begin(), pre->second.end(), cp) != pre->second.end();
        if (!stand_in || !preloaded) m.want(cp);
        glyph = font->FindGlyph(static_cast<ImWchar>(cp));  // the box, until a face has it
      }
    }
    float s = scale / ppp;
    float adv = glyph ? glyph->AdvanceX * s : 0;
    if (cp != '\n') adv += f.letter_spacing;
    return {cp, glyph, adv, s, font, si};
  };
  std::vector<std::pair<uint32_t, size_t>> text;  // (character, section)
  bool shaped = false;
  for (size_t si = 0; si < job.sections.size(); ++si) {
    float scale = 1;
    const auto& chain = m.font_chain(job.sections[si].format.font, &scale);
    float h = chain.empty() ? job.sections[si].format.font.size : chain.front()->FontSize * scale / ppp;
    float asc = chain.empty() ? h * 0.8f : chain.front()->Ascent * scale / ppp;
    section_height[si] = h;
    line_h = std::max(line_h, h);
    ascent_max = std::max(ascent_max, asc);
    for (uint32_t cp : decode(job.sections[si].text)) {
      text.push_back({cp, si});
      shaped |= faces::needs_shaping(cp);
    }
  }
  if (!shaped) {
    chars.reserve(text.size());
    for (auto [cp, si] : text) chars.push_back(shape_cp(cp, si));
  } else {
    if (!m.faces) m.faces = std::make_shared<faces::Faces>();
    std::vector<uint32_t> cps(text.size());
    for (size_t i = 0; i < text.size(); ++i) cps[i] = text[i].first;
    // Levels per paragraph.
    std::vector<uint8_t> levels(cps.size(), 0);
    for (size_t p = 0; p < cps.size();) {
      size_t e = p;
      while (e < cps.size() && cps[e] != '\n') ++e;
      std::vector<uint8_t> l = faces::bidi_levels(std::span<const uint32_t>(cps).subspan(p, e - p));
      std::copy(l.begin(), l.end(), levels.begin() + static_cast<long>(p));
      p = e + 1;
    }
    // The face of each character: the family's first that has it, then the system's.
    constexpr uint32_t kNone = Impl::kBoxFace;
    std::vector<uint32_t> face(cps.size(), kNone);
    for (size_t i = 0; i < cps.size(); ++i) {
      const uint32_t cp = cps[i];
      if (cp == '\n') continue;
      auto fam = m.family_faces.find(job.sections[text[i].second].format.font.family);
      if (fam == m.family_faces.end()) fam = m.family_faces.find("Proportional");
      if (i > 0 && face[i - 1] != kNone && text[i - 1].second == text[i].second && joins_previous(cp)) {
        face[i] = face[i - 1];
        continue;
      }
      if (fam != m.family_faces.end())
        for (uint32_t id : fam->second)
          if (m.faces->has(id, cp)) {
            face[i] = id;
            break;
          }
      if (face[i] == kNone)
        for (uint32_t id : m.fallback_faces)
          if (m.faces->has(id, cp)) {
            face[i] = id;
            break;
          }
      if (face[i] == kNone) m.want(cp);
    }
    chars.resize(cps.size());
    for (size_t i = 0; i < cps.size(); ++i) {
      float scale = 1;
      const std::vector<ImFont*>& chain = m.font_chain(job.sections[text[i].second].format.font, &scale);
      chars[i] = {cps[i], nullptr, 0, scale / ppp, chain.empty() ? nullptr : chain.front(), text[i].second};
      chars[i].own = cps[i] != '\n';
      chars[i].level = levels[i];
    }
    // Runs of one section, face and level, shaped together.
    for (size_t a = 0; a < cps.size();) {
      if (cps[a] == '\n') {
        chars[a] = shape_cp('\n', text[a].second);
        ++a;
        continue;
      }
      size_t b = a + 1;
      while (b < cps.size() && cps[b] != '\n' && face[b] == face[a] && levels[b] == levels[a] &&
             text[b].second == text[a].second)
        ++b;
      const TextFormat& f = job.sections[text[a].second].format;
      const int pixels = font_pixels(f.font.size, ppp);
      // Above the largest size the atlas holds, the glyphs of that size scaled up.
      const float up = f.font.size * ppp > kMaxFontPixels ? f.font.size * ppp / kMaxFontPixels : 1.0f;
      if (face[a] == kNone) {
        const float adv = box_metrics(pixels).advance * up / ppp;
        for (size_t i = a; i < b; ++i) {
          chars[i].first = static_cast<uint32_t>(own.size());
          chars[i].count = 1;
          chars[i].advance = adv + f.letter_spacing;
          own.push_back({{kNone, pixels, 0}, adv, 0, 0, up});
        }
      } else {
        const std::vector<faces::ShapedGlyph> run = m.faces->shape(face[a], pixels, cps, a, b, levels[a] % 2);
        for (size_t k = 0; k < run.size();) {
          const uint32_t cluster = run[k].cluster;
          Shaped& c = chars[std::min<size_t>(cluster, cps.size() - 1)];
          c.first = static_cast<uint32_t>(own.size());
          c.advance = f.letter_spacing;
          for (; k < run.size() && run[k].cluster == cluster; ++k) {
            own.push_back({{face[a], pixels, run[k].index}, run[k].advance * up / ppp, run[k].dx * up / ppp,
                           -run[k].dy * up / ppp, up});
            c.advance += run[k].advance * up / ppp;
          }
          c.count = static_cast<uint32_t>(own.size()) - c.first;
        }
      }
      a = b;
    }
  }
  for (size_t i = 0; i < chars.size(); ++i) chars[i].index = static_cast<uint32_t>(i);
  if (line_h == 0) line_h = job.sections.empty() ? 14 : job.sections.front().format.font.size;

  // Break into rows: at the last blank that fits, or anywhere when asked or when a word
  // alone is wider than the row.
  std::vector<std::vector<Shaped>> rows;
  std::vector<bool> newline_end;
  std::vector<Shaped> cur;
  float w = 0;
  size_t last_space = SIZE_MAX;
  for (const Shaped& c : chars) {
    if (c.cp == '\n') {
      rows.push_back(std::move(cur));
      newline_end.push_back(true);
      cur.clear();
      w = 0;
      last_space = SIZE_MAX;
      continue;
    }
    if (w + c.advance > job.wrap_width + 1e-3f && !cur.empty() && c.cp != ' ') {
      if (!job.break_anywhere && last_space != SIZE_MAX) {
        std::vector<Shaped> rest(cur.begin() + static_cast<long>(last_space) + 1, cur.end());
        cur.resize(last_space);  // the blank goes
        rows.push_back(std::move(cur));
        cur = std::move(rest);
      } else {
        rows.push_back(std::move(cur));
        cur.clear();
      }
      newline_end.push_back(false);
      w = 0;
      for (const Shaped& r : cur) w += r.advance;
      last_space = SIZE_MAX;
    }
    if (c.cp == ' ') last_space = cur.size();
    cur.push_back(c);
    w += c.advance;
  }
  rows.push_back(std::move(cur));
  newline_end.push_back(false);

  // At most max_rows: the last kept row ends in the overflow character, cut to fit.
  if (rows.size() > job.max_rows) {
    rows.resize(job.max_rows);
    g->elided = true;
  }
  auto row_width = [](const std::vector<Shaped>& r) {
    float x = 0;
    for (const Shaped& c : r) x += c.advance;
    return x;
  };
  if (!rows.empty() && !job.overflow_character.empty()) {
    std::vector<Shaped>& last = rows.back();
    bool too_wide = std::isfinite(job.wrap_width) && row_width(last) > job.wrap_width + 1e-3f;
    if (g->elided || too_wide) {
      g->elided = true;
      size_t si = last.empty() ? (job.sections.empty() ? 0 : job.sections.size() - 1) : last.back().section;
      std::vector<uint32_t> ov = decode(job.overflow_character);
      std::vector<Shaped> ovs;
      float ow = 0;
      if (!job.sections.empty()) {
        for (uint32_t cp : ov) {
          ovs.push_back(shape_cp(cp, si));
          ovs.back().index = static_cast<uint32_t>(chars.size() + ovs.size() - 1);
          if (!last.empty()) ovs.back().level = last.back().level % 2 ? last.back().level : 0;
          ow += ovs.back().advance;
        }
      }
      while (!last.empty() && std::isfinite(job.wrap_width) && row_width(last) + ow > job.wrap_width + 1e-3f)
        last.pop_back();
      while (!last.empty() && last.back().cp == ' ') last.pop_back();
      last.insert(last.end(), ovs.begin(), ovs.end());
    }
  }

  // Place the glyphs.
  float widest = 0;
  for (const auto& r : rows) widest = std::max(widest, row_width(r));
  float y = 0;
  for (size_t ri = 0; ri < rows.size(); ++ri) {
    Row row;
    float rw = row_width(rows[ri]);
    float x = (widest - rw) * std::clamp(job.halign, 0.0f, 1.0f);
    float x0 = x;
    const std::vector<Shaped>& r = rows[ri];
    std::vector<size_t> order;
    if (shaped) order = visual_order(r);
    for (size_t k = 0; k < r.size(); ++k) {
      const Shaped& c = shaped ? r[order[k]] : r[k];
      Glyph gl;
      gl.codepoint = c.cp;
      gl.index = c.index;
      gl.rtl = c.level % 2;
      gl.pos = {x, y};
      gl.advance = c.advance;
      gl.section = c.section;
      gl.color = job.sections[c.section].format.color;
      if (c.own) {
        // Glyphs by index, on the row's baseline; a character may have none (joined to the
        // one before) or several.
        float pen = x;
        if (c.count == 0) {
          gl.quad = Rect::nothing();
          row.glyphs.push_back(gl);
        }
        for (uint32_t n = 0; n < c.count; ++n) {
          const OwnPlaced& o = own[c.first + n];
          Glyph part = gl;
          part.continues = n > 0;
          if (n > 0) part.advance = 0;
          part.quad = Rect::nothing();
          if (const Impl::OwnGlyph* og = m.own_glyph(o.key); og && og->uv.is_positive()) {
            const float bx = pen + o.dx, by = y + ascent_max + o.dy;
            const float k = o.scale / ppp;
            part.quad = Rect({bx + og->x0 * k, by + og->y0 * k}, {bx + og->x1 * k, by + og->y1 * k});
            part.uv = og->uv;
          }
          row.glyphs.push_back(part);
          pen += o.advance;
        }
        x += c.advance;
        continue;
      }
      // Baseline-align sections of different sizes.
      float asc = c.font ? c.font->Ascent * c.scale : 0;
      float dy = ascent_max - asc;
      if (c.glyph && c.glyph->Visible) {
        gl.quad = Rect({x + c.glyph->X0 * c.scale, y + dy + c.glyph->Y0 * c.scale},
                       {x + c.glyph->X1 * c.scale, y + dy + c.glyph->Y1 * c.scale});
        gl.uv = Rect({c.glyph->U0, c.glyph->V0}, {c.glyph->U1, c.glyph->V1});
      } else {
        gl.quad = Rect::nothing();
      }
      row.glyphs.push_back(gl);
      x += c.advance;
    }
    row.rect = Rect({x0, y}, {x0 + rw, y + line_h});
    row.ends_with_newline = newline_end[ri];
    g->rows.push_back(std::move(row));
    y += line_h;
  }
  g->rect = Rect({0, 0}, {widest, y});
  g->job = std::move(job);
  return g;
}

std::shared_ptr<const Galley> Context::layout_no_wrap(std::string_view text, const FontId& font, Color color) {
  return layout_single(text, font, color, 0, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<size_t>::max());
}

float Context::row_height(const FontId& font) {
  return layout_no_wrap("", font, Color::white())->rect.height();
}

// [SECTION] Galley queries

Rect Row::ink() const {
  Rect r = Rect::nothing();
  for (const Glyph& g : glyphs)
    if (g.quad.is_positive()) r = r.union_with(g.quad);
  return r;
}

Rect Galley::ink() const {
  Rect r = Rect::nothing();
  for (const Row& row : rows) r = r.union_with(row.ink());
  return r;
}

bool Galley::has_glyphs() const {
  return std::any_of(rows.begin(), rows.end(), [](const Row& r) { return !r.glyphs.empty(); });
}

std::string Galley::text() const {
  std::string out;
  std::vector<std::pair<uint32_t, uint32_t>> logical;
  for (const Row& row : rows) {
    bool in_order = true;
    for (size_t i = 1; i < row.glyphs.size() && in_order; ++i)
      in_order = row.glyphs[i].index >= row.glyphs[i - 1].index && !row.glyphs[i].continues;
    if (in_order) {
      for (const Glyph& g : row.glyphs) encode(g.codepoint, out);
    } else {
      // Right-to-left runs or shaped characters: back in reading order.
      logical.clear();
      for (const Glyph& g : row.glyphs)
        if (!g.continues) logical.push_back({g.index, g.codepoint});
      std::stable_sort(logical.begin(), logical.end());
      for (auto [index, cp] : logical) encode(cp, out);
    }
    if (row.ends_with_newline) out += '\n';
  }
  return out;
}

}  // namespace vask_toolkit
