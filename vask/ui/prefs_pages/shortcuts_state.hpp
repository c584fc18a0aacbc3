// vask/ui/prefs_pages/shortcuts_state.hpp: what the Shortcuts page keeps between frames.
//
//   ShortcutsState   the page's filter text and the chord being recorded; a pending take-over
//                    lives beside them. Closing the window puts it back to its first state.
//   Recording, RecordTarget   the command whose key is recorded, and whether the chord is
//                    added or replaces the key at an index
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vask_ui::prefs_pages {

struct RecordTarget {
  enum Kind : uint8_t { Add = 0, Replace = 1 };
  Kind kind = Add;
  size_t index = 0;  // Replace only
};

struct Recording {
  std::string command;
  RecordTarget target;
};

struct ShortcutsState {
  std::optional<Recording> recording;
  std::string filter;
};

}  // namespace vask_ui::prefs_pages
