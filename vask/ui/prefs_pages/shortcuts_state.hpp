// vask/ui/prefs_pages/shortcuts_state.hpp: what the Shortcuts page keeps between frames.
//
//   ShortcutsState   the page's filter text; the chord being recorded and a pending take-over
//                    live beside it. Closing the window puts it back to its first state.
#pragma once

#include <string>

namespace vask_ui::prefs_pages {

struct ShortcutsState {
  std::string filter;
};

}  // namespace vask_ui::prefs_pages
