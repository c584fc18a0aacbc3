/*
 * Measures, shortens and paints single lines of text, and decides whether content fits without
 * flickering between two answers. The eliding painter first has the text cut in the middle to the
 * rectangle's width, then lays it out and paints it on whole pixels; the anchored painter places
 * uncut text around a point. Both centre by the ink of the capitals. The fit check stands apart
 * and keeps one remembered answer per key in the context.
 */
#include "vask/ui/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vask/look/text.hpp"
#include "vask/theme/tokens.hpp"

namespace vask_ui::text {

using vask_toolkit::Color;
using vask_toolkit::FontId;
using vask_toolkit::Rect;
using vask_toolkit::Vec2;

// The result can be longer than the input, as "ß" becomes "SS", so byte offsets into the original
// do not carry over.
std::string upper(std::string_view s) {
  std::string out;
  // The root rules: the process's locale (Turkish, Lithuanian) must not change the capitals.
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

namespace {

constexpr std::string_view kEllipsis = "\u2026";

float width_of(vask_toolkit::Context& ctx, std::string text, const FontId& font) {
  return ctx.layout_no_wrap(std::move(text), font, Color::white())->size().x;
}

// Byte offsets where the characters begin, and the text's end last. A continuation byte
// never starts one, so even broken UTF-8 is cut only between whole sequences.
std::vector<size_t> char_starts(std::string_view s) {
  std::vector<size_t> starts;
  starts.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Empty text, or text that opens with a stray continuation byte, still gets an offset 0. Empty
  // text thus yields {0, 0}, which is why the caller sets its character count to 0 itself.
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  starts.push_back(s.size());
  return starts;
}

}  // namespace

// Finds by binary search the largest number of characters that fits when kept equally at both
// ends. With ten characters it tries 3, then 4; if 4 is too wide, "abcdefghij" becomes "abc…hij".
// Infinite room returns the text whole, while NaN, zero or negative room returns an empty string.
std::string ellipsize_middle(vask_toolkit::Ui& ui, std::string_view text, const FontId& font, float max_width) {
  if (std::isinf(max_width) && max_width > 0) return std::string(text);
  if (!(std::isfinite(max_width) && max_width > 0)) return {};
  const float limit = max_width + 0.5f;
  vask_toolkit::Context& ctx = ui.ctx();
  if (width_of(ctx, std::string(text), font) <= limit) return std::string(text);
  const std::vector<size_t> starts = char_starts(text);
  const size_t n = text.empty() ? 0 : starts.size() - 1;
  std::string best(kEllipsis);
  // Three characters or fewer collapse to the bare ellipsis, which is not measured and may exceed
  // the room.
  if (n <= 3) return best;
  size_t lo = 1, hi = n / 2;
  std::string candidate;
  // Since lo starts at 1, mid is at least 1 and mid - 1 cannot wrap below zero.
  while (lo <= hi) {
    const size_t mid = (lo + hi) / 2;
    candidate.assign(text.substr(0, starts[mid]));
    candidate.append(kEllipsis);
    candidate.append(text.substr(starts[n - mid]));
    if (width_of(ctx, candidate, font) <= limit) {
      best.swap(candidate);
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

void paint_text_aligned_elided(vask_toolkit::Ui& ui, const Rect& rect, std::string_view text, const FontId& font,
                               Color color, bool tracked, bool elide) {
  vask_toolkit::TextFormat format;
  format.font = font;
  format.color = color;
  if (tracked) format.letter_spacing = font.size * vask_theme::Tokens::current().metric[12];
  vask_toolkit::Painter painter = ui.painter();
  const float rise = vask_look::text::cap_ink_rise(painter, font);
  const float width = std::max(rect.width(), 0.0f);
  const std::string shortened = elide ? ellipsize_middle(ui, text, font, width) : std::string();
  vask_toolkit::LayoutJob settings;
  // A text shortened in the middle may be up to the ellipsis' half point of slack wider than the
  // room: the layout takes it as it is rather than cutting it again ("abcd…gh…").
  settings.wrap_width = elide && shortened != text && width > 0 ? width + 0.5f : width;
  settings.max_rows = 1;
  settings.break_anywhere = false;
  settings.halign = 0;
  // The section only views its text, so shortened has to outlive the layout call.
  const vask_toolkit::SectionView section{elide ? std::string_view(shortened) : text, format};
  const auto galley = ui.ctx().layout_sections({&section, 1}, settings);
  if (!galley->has_glyphs()) return;
  // Positions snap to physical pixels: at scale 2, x = 10.3 becomes 21 / 2 = 10.5. The floor of
  // 0.5 prevents division by zero and keeps the shift within one point, the margin the clip band
  // allows on each side.
  const float p = std::max(ui.ctx().pixels_per_point(), 0.5f);
  const float x = std::round(rect.min.x * p) / p;
  const float y = std::round((rect.center().y - galley->size().y / 2 - rise) * p) / p;
  const Rect band({x - 1, rect.min.y}, {x + rect.width() + 1, rect.max.y});
  painter.with_clip_rect(painter.clip_rect().intersect(band)).galley({x, y}, galley);
}

Rect paint_anchored(vask_toolkit::Painter& painter, Anchor anchor, std::string_view text, const FontId& font,
                    Color color, Vec2 pos) {
  const auto galley = painter.ctx().layout_no_wrap(text, font, color);
  const Vec2 size = galley->size();
  // For an extent of 40 at 100, the box starts at 100, 80 or 60 for Min, Center and Max.
  auto place = [](Align a, float at, float extent) {
    switch (a) {
      case Align::Min: return at;
      case Align::Center: return at - extent / 2;
      case Align::Max: return at - extent;
    }
    return at;
  };
  Vec2 min{place(anchor.h, pos.x, size.x), place(anchor.v, pos.y, size.y)};
  if (anchor.v == Align::Center) min.y -= vask_look::text::galley_cap_ink_rise(painter, *galley);
  const Rect box = Rect::from_min_size(min, size);
  // Empty text paints nothing, but its box is still returned.
  if (!text.empty()) painter.galley(min, galley);
  return box;
}

}  // namespace vask_ui::text

namespace vask_ui {

bool fits_steadily(vask_toolkit::Ui& ui, std::string_view key, float needed, float available) {
  // The width a vertical scroll bar takes from the content: the toolkit's bars sit beside it.
  const float margin = ui.style().spacing.scroll_bar_width;
  const vask_toolkit::Id id = ui.id().with("fits_steadily").with(key);
  // A first call counts as having fitted. With a 10-point bar, 495 needed in 490 keeps a true
  // answer true, yet after a false one it takes the full 495 to turn back, so a bar coming or
  // going cannot flip the result each frame.
  const bool before = ui.ctx().temp<bool>(id).value_or(true);
  const bool fits = needed <= available + (before ? margin : 0.0f);
  ui.ctx().insert_temp(id, fits);
  return fits;
}

}  // namespace vask_ui
