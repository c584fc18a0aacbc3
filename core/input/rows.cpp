// A PNG that decode_png would read directly is opened through the same code (libpng for the
// header and chunks), and its image data is read from the file and inflated as its rows are
// asked for; anything else, or a file the open refuses, is load_item_printed's page whole.
// A fault found in the data later (a CRC, a damaged or short stream, more data than the rows)
// sends the page to load_item_printed too: its error is the one thrown, or, where it reads the
// file all the same, its rows stand for those not yet given. Either way the pixels or the error
// are load_item_printed's.
#include "core/input/rows.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::input {

struct ArtworkRows::Lazy {
  internal::PngRows png;
  layout::JobItem item;  // to load the page whole after a fault
  bool cutting = false;
  double dpi = 0;
  WarnLog log;
  std::optional<internal::TiffRows> tiff;  // a TIFF's rows, else the PNG's
  uint8_t* ring = nullptr;                 // the pixel buffer, wherever the vector went
  std::optional<Artwork> whole;            // loaded after a fault, for the rows to come

  bool read(uint32_t from, uint32_t to) {
    return tiff ? tiff->read(from, to) : internal::unfilter_png_rows(png, from, to);
  }
};

ArtworkRows::ArtworkRows(Artwork whole) : art_(std::move(whole)), ready_(art_.height), held_(art_.height) {}

ArtworkRows::ArtworkRows(Artwork art, std::unique_ptr<Lazy> lazy)
    : art_(std::move(art)),
      ready_(lazy ? 0 : art_.height),
      held_(!lazy ? art_.height : lazy->tiff ? lazy->tiff->held() : lazy->png.held != 0 ? lazy->png.held : art_.height),
      lazy_(std::move(lazy)) {}

ArtworkRows::ArtworkRows(ArtworkRows&&) noexcept = default;
ArtworkRows& ArtworkRows::operator=(ArtworkRows&&) noexcept = default;
ArtworkRows::~ArtworkRows() = default;

void ArtworkRows::decode_to(uint32_t rows) {
  const uint32_t to = std::min(rows, art_.height);
  if (to <= ready_ || !lazy_) return;
  const size_t row = size_t{art_.width} * art_.channels();
  if (held_ < art_.height || lazy_->tiff) {
    // After a fault the rest comes from the page loaded whole, if it can be: a ring's earlier
    // rows are gone, and a TIFF read whole may take another reader.
    if (!lazy_->whole && !lazy_->read(ready_, to)) {
      const auto damaged = [&] {
        return vask_base::Error::format("loading {}: its image data is damaged below row {}",
                                        vask_product::text::utf8_lossy(art_.source.native()), ready_);
      };
      if (internal::pixel_bytes(art_.width, art_.height, art_.channels()) > internal::decode_budget_bytes())
        throw damaged();
      Artwork whole = load_item_printed(lazy_->item, lazy_->cutting, lazy_->dpi, lazy_->log);
      if (whole.width != art_.width || whole.height != art_.height || whole.cmyk != art_.cmyk) {
        if (lazy_->tiff) throw damaged();
        throw vask_base::Error::format("{} changed while it was read",
                                      vask_product::text::utf8_lossy(art_.source.native()));
      }
      lazy_->whole = std::move(whole);
    }
    if (lazy_->whole)
      for (uint32_t y = ready_; y < to; ++y)
        std::copy_n(lazy_->whole->pixels.begin() + static_cast<ptrdiff_t>(row * y), row,
                    lazy_->ring + row * (y % held_));
    ready_ = to;
    if (ready_ == art_.height) lazy_.reset();
    return;
  }
  if (!internal::unfilter_png_rows(lazy_->png, ready_, to)) {
    // The rest from the page loaded whole, which also says what was wrong, if anything.
    const std::unique_ptr<Lazy> lazy = std::move(lazy_);
    const Artwork whole = load_item_printed(lazy->item, lazy->cutting, lazy->dpi, lazy->log);
    const auto given = whole.pixels.begin() + static_cast<ptrdiff_t>(row * ready_);
    if (whole.width != art_.width || whole.height != art_.height || whole.cmyk ||
        !std::equal(whole.pixels.begin(), given, lazy->png.pixels))
      throw vask_base::Error::format("{} changed while it was read",
                                      vask_product::text::utf8_lossy(art_.source.native()));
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
  int fd = -1;
  try {
    fd = vask_base::open_regular(path);
  } catch (const vask_base::Error&) {
    return {};  // empty where the file can't be read: the whole read reports why
  }
  std::string head(kHeadBytes, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return head;
}

// The page opened lazily, with the fields load_page gives it; none when it isn't taken so.
std::optional<ArtworkRows> open_lazy(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log,
                                     const RowsHeld& held) {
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
      opened = internal::open_png_rows(bytes, budget, path, held);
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
  lazy->ring = lazy->png.pixels;
  lazy->item = item;
  lazy->cutting = cutting;
  lazy->dpi = dpi;
  lazy->log = log;
  return ArtworkRows(std::move(art), std::move(lazy));
}

// A TIFF the direct reader takes in rows, opened lazily; none when it isn't taken so.
std::optional<ArtworkRows> open_lazy_tiff(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log,
                                          const RowsHeld& held) {
  internal::Budget budget;
  std::optional<internal::OpenedTiff> opened = internal::TiffRows::open(item.source, budget, held);
  if (!opened) return std::nullopt;
  Artwork art = std::move(opened->art);
  art.source = item.source;
  auto lazy = std::make_unique<ArtworkRows::Lazy>();
  lazy->ring = art.pixels.data();
  lazy->tiff = std::move(opened->rows);
  lazy->item = item;
  lazy->cutting = cutting;
  lazy->dpi = dpi;
  lazy->log = log;
  return ArtworkRows(std::move(art), std::move(lazy));
}

// The page opened in rows, if it is read so; a fault opening it leaves it to the whole read.
std::optional<ArtworkRows> try_lazy(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log,
                                    const RowsHeld& held) {
  const std::optional<std::string> e = ext(item.source);
  // A page stored turned is turned whole by load_page.
  if (item.hides_cut_contour(cutting) || item.crop || !(e == "png" || e == "tif" || e == "tiff") ||
      internal::file_orientation(item.source) != 1)
    return std::nullopt;
  try {
    return e == "png" ? open_lazy(item, cutting, dpi, log, held) : open_lazy_tiff(item, cutting, dpi, log, held);
  } catch (const vask_base::Cancelled&) {
    throw;
  } catch (const vask_base::Error&) {
    return std::nullopt;  // load_item_printed reads the file again and fails as it fails, with its context
  }
}

}  // namespace

ArtworkRows load_item_rows(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log,
                           const RowsHeld& held) {
  if (std::optional<ArtworkRows> lazy = try_lazy(item, cutting, dpi, log, held)) return std::move(*lazy);
  return ArtworkRows(load_item_printed(item, cutting, dpi, log));
}

bool reads_in_rows(const layout::JobItem& item, bool cutting) {
  // One row held: only the header is read and the least allocated.
  return try_lazy(item, cutting, 72, {}, [](uint32_t, uint32_t) { return 1; }).has_value();
}

Artwork load_item_reduced(const layout::JobItem& item, bool cutting, double dpi, uint32_t max_width,
                          uint32_t max_height, const WarnLog& log) {
  // A ring of one decode's rows: each row is read once, in order.
  constexpr uint32_t kHeld = 64;
  ArtworkRows rows = load_item_rows(item, cutting, dpi, log, [](uint32_t, uint32_t) { return kHeld; });
  Artwork& art = rows.art();
  if (rows.held() == art.height) {
    rows.decode_to(art.height);
    return std::move(art).downscaled(max_width, max_height);
  }
  const internal::Reduction r = internal::reduction(art.width, art.height, max_width, max_height);
  const size_t row = size_t{art.width} * art.channels();
  const auto line = [&](uint32_t y) {
    rows.decode_to(y + 1 + (y % kHeld == 0 ? kHeld - 1 : 0));  // a ring's worth at a time
    return art.pixels.data() + size_t{y % rows.held()} * row;
  };
  Artwork out;
  out.width = r.width == 0 ? art.width : r.width;
  out.height = r.width == 0 ? art.height : r.height;
  out.cmyk = art.cmyk;
  if (r.width == 0) {  // it fits: the page itself, row by row
    out.pixels.resize(row * art.height);
    for (uint32_t y = 0; y < art.height; ++y) std::copy_n(line(y), row, out.pixels.data() + size_t{y} * row);
  } else {
    out.pixels = internal::box_means(art.width, art.height, art.channels(), r, line);
  }
  out.dpi = art.dpi;
  if (out.dpi && r.width != 0) out.dpi = Dpi{out.dpi->x / r.factor, out.dpi->y / r.factor};
  out.icc_profile = std::move(art.icc_profile);
  out.source = art.source;
  out.warnings = std::move(art.warnings);
  return out;
}

}  // namespace corvel_core::input
