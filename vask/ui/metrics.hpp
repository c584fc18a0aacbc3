// vask/ui/metrics.hpp: the label column and label gap of form rows.
//
//   label_width    a label's one-line width in the proportional font at size[6], rounded up
//   label_column   the column for a row of a given width: fixed by "vask_fixed_label_width",
//                  shared by the rows of a "vask_dense_form" (widest label of this pass or the
//                  last), allowed to grow past its maximum under "vask_grow_label_column"
//                  (the excess is stored under the tag's id; a change of more than half a
//                  point asks for the pass to be laid out again)
//   label_gap      the space between the column and the control
//
// A row is narrow below metric[4] + 2 × space[9]; its minimum column is metric[0], a wide
// row's space[9] + metric[0] + space[5]. Comparisons are fmin/fmax: NaN never wins.
// The pure rules below take measured widths and are what the scope functions apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::metrics {

inline constexpr std::string_view kFixedLabelWidth = "vask_fixed_label_width";
inline constexpr std::string_view kDenseForm = "vask_dense_form";
inline constexpr std::string_view kGrowLabelColumn = "vask_grow_label_column";

// The widest-label record of a dense form.
struct WidestLabel {
  uint64_t pass = 0;
  float widest_now = 0;
  float widest_before = 0;
};

bool is_narrow(const vask_theme::Tokens& t, float available);
float min_column(const vask_theme::Tokens& t, float available);
// The record after a label `measured` wide was laid out in pass `pass`.
WidestLabel next_widest(const std::optional<WidestLabel>& record, uint64_t pass, float measured);
// The column of a form without growth, for the widest label W.
float plain_column(const vask_theme::Tokens& t, float widest, float available);
struct Growing {
  float column = 0;
  float growth = 0;  // how far the column passes its usual maximum
};
Growing growing_column(const vask_theme::Tokens& t, float widest, float available);
float gap(const vask_theme::Tokens& t, float available, bool fixed_form);

// Tags, as the form scopes set them. The dense-form tag's value is the id of the scope that
// carries it (its record's key is made from that id).
void set_fixed_label_width(vask_toolkit::Ui& ui, float width);
void mark_dense_form(vask_toolkit::Ui& ui);
void set_grow_label_column(vask_toolkit::Ui& ui, vask_toolkit::Id growth);
vask_toolkit::Id widest_label_key(vask_toolkit::Id dense_scope);

float label_width(vask_toolkit::Ui& ui, std::string_view label);
float label_column(vask_toolkit::Ui& ui, std::string_view label, float available);
float label_gap(const vask_toolkit::Ui& ui, float available);

}  // namespace vask_ui::metrics
