// Overrides files and marked files from arbitrary text: reading an overrides record fails with
// an Error or gives a record that writes a document reading back to the same record, and the
// merge of its partial printer table over itself changes nothing; the marker search never fails.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/packs/overrides.hpp"
#include "core/packs/pending.hpp"

using corvel_core::packs::Overrides;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [tag, keys] : corvel_core::packs::pending_tags(text))
    if (tag.size() < 2 || keys.empty()) std::abort();
  try {
    const Overrides o = Overrides::parse(text);
    const std::string doc = o.toml();
    if (!(Overrides::parse(doc) == o)) std::abort();
    vask_base::Node twice = o.printer;
    corvel_core::packs::merge(twice, o.printer);
    if (!(twice == o.printer)) std::abort();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
