// core/cutter/transport/test_util.hpp: what the transport tests share.
//
//   kNever, kIgnore   a cancel flag that stays off, a progress callback that ignores its calls
//   error_of          the displayed error a call throws, or "(no error)"
//   cut_of            an encoded cut of the given pages, with optional job codes
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/cutter/transport/transport.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::transport::testing {

inline const std::atomic<bool> kNever{false};
inline const Progress kIgnore = [](float) {};

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

inline EncodedCut cut_of(std::vector<std::vector<uint8_t>> pages, std::vector<std::optional<std::string>> codes = {}) {
  EncodedCut cut{"plt", {}};
  for (size_t k = 0; k < pages.size(); ++k)
    cut.files.push_back(EncodedFile{std::move(pages[k]), k < codes.size() ? codes[k] : std::nullopt, k, {}});
  return cut;
}

}  // namespace corvel_core::cutter::transport::testing
