// vask/artwork/content_stream.hpp: PDF content streams as operations, read strictly.
//
//   Object        one operand: null, boolean, integer, real, string, name, array,
//                 dictionary, or an inline image (its dictionary and data bytes).
//   Operation     an operator with the operands written before it.
//   SyntaxError   a content stream that does not follow the syntax.
//   parse         bytes -> operations. Inline images (BI … ID … EI) come back whole, as one
//                 "BI" operation whose last operand is the image.
//   encode        operations -> bytes that parse back to the same operations.
//
// Strict means: unterminated strings, arrays and dictionaries, stray closing delimiters,
// braces, dictionary keys that are not names, operators inside arrays or dictionaries, an
// inline image without its EI, containers nested deeper than 64 and operands left without an
// operator at the end are all refused, each with the byte position where it was noticed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/error.hpp"

namespace vask_artwork::content {

struct Object {
  enum class Kind { Null, Bool, Int, Real, String, Name, Array, Dict, Image };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;                // String: its bytes; Name: without the slash, #xx undone;
                                    // Image: the data between ID and EI
  std::vector<Object> items;        // Array: the items; Dict and Image: the values
  std::vector<std::string> keys;    // Dict and Image: the keys (names), matching `items`

  bool is_number() const { return kind == Kind::Int || kind == Kind::Real; }
  double number() const { return kind == Kind::Int ? static_cast<double>(integer) : real; }
  bool is_name(std::string_view n) const { return kind == Kind::Name && bytes == n; }
  // A dictionary's (or image's) value for `key`, or nullptr.
  const Object* get(std::string_view key) const;

  static Object name(std::string n);
  static Object integer_of(std::int64_t v);
  static Object real_of(double v);
  friend bool operator==(const Object&, const Object&) = default;
};

struct Operation {
  std::string op;
  std::vector<Object> operands;
  friend bool operator==(const Operation&, const Operation&) = default;
};

class SyntaxError : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};

std::vector<Operation> parse(std::string_view bytes);
std::string encode(const std::vector<Operation>& operations);

}  // namespace vask_artwork::content
