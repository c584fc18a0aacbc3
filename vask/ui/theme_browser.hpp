// vask/ui/theme_browser.hpp: the theme browser, a framed one-row carousel or a grid of cards.
//
//   theme_browser    the frame (dialog_footer, the frame stroke, corner radius) around
//                    browser_frame, which lays the cards out in the view asked for
//   reveal_selected  makes the next frame bring the selected card into view
//   CarouselGeometry, GridGeometry   the layout arithmetic, by the tokens in force
//
// The caller draws each card (draw_card: area, index, width). The selected card is brought
// into view only when the selection, the number of cards or the view changed since the last
// frame (or reveal_selected asked for it), so the arrows, the wheel and the scroll bar move the
// view freely otherwise. The carousel offset lives in the context's temporary memory under
// the browser's id; it publishes "prefs:theme_previous", "prefs:theme_next" and
// "prefs:theme_viewport".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::theme_picker {

enum class BrowserView : uint8_t { Carousel = 0, Grid = 1 };

struct BrowserLabels {
  std::string_view previous = "Earlier themes";
  std::string_view next = "More themes";
};

using DrawCard = std::function<void(vask_toolkit::Ui&, size_t index, float width)>;

struct CarouselGeometry {
  float card_width = 0, card_height = 0, pitch = 0, content_width = 0, visible = 0, max_offset = 0;
  static CarouselGeometry of(const vask_theme::Tokens& t, size_t count, float visible);
  // The offset that shows card k with a margin on both sides, from `offset`; clamped.
  float reveal(const vask_theme::Tokens& t, float offset, size_t k) const;
  // One arrow click: a page of whole cards, at least one.
  float page() const;
  float clamp(float offset) const;
};

struct GridGeometry {
  float card_width = 0, card_height = 0, max_height = 0, content_height = 0;
  size_t rows = 0;
  static constexpr size_t kColumns = 5;
  static GridGeometry of(const vask_theme::Tokens& t, size_t count, float width);
  // The top-left of card i, from the content's top-left.
  vask_toolkit::Vec2 cell(const vask_theme::Tokens& t, size_t i) const;
};

void theme_browser(vask_toolkit::Ui& ui, std::string_view id, size_t count, BrowserView view,
                   std::optional<size_t> selected, const BrowserLabels& labels, const DrawCard& draw_card);
// The frame's content, drawn in `ui` (already the frame's inside); `base` is the browser's id.
void browser_frame(vask_toolkit::Ui& ui, vask_toolkit::Id base, size_t count, BrowserView view,
                   std::optional<size_t> selected, const BrowserLabels& labels, const DrawCard& draw_card);

// `ui` is the scope theme_browser is (or will be) drawn in.
void reveal_selected(const vask_toolkit::Ui& ui, std::string_view id);
vask_toolkit::Id browser_id(const vask_toolkit::Ui& ui, std::string_view id);
// The carousel's stored offset (0 when none).
float carousel_offset(const vask_toolkit::Context& ctx, vask_toolkit::Id base);

}  // namespace vask_ui::theme_picker
