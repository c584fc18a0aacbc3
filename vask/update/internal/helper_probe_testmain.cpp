// A small program for the hand-over tests: copied into a fake application bundle, it runs the
// operations that look at the running executable, with Tavelon's update configuration.
//
//   probe bundle                                   prints running_app_bundle, or "none"
//   probe started <user dir> <running version>     prints what started_in gives
//   probe launch <user dir> <staged> <target> <r|q>...
//                                                  one launch_helper per mode (r: restart with
//                                                  relaunch, q: install on quit), one line each
//                                                  ("ok" or "error: <message>"), then reaps its
//                                                  children and prints "children <count>"
//   probe check <CA file>                          one asked update check over a client that
//                                                  trusts the CA, printing "offered <version>",
//                                                  "up to date" or the failure's sentence
//
// The update configuration is Tavelon's, read from the data home in VASK_UPDATE_PROBE_HOME
// when that is set (and from the user folder's update.toml, CORVEL_USER_DIR).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <string>
#include <variant>

#include "vask/base/error.hpp"
#include "vask/update/helper.hpp"
#include "vask/update/internal/http.hpp"
#include "vask/update/updater.hpp"
#include "vask/update/tavelon.hpp"

namespace {

using namespace vask_update;

int bundle() {
  const auto b = helper::running_app_bundle();
  std::printf("%s\n", b ? b->c_str() : "none");
  return 0;
}

int started(const char* user_dir, const char* running) {
  const auto after = helper::started_in(user_dir, running);
  if (!after) {
    std::printf("none\n");
  } else if (const auto* ok = std::get_if<helper::AfterUpdate::Installed>(&after->what)) {
    std::printf("installed from=%s notes=%s\n", ok->from.c_str(), ok->notes.c_str());
  } else {
    const auto& bad = std::get<helper::AfterUpdate::Failed>(after->what);
    std::printf("failed version=%s failure=%s\n", bad.version.c_str(), bad.failure.c_str());
  }
  return 0;
}

int launch(int argc, char** argv) {
  helper::Apply apply{.staged = argv[3],
                      .sha256 = std::string(64, 'a'),
                      .version = "0.4.0",
                      .from = "0.3.0",
                      .notes = "Faster RIP.\nNew media.",
                      .target = argv[4],
                      .data = argv[2],
                      .pid = static_cast<uint32_t>(::getpid())};
  for (int k = 5; k < argc; ++k) {
    apply.relaunch = std::string(argv[k]) == "r";
    try {
      helper::launch_helper(apply);
      std::printf("ok\n");
    } catch (const vask_base::Error& e) {
      std::printf("error: %s\n", e.what());
    }
  }
  int children = 0;
  for (int status = 0;;) {
    if (::waitpid(-1, &status, 0) > 0) ++children;
    else if (errno != EINTR) break;
  }
  std::printf("children %d\n", children);
  return 0;
}

int check(const char* ca_file) {
  internal::ClientSettings s;
  s.ca_file = ca_file;
  s.total = std::chrono::seconds(20);
  auto source = std::make_shared<fetch::Https>(updater::server_bases(installed()),
                                               fetch::Client(std::make_shared<internal::ClientCore>(std::move(s))));
  updater::Updater u = updater::Updater::with(source, keys(), channel(), "macos-arm64", updates_dir());
  u.check_with(1000, true);
  while (u.job) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    u.poll();
  }
  if (const auto* failed = std::get_if<updater::State::Failed>(&u.state.is)) std::printf("%s\n", failed->message.c_str());
  else if (const auto* offered = std::get_if<updater::State::Offered>(&u.state.is))
    std::printf("offered %s\n", offered->release.version.c_str());
  else std::printf("up to date\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* home = std::getenv("VASK_UPDATE_PROBE_HOME");
  install(tavelon(home ? std::optional<std::filesystem::path>(home) : std::nullopt));
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "bundle" && argc == 2) return bundle();
  if (what == "started" && argc == 4) return started(argv[2], argv[3]);
  if (what == "launch" && argc >= 5) return launch(argc, argv);
  if (what == "check" && argc == 3) return check(argv[2]);
  std::fprintf(stderr, "usage: probe bundle | started <dir> <version> | launch <dir> <staged> <target> <r|q>... | check <ca>\n");
  return 2;
}
