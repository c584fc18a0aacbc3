/*
 * Turns a layout's crop marks, cutter marks, page codes and label into lists of pixel spans per
 * sheet row, kept in one layer for each pair of ink and level. build_at makes these lists and
 * apply_row later paints them over one row of float planes, reading the overlay without changing
 * it. The order inside build_at matters: cutter marks are laid out first because the codes' quiet
 * zones are cut out of the crop ticks, and layer 0 must exist before ticks and label go into it.
 * Spans are half-open and already include the column offset; their columns are clipped only when
 * painted.
 */
#include "core/marks/overlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/cutter/marking/marking.hpp"
#include "core/cutter/registration/lay_out.hpp"
#include "core/marks/text.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::marks {
namespace {

using config::InkKind;
namespace reg = cutter::registration;

// Half away from zero, then clamped to the 64-bit range (NaN gives 0).
int64_t round_px(double v) { return vask_base::saturating_cast<int64_t>(std::round(v)); }

// Columns and rows convert separately because the two resolutions may differ: 0.3 mm at 600 dpi is
// 7.09, so 7 pixels. Callers add the column offset after the conversion, so the clamp at 0 applies
// to the position on the sheet, not to the shifted column.
struct Scale {
  double xdpi;
  double ydpi;
  // X(v) and Y(v): device pixels, negative results 0.
  int64_t x(double mm) const { return std::max<int64_t>(round_px(mm / 25.4 * xdpi), 0); }
  int64_t y(double mm) const { return std::max<int64_t>(round_px(mm / 25.4 * ydpi), 0); }
};

bool has_ink(const config::PrinterConfig& printer, const InkKind& ink) {
  return std::any_of(printer.channels.begin(), printer.channels.end(),
                     [&](const config::ChannelDef& c) { return c.ink == ink; });
}

// Each ink returned gets a layer of its own holding the same spans, so white under black yields
// two layers.
std::vector<InkKind> mark_inks(reg::MarkChannel channel) {
  switch (channel) {
    case reg::MarkChannel::Black: return {InkKind::Black};
    case reg::MarkChannel::White: return {InkKind::White};
    case reg::MarkChannel::WhiteUnderBlack: return {InkKind::White, InkKind::Black};
  }
  return {};
}

// The left edge of the label text in mm: clear of the cutter's marks in the top-left corner.
double label_left_mm(const cutter::caps::CutterCaps* cut, bool cutting) {
  // A margin of 1 mm applies when nothing has to be cleared; otherwise the text starts 2 mm past
  // the mark's size, so a 5 mm mark puts it at 7 mm.
  if (!cutting || !cut) return 1.0;
  const reg::Registration& r = cut->registration;
  if (auto* c = r.get<reg::Registration::CornerSquares>()) return c->size_mm + 2.0;
  if (auto* p = r.get<reg::Registration::PointsQr>()) return p->mark.size_mm + 2.0;
  // Three of the registration kinds hold an optional mark. The pointer stays null for other kinds,
  // so both "no such kind" and "kind without a mark" end at the 1 mm margin.
  const std::optional<reg::MarkSpec>* mark = nullptr;
  if (auto* g = r.get<reg::Registration::GraphtecArms>()) mark = &g->mark;
  if (auto* s = r.get<reg::Registration::SummaOposX>()) mark = &s->mark;
  if (auto* c = r.get<reg::Registration::RolandCrop>()) mark = &c->mark;
  if (mark && *mark) return (*mark)->size_mm + 2.0;
  return 1.0;
}

// The label as it fits `room` device columns (the sheet's width right of the text's left edge):
// every part at full size when it fits, else in smaller type down to half size, else with fewer
// parts, the least important (the last) dropped first. A name too long even alone at half size
// is cut after its last whole character cell (the first is always drawn): no glyph is clipped.
struct LabelFit {
  std::string text;
  int64_t px_x = 1, px_y = 1;
  int64_t chars = 0;  // characters drawn
};

// A character takes 6 columns per unit of type size. With 300 columns of room and px_x 5, 12
// characters would need 360, so the size drops to 300 / 72 = 4, still at least the half size of 3.
// With 20 characters it would be 300 / 120 = 2, so the last part goes and the shorter text is
// tried. px_x must be at least 1, as scaled_y divides by it.
LabelFit fit_label(const std::vector<std::string>& parts, int64_t room, int64_t px_x, int64_t px_y) {
  const int64_t least_x = std::max<int64_t>((px_x + 1) / 2, 1);
  const auto scaled_y = [&](int64_t x) { return std::max<int64_t>(px_y * x / px_x, 1); };
  std::string text;
  for (size_t k = parts.size(); k > 0; --k) {
    text = parts[0];
    for (size_t i = 1; i < k; ++i) text += "  " + parts[i];
    const auto n = static_cast<int64_t>(char_count(text));
    // Leaves before the division by 6 * n below.
    if (n == 0) return {text, px_x, px_y, 0};
    const int64_t x = std::min(px_x, std::max<int64_t>(room, 0) / (6 * n));
    if (x >= least_x) return {text, x, x == px_x ? px_y : scaled_y(x), n};
  }
  // Here text holds the first part alone, or nothing if there were no parts. It is returned whole
  // and only the count is limited: 100 columns at least_x 3 allow 100 / 18 = 5 characters. The
  // caller has to stop drawing at that count.
  const int64_t fit = std::max<int64_t>(std::max<int64_t>(room, 0) / (6 * least_x), 1);
  return {text, least_x, scaled_y(least_x), std::min<int64_t>(fit, static_cast<int64_t>(char_count(text)))};
}

// Half-open on both axes: column x1 and row y1 are outside.
struct Exclusion {
  int64_t x0, x1, y0, y1;
};

// Only the row is checked; a span reaching past the sheet's sides is stored as it is and clipped
// in apply_row.
void add_clipped(Layer& layer, int64_t row, Span span) {
  if (row < 0 || row >= static_cast<int64_t>(layer.rows.size())) return;
  layer.rows[static_cast<size_t>(row)].push_back(span);
}

}  // namespace

// Removes columns x0 up to x1 from each span, leaving up to two pieces: {10, 50} without 20 to 30
// becomes {10, 20} and {30, 50}. A span clear of the gap comes back whole from one side, while the
// other side is empty and dropped.
std::vector<Span> Layer::rect_except(std::span<const Span> spans, int64_t x0, int64_t x1) {
  std::vector<Span> out;
  out.reserve(spans.size() * 2);
  for (auto [s, e] : spans) {
    const Span left{s, std::min(x0, e)};
    const Span right{std::max(s, x1), e};
    if (left.first < left.second) out.push_back(left);
    if (right.first < right.second) out.push_back(right);
  }
  return out;
}

// Finds or creates the layer for this ink and level; rows counts only on creation. It returns an
// index because a reference could dangle once push_back moves the layers. Black marks at 100
// percent compare equal to layer 0's 1.0f and so share it with the ticks and label.
size_t Overlay::layer(const InkKind& ink, uint32_t rows, float level) {
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].ink == ink && layers[i].level == level) return i;
  Layer l;
  l.rows.resize(rows);
  l.level = level;
  l.ink = ink;
  layers.push_back(std::move(l));
  return layers.size() - 1;
}

// planes holds one run of width values per entry of inks, in the same order. Painting replaces the
// values instead of blending, so where two layers of one ink overlap, the later layer's level
// wins.
void Overlay::apply_row(uint32_t row, std::span<float> planes, uint32_t width, bool mirror,
                        std::span<const InkKind> inks) const noexcept {
  if (width == 0) return;
  for (const Layer& l : layers) {
    if (row >= l.rows.size()) continue;
    const auto& spans = l.rows[row];
    if (spans.empty()) continue;
    const auto ch = std::find(inks.begin(), inks.end(), l.ink);
    if (ch == inks.end()) continue;
    const size_t base = static_cast<size_t>(ch - inks.begin()) * width;
    // A plane that does not fit wholly in the buffer is skipped, so nothing is written past its
    // end.
    if (base + width > planes.size()) continue;
    float* p = planes.data() + base;
    for (auto [s, e] : spans) {
      const int64_t a = std::max<int64_t>(s, 0), b = std::min<int64_t>(e, width);
      if (a >= b) continue;
      // Mirroring swaps the ends of the half-open span: at width 100, columns 10 to 20 become 80
      // to 90.
      if (mirror)
        std::fill(p + (width - b), p + (width - a), l.level);
      else
        std::fill(p + a, p + b, l.level);
    }
  }
}

std::optional<Overlay> build(const layout::Layout& layout, const config::PrinterConfig& printer,
                             const std::optional<CutContext>& cut, uint32_t width, uint32_t rows,
                             uint32_t column_offset) {
  return build_at(layout, printer, cut, width, rows, column_offset, printer.prn.xdpi, printer.prn.ydpi);
}

// Columns the label needs at full size, margin included. At 254 dpi a 7 mm strip gives 0.6 mm, or
// 6 columns, per glyph pixel, so 10 characters after a 1 mm margin need 10 + 360 = 370. The glyph
// size, separator and cell width must match build_at and fit_label, or a sheet sized by this
// figure could still shrink its label.
int64_t label_columns(const layout::Layout& layout, const cutter::caps::CutterCaps* cutter, double xdpi) {
  const Scale sc{xdpi, xdpi};
  const int64_t px_x = std::max<int64_t>(sc.x(layout.marks.label_height_mm * 0.6 / 7), 1);
  std::string text;
  for (const std::string& part : label_parts(layout)) text += (text.empty() ? "" : "  ") + part;
  return sc.x(label_left_mm(cutter, layout.marks.cut)) + static_cast<int64_t>(char_count(text)) * 6 * px_x;
}

// Returns nothing when no kind of mark is switched on. It throws instead of leaving marks out when
// a cut has no cutter, a needed ink has no channel, or a piece reaches into the label strip.
// White-only cutter marks do not by themselves require black.
std::optional<Overlay> build_at(const layout::Layout& layout, const config::PrinterConfig& printer,
                                const std::optional<CutContext>& cut, uint32_t width, uint32_t rows,
                                uint32_t column_offset, double xdpi, double ydpi) {
  const layout::Marks& m = layout.marks;
  if (!m.crop_marks && !m.label && !m.cut) return std::nullopt;
  const Scale sc{xdpi, ydpi};
  const int64_t off = column_offset;

  // Cut marks set-up.
  std::optional<cutter::marking::Marking> marking;
  const reg::MarkInk* mark_ink = nullptr;
  double cut_reach = 0;
  if (m.cut) {
    if (!cut) throw vask_base::Error("contour cut needs the printer's cutter");
    const auto& caps = cut->caps;
    cutter::marking::PageWindow window;
    // A bed without a length takes the page length from the filters instead.
    window.length_mm = caps.bed.length_mm ? caps.bed.length_mm : cut->filters.tile_mm;
    window.gap_mm = cut->filters.page_gap_mm;
    window.blade_mm = caps.blade_outset_mm();
    marking = reg::lay_out(caps.registration, layout, window, printer.output.mirror, cut->code);
    cut_reach = cutter::marking::cut_reach_mm(layout, window);
    std::optional<std::string_view> kind;
    if (cut->media_kind) kind = *cut->media_kind;
    mark_ink = &caps.mark_ink.for_kind(kind);
  }

  // Black check.
  if ((m.crop_marks || m.label || (mark_ink && mark_ink->channel != reg::MarkChannel::White)) &&
      !has_ink(printer, InkKind::Black))
    throw vask_base::Error("marks need a black channel");

  Overlay ov;
  // Codes (points-qr only).
  std::vector<Exclusion> exclusions;
  if (marking) {
    if (auto* pq = cut->caps.registration.get<reg::Registration::PointsQr>()) {
      for (const auto& page : marking->pages) {
        if (!page.code) continue;
        const cutter::marking::CodeMark& cm = *page.code;
        const auto qr = cutter::marking::qr_matrix(cm.payload, pq->code.ecc);
        PlacedCode pc;
        pc.payload = cm.payload;
        pc.matrix = qr->modules;
        pc.size = qr->width;
        const double n = static_cast<double>(pc.size);
        // Rounded down so that all modules have the same whole number of pixels: 20 mm at 600 dpi
        // is 472.4 pixels, which for 25 modules gives 18 each and a code 450 wide. The floor of 1
        // keeps tiny codes from vanishing.
        pc.module_w = std::max<int64_t>(
            vask_base::saturating_cast<int64_t>(std::floor(cm.size_mm / 25.4 * sc.xdpi / n)), 1);
        pc.module_h = std::max<int64_t>(
            vask_base::saturating_cast<int64_t>(std::floor(cm.size_mm / 25.4 * sc.ydpi / n)), 1);
        // Centres the code in its nominal square, sharing out what the rounding left over: 472.4 -
        // 450 leaves about 11 pixels on each side.
        pc.x = round_px((cm.at_mm.x + cm.size_mm / 2) / 25.4 * sc.xdpi + static_cast<double>(off) -
                        n * static_cast<double>(pc.module_w) / 2);
        pc.y = round_px((cm.at_mm.y + cm.size_mm / 2) / 25.4 * sc.ydpi - n * static_cast<double>(pc.module_h) / 2);
        pc.quiet = pq->code.quiet_modules;
        pc.mirrored = cm.mirrored;
        const int64_t q = pc.quiet, s = pc.size;
        // Covers the code and its quiet zone, so no crop tick enters either. With 18-pixel modules
        // and 4 quiet ones, a 25-module code blocks from x - 72 to x + 522. This has to come
        // before pc is moved away.
        exclusions.push_back({pc.x - q * pc.module_w, pc.x + (s + q) * pc.module_w, pc.y - q * pc.module_h,
                              pc.y + (s + q) * pc.module_h});
        ov.codes.push_back(std::move(pc));
      }
    }
  }

  // Layer 0: black at full level, for the crop marks and the label.
  ov.layer(InkKind::Black, rows, 1.0f);

  // Crop marks.
  if (m.crop_marks) {
    const int64_t tx = std::max<int64_t>(sc.x(0.3), 1), ty = std::max<int64_t>(sc.y(0.3), 1);
    // On a cut sheet the ticks keep their gap from the cut line, which runs its reach outside
    // the piece; where that puts them on another piece's cut (or inside it), they are left out.
    const int64_t ox = sc.x(kCropMarkGapMm + cut_reach), oy = sc.y(kCropMarkGapMm + cut_reach);
    const int64_t lx = sc.x(kCropMarkTickMm), ly = sc.y(kCropMarkTickMm);
    // A row whose ticks pile up (many pieces side by side or overlapping) has its overlapping
    // spans joined whenever it has doubled: it paints the same, and holds no more spans than
    // its width has room for, however many pieces there are.
    constexpr size_t kJoinFrom = 64;
    std::vector<size_t> join_at(rows, kJoinFrom);
    using Corners = std::array<int64_t, 4>;
    // Gives the corners in pixels, with the offset, and the size in mm after rotation. The cut
    // zones need the unrounded size, while the corners serve as the piece's identity below.
    const auto corners_of = [&](const layout::Placement& p) {
      const layout::JobItem& item = layout.items.at(p.item);
      double w = item.width_mm, h = item.height_mm;
      if (p.rotation.swaps_sides()) std::swap(w, h);
      return std::pair{Corners{sc.x(p.x_mm) + off, sc.x(p.x_mm + w) + off, sc.y(p.y_mm), sc.y(p.y_mm + h)},
                       std::pair{w, h}};
    };
    // Each piece's cut line and the ticks' gap from it: every pixel it touches.
    std::vector<std::pair<Corners, Exclusion>> cut_zones;
    if (m.cut)
      for (const layout::Placement& p : layout.placements) {
        const auto [corners, size] = corners_of(p);
        const double by = cut_reach + kCropMarkGapMm;
        // Zones round outward, and unlike Scale these do not clamp at 0, so a piece at the sheet's
        // edge keeps the part of its zone that lies outside.
        const auto lo = [](double mm, double dpi) {
          return vask_base::saturating_cast<int64_t>(std::floor(mm / 25.4 * dpi));
        };
        const auto hi = [](double mm, double dpi) {
          return vask_base::saturating_cast<int64_t>(std::ceil(mm / 25.4 * dpi));
        };
        cut_zones.push_back({corners,
                             {lo(p.x_mm - by, sc.xdpi) + off, hi(p.x_mm + size.first + by, sc.xdpi) + off,
                              lo(p.y_mm - by, sc.ydpi), hi(p.y_mm + size.second + by, sc.ydpi)}});
      }
    // By their first row, so a tick looks only at the zones that can reach its rows.
    std::sort(cut_zones.begin(), cut_zones.end(),
              [](const auto& a, const auto& b) { return a.second.y0 < b.second.y0; });
    // Bounds the search in add: with a tallest zone of 500 rows, a tick starting at row 1200 can
    // skip every zone that starts before row 700, as it must end before 1200.
    int64_t tallest = 0;
    for (const auto& z : cut_zones) tallest = std::max(tallest, z.second.y1 - z.second.y0);
    std::vector<Exclusion> near;
    // Draws one tick, given as half-open rows and columns, into layer 0, less the code areas and
    // other pieces' cut zones. It relies on cut_zones being sorted by first row.
    auto add = [&](const Corners& own, int64_t r0, int64_t r1, int64_t c0, int64_t c1) {
      r0 = std::max<int64_t>(r0, 0);
      r1 = std::min<int64_t>(r1, rows);
      if (r0 >= r1) return;
      near = exclusions;
      auto z = std::lower_bound(cut_zones.begin(), cut_zones.end(), r0 - tallest,
                                [](const auto& zone, int64_t y) { return zone.second.y0 < y; });
      for (; z != cut_zones.end() && z->second.y0 < r1; ++z) {
        const Exclusion& e = z->second;
        // Zones with the same corners as the tick's own piece are passed over. Their outward
        // rounding could shave the tick's inner end, and copies on the same spot would block each
        // other's ticks.
        if (z->first != own && e.y1 > r0 && e.x0 < c1 && e.x1 > c0) near.push_back(e);
      }
      for (int64_t r = r0; r < r1; ++r) {
        std::vector<Span> spans{{c0, c1}};
        for (const Exclusion& e : near)
          if (r >= e.y0 && r < e.y1) spans = Layer::rect_except(spans, e.x0, e.x1);
        auto& row = ov.layers[0].rows[static_cast<size_t>(r)];
        row.insert(row.end(), spans.begin(), spans.end());
        if (row.size() >= join_at[static_cast<size_t>(r)]) {
          // Joining needs the spans in column order. The result is packed into the front of the
          // same vector, which works because kept never passes the span being read. Spans that
          // only touch stay separate.
          std::sort(row.begin(), row.end());
          size_t kept = 0;
          for (const Span& sp : row) {
            if (kept > 0 && sp.first < row[kept - 1].second)
              row[kept - 1].second = std::max(row[kept - 1].second, sp.second);
            else
              row[kept++] = sp;
          }
          row.resize(kept);
          row.shrink_to_fit();
          // Waiting for the row to double keeps the sorting cheap per added span: 100 spans kept
          // means the next join comes at 200, while 10 kept means 64.
          join_at[static_cast<size_t>(r)] = std::max(kJoinFrom, 2 * kept);
        }
      }
    };
    // Copies on the same pixels share their ticks: each corner set is drawn once.
    std::set<Corners> drawn;
    for (const layout::Placement& p : layout.placements) {
      const Corners own = corners_of(p).first;
      const auto [x0, x1, y0, y1] = own;
      if (!drawn.insert(own).second) continue;
      for (auto [ex, dx] : {std::pair<int64_t, int64_t>{x0, -1}, {x1, 1}})
        for (auto [ey, dy] : {std::pair<int64_t, int64_t>{y0, -1}, {y1, 1}}) {
          // dx and dy point away from the piece, so ticks run outward: with x0 100, ox 20 and lx
          // 50, ha is 80 and hb 30. min and max then put the ends in order for either direction.
          const int64_t ha = ex + dx * ox, hb = ex + dx * (ox + lx);
          // Centres the thickness on the edge; 7 rows run from ey - 3 up to, not including, ey +
          // 4.
          add(own, ey - ty / 2, ey - ty / 2 + ty, std::min(ha, hb), std::max(ha, hb));
          const int64_t va = ey + dy * oy, vb = ey + dy * (oy + ly);
          add(own, std::min(va, vb), std::max(va, vb), ex - tx / 2, ex - tx / 2 + tx);
        }
    }
  }

  // Registration marks.
  std::vector<size_t> mark_layers;
  if (marking) {
    const float level = static_cast<float>(mark_ink->percent / 100.0);
    for (const InkKind& ink : mark_inks(mark_ink->channel)) {
      if (!has_ink(printer, ink))
        throw vask_base::Error::format("{} prints its marks in {} on {} media, and {} has no {} channel",
                                       cut->caps.name, ink.text(),
                                       cut->media_kind ? *cut->media_kind : std::string("this"), printer.name,
                                       ink.text());
      mark_layers.push_back(ov.layer(ink, rows, level));
    }
    for (const cutter::plan::Mark& mk : marking->marks) {
      for (size_t li : mark_layers) {
        Layer& l = ov.layers[li];
        if (mk.shape == reg::MarkShape::Square) {
          // Each edge is rounded on its own, not the size: at 600 dpi a 5 mm square at 10 mm
          // covers rows 236 to 354.
          const int64_t r0 = sc.y(mk.at_mm.y), r1 = std::min<int64_t>(sc.y(mk.at_mm.y + mk.size_mm), rows);
          const Span span{sc.x(mk.at_mm.x) + off, sc.x(mk.at_mm.x + mk.size_mm) + off};
          for (int64_t r = r0; r < r1; ++r) add_clipped(l, r, span);
        } else {
          // Other shapes are drawn as an ellipse in pixels, with a radius per axis, so that they
          // come out round on paper when the two resolutions differ.
          const double cx = (mk.at_mm.x + mk.size_mm / 2) / 25.4 * sc.xdpi + static_cast<double>(off);
          const double cy = (mk.at_mm.y + mk.size_mm / 2) / 25.4 * sc.ydpi;
          const double rx = mk.size_mm / 2 / 25.4 * sc.xdpi, ry = mk.size_mm / 2 / 25.4 * sc.ydpi;
          // A size of zero or NaN would spoil the division by ry below.
          if (!(ry > 0)) continue;
          const int64_t top = vask_base::saturating_cast<int64_t>(std::floor(cy - ry));
          const int64_t bottom = vask_base::saturating_cast<int64_t>(std::ceil(cy + ry));
          for (int64_t i = std::max<int64_t>(top, 0); i <= bottom && i < static_cast<int64_t>(rows); ++i) {
            // The height of the row's centre above or below the mark's centre, in radii; outside
            // -1 to 1 the row misses the mark and the square root would have no real value.
            const double t = (static_cast<double>(i) + 0.5 - cy) / ry;
            if (!(std::abs(t) <= 1)) continue;
            const double hw = rx * std::sqrt(1 - t * t);
            // A pixel belongs to the mark when its centre does: for cx 50 and hw 3.2 the columns
            // are 47 to 52, whose centres 47.5 to 52.5 lie between 46.8 and 53.2.
            const int64_t s = vask_base::saturating_cast<int64_t>(std::ceil(cx - hw - 0.5));
            const int64_t e = vask_base::saturating_cast<int64_t>(std::floor(cx + hw - 0.5)) + 1;
            if (s < e) add_clipped(l, i, {s, e});
          }
        }
      }
    }
    // Codes drawn into the mark layers.
    for (PlacedCode& pc : ov.codes) {
      pc.layers = mark_layers;
      for (uint32_t i = 0; i < pc.size; ++i)
        for (uint32_t j = 0; j < pc.size; ++j) {
          if (pc.matrix[static_cast<size_t>(i) * pc.size + j] == 0) continue;
          // Only the drawn position is flipped, so column 0 of 25 lands at 24; the stored matrix
          // stays as generated.
          const int64_t jj = pc.mirrored ? pc.size - 1 - j : j;
          const Span span{pc.x + jj * pc.module_w, pc.x + (jj + 1) * pc.module_w};
          const int64_t r0 = std::max<int64_t>(pc.y + i * pc.module_h, 0);
          const int64_t r1 = std::min<int64_t>(pc.y + (i + 1) * pc.module_h, rows);
          for (size_t li : mark_layers)
            for (int64_t r = r0; r < r1; ++r) ov.layers[li].rows[static_cast<size_t>(r)].push_back(span);
        }
    }
  }

  // Label.
  if (m.label) {
    // The strip runs across the whole sheet, so a piece starting above its lower edge is refused
    // even if the text would not reach it.
    const int64_t strip = sc.y(m.label_height_mm);
    for (const layout::Placement& p : layout.placements)
      if (sc.y(p.y_mm) < strip)
        throw vask_base::Error::format(
            "item {} overlaps the label strip (top {:.1f} mm); move it down or turn the label off",
            layout.items.at(p.item).id, m.label_height_mm);
    // A glyph is 7 pixels tall and fills 60 percent of the strip. label_columns uses the same
    // formula.
    const double p = m.label_height_mm * 0.6 / 7;
    const int64_t left = off + sc.x(label_left_mm(cut ? &cut->caps : nullptr, m.cut));
    // The room is negative when the left edge lies past the sheet; fit_label treats that as 0.
    const LabelFit fitted = fit_label(label_parts(layout), static_cast<int64_t>(width) - left,
                                      std::max<int64_t>(sc.x(p), 1), std::max<int64_t>(sc.y(p), 1));
    const std::string& text = fitted.text;
    const int64_t px_x = fitted.px_x, px_y = fitted.px_y;
    // Centres the text in the strip: 165 rows with px_y 14 leave 67, so it starts at row 33.
    const int64_t top = (strip - 7 * px_y) / 2;  // truncated toward zero
    const int64_t text_end = left + fitted.chars * 6 * px_x;
    Layer& l0 = ov.layers[0];
    const auto px_xu = static_cast<uint32_t>(std::min<int64_t>(px_x, std::numeric_limits<uint32_t>::max()));
    const auto px_yu = static_cast<uint32_t>(std::min<int64_t>(px_y, std::numeric_limits<uint32_t>::max()));
    for_each_scaled_span(text, px_xu, px_yu, left, top, [&](int64_t row, int64_t b, int64_t e) {
      // The whole text is passed to for_each_scaled_span, so this test is what drops the
      // characters that fit_label did not count.
      if (b >= text_end || row < 0 || row >= static_cast<int64_t>(rows)) return;
      // Each glyph pixel is its own span.
      for (int64_t s = b; s < e; s += px_x) l0.rows[static_cast<size_t>(row)].push_back({s, std::min(s + px_x, e)});
    });
  }

  // Ticks, marks, codes and label were added in drawing order; this leaves each row ordered by
  // column. Overlapping spans may remain, which is harmless as a layer paints them at one level.
  for (Layer& l : ov.layers)
    for (auto& row : l.rows)
      if (row.size() > 1) std::sort(row.begin(), row.end());
  return ov;
}

}  // namespace corvel_core::marks
