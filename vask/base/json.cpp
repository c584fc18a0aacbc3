/*
 * Reads JSON text into a Node tree in one forward pass and writes a tree back as compact or
 * indented text. The parser recurses: value() picks a reader by the first byte, array() and
 * object() call value() again, and they share one cursor and one depth counter. Syntax mistakes
 * throw an Error with line and column. In Keep mode a lone surrogate or a number out of range
 * marks its node with a reason instead of throwing. The writers append to a single output string.
 */
#include "vask/base/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"

namespace vask_base {
namespace {

// Serves one text and is then done. s_ is only a view, so the text must outlive the parse; an
// error leaves the cursor and depth where they were, so nothing can be resumed after a throw.
class Parser {
 public:
  Parser(std::string_view s, int max_depth, Unreadable unreadable)
      : s_(s), depth_(max_depth + 1), keep_(unreadable == Unreadable::Keep) {}

  Node document() {
    Node n = value();
    skip_ws();
    if (i_ < s_.size()) fail_peek("trailing characters");
    return n;
  }

 private:
  // Position of the byte just before index `end`, as line and column.
  Pos pos_at(size_t end) {
    // Lines are counted incrementally: positions only move forward except in errors.
    if (end < line_scan_) {
      line_scan_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; line_scan_ < end && line_scan_ < s_.size(); ++line_scan_) {
      if (s_[line_scan_] == '\n') {
        ++line_;
        line_start_ = line_scan_ + 1;
      }
    }
    return Pos{static_cast<uint32_t>(line_), static_cast<uint32_t>(end - line_start_)};
  }

  [[noreturn]] void fail_at(size_t end, const char* what) {
    Pos p = pos_at(end);
    throw Error(fmt::format("{} at line {} column {}", what, p.line, p.column));
  }
  // An error about the byte being looked at (not yet consumed).
  [[noreturn]] void fail_peek(const char* what) { fail_at(std::min(i_ + 1, s_.size()), what); }
  // An error about what has been consumed so far.
  [[noreturn]] void fail_here(const char* what) { fail_at(i_, what); }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  // Returns true or throws. What follows the literal is left to the caller: a document "nullx"
  // passes here and then fails with "trailing characters".
  bool eat_literal(std::string_view lit) {
    for (size_t k = 0; k < lit.size(); ++k) {
      if (i_ >= s_.size()) fail_here("EOF while parsing a value");
      if (s_[i_] != lit[k]) fail_peek("expected ident");
      ++i_;
    }
    return true;
  }

  Node value() {
    skip_ws();
    if (i_ >= s_.size()) fail_here("EOF while parsing a value");
    Node n;
    switch (s_[i_]) {
      case 'n': eat_literal("null"); break;
      case 't': eat_literal("true"); n = Node::boolean(true); break;
      case 'f': eat_literal("false"); n = Node::boolean(false); break;
      case '"':
        ++i_;
        n = Node::string(string_body(keep_));
        // Taking the reason also clears it, so the mark can't pass to the next string read.
        if (unreadable_) {
          // Placed where Refuse mode fails, so a field that reads it gives the same error.
          n.unreadable = std::exchange(unreadable_, nullptr);
          n.pos = unreadable_pos_;
          return n;
        }
        break;
      case '[': return array();
      case '{': return object();
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) {
          n = number();
          break;
        }
        fail_peek("expected value");
    }
    // A scalar is placed at its last byte, which is also where Refuse mode reports a number out of
    // range.
    n.pos = pos_at(i_);
    return n;
  }

  void enter() {
    // depth_ starts one above the limit because it is lowered before the test. With max_depth 2 it
    // starts at 3: two nested brackets bring it to 1, and a third reaches 0 and fails.
    if (--depth_ == 0) fail_peek("recursion limit exceeded");
    ++i_;
  }

  Node array() {
    enter();
    Node n = Node::array();
    skip_ws();
    // The empty list is handled before the loop because value() refuses "]".
    if (i_ < s_.size() && s_[i_] == ']') {
      n.pos = pos_at(i_ + 1);
      ++i_;
      ++depth_;
      return n;
    }
    for (;;) {
      n.push(value());
      skip_ws();
      if (i_ >= s_.size()) fail_here("EOF while parsing a list");
      if (s_[i_] == ',') {
        ++i_;
        skip_ws();
        // If the text ends after the comma this test is passed over, and value() reports the EOF.
        if (i_ < s_.size() && s_[i_] == ']') fail_peek("trailing comma");
        continue;
      }
      if (s_[i_] == ']') break;
      fail_peek("expected `,` or `]`");
    }
    n.pos = pos_at(i_ + 1);
    ++i_;
    // Gives the level back, so the limit counts nesting and not siblings: [[],[]] uses two levels.
    ++depth_;
    return n;
  }

  Node object() {
    enter();
    Node n = Node::table();
    Pos bad_key;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      n.pos = pos_at(i_ + 1);
      ++i_;
      ++depth_;
      return n;
    }
    for (;;) {
      skip_ws();
      if (i_ >= s_.size()) fail_here("EOF while parsing an object");
      if (s_[i_] != '"') fail_peek("key must be a string");
      ++i_;
      // A key that isn't text marks its object: whoever reads the object reads its keys, and
      // an object that no field reads is skipped with it.
      std::string key = string_body(keep_);
      // The first bad key wins, since that is where Refuse mode would have stopped.
      if (unreadable_ && !n.unreadable) {
        n.unreadable = unreadable_;
        bad_key = unreadable_pos_;
      }
      // Cleared even when an earlier key has already marked the object; otherwise the next string
      // value would take over this key's reason.
      unreadable_ = nullptr;
      // i_ is just past the closing quote here, so the key is placed at that quote.
      Pos key_pos = pos_at(i_);
      skip_ws();
      if (i_ >= s_.size()) fail_here("EOF while parsing an object");
      if (s_[i_] != ':') fail_peek("expected `:`");
      ++i_;
      Node v = value();
      v.key_pos = key_pos;
      // Repeated keys are kept: a record reader refuses them, a map keeps the last.
      n.entries().emplace_back(std::move(key), std::move(v));
      skip_ws();
      if (i_ >= s_.size()) fail_here("EOF while parsing an object");
      if (s_[i_] == ',') {
        ++i_;
        skip_ws();
        if (i_ < s_.size() && s_[i_] == '}') fail_peek("trailing comma");
        continue;
      }
      if (s_[i_] == '}') break;
      fail_peek("expected `,` or `}`");
    }
    // An object with a bad key is placed at that key, others at their closing brace.
    n.pos = n.unreadable ? bad_key : pos_at(i_ + 1);
    ++i_;
    ++depth_;
    return n;
  }

  // Reads exactly four hex digits in either case, one by one: "00e9" goes 0, 0, 14, then 14 * 16 +
  // 9 = 233. A bad digit is reported at its own position, since i_ hasn't moved past it.
  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) fail_here("EOF while parsing a string");
      char c = s_[i_];
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else fail_peek("invalid escape");
      ++i_;
      v = v * 16 + d;
    }
    return v;
  }

  // Length of the UTF-8 sequence at i_, or 0 when it is not well formed.
  size_t utf8_len() const {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    unsigned char c = b(0);
    // The lead byte fixes the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could
    // only begin overlong forms, and from 0xF5 on the value would pass U+10FFFF. ASCII never gets
    // here, as string_body() copies it itself.
    size_t n = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
    // Must come before the loop, which reads all n bytes.
    if (n == 0 || i_ + n > s_.size()) return 0;
    for (size_t k = 1; k < n; ++k)
      if ((b(k) & 0xC0) != 0x80) return 0;
    // After 0xE0 a second byte below 0xA0 is an overlong form; after 0xED one from 0xA0 on would
    // encode a surrogate.
    if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))) return 0;
    // After 0xF0 a second byte below 0x90 is overlong; after 0xF4 one from 0x90 on lies past
    // U+10FFFF.
    if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))) return 0;
    return n;
  }

  // A surrogate escape that pairs with nothing: refused, or with `keep` a U+FFFD that marks
  // the string unreadable.
  void lone_surrogate(std::string& out, bool keep, const char* what) {
    if (!keep) fail_here(what);
    // Only the first bad escape of a string is recorded, as Refuse mode would have failed there.
    if (!unreadable_) {
      unreadable_ = what;
      unreadable_pos_ = pos_at(i_);
    }
    append_utf8(out, 0xFFFD);
  }

  // After the opening quote; consumes the closing quote. `keep`: see lone_surrogate.
  std::string string_body(bool keep = false) {
    std::string out;
    for (;;) {
      size_t start = i_;
      // Plain ASCII is copied in whole runs; the loop stops at a quote, a backslash, a control
      // character or a byte from 0x80 on, and each is dealt with below.
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' && static_cast<unsigned char>(s_[i_]) >= 0x20 &&
             static_cast<unsigned char>(s_[i_]) < 0x80)
        ++i_;
      out.append(s_.substr(start, i_ - start));
      if (i_ >= s_.size()) fail_here("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        size_t n = utf8_len();
        if (n == 0) fail_peek("invalid unicode code point");
        out.append(s_.substr(i_, n));
        i_ += n;
        continue;
      }
      // Backslash.
      ++i_;
      if (i_ >= s_.size()) fail_here("EOF while parsing a string");
      // Consumes the escape letter, so the "invalid escape" error below points at that letter.
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xDC00 && cp < 0xE000) {
            lone_surrogate(out, keep, "lone leading surrogate in hex escape");
            break;
          }
          if (cp >= 0xD800 && cp < 0xDC00) {
            // Nothing after the first escape is consumed here, so in Keep mode the loop goes on
            // with those bytes as ordinary string content.
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              lone_surrogate(out, keep, "unexpected end of hex escape");
              break;
            }
            i_ += 2;
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo >= 0xE000) {
              lone_surrogate(out, keep, "lone leading surrogate in hex escape");
              // The second escape stands for itself, or is a lone surrogate in turn.
              if (lo >= 0xD800 && lo < 0xE000) append_utf8(out, 0xFFFD);
              else append_utf8(out, lo);
              break;
            }
            // Joins the ten low bits of each half. For D83D DE00: 0x3D << 10 is 0xF400, the second
            // half adds 0x200, and with 0x10000 that makes U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: fail_here("invalid escape");
      }
    }
  }

  // Walks the JSON grammar first and converts afterwards, because from_chars alone would accept
  // forms that JSON forbids, such as "01" or "1.".
  Node number() {
    size_t start = i_;
    bool neg = s_[i_] == '-';
    if (neg) ++i_;
    if (i_ >= s_.size()) fail_here("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') fail_peek("invalid number");
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      fail_peek("invalid number");
    }
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') {
        if (i_ >= s_.size()) fail_here("EOF while parsing a value");
        fail_peek("invalid number");
      }
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') {
        if (i_ >= s_.size()) fail_here("EOF while parsing a value");
        fail_peek("invalid number");
      }
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    // A whole number that fits neither int64_t (negative) nor uint64_t falls through and is read
    // as a double: 18446744073709551616 is one too many for uint64_t.
    if (!is_float) {
      if (neg) {
        int64_t v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc()) return Node::integer(v);
      } else {
        uint64_t v;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc()) return Node::uinteger(v);
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no value. from_chars leaves d alone either way,
      // so ask strtod which of the two it is (the text is plain ASCII digits here).
      const double approx = std::strtod(std::string(text).c_str(), nullptr);
      // "1e400" comes back infinite and is out of range; "-1e-400" comes back as zero or nearly so
      // and is stored as -0.0.
      if (std::isinf(approx)) return out_of_range(neg);
      d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
      return out_of_range(neg);
    }
    return Node::f64(d);
  }

  // Keep mode stores an infinity with the number's sign beside the reason; value() then sets the
  // position.
  Node out_of_range(bool neg) {
    if (!keep_) fail_here("number out of range");
    Node n = Node::f64(neg ? -HUGE_VAL : HUGE_VAL);
    n.unreadable = "number out of range";
    return n;
  }

  std::string_view s_;
  size_t i_ = 0;
  // Containers that may still be opened, plus one.
  int depth_;
  bool keep_ = false;
  const char* unreadable_ = nullptr;  // the reason of the string just read, in Keep mode
  Pos unreadable_pos_;                // and where Refuse mode would have failed
  // State of pos_at(): bytes scanned so far, the line reached, and the index where that line
  // starts. It spares a recount from the top for each node.
  size_t line_scan_ = 0, line_ = 1, line_start_ = 0;
};

void write_string(std::string& out, std::string_view s) {
  out += '"';
  // The unsigned type matters: as negative chars, bytes from 0x80 on would pass the c < 0x20 test.
  // They are written unchanged, so UTF-8 text stays as it is.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// indent is the level of n itself. The caller has already broken the line before it, so only
// children and the closing bracket start new lines here.
void write_value(std::string& out, const Node& n, JsonStyle style, int indent) {
  const bool pretty = style == JsonStyle::Pretty;
  auto newline = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  switch (n.kind()) {
    case Node::Kind::Null: out += "null"; break;
    case Node::Kind::Bool: out += n.as_bool() ? "true" : "false"; break;
    case Node::Kind::Int: out += n.big_unsigned() ? std::to_string(n.as_uint()) : std::to_string(n.as_int()); break;
    case Node::Kind::Float:
      out += n.is_f32() ? json_f32(static_cast<float>(n.as_double())) : json_f64(n.as_double());
      break;
    case Node::Kind::String: write_string(out, n.as_string()); break;
    case Node::Kind::Array:
      // An empty container stays on one line in both styles; the general path would put a line
      // break between its brackets in Pretty.
      if (n.items().empty()) {
        out += "[]";
        break;
      }
      out += '[';
      for (size_t k = 0; k < n.items().size(); ++k) {
        if (k) out += ',';
        newline(indent + 1);
        write_value(out, n.items()[k], style, indent + 1);
      }
      newline(indent);
      out += ']';
      break;
    case Node::Kind::Table:
      if (n.entries().empty()) {
        out += "{}";
        break;
      }
      out += '{';
      // Entries go out in stored order, repeated keys included.
      for (size_t k = 0; k < n.entries().size(); ++k) {
        if (k) out += ',';
        newline(indent + 1);
        write_string(out, n.entries()[k].first);
        out += pretty ? ": " : ":";
        write_value(out, n.entries()[k].second, style, indent + 1);
      }
      newline(indent);
      out += '}';
      break;
  }
}

}  // namespace

// Keep spares only lone surrogates and numbers out of range. Broken syntax, malformed UTF-8 and
// nesting past max_depth throw in both modes.
Node parse_json(std::string_view text, int max_depth, Unreadable unreadable) {
  return Parser(text, max_depth, unreadable).document();
}

// Starts at level 0 and adds no newline after the last bracket, so a caller that wants one appends
// it.
std::string write_json(const Node& n, JsonStyle style) {
  std::string out;
  write_value(out, n, style, 0);
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

}  // namespace vask_base
