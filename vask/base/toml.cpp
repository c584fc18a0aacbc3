#include "vask/base/toml.hpp"

#define TOML_HEADER_ONLY 0
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"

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
// 'a.b'"); records name it as the JSON reader does, by the key's last segment, taken from
// that text when the key is bare.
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

// The parser's text of a quoted key isn't the key ("cannot redefine existing integer '"a.a.b" '"
// for "a.b"), so a redefinition whose text holds a quote is named from the document: the last
// part of the key before the value's '=' at the error's place, or of the table header on its line.
class KeyLexer {
 public:
  struct Token {
    char kind;  // 'k' a key part (bare, or a one-line string decoded), 'v' another value, or the character
    std::string text;
    uint32_t line;
  };

  explicit KeyLexer(std::string_view s) : s_(s) {}

  // The tokens up to byte `end`; none when the text can't be read that far.
  std::optional<std::vector<Token>> tokens(size_t end) {
    std::vector<Token> out;
    while (i_ < end && i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '"' || c == '\'') {
        Token t{'k', {}, line_};
        if (i_ + 2 < s_.size() && s_[i_ + 1] == c && s_[i_ + 2] == c) {
          t.kind = 'v';
          if (!multi_line(c)) return std::nullopt;
        } else if (!one_line(c, t.text)) {
          return std::nullopt;
        }
        out.push_back(std::move(t));
      } else if (bare(c)) {
        const size_t from = i_;
        while (i_ < s_.size() && bare(s_[i_])) ++i_;
        out.push_back({'k', std::string(s_.substr(from, i_ - from)), line_});
      } else {
        out.push_back({c, {}, line_});
        ++i_;
      }
    }
    return out;
  }

 private:
  static bool bare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  bool multi_line(char q) {
    for (i_ += 3; i_ < s_.size(); ++i_) {
      if (s_[i_] == '\n') ++line_;
      if (q == '"' && s_[i_] == '\\') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ++line_;
        ++i_;
      } else if (s_[i_] == q && i_ + 2 < s_.size() && s_[i_ + 1] == q && s_[i_ + 2] == q) {
        i_ += 3;
        while (i_ < s_.size() && s_[i_] == q) ++i_;  // one or two quotes of the content may come first
        return true;
      }
    }
    return false;
  }
  bool one_line(char q, std::string& out) {
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '\n') return false;
      if (c == q) {
        ++i_;
        return true;
      }
      if (q == '\'' || c != '\\') {
        out += c;
        continue;
      }
      if (++i_ >= s_.size()) return false;
      switch (s_[i_]) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          const size_t digits = s_[i_] == 'u' ? 4 : 8;
          if (i_ + digits >= s_.size()) return false;
          char32_t cp = 0;
          for (size_t k = 1; k <= digits; ++k) {
            const char h = s_[i_ + k];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            cp = cp * 16 + static_cast<char32_t>(d);
          }
          append_utf8(out, cp);
          i_ += digits;
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
  uint32_t line_ = 1;
};

// The byte at a line and column as the parser counts them (columns in characters), or npos.
size_t byte_of(std::string_view s, uint32_t line, uint32_t column) {
  size_t i = 0;
  for (uint32_t l = 1; l < line; ++l) {
    i = s.find('\n', i);
    if (i == std::string_view::npos) return i;
    ++i;
  }
  for (uint32_t c = 1; c < column && i < s.size() && s[i] != '\n'; ++c)
    for (++i; i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;) ++i;
  return i;
}

std::optional<std::string> quoted_key_at(std::string_view text, std::string_view what,
                                         const toml::source_position& at) {
  constexpr std::string_view lead = "cannot redefine existing ";
  const size_t from = what.find(lead);
  if (from == std::string_view::npos || what.find_first_of("\"'", from + lead.size()) == std::string_view::npos)
    return std::nullopt;
  const size_t offset = byte_of(text, at.line, at.column);
  if (offset == std::string_view::npos) return std::nullopt;
  if (what.find("table header") != std::string_view::npos) {
    // The header is the first token of its line: '[' or "[[", key parts and dots, ']'.
    const size_t eol = text.find('\n', offset);
    const auto tokens = KeyLexer(text).tokens(eol == std::string_view::npos ? text.size() : eol);
    if (!tokens) return std::nullopt;
    auto t = std::find_if(tokens->begin(), tokens->end(), [&](const auto& k) { return k.line == at.line; });
    if (t == tokens->end() || t->kind != '[') return std::nullopt;
    std::optional<std::string> last;
    for (++t; t != tokens->end() && t->kind != ']'; ++t) {
      if (t->kind == 'k') last = t->text;
      else if (t->kind != '.' && t->kind != '[') return std::nullopt;
    }
    if (t == tokens->end()) return std::nullopt;
    return last;
  }
  // A key and its value: the error is at the value, after "<key> =".
  const auto tokens = KeyLexer(text).tokens(offset);
  if (!tokens || tokens->size() < 2 || tokens->back().kind != '=') return std::nullopt;
  const auto& key = (*tokens)[tokens->size() - 2];
  if (key.kind != 'k') return std::nullopt;
  return key.text;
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
    std::optional<std::string> key = redefined_key(e.description());
    if (!key) key = quoted_key_at(text, e.description(), b);
    if (key)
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
