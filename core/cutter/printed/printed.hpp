// core/cutter/printed/printed.hpp: what a job was printed with, and whether another cutter
// can cut it.
//
//   PrintedMarks       the registration system, the marks' ink, the media kind and the marks
//                      laid out on the sheet; stored with the job (JSON, keys in that order).
//     of               the record of a job planned for a cutter.
//     read_by          none when the cutter reads the printed marks, else the refusal.
//   describe           a registration's settings in words.
//   reencode_refusal   the checks before a printed job is cut again: the marks, then each
//                      page's length against the cutter's page.
//   load_plan          a stored ".cut.json" plan, read and validated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/settings.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/registration/registration.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::printed {

struct PrintedMarks {
  registration::Registration registration;
  registration::MarkInk ink;
  std::optional<std::string> media_kind;
  plan::MarkSet marks;

  static PrintedMarks of(const caps::CutterCaps& caps, std::optional<std::string> media_kind, const plan::CutPlan& plan);
  std::optional<std::string> read_by(const caps::CutterCaps& caps) const;
  bool operator==(const PrintedMarks&) const = default;
};

std::string describe(const registration::Registration& registration);
// The cutter's page is its bed's length, else the filter settings' tile length.
std::optional<std::string> reencode_refusal(const PrintedMarks& printed, const plan::CutPlan& plan,
                                            const caps::CutterCaps& caps, const filter::FilterSettings& filters);
plan::CutPlan load_plan(const std::filesystem::path& path);

}  // namespace corvel_core::cutter::printed

template <>
struct vask_base::Record<corvel_core::cutter::printed::PrintedMarks> {
  using T = corvel_core::cutter::printed::PrintedMarks;
  static constexpr std::string_view name = "PrintedMarks";
  static void fields(Fields<T>& f) {
    f.req("registration", &T::registration);
    f.req("ink", &T::ink);
    f.opt_skip_default("media_kind", &T::media_kind);
    f.req("marks", &T::marks);
    f.accept_array();
  }
};
