#include "gui/setup/state.hpp"

#include <algorithm>

namespace corvel_gui::setup {

bool cutter_step(std::string_view tag) {
  if (tag.size() < 2 || tag.front() != 'C') return false;
  return std::all_of(tag.begin() + 1, tag.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace corvel_gui::setup
