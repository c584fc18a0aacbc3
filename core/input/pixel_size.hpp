// core/input/pixel_size.hpp: a raster file's width and height in pixels from its header,
// without decoding the image: those of the page as load_page gives it, swapped for a file
// whose Orientation says it is shown on its side.
//
//   pixel_size   PNG, JPEG, WebP or TIFF by content; throws vask_base::Error: the bare I/O
//                error when the file can't be read, "this file isn't a picture Tavelon can
//                read" for other content, "{} is empty (0×0 pixels)" for a zero size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

namespace corvel_core::input {

std::pair<uint32_t, uint32_t> pixel_size(const std::filesystem::path& path);
// The same over bytes already read; `name` is the path as shown in messages.
std::pair<uint32_t, uint32_t> pixel_size(std::span<const uint8_t> bytes, const std::filesystem::path& name);

}  // namespace corvel_core::input
