#include "core/white/white.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::white {

BitMask::BitMask(uint32_t w, uint32_t h, uint32_t keep)
    : width(w),
      height(h),
      words_per_row(static_cast<uint32_t>((w + uint64_t{63}) / 64)),
      held(keep == 0 || keep > h ? h : keep) {
  words.assign(size_t{words_per_row} * held, 0);
}

// [SECTION] Background removal

namespace {

struct Matcher {
  float key[3];
  float tol2;
  explicit Matcher(std::array<uint8_t, 3> k, float tolerance)
      : key{float(k[0]), float(k[1]), float(k[2])}, tol2(tolerance * tolerance) {}
  bool operator()(const uint8_t* p) const {
    if (p[3] == 0) return false;
    const float dr = float(p[0]) - key[0], dg = float(p[1]) - key[1], db = float(p[2]) - key[2];
    return dr * dr + dg * dg + db * db <= tol2;
  }
};

void flood(std::span<uint8_t> rgba, uint32_t width, uint32_t height, const Matcher& match) {
  const size_t n = size_t{width} * height;
  std::vector<uint8_t> visited(n, 0);
  std::vector<size_t> stack;
  auto visit = [&](size_t i) {
    if (!visited[i] && match(rgba.data() + 4 * i)) {
      visited[i] = 1;
      stack.push_back(i);
    }
  };
  for (uint32_t x = 0; x < width; ++x) {
    visit(x);
    visit(size_t{height - 1} * width + x);
  }
  for (uint32_t y = 0; y < height; ++y) {
    visit(size_t{y} * width);
    visit(size_t{y} * width + width - 1);
  }
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const uint32_t x = static_cast<uint32_t>(i % width), y = static_cast<uint32_t>(i / width);
    if (x > 0) visit(i - 1);
    if (x + 1 < width) visit(i + 1);
    if (y > 0) visit(i - width);
    if (y + 1 < height) visit(i + width);
  }
  for (size_t i = 0; i < n; ++i)
    if (visited[i]) rgba[4 * i + 3] = 0;
}

}  // namespace

void remove_background(std::span<uint8_t> rgba, uint32_t width, uint32_t height, config::BackgroundRemoval mode,
                       std::array<uint8_t, 3> key, float tolerance) {
  const Matcher match(key, tolerance);
  switch (mode) {
    case config::BackgroundRemoval::Off:
      return;
    case config::BackgroundRemoval::Global: {
      const size_t pixels = rgba.size() / 4;
      tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, size_t{1} << 15), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
          if (match(rgba.data() + 4 * i)) rgba[4 * i + 3] = 0;
      });
      return;
    }
    case config::BackgroundRemoval::Flood: {
      // No pixels: nothing to flood, whatever size comes with them.
      if (rgba.empty() || width == 0 || height == 0) return;
      const unsigned __int128 need = static_cast<unsigned __int128>(width) * height * 4;
      if (need > rgba.size())
        throw vask_base::Error(fmt::format("an RGBA buffer of {} bytes is too short for {} x {} pixels", rgba.size(),
                                           width, height));
      flood(rgba, width, height, match);
      return;
    }
  }
}

// [SECTION] Choke

namespace {

constexpr uint32_t kBandRows = 64;

// A row's bits shifted by one pixel towards higher (up) or lower x, 0 coming in from past
// either end; bits past the width stay 0, as the rows' are.
void shift_up(const uint64_t* in, uint64_t* out, uint32_t words) {
  uint64_t carry = 0;
  for (uint32_t j = 0; j < words; ++j) {
    const uint64_t w = in[j];
    out[j] = (w << 1) | carry;
    carry = w >> 63;
  }
}
void shift_down(const uint64_t* in, uint64_t* out, uint32_t words) {
  for (uint32_t j = 0; j < words; ++j) out[j] = (in[j] >> 1) | (j + 1 < words ? in[j + 1] << 63 : 0);
}

// A pixel survives a row offset whose largest eroding run distance is r exactly when the
// pixels from x − r to x + r of that row are all set and inside it (the distance to the
// nearest unset pixel, ends counting as unset, is above r). That is the row ANDed with its
// shifts by 1..r either way, which grows one pixel a step: E(r) = E(r−1) & E(r−1)«1 & E(r−1)»1,
// 64 pixels to an operation. A band's rows are eroded in place from radius to radius, each
// radius ANDed into the output rows of the offsets that use it.
struct ChokePlan {
  enum Kind : uint8_t { Keep, Clear, Erode } kind = Keep;
  uint32_t ky = 0;
  // Per row offset k (index k + ky): the largest run distance that still erodes (F + G ≤ 1;
  // G grows with the distance), or -1 when the offset is ignored (F > 1).
  std::vector<int> erodes_up_to;
  std::vector<int> radii;  // the distinct ones, smallest first

  ChokePlan(double rx, double ry, uint32_t height) {
    if (rx <= 0 && ry <= 0) return;
    const uint64_t ky_full = ry > 0 ? vask_base::saturating_cast<uint64_t>(std::floor(ry)) : 0;
    const uint64_t rx_floor = rx > 0 ? vask_base::saturating_cast<uint64_t>(std::floor(rx)) : 0;
    // Run distances count up to cap: an offset that erodes a run of cap erodes every run.
    const int cap = static_cast<int>(std::min<uint64_t>(rx_floor, 254) + 1);
    const double inf = std::numeric_limits<double>::infinity();
    const double ax = rx > 0 ? 1.0 / (rx * rx) : inf;
    const double ay = ry > 0 ? 1.0 / (ry * ry) : inf;
    kind = Clear;
    // Reaching further than the mask is tall, every row sees the mask's edge within its ellipse.
    if (ky_full > height) return;
    ky = static_cast<uint32_t>(ky_full);
    erodes_up_to.assign(2 * size_t{ky} + 1, -1);
    int widest = 0;
    for (int64_t k = -int64_t{ky}; k <= int64_t{ky}; ++k) {
      const double f = k == 0 ? 0.0 : ay * (static_cast<double>(k) * static_cast<double>(k));
      if (f > 1) continue;
      int dmax = 0;  // an unset pixel (d = 0) always erodes: F + 0 ≤ 1
      for (int d = 1; d <= cap; ++d)
        if (f + ax * static_cast<double>(d * d) <= 1) dmax = d;
      erodes_up_to[static_cast<size_t>(k + ky)] = dmax;
      widest = std::max(widest, dmax);
    }
    // Every pixel of every row has an offset that erodes it (offset 0 is never ignored).
    if (widest >= cap) return;
    kind = Erode;
    for (int d : erodes_up_to)
      if (d >= 0) radii.push_back(d);
    std::sort(radii.begin(), radii.end());
    radii.erase(std::unique(radii.begin(), radii.end()), radii.end());
  }
};

// The bands of rows [gs, ge) of a mask, choked in place top to bottom: a band reads its own
// rows and those below it unchanged in the mask, the rows above it from the copy kept before
// the band above wrote them, and rows outside [gs, ge) from copies of the original rows above
// gs (`edge_above`, from `above_from`) and from ge on (`edge_below`, from `below_from`).
class BandRun {
 public:
  BandRun(const ChokePlan& plan, BitMask& mask, uint32_t gs, uint32_t ge, const uint64_t* edge_above,
          uint32_t above_from, const uint64_t* edge_below, uint32_t below_from)
      : plan_(plan),
        m_(mask),
        gs_(gs),
        ge_(ge),
        edge_above_(edge_above),
        edge_above_from_(above_from),
        edge_below_(edge_below),
        edge_below_from_(below_from),
        above_from_(gs),
        up_(mask.words_per_row),
        down_(mask.words_per_row) {}

  // Rows [r0, min(ge, r0 + kBandRows)), after the band above.
  void band(uint32_t r0) {
    const uint32_t h = m_.height, words = m_.words_per_row, ky = plan_.ky;
    const uint32_t r1 = std::min(ge_, r0 + kBandRows);
    const uint32_t in0 = r0 > ky ? r0 - ky : 0;
    const uint32_t in1 = static_cast<uint32_t>(std::min<uint64_t>(h, uint64_t{r1} + ky));
    // The band's rows as they were before the choke, eroded radius after radius in place.
    rows_.resize(size_t{in1 - in0} * words);
    for (uint32_t y = in0; y < in1; ++y) {
      const uint64_t* from;
      if (y >= ge_) from = edge_below_ + size_t{y - edge_below_from_} * words;
      else if (y >= r0) from = m_.words.data() + m_.line(y) * words;
      else if (y >= gs_) from = above_.data() + size_t{y - above_from_} * words;
      else from = edge_above_ + size_t{y - edge_above_from_} * words;
      std::copy(from, from + words, rows_.begin() + static_cast<ptrdiff_t>(size_t{y - in0} * words));
    }
    const uint32_t next_from = std::max(gs_, r1 > ky ? r1 - ky : 0);
    next_above_.assign(rows_.begin() + static_cast<ptrdiff_t>(size_t{next_from - in0} * words),
                       rows_.begin() + static_cast<ptrdiff_t>(size_t{r1 - in0} * words));
    done_.assign(size_t{r1 - r0} * words, 0);
    inside_.assign(r1 - r0, 1);
    const std::vector<int>& erodes_up_to = plan_.erodes_up_to;
    for (uint32_t i = r0; i < r1; ++i) {
      for (int64_t k = -int64_t{ky}; k <= int64_t{ky}; ++k)
        if (erodes_up_to[static_cast<size_t>(k + ky)] >= 0 && (int64_t{i} + k < 0 || int64_t{i} + k >= int64_t{h}))
          inside_[i - r0] = 0;  // the mask's edge lies within the ellipse of every pixel of the row
      uint64_t* o = done_.data() + size_t{i - r0} * words;
      if (inside_[i - r0]) std::fill(o, o + words, ~uint64_t{0});
    }
    int r = 0;
    for (const int radius : plan_.radii) {
      for (; r < radius; ++r)
        for (uint32_t y = in0; y < in1; ++y) {
          uint64_t* row = rows_.data() + size_t{y - in0} * words;
          shift_up(row, up_.data(), words);
          shift_down(row, down_.data(), words);
          for (uint32_t j = 0; j < words; ++j) row[j] &= up_[j] & down_[j];
        }
      for (uint32_t i = r0; i < r1; ++i) {
        if (!inside_[i - r0]) continue;
        uint64_t* o = done_.data() + size_t{i - r0} * words;
        for (int64_t k = -int64_t{ky}; k <= int64_t{ky}; ++k) {
          if (erodes_up_to[static_cast<size_t>(k + ky)] != radius) continue;
          const uint64_t* e = rows_.data() + static_cast<size_t>(int64_t{i} + k - in0) * words;
          for (uint32_t j = 0; j < words; ++j) o[j] &= e[j];
        }
      }
    }
    for (uint32_t y = r0; y < r1; ++y)  // row by row: a ring may wrap inside the band
      std::copy_n(done_.begin() + static_cast<ptrdiff_t>(size_t{y - r0} * words), words,
                  m_.words.begin() + static_cast<ptrdiff_t>(m_.line(y) * words));
    above_.swap(next_above_);
    above_from_ = next_from;
  }

 private:
  const ChokePlan& plan_;
  BitMask& m_;
  const uint32_t gs_, ge_;
  const uint64_t* const edge_above_;
  const uint32_t edge_above_from_;
  const uint64_t* const edge_below_;
  const uint32_t edge_below_from_;
  std::vector<uint64_t> above_, next_above_;  // original rows [above_from_, r0) of this group
  uint32_t above_from_;
  std::vector<uint64_t> rows_, done_, up_, down_;
  std::vector<uint8_t> inside_;
};

}  // namespace

BitMask choke(BitMask in, double rx, double ry) {
  const ChokePlan plan(rx, ry, in.height);
  if (plan.kind == ChokePlan::Keep) return in;
  if (plan.kind == ChokePlan::Clear) return BitMask(in.width, in.height);

  // Groups of bands run side by side, each group's bands top to bottom; the rows of a
  // neighbouring group come from copies taken before any group starts.
  const uint32_t h = in.height, words = in.words_per_row, ky = plan.ky;
  const uint32_t bands = (h + kBandRows - 1) / kBandRows;
  const uint32_t groups = std::max<uint32_t>(1, std::min<uint32_t>({bands, 32, h / (4 * ky + 1)}));
  const auto group_start = [&](uint32_t g) { return std::min(h, static_cast<uint32_t>(uint64_t{bands} * g / groups) * kBandRows); };
  std::vector<std::vector<uint64_t>> edge(groups + 1);  // original rows [edge_from[g], start + ky)
  std::vector<uint32_t> edge_from(groups + 1);
  for (uint32_t g = 0; g <= groups; ++g) {
    const uint32_t at = group_start(g);
    edge_from[g] = at > ky ? at - ky : 0;
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(h, uint64_t{at} + ky));
    edge[g].assign(in.words.begin() + static_cast<ptrdiff_t>(size_t{edge_from[g]} * words),
                   in.words.begin() + static_cast<ptrdiff_t>(size_t{to} * words));
  }
  tbb::parallel_for(uint32_t{0}, groups, [&](uint32_t g) {
    const uint32_t gs = group_start(g), ge = group_start(g + 1);
    BandRun run(plan, in, gs, ge, edge[g].data(), edge_from[g], edge[g + 1].data(), edge_from[g + 1]);
    for (uint32_t r0 = gs; r0 < ge; r0 += kBandRows) run.band(r0);
  });
  return in;
}

struct RowChoke::State {
  ChokePlan plan;
  std::optional<BandRun> run;
};

RowChoke::RowChoke(BitMask& mask, double rx, double ry)
    : mask_(mask), state_(std::make_unique<State>(State{ChokePlan(rx, ry, mask.height), std::nullopt})) {
  if (state_->plan.kind == ChokePlan::Erode)
    state_->run.emplace(state_->plan, mask_, 0, mask_.height, nullptr, 0, nullptr, mask_.height);
}

RowChoke::~RowChoke() = default;

uint32_t RowChoke::reach() const {
  return state_->plan.kind == ChokePlan::Erode ? kBandRows + state_->plan.ky : 0;
}

uint32_t RowChoke::advance(uint32_t filled) {
  const uint32_t h = mask_.height;
  filled = std::min(filled, h);
  switch (state_->plan.kind) {
    case ChokePlan::Keep: choked_ = std::max(choked_, filled); break;
    case ChokePlan::Clear:
      for (uint32_t y = choked_; y < filled; ++y)
        std::fill_n(mask_.words.begin() + static_cast<ptrdiff_t>(mask_.line(y) * mask_.words_per_row),
                    mask_.words_per_row, 0);
      choked_ = std::max(choked_, filled);
      break;
    case ChokePlan::Erode:
      // A band needs the rows its ellipses reach below it.
      while (choked_ < h && std::min<uint64_t>(h, uint64_t{choked_} + kBandRows + state_->plan.ky) <= filled) {
        state_->run->band(choked_);
        choked_ = std::min(h, choked_ + kBandRows);
      }
      break;
  }
  return choked_;
}

}  // namespace corvel_core::white
