// Fuzz target: workflow script texts, parsed whole, and their lines by the word splitter.
// A parse either gives lines numbered in order or one message that names a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "vask/workflow/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vask_workflow::script;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = parse(text);
  if (auto* lines = std::get_if<std::vector<Line>>(&r)) {
    size_t last = 0;
    for (const auto& l : *lines) {
      if (l.number <= last || l.text.empty()) std::abort();
      last = l.number;
    }
  } else if (std::get<std::string>(r).rfind("line ", 0) != 0) {
    std::abort();
  }
  (void)words(text);
  (void)combo(text);
  (void)point(text);
  return 0;
}
