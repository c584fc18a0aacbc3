// core/api/http.cpp: request parsing and the event loop of the job service's server.
//
// [SECTION] Bodies and the budget   [SECTION] Reading a request   [SECTION] The loop
#include "core/api/http.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <condition_variable>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"

namespace corvel_core::api {

using Clock = std::chrono::steady_clock;

// Adds no quotes around the message, so json_string has to return a complete JSON string, quotes
// included.
Answer error_answer(int status, std::string_view message) {
  return {status, "{\"error\":" + vask_base::json_string(message) + "}"};
}

// [SECTION] Bodies and the budget

Body::Body(std::string_view text) {
  // A constructor can't return false, so a failed allocation becomes bad_alloc here; append and
  // reserve report it by their result instead.
  if (!append(text.data(), text.size())) throw std::bad_alloc();
}

// The source is left empty with a null pointer, so its destructor frees nothing and the block has
// one owner.
Body::Body(Body&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}

Body& Body::operator=(Body&& o) noexcept {
  // Without this check a self-move would free the block and then keep pointing at it.
  if (this != &o) {
    std::free(data_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

Body::~Body() { std::free(data_); }

// Only ever grows the block, and leaves size_ alone. On failure realloc keeps the old block, so
// data_ and capacity_ stay valid and the body can still be read or freed.
bool Body::reserve(size_t n) {
  if (n <= capacity_) return true;
  // realloc moves the pages of a large block instead of copying them.
  void* p = std::realloc(data_, n);
  if (!p) return false;
  data_ = static_cast<char*>(p);
  capacity_ = n;
  return true;
}

bool Body::append(const char* p, size_t n) {
  // An empty body may have a null data_, which must not reach memcpy even for zero bytes.
  if (n == 0) return true;
  // Grows by at least half, so many small appends don't each reallocate. A full block of 100 bytes
  // goes to 150 for one more byte, but to 180 for 80 more.
  if (size_ + n > capacity_ && !reserve(std::max(size_ + n, capacity_ + capacity_ / 2))) return false;
  std::memcpy(data_ + size_, p, n);
  size_ += n;
  return true;
}

// Books n bytes or changes nothing; it never waits.
bool BodyBudget::try_take(uint64_t n) {
  std::lock_guard lock(mu_);
  // When nothing is held, any size is let in, or a request larger than the whole budget could
  // never run. With a capacity of 100, a first take of 150 succeeds, and then even 1 more byte is
  // refused until enough is given back.
  if (held_ != 0 && held_ + n > capacity_) return false;
  held_ += n;
  peak_ = std::max(peak_, held_);
  return true;
}

void BodyBudget::give_back(uint64_t n) {
  std::lock_guard lock(mu_);
  // Clamped at zero, since held_ is unsigned and would wrap to a huge number.
  held_ -= std::min(n, held_);
}

uint64_t BodyBudget::held() const {
  std::lock_guard lock(mu_);
  return held_;
}

uint64_t BodyBudget::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

// [SECTION] Reading a request

namespace {

// Folds ASCII letters only and ignores the locale, so header names compare the same everywhere.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The punctuation that HTTP allows in a token. Blanks, the colon and control bytes are not in
  // it, which is what parse_head relies on to reject odd methods and header names.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value lists `token`.
bool lists(std::string_view value, std::string_view token) {
  // For "keep-alive, Close" the first round compares "keep-alive" and the second "Close", each
  // trimmed and without regard to case. The whole element must match, so "closed" doesn't count as
  // "close".
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (iequal(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The next line without its line end (LF, or CR LF); none when no line end is there yet.
std::optional<std::string_view> line_of(std::string_view text, size_t& pos) {
  // pos moves past the line end only when a line is returned, so a caller can loop until none is
  // left.
  const size_t lf = text.find('\n', pos);
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(pos, lf - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = lf + 1;
  return line;
}

}  // namespace

// Returns the first header of that name, whatever its case, or null. The pointer leads into
// `headers` and lasts only as long as that entry stays in place.
const std::string* Head::find(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return &v;
  return nullptr;
}

// Failed is a final state: feed takes nothing more, and the loop sends failure_ and closes the
// connection.
void RequestReader::fail(int status, std::string_view message) {
  state_ = State::Failed;
  failure_ = error_answer(status, message);
}

// The most body bytes that may still come. For a chunked body the end isn't known, so it is the
// room left under the limit. check_deadlines uses it so that the tail of an upload isn't held to a
// full window's rate.
uint64_t RequestReader::remaining() const {
  if (chunked_) return limits_.body_limit - std::min<uint64_t>(body_.size(), limits_.body_limit);
  return length_ - body_.size();
}

// Returns how many bytes were used; the caller keeps the rest. In HeadDone it takes nothing until
// begin_body is called, which lets the loop judge the head and book memory before any body byte is
// stored.
size_t RequestReader::feed(std::string_view in) {
  switch (state_) {
    case State::Head:
      return feed_head(in);
    case State::Body: {
      if (chunked_) return feed_chunked(in);
      // Stops exactly at the declared length, so the bytes of a following request on the same
      // connection are left to the caller.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), length_ - body_.size()));
      if (!add_body(in.data(), n)) return n;
      if (body_.size() == length_) state_ = State::Done;
      return n;
    }
    default:
      return 0;
  }
}

// Collects head bytes in head_text_ over as many calls as it takes, looks for the blank line that
// ends the head, then parses and frames it in one go. Lines may end in LF or CR LF, even mixed.
size_t RequestReader::feed_head(std::string_view in) {
  size_t used = 0;
  // Blank lines before a request line are skipped (a client may end a body with one).
  if (!started_) {
    while (used < in.size() && (in[used] == '\r' || in[used] == '\n')) ++used;
    if (used == in.size()) return used;
    started_ = true;
  }
  // The end of the head may straddle two reads: look from a little before the new bytes.
  const size_t old = head_text_.size();
  // Caps what is stored: with head_bytes 100 and 90 bytes held, at most 14 more are copied,
  // however much came in.
  const size_t room = limits_.head_bytes + 4 > old ? limits_.head_bytes + 4 - old : 0;
  const std::string_view add = in.substr(used, std::min(room, in.size() - used));
  head_text_.append(add);
  size_t end = std::string::npos, end_len = 0;
  // If 10 bytes were held and ended in LF CR, that LF is at index 8. Starting at 7 finds it once
  // the last LF arrives, without scanning the whole head again.
  for (size_t i = old > 3 ? old - 3 : 0; i < head_text_.size(); ++i) {
    if (head_text_[i] != '\n') continue;
    if (i + 1 < head_text_.size() && head_text_[i + 1] == '\n') {
      end = i, end_len = 2;
      break;
    }
    if (i + 2 < head_text_.size() && head_text_[i + 1] == '\r' && head_text_[i + 2] == '\n') {
      // end is the LF of the last header line, and end_len covers that LF plus the blank line, so
      // end + end_len is the full length of the head.
      end = i, end_len = 3;
      break;
    }
  }
  if (end == std::string::npos) {
    // Past this no end can come that the check below would take, however the rest arrives.
    if (head_text_.size() >= limits_.head_bytes + 3) fail(431, "request head is too large");
    return used + add.size();
  }
  const size_t head_len = end + end_len;
  if (head_len > limits_.head_bytes + 3) {
    fail(431, "request head is too large");
    return used + add.size();
  }
  // Bytes after the head belong to the body or the next request: give them back.
  const size_t extra = head_text_.size() - head_len;
  // Keeps the LF of the last header line, because line_of returns only lines whose end is present.
  head_text_.resize(end + 1);
  used += add.size() - extra;
  // On failure parse_head or frame has already called fail, so the state is Failed and must not be
  // overwritten.
  if (parse_head(head_text_) && frame()) state_ = State::HeadDone;
  head_text_.clear();
  head_text_.shrink_to_fit();
  return used;
}

// Needs text with at least one line end, as the first line_of result is used unchecked; feed_head
// ensures it. Stops at the first bad line with the failure set, when head_ may be filled only in
// part.
bool RequestReader::parse_head(std::string_view text) {
  size_t pos = 0;
  const std::string_view request_line = *line_of(text, pos);
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed. "GET /a HTTP/1.1" splits at 3 and 6; a doubled space or a
  // space inside the target makes a third and is refused.
  if (sp2 == std::string_view::npos || request_line.find(' ', sp2 + 1) != std::string_view::npos) {
    fail(400, "bad request line");
    return false;
  }
  const std::string_view method = request_line.substr(0, sp1);
  const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = request_line.substr(sp2 + 1);
  const bool target_ok = !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
    // Compared as unsigned, so bytes from 0x80 up pass while blanks, control bytes and DEL don't.
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
  });
  if (!is_token(method) || !target_ok) {
    fail(400, "bad request line");
    return false;
  }
  if (version == "HTTP/1.1" || version == "HTTP/1.0") {
    head_.minor = version.back() - '0';
  } else if (version.starts_with("HTTP/")) {
    fail(505, "HTTP version not supported");
    return false;
  } else {
    fail(400, "bad request line");
    return false;
  }
  head_.method = method;
  head_.target = target;
  while (auto line = line_of(text, pos)) {
    if (line->empty()) break;
    const size_t colon = line->find(':');
    // A line that begins with a blank would continue the previous one (obsolete folding).
    if (colon == std::string_view::npos || !is_token(line->substr(0, colon))) {
      fail(400, "bad header line");
      return false;
    }
    const std::string_view value = trim(line->substr(colon + 1));
    // Control bytes inside a value, such as a bare CR, are refused; a tab is the one exception.
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
        fail(400, "bad header line");
        return false;
      }
    head_.headers.emplace_back(line->substr(0, colon), value);
  }
  return true;
}

// Decides from the headers how the body is delimited and whether the connection may go on
// afterwards. Every doubtful combination is refused, because a wrong guess at the body's end would
// make its bytes pass for the next request.
bool RequestReader::frame() {
  const std::string* connection = head_.find("Connection");
  // HTTP/1.1 stays open unless told "close"; HTTP/1.0 closes unless told "keep-alive".
  keep_alive_ = head_.minor == 1 ? !(connection && lists(*connection, "close"))
                                 : connection && lists(*connection, "keep-alive");
  const std::string* expect = head_.find("Expect");
  expect_continue_ = head_.minor == 1 && expect && iequal(trim(*expect), "100-continue");

  bool has_length = false, has_te = false;
  std::string_view length_text;
  for (const auto& [k, v] : head_.headers) {
    if (iequal(k, "Transfer-Encoding")) {
      // Only one header with the single coding "chunked" is taken. A repeated header or a list
      // such as "gzip, chunked" gets 501.
      if (has_te || !iequal(v, "chunked")) {
        fail(501, "unsupported Transfer-Encoding");
        return false;
      }
      has_te = true;
    } else if (iequal(k, "Content-Length")) {
      // Repeated lengths pass only if their text is identical: "5" twice is fine, "5" and "05" is
      // not.
      if (has_length && v != length_text) {
        fail(400, "bad Content-Length");
        return false;
      }
      has_length = true;
      length_text = v;
    }
  }
  if (has_te && (has_length || head_.minor == 0)) {
    fail(400, has_length ? "both Content-Length and Transfer-Encoding" : "bad Transfer-Encoding");
    return false;
  }
  const std::string too_large = fmt::format("request body is larger than {} bytes", limits_.body_limit);
  if (has_te) {
    chunked_ = true;
    return true;
  }
  if (has_length) {
    // Digits only, so an empty value, a sign, or a list such as "5, 5" is refused.
    if (length_text.empty() || !std::all_of(length_text.begin(), length_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      fail(400, "bad Content-Length");
      return false;
    }
    uint64_t n = 0;
    for (char c : length_text) {
      // With a limit of 1000, "99999" goes 9, 99, 999, 9999 and stops there, which is enough for
      // the 413 below.
      if (n > limits_.body_limit) break;  // already too large; no overflow on long texts
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > limits_.body_limit) {
      fail(413, too_large);
      return false;
    }
    length_ = n;
  }
  return true;
}

// Moves on from HeadDone and does nothing in another state. A request without a body is Done at
// once.
void RequestReader::begin_body() {
  if (state_ != State::HeadDone) return;
  if (!has_body()) {
    state_ = State::Done;
    return;
  }
  // The whole length is allocated up front, so a lack of memory is answered before the client
  // uploads, and later appends don't have to grow the block.
  if (!chunked_ && !body_.reserve(static_cast<size_t>(length_))) {
    fail(503, "out of memory for the request body");
    return;
  }
  state_ = State::Body;
}

// Stores body bytes, or fails the request and returns false. Only chunked bytes are booked in the
// budget here, piece by piece; the loop books a Content-Length body as a whole before begin_body.
bool RequestReader::add_body(const char* p, size_t n) {
  if (chunked_) {
    if (body_.size() + n > limits_.body_limit) {
      fail(413, fmt::format("request body is larger than {} bytes", limits_.body_limit));
      return false;
    }
    if (budget_ && !budget_->try_take(n)) {
      fail(503, "too many uploads at once; try again later");
      return false;
    }
    // Counted before the append, so that bytes booked for a failed append are still given back.
    taken_ += n;
  }
  if (!body_.append(p, n)) {
    fail(503, "out of memory for the request body");
    return false;
  }
  return true;
}

// A state machine over chunk sizes, data, the line end after data, and trailers. It can stop at
// any byte and go on with the next call: chunk_, chunk_left_, line_ and trailer_bytes_ carry the
// position. Returns the bytes used, which after the last chunk ends right behind the closing blank
// line.
size_t RequestReader::feed_chunked(std::string_view in) {
  size_t pos = 0;
  auto take_line = [&](size_t max) -> std::optional<std::string> {
    const size_t lf = in.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? in.size() : lf;
    // A line cut off by the end of the input stays in line_ and is completed by the next call.
    line_.append(in.substr(pos, end - pos));
    pos = lf == std::string_view::npos ? in.size() : lf + 1;
    // Checked even before the line end has come, so an endless line can't grow line_ from call to
    // call.
    if (line_.size() > max) {
      fail(400, "bad chunk framing");
      return std::nullopt;
    }
    if (lf == std::string_view::npos) return std::nullopt;
    std::string line = std::move(line_);
    line_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  while (pos < in.size() && state_ == State::Body) {
    switch (chunk_) {
      case Chunk::Size: {
        auto line = take_line(1024);
        if (!line) break;
        // Anything after ';' is a chunk extension and is ignored: "1a;x=1" is read as 1a, that is
        // 1 * 16 + 10 = 26 bytes.
        const std::string_view size_text = trim(std::string_view(*line).substr(0, line->find(';')));
        uint64_t n = 0;
        bool ok = !size_text.empty();
        for (char c : size_text) {
          const int d = c >= '0' && c <= '9' ? c - '0' : lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
          if (d < 0) ok = false;
          if (!ok) break;
          if (n > limits_.body_limit) break;  // too large already: the limit decides
          n = n * 16 + static_cast<uint64_t>(d);
        }
        if (!ok) {
          fail(400, "bad chunk framing");
          break;
        }
        // Refused on the announced size, before any of that chunk's data is read.
        if (body_.size() + n > limits_.body_limit) {
          fail(413, fmt::format("request body is larger than {} bytes", limits_.body_limit));
          break;
        }
        chunk_left_ = n;
        // A chunk of size zero has no data and ends the body; only trailers and a blank line
        // follow.
        chunk_ = n == 0 ? Chunk::Trailers : Chunk::Data;
        break;
      }
      case Chunk::Data: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_left_, in.size() - pos));
        // A failed add leaves the state at Failed, which ends the while loop.
        if (!add_body(in.data() + pos, n)) break;
        pos += n;
        chunk_left_ -= n;
        if (chunk_left_ == 0) chunk_ = Chunk::DataEnd;
        break;
      }
      case Chunk::DataEnd: {
        // Only CR LF or LF may follow the data, so a chunk longer than its announced size is
        // caught here.
        auto line = take_line(2);
        if (!line) break;
        if (!line->empty()) fail(400, "bad chunk framing");
        chunk_ = Chunk::Size;
        break;
      }
      case Chunk::Trailers: {
        const size_t before = pos;
        auto line = take_line(limits_.head_bytes);
        // Added up over all trailer lines and calls, as take_line limits just a single line. The
        // trailers themselves are dropped.
        trailer_bytes_ += pos - before;
        if (trailer_bytes_ > limits_.head_bytes) {
          fail(431, "request head is too large");
          break;
        }
        if (line && line->empty()) state_ = State::Done;
        break;
      }
    }
  }
  return pos;
}

// [SECTION] The loop

namespace {

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// Content-Length is the body's size even when the body is left out, which is how a HEAD request is
// answered.
std::string response_text(const Answer& a, bool with_body, bool close) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n{}\r\n",
                                a.status, reason(a.status), a.body.size(), close ? "Connection: close\r\n" : "");
  if (with_body) out += a.body;
  return out;
}

constexpr std::chrono::milliseconds kLinger{2000};

int64_t ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

// Connections belong to the thread in run(). It reads requests and calls routes.head, while
// routes.with_body runs on request_thread, so a slow handler doesn't stall reading. A request goes
// from Waiting to Body, by way of Parked if the budget is full, then Busy and Writing, and back to
// Waiting or on to Draining. The threads meet only in the two queues under mu, the budget, which
// has its own lock, and wake_fd.
struct Server::Loop {
  // Draining: the answer is out and the write side shut; what the client still sends is read
  // and dropped for a moment, so that closing with unread bytes doesn't reset the connection
  // before the client has read the answer.
  enum class Phase { Waiting, Parked, Body, Busy, Writing, Draining };

  struct Conn {
    uint64_t id = 0;
    int fd = -1;
    Phase phase = Phase::Waiting;
    std::unique_ptr<RequestReader> reader;
    // Holds pipelined input until the current request has been answered; flush then feeds it to
    // the next one.
    std::string pending;  // bytes read past the current request
    std::string out;
    size_t out_at = 0;
    bool close_after = false;
    bool reading = true;  // registered for input
    bool headed = false;  // a whole request head has come on it
    Clock::time_point deadline;
    Clock::time_point window_start;
    uint64_t window_bytes = 0;
  };

  struct Work {
    uint64_t conn;
    Head head;
    Body body;
    uint64_t taken;
    bool close;
  };
  struct Finished {
    uint64_t conn;
    Answer answer;
    bool close;
    bool head_only;
  };

  // Held by reference, so the routes must outlive the server.
  Routes& routes;
  Limits limits;
  BodyBudget budget;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  uint64_t next_id = 1;
  // A map keeps references to its other entries valid when one is added or erased, so a Conn&
  // stays good until close_conn runs for that very id.
  std::map<uint64_t, Conn> conns;
  std::map<int, uint64_t> by_fd;
  std::deque<uint64_t> parked;

  // The request thread and its two queues.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Work> work;
  std::deque<Finished> finished;
  bool work_closed = false;
  std::thread request_thread;

  Loop(Routes& r, Limits l) : routes(r), limits(l), budget(l.body_budget) {}

  ~Loop() {
    {
      std::lock_guard lock(mu);
      work_closed = true;
    }
    cv.notify_all();
    // Joined before any descriptor is closed, because the request thread still writes to wake_fd.
    // It leaves only once `work` is empty, so queued requests are run to their end first.
    if (request_thread.joinable()) request_thread.join();
    for (auto& [id, c] : conns) ::close(c.fd);
    if (listen_fd >= 0) ::close(listen_fd);
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  void request_loop() {
    for (;;) {
      Work w;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return work_closed || !work.empty(); });
        // An empty queue here means work_closed was set; with work left, the thread carries on
        // even after closing.
        if (work.empty()) return;
        w = std::move(work.front());
        work.pop_front();
      }
      Answer a;
      try {
        // Runs without the lock, so the loop can queue more work and collect answers meanwhile.
        a = routes.with_body(w.head, std::move(w.body));
      } catch (const std::exception& e) {
        a = error_answer(500, e.what());
      }
      // Given back before the wake-up, so the loop finds the room when it next tries the parked
      // uploads.
      budget.give_back(w.taken);
      {
        std::lock_guard lock(mu);
        finished.push_back({w.conn, std::move(a), w.close, w.head.method == "HEAD"});
      }
      wake();
    }
  }

  void watch(Conn& c, bool read, bool write) {
    epoll_event ev{};
    // With neither flag the mask is empty, and epoll then reports only EPOLLERR and EPOLLHUP.
    // Parked and Busy connections are thus not read, and the client is slowed by its own full send
    // buffer.
    ev.events = (read ? EPOLLIN | EPOLLRDHUP : 0u) | (write ? EPOLLOUT : 0u);
    ev.data.u64 = c.id;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
    c.reading = read;
  }

  // Erases the Conn, so every reference to it is dead afterwards. Callers that go on must look the
  // id up again.
  void close_conn(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    // Once a request is Busy its bytes are booked to the Work, and request_loop gives them back;
    // returning them here as well would count them twice.
    if (c.reader && c.phase != Phase::Busy) budget.give_back(c.reader->taken());
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    by_fd.erase(c.fd);
    conns.erase(it);
  }

  void start_request(Conn& c, Clock::time_point now) {
    c.phase = Phase::Waiting;
    c.reader = std::make_unique<RequestReader>(limits, &budget);
    c.deadline = now + limits.head_timeout;
    c.window_bytes = 0;
  }

  // Queues an answer; the connection is closed once it is written when `close`.
  void answer(Conn& c, const Answer& a, bool close, bool head_only, Clock::time_point now) {
    // Appended, not assigned: an unsent rest of "100 Continue" may still be waiting in `out` and
    // has to go first.
    c.out += response_text(a, !head_only, close);
    c.close_after = close;
    c.phase = Phase::Writing;
    c.deadline = now + limits.write_timeout;
    flush(c, now);
  }

  // Writes what it can; false when the connection was closed.
  bool flush(Conn& c, Clock::time_point now) {
    while (c.out_at < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket is full, so wait for EPOLLOUT. Input is still watched in Body, since an
        // interim "100 Continue" must not hold up the upload.
        watch(c, c.phase == Phase::Body, true);
        return true;
      }
      if (n <= 0) {
        close_conn(c.id);
        return false;
      }
      c.out_at += static_cast<size_t>(n);
    }
    c.out.clear();
    c.out_at = 0;
    // Outside Writing only an interim response was sent, so the request goes on as it was.
    if (c.phase != Phase::Writing) {
      watch(c, c.phase == Phase::Body || c.phase == Phase::Waiting, false);
      return true;
    }
    if (c.close_after) {
      ::shutdown(c.fd, SHUT_WR);
      c.phase = Phase::Draining;
      c.deadline = now + kLinger;
      watch(c, true, false);
      return true;
    }
    start_request(c, now);
    watch(c, true, false);
    if (!c.pending.empty()) {
      // Moved to a local first, because consume may append to c.pending while it still reads from
      // these bytes.
      std::string bytes = std::move(c.pending);
      c.pending.clear();
      consume(c, bytes, now);
    }
    return true;
  }

  // Answers with an error and always closes, as the rest of the request is left unread. The budget
  // is returned at once instead of when the connection ends, and forget_taken keeps close_conn
  // from returning it again.
  void refuse(Conn& c, const Answer& a, Clock::time_point now) {
    const bool head_only = c.reader->state() != RequestReader::State::Head && c.reader->head().method == "HEAD";
    budget.give_back(c.reader->taken());
    c.reader->forget_taken();
    answer(c, a, true, head_only, now);
  }

  // For a body with a Content-Length, the budget must already be booked and noted with hold.
  void begin_body(Conn& c, Clock::time_point now) {
    RequestReader& r = *c.reader;
    r.begin_body();
    if (r.state() == RequestReader::State::Failed) return refuse(c, r.failure(), now);
    c.phase = Phase::Body;
    c.window_start = now;
    c.window_bytes = 0;
    // Sent only now that memory is booked and a body is really expected, so a client that waits
    // for it doesn't upload what would be refused.
    if (r.expects_continue() && r.state() == RequestReader::State::Body) c.out += "HTTP/1.1 100 Continue\r\n\r\n";
    watch(c, true, !c.out.empty());
    // false means the connection is gone, and r with it.
    if (!c.out.empty() && !flush(c, now)) return;
    if (r.state() == RequestReader::State::Done) return dispatch(c, now);
    if (!c.pending.empty()) {
      std::string bytes = std::move(c.pending);
      c.pending.clear();
      consume(c, bytes, now);
    }
  }

  // Lets routes.head answer from the head alone; no result means the request goes on to its body.
  // An exception from it becomes a 500 instead of ending the loop.
  void on_head(Conn& c, Clock::time_point now) {
    RequestReader& r = *c.reader;
    c.headed = true;
    std::optional<Answer> early;
    try {
      early = routes.head(r.head());
    } catch (const std::exception& e) {
      early = error_answer(500, e.what());
    }
    if (early) {
      // An unread body would be taken for the next request: such a connection ends here. So
      // does one that failed the key check: it keeps no slot for further tries.
      answer(c, *early, !r.keep_alive() || r.has_body() || early->status == 401, r.head().method == "HEAD", now);
      return;
    }
    // Chunked bodies have no known size, so they skip this and are booked by add_body as they
    // arrive.
    if (r.has_body() && !r.chunked()) {
      if (!budget.try_take(r.content_length())) {
        c.phase = Phase::Parked;
        c.deadline = now + limits.budget_wait;
        // Not reading while parked keeps the body out of this process until there is budget for
        // it.
        watch(c, false, false);
        parked.push_back(c.id);
        return;
      }
      r.hold(r.content_length());
    }
    begin_body(c, now);
  }

  void dispatch(Conn& c, Clock::time_point) {
    RequestReader& r = *c.reader;
    // The booked bytes pass to the Work along with the body. The head is copied, and only the
    // connection's id goes along, since the connection may be closed before the answer is ready.
    Work w{c.id, r.head(), r.take_body(), r.taken(), !r.keep_alive()};
    r.forget_taken();
    c.phase = Phase::Busy;
    watch(c, false, false);
    {
      std::lock_guard lock(mu);
      work.push_back(std::move(w));
    }
    cv.notify_one();
  }

  // Feeds bytes to the connection's request; what the request doesn't take waits in pending.
  void consume(Conn& c, std::string_view bytes, Clock::time_point now) {
    const uint64_t id = c.id;
    while (!bytes.empty()) {
      if (!conns.count(id)) return;
      RequestReader& r = *c.reader;
      const auto before = r.state();
      // A whole request is already in hand, so further bytes wait for their turn in pending.
      if (before != RequestReader::State::Head && before != RequestReader::State::Body) {
        c.pending.append(bytes);
        return;
      }
      const size_t used = r.feed(bytes);
      // Counts raw input, chunk framing included, for the rate check in check_deadlines.
      if (before == RequestReader::State::Body) c.window_bytes += used;
      bytes.remove_prefix(used);
      switch (r.state()) {
        case RequestReader::State::Failed:
          return refuse(c, r.failure(), now);
        case RequestReader::State::HeadDone:
          // Saved before on_head, because on_head may go straight to begin_body, which reads the
          // start of the body from pending.
          c.pending.append(bytes);
          bytes = {};
          on_head(c, now);
          return;
        case RequestReader::State::Done:
          c.pending.append(bytes);
          return dispatch(c, now);
        default:
          if (used == 0) {
            c.pending.append(bytes);
            return;
          }
      }
    }
  }

  void on_readable(Conn& c, Clock::time_point now) {
    char buf[64 * 1024];
    // A bounded share per turn keeps one fast upload from holding up the others.
    for (int turn = 0; turn < 16; ++turn) {
      // Checked on each turn, as consume may have moved the connection on to Busy, Parked or
      // Writing.
      if (c.phase != Phase::Waiting && c.phase != Phase::Body && c.phase != Phase::Draining) return;
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // Zero means the client has closed its side; the connection is dropped even if a request is
      // half read.
      if (n <= 0) return close_conn(c.id);
      if (c.phase == Phase::Draining) continue;
      const uint64_t id = c.id;
      consume(c, std::string_view(buf, static_cast<size_t>(n)), now);
      if (!conns.count(id)) return;
    }
  }

  // Connections that haven't sent a whole request head may hold all slots but the last
  // eighth, and when the slots run out the one of them that has waited longest goes: a
  // client that holds connections open without speaking can't keep out those that speak.
  void make_room() {
    // With 800 connections allowed, reserve is 100: the oldest silent one is closed once 700 are
    // silent, or once all 800 slots are taken.
    const size_t reserve = limits.max_connections / 8;
    size_t silent = 0;
    std::optional<uint64_t> oldest;
    for (const auto& [id, c] : conns)
      if (!c.headed && c.phase == Phase::Waiting) {
        ++silent;
        if (!oldest) oldest = id;  // ids grow: the first is the oldest
      }
    if (oldest && (conns.size() >= limits.max_connections || silent + reserve >= limits.max_connections))
      close_conn(*oldest);
  }

  void accept_all(Clock::time_point now) {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: the backlog waits for the next turn
      }
      make_room();
      // Reached when there was no silent connection to drop. One attempt is made to send the
      // refusal, without waiting.
      if (conns.size() >= limits.max_connections) {
        const std::string text = response_text(error_answer(503, "too many connections; try again later"), true, true);
        [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        continue;
      }
      Conn c;
      c.id = next_id++;
      c.fd = fd;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.u64 = c.id;
      if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      by_fd[fd] = c.id;
      auto [it, _] = conns.emplace(c.id, std::move(c));
      start_request(it->second, now);
    }
  }

  // Takes the whole queue in one swap, so the lock isn't held while answers are written.
  void take_finished(Clock::time_point now) {
    std::deque<Finished> done;
    {
      std::lock_guard lock(mu);
      done.swap(finished);
    }
    for (Finished& f : done) {
      auto it = conns.find(f.conn);
      // The client left while its request was running, so the answer is dropped.
      if (it == conns.end()) continue;
      answer(it->second, f.answer, f.close, f.head_only, now);
    }
  }

  // Serves parked uploads in order of arrival. If the front one doesn't fit, those behind it wait
  // too, so small uploads further back can't overtake a large one in the queue.
  void resume_parked(Clock::time_point now) {
    while (!parked.empty()) {
      auto it = conns.find(parked.front());
      // Entries of closed connections aren't removed by close_conn; they are skipped here.
      if (it == conns.end() || it->second.phase != Phase::Parked) {
        parked.pop_front();
        continue;
      }
      Conn& c = it->second;
      if (!budget.try_take(c.reader->content_length())) return;
      parked.pop_front();
      c.reader->hold(c.reader->content_length());
      begin_body(c, now);
    }
  }

  void check_deadlines(Clock::time_point now) {
    // The ids are copied first, because refuse and close_conn can erase entries from conns during
    // the walk.
    std::vector<uint64_t> ids;
    for (const auto& [id, c] : conns) ids.push_back(id);
    for (uint64_t id : ids) {
      auto it = conns.find(id);
      if (it == conns.end()) continue;
      Conn& c = it->second;
      switch (c.phase) {
        case Phase::Waiting:
          if (now < c.deadline) break;
          // A client that has begun a request gets a 408.
          if (c.reader->started() || !c.pending.empty()) refuse(c, error_answer(408, "request head not received in time"), now);
          else close_conn(id);  // an idle keep-alive connection
          break;
        case Phase::Parked:
          if (now >= c.deadline) {
            std::erase(parked, id);
            refuse(c, error_answer(503, "too many uploads at once; try again later"), now);
          }
          break;
        case Phase::Body: {
          if (now - c.window_start < limits.body_window) break;
          // At 1000 bytes per second and a window of 10 seconds, 10000 bytes are due, but only 300
          // if just 300 remain.
          const uint64_t due = std::min<uint64_t>(
              limits.body_min_rate * static_cast<uint64_t>(ms(limits.body_window)) / 1000, c.reader->remaining());
          if (c.window_bytes < due) {
            refuse(c, error_answer(408, "request body arrives too slowly"), now);
          } else {
            c.window_start = now;
            c.window_bytes = 0;
          }
          break;
        }
        case Phase::Writing:
        case Phase::Draining:
          if (now >= c.deadline) close_conn(id);
          break;
        // No deadline applies while the handler runs; the connection waits for its result.
        case Phase::Busy:
          break;
      }
    }
  }

  void run() {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // connection ids start at 1
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
    ev.data.u64 = UINT64_MAX;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    epoll_event events[64];
    while (!stopping) {
      // The 100 ms limit keeps deadlines and parked uploads checked when no event comes.
      const int n = ::epoll_wait(epoll_fd, events, 64, 100);
      const auto now = Clock::now();
      for (int i = 0; i < n; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == 0) {
          accept_all(now);
        } else if (key == UINT64_MAX) {
          uint64_t v;
          // One read resets the eventfd counter, however many wake-ups it holds; take_finished
          // then collects all the answers at once.
          [[maybe_unused]] ssize_t r = ::read(wake_fd, &v, sizeof v);
          // Events carry ids rather than descriptors: the system reuses a descriptor number soon
          // after closing, but an id is not given out twice. An event for a connection closed
          // earlier in the same batch therefore finds nothing.
          take_finished(now);
        } else if (auto it = conns.find(key); it != conns.end()) {
          Conn& c = it->second;
          const uint32_t e = events[i].events;
          if ((e & EPOLLOUT) && !flush(c, now)) continue;
          // flush can return true although the next pipelined request has just closed the
          // connection, so c is checked again before use.
          if (!conns.count(key)) continue;
          if (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            if (c.phase == Phase::Waiting || c.phase == Phase::Body || c.phase == Phase::Draining) on_readable(c, now);
            else if (e & (EPOLLHUP | EPOLLERR)) close_conn(key);
          }
        }
      }
      resume_parked(now);
      check_deadlines(now);
    }
  }
};

// Listens as soon as it is built, though connections wait in the backlog until run() is called. If
// a step throws, loop_ is already complete and its destructor closes whatever was opened.
Server::Server(const sockaddr* addr, socklen_t len, Routes& routes, Limits limits)
    : loop_(std::make_unique<Loop>(routes, limits)) {
  Loop& l = *loop_;
  l.listen_fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (l.listen_fd < 0) throw vask_base::Error(vask_base::io_error(errno));
  // Lets a restarted service bind while old connections linger in TIME_WAIT; on Linux it
  // never lets two sockets listen on one address (SO_REUSEPORT would, and is not set).
  const int on = 1;
  ::setsockopt(l.listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(l.listen_fd, addr, len) != 0 || ::listen(l.listen_fd, SOMAXCONN) != 0)
    throw vask_base::Error(vask_base::io_error(errno));
  // Asks for the bound address, so that port_ is the real one when port 0 let the system choose.
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  ::getsockname(l.listen_fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  l.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  l.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (l.epoll_fd < 0 || l.wake_fd < 0) throw vask_base::Error(vask_base::io_error(errno));
  // Started last, when wake_fd exists and nothing after it can throw.
  l.request_thread = std::thread([&l] { l.request_loop(); });
}

// Defined here because unique_ptr needs the complete Loop type to delete it.
Server::~Server() = default;

void Server::run() { loop_->run(); }

// May be called from another thread. The flag is set before the wake-up, so the loop sees it on
// return from epoll_wait; run() then finishes its current turn and returns.
void Server::stop() {
  loop_->stopping = true;
  loop_->wake();
}

const BodyBudget& Server::budget() const { return loop_->budget; }

}  // namespace corvel_core::api
