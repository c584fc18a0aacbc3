#include "vask/base/toml.hpp"

#define TOML_HEADER_ONLY 0
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include <optional>
#include <sstream>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace vask_base {
namespace {

// The last byte of the node, as JSON positions give the last byte read; a key or value
// always has one, an empty document's table is at line 1 column 1.
Pos end_of(const toml::source_region& r) {
  return Pos{r.end.line, r.end.column > 1 ? static_cast<uint32_t>(r.end.column - 1) : 1};
}

Pos pos_of(const toml::node& n) { return end_of(n.source()); }

template <class T>
std::string text_of(const T& v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

Node from_toml(const toml::node& n) {
  Node out;
  if (auto t = n.as_table()) {
    out = Node::table();
    for (auto&& [k, v] : *t) {
      Node child = from_toml(v);
      child.key_pos = end_of(k.source());
      out.entries().emplace_back(std::string(k.str()), std::move(child));
    }
    out.inline_ = t->is_inline();
  } else if (auto a = n.as_array()) {
    out = Node::array();
    for (auto&& v : *a) out.push(from_toml(v));
  } else if (auto s = n.as_string()) {
    out = Node::string(s->get());
  } else if (auto i = n.as_integer()) {
    out = Node::integer(i->get());
  } else if (auto f = n.as_floating_point()) {
    out = Node::f64(f->get());
  } else if (auto b = n.as_boolean()) {
    out = Node::boolean(b->get());
  } else if (auto d = n.as_date()) {
    out = Node::date_time(text_of(d->get()));
  } else if (auto tm = n.as_time()) {
    out = Node::date_time(text_of(tm->get()));
  } else if (auto dt = n.as_date_time()) {
    out = Node::date_time(text_of(dt->get()));
  }
  out.pos = pos_of(n);
  return out;
}

bool is_table_array(const Node& n) {
  if (!n.is_array() || n.items().empty() || n.inline_) return false;
  for (const auto& item : n.items())
    if (!item.is_table()) return false;
  return true;
}

bool is_section(const Node& n) { return (n.is_table() && !n.inline_) || is_table_array(n); }

std::string basic_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{:04X}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

constexpr size_t kLongestFixed = 100;

void inline_value(std::string& out, const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: out += "\"\""; break;  // TOML has no null; callers leave such keys out
    case Node::Kind::Bool: out += n.as_bool() ? "true" : "false"; break;
    case Node::Kind::Int: out += n.big_unsigned() ? std::to_string(n.as_uint()) : std::to_string(n.as_int()); break;
    case Node::Kind::Float: {
      std::string t = n.is_f32() ? toml_f32(static_cast<float>(n.as_double())) : toml_f64(n.as_double());
      // The reader keeps a number's text in a 128-byte buffer, so the fixed digits of a huge or
      // tiny double (1e300 has 301) would make a document that no longer reads: exponent form.
      if (t.size() > kLongestFixed) t = debug_f64(n.as_double());
      out += t;
      break;
    }
    case Node::Kind::String: out += n.is_date_time() ? n.as_string() : basic_string(n.as_string()); break;
    case Node::Kind::Array:
      out += '[';
      for (size_t k = 0; k < n.items().size(); ++k) {
        if (k) out += ", ";
        inline_value(out, n.items()[k]);
      }
      out += ']';
      break;
    case Node::Kind::Table:
      if (n.entries().empty()) {
        out += "{}";
        break;
      }
      out += "{ ";
      for (size_t k = 0; k < n.entries().size(); ++k) {
        if (k) out += ", ";
        out += toml_key(n.entries()[k].first) + " = ";
        inline_value(out, n.entries()[k].second);
      }
      out += " }";
      break;
  }
}

void key_value(std::string& out, const std::string& key, const Node& v, TomlStyle style) {
  out += toml_key(key) + " = ";
  if (style == TomlStyle::Pretty && v.is_array() && v.items().size() >= 2) {
    out += "[\n";
    for (const auto& item : v.items()) {
      out += "    ";
      inline_value(out, item);
      out += ",\n";
    }
    out += "]\n";
    return;
  }
  inline_value(out, v);
  out += '\n';
}

class Writer {
 public:
  explicit Writer(TomlStyle style) : style_(style) {}

  // `header_written`: the caller wrote this table's header already (an [[array]] element).
  void table(const Node& t, const std::string& path, bool header_written) {
    bool has_plain = false, has_sections = false;
    for (const auto& [k, v] : t.entries()) {
      if (v.is_null()) continue;
      (is_section(v) ? has_sections : has_plain) = true;
    }
    if (!header_written && !path.empty() && (has_plain || !has_sections)) begin_section("[" + path + "]");
    for (const auto& [k, v] : t.entries()) {
      if (v.is_null() || is_section(v)) continue;
      key_value(out_, k, v, style_);
    }
    for (const auto& [k, v] : t.entries()) {
      if (v.is_null() || !is_section(v)) continue;
      std::string sub = path.empty() ? toml_key(k) : path + "." + toml_key(k);
      if (v.is_table()) {
        table(v, sub, false);
      } else {
        for (const auto& item : v.items()) {
          begin_section("[[" + sub + "]]");
          table(item, sub, true);
        }
      }
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void begin_section(const std::string& header) {
    if (!out_.empty()) out_ += '\n';
    out_ += header + "\n";
  }

  TomlStyle style_;
  std::string out_;
};

}  // namespace

namespace {

// The parser words a key given twice as a redefinition ("cannot redefine existing integer
// 'a.b'"); records name it as the JSON reader does, by the key's last segment. Its text of a
// quoted key isn't the key, so only bare keys are named; the others keep the parser's words.
std::optional<std::string> redefined_key(std::string_view what) {
  constexpr std::string_view lead = "cannot redefine existing ";
  const size_t at = what.find(lead);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t open = what.find('\'', at + lead.size());
  const size_t close = open == std::string_view::npos ? open : what.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view path = what.substr(open + 1, close - open - 1);
  if (path.empty() || path.front() == '.' || path.back() == '.') return std::nullopt;
  for (char c : path)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
      return std::nullopt;
  const size_t dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

}  // namespace

Node parse_toml(std::string_view text) {
  try {
    toml::table t = toml::parse(text);
    Node n = from_toml(t);
    n.inline_ = false;
    return n;
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    if (const auto key = redefined_key(e.description()))
      throw Error(fmt::format("duplicate field `{}` at line {} column {}", *key, b.line, b.column));
    throw Error(fmt::format("{} at line {} column {}", e.description(), b.line, b.column));
  }
}

std::string toml_key(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) bare = false;
  return bare ? std::string(key) : basic_string(key);
}

std::string toml_value(const Node& n) {
  std::string out;
  inline_value(out, n);
  return out;
}

std::string write_toml(const Node& table, TomlStyle style) {
  Writer w(style);
  w.table(table, "", false);
  return w.take();
}

}  // namespace vask_base
