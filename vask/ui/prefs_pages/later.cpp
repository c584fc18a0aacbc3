// The hand-drawn part of the Shortcuts page. Until it is drawn here the page shows only what
// the dispatch gives it.
#include "vask/ui/prefs_pages/pages.hpp"

namespace vask_ui::prefs_pages {

void shortcuts(vask_toolkit::Ui&, prefs::Cx&) {}

}  // namespace vask_ui::prefs_pages
