/*
 * Lays out a single-format text within a limited width, then either claims space for it as a
 * widget or paints it into a row the caller already has.
 */
#include "vask/ui/prefs/text.hpp"

#include <algorithm>
#include <string>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_ui::prefs {

namespace tk = vask_toolkit;

namespace {

tk::LayoutJob one_job(std::string_view text, const tk::FontId& font, tk::Color color, float spacing) {
  tk::TextFormat format;
  format.font = font;
  format.color = color;
  format.letter_spacing = spacing;
  return tk::LayoutJob::single(std::string(text), format);
}

}  // namespace

tk::Response text_label(tk::Ui& ui, std::string_view text, const tk::FontId& font, tk::Color color, bool wrap,
                        tk::Role role) {
  tk::LayoutJob job = one_job(text, font, color, 0);
  // A crowded layout can leave less than nothing, and a negative width must not reach the layout
  // or the allocation.
  const float width = std::max(ui.available_width(), 0.0f);
  job.wrap_width = width;
  if (!wrap) {
    job.max_rows = 1;
    job.break_anywhere = true;
  }
  auto galley = ui.ctx().layout(std::move(job));
  // Claims no more than the width on offer: a text 140 wide in 100 takes 100, a 60 wide one takes
  // 60.
  tk::Response r = ui.allocate_response({std::min(galley->size().x, width), galley->size().y}, tk::Sense::hover());
  if (!galley->text().empty()) ui.painter().galley(r.rect.min, galley);
  // Reports the full text, so a label cut on screen is still complete for accessibility and for
  // tests reading the tree.
  r.widget_info(tk::WidgetInfo::labeled(role, ui.is_enabled(), text));
  return r;
}

void paint_tracked(tk::Ui& ui, const tk::Rect& row, std::string_view text, const tk::FontId& font, tk::Color color,
                   float spacing) {
  tk::LayoutJob job = one_job(text, font, color, spacing);
  job.wrap_width = std::max(row.width(), 0.0f);
  job.max_rows = 1;
  job.break_anywhere = true;
  auto galley = ui.ctx().layout(std::move(job));
  if (galley->text().empty()) return;
  // Centres by the laid-out height: a galley 12 high in a row centred on 20 starts at 14.
  ui.painter().galley({row.min.x, row.center().y - galley->size().y / 2}, galley);
}

}  // namespace vask_ui::prefs
