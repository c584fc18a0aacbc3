/*
 * Gathers the filter settings into one FilterSettings record and turns that record into its other
 * forms. from_stored checks the plain lengths and joins them with the stored filters, and
 * filters_file gives the stored part back. cut_choice writes a smaller table of nodes, and the
 * debug_text overloads build the diagnostic text, with the one for FilterSettings calling those
 * for the single filters.
 */
#include "core/cutter/filter/settings.hpp"

#include <cmath>

#include "core/cutter/tagged.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::filter {

namespace {

std::string f64(double v) { return vask_base::debug_f64(v); }

// An absent filter is written as false, so its key still appears in the table.
template <class R>
vask_base::Node on_or_off(const std::optional<R>& v) {
  return v ? v->serialize() : vask_base::Node::boolean(false);
}

}  // namespace

// [SECTION] Serializers: every field, in field order

namespace weed {
vask_base::Node WeedBorder::serialize() const { return vask_base::to_node(*this); }
vask_base::Node WeedLines::serialize() const { return vask_base::to_node(*this); }
}  // namespace weed

namespace order {
vask_base::Node Order::serialize() const { return vask_base::to_node(*this); }
}  // namespace order

namespace scale {
vask_base::Node ScaleCalibration::serialize() const { return vask_base::to_node(*this); }
}  // namespace scale

// [SECTION] Settings

void check_above_0(std::string_view key, double v) {
  // NaN and infinity are refused with the same message as 0 or less.
  if (!(std::isfinite(v) && v > 0)) throw vask_base::Error::format("{} must be above 0", key);
}

// Unlike check_above_0 this lets 0 through, which the overcut and minimum segment filters take as
// "leave the op as it is".
void check_not_negative(std::string_view key, double v) {
  if (!(std::isfinite(v) && v >= 0)) throw vask_base::Error::format("{} can't be negative", key);
}

FilterSettings FilterSettings::from_stored(const FiltersFile& filters, std::optional<double> tile_mm,
                                           double page_gap_mm, double overcut_mm) {
  // An absent tile length is valid and skips the check. The checks run in this order, so with
  // several bad values the error names the first. The filter records are copied unchecked: a
  // perforation, pull direction or scale is checked only when its apply runs.
  if (tile_mm) check_above_0("tile_mm", *tile_mm);
  check_not_negative("page_gap_mm", page_gap_mm);
  check_not_negative("overcut_mm", overcut_mm);
  check_not_negative("min_segment_mm", filters.min_segment_mm);
  // The values are matched by position, so their order must follow the fields of FilterSettings.
  // Several neighbours are plain doubles, and swapping two of them would still compile.
  return FilterSettings{filters.clip_to_bed, tile_mm,          page_gap_mm,     filters.weed_border,
                        filters.weed_lines,  filters.perforate, filters.order,   filters.pull_cut,
                        overcut_mm,          filters.min_segment_mm, filters.scale};
}

// Leaves out tile_mm, page_gap_mm and overcut_mm, which from_stored takes as separate arguments.
// To get the same settings back, a caller has to keep those three as well.
FiltersFile FilterSettings::filters_file() const {
  return FiltersFile{clip_to_bed, weed_border, weed_lines, perforate, order, pull_cut, min_segment_mm, scale};
}

vask_base::Node FilterSettings::cut_choice() const {
  using vask_base::Node;
  // Only these three filters are written; changes to the others, such as perforate or scale, don't
  // show in this table.
  Node filters = Node::table();
  filters.set("weed_border", on_or_off(weed_border));
  filters.set("weed_lines", on_or_off(weed_lines));
  filters.set("order", on_or_off(order));
  Node out = Node::table();
  out.set("filters", std::move(filters));
  // An unset tile length leaves its key out altogether, unlike a filter that is off, which is
  // written as false.
  if (tile_mm) out.set("tile_mm", Node::f64(*tile_mm));
  out.set("page_gap_mm", Node::f64(page_gap_mm));
  return out;
}

// [SECTION] Diagnostic text

std::string debug_text(const weed::WeedBorder& v) {
  return DebugText("WeedBorder")
      .field("offset_mm", f64(v.offset_mm))
      .field("radius_mm", f64(v.radius_mm))
      .field("include_marks", debug_bool(v.include_marks))
      .finish();
}

std::string debug_text(const weed::WeedLines& v) {
  return DebugText("WeedLines")
      .field("margin_mm", f64(v.margin_mm))
      .field("min_gap_mm", f64(v.min_gap_mm))
      .field("across", debug_bool(v.across))
      .field("along", debug_bool(v.along))
      .finish();
}

std::string debug_text(const perforate::Perforate& v) {
  return DebugText("Perforate").field("cut_mm", f64(v.cut_mm)).field("gap_mm", f64(v.gap_mm)).finish();
}

std::string debug_text(const order::Order& v) {
  return DebugText("Order")
      .field("inner_first", debug_bool(v.inner_first))
      .field("by_pass", debug_bool(v.by_pass))
      .field("nearest_neighbour", debug_bool(v.nearest_neighbour))
      .finish();
}

std::string debug_text(const pull::PullCut& v) {
  return DebugText("PullCut").field("towards", "(" + f64(v.towards.x) + ", " + f64(v.towards.y) + ")").finish();
}

std::string debug_text(const scale::ScaleCalibration& v) {
  return DebugText("ScaleCalibration").field("x", f64(v.x)).field("y", f64(v.y)).finish();
}

std::string debug_text(const FilterSettings& v) {
  // One generic lambda serves each optional record, as the type inside picks the debug_text
  // overload. A new filter record therefore needs an overload of its own before it can be listed
  // here.
  auto some = [](const auto& o) { return debug_opt(o, [](const auto& r) { return debug_text(r); }); };
  return DebugText("FilterSettings")
      .field("clip_to_bed", debug_bool(v.clip_to_bed))
      .field("tile_mm", debug_opt(v.tile_mm, f64))
      .field("page_gap_mm", f64(v.page_gap_mm))
      .field("weed_border", some(v.weed_border))
      .field("weed_lines", some(v.weed_lines))
      .field("perforate", some(v.perforate))
      .field("order", some(v.order))
      .field("pull_cut", some(v.pull_cut))
      .field("overcut_mm", f64(v.overcut_mm))
      .field("min_segment_mm", f64(v.min_segment_mm))
      .field("scale", some(v.scale))
      .finish();
}

}  // namespace corvel_core::cutter::filter
