#include "vask/base/file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "vask/base/error.hpp"

namespace vask_base {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string t = (fs::temp_directory_path() / "vask-file-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string outcome(const fs::path& p) {
  try {
    return "read " + read_file(p);
  } catch (const Error& e) {
    return e.display();
  }
}

// Only regular files are read; the rest fail at once with what they are, a FIFO without a
// writer included (a blocking open would wait for one forever).
TEST(ReadFile, OnlyRegularFiles) {
  Folder dir;
  std::ofstream(dir / "plain") << "bytes";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "folder");
  fs::create_symlink("plain", dir / "link");
  struct Case {
    fs::path path;
    std::string want;
  } cases[] = {
      {dir / "plain", "read bytes"},
      {dir / "link", "read bytes"},  // a link to a regular file is that file
      {dir / "fifo", "not a regular file (a FIFO)"},
      {"/dev/null", "not a regular file (a character device)"},
      {dir / "folder", io_error(EISDIR)},
      {dir / "missing", io_error(ENOENT)},
      // A name from a TOML string may hold a NUL: it names no file, not the one before it.
      {fs::path(std::string((dir / "plain").string()) + std::string("\0x", 2)), io_error(EINVAL)},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.path), c.want) << c.path;
}

// The descriptor is blocking once open: a reader that waits on it gets its bytes.
TEST(OpenRegular, GivesABlockingDescriptor) {
  Folder dir;
  std::ofstream(dir / "plain") << "abc";
  const int fd = open_regular(dir / "plain");
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  char buf[4] = {};
  EXPECT_EQ(::read(fd, buf, sizeof buf), 3);
  ::close(fd);
}

// Bytes at an offset: all asked for inside the file, fewer where it ends, none past it (the
// largest offsets too), and the system's errno for a descriptor that can't be read.
TEST(ReadAt, WholeShortAtTheEndAndErrors) {
  Folder dir;
  std::ofstream(dir / "plain") << "abcdef";
  const int fd = open_regular(dir / "plain");
  struct Case {
    uint64_t at;
    size_t n;
    std::string want;
  };
  for (const Case& c : {Case{1, 3, "bcd"}, Case{4, 10, "ef"}, Case{6, 4, ""}, Case{uint64_t{1} << 63, 4, ""},
                        Case{~uint64_t{0}, 4, ""}}) {
    char buf[16] = {};
    const long got = read_at(fd, buf, c.n, c.at);
    EXPECT_EQ(std::string(buf, got < 0 ? 0 : static_cast<size_t>(got)), c.want) << c.at;
  }
  ::close(fd);
  char buf[4];
  errno = 0;
  EXPECT_EQ(read_at(fd, buf, sizeof buf, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

// mkdir's own errno for what stands in the way; missing parents are made, a folder already
// there is no failure.
TEST(MakeFolders, MkdirsOwnErrors) {
  Folder dir;
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "there");
  const struct {
    fs::path path;
    int err;
  } cases[] = {
      {dir / "a" / "b" / "c", 0},
      {dir / "there", 0},
      {dir / "d" / "e/", 0},
      {dir / "file", EEXIST},               // std::filesystem says ENOTDIR here
      {dir / "file" / "sub", ENOTDIR},
      {dir / "file" / "sub" / "deeper", ENOTDIR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_folders(c.path), c.err) << c.path;
    if (c.err == 0) {
      EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
    }
  }
}

}  // namespace
}  // namespace vask_base
