// The installer's system tools on Linux: kill(2), libzip, std::filesystem and fork/exec.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <set>
#include <system_error>

#include "vask/base/error.hpp"
#include "vask/update/tools.hpp"

namespace vask_update::tools {
namespace fs = std::filesystem;

ProcessState process_state(uint32_t pid) {
  // kill(2) gives zero and negative ids other meanings: 4294967295 cast to pid_t would be -1,
  // which stands for every process the caller may signal.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
    throw vask_base::Error::format("{} isn't a process id", pid);
  // Signal 0 delivers nothing and only checks that the process exists and may be signalled. An
  // ended process that its parent hasn't waited for still counts as running.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return ProcessState::Running;
  if (errno == ESRCH) return ProcessState::Ended;
  if (errno == EPERM) return ProcessState::Running;
  throw vask_base::os_error(errno);
}

namespace {

struct ZipCloser {
  // Discarding frees the handle without writing anything back to the archive.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A relative name of plain components (a final "/" marks a folder): no root, no "..", no
// empty or "." parts.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  // Only one final "/" is dropped: "a/" passes, while "a//" leaves "a/", whose empty last part is
  // refused below.
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  for (size_t start = 0;;) {
    // Without a further "/" find gives npos, which min turns into the name's end. "a/../b" yields
    // "a", then "..", and is refused there.
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

bool write_entry(zip_t* z, zip_uint64_t index, const fs::path& path, mode_t mode) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
  if (!in) return false;
  // O_EXCL makes an existing file or link at this path an error, so nothing already in the folder
  // is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  char buf[1 << 16];
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than asked, so the rest is offered again from `done`.
    for (zip_int64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // close can be the first call to report a failed write, so its result counts too.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

// Works in two passes, files and folders first and the collected links last. A false answer
// removes nothing: what was unpacked so far stays in the folder.
bool unzip(const fs::path& archive, const fs::path& folder) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!z) return false;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0) return false;
  std::vector<std::pair<fs::path, std::string>> links;
  std::set<std::string> seen;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    if (!raw || !plain_name(raw)) return false;
    std::string name(raw);
    const bool is_dir_name = name.back() == '/';
    // Without its "/" a folder entry "a/" and a file entry "a" count as the same name in `seen`.
    if (is_dir_name) name.pop_back();
    if (!seen.insert(name).second) return false;

    mode_t mode = is_dir_name ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Archives made on Unix keep st_mode in the upper 16 bits: 0x81ED0000 gives 0100755, a regular
    // file with mode 0755. Otherwise the default above stands.
    if (zip_file_get_external_attributes(z.get(), i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX &&
        (attributes >> 16) != 0)
      mode = static_cast<mode_t>(attributes >> 16);

    const fs::path path = folder / name;
    std::error_code ec;
    if (S_ISDIR(mode) || is_dir_name) {
      fs::create_directories(path, ec);
      if (ec) return false;
      continue;
    }
    // An archive may list a file without an entry for its folder.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    if (S_ISLNK(mode)) {
      zip_stat_t st;
      // The size comes from the archive, so it is bounded before a string of that length is made.
      if (zip_stat_index(z.get(), i, 0, &st) != 0 || st.size > PATH_MAX) return false;
      std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z.get(), i, 0));
      std::string target(static_cast<size_t>(st.size), '\0');
      if (!in || zip_fread(in.get(), target.data(), st.size) != static_cast<zip_int64_t>(st.size)) return false;
      // Only links that stay inside the unpacked tree.
      const fs::path resolved = (fs::path(name).parent_path() / target).lexically_normal();
      if (target.empty() || fs::path(target).is_absolute() || resolved.empty() || *resolved.begin() == "..")
        return false;
      links.emplace_back(path, std::move(target));
      continue;
    }
    // Devices, pipes and sockets fail the unpacking, and so does a Unix mode without file-type
    // bits.
    if (!S_ISREG(mode)) return false;
    // The mask drops the set-user-id, set-group-id and sticky bits.
    if (!write_entry(z.get(), i, path, mode & 0777)) return false;
  }
  // symlink fails on an existing path, so an archive with a link "a" and a file "a/b" is refused
  // here: the file has already made "a" a folder.
  for (const auto& [path, target] : links)
    if (::symlink(target.c_str(), path.c_str()) != 0) return false;
  return true;
}

bool copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status doesn't follow links, so even a dangling link at `to` counts as existing.
  if (fs::exists(fs::symlink_status(to, ec))) return false;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

void clear_quarantine(const fs::path&) {}

Signature verify_signature(const fs::path&) { return Signature::NotChecked; }

std::optional<std::string> signing_team(const fs::path&) { return std::nullopt; }

// The program must be given as a path, since execve doesn't search PATH.
bool launch(const Launch& what) {
  // Everything the children need is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> argv_s = {what.program.string()};
  argv_s.insert(argv_s.end(), what.args.begin(), what.args.end());
  std::vector<std::string> env_s;
  for (const auto& [k, v] : what.env) env_s.push_back(k + "=" + v);
  // These point into the strings of argv_s and env_s, so they are filled only once both vectors
  // have stopped growing.
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Carries the result of the exec back. With O_CLOEXEC a successful exec closes the program's
  // write end by itself.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // The middle process: a new session, then the program in a grandchild, so the program
    // is never left as this process's zombie.
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      const char failed = 1;
      (void)!::write(report[1], &failed, 1);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the middle process, which exits right after its fork, so this wait doesn't last as long
  // as the program runs.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The exec closes the pipe on success; a byte means it failed.
  char failed = 0;
  ssize_t n;
  // Blocks until the exec succeeds or fails. End of file comes only when every write end is
  // closed, which is why this process closed its own first.
  while ((n = ::read(report[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // Both checks are needed: if the second fork fails, the pipe closes empty and n is 0, and only
  // the exit status 1 tells. If the exec fails, the status is 0 and n is 1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace vask_update::tools
