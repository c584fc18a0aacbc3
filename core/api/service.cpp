// core/api/service.cpp: the job service's routes, key check, job table, channel and server.
//
// [SECTION] Paths   [SECTION] Table and channel   [SECTION] Handler   [SECTION] Server
#include "core/api/service.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "core/api/base64.hpp"
#include "core/api/worker.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/paths/paths.hpp"
#include "vask/artwork/xml.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"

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

std::optional<fs::path> canonical_of(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

fs::path ApiConfig::check_path(const std::string& path) const {
  std::error_code ec;
  const fs::path canon = fs::canonical(fs::path(path), ec);
  if (ec) throw Error::format("no such file {}: {}", path, vask_base::io_error(ec.value()));
  if (auto in = canonical_of(inbox()); in && within(*in, canon)) return canon;
  if (!allow_dirs.empty()) {
    for (const fs::path& dir : allow_dirs)
      if (auto d = canonical_of(dir); d && within(*d, canon)) return canon;
    throw Error::format("{} is outside the allowed folders", path);
  }
  if (local) return canon;
  throw Error("file paths are not accepted on this server; send the file as data_base64");
}

// [SECTION] Table and channel

void JobTable::insert(JobState state) {
  std::lock_guard lock(mu_);
  std::string id = state.id;
  jobs_.insert_or_assign(std::move(id), std::move(state));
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

Answer error_answer(int status, std::string message) {
  return json_answer(status, Node::table({{"error", Node::string(std::move(message))}}));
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

}  // namespace

Handler::Handler(std::shared_ptr<const ApiConfig> config, std::shared_ptr<JobTable> table,
                 std::shared_ptr<JobChannel> channel)
    : config_(std::move(config)), table_(std::move(table)), channel_(std::move(channel)) {}

std::string Handler::normalise(std::string_view target) {
  target = target.substr(0, target.find('?'));
  while (!target.empty() && target.back() == '/') target.remove_suffix(1);
  return std::string(target);
}

bool Handler::is_post_jobs(std::string_view method, std::string_view target) {
  return method == "POST" && normalise(target) == "/jobs";
}

std::optional<Answer> Handler::refuse(const Request& req) const {
  if (!config_->api_key) return std::nullopt;
  bool ok = false;
  for (const auto& [name, value] : req.headers)
    if (ascii_iequal(name, "X-Api-Key") && constant_time_equal(value, *config_->api_key)) ok = true;
  if (ok) return std::nullopt;
  return error_answer(401, "missing or wrong X-Api-Key");
}

Answer Handler::handle(const Request& req) {
  if (auto no = refuse(req)) return *no;
  const std::string path = normalise(req.target);
  if (req.method == "GET") {
    if (path == "/health")
      return json_answer(200, Node::table({{"ok", Node::boolean(true)}, {"version", Node::string(std::string(kVersion))}}));
    if (path == "/presets")
      return json_answer(200, Node::table({{"media", names_of("media")}, {"printers", names_of("printers")}}));
    if (path == "/jobs") return {200, table_->json_all()};
    if (path.starts_with("/jobs/")) {
      if (auto json = table_->json_of(path.substr(6))) return {200, std::move(*json)};
      return error_answer(404, "no such job");
    }
  } else if (req.method == "POST" && path == "/jobs") {
    return post_job(req);
  }
  return error_answer(404, "not found");
}

Prepared Handler::prepare(const std::string& body) {
  Prepared out;
  if (!vask_artwork::xml::is_utf8(body)) {
    out.refusal = error_answer(400, "stream did not contain valid UTF-8");
    return out;
  }
  try {
    out.request = read_job_request(body);
  } catch (const Error& e) {
    out.refusal = error_answer(400, "bad job JSON: " + e.display());
    return out;
  }
  for (size_t i = 0; i < out.request.items.size(); ++i) {
    ItemRequest& item = out.request.items[i];
    if (item.path || !item.data_base64) continue;
    PreparedUpload up;
    const fs::path last = fs::path(item.filename.value_or(fmt::format("item{}.png", i))).filename();
    if (last.empty() || last == "." || last == "..") {
      up.error = "bad filename";
    } else {
      up.name = last;
      try {
        up.bytes = decode_base64(*item.data_base64);
      } catch (const Error& e) {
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
  ++counter_;
  const std::string id = fmt::format("{}-{}", jobs::safe_name(request.name), counter_);

  // Stored now, in a folder of the job's own id: a later job of the same name never
  // replaces them, and the channel carries paths instead of bodies.
  AcceptedJob job{id, {}, {}};
  for (auto& [i, up] : prepared.uploads) {
    StoredUpload stored;
    if (up.error) {
      stored.error = std::move(up.error);
    } else {
      try {
        const fs::path dir = config_->inbox() / id;
        fs::create_directories(dir);
        stored.file = dir / (jobs::safe_name(request.name) + "-" + up.name.string());
        std::ofstream f(stored.file, std::ios::binary | std::ios::trunc);
        if (!f) throw vask_base::os_error(errno);
        f.write(reinterpret_cast<const char*>(up.bytes.data()), static_cast<std::streamsize>(up.bytes.size()));
        f.close();
        if (!f) throw vask_base::os_error(errno);
      } catch (const fs::filesystem_error& e) {
        stored.error = vask_base::io_error(e.code().value());
      } catch (const Error& e) {
        stored.error = e.display();
      }
    }
    job.uploads.emplace(i, std::move(stored));
  }

  JobState state;
  state.id = id;
  state.name = request.name;
  state.submitted_utc = jobs::now_utc();
  for (const ItemRequest& item : request.items)
    if (item.reference) state.references.push_back(*item.reference);
  table_->insert(std::move(state));

  job.request = std::move(request);
  if (!channel_->send(std::move(job))) {
    const std::string message = "the job worker has stopped";
    table_->update(id, [&](JobState& s) {
      s.state = State::Failed;
      s.error = message;
    });
    return error_answer(503, message);
  }
  return json_answer(202, Node::table({{"id", Node::string(id)}, {"status", Node::string("/jobs/" + id)}}));
}

Answer Handler::post_job(const Request& req) { return commit(prepare(req.body)); }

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

Request request_of(const httplib::Request& r, bool with_body) {
  Request out;
  out.method = r.method;
  out.target = r.target;
  for (const auto& [k, v] : r.headers) out.headers.emplace_back(k, v);
  if (with_body) out.body = r.body;
  return out;
}

void put(httplib::Response& res, const Answer& a) {
  res.status = a.status;
  res.set_content(a.body, "application/json");
}

// A request answered before its body was read may not keep its connection: the unread
// body would be taken for the next request.
bool has_body(const httplib::Request& r) {
  return r.has_header("Transfer-Encoding") || (r.has_header("Content-Length") && r.get_header_value("Content-Length") != "0");
}

}  // namespace

struct Service::Impl {
  httplib::Server server;
  std::shared_ptr<JobTable> table = std::make_shared<JobTable>();
  std::shared_ptr<JobChannel> channel = std::make_shared<JobChannel>();
  std::unique_ptr<Handler> handler;
  std::mutex handler_mu;  // the handlers run one at a time; bodies are read outside it
};

Service::Service(ApiConfig config) : impl_(std::make_unique<Impl>()) {
  const std::string listen = config.listen;
  const size_t colon = listen.rfind(':');
  std::string host = colon == std::string::npos ? listen : listen.substr(0, colon);
  const std::string port_text = colon == std::string::npos ? "" : listen.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (colon == std::string::npos || port_text.empty())
    throw Error::format("listening on {}: invalid socket address", listen);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found); rc != 0)
    throw Error::format("listening on {}: {}", listen, gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, freeaddrinfo);

  bool bound = false;
  int last_errno = 0;
  for (addrinfo* a = found; a && !bound; a = a->ai_next) {
    char ip[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo(a->ai_addr, a->ai_addrlen, ip, sizeof ip, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      continue;
    const int want = std::atoi(serv);
    errno = 0;
    int port = want == 0 ? impl_->server.bind_to_any_port(ip) : (impl_->server.bind_to_port(ip, want) ? want : -1);
    if (port <= 0) {
      last_errno = errno;
      continue;
    }
    bound = true;
    port_ = static_cast<uint16_t>(port);
    config.local = is_loopback(a->ai_addr);
    bound_ = a->ai_family == AF_INET6 ? fmt::format("[{}]:{}", ip, port_) : fmt::format("{}:{}", ip, port_);
  }
  if (!bound)
    throw Error::format("listening on {}: {}", listen,
                        last_errno ? vask_base::io_error(last_errno) : std::string("address cannot be bound"));

  jobs::log_event({jobs::LogLevel::Info, "corvel_core::api", fmt::format("job API on http://{}", bound_), {}});
  if (!config.api_key && !config.local)
    jobs::log_event({jobs::LogLevel::Warn, "corvel",
                     fmt::format("listening on {} without CORVEL_API_KEY: anyone on the network can submit jobs", listen),
                     {}});

  std::error_code ec;
  fs::create_directories(config.out_dir, ec);
  if (ec) throw Error(vask_base::io_error(ec.value()));

  config_ = std::make_shared<const ApiConfig>(std::move(config));
  impl_->handler = std::make_unique<Handler>(config_, impl_->table, impl_->channel);

  auto& s = impl_->server;
  s.new_task_queue = [] { return new httplib::ThreadPool(8); };
  s.set_payload_max_length(kBodyLimit);
  Impl* impl = impl_.get();

  // Before any body is read or "100 Continue" is sent: the key, the route, the length.
  auto early = [impl](const httplib::Request& r) -> std::optional<Answer> {
    if (auto no = impl->handler->refuse(request_of(r, false))) return no;
    if (Handler::is_post_jobs(r.method, r.target)) {
      if (r.has_header("Content-Length")) {
        const std::string len = r.get_header_value("Content-Length");
        errno = 0;
        char* end = nullptr;
        const unsigned long long n = std::strtoull(len.c_str(), &end, 10);
        if (errno == ERANGE || n > kBodyLimit) return error_answer(413, "request body is larger than 536870912 bytes");
      }
      return std::nullopt;
    }
    std::lock_guard lock(impl->handler_mu);
    return impl->handler->handle(request_of(r, false));
  };
  s.set_expect_100_continue_handler([early](const httplib::Request& r, httplib::Response& res) {
    if (auto a = early(r)) {
      put(res, *a);
      res.set_header("Connection", "close");
      return a->status;
    }
    return 100;
  });
  s.set_pre_routing_handler([early](const httplib::Request& r, httplib::Response& res) {
    if (auto a = early(r)) {
      put(res, *a);
      if (has_body(r)) res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Only POST /jobs gets here, its body read on this I/O thread.
  s.Post(".*", [impl](const httplib::Request& r, httplib::Response& res) {
    Prepared prepared = Handler::prepare(r.body);
    std::lock_guard lock(impl->handler_mu);
    put(res, impl->handler->commit(std::move(prepared)));
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty())
      put(res, error_answer(res.status, res.status == 413 ? "request body is larger than 536870912 bytes"
                                                          : std::string("bad request")));
  });

  std::thread(worker, impl_->channel, impl_->table, config_).detach();
}

Service::~Service() {
  impl_->server.stop();
  impl_->channel->close_sender();
}

void Service::run() { impl_->server.listen_after_bind(); }

void Service::stop() { impl_->server.stop(); }

void serve(ApiConfig config) {
  Service service(std::move(config));
  service.run();
}

}  // namespace corvel_core::api
