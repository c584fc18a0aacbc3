// The corvel program: prepare the process, read the command line, run one command.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/grammar.hpp"
#include "cli/log.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/error.hpp"
#include "vask/base/warnings.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/update/tavelon.hpp"

namespace {

void fail(const std::string& chain) {
  vask_product::tavelon().log("corvel error: " + chain);
  std::fflush(stdout);
  fmt::print(stderr, "error: {}\n", chain);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const auto& product = vask_product::tavelon();
  product.install_crash_log(corvel::kProgram);
  vask_update::install(vask_update::tavelon(corvel_core::paths::home()));

  std::vector<std::string> args(argv, argv + argc);
  corvel::Parsed parsed = corvel::parse(args, std::cout, std::cerr);
  std::cout.flush();
  if (!parsed.cli) return parsed.status;

  corvel::log::install(corvel::log::Filter::from_env(), parsed.cli->json_logs);
  corvel::log::forward_core();
  // What the files in use hold but don't say (an unknown key, a clamped value), once each;
  // serve's worker thread warns here too.
  std::mutex warned_mu;
  std::set<std::string> warned;
  const vask_base::WarningScope warnings([&](const std::string& text) {
    const std::lock_guard lock(warned_mu);
    if (!warned.insert(text).second) return;
    std::fflush(stdout);
    fmt::print(stderr, "warning: {}\n", text);
    std::fflush(stderr);
  });
  try {
    corvel::run(std::move(parsed.cli->cmd));
  } catch (const vask_base::Error& e) {
    fail(e.display());
    return 1;
  } catch (const std::bad_alloc&) {
    fail("out of memory");
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    fail(e.code().message() + fmt::format(" (os error {})", e.code().value()));
    return 1;
  }
  std::fflush(stdout);
  return 0;
}
