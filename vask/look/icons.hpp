// vask/look/icons.hpp: icon ids turned into pixels.
//
//   IconKind   what draws an icon: a character of the icon font, or a paint function
//   IconSet    master entries and aliases, plus an application's extra entries and aliases
//              (an extra entry replaces a master entry or alias of the same id); resolved
//              through a table built once, on first use. An alias of an alias is dropped.
//   base::SET  the framework's set (its lists: base::entries, base::aliases); an application
//              may install its own in a UI context
//   draw       paints a resolved icon filling a rectangle, optionally mirrored left-right
//   paint_ink, paint_ink_mirrored, paint_icon   resolve against the installed set (else the
//              base set) and draw; paint_icon in the theme's icon colour, faded
//   key_glyphs the modifier-key symbols of a shortcut label as icon-font characters
//
// An unknown id draws the placeholder: a rounded square with a rising diagonal.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vask/toolkit/painter.hpp"

namespace vask_look::icons {

using vask_toolkit::Color;
using vask_toolkit::Painter;
using vask_toolkit::Rect;

using PaintFn = void (*)(Painter&, const Rect&, Color);

struct Glyph {
  uint32_t codepoint = 0;
  friend bool operator==(Glyph, Glyph) = default;
};
struct Painted {
  PaintFn paint = nullptr;
  friend bool operator==(Painted, Painted) = default;
};
using IconKind = std::variant<Glyph, Painted>;

struct Entry {
  std::string_view id;
  IconKind kind;
};
struct Alias {
  std::string_view alias, target;
};

struct Resolved {
  IconKind kind;
  std::string_view source;  // the id whose entry supplied the kind
};

enum class Mirror : uint8_t { None, Horizontal };

// A set refers to static lists (ids are compared byte for byte) and lives as long as them.
class IconSet {
 public:
  IconSet(std::span<const Entry> master, std::span<const Alias> master_aliases,
                    std::span<const Entry> extra = {}, std::span<const Alias> extra_aliases = {})
      : master_(master), master_aliases_(master_aliases), extra_(extra), extra_aliases_(extra_aliases) {}
  IconSet(const IconSet&) = delete;
  IconSet& operator=(const IconSet&) = delete;

  // Never fails: an unknown id resolves to the placeholder.
  Resolved resolve(std::string_view id) const;
  // The ids of entries (not aliases), in byte order.
  std::vector<std::string_view> master_ids() const;

 private:
  const std::unordered_map<std::string_view, Resolved>& table() const;
  std::span<const Entry> master_;
  std::span<const Alias> master_aliases_;
  std::span<const Entry> extra_;
  std::span<const Alias> extra_aliases_;
  mutable std::once_flag once_;
  mutable std::unordered_map<std::string_view, Resolved> table_;
};

void placeholder(Painter& p, const Rect& rect, Color color);

namespace base {
extern const IconSet SET;
// SET's own lists, for an application set that keeps them and adds its entries.
std::span<const Entry> entries();
std::span<const Alias> aliases();
// The painted entries, by id.
void transport_first(Painter& p, const Rect& r, Color c);
void transport_back(Painter& p, const Rect& r, Color c);
void transport_forward(Painter& p, const Rect& r, Color c);
void transport_last(Painter& p, const Rect& r, Color c);
void transport_play(Painter& p, const Rect& r, Color c);
void transport_pause(Painter& p, const Rect& r, Color c);
void caption_minimize(Painter& p, const Rect& r, Color c);
void caption_maximize(Painter& p, const Rect& r, Color c);
void caption_restore(Painter& p, const Rect& r, Color c);
void caption_close(Painter& p, const Rect& r, Color c);
void badge_lock(Painter& p, const Rect& r, Color c);
void badge_pin(Painter& p, const Rect& r, Color c);
void pin(Painter& p, const Rect& r, Color c);
void unpin(Painter& p, const Rect& r, Color c);
void cross(Painter& p, const Rect& r, Color c);
void breadcrumb(Painter& p, const Rect& r, Color c);
}  // namespace base

// The installed set lives in the context's temporary data under "vask_icon_set".
struct Installed {
  const IconSet* set = nullptr;
};
void install(vask_toolkit::Context& ctx, const IconSet& set);
const IconSet* installed(const vask_toolkit::Context& ctx);
// The installed set, else the base set.
const IconSet& current(const vask_toolkit::Context& ctx);

void draw(Painter& p, const Rect& rect, const Resolved& icon, Color color, Mirror mirror);
void paint_ink(Painter& p, const Rect& rect, std::string_view id, Color color);
void paint_ink_mirrored(Painter& p, const Rect& rect, std::string_view id, Color color);
void paint_icon(Painter& p, const Rect& rect, std::string_view id, float opacity);
// The theme's icon colour with its opacity multiplied by `opacity` (clamped to 0..1).
Color icon_color(float opacity);

// A label's text with ⌘ ⌥ ⌃ ⇧ replaced by the icon font's characters; the input itself,
// not copied, when it holds none of them.
class KeyText {
 public:
  explicit KeyText(std::string_view borrowed) : borrowed_(borrowed) {}
  explicit KeyText(std::string owned) : owned_(std::move(owned)) {}
  std::string_view text() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
  bool copied() const { return owned_.has_value(); }

 private:
  std::string_view borrowed_;
  std::optional<std::string> owned_;
};
KeyText key_glyphs(std::string_view text);

}  // namespace vask_look::icons
