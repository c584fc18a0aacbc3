// vask/toolkit/internal/id_map.hpp: a map from Id to a value for what a pass fills and the
// next one clears (responses, the accessibility tree's index). Open addressing over one
// array kept from pass to pass: clearing is a new generation, so a frame allocates nothing
// once the map has grown to the frame's size.
//
//   find      the value of an id, or nullptr
//   contains  whether the id is in the map
//   operator[]  the value of an id, inserted value-initialised when missing
//   clear     forgets every entry, keeping the room
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vask/toolkit/id.hpp"

namespace vask_toolkit::internal {

template <typename V>
class IdMap {
 public:
  V* find(Id id) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(id);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.generation != generation_) return nullptr;
      if (s.key == id.value()) return &s.value;
    }
  }
  const V* find(Id id) const { return const_cast<IdMap*>(this)->find(id); }
  bool contains(Id id) const { return find(id) != nullptr; }

  V& operator[](Id id) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    for (size_t i = home(id);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.generation != generation_) {
        s.generation = generation_;
        s.key = id.value();
        s.value = V{};
        ++size_;
        return s.value;
      }
      if (s.key == id.value()) return s.value;
    }
  }

  void clear() {
    size_ = 0;
    if (++generation_ == 0) {  // wrapped: no slot may look current
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
  }
  size_t size() const { return size_; }
  void swap(IdMap& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(size_, other.size_);
    std::swap(generation_, other.generation_);
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t generation = 0;  // current when equal to the map's
    V value{};
  };
  size_t mask() const { return slots_.size() - 1; }
  size_t home(Id id) const { return static_cast<size_t>((id.value() * 0x9E3779B97F4A7C15ull) >> 20) & mask(); }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 64 : 2 * old.size());
    const uint32_t was = generation_;
    generation_ = 1;
    size_ = 0;
    for (Slot& s : old)
      if (s.generation == was) (*this)[Id(s.key)] = std::move(s.value);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  uint32_t generation_ = 1;
};

}  // namespace vask_toolkit::internal
