/*
 * Holds the product's fixed data, from which the support code takes, among other things, the name
 * and version that head the notes and the variable that overrides the user folder.
 */
#include "vask/product/tavelon.hpp"

namespace vask_product {

const Product& tavelon() {
  // Designated initialisers must follow the order in which Product declares its fields.
  static const Product product{
      .name = "Tavelon",
      .id = "tavelon",
      .bundle_id = "app.tavelon",
      .env_prefix = "CORVEL_",
      .documents = {"dtfjob"},
      .version = "0.3.0",
      .maker = "Brisvane LLC",
      .user_dir =
          DataDir{
              .legacy = std::nullopt,
              .override_var = "CORVEL_USER_DIR",
              .home_vars = {"HOME"},
              .folder_names = {.mac_os = "corvel", .windows = "Tavelon", .other = "tavelon"},
              .use_config_home = true,
              .dot_fallback = false,
          },
      .accent = Accent{.dark = {0x1F, 0xA8, 0xD6}, .light = {0x0B, 0x84, 0xB0}},
      .support_email = "support@tavelon.app",
      .website = "https://tavelon.app",
  };
  return product;
}

}  // namespace vask_product
