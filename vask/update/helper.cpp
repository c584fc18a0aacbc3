/*
 * Hands a staged release to the installer and settles the result at a later start of the program.
 * On the way out, launch_helper copies the helper program from beside the running executable and
 * starts the copy with the command line from Apply::args. On the way back, started_in compares the
 * pending.json record with the running version and reports an install, a failure or nothing. Both
 * take the updates folder's name from installed(). The set of hand-overs already started lives in
 * memory, guarded by a mutex.
 */
#include "vask/update/helper.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/record.hpp"
#include "vask/product/product.hpp"
#include "vask/update/config.hpp"

extern char** environ;

// A missing key leaves its field empty. The order here sets both the order of the written keys and
// the meaning of each position in the array form, where ["0.4.0","0.3.0"] gives version and from,
// so reordering these lines changes both.
template <>
struct vask_base::Record<vask_update::helper::Pending> {
  using T = vask_update::helper::Pending;
  static constexpr std::string_view name = "Pending";
  static void fields(Fields<T>& f) {
    f.opt("version", &T::version);
    f.opt("from", &T::from);
    f.opt("failed", &T::failed);
    f.opt("notes", &T::notes);
    f.accept_array();
  }
};

namespace vask_update::helper {
namespace fs = std::filesystem;
namespace {

// Writes a whole file in place (created or emptied); throws the operating system's error.
void write_in_place(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw vask_base::os_error(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as EIO, since retrying it could loop for ever. The error is
    // saved before close, which may change errno.
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw vask_base::os_error(err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && errno != EINTR) throw vask_base::os_error(errno);
}

// The running executable's path as the system gives it; throws the operating system's error.
fs::path current_executable() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // With a size of 0 the call copies nothing and only sets the size needed, so the second call has
  // room for the whole path.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) throw vask_base::os_error(ENAMETOOLONG);
  buf.resize(buf.find('\0') == std::string::npos ? buf.size() : buf.find('\0'));
  return fs::path(buf);
#else
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw vask_base::os_error(ec.value());
  return p;
#endif
}

// One level up; nothing at the root or when the path has run out.
std::optional<fs::path> up(const fs::path& p) {
  if (p.empty() || !p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// Staged files whose installer this process has started (one installer per hand-over).
std::mutex g_launch_mutex;
std::set<std::string> g_launched;

void spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    throw vask_base::Error("Couldn't start the update helper: " + vask_base::io_error(rc));
  int rc = 0;
  // The installer gets /dev/null for its three standard streams, so it doesn't hold on to the
  // program's terminal or pipes. A failure ends the loop and skips the start, but the actions are
  // still destroyed below.
  for (int fd = 0; fd <= 2 && rc == 0; ++fd)
    rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // argv points into these strings, so the vector has to be complete before the pointers are
  // taken; growing it later could move them.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw vask_base::Error("Couldn't start the update helper: " + vask_base::io_error(rc));
}

}  // namespace

std::vector<std::string> Apply::args() const {
  std::vector<std::string> out = {"self-update", "apply",    "--staged", staged.string(), "--sha256", sha256,
                                  "--version",   version,    "--from",   from,            "--notes",  notes,
                                  "--target",    target.string()};
  if (pid) {
    out.push_back("--pid");
    out.push_back(std::to_string(*pid));
  }
  if (relaunch) out.push_back("--relaunch");
  return out;
}

fs::path pending_path(const fs::path& user_dir) { return user_dir / installed().updates_folder / "pending.json"; }

std::optional<Pending> read_pending(const fs::path& user_dir) {
  std::string text;
  try {
    text = vask_base::read_file(pending_path(user_dir));
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  return parse_pending(text);
}

std::optional<Pending> parse_pending(std::string_view text) {
  try {
    return vask_base::from_json<Pending>(text);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

std::string pending_json(const Pending& pending) { return vask_base::to_json(pending, false); }

void write_pending(const fs::path& user_dir, const Pending& pending) {
  const fs::path path = pending_path(user_dir);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw vask_base::os_error(ec.value());
  write_in_place(path, pending_json(pending));
}

std::optional<AfterUpdate> started_in(const fs::path& user_dir, std::string_view running) {
  const auto record = read_pending(user_dir);
  if (!record) return std::nullopt;
  std::error_code ec;
  // Checked before the version, so a failure is reported whichever version is running. Removing
  // the record keeps the next start from reporting it again.
  if (record->failed) {
    fs::remove(pending_path(user_dir), ec);
    return AfterUpdate{AfterUpdate::Failed{record->version, *record->failed}};
  }
  if (record->version != running) return std::nullopt;  // still under way, or still the old version
  try {
    // Written before the record is removed: if the program stops in between, the next start still
    // finds the record and settles it again.
    write_in_place(user_dir / installed().updates_folder / "last-start-ok", running);
  } catch (const vask_base::Error&) {
    // The installer then goes back to the kept bundle; nothing more can be done here.
  }
  fs::remove(pending_path(user_dir), ec);
  if (const auto bundle = running_app_bundle()) fs::remove_all(previous_of(*bundle), ec);
  return AfterUpdate{AfterUpdate::Installed{record->from, record->notes}};
}

fs::path previous_of(const fs::path& bundle) {
  fs::path p = bundle;
  // "a/b/" and "a/b/." name b.
  while (p.has_relative_path() && (!p.has_filename() || p.filename() == ".")) p = p.parent_path();
  // With no usable last name there is nothing to add the suffix to, so "/" gives "/.previous" and
  // "/a/.." gives "/a/../.previous".
  const fs::path name = p.filename();
  if (name.empty() || name == "..") return p / ".previous";
  return p.parent_path() / (name.string() + ".previous");
}

std::optional<fs::path> app_bundle_of(const fs::path& executable) {
  std::error_code ec;
  // Links are resolved before levels are counted. From "X.app/Contents/MacOS/gui" the three steps
  // then give MacOS, Contents and X.app.
  std::optional<fs::path> p = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  for (int level = 0; level < 3 && p; ++level) p = up(*p);
  if (!p) return std::nullopt;
  const fs::path name = p->filename();
  // The match is case-sensitive, and std::filesystem sees no extension in a folder named just
  // ".app", so neither that nor "X.APP" counts.
  if (name.extension() != ".app" || name.stem().empty()) return std::nullopt;
  return p;
}

std::optional<fs::path> running_app_bundle() {
  try {
    return app_bundle_of(current_executable());
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

// Creates a real file instead of reading permission bits, so read-only mounts and access lists
// count too. The probe goes into the parent folder, so the path itself needn't exist.
bool folder_writable(const fs::path& path) {
  fs::path p = path;
  // "a/b/" and "a/b/." are b
  while (p.has_relative_path() && (!p.has_filename() || (p.filename() == "." && p.has_parent_path())))
    p = p.parent_path();
  if (!p.has_relative_path()) return false;  // the root, or nothing
  const fs::path probe =
      p.parent_path() / ("." + installed().product.id + "-write-test-" + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

void launch_helper(const Apply& apply) {
  const Config& config = installed();
  if (!config.helper) throw vask_base::Error(words(config, "{name} has no command-line update helper."));
  const std::string& name = *config.helper;
  const fs::path program = current_executable().parent_path() / name;
  struct stat st{};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw vask_base::Error("This copy of " + config.product.name + " is missing its " + name +
                           " helper; use the download page.");

  // The path is normalised, so "a/./b" and "a/b" count as one file. relaunch isn't part of the
  // key: after a start without it, a second call that asks for a relaunch returns without effect.
  const std::string key = apply.staged.lexically_normal().string() + '\n' + apply.sha256 + '\n' + apply.version;
  // Held to the end, so two threads can't both pass the check or write the same temporary file,
  // whose name differs only by process.
  const std::lock_guard lock(g_launch_mutex);
  if (g_launched.contains(key)) return;

  const fs::path folder = apply.data / config.updates_folder / "helper";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw vask_base::Error(vask_base::io_error(ec.value()));

  // Through a temporary name, so an older copy that still runs is replaced rather than
  // overwritten (which the system refuses while it runs).
  const fs::path copy = folder / name;
  const fs::path temporary = folder / ("." + name + ".tmp-" + std::to_string(::getpid()));
  fs::copy_file(program, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, copy, ec);
  // Either step may have failed. The clean-up has its own error code, so the first error is the
  // one reported.
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw vask_base::Error("Couldn't prepare the update helper: " + vask_base::io_error(ec.value()));
  }

  spawn_detached(copy, apply.args());
  // Recorded only after a successful start; when spawn_detached throws, the key is absent and a
  // later call tries again.
  g_launched.insert(key);
}

}  // namespace vask_update::helper
