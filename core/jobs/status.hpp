// core/jobs/status.hpp: the state of a job and of its cut, written as their lower-case names.
//
//   JobStatus   queued, done, sent, printed, failed
//   CutStatus   planned, written, sent, cut, failed
//   parse_job_status   a state word as an operator types it ("ripped" is done)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vask/base/record.hpp"

namespace corvel_core::jobs {

enum class JobStatus : uint8_t { Queued, Done, Sent, Printed, Failed };
enum class CutStatus : uint8_t { Planned, Written, Sent, Cut, Failed };

// ASCII capitals count as small letters, anything else must match as it is; no trimming.
inline std::optional<JobStatus> parse_job_status(std::string_view text) {
  std::string low(text);
  for (char& ch : low)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (low == "queued") return JobStatus::Queued;
  if (low == "done" || low == "ripped") return JobStatus::Done;
  if (low == "sent") return JobStatus::Sent;
  if (low == "printed") return JobStatus::Printed;
  if (low == "failed") return JobStatus::Failed;
  return std::nullopt;
}

}  // namespace corvel_core::jobs

template <>
struct vask_base::Enum<corvel_core::jobs::JobStatus> {
  using E = corvel_core::jobs::JobStatus;
  static constexpr std::string_view name = "JobStatus";
  static constexpr std::array<std::pair<E, std::string_view>, 5> values{{
      {E::Queued, "queued"}, {E::Done, "done"}, {E::Sent, "sent"}, {E::Printed, "printed"}, {E::Failed, "failed"}}};
};

template <>
struct vask_base::Enum<corvel_core::jobs::CutStatus> {
  using E = corvel_core::jobs::CutStatus;
  static constexpr std::string_view name = "CutStatus";
  static constexpr std::array<std::pair<E, std::string_view>, 5> values{{
      {E::Planned, "planned"}, {E::Written, "written"}, {E::Sent, "sent"}, {E::Cut, "cut"}, {E::Failed, "failed"}}};
};
