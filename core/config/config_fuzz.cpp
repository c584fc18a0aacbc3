// Printer descriptions and media presets from arbitrary text: reading either fails with an
// Error or gives a record; a record that passes validation writes a document that reads back
// to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config/media.hpp"
#include "core/config/printer.hpp"

using corvel_core::config::MediaPreset;
using corvel_core::config::PrinterConfig;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const PrinterConfig p = PrinterConfig::parse(text);
    for (const auto& ch : p.channels) (void)ch.rgb();
    p.validate();
    const std::string doc = p.serialize();
    if (PrinterConfig::parse(doc).serialize() != doc) std::abort();
  } catch (const vask_base::Error&) {
  }
  try {
    const MediaPreset m = MediaPreset::parse(text);
    (void)m.white.threshold_byte();
    (void)m.white.highlight_byte();
    m.validate();
    const std::string doc = m.serialize();
    if (MediaPreset::parse(doc).serialize() != doc) std::abort();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
