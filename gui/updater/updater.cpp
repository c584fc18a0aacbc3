/*
 * Carries the window's side of the updater, driven once a frame by tick on the UI thread. tick
 * starts a due check, polls it until its job ends, writes the result as last_check, turns it into
 * a decision, and then offers a staged file or starts a download. Downloads run on detached
 * threads that see nothing of the Updater, only a jointly owned record behind a mutex. They end in
 * Ready or Failed, which state_word, settled and facts read through a copy. The checked_ok and
 * awaiting flags tie the steps together, so each result is taken up once.
 */
#include "gui/updater/updater.hpp"

#include <ctime>
#include <thread>
#include <utility>

#include "vask/base/error.hpp"
#include "vask/product/product.hpp"
#include "vask/update/config.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/legacy.hpp"
#include "vask/ui/update_facts.hpp"

namespace corvel_gui::updater {

namespace fs = std::filesystem;
using vask_update::manifest::Manifest;

// What the UI shares with download threads. A thread's end replaces whatever the record holds
// by then, a made-up state too: downloads are not cancelled.
struct Updater::Shared {
  // Guards both fields below. It isn't recursive and ask calls repaint while holding it, so a
  // repaint callback must not call download, set_download or set_repaint.
  std::mutex mutex;
  Download record;
  Repaint repaint;

  // Under the lock, so that once the Updater has gone no thread still reaches the window.
  void ask(double seconds) {
    std::lock_guard lock(mutex);
    if (repaint) repaint(seconds);
  }
};

namespace {

uint64_t unix_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives a negative count, which the cast alone would wrap to a huge
  // time.
  return s.count() < 0 ? 0 : static_cast<uint64_t>(s.count());
}

const std::string& running_version(const vask_update::updater::Updater& inner) {
  return inner.config->product.version;
}

}  // namespace

Updater::Updater() : Updater([] {
  vask_update::updater::Updater u;
  return u;
}()) {}

Updater::Updater(vask_update::updater::Updater in, Clock::time_point now)
    : inner(std::move(in)), shared_(std::make_shared<Shared>()) {
  // Comes before any check can start, so the first automatic one already knows which version is
  // held back.
  inner.recall_held();
  // With automatic checks off there is no schedule at all until save_settings makes one.
  if (inner.settings.auto_check) next_check = now + std::chrono::seconds(2);
}

// Taking the lock waits for a repaint in progress. Threads still running keep Shared alive through
// their own pointer and find an empty callback afterwards.
Updater::~Updater() { set_repaint({}); }

void Updater::set_repaint(Repaint repaint) {
  std::lock_guard lock(shared_->mutex);
  shared_->repaint = std::move(repaint);
}

fs::path Updater::data_dir() const {
  if (!data_dir_override.empty()) return data_dir_override;
  return inner.config->product.data_dir_or_temp();
}

void Updater::check(bool asked) {
  if (checking()) return;
  if (!asked && !inner.settings.auto_check) return;
  // The check thread runs this; it holds the shared part, never the Updater.
  inner.wake = [shared = shared_] { shared->ask(0); };
  // A person's check may offer a held version again, while an automatic one leaves it held and
  // reports "Up to date". When a check is already running, the return above leaves held as it is.
  if (asked) {
    inner.held.reset();
    problem.reset();
  }
  inner.check_with(unix_seconds(), asked);
  // Lets tick take the result exactly once after the job has ended.
  awaiting = true;
}

void Updater::start_download(const Manifest& release) {
  {
    std::lock_guard lock(shared_->mutex);
    // Tested and set under one lock, so a second call during a download returns with the first
    // one's progress untouched.
    if (shared_->record.holds<Download::Downloading>()) return;
    shared_->record.is = Download::Downloading{release.version, 0, release.size};
  }
  problem.reset();
  // Captures copies, with data_dir() worked out here on the UI thread, because the thread may
  // outlive the Updater and the caller's release.
  std::thread([shared = shared_, release, dir = data_dir()] {
    Download end;
    try {
      const fs::path file =
          vask_update::legacy::download_release(dir, release, [&](uint64_t done, uint64_t total) {
            {
              std::lock_guard lock(shared->mutex);
              // A staged file or a made-up state may have replaced the record meanwhile; std::get
              // would then throw and end the download as failed.
              if (shared->record.holds<Download::Downloading>()) {
                auto& d = std::get<Download::Downloading>(shared->record.is);
                d.done = done;
                d.total = total;
              }
            }
            // Called after the block above has released the mutex, since ask locks it again.
            shared->ask(0.2);
          });
      end.is = Download::Ready{release, file};
    } catch (const std::exception& e) {
      // An exception leaving a thread's function would end the whole program, so it becomes the
      // record's text.
      end.is = Download::Failed{e.what()};
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->record = std::move(end);
    }
    shared->ask(0);
  }).detach();
}

Download Updater::download() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->record;
}

std::string Updater::state_word() const {
  // The download record outranks the check and the decision: with a file ready, a new check under
  // way still reads "ready".
  const Download d = download();
  if (d.holds<Download::Downloading>()) return "downloading";
  if (d.holds<Download::Ready>()) return "ready";
  if (d.holds<Download::Failed>()) return "failed";
  if (checking()) return "checking";
  if (!decision) return "none";
  switch (decision->kind) {
    case Decision::Kind::Available: return "available";
    case Decision::Kind::Manual: return "manual";
    case Decision::Kind::None: break;
  }
  return "none";
}

bool Updater::settled() const {
  // A failed first check counts as rest, since checked_ok is still false. After a good check, rest
  // also needs the decision worked out.
  return !checking() && last_check && !(checked_ok && !decision) && !download().holds<Download::Downloading>();
}

std::optional<std::string> Updater::save_settings() {
  std::optional<std::string> failed;
  try {
    inner.settings.save(data_dir());
  } catch (const std::exception& e) {
    failed = std::string("Couldn't save the update settings: ") + e.what();
    problem = failed;
  }
  // The schedule follows the settings in memory even when writing them failed.
  if (inner.settings.auto_check) {
    // Due at once, so the next tick checks. A schedule already set is kept, so saving another
    // setting doesn't bring a check forward.
    if (!next_check) next_check = Clock::now();
  } else {
    next_check.reset();
  }
  return failed;
}

// The address whose failure the check reports, as the check chooses its feeds: the signed
// one when something can sign it or there is no other, else the older feed (its variable wins).
std::string tried_address(const vask_update::updater::Updater& inner) {
  const vask_update::Config& config = *inner.config;
  if (!inner.keys.empty() || !config.legacy) {
    // The source may be of another kind or have no bases; the configured site is named then.
    const auto* https = dynamic_cast<const vask_update::fetch::Https*>(inner.source.get());
    if (https && !https->bases().empty()) return vask_update::legacy::asked_of(https->bases().front());
    return std::string(vask_update::site(config));
  }
  return vask_update::legacy::asked_of(vask_update::legacy::feed_url_for(*config.legacy).url);
}

std::string failed_check_line(const vask_update::updater::Updater& inner) {
  const std::string host = tried_address(inner);
  return "Couldn't reach " + host + (inner.settings.auto_check ? "; checks again tomorrow." : ".");
}

void Updater::set_download(Download d) {
  std::lock_guard lock(shared_->mutex);
  shared_->record = std::move(d);
}

Manifest Updater::made_up() const {
  // fake_release compares against a fresh copy of this, so every field must come out the same on
  // each call.
  Manifest r;
  r.version = "0.2.0";
  r.channel = vask_update::channel();
  r.platform = "macos-arm64";
  r.url = inner.config->download_site + "0.2.0/Tavelon-0.2.0-macos.zip";
  r.sha256 = std::string(64, '0');
  r.notes = "Faster nesting, and Tavelon now updates itself.";
  r.size = 31'400'000;
  r.date = 1793577600;
  return r;
}

bool Updater::fake_release() const {
  const Download d = download();
  return d.holds<Download::Ready>() && d.as<Download::Ready>().release == made_up();
}

bool Updater::fake(std::string_view word) {
  const Manifest r = made_up();
  const auto set = [&](Download d) { set_download(std::move(d)); };
  // The decision goes with the record because facts shows a running download only when there is
  // one.
  const auto offered = [&] { decision = Decision{Decision::Kind::Available, r}; };
  if (word == "ready") {
    set({Download::Ready{r, "Tavelon-0.2.0-macos.zip"}});
    offered();
  } else if (word == "failed") {
    set({Download::Failed{"The download doesn't match the update feed's fingerprint (SHA-256), so it was deleted. "
                          "Nothing was installed."}});
    offered();
  } else if (word == "downloading") {
    set({Download::Downloading{"0.2.0", 13'200'000, 31'400'000}});
    offered();
  } else if (word == "whatsnew") {
    after_update = vask_update::helper::AfterUpdate{vask_update::helper::AfterUpdate::Installed{"0.0.9", r.notes}};
  } else if (word == "rolledback") {
    after_update = vask_update::helper::AfterUpdate{
        vask_update::helper::AfterUpdate::Failed{"0.2.0", "Version 0.2.0 didn't start, so Tavelon went back to 0.1.0."}};
  } else if (word == "check-failed") {
    // Switched on just for the wording, so the line ends in "; checks again tomorrow." whatever
    // the person's setting, then put back.
    const bool was = inner.settings.auto_check;
    inner.settings.auto_check = true;
    last_check = LastCheck{unix_seconds(), failed_check_line(inner)};
    inner.settings.auto_check = was;
  } else {
    return false;  // nothing changes
  }
  return true;
}

void Updater::tick(Clock::time_point now, uint64_t unix_now) {
  // The schedule moves on by a day even when a check is already under way.
  if (next_check && *next_check <= now) {
    if (inner.settings.auto_check)
      next_check = now + std::chrono::seconds(inner.config->check_interval);
    else
      next_check.reset();
    check(false);
  }
  if (next_check) {
    const double left = std::chrono::duration<double>(*next_check - now).count();
    // Two days ahead asks for 3600 seconds, ten minutes ahead for 600.
    shared_->ask(std::clamp(left, 0.0, 3600.0));
  }
  // The framework keeps the last older feed it read; only one this check brought lists packs.
  bool brought_older = false;
  if (checking()) {
    // Emptied before polling, so a value afterwards can only come from this poll. The flag lasts
    // for this tick alone, which is enough because a job that ends here is taken up just below.
    auto kept = std::exchange(inner.legacy, std::nullopt);
    inner.poll();
    brought_older = inner.legacy.has_value();
    if (!brought_older) inner.legacy = std::move(kept);
  }
  if (awaiting && !checking()) {
    awaiting = false;
    std::string line;
    const auto* failure = std::get_if<vask_update::updater::State::Failed>(&inner.state.is);
    const bool failed = failure != nullptr;
    if (failed) {
      // Only a check that couldn't reach the feeds says so; one refused or stopped gives its reason.
      line = failure->unreachable ? failed_check_line(inner) : failure->message;
    } else if (const auto offer = inner.offer(); offer.holds<vask_update::updater::State::Offered>()) {
      line = "Version " + offer.as<vask_update::updater::State::Offered>().release.version + " is out.";
    } else {
      // A held release ends here too: with 0.4.0 held, running 0.3.0 reads "Up to date (0.3.0)."
      line = "Up to date (" + running_version(inner) + ").";
    }
    last_check = LastCheck{unix_now, line};
    if (!failed && brought_older && installed_packs) {
      const auto [versions, cutters] = installed_packs();
      // The list is rebuilt whole, so a pack brought up to date since drops out. A failed check
      // never gets here and leaves the old list standing.
      pack_updates.clear();
      for (const auto& p : vask_update::legacy::compare(*inner.legacy, running_version(inner), versions).packs)
        pack_updates.push_back({cutters.count(p.id) ? "Cutter pack" : "Printer pack", p.id, p.installed, p.offered});
    }
    if (!failed) {
      // A failed check skips this and keeps the earlier decision; a good one clears it, so the
      // block below judges afresh in the same tick.
      checked_ok = true;
      decision.reset();
    }
  }
  if (checked_ok && !decision) {
    const auto d = inner.decision();
    Decision mine;
    if (d.holds<vask_update::updater::Decision::Auto>())
      mine = {Decision::Kind::Available, d.as<vask_update::updater::Decision::Auto>().release};
    else if (d.holds<vask_update::updater::Decision::Manual>())
      mine = {Decision::Kind::Manual, d.as<vask_update::updater::Decision::Manual>().release};
    // Stored even when its kind is None; left empty, this block would run every frame and settled
    // would stay false.
    decision = mine;
    if (mine.kind == Decision::Kind::Available) {
      const Manifest& release = mine.release;
      if (const auto staged = vask_update::legacy::staged_release(data_dir(), release)) {
        // Offered for a restart at once, whatever the record held: a download still under way
        // ends in its own outcome over it.
        std::lock_guard lock(shared_->mutex);
        shared_->record.is = Download::Ready{release, *staged};
      } else if (inner.settings.auto_check && inner.settings.auto_download && auto_version != release.version) {
        // Remembers the version fetched automatically: if 0.4.0 fails, tomorrow's check finds it
        // again but doesn't download it again by itself.
        auto_version = release.version;
        start_download(release);
      }
    }
  }
}

vask_ui::sheets::UpdateFacts facts(const Updater& updater) {
  using vask_ui::sheets::UpdateState;
  std::optional<vask_ui::sheets::Download> overlay;
  const Download d = updater.download();
  if (d.holds<Download::Ready>()) {
    overlay = UpdateState::Ready{d.as<Download::Ready>().release, d.as<Download::Ready>().file};
  } else if (d.holds<Download::Downloading>() && updater.decision) {
    // A running download's record holds only a version, so the full release comes from the
    // decision. Without one, nothing is laid over.
    overlay = UpdateState::Downloading{updater.decision->release};
  } else if (d.holds<Download::Failed>()) {
    // A download is an update step too; its reason is the Updates sheet's, not a check's.
    overlay = UpdateState::Failed{d.as<Download::Failed>().text};
  }
  return vask_ui::sheets::UpdateFacts::of(updater.inner, overlay);
}

std::string time(int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // The comparison catches a time_t too narrow for the value, and localtime_r fails when the year
  // doesn't fit: INT64_MAX gives "".
  if (static_cast<int64_t>(t) != unix_seconds || !localtime_r(&t, &tm)) return "";
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (tm.tm_mon < 0 || tm.tm_mon > 11) return "";
  char buf[32];
  // The day isn't padded but the time is, and the month comes from the table whatever the locale:
  // 1793577600 in UTC gives "2 Nov 00:00".
  std::snprintf(buf, sizeof buf, "%d %s %02d:%02d", tm.tm_mday, months[tm.tm_mon], tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace corvel_gui::updater
