// core/jobs/deliver.hpp: handing a job's cut to the cutter's share folder when it is RIPped.
//
//   Delivery        the cut state the job starts with and, for a failed delivery, why
//   deliver_on_rip  "file": the cut files are in place ("written"); "share" with write_on_rip:
//                   sent to the share now ("written", the share's files appended to the
//                   written list) or "failed" with the reason (logged as a warning, the job
//                   goes on); any other transport, or a share without write_on_rip: "planned",
//                   the cut waits for the Cut tab.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/config/config.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/transport.hpp"
#include "core/jobs/status.hpp"

namespace corvel_core::jobs {

struct Delivery {
  CutStatus state = CutStatus::Planned;
  std::optional<std::string> error;
  bool operator==(const Delivery&) const = default;
};

Delivery deliver_on_rip(const cutter::config::CutterConfig& cutter, const cutter::transport::EncodedCut& cut,
                        const std::filesystem::path& output_dir, std::string_view job, std::vector<std::string>& written);
// The same, the cutter given by its transport description and its capabilities.
Delivery deliver_on_rip(const cutter::transport::TransportSpec& transport, const cutter::caps::CutterCaps& caps,
                        const cutter::transport::EncodedCut& cut, const std::filesystem::path& output_dir,
                        std::string_view job, std::vector<std::string>& written);

}  // namespace corvel_core::jobs
