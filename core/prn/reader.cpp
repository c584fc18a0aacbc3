/*
 * Opens a PRN file, proves that its header and length agree, then hands out its lines in file
 * order. open_file fills a PrnReader step by step and returns it only once the checks have passed.
 * The header and the lines all come through read_exact, which shares one buffer and its pos_/end_
 * window between calls, so nothing else may move the file position.
 */
#include "core/prn/reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/prn/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::prn {

// The old reader is left with descriptor -1, so its destructor closes nothing. pos_ and end_ are
// indexes, not pointers, and stay valid for the moved buffer.
PrnReader::PrnReader(PrnReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      buffer_(std::move(o.buffer_)),
      pos_(o.pos_),
      end_(o.end_),
      header_(o.header_),
      lines_read_(o.lines_read_) {}

PrnReader& PrnReader::operator=(PrnReader&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    buffer_ = std::move(o.buffer_);
    pos_ = o.pos_;
    end_ = o.end_;
    header_ = o.header_;
    lines_read_ = o.lines_read_;
  }
  return *this;
}

PrnReader::~PrnReader() {
  if (fd_ >= 0) ::close(fd_);
}

void PrnReader::read_exact(uint8_t* out, size_t n) {
  while (n > 0) {
    // Buffered bytes come before anything still in the file, so they are used up first to keep the
    // order.
    if (pos_ < end_) {
      const size_t k = std::min(n, end_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, k);
      pos_ += k;
      out += k;
      n -= k;
      continue;
    }
    // Large requests go straight into the caller's buffer; small ones refill ours.
    const bool direct = n >= buffer_.size();
    uint8_t* dst = direct ? out : buffer_.data();
    const size_t want = direct ? n : buffer_.size();
    const ssize_t got = ::read(fd_, dst, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PrnError::io(errno);
    }
    // Bytes are still owed here, so a read of 0 means the file ended too early.
    if (got == 0) throw PrnError::io_message(kUnexpectedEof);
    if (direct) {
      out += got;
      n -= static_cast<size_t>(got);
    } else {
      pos_ = 0;
      // A read may bring less than asked; the loop copies what came and reads again if needed.
      end_ = static_cast<size_t>(got);
    }
  }
}

bool PrnReader::read_line(std::span<uint8_t> line) {
  // The count goes up after a full read, so a line that throws is not counted. The span's size
  // sets how far the file advances: pass line_bytes() to stay on line boundaries.
  if (lines_read_ >= header_.lines) return false;
  read_exact(line.data(), line.size());
  ++lines_read_;
  return true;
}

PrnReader open_file(const std::filesystem::path& path, const std::filesystem::path& shown) {
  PrnReader r;
  // The reader owns the descriptor from here on, so a throw from a later check closes it.
  r.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.fd_ < 0) throw PrnError::io(errno);
  const off_t length = ::lseek(r.fd_, 0, SEEK_END);
  if (length < 0 || ::lseek(r.fd_, 0, SEEK_SET) < 0) throw PrnError::io(errno);
  // A small file needs no more buffer than itself (previews open many of them).
  const uint64_t wanted = std::max<uint64_t>(static_cast<uint64_t>(length), kHeaderBytes);
  // The lower bound of 48 keeps the buffer from being empty, even for an empty file.
  r.buffer_.resize(std::min<uint64_t>(PrnReader::kBufferBytes, wanted));

  if (static_cast<uint64_t>(length) < kHeaderBytes)
    throw PrnError::io_message(fmt::format(
        "the file is {} byte{}, shorter than the {}-byte header of a PRN file: it isn't one, or it was cut short",
        length, length == 1 ? "" : "s", kHeaderBytes));
  std::array<uint8_t, kHeaderBytes> bytes;
  r.read_exact(bytes.data(), bytes.size());
  const PrnHeader h = header_from_bytes(bytes);
  if (h.bpp != 2) throw PrnError::unsupported_bpp(h.bpp);
  if (h.bytes_per_row != row_bytes_for(h.width)) throw PrnError::bad_row_length(h.bytes_per_row, h.width, row_bytes_for(h.width));
  // The product of three 32-bit numbers needs up to 96 bits; one that does not fit in 64 bits
  // describes no file there can be, and is reported at the largest length.
  const unsigned __int128 described =
      kHeaderBytes + static_cast<unsigned __int128>(h.bytes_per_row) * h.lines * h.channels;
  const uint64_t actual = static_cast<uint64_t>(length);
  // Width 1000, 100 lines and 4 channels describe 48 + 252 × 100 × 4 = 100848 bytes; one more or
  // one less is refused.
  if (described != actual) {
    const uint64_t shown = described > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                            : static_cast<uint64_t>(described);
    throw PrnError::size_mismatch(actual, shown);
  }
  if (h.xdpi == 0 || h.ydpi == 0) throw PrnError::zero_resolution(h.xdpi, h.ydpi);
  // With 0 lines the size check passes for any width and channel count, so these limits are what
  // bounds line_bytes().
  if (h.channels > kMaxChannels || h.width > kMaxWidth) throw PrnError::too_large(h.channels, h.width);
  if (h.lines > 0 && (h.bytes_per_row == 0 || h.channels == 0))
    throw PrnError::empty_lines(vask_product::text::utf8_lossy(shown.native()), h.lines, h.width, h.channels);
  r.header_ = h;
  return r;
}

}  // namespace corvel_core::prn
