#include "gui/panels/job_list.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvel_gui::panels {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}
}  // namespace

namespace {
// ASCII letters folded to lower case, every other byte as it is.
struct Fold {
  unsigned char to[256];
  constexpr Fold() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
constexpr Fold kFold;

// Whether `name` holds `want` (already folded), its letters in any case.
bool holds(std::string_view name, std::string_view want) {
  const size_t m = want.size();
  if (name.size() < m) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const auto* w = reinterpret_cast<const unsigned char*>(want.data());
  const size_t last = name.size() - m;
  for (size_t i = 0; i <= last; ++i) {
    if (kFold.to[p[i]] != w[0]) continue;
    size_t k = 1;
    while (k < m && kFold.to[p[i + k]] == w[k]) ++k;
    if (k == m) return true;
  }
  return false;
}
}  // namespace

void shown_jobs(const std::vector<corvel_core::jobs::QueueEntry>& queue, std::string_view filter,
                std::vector<const corvel_core::jobs::QueueEntry*>& out) {
  out.clear();
  const std::string want = lower(filter);
  if (want.empty()) {
    out.reserve(queue.size());
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) out.push_back(&*it);
    return;
  }
  // Compared a byte at a time through a table, so no lower-cased copy of each name is made.
  for (auto it = queue.rbegin(); it != queue.rend(); ++it)
    if (holds(it->job, want)) out.push_back(&*it);
}

std::vector<const corvel_core::jobs::QueueEntry*> shown_jobs(const std::vector<corvel_core::jobs::QueueEntry>& queue,
                                                             std::string_view filter) {
  std::vector<const corvel_core::jobs::QueueEntry*> out;
  out.reserve(4);
  shown_jobs(queue, filter, out);
  return out;
}

RowRange visible_rows(float top, float bottom, float pitch, size_t rows) {
  if (rows == 0 || !(pitch > 0)) return {};
  const auto at = [](double v) { return v > 0 ? static_cast<size_t>(v) : size_t{0}; };
  size_t first = at(std::floor(std::max(top, 0.0f) / pitch));
  size_t last = at(std::ceil(std::max(bottom, 0.0f) / pitch)) + 1;
  last = std::max(last, first);
  if (last > rows) {
    const size_t length = last - first;
    first = rows > length ? rows - length : 0;
    last = rows;
  }
  return {first, last};
}

float content_height(float pitch, float spacing, size_t rows) {
  return std::max(pitch * static_cast<float>(rows) - spacing, 0.0f);
}

}  // namespace corvel_gui::panels
