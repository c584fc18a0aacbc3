// support-bundle: the zip the operator sends to support; nothing is sent by the program.
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/paths/paths.hpp"
#include "core/support/bundle.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

namespace corvel {

void support_bundle(const std::filesystem::path& out, const std::optional<std::filesystem::path>& printer,
                    const std::optional<std::filesystem::path>& media, const std::optional<std::filesystem::path>& jobs,
                    bool include_artwork) {
  corvel_core::support::BundleOptions opt;
  // The printer is resolved before the media; neither is read here (the bundle writer reads them).
  opt.printer_path = printer ? *printer : find_default(kDefaultPrinter);
  opt.media_path = media ? *media : find_default(kDefaultMedia);
  opt.output_dir = jobs ? *jobs : corvel_core::paths::default_output_dir();
  opt.include_artwork = include_artwork;
  const auto entries = corvel_core::support::write_bundle(out, opt);
  fmt::print("wrote {} ({} files): send it to {}\n", vask_product::text::utf8_lossy(out.native()), entries.size(),
             vask_product::tavelon().support_email);
}

}  // namespace corvel
