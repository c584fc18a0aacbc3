/*
 * Wraps the embedded font bytes in spans and builds the toolkit's font definitions from them.
 * `definitions` starts from the toolkit's defaults and goes through `definitions_from`, which puts
 * an embedded font first in each text family, then `with_icon_font` and `with_symbol_fallback`,
 * which place "phosphor" second and "Hack" last. The definitions are passed by value through these
 * steps, so a caller's copy stays as it was.
 */
#include "vask/look/fonts.hpp"

#include <algorithm>
#include <variant>

#include "vask/look/icons.hpp"

extern "C" const uint8_t vask_look_plex_sans[], vask_look_plex_sans_end[];
extern "C" const uint8_t vask_look_plex_mono[], vask_look_plex_mono_end[];
extern "C" const uint8_t vask_look_phosphor[], vask_look_phosphor_end[];

namespace vask_look::fonts {

using vask_toolkit::FontData;
using vask_toolkit::FontDefinitions;

// The two labels enclose the file, so their distance is its size in bytes. The data is static: the
// span owns nothing and stays valid while the program runs.
std::span<const uint8_t> plex_sans() {
  return {vask_look_plex_sans, static_cast<size_t>(vask_look_plex_sans_end - vask_look_plex_sans)};
}
std::span<const uint8_t> plex_mono() {
  return {vask_look_plex_mono, static_cast<size_t>(vask_look_plex_mono_end - vask_look_plex_mono)};
}
std::span<const uint8_t> phosphor() {
  return {vask_look_phosphor, static_cast<size_t>(vask_look_phosphor_end - vask_look_phosphor)};
}

std::array<std::string, 4> sans_families() { return {kProportional, kMedium, kSemibold, kBold}; }

namespace {

FontData embedded(std::span<const uint8_t> file, float weight = 400) {
  return FontData::from_static(file.data(), file.size(), weight);
}

// Every `name` out of `list`.
void remove_all(std::vector<std::string>& list, const std::string& name) {
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

}  // namespace

FontDefinitions definitions() { return definitions_from(FontDefinitions::defaults()); }

FontDefinitions definitions_from(FontDefinitions defs) {
  // Copied before the loop, whose first turn replaces the proportional list; read later, it would
  // already start with "plex-sans".
  std::vector<std::string> fallbacks;
  if (auto it = defs.families.find(kProportional); it != defs.families.end()) fallbacks = it->second;

  // Both arrays run parallel to `sans_families()`: index 1 is "ui-medium" at 500. Only index 0 has
  // a font name that differs from its family name.
  static const std::array<const char*, 4> kNames = {"plex-sans", kMedium, kSemibold, kBold};
  static const std::array<float, 4> kWeights = {400, 500, 600, 700};
  const auto families = sans_families();
  for (size_t i = 0; i < families.size(); ++i) {
    defs.font_data[kNames[i]] = embedded(plex_sans(), kWeights[i]);
    std::vector<std::string> list{kNames[i]};
    list.insert(list.end(), fallbacks.begin(), fallbacks.end());
    defs.families[families[i]] = std::move(list);
  }

  defs.font_data["plex-mono"] = embedded(plex_mono());
  // `[]` creates a missing monospace family, which then holds "plex-mono" alone.
  auto& mono = defs.families[kMonospace];
  mono.insert(mono.begin(), "plex-mono");

  return with_symbol_fallback(with_icon_font(std::move(defs)));
}

FontDefinitions with_icon_font(FontDefinitions defs) {
  defs.font_data["phosphor"] = embedded(phosphor());
  defs.families[kIcons] = {"phosphor"};
  // The icon sizes hold the whole set: a view's first icon would otherwise rebuild the atlas.
  std::vector<uint32_t>& preload = defs.preload[kIcons];
  // Emptied first, so that applying this step twice does not list the code points twice.
  preload.clear();
  for (const icons::Entry& e : icons::base::entries())
    if (const auto* g = std::get_if<icons::Glyph>(&e.kind)) preload.push_back(g->codepoint);
  auto families = sans_families();
  std::vector<std::string> text_families(families.begin(), families.end());
  text_families.push_back(kMonospace);
  for (const std::string& family : text_families) {
    auto it = defs.families.find(family);
    if (it == defs.families.end()) continue;
    auto& list = it->second;
    // Removal comes before the position is chosen: a list of only "phosphor" is empty by then and
    // gets it back at index 0.
    remove_all(list, "phosphor");
    list.insert(list.begin() + (list.empty() ? 0 : 1), "phosphor");
  }
  return defs;
}

FontDefinitions with_symbol_fallback(FontDefinitions defs) {
  // With no font data under that name, the step adds nothing to the lists.
  if (!defs.font_data.count("Hack")) return defs;
  for (const std::string& family : sans_families()) {
    // Unlike the icon step, `[]` here creates a sans family that is missing.
    auto& list = defs.families[family];
    remove_all(list, "Hack");
    list.push_back("Hack");
  }
  return defs;
}

vask_toolkit::TextFormat medium(vask_toolkit::TextFormat format) {
  format.font.family = kMedium;
  return format;
}
vask_toolkit::TextFormat bold_face(vask_toolkit::TextFormat format) {
  format.font.family = kBold;
  return format;
}
vask_toolkit::LayoutSection medium(vask_toolkit::LayoutSection section) {
  section.format = medium(std::move(section.format));
  return section;
}
vask_toolkit::LayoutSection bold_face(vask_toolkit::LayoutSection section) {
  section.format = bold_face(std::move(section.format));
  return section;
}

}  // namespace vask_look::fonts
