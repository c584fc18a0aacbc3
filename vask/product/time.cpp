#include "vask/product/time.hpp"

#include <time.h>

namespace vask_product::time {
namespace {

// Writes v in decimal, zero-padded to `width` digits; returns the new end.
char* put_number(char* out, uint64_t v, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int k = n; k < width; ++k) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

size_t format_stamp(uint64_t s, bool for_file, char* out) noexcept {
  const uint64_t days = s / 86400, rest = s % 86400;
  // Civil date from a day count, proleptic Gregorian, in eras of 400 years. Every quantity
  // is non-negative here, so unsigned division is floor division.
  const uint64_t z = days + 719468;
  const uint64_t era = z / 146097;
  const uint64_t doe = z - era * 146097;
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint64_t mp = (5 * doy + 2) / 153;
  const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const char colon = for_file ? '-' : ':';

  char* p = out;
  p = put_number(p, year, 4);
  *p++ = '-';
  p = put_number(p, month, 2);
  *p++ = '-';
  p = put_number(p, day, 2);
  *p++ = 'T';
  p = put_number(p, rest / 3600, 2);
  *p++ = colon;
  p = put_number(p, (rest / 60) % 60, 2);
  *p++ = colon;
  p = put_number(p, rest % 60, 2);
  *p++ = 'Z';
  *p = '\0';
  return static_cast<size_t>(p - out);
}

std::string stamp_utc(uint64_t seconds) {
  char buf[kStampBuffer];
  return std::string(buf, format_stamp(seconds, false, buf));
}

std::string file_stamp(uint64_t seconds) {
  char buf[kStampBuffer];
  return std::string(buf, format_stamp(seconds, true, buf));
}

uint64_t now_seconds() noexcept {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec);
}

}  // namespace vask_product::time
