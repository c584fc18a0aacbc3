/*
 * Validates a serial line's speed and frame, gives the parity and flow values their debug names,
 * and turns a stored word or integer into an enum position. The name arrays here and the word
 * lists in the header are indexed by enum value, so their order must follow the declarations of
 * Parity and Flow.
 */
#include "core/cutter/transport/serial_settings.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vask/base/error.hpp"

namespace corvel_core::cutter::transport::serial {

void check_settings(uint32_t baud, uint8_t data_bits, uint8_t stop_bits) {
  // speed_constant in serial.cpp has a case for each entry of kSpeeds and falls back to 9600 for
  // others, so a new speed belongs in both.
  if (std::find(kSpeeds.begin(), kSpeeds.end(), baud) == kSpeeds.end())
    throw vask_base::Error::format("{} baud isn't a speed Tavelon can set (it can set [{}])", baud,
                                   fmt::join(kSpeeds, ", "));
  if (data_bits < 5 || data_bits > 8)
    throw vask_base::Error::format("a serial port has 5 to 8 data bits, not {}", data_bits);
  if (stop_bits != 1 && stop_bits != 2)
    throw vask_base::Error::format("a serial port has 1 or 2 stop bits, not {}", stop_bits);
}

std::string debug_text(Parity v) {
  static constexpr std::string_view names[] = {"None", "Odd", "Even"};
  return std::string(names[static_cast<size_t>(v)]);
}

std::string debug_text(Flow v) {
  static constexpr std::string_view names[] = {"None", "XonXoff", "RtsCts"};
  return std::string(names[static_cast<size_t>(v)]);
}

}  // namespace corvel_core::cutter::transport::serial

namespace vask_base::serial_detail {

size_t read_word_or_index(const Node& n, std::span<const std::string_view> words, std::string_view enum_name,
                          const Reader& r) {
  if (n.is_int()) {
    // With three words, 2 is accepted and 3 or -1 refused.
    if (!n.big_unsigned() && n.as_int() >= 0 && static_cast<uint64_t>(n.as_int()) < words.size())
      return static_cast<size_t>(n.as_int());
    r.invalid_value(n, fmt::format("variant index 0 <= i < {}", words.size()));
  }
  // A number with a fraction or a boolean is neither a word nor a position: the message names it
  // (JSON's own message already does).
  if (r.source() != Source::Json && !n.is_string() && !n.is_table())
    r.invalid_type(n, fmt::format("enum {}", enum_name));
  const std::string& word = detail::variant_name(n, enum_name, r);
  // The match is exact, and the index becomes the enum value: "odd" gives 1, Parity::Odd.
  for (size_t k = 0; k < words.size(); ++k)
    if (words[k] == word) return k;
  r.unknown_variant(n, word, words);
}

}  // namespace vask_base::serial_detail
