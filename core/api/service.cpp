// core/api/service.cpp: the job service's routes, key check, job table, channel and server.
//
// [SECTION] Paths   [SECTION] Table and channel   [SECTION] Handler   [SECTION] Server
#include "core/api/service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>


#include "core/api/base64.hpp"
#include "core/api/inbox.hpp"
#include "core/api/uploads.hpp"
#include "core/api/worker.hpp"
#include "core/jobs/commit.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/paths/paths.hpp"
#include "vask/artwork/xml.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/base/warnings.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::api {

namespace fs = std::filesystem;
using vask_base::Error;
using vask_base::Node;

// [SECTION] Paths

namespace {

bool within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // the empty last component of "dir/"
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// The last normal component, as the artwork reader takes a name: trailing separators and "."
// entries don't count ("a.png/" is a.png); empty when there is none (".", "/", "").
fs::path upload_name_of(const std::string& name) {
  fs::path last;
  for (const auto& part : fs::path(name).relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  return last;
}

std::optional<fs::path> canonical_of(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

fs::path ApiConfig::check_path(const std::string& path, std::string_view job) const {
  std::error_code missing, ec;
  // A NUL would end the name the system is given there: such a path names no file (read as
  // far as the NUL, it named another one).
  const size_t nul = path.find('\0');
  fs::path canon;
  if (nul != std::string::npos) missing = std::make_error_code(std::errc::invalid_argument);
  else if (path.empty()) missing = std::make_error_code(std::errc::no_such_file_or_directory);  // as realpath says
  else canon = fs::canonical(fs::path(path), missing);
  // A missing file is judged by where its existing folders lead, so the answer outside the
  // allowed folders never tells whether it exists.
  fs::path where = canon;
  if (missing) {
    const fs::path abs = fs::absolute(fs::path(path.substr(0, nul)), ec);
    where = fs::weakly_canonical(abs, ec);
    if (ec) where = abs.lexically_normal();
  }
  const auto allowed = [&] {
    if (auto in = canonical_of(inbox()); in && within(*in, where)) {
      if (job.empty() || job.find('/') != std::string_view::npos) return false;
      const auto own = canonical_of(inbox() / std::string(job));
      return own && within(*in, *own) && within(*own, where);
    }
    if (!allow_dirs.empty())
      return std::any_of(allow_dirs.begin(), allow_dirs.end(), [&](const fs::path& dir) {
        const auto d = canonical_of(dir);
        return d && within(*d, where);
      });
    return local;
  };
  if (allowed()) {
    if (missing) throw Error::format("no such file {}: {}", path, vask_base::io_error(missing.value()));
    return canon;
  }
  if (!allow_dirs.empty() || local) throw Error::format("{} is outside the allowed folders", path);
  throw Error("file paths are not accepted on this server; send the file as data_base64");
}

// [SECTION] Table and channel

void JobTable::insert(JobState state) {
  std::lock_guard lock(mu_);
  std::string id = state.id;
  settled(jobs_.insert_or_assign(std::move(id), std::move(state)).first->second);
}

void JobTable::insert_finished(JobState state, std::chrono::seconds ago) {
  std::lock_guard lock(mu_);
  const std::string id = state.id;
  if (!finished_ids_.insert(id).second) return;
  jobs_.insert_or_assign(id, std::move(state));
  finished_.emplace_back(id, clock_() - ago);
  settled(jobs_.at(id));
}

void JobTable::settled(const JobState& state) {
  const auto now = clock_();
  if ((state.state == State::Done || state.state == State::Failed) && finished_ids_.insert(state.id).second)
    finished_.emplace_back(state.id, now);
  while (!finished_.empty() &&
         (finished_.size() > retention_.max_finished || now - finished_.front().second >= retention_.keep_finished)) {
    jobs_.erase(finished_.front().first);
    finished_ids_.erase(finished_.front().first);
    finished_.pop_front();
  }
}

std::optional<JobState> JobTable::get(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> JobTable::json_of(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return vask_base::write_json(job_state_value(it->second), vask_base::JsonStyle::Compact);
}

std::string JobTable::json_all() const {
  std::lock_guard lock(mu_);
  Node all = Node::array();
  for (const auto& [id, state] : jobs_) all.push(job_state_value(state));
  return vask_base::write_json(all, vask_base::JsonStyle::Compact);
}

bool JobChannel::send(AcceptedJob job) {
  {
    std::lock_guard lock(mu_);
    if (!receiver_open_) return false;
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

std::optional<AcceptedJob> JobChannel::receive() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !queue_.empty() || !sender_open_; });
  if (queue_.empty()) return std::nullopt;
  AcceptedJob job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}

void JobChannel::close_receiver() {
  std::lock_guard lock(mu_);
  receiver_open_ = false;
  queue_.clear();
}

void JobChannel::close_sender() {
  {
    std::lock_guard lock(mu_);
    sender_open_ = false;
  }
  cv_.notify_all();
}

// [SECTION] Handler

namespace {

Answer json_answer(int status, Node value) {
  return {status, vask_base::write_json(value.table_value(), vask_base::JsonStyle::Compact)};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Time depends on the lengths only, never on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b) {
  volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    diff = static_cast<unsigned char>(diff | (x ^ y));
  }
  return diff == 0;
}

Node names_of(std::string_view sub) {
  Node list = Node::array();
  for (const auto& entry : paths::list_configs(sub)) list.push(Node::string(entry.stem));
  return list;
}

// The number after the last "-" of a folder name made by the service, if any.
std::optional<uint64_t> job_number(std::string_view name) {
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size() || name.size() - dash > 20) return std::nullopt;
  uint64_t n = 0;
  for (char c : name.substr(dash + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes a new file in `dir`: never through a link, never over an existing file, and
// nothing half-written is left behind.
void write_fresh(int dir, const std::string& name, std::string_view bytes) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw Error(vask_base::io_error(errno));
  int err = 0;
  while (!bytes.empty() && err == 0) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlinkat(dir, name.c_str(), 0);
    throw Error(vask_base::io_error(err));
  }
}

bool taken(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

}  // namespace

uint64_t last_job_number(const ApiConfig& config) {
  uint64_t last = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(config.inbox(), ec))
    if (auto n = job_number(entry.path().filename().string())) last = std::max(last, *n);
  // Sources that a sidecar names in the inbox, whose folder may have been cleared since;
  // written as the service named them (relative or absolute) or canonical.
  std::vector<fs::path> inboxes = {config.inbox(), fs::absolute(config.inbox(), ec)};
  if (auto c = canonical_of(config.inbox())) inboxes.push_back(*c);
  for (const jobs::QueueEntry& e : jobs::read_queue(config.out_dir)) {
    if (!e.sidecar) continue;
    try {
      const std::string text = vask_base::read_file(*e.sidecar);
      for (const jobs::SourceInfo& src : jobs::Sidecar::deserialize(text).sources) {
        const fs::path p(src.path);
        for (const fs::path& inbox : inboxes) {
          if (inbox.empty() || !within(inbox, p)) continue;
          auto it = p.begin();
          for (auto r = inbox.begin(); r != inbox.end() && it != p.end(); ++r)
            if (!r->empty()) ++it;
          if (it != p.end())
            if (auto n = job_number(it->string())) last = std::max(last, *n);
        }
      }
    } catch (const Error&) {
      // A sidecar that doesn't read names nothing.
    }
  }
  return last;
}

namespace {
fs::path counter_file(const ApiConfig& config) { return config.out_dir / kCounterFile; }

std::optional<uint64_t> recorded_counter(const ApiConfig& config) {
  std::string text;
  try {
    text = vask_base::read_file(counter_file(config));
  } catch (const Error&) {
    return std::nullopt;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return job_number("-" + text);
}
}  // namespace

Handler::Handler(std::shared_ptr<const ApiConfig> config, std::shared_ptr<JobTable> table,
                 std::shared_ptr<JobChannel> channel)
    : config_(std::move(config)), table_(std::move(table)), channel_(std::move(channel)),
      counter_(std::max(last_job_number(*config_), recorded_counter(*config_).value_or(0))) {}

std::string Handler::normalise(std::string_view target) {
  target = target.substr(0, target.find('?'));
  while (!target.empty() && target.back() == '/') target.remove_suffix(1);
  return std::string(target);
}

std::optional<Answer> Handler::refuse(const std::vector<std::pair<std::string, std::string>>& headers) const {
  if (!config_->api_key) return std::nullopt;
  bool ok = false;
  for (const auto& [name, value] : headers)
    if (ascii_iequal(name, "X-Api-Key") && constant_time_equal(value, *config_->api_key)) ok = true;
  if (ok) return std::nullopt;
  return error_answer(401, "missing or wrong X-Api-Key");
}

std::optional<Answer> Handler::route_without_body(std::string_view method, const std::string& path) {
  if (method == "GET") {
    if (path == "/health")
      return json_answer(200, Node::table({{"ok", Node::boolean(true)}, {"version", Node::string(std::string(kVersion))}}));
    if (path == "/presets")
      return json_answer(200, Node::table({{"media", names_of("media")}, {"printers", names_of("printers")}}));
    if (path == "/jobs") return Answer{200, table_->json_all()};
    if (path.starts_with("/jobs/")) {
      if (auto json = table_->json_of(path.substr(6))) return Answer{200, std::move(*json)};
      return error_answer(404, "no such job");
    }
  } else if (method == "POST" && path == "/jobs") {
    return std::nullopt;
  }
  return error_answer(404, "not found");
}

std::optional<Answer> Handler::head(const Head& h) {
  if (auto no = refuse(h.headers)) return no;
  return route_without_body(h.method, normalise(h.target));
}

Answer Handler::with_body(const Head&, Body body) { return commit(prepare(std::move(body))); }

Answer Handler::handle(const Request& req) {
  if (auto no = refuse(req.headers)) return *no;
  if (auto a = route_without_body(req.method, normalise(req.target))) return *a;
  return commit(prepare(std::string_view(req.body)));
}

Prepared Handler::prepare(Body body) {
  Prepared out;
  out.body = std::move(body);
  const std::string_view text = out.body.view();
  if (!vask_artwork::xml::is_utf8(text)) {
    out.refusal = error_answer(400, "stream did not contain valid UTF-8");
    return out;
  }
  // Large uploads are decoded where they lie; the reader gets the rest of the text. When
  // that fails the whole text is read again, so the message and its position are the
  // reader's own.
  std::vector<UploadSpan> spans = upload_spans(text);
  size_t span_bytes = 0;
  for (const UploadSpan& sp : spans) span_bytes += sp.end - sp.begin;
  if (span_bytes < 64 * 1024) spans.clear();
  try {
    try {
      out.request = spans.empty() ? read_job_request(text) : read_job_request(skeleton_of(text, spans));
    } catch (const Error&) {
      if (spans.empty()) throw;
      spans.clear();
      out.request = read_job_request(text);
    }
  } catch (const Error& e) {
    out.refusal = error_answer(400, "bad job JSON: " + e.display());
    return out;
  }
  // A given layout is printed as it is: the items beside it, uploads among them, are not used.
  if (out.request.layout) {
    for (ItemRequest& item : out.request.items) item.data_base64.reset();
    return out;
  }
  // A name holding a control character (a NUL above all) would be stored under a path that
  // isn't the file written: the request is refused, saying which item and why.
  for (size_t i = 0; i < out.request.items.size(); ++i) {
    const ItemRequest& item = out.request.items[i];
    if (item.path || !item.data_base64 || !item.filename) continue;
    if (std::any_of(item.filename->begin(), item.filename->end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
      out.refusal = error_answer(400, fmt::format("item {}: the file name {} holds a control character; name the "
                                                  "file without them",
                                                  i, vask_base::quoted(*item.filename)));
      return out;
    }
  }
  std::map<size_t, const UploadSpan*> span_of;
  for (const UploadSpan& sp : spans) span_of[sp.item] = &sp;
  for (size_t i = 0; i < out.request.items.size(); ++i) {
    ItemRequest& item = out.request.items[i];
    if (item.path || !item.data_base64) continue;
    PreparedUpload up;
    const fs::path last = upload_name_of(item.filename.value_or(fmt::format("item{}.png", i)));
    if (last.empty() || last == "..") {
      up.error = "bad filename";
    } else {
      up.name = last;
      try {
        if (auto sp = span_of.find(i); sp != span_of.end()) {
          char* at = out.body.data() + sp->second->begin;
          up.at = sp->second->begin;
          up.size = decode_base64_to(std::string_view(at, sp->second->end - sp->second->begin),
                                     reinterpret_cast<uint8_t*>(at));
          up.in_body = true;
        } else {
          std::string& t = *item.data_base64;
          t.resize(decode_base64_to(t, reinterpret_cast<uint8_t*>(t.data())));
          up.own = std::move(t);
        }
      } catch (const Error& e) {
        up.in_body = false;
        up.error = fmt::format("item {}: bad base64: {}", i, e.display());
      }
    }
    item.data_base64.reset();  // the text goes with the body; only the bytes are kept
    out.uploads.emplace(i, std::move(up));
  }
  return out;
}

Answer Handler::commit(Prepared prepared) {
  if (prepared.refusal) return *prepared.refusal;
  JobRequest& request = prepared.request;
  const std::string safe = jobs::safe_name(request.name);
  const fs::path inbox = config_->inbox();

  // The next number whose inbox folder doesn't exist: an id never names files of an
  // earlier run, nor a folder put there by anyone else.
  std::string id;
  do {
    ++counter_;
    id = fmt::format("{}-{}", safe, counter_);
  } while (taken(inbox / id));
  // The number is kept before it is given: the folders it is counted from may be cleared
  // away, and an id must never be given twice in the life of the output folder.
  try {
    vask_base::with_context("keeping the last job id in " + vask_product::text::utf8_lossy(counter_file(*config_).native()),
                            [&] { vask_product::write_atomic(counter_file(*config_), std::to_string(counter_) + "\n"); });
  } catch (const Error& e) {
    jobs::log_event({jobs::LogLevel::Error, "corvel_core::api", "API job refused: " + e.display(), {{"job", id}}});
    return error_answer(503, "the job couldn't be recorded: " + e.display());
  }

  AcceptedJob job{id, {}, {}};
  // The job's folder and files are made new: nothing that was there, nor a link, is used.
  std::string folder_error;
  {
    std::optional<Fd> dir;
    std::error_code ec;
    fs::create_directories(inbox, ec);
    if (ec) {
      folder_error = vask_base::io_error(ec.value());
    } else {
      Fd parent(::open(inbox.c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (parent.get() < 0 || ::mkdirat(parent.get(), id.c_str(), 0777) != 0) {
        folder_error = vask_base::io_error(errno);
      } else {
        dir.emplace(::openat(parent.get(), id.c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (dir->get() < 0) folder_error = vask_base::io_error(errno);
      }
    }
    for (auto& [i, up] : prepared.uploads) {
      StoredUpload stored;
      if (up.error) {
        stored.error = std::move(up.error);
      } else if (!folder_error.empty()) {
        stored.error = folder_error;
      } else {
        const std::string name = safe + "-" + up.name.string();
        stored.file = inbox / id / name;
        try {
          write_fresh(dir->get(), name, prepared.bytes(up));
        } catch (const Error& e) {
          stored.error = e.display();
        }
      }
      job.uploads.emplace(i, std::move(stored));
    }
  }
  prepared.body = Body();  // the uploads are stored; their text is not needed any more

  JobState state;
  state.id = id;
  state.name = request.name;
  state.submitted_utc = jobs::now_utc();
  for (const ItemRequest& item : request.items)
    if (item.reference) state.references.push_back(*item.reference);
  job.request = std::move(request);
  // Recorded before the client hears it was accepted: a job told accepted outlives the process.
  try {
    if (!folder_error.empty()) throw Error({"creating " + vask_product::text::utf8_lossy((inbox / id).native()), folder_error});
    write_record(inbox / id, record_of(job, state));
  } catch (const Error& e) {
    std::error_code rm;
    fs::remove_all(inbox / id, rm);
    jobs::log_event({jobs::LogLevel::Error, "corvel_core::api", "API job refused: " + e.display(), {{"job", id}}});
    return error_answer(503, "the job couldn't be recorded: " + e.display());
  }
  table_->insert(std::move(state));

  if (!channel_->send(std::move(job))) {
    const std::string message = "the job worker has stopped";
    table_->update(id, [&](JobState& s) {
      s.state = State::Failed;
      s.error = message;
    });
    // Not accepted: a later start has nothing of it to take up.
    std::error_code rm;
    fs::remove_all(inbox / id, rm);
    return error_answer(503, message);
  }
  return json_answer(202, Node::table({{"id", Node::string(id)}, {"status", Node::string("/jobs/" + id)}}));
}

// [SECTION] Server

namespace {

bool is_loopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// One service takes up an output folder's recorded jobs: a second one would take up the jobs
// the first accepted and is still running, and RIP them again. The lock on
// <output folder>/.corvel-serve.lock is held for the service's life; a file system without
// locks lets a second service go unnoticed.
vask_base::HeldFile lock_output(const ApiConfig& config) {
  const fs::path file = config.out_dir / ".corvel-serve.lock";
  vask_base::HeldFile held(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (held.fd() < 0) throw Error::format("locking {}: {}", vask_product::text::utf8_lossy(file.native()), vask_base::io_error(errno));
  if (vask_base::try_lock_exclusive(held.fd()) == vask_base::Lock::Taken)
    throw Error::format(
        "the output folder {} is in use by another corvel serve (it holds {}); stop that one first or give --out "
        "another folder",
        vask_product::text::utf8_lossy(config.out_dir.native()), vask_product::text::utf8_lossy(file.native()));
  return held;
}

}  // namespace

struct Service::Impl {
  explicit Impl(Retention retention) : table(std::make_shared<JobTable>(retention)) {}
  vask_base::HeldFile lock;  // of the output folder, for the service's life
  std::shared_ptr<JobTable> table;
  std::shared_ptr<JobChannel> channel = std::make_shared<JobChannel>();
  std::unique_ptr<Handler> handler;
  std::unique_ptr<Server> server;
  // Set when the service goes: the worker cancels its job and starts no other.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
};

Service::Service(ApiConfig config, Limits limits, Retention retention)
    : impl_(std::make_unique<Impl>(retention)) {
  // A link given as the output folder is taken for the folder it names, once: the jobs then
  // write and read there by that name, whatever the link later becomes.
  {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(config.out_dir, ec))) {
      const fs::path target = fs::canonical(config.out_dir, ec);
      if (ec)
        throw Error::format("the output folder {} is a symbolic link that leads nowhere: {}", vask_product::text::utf8_lossy(config.out_dir.native()),
                            vask_base::io_error(ec.value()));
      config.out_dir = target;
    }
    // The inbox is the service's own: jobs store uploads under it by name.
    if (fs::is_symlink(fs::symlink_status(config.inbox(), ec)))
      throw Error::format("the inbox folder {} is a symbolic link; give the folder itself", vask_product::text::utf8_lossy(config.inbox().native()));
  }
  const std::string listen = config.listen;
  const size_t colon = listen.rfind(':');
  std::string host = colon == std::string::npos ? listen : listen.substr(0, colon);
  const std::string port_text = colon == std::string::npos ? "" : listen.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The port is a number up to 65535: the resolver would take 99999 as 34463 and "http" as 80.
  const bool port_ok = !port_text.empty() && port_text.size() <= 5 &&
                       std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                       std::stoul(port_text) <= 65535;
  if (colon == std::string::npos || !port_ok) throw Error::format("listening on {}: invalid socket address", listen);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found); rc != 0)
    throw Error::format("listening on {}: {}", listen, gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);

  // The output folder is made and locked before anything listens: a second service on it is
  // refused before it says it serves.
  auto shared = std::make_shared<ApiConfig>(std::move(config));
  {
    std::error_code ec;
    fs::create_directories(shared->out_dir, ec);
    if (ec) throw Error(vask_base::io_error(ec.value()));
  }
  impl_->lock = lock_output(*shared);

  // The handler exists before the server so the first request finds it; it reads the
  // locked output folder for the last job number.
  std::string last_error = "address cannot be bound";
  const addrinfo* used = nullptr;
  impl_->handler = std::make_unique<Handler>(shared, impl_->table, impl_->channel);
  for (const addrinfo* a = found; a && !impl_->server; a = a->ai_next) {
    try {
      impl_->server = std::make_unique<Server>(a->ai_addr, a->ai_addrlen, *impl_->handler, limits);
      used = a;
    } catch (const Error& e) {
      last_error = e.display();
    }
  }
  if (!impl_->server) throw Error::format("listening on {}: {}", listen, last_error);

  char ip[NI_MAXHOST] = "";
  getnameinfo(used->ai_addr, used->ai_addrlen, ip, sizeof ip, nullptr, 0, NI_NUMERICHOST);
  port_ = impl_->server->port();
  shared->local = is_loopback(used->ai_addr);
  bound_ = used->ai_family == AF_INET6 ? fmt::format("[{}]:{}", ip, port_) : fmt::format("{}:{}", ip, port_);

  // A job a producer died committing is finished or undone before the earlier jobs are judged.
  jobs::finish_commits(shared->out_dir);
  // The jobs an earlier run finished are answered for again; those it accepted and didn't
  // finish are taken up, in the order accepted.
  TakenUp earlier = take_up(*shared, retention);
  for (auto& [st, ago] : earlier.finished) impl_->table->insert_finished(std::move(st), ago);
  for (JobState& st : earlier.states) impl_->table->insert(std::move(st));
  for (AcceptedJob& job : earlier.jobs) impl_->channel->send(std::move(job));

  jobs::log_event({jobs::LogLevel::Info, "corvel_core::api", fmt::format("job API on http://{}", bound_), {}});
  if (!shared->api_key && !shared->local)
    jobs::log_event({jobs::LogLevel::Warn, "corvel",
                     fmt::format("listening on {} without CORVEL_API_KEY: anyone on the network can submit jobs", listen),
                     {}});
  if (!earlier.jobs.empty())
    jobs::log_event({jobs::LogLevel::Info, "corvel_core::api",
                     fmt::format("taking up {} job(s) accepted before the service stopped", earlier.jobs.size()), {}});

  config_ = shared;
  // What the files a job names hold but don't say goes where this thread's warnings go.
  impl_->thread = std::thread([channel = impl_->channel, table = impl_->table, config = config_, stop = impl_->stop,
                               sink = vask_base::current_sink()]() mutable {
    const vask_base::WarningScope warnings(std::move(sink));
    worker(std::move(channel), std::move(table), std::move(config), std::move(stop));
  });
}

// The worker is joined: a job left running would go on using what the process tears down
// after this.
Service::~Service() {
  impl_->server.reset();  // stops the request thread first: nothing sends after this
  impl_->stop->store(true);
  impl_->channel->close_sender();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Service::run() { impl_->server->run(); }

void Service::stop() { impl_->server->stop(); }

const BodyBudget& Service::budget() const { return impl_->server->budget(); }

void serve(ApiConfig config) {
  Service service(std::move(config));
  service.run();
}

}  // namespace corvel_core::api
