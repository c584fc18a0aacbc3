// The App's side of self-updating: the frame's update steps, the app bar's update notice, the
// hand-over to the installer, and revealing a file.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "gui/app/app.hpp"
#include "gui/updater/updater.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"
#include "vask/update/helper.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using updater::Download;

namespace {

bool no_reveal() { return std::getenv("CORVEL_GUI_NO_REVEAL") != nullptr; }

uint64_t unix_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<uint64_t>(s.count());
}

std::string download_page() { return vask_product::tavelon().website + "/download"; }

}  // namespace

bool App::hot_thread_ended() const {
  if (!hot_runner) return true;
  // The thread's copy of its stop flag goes when its function returns, also when its runner
  // failed and ended it while the hot folders still count as on.
  if (hot_stop) return hot_stop.use_count() == 1;
  return hot_stopping_.expired();
}

void App::updates_tick(tk::Context& ctx) {
  if (!updater) return;
  updater::Updater& u = *updater;
  const std::string& running = vask_product::tavelon().version;

  // 1. What this start found about an install, once, at the third frame. The counter moves at
  // the end of a frame's first pass, so a re-run of the second frame already sees 2.
  if (!u.after_update_read && frames_ >= 2 && ctx.pass_in_frame() == 0) {
    u.after_update_read = true;
    // Made-up facts already there stay when this start found none, and hold nothing back.
    if (auto found = vask_update::helper::started_in(u.data_dir(), running)) {
      if (const auto* in = std::get_if<vask_update::helper::AfterUpdate::Installed>(&found->what)) {
        log(fmt::format("self-update: started {} (from {})", running, in->from));
      } else {
        const auto& back = std::get<vask_update::helper::AfterUpdate::Failed>(found->what);
        log(fmt::format("self-update: back on {} after {}: {}", running, back.version, back.failure));
        u.inner.rolled_back(back.version);
      }
      u.after_update = std::move(found);
    }
  }
  // The notice shows whenever there are facts: this start's, or a script's made-up ones, which
  // may come before the third frame's look at the install.
  if (u.after_update) after_update_open = true;

  // 2 to 5. The schedule, the check's result, the decision and an automatic download.
  u.tick(updater::Updater::Clock::now(), unix_now());
  (void)ctx;

  // 6. A restart that waited for the work in progress.
  if (u.restart_when_idle && !rip_task && hot_thread_ended()) {
    u.restart_when_idle = false;
    restart_to_update(ctx);
  }
}

std::optional<UpdateNotice> App::update_notice() const {
  if (!updater) return std::nullopt;
  const updater::Updater& u = *updater;
  const Download d = u.download();
  if (d.holds<Download::Downloading>()) {
    const auto& g = d.as<Download::Downloading>();
    const uint64_t pct = g.done * 100 / std::max<uint64_t>(g.total, 1);
    return UpdateNotice{fmt::format("Downloading {}… {} %", g.version, pct),
                        "The update downloads in the background; keep working.", UpdateNotice::Click::Updates, "", false};
  }
  if (d.holds<Download::Failed>())
    return UpdateNotice{"Update didn't download", "Open the Updates dialog to see why and try again.",
                        UpdateNotice::Click::Updates, "", true};
  if (d.holds<Download::Ready>()) {
    const auto& r = d.as<Download::Ready>().release;
    if (u.restart_when_idle)
      return UpdateNotice{"Updating to " + r.version + " after this RIP",
                          "Tavelon restarts to update once the RIP or hot-folder job finishes.",
                          UpdateNotice::Click::Updates, "", false};
    return UpdateNotice{"Version " + r.version + " is ready · Restart to update",
                        r.notes + "\nTavelon quits, installs it and opens again. Your settings stay as they are.",
                        UpdateNotice::Click::Restart, "", false};
  }
  if (u.decision && u.decision->kind == updater::Decision::Kind::Available) {
    const auto& r = u.decision->release;
    return UpdateNotice{"Version " + r.version + " is available · Download", r.notes, UpdateNotice::Click::Download,
                        "", false};
  }
  if (u.decision && u.decision->kind == updater::Decision::Kind::Manual) {
    const auto& r = u.decision->release;
    const bool latest = !u.inner.releases.empty() && u.inner.releases.front().version == r.version;
    return UpdateNotice{"Version " + r.version + " is available",
                        r.notes + "\nThis copy can't install it by itself: opens the download page.",
                        UpdateNotice::Click::Link, latest && !r.url.empty() ? r.url : download_page(), false};
  }
  if (!u.pack_updates.empty()) {
    bool cutter_only = true;
    std::string hover;
    for (const auto& p : u.pack_updates) {
      cutter_only = cutter_only && p.kind == "Cutter pack";
      hover += fmt::format("{} {}: {} → {}\n", p.kind, p.id, p.installed, p.offered);
    }
    hover += "Opens the download page; nothing installs by itself.";
    return UpdateNotice{cutter_only ? "Cutter pack update available" : "Printer pack update available", hover,
                        UpdateNotice::Click::Link, download_page(), false};
  }
  return std::nullopt;
}

std::variant<vask_update::helper::Apply, std::string> App::helper_for(const vask_update::manifest::Manifest& release,
                                                                       const fs::path& staged, bool relaunch) const {
  const auto bundle = vask_update::helper::running_app_bundle();
  if (!bundle)
    return fmt::format("This copy of Tavelon isn't an installed app, so it can't replace itself. Download {} from {}.",
                       release.version, download_page());
  const fs::path folder = bundle->parent_path();
  if (!vask_update::helper::folder_writable(*bundle))
    return fmt::format("Tavelon can't replace itself in {} (no permission). Download {} from {} instead.",
                       vask_product::text::utf8_lossy(folder.native()), release.version, download_page());
  vask_update::helper::Apply a;
  a.staged = staged;
  a.sha256 = release.sha256;
  a.version = release.version;
  a.from = vask_product::tavelon().version;
  a.notes = release.notes;
  a.target = *bundle;
  a.data = updater ? updater->data_dir() : vask_product::tavelon().data_dir_or_temp();
  a.pid = static_cast<uint32_t>(getpid());
  a.relaunch = relaunch;
  return a;
}

// Hands the ready update to the installer; the text says why it didn't.
std::optional<std::string> App::hand_over(bool relaunch) {
  if (!updater) return std::nullopt;
  const Download d = updater->download();
  if (!d.holds<Download::Ready>()) return std::nullopt;
  if (updater->fake_release()) return "This update is made up for a screenshot; there's nothing to install.";
  const auto& ready = d.as<Download::Ready>();
  auto apply = helper_for(ready.release, ready.file, relaunch);
  if (auto* why = std::get_if<std::string>(&apply)) return *why;
  try {
    vask_update::helper::launch_helper(std::get<vask_update::helper::Apply>(apply));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (!relaunch) return std::string();  // handed over on quit: nothing restarts, nothing to say
  log("self-update: restarting to install " + ready.release.version);
  if (no_reveal()) {
    std::printf("update: restarting to install %s\n", ready.release.version.c_str());
    std::fflush(stdout);
  }
  return std::string();
}

void App::restart_to_update(tk::Context& ctx) {
  if (!updater) return;
  const Download d = updater->download();
  if (!d.holds<Download::Ready>()) return;
  const std::string& version = d.as<Download::Ready>().release.version;
  const bool busy = rip_task.has_value() || hot_stop != nullptr;
  if (busy || !hot_thread_ended()) {
    updater->restart_when_idle = true;
    stop_hot_folders();
    status = "Updating to " + version + " once the current RIP finishes…";
    return;
  }
  const auto why = hand_over(true);
  if (why && why->empty()) {
    handed_over_ = true;
    ctx.send_command(tk::command::Close{});
  } else if (why) {
    update_problem(*why);
  }
}

void App::update_problem(std::string text) {
  if (no_reveal()) {
    std::printf("update: problem: %s\n", text.c_str());
    std::fflush(stdout);
  }
  if (updater) updater->problem = std::move(text);
  updates_open = true;
}

void App::check_updates() {
  if (updater) {
    // Asked by a person: the old problem goes even when a check already runs and this one waits.
    updater->problem.reset();
    updater->check(true);
  }
  updates_open = true;
}

void App::install_on_quit() {
  if (!updater || handed_over_ || !updater->inner.settings.install_on_quit) return;
  // Quitting: a refusal has nobody to show it to but the log.
  if (const auto why = hand_over(false); why && !why->empty()) log("self-update: not installed on quit: " + *why);
}

}  // namespace corvel_gui::app
