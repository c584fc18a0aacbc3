// A PNG that decode_png would read directly is opened through the same code (libpng for the
// header and chunks), and its image data is read from the file and inflated as its rows are
// asked for; anything else, or a file the open refuses, is load_item_printed's page whole.
// A fault found in the data later (a CRC, a damaged or short stream, more data than the rows)
// sends the page to load_item_printed too: its error is the one thrown, or, where it reads the
// file all the same, its rows stand for those not yet given. Either way the pixels or the error
// are load_item_printed's.
#include "core/input/rows.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::input {

struct ArtworkRows::Lazy {
  internal::PngRows png;
  layout::JobItem item;  // to load the page whole after a fault
  bool cutting = false;
  double dpi = 0;
  WarnLog log;
};

ArtworkRows::ArtworkRows(Artwork whole) : art_(std::move(whole)), ready_(art_.height) {}

ArtworkRows::ArtworkRows(Artwork art, std::unique_ptr<Lazy> lazy)
    : art_(std::move(art)), ready_(lazy ? 0 : art_.height), lazy_(std::move(lazy)) {}

ArtworkRows::ArtworkRows(ArtworkRows&&) noexcept = default;
ArtworkRows& ArtworkRows::operator=(ArtworkRows&&) noexcept = default;
ArtworkRows::~ArtworkRows() = default;

void ArtworkRows::decode_to(uint32_t rows) {
  const uint32_t to = std::min(rows, art_.height);
  if (to <= ready_ || !lazy_) return;
  if (!internal::unfilter_png_rows(lazy_->png, ready_, to)) {
    // The rest from the page loaded whole, which also says what was wrong, if anything.
    const std::unique_ptr<Lazy> lazy = std::move(lazy_);
    const Artwork whole = load_item_printed(lazy->item, lazy->cutting, lazy->dpi, lazy->log);
    const size_t row = size_t{art_.width} * 4;
    const auto given = whole.pixels.begin() + static_cast<ptrdiff_t>(row * ready_);
    if (whole.width != art_.width || whole.height != art_.height || whole.cmyk ||
        !std::equal(whole.pixels.begin(), given, lazy->png.pixels))
      throw vask_base::Error::format("{} changed while it was read", art_.source.string());
    std::copy(given, whole.pixels.begin() + static_cast<ptrdiff_t>(row * art_.height), lazy->png.pixels + row * ready_);
    ready_ = art_.height;
    return;
  }
  ready_ = to;
  if (ready_ == art_.height) lazy_.reset();  // the row buffers and the file
}

namespace {

// The chunks before the image data are most often a few kilobytes; a page whose header reaches
// past this is read whole for them.
constexpr size_t kHeadBytes = size_t{1} << 20;

std::string head_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));  // empty where the file can't be read
  return head;
}

// The page opened lazily, with the fields load_page gives it; none when it isn't taken so.
std::optional<ArtworkRows> open_lazy(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log) {
  const std::filesystem::path& path = item.source;
  std::optional<internal::OpenedPng> opened;
  std::optional<Dpi> density;
  for (const bool whole_file : {false, true}) {
    // The bytes read go when the open returns; only the pixel buffer, the row buffers and the
    // reader's piece of the file stay.
    const std::string data = whole_file ? vask_base::read_file(path) : head_of(path);
    const internal::Bytes bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (data.size() < 8 || std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
    internal::Budget budget;
    try {
      opened = internal::open_png_rows(bytes, budget, path);
    } catch (const vask_base::Error&) {
      if (whole_file || data.size() < kHeadBytes) throw;
      continue;  // the header may reach past the bytes read
    }
    if (!opened) return std::nullopt;
    density = internal::png_phys_dpi(bytes);
    break;
  }
  Artwork art = std::move(opened->art);
  art.dpi = density;
  art.source = path;
  auto lazy = std::make_unique<ArtworkRows::Lazy>();
  lazy->png = std::move(opened->rows);
  lazy->item = item;
  lazy->cutting = cutting;
  lazy->dpi = dpi;
  lazy->log = log;
  return ArtworkRows(std::move(art), std::move(lazy));
}

}  // namespace

std::optional<Artwork> png_preview(const std::filesystem::path& path, uint32_t max_width, uint32_t max_height) {
  const std::string head = head_of(path);
  if (head.size() < 8 || std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
  const internal::Bytes bytes(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  internal::Budget budget;
  std::optional<Artwork> art = internal::preview_png_rows(bytes, budget, path, max_width, max_height);
  if (art) art->source = path;
  return art;
}

ArtworkRows load_item_rows(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log) {
  if (!item.hides_cut_contour(cutting) && !item.crop && ext(item.source) == "png") {
    std::optional<ArtworkRows> lazy;
    try {
      lazy = open_lazy(item, cutting, dpi, log);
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
