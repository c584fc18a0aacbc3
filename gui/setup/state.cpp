/*
 * Stateless helpers that test a tag, size a drag step and word a label.
 */
#include "gui/setup/state.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvel_gui::setup {

bool cutter_step(std::string_view tag) {
  // The size test guards front() against an empty tag and rejects a lone "C".
  if (tag.size() < 2 || tag.front() != 'C') return false;
  return std::all_of(tag.begin() + 1, tag.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double drag_step(double min, double max) { return std::max((max - min) / 400, 0.01); }

std::string stripe_label(size_t stripes) { return fmt::format("{} stripe{}", stripes, stripes == 1 ? "" : "s"); }

}  // namespace corvel_gui::setup
