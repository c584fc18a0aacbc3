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
#include <vector>

#include "vask/base/error.hpp"

extern char** environ;

namespace vask_toolkit::testing {

std::unique_ptr<Xvfb> Xvfb::start(const std::string& screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw vask_base::Error::format("pipe: {}", std::strerror(errno));
  constexpr int kChildFd = 9;  // dup2 onto another number drops close-on-exec in the child
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], kChildFd);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string fd_text = std::to_string(kChildFd);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0", screen};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc == ENOENT) {
    close(fds[0]);
    return nullptr;
  }
  if (rc != 0) {
    close(fds[0]);
    throw vask_base::Error::format("Xvfb does not start: {}", std::strerror(rc));
  }
  std::unique_ptr<Xvfb> x(new Xvfb);
  x->pid_ = pid;
  // Xvfb writes the display number and a newline once it accepts connections.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) throw vask_base::Error("Xvfb started but reported no display");
  x->display_ = ":" + number;
  return x;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void Xvfb::make_current() const { setenv("DISPLAY", display_.c_str(), 1); }

}  // namespace vask_toolkit::testing
