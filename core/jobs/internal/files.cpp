#include "core/jobs/internal/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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
void append_line_unnamed(const std::filesystem::path& file, std::string_view line) {
  // Opened for reading too, to see the last byte; a file we may only write is appended to
  // as it is.
  // Not blocking: a FIFO without a reader would hold the open.
  Fd f{::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666)};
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
  // A line a writer left torn (killed, full disk, dropped share) ends without its line feed:
  // this line starts on a line of its own, so the torn one costs only itself.
  char last = '\n';
  if (::fstat(f.fd, &st) == 0 && st.st_size > 0) {
    for (;;) {
      const ssize_t n = ::pread(f.fd, &last, 1, st.st_size - 1);
      if (n >= 0 || errno != EINTR) break;
    }
  }
  if (last != '\n') {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.push_back('\n');
    whole.append(line);
    write_all(f.fd, whole);
  } else {
    write_all(f.fd, line);
  }
  f.close_checked();  // closing releases the lock
}
}  // namespace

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
