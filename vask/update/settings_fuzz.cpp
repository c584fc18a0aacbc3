// The updater's own records from arbitrary text, as a crash or another version leaves them:
// the settings file reads to settings (the defaults when it doesn't read) whose written text
// reads back to the same; the install record reads or not, and one that reads writes text
// that reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vask/update/helper.hpp"
#include "vask/update/settings.hpp"
#include "vask/update/tavelon.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    vask_update::install(vask_update::tavelon(std::nullopt));  // the defaults come from the program's configuration
    return true;
  }();
  (void)installed;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vask_update::Settings s = vask_update::Settings::parse(text);
  if (vask_update::Settings::parse(vask_update::settings_json(s)) != s) std::abort();
  if (const auto pending = vask_update::helper::parse_pending(text)) {
    const auto back = vask_update::helper::parse_pending(vask_update::helper::pending_json(*pending));
    if (!back || *back != *pending) std::abort();
  }
  return 0;
}
