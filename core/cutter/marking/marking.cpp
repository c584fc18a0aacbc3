#include "core/cutter/marking/marking.hpp"

#include <qrencode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/cutter/filter/paginate.hpp"
#include "core/cutter/registration/lay_out.hpp"
#include "core/cutter/total_order.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::marking {

using registration::Ecc;
using vask_base::Error;

namespace {

constexpr double kTol = 1e-9;

// [SECTION] QR codes

QRecLevel level_of(Ecc ecc) {
  switch (ecc) {
    case Ecc::L: return QR_ECLEVEL_L;
    case Ecc::M: return QR_ECLEVEL_M;
    case Ecc::Q: return QR_ECLEVEL_Q;
    case Ecc::H: return QR_ECLEVEL_H;
  }
  return QR_ECLEVEL_M;
}

// A run of the text in one QR mode (kanji is left out: readers would turn UTF-8 bytes that
// happen to pair like Shift JIS into other characters).
enum class QrMode : uint8_t { Numeric, Alnum, Byte };
struct QrSegment {
  QrMode mode;
  size_t start, end;
  bool operator==(const QrSegment&) const = default;
};

bool qr_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         std::string_view(" $%*+-./:").find(static_cast<char>(c)) != std::string_view::npos;
}

// The segments of the fewest bits, for versions whose count fields take `count_bits` bits
// (numeric, alphanumeric, byte). Exact: a state is the mode with the count of its run so far
// modulo its group (3 digits in 10 bits, 2 characters in 11), so each character's cost is the
// bits it adds to its run.
std::vector<QrSegment> fewest_bits(std::string_view text, const std::array<uint32_t, 3>& count_bits) {
  // States: numeric runs of length ≡ 1, 2, 0 (mod 3), alphanumeric ≡ 1, 0 (mod 2), byte.
  constexpr size_t kStates = 6;
  constexpr QrMode kMode[kStates] = {QrMode::Numeric, QrMode::Numeric, QrMode::Numeric,
                                     QrMode::Alnum,   QrMode::Alnum,   QrMode::Byte};
  constexpr size_t kNext[kStates] = {1, 2, 0, 4, 3, 5};   // one more character in the same run
  constexpr uint32_t kAdd[kStates] = {3, 3, 4, 5, 6, 8};  // the bits that character adds
  constexpr size_t kFirst[3] = {0, 3, 5};                 // the state of a run's first character
  constexpr uint32_t kFirstBits[3] = {4, 6, 8};
  constexpr uint64_t kNone = UINT64_MAX;
  const size_t n = text.size();
  std::vector<std::array<uint8_t, kStates>> from(n);
  std::array<uint64_t, kStates> cost;
  cost.fill(kNone);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool allowed[3] = {c >= '0' && c <= '9', qr_alnum(c), true};
    // The cheapest way to have ended the text before this character.
    uint64_t best = i == 0 ? 0 : kNone;
    uint8_t best_state = 0;
    for (uint8_t s = 0; i > 0 && s < kStates; ++s)
      if (cost[s] < best) best = cost[s], best_state = s;
    std::array<uint64_t, kStates> next;
    next.fill(kNone);
    for (uint8_t s = 0; s < kStates; ++s) {  // the run goes on
      if (cost[s] == kNone || !allowed[static_cast<size_t>(kMode[s])]) continue;
      const size_t t = kNext[s];
      if (cost[s] + kAdd[s] < next[t]) next[t] = cost[s] + kAdd[s], from[i][t] = s;
    }
    for (size_t m = 0; m < 3; ++m) {  // a new run starts here: its mode indicator and count
      if (!allowed[m]) continue;
      const size_t t = kFirst[m];
      const uint64_t c2 = best + 4 + count_bits[m] + kFirstBits[m];
      // kStates marks a run that starts here; best_state is where the text before it ended.
      if (c2 < next[t]) next[t] = c2, from[i][t] = static_cast<uint8_t>(kStates + best_state);
    }
    cost = next;
  }
  std::vector<QrSegment> out;
  if (n == 0) return out;
  size_t state = static_cast<size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  size_t end = n;
  for (size_t i = n; i-- > 0;) {
    const uint8_t f = from[i][state];
    if (f >= kStates) {
      out.push_back({kMode[state], i, end});
      end = i;
      state = f - kStates;
    } else {
      state = f;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The most characters any QR symbol holds (digits, version 40 at L).
constexpr size_t kQrMostCharacters = 7089;

// The smallest symbol of a text: the fewest-bit segments for each range of versions that
// shares count-field widths (1-9, 10-26, 27-40), each put in the smallest version that holds
// it by the encoder, which also masks by the penalty rules.
std::shared_ptr<const QrMatrix> encode(std::string_view payload, Ecc ecc) {
  const auto fail = [&](int err) {
    return Error({fmt::format("making the QR code for {}", vask_base::quoted(payload)),
                  err == ERANGE ? std::string("input data is too large") : vask_base::io_error(err)});
  };
  if (payload.size() > kQrMostCharacters) throw fail(ERANGE);
  static constexpr std::array<std::array<uint32_t, 3>, 3> kCountBits{{{10, 9, 8}, {12, 11, 16}, {14, 13, 16}}};
  std::unique_ptr<QRcode, void (*)(QRcode*)> best(nullptr, QRcode_free);
  std::vector<std::vector<QrSegment>> tried;
  int err = ERANGE;
  for (const auto& bits : kCountBits) {
    std::vector<QrSegment> segments = fewest_bits(payload, bits);
    if (std::find(tried.begin(), tried.end(), segments) != tried.end()) continue;
    std::unique_ptr<QRinput, void (*)(QRinput*)> input(QRinput_new2(0, level_of(ecc)), QRinput_free);
    if (!input) throw fail(errno);
    for (const QrSegment& s : segments) {
      const QRencodeMode mode =
          s.mode == QrMode::Numeric ? QR_MODE_NUM : s.mode == QrMode::Alnum ? QR_MODE_AN : QR_MODE_8;
      if (QRinput_append(input.get(), mode, static_cast<int>(s.end - s.start),
                         reinterpret_cast<const unsigned char*>(payload.data() + s.start)) != 0)
        throw fail(errno);
    }
    tried.push_back(std::move(segments));
    errno = 0;
    QRcode* qr = QRcode_encodeInput(input.get());
    if (qr == nullptr) {
      err = errno;
      continue;
    }
    if (!best || qr->width < best->width) best.reset(qr);
    else QRcode_free(qr);
  }
  if (!best) throw fail(err);
  auto m = std::make_shared<QrMatrix>();
  m->width = static_cast<uint32_t>(best->width);
  const size_t n = static_cast<size_t>(m->width) * m->width;
  m->modules.resize(n);
  for (size_t k = 0; k < n; ++k) m->modules[k] = best->data[k] & 1;  // bit 0: dark
  return m;
}

struct QrKey {
  std::string payload;
  Ecc ecc;
  bool operator==(const QrKey&) const = default;
};

struct QrKeyHash {
  size_t operator()(const QrKey& k) const noexcept {
    return std::hash<std::string>{}(k.payload) ^ (static_cast<size_t>(k.ecc) * 0x9E3779B97F4A7C15ull);
  }
};

// The most recently used codes; a refused text is kept too, so a sheet whose code can't be
// made doesn't try the encoder again on every frame.
class QrCache {
 public:
  std::shared_ptr<const QrMatrix> get(std::string_view payload, Ecc ecc) {
    if (payload.size() > kLongestCached) return encode(payload, ecc);
    QrKey key{std::string(payload), ecc};
    {
      std::lock_guard lock(mutex_);
      if (auto it = index_.find(key); it != index_.end()) {
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->second.value();
      }
    }
    Entry entry;
    try {
      entry.matrix = encode(payload, ecc);
    } catch (const Error& e) {
      entry.error = e.chain();
    }
    std::lock_guard lock(mutex_);
    if (index_.find(key) == index_.end()) {
      entries_.emplace_front(key, entry);
      index_.emplace(std::move(key), entries_.begin());
      if (entries_.size() > kEntries) {
        index_.erase(entries_.back().first);
        entries_.pop_back();
      }
    }
    return entry.value();
  }

 private:
  struct Entry {
    std::shared_ptr<const QrMatrix> matrix;
    std::vector<std::string> error;
    std::shared_ptr<const QrMatrix> value() const {
      if (!matrix) throw Error(error);
      return matrix;
    }
  };
  static constexpr size_t kEntries = 64;
  // Longer than any text a QR symbol holds: refused anyway, not worth keeping.
  static constexpr size_t kLongestCached = 8192;

  std::mutex mutex_;
  std::list<std::pair<QrKey, Entry>> entries_;  // most recent first
  std::unordered_map<QrKey, std::list<std::pair<QrKey, Entry>>::iterator, QrKeyHash> index_;
};

QrCache& qr_cache() {
  static QrCache cache;
  return cache;
}

// [SECTION] Helpers

Box merge(const Box& a, const Box& b) {
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
          {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

plan::Mark centred_mark(plan::Point centre, double size, registration::MarkShape shape) {
  return {{centre.x - size / 2, centre.y - size / 2}, size, shape};
}

}  // namespace

std::shared_ptr<const QrMatrix> qr_matrix(std::string_view payload, Ecc ecc) { return qr_cache().get(payload, ecc); }

double cut_reach_mm(const layout::Layout& layout, const PageWindow& window) {
  // max() drops a NaN; the layout check refuses one anyway.
  return std::max(0.0, layout.marks.cut_offset_mm) + std::max(0.0, window.blade_mm);
}

std::vector<CodeMark> Marking::codes() const {
  std::vector<CodeMark> out;
  for (const MarkedPage& p : pages)
    if (p.code) out.push_back(*p.code);
  return out;
}

Box placed_box(const layout::Layout& layout, size_t placement) {
  const layout::Placement& p = layout.placements[placement];
  if (p.item >= layout.items.size()) throw Error::format("placement refers to missing item {}", p.item);
  const layout::JobItem& item = layout.items[p.item];
  const bool swap = p.rotation.swaps_sides();
  const double across = swap ? item.height_mm : item.width_mm;
  const double along = swap ? item.width_mm : item.height_mm;
  return {{p.x_mm, p.y_mm}, {p.x_mm + across, p.y_mm + along}};
}

std::optional<Box> pieces_box(const layout::Layout& layout, std::span<const size_t> placements) {
  std::optional<Box> box;
  for (size_t k : placements) {
    const Box b = placed_box(layout, k);
    box = box ? merge(*box, b) : b;
  }
  return box;
}

std::vector<std::pair<double, double>> page_spans(std::span<const std::pair<double, double>> spans, double length_mm,
                                                  double top_mm, double bottom_mm, double gap_mm) {
  std::vector<std::pair<double, double>> sorted(spans.begin(), spans.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
  // Pieces closer than the marks of two pages and the gap between them stay on one page.
  const double join_below = top_mm + bottom_mm + gap_mm - kTol;
  std::vector<std::pair<double, double>> blocks;
  for (const auto& s : sorted) {
    if (!blocks.empty() && s.first - blocks.back().second < join_below)
      blocks.back().second = std::max(blocks.back().second, s.second);
    else blocks.push_back(s);
  }
  const filter::Paginate window{length_mm, top_mm, bottom_mm, gap_mm};
  const std::vector<filter::ContentBreak> breaks = window.content_breaks(blocks);
  std::vector<std::pair<double, double>> out;
  out.reserve(breaks.size());
  for (const filter::ContentBreak& b : breaks) {
    if (b.split) {
      const double x = b.start;
      std::pair<double, double> block{x, x};
      for (const auto& bl : blocks)
        if (bl.first <= x + kTol && x < bl.second) {
          block = bl;
          break;
        }
      throw Error::format(
          "the pieces from {:.0f} mm run {:.0f} mm with no room between them for page marks: a page of this cutter "
          "holds {:.1f} mm of pieces between its marks. Nest again, or make them shorter.",
          block.first, block.second - block.first, length_mm - top_mm - bottom_mm);
    }
    out.emplace_back(b.start, b.end);
  }
  return out;
}

Marking points_qr(const registration::Registration::PointsQr& reg, const layout::Layout& layout,
                  const PageWindow& window, bool mirrored, const std::optional<std::string>& code) {
  const size_t n = layout.placements.size();
  if (n == 0) throw Error("nothing to cut");
  const double m = reg.mark.size_mm, o = reg.mark.outset_mm;
  const double c = reg.code.size_mm, g = reg.code.gap_mm;
  // The marks stand around the cut line, which runs `reach` outside the pieces.
  const double reach = cut_reach_mm(layout, window);
  const double top = reach + o + std::max(m, c) / 2;  // the top marks, and the code centred on mark 1's line
  const double bottom = reach + o + m / 2;
  const double side = bottom;

  std::vector<Box> boxes(n);
  std::vector<std::pair<double, double>> spans(n);
  double first = 0, last = 0;
  for (size_t k = 0; k < n; ++k) {
    boxes[k] = placed_box(layout, k);
    spans[k] = {boxes[k].min.y, boxes[k].max.y};
    first = k == 0 ? spans[k].first : std::min(first, spans[k].first);
    last = k == 0 ? spans[k].second : std::max(last, spans[k].second);
  }

  std::vector<std::pair<double, double>> pages;
  if (window.length_mm && reg.per_page) {
    pages = page_spans(spans, *window.length_mm, top, bottom, window.gap_mm);
  } else {
    if (window.length_mm && (last - first) + top + bottom > *window.length_mm + kTol)
      throw Error::format(
          "the pieces run {:.0f} mm: with the marks that's longer than this cutter's {:.0f} mm page, and its marks "
          "aren't printed page by page",
          last - first, *window.length_mm);
    pages.emplace_back(first, last);
  }

  Marking out;
  out.page_of.assign(n, kNoPage);
  out.per_page = reg.per_page;
  out.mirrored = mirrored;
  out.system = registration::MarkSystem::PointsQr;
  const double label_room = layout.marks.label ? layout.marks.label_height_mm : 0;

  for (size_t i = 0; i < pages.size(); ++i) {
    const auto [s, e] = pages[i];
    std::optional<Box> box;
    for (size_t k = 0; k < n; ++k) {
      if (out.page_of[k] != kNoPage || spans[k].first < s - kTol || spans[k].second > e + kTol) continue;
      out.page_of[k] = i;
      box = box ? merge(*box, boxes[k]) : boxes[k];
    }
    if (!box) throw Error::format("page {} has no pieces", i + 1);
    const Box b = *box;

    if (i > 0) {
      const double end_before = out.pages.back().along.second;
      if ((b.min.y - top) - end_before + kTol < window.gap_mm)
        throw Error::format(
            "pages {} and {} are {:.1f} mm apart; this cutter's marks need {:.1f} mm between the pieces of one page and "
            "the next. Nest again, or move page {}'s pieces down.",
            i, i + 1, b.min.y - pages[i - 1].second, top + window.gap_mm + bottom, i + 1);
    } else if ((b.min.y - top) + kTol < label_room) {
      throw Error::format(
          "contour cut needs {:.1f} mm free above the first pieces for this cutter's marks and QR code; move them down "
          "{:.1f} mm or raise the lead margin",
          top, label_room - (b.min.y - top));
    }
    if (i + 1 == pages.size() && b.max.y + bottom > layout.sheet_length_mm + kTol)
      throw Error::format(
          "contour cut needs {:.1f} mm free below the last pieces for this cutter's marks; raise the tail margin by "
          "{:.1f} mm",
          bottom, b.max.y + bottom - layout.sheet_length_mm);
    if (b.min.x - side < -kTol)
      throw Error::format("this cutter's marks need {:.1f} mm free left of the pieces; move them right {:.1f} mm", side,
                          side - b.min.x);
    if (b.max.x + side > layout.sheet_width_mm + kTol)
      throw Error::format("this cutter's marks need {:.1f} mm free right of the pieces; move them left {:.1f} mm", side,
                          b.max.x + side - layout.sheet_width_mm);

    const size_t first_mark = out.marks.size();
    const double out_by = reach + o;
    out.marks.push_back(centred_mark({b.min.x - out_by, b.min.y - out_by}, m, reg.mark.shape));
    out.marks.push_back(centred_mark({b.max.x + out_by, b.min.y - out_by}, m, reg.mark.shape));
    out.marks.push_back(centred_mark({b.min.x - out_by, b.max.y + out_by}, m, reg.mark.shape));
    out.marks.push_back(centred_mark({b.max.x + out_by, b.max.y + out_by}, m, reg.mark.shape));
    const std::span<const plan::Mark> own(out.marks.data() + first_mark, 4);
    const size_t one = first_mark + registration::mark_one(own, mirrored)->first;

    std::optional<std::string> text;
    if (code) text = pages.size() == 1 ? *code : fmt::format("{}-{}", *code, i + 1);
    const std::string payload = text ? *text : std::string("tavelon");
    // Made even when codes are off, so a text no code can hold fails the same either way.
    const std::shared_ptr<const QrMatrix> matrix = qr_matrix(payload, reg.code.ecc);

    std::optional<CodeMark> placed;
    if (!layout.marks.qr_off) {
      const plan::Point mc = out.marks[one].centre();
      const double dx = m / 2 + g + c / 2;
      const plan::Point cc{mirrored ? mc.x - dx : mc.x + dx, mc.y};
      const plan::Point at{cc.x - c / 2, cc.y - c / 2};
      const double quiet = c * reg.code.quiet_modules / matrix->width;
      const double lo_x = at.x - quiet, hi_x = at.x + c + quiet;
      const double lo_y = at.y - quiet, hi_y = at.y + c + quiet;
      for (const plan::Mark& mk : own) {
        const bool across = lo_x < mk.at_mm.x + mk.size_mm - kTol && hi_x - kTol > mk.at_mm.x;
        const bool along = lo_y < mk.at_mm.y + mk.size_mm - kTol && hi_y - kTol > mk.at_mm.y;
        if (across && along)
          throw Error::format(
              "the pieces on page {} are {:.1f} mm wide: too narrow for the QR code and its quiet zone beside mark 1 "
              "(this cutter needs {:.1f} mm)",
              i + 1, b.max.x - b.min.x, m + g + c + quiet - 2 * out_by);
      }
      // Centred on mark 1's line, the code's lower half must end before the cut line does.
      if (at.y + c > b.min.y - reach + kTol)
        throw Error::format(
            "this cutter's {} mm QR code, centred on mark 1 {} mm out from the cut line, reaches {:.1f} mm over it: "
            "give its marks an outset of at least {:.1f} mm, or make the code smaller",
            vask_base::fmt_f64(c), vask_base::fmt_f64(o), at.y + c - (b.min.y - reach), c / 2);
      placed = CodeMark{i, payload, at, c, mirrored};
    }

    out.pages.push_back(MarkedPage{one, std::move(text), std::move(placed), b, {b.min.y - top, b.max.y + bottom},
                                   IndexRange{first_mark, out.marks.size()}});
  }
  return out;
}

}  // namespace corvel_core::cutter::marking
