// hotfolder: the hot folders of a configuration file, watched until Ctrl-C or swept once.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/hotfolder/config.hpp"
#include "core/hotfolder/hotfolder.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace hf = corvel_core::hotfolder;

// Made (or failed) but left in its folder: said, so nobody waits for it to be taken.
void print_unfiled(const hf::PollOutcome& o) {
  for (const auto& [file, why] : o.unfiled) fmt::print("{}\n", why);
  std::fflush(stdout);
}

void print(const hf::PollOutcome& o) {
  for (const auto& done : o.ripped) fmt::print("done {}\n", done);
  // Names as the messages show them: a name that isn't UTF-8 with U+FFFD.
  for (const auto& [file, why] : o.failed)
    fmt::print("FAILED {}: {}\n", vask_product::text::utf8_lossy(file.native()), why);
  print_unfiled(o);
}

// SIGINT is blocked in every thread (the mask is set before the runner starts any) and taken
// by one thread of its own with sigwait, which only sets the flag: the pass and sleep under way
// finish before the runner sees it.
void install_ctrl_c(std::shared_ptr<std::atomic<bool>> stop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  if (const int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0)
    throw vask_base::Error::format("installing the Ctrl-C handler: {}", vask_base::io_error(err));
  std::thread([set, stop = std::move(stop)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0 && sig == SIGINT) stop->store(true);
    }
  }).detach();
}

}  // namespace

void hotfolder(const Hotfolder& cmd) {
  // A watcher takes Ctrl-C from its first moment: reading the configuration and the printers
  // can take a while, and a Ctrl-C then must still end it cleanly.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  if (!cmd.once) install_ctrl_c(stop);
  hf::HotFolder runner(hf::HotFolderConfig::load(cmd.config));
  if (cmd.once) {
    // The second pass runs an hour ahead on the poll clock, so a file counts as settled when it
    // stayed the same across both passes; the runner still asks that its modification time lie
    // settle_seconds back by the real clock (for a file dated ahead, its status change time),
    // so a file still being copied is left for later.
    // The sweep reports its second pass: what the first one made goes unreported, but a
    // source it couldn't file away is still said, as it stays where it lies.
    const auto t = hf::Clock::now();
    print_unfiled(runner.poll(t));
    const hf::PollOutcome second = runner.poll(t + std::chrono::seconds(3600));
    print(second);
    if (second.settling > 0)
      fmt::print("{} {} still settling, skipped\n", second.settling, second.settling == 1 ? "file" : "files");
    // A folder the sweep couldn't look into wasn't swept: that is no success.
    if (!second.unlisted.empty())
      throw vask_base::Error::format("listing hot folder {}: {}", second.unlisted.front().first,
                                     second.unlisted.front().second);
    return;
  }
  runner.run(*stop);
}

}  // namespace corvel
