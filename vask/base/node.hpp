// vask/base/node.hpp: the in-memory value tree shared by the JSON and TOML codecs.
//
// A Node is null, a boolean, an integer, a float, a string, an array or a table; a TOML date,
// time or date-time is a string that remembers it was one, so that it is written back bare and
// is no text to a record. Tables keep
// their entries in order (insertion order, or document order when parsed; a parsed JSON object
// may hold a key twice, and lookups see the last one, as JSON maps do). Parsed nodes carry the
// position in their source text where they end, so record errors can say where they are.
//
// A float remembers whether it was written from a 32-bit value: the TOML and JSON writers then
// print the shortest digits of the 32-bit value (0.35), while table_value() widens it to the
// 64-bit float of the same value (0.3499999940395355), the form stored in in-memory tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vask_base {

// A place in a source text: 1-based line, and the byte column of the last byte read there.
// `file` tells the texts of a table merged from several files apart (see tag_file).
struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
  uint16_t file = 0;
  bool known() const { return line != 0; }
};

class Node {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, Float, String, Array, Table };
  using Entry = std::pair<std::string, Node>;

  Node() = default;
  static Node boolean(bool v);
  static Node integer(int64_t v);
  static Node uinteger(uint64_t v);  // stays an Int; values above INT64_MAX are kept exactly
  static Node f64(double v);
  static Node f32(float v);
  static Node string(std::string v);
  // A TOML date, time or date-time, held as its TOML text (1979-05-27T07:32:00Z).
  static Node date_time(std::string text);
  static Node array(std::vector<Node> items = {});
  static Node table(std::vector<Entry> entries = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_float() const { return kind_ == Kind::Float; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_date_time() const { return kind_ == Kind::String && date_; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_table() const { return kind_ == Kind::Table; }

  bool as_bool() const { return bool_; }
  // Integers: big_unsigned() tells a value above INT64_MAX, held in as_uint().
  bool big_unsigned() const { return big_; }
  int64_t as_int() const { return int_; }
  uint64_t as_uint() const { return static_cast<uint64_t>(int_); }
  // A float's value, or an integer's value as a double.
  double as_double() const;
  bool is_f32() const { return f32_; }
  const std::string& as_string() const { return str_; }
  std::string& as_string() { return str_; }

  const std::vector<Node>& items() const { return items_; }
  std::vector<Node>& items() { return items_; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }

  // Table access; find gives the last entry with the key, or null.
  const Node* find(std::string_view key) const;
  Node* find(std::string_view key);
  // Replaces the value of an existing key (the last such entry) or appends a new entry.
  Node& set(std::string key, Node value);
  bool erase(std::string_view key);
  void push(Node item) { items_.push_back(std::move(item)); }

  // Recursive copy with every table's keys in byte order and 32-bit floats widened.
  Node table_value() const;

  // Value equality: positions and layout flags are ignored; a 32-bit float equals the
  // 64-bit float of the same value.
  friend bool operator==(const Node& a, const Node& b);

  // Where the value ends in its source text (for a table or array: its closing bracket);
  // unknown for nodes made in code.
  Pos pos;
  // For a table entry's value: where its key ends.
  Pos key_pos;
  // TOML writer: write this table, or this array of tables, inline rather than as sections.
  bool inline_ = false;
  // A value the JSON text holds that no record can take (a number past the double range, a
  // lone surrogate escape, an object with such a key), kept by parse_json's Keep mode so that
  // a key no record reads can be skipped whatever it holds: the parser's reason, which record
  // readers give when they come to read it (at `pos`, then where the parser found it); null
  // for every other node.
  const char* unreadable = nullptr;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  bool big_ = false;
  bool f32_ = false;
  bool date_ = false;
  int64_t int_ = 0;
  double float_ = 0;
  std::string str_;
  std::vector<Node> items_;
  std::vector<Entry> entries_;
};

// Marks every position in the tree as being in source text `file` (the index a Reader's list
// of files gives it), so that a table merged over another still tells where each value was
// written.
void tag_file(Node& n, uint16_t file);

// What a node is, as record errors name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe(const Node& n);
// Its kind alone: "integer", not "integer `5`".
std::string_view describe_kind(const Node& n);

}  // namespace vask_base
