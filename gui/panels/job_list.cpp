/*
 * Picks the queue entries that match a filter and works out which of their rows to lay out. Filter
 * and job names are folded alike before a plain substring search. The results point into the
 * caller's queue, so they hold only until that vector changes.
 */
#include "gui/panels/job_list.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vask/product/text.hpp"

namespace corvel_gui::panels {

// Unicode's full lower case, not only ASCII ("ÄRMEL" finds "ärmel-01"), and with its context
// rule: a capital sigma ending a word is "ς", so "ΧΟΡΌΣ" finds "χορός".
std::string folded(std::string_view s) { return vask_product::text::lower_full(s); }

void shown_jobs(const std::vector<corvel_core::jobs::QueueEntry>& queue, std::string_view filter,
                std::vector<const corvel_core::jobs::QueueEntry*>& out) {
  out.clear();
  const std::string want = folded(filter);
  // An empty filter matches every name, so none needs folding.
  if (want.empty()) {
    out.reserve(queue.size());
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) out.push_back(&*it);
    return;
  }
  for (auto it = queue.rbegin(); it != queue.rend(); ++it)
    if (folded(it->job).find(want) != std::string::npos) out.push_back(&*it);
}

std::vector<const corvel_core::jobs::QueueEntry*> shown_jobs(const std::vector<corvel_core::jobs::QueueEntry>& queue,
                                                             std::string_view filter) {
  std::vector<const corvel_core::jobs::QueueEntry*> out;
  out.reserve(4);
  shown_jobs(queue, filter, out);
  return out;
}

RowRange visible_rows(float top, float bottom, float pitch, size_t rows) {
  // The negated test also turns away a NaN pitch.
  if (rows == 0 || !(pitch > 0)) return {};
  const auto at = [](double v) { return v > 0 ? static_cast<size_t>(v) : size_t{0}; };
  size_t first = at(std::floor(std::max(top, 0.0f) / pitch));
  size_t last = at(std::ceil(std::max(bottom, 0.0f) / pitch)) + 1;
  // A bottom above top would otherwise wrap the unsigned length.
  last = std::max(last, first);
  // With 1000 rows of pitch 67, a view from 66397 to 66997 gives 991 to 1001, moved back to 990 to
  // 1000.
  if (last > rows) {
    const size_t length = last - first;
    first = rows > length ? rows - length : 0;
    last = rows;
  }
  return {first, last};
}

float content_height(float pitch, float spacing, size_t rows) {
  // Zero rows would otherwise give minus one spacing.
  return std::max(pitch * static_cast<float>(rows) - spacing, 0.0f);
}

}  // namespace corvel_gui::panels
