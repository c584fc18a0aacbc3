// gui/updater/updater.hpp: the window's side of the self-updater.
//
//   Download   the download record: Idle, Downloading, Ready or Failed; shared with the
//              download thread behind a mutex
//   Updater    owns the framework updater, the automatic check's schedule, one download
//              thread at a time and what the update sheets and notices show
//     check           starts a check (`asked`: a person asked for it)
//     start_download  downloads a release on a thread of its own
//     download        a copy of the download record
//     state_word      one word for workflow scripts
//     settled         the updater has come to rest
//     save_settings   writes the three update settings; the failure, if any
//     fake            made-up states for screenshot runs; false for a word it doesn't know
//     tick            the frame's update steps 2 to 5 (the schedule, taking the check's result)
//   facts      what the Updates preferences page shows
//   time       Unix seconds as local "%-d %b %H:%M", or "" when not a calendar date
//
// Everything runs on the UI thread but the download body, which touches only the record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/update/helper.hpp"
#include "vask/update/updater.hpp"

namespace vask_ui::sheets {
struct UpdateFacts;
}

namespace corvel_gui::updater {

struct Download {
  struct Idle {};
  struct Downloading {
    std::string version;
    uint64_t done = 0;
    uint64_t total = 0;
  };
  struct Ready {
    vask_update::manifest::Manifest release;
    std::filesystem::path file;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Idle, Downloading, Ready, Failed> is;

  template <class V>
  bool holds() const { return std::holds_alternative<V>(is); }
  template <class V>
  const V& as() const { return std::get<V>(is); }
};

// The judgement on the newest release.
struct Decision {
  enum class Kind { None, Available, Manual };
  Kind kind = Kind::None;
  vask_update::manifest::Manifest release;
};

// A printer- or cutter-pack update: kind, id, installed version, offered version.
struct PackUpdate {
  std::string kind, id, installed, offered;
};

struct LastCheck {
  uint64_t at = 0;
  std::string line;
};

// Asks the window for a repaint; callable from any thread. `seconds` 0: at once.
using Repaint = std::function<void(double seconds)>;

class Updater {
 public:
  using Clock = std::chrono::steady_clock;

  // The maker's servers and the saved settings; the held-back version recalled.
  Updater();
  // A framework updater of the caller's (tests bring one reading their own server).
  explicit Updater(vask_update::updater::Updater inner, Clock::time_point now = Clock::now());

  ~Updater();
  Updater(Updater&&) = delete;
  Updater& operator=(Updater&&) = delete;

  void set_repaint(Repaint repaint);

  void check(bool asked);
  void start_download(const vask_update::manifest::Manifest& release);
  Download download() const;
  std::string state_word() const;
  bool settled() const;
  std::optional<std::string> save_settings();  // its failure, kept in `problem` too
  bool fake(std::string_view word);
  // Replaces the download record, as a made-up state does.
  void set_download(Download d);
  // Steps 2 to 5 of the frame's update steps, at monotonic `now` and Unix seconds `unix_now`.
  void tick(Clock::time_point now, uint64_t unix_now);

  // The folder downloads, settings and the install hand-over use.
  std::filesystem::path data_dir() const;
  bool checking() const { return inner.job.has_value(); }
  // The record is the made-up ready state of `fake`: there is nothing to install.
  bool fake_release() const;

  vask_update::updater::Updater inner;
  std::optional<vask_update::helper::AfterUpdate> after_update;
  std::optional<Decision> decision;
  std::vector<PackUpdate> pack_updates;
  std::optional<std::string> auto_version;
  std::optional<std::string> problem;
  std::optional<LastCheck> last_check;
  std::optional<Clock::time_point> next_check;
  bool awaiting = false;
  bool checked_ok = false;
  bool restart_when_idle = false;
  bool after_update_read = false;
  // The installed pack versions by id, and which ids are cutter packs; asked after a check that
  // brought the older feed. None: no pack updates are listed.
  std::function<std::pair<std::map<std::string, std::string>, std::set<std::string>>()> installed_packs;
  // Where data goes; empty: the product's data folder (tests set their own).
  std::filesystem::path data_dir_override;

 private:
  struct Shared;
  // The release every made-up state offers.
  vask_update::manifest::Manifest made_up() const;

  std::shared_ptr<Shared> shared_;
};

// The line a check ends with when it failed.
std::string failed_check_line(const vask_update::updater::Updater& inner);

std::string time(int64_t unix_seconds);

// What the Updates preferences page shows, with the download (under way, ready or failed) laid
// over the offered release.
vask_ui::sheets::UpdateFacts facts(const Updater& updater);

}  // namespace corvel_gui::updater
