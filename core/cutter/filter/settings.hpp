// core/cutter/filter/settings.hpp: a cutter's plan-filter settings and their stored form.
//
//   weed::WeedBorder, weed::WeedLines, perforate::Perforate, order::Order, pull::PullCut,
//   scale::ScaleCalibration
//                  the settings records of the filters that have settings; each record is
//                  also the filter itself (kName, apply, defined with the filter in its own
//                  file). serialize() writes WeedBorder, WeedLines, Order and ScaleCalibration
//                  as table values, every key, in field order.
//   FiltersFile    the `filters` table of a cutter description as read and written: eight
//                  keys, unknown ones refused; the records inside skip keys they don't know.
//   FilterSettings everything the filter chain is built from: the `filters` table with the
//                  description's top-level `tile_mm`, `page_gap_mm` and `overcut_mm`.
//                  from_stored    the loader's checks, then the settings.
//                  filters_file   the `filters` table back.
//                  cut_choice     weeding, order and tiling as one partial table, off as `false`.
//   check_above_0, check_not_negative   the loader's two number checks.
//   debug_text     the diagnostic form; it keys cached cuts.
//
// Stored form: lengths in mm and factors are numbers (integers read as floats), flags are
// booleans, `towards` is [x, y]. A record may be an inline table, a section, or an array of
// its values in field order, every value given, defaults too. A filter key set
// to `false` means the filter is off: a user's copy of a description stores that explicitly,
// because a key merely left out of the user's copy lets the shipped value through again.
//
// Values are not range-checked when read; each filter checks its own when it runs.
// Including this header does not pull in the filters or the cut plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/cutter/plan/point.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::plan {
struct CutPlan;
}
namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::filter {

// [SECTION] The filters' settings records

namespace weed {

// One closed border round each page's content (pass weed), optionally round its marks too.
struct WeedBorder {
  static constexpr std::string_view kName = "weed border";
  double offset_mm = 0;  // from the content to the border
  double radius_mm = 0;  // corner radius
  bool include_marks = false;

  vask_base::Node serialize() const;
  // Defined in weed.cpp.
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const WeedBorder&) const = default;
};

// Straight weeding lines through the empty stretches between a page's pieces.
struct WeedLines {
  static constexpr std::string_view kName = "weed lines";
  double margin_mm = 0;   // how far a line runs past the content at both ends
  double min_gap_mm = 0;  // narrowest gap that gets a line
  bool across = true;     // lines across the feed, in gaps along y
  bool along = true;      // lines along the feed, in gaps across x

  vask_base::Node serialize() const;
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const WeedLines&) const = default;
};

}  // namespace weed

namespace perforate {

// Perforation ops cut as dashes.
struct Perforate {
  static constexpr std::string_view kName = "perforate";
  double cut_mm = 0;  // length of each cut
  double gap_mm = 0;  // length of each gap

  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const Perforate&) const = default;
};

}  // namespace perforate

namespace order {

// The cut order within each page.
struct Order {
  static constexpr std::string_view kName = "order";
  bool inner_first = false;        // what lies inside a closed cut is cut before it
  bool by_pass = false;            // the passes one after the other, in pass order
  bool nearest_neighbour = false;  // the nearest next op, entered at its nearest point

  vask_base::Node serialize() const;
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const Order&) const = default;
};

}  // namespace order

namespace pull {

// Every stretch cut moving with `towards` or across it, never against it.
struct PullCut {
  static constexpr std::string_view kName = "pull cut";
  plan::Point towards;  // a direction; only its direction counts

  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const PullCut&) const = default;
};

}  // namespace pull

namespace scale {

// The cutter's axes corrected about each page's origin.
struct ScaleCalibration {
  static constexpr std::string_view kName = "scale calibration";
  double x = 1;  // across the feed
  double y = 1;  // along the feed

  vask_base::Node serialize() const;
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const ScaleCalibration&) const = default;
};

}  // namespace scale

// [SECTION] The `filters` table and the settings

struct FiltersFile {
  bool clip_to_bed = true;
  std::optional<weed::WeedBorder> weed_border;
  std::optional<weed::WeedLines> weed_lines;
  std::optional<perforate::Perforate> perforate;
  std::optional<order::Order> order;
  std::optional<pull::PullCut> pull_cut;
  double min_segment_mm = 0;
  std::optional<scale::ScaleCalibration> scale;
  bool operator==(const FiltersFile&) const = default;
};

struct FilterSettings {
  bool clip_to_bed = true;
  std::optional<double> tile_mm;  // page length when the bed has none
  double page_gap_mm = 0;         // film between the pages, for their marks
  std::optional<weed::WeedBorder> weed_border;
  std::optional<weed::WeedLines> weed_lines;
  std::optional<perforate::Perforate> perforate;
  std::optional<order::Order> order;
  std::optional<pull::PullCut> pull_cut;
  double overcut_mm = 0;      // overcut filter on when above 0
  double min_segment_mm = 0;  // minimum-segment filter on when above 0
  std::optional<scale::ScaleCalibration> scale;

  // The description loader's checks, in its order: a given `tile_mm` above 0 ("tile_mm must
  // be above 0"); `page_gap_mm`, `overcut_mm`, then the table's `min_segment_mm` not negative
  // ("{} can't be negative"); all finite. Then the settings of the table and the three keys.
  static FilterSettings from_stored(const FiltersFile& filters, std::optional<double> tile_mm, double page_gap_mm,
                                    double overcut_mm);
  // The `filters` table these settings came from.
  FiltersFile filters_file() const;
  // Weeding, order and tiling as one partial table to merge over a user's copy: "filters" with
  // "weed_border", "weed_lines" and "order" (each its serialized record, or `false` when off, so
  // that a shipped filter switched off stays off), "tile_mm" when set, and "page_gap_mm". The
  // Cut tab doesn't store this: it writes the filters that are on and removes the dotted keys
  // of those that are off, so the shipped ones apply again (corvel_gui cut_settings).
  vask_base::Node cut_choice() const;

  bool operator==(const FilterSettings&) const = default;
};

// "{key} must be above 0" unless v is a finite number above 0.
void check_above_0(std::string_view key, double v);
// "{key} can't be negative" unless v is a finite number of 0 or more.
void check_not_negative(std::string_view key, double v);

std::string debug_text(const weed::WeedBorder& v);
std::string debug_text(const weed::WeedLines& v);
std::string debug_text(const perforate::Perforate& v);
std::string debug_text(const order::Order& v);
std::string debug_text(const pull::PullCut& v);
std::string debug_text(const scale::ScaleCalibration& v);
std::string debug_text(const FilterSettings& v);

}  // namespace corvel_core::cutter::filter

// [SECTION] Stored forms

namespace vask_base {

namespace filter_detail {
namespace f = corvel_core::cutter::filter;

// A filter key of the `filters` table: the record, or `false` for off (read as absent).
template <class R>
void read_switch(const Node& n, std::optional<R>& v, const Reader& r) {
  if (n.is_bool() && !n.as_bool()) {
    v.reset();
    return;
  }
  Codec<std::optional<R>>::read(n, v, r);
}
}  // namespace filter_detail

template <>
struct Record<filter_detail::f::weed::WeedBorder> {
  using T = filter_detail::f::weed::WeedBorder;
  static constexpr std::string_view name = "WeedBorder";
  static void fields(auto& f) {
    f.req("offset_mm", &T::offset_mm);
    f.opt("radius_mm", &T::radius_mm);
    f.opt("include_marks", &T::include_marks);
    f.accept_full_array();
  }
};

template <>
struct Record<filter_detail::f::weed::WeedLines> {
  using T = filter_detail::f::weed::WeedLines;
  static constexpr std::string_view name = "WeedLines";
  static void fields(auto& f) {
    f.req("margin_mm", &T::margin_mm);
    f.req("min_gap_mm", &T::min_gap_mm);
    f.opt("across", &T::across);
    f.opt("along", &T::along);
    f.accept_full_array();
  }
};

template <>
struct Record<filter_detail::f::perforate::Perforate> {
  using T = filter_detail::f::perforate::Perforate;
  static constexpr std::string_view name = "Perforate";
  static void fields(auto& f) {
    f.req("cut_mm", &T::cut_mm);
    f.req("gap_mm", &T::gap_mm);
    f.accept_array();
  }
};

template <>
struct Record<filter_detail::f::order::Order> {
  using T = filter_detail::f::order::Order;
  static constexpr std::string_view name = "Order";
  static void fields(auto& f) {
    f.req("inner_first", &T::inner_first);
    f.req("by_pass", &T::by_pass);
    f.req("nearest_neighbour", &T::nearest_neighbour);
    f.accept_array();
  }
};

template <>
struct Record<filter_detail::f::pull::PullCut> {
  using T = filter_detail::f::pull::PullCut;
  static constexpr std::string_view name = "PullCut";
  static void fields(auto& f) {
    f.req("towards", &T::towards);
    f.accept_array();
  }
};

template <>
struct Record<filter_detail::f::scale::ScaleCalibration> {
  using T = filter_detail::f::scale::ScaleCalibration;
  static constexpr std::string_view name = "ScaleCalibration";
  static void fields(auto& f) {
    f.req("x", &T::x);
    f.req("y", &T::y);
    f.accept_array();
  }
};

template <>
struct Record<filter_detail::f::FiltersFile> {
  using T = filter_detail::f::FiltersFile;
  static constexpr std::string_view name = "FiltersFile";

  template <class R>
  static void switchable(Fields<T>& f, std::string_view key, std::optional<R> T::*member) {
    f.custom(
         key, false, [member](const Node& n, T& t, const Reader& r) { filter_detail::read_switch(n, t.*member, r); },
         [member](const T& t) { return Codec<std::optional<R>>::write(t.*member); })
        .skip_if([member](const T& t) { return !(t.*member).has_value(); });
  }

  static void fields(auto& f) {
    f.opt("clip_to_bed", &T::clip_to_bed);
    switchable(f, "weed_border", &T::weed_border);
    switchable(f, "weed_lines", &T::weed_lines);
    switchable(f, "perforate", &T::perforate);
    switchable(f, "order", &T::order);
    switchable(f, "pull_cut", &T::pull_cut);
    f.opt("min_segment_mm", &T::min_segment_mm);
    switchable(f, "scale", &T::scale);
    f.deny_unknown();
    // TOML has no empty value: as an array, the table gives all eight, `false` for a filter that's off.
    f.accept_full_array();
  }
};

}  // namespace vask_base
