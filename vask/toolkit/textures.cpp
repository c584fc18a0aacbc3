/*
 * Both work directly on the context's texture table, so a freed id leaves the count at once.
 */
#include "vask/toolkit/textures.hpp"

#include "vask/toolkit/internal/context_impl.hpp"

namespace vask_toolkit {

void free_texture(Context& ctx, uint64_t id) { ctx.impl().textures.erase(id); }

size_t texture_count(const Context& ctx) { return ctx.impl().textures.size(); }

}  // namespace vask_toolkit
