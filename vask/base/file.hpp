// vask/base/file.hpp: reading whole files with the system's error texts.
//
//   read_file   the bytes of a file; fails with io_error's text ("No such file or directory
//               (os error 2)"), to which callers add their own context ("reading printer config P").
//   read_file_from  the same from an offset on (what was appended since an earlier read)
//   read_text   read_file's bytes when they are UTF-8, else "stream did not contain valid
//               UTF-8": a file in another encoding is a reading failure, not a syntax mistake
//   open_regular  a read-only descriptor of a regular file, for readers that keep one open
//   HeldFile    an open descriptor closed with it (and any flock on it released)
//   try_lock_exclusive  an exclusive flock without waiting: held, taken by another, or a
//               file system without locks
//   read_at     up to n bytes at an offset, through interrupted and short preads
//   make_folders  mkdir -p (0777 before the process mask) with mkdir's own errno: the
//               library's create_directories says "Not a directory" for a file in the way,
//               where mkdir says "File exists"
// Both read only regular files: a FIFO, device or socket given as artwork, a layout or a
// setting would block a read, or never end one.
// Writing files that must survive a crash goes through vask_product::write_atomic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace vask_base {

std::string read_file(const std::filesystem::path& path);
// The bytes from `offset` on (none when the file is shorter).
std::string read_file_from(const std::filesystem::path& path, uint64_t offset);
std::string read_text(const std::filesystem::path& path);

// O_RDONLY | O_CLOEXEC, blocking once open; the caller closes it. It is opened O_NONBLOCK (a
// FIFO without a writer would hold the open itself), checked with fstat on the descriptor,
// then made blocking again. Errors: the system's text, EISDIR's for a folder, "not a regular
// file (a FIFO)", "(a character device)", "(a block device)" or "(a socket)" for the rest.
int open_regular(const std::filesystem::path& path);

class HeldFile {
 public:
  HeldFile() = default;
  explicit HeldFile(int fd) : fd_(fd) {}
  HeldFile(HeldFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  HeldFile& operator=(HeldFile&& o) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The lock is per open file description, so two opens in one process exclude each other too.
// An interrupted try is tried again; after Unsupported, errno still says why.
enum class Lock { Held, Taken, Unsupported };
Lock try_lock_exclusive(int fd);

// 0 when the folder is there afterwards (made now or before), else the errno of the failure.
int make_folders(const std::filesystem::path& dir) noexcept;

// `n` bytes of `fd` at offset `at` into `out`, fewer only where the file ends (an offset past
// the largest one a file can have is its end too); -1 with errno on a failure.
long read_at(int fd, void* out, size_t n, uint64_t at) noexcept;

}  // namespace vask_base
