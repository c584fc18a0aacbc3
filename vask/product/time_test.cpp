/*
 * Tests the UTC stamp functions with known second counts, the file-name form and the largest
 * 64-bit count.
 */
#include "vask/product/time.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace vask_product::time {
namespace {

TEST(StampUtc, CivilDatesAcrossTheRange) {
  struct Case {
    uint64_t seconds;
    const char* want;
    const char* why;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "the epoch"},
      {86399, "1970-01-01T23:59:59Z", "last second of the first day"},
      {951782400, "2000-02-29T00:00:00Z", "leap day of a century year divisible by 400"},
      {1700000000, "2023-11-14T22:13:20Z", "an ordinary date"},
      {253402300800, "10000-01-01T00:00:00Z", "five-digit year"},
      {68184000, "1972-02-29T04:00:00Z", "first leap day after the epoch"},
      {4107542400, "2100-03-01T00:00:00Z", "2100 is not a leap year"},
  };
  for (const auto& c : cases) EXPECT_EQ(stamp_utc(c.seconds), c.want) << c.why;
}

TEST(StampUtc, FileStampHasNoColons) {
  EXPECT_EQ(file_stamp(1700000000), "2023-11-14T22-13-20Z");
}

TEST(StampUtc, LargestCountFitsTheBuffer) {
  char buf[kStampBuffer];
  // The largest count gives the widest year, so this is the longest stamp the buffer has to take.
  const size_t n = format_stamp(std::numeric_limits<uint64_t>::max(), false, buf);
  // n leaves out the terminator, hence strictly below the size; a failure must stop here because
  // the next lines index buf by n.
  ASSERT_LT(n, kStampBuffer);
  EXPECT_EQ(buf[n], '\0');
  EXPECT_EQ(buf[n - 1], 'Z');
}

}  // namespace
}  // namespace vask_product::time
