/*
 * Fetches feed documents and release files over HTTP and keeps partial downloads on disk. Https
 * asks its bases in turn and returns the first answer that parses and has status 200; get_resuming
 * streams one body into a file, going on from the bytes already there. Both pass handlers to
 * internal::exchange that can stop it by returning false, leave the reason in captured variables,
 * and read it once the exchange returns. A configuration must be installed before with_bases or
 * stall_agent is called, as both build their User-Agent from it.
 */
#include "vask/update/fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/product/product.hpp"
#include "vask/update/config.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/http.hpp"
#include "vask/update/internal/text.hpp"
#include "vask/update/legacy.hpp"

#if defined(__APPLE__)
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace vask_update::fetch {
namespace {

constexpr size_t kChunk = 262'144;
// Bounds what feed() holds in memory: an answer of exactly 262,144 bytes passes, one more byte is
// refused.
constexpr size_t kFeedLimit = 262'144;

// Owns one descriptor, with -1 for none. Because close() resets the field, the destructor after an
// early close can't close a number that has been reused since.
struct Fd {
  int fd = -1;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

#if defined(__APPLE__)
// Reads the child's standard output through a pipe until it ends. If the pipe or the start fails
// the text is empty, and os_description() falls back to plain "macOS".
std::string sw_vers() {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  char arg0[] = "sw_vers";
  char arg1[] = "-productVersion";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sw_vers", &actions, nullptr, argv, environ);
  // The parent's own write end has to go as well before reading starts, or the read loop would
  // never see the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fd[1]);
  std::string out;
  if (rc == 0) {
    char buf[256];
    for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(pipe_fd[0]);
  return out;
}
#endif

std::string product_agent(bool with_version) {
  const auto& product = installed().product;
  std::string ua = product.name;
  if (with_version) ua += "/" + product.version;
  return ua + " (" + os_description() + ")";
}

// Writes all of a chunk; the OS error text on failure.
std::optional<std::string> write_all(int fd, const char* data, size_t size) {
  // A write may take part of the chunk: if 600 of 1,000 bytes go out, the next round sends the
  // other 400.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vask_base::io_error(errno);
    // Without this a write that takes nothing would repeat for ever.
    if (n == 0) return std::string("failed to write whole buffer");
    data += n;
    size -= static_cast<size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::string os_description() {
  // Worked out once, since it can cost a child process; the language makes the first call safe
  // when two threads meet here.
  static const std::string description = [] {
#if defined(__APPLE__)
    // The tool ends its output with a line break, which must not get into a request header.
    const std::string v(internal::trim_space(sw_vers()));
    return v.empty() ? std::string("macOS") : "macOS " + v;
#else
    utsname u{};
    if (uname(&u) != 0) return std::string("unknown");
    return std::string(u.sysname) + " " + u.release;
#endif
  }();
  return description;
}

Https::Https(std::vector<std::string> bases, Client feed_client) : Https(std::move(bases), std::move(feed_client), true) {}

Https::Https(std::vector<std::string> bases, Client feed_client, bool older_too)
    : bases_(std::move(bases)), feed_client_(std::move(feed_client)), older_too_(older_too) {}

Https Https::with_bases(std::vector<std::string> bases) {
  internal::ClientSettings s;
  s.user_agent = product_agent(true);
  s.total = std::chrono::seconds(20);
  // The older feed gets a client of its own per request.
  return Https(std::move(bases), Client(std::make_shared<internal::ClientCore>(std::move(s))), false);
}

vask_base::Node Https::feed(std::string_view channel, std::string_view platform) const {
  // With no bases the loop wouldn't run, and the last line would dereference an empty
  // first_failure.
  if (bases_.empty()) throw vask_base::Error("no server is set");
  std::optional<std::string> first_failure;
  for (const auto& base : bases_) {
    const std::string url = base + "/v1/updates?channel=" + std::string(channel) + "&platform=" + std::string(platform);
    std::string body;
    bool too_long = false;
    internal::Handlers h;
    h.body = [&](const char* data, size_t size) {
      if (body.size() + size > kFeedLimit) {
        too_long = true;
        return false;
      }
      body.append(data, size);
      return true;
    };
    const internal::Outcome out = internal::exchange(feed_client_.core(), url, {}, h);
    std::string failure;
    // The order matters: stopping in the body handler also leaves the answer incomplete, so
    // too_long is asked first to give the real reason.
    if (!out.head) {
      failure = out.error;
    } else if (too_long) {
      failure = "the answer is longer than " + std::to_string(kFeedLimit) + " bytes";
    } else if (!out.complete) {
      failure = "the answer broke off: " + out.error;
    } else {
      try {
        // Parsing comes before the status check, so a 404 with an HTML page reports the parser's
        // error, while a 503 with a JSON body reports "it answered 503".
        vask_base::Node doc = vask_base::parse_json(body);
        if (out.status == 200) return doc;
        failure = "it answered " + std::to_string(out.status);
      } catch (const vask_base::Error& e) {
        failure = e.display();
      }
    }
    if (!first_failure) first_failure = std::move(failure);
  }
  throw vask_base::Error(*first_failure);
}

std::optional<std::string> Https::legacy(std::string_view url) const {
  return vask_update::legacy::fetch(url, older_too_ ? &feed_client_ : nullptr);
}

Client stall_agent() {
  internal::ClientSettings s;
  s.user_agent = product_agent(false);
  s.connect = std::chrono::seconds(20);
  s.head = std::chrono::seconds(30);
  s.body = std::chrono::seconds(1800);
  return Client(std::make_shared<internal::ClientCore>(std::move(s)));
}

std::optional<Fail> get_resuming(const Client& client, const std::string& url, const std::filesystem::path& partial,
                                 uint64_t expected, const CancelFlag& cancel,
                                 const std::function<void(uint64_t)>& progress) {
  uint64_t resume = 0;
  struct stat st{};
  if (::stat(partial.c_str(), &st) == 0) resume = static_cast<uint64_t>(st.st_size);
  // More bytes than expected can't be the start of this file, so it is fetched anew. An equal size
  // still asks for the range from its end, which can bring a 416.
  if (resume > expected) resume = 0;

  std::vector<std::string> headers;
  if (resume > 0) headers.push_back("Range: bytes=" + std::to_string(resume) + "-");

  // Set by the handlers when they stop the exchange; it takes precedence over the exchange's own
  // error.
  std::optional<Fail> fail;
  Fd file;
  uint64_t total = 0;
  const auto cancelled = [&] { return cancel && cancel->load(); };

  internal::Handlers h;
  h.head = [&](long status) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // A 200 carries the whole file even if a range was asked for, so the old bytes are cut off
    // first.
    if (status == 200) {
      flags |= O_TRUNC;
      total = 0;
    } else if (status == 206 && resume > 0) {
      flags |= O_APPEND;
      // Counting starts at the bytes on disk: 3,000 kept and 1,000 received make 4,000.
      total = resume;
    } else if (status == 416) {
      // The kept bytes can't be continued, so they are removed and the next call starts from
      // nothing.
      std::error_code ec;
      std::filesystem::remove(partial, ec);
      fail.emplace(Fail{Fail::Mismatch{}});
      return false;
    } else {
      fail.emplace(Fail{Fail::Status{static_cast<uint16_t>(status)}});
      return false;
    }
    file.fd = ::open(partial.c_str(), flags, 0666);
    if (file.fd < 0) {
      fail.emplace(Fail{Fail::Open{vask_base::io_error(errno)}});
      return false;
    }
    // Asked after the open, so a cancelled 200 has already emptied the file, while a cancelled 206
    // leaves it as it was.
    if (cancelled()) {
      fail.emplace(Fail{Fail::Cancelled{}});
      return false;
    }
    return true;
  };
  h.body = [&](const char* data, size_t size) {
    if (cancelled()) {
      fail.emplace(Fail{Fail::Cancelled{}});
      return false;
    }
    // Chunks come at most kChunk bytes at a time (the client's buffer size).
    total += size;
    // Compared before writing, so no byte beyond `expected` reaches the disk.
    if (total > expected) {
      file.close();
      std::error_code ec;
      std::filesystem::remove(partial, ec);
      fail.emplace(Fail{Fail::TooBig{}});
      return false;
    }
    if (auto err = write_all(file.fd, data, size)) {
      fail.emplace(Fail{Fail::Write{std::move(*err)}});
      return false;
    }
    if (progress) progress(total);
    return true;
  };
  // A stalled body is noticed between chunks too, so a cancel doesn't wait for the next byte.
  h.tick = [&] {
    // Before the file is open a cancel isn't acted on here; the head handler catches it when the
    // answer starts.
    if (file.fd >= 0 && cancelled()) {
      fail.emplace(Fail{Fail::Cancelled{}});
      return false;
    }
    return true;
  };

  const internal::Outcome out = internal::exchange(client.core(), url, headers, h);
  if (fail) return fail;
  if (!out.head) return Fail{Fail::Request{out.error}};
  // The body ended: normally, or by a read error or time-out, which count as its end.
  if (file.fd >= 0 && cancelled()) return Fail{Fail::Cancelled{}};
  file.close();
  // The count decides, not how the body ended: a read error after the last expected byte is still
  // a success.
  if (total == expected) return std::nullopt;
  return Fail{Fail::Short{total, expected}};
}

std::string sha256_file(const std::filesystem::path& path) {
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) throw vask_base::os_error(errno);
  internal::Sha256 sha;
  std::vector<char> buf(kChunk);
  for (;;) {
    const ssize_t n = ::read(file.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw vask_base::os_error(errno);
    if (n == 0) break;
    sha.update(buf.data(), static_cast<size_t>(n));
  }
  return sha.hex_digest();
}

void prune_in(const std::filesystem::path& folder, std::string_view keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::filesystem::path entry = folder / name;
    std::error_code st_ec;
    // status() follows links, so a link to a folder passes this test; remove_all then deletes the
    // link and not its target.
    if (!std::filesystem::is_directory(std::filesystem::status(entry, st_ec)) || st_ec) continue;
    if (name == keep || name == "packs") continue;
    // Removal is best effort: a folder that can't be deleted stays, and the loop goes on with the
    // next.
    std::error_code rm_ec;
    std::filesystem::remove_all(entry, rm_ec);
  }
}

}  // namespace vask_update::fetch
