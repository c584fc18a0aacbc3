// core/prn/error.hpp: PrnError, the one error kind of PRN writing and reading.
//
//   PrnError::Kind   which failure (each kind has its fixed message, below)
//   value accessors  the numbers the message was filled with, by kind
//   os_errno()       the operating system's error number behind an Io failure (0 when the
//                    failure had none, e.g. a file that ends early)
//
// Messages:
//   UnsupportedBpp     "unsupported bits per pixel {bpp} (only 2 is supported)"
//   BadRowLength       "header bytes_per_row {got} does not match width {width} (expected {expected})"
//   SizeMismatch       "file is {actual} bytes but the header describes {expected}"
//   LineCountMismatch  "wrote {written} lines but the header promised {promised}"
//   ChannelCount       "row has {got} channels, header has {expected}"
//   Io                 the I/O error's own text ("No such file or directory (os error 2)")
//   ShortRow           "row of channel {channel} has {got} pixels, header width is {width}"
//   ZeroResolution     "header resolution {xdpi}x{ydpi} dpi must be non-zero"
//   TooLarge           "header has {channels} channels of {width} pixels, more than a PRN
//                      may hold (at most {kMaxChannels} channels of {kMaxWidth} pixels)"
//   EmptyLines         "{file}: the header describes {lines} lines of 0 bytes (width {width},
//                      {channels} channels)"
//
// The last four guard the writer against short rows and the reader against headers whose
// numbers no printer writes, which would make every later reader divide by zero, size
// buffers of gigabytes or loop over billions of lines that a file of the header alone
// "holds". Callers add their own context layers like on any vask_base::Error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vask/base/error.hpp"

namespace corvel_core::prn {

// Limits of what a PRN may describe, far above any printer (a 3.2 m row at 1440 dpi is about
// 181,000 pixels; printers have a handful of channels). One line then stays below 16 MiB.
inline constexpr uint32_t kMaxChannels = 64;
inline constexpr uint32_t kMaxWidth = 1u << 20;

class PrnError : public vask_base::Error {
 public:
  enum class Kind : uint8_t {
    UnsupportedBpp,
    BadRowLength,
    SizeMismatch,
    LineCountMismatch,
    ChannelCount,
    Io,
    ShortRow,
    ZeroResolution,
    TooLarge,
    EmptyLines,
  };

  static PrnError unsupported_bpp(uint32_t bpp);
  static PrnError bad_row_length(uint32_t got, uint32_t width, uint32_t expected);
  static PrnError size_mismatch(uint64_t actual, uint64_t expected);
  static PrnError line_count_mismatch(uint32_t written, uint32_t promised);
  static PrnError channel_count(uint64_t got, uint32_t expected);
  // From an errno value: the system's text with " (os error N)".
  static PrnError io(int errnum);
  // An I/O failure without an errno (a file that ends early).
  static PrnError io_message(std::string text);
  static PrnError short_row(uint32_t channel, uint64_t got, uint32_t width);
  static PrnError zero_resolution(uint32_t xdpi, uint32_t ydpi);
  static PrnError too_large(uint32_t channels, uint32_t width);
  // Names the file: unlike the other kinds, this one is met only on opening.
  static PrnError empty_lines(std::string_view file, uint32_t lines, uint32_t width, uint32_t channels);

  Kind kind() const { return kind_; }
  int os_errno() const { return errno_; }
  // The filled-in values in message order (unused ones are 0).
  uint64_t value(int index) const { return values_[index]; }

 private:
  PrnError(Kind kind, std::string message, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0);
  Kind kind_;
  int errno_ = 0;
  uint64_t values_[3];
};

// Rust's text for a read that hit the end of the file before its buffer was full.
inline constexpr const char* kUnexpectedEof = "failed to fill whole buffer";

}  // namespace corvel_core::prn
