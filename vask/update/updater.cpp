#include "vask/update/updater.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/product.hpp"
#include "vask/product/text.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/text.hpp"
#include "vask/update/version.hpp"

namespace vask_update::updater {
namespace fs = std::filesystem;

namespace internal {
// One message from a check thread to its updater.
// `done` turns true once, after the message (if any) is in; nothing writes afterwards, so
// the receiver's look at the message never waits.
struct Channel {
  std::mutex mutex;
  std::optional<Outcome> message;
  std::atomic<bool> done{false};
};
}  // namespace internal

namespace {

constexpr std::string_view kStopped = "The update check stopped. Try again.";
constexpr std::string_view kNoteSuffix = ".install.told";

// The sending end: a thread that ends without sending leaves the channel closed and empty.
class Sender {
 public:
  explicit Sender(std::shared_ptr<internal::Channel> channel) : channel_(std::move(channel)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) = delete;
  ~Sender() { close(); }

  void send(Outcome outcome) {
    {
      const std::lock_guard lock(channel_->mutex);
      channel_->message = std::move(outcome);
    }
    close();
  }
  void close() noexcept {
    if (!channel_) return;
    channel_->done.store(true, std::memory_order_release);
    channel_.reset();
  }

 private:
  std::shared_ptr<internal::Channel> channel_;
};

// The last line of a text, as a line reader gives it: "\n" and "\r\n" end lines, the final
// line end is optional, a lone "\r" is kept.
std::optional<std::string_view> last_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  const size_t at = text.rfind('\n');
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

bool newer_strict(std::string_view candidate, std::string_view running) {
  const auto a = version(candidate);
  const auto b = version(running);
  return a && b && *a > *b;
}

// The folder that holds the updates folder; a folder without a parent stands for itself.
// "a/updates/" is the folder "a/updates": its trailing separators name no folder of their own.
fs::path user_dir_of(const fs::path& updates) {
  fs::path folder = updates;
  while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  return folder.has_relative_path() ? folder.parent_path() : updates;
}

}  // namespace

std::vector<std::string> server_bases(const Config& config) {
  if (config.server_variable) {
    if (const char* v = std::getenv(config.server_variable->c_str());
        v && !vask_update::internal::trim_space(v).empty()) {
      std::string base(v);
      while (!base.empty() && base.back() == '/') base.pop_back();
      return {base};
    }
  }
  return config.servers;
}

namespace {

// Why the older feed's newer release can't be offered: its file for this platform, or its own
// address when it has no file, lies outside the download site's release folder.
std::optional<std::string> refused_release(const Config& config, const legacy::AppRelease& app,
                                           const std::string& platform) {
  std::string url = app.url;
  for (const std::string& key : legacy::AppRelease::file_keys(platform)) {
    if (auto it = app.files.find(key); it != app.files.end()) {
      url = it->second.url;
      break;
    }
  }
  const auto why = legacy::refused_address(url, app.version);
  if (!why) return std::nullopt;
  if (!manifest::on_site(url, config.download_site))
    return fmt::format("the feed is for another product: it offers {} from {}, not from {}", app.version, url,
                       config.download_site);
  return fmt::format("the feed offers {} {}, but its download address {} was refused: {}", config.product.name,
                     app.version, url, *why);
}

}  // namespace

Outcome look(const fetch::Source& source, const Keys& keys, const std::string& channel, const std::string& platform,
             const fs::path& user_dir, bool asked) {
  const Config& config = installed();
  if (config.problem)
    return legacy::Problem{"the update configuration couldn't be read: " + *config.problem, false};
  Checked out;
  std::optional<legacy::Problem> failure;

  // The signed feed is asked only when something can sign it, or when it is the only feed.
  if (!keys.empty() || !config.legacy) {
    try {
      const vask_base::Node document = source.feed(channel, platform);
      std::vector<manifest::Refusal> releases, packs;
      out.releases = manifest::read_feed(document, keys, channel, platform, &releases);
      out.packs = manifest::read_packs(document, keys, &packs);
      // An old release that doesn't verify can't be what is missing.
      std::erase_if(releases, [&](const manifest::Refusal& r) {
        return r.version && version(*r.version) && !newer_loose(*r.version, config.product.version);
      });
      std::string text = manifest::describe_refusals(releases, "release");
      if (!packs.empty()) text += (text.empty() ? "" : "; ") + manifest::describe_refusals(packs, "pack update");
      if (!text.empty()) out.refused = legacy::Problem{text + ": nothing to install", false};
    } catch (const vask_base::Error& e) {
      failure = legacy::Problem{e.display(), true};
    }
  }

  if (config.legacy) {
    const legacy::FeedUrl url = legacy::feed_url_for(*config.legacy);
    const Keys legacy_keys = owned(config.legacy->keys);
    legacy::Problem why;
    auto feed = legacy::check_with(user_dir, url.url, legacy_keys, asked || url.from_env,
                                   [&source](std::string_view address) { return source.legacy(address); }, &why);
    // A person asked what the site says now: when that couldn't be read, the feed an earlier
    // check kept can't tell them nothing newer is out.
    if (asked && feed && !why.text.empty()) out.unread = why;
    const auto refused =
        feed && newer_loose(feed->app.version, config.product.version) ? refused_release(config, feed->app, platform)
                                                                        : std::nullopt;
    if (feed && !refused) {
      out.releases.push_back(legacy::as_manifest(feed->app, channel, platform));
      out.legacy = std::move(feed);
    } else if (refused) {
      if (!failure) failure = legacy::Problem{*refused, false};
    } else if (keys.empty() && !failure) {
      failure = why.text.empty() ? legacy::Problem{"couldn't reach " + std::string(site(config)), true} : why;
    }
  }

  // Stable, so of two equal versions the signed feed's entry stays (and the other goes).
  manifest::sort_newest_first(out.releases);
  if (failure && out.releases.empty()) return *failure;
  return out;
}

Updater::Updater(std::shared_ptr<const fetch::Source> source_, Keys keys_, std::string channel_,
                 std::string platform_, fs::path updates_dir_)
    : config(&installed()),
      source(std::move(source_)),
      keys(std::move(keys_)),
      channel(std::move(channel_)),
      platform(std::move(platform_)),
      updates_dir(std::move(updates_dir_)),
      state{State::Idle{}},
      settings{config->default_auto_check, config->default_auto_download, config->default_install_on_quit} {}

Updater Updater::with(std::shared_ptr<const fetch::Source> source, Keys keys, std::string channel,
                      std::string platform, fs::path updates_dir) {
  return Updater(std::move(source), std::move(keys), std::move(channel), std::move(platform), std::move(updates_dir));
}

namespace {
Updater made_for_this_program() {
  const Config& c = installed();
  auto source = std::make_shared<fetch::Https>(fetch::Https::with_bases(server_bases(c)));
  Updater u = Updater::with(std::move(source), vask_update::keys(), vask_update::channel(), "macos-arm64",
                            vask_update::updates_dir());
  u.settings = Settings::load(c.product.data_dir_or_temp());
  return u;
}
}  // namespace

Updater::Updater() : Updater(made_for_this_program()) {}

void Updater::check_with(uint64_t now, bool asked) {
  if (job) return;
  checked_at = now;
  auto ch = std::make_shared<internal::Channel>();
  try {
    std::jthread thread([sender = Sender(ch), source = source, keys = keys, channel = channel, platform = platform,
                         wake = wake, user_dir = user_dir_of(updates_dir), asked]() mutable noexcept {
      std::optional<Outcome> outcome;
      try {
        outcome = look(*source, keys, channel, platform, user_dir, asked);
      } catch (...) {
        // Reported to the owner as a check that stopped: the channel closes empty.
      }
      // The owner may end the program as soon as it has the result, before this thread ends.
      vask_update::internal::end_thread();
      if (outcome) {
        try {
          sender.send(std::move(*outcome));
        } catch (...) {
        }
      }
      sender.close();  // after a send, already closed
      if (wake) {
        try {
          wake();
        } catch (...) {
        }
      }
    });
    thread.detach();
  } catch (const std::exception&) {
    // No thread: report it like a check that stopped, rather than ending the program.
    state = State{State::Failed{std::string(kStopped)}};
    return;
  }
  state = State{State::Checking{}};
  job = Job(std::move(ch));
}

namespace {
State failed_state(const legacy::Problem& problem) {
  return State{State::Failed{problem.network ? "Couldn't check for updates (" + problem.text +
                                                   "). Check the internet connection and try again."
                                             : "Couldn't check for updates: " + problem.text + ".",
                              problem.network}};
}
}  // namespace

bool Updater::poll() {
  if (!job) return false;
  internal::Channel& ch = job->channel();
  if (!ch.done.load(std::memory_order_acquire)) return false;
  std::optional<Outcome> message;
  {
    const std::lock_guard lock(ch.mutex);  // uncontended: the sender is done with it
    message = std::move(ch.message);
  }
  job.reset();
  if (!message) {
    state = State{State::Failed{std::string(kStopped)}};
  } else if (auto* problem = std::get_if<legacy::Problem>(&*message)) {
    state = failed_state(*problem);
  } else {
    Checked& found = std::get<Checked>(*message);
    releases = std::move(found.releases);
    packs = std::move(found.packs);
    if (found.legacy) legacy = std::move(found.legacy);
    state = offer();
    if (found.unread && state.holds<State::UpToDate>()) state = failed_state(*found.unread);
    if (found.refused && state.holds<State::UpToDate>()) state = failed_state(*found.refused);
  }
  return true;
}

State Updater::offer() const {
  const manifest::Manifest* best = manifest::newest(releases, config->product.version, "");
  if (best && (!held || best->version != *held)) return State{State::Offered{*best}};
  return State{State::UpToDate{}};
}

Decision Updater::decision() const {
  const std::string& running = config->product.version;
  const manifest::Manifest* best = manifest::newest(releases, running, "");
  if (!best || (held && best->version == *held)) return Decision{Decision::Nothing{}};
  // Characters, not bytes: 64 bytes of other letters are no SHA-256 either.
  const bool automatic = best->size != 0 && vask_base::utf8_chars(best->sha256) == 64 &&
                         (!best->min_auto || !newer_loose(*best->min_auto, running));
  if (automatic) return Decision{Decision::Auto{*best}};
  return Decision{Decision::Manual{*best}};
}

void Updater::recall_held() {
  std::error_code ec;
  fs::directory_iterator it(updates_dir, ec);
  if (ec) return;
  const std::string& running = config->product.version;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = vask_product::text::utf8_lossy(it->path().filename().native());
    if (name.size() < kNoteSuffix.size() || !name.ends_with(kNoteSuffix)) continue;
    const std::string noted = name.substr(0, name.size() - kNoteSuffix.size());
    if (!newer_strict(noted, running)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
      continue;
    }
    if (!config->keep_held || held) continue;
    std::string text;
    try {
      text = vask_base::read_file(it->path());
    } catch (const vask_base::Error&) {
      continue;
    }
    if (!vask_product::text::valid_utf8(text)) continue;
    const auto line = last_line(text);
    if (line && (*line == "failed" || *line == "rolled back")) held = noted;
  }
}

void Updater::rolled_back(const std::string& version_text) {
  if (!config->keep_held || !newer_strict(version_text, config->product.version)) return;
  held = version_text;
  std::error_code ec;
  fs::create_directories(updates_dir, ec);
  std::ofstream note(updates_dir / (version_text + std::string(kNoteSuffix)), std::ios::binary | std::ios::trunc);
  note << "rolled back\n";
}

}  // namespace vask_update::updater
