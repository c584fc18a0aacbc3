/*
 * Tests the parsing and encoding of PDF content streams: what well-formed text turns into, which
 * message malformed text gets, and whether encoded operations parse back unchanged. The image and
 * error tests loop over tables of cases, with SCOPED_TRACE naming the case that failed. No state
 * passes from one test to another.
 */
#include "vask/artwork/content_stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vask_artwork::content {
namespace {

using ::testing::HasSubstr;

// Writes each operation as operator, slash and operand count, so one string comparison checks both
// the order and which operands went to which operator.
std::string ops_text(const std::vector<Operation>& ops) {
  std::string out;
  for (const Operation& op : ops) out += op.op + "/" + std::to_string(op.operands.size()) + " ";
  return out;
}

TEST(ContentStream, OperandsAndOperators) {
  const std::vector<Operation> ops =
      parse("% a comment\nq 1 0 0 1 -2.5 .5 cm /CS0 cs [1 (a) <41 4>] 0 d\n"
            "/OC <</Type/OCMD /OCGs [/x]>> BDC T* ' \" EMC Q 99999999999999999999 w");
  EXPECT_EQ(ops_text(ops), "q/0 cm/6 cs/1 d/2 BDC/2 T*/0 '/0 \"/0 EMC/0 Q/0 w/1 ");
  EXPECT_EQ(ops[1].operands[4].real, -2.5);
  EXPECT_EQ(ops[1].operands[0].kind, Object::Kind::Int);
  EXPECT_EQ(ops[1].operands[5].kind, Object::Kind::Real);
  const Object& array = ops[3].operands[0];
  ASSERT_EQ(array.items.size(), 3u);
  EXPECT_EQ(array.items[1].bytes, "a");
  EXPECT_EQ(array.items[2].bytes, "A@");  // an odd hex digit is padded with 0
  const Object& dict = ops[4].operands[1];
  ASSERT_NE(dict.get("Type"), nullptr);
  EXPECT_TRUE(dict.get("Type")->is_name("OCMD"));
  EXPECT_EQ(ops.back().operands[0].kind, Object::Kind::Real);  // too large for an integer
}

TEST(ContentStream, StringsAndNames) {
  // The escapes cover octal with three digits (\101 is A) and with one (\7), a backslash before a
  // line end, which drops both, and a bare \r\n, which becomes \n. In the name, #20 gives a space
  // while #zz is not hexadecimal and stays as written.
  const std::vector<Operation> ops = parse("(a\\(b\\)c\\\\ \\101\\7 (nest) x\\\ny\r\nz) Tj /Cut#20Contour#zz cs");
  EXPECT_EQ(ops[0].operands[0].bytes, "a(b)c\\ A\x07 (nest) xy\nz");
  EXPECT_EQ(ops[1].operands[0].bytes, "Cut Contour#zz");
}

TEST(ContentStream, InlineImagesStayWhole) {
  // An EI within the data must not end the image: "aEIb" and "EIx" have other characters touching
  // it. With /L 5 the five bytes are taken by count, even though they end in " EI". That text
  // holds a zero byte, so its length, 21, is passed explicitly.
  struct Case {
    const char* name;
    std::string text;
    std::string data;
  } cases[] = {
      {"searched", "q BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\x02 EI Q", "\x01\x02"},
      {"EI inside the data", "BI /W 4 /H 1 ID aEIb\nEIx EI Q", "aEIb\nEIx"},
      {"by length", std::string("BI /L 5 ID a\0 EI EI Q", 21), std::string("a\0 EI", 5)},
      {"empty", "BI ID \nEI Q", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Operation> ops = parse(c.text);
    const auto bi = std::find_if(ops.begin(), ops.end(), [](const Operation& o) { return o.op == "BI"; });
    ASSERT_NE(bi, ops.end());
    ASSERT_EQ(bi->operands.size(), 1u);
    EXPECT_EQ(bi->operands[0].kind, Object::Kind::Image);
    EXPECT_EQ(bi->operands[0].bytes, c.data);
    EXPECT_EQ(ops.back().op, "Q");
  }
}

TEST(ContentStream, SyntaxErrorsAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"(open", "an unterminated string at byte 0"},
      {"<41 zz> Tj", "a bad hexadecimal string at byte 0"},
      {"[1 2", "an unterminated array at byte 0"},
      {"<</A 1", "an unterminated dictionary"},
      {"1 ] w", "an unexpected ']' at byte 2"},
      {"1 >> w", "an unexpected '>>'"},
      {"{ 1 }", "an unexpected '{'"},
      {"1 > w", "a lone '>'"},
      {") w", "an unexpected ')'"},
      {"<<1 2>> BDC", "a dictionary key that isn't a name"},
      {"<</A>> BDC", "a dictionary key without a value"},
      {"[1 m] w", "the operator m inside an array"},
      {"BI /W 1 ID abc", "an inline image without EI"},
      {"BI /W 1", "an inline image without ID"},
      {"1 0 0 1 0 0 cm 5 5", "operands without an operator at byte 15"},
      {"1", "operands without an operator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse(c.text);
      // Reached when parse returns normally, which is the failure here.
      ADD_FAILURE() << "accepted";
    } catch (const SyntaxError& e) {
      EXPECT_THAT(e.display(), HasSubstr(c.message));
    }
  }
  // The brackets balance, so the nesting depth of 100, over the limit of 64, is what gets this
  // refused.
  EXPECT_THROW(parse(std::string(100, '[') + std::string(100, ']')), SyntaxError);
  // 400 digits exceed the range of a double (about 1.8e308), so this is an error, unlike the
  // twenty nines above, which still fit a real.
  std::string long_number(400, '9');
  long_number += ".5 w";
  EXPECT_THROW(parse(long_number), SyntaxError);
  EXPECT_TRUE(parse("").empty());
  EXPECT_TRUE(parse("  % only a comment").empty());
}

TEST(ContentStream, EncodingParsesBackToTheSameOperations) {
  const std::string text = std::string(
                               "q 0.1 -2 3.25 1e0 cm /Na#20me#2F cs (p\\(a\\)r\\\\\\n\\377) Tj [true false null] "
                               "TJ <</K [1 <00ff>] /D <</E 1>>>> BDC BI /W 3 /F [/AHx] ID ") +
                           std::string("\x00\xffZ", 3) + "\nEI EMC Q";
  // 1e0 is no number; it reads as an operator and keeps the operands before it.
  const std::vector<Operation> ops = parse(text);
  // The first check compares whole operations through their defaulted ==; the second requires that
  // encoding the parsed result again gives identical bytes.
  const std::string encoded = encode(ops);
  EXPECT_EQ(parse(encoded), ops);
  EXPECT_EQ(encode(parse(encoded)), encoded);
  // Since the parser reads no exponents, the encoder has to write such a small value in a form
  // without one and still lose no precision.
  Operation tiny{"w", {Object::real_of(1e-300)}};
  EXPECT_EQ(parse(encode({tiny})), std::vector<Operation>{tiny});
}

}  // namespace
}  // namespace vask_artwork::content
