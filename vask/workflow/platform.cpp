// The defaults of the platform: no native menu bar, no window glue, no screenshots; the
// PNG writer and the dropped file.
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <png.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/workflow/driver.hpp"

namespace vask_workflow {

std::optional<std::string> Platform::pick_menu_item(std::string_view title) {
  return fmt::format("the menu bar has no {}", vask_base::quoted(title));
}
std::optional<bool> Platform::menu_item(std::string_view) { return std::nullopt; }
std::optional<bool> Platform::menu_item_enabled(std::string_view) { return std::nullopt; }
std::optional<std::string> Platform::close_button() { return std::string("this window has no close button"); }
std::optional<std::string> Platform::send_open_documents(const std::vector<std::string>&) {
  return std::string("this platform takes no opened documents");
}
void Platform::exit(int status) { std::exit(status); }

std::vector<uint8_t> Dropped::bytes() const {
  const std::string data = vask_base::read_file(path);
  return {data.begin(), data.end()};
}

std::deque<std::optional<std::filesystem::path>>& answers() {
  thread_local std::deque<std::optional<std::filesystem::path>> queue;
  return queue;
}

bool& unanswered() {
  thread_local bool flag = false;
  return flag;
}

namespace driver {

std::optional<std::string> save_png(const Image& image, const std::filesystem::path& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return std::string("the picture has fewer pixels than its size");
  // The system would be handed the name before a NUL, another file.
  if (path.native().find('\0') != std::string::npos) return fmt::format("{} can't be written", path.string());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fmt::format("{} can't be written", path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return std::string("the PNG writer can't start");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return fmt::format("{} can't be written", path.string());
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rgba.data() + static_cast<size_t>(y) * image.width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) return fmt::format("{} can't be written", path.string());
  return std::nullopt;
}

}  // namespace driver
}  // namespace vask_workflow
