/*
 * Reads the `options` and `overlays` of a theme file into typed definitions and conditions, and
 * writes them back as JSON. Options come first: parse_options reads each entry alone through
 * parse_one, then checks parent links over the finished list. That list is passed to
 * parse_overlays, because what a `when` may compare depends on the kind of the option it names.
 * Faults are thrown as ThemeError from deep inside, and the two list readers add the position of
 * an entry that fails to parse, counted from 1. The json_form overloads at the end mirror the
 * readers.
 */
#include "vask/theme/files/options.hpp"

#include <algorithm>
#include <cmath>

namespace vask_theme::files {

using namespace detail;

namespace {

// A missing member counts as no match, so callers pass the result of a lookup straight in. One
// leading letter and up to 31 more characters give the limit of 32.
bool id_pattern(const Node* v) {
  if (!v || !v->is_string()) return false;
  const std::string& s = v->as_string();
  if (s.empty() || s.size() > 32 || s[0] < 'a' || s[0] > 'z') return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool only_members(const Node& object, std::initializer_list<std::string_view> allowed) {
  return std::all_of(object.entries().begin(), object.entries().end(), [&](const auto& e) {
    return std::find(allowed.begin(), allowed.end(), e.first) != allowed.end();
  });
}

// The limits of an option whose id is built in. A theme may narrow the range but not widen it, and
// cannot choose step or unit.
struct Framework {
  std::string_view id;
  float low, high, step;
  std::string_view unit;
};
constexpr Framework kFrameworkRanges[] = {
    {"opacity", 40, 100, 1, "%"}, {"blur", 0, 60, 1, "px"}, {"tab_fade_ms", 0, 600, 20, "ms"}};

const Framework* framework_range(std::string_view id) {
  for (const auto& f : kFrameworkRanges)
    if (f.id == id) return &f;
  return nullptr;
}

bool is_framework(std::string_view id) { return framework_range(id) || id == "tab_colours"; }

// Needs a non-null node. The limit counts characters, not bytes.
std::optional<std::string> short_text(const Node* v, size_t limit) {
  if (!v->is_string() || char_count(v->as_string()) > limit) return std::nullopt;
  return v->as_string();
}

RangeOption parse_range(const Node& item, const std::string& id) {
  const Framework* fw = framework_range(id);
  RangeOption r;
  // The built-in bound stands in for a missing member only; one that is present but no usable
  // number still fails in option_number.
  r.min = fw && !item.find("min") ? fw->low : option_number(item, "min");
  r.max = fw && !item.find("max") ? fw->high : option_number(item, "max");
  if (r.min > r.max) fail("`min` must not exceed `max`");
  if (fw && (r.min < fw->low || r.max > fw->high))
    fail("`min` / `max` for " + id + " must stay inside " + number_text(fw->low) + " to " + number_text(fw->high));
  if (fw) {
    r.step = fw->step;
  } else {
    r.step = option_number(item, "step");
    if (!(r.step > 0)) fail("`step` must be greater than zero");
  }
  // `opacity` is the one range option that may leave out its default.
  r.default_value = id == "opacity" && !item.find("default") ? 100.0f : option_number(item, "default");
  if (fw) {
    // A built-in option's default is pulled into the range instead of refused: `opacity` with
    // `max` 90 and no `default` starts from 100 and ends at 90. std::clamp needs min no greater
    // than max, which was checked above.
    r.default_value = std::clamp(r.default_value, r.min, r.max);
    r.unit = std::string(fw->unit);
  } else {
    if (r.default_value < r.min || r.default_value > r.max) fail("`default` must be inside `min` / `max`");
    if (const Node* unit = item.find("unit")) {
      auto text = short_text(unit, 4);
      if (!text) fail("`unit` must be a string of at most 4 characters");
      r.unit = std::move(text);
    }
  }
  return r;
}

ChoiceOption parse_choice(const Node& item) {
  const Node* values = item.find("values");
  if (!values || !values->is_array() || values->items().size() < 2 || values->items().size() > 12)
    fail("`values` must have 2 to 12 choices");
  ChoiceOption c;
  for (const Node& v : values->items()) {
    const Node* id = member(v, "id");
    if (!id_pattern(id)) fail("`values.id` must match [a-z][a-z0-9_]{0,31}");
    const bool seen = std::any_of(c.values.begin(), c.values.end(), [&](const ChoiceValue& x) { return x.id == id->as_string(); });
    if (seen) fail("`values.id` duplicates " + id->as_string());
    const Node* label = v.find("label");
    if (!label) fail("`values.label` is required");
    c.values.push_back(ChoiceValue{id->as_string(), option_text(label, "values.label", 40)});
  }
  const Node* def = item.find("default");
  const bool named = def && def->is_string() &&
                     std::any_of(c.values.begin(), c.values.end(), [&](const ChoiceValue& x) { return x.id == def->as_string(); });
  if (!named) fail("`default` must name an id in `values`");
  c.default_value = def->as_string();
  return c;
}

// section_first decides which fault is reported when both `advanced` and `section` are wrong; the
// values read are the same either way. Missing members leave the definition as it was.
void read_presentation(const Node& item, OptionDef& def, bool section_first) {
  auto advanced = [&] {
    if (const Node* a = item.find("advanced")) {
      if (!a->is_bool()) fail("`advanced` must be bool");
      def.advanced = a->as_bool();
    }
  };
  auto section = [&] {
    if (const Node* s = item.find("section")) {
      auto text = short_text(s, 24);
      if (!text) fail("`section` must be a string of at most 24 characters");
      def.section = std::move(text);
    }
  };
  if (section_first) section(), advanced();
  else advanced(), section();
  def.label = option_text(item.find("label"), "label", 40);
  def.help = option_text(item.find("help"), "help", 160);
}

OptionDef parse_one(const Node& item) {
  const Node* id_node = member(item, "id");
  // An entry that is not an object has no id either and fails here, so the code below can search
  // item directly.
  if (!id_pattern(id_node)) fail("`id` must match [a-z][a-z0-9_]{0,31}");
  const std::string id = id_node->as_string();
  const Node* type_node = item.find("type");
  if (!type_node || !type_node->is_string()) fail("`type` must be bool, choice or range");
  const std::string& type = type_node->as_string();
  // Both have to match. Type accent under another id ends in the last `type` message below, and id
  // accent with type bool, choice or range is read as an ordinary option.
  if (id == "accent" && type == "accent") return parse_accent_option(item);

  const bool framework = is_framework(id);
  OptionDef def;
  def.id = id;
  if (const Node* effect = item.find("effect")) {
    if (framework || !effect->is_string() || effect->as_string() != "surface_brightness")
      fail("`effect` must be surface_brightness on a custom range option");
    def.effect = OptionEffect::SurfaceBrightness;
  }

  if (id == "tab_colours" && type != "bool") fail("`tab_colours.type` must be bool");
  if (framework && id != "tab_colours" && type != "range") fail("`" + id + ".type` must be range");
  if (type == "bool") {
    const Node* d = item.find("default");
    if (!d || !d->is_bool()) fail("`default` must be bool");
    def.kind = BoolOption{d->as_bool()};
  } else if (type == "choice") {
    def.kind = parse_choice(item);
  } else if (type == "range") {
    def.kind = parse_range(item, id);
  } else {
    fail("`type` must be bool, choice or range");
  }

  // Tested after the kind is read because it needs the parsed numbers. `min` 80, `max` 120,
  // `default` 100, `step` 1 and `unit` "%" pass; with `min` 50 they do not. A bool or choice gives
  // a null pointer and is refused too.
  if (def.effect) {
    const auto* r = std::get_if<RangeOption>(&def.kind);
    if (!r || r->min < 60 || r->min > 100 || r->max < 100 || r->max > 120 || r->default_value != 100 || r->step != 1 ||
        r->unit != "%")
      fail("surface_brightness requires a percent range inside 60 to 120, default 100 and step 1");
  }

  // Built-in options take no parent, label, help, section or advanced from the file; such members
  // are ignored. `tab_fade_ms` is tied to `tab_colours` instead, so parse_options refuses it
  // unless the theme also declares that bool.
  if (!framework) {
    if (const Node* p = item.find("parent")) {
      if (!id_pattern(p)) fail("`parent` must be an option id");
      def.parent = p->as_string();
    }
    read_presentation(item, def, false);
  } else if (id == "tab_fade_ms") {
    def.parent = "tab_colours";
  }
  return def;
}

}  // namespace

// The pointer refers into options and is invalid once that vector grows or moves its elements.
const OptionDef* find_option(const std::vector<OptionDef>& options, std::string_view id) {
  for (const auto& o : options)
    if (o.id == id) return &o;
  return nullptr;
}

// One message covers a missing member, a non-number and a number too large for a 32-bit float,
// such as 1e39.
float option_number(const Node& object, std::string_view key) {
  const Node* v = member(object, key);
  const auto f = v ? finite_f32(*v) : std::nullopt;
  if (!f) fail("`" + std::string(key) + "` must be a finite number representable as f32");
  return *f;
}

// No value gives an empty result, as texts are optional; parse_choice tests for a missing label
// itself because there it is required.
Texts option_text(const Node* value, std::string_view key_view, size_t limit) {
  Texts out;
  if (!value) return out;
  const std::string key(key_view);
  if (!value->is_table()) fail("`" + key + "` must be a map of language codes to strings");
  if (value->entries().size() > 64) fail("`" + key + "` has more than 64 languages");
  for (const auto& [code, text] : value->entries()) {
    const bool good = !code.empty() && code.size() <= 32 && std::all_of(code.begin(), code.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!good) fail("`" + key + "` has an invalid language code");
    if (!text.is_string() || char_count(text.as_string()) > limit)
      fail("`" + key + "." + code + "` must be a string of at most " + std::to_string(limit) + " characters");
    out[code] = text.as_string();
  }
  return out;
}

bool is_accent_none(const Node& value) {
  const Node* id = member(value, "id");
  const Node* type = member(value, "type");
  return id && id->is_string() && id->as_string() == "accent" && type && type->is_string() && type->as_string() == "none";
}

// parse_options leaves the opt-out entry out of its result, so the raw JSON has to be asked
// instead.
bool accent_opt_out(const Node* options) {
  return options && options->is_array() &&
         std::any_of(options->items().begin(), options->items().end(), [](const Node& n) { return is_accent_none(n); });
}

OptionDef parse_accent_option(const Node& object) {
  static constexpr std::string_view kMembers[] = {"id",     "type",   "label",   "help",  "section",
                                                  "advanced", "swatches", "custom", "default", "reach",
                                                  "recipe", "pin",    "floors"};
  // Accent is strict about its members; the other option types let unknown ones pass unread.
  for (const auto& [k, _] : object.entries())
    if (std::find(std::begin(kMembers), std::end(kMembers), k) == std::end(kMembers))
      fail("`accent` has an unknown field " + k);
  OptionDef def;
  def.id = "accent";
  AccentOption accent;
  try {
    accent.spec = accent_option::read_spec(object);
  } catch (const ThemeError&) {
    // ThemeError derives from vask_base::Error, so this handler has to come first, or the next one
    // would prefix its message as well.
    throw;
  } catch (const vask_base::Error& e) {
    fail("`accent`: " + e.display());
  }
  accent.spec.validate();
  def.kind = std::move(accent);
  read_presentation(object, def, true);
  return def;
}

std::vector<OptionDef> parse_options(const Node* value) {
  std::vector<OptionDef> out;
  if (!value) return out;
  if (!value->is_array() || value->items().size() > 16) fail("`options` must be an array of at most 16 entries");
  bool effect_seen = false;
  size_t n = 0;
  for (const Node& item : value->items()) {
    // Counted before the opt-out check, so the number matches the entry's position in the file
    // even after a skipped entry: the first entry is `options[1]`.
    const std::string at = "`options[" + std::to_string(++n) + "]`";
    if (is_accent_none(item)) {
      if (item.entries().size() != 2) fail(at + ": an accent of type none has no other fields");
      continue;
    }
    OptionDef def;
    try {
      def = parse_one(item);
    } catch (ThemeError& e) {
      // The exception is caught by reference and rethrown with a bare throw, so the added context
      // stays on the same object.
      e.add_context(at);
      throw;
    }
    if (find_option(out, def.id)) fail("`options.id` duplicates " + def.id);
    if (def.effect && effect_seen) fail("`options.effect` may declare surface_brightness only once");
    effect_seen = effect_seen || def.effect.has_value();
    out.push_back(std::move(def));
  }

  // A second pass, because a parent may be declared after its child.
  for (const OptionDef& child : out) {
    if (!child.parent) continue;
    const OptionDef* parent = find_option(out, *child.parent);
    if (!parent || !std::holds_alternative<BoolOption>(parent->kind))
      fail("`options." + child.id + ".parent` must name a bool option");
    const auto siblings = std::count_if(out.begin(), out.end(), [&](const OptionDef& o) { return o.parent == child.parent; });
    if (siblings > 1) fail("`options.parent` " + *child.parent + " has more than one child");
    const OptionDef* at = &child;
    // Walks up from child. With a under b and b under a, starting at a goes to b, then back to a,
    // and fails. At most 16 options exist, so a chain without repeats ends before 17 steps; the
    // bound stops a walk caught in a loop that does not include child.
    for (int step = 0; step < 17 && at && at->parent; ++step) {
      at = find_option(out, *at->parent);
      if (at == &child) fail("`options." + child.id + ".parent` forms a cycle");
    }
  }
  return out;
}

Condition parse_condition(const Node& when, const std::vector<OptionDef>& options) {
  if (!when.is_table()) fail("`when` must be an object");
  const Node* opt = when.find("opt");
  if (!opt || !opt->is_string()) fail("`when.opt` must be an option id");
  const OptionDef* option = find_option(options, opt->as_string());
  if (!option) fail("`when.opt` names unknown option " + opt->as_string());

  if (const Node* eq = when.find("eq")) {
    // `eq` is looked at first, so `eq` beside `gte` gets this message whatever the option's kind.
    if (!only_members(when, {"opt", "eq"})) fail("`when.eq` cannot be combined with other comparisons");
    // The false is a placeholder; each branch below either stores the real value or throws.
    Eq c{opt->as_string(), false};
    if (std::holds_alternative<BoolOption>(option->kind)) {
      if (!eq->is_bool()) fail("`when.eq` must be bool");
      c.eq = eq->as_bool();
    } else if (const auto* choice = std::get_if<ChoiceOption>(&option->kind)) {
      const bool named = eq->is_string() && std::any_of(choice->values.begin(), choice->values.end(),
                                                        [&](const ChoiceValue& v) { return v.id == eq->as_string(); });
      if (!named) fail("`when.eq` must name a choice in `values`");
      c.eq = eq->as_string();
    } else if (std::holds_alternative<RangeOption>(option->kind)) {
      try {
        c.eq = option_number(when, "eq");
      } catch (ThemeError& e) {
        e.add_context("`when`");
        throw;
      }
    } else {
      const auto& spec = std::get<AccentOption>(option->kind).spec;
      // An accent without its own swatches is compared against the default list, so the valid
      // positions follow that list's size.
      const size_t count = spec.swatches ? spec.swatches->size() : accent_option::default_swatches().size();
      // A whole number as written: 3.0 counts too, since the condition's own JSON form writes
      // its number so; 0.99999999999 does not, though its nearest float is 1.
      const double pos = eq->is_number() ? eq->as_double() : -1;
      // Positions start at 0: with 6 swatches 5 passes, and 6 and 2.5 do not. A value that is not
      // a number became -1 and fails the first test, which is written negated so that NaN fails
      // too.
      if (!(pos >= 0) || pos != std::floor(pos) || pos >= static_cast<double>(count))
        fail("`when.eq` on an accent must be a swatch position");
      c.eq = static_cast<float>(pos);
    }
    return c;
  }

  if (!std::holds_alternative<RangeOption>(option->kind)) fail("`when.gte` / `when.lte` require a range option");
  if (!only_members(when, {"opt", "gte", "lte"})) fail("`when` has an unknown comparison");
  Range c{opt->as_string(), std::nullopt, std::nullopt};
  try {
    // find separates a bound left out, which is allowed, from one that is present but bad, which
    // option_number refuses.
    if (when.find("gte")) c.gte = option_number(when, "gte");
    if (when.find("lte")) c.lte = option_number(when, "lte");
  } catch (ThemeError& e) {
    e.add_context("`when`");
    throw;
  }
  if (!c.gte && !c.lte) fail("`when` needs eq, gte or lte");
  if (c.gte && c.lte && *c.lte < *c.gte) fail("`when.gte` must not exceed `when.lte`");
  return c;
}

std::vector<Overlay> parse_overlays(const Node* value, const std::vector<OptionDef>& options) {
  std::vector<Overlay> out;
  if (!value) return out;
  if (!value->is_array() || value->items().size() > 32) fail("`overlays` must be an array of at most 32 entries");
  size_t n = 0;
  for (const Node& item : value->items()) {
    ++n;
    try {
      const Node* when = member(item, "when");
      if (!when) fail("`when` is required");
      Condition c = parse_condition(*when, options);
      // The layer's tables sit beside `when` in the same object, so parse_layer gets the whole
      // item; it looks up its own four members and ignores the rest.
      out.push_back(Overlay{std::move(c), parse_layer(item)});
    } catch (ThemeError& e) {
      e.add_context("`overlays[" + std::to_string(n) + "]`");
      throw;
    }
  }
  return out;
}

// [SECTION] JSON forms

namespace {

Node texts_form(const Texts& texts) {
  Node out = Node::table();
  for (const auto& [code, text] : texts) out.entries().emplace_back(code, Node::string(text));
  return out;
}

Node map_form(const std::map<std::string, Node>& table) {
  Node out = Node::table();
  for (const auto& [k, v] : table) out.entries().emplace_back(k, v);
  return out;
}

// JSON has no form for infinity or NaN, so those become a default-constructed node.
Node number_form(float v) { return std::isfinite(v) ? Node::f32(v) : Node(); }

}  // namespace

Node json_form(const ChoiceValue& value) {
  return Node::table({{"id", Node::string(value.id)}, {"label", texts_form(value.label)}});
}

Node json_form(const OptionDef& def) {
  Node out = Node::table({{"id", Node::string(def.id)}});
  if (def.effect) out.set("effect", Node::string("surface_brightness"));
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, BoolOption>) {
          out.set("type", Node::string("bool"));
          out.set("default", Node::boolean(kind.default_value));
        } else if constexpr (std::is_same_v<K, ChoiceOption>) {
          out.set("type", Node::string("choice"));
          out.set("default", Node::string(kind.default_value));
          Node values = Node::array();
          for (const auto& v : kind.values) values.push(json_form(v));
          out.set("values", std::move(values));
        } else if constexpr (std::is_same_v<K, RangeOption>) {
          out.set("type", Node::string("range"));
          out.set("default", number_form(kind.default_value));
          out.set("min", number_form(kind.min));
          out.set("max", number_form(kind.max));
          out.set("step", number_form(kind.step));
          if (kind.unit) out.set("unit", Node::string(*kind.unit));
        } else {
          out.set("type", Node::string("accent"));
          Node spec = accent_option::json_form(kind.spec);
          // The accent's settings are put on the option's own level, where parse_accent_option
          // expects them, not in a nested object.
          for (auto& [k, v] : spec.entries()) out.set(k, std::move(v));
        }
      },
      def.kind);
  if (!def.label.empty()) out.set("label", texts_form(def.label));
  if (!def.help.empty()) out.set("help", texts_form(def.help));
  if (def.parent) out.set("parent", Node::string(*def.parent));
  if (def.advanced) out.set("advanced", Node::boolean(true));
  if (def.section) out.set("section", Node::string(*def.section));
  return out;
}

Node json_form(const OptionValue& value) {
  return std::visit(
      [](const auto& v) -> Node {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) return Node::boolean(v);
        else if constexpr (std::is_same_v<V, std::string>) return Node::string(v);
        else if constexpr (std::is_same_v<V, float>) return number_form(v);
        else return Node::table({{"hue", number_form(v.hue)}, {"vividness", number_form(v.vividness)}});
      },
      value);
}

Node json_form(const Condition& condition) {
  if (const auto* eq = std::get_if<Eq>(&condition))
    return Node::table({{"opt", Node::string(eq->opt)}, {"eq", json_form(eq->eq)}});
  const auto& range = std::get<Range>(condition);
  Node out = Node::table({{"opt", Node::string(range.opt)}});
  if (range.gte) out.set("gte", number_form(*range.gte));
  if (range.lte) out.set("lte", number_form(*range.lte));
  return out;
}

// Empty tables are left out, so an empty layer is written as an object without members.
Node json_form(const ThemeLayer& layer) {
  Node out = Node::table();
  if (!layer.colors.empty()) out.set("colors", map_form(layer.colors));
  if (!layer.radii.empty()) {
    Node radii = Node::table();
    // Written as integers, since parse_layer refuses a radius that is not one, such as 4.0.
    for (const auto& [k, v] : layer.radii) radii.entries().emplace_back(k, Node::uinteger(v));
    out.set("radii", std::move(radii));
  }
  if (!layer.borders.empty()) out.set("borders", map_form(layer.borders));
  if (!layer.icon_palette.empty()) out.set("icon_palette", map_form(layer.icon_palette));
  return out;
}

Node json_form(const Overlay& overlay) {
  Node out = Node::table({{"when", json_form(overlay.when)}});
  Node layer = json_form(overlay.layer);
  // Appended without a lookup: the layer form has just its own four names, none of which is
  // `when`.
  for (auto& e : layer.entries()) out.entries().push_back(std::move(e));
  return out;
}

}  // namespace vask_theme::files

namespace vask_theme::accent_option {

// Built once on first use and shared, so callers can keep the returned reference. It carries a
// default AccentOption and no label of its own.
const files::OptionDef& implicit_def() {
  static const files::OptionDef def = [] {
    files::OptionDef d;
    d.id = "accent";
    d.kind = files::AccentOption{};
    return d;
  }();
  return def;
}

}  // namespace vask_theme::accent_option
