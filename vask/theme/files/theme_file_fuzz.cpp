// Theme files are imported by users: no input may crash the reader, and whatever it accepts
// must come back equal from the JSON forms the resolution reads it again from.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vask/theme/files/theme_file.hpp"

using namespace vask_theme::files;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (Names names : {Names::Strict, Names::DropUpstream}) {
    ThemeFile file;
    try {
      file = read_theme_file("fuzz", text, names);
    } catch (const ThemeError&) {
      continue;
    }
    Node options = Node::array();
    for (const auto& o : file.options) options.push(json_form(o));
    Node overlays = Node::array();
    for (const auto& o : file.overlays) overlays.push(json_form(o));
    try {
      if (parse_options(&options) != file.options) std::abort();
      if (parse_overlays(&overlays, file.options) != file.overlays) std::abort();
      parse_borders(file.layer.borders);
      parse_icon_palette(file.layer.icon_palette);
    } catch (const ThemeError&) {
      std::abort();  // what was accepted once must read again
    }
  }
  return 0;
}
