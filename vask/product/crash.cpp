// Product::install_crash_log: crash reports for uncaught exceptions and fatal signals.
//
// [SECTION] Report writing (async-signal-safe)
// [SECTION] Hooks: std::terminate and the fatal signals
// [SECTION] Installation
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "vask/product/internal/crash_report.hpp"
#include "vask/product/internal/system_name.hpp"
#include "vask/product/internal/log_file.hpp"
#include "vask/product/product.hpp"
#include "vask/product/time.hpp"

namespace vask_product {
namespace {

using internal::kArch;
using internal::kOs;

// Everything a report needs, made at installation so the hooks only read it. Never freed:
// a hook on another thread may still be reading an older one.
struct CrashConfig {
  std::string header_start;  // "Tavelon 0.3.0 (corvel) crashed at "
  std::string header_end;    // " on linux x86_64\n\n"
  std::string log_dir;       // empty when the log folder could not be determined
};

CrashConfig make_config(const Product& product, std::string_view program) {
  CrashConfig c;
  c.header_start = fmt::format("{} {} ({}) crashed at ", product.name, product.version, program);
  c.header_end = fmt::format(" on {} {}\n\n", kOs, kArch);
  try {
    c.log_dir = (product.data_dir_or_temp() / "logs").string();
  } catch (...) {
    // No usable folder: reports are skipped, the previous hook still runs.
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Report writing (async-signal-safe)

constexpr size_t kPathMax = 4096;

void write_str(int fd, std::string_view s) noexcept {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Small text builder over a fixed buffer; what does not fit is dropped.
struct Buf {
  char* data;
  size_t cap, len = 0;
  void add(std::string_view s) noexcept {
    const size_t n = std::min(s.size(), cap - 1 - len);
    std::memcpy(data + len, s.data(), n);
    len += n;
    data[len] = '\0';
  }
  void add_uint(unsigned long long v, unsigned base = 10) noexcept {
    char tmp[32];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0);
    char out[32];
    for (int k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
    add(std::string_view(out, static_cast<size_t>(n)));
  }
  std::string_view view() const noexcept { return {data, len}; }
};

// Opens a new report file: crash-<stamp>.txt, else crash-<stamp>-2.txt and so on, never
// replacing an earlier report. Writes the chosen path into `path`.
int open_report(const CrashConfig& c, uint64_t now, char* path) noexcept {
  char stamp[time::kStampBuffer];
  time::format_stamp(now, true, stamp);
  for (unsigned n = 1; n <= 100; ++n) {
    Buf p{path, kPathMax};
    p.add(c.log_dir);
    p.add("/crash-");
    p.add(stamp);
    if (n > 1) {
      p.add("-");
      p.add_uint(n);
    }
    p.add(".txt");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The report, then the log line ("crash: " + description, given whole as `log_line`).
// Returns whether a report file was written; its path is left in `path`.
bool report(const CrashConfig& c, uint64_t now, std::string_view description,
            std::string_view log_line, char* path) noexcept {
  path[0] = '\0';
  if (c.log_dir.empty()) return false;
  internal::make_folders(c.log_dir.c_str());
  bool written = false;
  const int fd = open_report(c, now, path);
  if (fd >= 0) {
    char stamp[time::kStampBuffer];
    const size_t n = time::format_stamp(now, true, stamp);
    write_str(fd, c.header_start);
    write_str(fd, std::string_view(stamp, n));
    write_str(fd, c.header_end);
    write_str(fd, description);
    write_str(fd, "\n\n");
    void* frames[128];
    const int depth = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, depth, fd);  // one line per frame, each ending in '\n'
    ::close(fd);
    written = true;
  } else {
    path[0] = '\0';
  }
  internal::append_log_line(c.log_dir.c_str(), now, log_line);
  return written;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Hooks: std::terminate and the fatal signals

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct Installed {
  std::atomic<const CrashConfig*> config{nullptr};
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous[NSIG] {};
};
Installed g_hook;

// Set on a thread once it has reported: the abort() that ends an uncaught exception, or a
// fault inside the report itself, then only runs the previous hook.
thread_local bool t_reported __attribute__((tls_model("initial-exec"))) = false;

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string describe_uncaught() {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return "terminate called without an active exception";
  const std::type_info* type = abi::__cxa_current_exception_type();
  const std::string type_name = type ? demangled(type->name()) : "unknown";
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return fmt::format("uncaught exception of type {}: {}", type_name, e.what());
  } catch (...) {
  }
  return fmt::format("uncaught exception of type {}", type_name);
}

void on_terminate() {
  if (!t_reported) {
    t_reported = true;
    if (const CrashConfig* c = g_hook.config.load()) {
      try {
        const std::string line = "crash: " + describe_uncaught();
        char path[kPathMax];
        report(*c, time::now_seconds(), std::string_view(line).substr(7), line, path);
      } catch (...) {
      }
    }
  }
  if (g_hook.previous_terminate) g_hook.previous_terminate();
  std::abort();
}

const char* signal_name(int sig) noexcept {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
  }
  return "fatal signal";
}

void restore_default_and_raise(int sig) noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs; delivered, with the default action, when it returns.
  // A fault re-executes its instruction and gets the default action too.
  ::raise(sig);
}

void chain(int sig, siginfo_t* info, void* context) noexcept {
  const struct sigaction& prev = g_hook.previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
  }
  // A previous handler that returns, or none: the process still ends with the signal.
  restore_default_and_raise(sig);
}

void on_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!t_reported) {
    t_reported = true;
    if (const CrashConfig* c = g_hook.config.load()) {
      char text[512];
      Buf b{text, sizeof text};
      b.add("crash: fatal signal ");
      b.add(signal_name(sig));
      if (info != nullptr && sig != SIGABRT) {
        b.add(" at address 0x");
        b.add_uint(reinterpret_cast<uintptr_t>(info->si_addr), 16);
      }
      char path[kPathMax];
      report(*c, time::now_seconds(), b.view().substr(7), b.view(), path);
    }
  }
  errno = saved_errno;
  chain(sig, info, context);
}

// Signal handlers run on an alternate stack, so a stack overflow can still be reported.
// Only the installing thread gets one; a thread that already has one keeps it.
void ensure_alternate_stack() {
  stack_t current{};
  const size_t want = 64 * 1024 > SIGSTKSZ ? 64 * 1024 : static_cast<size_t>(SIGSTKSZ);
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
      current.ss_size >= want)
    return;
  // Lives as long as the process; the static pointer keeps it reachable for leak
  // checkers, which cannot see the kernel's reference.
  static char* stack = nullptr;
  stack = new char[want];
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = want;
  ours.ss_flags = 0;
  ::sigaltstack(&ours, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Installation

void Product::install_crash_log(std::string_view program) const {
  static std::mutex mu;
  std::lock_guard lock(mu);
  const CrashConfig* config = new CrashConfig(make_config(*this, program));
  const bool first = g_hook.config.exchange(config) == nullptr;
  if (!first) return;  // the hooks are in place; reports now use the new record

  // Load the unwinder now: its first use allocates, which a signal handler must not do.
  void* warm[2];
  ::backtrace(warm, 2);
  ensure_alternate_stack();

  g_hook.previous_terminate = std::set_terminate(on_terminate);
  struct sigaction act {};
  act.sa_sigaction = on_signal;
  act.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&act.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &act, &g_hook.previous[sig]);
}

namespace internal {

std::string write_crash_report(const Product& product, std::string_view program, uint64_t now,
                               std::string_view description) {
  const CrashConfig c = make_config(product, program);
  const std::string line = "crash: " + std::string(description);
  char path[kPathMax];
  report(c, now, description, line, path);
  return path;
}

}  // namespace internal
}  // namespace vask_product
