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
//   reencode           a printed job's plan prepared and encoded for another cutter, or the
//                      refusal (ReencodeError Refused) or the driver's failure (Failed).
//   load_plan          a stored ".cut.json" plan, read and validated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/settings.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/registration/registration.hpp"
#include "core/cutter/transport/transport.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::config {
struct CutterConfig;
}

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
// A re-encoding that can't go ahead: Refused when the printed job must be printed again for
// the cutter (the message ends "Print the job again for it."), Failed when preparing or
// encoding the plan failed (that error's chain).
class ReencodeError : public vask_base::Error {
 public:
  enum class Kind : uint8_t { Refused, Failed };
  ReencodeError(Kind kind, std::vector<std::string> chain) : Error(std::move(chain)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct Reencoded {
  plan::CutPlan prepared;
  transport::EncodedCut encoded;
};

// The refusal checks, then the cutter's driver prepares a copy of the plan and encodes it;
// nothing is written and the given plan is left as it is.
Reencoded reencode(const PrintedMarks& printed, const plan::CutPlan& plan, const config::CutterConfig& config);

plan::CutPlan load_plan(const std::filesystem::path& path);

}  // namespace corvel_core::cutter::printed

template <>
struct vask_base::Record<corvel_core::cutter::printed::PrintedMarks> {
  using T = corvel_core::cutter::printed::PrintedMarks;
  static constexpr std::string_view name = "PrintedMarks";
  static void fields(auto& f) {
    f.req("registration", &T::registration);
    f.req("ink", &T::ink);
    f.opt_skip_default("media_kind", &T::media_kind);
    f.req("marks", &T::marks);
    f.accept_array();
  }
};
