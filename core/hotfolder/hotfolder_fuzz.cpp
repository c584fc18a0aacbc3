// Hot-folder descriptions and dropped file names from arbitrary text: reading the description
// fails with an Error or gives a configuration whose written TOML reads back to the same
// text; the name hints and stems of any name never fail and stay within their promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hotfolder/config.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

using corvel_core::hotfolder::HotFolderConfig;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto hints = corvel_core::hotfolder::parse_name_hints(text);
  if (hints.width_mm && !(std::isfinite(*hints.width_mm) && *hints.width_mm > 0)) std::abort();
  if (hints.copies && *hints.copies < 1) std::abort();
  (void)corvel_core::hotfolder::stem(std::string(text));
  if (!vask_product::text::valid_utf8(text)) return 0;  // the loader refuses it before parsing
  HotFolderConfig config;
  try {
    config = vask_base::from_toml<HotFolderConfig>(text);
  } catch (const vask_base::Error&) {
    return 0;
  }
  for (const auto& folder : config.folders) (void)config.resolve(folder.path);
  std::string written;
  try {
    written = vask_base::to_toml(config);
  } catch (const vask_base::Error&) {
    return 0;
  }
  try {
    if (vask_base::to_toml(vask_base::from_toml<HotFolderConfig>(written)) != written) std::abort();
  } catch (const vask_base::Error&) {
    std::abort();
  }
  return 0;
}
