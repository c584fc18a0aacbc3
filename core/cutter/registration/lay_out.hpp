// core/cutter/registration/lay_out.hpp: placing a cutter's registration marks on a sheet.
//
//   lay_out    the marks, pages and QR codes of one sheet for one cutter, or the reason the
//              sheet has no room for them; refuses the systems not laid out yet. Marks and
//              rooms are measured from the cut line (marking::cut_reach_mm outside the
//              pieces), which must stay on the sheet.
//   marks_for  the marks of a one-page system (none, corner squares).
//   mark_one   which of some marks is mark 1: nearest the lead edge, then leftmost
//              (rightmost on a mirrored print), then first.
//
// Pure functions of their arguments; cheap enough to run for every drawn frame.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cutter/marking/marking.hpp"
#include "core/cutter/registration/registration.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::cutter::registration {

// `code` is the job's cut code; previews pass none.
marking::Marking lay_out(const Registration& registration, const layout::Layout& layout,
                         const marking::PageWindow& window, bool mirrored, const std::optional<std::string>& code);

// `cut_reach` is how far the cut runs outside the pieces (marking::cut_reach_mm).
std::vector<plan::Mark> marks_for(const Registration& registration, const layout::Layout& layout, double cut_reach = 0);

// The chosen mark's index and its key (x of the centre, negated when mirrored; y of the
// centre); none when there are no marks.
std::optional<std::pair<size_t, std::pair<double, double>>> mark_one(std::span<const plan::Mark> marks, bool mirrored);

}  // namespace corvel_core::cutter::registration
