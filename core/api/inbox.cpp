/*
 * Saves accepted jobs to disk and sorts them out again at the next start. record_of and
 * write_record turn a job and its state into the record in its folder; later take_up reads the
 * records back, and accepted_of rebuilds the jobs still to run. take_up deletes folders and
 * rewrites records, so the Service constructor calls it after locking the output folder and before
 * starting the worker.
 */
#include "core/api/inbox.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/api/service.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/queue.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/record.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

// Both optional keys can be present: when storing an upload fails, commit keeps the intended path
// beside the error.
template <>
struct vask_base::Record<corvel_core::api::RecordedUpload> {
  using T = corvel_core::api::RecordedUpload;
  static constexpr std::string_view name = "RecordedUpload";
  static void fields(auto& f) {
    f.req("item", &T::item);
    f.opt("file", &T::file);
    f.opt("error", &T::error);
  }
};

template <>
struct vask_base::Record<corvel_core::api::JobRecord> {
  using T = corvel_core::api::JobRecord;
  static constexpr std::string_view name = "JobRecord";
  static void fields(auto& f) {
    f.req("state", &T::state);
    f.req("request", &T::request);
    f.opt("uploads", &T::uploads);
    f.opt("sheet", &T::sheet);
  }
};

namespace corvel_core::api {

namespace fs = std::filesystem;
using vask_base::Error;

// Throws Error on failure, and callers differ: commit refuses the job, while take_up carries on.
void write_record(const fs::path& folder, const JobRecord& record) {
  const fs::path file = folder / kJobRecord;
  vask_base::with_context(fmt::format("recording job {} in {}", record.state.id, vask_product::text::utf8_lossy(file.native())),
                          [&] { vask_product::write_atomic(file, vask_base::to_json(record)); });
}

JobRecord read_record(const fs::path& folder) {
  return vask_base::from_json<JobRecord>(vask_base::read_file(folder / kJobRecord));
}

JobRecord record_of(const AcceptedJob& job, const JobState& state) {
  JobRecord r;
  r.state = state;
  r.request = job.request;
  for (const auto& [i, up] : job.uploads) {
    RecordedUpload u;
    u.item = static_cast<uint32_t>(i);
    // An empty path means no file was ever named for this upload, so the key stays absent and
    // accepted_of leaves the path empty again.
    if (!up.file.empty()) u.file = up.file.string();
    u.error = up.error;
    r.uploads.push_back(std::move(u));
  }
  return r;
}

// Drops the state and sheet name, which AcceptedJob isn't given; take_up returns the state
// separately under the same id.
AcceptedJob accepted_of(const JobRecord& record) {
  AcceptedJob job;
  job.id = record.state.id;
  job.request = record.request;
  for (const RecordedUpload& u : record.uploads) {
    StoredUpload s;
    if (u.file) s.file = *u.file;
    s.error = u.error;
    job.uploads.emplace(u.item, std::move(s));
  }
  return job;
}

TakenUp take_up(const ApiConfig& config, const Retention& retention) {
  TakenUp out;
  struct Finished {
    JobState state;
    fs::path folder;
    fs::file_time_type at;
  };
  std::vector<Finished> finished;
  std::vector<fs::path> folders;
  std::error_code ec;
  // The error_code overloads make a missing inbox an empty list instead of an exception.
  for (fs::directory_iterator it(config.inbox(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec) && fs::exists(it->path() / kJobRecord, ec))
      folders.push_back(it->path());
  std::vector<JobRecord> records;
  for (const fs::path& folder : folders) {
    JobRecord r;
    try {
      r = read_record(folder);
    } catch (const Error& e) {
      // A record that doesn't read names its job only by its folder.
      JobState s;
      // commit names the folder after the id, so the folder name can stand in for it.
      s.id = folder.filename().string();
      s.name = s.id;
      s.state = State::Failed;
      s.error = "the service stopped before this job ran";
      // Goes to states, not finished, so JobTable::insert counts its retention from this start;
      // the folder is left in place.
      out.states.push_back(std::move(s));
      jobs::log_event({jobs::LogLevel::Warn, "corvel_core::api",
                       fmt::format("the record of job {} doesn't read: {}", folder.filename().string(), e.display()),
                       {}});
      continue;
    }
    if (r.state.state == State::Done || r.state.state == State::Failed) {
      // The record is written last when the job finishes: its time is the job's end.
      const fs::file_time_type at = fs::last_write_time(folder / kJobRecord, ec);
      // If the time can't be read, the job counts as finished just now.
      finished.push_back({std::move(r.state), folder, ec ? fs::file_time_type::clock::now() : at});
      continue;
    }
    records.push_back(std::move(r));
  }
  // A job that was running may have been put in the queue before the service stopped: it
  // is done then, and is not printed twice.
  const std::vector<jobs::QueueEntry> queue = jobs::read_queue(config.out_dir);
  // Ids end in the order they were accepted.
  const auto number = [](const std::string& id) {
    const size_t dash = id.rfind('-');
    try {
      return dash == std::string::npos ? uint64_t{0} : static_cast<uint64_t>(std::stoull(id.substr(dash + 1)));
    } catch (const std::exception&) {
      return uint64_t{0};
    }
  };
  std::sort(records.begin(), records.end(),
            [&](const JobRecord& a, const JobRecord& b) { return number(a.state.id) < number(b.state.id); });
  // Finished jobs are answered for as the running service would: the last ones within the
  // retention; what it lets go is removed with its uploads.
  std::sort(finished.begin(), finished.end(), [&](const Finished& a, const Finished& b) {
    // Oldest first matters twice: keep_from drops from the front, and JobTable expires from the
    // front of its list.
    return a.at != b.at ? a.at < b.at : number(a.state.id) < number(b.state.id);
  });
  const auto now = fs::file_time_type::clock::now();
  // With 5 finished and a maximum of 3 this is 2, so entries 0 and 1 go. The size test keeps the
  // unsigned subtraction from wrapping.
  const size_t keep_from = finished.size() > retention.max_finished ? finished.size() - retention.max_finished : 0;
  for (size_t i = 0; i < finished.size(); ++i) {
    const auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - finished[i].at);
    if (i < keep_from || ago >= retention.keep_finished) {
      fs::remove_all(finished[i].folder, ec);
      continue;
    }
    // A record time ahead of the clock gives a negative age, which is raised to 0.
    out.finished.emplace_back(std::move(finished[i].state), std::max(ago, std::chrono::seconds(0)));
  }
  for (JobRecord& r : records) {
    // Points into queue, which must stay unchanged while this is used. The search doesn't stop at
    // a match, so the last matching entry wins.
    const jobs::QueueEntry* found = nullptr;
    // Only a line whose PRN is there is this job's: an older job of the name may have left
    // one, its files cleared away since (so the name was free again).
    if (r.state.state == State::Running && r.sheet)
      for (const jobs::QueueEntry& e : queue)
        if (e.job == *r.sheet && !e.update && e.source == "corvel" && e.prn && fs::exists(*e.prn, ec)) found = &e;
    if (found) {
      r.state.state = State::Done;
      r.state.progress = 1.0f;
      r.state.prn = found->prn;
      r.state.sidecar = found->sidecar;
      if (found->sidecar) {
        std::string preview = *found->sidecar;
        // Cuts five characters, or all of a shorter name: "abcdefgh" leads to "abc.preview.png".
        // The preview is reported only if that file exists.
        preview.resize(preview.size() - std::min<size_t>(preview.size(), 5));
        if (fs::exists(preview + ".preview.png", ec)) r.state.preview = preview + ".preview.png";
      }
      r.state.film_length_mm = found->film_length_mm;
      r.state.total_cost = found->total_cost;
      try {
        // If this fails the job is still reported done, and the record on disk stays Running, so
        // the next start checks the queue again.
        write_record(config.inbox() / r.state.id, r);
      } catch (const Error&) {
      }
      out.states.push_back(r.state);
      continue;
    }
    // Only the copy in memory returns to Queued; the record on disk isn't rewritten here.
    r.state.state = State::Queued;
    r.state.progress = 0;
    out.states.push_back(r.state);
    out.jobs.push_back(accepted_of(r));
  }
  return out;
}

}  // namespace corvel_core::api
