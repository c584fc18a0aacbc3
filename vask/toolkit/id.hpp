// vask/toolkit/id.hpp: widget identifiers.
//
// An Id is a 64-bit hash. Ids are derived by hashing a parent id with a value
// (`parent.with("ok")`, `parent.with(row_id)`), so a widget keeps its id, and with it its
// state, across passes and across runs: the hash is fixed (no pointer, no random seed).
// Texts hash their bytes, integers their 64-bit value, floats their bit pattern.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vask_toolkit {

namespace detail {
uint64_t hash_bytes(const void* data, size_t n, uint64_t seed);
uint64_t mix(uint64_t parent, uint64_t value);
}  // namespace detail

class Id {
 public:
  constexpr Id() = default;
  constexpr explicit Id(uint64_t v) : value_(v) {}
  static Id from(std::string_view text) { return Id{}.with(text); }
  constexpr uint64_t value() const { return value_; }

  Id with(std::string_view text) const {
    return Id(detail::mix(value_, detail::hash_bytes(text.data(), text.size(), 0x5354)));
  }
  Id with(const char* text) const { return with(std::string_view(text)); }
  template <std::integral T>
  Id with(T v) const {
    auto u = static_cast<uint64_t>(static_cast<int64_t>(v));
    if constexpr (std::is_unsigned_v<T>) u = static_cast<uint64_t>(v);
    return Id(detail::mix(value_, detail::hash_bytes(&u, sizeof u, 0x494E)));
  }
  Id with(float v) const { return with(std::bit_cast<uint32_t>(v)); }
  Id with(Id other) const { return Id(detail::mix(value_, other.value_)); }
  template <typename A, typename B, typename... Rest>
  Id with(const A& a, const B& b, const Rest&... rest) const {
    return with(a).with(b, rest...);
  }

  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;

 private:
  uint64_t value_ = 0;
};

}  // namespace vask_toolkit

template <>
struct std::hash<vask_toolkit::Id> {
  size_t operator()(vask_toolkit::Id id) const noexcept { return id.value(); }
};
