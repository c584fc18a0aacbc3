// Product::log and the log file routines it shares with the crash hook.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vask/product/internal/log_file.hpp"
#include "vask/product/product.hpp"
#include "vask/product/time.hpp"

namespace vask_product {
namespace internal {
namespace {

constexpr size_t kPathMax = 4096;

// dir + "/" + name into out; false when it does not fit.
bool join(char* out, const char* dir, const char* name) noexcept {
  const size_t a = std::strlen(dir), b = std::strlen(name);
  if (a + 1 + b + 1 > kPathMax) return false;
  std::memcpy(out, dir, a);
  out[a] = '/';
  std::memcpy(out + a + 1, name, b + 1);
  return true;
}

// Waits up to about two seconds for the lock. Giving up only skips rotation: the line is
// still appended, so a stuck lock holder can delay the log but not silence it.
bool lock_briefly(int fd) noexcept {
  for (int i = 0; i < 2000; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    struct timespec ms {0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  return false;
}

}  // namespace

bool make_folders(const char* dir) noexcept {
  char buf[kPathMax];
  const size_t n = std::strlen(dir);
  if (n == 0 || n >= kPathMax) return false;
  std::memcpy(buf, dir, n + 1);
  for (size_t i = 1; i <= n; ++i) {
    if (buf[i] != '/' && buf[i] != '\0') continue;
    const char saved = buf[i];
    buf[i] = '\0';
    if (::mkdir(buf, 0777) != 0 && errno != EEXIST) {
      buf[i] = saved;
      return false;
    }
    buf[i] = saved;
  }
  struct stat st {};
  return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

void append_log_line(const char* log_dir, uint64_t now, std::string_view message) noexcept {
  char current[kPathMax], previous[kPathMax];
  if (!join(current, log_dir, "app.log") || !join(previous, log_dir, "app.log.1")) return;

  int fd = -1;
  // A few rounds: after a rotation (ours or another process's) the name points at a new file.
  for (int round = 0; round < 4; ++round) {
    fd = ::open(current, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // A full log that can't be written to is still rotated, and the line starts a new one.
    const bool writable = fd >= 0;
    if (!writable) fd = ::open(current, O_RDONLY | O_CLOEXEC);
    struct stat mine {};
    if (fd < 0) {
      // Not even readable: its status alone decides, without the lock.
      if (::stat(current, &mine) == 0 && mine.st_size > kRotateAbove && ::rename(current, previous) == 0) continue;
      return;
    }
    if (::fstat(fd, &mine) != 0 || mine.st_size <= kRotateAbove || !lock_briefly(fd)) {
      if (writable) break;
      ::close(fd);
      return;
    }
    struct stat named {};
    const bool still_current = ::stat(current, &named) == 0 && named.st_ino == mine.st_ino &&
                               named.st_dev == mine.st_dev;
    // Another process that rotated first has moved this file away: only the file still
    // named app.log is renamed, so the older log is never replaced twice.
    if (still_current) ::rename(current, previous);
    ::close(fd);  // releases the lock
    fd = -1;
  }
  if (fd < 0) fd = ::open(current, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;

  char stamp[time::kStampBuffer];
  const size_t stamp_len = time::format_stamp(now, false, stamp);
  struct iovec parts[4] = {
      {stamp, stamp_len},
      {const_cast<char*>(" "), 1},
      {const_cast<char*>(message.data()), message.size()},
      {const_cast<char*>("\n"), 1},
  };
  // One write call for the whole line: O_APPEND places it at the end in one piece, so lines
  // of concurrent writers never interleave.
  ssize_t ignored = ::writev(fd, parts, 4);
  (void)ignored;
  ::close(fd);
}

}  // namespace internal

void Product::log(std::string_view message) const noexcept {
  try {
    const std::string dir = (data_dir_or_temp() / "logs").string();
    if (!internal::make_folders(dir.c_str())) return;
    internal::append_log_line(dir.c_str(), time::now_seconds(), message);
  } catch (...) {
    // The log never fails its caller: a line that can't be written is lost.
  }
}

}  // namespace vask_product
