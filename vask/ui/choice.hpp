// vask/ui/choice.hpp: segmented controls and choice chips.
//
//   segmented       joined segments, one chosen (noted as the surface's primary action); when
//                   they do not fit the row (steadily, with a scroll bar's slack) a drop-down
//                   over the same choices instead
//   segment_widths  each label's natural segment width (semibold, plus an icon's room)
//   choice_chip     one selectable chip of a row of chips, "dialog:list:" + name
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::choice {

struct SegmentedOptions {
  std::vector<std::string> icons;  // one per segment from the first; past the end: none
  bool fit_content = false;        // segments as wide as their content, else equal shares
};

std::vector<float> segment_widths(vask_toolkit::Ui& ui, const std::vector<std::string>& labels,
                                  const SegmentedOptions& options);

// True when a segment was clicked (the chosen one too) or the drop-down changed the index.
bool segmented(vask_toolkit::Ui& ui, size_t& index, const std::vector<std::string>& labels,
               const SegmentedOptions& options);

vask_toolkit::Response choice_chip(vask_toolkit::Ui& ui, std::string_view name, std::string_view label, bool chosen);

}  // namespace vask_ui::choice
