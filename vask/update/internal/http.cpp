/*
 * Performs blocking HTTP GET requests with libcurl and streams each answer to the caller's
 * handlers. exchange borrows an easy handle from ClientCore's pool and runs the transfer, during
 * which libcurl calls on_header, on_body and on_progress; these share one Run on exchange's stack.
 * The final status is handed over before any body bytes, and that moment also switches from the
 * head time-out to the body time-out. The Outcome tells a finished transfer, a stop asked for by a
 * handler and a failure with a text apart.
 */
#include "vask/update/internal/http.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace vask_update::internal {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up must not run twice at once, hence call_once. If the lambda throws, the
// flag stays unset and the next ClientCore tries again.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl can't start");
  });
}

// Only the line is folded to lower case, so the prefix must be given in lower case already.
// Folding covers ASCII letters and doesn't depend on the locale.
bool starts_with_ci(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char c = line[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[k]) return false;
  }
  return true;
}

// State of one transfer, reached by the callbacks through their user pointer. The three pointers
// are borrowed and must stay valid until curl_easy_perform returns.
struct Run {
  CURL* curl = nullptr;
  const ClientSettings* settings = nullptr;
  const Handlers* handlers = nullptr;
  Outcome outcome;
  // The response being received: its status line's code and whether it names a Location.
  long line_status = 0;
  bool location = false;
  std::optional<Clock::time_point> sent_at;  // the request went out (head time-out)
  std::optional<Clock::time_point> head_at;  // the final head ended (body time-out)
  std::string timeout;                       // our own time-out's text, when it ended the run

  // Callers check outcome.head first, so the handler hears of one head per run. The status is
  // stored and the body clock started before the handler is asked, so both are set even when it
  // refuses.
  bool deliver_head(long status) {
    outcome.head = true;
    outcome.status = status;
    head_at = Clock::now();
    if (handlers->head && !handlers->head(status)) {
      outcome.stopped = true;
      return false;
    }
    return true;
  }
};

// libcurl passes one header line per call, without a terminating zero, so the length has to come
// from the arguments. Returning anything but n aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  Run& run = *static_cast<Run*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (starts_with_ci(line, "http/")) {
    // A new response (after a redirect or an interim 1xx answer).
    const size_t sp = line.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at index 8, and the three characters after it give
    // 200. A line without a space gives 0.
    run.line_status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    run.location = false;
  } else if (starts_with_ci(line, "location:")) {
    run.location = true;
  } else if (line == "\r\n" || line == "\n") {
    const long s = run.line_status;
    if (s >= 100 && s < 200) return n;  // interim answer; the real one follows
    // Redirects are followed, so this head isn't the answer and the handler isn't told. A 3xx
    // without a Location, such as 304, goes on to be delivered as final.
    if (s >= 300 && s < 400 && run.location) {
      run.sent_at.reset();  // followed: the next request's head is awaited afresh
      return n;
    }
    if (!run.outcome.head && !run.deliver_head(s)) return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  Run& run = *static_cast<Run*>(user);
  const size_t n = size * count;
  // If body bytes come before a head was reported, the status is taken from libcurl, so that the
  // head handler still runs before the body handler.
  if (!run.outcome.head) {
    long status = 0;
    curl_easy_getinfo(run.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!run.deliver_head(status)) return 0;
  }
  if (run.handlers->body && !run.handlers->body(data, n)) {
    run.outcome.stopped = true;
    return 0;
  }
  return n;
}

// libcurl also calls this about once a second while nothing moves, which lets the time-outs and
// the tick work on a stalled connection. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Run& run = *static_cast<Run*>(user);
  const auto now = Clock::now();
  const ClientSettings& s = *run.settings;
  if (!run.outcome.head) {
    if (!run.sent_at) {
      curl_off_t pre = 0;
      // The pretransfer time becomes positive once the connection is ready for the request, so
      // connecting isn't charged to the head time-out. The clock starts at the first call that
      // notices this, which may be slightly late.
      if (curl_easy_getinfo(run.curl, CURLINFO_PRETRANSFER_TIME_T, &pre) == CURLE_OK && pre > 0) run.sent_at = now;
    }
    if (s.head.count() > 0 && run.sent_at && now - *run.sent_at > s.head) {
      run.timeout = "no answer came within " + std::to_string(s.head.count()) + " seconds";
      return 1;
    }
  } else if (s.body.count() > 0 && run.head_at && now - *run.head_at > s.body) {
    // This limits the whole time since the final head, however steadily the bytes arrive. A
    // setting of 0 turns it off.
    run.timeout = "the download took longer than " + std::to_string(s.body.count()) + " seconds";
    return 1;
  }
  if (run.handlers->tick && !run.handlers->tick()) {
    run.outcome.stopped = true;
    return 1;
  }
  return 0;
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

ClientCore::ClientCore(ClientSettings settings) : settings_(std::move(settings)) { global_init(); }

// Frees only the handles lying in the pool, so a client has to outlive the exchanges that use it.
ClientCore::~ClientCore() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* ClientCore::take() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      // Drops the options of the last exchange, among them the pointers to its Run, but keeps the
      // open connections for reuse.
      curl_easy_reset(static_cast<CURL*>(h));
      return h;
    }
  }
  CURL* h = curl_easy_init();
  if (!h) throw std::runtime_error("libcurl can't make a request");
  return h;
}

// Handles are kept until the client is destroyed, so the pool grows to the largest number of
// exchanges that ran at the same time.
void ClientCore::give_back(void* handle) const {
  std::lock_guard lock(mutex_);
  idle_.push_back(handle);
}

Outcome exchange(const ClientCore& client, const std::string& url, const std::vector<std::string>& headers,
                 const Handlers& handlers) {
  CURL* curl = static_cast<CURL*>(client.take());
  // Gives the handle back on every way out, exceptions included. Being declared before the header
  // list, it's destroyed after it, so the list is already freed when another thread can take the
  // handle.
  struct Return {
    const ClientCore& c;
    CURL* h;
    ~Return() { c.give_back(h); }
  } give_back{client, curl};

  const ClientSettings& s = client.settings();
  Run run;
  run.curl = curl;
  run.settings = &s;
  run.handlers = &handlers;

  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& h : headers) {
    // On failure the old list is left intact and still owned. On success the result is the head of
    // the same list, so ownership is released before reset; otherwise reset would free the nodes
    // just extended.
    curl_slist* next = curl_slist_append(list.get(), h.c_str());
    if (!next) throw std::runtime_error("out of memory");
    list.release();
    list.reset(next);
  }

  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps a redirect from leading to another kind of address, such as a local file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.ca_file.c_str());
  if (!s.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, s.user_agent.c_str());
  if (s.total.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(s.total.count()));
  if (s.connect.count() > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connect.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 262'144L);
  if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &run);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &run);
  // Without this libcurl never calls on_progress, and the head and body time-outs and the tick
  // would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &run);

  const CURLcode rc = curl_easy_perform(curl);
  // The handle goes back to the pool; it must not point at our stack any more.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

  if (rc == CURLE_OK) {
    if (!run.outcome.head) {
      // A response whose head ended the transfer without the blank line we watch for
      // (an unfollowed redirect without a body, say): its status is the answer.
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      // A refusal here leaves complete false although libcurl reported success.
      if (!run.deliver_head(status)) return run.outcome;
    }
    run.outcome.complete = true;
    return run.outcome;
  }
  if (!run.outcome.stopped) {
    // Our own time-out text goes first, since libcurl knows only that a callback aborted. Next
    // comes the detailed message, if the zeroed buffer was filled, then the general text for the
    // code. A stopped run gets no error text.
    run.outcome.error = !run.timeout.empty() ? run.timeout : (error[0] ? std::string(error) : curl_easy_strerror(rc));
    if (!run.outcome.error.empty() && run.outcome.error.back() == '\n') run.outcome.error.pop_back();
  }
  return run.outcome;
}

}  // namespace vask_update::internal
