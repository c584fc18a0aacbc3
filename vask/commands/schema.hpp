// vask/commands/schema.hpp: the shape of a command's parameters.
//
// A small tree over JSON values, built once by the command catalogue with `prop` and
// `require` and read-only afterwards. `walk` collects every problem it can reach in one pass,
// each naming where it was found ("layout.items[1]: must be text, not a number"), so a
// script or agent can correct its call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/node.hpp"

namespace vask_commands::schema {

struct Prop;

class Schema {
 public:
  enum class Kind : uint8_t { Object, Text, Number, Whole, Flag, Choice, List };

  static Schema object();
  static Schema text(std::optional<double> min = {}, std::optional<double> max = {});
  static Schema number(std::optional<double> min = {}, std::optional<double> max = {});
  static Schema whole(std::optional<double> min = {}, std::optional<double> max = {});
  static Schema flag();
  static Schema choice(std::vector<std::string> choices);
  static Schema list(Schema item, std::optional<double> min = {}, std::optional<double> max = {});

  // Objects: replaces any property of that name and appends the new one at the end. Other
  // kinds come back unchanged.
  Schema prop(std::string name, Schema schema, std::string help) &&;
  // Objects: appends each name not yet required. Other kinds come back unchanged.
  Schema require(std::vector<std::string> names) &&;

  // Appends one text per problem of `value` found at `path` ("params" at the top).
  void walk(const vask_base::Node& value, std::string_view path, std::vector<std::string>& problems) const;

  Kind kind() const { return kind_; }
  const std::vector<Prop>& props() const { return props_; }
  const std::vector<std::string>& required() const { return required_; }
  const std::vector<std::string>& choices() const { return choices_; }
  const Schema* item() const { return item_.get(); }
  std::optional<double> min() const { return min_; }
  std::optional<double> max() const { return max_; }

  // An object schema with at least one required property.
  bool needs_values() const { return kind_ == Kind::Object && !required_.empty(); }

 private:
  explicit Schema(Kind kind);  // out of line: Prop is incomplete here
  void check_bounds(double measured, std::string_view what, std::string_view path,
                    std::vector<std::string>& problems) const;

  Kind kind_;
  std::vector<Prop> props_;
  std::vector<std::string> required_;
  std::vector<std::string> choices_;
  std::shared_ptr<const Schema> item_;  // immutable once built, so copies may share it
  std::optional<double> min_;
  std::optional<double> max_;
};

struct Prop {
  std::string name;
  std::string help;
  Schema schema;
};

// How messages name a JSON value's kind: "null", "true or false", "a number", "text",
// "a list", "an object".
std::string_view kind_name(const vask_base::Node& value);
// How messages name what a schema expects.
std::string_view expected_name(Schema::Kind kind);

}  // namespace vask_commands::schema
