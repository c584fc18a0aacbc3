// core/api/service.hpp: the local HTTP job service.
//
//   ApiConfig     the service's settings; check_path decides which artwork files a job may read
//   JobTable      id → JobState behind one lock, shared by the handlers and the worker;
//                 finished states are kept within a Retention, so the table can't grow
//                 without bound under a stream of jobs
//   JobChannel    unbounded first-in first-out queue of accepted jobs to the worker; a send
//                 fails once the worker has gone
//   AcceptedJob   what the channel carries: the id, the request (uploads taken out) and the
//                 inbox files stored at acceptance
//   Handler       the routes and the key check: GET routes answered from the head, POST /jobs
//                 from its body (prepare reads it, commit accepts the job); job ids continue
//                 after the last one given in the output folder (kept in kCounterFile), or
//                 the highest one that the inbox folder or the queue's sidecars hold
//   Service       locks the output folder (one service takes up its recorded jobs and
//                 answers for those it finished), binds the listen address, starts the
//                 worker, runs the server (http.hpp);
//                 going, it stops the server, cancels the job under way, drops the jobs not
//                 yet started and waits for the worker
//   serve         Service + run until the server stops
//
// Threads: the server's loop reads every connection and answers the GET routes; bodies go
// to its request thread, one at a time in arrival order; the worker (worker.hpp) runs jobs
// one at a time on its own thread, its warnings (vask/base/warnings.hpp: a file a job names
// holds an unknown key or a clamped value) going to the sink of the thread that made the
// Service. The API key is never logged nor put into any answer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/http.hpp"
#include "core/api/records.hpp"

namespace corvel_core::api {

inline constexpr std::string_view kVersion = "0.3.0";

struct ApiConfig {
  std::string listen = "127.0.0.1:8790";
  std::filesystem::path out_dir = "out/prn";
  std::filesystem::path printer;
  std::filesystem::path media;
  std::vector<std::filesystem::path> allow_dirs;
  std::optional<std::string> api_key;
  // Whether the bound socket is a loopback address; set by Service once bound (never taken
  // from the text of `listen`).
  bool local = false;

  // The canonical path of a file that job `job` named, or an error: "no such file P: reason",
  // "P is outside the allowed folders", "file paths are not accepted on this server; send
  // the file as data_base64". Of the inbox only the job's own folder may be read: every
  // other job's uploads are outside every allowed folder. A path outside gets its refusal
  // whether or not it exists; only one inside can be "no such file".
  std::filesystem::path check_path(const std::string& path, std::string_view job = {}) const;
  std::filesystem::path inbox() const { return out_dir / "inbox"; }
};

// Queued and running jobs are always kept. A finished (done or failed) job stays queryable,
// across restarts too,
// until `max_finished` later jobs have finished or `keep_finished` has passed since it
// finished, whichever comes first; then GET /jobs no longer lists it and GET /jobs/{id} says
// "no such job" (its PRN, sidecar and queue line stay in the output folder). Ages are looked
// at whenever an entry is added or changed.
struct Retention {
  size_t max_finished = 1000;
  std::chrono::seconds keep_finished{std::chrono::hours(24 * 7)};
};

class JobTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit JobTable(Retention retention = {}, Clock clock = std::chrono::steady_clock::now)
      : retention_(retention), clock_(std::move(clock)) {}

  void insert(JobState state);
  // A job that finished `ago` before now (an earlier run's), kept as if it had finished then;
  // inserted in the order they finished.
  void insert_finished(JobState state, std::chrono::seconds ago);
  // Applies `change` to the entry under the lock; an unknown id is left alone.
  template <class F>
  void update(const std::string& id, F&& change) {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    change(it->second);
    settled(it->second);
  }
  std::optional<JobState> get(const std::string& id) const;
  // Compact JSON, written under the lock.
  std::optional<std::string> json_of(const std::string& id) const;
  std::string json_all() const;

 private:
  // Under the lock: notes a state that has just finished, then drops what the retention lets go.
  void settled(const JobState& state);

  Retention retention_;
  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, JobState> jobs_;
  // Finished ids in the order they finished, with when.
  std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> finished_;
  std::set<std::string> finished_ids_;
};

// One upload stored at acceptance: the file, or the error the job fails with at this item.
struct StoredUpload {
  std::filesystem::path file;
  std::optional<std::string> error;
};

struct AcceptedJob {
  std::string id;
  JobRequest request;                                  // data_base64 of stored items cleared
  std::map<size_t, StoredUpload> uploads;              // by item index
};

class JobChannel {
 public:
  // False when the receiving end has closed.
  bool send(AcceptedJob job);
  // Blocks; none once every sender has gone and the queue is empty.
  std::optional<AcceptedJob> receive();
  void close_receiver();
  void close_sender();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<AcceptedJob> queue_;
  bool receiver_open_ = true;
  bool sender_open_ = true;
};

// A POST /jobs body read and its uploads decoded, before the job is accepted.
struct PreparedUpload {
  std::filesystem::path name;  // the last component of the file name
  // The decoded bytes: inside the body (`at`, `size`) or in `own`.
  size_t at = 0;
  size_t size = 0;
  bool in_body = false;
  std::string own;
  std::optional<std::string> error;
};
struct Prepared {
  std::optional<Answer> refusal;  // 400: not UTF-8, or not a JobRequest
  JobRequest request;
  std::map<size_t, PreparedUpload> uploads;
  Body body;  // uploads decoded in place stay here until they are stored

  std::string_view bytes(const PreparedUpload& up) const {
    return up.in_body ? std::string_view(body.view()).substr(up.at, up.size) : std::string_view(up.own);
  }
};

// The request as the handlers see it, body included.
struct Request {
  std::string method;
  std::string target;  // as sent: not percent-decoded, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class Handler : public Routes {
 public:
  Handler(std::shared_ptr<const ApiConfig> config, std::shared_ptr<JobTable> table,
          std::shared_ptr<JobChannel> channel);

  // Key check only (before any body is read): none when the request may go on.
  std::optional<Answer> refuse(const std::vector<std::pair<std::string, std::string>>& headers) const;
  // The whole answer of a request whose body is at hand (POST /jobs included).
  Answer handle(const Request& req);
  // POST /jobs in two steps: prepare reads the body (no shared state); commit accepts it:
  // the id, the inbox files, the state, the channel. Both run on one thread.
  static Prepared prepare(Body body);
  static Prepared prepare(std::string_view body) { return prepare(Body(body)); }
  Answer commit(Prepared prepared);

  std::optional<Answer> head(const Head& head) override;
  Answer with_body(const Head& head, Body body) override;

  static std::string normalise(std::string_view target);
  uint64_t counter() const { return counter_; }

 private:
  std::optional<Answer> route_without_body(std::string_view method, const std::string& path);

  std::shared_ptr<const ApiConfig> config_;
  std::shared_ptr<JobTable> table_;
  std::shared_ptr<JobChannel> channel_;
  uint64_t counter_ = 0;
};

// <output folder>/.corvel-serve-ids: the number of the last job id given, kept across runs.
inline constexpr const char* kCounterFile = ".corvel-serve-ids";

// The highest job number that the inbox (its folders "<name>-<n>") or the sources named by
// the queue's sidecars already use; 0 when there is none.
uint64_t last_job_number(const ApiConfig& config);

class Service {
 public:
  // Creates and locks the output folder (a link given for it is taken for the folder it
  // names), binds the address and starts the worker. Errors: "the output folder P is a
  // symbolic link that leads nowhere: reason", "the inbox folder P is a symbolic link; give
  // the folder itself", the file-system error of the output folder, "the output folder P is
  // in use by another corvel serve ...", "listening on L: reason".
  explicit Service(ApiConfig config, Limits limits = {}, Retention retention = {});
  // Returns once the worker has ended: a RIP under way is cancelled (the job fails "cancelled"
  // and leaves no part file) and jobs still queued are never started.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // "127.0.0.1:PORT" or "[::1]:PORT": the address actually bound.
  const std::string& bound() const { return bound_; }
  uint16_t port() const { return port_; }
  const ApiConfig& config() const { return *config_; }
  const BodyBudget& budget() const;
  // Serves until stop(); returns normally.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<const ApiConfig> config_;
  std::string bound_;
  uint16_t port_ = 0;
};

void serve(ApiConfig config);

}  // namespace corvel_core::api
