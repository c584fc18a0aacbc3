#include "vask/base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vask/base/error.hpp"

namespace vask_base {

std::string read_file(const std::filesystem::path& path) { return read_file_from(path, 0); }

std::string read_file_from(const std::filesystem::path& path, uint64_t offset) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw os_error(EISDIR);
  }
  if (offset > 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= offset) {
    ::close(fd);
    return out;
  }
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    const int e = errno;
    ::close(fd);
    throw os_error(e);
  }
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

}  // namespace vask_base
