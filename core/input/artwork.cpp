// core/input/artwork.cpp: extensions and the dispatch of load_page to its readers.
#include "core/input/artwork.hpp"

#include "core/input/internal/decode.hpp"
#include "core/input/pdf.hpp"
#include "core/input/svg.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::input {

namespace {

std::string supported_list() {
  std::string out;
  for (const auto e : kSupportedExtensions) {
    if (!out.empty()) out += ", ";
    out += e;
  }
  return out;
}

internal::Bytes bytes_of(const std::string& s) {
  return internal::Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

Artwork read_image(const std::filesystem::path& path, std::string_view extension) {
  const std::string data = vask_base::read_file(path);
  const internal::Bytes bytes = bytes_of(data);
  // The density scan follows the name; the decoder follows the content.
  std::optional<Dpi> dpi;
  if (extension == "png") dpi = internal::png_phys_dpi(bytes);
  else if (extension == "jpg" || extension == "jpeg") dpi = internal::jfif_dpi(bytes);
  internal::Budget budget;
  Artwork art = internal::decode_image(bytes, budget);
  art.dpi = dpi;
  return art;
}

}  // namespace

std::optional<std::string> ext(const std::filesystem::path& path) {
  // The last normal component: trailing separators and "." entries do not count.
  std::optional<std::string> last;
  for (const auto& part : path.relative_path()) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    last = s;
  }
  if (!last || *last == "..") return std::nullopt;
  const size_t dot = last->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // One U+FFFD for each ill-formed sequence, as the messages show the path.
  std::string e = vask_product::text::utf8_lossy(std::string_view(*last).substr(dot + 1));
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

bool is_supported(const std::filesystem::path& path) {
  const auto e = ext(path);
  if (!e) return false;
  for (const auto s : kSupportedExtensions)
    if (*e == s) return true;
  return false;
}

Artwork load_page(const std::filesystem::path& path, uint32_t page, double dpi) {
  // Messages go to the log and the desktop's notices, which take UTF-8 only.
  const std::string shown = vask_product::text::utf8_lossy(path.native());
  if (!is_supported(path)) {
    const std::optional<std::string> e = ext(path);
    if (!e || e->empty())
      throw vask_base::Error::format("{} has no file extension to tell what kind of artwork it is (supported: {})",
                                     shown, supported_list());
    throw vask_base::Error::format("{}: unsupported file type .{} (supported: {})", shown, *e, supported_list());
  }
  const std::string e = *ext(path);
  Artwork art = vask_base::with_context(fmt::format("loading {}", shown), [&] {
    if (e == "svg") {
      const std::string data = vask_base::read_file(path);
      return load_svg_data(path, data, dpi);
    }
    if (e == "pdf") {
      const PdfDocument document = PdfDocument::open(path);
      return render_pdf_page(path, document, page, dpi);
    }
    Artwork raster = e == "tif" || e == "tiff" ? internal::load_tiff(path) : read_image(path, e);
    // Every raster page is the one its file says is shown: a phone photo stored on its side
    // stands up here, for the print, the sizes and the previews alike.
    internal::Budget budget;
    budget.take("the image", internal::pixel_bytes(raster.width, raster.height, raster.channels()));
    internal::orient(raster, internal::file_orientation(path), budget);
    return raster;
  });
  if (art.width == 0 || art.height == 0) throw vask_base::Error::format("{} is empty (0×0 pixels)", shown);
  art.source = path;
  return art;
}

}  // namespace corvel_core::input
