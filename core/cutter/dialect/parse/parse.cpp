/*
 * Turns a parsed cut file's command list into tool-down strokes and a one-page plan in mm, and
 * gives the parsers their number reader, pen state and skip counter. Reader::numbers extracts
 * coordinates and Plotter::go appends them as absolute Move or Draw commands. to_plan groups those
 * through strokes() and maps each point with from_device. Tally counts stay in its own tables
 * until fold_into adds them to `skipped`, so folding has to come before `skipped` is read.
 */
#include "core/cutter/dialect/parse/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace corvel_core::cutter::dialect::parse {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The replacement character, as a byte that is not valid UTF-8 on its own reads.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void ParsedCut::skip(std::string_view name) {
  auto it = skipped.find(name);
  if (it == skipped.end()) it = skipped.emplace(std::string(name), 0).first;
  ++it->second;
}

// A stroke opens at the first Draw and takes the position before it as its first point, which is
// why none has fewer than two. Before any Move or Pen that is 0,0 with pen 1.
std::vector<Stroke> ParsedCut::strokes() const {
  std::vector<Stroke> out;
  DevPoint at;
  uint32_t pen = 1;
  std::optional<Stroke> open;
  auto close = [&] {
    if (open) out.push_back(std::move(*open));
    // Moving the stroke out leaves the optional engaged; without the reset the next Draw would
    // extend a moved-from stroke.
    open.reset();
  };
  for (const Cmd& cmd : cmds) {
    if (const auto* p = std::get_if<Pen>(&cmd)) {
      pen = p->pen;
      close();
    } else if (const auto* m = std::get_if<Move>(&cmd)) {
      at = {m->x, m->y};
      close();
    } else if (const auto* d = std::get_if<Draw>(&cmd)) {
      if (!open) open = Stroke{{at}, pen};
      at = {d->x, d->y};
      open->points.push_back(at);
    }
  }
  close();
  return out;
}

plan::Point from_device(double dx, double dy, double units_per_mm, const caps::Axes& axes, plan::Point offset) {
  double px = 0, py = 0;
  auto put = [&](caps::FilmAxis axis, double v) {
    switch (axis) {
      case caps::FilmAxis::AcrossWidth: px = v; break;
      case caps::FilmAxis::AlongFeed: py = v; break;
      case caps::FilmAxis::AcrossWidthReversed: px = -v; break;
      case caps::FilmAxis::AlongFeedReversed: py = -v; break;
    }
  };
  put(axes.x, dx);
  put(axes.y, dy);
  return {offset.x + px / units_per_mm, offset.y + py / units_per_mm};
}

// Scales by caps.units_per_mm, never by the file's own units_per_mm, so a caller that wants the
// file's step must put it into the capabilities first.
plan::CutPlan ParsedCut::to_plan(const caps::CutterCaps& caps, plan::PlanSource source, double ox, double oy) const {
  std::vector<std::string> notes;
  std::vector<plan::CutOp> ops;
  double max_x = 0, max_y = 0;  // std::max keeps the first argument against NaN
  for (const Stroke& s : strokes()) {
    plan::CutOp op;
    op.pass = plan::Pass::Kiss;
    const auto entry =
        std::find_if(caps.passes.begin(), caps.passes.end(), [&](const caps::PassSettings& p) { return p.pen == s.pen; });
    if (entry != caps.passes.end()) {
      op.pass = entry->pass;
    } else {
      std::string note = fmt::format("pen {} isn't one of this cutter's passes; read as kiss cuts", s.pen);
      if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
    }
    size_t n = s.points.size();
    // The square 0,0 400,0 400,400 0,400 0,0 has n = 5 and equal ends, so it is closed and keeps
    // four points. Two equal points stay open.
    op.closed = n >= 3 && s.points.front() == s.points.back();
    if (op.closed) --n;
    op.path.reserve(n);
    for (size_t k = 0; k < n; ++k) {
      const plan::Point p = from_device(s.points[k].x, s.points[k].y, caps.units_per_mm, caps.axes, {ox, oy});
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
      op.path.push_back(p);
    }
    ops.push_back(std::move(op));
  }
  auto plan = plan::CutPlan::single_page({}, std::move(ops), std::move(source), max_x, max_y, {ox, oy});
  plan.notes = std::move(notes);
  return plan;
}

// pos moves past separators and each accepted number. At text that isn't a number it stays on the
// sign or first character, for the caller to deal with.
void Reader::numbers(bool same_line, std::vector<double>& out) {
  out.clear();
  const size_t n = data.size();
  for (;;) {
    while (pos < n) {
      const uint8_t c = data[pos];
      if (c == '\t' || c == ' ' || c == ',' || (!same_line && (c == '\n' || c == '\r')))
        ++pos;
      else
        break;
    }
    if (pos >= n) return;
    size_t k = pos;
    // from_chars accepts a leading "-" but not "+".
    const bool plus = data[k] == '+';
    if (data[k] == '+' || data[k] == '-') ++k;
    const size_t digits_from = k;
    while (k < n && is_digit(data[k])) ++k;
    // from_chars reports too small and too large alike as result_out_of_range. An integer part
    // that is empty or all zeros tells the first from the second.
    const bool below_one = std::all_of(data.begin() + digits_from, data.begin() + k, [](uint8_t d) { return d == '0'; });
    size_t digits = k - digits_from;
    const bool dot = k < n && data[k] == '.';
    if (dot) {
      ++k;
      const size_t frac_from = k;
      while (k < n && is_digit(data[k])) ++k;
      digits += k - frac_from;
    }
    if (digits == 0) return;  // no number here ("", "+", "-", "." and "-.")
    const char* first = reinterpret_cast<const char*>(data.data()) + pos + (plus ? 1 : 0);
    const char* last = reinterpret_cast<const char*>(data.data()) + k;
    double v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::fixed);
    // A fraction too small for a double is its nearest one, zero; out of range the other way
    // (a long digit string) or not finite: not a number.
    if (r.ec == std::errc::result_out_of_range && r.ptr == last && below_one)
      v = data[pos] == '-' ? -0.0 : 0.0;
    else if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
      return;
    out.push_back(v);
    pos = k;
  }
}

void Plotter::go(std::span<const double> numbers, std::vector<Cmd>& cmds) {
  for (size_t k = 0; k + 1 < numbers.size(); k += 2) {
    if (relative) {
      x += numbers[k];
      y += numbers[k + 1];
    } else {
      x = numbers[k];
      y = numbers[k + 1];
    }
    if (pen_down)
      cmds.emplace_back(Draw{x, y});
    else
      cmds.emplace_back(Move{x, y});
  }
}

void Tally::name(std::string_view name) {
  if (name.size() == 1) {
    ++one_[static_cast<uint8_t>(name[0])];
    return;
  }
  if (name.size() == 2 && name[0] >= 'A' && name[0] <= 'Z' && name[1] >= 'A' && name[1] <= 'Z') {
    // "LB" lands at 11 * 26 + 1 = 287, which fold_into turns back into letters by / 26 and % 26.
    ++two_[(name[0] - 'A') * 26 + (name[1] - 'A')];
    return;
  }
  auto it = other_.find(name);
  if (it == other_.end()) it = other_.emplace(std::string(name), 0).first;
  ++it->second;
}

// Adds with += since keys can meet: the 128 one-byte names from 0x80 up share the replacement
// character. Zero counts create no entry. Nothing is cleared, so a second fold would count
// everything twice.
void Tally::fold_into(ParsedCut& cut) const {
  auto add = [&](std::string key, uint64_t count) {
    if (count) cut.skipped[std::move(key)] += count;
  };
  for (int b = 0; b < 256; ++b) add(fmt::format("byte 0x{:02x}", b), bytes_[b]);
  for (int b = 0; b < 256; ++b)
    add(b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(kReplacement), one_[b]);
  for (int k = 0; k < 26 * 26; ++k) add(std::string{static_cast<char>('A' + k / 26), static_cast<char>('A' + k % 26)}, two_[k]);
  for (const auto& [key, count] : other_) add(key, count);
}

}  // namespace corvel_core::cutter::dialect::parse
