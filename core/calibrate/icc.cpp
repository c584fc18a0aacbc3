#include "core/calibrate/icc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "core/calibrate/measure.hpp"
#include "core/calibrate/text.hpp"
#include "core/icc/describe.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

extern char** environ;

namespace corvel_core::calibrate {

std::optional<std::filesystem::path> find_argyll(std::string_view tool) {
  std::vector<std::string> folders;
  if (const char* argyll = std::getenv("CORVEL_ARGYLL")) folders.emplace_back(argyll);
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    for (;;) {
      const size_t colon = rest.find(':');
      folders.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / tool;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* abbrev = sigabbrev_np(sig);
    std::string out = abbrev ? fmt::format("signal: {} (SIG{})", sig, abbrev) : fmt::format("signal: {}", sig);
    if (WCOREDUMP(status)) out += " (core dumped)";
    return out;
  }
  return fmt::format("unknown wait status: {}", status);
}

namespace {

// A folder of its own under the temporary folder, removed with the object unless kept.
class WorkFolder {
 public:
  WorkFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "corvel-icc-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      throw vask_base::Error({fmt::format("creating a work folder in {}", vask_product::text::utf8_lossy(base.native())), vask_base::io_error(errno)});
    path_ = tmpl;
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// Hands each line of what a program writes to its output (split at line feeds and carriage
// returns, empty lines left out) to the log and to `on_line`; the rest of a last line with
// the end of the output.
class Lines {
 public:
  explicit Lines(const LineSink& on_line) : on_line_(on_line) {}
  void add(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\n' || c == '\r') flush();
      else line_ += c;
    }
  }
  void flush() {
    if (line_.empty()) return;
    vask_product::tavelon().log("colprof: " + line_);
    if (on_line_) on_line_(line_);
    line_.clear();
  }

 private:
  const LineSink& on_line_;
  std::string line_;
};

// Reads what the pipe holds now, without waiting; false at its end.
bool drain(int fd, Lines& lines) {
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      lines.add(std::string_view(buf, static_cast<size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0;  // EAGAIN: more may come; 0: the end
  }
}

// colprof's wait status, its output read from `out` meanwhile. Once `stop` is set, colprof is
// asked to end (SIGTERM), and after a grace of five seconds made to.
int wait_for(pid_t pid, const std::filesystem::path& tool, const std::atomic<bool>* stop, int out, Lines& lines) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> asked;
  int status = 0;
  bool open = true;
  for (;;) {
    if (open) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) open = drain(out, lines);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (open) drain(out, lines);  // what it wrote last; a child it left keeps the pipe open
      lines.flush();
      return status;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      throw vask_base::Error({fmt::format("running {}", vask_product::text::utf8_lossy(tool.native())), vask_base::io_error(errno)});
    }
    if (stop && stop->load()) {
      if (!asked) {
        ::kill(pid, SIGTERM);
        asked = Clock::now();
      } else if (Clock::now() - *asked > std::chrono::seconds(5)) {
        ::kill(pid, SIGKILL);
      }
    }
  }
}

class Fds {
 public:
  Fds() = default;
  ~Fds() {
    for (int& fd : fds)
      if (fd >= 0) ::close(fd);
  }
  Fds(const Fds&) = delete;
  Fds& operator=(const Fds&) = delete;
  void close(int k) {
    ::close(fds[k]);
    fds[k] = -1;
  }
  int fds[2] = {-1, -1};
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&fa); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&fa); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t fa;
};

}  // namespace

std::filesystem::path build_icc(const std::filesystem::path& measurements, const std::filesystem::path& output,
                                std::string_view description, const std::atomic<bool>* stop, const LineSink& on_line) {
  // The folder is looked at first: measurement files can be large, and colprof's own complaint
  // about a profile it can't write names no folder of ours.
  const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw vask_base::Error({fmt::format("writing {}", vask_product::text::utf8_lossy(output.native())), vask_base::io_error(errno)});
  std::error_code ec;
  if (std::filesystem::equivalent(measurements, output, ec))
    throw vask_base::Error::format("the profile {} would replace the measurement file {}",
                                   vask_product::text::utf8_lossy(output.native()), vask_product::text::utf8_lossy(measurements.native()));
  const std::string text = read_text(measurements);
  const std::vector<MeasurementRow> rows = vask_base::with_context(
      fmt::format("reading {}", vask_product::text::utf8_lossy(measurements.native())),
      [&] { return cgats_cmyk_lab(parse_cgats(text)); });

  // The reduced copy colprof reads goes into a folder of its own: beside the profile it could
  // be the measurement file itself (meas.ti3 for meas.icc), or any other file of the user's.
  WorkFolder work;
  std::string name = output.stem().string();
  if (name.empty() || name == "." || name == "..") name = "profile";
  const std::filesystem::path stem = work.path() / name;
  const std::filesystem::path ti3 = stem.string() + ".ti3";
  // colprof writes its -D text as the profile's ASCII description: it gets the ASCII form,
  // and the text itself goes into the profile's Unicode description once it is made. Only the
  // .ti3 line needs its quotes and control characters replaced (write_ti3 does that); an
  // argument takes them as they are, all but a NUL, which would end it.
  const std::string ascii = icc::ascii_form(description);
  std::string argument = ascii;
  std::replace(argument.begin(), argument.end(), '\0', ' ');
  vask_base::with_context(fmt::format("writing {}", vask_product::text::utf8_lossy(ti3.native())), [&] { write_ti3(rows, ascii, ti3); });

  const auto tool = find_argyll("colprof");
  if (!tool) {
    work.keep();  // the message sends the user to it
    throw vask_base::Error(fmt::format(
        "wrote {} but ArgyllCMS `colprof` was not found. Install ArgyllCMS (macOS: `brew install argyll-cms`; "
        "Windows: https://www.argyllcms.com/) or set CORVEL_ARGYLL to its bin folder, then run again",
        vask_product::text::utf8_lossy(ti3.native())));
  }

  if (stop && stop->load()) throw vask_base::Cancelled();

  // colprof writes into the work folder: a run that fails leaves the profile in place as it was.
  const std::filesystem::path built = stem.string() + ".icc";
  std::vector<std::string> args{tool->string(), "-v", "-qm", "-D", argument, "-O", built.string(), stem.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its progress comes through a pipe, so that standard output holds only the command's result;
  // its complaints keep standard error.
  Fds pipe;
  if (::pipe2(pipe.fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw vask_base::Error({fmt::format("running {}", vask_product::text::utf8_lossy(tool->native())), vask_base::io_error(errno)});
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(&actions.fa, pipe.fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  if (const int err = posix_spawn(&pid, tool->c_str(), &actions.fa, nullptr, argv.data(), environ); err != 0)
    throw vask_base::Error({fmt::format("running {}", vask_product::text::utf8_lossy(tool->native())), vask_base::io_error(err)});
  pipe.close(1);
  Lines lines(on_line);
  const int status = wait_for(pid, *tool, stop, pipe.fds[0], lines);
  if (stop && stop->load()) throw vask_base::Cancelled();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw vask_base::Error(fmt::format("colprof failed ({})", exit_status_text(status)));
  std::string profile;
  try {
    profile = vask_base::read_file(built);
  } catch (const vask_base::Error&) {
  }
  if (profile.empty()) throw vask_base::Error("colprof ended without writing a profile");
  if (ascii != description) {
    profile = vask_base::with_context(fmt::format("writing the description of {}", vask_product::text::utf8_lossy(output.native())), [&] {
      const std::vector<uint8_t> made = icc::with_description(
          std::span(reinterpret_cast<const uint8_t*>(profile.data()), profile.size()), description);
      return std::string(made.begin(), made.end());
    });
  }
  vask_base::with_context(fmt::format("writing {}", vask_product::text::utf8_lossy(output.native())),
                          [&] { vask_product::write_atomic(output, profile); });
  return output;
}

}  // namespace corvel_core::calibrate
