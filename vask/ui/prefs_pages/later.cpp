// The hand-drawn parts of the Shortcuts, Updates and Agents pages. Until they
// are drawn here these pages show only what the dispatch gives them (their generated fields).
#include "vask/ui/prefs_pages/pages.hpp"

namespace vask_ui::prefs_pages {

void shortcuts(vask_toolkit::Ui&, prefs::Cx&) {}
void this_version(vask_toolkit::Ui&, prefs::Cx&, const sheets::UpdateFacts&) {}
void agent_sections(vask_toolkit::Ui&, prefs::Cx&, const prefs::AgentFacts&) {}

}  // namespace vask_ui::prefs_pages
