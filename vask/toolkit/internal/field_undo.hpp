// vask/toolkit/internal/field_undo.hpp: what a one-line field writes itself (characters ImGui
// can't hold, the cut at its limit) enters ImGui's undo as typing does.
#pragma once

#include <string_view>

namespace vask_toolkit::field_undo {

// The active field's text from character `where` on read `before` and now reads `after`
// (UTF-8, one 16-bit unit per character): one undo step takes it back.
void record_tail(int where, std::string_view before, std::string_view after);

// The active field's text lost its last `cut` characters after ImGui's edits of the frame,
// leaving `kept`: the edits' undo steps no longer take back characters that are gone.
void cut_at_end(int kept, int cut);

}  // namespace vask_toolkit::field_undo
