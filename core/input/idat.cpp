#include "core/input/internal/idat.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::input::internal {

struct IdatReader::State {
  int fd = -1;
  uint64_t at = 0;            // the file offset of the next byte to read
  uint64_t chunk_left = 0;    // data bytes of the current chunk still to read
  uint32_t crc = 0;           // of the current chunk's type and the data read so far
  bool in_chunk = false;      // inside an IDAT chunk's data
  bool last_seen = false;     // the IDAT chunks ended
  bool failed = false;
  bool ended = false;         // zlib reported the stream's end
  uint64_t chunk_limit = 0;
  std::vector<uint8_t> piece = std::vector<uint8_t>(kPiece);
  z_stream z{};
  bool z_ready = false;

  ~State() {
    if (z_ready) inflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  // Exactly n bytes at the current offset, or false.
  bool pread_all(uint8_t* out, size_t n) {
    if (vask_base::read_at(fd, out, n, at) != static_cast<long>(n)) return false;
    at += n;
    return true;
  }
};

IdatReader::IdatReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
IdatReader::IdatReader(IdatReader&&) noexcept = default;
IdatReader& IdatReader::operator=(IdatReader&&) noexcept = default;
IdatReader::~IdatReader() = default;

std::optional<IdatReader> IdatReader::open(const std::filesystem::path& path, uint64_t first_chunk,
                                           uint64_t chunk_limit) {
  auto s = std::make_unique<State>();
  try {
    s->fd = vask_base::open_regular(path);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  s->at = first_chunk;
  s->chunk_limit = chunk_limit;
  // The window the stream's header names, as libpng reads it: distances past it are a fault.
  if (inflateInit2(&s->z, 0) != Z_OK) return std::nullopt;
  s->z_ready = true;
  return IdatReader(std::move(s));
}

bool IdatReader::fill() {
  State& s = *s_;
  for (;;) {
    if (s.failed || s.last_seen) return false;
    if (!s.in_chunk) {
      uint8_t head[8];
      const uint64_t start = s.at;
      if (!s.pread_all(head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0) {
        // Whatever follows the image data is not read here.
        s.at = start;
        s.last_seen = true;
        return false;
      }
      const uint32_t length = be32(head);
      if (length > s.chunk_limit) {
        s.failed = true;
        return false;
      }
      s.chunk_left = length;
      // libdeflate's CRC (the same value as zlib's) runs several bytes a cycle.
      s.crc = libdeflate_crc32(0, head + 4, 4);
      s.in_chunk = true;
    }
    if (s.chunk_left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(s.chunk_left, kPiece));
      if (!s.pread_all(s.piece.data(), n)) {
        s.failed = true;
        return false;
      }
      s.crc = libdeflate_crc32(s.crc, s.piece.data(), n);
      s.chunk_left -= n;
      s.z.next_in = s.piece.data();
      s.z.avail_in = static_cast<uInt>(n);
    }
    if (s.chunk_left == 0) {
      uint8_t tail[4];
      if (!s.pread_all(tail, 4) || be32(tail) != s.crc) {
        s.failed = true;
        return false;
      }
      s.in_chunk = false;
    }
    if (s.z.avail_in > 0) return true;
  }
}

// Inflates into [next_out, avail_out) until it is full, the stream ends or a fault; zlib is
// asked again before more input is read, as it may hold output of the input it already took.
bool IdatReader::pump() {
  State& s = *s_;
  while (s.z.avail_out > 0 && !s.ended) {
    const int r = inflate(&s.z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      s.ended = true;
    } else if (r == Z_OK || r == Z_BUF_ERROR) {
      if (s.z.avail_out > 0 && s.z.avail_in == 0 && !fill()) return false;
    } else {
      s.failed = true;
      return false;
    }
  }
  return true;
}

bool IdatReader::read(uint8_t* out, size_t n) {
  State& s = *s_;
  if (s.failed) return false;
  s.z.next_out = out;
  s.z.avail_out = static_cast<uInt>(n);
  if (!pump() || s.z.avail_out > 0) {
    s.failed = true;
    return false;
  }
  return true;
}

bool IdatReader::finish() {
  State& s = *s_;
  if (s.failed) return false;
  uint8_t spare = 0;
  s.z.next_out = &spare;
  s.z.avail_out = 1;
  if (!pump() || !s.ended || s.z.avail_out == 0 || s.z.avail_in > 0) return false;  // short, or more than the rows
  // No IDAT data after the stream's end: not in its chunk, nor in a chunk after it.
  while (fill())
    if (s.z.avail_in > 0) return false;
  return !s.failed;
}

}  // namespace corvel_core::input::internal
