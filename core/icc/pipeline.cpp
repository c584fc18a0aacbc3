/*
 * Builds a color::Pipeline from a preset's colour settings. The plain values are copied first,
 * then the converter is chosen by whether the preset resolves to an output profile path. Without a
 * path, Builtin gets the already clamped GCR and the default RGB profile is not read. With one,
 * the profile bytes are read here and moved into Lcms.
 */
#include "core/icc/pipeline.hpp"

#include <fmt/format.h>

#include "core/color/builtin.hpp"
#include "core/icc/lcms.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/utf8.hpp"

namespace corvel_core::icc {
namespace {

std::vector<uint8_t> read_bytes(const std::filesystem::path& path, const std::string& context) {
  return vask_base::with_context(context, [&] {
    const std::string text = vask_base::read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  });
}

}  // namespace

color::Pipeline pipeline_for(const config::MediaPreset& media) {
  const config::ColorSettings& c = media.color;
  color::Pipeline p;
  // NaN counts as 0: no black generation rather than a NaN in every pixel.
  p.gcr = c.builtin_gcr > 0.0f ? (c.builtin_gcr < 1.0f ? c.builtin_gcr : 1.0f) : 0.0f;
  p.linearization_only = c.mode == config::ColorMode::LinearizationOnly;
  p.pure_colors = c.pure_colors;

  const std::optional<std::filesystem::path> output = media.output_profile_path();
  if (!output) {
    p.converter = std::make_unique<color::Builtin>(p.gcr);
    return p;
  }
  std::vector<uint8_t> out_bytes = read_bytes(*output, fmt::format("reading output profile {}", output->string()));
  std::optional<std::vector<uint8_t>> rgb_bytes;
  if (const auto rgb = media.default_rgb_profile_path()) {
    const std::string_view setting = vask_base::trim_white_space(c.default_rgb_profile);
    rgb_bytes = read_bytes(*rgb, fmt::format("reading default RGB profile {}", setting));
  }
  // Only the construction runs under this context: a file that can't be read fails earlier with
  // its own prefix. The lambda moves both byte vectors out, so they must not be used after it.
  p.converter = vask_base::with_context(fmt::format("using output profile {}", output->string()), [&] {
    return std::make_unique<Lcms>(std::move(out_bytes), std::move(rgb_bytes), c.intent, c.black_point_compensation);
  });
  return p;
}

}  // namespace corvel_core::icc
