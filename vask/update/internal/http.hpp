// vask/update/internal/http.hpp: the HTTP(S) exchange under every update request (libcurl).
//
//   ClientSettings   time-outs, User-Agent and (tests only) a CA file to trust
//   ClientCore       settings plus idle connection handles, shared by copies of a Client
//   Handlers         what an exchange calls: the final response head, each body chunk, and a
//                    tick about once a second; any of them may stop the exchange
//   Outcome          whether a final response head arrived, its status, and why it ended
//   exchange         one GET with extra headers
//
// Every HTTP status is an answer (a 404 is the caller's to read), up to 10 redirects are
// followed over http and https only, and certificates are always verified.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vask_update::internal {

struct ClientSettings {
  std::string user_agent;                 // empty: no User-Agent header
  std::chrono::seconds total{0};          // whole request, body included; 0: none
  std::chrono::seconds connect{0};        // 0: the library's default
  std::chrono::seconds head{0};           // request sent → end of the response head; 0: none
  std::chrono::seconds body{0};           // end of the head → end of the body; 0: none
  std::string ca_file;                    // empty: the system's trust store
};

class ClientCore {
 public:
  explicit ClientCore(ClientSettings settings);
  ~ClientCore();
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  const ClientSettings& settings() const { return settings_; }
  // An easy handle to use (an idle one when there is one, so connections are reused).
  void* take() const;
  void give_back(void* handle) const;

 private:
  ClientSettings settings_;
  mutable std::mutex mutex_;
  mutable std::vector<void*> idle_;
};

struct Handlers {
  std::function<bool(long status)> head;                  // false: stop
  std::function<bool(const char* data, size_t size)> body; // false: stop
  std::function<bool()> tick;                              // false: stop
};

struct Outcome {
  bool head = false;      // a final response head arrived (and `head` was called)
  long status = 0;
  bool stopped = false;   // a handler asked to stop
  bool complete = false;  // the body ended normally
  std::string error;      // why it ended early (the client's text), when it did
};

Outcome exchange(const ClientCore& client, const std::string& url, const std::vector<std::string>& headers,
                 const Handlers& handlers);

}  // namespace vask_update::internal
