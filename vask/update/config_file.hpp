// vask/update/config_file.hpp: the update configuration as a data file.
//
//   ConfigFile        what the file holds: the download site and page, the signed feed's
//                     servers and keys, the older feed's address and keys
//   kConfigFile       "update.toml": shipped in the data home, optionally in the user folder
//   parse_config_file one file's text; `user` reads the user's form (feeds and keys only)
//   load_config       the one reader: the shipped file, with the user's file over it
//
// A key is an id and, when one is published, its 32-byte Ed25519 public key written as 64
// lower-case hexadecimal characters. A key listed without one can verify nothing: a feed
// signed with it is refused as signed by a key that isn't configured. The user's file
// replaces the lists it names (servers, keys, the older feed's address and keys) and may
// name nothing else: the download site, which every release must lie below, stays the
// shipped one, and a feed is still refused unless a listed key verifies it.
//
// Errors: vask_base::Error, "reading <file>: ..." with the reader's message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/update/config.hpp"

namespace vask_update {

struct ConfigFile {
  std::string download_site;
  std::string download_page;
  std::vector<std::string> servers;
  Keys keys;
  std::string older_feed_url;
  Keys older_keys;
  // Ids listed without a public key, of each list.
  std::vector<std::string> unpublished;
  std::vector<std::string> older_unpublished;
  friend bool operator==(const ConfigFile&, const ConfigFile&) = default;
};

inline constexpr std::string_view kConfigFile = "update.toml";

// Over `base` (the shipped file's values when `user`).
ConfigFile parse_config_file(std::string_view text, bool user, ConfigFile base = {});

// `user`: the user's file, read when it exists.
ConfigFile load_config(const std::filesystem::path& shipped, const std::optional<std::filesystem::path>& user);

}  // namespace vask_update
