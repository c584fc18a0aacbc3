// core/api/inbox.hpp: the record of an accepted job, "job.json" in its inbox folder, so a
// job the service accepted outlives the process.
//
//   JobRecord      the job's state, its request (uploads taken out), the stored uploads and,
//                  once it runs, the name of its sheet
//   write_record   written through a temporary name; "recording job <id> in <file>: ..."
//   read_record    the record of a folder
//   take_up        at start: finished jobs are shown again as long as the retention keeps
//                  them (their record's time is when they finished), the folders of older ones
//                  removed; a job whose sheet is in the queue with its PRN there is done;
//                  every other recorded job is queued again, in id order
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/api/records.hpp"

namespace corvel_core::api {

struct AcceptedJob;
struct ApiConfig;
struct Retention;

inline constexpr const char* kJobRecord = "job.json";

struct RecordedUpload {
  uint32_t item = 0;
  std::optional<std::string> file;
  std::optional<std::string> error;
};

struct JobRecord {
  JobState state;
  JobRequest request;
  std::vector<RecordedUpload> uploads;
  std::optional<std::string> sheet;
};

void write_record(const std::filesystem::path& folder, const JobRecord& record);
JobRecord read_record(const std::filesystem::path& folder);

// The record of an accepted job: its state, request and uploads.
JobRecord record_of(const AcceptedJob& job, const JobState& state);
AcceptedJob accepted_of(const JobRecord& record);

// What a start finds in the inbox: the states to show, and the jobs to run again in order.
struct TakenUp {
  std::vector<JobState> states;
  std::vector<AcceptedJob> jobs;
  // Jobs finished before the start, with how long ago, the longest ago first.
  std::vector<std::pair<JobState, std::chrono::seconds>> finished;
};
TakenUp take_up(const ApiConfig& config, const Retention& retention);

}  // namespace corvel_core::api
