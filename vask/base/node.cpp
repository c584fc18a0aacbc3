/*
 * Builds, searches, compares and describes the value tree. A factory sets the kind and the member
 * that holds its value, and accessors return members without testing the kind, so callers check it
 * first. Tables are plain vectors searched from the back, which lets repeated keys stay in the
 * tree while lookups agree on the last one. Copying with table_value, tagging and comparing
 * recurse, so their stack use grows with nesting depth.
 */
#include "vask/base/node.hpp"

#include <algorithm>

#include "vask/base/number.hpp"

namespace vask_base {

Node Node::boolean(bool v) {
  Node n;
  n.kind_ = Kind::Bool;
  n.bool_ = v;
  return n;
}
Node Node::integer(int64_t v) {
  Node n;
  n.kind_ = Kind::Int;
  n.int_ = v;
  return n;
}
Node Node::uinteger(uint64_t v) {
  Node n;
  n.kind_ = Kind::Int;
  // The cast wraps modulo 2^64 and as_uint() undoes it, so no bits are lost; big_ is what tells
  // UINT64_MAX from -1, which share the same int_.
  n.int_ = static_cast<int64_t>(v);
  n.big_ = v > static_cast<uint64_t>(INT64_MAX);
  return n;
}
Node Node::f64(double v) {
  Node n;
  n.kind_ = Kind::Float;
  n.float_ = v;
  return n;
}
Node Node::f32(float v) {
  Node n = f64(static_cast<double>(v));
  n.f32_ = true;
  return n;
}
Node Node::string(std::string v) {
  Node n;
  n.kind_ = Kind::String;
  n.str_ = std::move(v);
  return n;
}
Node Node::date_time(std::string text) {
  Node n = string(std::move(text));
  n.date_ = true;
  return n;
}
Node Node::array(std::vector<Node> items) {
  Node n;
  n.kind_ = Kind::Array;
  n.items_ = std::move(items);
  return n;
}
Node Node::table(std::vector<Entry> entries) {
  Node n;
  n.kind_ = Kind::Table;
  n.entries_ = std::move(entries);
  return n;
}

double Node::as_double() const {
  if (kind_ == Kind::Float) return float_;
  // Without the big_ branch 2^63 would come out as -2^63. Kinds that aren't numbers fall through
  // to 0.
  if (kind_ == Kind::Int) return big_ ? static_cast<double>(as_uint()) : static_cast<double>(int_);
  return 0;
}

const Node* Node::find(std::string_view key) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

Node* Node::find(std::string_view key) {
  return const_cast<Node*>(static_cast<const Node*>(this)->find(key));
}

// An existing entry keeps its place in the order but takes the new value's positions. The
// reference returned points into entries_, so a later append may invalidate it.
Node& Node::set(std::string key, Node value) {
  if (Node* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  return entries_.back().second;
}

bool Node::erase(std::string_view key) {
  auto before = entries_.size();
  // Drops each duplicate too; removing just the last would let an earlier value of the key show
  // through find.
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
  return entries_.size() != before;
}

Node Node::table_value() const {
  Node out = *this;
  out.f32_ = false;
  // Children are converted before duplicates are dropped, so nested tables are already sorted when
  // they are moved.
  for (auto& item : out.items_) item = item.table_value();
  for (auto& [k, v] : out.entries_) v = v.table_value();
  if (out.kind_ == Kind::Table) {
    // Keep the last of duplicate keys, as a map would.
    std::vector<Entry> unique;
    for (auto& e : out.entries_) {
      auto it = std::find_if(unique.begin(), unique.end(), [&](const Entry& u) { return u.first == e.first; });
      // The first occurrence's slot takes the later value: a=1, b=2, a=3 leaves a=3, b=2 before
      // the sort.
      if (it != unique.end()) it->second = std::move(e.second);
      else unique.push_back(std::move(e));
    }
    std::stable_sort(unique.begin(), unique.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    out.entries_ = std::move(unique);
  }
  return out;
}

// Tables compare entry by entry in order, so the same keys in another order are unequal; compare
// table_value() copies when order shouldn't count.
bool operator==(const Node& a, const Node& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Node::Kind::Null: return true;
    case Node::Kind::Bool: return a.bool_ == b.bool_;
    case Node::Kind::Int: return a.int_ == b.int_ && a.big_ == b.big_;
    // The second test makes two NaNs equal, so a tree holding one still equals its copy.
    case Node::Kind::Float: return a.float_ == b.float_ || (a.float_ != a.float_ && b.float_ != b.float_);
    case Node::Kind::String: return a.str_ == b.str_ && a.date_ == b.date_;
    case Node::Kind::Array: return a.items_ == b.items_;
    case Node::Kind::Table: return a.entries_ == b.entries_;
  }
  return false;
}

std::string_view describe_kind(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return "boolean";
    case Node::Kind::Int: return "integer";
    case Node::Kind::Float: return "floating point";
    case Node::Kind::String: return n.is_date_time() ? "datetime" : "string";
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Table: return "map";
  }
  return "value";
}

std::string describe(const Node& n) {
  std::string value;
  switch (n.kind()) {
    case Node::Kind::Bool: value = n.as_bool() ? "`true`" : "`false`"; break;
    case Node::Kind::Int:
      value = "`" + (n.big_unsigned() ? std::to_string(n.as_uint()) : std::to_string(n.as_int())) + "`";
      break;
    case Node::Kind::Float: {
      // A 32-bit float is shown widened, so 0.35f reads as 0.3499999940395355 here.
      const double v = n.as_double();
      value = "`" + (std::isnan(v) ? std::string("NaN") : toml_f64(v)) + "`";
      break;
    }
    case Node::Kind::String:
      value = n.is_date_time() ? "`" + n.as_string() + "`" : vask_base::quoted(n.as_string());
      break;
    default: return std::string(describe_kind(n));
  }
  return std::string(describe_kind(n)) + " " + value;
}

void tag_file(Node& n, uint16_t file) {
  // Unknown positions get the index too, yet stay unknown, since known() looks at the line alone.
  n.pos.file = file;
  n.key_pos.file = file;
  for (auto& item : n.items()) tag_file(item, file);
  for (auto& [k, v] : n.entries()) tag_file(v, file);
}

}  // namespace vask_base
