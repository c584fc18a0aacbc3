// vask/product/product.hpp: the product record and the per-user folder.
//
//   Platform              the three platform families the folder rules know
//   Lookup                a function from a variable name to its value, when there is one
//   DataDir               where the user folder lies: resolve() and the one-time legacy move
//   Rgb, Accent           the product's accent pair (dark-theme colour first)
//   Product               the constant product record of a program, with
//     data_dir            the user folder (none when it can't be determined)
//     data_dir_or_temp    the user folder, else a private per-user folder in the temp folder
//     env                 a product environment variable ("CORVEL_" + name)
//     log                 one line appended to logs/app.log; thread-safe, never fails
//     install_crash_log   the process-wide crash hook (uncaught exceptions, fatal signals)
//     support_file_with  a support bundle started with notes, log tail, crash reports
//   private_temp_dir      the checked per-user fallback folder under a temporary folder
//
// The Tavelon record itself is in vask/product/tavelon.hpp; write_atomic in atomic.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vask_product {

namespace support {
struct SupportFile;
struct SupportOptions;
}  // namespace support

enum class Platform : uint8_t { MacOs, Windows, Other };

// The platform this program is built for.
#if defined(__APPLE__)
inline constexpr Platform kBuildPlatform = Platform::MacOs;
#elif defined(_WIN32)
inline constexpr Platform kBuildPlatform = Platform::Windows;
#else
inline constexpr Platform kBuildPlatform = Platform::Other;
#endif

// A variable's value as raw operating-system text, or none.
using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment as a Lookup: a variable counts only when set and not empty.
std::optional<std::string> env_set_nonempty(std::string_view name);

struct FolderNames {
  std::string mac_os;
  std::string windows;
  std::string other;
  const std::string& on(Platform p) const;
};

struct DataDir {
  // An older user folder, named as a sibling of the current one, moved once per process.
  std::optional<std::string> legacy;
  // Set and not empty, this variable's value is the user folder itself.
  std::string override_var;
  // Tried in order for the home folder.
  std::vector<std::string> home_vars;
  FolderNames folder_names;
  // Other platforms: the configuration home (XDG_CONFIG_HOME, ~/.config) rather than the
  // data home (XDG_DATA_HOME, ~/.local/share).
  bool use_config_home = true;
  // With no home variable set, use "." instead of giving no folder.
  bool dot_fallback = false;

  // The user folder for a platform and an environment; a pure function of its arguments.
  std::optional<std::filesystem::path> resolve(Platform platform, const Lookup& lookup) const;

  // Renames parent(new_path)/legacy to new_path when nothing is at new_path and the old one
  // is a folder; at most once per process, whatever happens. Errors are ignored.
  static void move_legacy_once(std::string_view legacy, const std::filesystem::path& new_path);
  // The same move without the once-flag.
  static void move_legacy(std::string_view legacy, const std::filesystem::path& new_path);
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The product's accent: the colour for dark themes first, then the one for light themes.
struct Accent {
  Rgb dark;
  Rgb light;
};

struct Product {
  std::string name;        // shown to users
  std::string id;          // lower-case identifier
  std::string bundle_id;   // application bundle identifier
  std::string env_prefix;  // prefix of the product's environment variables
  std::vector<std::string> documents;  // document file extensions, the layout file's first
  std::string version;
  std::string maker;
  DataDir user_dir;
  std::optional<Accent> accent;
  std::string support_email;  // the maker's support address
  std::string website;        // the maker's site, scheme included, no trailing slash

  // The user folder of the build platform from the process environment. Creates nothing;
  // may run the legacy move once.
  std::optional<std::filesystem::path> data_dir() const;
  std::optional<std::filesystem::path> data_dir(Platform platform, const Lookup& lookup) const;

  // data_dir(), or else private_temp_dir(<system temp folder>, id), which it creates.
  // Throws vask_base::Error only in that fallback, when the folder isn't private to us.
  std::filesystem::path data_dir_or_temp() const;

  // The variable env_prefix + name, when it is set, valid UTF-8 and not empty.
  std::optional<std::string> env(std::string_view name) const;

  // Appends "<UTC stamp> <message>\n" to data_dir_or_temp()/logs/app.log, rotating the log
  // to app.log.1 first when it is above 1 MiB. Any thread, any process; never fails.
  void log(std::string_view message) const noexcept;

  // Installs the crash hook for the process: an uncaught exception (std::terminate) or a
  // fatal signal writes logs/crash-<stamp>.txt, logs "crash: <description>", then runs the
  // hook that was installed before. Call first thing in main, once; a later call only
  // changes the product, program name and folder that reports use. Copies what it needs.
  void install_crash_log(std::string_view program) const;
  // The generic start of a support bundle (vask/product/support.hpp). Never fails.
  support::SupportFile support_file_with(const support::SupportOptions& options) const;
};

// The per-user fallback folder: temp_root/<id>-<uid>, created 0700 when missing, and used
// only when it is a real folder (not a symlink) owned by this user that nobody else may
// enter. Throws vask_base::Error otherwise.
std::filesystem::path private_temp_dir(const std::filesystem::path& temp_root, std::string_view id);

}  // namespace vask_product
