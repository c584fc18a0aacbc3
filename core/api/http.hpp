// core/api/http.hpp: the job service's own HTTP/1.1 server. One event loop over non-blocking
// sockets reads every connection, so a slow or idle client costs a connection, never a thread.
//
//   Limits         time-outs, rates and sizes; the defaults are the service's, tests shrink them
//   Body           a request body in one growable block (realloc: a large body grows in place)
//   BodyBudget     the bytes that all request bodies in flight may hold together
//   Head           a request's method, target, version and headers
//   RequestReader  one request's bytes as they arrive: the head, then the body as its framing
//                  (Content-Length or chunked) says, counted against the body limit and the
//                  budget as it arrives; a fault becomes the answer to send (400, 413, 431, …)
//   Routes         what the server hands requests to: heads on the loop thread, bodies on one
//                  request thread, in arrival order
//   Server         binds (no SO_REUSEPORT: a taken address is an error), accepts up to
//                  max_connections (the excess is answered 503 at once; connections that
//                  haven't sent a whole head hold at most all but an eighth of them, the one
//                  waiting longest closed for a newcomer), closes a connection after its 401,
//                  and enforces the
//                  time-outs: the whole head within head_timeout of the connection's turn to
//                  speak (an idle keep-alive connection is closed then), a body that keeps
//                  body_min_rate over each body_window, an answer written within write_timeout
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel_core::api {

inline constexpr uint64_t kBodyLimit = 536'870'912;

struct Limits {
  uint64_t body_limit = kBodyLimit;
  uint64_t body_budget = kBodyLimit;  // all bodies in flight together
  size_t head_bytes = 16 * 1024;      // request line and headers
  std::chrono::milliseconds head_timeout{5000};
  std::chrono::milliseconds body_window{5000};
  uint64_t body_min_rate = 16 * 1024;  // bytes per second, over each window
  std::chrono::milliseconds budget_wait{30000};  // then 503
  std::chrono::milliseconds write_timeout{10000};
  size_t max_connections = 128;
};

struct Answer {
  int status = 200;
  std::string body;  // compact JSON
};

// {"error": message} with the status.
Answer error_answer(int status, std::string_view message);

class Body {
 public:
  Body() = default;
  explicit Body(std::string_view text);
  Body(Body&& o) noexcept;
  Body& operator=(Body&& o) noexcept;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body();

  // Room for `n` bytes in all; false when the memory cannot be had.
  bool reserve(size_t n);
  bool append(const char* p, size_t n);
  char* data() { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class BodyBudget {
 public:
  explicit BodyBudget(uint64_t capacity) : capacity_(capacity) {}
  // Takes `n` bytes when they fit, or when nothing is held (so one body larger than the
  // budget can still go alone).
  bool try_take(uint64_t n);
  void give_back(uint64_t n);
  uint64_t held() const;
  uint64_t peak() const;

 private:
  mutable std::mutex mu_;
  uint64_t capacity_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
};

struct Head {
  std::string method;
  std::string target;  // as sent
  int minor = 1;       // HTTP/1.minor
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header, its name compared without regard to ASCII case.
  const std::string* find(std::string_view name) const;
};

class RequestReader {
 public:
  enum class State { Head, HeadDone, Body, Done, Failed };

  RequestReader(const Limits& limits, BodyBudget* budget) : limits_(limits), budget_(budget) {}

  // Consumes bytes from the front of `in` while the state wants them: Head and Body do,
  // HeadDone waits for begin_body, Done and Failed take nothing more.
  size_t feed(std::string_view in);
  // After HeadDone: starts reading the body (Done at once when there is none).
  void begin_body();

  State state() const { return state_; }
  bool started() const { return started_; }
  const Head& head() const { return head_; }
  bool keep_alive() const { return keep_alive_; }
  bool expects_continue() const { return expect_continue_; }
  bool has_body() const { return chunked_ || length_ > 0; }
  bool chunked() const { return chunked_; }
  uint64_t content_length() const { return length_; }
  // Body bytes still due (chunked: unknown, so the limit's remainder).
  uint64_t remaining() const;
  // What the budget holds for this body (handed on with the body).
  uint64_t taken() const { return taken_; }
  void hold(uint64_t n) { taken_ += n; }
  void forget_taken() { taken_ = 0; }
  Body take_body() { return std::move(body_); }
  const Answer& failure() const { return failure_; }

 private:
  size_t feed_head(std::string_view in);
  size_t feed_chunked(std::string_view in);
  bool parse_head(std::string_view text);
  bool frame();
  bool add_body(const char* p, size_t n);
  void fail(int status, std::string_view message);

  const Limits& limits_;
  BodyBudget* budget_;
  State state_ = State::Head;
  bool started_ = false;
  std::string head_text_;
  Head head_;
  bool keep_alive_ = true;
  bool expect_continue_ = false;
  bool chunked_ = false;
  uint64_t length_ = 0;
  Body body_;
  uint64_t taken_ = 0;
  // Chunked framing.
  enum class Chunk { Size, Data, DataEnd, Trailers } chunk_ = Chunk::Size;
  std::string line_;
  uint64_t chunk_left_ = 0;
  size_t trailer_bytes_ = 0;
  Answer failure_;
};

class Routes {
 public:
  virtual ~Routes() = default;
  // On the loop thread, before any body is read or "100 Continue" sent: the answer, or none
  // to read the body and hand it to `with_body`.
  virtual std::optional<Answer> head(const Head& head) = 0;
  // On the request thread, one at a time in arrival order.
  virtual Answer with_body(const Head& head, Body body) = 0;
};

class Server {
 public:
  // Binds one address; errors are thrown as vask_base::Error with the system's reason.
  Server(const sockaddr* addr, socklen_t len, Routes& routes, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const { return port_; }
  // Serves on the calling thread until stop().
  void run();
  // From any thread.
  void stop();
  const BodyBudget& budget() const;

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
  uint16_t port_ = 0;
};

}  // namespace corvel_core::api
