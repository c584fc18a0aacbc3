// core/input/internal/idat.hpp: a PNG's image data read from its file and inflated piece by
// piece, so that its first rows are there long before its last bytes are read.
//
//   IdatReader   the zlib stream of the IDAT chunks that follow each other from a chunk's
//                start in the file on, read a piece at a time (each chunk's CRC checked as
//                its end is reached, a chunk longer than the limit refused) and inflated with
//                zlib, which keeps to the window the stream's header names as libpng's does.
//     open       none when the file can't be opened
//     read       the next n inflated bytes; false at the first fault (a read error, a short
//                file, a CRC, a damaged stream, or the stream's end before n bytes), after
//                which it stays false
//     finish     whether the stream ends right after the bytes read and no IDAT data follows
//                it: what a PNG whose rows were all read must also do
//
// Only the input buffer (kPiece bytes) and zlib's window are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace corvel_core::input::internal {

class IdatReader {
 public:
  static constexpr size_t kPiece = size_t{256} << 10;

  static std::optional<IdatReader> open(const std::filesystem::path& path, uint64_t first_chunk, uint64_t chunk_limit);
  IdatReader(IdatReader&&) noexcept;
  IdatReader& operator=(IdatReader&&) noexcept;
  ~IdatReader();

  bool read(uint8_t* out, size_t n);
  bool finish();

 private:
  struct State;
  explicit IdatReader(std::unique_ptr<State> s);
  bool fill();  // more input for zlib: false at a fault or past the last IDAT chunk
  bool pump();
  std::unique_ptr<State> s_;
};

}  // namespace corvel_core::input::internal
