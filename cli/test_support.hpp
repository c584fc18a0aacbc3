// cli/test_support.hpp: running the built corvel as a child process in a folder of its own.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace corvel::testing {

struct Run {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child left running by `start`; `finish` waits for it and reads what it wrote.
struct Child {
  pid_t pid = -1;
  std::filesystem::path out, err;
};

// How a child is started: as this process would be, or without the capabilities that let root
// read and write any file (so a file without permissions is refused to root as to a user).
enum class Rights { Same, NoOverride };

// The exit status of a NoOverride child whose capabilities couldn't be dropped.
inline constexpr int kCantDropRights = 97;

// Starts `program` with `args` in `cwd`, standard output and error into the files
// `.<tag>stdout` and `.<tag>stderr` there. The environment holds HOME and the XDG folders inside
// cwd, the sanitizer settings and PATH of this process, and `env`.
inline Child start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env = {}, const std::string& tag = "",
                   Rights rights = Rights::Same) {
  Child c{-1, cwd / ("." + tag + "stdout"), cwd / ("." + tag + "stderr")};
  std::vector<std::string> envs = {"HOME=" + cwd.string(), "XDG_DATA_HOME=" + (cwd / ".data").string(),
                                   "XDG_CONFIG_HOME=" + (cwd / ".config").string()};
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (v.starts_with("ASAN_OPTIONS=") || v.starts_with("UBSAN_OPTIONS=") || v.starts_with("LSAN_OPTIONS=") ||
        v.starts_with("PATH="))
      envs.emplace_back(v);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<std::string> argv_s = {program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (rights == Rights::NoOverride) {
    // Only system calls between fork and exec. Root keeps a capability across exec only when
    // it is in the bounding set; a user has neither, and can't drop them.
    c.pid = fork();
    if (c.pid == 0) {
      const bool root = geteuid() == 0;
      for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && root) _exit(kCantDropRights);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
          chdir(cwd.c_str()) != 0)
        _exit(96);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(95);
    }
    return c;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  if (posix_spawn(&c.pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

inline Run finish(const Child& c) {
  Run r;
  if (c.pid <= 0) return r;
  int ws = 0;
  while (waitpid(c.pid, &ws, 0) < 0) {
  }
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = slurp(c.out);
  r.err = slurp(c.err);
  return r;
}

// Waits for a child; one still running after a minute (a loaded machine under the sanitizers is
// slow) is killed, which the caller sees as 128 + SIGKILL: a command that hangs fails its test.
inline Run finish_or_kill(const Child& c) {
  for (int k = 0; k < 6000 && c.pid > 0; ++k) {
    int ws = 0;
    if (waitpid(c.pid, &ws, WNOHANG) == c.pid) {
      Run r;
      r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      r.out = slurp(c.out);
      r.err = slurp(c.err);
      return r;
    }
    usleep(10'000);
  }
  if (c.pid > 0) kill(c.pid, SIGKILL);
  return finish(c);
}

// Runs `program` as `start` does and waits for it.
inline Run spawn(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::vector<std::string>& env = {}) {
  return finish(start(program, args, cwd, env));
}

}  // namespace corvel::testing
