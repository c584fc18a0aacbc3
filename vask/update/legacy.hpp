// vask/update/legacy.hpp: the older update feed "updates.json", and release staging.
//
// The older feed is one signed envelope (as in manifest.hpp) whose payload names one
// application release, with a file per platform, and the pack versions on offer.
//
//   Feed, AppRelease, UpdateFile   the payload's records (each also readable as an array of
//                                  its values in field order)
//   Cache                          the check cache "updates.json" in the user folder
//   Available, PackUpdate          what compare finds newer than what is installed
//   feed_url_for                   the feed's address, from the environment when set there
//   fetch                          a document from "file://…", an http(s) address or a path
//   verify_feed                    a document whose signature and format check out
//   check_with                     at most one fetch a day (unless forced), cached; says why
//                                  a fetch gave no feed when asked
//   Problem, feed_refusal          why a fetched document was refused, as a sentence part
//   allowed_url                    whether an address lies below <download_site><version>/
//   refused_address                why not (manifest::address_problem, then the address as
//                                  written: byte for byte below the prefix, no "..")
//   as_manifest                    the release as a manifest::Manifest for one platform
//   compare                        the feed against the running and installed versions
//   staging_dir / file_name        where a release's file is staged, under which name
//   staged_file / staged_release   the staged file, when complete (length and SHA-256 match)
//   prune                          removes other versions' staging folders
//   download_file / download_release  a release's file, resumed, size- and SHA-256-checked
//
// Nothing that reads the feed reports an error: what doesn't fetch, verify or read counts as
// absent. Download failures are thrown as vask_base::Error with a sentence for the user.
// allowed_url and everything that stages or downloads read the installed configuration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/update/config.hpp"
#include "vask/update/manifest.hpp"

namespace vask_update::fetch {
class Client;
}

namespace vask_update::legacy {

struct UpdateFile {
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  friend bool operator==(const UpdateFile&, const UpdateFile&) = default;
};

struct AppRelease {
  std::string version;
  std::string url;
  std::string notes;
  std::string date;                 // year-month-day
  std::optional<int64_t> released;  // seconds since 1970-01-01 00:00 UTC; goes before `date`
  std::map<std::string, UpdateFile> files;  // by platform key
  std::optional<std::string> min_auto;
  friend bool operator==(const AppRelease&, const AppRelease&) = default;

  std::optional<int64_t> released_at() const;
  // The keys a platform's file is listed under, in the order looked up ("macos-arm64" looks up
  // "macos-aarch64"; macOS keys fall back to "macos-universal").
  static std::vector<std::string> file_keys(std::string_view platform);
  // The first accepted file under file_keys.
  const UpdateFile* file_for(std::string_view platform) const;
};

struct Feed {
  uint32_t v = 0;
  std::string kind;
  int64_t iat = 0;
  AppRelease app;
  std::map<std::string, std::string> packs;  // pack id → version on offer
  friend bool operator==(const Feed&, const Feed&) = default;
};

struct Cache {
  int64_t checked = 0;
  std::optional<std::string> token;
};

struct PackUpdate {
  std::string id;
  std::string installed;
  std::string offered;
  friend bool operator==(const PackUpdate&, const PackUpdate&) = default;
};

struct Available {
  std::optional<AppRelease> app;
  std::vector<PackUpdate> packs;  // ascending pack id
};

struct FeedUrl {
  std::string url;
  bool from_env = false;
};

// What a check reports when it found no feed: `network` when the feed couldn't be fetched.
struct Problem {
  std::string text;
  bool network = false;
  friend bool operator==(const Problem&, const Problem&) = default;
};

using Fetcher = std::function<std::optional<std::string>(std::string_view url)>;
using Progress = std::function<void(uint64_t held, uint64_t size)>;

FeedUrl feed_url_for(const LegacyFeed& settings);
// `client`: the one to ask an http(s) address with; none: one made for this request.
// Nothing when the feed couldn't be had; throws vask_base::Error "the update feed answered
// 404 Not Found" when a server answered with a status other than 2xx.
std::optional<std::string> fetch(std::string_view url, const fetch::Client* client = nullptr);
std::optional<Feed> verify_feed(std::string_view document, const Keys& keys);
// `why`, when given and this call fetched: set to why the fetch gave no good document
// ("couldn't reach <host>", the error the fetcher threw, or feed_refusal's text); left alone
// otherwise.
std::optional<Feed> check_with(const std::filesystem::path& folder, std::string_view url, const Keys& keys, bool force,
                               const Fetcher& fetcher, Problem* why = nullptr);
// Why verify_feed refuses `document`: "the feed is not signed", "the feed is signed with key
// "K", which is not configured", "the feed's signature did not verify with key "K"", "the feed
// is malformed: ...", "the feed is not an update feed (kind "X", version N)"; empty when it
// verifies.
std::string feed_refusal(std::string_view document, const Keys& keys);
// The host an address asks ("host:port"), or the file it reads. A login written in the
// address ("user:password@") is left out: the text is shown and logged.
std::string asked_of(std::string_view url);

bool allowed_url(std::string_view url, std::string_view version);
std::optional<std::string> refused_address(std::string_view url, std::string_view version);
manifest::Manifest as_manifest(const AppRelease& release, std::string_view channel, std::string_view platform);
// `installed`: every installed printer and cutter pack by id with its version.
Available compare(const Feed& feed, std::string_view running, const std::map<std::string, std::string>& installed);

std::filesystem::path staging_dir(const std::filesystem::path& user_dir, std::string_view version);
std::optional<std::string> file_name(std::string_view url);
std::optional<std::filesystem::path> staged_file(const std::filesystem::path& user_dir, std::string_view version,
                                                 const UpdateFile& file);
std::optional<std::filesystem::path> staged_release(const std::filesystem::path& user_dir,
                                                    const manifest::Manifest& release);
void prune(const std::filesystem::path& user_dir, std::string_view keep_version);

std::filesystem::path download_file(const std::filesystem::path& user_dir, std::string_view version,
                                    const UpdateFile& file, const Progress& progress);
std::filesystem::path download_release(const std::filesystem::path& user_dir, const manifest::Manifest& release,
                                       const Progress& progress);

}  // namespace vask_update::legacy
