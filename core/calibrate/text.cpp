/*
 * Strict text handling for measurement files: numbers are checked against a fixed grammar before
 * they are converted, files are read as UTF-8 with the path added to errors, and text is written
 * straight to its destination. White space and UTF-8 rules come from vask_base. File failures
 * leave as vask_base::Error, whereas a malformed number is an empty optional.
 */
#include "core/calibrate/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::calibrate {

namespace {

// Only `a` is folded, so `b` has to be given in lower case.
bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t is_white_space(std::string_view t) { return vask_base::white_space_at(t, 0); }

std::string_view trim(std::string_view t) { return vask_base::trim_white_space(t); }

std::optional<double> parse_number(std::string_view text) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    // std::from_chars takes no leading "+", so the sign is removed here and put back at the end.
    t.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (ascii_ieq(t, "inf") || ascii_ieq(t, "infinity")) return sign * std::numeric_limits<double>::infinity();
  // copysign sets the sign bit, which multiplying a NaN need not do.
  if (ascii_ieq(t, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  // digits [. digits] | . digits, then [e [sign] digits]
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // "1,5" stops at the comma and is refused, not read as 1.
  if (i != t.size()) return std::nullopt;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone beyond the double range; the digits, not the exponent's sign,
    // tell above from below ("0.000…1" has no exponent, "1000…e-1" a negative one).
    v = vask_base::decimal_overflows(t) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  // Multiplying keeps the sign of a zero: "-1e-400" gives -0.0.
  return sign * v;
}

std::string read_text(const std::filesystem::path& path) {
  try {
    return vask_base::read_text(path);
  } catch (vask_base::Error& e) {
    // The error is caught by reference, so the rethrow carries the added context.
    e.add_context("reading " + vask_product::text::utf8_lossy(path.native()));
    throw;
  }
}

// The file is emptied first, so a failure part way leaves it incomplete.
void write_text(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw vask_base::Error(vask_base::io_error(errno));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the cause is saved first.
      const int err = errno;
      ::close(fd);
      throw vask_base::Error(vask_base::io_error(err));
    }
    done += static_cast<size_t>(n);
  }
  // Some write errors are reported only at close.
  if (::close(fd) != 0) throw vask_base::Error(vask_base::io_error(errno));
}

std::string sanitize_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes of 0x80 and above are negative and would pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"')
      out += '\'';
    else if (u < 0x20 || u == 0x7F)
      out += ' ';
    else
      out += c;
  }
  return out;
}

}  // namespace corvel_core::calibrate
