// gui/panels/job_list.hpp: which queue entries the Jobs tab lists and which of its rows are
// laid out.
//   shown_jobs    newest first, the job names holding the filter text whatever the case of
//                 its letters
//   RowRange      the rows to lay out of a list of fixed pitch: those in view and one more;
//                 near the end the range keeps its length and ends at the last row
//   content_height  n rows of pitch p less one spacing, so the scroll bar covers the list
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/queue.hpp"

namespace corvel_gui::panels {

inline constexpr float kJobRowHeight = 64;

std::vector<const corvel_core::jobs::QueueEntry*> shown_jobs(const std::vector<corvel_core::jobs::QueueEntry>& queue,
                                                             std::string_view filter);
// The same into `out`, whose room is kept from frame to frame.
void shown_jobs(const std::vector<corvel_core::jobs::QueueEntry>& queue, std::string_view filter,
                std::vector<const corvel_core::jobs::QueueEntry*>& out);

// Unicode's full lower case (a word's final capital sigma becomes "ς").
std::string folded(std::string_view text);

struct RowRange {
  size_t first = 0, last = 0;  // last excluded
  bool operator==(const RowRange&) const = default;
};

// `top` and `bottom` of the visible part, from the content's top; `pitch` the row plus spacing.
RowRange visible_rows(float top, float bottom, float pitch, size_t rows);
float content_height(float pitch, float spacing, size_t rows);

}  // namespace corvel_gui::panels
