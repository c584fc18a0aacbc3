/*
 * Opens, checks and reads files through POSIX descriptors, and reports failures as an Error or as
 * an errno-style result. read_text calls read_file, which calls read_file_from, which opens
 * through open_regular, so these readers share one check of the file's type. Where a descriptor is
 * closed before an error is thrown, errno is saved first, since close may change it.
 */
#include "vask/base/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"

namespace vask_base {

namespace {
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}
}  // namespace

int open_regular(const std::filesystem::path& path) {
  // The system would read the name only up to a NUL and open another file.
  if (path.native().find('\0') != std::string::npos) throw os_error(EINVAL);
  // O_NOCTTY keeps a terminal from becoming the controlling one before the type check refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw os_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw os_error(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A read-only open of a folder succeeds, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) throw os_error(EISDIR);
    throw Error(fmt::format("not a regular file ({})", kind_of(st.st_mode)));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int e = errno;
    ::close(fd);
    throw os_error(e);
  }
  return fd;
}

std::string read_file(const std::filesystem::path& path) { return read_file_from(path, 0); }

std::string read_text(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  if (!valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
  return bytes;
}

std::string read_file_from(const std::filesystem::path& path, uint64_t offset) {
  const int fd = open_regular(path);
  std::string out;
  struct stat st {};
  ::fstat(fd, &st);
  // Nothing new to read: size 10 with offset 10 gives an empty string. Offset 0 skips this test,
  // so a file that reports size 0 but has content, as under /proc, is still read.
  if (offset > 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= offset) {
    ::close(fd);
    return out;
  }
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    const int e = errno;
    ::close(fd);
    throw os_error(e);
  }
  // The size is only a hint for the reserve; the loop reads until read() returns 0, so a file that
  // grows meanwhile is followed.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size - static_cast<off_t>(offset)));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw os_error(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

HeldFile& HeldFile::operator=(HeldFile&& o) noexcept {
  // Without this test a self-move would close the descriptor and keep its dead number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

Lock try_lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::Taken : Lock::Unsupported;
  }
  return Lock::Held;
}

long read_at(int fd, void* out, size_t n, uint64_t at) noexcept {
  auto* bytes = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    // A larger offset would turn negative as off_t and make pread fail; here it ends the read with
    // the bytes so far.
    if (at + done > static_cast<uint64_t>(INT64_MAX)) break;
    const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

int make_folders(const std::filesystem::path& dir) noexcept {
  if (dir.empty() || ::mkdir(dir.c_str(), 0777) == 0) return 0;
  int err = errno;
  // Climbs only when a parent is missing: for a/b/c with just a present, the call for a/b makes b,
  // then c is tried again.
  if (err == ENOENT && dir.has_relative_path() && dir.has_parent_path()) {
    if (const int parent = make_folders(dir.parent_path()); parent != 0) return parent;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    err = errno;
  }
  // Another process may have made the folder meanwhile, and "d/e/" finds it made by the call for
  // its parent path "d/e"; both count as success.
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? 0 : err;
}

}  // namespace vask_base
