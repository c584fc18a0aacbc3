// core/cutter/tagged.hpp: reading records stored as internally tagged enumerations, and the
// diagnostic text form shared by the cutter records.
//
//   read_tagged   splits an object {"<tag>": "<variant>", ...} (the tag at any position) or an
//                 array ["<variant>", field values...] into the variant's index and the rest,
//                 with the reader's messages: "missing field `<tag>`", "duplicate field
//                 `<tag>`", "unknown variant `v`, expected ...", "invalid type: ..., expected
//                 variant identifier" (a tag that is not a string) and "invalid type: ...,
//                 expected internally tagged enum <Name>" (neither object nor array).
//                 The rest is a table of the other entries, or an array of the other values,
//                 carrying the original's position; read it with the variant's own record.
//   DebugText     builds "Name { a: 1.0, b: Some(2.0) }"; debug_f64 / debug_str / debug_opt
//                 give the parts. Not shown to users: it keys caches, so it must change
//                 whenever any field changes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vask/base/number.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter {

struct TaggedContent {
  size_t variant = 0;
  vask_base::Node rest;  // table or array, as the input was
};

TaggedContent read_tagged(const vask_base::Node& n, const vask_base::Reader& r, std::string_view tag,
                          std::span<const std::string_view> variants, std::string_view enum_name);

// Reads the rest of a tagged value as the variant's record V.
template <class V>
V read_variant(const vask_base::Node& rest, const vask_base::Reader& r) {
  V v{};
  vask_base::Codec<V>::read(rest, v, r);
  return v;
}

class DebugText {
 public:
  explicit DebugText(std::string_view name) : out_(name) {}
  DebugText& field(std::string_view key, const std::string& value) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += key;
    out_ += ": ";
    out_ += value;
    return *this;
  }
  std::string finish() const { return first_ ? out_ : out_ + " }"; }

 private:
  std::string out_;
  bool first_ = true;
};

inline std::string debug_str(std::string_view s) { return vask_base::quoted(s); }
inline std::string debug_bool(bool b) { return b ? "true" : "false"; }

template <class T, class F>
std::string debug_opt(const std::optional<T>& v, F&& f) {
  return v ? "Some(" + f(*v) + ")" : std::string("None");
}

}  // namespace corvel_core::cutter
