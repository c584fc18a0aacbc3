#include "gui/panels/display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "gui/theme/theme.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"

namespace corvel_gui::panels {
namespace {

constexpr std::string_view kEllipsis = "…";

// The byte offset of each character of valid UTF-8 text.
std::vector<size_t> char_starts(std::string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !vask_product::text::valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::map<std::filesystem::path, std::string>& cache() {
  thread_local std::map<std::filesystem::path, std::string> NAMES;
  return NAMES;
}

}  // namespace

std::optional<std::string> home_folder() {
  // A HOME that is set and valid decides, even empty; USERPROFILE only stands in for a
  // missing or unreadable one.
  for (const char* var : {"HOME", "USERPROFILE"}) {
    if (auto v = env_text(var)) {
      if (v->empty()) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

std::string short_path(const std::filesystem::path& path, size_t max, const std::optional<std::string>& home) {
  std::string text = vask_product::text::utf8_lossy(path.native());
  if (home) {
    std::string_view h = *home;
    while (h.size() > 1 && h.back() == '/') h.remove_suffix(1);
    // Only a whole leading component: /home/anna is not below /home/ann.
    if (h != "/" && text.starts_with(h) && (text.size() == h.size() || text[h.size()] == '/'))
      text = "~" + text.substr(h.size());
  }
  const auto starts = char_starts(text);
  if (starts.size() <= max) return text;
  if (max == 0) return "";
  // The last max - 1 characters: none at all for a max of 1.
  const size_t from = max == 1 ? text.size() : starts[starts.size() - (max - 1)];
  return std::string(kEllipsis) + text.substr(from);
}

std::string short_path(const std::filesystem::path& path, size_t max) { return short_path(path, max, home_folder()); }

std::string clip(std::string_view text, size_t max) {
  const auto starts = char_starts(text);
  if (starts.size() <= max) return std::string(text);
  if (max == 0) return "";
  std::string_view kept = text.substr(0, starts[max - 1]);
  // Trailing white space only: where the trimmed text ends (nothing left when all of it was).
  const std::string_view trimmed = vask_base::trim_white_space(kept);
  kept = trimmed.empty() ? std::string_view{} : kept.substr(0, static_cast<size_t>(trimmed.data() - kept.data()) + trimmed.size());
  return std::string(kept) + std::string(kEllipsis);
}

namespace config_names {
std::optional<std::string> lookup(const std::filesystem::path& path) {
  auto it = cache().find(path);
  if (it == cache().end()) return std::nullopt;
  return it->second;
}
void store(const std::filesystem::path& path, std::string name) { cache().insert_or_assign(path, std::move(name)); }
}  // namespace config_names

std::string config_name(const std::filesystem::path& path, std::string_view fallback, bool media) {
  if (auto hit = config_names::lookup(path)) return *hit;
  std::string name(fallback);
  try {
    name = media ? corvel_core::config::MediaPreset::load(path).name : corvel_core::config::PrinterConfig::load(path).name;
  } catch (const std::exception&) {
    // Shown under its fallback for the rest of the run, mended or not.
  }
  config_names::store(path, name);
  return name;
}

std::vector<std::string> picker_names(const std::vector<corvel_core::paths::ConfigEntry>& listing, bool media) {
  std::vector<std::string> names;
  names.reserve(listing.size());
  for (const auto& entry : listing) names.push_back(config_name(entry.path, entry.stem, media));
  return names;
}

vask_toolkit::Response garment_dot(vask_toolkit::Ui& ui, uint32_t rgb, bool selected, std::string_view name,
                                   float side) {
  using vask_toolkit::Color;
  using vask_toolkit::Stroke;
  vask_toolkit::Response r = ui.allocate_response({side, side}, vask_toolkit::Sense::click_only());
  // The dot and its ring keep their proportion to the box (8 and 11 in 24).
  const float dot = side / 3, ring = side * 11 / 24;
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Button, ui.is_enabled(), name);
  info.selected = selected;
  r.widget_info(info);
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const Color fill = Color::rgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  vask_toolkit::Painter p = ui.painter();
  const vask_toolkit::Vec2 c = r.rect.center();
  p.circle_filled(c, dot, fill);
  p.circle_stroke(c, dot, Stroke{1, vask_theme::to_toolkit(theme::swatch_outline(t, vask_theme::Color{fill.r, fill.g, fill.b, 255}, t.toolbar))});
  if (selected) {
    p.circle_stroke(c, ring, Stroke{1.5f, vask_theme::to_toolkit(t.accent)});
  } else if (r.hovered) {
    p.circle_stroke(c, ring, Stroke{1, vask_theme::to_toolkit(t.form_dim)});
  }
  r.on_hover_text(name);
  return r;
}

DropZoneInks drop_zone_inks(const vask_theme::Tokens& t, bool hovered) {
  vask_theme::Color surface = t.panel;
  if (hovered) {
    // The premultiplied hover fill over the opaque panel.
    const vask_theme::Color f = t.accent_soft;
    auto over = [&](uint8_t c, uint8_t b) { return static_cast<uint8_t>(std::min(255L, c + std::lround(b * (255 - f.a) / 255.0))); };
    surface = {over(f.r, t.panel.r), over(f.g, t.panel.g), over(f.b, t.panel.b), 255};
  }
  const vask_theme::Color title = vask_theme::readability::typed_ink(surface, t.text);
  return {surface, title, vask_theme::readability::hint_ink(t, surface, title)};
}

float whole_height(const std::vector<vask_toolkit::Rect>& drawn, float top, float room) {
  float foot = top + room;
  for (bool moved = true; moved;) {
    moved = false;
    for (const vask_toolkit::Rect& r : drawn)
      // Taller things (a list, a card) are cut wherever they end; those starting above the
      // view's top are scrolled away there.
      if (r.height() <= 48 && r.min.y > top && r.min.y < foot - 0.5f && r.max.y > foot + 0.5f) {
        foot = r.min.y;
        moved = true;
      }
  }
  return std::max(foot - top, room / 2);
}

}  // namespace corvel_gui::panels
