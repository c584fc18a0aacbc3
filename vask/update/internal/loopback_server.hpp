// vask/update/internal/loopback_server.hpp: a small HTTP(S) server on 127.0.0.1 for the tests.
//
// One thread accepts connections and serves them one after another, one request each. The
// handler writes the raw answer itself, so a test can ignore a Range header, break a body
// off, stall, or answer anything at all. TLS uses a certificate made by make_test_ca.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vask_update::testing {

struct Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::optional<std::string> header(const std::string& name) const;
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The head and body of an ordinary answer with Content-Length.
std::string answer(int status, std::string_view body, const std::vector<std::string>& headers = {});

struct TlsFiles {
  std::filesystem::path ca;    // the test CA's certificate (what a client must trust)
  std::filesystem::path cert;  // the server's certificate for 127.0.0.1, signed by the CA
  std::filesystem::path key;
};
// Makes a CA and a server certificate in `dir` with the openssl tool.
TlsFiles make_test_ca(const std::filesystem::path& dir);

class LoopbackServer {
 public:
  using Handler = std::function<void(const Request&, Conn&)>;
  explicit LoopbackServer(Handler handler = {}, std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void set_handler(Handler handler);
  uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;  // "http(s)://127.0.0.1:<port><path>"
  std::vector<Request> requests() const;         // every request served so far
  void clear_requests();

 private:
  void run();
  struct Tls;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, held until exit.
uint16_t closed_port();

}  // namespace vask_update::testing
