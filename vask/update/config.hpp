// vask/update/config.hpp: the update configuration a program installs once, and what reads it.
//
//   Key, OwnedKey      one signing key: its id and the 32-byte compressed Ed25519 public key
//   LegacyFeed         the older feed's address, its overriding variable and its keys
//   Config             everything product-specific the update library needs (constant record)
//   install            installs a Config for the process; a different second one is fatal
//   installed          the installed Config; fatal when none is installed
//   updates_dir        <user folder>/<updates_folder> (not created)
//   keys / owned       owned copies of key lists, in order (the first of two equal ids wins)
//   channel            "internal" when the channel variable says exactly that, else "stable"
//   site / words       the download page's host; "{name}", "{site}", "{page}" filled in
//   fatal              ends the program with a message (programming faults only)
//
// The library keeps only a pointer to the installed record, so it must live for the whole
// process. install runs on the main thread before other threads exist; afterwards every
// thread reads the record without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask_product {
struct Product;
}

namespace vask_update {

struct Key {
  std::string id;
  std::array<uint8_t, 32> public_key{};
  friend bool operator==(const Key&, const Key&) = default;
};
using OwnedKey = Key;
using Keys = std::vector<Key>;

struct LegacyFeed {
  std::string feed_url;
  std::string feed_variable;
  Keys keys;
};

struct Config {
  const vask_product::Product& product;
  Keys keys{};
  std::string download_site{};  // every release and pack file must lie below it; ends with "/"
  std::string download_page{};  // shown to people
  std::string bundle_id{};
  std::string bundle_name{};
  std::string updates_folder{};
  // The maker's update server addresses, without a trailing "/", asked in order; the variable,
  // when set to a value that isn't blank, names the one server to ask instead.
  std::vector<std::string> servers{};
  std::optional<std::string> server_variable{};
  std::optional<std::string> channel_variable{};
  uint64_t check_interval = 86'400;  // seconds
  // The variables handed to a relaunched application; absent: every one with the product's
  // prefix.
  std::optional<std::vector<std::string>> relaunch_env{};
  std::optional<std::string> helper{};
  std::optional<uint32_t> start_timeout{};  // seconds
  bool keep_held = true;
  std::optional<LegacyFeed> legacy{};
  bool default_auto_check = true;
  bool default_auto_download = true;
  bool default_install_on_quit = false;
  // Code signature and developer team checks of a new bundle run only when this is 1.
  uint32_t signing = 2;
  // Why the configuration couldn't be read; every update check then fails with it.
  std::optional<std::string> problem{};
};

void install(const Config& config);
const Config& installed();

std::filesystem::path updates_dir();
Keys keys();
Keys owned(const Keys& list);
std::string channel();
std::string_view site(const Config& config);
std::string words(const Config& config, std::string_view message);

[[noreturn]] void fatal(std::string_view message);

}  // namespace vask_update
