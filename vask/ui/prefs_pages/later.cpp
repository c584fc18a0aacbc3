// The hand-drawn parts of the Appearance and Shortcuts pages. Until they are drawn here these
// pages show only what the dispatch gives them.
#include "vask/ui/prefs_pages/pages.hpp"

namespace vask_ui::prefs_pages {

void appearance(vask_toolkit::Ui&, prefs::Cx&) {}
void shortcuts(vask_toolkit::Ui&, prefs::Cx&) {}

}  // namespace vask_ui::prefs_pages
