// Layout texts from outside (hot folders, the job service): reading either fails with an
// Error or gives a layout whose text reads back as the same layout.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cutter/registration/registration.hpp"
#include "core/layout/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using corvel_core::layout::Layout;
  try {
    Layout l = Layout::from_json(text);
    try {
      l.validate();
    } catch (const vask_base::Error&) {
    }
    if (Layout::from_json(l.to_json(false)) != l || Layout::from_json(l.to_json(true)) != l) std::abort();
    l.fit_length();
    for (const auto& item : l.items) (void)item.hides_cut_contour(true);
  } catch (const vask_base::Error&) {
  }
  try {
    using corvel_core::cutter::registration::Registration;
    const auto r = vask_base::from_json<Registration>(text);
    if (vask_base::from_json<Registration>(vask_base::to_json(r)) != r) std::abort();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
