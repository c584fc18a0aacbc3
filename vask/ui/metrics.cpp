/*
 * Sizes the label side of form rows: pure rules turn tokens and measured widths into a column, and
 * the Ui functions feed them. Form scopes must set their tags before their rows are laid out,
 * since label_column looks them up for each row. A fixed width settles the matter at once;
 * otherwise a dense form first widens the measurement through its shared record, and then the
 * growing or the plain rule gives the column.
 */
#include "vask/ui/metrics.hpp"

#include <cmath>
#include <string>

#include "vask/toolkit/text.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/slider_row.hpp"

namespace vask_ui::metrics {

using vask_theme::Tokens;
using vask_toolkit::Id;

bool is_narrow(const Tokens& t, float available) { return available < t.metric[4] + 2 * t.space[9]; }

float min_column(const Tokens& t, float available) {
  return is_narrow(t, available) ? t.metric[0] : t.space[9] + t.metric[0] + t.space[5];
}

WidestLabel next_widest(const std::optional<WidestLabel>& record, uint64_t pass, float measured) {
  if (!record) return {pass, measured, 0};
  if (record->pass == pass) return {pass, std::fmax(record->widest_now, measured), record->widest_before};
  // Lets a short row laid out before the long one still get the wide column: {5, 40, 10} measured
  // at 20 in pass 6 becomes {6, 20, 40}.
  if (record->pass + 1 == pass) return {pass, measured, record->widest_now};
  return {pass, measured, 0};
}

float plain_column(const Tokens& t, float widest, float available) {
  const float m = min_column(t, available);
  const float c = widest + t.space[2];
  // The half-row cap comes last, so it beats even the minimum: with a minimum of 70, a row 100
  // wide gets 50.
  return std::fmin(std::fmin(std::fmax(c, m), 1.6f * m), 0.5f * available);
}

Growing growing_column(const Tokens& t, float widest, float available) {
  const float m = min_column(t, available);
  const float c = widest + t.space[2];
  // Growth is taken before the 70 % cap: for c = 304, a minimum of 104 and a row of 400, the
  // column is 280 but the growth 137.6.
  return {std::fmin(std::fmax(c, m), 0.7f * available), std::fmax(c - 1.6f * m, 0.0f)};
}

float gap(const Tokens& t, float available, bool fixed_form) {
  if (fixed_form) return t.space[7];
  return is_narrow(t, available) ? t.space[4] : t.space[5];
}

void set_fixed_label_width(vask_toolkit::Ui& ui, float width) { ui.set_tag(std::string(kFixedLabelWidth), width); }
void mark_dense_form(vask_toolkit::Ui& ui) { ui.set_tag(std::string(kDenseForm), ui.id()); }
void set_grow_label_column(vask_toolkit::Ui& ui, Id growth) { ui.set_tag(std::string(kGrowLabelColumn), growth); }
Id widest_label_key(Id dense_scope) { return dense_scope.with("label_column"); }

float label_width(vask_toolkit::Ui& ui, std::string_view label) {
  const Tokens t = Tokens::current();
  const vask_toolkit::FontId font{t.size[6], "Proportional"};
  const float w = ui.ctx().layout_no_wrap(label, font, vask_theme::to_toolkit(t.dialog_label))->size().x;
  return std::ceil(w);
}

float label_column(vask_toolkit::Ui& ui, std::string_view label, float available) {
  // Returns before measuring, so these labels never enter a dense form's record.
  if (const float* fixed = ui.tag<float>(kFixedLabelWidth)) return std::fmin(*fixed, 0.6f * available);
  const Tokens t = Tokens::current();
  vask_toolkit::Context& ctx = ui.ctx();
  float widest = label_width(ui, label);
  if (const Id* dense = ui.tag<Id>(kDenseForm)) {
    const Id key = widest_label_key(*dense);
    const WidestLabel rec = next_widest(ctx.temp<WidestLabel>(key), ctx.cumulative_pass_nr(), widest);
    ctx.insert_temp(key, rec);
    widest = std::fmax(rec.widest_now, rec.widest_before);
  }
  if (const Id* grow = ui.tag<Id>(kGrowLabelColumn)) {
    const Growing g = growing_column(t, widest, available);
    // Read before the insert below, which would otherwise leave the new growth to be compared with
    // itself.
    const float before = slider_row::field_width(ctx, *grow);
    if (std::fabs(g.growth - before) > 0.5f) ctx.request_discard("dialog label column width");
    ctx.insert_temp(*grow, g.growth);
    return g.column;
  }
  return plain_column(t, widest, available);
}

float label_gap(const vask_toolkit::Ui& ui, float available) {
  return gap(Tokens::current(), available, ui.find_tag(kFixedLabelWidth) != nullptr);
}

}  // namespace vask_ui::metrics
