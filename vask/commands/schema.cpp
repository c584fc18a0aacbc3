/*
 * Builds parameter schemas and checks JSON values against them. The static makers each set a kind
 * and the fields that kind uses, and prop and require then fill in objects. walk switches on the
 * kind, calls itself for properties and list items with a longer path, and appends its findings to
 * one vector shared by the whole descent. Nothing is thrown or returned for a bad value, so an
 * empty vector is the sign that it fits.
 */
#include "vask/commands/schema.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/commands/internal/text.hpp"

namespace vask_commands::schema {
namespace {

using vask_base::Node;

// The top level name is left out: "params" and "path" give "path", while "layout" and "name" give
// "layout.name".
std::string child_path(std::string_view parent, std::string_view name) {
  if (parent == "params") return std::string(name);
  return fmt::format("{}.{}", parent, name);
}

// Whole bounds below 10^15 without a fraction, any other as the shortest plain decimal:
// the message form of numbers writes both. Zero is the whole number 0, whatever its sign.
std::string bound_text(double bound) { return bound == 0 ? "0" : vask_base::fmt_f64(bound); }

// Integers that don't fit a signed 64-bit value must be read as unsigned. Floats take the JSON
// form, so 2^63 shows as 9.223372036854776e18, whereas bound_text writes large bounds out in
// digits.
std::string number_text(const Node& n) {
  if (n.is_int()) return n.big_unsigned() ? std::to_string(n.as_uint()) : std::to_string(n.as_int());
  return vask_base::json_f64(n.as_double());
}

}  // namespace

Schema::Schema(Kind kind) : kind_(kind) {}

Schema Schema::object() { return Schema(Kind::Object); }
Schema Schema::flag() { return Schema(Kind::Flag); }

// The bounds apply to the length in characters, not to the content.
Schema Schema::text(std::optional<double> min, std::optional<double> max) {
  Schema s(Kind::Text);
  s.min_ = min;
  s.max_ = max;
  return s;
}

Schema Schema::number(std::optional<double> min, std::optional<double> max) {
  Schema s(Kind::Number);
  s.min_ = min;
  s.max_ = max;
  return s;
}

Schema Schema::whole(std::optional<double> min, std::optional<double> max) {
  Schema s(Kind::Whole);
  s.min_ = min;
  s.max_ = max;
  return s;
}

Schema Schema::choice(std::vector<std::string> choices) {
  Schema s(Kind::Choice);
  s.choices_ = std::move(choices);
  return s;
}

// The item schema goes on the heap because a Schema can't hold another one by value.
Schema Schema::list(Schema item, std::optional<double> min, std::optional<double> max) {
  Schema s(Kind::List);
  s.item_ = std::make_shared<const Schema>(std::move(item));
  s.min_ = min;
  s.max_ = max;
  return s;
}

// Callable only on a temporary or a moved object, so a chain of calls moves one schema along
// instead of copying it. The erase has to come before the push: it still reads name, which the
// push moves away, and it would otherwise remove the new property too.
Schema Schema::prop(std::string name, Schema schema, std::string help) && {
  if (kind_ != Kind::Object) return std::move(*this);
  std::erase_if(props_, [&](const Prop& p) { return p.name == name; });
  props_.push_back(Prop{std::move(name), std::move(help), std::move(schema)});
  return std::move(*this);
}

Schema Schema::require(std::vector<std::string> names) && {
  if (kind_ != Kind::Object) return std::move(*this);
  // The search sees names added earlier in the same call, so {"a", "b", "a"} leaves a and b. Names
  // aren't compared with props_, so prop and require can be called in either order.
  for (auto& name : names)
    if (std::find(required_.begin(), required_.end(), name) == required_.end()) required_.push_back(std::move(name));
  return std::move(*this);
}

// Integers and floats share one name, which is why walk words the problem of a fraction
// separately.
std::string_view kind_name(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return "true or false";
    case Node::Kind::Int:
    case Node::Kind::Float: return "a number";
    case Node::Kind::String: return "text";
    case Node::Kind::Array: return "a list";
    case Node::Kind::Table: return "an object";
  }
  return "null";
}

std::string_view expected_name(Schema::Kind kind) {
  switch (kind) {
    case Schema::Kind::Object: return "an object";
    case Schema::Kind::Text: return "text";
    case Schema::Kind::Number: return "a number";
    case Schema::Kind::Whole: return "a whole number";
    case Schema::Kind::Flag: return "true or false";
    case Schema::Kind::Choice: return "one of its choices";
    case Schema::Kind::List: return "a list";
  }
  return "";
}

// Both bounds are inclusive: with a maximum of 10, 10 passes and 11 gives "it must be at most 10".
// The caller picks what is measured and its wording, such as "its length".
void Schema::check_bounds(double measured, std::string_view what, std::string_view path,
                          std::vector<std::string>& problems) const {
  if (min_ && measured < *min_) problems.push_back(fmt::format("{}: {} must be at least {}", path, what, bound_text(*min_)));
  if (max_ && measured > *max_) problems.push_back(fmt::format("{}: {} must be at most {}", path, what, bound_text(*max_)));
}

// A value of the wrong kind gives one problem and ends the check of that value, since the reads
// that follow rely on the kind. Its siblings are still checked by the caller.
void Schema::walk(const Node& value, std::string_view path, std::vector<std::string>& problems) const {
  const auto wrong_kind = [&] {
    problems.push_back(fmt::format("{}: must be {}, not {}", path, expected_name(kind_), kind_name(value)));
  };
  switch (kind_) {
    case Kind::Object: {
      if (!value.is_table()) return wrong_kind();
      // A JSON map: keys in byte order, a repeated key once with its last value.
      std::map<std::string_view, const Node*> entries;
      // Assignment makes the last of several equal keys win; an insert would keep the first. The
      // map holds views and pointers into value, not copies.
      for (const auto& [key, v] : value.entries()) entries[key] = &v;
      // Missing names are reported before any problem of a present key, in the order they were
      // required.
      for (const auto& name : required_)
        if (!entries.contains(name)) problems.push_back(fmt::format("{}: is required", child_path(path, name)));
      for (const auto& [key, v] : entries) {
        const std::string_view k = key;  // clang 14 captures no structured binding
        const auto prop = std::find_if(props_.begin(), props_.end(), [&](const Prop& p) { return p.name == k; });
        if (prop != props_.end()) {
          prop->schema.walk(*v, child_path(path, key), problems);
        } else if (props_.empty()) {
          problems.push_back(fmt::format("{}: isn't a parameter (this takes none)", child_path(path, key)));
        } else {
          std::string names;
          // Lists the names in the order of props_, not in byte order, for example "path, mode".
          for (const auto& p : props_) names += (names.empty() ? "" : ", ") + p.name;
          problems.push_back(fmt::format("{}: isn't a parameter (it takes {})", child_path(path, key), names));
        }
      }
      return;
    }
    case Kind::Text:
      if (!value.is_string()) return wrong_kind();
      check_bounds(static_cast<double>(internal::char_count(value.as_string())), "its length", path, problems);
      return;
    case Kind::Number:
      if (!value.is_number()) return wrong_kind();
      check_bounds(value.as_double(), "it", path, problems);
      return;
    case Kind::Whole:
      if (!value.is_number()) return wrong_kind();
      // Integer nodes are whole already and skip this test, so even the largest unsigned value
      // passes.
      if (value.is_float()) {
        const double v = value.as_double();
        // The first condition refuses values outside int64_t, such as 2^63; comparing the
        // converted number with v refuses a fraction such as 2.5. -2^63 fits exactly and passes.
        const auto whole = vask_base::checked_cast<int64_t>(v);
        if (!whole || static_cast<double>(*whole) != v) {
          problems.push_back(fmt::format("{}: must be a whole number, not {}", path, number_text(value)));
          // Leaves before the bounds, so a fraction gives a single problem.
          return;
        }
      }
      // Bounds are compared as doubles, so an integer beyond 2^53 may be rounded before the
      // comparison.
      check_bounds(value.as_double(), "it", path, problems);
      return;
    case Kind::Flag:
      if (!value.is_bool()) wrong_kind();
      return;
    case Kind::Choice: {
      if (!value.is_string()) return wrong_kind();
      const auto& s = value.as_string();
      if (std::find(choices_.begin(), choices_.end(), s) != choices_.end()) return;
      std::string list;
      for (const auto& c : choices_) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", c);
      problems.push_back(fmt::format("{}: \"{}\" isn't one of {}", path, s, list));
      return;
    }
    case Kind::List: {
      if (!value.is_array()) return wrong_kind();
      // A wrong count doesn't stop the walk: the items present are still checked, and their
      // problems follow this one.
      check_bounds(static_cast<double>(value.items().size()), "its number of items", path, problems);
      for (size_t i = 0; i < value.items().size(); ++i)
        item_->walk(value.items()[i], fmt::format("{}[{}]", path, i), problems);
      return;
    }
  }
}

}  // namespace vask_commands::schema
