// [SECTION] Index: font data, the atlas, layout, galley queries.
#include "vask/toolkit/text.hpp"

#include <imgui_freetype.h>

#include <chrono>
#include <cmath>

#include "vask/toolkit/internal/context_impl.hpp"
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
// Latin, Greek, Cyrillic, punctuation (… ’ “), currency, letterlike, arrows and technical
// (⌘ ⌥ ⇧), boxes and shapes, dingbats, and the private-use area the icon fonts use.
const ImWchar kRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                           0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x23FF, 0x2500, 0x25FF,
                           0x2700, 0x27BF, 0xE000, 0xF8FF, 0};
}  // namespace

void Context::Impl::rebuild_fonts_if_needed() {
  float ppp = input.pixels_per_point();
  for (const auto* st : {dark.get(), light.get()}) {
    for (const auto& [name, f] : st->text_styles) {
      if (!font_sizes.count({f.family, f.size})) {
        font_sizes.insert({f.family, f.size});
        fonts_dirty = true;
      }
    }
  }
  if (!fonts_dirty && ppp == atlas_ppp) return;
  auto t0 = std::chrono::steady_clock::now();
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  font_chains.clear();
  // A variable font shows a weight through its named instance, a static one through bold.
  std::map<std::string, std::optional<int>> instances;
  for (const auto& [family, size] : font_sizes) {
    auto fam = font_defs.families.find(family);
    if (fam == font_defs.families.end()) continue;
    std::vector<ImFont*>& chain = font_chains[{family, size}];
    for (const std::string& data_name : fam->second) {
      auto fd = font_defs.font_data.find(data_name);
      if (fd == font_defs.font_data.end() || fd->second.span().empty()) continue;
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      auto inst = instances.find(data_name);
      if (inst == instances.end())
        inst = instances.emplace(data_name, weight_instance(fd->second.span(), fd->second.index, fd->second.weight)).first;
      cfg.FontNo = inst->second.value_or(fd->second.index);
      cfg.SizePixels = std::max(1.0f, std::round(size * ppp));
      cfg.FontBuilderFlags = !inst->second && fd->second.weight >= 600 ? ImGuiFreeTypeBuilderFlags_Bold : 0;
      cfg.GlyphRanges = kRanges;
      cfg.OversampleH = cfg.OversampleV = 1;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", data_name.c_str(), size);
      auto span = fd->second.span();
      ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<uint8_t*>(span.data()),
                                              static_cast<int>(span.size()), cfg.SizePixels, &cfg);
      if (f) chain.push_back(f);
    }
  }
  if (atlas->Fonts.empty()) atlas->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  atlas->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{kFontTexture}));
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
  *scale = 1;
  if (auto it = font_chains.find({font.family, font.size}); it != font_chains.end()) return it->second;
  // Not loaded yet: loaded from the next pass on; until then the nearest size, scaled.
  if (font_defs.families.count(font.family) && !font_sizes.count({font.family, font.size})) {
    font_sizes.insert({font.family, font.size});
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
}
const FontDefinitions& Context::fonts() const { return impl_->font_defs; }
uint64_t Context::font_atlas_generation() const { return impl_->atlas_generation; }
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
};

std::vector<uint32_t> decode(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) { cp = c & 7; n = 4; }
    else if (c >= 0xE0) { cp = c & 15; n = 3; }
    else if (c >= 0xC0) { cp = c & 31; n = 2; }
    if (i + n > s.size()) { n = 1; cp = 0xFFFD; }
    else for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 63);
    out.push_back(cp);
    i += n;
  }
  return out;
}

void encode(uint32_t cp, std::string& out) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 63)); }
  else if (cp < 0x10000) { out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 63)); out += static_cast<char>(0x80 | (cp & 63)); }
  else { out += static_cast<char>(0xF0 | (cp >> 18)); out += static_cast<char>(0x80 | ((cp >> 12) & 63)); out += static_cast<char>(0x80 | ((cp >> 6) & 63)); out += static_cast<char>(0x80 | (cp & 63)); }
}

}  // namespace

// [SECTION] The galley cache: a job laid out again in the next frame is not laid out anew.

namespace {

uint64_t job_hash(const LayoutJob& job, float ppp, uint64_t generation) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* data, size_t n) {
    auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  auto mix_v = [&](const auto& v) { mix(&v, sizeof v); };
  for (const LayoutSection& s : job.sections) {
    mix(s.text.data(), s.text.size());
    mix_v(s.text.size());
    mix(s.format.font.family.data(), s.format.font.family.size());
    mix_v(s.format.font.size);
    mix_v(s.format.color);
    mix_v(s.format.letter_spacing);
  }
  mix_v(job.wrap_width);
  mix_v(job.max_rows);
  mix_v(job.break_anywhere);
  mix(job.overflow_character.data(), job.overflow_character.size());
  mix_v(job.halign);
  mix_v(ppp);
  mix_v(generation);
  return h;
}

bool same_job(const LayoutJob& a, const LayoutJob& b) {
  if (a.sections.size() != b.sections.size() || !(a.wrap_width == b.wrap_width) || a.max_rows != b.max_rows ||
      a.break_anywhere != b.break_anywhere || a.overflow_character != b.overflow_character || a.halign != b.halign)
    return false;
  for (size_t i = 0; i < a.sections.size(); ++i) {
    const auto &x = a.sections[i], &y = b.sections[i];
    if (x.text != y.text || !(x.format.font == y.format.font) || !(x.format.color == y.format.color) ||
        x.format.letter_spacing != y.format.letter_spacing)
      return false;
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

std::shared_ptr<const Galley> Context::layout_uncached(LayoutJob job) {
  Impl& m = *impl_;
  const float ppp = m.input.pixels_per_point();
  auto g = std::make_shared<Galley>();
  // Shape every character with the first font of its family that has it.
  std::vector<Shaped> chars;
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
    if (!glyph && font) glyph = font->FindGlyph(static_cast<ImWchar>(cp));
    float s = scale / ppp;
    float adv = glyph ? glyph->AdvanceX * s : 0;
    if (cp != '\n') adv += f.letter_spacing;
    return {cp, glyph, adv, s, font, si};
  };
  for (size_t si = 0; si < job.sections.size(); ++si) {
    float scale = 1;
    const auto& chain = m.font_chain(job.sections[si].format.font, &scale);
    float h = chain.empty() ? job.sections[si].format.font.size : chain.front()->FontSize * scale / ppp;
    float asc = chain.empty() ? h * 0.8f : chain.front()->Ascent * scale / ppp;
    section_height[si] = h;
    line_h = std::max(line_h, h);
    ascent_max = std::max(ascent_max, asc);
    for (uint32_t cp : decode(job.sections[si].text)) chars.push_back(shape_cp(cp, si));
  }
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
    for (const Shaped& c : rows[ri]) {
      Glyph gl;
      gl.codepoint = c.cp;
      gl.pos = {x, y};
      gl.advance = c.advance;
      gl.section = c.section;
      gl.color = job.sections[c.section].format.color;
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

std::shared_ptr<const Galley> Context::layout_no_wrap(std::string text, const FontId& font, Color color) {
  TextFormat f;
  f.font = font;
  f.color = color;
  return layout(LayoutJob::single(std::move(text), f));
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

std::string Galley::text() const {
  std::string out;
  for (const Row& row : rows) {
    for (const Glyph& g : row.glyphs) encode(g.codepoint, out);
    if (row.ends_with_newline) out += '\n';
  }
  return out;
}

}  // namespace vask_toolkit
