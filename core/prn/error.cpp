/*
 * Turns PRN failures into exceptions that carry both readable text and raw numbers. The factories
 * go through one private constructor, which hands the finished message to vask_base::Error and
 * keeps the kind and up to three values, so a caller can branch on a failure without parsing its
 * text. Nothing here throws or checks a limit: the caller detects the problem and throws the
 * object it gets back.
 */
#include "core/prn/error.hpp"

#include <fmt/format.h>

namespace corvel_core::prn {

PrnError::PrnError(Kind kind, std::string message, uint64_t a, uint64_t b, uint64_t c)
    : vask_base::Error(std::move(message)), kind_(kind), values_{a, b, c} {}

PrnError PrnError::unsupported_bpp(uint32_t bpp) {
  return PrnError(Kind::UnsupportedBpp, fmt::format("unsupported bits per pixel {} (only 2 is supported)", bpp), bpp);
}

PrnError PrnError::bad_row_length(uint32_t got, uint32_t width, uint32_t expected) {
  // The arguments are stored in the order of the message's placeholders, so value(0) is got,
  // value(1) is width and value(2) is expected. Changing one order means changing the other.
  return PrnError(Kind::BadRowLength,
                  fmt::format("header bytes_per_row {} does not match width {} (expected {})", got, width, expected),
                  got, width, expected);
}

PrnError PrnError::size_mismatch(uint64_t actual, uint64_t expected) {
  return PrnError(Kind::SizeMismatch, fmt::format("file is {} bytes but the header describes {}", actual, expected),
                  actual, expected);
}

PrnError PrnError::line_count_mismatch(uint32_t written, uint32_t promised) {
  return PrnError(Kind::LineCountMismatch,
                  fmt::format("wrote {} lines but the header promised {}", written, promised), written, promised);
}

PrnError PrnError::channel_count(uint64_t got, uint32_t expected) {
  return PrnError(Kind::ChannelCount, fmt::format("row has {} channels, header has {}", got, expected), got,
                  expected);
}

PrnError PrnError::io(int errnum) {
  PrnError e(Kind::Io, vask_base::io_error(errnum));
  // The constructor has no errno parameter, so the number is set afterwards; without this line
  // os_errno() would report 0, as it does for io_message.
  e.errno_ = errnum;
  return e;
}

PrnError PrnError::io_message(std::string text) { return PrnError(Kind::Io, std::move(text)); }

PrnError PrnError::short_row(uint32_t channel, uint64_t got, uint32_t width) {
  return PrnError(Kind::ShortRow, fmt::format("row of channel {} has {} pixels, header width is {}", channel, got, width),
                  channel, got, width);
}

PrnError PrnError::zero_resolution(uint32_t xdpi, uint32_t ydpi) {
  return PrnError(Kind::ZeroResolution, fmt::format("header resolution {}x{} dpi must be non-zero", xdpi, ydpi), xdpi,
                  ydpi);
}

PrnError PrnError::too_large(uint32_t channels, uint32_t width) {
  // The two limits appear only in the text; value() yields channels and width.
  return PrnError(Kind::TooLarge,
                  fmt::format("header has {} channels of {} pixels, more than a PRN may hold (at most {} channels "
                              "of {} pixels)",
                              channels, width, kMaxChannels, kMaxWidth),
                  channels, width);
}

PrnError PrnError::empty_lines(std::string_view file, uint32_t lines, uint32_t width, uint32_t channels) {
  // The file name is likewise text only, so value(0) is lines, not file.
  return PrnError(Kind::EmptyLines,
                  fmt::format("{}: the header describes {} lines of 0 bytes (width {}, {} channels)", file, lines,
                              width, channels),
                  lines, width, channels);
}

}  // namespace corvel_core::prn
