// vask/theme/files/options.hpp: a theme file's options, their values, overlay conditions and
// overlays, and the JSON forms the resolution reads them back from.
//
// Up to 16 options (a switch, a choice, a number range, the accent) and up to 32 overlays.
// The framework options "opacity", "blur", "tab_colours" and "tab_fade_ms" have fixed kinds,
// units and bounds; "accent" of type "accent" is the accent option, of type "none" the
// opt-out entry. Readers throw ThemeError; element faults carry "`options[n]`: " or
// "`overlays[n]`: " (counted from 1).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/theme/accent_option.hpp"
#include "vask/theme/files/layer.hpp"

namespace vask_theme::files {

// Language code → text.
using Texts = std::map<std::string, std::string>;

struct ChoiceValue {
  std::string id;
  Texts label;
  friend bool operator==(const ChoiceValue&, const ChoiceValue&) = default;
};

struct BoolOption {
  bool default_value = false;
  friend bool operator==(const BoolOption&, const BoolOption&) = default;
};
struct ChoiceOption {
  std::string default_value;
  std::vector<ChoiceValue> values;
  friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};
struct RangeOption {
  float default_value = 0, min = 0, max = 0, step = 0;
  std::optional<std::string> unit;
  friend bool operator==(const RangeOption&, const RangeOption&) = default;
};
struct AccentOption {
  accent_option::AccentSpec spec;
  friend bool operator==(const AccentOption&, const AccentOption&) = default;
};
using OptionKind = std::variant<BoolOption, ChoiceOption, RangeOption, AccentOption>;

enum class OptionEffect : uint8_t { SurfaceBrightness };

struct OptionDef {
  std::string id;
  std::optional<OptionEffect> effect;
  OptionKind kind;
  Texts label, help;
  std::optional<std::string> parent;
  bool advanced = false;
  std::optional<std::string> section;
  friend bool operator==(const OptionDef&, const OptionDef&) = default;
};

// An accent value chosen as a custom hue and vividness.
struct AccentValue {
  float hue = 0, vividness = 0;
  friend bool operator==(const AccentValue&, const AccentValue&) = default;
};
// Bool, Choice (a value id), Number, Accent.
using OptionValue = std::variant<bool, std::string, float, AccentValue>;

struct Eq {
  std::string opt;
  OptionValue eq;
  friend bool operator==(const Eq&, const Eq&) = default;
};
struct Range {
  std::string opt;
  std::optional<float> gte, lte;
  friend bool operator==(const Range&, const Range&) = default;
};
using Condition = std::variant<Eq, Range>;

struct Overlay {
  Condition when;
  ThemeLayer layer;
  friend bool operator==(const Overlay&, const Overlay&) = default;
};

// Absent (null pointer) gives an empty list.
std::vector<OptionDef> parse_options(const Node* value);
std::vector<Overlay> parse_overlays(const Node* value, const std::vector<OptionDef>& options);
Condition parse_condition(const Node& when, const std::vector<OptionDef>& options);
OptionDef parse_accent_option(const Node& object);

Texts option_text(const Node* value, std::string_view key, size_t limit);
float option_number(const Node& object, std::string_view key);
bool is_accent_none(const Node& value);
// The option with that id, or null.
const OptionDef* find_option(const std::vector<OptionDef>& options, std::string_view id);
bool accent_opt_out(const Node* options);

Node json_form(const OptionDef& def);
Node json_form(const ChoiceValue& value);
Node json_form(const OptionValue& value);
Node json_form(const Condition& condition);
Node json_form(const Overlay& overlay);
Node json_form(const ThemeLayer& layer);  // the four tables, empty ones left out

}  // namespace vask_theme::files

namespace vask_theme::accent_option {
// The option used when a theme declares no accent option: id "accent", nothing else set.
const files::OptionDef& implicit_def();
}  // namespace vask_theme::accent_option
