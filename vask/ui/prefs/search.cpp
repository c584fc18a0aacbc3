// The search's hooks in the window: its keyboard driving and its results list.
#include "vask/ui/prefs/prefs.hpp"

namespace vask_ui::prefs {

void drive_search(vask_toolkit::Ui&, Cx&, std::span<const Page* const>) {}

void results(vask_toolkit::Ui&, Cx&, std::span<const Page* const>) {}

}  // namespace vask_ui::prefs
