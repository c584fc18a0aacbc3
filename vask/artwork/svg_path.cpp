/*
 * Turns SVG attribute text (numbers, lengths, transform lists, path data) into doubles, matrices
 * and absolute-coordinate segments. The parsers share one device: a string_view passed by
 * reference acts as the cursor, and each successful read trims what it consumed off the front. Bad
 * input is not treated alike: lengths and transform lists are rejected whole, while number lists
 * and path data keep what was read before the fault. Path data hands its arcs to the arc code,
 * which emits cubics or a straight line, so no arc segment reaches the caller; ellipses are built
 * from the same arc code.
 */
#include "vask/artwork/svg_path.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace vask_artwork::svg {
namespace {

constexpr double kPi = std::numbers::pi;

// Compares with literal characters, so neither the C locale nor a negative char value affects the
// result.
bool path_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(std::string_view& s) {
  while (!s.empty() && path_is_space(s.front())) s.remove_prefix(1);
}

// White space with at most one comma in it.
void skip_separator(std::string_view& s) {
  // A second comma stays in the text, so "1,,2" fails at the next number. Calling this twice in a
  // row would accept it.
  skip_space(s);
  if (!s.empty() && s.front() == ',') {
    s.remove_prefix(1);
    skip_space(s);
  }
}

// Only s is lowered, so word must already be in lower case.
bool starts_with_nocase(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// An arc flag: a single "0" or "1", which need no separator after it.
std::optional<bool> parse_flag(std::string_view& s) {
  skip_space(s);
  if (s.empty() || (s.front() != '0' && s.front() != '1')) return std::nullopt;
  const bool v = s.front() == '1';
  s.remove_prefix(1);
  // The separator is consumed here, so callers must not skip another one after a flag.
  skip_separator(s);
  return v;
}

}  // namespace

// The product applies m first and then this matrix, with x' = a*x + c*y + e and y' = b*x + d*y +
// f.
Transform Transform::operator*(const Transform& m) const {
  return {a * m.a + c * m.b,     b * m.a + d * m.b,     a * m.c + c * m.d,
          b * m.c + d * m.d,     a * m.e + c * m.f + e, b * m.e + d * m.f + f};
}

bool Transform::invertible() const {
  // An infinite or NaN a, b, c or d makes the determinant non-finite as well, so only e and f need
  // their own test.
  const double det = a * d - b * c;
  return std::isfinite(det) && det != 0 && std::isfinite(e) && std::isfinite(f);
}

// Works on a copy of the cursor and stores it back only on success, so after a failure s still
// stands where it was. Accepts ".5", "5." and "+3"; a number ends where the next cannot continue
// it, so "1.5.5" reads as 1.5 and then 0.5.
std::optional<double> parse_number(std::string_view& s) {
  std::string_view t = s;
  skip_space(t);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  bool digits = i > int_start;
  if (i < t.size() && t[i] == '.') {
    const std::size_t frac_start = ++i;
    while (i < t.size() && is_digit(t[i])) ++i;
    digits = digits || i > frac_start;
  }
  if (!digits) return std::nullopt;
  // An exponent only when digits follow, so "1em" and "2ex" keep their units.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && is_digit(t[j])) {
      while (j < t.size() && is_digit(t[j])) ++j;
      i = j;
    }
  }
  // strtod needs a terminated string. The copy also limits it to the characters matched above:
  // "0x10" gives 0 and leaves "x10".
  const std::string number(t.substr(0, i));
  const double v = std::strtod(number.c_str(), nullptr);
  // A value too large for a double, such as 1e999, counts as no number.
  if (!std::isfinite(v)) return std::nullopt;
  s = t.substr(i);
  return v;
}

std::optional<Length> parse_length(std::string_view text) {
  std::string_view s = text;
  const std::optional<double> n = parse_number(s);
  if (!n) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, Unit>, 9> kUnits{{{"px", Unit::Px},
                                                                            {"em", Unit::Em},
                                                                            {"ex", Unit::Ex},
                                                                            {"in", Unit::In},
                                                                            {"cm", Unit::Cm},
                                                                            {"mm", Unit::Mm},
                                                                            {"pt", Unit::Pt},
                                                                            {"pc", Unit::Pc},
                                                                            {"%", Unit::Percent}}};
  Length length{*n, Unit::None};
  for (const auto& [name, unit] : kUnits) {
    // The unit must touch the number: "12mm " is accepted, while "12 mm" finds no unit here and
    // fails on the leftover text.
    if (starts_with_nocase(s, name)) {
      length.unit = unit;
      s.remove_prefix(name.size());
      break;
    }
  }
  skip_space(s);
  if (!s.empty()) return std::nullopt;
  return length;
}

// Stops at the first thing that is not a number and returns what came before it: "1, 2, x" gives 1
// and 2. The caller gets no sign that text was left over.
std::vector<double> parse_numbers(std::string_view text) {
  std::vector<double> out;
  std::string_view s = text;
  for (;;) {
    skip_space(s);
    const std::optional<double> n = parse_number(s);
    if (!n) break;
    out.push_back(*n);
    skip_separator(s);
  }
  return out;
}

std::optional<Transform> parse_transform(std::string_view text) {
  Transform m;
  std::string_view s = text;
  for (;;) {
    skip_separator(s);
    if (s.empty()) return m;
    std::size_t n = 0;
    while (n < s.size() && ((s[n] >= 'a' && s[n] <= 'z') || (s[n] >= 'A' && s[n] <= 'Z'))) ++n;
    const std::string_view name = s.substr(0, n);
    s.remove_prefix(n);
    skip_space(s);
    if (s.empty() || s.front() != '(') return std::nullopt;
    s.remove_prefix(1);
    std::vector<double> args;
    for (;;) {
      skip_separator(s);
      if (!s.empty() && s.front() == ')') break;
      const std::optional<double> v = parse_number(s);
      // Six is the largest argument count of any function below, so a seventh ends the parse. A
      // missing ")" also ends here, because no number can be read from empty text.
      if (!v || args.size() == 6) return std::nullopt;
      args.push_back(*v);
    }
    s.remove_prefix(1);
    const std::size_t k = args.size();
    Transform t;
    if (name == "matrix" && k == 6) {
      t = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (k == 1 || k == 2)) {
      t = Transform::translate(args[0], k == 2 ? args[1] : 0);
    } else if (name == "scale" && (k == 1 || k == 2)) {
      t = Transform::scale(args[0], k == 2 ? args[1] : args[0]);
    } else if (name == "rotate" && (k == 1 || k == 3)) {
      const double r = args[0] * kPi / 180;
      const Transform rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
      // Moves the centre to the origin, turns, and moves it back. With rotate(90 10 0), the point
      // (11, 0) becomes (1, 0), then (0, 1), then (10, 1).
      t = k == 3 ? Transform::translate(args[1], args[2]) * rot * Transform::translate(-args[1], -args[2]) : rot;
    } else if (name == "skewX" && k == 1) {
      t = {1, 0, std::tan(args[0] * kPi / 180), 1, 0, 0};
    } else if (name == "skewY" && k == 1) {
      t = {1, std::tan(args[0] * kPi / 180), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // Multiplying on the right makes the last function in the text act first on a point:
    // "translate(10) scale(2)" takes x = 1 to 2 and then to 12.
    m = m * t;
  }
}

// Appends the arc as cubics, assuming the current point is already at from. Finds the centre in a
// frame turned by -phi and centred on the chord's midpoint, then works with angles on the unit
// circle. Adds nothing when the endpoints are equal.
void append_arc(std::vector<Segment>& out, Point from, double rx, double ry, double rotation_deg, bool large,
                bool sweep, Point to) {
  if (from == to) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    out.push_back({SegOp::Line, {to}});
    return;
  }
  const double phi = std::fmod(rotation_deg, 360.0) * kPi / 180;
  const double cp = std::cos(phi), sp = std::sin(phi);
  // Endpoint to centre parametrisation.
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1 = cp * dx + sp * dy;
  const double y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to span the endpoints grow by a common factor. From (0, 0) to (10, 0) with
  // radius 3, lambda is 25/9, so both radii become 5 and the centre falls on the midpoint.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After the radii have grown, num is zero in theory and rounding can push it just below; without
  // the clamp the root would be NaN.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses of this size pass through both endpoints; the sign picks the centre that matches
  // the two flags.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry;
  const double cy1 = -coef * ry * x1 / rx;
  const Point centre{cp * cx1 - sp * cy1 + (from.x + to.x) / 2, sp * cx1 + cp * cy1 + (from.y + to.y) / 2};
  // The signed angle from u to v, between -pi and pi.
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry;
  const double vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  // The sweep flag fixes the direction, so an angle of the wrong sign goes the other way round:
  // with sweep off, pi/2 becomes -3pi/2, which is cut into three pieces below.
  if (!sweep && delta > 0) delta -= 2 * kPi;
  if (sweep && delta < 0) delta += 2 * kPi;
  // Extreme radii or coordinates can overflow on the way here. This test must stay ahead of the
  // conversion to int, which is undefined for NaN or infinity.
  if (!std::isfinite(delta) || !std::isfinite(theta1) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
    out.push_back({SegOp::Line, {to}});
    return;
  }
  // Quarter turns at most; the small allowance keeps an exact quarter turn in one piece.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)));
  const double step = delta / n;
  // Handle length as a fraction of the tangent, about 0.5523 for a quarter turn. It takes the sign
  // of step, so the same formula serves both directions.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const auto at = [&](double t) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return Point{centre.x + cp * ex - sp * ey, centre.y + sp * ex + cp * ey};
  };
  const auto tangent = [&](double t) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return Point{cp * ex - sp * ey, sp * ex + cp * ey};
  };
  Point start = from;
  for (int i = 0; i < n; ++i) {
    const double ta = theta1 + step * i;
    const double tb = theta1 + step * (i + 1);
    // The last piece ends on the given endpoint itself, so rounding leaves no gap before the next
    // segment.
    const Point end = i + 1 == n ? to : at(tb);
    const Point da = tangent(ta), db = tangent(tb);
    out.push_back({SegOp::Cubic,
                   {Point{start.x + k * da.x, start.y + k * da.y}, Point{end.x - k * db.x, end.y - k * db.y}, end}});
    start = end;
  }
}

void append_ellipse(std::vector<Segment>& out, double cx, double cy, double rx, double ry) {
  out.push_back({SegOp::Move, {Point{cx + rx, cy}}});
  // Four arcs are needed because one arc from a point back to itself would draw nothing. The order
  // follows increasing angle, which matches sweep being true.
  const Point quarter[4] = {{cx, cy + ry}, {cx - rx, cy}, {cx, cy - ry}, {cx + rx, cy}};
  Point from{cx + rx, cy};
  for (const Point& to : quarter) {
    append_arc(out, from, rx, ry, 0, false, true, to);
    from = to;
  }
  out.push_back({SegOp::Close, {}});
}

// Each pass consumes a command letter or at least one number, or leaves the loop, so it always
// ends. A fault drops the command it occurs in and keeps the segments before it.
std::vector<Segment> parse_path_data(std::string_view d) {
  std::vector<Segment> out;
  std::string_view s = d;
  Point current{}, start{};
  Point last_control{};  // reflected by S and T
  char previous = 0;     // previous command, upper case
  char command = 0;
  bool closed = false;  // a command other than M after Z starts at the subpath start
  skip_space(s);
  while (!s.empty()) {
    const char c = s.front();
    // Any other letter is taken as an argument of the running command, where reading a number
    // fails and ends the parse.
    const bool is_command = std::string_view("MmZzLlHhVvCcSsQqTtAa").find(c) != std::string_view::npos;
    if (is_command) {
      command = c;
      s.remove_prefix(1);
      skip_space(s);
    } else if (command == 0 || command == 'Z' || command == 'z') {
      break;  // numbers without a command
    }
    const bool rel = command >= 'a' && command <= 'z';
    const char upper = rel ? static_cast<char>(command - 'a' + 'A') : command;
    if (out.empty() && upper != 'M') break;  // data must start with a move
    if (closed && upper != 'M' && upper != 'Z') {
      // "M0 0 L1 0 Z L5 5" gives Move, Line, Close, then a Move back to (0, 0) before the last
      // Line.
      out.push_back({SegOp::Move, {start}});
    }
    closed = false;
    const Point base = rel ? current : Point{};
    const auto num = [&]() { return parse_number(s); };
    bool ok = true;
    switch (upper) {
      case 'M': {
        const auto x = num();
        skip_separator(s);
        const auto y = x ? num() : std::nullopt;
        if (!y) { ok = false; break; }
        current = {base.x + *x, base.y + *y};
        start = current;
        out.push_back({SegOp::Move, {current}});
        // Further pairs are line-tos.
        command = rel ? 'l' : 'L';
        break;
      }
      case 'L': {
        const auto x = num();
        skip_separator(s);
        const auto y = x ? num() : std::nullopt;
        if (!y) { ok = false; break; }
        current = {base.x + *x, base.y + *y};
        out.push_back({SegOp::Line, {current}});
        break;
      }
      case 'H': {
        const auto x = num();
        if (!x) { ok = false; break; }
        current = {base.x + *x, current.y};
        out.push_back({SegOp::Line, {current}});
        break;
      }
      case 'V': {
        const auto y = num();
        if (!y) { ok = false; break; }
        current = {current.x, (rel ? current.y : 0) + *y};
        out.push_back({SegOp::Line, {current}});
        break;
      }
      case 'C':
      case 'S': {
        double v[6];
        const int count = upper == 'C' ? 6 : 4;
        for (int i = 0; i < count && ok; ++i) {
          const auto n = num();
          if (!n) ok = false; else v[i] = *n;
          // No skip after the last value: the end of the loop does that, and a second skip would
          // let two commas through.
          if (ok && i + 1 < count) skip_separator(s);
        }
        if (!ok) break;
        Point c1, c2, end;
        if (upper == 'C') {
          c1 = {base.x + v[0], base.y + v[1]};
          c2 = {base.x + v[2], base.y + v[3]};
          end = {base.x + v[4], base.y + v[5]};
        } else {
          // Mirrors the last control point through the current point: with current (10, 0) and
          // control (8, 3), c1 is (12, -3). After anything but C or S, last_control is stale or of
          // another kind, so the current point stands in.
          c1 = (previous == 'C' || previous == 'S')
                   ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                   : current;
          c2 = {base.x + v[0], base.y + v[1]};
          end = {base.x + v[2], base.y + v[3]};
        }
        out.push_back({SegOp::Cubic, {c1, c2, end}});
        last_control = c2;
        current = end;
        break;
      }
      case 'Q':
      case 'T': {
        double v[4];
        const int count = upper == 'Q' ? 4 : 2;
        for (int i = 0; i < count && ok; ++i) {
          const auto n = num();
          if (!n) ok = false; else v[i] = *n;
          if (ok && i + 1 < count) skip_separator(s);
        }
        if (!ok) break;
        Point q, end;
        if (upper == 'Q') {
          q = {base.x + v[0], base.y + v[1]};
          end = {base.x + v[2], base.y + v[3]};
        } else {
          q = (previous == 'Q' || previous == 'T')
                  ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                  : current;
          end = {base.x + v[0], base.y + v[1]};
        }
        out.push_back({SegOp::Quad, {q, end}});
        // Stored for T as well, so a run of T commands keeps reflecting the control point computed
        // before.
        last_control = q;
        current = end;
        break;
      }
      case 'A': {
        const auto rx = num();
        if (rx) skip_separator(s);
        const auto ry = rx ? num() : std::nullopt;
        if (ry) skip_separator(s);
        const auto rot = ry ? num() : std::nullopt;
        if (rot) skip_separator(s);
        // Flags are read as single characters, so "0110 10" yields 0, 1, x = 10 and y = 10.
        const auto large = rot ? parse_flag(s) : std::nullopt;
        const auto sweep = large ? parse_flag(s) : std::nullopt;
        const auto x = sweep ? num() : std::nullopt;
        if (x) skip_separator(s);
        const auto y = x ? num() : std::nullopt;
        if (!y) { ok = false; break; }
        const Point end{base.x + *x, base.y + *y};
        append_arc(out, current, *rx, *ry, *rot, *large, *sweep, end);
        current = end;
        break;
      }
      case 'Z':
        if (!out.empty() && out.back().op != SegOp::Close) out.push_back({SegOp::Close, {}});
        // A relative command after Z is therefore measured from the subpath start: "m10 10 z m5 5"
        // starts the second subpath at (15, 15).
        current = start;
        closed = true;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    previous = upper;
    skip_separator(s);
  }
  // A lone move at the end draws nothing; keep it anyway (the readers drop one-node paths).
  return out;
}

}  // namespace vask_artwork::svg
