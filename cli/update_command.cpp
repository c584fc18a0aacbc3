// The update commands and the installer's entry.
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/update.hpp"
#include "vask/base/error.hpp"
#include "vask/product/product.hpp"
#include "vask/update/config.hpp"
#include "vask/update/helper.hpp"
#include "vask/update/install.hpp"
#include "vask/update/legacy.hpp"
#include "vask/update/settings.hpp"

namespace corvel {
namespace update {

namespace fs = std::filesystem;
using vask_base::Error;
using vask_update::updater::Decision;

namespace {

// The handlers read the product name, running version, download page and bundle name through here
// at the time of use, so no copy is kept that could differ from the installed configuration.
const vask_update::Config& config() { return vask_update::installed(); }
const std::string& running() { return config().product.version; }

// An indent of -1 puts the object on one line. The replace handler turns bytes that aren't UTF-8
// into U+FFFD; the library's default would throw instead, and a file path may hold such bytes.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The part that the "available" and "manual" answers have in common. The size isn't in here:
// plan_json adds it beside the release, for an automatic install alone.
nlohmann::json release_json(const vask_update::manifest::Manifest& r) {
  nlohmann::json j;
  j["version"] = r.version;
  j["notes"] = r.notes;
  // The signed feed always dates a release (0 included); the older feed's undated ones carry
  // the latest date there is.
  const bool dated = r.date != std::numeric_limits<int64_t>::max();
  // The key stays, as null, when there's no date, so a reader can count on finding it. A date of 0
  // is written as 0.
  j["released"] = dated ? nlohmann::json(r.date) : nlohmann::json(nullptr);
  return j;
}

}  // namespace

fs::path data_folder() { return config().product.data_dir_or_temp(); }

// Turns the updater's background job into one blocking call: start the check, poll until the job
// is gone, then read the outcome. The failure test has to come before decision(), which can't tell
// a failed check from having nothing newer.
Plan plan() {
  data_folder();
  vask_update::updater::Updater updater;
  updater.held.reset();  // a version that went back is offered here again
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before 1970 gives a negative count, and the bare cast would turn -1 into
  // 18446744073709551615; such a clock is passed on as 0.
  updater.check_with(secs > 0 ? static_cast<uint64_t>(secs) : 0, true);
  // No event loop runs in a command, so this loop drives the updater itself. The sleep keeps the
  // wait from using a whole core and delays the answer by about 20 ms at most.
  while (updater.job) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    updater.poll();
  }
  // A failed check has no releases; its decision would read "up to date".
  if (updater.state.holds<vask_update::updater::State::Failed>())
    throw Error(updater.state.as<vask_update::updater::State::Failed>().message);
  return updater.decision();
}

// Serves as the answer of `check` and as the error text of fetch. Up to date is the fall-through
// case, so a failed check must not get this far; plan() throws before it could.
std::string describe(const Plan& p) {
  const std::string& name = config().product.name;
  if (p.holds<Decision::Auto>()) {
    const auto& r = p.as<Decision::Auto>().release;
    // Megabytes are decimal: 2000000 bytes read "2.0 MB" and 1500 read "0.0 MB". The notes start a
    // line of their own, so empty notes leave a blank line in the output of `check`.
    return fmt::format("{} {} is available ({:.1f} MB). `corvel update apply` installs it.\n{}", name, r.version,
                       static_cast<double>(r.size) / 1'000'000.0, r.notes);
  }
  if (p.holds<Decision::Manual>())
    return fmt::format("{} {} is available. It can't install itself on this copy; download it from {}.", name,
                       p.as<Decision::Manual>().release.version, config().download_page);
  return fmt::format("Up to date ({} {}).", name, running());
}

// "status" tells a reader which other keys to expect: "available" comes with release and size,
// "manual" with release and url, and "up-to-date" with neither.
std::string plan_json(const Plan& p) {
  nlohmann::json j;  // std::map underneath: keys come out in byte order
  j["running"] = running();
  if (p.holds<Decision::Auto>()) {
    const auto& r = p.as<Decision::Auto>().release;
    j["status"] = "available";
    j["release"] = release_json(r);
    j["size"] = r.size;
  } else if (p.holds<Decision::Manual>()) {
    j["status"] = "manual";
    j["release"] = release_json(p.as<Decision::Manual>().release);
    j["url"] = config().download_page;
  } else {
    j["status"] = "up-to-date";
  }
  return dump(j);
}

void check(bool json) {
  const Plan p = plan();
  fmt::print("{}\n", json ? plan_json(p) : describe(p));
}

// Runs a check of its own, so nothing depends on an earlier `update check`. Anything but an
// automatic plan ends here as an error that carries describe's sentence, which covers both up to
// date and download by hand. The release is returned with the path because apply needs its digest,
// version and notes.
std::pair<vask_update::manifest::Manifest, fs::path> fetch(bool json) {
  const Plan p = plan();
  if (!p.holds<Decision::Auto>()) throw Error(describe(p));
  const vask_update::manifest::Manifest release = p.as<Decision::Auto>().release;
  const fs::path folder = data_folder();
  // Starting from 0 means a report of 0 % draws nothing; the first line appears once the figure
  // differs. A single report of 100 % is still drawn.
  uint64_t last = 0;
  bool drawn = false;
  auto progress = [&](uint64_t done, uint64_t total) {
    if (json) return;
    // Rounded down, so 1499 of 1500 bytes is still 99 %. A total of 0 is divided as 1.
    const uint64_t percent = done * 100 / (total <= 1 ? 1 : total);
    if (percent == last) return;
    last = percent;
    // The carriage return redraws over the same line. As the percentage grows the text doesn't get
    // shorter, so nothing of the old line is left to wipe.
    fmt::print(stderr, "\rDownloading {} … {} %", release.version, percent);
    std::fflush(stderr);
    drawn = true;
  };
  fs::path staged;
  try {
    staged = vask_update::legacy::download_release(folder, release, progress);
  } catch (...) {
    if (drawn) fmt::print(stderr, "\n");  // the error goes on a line of its own
    throw;
  }
  if (!json) fmt::print(stderr, "\n");
  return {release, staged};
}

void download(bool json) {
  const auto [release, path] = fetch(json);
  if (!json) {
    fmt::print("Downloaded {} to {}. `corvel update apply` installs it.\n", release.version, path.string());
    return;
  }
  nlohmann::json j;
  j["path"] = path.string();
  j["status"] = "downloaded";
  j["version"] = release.version;
  fmt::print("{}\n", dump(j));
}

// The bundle is looked up after the download, so a copy outside any bundle gets the error but
// keeps the staged archive.
void apply() {
  const auto [release, staged] = fetch(false);
  const fs::path folder = data_folder();
  const auto bundle = vask_update::helper::running_app_bundle();
  if (!bundle)
    throw Error(fmt::format("This corvel isn't inside {}, so there's nothing to update; download it from {}.",
                            config().bundle_name, config().download_page));
  vask_update::helper::Apply request;
  request.staged = staged;
  // This is the digest the feed gave, not one computed from the staged file, so the helper can
  // notice a file that changed after its download.
  request.sha256 = release.sha256;
  request.version = release.version;
  request.from = running();
  request.notes = release.notes;
  request.target = *bundle;
  request.data = folder;
  fmt::print("{}\n", vask_update::helper::apply(request));
}

// Reached from both `update rollback` and `self-update rollback`.
void rollback() { fmt::print("{}\n", vask_update::helper::rollback(data_folder())); }

// An absent option differs from false: it leaves the stored value alone. With no option at all the
// settings are shown and nothing is saved, so looking at them creates no file.
void settings(std::optional<bool> auto_check, std::optional<bool> auto_download, std::optional<bool> install_on_quit,
              bool json) {
  const fs::path folder = data_folder();
  vask_update::Settings s = vask_update::Settings::load(folder);
  if (auto_check || auto_download || install_on_quit) {
    if (auto_check) s.auto_check = *auto_check;
    if (auto_download) s.auto_download = *auto_download;
    if (install_on_quit) s.install_on_quit = *install_on_quit;
    s.save(folder);
  }
  if (json) {
    // Doubled braces are literal braces to fmt, and fmt writes a bool as true or false, which is
    // valid JSON as it stands.
    fmt::print("{{\"auto_check\":{},\"auto_download\":{},\"install_on_quit\":{}}}\n", s.auto_check, s.auto_download,
               s.install_on_quit);
    return;
  }
  auto on = [](bool b) { return b ? "on" : "off"; };
  fmt::print("Check for updates automatically: {}\n", on(s.auto_check));
  fmt::print("Download updates in the background: {}\n", on(s.auto_download));
  fmt::print("Install downloaded updates when {} quits: {}\n", config().product.name, on(s.install_on_quit));
}

void helper_apply(const SelfUpdateCmd::Apply& a) {
  vask_update::helper::Apply request;
  request.data = data_folder();
  request.staged = a.staged;
  request.sha256 = a.sha256;
  request.version = a.version;
  request.from = a.from;
  request.notes = a.notes;
  request.target = a.target;
  request.pid = a.pid;
  request.relaunch = a.relaunch;
  const auto out = vask_update::helper::run(request);
  if (out.ok) {
    fmt::print("self-update: {}\n", out.text);
    return;
  }
  // The failure is told twice: here on standard output, and through the exception, which the
  // program prints as its `error:` line.
  fmt::print("self-update failed: {}\n", out.text);
  // Flushed before the throw so that this line comes first when both streams go to the same place.
  std::fflush(stdout);
  throw Error(out.text);
}

}  // namespace update

// `if constexpr` is needed because the alternatives have different fields; Apply, for one, is
// called without reading any. The last branch takes whatever is left, so a new alternative without
// the four settings fields fails to compile here until it gets a branch.
void update_command(const Update& cmd) {
  std::visit(
      [](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, UpdateCmd::Check>) update::check(c.json);
        else if constexpr (std::is_same_v<T, UpdateCmd::Download>) update::download(c.json);
        else if constexpr (std::is_same_v<T, UpdateCmd::Apply>) update::apply();
        else if constexpr (std::is_same_v<T, UpdateCmd::Rollback>) update::rollback();
        else update::settings(c.auto_check, c.auto_download, c.install_on_quit, c.json);
      },
      cmd.cmd.cmd);
}

// Whatever isn't Apply rolls back. A further subcommand would compile without a word and land
// there, so it needs its own branch first.
void self_update(const SelfUpdate& cmd) {
  if (const auto* a = std::get_if<SelfUpdateCmd::Apply>(&cmd.cmd.cmd)) update::helper_apply(*a);
  else update::rollback();
}

}  // namespace corvel
