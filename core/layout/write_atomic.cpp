#include "core/layout/write_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "vask/base/error.hpp"

namespace corvel_core::layout {

namespace {

std::atomic<unsigned> g_counter{0};

// Closes the descriptor and removes the temporary file unless released.
struct TempFile {
  int fd = -1;
  std::filesystem::path path;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep) ::unlink(path.c_str());
  }
};

[[noreturn]] void fail() { throw vask_base::os_error(errno); }

}  // namespace

void write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string base = path.filename().string();

  TempFile tmp;
  for (int attempt = 0;; ++attempt) {
    tmp.path = dir / fmt::format(".{}.{}-{}.tmp", base, ::getpid(), g_counter.fetch_add(1));
    tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (tmp.fd >= 0) break;
    if (errno != EEXIST || attempt >= 100) {
      tmp.keep = true;  // nothing was created
      fail();
    }
  }

  // The replaced file keeps its permissions.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(tmp.fd, st.st_mode & 07777);

  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(tmp.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(tmp.fd) != 0) fail();
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) fail();
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) fail();
  tmp.keep = true;

  // Make the rename itself durable; a folder that can't be opened or synced is not an error.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace corvel_core::layout
