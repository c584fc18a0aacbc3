// Draws ImGui's draw lists through one OpenGL program, blending in premultiplied alpha. Each
// render first brings GPU textures in line with the context's images and font atlas, then clears
// and draws the lists in order, clipped by scissor. Pixels are read from the back buffer, so
// reading belongs after a render and before the buffers are swapped. The GL context must be
// current for all of it, construction and destruction included. The macro has to precede the GL
// headers, or glext.h does not declare the newer functions called here.
#define GL_GLEXT_PROTOTYPES 1
#include "vask/toolkit/internal/gl_renderer.hpp"

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "vask/base/error.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vask_toolkit {

namespace {

// Mesa's software driver allocates two list heads on the first draw that nothing points to
// once it is unloaded with the last window; the leak check at exit then finds them with the
// library gone and can't even name it. What the driver allocates inside a draw call is its
// own (none of our code runs there): not counted as a leak.
class DriverAllocations {
 public:
#if defined(__SANITIZE_ADDRESS__)
  // The leak check ignores what this thread allocates between the two calls, so the object's scope
  // sets the extent. The calls must pair up, which is why copying is ruled out.
  DriverAllocations() { __lsan_disable(); }
  ~DriverAllocations() { __lsan_enable(); }
#else
  DriverAllocations() = default;
#endif
  DriverAllocations(const DriverAllocations&) = delete;
  DriverAllocations& operator=(const DriverAllocations&) = delete;
};

// Multiplies the colour by its alpha, as the blending expects: red at half alpha goes on as (0.5,
// 0, 0, 0.5).
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform mat4 proj;
out vec2 f_uv;
out vec4 f_color;
void main() {
  f_uv = uv;
  f_color = vec4(color.rgb * color.a, color.a);
  gl_Position = proj * vec4(pos, 0.0, 1.0);
})";

// Textures with straight alpha are multiplied here, so both kinds leave the shader premultiplied.
const char* kFragment = R"(#version 330 core
in vec2 f_uv;
in vec4 f_color;
uniform sampler2D tex;
uniform bool tex_premultiplied;
out vec4 out_color;
void main() {
  vec4 t = texture(tex, f_uv);
  if (!tex_premultiplied) t.rgb *= t.a;
  out_color = f_color * t;
})";

// Deletes the shader before throwing, since no one else has its name. A log longer than the buffer
// is cut short.
unsigned compile(GLenum kind, const char* src) {
  unsigned s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  int ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw vask_base::Error::format("the UI shader does not compile: {}", log);
  }
  return s;
}

// Takes tightly packed RGBA rows and leaves the new texture bound; the caller owns the name.
unsigned make_texture(int w, int h, const uint8_t* rgba, bool nearest = false) {
  unsigned t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  // The default minifying filter wants mipmaps. None are made here, so without this the texture
  // would be incomplete and not sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Unpacking state belongs to the context, not the texture, so a row length set elsewhere would
  // skew the upload.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return t;
}

}  // namespace

GlRenderer::GlRenderer() {
  unsigned vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  // Attached shaders are only marked for deletion and go with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  int ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) throw vask_base::Error("the UI shader program does not link");
  u_proj_ = glGetUniformLocation(program_, "proj");
  u_tex_ = glGetUniformLocation(program_, "tex");
  u_premul_ = glGetUniformLocation(program_, "tex_premultiplied");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindVertexArray(vao_);
  // Must be bound before the attribute pointers are set: each pointer call records the current
  // array buffer in the vertex array.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  // The packed colour's four bytes reach the shader as 0 to 1, with 255 as 1.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
}

GlRenderer::~GlRenderer() {
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ebo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
}

void GlRenderer::upload_textures(Context::Impl& ctx) {
  // The atlas the frame's draw data was made against, which is not always the newest one:
  // the texture of the one before goes only when a frame made against the new one is drawn.
  if (const auto& atlas = ctx.drawn_atlas; atlas && font_generation_ != atlas->generation) {
    auto& t = textures_[kFontTexture];
    if (t.name) glDeleteTextures(1, &t.name);
    t.name = make_texture(atlas->width, atlas->height, atlas->rgba.data());
    t.premultiplied = false;  // white glyphs with coverage in alpha
    font_generation_ = atlas->generation;
  }
  for (auto& [id, tex] : ctx.textures) {
    // Uploads an image once. When its flag is cleared, the next render replaces the GPU texture
    // with a new one from the current pixels.
    if (tex.uploaded) continue;
    auto& t = textures_[id];
    if (t.name) glDeleteTextures(1, &t.name);
    t.name = make_texture(tex.width, tex.height, tex.rgba.data(), tex.filter == Context::Filter::Nearest);
    t.premultiplied = true;
    tex.uploaded = true;
  }
  // A texture the context freed goes from the GPU too.
  std::erase_if(textures_, [&](const auto& entry) {
    // The atlas is kept by its generation above, so being absent from ctx.textures must not delete
    // it: with the generation unchanged it would not be uploaded again.
    if (entry.first == kFontTexture || ctx.textures.contains(entry.first)) return false;
    glDeleteTextures(1, &entry.second.name);
    return true;
  });
}

void GlRenderer::render(Context::Impl& ctx, int fb_width, int fb_height, Color clear) {
  upload_textures(ctx);
  glViewport(0, 0, fb_width, fb_height);
  // A clear is limited by the scissor rectangle, so one left on would leave part of the window
  // uncleared.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const ImDrawData& dd = ctx.draw_data();
  // Comes after the clear, so a frame with nothing to draw still shows the background. It also
  // keeps a zero size out of the scaling below.
  if (!dd.Valid || fb_width <= 0 || fb_height <= 0) return;
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // The source is already multiplied by its alpha, hence GL_ONE: half-alpha red over white gives
  // (1, 0.5, 0.5).
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(program_);
  float l = dd.DisplayPos.x, r = dd.DisplayPos.x + dd.DisplaySize.x;
  float t = dd.DisplayPos.y, b = dd.DisplayPos.y + dd.DisplaySize.y;
  // Column by column, as GL reads it. Maps the display's left and right to -1 and 1, and its top
  // and bottom to 1 and -1, since ImGui's y runs down. For a width of 800 from 0, x = 800 gives 2
  // - 1 = 1.
  const float proj[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -1, 0,
                          (r + l) / (l - r), (t + b) / (b - t), 0, 1};
  glUniformMatrix4fv(u_proj_, 1, GL_FALSE, proj);
  glUniform1i(u_tex_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  // Clip rectangles are in points; the framebuffer is in pixels.
  float sx = static_cast<float>(fb_width) / dd.DisplaySize.x, sy = static_cast<float>(fb_height) / dd.DisplaySize.y;
  for (int n = 0; n < dd.CmdListsCount; ++n) {
    const ImDrawList* list = dd.CmdLists[n];
    // Both buffers are refilled for each list, so a list's commands must be drawn before the next
    // one is loaded.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // User callbacks are skipped, not called.
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      float x0 = (cmd.ClipRect.x - l) * sx, y0 = (cmd.ClipRect.y - t) * sy;
      float x1 = (cmd.ClipRect.z - l) * sx, y1 = (cmd.ClipRect.w - t) * sy;
      if (x1 <= x0 || y1 <= y0) continue;
      // GL measures the scissor from the bottom: in a framebuffer 600 high, a clip from y 100 to
      // 150 starts at 450 and is 50 high.
      glScissor(static_cast<int>(x0), static_cast<int>(fb_height - y1), static_cast<int>(x1 - x0),
                static_cast<int>(y1 - y0));
      auto id = static_cast<uint64_t>(reinterpret_cast<intptr_t>(cmd.TextureId));
      auto it = textures_.find(id);
      // An id with no texture, such as one freed since the frame was made, draws with the font
      // atlas; without an atlas the command is dropped.
      if (it == textures_.end()) it = textures_.find(kFontTexture);
      if (it == textures_.end()) continue;
      glBindTexture(GL_TEXTURE_2D, it->second.name);
      glUniform1i(u_premul_, it->second.premultiplied ? 1 : 0);
      [[maybe_unused]] DriverAllocations driver;
      // The index offset is turned into bytes. The vertex offset is added to each index by GL,
      // which lets 16-bit indices reach past the first 65536 vertices of a list.
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(cmd.IdxOffset * sizeof(ImDrawIdx)),
                               static_cast<GLint>(cmd.VtxOffset));
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

ColorImage GlRenderer::read_pixels(int fb_width, int fb_height) {
  ColorImage img;
  img.width = fb_width;
  img.height = fb_height;
  img.rgba.resize(static_cast<size_t>(fb_width) * fb_height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The back buffer's contents are undefined after a swap.
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, fb_width, fb_height, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  // GL's rows run bottom up.
  size_t row = static_cast<size_t>(fb_width) * 4;
  std::vector<uint8_t> tmp(row);
  // Swaps rows from the outside in. An odd height leaves the middle row where it is: of 5 rows, 0
  // and 4 change places, then 1 and 3.
  for (int y = 0; y < fb_height / 2; ++y) {
    uint8_t* a = &img.rgba[y * row];
    uint8_t* b = &img.rgba[(fb_height - 1 - y) * row];
    std::copy(a, a + row, tmp.begin());
    std::copy(b, b + row, a);
    std::copy(tmp.begin(), tmp.end(), b);
  }
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the window is opaque
  return img;
}

}  // namespace vask_toolkit
