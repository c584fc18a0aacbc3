// Stand-in until the row-by-row PNG read lands: every page whole.
#include "core/input/rows.hpp"

namespace corvel_core::input {

struct ArtworkRows::Lazy {};

ArtworkRows::ArtworkRows(Artwork whole) : art_(std::move(whole)), ready_(art_.height) {}
ArtworkRows::ArtworkRows(Artwork art, std::unique_ptr<Lazy> lazy) : art_(std::move(art)), lazy_(std::move(lazy)) {}
ArtworkRows::ArtworkRows(ArtworkRows&&) noexcept = default;
ArtworkRows& ArtworkRows::operator=(ArtworkRows&&) noexcept = default;
ArtworkRows::~ArtworkRows() = default;

void ArtworkRows::decode_to(uint32_t) {}

ArtworkRows load_item_rows(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log) {
  return ArtworkRows(load_item_printed(item, cutting, dpi, log));
}

}  // namespace corvel_core::input
