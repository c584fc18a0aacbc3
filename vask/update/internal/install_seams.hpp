// vask/update/internal/install_seams.hpp: the install with its two waits given, so tests can
// run it with short ones; helper::apply passes the configuration's start wait and 120 s.
// rollback_with takes the rename it uses, so a test can make one of them fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <optional>
#include <string>

#include "vask/update/helper.hpp"

namespace vask_update::internal {

struct InstallSeams {
  std::optional<uint64_t> start_wait_secs;  // absent: no wait for the new version's start
  std::chrono::milliseconds quit_limit;
};

std::string apply_with(const helper::Apply& request, const InstallSeams& seams);

using Rename = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::string rollback_with(const std::filesystem::path& bundle, const std::filesystem::path& data,
                          std::string_view version, std::string_view note, const Rename& rename);

}  // namespace vask_update::internal
