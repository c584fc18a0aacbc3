// vask/toolkit/textures.hpp: letting go of loaded textures.
//
//   free_texture    forgets a texture Context::load_texture gave; the window's renderer drops
//                   its copy before the next frame is drawn. An unknown id is ignored, and a
//                   freed id is never given out again
//   texture_count   the textures loaded and not freed
//
// For views that load pictures on demand (a long list's thumbnails) and must keep memory
// bounded. UI thread only, like load_texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vask/toolkit/context.hpp"

namespace vask_toolkit {

void free_texture(Context& ctx, uint64_t id);
size_t texture_count(const Context& ctx);

}  // namespace vask_toolkit
