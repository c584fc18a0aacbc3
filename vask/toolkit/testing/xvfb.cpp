#include "vask/toolkit/testing/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "vask/base/error.hpp"

#include <X11/Xlib.h>  // last: its macros would reach the headers above

extern char** environ;

namespace vask_toolkit::testing {

namespace {

// One server on display `number`: its pid and whether it came up (it writes the number and a
// newline to -displayfd once it accepts connections, and exits at once when the display is
// taken). Gives pid -1 when Xvfb isn't installed.
std::pair<pid_t, bool> spawn_on(int number, const std::string& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw vask_base::Error::format("pipe: {}", std::strerror(errno));
  constexpr int kChildFd = 9;  // dup2 onto another number drops close-on-exec in the child
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], kChildFd);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string display = ":" + std::to_string(number);
  std::string fd_text = std::to_string(kChildFd);
  // -noreset: by default the server resets when its last client goes, and refuses
  // connections meanwhile, so a test opening its second window could find no display.
  std::vector<std::string> args = {"Xvfb", display, "-displayfd", fd_text, "-noreset", "-nolisten", "tcp",
                                   "-screen", "0", screen};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc == ENOENT) {
    close(fds[0]);
    return {-1, false};
  }
  if (rc != 0) {
    close(fds[0]);
    throw vask_base::Error::format("Xvfb does not start: {}", std::strerror(rc));
  }
  std::string reported;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    reported += c;
  }
  close(fds[0]);
  return {pid, reported == std::to_string(number)};
}

// Xvfb puts the pointer in the middle of the screen, inside a test's window at the origin,
// where its real motion and enter events would mix with the events a test injects: the pointer
// waits in the far corner instead.
void park_pointer(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) throw vask_base::Error::format("Xvfb on {} takes no connection", display);
  const int screen = DefaultScreen(d);
  XWarpPointer(d, None, RootWindow(d, screen), 0, 0, 0, 0, DisplayWidth(d, screen) - 1, DisplayHeight(d, screen) - 1);
  XSync(d, False);
  XCloseDisplay(d);
}

// Ends a server: asked first, and killed if it hasn't gone after a few seconds (a server
// busy or wedged under a loaded machine ignored the request once and held its test forever).
void end_server(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Each process starts from a display of its own in a wide range rather than the lowest free
// one: a server that is shutting down removes its socket after its lock, so a new server on
// the same number, started in that moment, would lose its socket to the old one.
std::unique_ptr<Xvfb> Xvfb::start(const std::string& screen) {
  constexpr int kFirst = 100, kRange = 30000, kTries = 64;
  static int next = 0;
  const int base = static_cast<int>((static_cast<long>(getpid()) * 7919) % kRange);
  for (int i = 0; i < kTries; ++i) {
    const int number = kFirst + (base + next++) % kRange;
    auto [pid, up] = spawn_on(number, screen);
    if (pid < 0) return nullptr;
    if (up) {
      std::unique_ptr<Xvfb> x(new Xvfb);
      x->pid_ = pid;
      x->display_ = ":" + std::to_string(number);
      park_pointer(x->display_);
      return x;
    }
    end_server(pid);
  }
  throw vask_base::Error::format("Xvfb did not come up on any of {} displays", kTries);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) end_server(pid_);
  // DISPLAY naming a server that is gone would be every later test's display.
  if (made_current_) {
    const char* now = std::getenv("DISPLAY");
    if (now && display_ == now) {
      if (display_before_) {
        setenv("DISPLAY", display_before_->c_str(), 1);
      } else {
        unsetenv("DISPLAY");
      }
    }
  }
}

void Xvfb::make_current() const {
  if (!made_current_) {
    made_current_ = true;
    if (const char* was = std::getenv("DISPLAY")) display_before_ = was;
  }
  setenv("DISPLAY", display_.c_str(), 1);
}

}  // namespace vask_toolkit::testing
