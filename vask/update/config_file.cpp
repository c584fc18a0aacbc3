/*
 * Reads the update configuration from TOML in two steps: record descriptions map the text onto
 * plain entry structs, then parse_config_file checks those and converts them into a ConfigFile.
 * The shipped file builds the result from nothing, while the user's file overwrites only the parts
 * it names in a copy of the shipped values. keys_of turns key entries into binary keys for both
 * forms, and the address checks run on the merged result. Any problem is thrown as an error, to
 * which load_config adds the file's name.
 */
#include "vask/update/config_file.hpp"

#include <system_error>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/record.hpp"

namespace vask_update::internal {

struct KeyEntry {
  std::string id;
  // Still the hexadecimal text; keys_of decodes it. Absent means the key is listed but not
  // published.
  std::optional<std::string> public_key;
};

// Shared by both file forms, so both fields are optional here; parse_config_file itself insists on
// the url for the shipped file.
struct OlderFeedEntry {
  std::optional<std::string> url;
  std::optional<std::vector<KeyEntry>> keys;
};

// The shipped file: every field required.
struct ShippedFile {
  std::string download_site;
  std::string download_page;
  std::vector<std::string> servers;
  std::vector<KeyEntry> keys;
  OlderFeedEntry older_feed;
};

// The user's: feeds and keys only, each optional.
struct UserFile {
  std::optional<std::vector<std::string>> servers;
  std::optional<std::vector<KeyEntry>> keys;
  std::optional<OlderFeedEntry> older_feed;
};

}  // namespace vask_update::internal

template <>
struct vask_base::Record<vask_update::internal::KeyEntry> {
  using T = vask_update::internal::KeyEntry;
  static constexpr std::string_view name = "Key";
  static void fields(Fields<T>& f) {
    f.req("id", &T::id);
    f.opt("public_key", &T::public_key);
    f.deny_unknown();
  }
};

template <>
struct vask_base::Record<vask_update::internal::OlderFeedEntry> {
  using T = vask_update::internal::OlderFeedEntry;
  static constexpr std::string_view name = "OlderFeed";
  static void fields(Fields<T>& f) {
    f.opt("url", &T::url);
    f.opt("keys", &T::keys);
    f.deny_unknown();
  }
};

template <>
struct vask_base::Record<vask_update::internal::ShippedFile> {
  using T = vask_update::internal::ShippedFile;
  static constexpr std::string_view name = "UpdateConfig";
  static void fields(Fields<T>& f) {
    f.req("download_site", &T::download_site);
    f.req("download_page", &T::download_page);
    f.req("servers", &T::servers);
    f.req("keys", &T::keys);
    f.req("older_feed", &T::older_feed);
    f.deny_unknown();
  }
};

template <>
struct vask_base::Record<vask_update::internal::UserFile> {
  using T = vask_update::internal::UserFile;
  static constexpr std::string_view name = "UserUpdateConfig";
  static void fields(Fields<T>& f) {
    f.opt("servers", &T::servers);
    f.opt("keys", &T::keys);
    f.opt("older_feed", &T::older_feed);
    // This is what keeps the user's file to feeds and keys: naming download_site there is an
    // error, not a silent override.
    f.deny_unknown();
  }
};

namespace vask_update {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Upper-case digits end here too, so "AB" is refused where "ab" is accepted.
  return -1;
}

// Keys with a public key; the ids without one go to `unpublished`.
Keys keys_of(const std::vector<internal::KeyEntry>& entries, std::vector<std::string>& unpublished) {
  Keys out;
  for (const internal::KeyEntry& e : entries) {
    if (e.id.empty()) throw vask_base::Error("a key has an empty `id`");
    if (!e.public_key) {
      unpublished.push_back(e.id);
      continue;
    }
    const std::string& hex = *e.public_key;
    Key key{e.id, {}};
    bool ok = hex.size() == 64;
    // `ok` starts as the length check and is tested before each step, so the text is indexed only
    // when it has exactly 64 characters. Each pair makes one byte: "1f" gives 1 * 16 + 15 = 31.
    // After a bad digit the loop stops and the key is thrown away by the error below.
    for (size_t k = 0; ok && k < 32; ++k) {
      const int hi = hex_digit(hex[2 * k]), lo = hex_digit(hex[2 * k + 1]);
      ok = hi >= 0 && lo >= 0;
      key.public_key[k] = static_cast<uint8_t>(ok ? hi * 16 + lo : 0);
    }
    if (!ok)
      throw vask_base::Error::format(
          "the `public_key` of key \"{}\" must be 64 lower-case hexadecimal characters (32 bytes)", e.id);
    out.push_back(key);
  }
  return out;
}

// Looks only for "://"; the scheme and the host themselves aren't checked.
void check_address(std::string_view what, const std::string& url) {
  if (url.find("://") == std::string::npos)
    throw vask_base::Error::format("`{}` must be a full address (scheme://host/...), not \"{}\"", what, url);
}

}  // namespace

ConfigFile parse_config_file(std::string_view text, bool user, ConfigFile base) {
  ConfigFile out = std::move(base);
  if (!user) {
    const auto f = vask_base::from_toml<internal::ShippedFile>(text);
    if (!f.download_site.ends_with("/")) throw vask_base::Error("`download_site` must end with \"/\"");
    check_address("download_site", f.download_site);
    check_address("download_page", f.download_page);
    if (!f.older_feed.url) throw vask_base::Error("missing field `url` in `older_feed`");
    // Replaces everything, `base` included. The key lists start empty and are filled by the two
    // keys_of calls that follow.
    out = ConfigFile{f.download_site, f.download_page, f.servers, {}, *f.older_feed.url, {}, {}, {}};
    out.keys = keys_of(f.keys, out.unpublished);
    // An older feed without `keys` counts as one with an empty list.
    out.older_keys = keys_of(f.older_feed.keys.value_or(std::vector<internal::KeyEntry>{}), out.older_unpublished);
  } else {
    const auto f = vask_base::from_toml<internal::UserFile>(text);
    // A list that is present replaces the shipped one as a whole, even when it is empty; nothing
    // is merged entry by entry.
    if (f.servers) out.servers = *f.servers;
    if (f.keys) {
      // keys_of appends to the list it is given, so without clearing, ids from the shipped file
      // would stay listed beside the user's keys.
      out.unpublished.clear();
      out.keys = keys_of(*f.keys, out.unpublished);
    }
    // The address and the keys are replaced independently: a file naming only the url keeps the
    // shipped older keys.
    if (f.older_feed && f.older_feed->url) out.older_feed_url = *f.older_feed->url;
    if (f.older_feed && f.older_feed->keys) {
      out.older_unpublished.clear();
      out.older_keys = keys_of(*f.older_feed->keys, out.older_unpublished);
    }
  }
  // Runs for both forms, after any replacement, so addresses from the user's file meet the same
  // rule as the shipped ones.
  for (const std::string& s : out.servers) check_address("servers", s);
  check_address("older_feed.url", out.older_feed_url);
  return out;
}

ConfigFile load_config(const std::filesystem::path& shipped, const std::optional<std::filesystem::path>& user) {
  ConfigFile out = vask_base::with_context(fmt::format("reading {}", shipped.string()),
                                           [&] { return parse_config_file(vask_base::read_text(shipped), false); });
  std::error_code ec;
  // With an error code, a failed existence check doesn't throw; the user's file then counts as
  // absent and the shipped values stand. A file that exists but can't be read or parsed does
  // throw, instead of falling back to the shipped values.
  if (user && std::filesystem::exists(*user, ec)) {
    out = vask_base::with_context(fmt::format("reading {}", user->string()),
                                  [&] { return parse_config_file(vask_base::read_text(*user), true, out); });
  }
  return out;
}

}  // namespace vask_update
