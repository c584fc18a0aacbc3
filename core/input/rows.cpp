// A PNG that decode_png would read directly is opened through the same code (libpng for the
// header and chunks, the image data checked and inflated), and its rows are unfiltered as they
// are asked for; anything else, or a file the open refuses, is load_item_printed's page whole,
// so its pixels or its error are the same either way.
#include "core/input/rows.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::input {

struct ArtworkRows::Lazy {
  internal::PngRows png;
};

ArtworkRows::ArtworkRows(Artwork whole) : art_(std::move(whole)), ready_(art_.height) {}

ArtworkRows::ArtworkRows(Artwork art, std::unique_ptr<Lazy> lazy)
    : art_(std::move(art)), ready_(lazy ? 0 : art_.height), lazy_(std::move(lazy)) {}

ArtworkRows::ArtworkRows(ArtworkRows&&) noexcept = default;
ArtworkRows& ArtworkRows::operator=(ArtworkRows&&) noexcept = default;
ArtworkRows::~ArtworkRows() = default;

void ArtworkRows::decode_to(uint32_t rows) {
  const uint32_t to = std::min(rows, art_.height);
  if (to <= ready_) return;
  // The open checked everything the rows can fail on: a failure here is a fault of ours, and
  // the rows it left half written must not be taken for the page's.
  if (!lazy_ || !internal::unfilter_png_rows(lazy_->png, ready_, to)) {
    lazy_.reset();
    throw vask_base::Error::format("{}: rows {} to {} could not be decoded", art_.source.string(), ready_, to);
  }
  ready_ = to;
  if (ready_ == art_.height) lazy_.reset();  // the row buffers
}

namespace {

// The page opened lazily, with the fields load_page gives it; none when it isn't taken so.
std::optional<ArtworkRows> open_lazy(const std::filesystem::path& path) {
  std::optional<internal::OpenedPng> opened;
  std::optional<Dpi> dpi;
  {
    // The file's bytes go when the open returns; only the pixel buffer and row buffers stay.
    const std::string data = vask_base::read_file(path);
    const internal::Bytes bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (data.size() < 8 || std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
    internal::Budget budget;
    opened = internal::open_png_rows(bytes, budget);
    if (!opened) return std::nullopt;
    dpi = internal::png_phys_dpi(bytes);
  }
  Artwork art = std::move(opened->art);
  art.dpi = dpi;
  art.source = path;
  auto lazy = std::make_unique<ArtworkRows::Lazy>();
  lazy->png = std::move(opened->rows);
  return ArtworkRows(std::move(art), std::move(lazy));
}

}  // namespace

ArtworkRows load_item_rows(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log) {
  if (!item.hides_cut_contour(cutting) && !item.crop && ext(item.source) == "png") {
    std::optional<ArtworkRows> lazy;
    try {
      lazy = open_lazy(item.source);
    } catch (const vask_base::Cancelled&) {
      throw;
    } catch (const vask_base::Error&) {
      // load_item_printed reads the file again and fails as it fails, with its context.
    }
    if (lazy) return std::move(*lazy);
  }
  return ArtworkRows(load_item_printed(item, cutting, dpi, log));
}

}  // namespace corvel_core::input
