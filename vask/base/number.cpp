/*
 * Turns floating-point values into text and decimal text back into doubles. The writers share one
 * path: format settles NaN, infinity and zero itself, shortest reduces what is left to digits and
 * a decimal exponent, and one of two layouts puts the point or exponent in. The layouts add no
 * sign, which format puts in front. Reading leans on std::from_chars and turns to
 * decimal_overflows just when the number is out of range.
 */
#include "vask/base/number.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vask_base {
namespace {

// Shortest round-trip digits of a finite, non-zero |v| and the decimal exponent of the
// first digit: v = 0.d1d2... x 10^point, i.e. `point` digits stand before the decimal point.
struct Digits {
  std::string digits;
  int point = 0;
};

template <class F>
Digits shortest(F v) {
  char buf[64];
  // For a float argument std::fabs picks its float overload, so to_chars gives the shortest digits
  // of the 32-bit value; widening v first would turn 0.35 into 0.3499999940395355.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e = s.find('e');
  Digits d;
  for (char c : s.substr(0, e))
    if (c != '.') d.digits += c;
  // Scientific text has one digit before its point, hence the +1: 123.45 prints as 1.2345e+02,
  // giving digits 12345 and point 3.
  d.point = std::atoi(std::string(s.substr(e + 1)).c_str()) + 1;
  return d;
}

// Places the point by comparing it with the digit count: digits 15 with point -3 give 0.00015, 12
// with point 4 give 1200 (1200.0 with point_zero), and 12345 with point 3 give 123.45.
std::string fixed_layout(const Digits& d, bool point_zero) {
  const int n = static_cast<int>(d.digits.size());
  std::string out;
  if (d.point <= 0) {
    out = "0.";
    out.append(static_cast<size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out = d.digits;
    out.append(static_cast<size_t>(d.point - n), '0');
    if (point_zero) out += ".0";
  } else {
    out = d.digits.substr(0, static_cast<size_t>(d.point)) + "." +
          d.digits.substr(static_cast<size_t>(d.point));
  }
  return out;
}

std::string exp_layout(const Digits& d) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  // Undoes the +1 from shortest: digits 15 with point -6 give 1.5e-7. A positive exponent gets no
  // plus sign.
  out += "e" + std::to_string(d.point - 1);
  return out;
}

enum class Form { Message, Toml, Json, Debug };

template <class F>
std::string format(F v, Form form) {
  if (std::isnan(v)) {
    switch (form) {
      case Form::Toml: return "nan";
      case Form::Json: return "null";
      default: return "NaN";
    }
  }
  // signbit rather than v < 0, so that negative zero keeps its minus.
  const std::string sign = std::signbit(v) ? "-" : "";
  if (std::isinf(v)) return form == Form::Json ? "null" : sign + "inf";
  // Zero has to leave here because shortest expects a non-zero value.
  if (v == 0) return sign + (form == Form::Message ? "0" : "0.0");
  const Digits d = shortest(v);
  switch (form) {
    case Form::Message: return sign + fixed_layout(d, false);
    case Form::Toml: return sign + fixed_layout(d, true);
    case Form::Json:
      // Plain decimal for 1e-5 <= |v| < 1e16, as JSON writers of shortest digits lay it out.
      if (d.point > -5 && d.point <= 16) return sign + fixed_layout(d, true);
      return sign + exp_layout(d);
    case Form::Debug: {
      const double a = std::fabs(static_cast<double>(v));
      if (a < 1e-4 || a >= 1e16) return sign + exp_layout(d);
      return sign + fixed_layout(d, true);
    }
  }
  return {};
}

}  // namespace

std::string fmt_f64(double v) { return format(v, Form::Message); }
std::string fmt_f32(float v) { return format(v, Form::Message); }
std::string toml_f64(double v) { return format(v, Form::Toml); }
std::string toml_f32(float v) { return format(v, Form::Toml); }
std::string json_f64(double v) { return format(v, Form::Json); }
std::string json_f32(float v) { return format(v, Form::Json); }
std::string debug_f64(double v) { return format(v, Form::Debug); }
std::string debug_f32(float v) { return format(v, Form::Debug); }

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F are control characters too (C2 80..C2 9F in UTF-8).
    if (c == 0xc2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", next);
        out += buf;
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Estimates the decimal exponent from the digit positions. That is enough because an out-of-range
// number is either hugely above or hugely below 1: 123e400 gives 3 + 400, 0.001e-400 gives -2 -
// 400.
bool decimal_overflows(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  long long mag = 0;
  bool seen_nonzero = false;
  long long int_digits = 0, lead_zeros = 0;
  bool after_point = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) {
      if (seen_nonzero || t[i] != '0') {
        seen_nonzero = true;
        ++int_digits;
      }
    } else if (!seen_nonzero) {
      if (t[i] == '0') {
        ++lead_zeros;
      } else {
        seen_nonzero = true;
      }
    }
  }
  mag = int_digits > 0 ? int_digits : -lead_zeros;
  long long exp = 0;
  bool neg = false;
  if (i < t.size()) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    // The cap keeps exp from overflowing on a very long exponent.
    for (; i < t.size() && (t[i] >= '0' && t[i] <= '9'); ++i) exp = std::min<long long>(exp * 10 + (t[i] - '0'), 1'000'000);
  }
  return mag + (neg ? -exp : exp) > 0;
}

std::optional<double> read_decimal(std::string_view t) {
  // from_chars also takes C's "nan(chars)", which no decimal syntax has.
  if (t.empty() || t.find('(') != std::string_view::npos) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Checked before the range error, so 1e999x is refused instead of read as infinity.
  if (end != t.data() + t.size()) return std::nullopt;
  // from_chars leaves v alone out of range; the text still names a number.
  if (ec == std::errc::result_out_of_range) {
    const double mag = decimal_overflows(t) ? std::numeric_limits<double>::infinity() : 0.0;
    // Negating 0.0 gives -0.0, so -1e-999 keeps its sign.
    return t.front() == '-' ? -mag : mag;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace vask_base
