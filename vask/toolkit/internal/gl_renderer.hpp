// vask/toolkit/internal/gl_renderer.hpp: draws a context's frame with OpenGL 3.3.
//
// The frame's draw lists carry the toolkit's own texture ids (the font atlas, loaded
// textures); the renderer keeps a GL texture per id and uploads new ones before drawing.
// Blending is premultiplied: vertex colours (straight, as ImGui keeps them) and the font
// atlas are multiplied in the shader, loaded textures are premultiplied already.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "vask/toolkit/internal/context_impl.hpp"

namespace vask_toolkit {

class GlRenderer {
 public:
  GlRenderer();  // needs a current GL 3.3 context
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Clears to `clear` and draws the context's last frame into the current framebuffer.
  void render(Context::Impl& ctx, int fb_width, int fb_height, Color clear);
  // The current framebuffer's pixels, top row first.
  static ColorImage read_pixels(int fb_width, int fb_height);

 private:
  void upload_textures(Context::Impl& ctx);
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
  int u_proj_ = -1, u_tex_ = -1, u_premul_ = -1;
  uint64_t font_generation_ = 0;
  struct GlTexture {
    unsigned name = 0;
    bool premultiplied = true;
  };
  std::unordered_map<uint64_t, GlTexture> textures_;
};

}  // namespace vask_toolkit
