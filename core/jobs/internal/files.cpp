#include "core/jobs/internal/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/jobs/log.hpp"

#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::jobs::internal {

namespace {
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and reports the close's own failure (on network shares a write error may
  // only show here).
  void close_checked() {
    const int f = fd;
    fd = -1;
    if (::close(f) != 0 && errno != EINTR) throw vask_base::os_error(errno);
  }
};

// Writes every byte, looping on short writes and interrupted calls.
void write_all(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw vask_base::os_error(errno);
    }
    off += static_cast<size_t>(n);
  }
}

// An exclusive advisory lock on the whole file, held by this open file description (so
// threads of one process exclude each other too); classic record locks where the kernel
// has none of those. A file system without locks gets the write unlocked rather than a
// failed job: with O_APPEND one write is still one line there.
void lock_whole(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  for (int cmd : {F_OFD_SETLKW, F_SETLKW}) {
    for (;;) {
      if (::fcntl(fd, cmd, &fl) == 0) return;
      if (errno != EINTR) break;
    }
    if (errno != EINVAL) return;  // ENOLCK, EOPNOTSUPP ...: go on unlocked
  }
}
}  // namespace

namespace {
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (f.fd < 0) throw vask_base::os_error(errno);
  write_all(f.fd, bytes);
  if (sync && ::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) throw vask_base::os_error(errno);
  f.close_checked();
}
}  // namespace

void write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  vask_base::with_context("writing " + vask_product::text::utf8_lossy(path.native()),
                          [&] { write_file_bytes(path, bytes, false); });
}

void write_synced(const std::filesystem::path& path, std::string_view bytes) { write_file_bytes(path, bytes, true); }

void sync_file(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) throw vask_base::os_error(errno);
  if (::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) throw vask_base::os_error(errno);
}

namespace {
bool sync_fd(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

// Where the last whole line of the open file ends (0 when it has none), reading back from
// `size`; `size` itself when the file ends in a line feed.
off_t whole_lines_end(int fd, off_t size) {
  char buf[4096];
  off_t end = size;
  while (end > 0) {
    const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buf));
    const ssize_t n = ::pread(fd, buf, static_cast<size_t>(end - from), from);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw vask_base::os_error(errno);
    }
    if (n == 0) break;
    for (ssize_t i = n; i > 0; --i)
      if (buf[i - 1] == '\n') return from + i;
    end = from;
  }
  return 0;
}

void append_line_unnamed(const std::filesystem::path& file, std::string_view line) {
  // Opened for reading too, to see the last line; a file we may only write is appended to
  // as it is.
  // Not blocking: a FIFO without a reader would hold the open.
  Fd f{::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666)};
  const bool readable = f.fd >= 0;
  if (f.fd < 0 && errno == EACCES)
    f.fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (f.fd < 0) throw vask_base::os_error(errno);
  // A line written into a FIFO or a device is gone, and the job with it: only a file is a log.
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw vask_base::os_error(errno);
  if (!S_ISREG(st.st_mode)) throw vask_base::Error("not a regular file");
  // The lock keeps the pieces of a short write together where one write doesn't reach the
  // file whole (network shares, signals); readers take no lock and skip a partial line.
  lock_whole(f.fd);
  if (::fstat(f.fd, &st) != 0) throw vask_base::os_error(errno);
  off_t old = st.st_size;
  // A torn end (a writer killed mid-line, a disk that filled before the line feed) is no
  // line; ended by this one's line feed it would read as one, a job that never was.
  if (readable && old > 0) {
    const off_t whole = whole_lines_end(f.fd, old);
    if (whole < old) {
      if (::ftruncate(f.fd, whole) != 0) throw vask_base::os_error(errno);
      jobs::log_event({jobs::LogLevel::Warn, "corvel_core::jobs",
                       fmt::format("cut off the torn end of {} ({} bytes after its last line)",
                                   vask_product::text::utf8_lossy(file.native()), old - whole),
                       {{"file", vask_product::text::utf8_lossy(file.native())}}});
      old = whole;
    }
  }
  // A line that doesn't get to the device whole is taken out again: the file is as it was.
  try {
    write_all(f.fd, line);
    if (!sync_fd(f.fd)) throw vask_base::os_error(errno);
  } catch (...) {
    while (::ftruncate(f.fd, old) != 0 && errno == EINTR) {
    }
    sync_fd(f.fd);
    throw;
  }
  f.close_checked();  // closing releases the lock
}
}  // namespace

void write_all_synced(int fd, std::string_view bytes) {
  write_all(fd, bytes);
  if (!sync_fd(fd)) throw vask_base::os_error(errno);
}

uint64_t lines_end(const std::filesystem::path& file) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  try {
    return static_cast<uint64_t>(whole_lines_end(f.fd, st.st_size));
  } catch (const vask_base::Error&) {
    return 0;
  }
}

void stop_point(std::string_view step) {
  const char* wanted = std::getenv("CORVEL_TEST_JOB_STOP");
  if (!wanted) return;
  // "<step>*<n>": the n-th time the step is reached (a later sheet of a split job).
  std::string_view w(wanted);
  uint64_t nth = 1;
  if (const size_t star = w.find('*'); star != std::string_view::npos) {
    nth = std::strtoull(std::string(w.substr(star + 1)).c_str(), nullptr, 10);
    w = w.substr(0, star);
  }
  static std::atomic<uint64_t> reached{0};
  if (step == w && ++reached >= nth) ::_exit(86);
}

void copy_bytes(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw vask_base::os_error(errno);
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) throw vask_base::os_error(errno);
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw vask_base::os_error(errno);
    }
    write_all(out.fd, std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  out.close_checked();
}

void append_line(const std::filesystem::path& file, std::string_view line) {
  vask_base::with_context("appending to " + vask_product::text::utf8_lossy(file.native()),
                          [&] { append_line_unnamed(file, line); });
}

std::string path_text(const std::filesystem::path& path) {
  if (!vask_product::text::valid_utf8(path.native())) throw vask_base::Error("path contains invalid UTF-8 characters");
  return path.native();
}

}  // namespace corvel_core::jobs::internal
