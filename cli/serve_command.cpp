// serve: the local HTTP job service. The defaults are proved loadable before anything listens.
#include <cstdlib>
#include <string>

#include "cli/commands.hpp"
#include "core/api/service.hpp"
#include "vask/base/error.hpp"

namespace corvel {

void serve(const Serve& cmd) {
  corvel_core::api::ApiConfig config;
  config.printer = cmd.config.printer ? *cmd.config.printer : find_default(kDefaultPrinter);
  config.media = cmd.config.media ? *cmd.config.media : find_default(kDefaultMedia);
  (void)corvel_core::pipeline::Engine::load(config.printer, config.media);
  // From the environment only; never logged or echoed. A key that can't be used is an error:
  // passed over, it would leave the service open to anyone who can reach it.
  if (const char* key = std::getenv("CORVEL_API_KEY"); key && *key) {
    if (!valid_utf8(key))
      throw vask_base::Error("CORVEL_API_KEY is not valid UTF-8: give a key of UTF-8 text, or unset it to serve without one");
    config.api_key = key;
  }
  config.listen = cmd.listen;
  config.out_dir = cmd.out;
  config.allow_dirs = cmd.allow_dirs;
  // Whether the server is local (the warning, the path rules) is decided once it is bound.
  corvel_core::api::serve(std::move(config));
}

}  // namespace corvel
