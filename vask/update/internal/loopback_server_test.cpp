#include "vask/update/internal/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>

namespace vask_update::testing {
namespace {

int listen_loopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port field stays zero, so the kernel picks a free port and parallel tests don't collide;
  // getsockname below tells which one it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
    throw std::runtime_error("bind/listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

class PlainConn : public Conn {
 public:
  explicit PlainConn(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error, where SIGPIPE would end the test process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the client went away
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  ssize_t read(char* buf, size_t size) { return ::recv(fd_, buf, size, 0); }

 private:
  int fd_;
};

// Borrows the TLS session, which run() frees once the handler has returned, so a handler must not
// keep the connection.
class TlsConn : public Conn {
 public:
  explicit TlsConn(SSL* ssl) : ssl_(ssl) {}
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  ssize_t read(char* buf, size_t size) { return SSL_read(ssl_, buf, static_cast<int>(size)); }

 private:
  SSL* ssl_;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads up to the blank line after the headers and ignores any body bytes that came along. Gives
// nothing when the client closes early or more than 65,536 bytes have arrived.
template <class C>
std::optional<Request> read_request(C& conn) {
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = conn.read(buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > 65536) return std::nullopt;
  }
  Request r;
  size_t at = data.find("\r\n");
  const std::string first = data.substr(0, at);
  const size_t sp1 = first.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3 characters and
  // the target the 2 from position 4.
  const size_t sp2 = first.find(' ', sp1 + 1);
  r.method = first.substr(0, sp1);
  r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // `at` is the line break before the current line and `next` the one after it; when they are only
  // two characters apart the line is blank and the headers are over.
  for (size_t next; (next = data.find("\r\n", at + 2)) != std::string::npos && next != at + 2; at = next) {
    const std::string line = data.substr(at + 2, next - at - 2);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    // A repeated header keeps its last value.
    r.headers[lower(line.substr(0, colon))] = line.substr(v);
  }
  return r;
}

}  // namespace

std::optional<std::string> Request::header(const std::string& name) const {
  const auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string answer(int status, std::string_view body, const std::vector<std::string>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

TlsFiles make_test_ca(const std::filesystem::path& dir) {
  TlsFiles f{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string d = dir.string();
  {
    std::ofstream ext(dir / "ext.cnf");
    ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  }
  // The steps are joined with &&, so the first one that fails gives the whole command a non-zero
  // status and ends in the exception below.
  const std::string cmd =
      "cd '" + d + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
      "-days 2 -subj /CN=vask-update-test-ca >/dev/null 2>&1 && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
      "-subj /CN=127.0.0.1 >/dev/null 2>&1 && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile ext.cnf >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
  return f;
}

struct LoopbackServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// The TLS context is complete before the thread starts, because run() reads it without the lock.
LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsFiles> tls) : handler_(std::move(handler)) {
  if (tls) {
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_use_certificate_file(tls_->ctx, tls->cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("TLS server set-up");
  }
  listen_fd_ = listen_loopback(port_);
  // Back only once the thread runs its loop, which allocates nothing while no request comes: a
  // test that forks next (as_unprivileged) must not copy a lock the thread's start-up holds,
  // such as the allocator's under the address sanitizer, into a child that then waits on it.
  std::promise<void> running;
  std::future<void> ready = running.get_future();
  thread_ = std::thread([this, running = std::move(running)]() mutable {
    running.set_value();
    run();
  });
  ready.wait();
}

LoopbackServer::~LoopbackServer() {
  // The loop sees the flag after at most one 50 ms poll, or when the running handler returns. The
  // join comes before the close, as the thread uses the descriptor until then.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

// Takes effect from the next request; one being served goes on with its own copy.
void LoopbackServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<Request> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackServer::run() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const auto serve = [&](auto& conn) {
      const auto req = read_request(conn);
      if (!req) return;
      // The handler is copied under the lock but called outside it, so it may itself call
      // set_handler or requests() without a deadlock. The request is recorded first, so a test
      // that has its answer also finds the request listed.
      Handler h;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*req);
        h = handler_;
      }
      if (h) h(*req, conn);
      else conn.write(answer(404, "no handler"));
    };
    if (tls_) {
      SSL* ssl = SSL_new(tls_->ctx);
      SSL_set_fd(ssl, fd);
      // A failed handshake, such as from a client that doesn't trust the CA, records no request.
      if (SSL_accept(ssl) == 1) {
        TlsConn conn(ssl);
        serve(conn);
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      // OpenSSL keeps its error queue per thread, so errors from this connection would otherwise
      // still be there for the next one.
      ERR_clear_error();
    } else {
      PlainConn conn(fd);
      serve(conn);
      ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
  }
}

uint16_t closed_port() {
  // Bound but never listening: connections are refused, and as the socket stays open for the
  // rest of the process no parallel test can bind the port and accept them instead.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace vask_update::testing
