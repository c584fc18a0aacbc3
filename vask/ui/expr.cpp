/*
 * Turns typed text into finite numbers, or into nothing. A plain number goes through parse_number;
 * what is typed into a field goes through read_kind, which normalises the text, decides between a
 * value and a change, and lets by_kind apply units before the tokens reach the Parser. Overflow
 * travels through the arithmetic as infinity and is refused where a result is handed out, so any
 * new way out needs its own finiteness check. Language offers these readers, and the matching unit
 * tests on text, through the Expressions interface.
 */
#include "vask/ui/expr.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "vask/base/number.hpp"
#include "vask/product/text.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui {

namespace {

constexpr std::string_view kMinusSign = "\u2212";

// Reads the whole of t as a decimal float. Out of range: an overflow is infinity (1 divided
// by it is still 0), an underflow is zero. Non-finite results are the caller's to refuse.
std::optional<double> read_float(std::string_view t) {
  // A leading plus is refused here. parse_number takes off the one it allows, and in expressions a
  // sign is a token of its own, so it does not get this far.
  if (t.empty() || t.front() == '+') return std::nullopt;
  return vask_base::read_decimal(t);
}

}  // namespace

namespace fields {

// Drops white space wherever it stands and turns U+2212 into a hyphen before reading, so "1 234,5"
// becomes "1234,5" and then 1234.5. There is no arithmetic and no unit, but an exponent such as
// "1e3" is read.
std::optional<double> parse_number(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, kMinusSign.size()) == kMinusSign) {
      s += '-';
      i += kMinusSign.size();
    } else if (size_t n = ws_len_at(text, i)) {
      i += n;
    } else {
      s += text[i++];
    }
  }
  // A comma is the decimal mark only when it is the only one and there is no point. "1,000.5"
  // keeps its comma and is refused instead of being guessed at.
  if (s.find('.') == std::string::npos && std::count(s.begin(), s.end(), ',') == 1) s[s.find(',')] = '.';
  // The decimal syntax takes a plus sign; from_chars does not.
  std::string_view t = s;
  // The plus stays in front of another sign, so that "+-1" fails in read_float; without this test
  // it would read as -1.
  if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  auto v = read_float(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

int64_t Expressions::wheel_steps(vask_toolkit::Ui&, vask_toolkit::Id, bool) const { return 0; }

// For a magnitude from 10^k up to 10^(k+1) the step is 10^(k-2), held between 0.01 and 1e6. For
// -250 the loop passes 10 and 100, k ends at 2 and the step is 1.
double Expressions::scrub_step(double, double value) const {
  static constexpr double kSteps[] = {0.01, 0.1, 1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  // The powers of ten are exact doubles; log10 rounds 99.99999999999999 up to 2.
  static constexpr double kPowers[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  double m = std::fabs(value);
  // Written as a negation so that NaN, which fails every comparison, also becomes 1 and gets the
  // smallest step.
  if (!(m >= 1)) m = 1;
  int k = 0;
  while (k < 8 && m >= kPowers[k]) ++k;
  return kSteps[k];
}

}  // namespace fields

namespace expr {

namespace {

constexpr std::string_view kTimes = "\u00D7", kDivide = "\u00F7";

// Exponent letters are not included, so in an expression "1e3" is the number 1 followed by
// something that is no token.
bool is_number_char(char c) { return is_digit(c) || c == ',' || c == '.'; }

// A run of digits, commas and points, commas read as points; absent when it is no number.
std::optional<double> number_run(std::string_view run) {
  // "1,5" becomes "1.5"; "1,000.5" becomes "1.000.5", which has two points and is refused.
  std::string t(run);
  for (char& c : t)
    if (c == ',') c = '.';
  return read_float(t);
}

// The first length mark (table order) that s begins with.
const LengthMark* mark_at(std::string_view s) {
  // No mark in the table begins another, so at most one can match.
  for (const LengthMark& m : kLengthMarks)
    if (s.starts_with(m.mark)) return &m;
  return nullptr;
}

bool contains_mark(std::string_view s) {
  for (const LengthMark& m : kLengthMarks)
    if (s.find(m.mark) != std::string_view::npos) return true;
  return false;
}

// Takes the result of tokens as it is, absent or not. The whole list must be used up: "1+2)" gives
// a sum but leaves a token over, and is refused.
std::optional<double> read_tokens(std::optional<std::vector<Tok>> toks) {
  if (!toks) return std::nullopt;
  Parser p(std::move(*toks));
  auto v = p.sum();
  if (!v || !p.at_end() || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// 1 1/2 and 1-1/2 become (1+1/2); scanned by hand, one pass, no backtracking.
std::string expand_mixed(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  auto digits_from = [&](size_t i) {
    size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    return j;
  };
  for (size_t i = 0; i < s.size();) {
    // A digit after a point is part of a decimal, so the 5 of "1.5 1/2" does not start a mixed
    // number.
    bool starts = is_digit(s[i]) && (i == 0 || (!is_digit(s[i - 1]) && s[i - 1] != '.'));
    if (starts) {
      size_t w_end = digits_from(i);
      size_t k = w_end;
      // The separator is one hyphen right after the digits, or spaces alone. "1 - 1/2" has both,
      // does not match and stays a subtraction.
      if (k < s.size() && s[k] == '-') {
        ++k;
      } else {
        while (k < s.size() && s[k] == ' ') ++k;
      }
      // Without a separator, as in "11/2", this is a plain fraction.
      if (k > w_end) {
        size_t n_end = digits_from(k);
        if (n_end > k && n_end < s.size() && s[n_end] == '/') {
          size_t d_end = digits_from(n_end + 1);
          // A denominator that runs on into a point or another slash is not the end of a simple
          // fraction, so the text is left as typed.
          bool ends = d_end == s.size() || !(is_digit(s[d_end]) || s[d_end] == '.' || s[d_end] == '/');
          if (d_end > n_end + 1 && ends) {
            // The brackets keep the mixed number one operand: "2*1 1/2" becomes 2*(1+1/2), which
            // is 3, and not 2*1+1/2, which is 2.5.
            out += '(';
            out += s.substr(i, w_end - i);
            out += '+';
            out += s.substr(k, d_end - k);
            out += ')';
            i = d_end;
            continue;
          }
        }
      }
      // No mixed number here: the whole digit run is copied (no match can start inside it).
      out += s.substr(i, w_end - i);
      i = w_end;
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::optional<double> by_kind(std::string_view t, const NumberKind& kind) {
  if (auto* u = std::get_if<UnitText>(&kind)) {
    // Every text ends with the empty one, so without this test the loop would never finish for a
    // field without a unit. Repeated units all go: "50%%" is 50.
    if (!u->unit.empty())
      while (t.ends_with(u->unit)) t.remove_suffix(u->unit.size());
    return expr(t);
  }
  const double scale = std::get<LengthMm>(kind).scale;
  // A single mark at the very end applies to the whole result: "2*3in" is 6 times 25.4, or 152.4
  // mm.
  for (const LengthMark& m : kLengthMarks) {
    if (!t.ends_with(m.mark)) continue;
    std::string_view before = t.substr(0, t.size() - m.mark.size());
    // Another mark further left means that the numbers carry their own units, as in "1in+1cm", so
    // the text is left to the token reader below.
    if (contains_mark(before)) break;
    auto v = expr(before);
    if (!v) return std::nullopt;
    double r = *v * m.mm;
    return std::isfinite(r) ? std::optional(r) : std::nullopt;
  }
  // Without any mark the scale is applied once, to the result. Applied to each number, "2*3" in an
  // inch field would be scaled twice.
  if (!contains_mark(t)) {
    auto v = expr(t);
    if (!v) return std::nullopt;
    double r = *v * scale;
    return std::isfinite(r) ? std::optional(r) : std::nullopt;
  }
  // Each number is converted by its own mark, or by the scale if it has none: "10cm/2" in an inch
  // field is 100/50.8.
  return read_tokens(tokens(t, true, scale));
}

}  // namespace

// White space is no token, so callers that accept it must strip it first. An empty text gives an
// empty list, which the Parser then refuses; scale counts only with units.
std::optional<std::vector<Tok>> tokens(std::string_view text, bool with_units, double scale) {
  std::vector<Tok> out;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (is_number_char(c)) {
      size_t j = i;
      while (j < text.size() && is_number_char(text[j])) ++j;
      auto v = number_run(text.substr(i, j - i));
      if (!v) return std::nullopt;
      i = j;
      if (with_units) {
        if (const LengthMark* m = mark_at(text.substr(i))) {
          *v *= m->mm;
          i += m->mark.size();
        } else {
          *v *= scale;
        }
      }
      out.push_back(Tok::num(*v));
      continue;
    }
    switch (c) {
      case '(': case ')': case '*': case '+': case '-': case '/':
        out.push_back(Tok::op(c));
        ++i;
        continue;
      default:
        break;
    }
    // These signs take several bytes, so they are compared whole; a sign cut short matches neither
    // and makes the text absent.
    std::string_view rest = text.substr(i);
    if (rest.starts_with(kTimes)) {
      out.push_back(Tok::op('*'));
      i += kTimes.size();
    } else if (rest.starts_with(kDivide)) {
      out.push_back(Tok::op('/'));
      i += kDivide.size();
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Reads one operand: a number, a bracketed sum or a signed operand. After a failure pos_ stays
// where it was, since callers give up the whole reading.
std::optional<double> Parser::unary() {
  if (at_end()) return std::nullopt;
  const Tok& t = toks_[pos_];
  if (t.is_num()) {
    ++pos_;
    return std::get<double>(t.v);
  }
  const char op = std::get<char>(t.v);
  if (op != '(' && op != '+' && op != '-') return std::nullopt;
  // Tested before anything is entered. No return may come between the increment and the decrement
  // below, or levels would pile up across siblings.
  if (depth_ >= kMaxDepth) return std::nullopt;
  ++pos_;
  ++depth_;
  std::optional<double> v;
  if (op == '(') {
    v = sum();
    if (v && !at_end() && toks_[pos_].is_op(')')) {
      ++pos_;
    } else {
      v.reset();
    }
  } else {
    // The sign takes just the next operand, so "-2*3" is (-2)*3, and "--5" turns twice and is 5.
    v = unary();
    if (v && op == '-') v = -*v;
  }
  --depth_;
  return v;
}

std::optional<double> Parser::term() {
  auto v = unary();
  while (v && !at_end() && (toks_[pos_].is_op('*') || toks_[pos_].is_op('/'))) {
    const bool divide = toks_[pos_].is_op('/');
    ++pos_;
    auto w = unary();
    // The comparison with 0 also catches -0. An infinite divisor passes and gives zero.
    if (!w || (divide && *w == 0)) return std::nullopt;
    v = divide ? *v / *w : *v * *w;
  }
  return v;
}

// Stops without failing at a token that continues nothing, such as ")", and leaves it to the
// caller: unary wants it there, read_tokens wants the end.
std::optional<double> Parser::sum() {
  auto v = term();
  while (v && !at_end() && (toks_[pos_].is_op('+') || toks_[pos_].is_op('-'))) {
    const bool minus = toks_[pos_].is_op('-');
    ++pos_;
    auto w = term();
    if (!w) return std::nullopt;
    v = minus ? *v - *w : *v + *w;
  }
  return v;
}

std::optional<double> expr(std::string_view text) { return read_tokens(tokens(text, false, 1)); }

// Mixed numbers must be expanded before white space goes, or "1 1/2" would turn into 11/2. The
// rest is either a value or a change applied to current.
std::optional<double> read_kind(std::string_view text, const NumberKind& kind, bool negatives_allowed,
                                double current) {
  // The full Unicode lower case, not only ASCII: a unit text such as "ω" is also taken off
  // "5Ω", while a dotted capital I keeps its dot (so "2İN" is no length in inches).
  std::string t = vask_product::text::lower_full(without_ws(expand_mixed(text)));
  if (t.empty()) return std::nullopt;
  const char c = t.front(), z = t.back();
  // A plus is a change in every field. A minus is one where negatives are not allowed or a percent
  // sign ends the text: with negatives allowed and 40 current, "-5" is -5 but "-25%" is 30.
  const bool relative = c == '+' || (c == '-' && (!negatives_allowed || z == '%'));
  std::optional<double> r;
  if (!relative) {
    r = by_kind(t, kind);
  } else {
    const auto* unit = std::get_if<UnitText>(&kind);
    // In a field whose unit is "%", the sign is just the unit: "+10%" on 40 adds 10 and gives 50,
    // where any other field gives 44.
    const bool own_percent = unit && unit->unit == "%";
    if (z == '%' && !own_percent) {
      // The text starts with a sign and ends with "%", so it has at least two characters. "+%"
      // leaves nothing to read and is absent.
      auto p = expr(std::string_view(t).substr(1, t.size() - 2));
      if (!p) return std::nullopt;
      r = current * (c == '+' ? 1 + *p / 100 : 1 - *p / 100);
    } else {
      auto v = by_kind(std::string_view(t).substr(1), kind);
      if (!v) return std::nullopt;
      r = c == '+' ? current + *v : current - *v;
    }
  }
  if (!r || !std::isfinite(*r)) return std::nullopt;
  return r;
}

namespace {

constexpr std::string_view kUnits[] = {"\"", "%", "mm", "cm", "in", "\u00B0", "\u2032\u2032"};

// The empty text counts as a unit, which is what lets is_literal accept a bare number.
bool is_unit_text(std::string_view t) {
  if (t.empty()) return true;
  for (std::string_view u : kUnits)
    if (t == u) return true;
  return false;
}

}  // namespace

// White space around the unit is ignored but case is not, so "Inch" falls through to millimetres.
// The returned mark is a literal and outlives the argument.
std::pair<double, std::string_view> Language::scale(std::string_view unit) {
  std::string_view u = trim(unit);
  if (u == "in" || u == "\"" || u == "inch" || u == "inches") return {1 / 25.4, "in"};
  if (u == "cm") return {0.1, "cm"};
  return {1.0, "mm"};
}

// Accepts one optional sign, one number and one known unit. In "1+1" the rest after the first
// number is "+1", which is no unit.
bool Language::is_literal(std::string_view text) const {
  std::string_view t = trim(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t j = i;
  while (j < t.size() && is_number_char(t[j])) ++j;
  if (j == i) return false;
  auto v = number_run(t.substr(i, j - i));
  if (!v || !std::isfinite(*v)) return false;
  return is_unit_text(trim(t.substr(j)));
}

bool Language::is_unit(std::string_view text) const { return is_unit_text(trim(text)); }

bool Language::unit_is_prefix(std::string_view text) const {
  if (text.empty()) return false;
  for (std::string_view u : kUnits) {
    // A strict beginning that ends on a character boundary of the mark.
    if (text.size() < u.size() && u.starts_with(text) &&
        (static_cast<unsigned char>(u[text.size()]) & 0xC0) != 0x80)
      return true;
  }
  return false;
}

bool Language::complete(vask_toolkit::Ui&, const vask_toolkit::Response&, std::string_view) const {
  return false;
}

std::string Language::length_number(std::string_view unit, uint8_t decimals, double mm) const {
  double v = mm * scale(unit).first;
  // Spelled out here because the text printf gives for NaN differs between C libraries.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Enough for the longest result: a sign, 309 digits, a point, 8 decimals and the terminator make
  // 320.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", std::min<int>(decimals, 8), v);
  return buf;
}

std::optional<double> Language::parse_length_mm(std::string_view text, double factor) const {
  // factor is field units per millimetre and its inverse the millimetres per unit: 1/25.4 gives
  // 25.4, so "2" is 50.8. A factor that is zero, negative, infinite or NaN fails the test below.
  const double s = 1 / factor;
  if (!(std::isfinite(s) && s > 0)) return std::nullopt;
  return read_kind(text, LengthMm{s}, true, 0);
}

}  // namespace expr
}  // namespace vask_ui
