// core/cutter/transport/serial_settings.hpp: the serial link settings of a cutter's transport.
//
//   Parity, Flow     the parity bit and the flow control, stored as "none"/"odd"/"even" and
//                    "none"/"xonxoff"/"rtscts" (or as the value's position 0, 1 or 2).
//   kSpeeds          the line speeds the serial transport can set, in the order messages list them.
//   check_settings   speed, then data bits, then stop bits; the first failure throws.
//
// Light on purpose: the cutter description reader checks these without the transports.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vask/base/record.hpp"

namespace corvel_core::cutter::transport::serial {

enum class Parity : uint8_t { None, Odd, Even };
enum class Flow : uint8_t { None, XonXoff, RtsCts };

inline constexpr std::array<uint32_t, 9> kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// "{} baud isn't a speed Tavelon can set (it can set [1200, …, 230400])",
// "a serial port has 5 to 8 data bits, not {}", "a serial port has 1 or 2 stop bits, not {}".
void check_settings(uint32_t baud, uint8_t data_bits, uint8_t stop_bits);

std::string debug_text(Parity v);
std::string debug_text(Flow v);

}  // namespace corvel_core::cutter::transport::serial

namespace vask_base {

namespace serial_detail {
// A word of `words`, or its position (an integer); another position fails with "invalid value:
// integer `3`, expected variant index 0 <= i < 3", another word with the unknown-variant error.
size_t read_word_or_index(const Node& n, std::span<const std::string_view> words, std::string_view enum_name,
                          const Reader& r);
inline constexpr std::array<std::string_view, 3> kParityWords = {"none", "odd", "even"};
inline constexpr std::array<std::string_view, 3> kFlowWords = {"none", "xonxoff", "rtscts"};
}  // namespace serial_detail

template <>
struct Codec<corvel_core::cutter::transport::serial::Parity> {
  using E = corvel_core::cutter::transport::serial::Parity;
  static void read(const Node& n, E& v, const Reader& r) {
    v = static_cast<E>(serial_detail::read_word_or_index(n, serial_detail::kParityWords, "Parity", r));
  }
  static std::string_view text(E v) { return serial_detail::kParityWords[static_cast<size_t>(v)]; }
  static Node write(E v) { return Node::string(std::string(text(v))); }
  static std::string expected() { return "enum Parity"; }
};

template <>
struct Codec<corvel_core::cutter::transport::serial::Flow> {
  using E = corvel_core::cutter::transport::serial::Flow;
  static void read(const Node& n, E& v, const Reader& r) {
    v = static_cast<E>(serial_detail::read_word_or_index(n, serial_detail::kFlowWords, "Flow", r));
  }
  static std::string_view text(E v) { return serial_detail::kFlowWords[static_cast<size_t>(v)]; }
  static Node write(E v) { return Node::string(std::string(text(v))); }
  static std::string expected() { return "enum Flow"; }
};

}  // namespace vask_base
