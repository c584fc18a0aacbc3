#include "core/cutter/transport/queue.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

extern char** environ;

namespace corvel_core::cutter::transport::queue {

using vask_base::Error;

namespace {

constexpr size_t kBlockBytes = 4096;
constexpr auto kWatchEvery = std::chrono::milliseconds(20);

const std::string kNotSet = "No print queue is set for this cutter: choose its print queue on the Cut tab.";

// The setting is typed text: a queue of only Unicode white space (a no-break space, an
// ideographic space) is as unset as an empty one.
std::string trimmed(std::string_view s) { return std::string(vask_base::trim_white_space(s)); }

bool blank(std::string_view s) { return vask_base::trim_white_space(s).empty(); }

// A program's arguments end at a NUL: lp would be handed the queue named before it.
void check_no_nul(const std::string& queue) {
  if (queue.find('\0') != std::string::npos) throw Error({"queue " + queue, vask_base::io_error(EINVAL)});
}

// A descriptor closed on every way out.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw vask_base::os_error(errno);
  Pipe p;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return p;
}

// Reads a descriptor to its end; a read error ends the reading and keeps what was read.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

// The child between its start and its exit, shared by the sender and the cancel watcher: whoever
// kills it does so under the lock, and never once its exit has been collected (its pid may be
// someone else's by then). The whole process group goes, so helpers of lp holding its pipes die too.
class ChildSlot {
 public:
  explicit ChildSlot(pid_t pid) : pid_(pid) {}
  void kill(bool for_cancel) {
    std::lock_guard lock(m_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    if (for_cancel) killed_for_cancel_ = true;
  }
  bool killed_for_cancel() {
    std::lock_guard lock(m_);
    return killed_for_cancel_;
  }
  // waitpid, repeated when interrupted: the wait status, or the OS error.
  int wait() {
    int status = 0;
    for (;;) {
      if (::waitpid(pid_, &status, 0) >= 0) break;
      if (errno != EINTR) {
        const int err = errno;
        std::lock_guard lock(m_);
        reaped_ = true;  // nothing more to collect: never signal this pid again
        throw vask_base::os_error(err);
      }
    }
    std::lock_guard lock(m_);
    reaped_ = true;
    return status;
  }

 private:
  std::mutex m_;
  pid_t pid_;
  bool reaped_ = false;
  bool killed_for_cancel_ = false;
};

// SIGPIPE blocked on this thread while it writes to a pipe whose reader may be gone; a SIGPIPE
// raised meanwhile is taken off the thread before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

// Writes all of data; gives 0 or the errno of the failure.
int write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EPIPE;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// The environment of a child: ours, with LC_ALL=C.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
  env.emplace_back("LC_ALL=C");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Joins a thread on every way out.
struct Joined {
  std::thread t;
  ~Joined() {
    if (t.joinable()) t.join();
  }
};

}  // namespace

// [SECTION] Starting a child

namespace unix {

Child spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment();
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  int rc = 0;
  pid_t pid = -1;
  for (int attempt = 0; attempt < 21; ++attempt) {
    rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
    if (rc != ETXTBSY || attempt == 20) break;  // the last busy failure is returned at once
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // still open for writing somewhere
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw vask_base::os_error(rc);
  return Child{pid};
}

}  // namespace unix

// [SECTION] Sending

std::string OsQueue::queue_one(const EncodedFile& file, const Progress& progress, const std::atomic<bool>& cancel,
                               uint64_t& sent, uint64_t total) const {
  if (cancel.load()) throw Cancelled(sent, total);
  Pipe in, out, err;
  unix::Child child;
  try {
    check_no_nul(queue_);
    // The pipes are part of starting lp: a process out of descriptors says so as a failed start.
    in = make_pipe();
    out = make_pipe();
    err = make_pipe();
    child = unix::spawn({lp_program, "-d", queue_, "-o", "raw", "-t", title}, in.read.fd, out.write.fd, err.write.fd);
  } catch (Error& e) {
    e.add_context("starting " + lp_program);
    throw;
  }
  in.read.reset();
  out.write.reset();
  err.write.reset();

  ChildSlot slot(child.pid);
  std::atomic<bool> done{false};
  std::string out_text, err_text;
  std::optional<Error> stop;  // the error of the writing, returned once lp has been collected
  bool cancelled = false;
  {
    Joined watcher, out_reader, err_reader;
    try {
      out_reader.t = std::thread([&] { out_text = read_all(out.read.fd); });
      err_reader.t = std::thread([&] { err_text = read_all(err.read.fd); });
      watcher.t = std::thread([&] {
        while (!done.load()) {
          if (cancel.load()) {
            slot.kill(true);
            return;
          }
          std::this_thread::sleep_for(kWatchEvery);
        }
      });
    } catch (const std::system_error& e) {
      slot.kill(false);
      in.write.reset();
      stop = Error({"starting a thread for " + lp_program, e.what()});
    }

    if (!stop) {
      SigpipeBlock no_sigpipe;
      for (size_t offset = 0; offset < file.data.size();) {
        if (cancel.load()) {
          cancelled = true;
          break;
        }
        const size_t n = std::min(kBlockBytes, file.data.size() - offset);
        const int e = write_all(in.write.fd, file.data.data() + offset, n);
        if (e != 0) {
          if (cancel.load()) cancelled = true;
          else stop = Error({"lp stopped taking the job", vask_base::io_error(e)});
          break;
        }
        offset += n;
        sent += n;
        progress(progress_fraction(sent, total));
      }
      in.write.reset();  // ends lp's job data, or tells a stopped lp there is no more
      if (cancelled || stop) slot.kill(false);
    }
    // The readers end when lp and everything it started have closed their ends; the watcher
    // keeps watching until then, so a cancel also stops an lp that hangs after its input.
    if (out_reader.t.joinable()) out_reader.t.join();
    if (err_reader.t.joinable()) err_reader.t.join();
    done.store(true);
  }
  int status = 0;
  try {
    status = slot.wait();
  } catch (const Error&) {
    if (!stop && !cancelled) throw;
  }
  // The watcher's kill may land on an lp that has already exited: its own status then tells
  // whether it took the job.
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (cancelled || (slot.killed_for_cancel() && killed)) throw Cancelled(sent, total);
  if (stop) throw *stop;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string reason = vask_product::text::valid_utf8(err_text) ? trimmed(err_text) : std::string();
    throw Error::format("{} refused the job for {}: {}", lp_program, queue_, reason);
  }
  return vask_product::text::valid_utf8(out_text) ? trimmed(out_text) : std::string();
}

Receipt OsQueue::send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  if (blank(queue_)) throw Error(kNotSet);
  const uint64_t total = cut_bytes(cut);
  uint64_t sent = 0;
  Receipt receipt{{}, "queue " + queue_, {}, 0};
  for (const auto& f : cut.files) {
    std::string note = queue_one(f, progress, cancel, sent, total);
    if (!note.empty()) receipt.notes.push_back(std::move(note));
  }
  receipt.bytes = sent;
  return receipt;
}

// [SECTION] Status

DeviceStatus OsQueue::status() const {
  if (blank(queue_)) return {DeviceStatus::NotSet, kNotSet};
  std::string out_text, err_text;
  int status = 0;
  try {
    Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null.fd < 0) throw vask_base::os_error(errno);
    Pipe out = make_pipe(), err = make_pipe();
    check_no_nul(queue_);
    // A name beginning with "-" would be read as lpstat's next option; joined to -p it is the
    // queue all the same.
    const std::vector<std::string> args = queue_.starts_with('-') ? std::vector<std::string>{lpstat_program, "-p" + queue_}
                                                                  : std::vector<std::string>{lpstat_program, "-p", queue_};
    const unix::Child child = unix::spawn(args, null.fd, out.write.fd, err.write.fd);
    out.write.reset();
    err.write.reset();
    // Both pipes are emptied together, so neither can fill and stall lpstat.
    pollfd fds[2] = {{out.read.fd, POLLIN, 0}, {err.read.fd, POLLIN, 0}};
    std::string* texts[2] = {&out_text, &err_text};
    int open_count = 2;
    while (open_count > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
        if (n > 0) {
          texts[k]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fds[k].fd = -1;
          --open_count;
        }
      }
    }
    ChildSlot slot(child.pid);
    status = slot.wait();
  } catch (const Error& e) {
    return {DeviceStatus::NotThere, "lpstat: " + e.display()};
  }
  const std::string text = vask_product::text::utf8_lossy(out_text);
  const std::string line = trimmed(std::string_view(text).substr(0, text.find('\n')));
  if (!line.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (line.find("disabled") != std::string::npos) return {DeviceStatus::NotThere, line};
    if (line.find("is idle") != std::string::npos) return {DeviceStatus::Ready, ""};
    return {DeviceStatus::Busy, line};
  }
  return {DeviceStatus::NotThere, trimmed(vask_product::text::utf8_lossy(err_text))};
}

}  // namespace corvel_core::cutter::transport::queue
