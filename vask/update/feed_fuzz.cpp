// Fuzz target: signed entries, feed documents and version texts from outside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/update/legacy.hpp"
#include "vask/update/manifest.hpp"
#include "vask/update/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The base point as a key: no input can sign for it, so every entry stops at the signature.
  vask_update::Key key{"k1", {}};
  key.public_key = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
  const vask_update::Keys keys{key};
  (void)vask_update::manifest::signed_payload(text, keys);
  (void)vask_update::legacy::verify_feed(text, keys);
  (void)vask_update::legacy::feed_refusal(text, keys);
  (void)vask_update::manifest::address_problem(text, "https://tavelon.app/download/", "0.4.0/", false);
  (void)vask_update::version(text);
  (void)vask_update::newer_loose(text.substr(0, size / 2), text.substr(size / 2));
  (void)vask_update::legacy::file_name(text);
  try {
    const vask_base::Node doc = vask_base::parse_json(text);
    (void)vask_update::manifest::read_feed(doc, keys, "stable", "macos-arm64");
    (void)vask_update::manifest::read_packs(doc, keys);
  } catch (const vask_base::Error&) {
  }
  return 0;
}
