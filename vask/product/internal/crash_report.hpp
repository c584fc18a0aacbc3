// vask/product/internal/crash_report.hpp: the crash report writer behind install_crash_log,
// callable directly so tests can write reports without crashing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vask/product/product.hpp"

namespace vask_product::internal {

// Writes logs/crash-<file stamp of now>.txt (or crash-<stamp>-2.txt, -3 ... when that name is
// taken) with the report of `description` and this thread's backtrace, then appends
// "crash: <description>" to the log. Returns the report's path, or "" when none was written.
std::string write_crash_report(const Product& product, std::string_view program, uint64_t now,
                               std::string_view description);

}  // namespace vask_product::internal
