/*
 * Declares small demo records and checks that reading them from JSON and TOML and writing them
 * back gives exact texts, values and error messages. The Record and Enum specialisations drive the
 * codecs: Printer's fields pull in Roll, Drops and Mode, so one read passes through the nested
 * records, containers and enumeration together. The error helpers turn a failed read into text,
 * which the tables of cases compare whole, positions included. sample() gives the value behind the
 * golden JSON and TOML texts. The remaining tests call the parsers and writers directly, on
 * nesting, escapes, section layout and float digits.
 */
#include "vask/base/record.hpp"

#include <gtest/gtest.h>

#include "vask/base/warnings.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace demo {

// Builtin is the zero value, so a value-initialised Mode is a valid one and matches Printer's own
// default.
enum class Mode { Builtin, Icc, LinearizationOnly };

// The defaulted comparison is exact, doubles included, so the round-trip tests accept no rounding.
struct Roll {
  double width_mm = 0;
  double price = 0.0;
  bool operator==(const Roll&) const = default;
};

// Covers a fixed-length array, a 32-bit float and an 8-bit integer, each with a limit or rounding
// of its own: two volumes, or a white_level of 256, are refused.
struct Drops {
  std::array<double, 3> volume_pl{};
  float medium_start = 0;
  // A non-zero default, so a test can tell a field left at its default from one that was merely
  // zeroed.
  uint8_t white_level = 3;
  bool operator==(const Drops&) const = default;
};

// Has a member for most kinds of codec: text, enumeration, integer, record, vector, optional,
// pair, map and set. The initialisers here are what a read leaves in fields the input omits.
struct Printer {
  std::string name;
  Mode mode = Mode::Builtin;
  uint32_t xdpi = 0;
  Roll roll;
  std::vector<Drops> drops;
  std::optional<std::string> cutter;
  std::vector<std::pair<uint32_t, uint32_t>> resolutions;
  std::map<std::string, float> limits;
  std::set<std::string> tags;
  bool operator==(const Printer&) const = default;
};

// The only record here that refuses unknown keys; Printer, Roll and Drops skip them.
struct Strict {
  std::string a;
  int32_t b = 7;
  bool operator==(const Strict&) const = default;
};

}  // namespace demo

// Stands outside demo because a specialisation must be declared in a namespace enclosing its
// template, and ahead of the tests because it must be seen before a read or write of Printer
// instantiates the codec for Mode.
template <>
struct vask_base::Enum<demo::Mode> {
  static constexpr std::string_view name = "Mode";
  // The order here is the order in which an \"unknown variant\" message lists the names, so the
  // expected messages below depend on it. Matching is by exact text: `ICC` isn't `icc`.
  static constexpr std::array<std::pair<demo::Mode, std::string_view>, 3> values{
      {{demo::Mode::Builtin, "builtin"}, {demo::Mode::Icc, "icc"}, {demo::Mode::LinearizationOnly, "linearization-only"}}};
};

// Takes no array form, so `\"roll\": [1]` fails as a sequence where struct Roll was expected,
// before its elements are looked at.
template <>
struct vask_base::Record<demo::Roll> {
  static constexpr std::string_view name = "Roll";
  // Naming the concrete Fields type instead of `auto&` compiles the body right here, which costs
  // nothing extra as this is the file that uses the record.
  static void fields(Fields<demo::Roll>& f) {
    f.req("width_mm", &demo::Roll::width_mm);
    f.opt("price", &demo::Roll::price);
  }
};

template <>
struct vask_base::Record<demo::Drops> {
  static constexpr std::string_view name = "Drops";
  static void fields(Fields<demo::Drops>& f) {
    f.req("volume_pl", &demo::Drops::volume_pl);
    f.req("medium_start", &demo::Drops::medium_start);
    f.opt("white_level", &demo::Drops::white_level);
    // Array values are matched to fields in the order declared above, so reordering them changes
    // the accepted form. `[[1, 2, 3], 0.25]` leaves off the optional white_level and gets 3; `[[1,
    // 2, 3]]` lacks the required medium_start and fails with invalid length 1.
    f.accept_array();
  }
};

// The order of these calls is the order of keys in the JSON output, so moving one changes the
// golden texts.
template <>
struct vask_base::Record<demo::Printer> {
  static constexpr std::string_view name = "Printer";
  static void fields(Fields<demo::Printer>& f) {
    f.req("name", &demo::Printer::name);
    f.opt("mode", &demo::Printer::mode);
    f.req("xdpi", &demo::Printer::xdpi);
    f.req("roll", &demo::Printer::roll);
    // A plain opt is written even when empty, as an empty array; it is only reading that may do
    // without it.
    f.opt("drops", &demo::Printer::drops);
    // Without the skip rule an unset cutter would be written as a null node.
    f.opt_skip_empty("cutter", &demo::Printer::cutter);
    f.opt("resolutions", &demo::Printer::resolutions);
    f.opt_skip_empty("limits", &demo::Printer::limits);
    // sample() sets no tags, so this rule is why the golden texts contain none.
    f.opt_skip_empty("tags", &demo::Printer::tags);
  }
};

template <>
struct vask_base::Record<demo::Strict> {
  static constexpr std::string_view name = "Strict";
  static void fields(Fields<demo::Strict>& f) {
    f.req("a", &demo::Strict::a);
    f.opt("b", &demo::Strict::b);
    // Makes the reader stop at the first key outside `a` and `b`, with both names in the message.
    f.deny_unknown();
  }
};

namespace vask_base {
namespace {

using demo::Printer;
using demo::Strict;

// Gives the message of a failed read of Printer, or \"no error\" when it succeeds, so both
// outcomes fit one column of expected texts. Only Error is caught: another exception type escapes
// and fails the test.
std::string json_error(std::string_view text) {
  try {
    (void)from_json<Printer>(text);
  } catch (const Error& e) {
    return e.display();
  }
  return "no error";
}

// The TOML counterpart of json_error. Parsing happens inside the try as well, so syntax errors and
// errors of the record come back the same way.
std::string toml_error(std::string_view text) {
  try {
    (void)from_toml<Printer>(text);
  } catch (const Error& e) {
    return e.display();
  }
  return "no error";
}

// The exception type must be named by the caller and must have display(); the callable's type is
// deduced. Used where the call isn't a read of Printer.
template <class T>
std::string error_of(auto&& f) {
  try {
    f();
  } catch (const T& e) {
    return e.display();
  }
  return "no error";
}

// A missing field is placed at the closing brace of the table that lacks it: in the first case
// `name` is reported at column 40, the outer brace, while in the second `width_mm` is at column
// 37, the inner one.
TEST(RecordJson, Messages) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Columns are byte columns of the last byte read, lines from 1.
  const Case cases[] = {
      {R"({"xdpi": 720, "roll": {"width_mm": 600}})", "missing field `name` at line 1 column 40"},
      {R"({"name": "a", "xdpi": 720, "roll": {}})", "missing field `width_mm` at line 1 column 37"},
      {R"({"name": "a", "name": "b", "xdpi": 1, "roll": {"width_mm": 1}})", "duplicate field `name` at line 1 column 20"},
      {R"({"name": 5, "xdpi": 1, "roll": {"width_mm": 1}})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name": "a", "xdpi": "720", "roll": {"width_mm": 1}})",
       "invalid type: string \"720\", expected u32 at line 1 column 27"},
      {R"({"name": "a", "xdpi": -1, "roll": {"width_mm": 1}})", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {R"({"name": "a", "xdpi": 1.5, "roll": {"width_mm": 1}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": true}})",
       "invalid type: boolean `true`, expected f64 at line 1 column 50"},
      {R"({"name": "a", "xdpi": 1, "roll": [1]})", "invalid type: sequence, expected struct Roll at line 1 column 36"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": "ICC"})",
       "unknown variant `ICC`, expected one of `builtin`, `icc`, `linearization-only` at line 1 column 63"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": 3})",
       "invalid type: integer `3`, expected string or map at line 1 column 59"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": {"icc": null, "builtin": null}})",
       "invalid value: map, expected map with a single key at line 1 column 88"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "drops": [[[1, 2], 0.5]]})",
       "invalid length 2, expected an array of length 3 at line 1 column 67"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "drops": [[[1, 2, 3]]]})",
       "invalid length 1, expected struct Drops with 3 elements at line 1 column 71"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "drops": [{"volume_pl": [1,2,3], "medium_start": 0, "white_level": 256}]})",
       "invalid value: integer `256`, expected u8 at line 1 column 120"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "cutter": null, "resolutions": [[1]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 85"},
      {"{\"name\": \"a\",\n \"xdpi\": 1,\n \"roll\": {\"width_mm\": 1}} x", "trailing characters at line 3 column 27"},
      {R"({"name": "a",})", "trailing comma at line 1 column 14"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name": "a")", "EOF while parsing an object at line 1 column 12"},
      {R"([1, 2)", "EOF while parsing a list at line 1 column 5"},
      {R"({"name": "a\q"})", "invalid escape at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({name: 1})", "key must be a string at line 1 column 2"},
      {R"({"n": 01})", "invalid number at line 1 column 8"},
      // A number past the double range or a lone surrogate fails where a field reads it; a key
      // no field names is skipped whatever it holds (here the record then lacks its name).
      {R"({"n": 1e999})", "missing field `name` at line 1 column 12"},
      {R"({"n": [-1e999, "\ud800"], "name": "a", "xdpi": 1, "roll": {"width_mm": 1}})", "no error"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": -1e999}})", "number out of range at line 1 column 52"},
      {R"({"name": "a", "xdpi": 1e999, "roll": {"width_mm": 1}})", "number out of range at line 1 column 27"},
      {R"({"name": "a\udc00b", "xdpi": 1, "roll": {"width_mm": 1}})", "lone leading surrogate in hex escape at line 1 column 17"},
      {R"({"name": "\ud800x", "xdpi": 1, "roll": {"width_mm": 1}})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": "\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 71"},
      {R"({"\ud800": 1})", "unexpected end of hex escape at line 1 column 8"},
      // So does a key that isn't text: where a record or map reads the object's keys, not inside
      // a value no field names.
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "x": {"\ud800": 1}, "y": [{"a\udc00": [1e999]}]})", "no error"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1, "\udc00": 1}})", "lone leading surrogate in hex escape at line 1 column 56"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "drops": [{"\ud800": 1}]})", "unexpected end of hex escape at line 1 column 68"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "limits": {"c\ud800": 1}})", "unexpected end of hex escape at line 1 column 69"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": {"\ud800": null}})", "unexpected end of hex escape at line 1 column 66"},
      // A unit variant's value is read: the parser's reason, not a made-up "inf" or U+FFFD.
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": {"icc": 1e999}})", "number out of range at line 1 column 71"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "mode": {"icc": "\ud800"}})", "unexpected end of hex escape at line 1 column 73"},
      {R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "tags": ["\ud800"]})", "unexpected end of hex escape at line 1 column 66"},
      {R"({"n": tru})", "expected ident at line 1 column 10"},
  };
  for (const auto& c : cases) {
    // The whole message is compared, so a change of wording or of position in the reader or the
    // parser shows up here.
    EXPECT_EQ(json_error(c.json), c.message) << c.json;
    // Where a field reads what the parser couldn't take, it fails as the strict parser does.
    const std::string strict = error_of<Error>([&] { (void)parse_json(c.json); });
    // Tells by the parser's wording whether the text holds a number or string that can't be
    // represented. Rewording those parser messages would quietly switch off the comparison below.
    const bool unreadable = strict.find("out of range") != std::string::npos || strict.find("surrogate") != std::string::npos ||
                            strict.find("hex escape") != std::string::npos;
    // As a string_view the message is compared by content; comparing the const char* with a
    // literal would compare addresses.
    const std::string_view message = c.message;
    // Leaves out the cases where the value sits under an unknown key. `{\"n\": 1e999}` fails in
    // the plain parser as out of range, but the record reader skips `n` and then finds `name`
    // missing, so the two messages rightly differ.
    if (unreadable && message != "no error" && message.find("missing field") == std::string_view::npos) {
      EXPECT_EQ(message, strict) << c.json;
    }
  }
}

TEST(RecordJson, UnknownFieldListsForms) {
  auto strict = [](std::string_view text) { return error_of<Error>([&] { (void)from_json<Strict>(text); }); };
  // Column 14 is the closing quote of the key `c`, not its value: an unknown key is reported at
  // the key.
  EXPECT_EQ(strict(R"({"a": "x", "c": 1})"), "unknown field `c`, expected `a` or `b` at line 1 column 14");
  // Unknown keys are skipped where the record allows it, whatever their value.
  Printer p = from_json<Printer>(R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1, "x": [{}]}, "zzz": {"q": [1]}})");
  EXPECT_EQ(p.roll.width_mm, 1.0);
  // Three names take the \"one of\" form, two are joined by \"or\" as above, and a single name
  // stands alone.
  std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(one_of(three), "one of `a`, `b`, `c`");
  std::string_view one[] = {"qr"};
  EXPECT_EQ(one_of(one), "`qr`");
}

TEST(RecordJson, DefaultsNullsAndForms) {
  Printer p = from_json<Printer>(
      R"({"name": "a", "xdpi": 720, "roll": {"width_mm": 600}, "cutter": null, "mode": {"icc": null},
          "drops": [[[1, 2, 3], 0.25], {"volume_pl": [4, 5, 6], "medium_start": 1, "white_level": 2}]})");
  // Roll gave no price, so the value comes from the member initialiser through the
  // default-constructed record.
  EXPECT_EQ(p.roll.price, 0.0);
  EXPECT_FALSE(p.cutter);
  // The one-entry table `{\"icc\": null}` reads as the same variant as the plain string \"icc\".
  EXPECT_EQ(p.mode, demo::Mode::Icc);
  ASSERT_EQ(p.drops.size(), 2u);
  EXPECT_EQ(p.drops[0].white_level, 3);  // left out of the array form: its default
  EXPECT_EQ(p.drops[1].medium_start, 1.0f);
  // \"P2\" is given twice and first: the set keeps one copy and sorts it after \"P1\", which is
  // also the order written.
  Printer t = from_json<Printer>(R"({"name": "a", "xdpi": 1, "roll": {"width_mm": 1}, "tags": ["P2", "P1", "P2"]})");
  EXPECT_EQ(t.tags, (std::set<std::string>{"P1", "P2"}));
  EXPECT_NE(to_json(t, false).find(R"("tags":["P1","P2"])"), std::string::npos);
  // null is only "absent" for optional fields.
  EXPECT_EQ(json_error(R"({"name": null, "xdpi": 1, "roll": {"width_mm": 1}})"),
            "invalid type: null, expected a string at line 1 column 13");
}

// The parser must refuse deep input by its depth limit; recursing through 100000 levels could
// exhaust the stack, which no test could catch as an Error.
TEST(RecordJson, HostileNestingFailsCleanly) {
  std::string deep(100000, '[');
  // Column 128 is the first bracket beyond the 127 allowed levels, as each level here is one byte.
  EXPECT_EQ(error_of<Error>([&] { (void)parse_json(deep); }), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level opens an object and gives a key, so nesting is also counted through object values.
  // Only the reason is checked, not the column.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_NE(error_of<Error>([&] { (void)parse_json(objects); }).find("recursion limit exceeded"), std::string::npos);
  // 127 levels are fine.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_NO_THROW((void)parse_json(ok));
}

TEST(RecordJson, StringsAndUtf8) {
  // The first literal is raw, so its escapes are decoded by the parser; the second is an ordinary
  // one, so the compiler makes the two bytes of `é` from its hex escapes. The parser thus sees
  // both an escaped and a literal form.
  Node n = parse_json(R"(["a\u00e9\ud83d\ude00\n\/", "caf)"
                      "\xc3\xa9\"]");
  EXPECT_EQ(n.items()[0].as_string(), "a\xc3\xa9\xf0\x9f\x98\x80\n/");
  EXPECT_EQ(n.items()[1].as_string(), "caf\xc3\xa9");
  // Column 3 is the bad byte itself, after the bracket and the opening quote.
  EXPECT_EQ(error_of<Error>([&] { (void)parse_json("[\"\xff\"]"); }), "invalid unicode code point at line 1 column 3");
  EXPECT_EQ(error_of<Error>([&] { (void)parse_json("[\"a\x01\"]"); }),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4");
  EXPECT_EQ(write_json(Node::string("q\"\\\n\x01/\xc3\xa9"), JsonStyle::Compact), "\"q\\\"\\\\\\n\\u0001/\xc3\xa9\"");
}

// Sets every field but tags. The values are picked to show formatting: quotes in the name need
// escaping, 600 must print as `600.0`, and 0.35f and 85.3f have no exact binary form. Changing one
// means changing the golden texts too.
Printer sample() {
  Printer p;
  p.name = "Rezura \"60\"";
  p.mode = demo::Mode::LinearizationOnly;
  p.xdpi = 720;
  p.roll = {600, 2.5};
  p.drops = {{{3.5, 7, 12}, 0.35f, 3}};
  p.cutter = "plot-1";
  p.resolutions = {{720, 720}, {720, 1440}};
  // Given with W first, while the outputs show C first, as the map keeps its keys sorted.
  p.limits = {{"W", 85.3f}, {"C", 100}};
  return p;
}

TEST(RecordJson, GoldenAndRoundTrip) {
  const Printer p = sample();
  const std::string pretty = to_json(p);
  // 0.35 and 85.3 appear with the digits of the 32-bit value; printed as doubles they would be
  // 0.3499999940395355 and 85.30000305175781.
  EXPECT_EQ(pretty, R"({
  "name": "Rezura \"60\"",
  "mode": "linearization-only",
  "xdpi": 720,
  "roll": {
    "width_mm": 600.0,
    "price": 2.5
  },
  "drops": [
    {
      "volume_pl": [
        3.5,
        7.0,
        12.0
      ],
      "medium_start": 0.35,
      "white_level": 3
    }
  ],
  "cutter": "plot-1",
  "resolutions": [
    [
      720,
      720
    ],
    [
      720,
      1440
    ]
  ],
  "limits": {
    "C": 100.0,
    "W": 85.3
  }
})");
  EXPECT_EQ(to_json(p, false),
            R"({"name":"Rezura \"60\"","mode":"linearization-only","xdpi":720,"roll":{"width_mm":600.0,"price":2.5},)"
            R"("drops":[{"volume_pl":[3.5,7.0,12.0],"medium_start":0.35,"white_level":3}],"cutter":"plot-1",)"
            R"("resolutions":[[720,720],[720,1440]],"limits":{"C":100.0,"W":85.3}})");
  // Equality is exact, so this also proves that the short digits of the 32-bit floats read back to
  // the same floats.
  EXPECT_EQ(from_json<Printer>(pretty), p);
  EXPECT_EQ(from_json<Printer>(to_json(p, false)), p);
  // Empty optional and empty map are left out.
  Printer q = p;
  // Starts from a full copy and empties just these two, so their absence below comes from the skip
  // rules.
  q.cutter.reset();
  q.limits.clear();
  EXPECT_EQ(to_json(q).find("cutter"), std::string::npos);
  EXPECT_EQ(to_json(q).find("limits"), std::string::npos);
}

TEST(RecordToml, GoldenRoundTripAndTableValue) {
  const Printer p = sample();
  const std::string doc = to_toml(p);
  // Unlike the JSON, this isn't in declared order: cutter and resolutions move ahead of `[roll]`,
  // because in TOML a key after a header belongs to that header's table.
  EXPECT_EQ(doc, R"(name = "Rezura \"60\""
mode = "linearization-only"
xdpi = 720
cutter = "plot-1"
resolutions = [
    [720, 720],
    [720, 1440],
]

[roll]
width_mm = 600.0
price = 2.5

[[drops]]
volume_pl = [
    3.5,
    7.0,
    12.0,
]
medium_start = 0.35
white_level = 3

[limits]
C = 100.0
W = 85.3
)");
  EXPECT_EQ(from_toml<Printer>(doc), p);
  // The text before resolutions is the same in both styles, so the one-line form must start at the
  // offset where the pretty form starts. The golden text above shows that the right side is a real
  // position.
  EXPECT_EQ(to_toml(p, false).find("resolutions = [[720, 720], [720, 1440]]\n"), std::string(doc).find("resolutions"));
  // The in-memory table form: keys in byte order, 32-bit floats widened.
  Node t = to_table_value(p);
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.entries()) keys.push_back(k);
  // tags is absent because the skip rule was applied when the node was made, before the keys were
  // sorted.
  EXPECT_EQ(keys, (std::vector<std::string>{"cutter", "drops", "limits", "mode", "name", "resolutions", "roll", "xdpi"}));
  EXPECT_EQ(toml_value(*t.find("limits")), "{ C = 100.0, W = 85.30000305175781 }");
  EXPECT_EQ(toml_value(t.find("drops")->items()[0]),
            "{ medium_start = 0.3499999940395355, volume_pl = [3.5, 7.0, 12.0], white_level = 3 }");
  // Narrowing a widened float gives back the same float, so nothing is lost in the in-memory form.
  EXPECT_EQ(from_node<Printer>(t), p);
}

TEST(RecordToml, Messages) {
  const char* base = "name = \"a\"\nxdpi = 1\n";
  // A null message means that only the line is checked, for an error whose wording isn't pinned
  // here.
  struct Case {
    std::string toml;
    const char* message;
  };
  const Case cases[] = {
      {"xdpi = 1\nroll = { width_mm = 1 }\n", "missing field `name` at line 2 column 24"},
      {std::string(base) + "[roll]\nprice = 1\n", "missing field `width_mm` at line 3 column 6"},
      {std::string(base) + "roll = 5\n", "invalid type: integer `5`, expected struct Roll at line 3 column 8"},
      {std::string(base) + "mode = \"ICC\"\n[roll]\nwidth_mm = 1\n",
       "unknown variant `ICC`, expected one of `builtin`, `icc`, `linearization-only` at line 3 column 12"},
      {std::string(base) + "mode = 1\n[roll]\nwidth_mm = 1\n", "wanted string or table at line 3 column 8"},
      {std::string(base) + "mode = {}\n[roll]\nwidth_mm = 1\n", "wanted exactly 1 element, found 0 elements at line 3 column 9"},
      {std::string(base) + "mode = { icc = {}, builtin = {} }\n[roll]\nwidth_mm = 1\n",
       "wanted exactly 1 element, more than 1 element at line 3 column 33"},
      {std::string(base) + "mode = { icc = { a = 1 } }\n[roll]\nwidth_mm = 1\n", "expected empty table at line 3 column 24"},
      {"name = \"a\"\nname = \"b\"\n", nullptr},  // a TOML syntax error, with its position
  };
  for (const auto& c : cases) {
    std::string got = toml_error(c.toml);
    // The else belongs to this if although no braces are used: the gtest macros are built so that
    // they can't capture it.
    if (c.message) EXPECT_EQ(got, c.message) << c.toml;
    else EXPECT_NE(got.find(" at line 2 column "), std::string::npos) << got;
  }
  // A float field takes an integer, and TOML's inf and nan.
  Printer p = from_toml<Printer>(std::string(base) + "mode = { icc = {} }\n[roll]\nwidth_mm = 600\nprice = inf\n");
  EXPECT_EQ(p.roll.width_mm, 600.0);
  // Checked with isinf, as the point is that the special value passes through the reader as a
  // number.
  EXPECT_TRUE(std::isinf(p.roll.price));
  EXPECT_EQ(p.mode, demo::Mode::Icc);
  // An integer for a 32-bit float is rounded once, to the nearest single-precision value:
  // 2^54 + 2^30 + 1 lies just above the midpoint between 2^54 and 2^54 + 2^31 (through a
  // double it became the midpoint and went to 2^54).
  struct Rounding {
    // Kept as text because it is pasted into the document; a number here would be converted by the
    // compiler first.
    const char* value;
    float expected;
  };
  // Near 2^54 neighbouring floats are 2^31 apart, here 18014398509481984 and 18014400656965632, so
  // one unit above the midpoint must go up; the negative value mirrors it. 16777217 is 2^24 + 1,
  // midway between 16777216 and 16777218, and goes to the even one.
  const Rounding rounding[] = {
      {"18014399583223809", 18014400656965632.0f},
      {"-18014399583223809", -18014400656965632.0f},
      {"18014399583223808", 18014398509481984.0f},  // the midpoint: to even
      {"16777217", 16777216.0f},
  };
  for (const auto& c : rounding) {
    // Roll and volume_pl are filled in because they are required: without them the read would fail
    // before the float could be compared.
    const Printer q = from_toml<Printer>(std::string(base) + "[roll]\nwidth_mm = 1\n[[drops]]\nvolume_pl = [1, 2, 3]\nmedium_start = " +
                                         c.value + "\n");
    EXPECT_EQ(q.drops.at(0).medium_start, c.expected) << c.value;
  }
}

// A key given twice is named like the JSON reader names it, by its last segment; a quoted
// key by what it reads as (the parser's text of one isn't the key).
TEST(RecordToml, KeyGivenTwice) {
  struct Case {
    const char* toml;
    const char* message;
  };
  const Case cases[] = {
      {"a = 1\na = 2\n", "duplicate field `a` at line 2 column 5"},
      {"x = { a = 1, a = 2 }\n", "duplicate field `a` at line 1 column 18"},
      {"a.b = 1\na.b = 2\n", "duplicate field `b` at line 2 column 7"},
      {"[x.y]\nz = 1\n[x.y]\nz = 2\n", "duplicate field `y` at line 3 column 1"},
      {"a = 1\n[a]\nb = 1\n", "duplicate field `a` at line 2 column 1"},
      {"\"a.b\" = 1\n\"a.b\" = 2\n", "duplicate field `a.b` at line 2 column 9"},
      {"a = 1\n\"a\" = 2\n", "duplicate field `a` at line 2 column 7"},
      {"'a' = 1\n\"a\" = 2\n", "duplicate field `a` at line 2 column 7"},
      {"a.\"b.c\" = 1\na.\"b.c\" = 2\n", "duplicate field `b.c` at line 2 column 11"},
      {"x = { \"a b\" = 1, \"a b\" = 2 }\n", "duplicate field `a b` at line 1 column 26"},
      {"\"a\\\"b\" = 1\n\"a\\u0022b\" = 2\n", "duplicate field `a\"b` at line 2 column 14"},
      {"\"\\u00e9\" = 1\n\"\xc3\xa9\" = 2\n", "duplicate field `\xc3\xa9` at line 2 column 7"},
      {"[\"a.b\"]\nz = 1\n[\"a.b\"]\n", "duplicate field `a.b` at line 3 column 1"},
      // Quotes in comments and strings before it are no keys.
      {"# it's \"x\ns = '''\n\"k\" = '''\n\"k\" = 1 # \"\n\"k\" = 2\n", "duplicate field `k` at line 5 column 7"},
  };
  // None of these documents has Printer's required fields. The duplicate must be found while
  // parsing, before the record is read, or another message would appear.
  for (const auto& c : cases) EXPECT_EQ(toml_error(c.toml), c.message) << c.toml;
}

// Located reading: a table merged from two files tells, for each value, the file, the line and
// the key path in that file; keys no record names are warned about with the nearest key.
TEST(RecordToml, LocatedReadingNamesFileLineAndKey) {
  // The position in this array is the file index used by tag_file. The second prefix is put before
  // key paths from that file, as its tables stand for the part under `printer`.
  const SourceFile files[] = {{"printer", "p.toml", ""}, {"overrides", "o.toml", "printer."}};
  auto merged = [](std::string_view base, std::string_view over) {
    Node b = parse_toml(base);
    Node o = parse_toml(over);
    // Must come before the merge, while the override values are still apart. The base is left
    // untagged, which means file 0.
    tag_file(o, 1);
    for (auto& [k, v] : o.entries()) {
      Node* here = b.find(k);
      // Tables present on both sides are merged key by key, so an override of one roll key keeps
      // the others; everything else replaces or adds the whole value. This goes one level deep
      // only.
      if (here && here->is_table() && v.is_table())
        for (auto& [k2, v2] : v.entries()) here->set(k2, v2);
      else b.set(k, v);
    }
    return b;
  };
  struct Case {
    std::string base, over;
    const char* message;
  };
  const char* ok = "name = \"a\"\nxdpi = 1\n[roll]\nwidth_mm = 1\n";
  const Case cases[] = {
      {"name = \"a\"\nxdpi = \"720\"\n[roll]\nwidth_mm = 1\n", "",
       "p.toml line 2: `xdpi`: invalid type: string \"720\", expected u32"},
      {ok, "[roll]\nwidth_mm = true\n", "o.toml line 2: `printer.roll.width_mm`: invalid type: boolean `true`, expected f64"},
      {std::string(ok) + "[[drops]]\nvolume_pl = [1, 2]\nmedium_start = 0\n", "",
       "p.toml line 6: `drops[0].volume_pl`: invalid length 2, expected an array of length 3"},
      {std::string(ok) + "[limits]\nc = \"x\"\n", "", "p.toml line 6: `limits.c`: invalid type: string \"x\", expected f32"},
      {"name = \"a\"\nxdpi = 1\n[roll]\nprice = 1\n", "", "p.toml line 3: `roll`: missing field `width_mm`"},
  };
  for (const auto& c : cases) {
    const Node n = merged(c.base, c.over.empty() ? "" : c.over);
    EXPECT_EQ(error_of<Error>([&] { (void)from_node<Printer>(n, files); }), c.message) << c.base << c.over;
  }

  // Set up before the read, so that it holds the warnings the read gives.
  const WarningList warnings;
  const Printer p = from_node<Printer>(
      merged("cuter = \"x\"\nnote = 1\n" + std::string(ok), "[roll]\nwidht_mm = 2\n[rolls]\nx = 1\n"), files);
  // The misspelt override `widht_mm` was skipped, so the base value stays.
  EXPECT_EQ(p.roll.width_mm, 1.0);
  // Warnings come in the order the merged table is read. `note` is near no field name and gets no
  // suggestion, and `rolls` is reported once, without a further warning for the key inside it.
  EXPECT_EQ(warnings.texts(), (std::vector<std::string>{
                                  "printer p.toml line 1: unknown key `cuter` (did you mean `cutter`?)",
                                  "printer p.toml line 2: unknown key `note` (not read)",
                                  "overrides o.toml line 2: unknown key `printer.roll.widht_mm` (did you mean `width_mm`?)",
                                  "overrides o.toml line 3: unknown table `printer.rolls` (did you mean `roll`?)",
                              }));
  // Without files nothing is warned and the messages are the reader's own.
  const WarningList none;
  (void)from_toml<Printer>(std::string(ok) + "cuter = 1\n");
  // The appended `cuter` falls under `[roll]`, which skips unknown keys as Printer does; this
  // reader has no files, so it skips in silence.
  EXPECT_TRUE(none.texts().empty());
}

TEST(TomlWriter, SectionLayout) {
  // A table holding only sub-tables gets no header; an empty one does.
  Node doc = Node::table();
  // An empty array is written as a plain value, since it holds no tables that could become
  // sections.
  doc.set("verified", Node::array());
  Node media = Node::table();
  Node film = Node::table();
  film.set("linearization", Node::string("x.json"));
  Node color = Node::table();
  color.set("mode", Node::string("icc"));
  // film now has both a value and a sub-table, so it gets its own header with `color` as a further
  // section; media holds only film and gets none.
  film.set("color", color);
  media.set("film", film);
  doc.set("media", media);
  doc.set("wizard", Node::table());
  Node arr = Node::array();
  Node el = Node::table();
  el.set("k", Node::string("a b"));
  // The same node is pushed twice to get two `[[inks]]` sections with equal content.
  arr.push(el);
  arr.push(el);
  doc.set("inks", arr);
  Node inl = Node::table();
  inl.set("a", Node::integer(1));
  // Asks for the one-line form. The table then counts as a value and is written above the first
  // header, although it was set last.
  inl.inline_ = true;
  doc.set("inline", inl);
  EXPECT_EQ(write_toml(doc), R"(verified = []
inline = { a = 1 }

[media.film]
linearization = "x.json"

[media.film.color]
mode = "icc"

[wizard]

[[inks]]
k = "a b"

[[inks]]
k = "a b"
)");
  Node keys = Node::table();
  // Letters, digits, dashes and underscores may stand bare in a TOML key; the space in the next
  // key forces quotes.
  keys.set("bare-key_1", Node::boolean(true));
  keys.set("needs quote", Node::string("tab\there"));
  EXPECT_EQ(write_toml(keys), "bare-key_1 = true\n\"needs quote\" = \"tab\\there\"\n");
  EXPECT_EQ(parse_toml(write_toml(keys)), keys);
}

// Every float written reads back as the same value: the fixed digits of a huge or tiny double
// are too long for the reader and take the exponent form.
TEST(TomlWriter, FloatsReadBack) {
  struct Case {
    double v;
    std::string text;
  };
  // The limit is 100 characters in both directions. 1e97 has 98 digits plus `.0`, and 1e-98 has
  // `0.`, 97 zeros and a 1: both are exactly 100 and stay fixed. 1e98 and 1e-99 would need 101 and
  // take the exponent form.
  const Case cases[] = {
      {1e21, "1000000000000000000000.0"},
      {1e97, "1" + std::string(97, '0') + ".0"},  // 100 characters: the longest fixed form
      {1e98, "1e98"},
      {-1e300, "-1e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {1e-98, "0." + std::string(97, '0') + "1"},
      {1e-99, "1e-99"},
      {1.5e-300, "1.5e-300"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
  };
  for (const auto& c : cases) {
    Node doc = Node::table();
    doc.set("v", Node::f64(c.v));
    const std::string text = write_toml(doc);
    EXPECT_EQ(text, "v = " + c.text + "\n") << c.v;
    const Node back = parse_toml(text);
    // An ASSERT, so the test ends here instead of dereferencing a null pointer below.
    ASSERT_NE(back.find("v"), nullptr) << text;
    EXPECT_EQ(back.find("v")->as_double(), c.v) << text;
    // -0.0 == 0.0 holds, so the comparison above can't notice a lost sign.
    EXPECT_EQ(std::signbit(back.find("v")->as_double()), std::signbit(c.v)) << text;
  }
  // 32-bit floats never reach that length.
  Node f = Node::table();
  // The largest float needs 39 digits plus `.0`, 41 characters, far below the 100 where the
  // exponent form starts.
  f.set("v", Node::f32(std::numeric_limits<float>::max()));
  EXPECT_EQ(write_toml(f), "v = 340282350000000000000000000000000000000.0\n");
}

}  // namespace
}  // namespace vask_base
