// The rectangle nester: maximal free rectangles, twelve packings, the shortest kept.
//
// [SECTION] Width check and pieces
// [SECTION] One packing
// [SECTION] RectNester::nest
#include <algorithm>
#include <array>
#include <cmath>

#include "core/cutter/total_order.hpp"
#include "core/nest/nester.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::nest {

using vask_base::Error;

// Measured from the strip's start to the lowest piece edge, so the gap below the last piece does
// not count. A 50 mm long piece at y = 62 on a strip starting at 7 gives 105. No placements give
// 0.
double nested_height(std::span<const JobItem> items, std::span<const Placement> placements, double start_y_mm) {
  double h = 0;
  for (const Placement& p : placements) {
    const JobItem& it = items[static_cast<size_t>(p.item)];
    h = std::max(h, p.y_mm + along_mm(it, p.rotation) - start_y_mm);
  }
  return h;
}

// Item indices in input order, one per copy. A count of 0 is taken as 1, the same rule pieces_of
// follows, so both nesters place the same number of pieces.
std::vector<size_t> entries(std::span<const JobItem> items) {
  std::vector<size_t> out;
  for (size_t i = 0; i < items.size(); ++i) out.insert(out.end(), std::max<uint32_t>(items[i].copies, 1), i);
  return out;
}

namespace {

// [SECTION] Width check and pieces

struct Piece {
  size_t item;
  double w, h;  // as stored, not turned
  bool can_turn;
};

std::vector<Piece> pieces_of(std::span<const JobItem> items, const NestArea& area) {
  // The tolerance admits a width that is over the sheet by rounding alone.
  const double w_max = area.width_mm + kNestTolMm;
  std::vector<Piece> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const JobItem& it = items[i];
    bool can_turn = false;
    // Stays null while the item is acceptable; setting it to any string makes the call throw
    // below.
    const char* suffix = nullptr;
    // An item wider than the sheet is kept if its other side fits. Marking it can_turn is enough:
    // pack still tries it upright, but no free rectangle is that wide, so 150 × 40 on a 100 mm
    // sheet can come out turned and no other way.
    if (area.rotate) {
      if (it.width_mm <= w_max)
        can_turn = it.allow_rotate;
      else if (!it.allow_rotate)
        suffix = " (rotation not allowed)";
      else if (it.height_mm <= w_max)
        can_turn = true;
      else
        suffix = "";
    } else if (!(it.width_mm <= w_max)) {
      suffix = it.allow_rotate ? "" : " (rotation not allowed)";
    }
    if (suffix)
      throw Error::format("{} is {:.0f} mm wide, wider than the {:.0f} mm sheet{}", it.id, it.width_mm, area.width_mm,
                          suffix);
    // Copies sit next to each other in item order, and the stable sort in nest relies on that
    // order for ties.
    out.insert(out.end(), std::max<uint32_t>(it.copies, 1), Piece{i, it.width_mm, it.height_mm, can_turn});
  }
  return out;
}

// [SECTION] One packing

enum class Rule { BottomLeft, BestShortSide, BestArea };

// Strip coordinates: y is 0 at the start of the nest and grows along the film. nest adds
// start_y_mm at the end.
struct Rect {
  double x, y, w, h;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
};

// Because of the tolerance, two nearly equal rectangles contain each other, which is the case
// dropped_by has to settle.
bool contains(const Rect& a, const Rect& b) {
  return a.x <= b.x + kNestTolMm && a.y <= b.y + kNestTolMm && a.right() >= b.right() - kNestTolMm &&
         a.bottom() >= b.bottom() - kNestTolMm;
}

struct Packing {
  std::vector<Placement> placements;
  double height = 0;
};

// The free list with its splits and pruning. Rectangles that survived the last pruning never
// contain one another, so only pairs with a new rectangle need checking.
class FreeList {
 public:
  explicit FreeList(Rect first) : rects_{first} {}
  const std::vector<Rect>& rects() const { return rects_; }

  // Takes a footprint out of the free space. A free rectangle it overlaps is replaced by up to
  // four leftovers, each keeping the full height or width of the old one, so leftovers may overlap
  // one another. A 35 × 25 footprint in the corner of a 105 wide rectangle leaves a 70 wide strip
  // to its right over the full height and a 105 wide one from y = 25 down.
  void place(const Rect& fp) {
    next_.clear();
    fresh_.clear();
    for (const Rect& f : rects_) {
      // Footprints that merely touch a free rectangle, or enter it by less than the tolerance,
      // leave it whole. Otherwise rounding would split neighbours into near copies of themselves.
      const bool overlaps = fp.x < f.right() - kNestTolMm && fp.right() > f.x + kNestTolMm &&
                            fp.y < f.bottom() - kNestTolMm && fp.bottom() > f.y + kNestTolMm;
      if (!overlaps) {
        next_.push_back(f);
        fresh_.push_back(false);
        continue;
      }
      auto add = [&](Rect r) {
        next_.push_back(r);
        fresh_.push_back(true);
      };
      if (fp.x > f.x) add({f.x, f.y, fp.x - f.x, f.h});
      if (fp.right() < f.right()) add({fp.right(), f.y, f.right() - fp.right(), f.h});
      if (fp.y > f.y) add({f.x, f.y, f.w, fp.y - f.y});
      if (fp.bottom() < f.bottom()) add({f.x, fp.bottom(), f.w, f.bottom() - fp.bottom()});
    }
    prune();
  }

 private:
  // i goes when another rectangle contains it; of two that contain each other the first stays.
  bool dropped_by(size_t i, size_t j) const {
    // Without the index test two equal rectangles would remove each other and their space would be
    // lost.
    return contains(next_[j], next_[i]) && (j < i || !contains(next_[i], next_[j]));
  }
  void prune() {
    fresh_list_.clear();
    for (size_t j = 0; j < next_.size(); ++j)
      if (fresh_[j]) fresh_list_.push_back(j);
    rects_.clear();
    for (size_t i = 0; i < next_.size(); ++i) {
      bool drop = false;
      if (fresh_[i]) {
        for (size_t j = 0; j < next_.size() && !drop; ++j) drop = j != i && dropped_by(i, j);
      } else {
        for (size_t j : fresh_list_)
          if ((drop = dropped_by(i, j))) break;
      }
      if (!drop) rects_.push_back(next_[i]);
    }
  }

  std::vector<Rect> rects_, next_;
  std::vector<bool> fresh_;
  std::vector<size_t> fresh_list_;
};

// Places the pieces in the given order, without backtracking, and returns false when one finds no
// room. The out argument is reused between calls, so it is cleared first.
bool pack(std::span<const Piece> pieces, double width, double gap, Rule rule, Packing& out) {
  double total = 1;
  // Long enough for all pieces stacked on end with their gaps, so the strip's length does not
  // limit the packing.
  for (const Piece& p : pieces) total += gap + std::max(p.w, p.h);
  // A footprint carries its gap on the right and below. The extra gap in the width lets the last
  // piece of a row end at the sheet edge: three 30 mm pieces with a 5 mm gap need 105, which is
  // 100 + 5.
  FreeList free_list({0, 0, width + gap, total});
  out.placements.clear();
  out.height = 0;

  for (const Piece& p : pieces) {
    struct Best {
      bool found = false;
      double primary = 0, secondary = 0;
      Rect at{};
      bool turned = false;
    } best;
    for (int turned = 0; turned < 2; ++turned) {
      // Turning a square gains nothing, so its second pass is skipped.
      if (turned && !(p.can_turn && std::fabs(p.w - p.h) > kNestTolMm)) break;
      const double fw = (turned ? p.h : p.w) + gap;
      const double fh = (turned ? p.w : p.h) + gap;
      for (const Rect& f : free_list.rects()) {
        if (!(f.w >= fw - kNestTolMm && f.h >= fh - kNestTolMm)) continue;
        // The footprint's lower edge decides first under all three rules; the rule itself only
        // breaks ties.
        const double primary = f.y + fh;
        double secondary = 0;
        switch (rule) {
          case Rule::BottomLeft: secondary = f.x; break;
          case Rule::BestShortSide: secondary = std::min(f.w - fw, f.h - fh); break;
          case Rule::BestArea: secondary = f.w * f.h - fw * fh; break;
        }
        // Strict comparisons keep the first find on a full tie, so upright beats turned and an
        // earlier free rectangle beats a later one.
        if (!best.found || primary < best.primary || (primary == best.primary && secondary < best.secondary))
          best = {true, primary, secondary, {f.x, f.y, fw, fh}, turned != 0};
      }
    }
    if (!best.found) return false;
    // Placements are in packing order, not item order; the item index links them back.
    out.placements.push_back({p.item, best.at.x, best.at.y, Rotation::quarters(best.turned ? 1 : 0)});
    out.height = std::max(out.height, best.at.y + best.at.h - gap);
    free_list.place(best.at);
  }
  return true;
}

}  // namespace

// [SECTION] RectNester::nest

std::vector<Placement> RectNester::nest(std::span<const JobItem> items, const NestArea& area) const {
  const std::vector<Piece> pieces = pieces_of(items, area);
  if (pieces.empty()) return {};

  using Key = double (*)(const Piece&);
  static constexpr std::array<Key, 4> kOrders = {
      [](const Piece& p) { return p.w * p.h; },
      [](const Piece& p) { return p.h; },
      [](const Piece& p) { return p.w; },
      [](const Piece& p) { return std::max(p.w, p.h); },
  };
  std::optional<Packing> best;
  Packing trial;
  std::vector<Piece> order;
  for (Key key : kOrders) {
    order = pieces;
    // Largest key first. Stability keeps equal pieces in input order, which makes the result
    // repeatable.
    std::stable_sort(order.begin(), order.end(), [key](const Piece& a, const Piece& b) {
      return cutter::total_order_key(key(a)) > cutter::total_order_key(key(b));
    });
    for (Rule rule : {Rule::BottomLeft, Rule::BestShortSide, Rule::BestArea}) {
      if (!pack(order, area.width_mm, area.gap_mm, rule, trial)) continue;
      // A later packing must be shorter by more than the tolerance, so of equal ones the earliest
      // stays.
      if (!best || trial.height < best->height - kNestTolMm) best = trial;
    }
  }
  if (!best) throw Error("every piece fits the sheet width");
  for (Placement& p : best->placements) p.y_mm += area.start_y_mm;
  return std::move(best->placements);
}

}  // namespace corvel_core::nest
