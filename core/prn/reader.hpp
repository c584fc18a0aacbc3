// core/prn/reader.hpp: opening a PRN file and reading its lines.
//
//   open_file             checks the header against the file, then stands after the header
//   PrnReader::read_line  the next line (all channel rows of it, file order) into a buffer
//   level_at              the level of pixel x of a packed row
//
// Checks at opening, in this order; the first failure decides the PrnError:
//   the file opens, its length is found, 48 header bytes are read        Io
//   bpp is 2                                                             UnsupportedBpp
//   bytes_per_row is 4 × ceil(width / 16)                                BadRowLength
//   the length is 48 + bytes_per_row × lines × channels (exact, wide)    SizeMismatch
//   xdpi and ydpi are not 0                                              ZeroResolution
//   channels ≤ kMaxChannels and width ≤ kMaxWidth                        TooLarge
//   a line holds bytes (width and channels not 0) unless `lines` is 0     EmptyLines
// The magic, passes and the two spare fields are not checked, so a PRN of any printer opens;
// `lines` may be 0 (the file is then the header alone). Lines of 0 bytes would let a 48-byte
// file claim up to 2^32 - 1 lines, which every reader would then walk through.
// `shown` names the file in the EmptyLines message (the path itself when not given).
//
// A reader reads through a 1 MiB buffer and belongs to one thread; several readers of one
// file may be open at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/prn/header.hpp"

namespace corvel_core::prn {

inline uint8_t level_at(const uint8_t* row, size_t x) { return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3; }

class PrnReader {
 public:
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  PrnReader(PrnReader&&) noexcept;
  PrnReader& operator=(PrnReader&&) noexcept;
  ~PrnReader();

  const PrnHeader& header() const { return header_; }
  // bytes_per_row × channels: what one line takes (below 16 MiB for any file that opens).
  size_t line_bytes() const { return size_t{header_.bytes_per_row} * header_.channels; }
  uint32_t lines_read() const { return lines_read_; }

  // Fills `line` with the next buf.size() bytes and answers true while lines are left; once
  // all `lines` lines were handed out, answers false and leaves the buffer alone.
  // A read failure, or a file that ends early, throws PrnError Io.
  bool read_line(std::span<uint8_t> line);

 private:
  friend PrnReader open_file(const std::filesystem::path& path, const std::filesystem::path& shown);
  PrnReader() = default;
  void read_exact(uint8_t* out, size_t n);

  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  PrnHeader header_;
  uint32_t lines_read_ = 0;
};

PrnReader open_file(const std::filesystem::path& path, const std::filesystem::path& shown);
inline PrnReader open_file(const std::filesystem::path& path) { return open_file(path, path); }

}  // namespace corvel_core::prn
