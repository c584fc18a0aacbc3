/*
 * Checks the number language layer by layer: tokens, the Parser and its nesting limit, whole
 * expressions, field input with units and changes, plain numbers, and the texts Language accepts
 * or writes. Most tests are tables of inputs and wanted results run through one loop, where an
 * absent result means that the text must be refused. A new rule is best pinned by a row that is
 * read and a near miss that is not.
 */
#include "vask/ui/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vask_ui::expr {
namespace {

using fields::parse_number;

// An absent want says that the reader must give nothing, which differs from a want of 0.
struct Case {
  std::string text;
  std::optional<double> want;
};

void expect_reads(const Case& c, std::optional<double> got, std::string_view what) {
  if (!c.want) {
    EXPECT_FALSE(got.has_value()) << what << " of \"" << c.text << "\" gave " << got.value_or(0);
    return;
  }
  // The assertion leaves this helper on failure, so the dereference below is reached only with a
  // value.
  ASSERT_TRUE(got.has_value()) << what << " of \"" << c.text << "\" gave nothing";
  // The tolerance is relative for large numbers and never tighter than 1e-9.
  EXPECT_NEAR(*got, *c.want, 1e-9 * std::max(1.0, std::fabs(*c.want))) << what << " of \"" << c.text << "\"";
}

TEST(Expr, Arithmetic) {
  // Besides precedence and left-to-right order, the rows pin what is refused: spaces, implied
  // multiplication, exponents, percent signs, and U+2212, which parse_number does read as a minus.
  const Case cases[] = {
      {"2+3*4", 14}, {"(2+3)*4", 20}, {"-2*3", -6}, {"--5", 5}, {"+-+5", -5}, {"8/4/2", 1},
      {"7-2-1", 4}, {"1,5*2", 3}, {"3\u00D74\u00F72", 6}, {".5+5.", 5.5},
      {"5/0", {}}, {"5/(1-1)", {}}, {"5/-0", {}}, {"0/0", {}}, {"2(3)", {}}, {"(2)3", {}},
      {"3x4", {}}, {"", {}}, {" 2", {}}, {"2 ", {}}, {"1.2.3", {}}, {"1,000.5", {}}, {".", {}},
      {"(1+2", {}}, {"1+2)", {}}, {"1+", {}}, {"*2", {}}, {"()", {}}, {"5%", {}}, {"2\u22121", {}},
      {"1e3", {}}, {"inf", {}},
  };
  for (const Case& c : cases) expect_reads(c, expr(c.text), "expr");
}

TEST(Expr, TokensConvertUnitsOnlyWhenAsked) {
  auto plain = tokens("2in*(1,5)", false, 1);
  EXPECT_FALSE(plain.has_value());  // letters are no token without units
  auto with = tokens("2in*(1,5)", true, 10);
  ASSERT_TRUE(with.has_value());
  // "2in" uses its own mark, 2 times 25.4; "1,5" has none and takes the scale, 1.5 times 10.
  const std::vector<Tok> want = {Tok::num(50.8), Tok::op('*'), Tok::op('('), Tok::num(15), Tok::op(')')};
  EXPECT_EQ(*with, want);
  // An empty text splits without error into no tokens; it is the Parser that refuses it.
  EXPECT_EQ(tokens("", true, 1), std::vector<Tok>{});
  // A mark must follow its number at once; the marks are case-sensitive.
  EXPECT_FALSE(tokens("2 mm", true, 1).has_value());
  EXPECT_FALSE(tokens("2MM", true, 1).has_value());
}

TEST(Expr, ParserStopsAtWhatContinuesNothing) {
  Parser p(*tokens("1+2)3", false, 1));
  // The sum 1+2 is read and the ")" at position 3 is left alone. This is why read_tokens asks for
  // at_end before it accepts a value.
  EXPECT_EQ(p.sum(), 3);
  EXPECT_EQ(p.pos(), 3u);
  EXPECT_FALSE(p.at_end());
}

// Every "(" and every unary sign is one level; 64 are read, deeper texts are absent and
// never reach the stack's end.
TEST(Expr, NestingIsBoundedAt64Levels) {
  // Builds n brackets around a 1, so the depth is exactly n.
  auto nested = [](size_t n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
  EXPECT_EQ(expr(nested(64)), 1);
  EXPECT_FALSE(expr(nested(65)).has_value());
  EXPECT_EQ(expr(std::string(64, '-') + "5"), 5);
  EXPECT_FALSE(expr(std::string(65, '-') + "5").has_value());
  // Brackets and signs share one counter: 32 of each reach the limit of 64, and one more sign goes
  // over it.
  EXPECT_EQ(expr(std::string(32, '(') + std::string(32, '-') + "2" + std::string(32, ')')), 2);
  EXPECT_FALSE(expr(std::string(32, '(') + std::string(33, '-') + "2" + std::string(32, ')')).has_value());
  // Levels end when their reading does: siblings do not add up.
  std::string wide;
  // A thousand groups of 60 levels would go far over the limit if depth were not given back after
  // each group.
  for (int i = 0; i < 1000; ++i) wide += nested(60) + "+";
  wide += "0";
  EXPECT_EQ(expr(wide), 1000);
  // Deep enough that unbounded recursion could exhaust the stack; the Parser stops at its limit
  // instead.
  for (size_t n : {100'000u}) {
    EXPECT_FALSE(expr(std::string(n, '(')).has_value());
    EXPECT_FALSE(expr(std::string(n, '-') + "1").has_value());
    EXPECT_FALSE(read_kind(std::string(n, '('), LengthMm{1}, true, 0).has_value());
    EXPECT_FALSE(read_kind(std::string(n, '-'), UnitText{"%"}, false, 3).has_value());
  }
}

TEST(Expr, HugeAndTinyNumbers) {
  // A 1 with 199 zeros is finite, but its square, 1e398, is beyond the largest double.
  const std::string digits200 = "1" + std::string(199, '0');
  // In the last row the comma is a decimal mark and the divisor reads as infinity, so -2 divided
  // by it is a zero and only the 3 remains.
  const Case cases[] = {
      {"1" + std::string(399, '0'), {}},           // beyond the largest double
      {digits200 + "*" + digits200, {}},           // an infinite product
      {"0." + std::string(400, '0') + "1", 0},     // underflows to zero
      {"0." + std::string(400, '0') + "1+2", 2},
      {digits200, 1e199},
      {"1/1" + std::string(400, '0'), 0},          // divided by infinity: zero, not a failure
      {"-2/1" + std::string(400, '0') + ",5+3", 3},
  };
  for (const Case& c : cases) expect_reads(c, expr(c.text), "expr");
}

TEST(Expr, ReadKindLengths) {
  struct K {
    std::string text;
    double scale;
    bool negatives;
    double current;
    std::optional<double> want;
  };
  // Some rows fail or succeed late: "2 inches" is read up to "2in" and then meets a "c", which is
  // no token; "1.5 1/2" is no mixed number, so losing its space makes it 1.51/2.
  const K cases[] = {
      {"10", 1, true, 0, 10}, {"10mm", 1, true, 0, 10}, {"1cm", 1, true, 0, 10}, {"2in", 1, true, 0, 50.8},
      {"2\"", 1, true, 0, 50.8}, {"2\u2032\u2032", 1, true, 0, 50.8}, {"1 1/2in", 1, true, 0, 38.1},
      {"1-1/2in", 1, true, 0, 38.1}, {"1   1/2", 1, true, 0, 1.5}, {"1in+1cm", 1, true, 0, 35.4},
      {"2 MM", 1, true, 0, 2}, {"2*3in", 1, true, 0, 152.4}, {"1in+1", 1, true, 0, 26.4},
      {" 2 ", 1, true, 0, 2}, {"1 000", 1, true, 0, 1000}, {"2\u00A0mm", 1, true, 0, 2},
      {"2 inches", 1, true, 0, {}}, {"10%", 1, true, 0, {}}, {"1 - 1/2", 1, true, 0, 0.5},
      {"1/2", 1, true, 0, 0.5}, {"1.5 1/2", 1, true, 0, 1.51 / 2}, {"2inin", 1, true, 0, {}}, {"in", 1, true, 0, {}},
      {"2IN", 1, true, 0, 50.8}, {"2\u0130N", 1, true, 0, {}},  // a dotted capital I keeps its dot: no "in"
      // an inch field
      {"2", 25.4, true, 0, 50.8}, {"2mm", 25.4, true, 0, 2}, {"10cm/2", 25.4, true, 0, 100 / 50.8},
      // no negatives, current 10: a sign is a change
      {"-3", 1, false, 10, 7}, {"+3", 1, false, 10, 13}, {"-10%", 1, false, 10, 9}, {"+10%", 1, false, 10, 11},
      {"+", 1, false, 10, {}}, {"-", 1, false, 10, {}}, {"+%", 1, false, 10, {}}, {"+1cm", 1, false, 10, 20},
      // negatives allowed: -5 is the value, -25% a change
      {"-5", 1, true, 10, -5}, {"-25%", 1, true, 40, 30}, {"+10%", 1, true, 40, 44},
  };
  for (const K& k : cases) {
    expect_reads({k.text, k.want}, read_kind(k.text, LengthMm{k.scale}, k.negatives, k.current),
                 "read_kind mm " + std::to_string(k.scale));
  }
}

TEST(Expr, ReadKindUnitText) {
  struct K {
    std::string text, unit;
    double current;
    std::optional<double> want;
  };
  // "+10%" on 40 appears with two units: where the unit is "%" it adds 10, and in a degree field
  // it is a tenth of the current value.
  const K cases[] = {
      {"50%", "%", 40, 50}, {"+10%", "%", 40, 50}, {"-10%", "%", 40, 30}, {"50%%", "%", 0, 50},
      {"12\u00B0", "\u00B0", 0, 12}, {"+10%", "\u00B0", 40, 44}, {"2+3", "", 0, 5}, {"2mm", "", 0, {}},
      {"5PX", "PX", 0, {}},  // the text is lower-cased, the unit text is not
      {"5px", "px", 0, 5}, {"", "%", 0, {}}, {"%", "%", 0, {}},
      {"5\u03A9", "\u03C9", 0, 5}, {"5\u00C5", "\u00E5", 0, 5},  // capitals beyond ASCII lower-cased too
      // the whole text's lower case: a word's final capital sigma is a final sigma
      {"5\u0391\u03A3", "\u03B1\u03C2", 0, 5}, {"5\u0391\u03A3", "\u03B1\u03C3", 0, {}},
  };
  for (const K& k : cases)
    expect_reads({k.text, k.want}, read_kind(k.text, UnitText{k.unit}, true, k.current), "read_kind " + k.unit);
}

TEST(Expr, ParseNumber) {
  // Unlike expressions, this reader takes exponents and inner white space but no operators.
  // Underflow, as in 1e-400, is zero, while overflow in either direction is refused.
  const Case cases[] = {
      {"12,5", 12.5}, {"1 234,5", 1234.5}, {"1.250,5", {}}, {"- 4", -4}, {"\u22123", -3}, {"1e3", 1000},
      {"1E-2", 0.01}, {"+5", 5}, {" 7\t", 7}, {"1,000.5", {}}, {"1,2,3", {}}, {"inf", {}}, {"+inf", {}},
      {"infinity", {}}, {"NaN", {}}, {"1e309", {}}, {"-1e309", {}}, {"1e-400", 0}, {"3+4", {}}, {"", {}},
      {"--1", {}}, {"+-1", {}}, {"1e", {}}, {"0x10", {}}, {"5mm", {}},
  };
  for (const Case& c : cases) expect_reads(c, parse_number(c.text), "parse_number");
}

TEST(Expr, Scale) {
  struct K {
    std::string unit;
    double factor;
    std::string_view mark;
  };
  // Two rows are easy to misread: scale is case-sensitive, and the double prime, though a length
  // mark in typed text, is no name for the inch unit here.
  const K cases[] = {
      {"in", 1 / 25.4, "in"}, {"\"", 1 / 25.4, "in"}, {"inch", 1 / 25.4, "in"}, {" inches ", 1 / 25.4, "in"},
      {"Inch", 1, "mm"}, {"\u2032\u2032", 1, "mm"}, {"cm", 0.1, "cm"}, {"mm", 1, "mm"}, {"", 1, "mm"},
  };
  for (const K& k : cases) {
    auto [f, m] = Language::scale(k.unit);
    EXPECT_DOUBLE_EQ(f, k.factor) << k.unit;
    EXPECT_EQ(m, k.mark) << k.unit;
  }
}

TEST(Expr, UnitsAndLiterals) {
  Language lang;
  // A whole unit is not its own prefix. A single prime begins the double prime, but the lone byte
  // E2 is only part of a character and does not count.
  for (auto [text, want] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"m", true}, {"c", true}, {"i", true}, {"\u2032", true}, {"mm", false}, {"%", false}, {"\"", false},
           {"", false}, {"\xE2", false}, {"x", false}, {"in", false}})
    EXPECT_EQ(lang.unit_is_prefix(text), want) << "unit_is_prefix " << text;
  // Upper case is refused because is_unit compares the text as it stands; only read_kind
  // lower-cases.
  for (auto [text, want] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"", true}, {" mm ", true}, {"%", true}, {"\u00B0", true}, {"\u2032\u2032", true}, {"\"", true},
           {"inch", false}, {"MM", false}, {"m", false}})
    EXPECT_EQ(lang.is_unit(text), want) << "is_unit " << text;
  // A literal has a single number, so "1+1" fails, and "1e3" fails because "e3" is left over as a
  // unit.
  for (auto [text, want] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"-1,5 mm", true}, {"+2", true}, {" 3.5% ", true}, {"4\"", true}, {"1+1", false}, {"5 px", false},
           {".", false}, {"1e3", false}, {"1.2.3", false}, {"mm", false}, {"", false}, {"--1", false}})
    EXPECT_EQ(lang.is_literal(text), want) << "is_literal " << text;
}

TEST(Expr, ScrubStep) {
  Language lang;
  // NaN gets the smallest step and infinity the largest. The rows just below a power of ten must
  // stay in the lower decade, which a rounded logarithm would miss.
  const std::pair<double, double> cases[] = {
      {0, 0.01}, {9.99, 0.01}, {10, 0.1}, {99, 0.1}, {100, 1}, {-250, 1}, {1e12, 1e6}, {NAN, 0.01}, {INFINITY, 1e6},
      {99.99999999999999, 0.1}, {-999.9999999999999, 1}, {99999999.99999999, 1e5}, {1e8, 1e6},  // just below a power of ten
  };
  // The first argument has no influence on the result. Exact equality holds because the steps come
  // straight from a table of constants.
  for (auto [value, want] : cases) EXPECT_EQ(lang.scrub_step(123, value), want) << value;
}

TEST(Expr, LengthTexts) {
  Language lang;
  EXPECT_EQ(lang.length_number("in", 2, 50.8), "2.00");
  // The 20 decimals asked for are cut to 8: 1.2345678912 cm is written as 1.23456789.
  EXPECT_EQ(lang.length_number("cm", 20, 12.345678912), "1.23456789");
  // The empty unit falls back to millimetres, and with no decimals 2.6 is rounded to 3.
  EXPECT_EQ(lang.length_number("", 0, 2.6), "3");
  expect_reads({"1in", 25.4}, lang.parse_length_mm("1in", 1), "parse_length_mm");
  expect_reads({"2", 50.8}, lang.parse_length_mm("2", 1 / 25.4), "parse_length_mm in");
  // The inverses are infinity, -1, 0 and NaN, none of them a positive finite scale.
  for (double bad : {0.0, -1.0, double(INFINITY), double(NAN)}) EXPECT_FALSE(lang.parse_length_mm("2", bad).has_value()) << bad;
}

TEST(Expr, HostileTextsGiveNothingOrAFiniteNumber) {
  // Grows to about a mebibyte of mixed numbers, signs and opening brackets, with no bracket ever
  // closed.
  std::string big;
  for (int i = 0; big.size() < (1 << 20); ++i) big += i % 7 == 0 ? "*(" : i % 5 == 0 ? "-" : "12345.6789+";
  // The long run of nines overflows; the others hold invalid or cut-off UTF-8, and the last ends
  // in a whole multiplication sign without a right operand. The literal "12" stands apart so that
  // its digits do not join the hex escape.
  const std::string texts[] = {big, std::string(1 << 20, '9'), "\xFF\xFE" "12", "1\xC3", "\xE2\x88", "12\xC3\x97"};
  Language lang;
  for (const std::string& t : texts) {
    for (auto v : {expr(t), parse_number(t), read_kind(t, LengthMm{1}, true, 1), read_kind(t, UnitText{"%"}, false, 1),
                   lang.parse_length_mm(t, 1)})
      if (v) {
        // Either outcome is accepted for these texts, provided that a value, where there is one,
        // is finite.
        EXPECT_TRUE(std::isfinite(*v));
      }
    (void)lang.is_literal(t);
  }
}

}  // namespace
}  // namespace vask_ui::expr
