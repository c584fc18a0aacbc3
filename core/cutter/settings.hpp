// core/cutter/settings.hpp: the printer's built-in cut settings, the `[cut]` table of a
// printer description.
//
//   CutSettings               mark size and gap (mm), cutter units per mm, axis orientation.
//   CutSettings::serialize    the table as an in-memory TOML table value (all four keys:
//                             mark_size_mm, mark_gap_mm, units_per_mm, x_along_feed), as
//                             calibration overrides store it.
//   CutSettings::cutter_caps  the capabilities of the printer's built-in generic HP-GL cutter
//                             "generic-hpgl" (core/cutter/caps.hpp); not validated.
//
// Every key may be left out and takes its default; a missing table is the all-defaults record;
// unknown keys are ignored; numbers may be TOML integers. Nothing is range-checked here: a
// `units_per_mm` that is not above 0 is reported when a plan is prepared with the cutter.
#pragma once

#include "vask/base/record.hpp"

namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::settings {

struct CutSettings {
  double mark_size_mm = 5.0;   // side of a registration mark
  double mark_gap_mm = 3.0;    // clear space kept around a mark
  double units_per_mm = 40.0;  // cutter units per millimetre
  bool x_along_feed = true;    // the cutter's x axis runs along the film feed

  vask_base::Node serialize() const;
  // Corner squares of mark_size_mm with mark_gap_mm, one kiss pass with pen 1 and no speed or
  // force, HP-GL parking at the origin, the file transport, the operator registers the marks.
  caps::CutterCaps cutter_caps() const;

  bool operator==(const CutSettings&) const = default;
};

}  // namespace corvel_core::cutter::settings

template <>
struct vask_base::Record<corvel_core::cutter::settings::CutSettings> {
  using T = corvel_core::cutter::settings::CutSettings;
  static constexpr std::string_view name = "CutSettings";
  static void fields(auto& f) {
    f.opt("mark_size_mm", &T::mark_size_mm);
    f.opt("mark_gap_mm", &T::mark_gap_mm);
    f.opt("units_per_mm", &T::units_per_mm);
    f.opt("x_along_feed", &T::x_along_feed);
  }
};
