/*
 * Combines two passes' output: the later cursor, text and tree win, while URLs and commands queue
 * in order.
 */
#include "vask/toolkit/output.hpp"

namespace vask_toolkit {

void PlatformOutput::append(PlatformOutput&& later) {
  // Unconditional, so a later Default replaces an earlier shape.
  cursor = later.cursor;
  if (later.copied_text) copied_text = std::move(later.copied_text);
  for (auto& u : later.open_urls) open_urls.push_back(std::move(u));
  for (auto& c : later.commands) commands.push_back(std::move(c));
  if (later.a11y) a11y = std::move(later.a11y);
}

}  // namespace vask_toolkit
