// vask/ui/expr.hpp: the little language in which a number is typed into a form field.
//
//   tokens     splits a text into numbers and the operators ( ) * + - / (× and ÷ too);
//              with units, a number may carry a length mark and is converted to mm
//   Parser     the recursive-descent reader over a token list: ordinary precedence, left
//              to right, no implicit multiplication, division by ±0 absent, at most 64
//              nested levels (each "(" and each unary sign is one), so hostile texts stay
//              off the stack
//   expr       a whole text as arithmetic, no units, finite or absent
//   read_kind  what a user typed into a field holding `current`: mixed numbers (1 1/2,
//              1-1/2), changes relative to the current value (+5, -10%), and the kind's
//              rule (a unit text after the number, or lengths in mm with a scale)
//   Language   the one Expressions the program installs
//
// Pure computation: no state, any thread, every failure an absent result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vask/ui/fields.hpp"

namespace vask_ui::expr {

// A number (already multiplied by its unit factor) or one of the operators ( ) * + - /.
struct Tok {
  std::variant<double, char> v;
  static Tok num(double x) { return {x}; }
  static Tok op(char c) { return {c}; }
  bool is_num() const { return std::holds_alternative<double>(v); }
  bool is_op(char c) const { return !is_num() && std::get<char>(v) == c; }
  friend bool operator==(const Tok&, const Tok&) = default;
};

std::optional<std::vector<Tok>> tokens(std::string_view text, bool with_units, double scale);

class Parser {
 public:
  static constexpr int kMaxDepth = 64;
  explicit Parser(std::vector<Tok> toks) : toks_(std::move(toks)) {}
  std::optional<double> sum();
  std::optional<double> unary();
  size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= toks_.size(); }

 private:
  std::optional<double> term();
  std::vector<Tok> toks_;
  size_t pos_ = 0;
  int depth_ = 0;
};

std::optional<double> expr(std::string_view text);

// What a typed text is read as.
struct UnitText {
  std::string unit;  // shown after the number ("%", "°"); empty: none
};
struct LengthMm {
  double scale = 1;  // the millimetres a bare number stands for: 1 mm, 25.4 in, 10 cm
};
using NumberKind = std::variant<UnitText, LengthMm>;

std::optional<double> read_kind(std::string_view text, const NumberKind& kind, bool negatives_allowed,
                                double current);

// The length marks, in the order they are tried, with millimetres per unit.
struct LengthMark {
  std::string_view mark;
  double mm;
};
inline constexpr LengthMark kLengthMarks[] = {
    {"mm", 1}, {"cm", 10}, {"in", 25.4}, {"\"", 25.4}, {"\u2032\u2032", 25.4}};

class Language : public fields::Expressions {
 public:
  // The factor from millimetres to the field unit and its canonical mark: "in", "\"",
  // "inch", "inches" → 1/25.4 "in"; "cm" → 0.1 "cm"; anything else → 1 "mm".
  static std::pair<double, std::string_view> scale(std::string_view unit);

  bool is_literal(std::string_view text) const override;
  bool is_unit(std::string_view text) const override;
  bool unit_is_prefix(std::string_view text) const override;
  bool complete(vask_toolkit::Ui& ui, const vask_toolkit::Response& editor,
                std::string_view text) const override;
  std::pair<double, std::string_view> unit_scale(std::string_view unit) const override { return scale(unit); }
  std::string length_number(std::string_view unit, uint8_t decimals, double mm) const override;
  std::optional<double> parse_length_mm(std::string_view text, double factor) const override;
};

}  // namespace vask_ui::expr
