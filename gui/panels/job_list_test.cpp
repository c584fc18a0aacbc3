#include "gui/panels/job_list.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace corvel_gui::panels {
namespace {

using corvel_core::jobs::QueueEntry;

std::vector<QueueEntry> queue_of(std::vector<std::string> names) {
  std::vector<QueueEntry> q;
  for (auto& n : names) {
    QueueEntry e;
    e.job = std::move(n);
    q.push_back(std::move(e));
  }
  return q;
}

std::vector<std::string> names(const std::vector<const QueueEntry*>& shown) {
  std::vector<std::string> out;
  for (const QueueEntry* e : shown) out.push_back(e->job);
  return out;
}

TEST(JobList, TheFilterIgnoresCaseAndTheNewestComesFirst) {
  const auto q = queue_of({"banner-01", "logo", "Banner-02", "my-banner", "tee", "Ärmel-01", "ärmel-02", "χορός-1", "ΧΟΡΌΣ-2"});
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {"ΧΟΡΌΣ-2", "χορός-1", "ärmel-02", "Ärmel-01", "tee", "my-banner", "Banner-02", "logo", "banner-01"}},
      {"BANNER", {"my-banner", "Banner-02", "banner-01"}},
      {"banner-0", {"Banner-02", "banner-01"}},
      {"nothing", {}},
      // Letters beyond ASCII are lower-cased too.
      {"ÄRMEL", {"ärmel-02", "Ärmel-01"}},
      {"ärmel-01", {"Ärmel-01"}},
      // A capital sigma at a word's end is the final sigma in lower case, in the filter and
      // in the name alike; inside a word it is the ordinary one.
      {"ΧΟΡΌΣ", {"ΧΟΡΌΣ-2", "χορός-1"}},
      {"χορός", {"ΧΟΡΌΣ-2", "χορός-1"}},
      {"ΧΟΡΌΣ-", {"ΧΟΡΌΣ-2", "χορός-1"}},
      {"ΣΟ", {}},
  };
  for (const auto& [filter, want] : cases) EXPECT_EQ(names(shown_jobs(q, filter)), want) << filter;
}

TEST(JobList, OnlyTheRowsInViewAndOneMoreAreLaidOut) {
  const float spacing = 3, pitch = kJobRowHeight + spacing;
  EXPECT_FLOAT_EQ(content_height(pitch, spacing, 1000), 1000 * pitch - spacing);
  EXPECT_EQ(content_height(pitch, spacing, 0), 0);

  struct Case {
    const char* name;
    float top, bottom;
    size_t rows;
    RowRange want;
  };
  const float bottom_top = content_height(pitch, spacing, 1000) - 600;
  const Case cases[] = {
      {"at the top", 0, 600, 1000, {0, 10}},  // ceil(600 / 67) + 1
      {"scrolled part way", 670, 1270, 1000, {10, 20}},
      {"at the very bottom: the last row is laid out", bottom_top, bottom_top + 600, 1000, {990, 1000}},
      {"fewer rows than fit", 0, 600, 3, {0, 3}},
      {"no rows", 0, 600, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    const RowRange r = visible_rows(c.top, c.bottom, pitch, c.rows);
    EXPECT_EQ(r, c.want) << c.name << ": " << r.first << ".." << r.last;
  }
  // The last row ends inside the content, so scrolling to the bottom shows it whole.
  EXPECT_LE(1000 * pitch - spacing, content_height(pitch, spacing, 1000));
}

}  // namespace
}  // namespace corvel_gui::panels
