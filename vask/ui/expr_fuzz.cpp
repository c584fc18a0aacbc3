// Fuzz target: texts typed into number fields, read by every reader of the language.
// Every present result must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "vask/ui/expr.hpp"

namespace {

void check(std::optional<double> v) {
  if (v && !std::isfinite(*v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vask_ui::expr;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Language lang;
  check(expr(text));
  check(vask_ui::fields::parse_number(text));
  for (bool negatives : {false, true}) {
    check(read_kind(text, LengthMm{1}, negatives, 10));
    check(read_kind(text, LengthMm{25.4}, negatives, -3.5));
    check(read_kind(text, UnitText{"%"}, negatives, 40));
    check(read_kind(text, UnitText{""}, negatives, 0));
  }
  check(lang.parse_length_mm(text, 1));
  check(lang.parse_length_mm(text, 1 / 25.4));
  (void)lang.is_literal(text);
  (void)lang.is_unit(text);
  (void)lang.unit_is_prefix(text);
  return 0;
}
