#include "vask/update/tavelon.hpp"

#include "vask/product/tavelon.hpp"

namespace vask_update {

const Config& tavelon() {
  static const Config config{
      .product = vask_product::tavelon(),
      // The signed feed is not read in this build; no key may sign it.
      .keys = {},
      .download_site = "https://tavelon.app/download/",
      .download_page = "https://tavelon.app/download",
      .bundle_id = vask_product::tavelon().bundle_id,
      .bundle_name = "Tavelon.app",
      .updates_folder = "updates",
      .servers = {"https://tavelon.app"},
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
              .feed_url = "https://tavelon.app/updates.json",
              .feed_variable = "CORVEL_UPDATE_FEED",
              // The maker's public key for the older feed.
              .keys = {Key{.id = "k1",
                           .public_key = {0x89, 0x79, 0x6c, 0xe7, 0xe1, 0x3f, 0x9a, 0x81, 0xeb, 0xc6, 0xa0,
                                          0x98, 0x8a, 0xc0, 0x04, 0xc7, 0xaf, 0x28, 0x56, 0x00, 0xeb, 0xb0,
                                          0x08, 0x22, 0x80, 0x8b, 0x56, 0x9c, 0x5c, 0xcd, 0x60, 0xbf}}},
          },
      .default_auto_check = true,
      .default_auto_download = true,
      .default_install_on_quit = false,
      .signing = 2,
  };
  return config;
}

}  // namespace vask_update
