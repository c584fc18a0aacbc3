// vask/update/updater.hpp: the object a program keeps to learn of newer releases.
//
//   State       Idle, Checking, UpToDate, Offered (a release) or Failed (a sentence)
//   Checked     what a successful check brings: releases newest first, packs, the older feed
//   Decision    Nothing, Auto (install without asking) or Manual (offer only)
//   look        one update check: the signed feed, then the older feed, merged and ordered
//   Updater     the owner's updater:
//     Updater()      the maker's servers (or the override variable's one), saved settings
//     with           a given source, keys, channel, platform and updates folder
//     check_with     starts a check on a thread of its own; at most one at a time
//     poll           takes the check's result without waiting; call it every frame
//     offer          Offered or UpToDate for the releases held
//     decision       what to do about the newest release
//     recall_held    holds a version that a note in the updates folder says went back
//     rolled_back    holds a version and writes its note
//
// The updater belongs to the thread that made it. A check thread shares only the source, the
// wake function and a one-message channel with it; it calls `wake` after sending. An updater
// dropped while a check runs leaves the thread to finish and its result unread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/update/config.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/legacy.hpp"
#include "vask/update/manifest.hpp"
#include "vask/update/settings.hpp"

namespace vask_update::updater {

struct State {
  struct Idle {};
  struct Checking {};
  struct UpToDate {};
  struct Offered {
    manifest::Manifest release;
  };
  struct Failed {
    std::string message;
    bool unreachable = false;  // the feeds couldn't be reached (not refused or stopped)
  };
  std::variant<Idle, Checking, UpToDate, Offered, Failed> is;

  template <class V>
  bool holds() const { return std::holds_alternative<V>(is); }
  template <class V>
  const V& as() const { return std::get<V>(is); }
};

struct Checked {
  std::optional<legacy::Feed> legacy;
  std::vector<manifest::Manifest> releases;
  std::vector<manifest::PackManifest> packs;
  // A person asked and the older feed couldn't be read now (or was refused): the releases are
  // those an earlier check cached. "Up to date" can't be said from them; an offer still can.
  std::optional<legacy::Problem> unread;
  // Entries the signed feed held that failed its checks (releases newer than this one, or of
  // no readable version, and pack updates): with nothing offered, the check says so.
  std::optional<legacy::Problem> refused;
};

struct Decision {
  struct Nothing {};
  struct Auto {
    manifest::Manifest release;
  };
  struct Manual {
    manifest::Manifest release;
  };
  std::variant<Nothing, Auto, Manual> is;

  template <class V>
  bool holds() const { return std::holds_alternative<V>(is); }
  template <class V>
  const V& as() const { return std::get<V>(is); }
};

// A check's result: the findings, or the failure that the updater wraps in a sentence: "Couldn't
// check for updates (<text>). Check the internet connection and try again." when the feed
// couldn't be fetched, else "Couldn't check for updates: <text>.".
using Outcome = std::variant<Checked, legacy::Problem>;

// Runs on the check thread. `user_dir` holds the updates folder and the older feed's cache;
// `asked`: a person asked, so the older feed is fetched even within a day of the last fetch.
Outcome look(const fetch::Source& source, const Keys& keys, const std::string& channel, const std::string& platform,
             const std::filesystem::path& user_dir, bool asked);

namespace internal {
struct Channel;
}

// The receiving end of a running check.
class Job {
 public:
  explicit Job(std::shared_ptr<internal::Channel> channel) : channel_(std::move(channel)) {}
  internal::Channel& channel() const { return *channel_; }

 private:
  std::shared_ptr<internal::Channel> channel_;
};

class Updater {
 public:
  // The maker's servers, the configured keys and channel, platform "macos-arm64", the updates
  // folder and the settings saved in the user folder.
  Updater();
  static Updater with(std::shared_ptr<const fetch::Source> source, Keys keys, std::string channel,
                      std::string platform, std::filesystem::path updates_dir);

  Updater(Updater&&) = default;
  Updater& operator=(Updater&&) = default;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // `now`: seconds since 1970-01-01 00:00 UTC, kept in checked_at. Does nothing while a check
  // runs. When no thread can be started the state becomes Failed.
  void check_with(uint64_t now, bool asked);
  // Never blocks; true when it took a result (or found the check thread gone).
  bool poll();
  State offer() const;
  Decision decision() const;
  void recall_held();
  void rolled_back(const std::string& version);

  // Read by callers; `wake`, `held` and `settings` are also set by them.
  const Config* config;
  std::shared_ptr<const fetch::Source> source;
  Keys keys;
  std::string channel;
  std::string platform;
  std::filesystem::path updates_dir;
  std::vector<manifest::Manifest> releases;
  std::vector<manifest::PackManifest> packs;
  std::optional<legacy::Feed> legacy;
  State state;
  std::optional<Job> job;
  std::optional<std::string> held;
  uint64_t checked_at = 0;
  // Called on the check thread once its result is in the channel; must be safe to call there.
  std::function<void()> wake;
  Settings settings;

 private:
  Updater(std::shared_ptr<const fetch::Source> source, Keys keys, std::string channel, std::string platform,
          std::filesystem::path updates_dir);
};

// The server addresses that Updater() asks: the override variable's value alone when it is
// set and not blank (every trailing "/" removed), else the configured list.
std::vector<std::string> server_bases(const Config& config);

}  // namespace vask_update::updater
