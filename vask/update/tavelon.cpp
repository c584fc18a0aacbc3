/*
 * Builds the process's one Config record from values fixed here and values that read_files takes
 * from the configuration files. A failed load comes back as an empty ConfigFile plus the error's
 * text, and tavelon copies both into the record, so callers get a usable reference either way.
 * Both objects in tavelon are function-local statics: the first call's data_home decides, and
 * later arguments are ignored.
 */
#include "vask/update/tavelon.hpp"

#include "vask/base/error.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/update/config_file.hpp"

namespace vask_update {
namespace {

struct Read {
  ConfigFile file;
  // Set only together with an empty `file`, so no half-read configuration goes with a problem.
  std::optional<std::string> problem;
};

Read read_files(const std::optional<std::filesystem::path>& data_home) {
  if (!data_home) return {{}, "no data folder holds " + std::string(kConfigFile)};
  std::optional<std::filesystem::path> user;
  if (const auto dir = vask_product::tavelon().data_dir()) user = *dir / kConfigFile;
  try {
    return {load_config(*data_home / kConfigFile, user), std::nullopt};
  } catch (const vask_base::Error& e) {
    // Only vask_base::Error becomes a problem. Another exception would leave the static in tavelon
    // uninitialised, and the next call would read again.
    return {{}, e.display()};
  }
}

}  // namespace

const Config& tavelon(const std::optional<std::filesystem::path>& data_home) {
  static const Read read = read_files(data_home);
  static const Config config{
      .product = vask_product::tavelon(),
      .keys = read.file.keys,
      .download_site = read.file.download_site,
      .download_page = read.file.download_page,
      .bundle_id = vask_product::tavelon().bundle_id,
      .bundle_name = "Tavelon.app",
      .updates_folder = "updates",
      .servers = read.file.servers,
      .server_variable = "CORVEL_UPDATE_SERVER",
      .channel_variable = std::nullopt,
      .check_interval = 86'400,
      // Only these reach a relaunched application: never the job service's API key.
      .relaunch_env = std::vector<std::string>{"CORVEL_HOME", "CORVEL_USER_DIR", "CORVEL_UPDATE_FEED",
                                               "CORVEL_PDFIUM", "CORVEL_ARGYLL"},
      .helper = "corvel",
      .start_timeout = 90,
      .keep_held = true,
      .legacy =
          LegacyFeed{
              .feed_url = read.file.older_feed_url,
              .feed_variable = "CORVEL_UPDATE_FEED",
              .keys = read.file.older_keys,
          },
      .default_auto_check = true,
      .default_auto_download = true,
      .default_install_on_quit = false,
      .signing = 2,
      .problem = read.problem,
  };
  return config;
}

}  // namespace vask_update
