/*
 * Checks the exact problem texts that walk produces, and their order, for small schemas and
 * values. Both overloads of problems_of start walk on an empty vector and return it, so an empty
 * list means that the value fits. One table covers objects and paths from JSON text, a second
 * covers the other kinds and their bounds with nodes built directly, and a last test looks at what
 * prop and require leave in the schema.
 */
#include "vask/commands/schema.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vask/base/json.hpp"

namespace vask_commands::schema {
namespace {

using vask_base::Node;

// The default path is the top level name that gets dropped from the paths of properties; the
// second table passes "n" instead, which stays in front of its messages.
std::vector<std::string> problems_of(const Schema& s, const Node& value, std::string_view path = "params") {
  std::vector<std::string> out;
  s.walk(value, path, out);
  return out;
}

// Lets a case be written as JSON, which is also how repeated keys get into a value.
std::vector<std::string> problems_of(const Schema& s, std::string_view json) {
  return problems_of(s, vask_base::parse_json(json));
}

// Only path is required, and its minimum length of 1 makes an empty string a problem of its own,
// different from a missing path.
Schema open_params() {
  return Schema::object()
      .prop("path", Schema::text(1), "the file to open")
      .prop("mode", Schema::choice({"fit", "fill"}), "how it is placed")
      .require({"path"});
}

TEST(Schema, ObjectsNameEachProblemByItsPath) {
  // The inner object requires a name that it doesn't list as a property, so leaving it out must
  // still be reported, with the path "layout.name".
  const Schema nested = Schema::object().prop(
      "layout", Schema::object().prop("items", Schema::list(Schema::text()), "pieces").require({"name"}), "the sheet");
  // Cases point to their schema, so the schemas are locals declared ahead of the table and outlive
  // it.
  struct Case {
    const Schema* schema;
    std::string json;
    std::vector<std::string> want;
  };
  const Schema open = open_params();
  const Schema none = Schema::object();
  const Case cases[] = {
      {&open, R"({})", {"path: is required"}},
      {&open, R"({"path": "a.png"})", {}},
      {&open, R"({"path": "a.png", "zoom": 2})", {"zoom: isn't a parameter (it takes path, mode)"}},
      {&none, R"({"zoom": 2})", {"zoom: isn't a parameter (this takes none)"}},
      {&open, R"({"path": ""})", {"path: its length must be at least 1"}},
      {&open, R"({"path": "a", "mode": "zoom"})", {R"(mode: "zoom" isn't one of "fit", "fill")"}},
      {&open, R"([])", {"params: must be an object, not a list"}},
      // Keys in byte order: the missing property first, then "b" before "path".
      {&open, R"({"path": 7, "b": 1})", {"b: isn't a parameter (it takes path, mode)", "path: must be text, not a number"}},
      {&nested, R"({"layout": {"items": ["a", 2, null]}})",
       {"layout.name: is required", "layout.items[1]: must be text, not a number",
        "layout.items[2]: must be text, not null"}},
      // A repeated key counts once, with its last value.
      {&open, R"({"path": 1, "path": "x"})", {}},
      // Byte order puts a key with a non-ASCII letter after every ASCII one.
      {&none, "{\"\u00e9\": 1, \"z\": 2}",
       {"z: isn't a parameter (this takes none)", "\u00e9: isn't a parameter (this takes none)"}},
  };
  // Whole vectors are compared, so a change in the order of the problems fails as well as a change
  // in their wording.
  for (const auto& c : cases) EXPECT_EQ(problems_of(*c.schema, c.json), c.want) << c.json;
}

TEST(Schema, KindsAndBounds) {
  struct Case {
    Schema schema;
    Node value;
    std::vector<std::string> want;
  };
  // The whole number cases sit on the edges of the 64-bit range: 2^63 as a float is one above the
  // largest int64_t and is refused, -2^63 is the smallest and passes, and UINT64_MAX passes
  // because it is an integer node. The bounds show their plain form: 1e20 is written with all its
  // digits, 1e-7 as 0.0000001 and -0.0 as 0. The list with one item and a minimum of 2 expects
  // both the count and the item to be reported.
  const Case cases[] = {
      {Schema::whole(), Node::f64(2.5), {"n: must be a whole number, not 2.5"}},
      {Schema::whole(), Node::f64(3.0), {}},
      {Schema::whole(), Node::f64(std::ldexp(1.0, 63)), {"n: must be a whole number, not 9.223372036854776e18"}},
      {Schema::whole(), Node::f64(-std::ldexp(1.0, 63)), {}},
      {Schema::whole(0, 10), Node::integer(11), {"n: it must be at most 10"}},
      {Schema::whole(), Node::uinteger(UINT64_MAX), {}},
      {Schema::number(0.5), Node::integer(0), {"n: it must be at least 0.5"}},
      {Schema::number({}, 1e20), Node::f64(1e21), {"n: it must be at most 100000000000000000000"}},
      {Schema::number(-1.25, 2), Node::f64(-1.5), {"n: it must be at least -1.25"}},
      {Schema::number(1e-7), Node::integer(0), {"n: it must be at least 0.0000001"}},
      {Schema::number({}, -0.0), Node::f64(0.5), {"n: it must be at most 0"}},
      {Schema::number({}, 1e15 + 0.5), Node::f64(1e16), {"n: it must be at most 1000000000000000.5"}},
      {Schema::whole(), Node::f64(-0.5), {"n: must be a whole number, not -0.5"}},
      {Schema::whole(), Node::f64(1e300), {"n: must be a whole number, not 1e300"}},
      {Schema::number(), Node::string("3"), {"n: must be a number, not text"}},
      {Schema::text(2, 3), Node::string("\u00e9t\u00e9"), {}},  // three characters, five bytes
      {Schema::text(2, 3), Node::string("abcd"), {"n: its length must be at most 3"}},
      {Schema::flag(), Node::integer(1), {"n: must be true or false, not a number"}},
      {Schema::flag(), Node::boolean(false), {}},
      {Schema::choice({"a"}), Node::boolean(true), {"n: must be one of its choices, not true or false"}},
      {Schema::list(Schema::flag(), 2), Node::array({Node::integer(1)}),
       {"n: its number of items must be at least 2", "n[0]: must be true or false, not a number"}},
      {Schema::list(Schema::flag()), Node::table(), {"n: must be a list, not an object"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(problems_of(c.schema, c.value, "n"), c.want) << vask_base::write_json(c.value);
}

TEST(Schema, PropAndRequireKeepOneOfEach) {
  // The second "a" removes the first and goes to the end, so the order becomes b, a. The required
  // names keep the order of their first mention, and "c" is kept although no property has that
  // name.
  const Schema s = Schema::object()
                       .prop("a", Schema::text(), "first")
                       .prop("b", Schema::flag(), "")
                       .prop("a", Schema::number(), "second")
                       .require({"a", "b", "a"})
                       .require({"b", "c"});
  // The lines below index the first two properties, so another size has to stop the test here.
  ASSERT_EQ(s.props().size(), 2u);
  EXPECT_EQ(s.props()[0].name, "b");
  EXPECT_EQ(s.props()[1].name, "a");
  EXPECT_EQ(s.props()[1].help, "second");
  // The schema is replaced together with the help text; nothing of the first "a" is merged in.
  EXPECT_EQ(s.props()[1].schema.kind(), Schema::Kind::Number);
  EXPECT_EQ(s.required(), (std::vector<std::string>{"a", "b", "c"}));

  // Other kinds ignore both.
  const Schema t = Schema::text().prop("a", Schema::flag(), "").require({"a"});
  EXPECT_TRUE(t.props().empty());
  EXPECT_TRUE(t.required().empty());
}

}  // namespace
}  // namespace vask_commands::schema
