// serve_load: a load run of `corvel serve` on 127.0.0.1, started here as a child process.
//
//   serve_load CORVEL DATA_HOME [SECONDS=60] [CLIENTS=32]
//
// Every client mixes GET /health and job polls on a kept-alive connection with small valid
// uploads and malformed requests on connections of their own, each answer checked for its
// status. Like a real client it polls its own jobs until it sees them finished, then forgets
// them (the service keeps finished states only for a while: a poll of a forgotten one could
// rightly be 404). The service's resident size is read at the end of a warm-up (a tenth of the run,
// at least 5 s) and at the end. Prints requests answered, errors by kind, latency p50/p99/max
// and the sizes; exits 1 on a crash, an unanswered request, a wrong answer or growth of the
// resident size over 20 %.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives an empty string when the file can't be opened, so the startup loop in main can call it
// again and again while the service is still writing its log.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The key must carry its colon, since it is matched at the start of the line and the number is
// parsed from what follows: "VmRSS:   51200 kB" gives 51200, as stoull skips the blanks and stops
// at the unit. Returns 0 when the process or the line is gone.
uint64_t status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
  return 0;
}

// One TCP connection to the loopback address, opened by the constructor. Check ok() before calling
// exchange(). It may carry several exchanges one after another, but only while each ends in
// Answered.
class Conn {
 public:
  explicit Conn(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};  // no answer within 10 s counts as unanswered
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Owns the socket. The clients hold a Conn through unique_ptr, so resetting the pointer is what
  // closes the connection.
  ~Conn() { ::close(fd_); }
  bool ok() const { return ok_; }

  // Closed means the peer ended the connection before a whole answer came; Unanswered covers the
  // other receive errors, chiefly the 10 s timeout.
  enum class Result { Answered, Unanswered, Closed, SendFailed };
  // Sends the request and reads one answer; its status in `status`.
  Result exchange(const std::string& request, int& status, std::string& body) {
    // send may take only part of the request, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a write to a closed connection into an error return; otherwise SIGPIPE would end the
    // whole load run.
    for (std::string_view b = request; !b.empty();) {
      const ssize_t n = ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
      if (n <= 0) return Result::SendFailed;
      b.remove_prefix(static_cast<size_t>(n));
    }
    std::string text;
    char buf[8192];
    for (;;) {
      // The answer can arrive in pieces, so the text gathered so far is searched again after every
      // recv until head and body are both complete.
      const size_t end = text.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t cl = text.find("Content-Length: ");
        // A Content-Length found beyond the blank line belongs to the body and is ignored; without
        // one in the head the body counts as empty. The 16 skips "Content-Length: " itself.
        const size_t len = cl == std::string::npos || cl > end ? 0 : std::stoul(text.substr(cl + 16));
        // With the head ending at offset 80 and a length of 20, the answer is complete at 80 + 4 +
        // 20 = 104 bytes.
        if (text.size() >= end + 4 + len) {
          // The status code follows the nine characters of "HTTP/1.1 ".
          status = std::atoi(text.c_str() + 9);
          body = text.substr(end + 4, len);
          return Result::Answered;
        }
      }
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return Result::Closed;
      if (n < 0) return Result::Unanswered;
      text.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool ok_ = false;
};

// Totals of all clients. Each client adds its own figures once, under mu, when it stops; main
// reads them without the lock after joining the threads. Error keys are texts such as
// "wrong-status upload 500", whose beginning the final count relies on.
struct Stats {
  std::mutex mu;
  std::vector<double> latency_ms;
  std::map<std::string, uint64_t> errors;
  std::map<std::string, uint64_t> answered;
  std::vector<std::string> ids;
};

// Sends no Connection header, so HTTP/1.1 keeps the connection open for the next request; post()
// asks for it to be closed.
std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: load\r\n\r\n"; }

std::string post(const std::string& body, const std::string& extra = "") {
  return "POST /jobs HTTP/1.1\r\nHost: load\r\nConnection: close\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A tiny upload; the unknown printer preset ends the job at once in the worker, so the run
// measures the service, not the RIP.
const std::string kUpload =
    R"({"name":"load","printer":"no-such-printer","items":[{"data_base64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==","filename":"dot.png"}]})";

// A request sent byte for byte, the name it is counted under and the status that makes its answer
// right.
struct Malformed {
  const char* kind;
  std::string request;
  int status;
};

// Built once and then only read, so the client threads share it without a lock. Not every row
// expects a refusal: bad-base64 is right with 202, and its job is not polled because only the kind
// "upload" records an id.
const std::vector<Malformed>& malformed() {
  static const std::vector<Malformed> m = {
      {"bad-json", post(R"({"name":)"), 400},
      {"no-name", post(R"({"items":[]})"), 400},
      {"not-utf8", post("{\"name\":\"\xff\"}"), 400},
      {"negative-length", "POST /jobs HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
      {"over-limit", "POST /jobs HTTP/1.1\r\nContent-Length: 536870913\r\n\r\n", 413},
      {"bad-line", "GARBAGE\r\n\r\n", 400},
      {"bad-chunk", "POST /jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"bad-encoding", "POST /jobs HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"huge-head", "GET /health HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"no-route", "GET /nowhere HTTP/1.1\r\nConnection: close\r\n\r\n", 404},
      {"bad-base64", post(R"({"name":"b","printer":"x","items":[{"data_base64":"QQ"}]})"), 202},
  };
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: serve_load CORVEL DATA_HOME [SECONDS] [CLIENTS]\n");
    return 2;
  }
  const std::string corvel = argv[1], home = argv[2];
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
  const int clients = argc > 4 ? std::atoi(argv[4]) : 32;
  // The process id keeps runs side by side apart. The directory serves as the service's HOME and
  // holds its output and its log.
  const fs::path dir = fs::temp_directory_path() / ("serve-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path err = dir / "serve.stderr";

  pid_t pid = 0;
  {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Port 0 lets the system pick a free port, which is then read from the service's stderr.
    std::vector<std::string> args = {corvel, "serve", "--listen", "127.0.0.1:0", "--out", (dir / "out").string()};
    // This is the child's entire environment; nothing is inherited from the caller.
    std::vector<std::string> env = {"CORVEL_HOME=" + home, "HOME=" + dir.string()};
    // posix_spawn wants null-terminated arrays of mutable pointers. They point into args and env,
    // which must not change or go away before the call.
    std::vector<char*> av, ev;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    if (posix_spawn(&pid, corvel.c_str(), &fa, nullptr, av.data(), ev.data()) != 0) {
      std::fprintf(stderr, "cannot start %s\n", corvel.c_str());
      return 1;
    }
    posix_spawn_file_actions_destroy(&fa);
  }
  uint16_t port = 0;
  const std::regex bound(R"(job API on http://127\.0\.0\.1:(\d+))");
  // Up to 600 looks 50 ms apart, so about 30 s for the service to report its port.
  for (int i = 0; i < 600 && port == 0; ++i) {
    // The match refers into text, so both must live until the port is parsed.
    std::smatch m;
    const std::string text = slurp(err);
    if (std::regex_search(text, m, bound)) port = static_cast<uint16_t>(std::stoi(m[1]));
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port == 0) {
    std::fprintf(stderr, "the service did not start:\n%s\n", slurp(err).c_str());
    ::kill(pid, SIGKILL);
    return 1;
  }

  Stats stats;
  std::atomic<bool> stop{false};
  auto client = [&](int n) {
    // A fixed seed for each client (1, 7920, 15839 and so on) gives it the same random sequence in
    // every run.
    std::mt19937 rng(static_cast<uint32_t>(n) * 7919u + 1);
    std::unique_ptr<Conn> keep;
    std::vector<double> lat;
    std::map<std::string, uint64_t> errors, answered;
    std::vector<std::string> mine;
    size_t polled = 0;
    while (!stop) {
      // Out of 100 picks on average 35 are health checks, 25 polls, 10 uploads and 30 rows of
      // malformed().
      const int pick = static_cast<int>(rng() % 100);
      std::string kind, request;
      int want = 200;
      bool kept = false;
      if (pick < 35) {
        kind = "health", request = get("/health"), kept = true;
      } else if (pick < 60) {
        // With no job of its own to ask for, the client polls an id that doesn't exist and expects
        // 404, so this share of the load is kept from the start.
        if (!mine.empty()) polled = rng() % mine.size(), kind = "poll", request = get("/jobs/" + mine[polled]);
        else kind = "poll-missing", request = get("/jobs/none-0"), want = 404;
        kept = true;
      } else if (pick < 70) {
        kind = "upload", request = post(kUpload), want = 202;
      } else {
        const Malformed& m = malformed()[rng() % malformed().size()];
        kind = m.kind, request = m.request, want = m.status;
      }
      // The clock starts before a connection is opened, so latency includes connecting wherever a
      // new one is needed.
      const auto t0 = Clock::now();
      std::unique_ptr<Conn> own;
      Conn* c = nullptr;
      if (kept) {
        if (!keep) keep = std::make_unique<Conn>(port);
        c = keep.get();
      } else {
        own = std::make_unique<Conn>(port);
        c = own.get();
      }
      if (!c->ok()) {
        ++errors["connect-failed"];
        keep.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      int status = 0;
      std::string body;
      const Conn::Result r = c->exchange(request, status, body);
      // Failed exchanges count too: a timeout enters the latencies with its full wait.
      lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (r == Conn::Result::Answered && status == want) {
        ++answered[kind];
        if (kind == "upload" && body.rfind(R"({"id":")", 0) == 0) {
          // The id starts after the seven characters {"id":" and runs to the next quote.
          const std::string id = body.substr(7, body.find('"', 7) - 7);
          // At most 64 jobs are remembered per client; beyond that a new id takes the place of a
          // random one.
          if (mine.size() < 64) mine.push_back(id);
          else mine[rng() % mine.size()] = id;
        }
        if (kind == "poll" && (body.find(R"("state":"done")") != std::string::npos ||
                               body.find(R"("state":"failed")") != std::string::npos))
          mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(polled));
      } else if (r == Conn::Result::Answered) {
        ++errors["wrong-status " + kind + " " + std::to_string(status)];
      } else {
        ++errors[(r == Conn::Result::Unanswered ? "unanswered " : r == Conn::Result::Closed ? "closed " : "send-failed ") + kind];
        // A late answer left on this connection would be taken for the answer to the next request,
        // so a new one is opened instead.
        if (kept) keep.reset();
      }
    }
    std::lock_guard lock(stats.mu);
    stats.latency_ms.insert(stats.latency_ms.end(), lat.begin(), lat.end());
    for (auto& [k, v] : errors) stats.errors[k] += v;
    for (auto& [k, v] : answered) stats.answered[k] += v;
  };

  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i) threads.emplace_back(client, i);
  // 60 s of run give 6 s of warm-up, 30 s give the least, 5 s. A run shorter than that takes no
  // first reading, and the growth check is skipped.
  const int warm = std::max(5, seconds / 10);
  bool crashed = false;
  uint64_t rss_start = 0, hwm_start = 0;
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int ws = 0;
    // WNOHANG returns 0 while the service runs. Once it returns pid the child has been reaped, so
    // the shutdown below must not signal or wait for it again.
    if (::waitpid(pid, &ws, WNOHANG) == pid) {
      crashed = true;
      break;
    }
    if (s + 1 == warm) {
      rss_start = status_kb(pid, "VmRSS:");
      hwm_start = status_kb(pid, "VmHWM:");
    }
  }
  stop = true;
  // Clients look at stop only between requests, so joining can last as long as a pending exchange;
  // elapsed includes that time.
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Read before SIGTERM, while the process still has memory to report.
  const uint64_t rss_end = crashed ? 0 : status_kb(pid, "VmRSS:");
  const uint64_t hwm_end = crashed ? 0 : status_kb(pid, "VmHWM:");
  if (!crashed) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  std::sort(stats.latency_ms.begin(), stats.latency_ms.end());
  auto pct = [&](double p) {
    if (stats.latency_ms.empty()) return 0.0;
    // The index is cut down to a whole number and held inside the list: of 50 sorted values, p99
    // takes index 49 and p50 index 25.
    return stats.latency_ms[std::min(stats.latency_ms.size() - 1, static_cast<size_t>(p * stats.latency_ms.size()))];
  };
  uint64_t total = 0, unanswered = 0, wrong = 0;
  for (auto& [k, v] : stats.answered) total += v;
  for (auto& [k, v] : stats.errors) {
    // Everything that isn't a wrong status is counted as unanswered, failed connections included.
    if (k.rfind("wrong-status", 0) == 0) wrong += v;
    else unanswered += v;
  }
  std::printf("serve_load: %d clients, %.1f s, service pid %d on 127.0.0.1:%u\n", clients, elapsed, pid, port);
  std::printf("requests answered as expected: %llu (%.0f/s)\n", static_cast<unsigned long long>(total), total / elapsed);
  for (auto& [k, v] : stats.answered) std::printf("  %-16s %llu\n", k.c_str(), static_cast<unsigned long long>(v));
  std::printf("errors: %llu\n", static_cast<unsigned long long>(unanswered + wrong));
  for (auto& [k, v] : stats.errors) std::printf("  %-32s %llu\n", k.c_str(), static_cast<unsigned long long>(v));
  std::printf("latency ms: p50 %.2f  p99 %.2f  max %.2f\n", pct(0.5), pct(0.99),
              stats.latency_ms.empty() ? 0.0 : stats.latency_ms.back());
  std::printf("service RSS: %llu kB after %d s warm-up (peak %llu kB), %llu kB at the end (peak %llu kB)\n",
              static_cast<unsigned long long>(rss_start), warm, static_cast<unsigned long long>(hwm_start),
              static_cast<unsigned long long>(rss_end), static_cast<unsigned long long>(hwm_end));
  // With an error code, a failed clean-up doesn't throw and the verdict is still printed.
  std::error_code ec;
  fs::remove_all(dir, ec);

  bool failed = false;
  if (crashed) std::printf("FAIL: the service ended during the run\n"), failed = true;
  if (unanswered + wrong > 0) std::printf("FAIL: unanswered or wrong answers\n"), failed = true;
  // Whole-number arithmetic: from 50000 kB, 60000 still passes and 60001 fails.
  if (!crashed && rss_start > 0 && rss_end > rss_start * 12 / 10)
    std::printf("FAIL: resident size grew by more than 20 %%\n"), failed = true;
  std::printf(failed ? "serve_load: FAILED\n" : "serve_load: passed\n");
  return failed ? 1 : 0;
}
