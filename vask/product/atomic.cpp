#include "vask/product/atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

namespace vask_product {

namespace fs = std::filesystem;

namespace {

// How many numbered names to try after the plain one is taken.
constexpr int kNameAttempts = 1000;

void fail(int err) { throw vask_base::os_error(err); }

// Writes everything, retrying short writes and interruptions; the errno of a failure or 0.
int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// The path without trailing separators and "." elements: what it names last.
fs::path named_part(const fs::path& path) {
  std::string s = path.native();
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) s.resize(s.size() - 2);
    else break;
  }
  return fs::path(s);
}

}  // namespace

fs::path holding_folder(const fs::path& path) {
  const fs::path named = named_part(path);
  // The root is held by nothing.
  return named.has_relative_path() ? named.parent_path() : fs::path();
}

std::string atomic_temp_name(const fs::path& path, long pid) {
  const std::string name = named_part(path).filename().string();
  const bool ordinary = !name.empty() && name != "." && name != ".." && text::valid_utf8(name);
  return fmt::format(".{}.tmp-{}", ordinary ? name : "file", pid);
}

void refuse_special(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    throw vask_base::Error::format("{} is a device, pipe or socket, not a file: give the name of a file to write",
                                   text::utf8_lossy(target.native()));
}

void write_atomic(const fs::path& path, std::string_view bytes) {
  // The system would take the name only up to a NUL and write another file.
  if (path.native().find('\0') != std::string::npos) fail(EINVAL);
  refuse_special(path);
  // "dir/x/" makes dir only; the rename then says why x/ can't be a file.
  fs::path folder = holding_folder(path);
  if (folder.empty()) folder = ".";
  // mkdir's own reason: a file in the folder's place is "File exists", as the system says.
  if (const int err = vask_base::make_folders(folder)) fail(err);

  const std::string base = atomic_temp_name(path, static_cast<long>(::getpid()));
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt <= kNameAttempts && fd < 0; ++attempt) {
    temp = folder / (attempt == 0 ? base : fmt::format("{}.{}", base, attempt));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail(errno);
  }
  if (fd < 0) fail(EEXIST);

  // From here on the temporary file is ours: every failure removes it.
  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    fail(err);
  };
  if (int err = write_all(fd, bytes)) abandon(err);
  if (::fsync(fd) != 0) abandon(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) abandon(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) abandon(errno);

  // Make the rename itself durable.
  sync_folder(folder);
}

void sync_folder(const fs::path& folder) {
  const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void rename_into_place(const fs::path& from, const fs::path& to) {
  refuse_special(to);
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw vask_base::Error({fmt::format("renaming {} to {}", text::utf8_lossy(from.native()), text::utf8_lossy(to.native())),
                            vask_base::io_error(errno)});
  sync_folder(to.parent_path());
}

}  // namespace vask_product
