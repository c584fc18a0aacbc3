/*
 * Tests for registration settings: reading and writing them as JSON, converting a cutter
 * description's TOML table, the inks of the marks, the support check and equality. Most cases are
 * rows of input and expected text; small helpers run the code and turn either the result, through
 * debug_text, or a thrown error into one string, so successes and failures share a table. The
 * expected messages include line and column, so changing an input's spacing or a shared fragment
 * also changes the expected positions. JSON cases use the Registration codec directly, while TOML
 * cases read a RegistrationFile first and then call the conversion or the ink methods on it.
 */
#include "core/cutter/registration/registration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvel_core::cutter::registration {
namespace {

// A cutter description holds the registration table under "registration".
struct Description {
  RegistrationFile registration;
};

}  // namespace
}  // namespace corvel_core::cutter::registration

// A specialisation has to be declared in a namespace that encloses the template, so the test's
// namespaces are closed around it and opened again after. It must also stand before convert_toml,
// the first code to read a Description.
template <>
struct vask_base::Record<corvel_core::cutter::registration::Description> {
  using T = corvel_core::cutter::registration::Description;
  static constexpr std::string_view name = "Description";
  // The table is required: a document holding only [transport] fails with "missing field
  // `registration`".
  static void fields(Fields<T>& f) { f.req("registration", &T::registration); }
};

namespace corvel_core::cutter::registration {
namespace {

// Runs f and returns its text, or "error: " and the message when it throws vask_base::Error.
// Another type of exception is not caught, so it fails the test instead of being compared as text.
template <class F>
std::string registration_outcome(F&& f) {
  try {
    return f();
  } catch (const vask_base::Error& e) {
    // The prefix is part of the expected strings, and the ink test looks for it at the start of
    // the text to tell a failure from a result.
    return "error: " + e.display();
  }
}

// Reads straight into a Registration, so the range checks of RegistrationFile::registration() play
// no part. Comparing the diagnostic text covers the chosen variant and its fields in one string.
std::string read_json(std::string_view text) {
  return registration_outcome([&] { return debug_text(vask_base::from_json<Registration>(text)); });
}

// The registration of a description's table, converted as the loader does.
std::string convert_toml(std::string_view table) {
  // Both steps run inside the helper, so an error from the reader and one from registration() come
  // back in the same form.
  return registration_outcome([&] {
    const auto d = vask_base::from_toml<Description>("[registration]\n" + std::string(table));
    return debug_text(d.registration.registration());
  });
}

// A fragment without outer braces, to be joined into larger objects. Its length counts in the
// expected columns: the opening {"system": "points-qr", takes 24 characters and this one 58, so
// the brace that closes an object without a code stands at column 83, where the missing `code` is
// reported.
constexpr const char* kMark = R"("mark": {"shape": "circle", "size_mm": 5, "outset_mm": 10})";
// Holds only the two required keys, so that the other five come from CodeSpec's initialisers.
constexpr const char* kCode = R"("code": {"size_mm": 12, "gap_mm": 3})";
constexpr const char* kCircle = "MarkSpec { shape: Circle, size_mm: 5.0, outset_mm: 10.0 }";
// What kCode must read as. The values it doesn't give are spelled out here, so a changed
// initialiser in CodeSpec, such as quiet_modules 2, shows up as a failure.
constexpr const char* kDefaultCode =
    "CodeSpec { kind: Qr, size_mm: 12.0, ecc: M, quiet_modules: 2, beside: Mark1, gap_mm: 3.0, payload: JobCode }";

TEST(RegistrationJson, ReadingCases) {
  struct Case {
    // Owning strings rather than literals, because many rows are assembled from the fragments
    // above.
    std::string json;
    std::string expected;
  };
  // Copied into std::string so that + joins them with the literals around them.
  const std::string circle = kCircle, code = kDefaultCode;
  // A missing field is reported at the closing bracket: {"size_mm": 5} has 14 characters and fails
  // at column 14. A wrong or repeated one is reported where it stands. The length in array
  // messages leaves out the tag, so ["corner-squares", 5] has length 1 of 2. A key that isn't
  // valid text fails beside the tag, yet passes inside the value of a skipped key, here "x".
  const Case cases[] = {
      // The tag may stand anywhere; keys the variant lacks are skipped.
      {R"({"size_mm": 5, "gap_mm": 2, "system": "corner-squares"})", "CornerSquares { size_mm: 5.0, gap_mm: 2.0 }"},
      {R"({"system": "corner-squares", "size_mm": 5, "colour": "red", "gap_mm": 2})",
       "CornerSquares { size_mm: 5.0, gap_mm: 2.0 }"},
      {R"({"system": "none", "size_mm": 5})", "None"},
      {R"({"system": "none", "system": "none"})", "error: duplicate field `system` at line 1 column 27"},
      {R"({"size_mm": 5})", "error: missing field `system` at line 1 column 14"},
      {R"("none")", "error: invalid type: string \"none\", expected internally tagged enum Registration at line 1 column 6"},
      {R"(7)", "error: invalid type: integer `7`, expected internally tagged enum Registration at line 1 column 1"},
      {R"({"system": "dots"})",
       "error: unknown variant `dots`, expected one of `none`, `corner-squares`, `points-qr`, `graphtec-arms`, "
       "`summa-opos-x`, `roland-crop` at line 1 column 17"},
      {R"({"system": "Corner-Squares"})",
       "error: unknown variant `Corner-Squares`, expected one of `none`, `corner-squares`, `points-qr`, "
       "`graphtec-arms`, `summa-opos-x`, `roland-crop` at line 1 column 27"},
      {R"({"system": 3})", "error: invalid type: integer `3`, expected variant identifier at line 1 column 12"},
      // A tag or key that isn't text fails as the parser does, not as an unknown variant of U+FFFD.
      {R"({"system": "none\ud800"})", "error: unexpected end of hex escape at line 1 column 22"},
      {R"({"system": "none", "\udc00": 1})", "error: lone leading surrogate in hex escape at line 1 column 26"},
      {R"({"system": "none", "x": {"\udc00": 1}})", "None"},
      {R"({"system": "corner-squares", "size_mm": 5})", "error: missing field `gap_mm` at line 1 column 42"},
      {R"({"system": "corner-squares", "size_mm": 5, "gap_mm": 2, "size_mm": 6})",
       "error: duplicate field `size_mm` at line 1 column 65"},
      {R"({"system": "corner-squares", "size_mm": "5", "gap_mm": 2})",
       "error: invalid type: string \"5\", expected f64 at line 1 column 43"},
      // points-qr: per_page false when absent; mark and code required.
      {std::string(R"({"system": "points-qr", )") + kMark + ", " + kCode + "}",
       "PointsQr { mark: " + circle + ", code: " + code + ", per_page: false }"},
      {std::string(R"({"system": "points-qr", "per_page": true, )") + kMark + ", " + kCode + "}",
       "PointsQr { mark: " + circle + ", code: " + code + ", per_page: true }"},
      {std::string(R"({"system": "points-qr", )") + kMark + "}", "error: missing field `code` at line 1 column 83"},
      // MarkSpec and CodeSpec refuse keys that are not theirs.
      {R"({"system": "points-qr", "mark": {"shape": "square", "size_mm": 5, "outset_mm": 1, "colour": 1}, )" +
           std::string(kCode) + "}",
       "error: unknown field `colour`, expected one of `shape`, `size_mm`, `outset_mm` at line 1 column 90"},
      {std::string(R"({"system": "points-qr", )") + kMark + R"(, "code": {"size_mm": 12, "gap_mm": 3, "ecc": "m"}})",
       "error: unknown variant `m`, expected one of `L`, `M`, `Q`, `H` at line 1 column 131"},
      {std::string(R"({"system": "points-qr", )") + kMark +
           R"(, "code": {"size_mm": 12, "gap_mm": 3, "ecc": {"Q": null}, "quiet_modules": 4}})",
       "PointsQr { mark: " + circle +
           ", code: CodeSpec { kind: Qr, size_mm: 12.0, ecc: Q, quiet_modules: 4, beside: Mark1, gap_mm: 3.0, payload: "
           "JobCode }, per_page: false }"},
      {std::string(R"({"system": "points-qr", )") + kMark + R"(, "code": {"size_mm": 12, "gap_mm": 3, "quiet_modules": 2.5}})",
       "error: invalid type: floating point `2.5`, expected u32 at line 1 column 141"},
      {std::string(R"({"system": "points-qr", )") + kMark + R"(, "code": {"size_mm": 12, "gap_mm": 3, "quiet_modules": -1}})",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 140"},
      {std::string(R"({"system": "points-qr", )") + kMark +
           R"(, "code": {"size_mm": 12, "gap_mm": 3, "quiet_modules": 4294967296}})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 148"},
      {std::string(R"({"system": "points-qr", )") + kMark + R"(, "code": {"size_mm": 12, "gap_mm": 3, "kind": "QR"}})",
       "error: unknown variant `QR`, expected `qr` at line 1 column 133"},
      {std::string(R"({"system": "points-qr", )") + kMark + R"(, "code": {"size_mm": 12, "gap_mm": 3, "payload": "{job}"}})",
       "error: unknown variant `{job}`, expected `{code}` at line 1 column 139"},
      {std::string(R"({"system": "points-qr", )") + kMark + R"(, "code": {"size_mm": 12}})",
       "error: missing field `gap_mm` at line 1 column 107"},
      // The mark of the last three systems may be absent or null.
      {R"({"system": "graphtec-arms"})", "GraphtecArms { mark: None }"},
      {R"({"system": "summa-opos-x", "mark": null})", "SummaOposX { mark: None }"},
      {std::string(R"({"system": "roland-crop", )") + kMark + "}", "RolandCrop { mark: Some(" + circle + ") }"},
      // The array form: the tag, then the fields in order.
      {R"(["corner-squares", 5, 2])", "CornerSquares { size_mm: 5.0, gap_mm: 2.0 }"},
      {R"(["corner-squares", 5])",
       "error: invalid length 1, expected struct variant Registration::CornerSquares with 2 elements at line 1 column 21"},
      {R"(["points-qr", ["circle", 5, 10], [ "qr", 12, "M", 2, "mark-1", 3, "{code}"]])",
       "PointsQr { mark: " + circle + ", code: " + code + ", per_page: false }"},
      {R"(["points-qr", ["circle", 5, 10]])",
       "error: invalid length 1, expected struct variant Registration::PointsQr with 3 elements at line 1 column 32"},
      {R"(["graphtec-arms"])", "GraphtecArms { mark: None }"},
      {R"([])", "error: missing field `system` at line 1 column 2"},
  };
  // The input is printed with a failure, since the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(read_json(c.json), c.expected) << c.json;
}

// Fixes the exact written text, key order included, and then checks that what was written reads
// back as an equal value.
TEST(RegistrationJson, WritesEveryKeyInOrderAndReadsBack) {
  Registration::PointsQr p;
  // Only the mark and the two required code values are set. The expected text still has ecc,
  // quiet_modules and per_page, which shows that fields left at their defaults are written as
  // well.
  p.mark = {MarkShape::Square, 5, 10};
  p.code.size_mm = 12;
  p.code.gap_mm = 3;
  const Registration points = p;
  // With false as the second argument the text is on one line and has no spaces; a whole number in
  // a double field is still written with a decimal, 5.0.
  EXPECT_EQ(vask_base::to_json(points, false),
            R"({"system":"points-qr","mark":{"shape":"square","size_mm":5.0,"outset_mm":10.0},)"
            R"("code":{"kind":"qr","size_mm":12.0,"ecc":"M","quiet_modules":2,"beside":"mark-1","gap_mm":3.0,)"
            R"("payload":"{code}"},"per_page":false})");
  // A default Registration holds the variant's first alternative, None, which has no fields, so
  // the tag stands alone.
  EXPECT_EQ(vask_base::to_json(Registration{}, false), R"({"system":"none"})");
  // A missing mark is written as null instead of being left out, and the reading cases show that
  // null reads as missing again.
  EXPECT_EQ(vask_base::to_json(Registration{Registration::GraphtecArms{}}, false), R"({"system":"graphtec-arms","mark":null})");
  // Without the second argument the text is indented by two spaces, one key to a line.
  EXPECT_EQ(vask_base::to_json(Registration{Registration::CornerSquares{5, 2.5}}),
            "{\n  \"system\": \"corner-squares\",\n  \"size_mm\": 5.0,\n  \"gap_mm\": 2.5\n}");
  EXPECT_EQ(vask_base::to_json(MarkInk{MarkChannel::WhiteUnderBlack, 80}, false),
            R"({"channel":"white-under-black","percent":80.0})");

  // One value for each of the six systems. Among the three with an optional mark, two have it and
  // one doesn't, so both written forms are read back.
  const Registration all[] = {Registration{},
                              Registration::CornerSquares{5, 2},
                              points,
                              Registration::GraphtecArms{MarkSpec{MarkShape::Circle, 3, 4}},
                              Registration::SummaOposX{},
                              Registration::RolandCrop{MarkSpec{MarkShape::Square, 1, 0}}};
  for (const auto& r : all) {
    // Equality here compares the variant's index and fields, so a value that came back under
    // another system would fail even with the same fields.
    EXPECT_EQ(vask_base::from_json<Registration>(vask_base::to_json(r)), r) << debug_text(r);
    // The same again for the one-line form, since both layouts must carry the same data.
    EXPECT_EQ(vask_base::from_json<Registration>(vask_base::to_json(r, false)), r) << debug_text(r);
  }
}

// Reads and writes the small types on their own, outside a registration, so that a failure points
// at their own Enum or Record and not at the tagged codec.
TEST(RegistrationJson, BareEnumerationsAndMarkInk) {
  EXPECT_EQ(vask_base::from_json<MarkSystem>(R"("summa-opos-x")"), MarkSystem::SummaOposX);
  // An enumeration may also be given as an object with one key, whose value is null.
  EXPECT_EQ(vask_base::from_json<MarkShape>(R"({"circle": null})"), MarkShape::Circle);
  EXPECT_EQ(vask_base::to_json(MarkSystem::PointsQr), R"("points-qr")");
  // Names are case-sensitive. The wording depends on how many there are: one is named alone, two
  // are joined with "or", and longer lists start with "one of".
  EXPECT_EQ(registration_outcome([] { return debug_text(vask_base::from_json<MarkShape>(R"("Square")")); }),
            "error: unknown variant `Square`, expected `square` or `circle` at line 1 column 8");
  // The position is the end of the unknown key, not of its value: the closing quote of "x" is
  // character 38.
  EXPECT_EQ(registration_outcome([] { return debug_text(vask_base::from_json<MarkInk>(R"({"channel": "black", "percent": 1, "x": 1})")); }),
            "error: unknown field `x`, expected `channel` or `percent` at line 1 column 38");
  // Both fields are required once an ink is given, although MarkInk has initialisers for them;
  // those serve only when there is no ink entry at all.
  EXPECT_EQ(registration_outcome([] { return debug_text(vask_base::from_json<MarkInk>(R"({"channel": "black"})")); }),
            "error: missing field `percent` at line 1 column 20");
  // The array form needs both values too, and the message counts those it found.
  EXPECT_EQ(registration_outcome([] { return debug_text(vask_base::from_json<MarkInk>(R"(["white"])")); }),
            "error: invalid length 1, expected struct MarkInk with 2 elements at line 1 column 9");
}

// Takes tables through reading and registration(). The two sources of errors can be told apart by
// their text: the reader's messages end with a line and column, those of registration() have no
// position.
TEST(RegistrationTable, Conversion) {
  struct Case {
    const char* table;
    const char* expected;
  };
  // The corner-squares rows work on both sides of the limit, outset minus half the size: 2.5 - 2.5
  // = 0 passes, 2 - 2.5 = -0.5 fails, and 10 - 6/2 gives a gap of 7. That last row also sets
  // per_page, which this system ignores without an error. The row with both a circle and a code
  // has two faults and expects the one about the shape, which fixes the order of the checks. The
  // nan rows make sure that the comparisons refuse NaN.
  const Case cases[] = {
      {"system = \"none\"\n", "None"},
      {"system = \"none\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 5 }\n",
       "error: registration \"none\" has no marks or code"},
      {"system = \"none\"\ncode = { size_mm = 5, gap_mm = 1 }\n", "error: registration \"none\" has no marks or code"},
      // corner-squares: the outset is measured to the square's centre.
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 2.5 }\n",
       "CornerSquares { size_mm: 5.0, gap_mm: 0.0 }"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 2 }\n",
       "error: a corner square's outset (2 mm) is from its centre, so at least half its size (2.5 mm)"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 4, outset_mm = 1.5 }\n",
       "error: a corner square's outset (1.5 mm) is from its centre, so at least half its size (2 mm)"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 4, outset_mm = 2 }\n",
       "CornerSquares { size_mm: 4.0, gap_mm: 0.0 }"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 0, outset_mm = 3 }\n",
       "error: a corner square's outset (3 mm) is from its centre, so at least half its size (0 mm)"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = nan, outset_mm = 3 }\n",
       "error: a corner square's outset (3 mm) is from its centre, so at least half its size (NaN mm)"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 6, outset_mm = 10 }\nper_page = true\n",
       "CornerSquares { size_mm: 6.0, gap_mm: 7.0 }"},
      {"system = \"corner-squares\"\n",
       "error: corner-squares registration needs mark = { shape, size_mm, outset_mm }"},
      {"system = \"corner-squares\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 5 }\n"
       "code = { size_mm = 5, gap_mm = 1 }\n",
       "error: corner-squares marks are squares"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 5 }\n"
       "code = { size_mm = 5, gap_mm = 1 }\n",
       "error: corner-squares registration has no code"},
      {"system = \"corner-squares\"\nmark = { size_mm = 5, outset_mm = 5 }\n", "error: missing field `shape` at line 3 column 37"},
      // points-qr
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 0 }\n"
       "code = { size_mm = 12, gap_mm = 3 }\nper_page = true\n",
       "PointsQr { mark: MarkSpec { shape: Circle, size_mm: 5.0, outset_mm: 0.0 }, code: CodeSpec { kind: Qr, "
       "size_mm: 12.0, ecc: M, quiet_modules: 2, beside: Mark1, gap_mm: 3.0, payload: JobCode }, per_page: true }"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 1 }\n",
       "error: points-qr registration needs a mark and a code"},
      {"system = \"points-qr\"\ncode = { size_mm = 12, gap_mm = 3 }\n",
       "error: points-qr registration needs a mark and a code"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 1 }\ncode = { size_mm = 0, gap_mm = 3 }\n",
       "error: the marks and the code need a size above 0"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = -1 }\ncode = { size_mm = 9, gap_mm = 3 }\n",
       "error: the marks and the code need a size above 0"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = nan, outset_mm = 1 }\ncode = { size_mm = 9, gap_mm = 3 }\n",
       "error: the marks and the code need a size above 0"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 1 }\ncode = { size_mm = 12 }\n",
       "error: missing field `gap_mm` at line 4 column 23"},
      // The last three: stored, and refused only where marks are laid out.
      {"system = \"summa-opos-x\"\n", "SummaOposX { mark: None }"},
      {"system = \"graphtec-arms\"\nmark = { shape = \"square\", size_mm = 3, outset_mm = 0 }\n",
       "GraphtecArms { mark: Some(MarkSpec { shape: Square, size_mm: 3.0, outset_mm: 0.0 }) }"},
      {"system = \"roland-crop\"\ncode = { size_mm = 5, gap_mm = 1 }\n",
       "error: Roland crop marks have no code beside them"},
      {"system = \"graphtec-arms\"\ncode = { size_mm = 5, gap_mm = 1 }\n",
       "error: Graphtec ARMS marks have no code beside them"},
      {"system = \"graphtec-arms\"\nmark = { shape = \"square\", size_mm = 0, outset_mm = 1 }\n",
       "error: the marks need a size above 0"},
      {"system = \"summa-opos-x\"\nmark = { shape = \"square\", size_mm = 2, outset_mm = -0.5 }\n",
       "error: the marks need a size above 0"},
      // Reader messages.
      {"mark = { shape = \"square\", size_mm = 5, outset_mm = 5 }\n", "error: missing field `system` at line 1 column 14"},
      {"system = \"corner-squares\"\ncolour = \"red\"\n",
       "error: unknown field `colour`, expected one of `system`, `mark`, `code`, `per_page`, `reading`, `ink` at line 3 column 6"},
      {"system = \"none\"\nreading = \"Device-on-load\"\n",
       "error: unknown variant `Device-on-load`, expected one of `device-on-load`, `operator-then-send`, `none` at line 3 column 26"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", size_mm = 5, outset_mm = 5, colour = 1 }\n",
       "error: unknown field `colour`, expected one of `shape`, `size_mm`, `outset_mm` at line 3 column 61"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 1 }\n"
       "code = { size_mm = 12, gap_mm = 3, ecc = \"q\" }\n",
       "error: unknown variant `q`, expected one of `L`, `M`, `Q`, `H` at line 4 column 44"},
      {"system = \"corner-squares\"\nmark = { shape = {}, size_mm = 5, outset_mm = 5 }\n",
       "error: wanted exactly 1 element, found 0 elements at line 3 column 19"},
      {"system = \"corner-squares\"\nmark = { shape = 1, size_mm = 5, outset_mm = 5 }\n", "error: wanted string or table at line 3 column 18"},
      {"system = \"corner-squares\"\nmark = { shape = { square = 1 }, size_mm = 5, outset_mm = 5 }\n",
       "error: expected table, found integer at line 3 column 29"},
      // The kind found, not its value.
      {"system = \"corner-squares\"\nmark = { shape = { square = \"x\" }, size_mm = 5, outset_mm = 5 }\n",
       "error: expected table, found string at line 3 column 31"},
      {"system = \"corner-squares\"\nmark = { shape = { square = 2.5 }, size_mm = 5, outset_mm = 5 }\n",
       "error: expected table, found floating point at line 3 column 31"},
      {"system = \"corner-squares\"\nmark = { shape = { square = 1979-05-27 }, size_mm = 5, outset_mm = 5 }\n",
       "error: expected table, found datetime at line 3 column 38"},
      {"system = \"corner-squares\"\nmark = { shape = { square = [1] }, size_mm = 5, outset_mm = 5 }\n",
       "error: expected empty array at line 3 column 31"},
      {"system = \"corner-squares\"\nmark = { shape = \"square\", shape = \"circle\", size_mm = 5, outset_mm = 5 }\n",
       "error: duplicate field `shape` at line 3 column 36"},
      // Enumerations as one-key tables, records as arrays.
      {"system = { corner-squares = {} }\nmark = { shape = { square = [] }, size_mm = 5, outset_mm = 3 }\n",
       "CornerSquares { size_mm: 5.0, gap_mm: 0.5 }"},
      {"system = \"corner-squares\"\nmark = [\"square\", 5, 3]\n", "CornerSquares { size_mm: 5.0, gap_mm: 0.5 }"},
      {"system = \"corner-squares\"\nmark = [\"square\", 5]\n",
       "error: invalid length 2, expected struct MarkSpec with 3 elements at line 3 column 20"},
      {"system = \"points-qr\"\nmark = [\"circle\", 5, 1]\ncode = [\"qr\", 12]\n",
       "error: invalid length 2, expected struct CodeSpec with 7 elements at line 4 column 17"},
      {"system = \"points-qr\"\nmark = [\"circle\", 5, 1]\ncode = [\"qr\", 12, \"H\", 0, \"mark-1\", 2]\n",
       "PointsQr { mark: MarkSpec { shape: Circle, size_mm: 5.0, outset_mm: 1.0 }, code: CodeSpec { kind: Qr, "
       "size_mm: 12.0, ecc: H, quiet_modules: 0, beside: Mark1, gap_mm: 2.0, payload: JobCode }, per_page: false }"},
      {"system = \"points-qr\"\nmark = { shape = \"circle\", size_mm = 5, outset_mm = 1 }\n"
       "code = { size_mm = 12, gap_mm = 3, quiet_modules = 2.5 }\n",
       "error: invalid type: floating point `2.5`, expected u32 at line 4 column 54"},
  };
  // The table is printed with a failure; the position in a message counts the header line that
  // convert_toml adds.
  for (const auto& c : cases) EXPECT_EQ(convert_toml(c.table), c.expected) << c.table;

  // The whole table as an array of its six values, and one value too many.
  auto whole = [](std::string_view doc) {
    // Takes a whole document and adds no header, so positions here are those of the text as
    // written.
    return registration_outcome([&] { return debug_text(vask_base::from_toml<Description>(doc).registration.registration()); });
  };
  // Only the first two of six values are given; the rest may be missing from the end. Size 4 and
  // outset 2 leave a gap of 2 - 2 = 0.
  EXPECT_EQ(whole("registration = [\"corner-squares\", [\"square\", 4, 2]]\n"),
            "CornerSquares { size_mm: 4.0, gap_mm: 0.0 }");
  // The six values before the extra one would already be refused by registration(), since "none"
  // takes no mark or code. The expected message is about the length, which shows that the count is
  // checked during reading, before any conversion.
  EXPECT_EQ(whole("registration = [\"none\", [\"square\", 4, 2], [\"qr\", 1, \"M\", 2, \"mark-1\", 1], false, \"none\", {}, 1]\n"),
            "error: invalid length 7, expected struct RegistrationFile with 6 elements at line 1 column 95");
  // A value of the wrong type is named together with the record that was expected.
  EXPECT_EQ(whole("registration = 5\n"), "error: invalid type: integer `5`, expected struct RegistrationFile at line 1 column 16");
  // The document is valid TOML but has no registration table, which is an error and not a default
  // of "none".
  EXPECT_EQ(whole("[transport]\nkind = \"file\"\n"), "error: missing field `registration` at line 2 column 14");
}

// Checks the reading chosen for each system when the table gives none, and that a given one is
// kept.
TEST(RegistrationTable, ReadingDefaultsBySystem) {
  struct Case {
    const char* table;
    Reading reading;
  };
  // The first six rows cover each system without a reading. The last two set one that differs from
  // the system's default, once towards none and once away from it, so a default that overrode the
  // table would be caught.
  const Case cases[] = {
      {"system = \"none\"\n", Reading::None},
      {"system = \"points-qr\"\n", Reading::DeviceOnLoad},
      {"system = \"corner-squares\"\n", Reading::OperatorThenSend},
      {"system = \"graphtec-arms\"\n", Reading::OperatorThenSend},
      {"system = \"summa-opos-x\"\n", Reading::OperatorThenSend},
      {"system = \"roland-crop\"\n", Reading::OperatorThenSend},
      {"system = \"points-qr\"\nreading = \"none\"\n", Reading::None},
      {"system = \"none\"\nreading = \"operator-then-send\"\n", Reading::OperatorThenSend},
  };
  // Reads the RegistrationFile directly and never calls registration(). That is why "points-qr"
  // may stand here without the mark and code that the conversion would demand.
  for (const auto& c : cases)
    EXPECT_EQ(vask_base::from_toml<RegistrationFile>(c.table).reading_or_default(), c.reading) << c.table;
}

// Covers the ink table from reading to lookup: the default when nothing is given, the limits of
// percent, which bad entry is reported first, and the choice by media kind.
TEST(MarkInksTest, ReadingAndValidation) {
  auto inks = [](std::string_view ink_table) {
    return vask_base::from_toml<RegistrationFile>("system = \"none\"\n" + std::string(ink_table)).mark_inks();
  };
  // mark_inks() does no checking of its own, so validate() is called as a separate step. An error
  // from either step ends up in the returned text.
  auto check = [&](std::string_view ink_table) {
    return registration_outcome([&] {
      const MarkInks m = inks(ink_table);
      m.validate();
      return debug_text(m);
    });
  };
  // Without "ink", and with only media kinds: the default is black at 100 percent.
  EXPECT_EQ(check(""), "MarkInks { default: MarkInk { channel: Black, percent: 100.0 }, media: {} }");
  // A table with only a media kind leaves the default ink at its initial black and 100, and the
  // kind is stored beside it.
  EXPECT_EQ(check("[ink.film]\nchannel = \"white\"\npercent = 80\n"),
            "MarkInks { default: MarkInk { channel: Black, percent: 100.0 }, media: {\"film\": MarkInk { channel: "
            "White, percent: 80.0 }} }");
  struct Case {
    const char* table;
    const char* expected;  // nullptr: valid
  };
  // The limits are tested from both sides: 100 passes, 100.5 fails, 0 fails, and 0.5 passes, as
  // the row that goes on to report paper shows. Rows with two bad entries fix the order: the
  // default comes before film, and a comes before b although the file has b first. The later rows
  // fail during reading, so validate() is not reached.
  const Case cases[] = {
      {"[ink.default]\nchannel = \"black\"\npercent = 100\n", nullptr},
      {"[ink.default]\nchannel = \"black\"\npercent = 100.5\n",
       "error: the marks' default ink is 100.5 %: it must be above 0 and at most 100"},
      {"[ink.default]\nchannel = \"black\"\npercent = 0\n",
       "error: the marks' default ink is 0 %: it must be above 0 and at most 100"},
      {"[ink.default]\nchannel = \"black\"\npercent = 120\n",
       "error: the marks' default ink is 120 %: it must be above 0 and at most 100"},
      {"[ink.default]\nchannel = \"black\"\npercent = nan\n",
       "error: the marks' default ink is NaN %: it must be above 0 and at most 100"},
      {"[ink.default]\nchannel = \"black\"\npercent = 0\n[ink.film]\nchannel = \"white\"\npercent = 150\n",
       "error: the marks' default ink is 0 %: it must be above 0 and at most 100"},
      {"[ink.b]\nchannel = \"white\"\npercent = 150\n[ink.a]\nchannel = \"white\"\npercent = -1\n",
       "error: the marks' a ink is -1 %: it must be above 0 and at most 100"},
      // Name order is byte order: "z" (7A) before "é" (C3 A9), whatever the file's order.
      {"[ink.\"\xc3\xa9\"]\nchannel = \"white\"\npercent = 0\n[ink.z]\nchannel = \"white\"\npercent = 0\n",
       "error: the marks' z ink is 0 %: it must be above 0 and at most 100"},
      {"[ink.film]\nchannel = \"white\"\npercent = 0.5\n[ink.paper]\nchannel = \"black\"\npercent = 0\n",
       "error: the marks' paper ink is 0 %: it must be above 0 and at most 100"},
      {"[ink.film]\nchannel = \"White\"\npercent = 50\n",
       "error: unknown variant `White`, expected one of `black`, `white`, `white-under-black` at line 3 column 17"},
      {"[ink.film]\nchannel = \"white\"\npercent = 50\nextra = 1\n",
       "error: unknown field `extra`, expected `channel` or `percent` at line 5 column 5"},
      {"[ink.film]\nchannel = \"white\"\n", "error: missing field `percent` at line 2 column 10"},
      {"ink = 3\n", "error: invalid type: integer `3`, expected struct MarkInks at line 2 column 7"},
      {"ink = [1]\n", "error: invalid type: sequence, expected struct MarkInks at line 2 column 9"},
  };
  for (const auto& c : cases) {
    const std::string got = check(c.table);
    // For a valid row only the absence of a leading "error" is tested. rfind with position 0 can
    // match at the very start only, so the word further on in the text would not count.
    if (c.expected) EXPECT_EQ(got, c.expected) << c.table;
    else EXPECT_EQ(got.rfind("error", 0), std::string::npos) << c.table << got;
  }

  // The ink for a media kind: an exact, case-sensitive match, else the default.
  const MarkInks m = inks("[ink.default]\nchannel = \"black\"\npercent = 90\n[ink.film]\nchannel = \"white\"\npercent = 70\n");
  // for_kind returns a reference into the MarkInks, so the inks are kept in a named object while
  // the results are compared.
  EXPECT_EQ(m.for_kind("film"), (MarkInk{MarkChannel::White, 70}));
  // Differs from the stored key only in the case of one letter, and must fall back to the default.
  EXPECT_EQ(m.for_kind("Film"), (MarkInk{MarkChannel::Black, 90}));
  // No media kind at all also gives the default, without a lookup.
  EXPECT_EQ(m.for_kind(std::nullopt), (MarkInk{MarkChannel::Black, 90}));
}

// Only the system decides whether a registration is supported; its sizes and marks are not looked
// at.
TEST(RegistrationChecks, CheckSupported) {
  struct Case {
    Registration registration;
    const char* expected;  // nullptr: supported
  };
  // PointsQr{} passes although its sizes are all 0, since judging those is left to the conversion.
  // For the refused systems the mark makes no difference: two rows have none and the last has one.
  const Case cases[] = {
      {Registration{}, nullptr},
      {Registration::CornerSquares{5, 1}, nullptr},
      {Registration::PointsQr{}, nullptr},
      {Registration::GraphtecArms{},
       "Graphtec ARMS marks aren't in Tavelon yet: they come with that cutter. For now choose a cutter with four corner "
       "squares, or four points and a QR code."},
      {Registration::SummaOposX{},
       "Summa OPOS X marks aren't in Tavelon yet: they come with that cutter. For now choose a cutter with four corner "
       "squares, or four points and a QR code."},
      {Registration::RolandCrop{MarkSpec{}},
       "Roland crop marks aren't in Tavelon yet: they come with that cutter. For now choose a cutter with four corner "
       "squares, or four points and a QR code."},
  };
  for (const auto& c : cases) {
    const std::string got = registration_outcome([&] {
      c.registration.check_supported();
      // check_supported() returns nothing, so this text stands for having come through without an
      // error.
      return std::string("ok");
    });
    EXPECT_EQ(got, c.expected ? "error: " + std::string(c.expected) : "ok") << debug_text(c.registration);
  }
}

// Changes one thing at a time, so that a field left out of a comparison would be noticed.
TEST(RegistrationChecks, Equality) {
  Registration::PointsQr a;
  a.mark = {MarkShape::Circle, 5, 10};
  a.code.size_mm = 12;
  a.code.gap_mm = 3;
  // Copies of one complete value, each then changed in a single field: two inside the nested code
  // and one in the variant itself.
  Registration::PointsQr quiet = a, paged = a, ecc = a;
  quiet.code.quiet_modules = 4;
  paged.per_page = true;
  ecc.code.ecc = Ecc::H;
  // Two separately built values with the same contents must be equal, which proves that the
  // differences below come from the changed fields alone.
  EXPECT_EQ(Registration{a}, Registration{a});
  EXPECT_NE(Registration{a}, Registration{quiet});
  EXPECT_NE(Registration{a}, Registration{paged});
  EXPECT_NE(Registration{a}, Registration{ecc});
  EXPECT_EQ(Registration{}, Registration{});
  // Both sides are default-made, yet they hold different systems.
  EXPECT_NE(Registration{}, Registration{Registration::GraphtecArms{}});
  // Same fields, other system.
  EXPECT_NE(Registration{Registration::GraphtecArms{}}, Registration{Registration::SummaOposX{}});
  // A missing mark and a mark with default values are different settings, even though the second
  // adds no chosen numbers.
  EXPECT_NE(Registration{Registration::GraphtecArms{}}, Registration{Registration::GraphtecArms{MarkSpec{}}});
  // A NaN field makes a registration unequal even to itself.
  const Registration nan = Registration::CornerSquares{std::numeric_limits<double>::quiet_NaN(), 1};
  // The same object stands on both sides, so this would also fail if the comparison took a
  // shortcut for identical addresses instead of comparing the fields.
  EXPECT_NE(nan, nan);
}

}  // namespace
}  // namespace corvel_core::cutter::registration
