// core/api/worker.hpp: the job service's worker: one job at a time, in acceptance order.
//
//   resolve       a printer or media file from an optional preset name ("no K preset named N")
//   Worker        the engine cache (one Engine per printer/media pair) and one job's run:
//                 preset lookup, engine, sheet layout (given, or nested from the items with
//                 every path through ApiConfig::check_path), unique job name, RIP, state
//   worker        the thread body; returns when the channel has no sender left, or once the
//                 stop flag is set: the job under way is cancelled (its RIP stops, its part
//                 file goes) and jobs still queued are never started
//
// A job's state changes only through JobTable::update, never while a job runs under the lock.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/api/service.hpp"
#include "core/pipeline/engine.hpp"

namespace corvel_core::api {

std::filesystem::path resolve(const std::optional<std::string>& name, std::string_view kind,
                              const std::filesystem::path& fallback);

class Worker {
 public:
  // `cancel`, when set, stops a job's RIP; the job then fails with "cancelled".
  Worker(std::shared_ptr<JobTable> table, std::shared_ptr<const ApiConfig> config,
         pipeline::CancelFlag cancel = nullptr);
  // Runs one job to done or failed; never throws.
  void run(AcceptedJob job);
  // The sheet a job prints, with its unique name (steps up to the RIP).
  layout::Layout layout_for(const AcceptedJob& job, const pipeline::Engine& engine) const;
  const pipeline::Engine& engine(const std::filesystem::path& printer, const std::filesystem::path& media);
  size_t engines_loaded() const { return engines_.size(); }

 private:
  // The RIP and the done state (the job runner's sidecar → the state's paths and figures).
  void run_sheet(const pipeline::Engine& engine, layout::Layout sheet, const AcceptedJob& job);
  // A change of the job's state, recorded in its inbox folder before it is shown: a client
  // that reads a finished state finds the service done with the job's files.
  void settle(const AcceptedJob& job, const std::optional<std::string>& sheet,
              const std::function<void(JobState&)>& change);

  std::shared_ptr<JobTable> table_;
  std::shared_ptr<const ApiConfig> config_;
  pipeline::CancelFlag cancel_;
  std::map<std::pair<std::filesystem::path, std::filesystem::path>, std::shared_ptr<const pipeline::Engine>> engines_;
};

void worker(std::shared_ptr<JobChannel> channel, std::shared_ptr<JobTable> table,
            std::shared_ptr<const ApiConfig> config, pipeline::CancelFlag stop = nullptr);

}  // namespace corvel_core::api
