// vask/product/prefs.hpp: the preference schema and the preference values.
//
//   Group, Control, Visibility   page groups and field display hints; their byte values are
//                                the codes the preferences window reads
//   kind::Bool/Int/Number/Choice/Text, Kind   what values a field takes
//   Value                        what a store holds: bool, whole number, number or text
//   Page, Field                  one sidebar page; one preference (Field::accept normalises)
//   PageHits                     one page of a search result
//   Schema                       pages and fields in order of addition; lookup, search,
//                                defaults, restore_page
//   Values                       the store: typed values by key (byte order) plus raw JSON
//                                entries kept as they are; set, changed_from, to_json, save
//   SharedDefaults, shared       the framework's built-in pages and fields
//
// A schema is built once and then only read, from any thread; a store belongs to its owner.
// Refusals (unknown key, wrong kind, unknown choice) throw vask_base::Error with the message
// the user would see; out-of-range numbers and long texts are clamped or cut, not refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"

namespace vask_product::prefs {

// Sidebar groups, listed in this order; Ungrouped pages come first, without a heading.
enum class Group : uint8_t { Ungrouped = 0, Look = 1, Work = 2, Input = 3, Extend = 4 };
// "Look", "Work", "Input", "Extend"; empty for Ungrouped.
std::string_view heading(Group g);

// The control the preferences window draws. A byte value not listed here asks for the
// kind's own control (a switch for Bool, a number field for Int and Number, a dropdown for
// Choice, a text row for Text); Switch is that value for Bool.
enum class Control : uint8_t { Switch = 0, Check = 1, Segmented = 2, Slider = 4, Custom = 6 };

// When the window shows a field: always; only when the host shows internal settings; or
// only when the host lets the window frame be chosen.
enum class Visibility : uint8_t { Always = 0, Internal = 1, FrameChoice = 2 };

namespace kind {
struct Bool {};
struct Int {
  int64_t min = 0, max = 0, step = 1;
  std::optional<std::string> unit{};
};
struct Number {
  double min = 0, max = 0, step = 1;
  std::optional<std::string> unit{};
  uint8_t decimals = 0;
};
struct Option {
  std::string value;  // what is stored
  std::string label;  // what is shown
};
struct Choice {
  std::vector<Option> options;
};
struct Text {
  size_t max_chars = 0;  // characters (Unicode scalar values), not bytes
};
}  // namespace kind

// Every Int and Number kind has finite limits with min <= max.
using Kind = std::variant<kind::Bool, kind::Int, kind::Number, kind::Choice, kind::Text>;
// "true or false", "whole number", "number", "choice", "text".
std::string_view kind_name(const Kind& k);

// A choice is stored as Text holding the option's value. Numbers compare by value, so a NaN
// never equals anything.
using Value = std::variant<bool, int64_t, double, std::string>;
// The value as JSON: true, 3, 2.5, "text"; null for a number that is not finite.
std::string value_json(const Value& v);

struct Page {
  std::string id;
  std::string title;
  std::string icon;     // icon identifier in the icon set
  std::string summary;  // one line under the title
  std::vector<std::string> keywords;
  Group group = Group::Ungrouped;
};

struct Field {
  std::string key;  // dotted, page id first: "appearance.ui_scale"
  std::string label;
  std::string help;
  std::string page;
  std::string section;
  std::vector<std::string> keywords;
  Kind kind;
  Value default_value;
  Control control = Control::Switch;
  Visibility visibility = Visibility::Always;
  bool on_release = false;  // a slider's value is taken when the pointer lets go

  // The value this field stores for v: clamped numbers, cut texts, exact choices. Throws
  // vask_base::Error with "<key>: <json> isn't a <kind>" or "<key>: "<text>" isn't one of
  // its choices".
  Value accept(const Value& v) const;
};

struct PageHits {
  std::string page;
  std::vector<std::string> keys;  // matching fields, in schema order
  bool page_matched = false;
};

class Values;

class Schema {
 public:
  // A page with an id already present, or a field with a key already present, replaces the
  // old one in its place; anything else is appended.
  Schema& add_page(Page page);
  Schema& add_field(Field field);
  // Removes the pages with this id and every field on them.
  Schema& remove_page(std::string_view id);
  Schema& remove_field(std::string_view key);

  const Page* page(std::string_view id) const;
  const Field* field(std::string_view key) const;
  // In order of addition.
  const std::vector<Page>& all_pages() const { return pages_; }
  const std::vector<Field>& fields() const { return fields_; }
  // Pages sorted stably by group.
  std::vector<const Page*> pages() const;
  // The fields of a page, in schema order.
  std::vector<const Field*> fields_on(std::string_view page) const;
  // The distinct sections of a page's fields, in order of first appearance.
  std::vector<std::string> sections_on(std::string_view page) const;

  // Pages and fields whose texts hold every word of the query (case-insensitive); a page
  // that matches brings all its fields. Keys and choice values are never searched, and a
  // page's summary counts for the page alone, not for its fields.
  std::vector<PageHits> search(std::string_view query) const;

  Values defaults() const;
  // Puts the page's fields back to their defaults; the keys that changed, in field order.
  std::vector<std::string> restore_page(std::string_view page, Values& values) const;

 private:
  std::vector<Page> pages_;
  std::vector<Field> fields_;
};

class Values {
 public:
  using Map = std::map<std::string, Value, std::less<>>;
  using RawMap = std::map<std::string, vask_base::Node, std::less<>>;

  // Accepts the value through the key's field and stores it; true when the stored value
  // changed (a key without a value counts as changed). Throws on refusal ("<key> isn't a
  // setting", or Field::accept's message) and then stores nothing.
  bool set(const Schema& schema, std::string_view key, const Value& value);

  const Value* get(std::string_view key) const;
  // True only for a stored Bool true.
  bool boolean(std::string_view key) const;
  // Stores or removes a value without a schema (the owner's own code).
  void put(std::string key, Value value);
  bool remove(std::string_view key);
  const Map& typed() const { return typed_; }
  // Entries written back as they are by to_json, under the typed values.
  RawMap& raw() { return raw_; }
  const RawMap& raw() const { return raw_; }

  // Keys, in byte order, that have a value in either store and whose values differ.
  std::set<std::string> changed_from(const Values& other) const;

  // One JSON object, keys in byte order at every level: the raw entries, then every typed
  // value over them.
  vask_base::Node to_json() const;
  // The object as pretty JSON (two-space indent, no final newline) through write_atomic.
  void save(const std::filesystem::path& path) const;

 private:
  Map typed_;
  RawMap raw_;
};

struct SharedDefaults {
  std::string theme;
  std::string theme_day;
  std::string theme_night;
  bool wheel_pans = true;
  bool auto_check = true;
  bool auto_download = true;
  bool install_on_quit = false;
};

// The framework's pages: appearance, layout, navigation, shortcuts, updates, privacy.
Schema shared(const SharedDefaults& defaults);

}  // namespace vask_product::prefs
