#include "vask/product/atomic.hpp"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace vask_product {
namespace {

namespace fs = std::filesystem;
using internal::read_file;
using internal::TempDir;
using internal::write_file;

// Names in a folder, other than those given.
std::vector<std::string> leftovers(const fs::path& dir, std::initializer_list<std::string> expected) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) out.push_back(n);
  }
  return out;
}

TEST(AtomicTempName, DotNamePidAndFileForOddNames) {
  struct Case {
    fs::path path;
    const char* want;
  };
  const Case cases[] = {
      {"/a/b/prefs.json", ".prefs.json.tmp-4711"},
      {"prefs.json", ".prefs.json.tmp-4711"},
      {"/a/b/bad\xff.json", ".file.tmp-4711"},
      {"/a/b/", ".b.tmp-4711"},
      {"/a/b//.", ".b.tmp-4711"},
      {"/a/..", ".file.tmp-4711"},
      {"/", ".file.tmp-4711"},
  };
  for (const auto& c : cases) EXPECT_EQ(atomic_temp_name(c.path, 4711), c.want) << c.path;
}

// Trailing separators and "." elements name nothing: the folder is that of the last name.
TEST(HoldingFolder, IsTheFolderOfTheLastName) {
  const struct {
    fs::path path;
    fs::path want;
  } cases[] = {
      {"/a/b/prefs.json", "/a/b"}, {"/a/b/", "/a"}, {"/a/b//.", "/a"}, {"a/b/./", "a"},
      {"prefs.json", ""},          {"x/", ""},      {"/a", "/"},       {"/", ""},
      {"/.", ""},                  {"a/..", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(holding_folder(c.path), c.want) << c.path;
}

TEST(WriteAtomic, WritesReplacesAndLeavesNothingBehind) {
  TempDir t;
  const fs::path target = t / "deep" / "er" / "prefs.json";
  write_atomic(target, "first");
  EXPECT_EQ(read_file(target), "first");
  write_atomic(target, std::string(100000, 'x'));
  EXPECT_EQ(read_file(target), std::string(100000, 'x'));
  write_atomic(target, "");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_TRUE(leftovers(t / "deep" / "er", {"prefs.json"}).empty());
}

TEST(WriteAtomic, BareFileNameGoesToTheWorkingFolder) {
  TempDir t;
  const fs::path before = fs::current_path();
  fs::current_path(t.path());
  write_atomic("prefs.json", "{}");
  fs::current_path(before);
  EXPECT_EQ(read_file(t / "prefs.json"), "{}");
  EXPECT_TRUE(leftovers(t.path(), {"prefs.json"}).empty());
}

TEST(WriteAtomic, FailedRenameRemovesTheTemporaryFile) {
  TempDir t;
  // A non-empty folder can't be replaced by a file.
  fs::create_directories(t / "prefs.json" / "inside");
  try {
    write_atomic(t / "prefs.json", "data");
    FAIL() << "renaming over a folder must fail";
  } catch (const vask_base::Error& e) {
    EXPECT_NE(e.display().find("(os error"), std::string::npos) << e.display();
  }
  EXPECT_TRUE(leftovers(t.path(), {"prefs.json"}).empty());
}

// The folder's own mkdir error: a file where the folder goes is "File exists", one further
// up "Not a directory".
TEST(WriteAtomic, FolderThatCantBeMadeIsAnError) {
  TempDir t;
  write_file(t / "plain", "file");
  const struct {
    fs::path path;
    int error;
  } cases[] = {
      {t / "plain" / "sub" / "prefs.json", ENOTDIR},
      {t / "plain" / "prefs.json", EEXIST},
  };
  for (const auto& c : cases) {
    try {
      write_atomic(c.path, "data");
      ADD_FAILURE() << "written: " << c.path;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), vask_base::io_error(c.error)) << c.path;
    }
  }
  EXPECT_EQ(read_file(t / "plain"), "file");
  EXPECT_TRUE(leftovers(t.path(), {"plain"}).empty());
}

// A path ending in "/" or "/." names no file: the rename says so, and only the folder that
// would hold it is made (not a folder of the wanted name, which would then block the file).
TEST(WriteAtomic, APathNamingAFolderMakesOnlyTheFolderThatHoldsIt) {
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"dir/x/", ENOTDIR},
      {"dir/x/.", ENOENT},
      {"x/", ENOTDIR},
  };
  for (const auto& c : cases) {
    TempDir t;
    try {
      write_atomic(t / c.path, "data");
      ADD_FAILURE() << "written: " << c.path;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), vask_base::io_error(c.error)) << c.path;
    }
    EXPECT_FALSE(fs::exists(t / "dir" / "x")) << c.path;
    EXPECT_FALSE(fs::exists(t / "x")) << c.path;
    if (fs::exists(t / "dir")) {
      EXPECT_TRUE(leftovers(t / "dir", {}).empty()) << c.path;
    }
  }
  // An existing folder of that name is kept as it was.
  TempDir t;
  fs::create_directories(t / "dir" / "x");
  EXPECT_THROW(write_atomic(t / "dir/x/", "data"), vask_base::Error);
  EXPECT_TRUE(leftovers(t / "dir", {"x"}).empty());
  EXPECT_TRUE(fs::is_empty(t / "dir" / "x"));
}

// A name that holds a NUL names no file: neither the file before the NUL nor its folder is
// written.
TEST(WriteAtomic, ANameHoldingANulIsRefused) {
  TempDir t;
  write_file(t / "prefs.json", "old");
  for (const std::string& name : {(t / "prefs.json").string() + std::string("\0x", 2),
                                  (t / "sub").string() + std::string("\0x/prefs.json", 13)}) {
    try {
      write_atomic(name, "new");
      ADD_FAILURE() << "written: " << name;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), vask_base::io_error(EINVAL));
    }
  }
  EXPECT_EQ(read_file(t / "prefs.json"), "old");
  EXPECT_TRUE(leftovers(t.path(), {"prefs.json"}).empty());
}

// A write that fails part way (here: the file size limit) leaves no temporary file.
TEST(WriteAtomic, FailedWriteRemovesTheTemporaryFile) {
  TempDir t;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    int code = 0;
    try {
      write_atomic(t / "big.bin", std::string(5000, 'b'));
      code = 2;  // should have failed
    } catch (const vask_base::Error& e) {
      code = e.display() == vask_base::io_error(EFBIG) ? 0 : 3;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no error, 3: another error";
  EXPECT_TRUE(leftovers(t.path(), {}).empty());
}

// A rename would put a file where a device, pipe or socket is (/dev/full given as an output)
// and report success; they are refused and stay, and nothing is left beside them.
TEST(WriteAtomic, ADevicePipeOrSocketIsNeverReplaced) {
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (t / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  const struct {
    const char* name;
    fs::file_type type;
  } cases[] = {{"pipe", fs::file_type::fifo}, {"sock", fs::file_type::socket}};
  for (const auto& c : cases) {
    const std::string want = (t / c.name).string() + " is a device, pipe or socket, not a file: give the name of a file to write";
    try {
      write_atomic(t / c.name, "data");
      ADD_FAILURE() << c.name << " replaced by write_atomic";
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), want);
    }
    write_file(t / "part", "data");
    try {
      rename_into_place(t / "part", t / c.name);
      ADD_FAILURE() << c.name << " replaced by rename_into_place";
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), want);
    }
    EXPECT_EQ(fs::symlink_status(t / c.name).type(), c.type) << c.name;
    EXPECT_EQ(read_file(t / "part"), "data");  // the caller's to remove
    fs::remove(t / "part");
  }
  EXPECT_TRUE(leftovers(t.path(), {"pipe", "sock"}).empty());
}

// The temporary name is never opened through a symlink or over an existing file: a link
// planted there can't redirect the write, and a stale file from a crashed writer with the
// same process id doesn't block saving.
TEST(WriteAtomic, NeverWritesThroughWhatIsAtTheTemporaryName) {
  TempDir t;
  const std::string temp = atomic_temp_name(t / "prefs.json", static_cast<long>(getpid()));
  write_file(t / "victim", "untouched");
  fs::create_symlink(t / "victim", t / temp);
  write_atomic(t / "prefs.json", "new");
  EXPECT_EQ(read_file(t / "victim"), "untouched");
  EXPECT_EQ(read_file(t / "prefs.json"), "new");
  EXPECT_TRUE(fs::is_symlink(t / temp));

  fs::remove(t / temp);
  write_file(t / temp, "stale");
  write_atomic(t / "prefs.json", "newer");
  EXPECT_EQ(read_file(t / "prefs.json"), "newer");
  EXPECT_EQ(read_file(t / temp), "stale");
  EXPECT_TRUE(leftovers(t.path(), {"prefs.json", "victim", temp}).empty());
}

}  // namespace
}  // namespace vask_product
